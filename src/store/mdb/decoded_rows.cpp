#include "store/mdb/decoded_rows.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "store/errors.h"
#include "store/mdb/background.h"
#include "store/mdb/collation.h"

namespace store::mdb {

namespace {

// At most this many decoded sets per table (different column lists); the oldest goes first.
constexpr std::size_t kSetsPerTable = 4;

bool decodable(FieldType type) {
    return type != FieldType::Memo && type != FieldType::Unknown;
}

bool equal(const Value& column, const Value& operand) {
    if (column.isInteger() && operand.isInteger())
        return column.toInteger() == operand.toInteger();
    return valuesEqual(column, operand);
}

}  // namespace

DecodedRows::DecodedRows(JetTable& table, std::vector<std::size_t> output,
                         std::vector<std::size_t> extra, const std::atomic<bool>* stop)
    : output_(std::move(output)), rows_(std::make_shared<std::vector<Row>>()) {
    // As many rows as the definition counts (no more than a sane bound: a damaged count must
    // not make a huge reservation), so that the row list is not copied while it grows.
    const std::size_t expected = std::min<std::size_t>(table.rowCount(), std::size_t{1} << 22);
    rows_->reserve(expected);
    for (std::size_t c : extra)
        extra_[c].reserve(expected);
    auto cursor = table.scan();
    while (cursor->next()) {
        if (stop && stop->load(std::memory_order_relaxed))
            throw Stopped{};
        Row row;
        row.reserve(output_.size());
        for (std::size_t i = 0; i < output_.size(); ++i) {
            const auto earlier = std::find(
                output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(i), output_[i]);
            row.push_back(earlier != output_.begin() + static_cast<std::ptrdiff_t>(i)
                              ? row[static_cast<std::size_t>(earlier - output_.begin())]
                              : cursor->value(output_[i]));
        }
        for (auto& [c, values] : extra_)
            values.push_back(cursor->value(c));
        rows_->push_back(std::move(row));
    }
    if (rows_->capacity() > rows_->size() + rows_->size() / 4 + 64)
        rows_->shrink_to_fit();
}

std::vector<std::size_t> DecodedRows::extra() const {
    std::vector<std::size_t> columns;
    for (const auto& entry : extra_)
        columns.push_back(entry.first);
    return columns;
}

bool DecodedRows::serves(const Plan& plan) const {
    if (plan.output != output_)
        return false;
    const auto decoded = [&](std::size_t c) {
        return extra_.count(c) || std::find(output_.begin(), output_.end(), c) != output_.end();
    };
    for (const Filter& f : plan.filters)
        if (!decoded(f.column))
            return false;
    return !plan.orderColumn || decoded(*plan.orderColumn);
}

const Value& DecodedRows::at(std::uint32_t row, std::size_t column) const {
    const auto it = extra_.find(column);
    if (it != extra_.end())
        return it->second[row];
    const auto pos = std::find(output_.begin(), output_.end(), column) - output_.begin();
    return (*rows_)[row][static_cast<std::size_t>(pos)];
}

const std::vector<std::uint32_t>& DecodedRows::order(std::size_t column, bool descending) {
    const auto key = std::make_pair(column, descending);
    auto it = orders_.find(key);
    if (it != orders_.end())
        return it->second;
    std::vector<const Value*> keys;
    keys.reserve(rows_->size());
    for (std::uint32_t r = 0; r < rows_->size(); ++r)
        keys.push_back(&at(r, column));
    return orders_.emplace(key, sortOrder(keys, descending)).first->second;
}

const DecodedRows::Groups* DecodedRows::groups(std::size_t column,
                                               std::optional<std::size_t> orderColumn,
                                               bool descending) {
    const auto key = std::make_tuple(column, orderColumn, descending);
    auto it = groups_.find(key);
    if (it == groups_.end()) {
        std::optional<Groups> made;
        made.emplace();
        const auto add = [&](std::uint32_t r) {
            const Value& v = at(r, column);
            if (v.isInteger())
                (*made)[v.toInteger()].push_back(r);
            else if (!v.isNull())
                made.reset();
            return made.has_value();
        };
        if (orderColumn) {
            for (std::uint32_t r : order(*orderColumn, descending))
                if (!add(r))
                    break;
        } else {
            for (std::uint32_t r = 0; r < rows_->size(); ++r)
                if (!add(r))
                    break;
        }
        it = groups_.emplace(key, std::move(made)).first;
    }
    return it->second ? &*it->second : nullptr;
}

const DecodedRows::Numbers& DecodedRows::numbers(std::size_t column) {
    auto it = numbers_.find(column);
    if (it != numbers_.end())
        return it->second;
    Numbers n;
    n.number.resize(rows_->size());
    n.kind.resize(rows_->size());
    for (std::uint32_t r = 0; r < rows_->size(); ++r) {
        const Value& v = at(r, column);
        if (v.isInteger()) {
            n.number[r] = v.toInteger();
            n.kind[r] = Numbers::Number;
        } else if (v.isBool()) {
            n.number[r] = v.toBool() ? -1 : 0;
            n.kind[r] = Numbers::Number;
        } else {
            n.kind[r] = v.isNull() ? Numbers::Null : Numbers::Other;
        }
    }
    return numbers_.emplace(column, std::move(n)).first->second;
}

const DecodedRows::Numbers& DecodedRows::numbersAt(const std::vector<std::uint32_t>& rows,
                                                   std::size_t column) {
    const auto key = std::make_pair(&rows, column);
    auto it = numbersAt_.find(key);
    if (it != numbersAt_.end())
        return it->second;
    const Numbers& all = numbers(column);
    Numbers n;
    n.number.reserve(rows.size());
    n.kind.reserve(rows.size());
    for (std::uint32_t r : rows) {
        n.number.push_back(all.number[r]);
        n.kind.push_back(all.kind[r]);
    }
    return numbersAt_.emplace(key, std::move(n)).first->second;
}

RowSet DecodedRows::select(const Plan& plan) {
    // Each filter's column located once: in the output rows or among the extra columns.
    // Integer operands compare with the column's numbers; the others with its values.
    struct Test {
        std::size_t column;
        const Value* value;
        const Numbers* numbers;
    };
    std::vector<Test> tests;
    for (const Filter& f : plan.filters)
        tests.push_back(
            Test{f.column, &f.value, f.value.isInteger() ? &numbers(f.column) : nullptr});
    const std::vector<Row>& rows = *rows_;
    std::size_t first = 0;  // tests before it hold already
    const auto passes = [&](std::uint32_t r) {
        for (std::size_t i = first; i < tests.size(); ++i) {
            const Test& t = tests[i];
            if (t.numbers && t.numbers->kind[r] != Numbers::Other) {
                if (t.numbers->kind[r] == Numbers::Null ||
                    t.numbers->number[r] != t.value->toInteger())
                    return false;
            } else if (!equal(at(r, t.column), *t.value)) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::uint32_t> picks;
    const auto pick = [&](const auto& candidates) {
        if (first == tests.size()) {
            picks.assign(candidates.begin(), candidates.end());  // every candidate passes
            return;
        }
        for (std::uint32_t r : candidates)
            if (passes(r))
                picks.push_back(r);
    };
    // An integer compared with an integer column: the rows of that key, already in order.
    if (!plan.filters.empty() && plan.filters.front().value.isInteger())
        if (const Groups* g =
                groups(plan.filters.front().column, plan.orderColumn, plan.descending)) {
            first = 1;
            const auto it = g->find(plan.filters.front().value.toInteger());
            if (it == g->end())
                return RowSet(rows_, std::move(picks));
            const std::vector<std::uint32_t>& candidates = it->second;
            const bool allNumbers = std::all_of(tests.begin() + 1, tests.end(),
                                                [](const Test& t) { return t.numbers != nullptr; });
            if (tests.size() == 1 || !allNumbers) {
                pick(candidates);
                return RowSet(rows_, std::move(picks));
            }
            // The other integer filters over the group's own numbers, in its order.
            std::vector<const Numbers*> local;
            for (std::size_t i = 1; i < tests.size(); ++i)
                local.push_back(&numbersAt(candidates, tests[i].column));
            for (std::size_t j = 0; j < candidates.size(); ++j) {
                bool pass = true;
                for (std::size_t i = 1; i < tests.size() && pass; ++i) {
                    const Numbers& n = *local[i - 1];
                    if (n.kind[j] == Numbers::Other)
                        pass = equal(at(candidates[j], tests[i].column), *tests[i].value);
                    else
                        pass = n.kind[j] == Numbers::Number &&
                               n.number[j] == tests[i].value->toInteger();
                }
                if (pass)
                    picks.push_back(candidates[j]);
            }
            return RowSet(rows_, std::move(picks));
        }
    if (plan.orderColumn) {
        pick(order(*plan.orderColumn, plan.descending));
    } else {
        for (std::uint32_t r = 0; r < rows.size(); ++r)
            if (passes(r))
                picks.push_back(r);
    }
    return RowSet(rows_, std::move(picks));
}

void DecodedCache::readInBackground(std::string hostPath, std::string shownPath, FileStamp stamp) {
    background_ = Background{std::move(hostPath), std::move(shownPath), stamp};
}

void DecodedCache::clear() {
    for (auto& [table, kept] : sets_)
        if (kept.pending)
            kept.pending->stop->store(true);
    sets_.clear();  // waits for each thread
}

void DecodedCache::keep(TableSets& kept, std::unique_ptr<DecodedRows> set) {
    // A set of the same output is replaced: the new one holds its extra columns too.
    std::erase_if(kept.sets, [&](const auto& s) { return s->output() == set->output(); });
    if (kept.sets.size() >= kSetsPerTable)
        kept.sets.erase(kept.sets.begin());
    kept.sets.push_back(std::move(set));
}

void DecodedCache::takeFinished(TableSets& kept) {
    if (!kept.pending ||
        kept.pending->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    std::unique_ptr<DecodedRows> set;
    try {
        set = kept.pending->result.get();
    } catch (const EDBEngineError&) {
        kept.refused = true;
    } catch (const std::exception&) {
        // The file could not be read whole there; the next run of the statement tries again.
    }
    kept.pending.reset();
    if (set)
        keep(kept, std::move(set));
}

void DecodedCache::start(TableSets& kept, const JetTable& table, const Plan& plan,
                         std::vector<std::size_t> extra) {
    std::vector<std::string> names;
    for (const JetColumn& c : table.columns())
        names.push_back(c.name);
    Pending pending{std::make_unique<std::atomic<bool>>(false), {}};
    ++backgroundThreadsStarted();
    pending.result = std::async(
        std::launch::async,
        [b = *background_, tableName = table.name(), names = std::move(names), output = plan.output,
         extra = std::move(extra), stop = pending.stop.get()]() -> std::unique_ptr<DecodedRows> {
            if (stampOf(b.hostPath) != b.stamp)
                return nullptr;
            JetFile file(b.hostPath, b.shownPath);
            JetTable& t = file.table(tableName);
            // The same reading of the file has the same columns.
            if (t.columns().size() != names.size())
                return nullptr;
            for (std::size_t i = 0; i < names.size(); ++i)
                if (t.columns()[i].name != names[i])
                    return nullptr;
            std::unique_ptr<DecodedRows> set;
            try {
                set = std::make_unique<DecodedRows>(t, output, extra, stop);
            } catch (const DecodedRows::Stopped&) {
                return nullptr;
            }
            // Only a set read entirely under the stamp the statements trust.
            if (stampOf(b.hostPath) != b.stamp)
                return nullptr;
            return set;
        });
    kept.pending = std::move(pending);
}

std::optional<RowSet> DecodedCache::select(JetTable& table, const Plan& plan, bool build) {
    const auto& columns = table.columns();
    std::vector<std::size_t> needed = plan.output;
    for (const Filter& f : plan.filters)
        needed.push_back(f.column);
    if (plan.orderColumn)
        needed.push_back(*plan.orderColumn);
    for (std::size_t c : needed)
        if (!decodable(columns.at(c).type))
            return std::nullopt;

    TableSets& kept = sets_[&table];
    takeFinished(kept);
    if (kept.refused)
        return std::nullopt;
    for (const auto& set : kept.sets)
        if (set->serves(plan))
            return set->select(plan);
    if (!build || kept.pending)
        return std::nullopt;

    // A new set: this plan's output, with the extra columns of any set of the same output.
    std::vector<std::size_t> extra;
    for (std::size_t c : needed)
        if (std::find(plan.output.begin(), plan.output.end(), c) == plan.output.end())
            extra.push_back(c);
    for (const auto& set : kept.sets)
        if (set->output() == plan.output)
            for (std::size_t c : set->extra())
                extra.push_back(c);
    std::sort(extra.begin(), extra.end());
    extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
    if (background_) {
        start(kept, table, plan, std::move(extra));
        return std::nullopt;
    }
    std::unique_ptr<DecodedRows> set;
    try {
        set = std::make_unique<DecodedRows>(table, plan.output, std::move(extra));
    } catch (const EDBEngineError&) {
        kept.refused = true;
        return std::nullopt;
    }
    keep(kept, std::move(set));
    return kept.sets.back()->select(plan);
}

}  // namespace store::mdb
