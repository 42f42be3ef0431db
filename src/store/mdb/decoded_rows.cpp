#include "store/mdb/decoded_rows.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "store/errors.h"
#include "store/mdb/background.h"
#include "store/mdb/collation.h"
#include "store/mdb/jet_cursor.h"
#include "store/mdb/jet_table.h"
#include "store/mdb/number_order.h"

namespace store::mdb {

namespace {

// At most this many decoded sets per table (different column lists); the oldest goes first.
constexpr std::size_t kSetsPerTable = 4;
// At most this many recent plans' picks kept per set.
constexpr std::size_t kPlansKept = 64;
// At most this many sets of one key per table (and no more rows in them than the table has).
constexpr std::size_t kKeySetsPerTable = 8;

bool decodable(FieldType type) {
    return type != FieldType::Memo && type != FieldType::Unknown;
}

bool equal(const Value& column, const Value& operand) {
    if (column.isInteger() && operand.isInteger())
        return column.toInteger() == operand.toInteger();
    return valuesEqual(column, operand);
}

}  // namespace

class DecodedRows::Columns final : public RowSource {
  public:
    enum Kind : std::uint8_t { Null, Bool, Integer, Double, Date, Text };
    struct Column {
        std::size_t tableColumn = 0;
        std::vector<Kind> kind;
        std::vector<std::int64_t> number;
    };

    Columns(const std::vector<std::size_t>& tableColumns, const std::vector<std::size_t>& output,
            std::size_t expectedRows, std::size_t textBlock)
        : textBlock_(std::min(textBlock, kTextBlock)) {
        for (std::size_t c : tableColumns) {
            Column& column = columns_.emplace_back();
            column.tableColumn = c;
            column.kind.reserve(expectedRows);
            column.number.reserve(expectedRows);
        }
        for (std::size_t c : output)
            outputSlots_.push_back(slotOf(c));
    }

    std::size_t rows() const { return rows_; }
    const std::vector<Column>& columns() const { return columns_; }
    std::size_t slotOf(std::size_t tableColumn) const {
        return static_cast<std::size_t>(
            std::find_if(columns_.begin(), columns_.end(),
                         [&](const Column& c) { return c.tableColumn == tableColumn; }) -
            columns_.begin());
    }
    const Column& column(std::size_t tableColumn) const { return columns_[slotOf(tableColumn)]; }

    void add(std::size_t slot, const Value& v) {
        Column& column = columns_[slot];
        Kind kind = Null;
        std::int64_t number = 0;
        if (v.isBool()) {
            kind = Bool;
            number = v.toBool() ? -1 : 0;
        } else if (v.isInteger()) {
            kind = Integer;
            number = v.toInteger();
        } else if (v.isDouble()) {
            kind = Double;
            number = std::bit_cast<std::int64_t>(v.toDouble());
        } else if (v.isDateTime()) {
            kind = Date;
            number = std::bit_cast<std::int64_t>(v.toDateTime().days);
        } else if (v.isText()) {
            kind = Text;
            number = keep(v.toText());
        }
        column.kind.push_back(kind);
        column.number.push_back(number);
    }

    // Every column of a row added.
    void rowAdded() { ++rows_; }

    // The rows in compareValues' order of a column of nulls and either integers alone or dates
    // and doubles alone; nullopt for a column of other values.
    static std::optional<std::vector<std::uint32_t>> numberOrder(const Column& c, bool descending) {
        bool integers = false;
        bool doubles = false;
        for (Kind k : c.kind) {
            if (k == Integer)
                integers = true;
            else if (k == Date || k == Double)
                doubles = true;
            else if (k != Null)
                return std::nullopt;
        }
        if (integers && doubles)
            return std::nullopt;
        NumberOrder order(descending, c.kind.size());
        for (std::size_t r = 0; r < c.kind.size(); ++r) {
            const auto row = static_cast<std::uint32_t>(r);
            if (c.kind[r] == Null)
                order.addNull(row);
            else if (integers)
                order.addInteger(row, c.number[r]);
            else
                order.addDouble(row, std::bit_cast<double>(c.number[r]));
        }
        return order.finish();
    }

    void shrink() {
        for (Column& c : columns_)
            if (c.kind.capacity() > c.kind.size() + c.kind.size() / 4 + 64) {
                c.kind.shrink_to_fit();
                c.number.shrink_to_fit();
            }
    }

    Value value(std::uint32_t row, const Column& column) const {
        const std::int64_t n = column.number[row];
        switch (column.kind[row]) {
            case Null:
                return {};
            case Bool:
                return n != 0;
            case Integer:
                return n;
            case Double:
                return std::bit_cast<double>(n);
            case Date:
                return DateTime{std::bit_cast<double>(n)};
            case Text:
                break;
        }
        const auto bits = static_cast<std::uint64_t>(n);
        const std::size_t length = bits & kLengthMask;
        if (length == 0)
            return std::string();
        const char* at =
            blocks_[bits >> kBlockShift].get() + ((bits >> kOffsetShift) & kOffsetMask);
        return std::string(at, length);
    }

    Row row(std::uint32_t i) const override {
        Row row;
        row.reserve(outputSlots_.size());
        for (std::size_t slot : outputSlots_)
            row.push_back(value(i, columns_[slot]));
        return row;
    }

  private:
    // A text's place: its block, its offset in the block, its length.
    static constexpr unsigned kOffsetShift = 24;
    static constexpr unsigned kBlockShift = 44;
    static constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << kOffsetShift) - 1;
    static constexpr std::uint64_t kOffsetMask =
        (std::uint64_t{1} << (kBlockShift - kOffsetShift)) - 1;
    static_assert(kTextBlock - 1 <= kOffsetMask);

    std::int64_t keep(const std::string& text) {
        if (text.empty())
            return 0;
        if (text.size() > kLengthMask)
            throw EDBEngineError("A text of " + std::to_string(text.size()) +
                                 " bytes is too long to keep decoded.");
        if (blocks_.empty() || text.size() > blockSize_ - used_) {
            // Blocks grow from 64 KiB to textBlock_: a list of a few rows takes little.
            blockSize_ = blocks_.empty() ? std::min(textBlock_, kFirstBlock)
                                         : std::min(textBlock_, blockSize_ * 2);
            blocks_.push_back(
                std::make_unique_for_overwrite<char[]>(std::max(blockSize_, text.size())));
            used_ = 0;
        }
        const std::size_t block = blocks_.size() - 1;
        std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
        const std::uint64_t bits = (std::uint64_t{block} << kBlockShift) |
                                   (std::uint64_t{used_} << kOffsetShift) | text.size();
        used_ += text.size();
        // A text longer than a block has a block of its own, which is then full.
        if (used_ > blockSize_)
            used_ = blockSize_;
        return static_cast<std::int64_t>(bits);
    }

    static constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
    std::size_t textBlock_;
    std::size_t blockSize_ = 0;  // of the last block
    std::vector<Column> columns_;
    std::vector<std::size_t> outputSlots_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t rows_ = 0;
};

std::vector<std::size_t> DecodedRows::decodedColumns() {
    std::sort(extra_.begin(), extra_.end());
    extra_.erase(std::unique(extra_.begin(), extra_.end()), extra_.end());
    std::erase_if(extra_, [&](std::size_t c) {
        return std::find(output_.begin(), output_.end(), c) != output_.end();
    });
    // Each column once, in table order.
    std::vector<std::size_t> decoded = output_;
    decoded.insert(decoded.end(), extra_.begin(), extra_.end());
    std::sort(decoded.begin(), decoded.end());
    decoded.erase(std::unique(decoded.begin(), decoded.end()), decoded.end());
    return decoded;
}

DecodedRows::DecodedRows(JetTable& table, std::vector<std::size_t> output,
                         std::vector<std::size_t> extra, const std::atomic<bool>* stop,
                         std::size_t textBlock)
    : output_(std::move(output)), extra_(std::move(extra)) {
    const std::vector<std::size_t> decoded = decodedColumns();
    // As many rows as the definition counts (no more than a sane bound: a damaged count must
    // not make a huge reservation), so that the columns are not copied while they grow.
    const std::size_t expected = std::min<std::size_t>(table.rowCount(), std::size_t{1} << 22);
    auto columns = std::make_shared<Columns>(decoded, output_, expected, textBlock);
    auto cursor = table.scan();
    while (cursor->next()) {
        if (stop && stop->load(std::memory_order_relaxed))
            throw Stopped{};
        if (columns->rows() >= std::numeric_limits<std::uint32_t>::max())
            throw EDBEngineError("The table has too many rows to keep decoded.");
        for (std::size_t slot = 0; slot < decoded.size(); ++slot)
            columns->add(slot, cursor->value(decoded[slot]));
        columns->rowAdded();
    }
    columns->shrink();
    columns_ = std::move(columns);
}

DecodedRows::DecodedRows(JetTable& table, std::vector<std::size_t> output,
                         std::vector<std::size_t> extra, Key key, std::size_t textBlock)
    : output_(std::move(output)), extra_(std::move(extra)), key_(key) {
    extra_.push_back(key.column);
    const std::vector<std::size_t> decoded = decodedColumns();
    const auto addRow = [&](Columns& columns, JetCursor& cursor) {
        if (columns.rows() >= std::numeric_limits<std::uint32_t>::max())
            throw EDBEngineError("The table has too many rows to keep decoded.");
        for (std::size_t slot = 0; slot < decoded.size(); ++slot)
            columns.add(slot, cursor.value(decoded[slot]));
        columns.rowAdded();
    };
    std::shared_ptr<Columns> columns;
    if (const RowIndex* index = table.index(key.column)) {
        std::vector<RowLocation> locations = index->find(key.value);
        columns = std::make_shared<Columns>(decoded, output_, locations.size(), textBlock);
        auto cursor = table.rowsAt(std::move(locations), key.column, key.value);
        while (cursor.next())
            addRow(*columns, cursor);
        if (cursor.misplaced())
            throw Misplaced{};
    } else {
        // The pass a plain reading makes, noting each row's key and place.
        columns = std::make_shared<Columns>(decoded, output_, 0, textBlock);
        RowIndex built;
        built.reserve(std::min<std::size_t>(table.rowCount(), std::size_t{1} << 22));
        auto cursor = table.scan();
        while (cursor->next()) {
            const std::optional<std::int64_t> k = cursor->integer(key.column);
            if (!k)
                continue;
            built.add(*k, cursor->location());
            if (*k == key.value)
                addRow(*columns, *cursor);
        }
        built.finish();
        table.keepIndex(key.column, std::move(built));
    }
    columns->shrink();
    columns_ = std::move(columns);
}

std::size_t DecodedRows::rows() const {
    return columns_->rows();
}

DecodedRows::~DecodedRows() = default;

std::vector<std::size_t> DecodedRows::extra() const {
    return extra_;
}

bool DecodedRows::serves(const Plan& plan) const {
    if (plan.output != output_)
        return false;
    if (key_ && (plan.filters.empty() || plan.filters.front().column != key_->column ||
                 !plan.filters.front().value.isInteger() ||
                 plan.filters.front().value.toInteger() != key_->value))
        return false;
    const auto decoded = [&](std::size_t c) {
        return std::find(extra_.begin(), extra_.end(), c) != extra_.end() ||
               std::find(output_.begin(), output_.end(), c) != output_.end();
    };
    for (const Filter& f : plan.filters)
        if (!decoded(f.column))
            return false;
    return !plan.orderColumn || decoded(*plan.orderColumn);
}

const std::vector<std::uint32_t>& DecodedRows::order(std::size_t column, bool descending) {
    const auto key = std::make_pair(column, descending);
    auto it = orders_.find(key);
    if (it != orders_.end())
        return it->second;
    const Columns::Column& c = columns_->column(column);
    const auto rows = static_cast<std::uint32_t>(columns_->rows());
    std::vector<std::uint32_t> made;
    if (std::find(c.kind.begin(), c.kind.end(), Columns::Text) != c.kind.end()) {
        // Texts sort by their keys, made once per row.
        std::vector<Value> keys;
        keys.reserve(rows);
        for (std::uint32_t r = 0; r < rows; ++r)
            keys.push_back(columns_->value(r, c));
        made = sortOrder(keys, descending);
    } else if (auto sorted = Columns::numberOrder(c, descending)) {
        made = std::move(*sorted);
    } else {
        // Numbers and dates (and nulls) as compareValues orders them, ties in table order.
        made.resize(rows);
        std::iota(made.begin(), made.end(), std::uint32_t{0});
        std::stable_sort(made.begin(), made.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int order = compareValues(columns_->value(a, c), columns_->value(b, c));
            return descending ? order > 0 : order < 0;
        });
    }
    return orders_.emplace(key, std::move(made)).first->second;
}

const DecodedRows::Groups* DecodedRows::groups(std::size_t column,
                                               std::optional<std::size_t> orderColumn,
                                               bool descending) {
    const auto key = std::make_tuple(column, orderColumn, descending);
    auto it = groups_.find(key);
    if (it == groups_.end()) {
        const Columns::Column& c = columns_->column(column);
        std::map<std::int64_t, std::vector<std::uint32_t>> made;
        bool integers = true;
        const auto add = [&](std::uint32_t r) {
            if (c.kind[r] == Columns::Integer)
                made[c.number[r]].push_back(r);
            else if (c.kind[r] != Columns::Null)
                integers = false;
            return integers;
        };
        if (orderColumn) {
            for (std::uint32_t r : order(*orderColumn, descending))
                if (!add(r))
                    break;
        } else {
            for (std::uint32_t r = 0; r < columns_->rows(); ++r)
                if (!add(r))
                    break;
        }
        std::optional<Groups> groups;
        if (integers) {
            groups.emplace();
            for (auto& [k, rows] : made)
                groups->emplace(
                    k, std::make_shared<const std::vector<std::uint32_t>>(std::move(rows)));
        }
        it = groups_.emplace(key, std::move(groups)).first;
    }
    return it->second ? &*it->second : nullptr;
}

RowSet DecodedRows::select(const Plan& plan) {
    const auto same = [&](const Picked& p) {
        return p.orderColumn == plan.orderColumn && p.descending == plan.descending &&
               std::equal(p.filters.begin(), p.filters.end(), plan.filters.begin(),
                          plan.filters.end(), [](const Filter& a, const Filter& b) {
                              return a.column == b.column && a.value == b.value;
                          });
    };
    for (const Picked& p : picked_)
        if (same(p))
            return RowSet(columns_, p.rows);
    // Each filter's column located once. Integer operands compare with the column's integers
    // and Yes/No values as numbers; the others (and other cells) through their values.
    struct Test {
        const Columns::Column* column;
        const Value* value;
        bool integer;
    };
    std::vector<Test> tests;
    for (const Filter& f : plan.filters)
        tests.push_back(Test{&columns_->column(f.column), &f.value, f.value.isInteger()});
    std::size_t first = 0;  // tests before it hold already
    const auto passes = [&](std::uint32_t r) {
        for (std::size_t i = first; i < tests.size(); ++i) {
            const Test& t = tests[i];
            const Columns::Kind kind = t.column->kind[r];
            if (t.integer && (kind == Columns::Integer || kind == Columns::Bool)) {
                if (t.column->number[r] != t.value->toInteger())
                    return false;
            } else if (t.integer && kind == Columns::Null) {
                return false;
            } else if (!equal(columns_->value(r, *t.column), *t.value)) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::uint32_t> picks;
    const auto pick = [&](const std::vector<std::uint32_t>& candidates) {
        for (std::uint32_t r : candidates)
            if (passes(r))
                picks.push_back(r);
    };
    // Every row that passes, in the plan's order.
    const auto pickAll = [&] {
        if (plan.orderColumn) {
            pick(order(*plan.orderColumn, plan.descending));
        } else {
            for (std::uint32_t r = 0; r < columns_->rows(); ++r)
                if (passes(r))
                    picks.push_back(r);
        }
        return keepPicks(plan, std::move(picks));
    };
    // A set of one key: every row holds it (serves saw to that).
    if (key_) {
        first = 1;
        if (plan.orderColumn && tests.size() == 1)  // every row passes
            return keepPicks(plan, order(*plan.orderColumn, plan.descending));
        return pickAll();
    }
    // An integer compared with an integer column: the rows of that key, already in order.
    if (!plan.filters.empty() && plan.filters.front().value.isInteger())
        if (const Groups* g =
                groups(plan.filters.front().column, plan.orderColumn, plan.descending)) {
            first = 1;
            const auto it = g->find(plan.filters.front().value.toInteger());
            if (it == g->end())
                return RowSet(columns_, std::move(picks));
            if (tests.size() == 1)
                return RowSet(columns_, it->second);  // every candidate passes
            pick(*it->second);
            return keepPicks(plan, std::move(picks));
        }
    return pickAll();
}

RowSet DecodedRows::keepPicks(const Plan& plan, std::vector<std::uint32_t> picks) {
    auto rows = std::make_shared<const std::vector<std::uint32_t>>(std::move(picks));
    // At most as many positions kept as the table has rows, of a few plans, the oldest dropped
    // first.
    const std::size_t limit = columns_->rows();
    if (rows->size() <= limit) {
        while (!picked_.empty() &&
               (pickedRows_ + rows->size() > limit || picked_.size() >= kPlansKept)) {
            pickedRows_ -= picked_.front().rows->size();
            picked_.pop_front();
        }
        picked_.push_back(Picked{plan.filters, plan.orderColumn, plan.descending, rows});
        pickedRows_ += rows->size();
    }
    return RowSet(columns_, std::move(rows));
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
    // The whole table serves every key of its output from now on.
    std::erase_if(kept.keySets, [&](const auto& s) { return s->output() == set->output(); });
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
    // Refused before anything is made (a text lookup asks for a memo each time).
    const auto refused = [&](std::size_t c) { return !decodable(columns.at(c).type); };
    if (std::any_of(plan.output.begin(), plan.output.end(), refused) ||
        std::any_of(plan.filters.begin(), plan.filters.end(),
                    [&](const Filter& f) { return refused(f.column); }) ||
        (plan.orderColumn && refused(*plan.orderColumn)))
        return std::nullopt;
    std::vector<std::size_t> needed = plan.output;
    for (const Filter& f : plan.filters)
        needed.push_back(f.column);
    if (plan.orderColumn)
        needed.push_back(*plan.orderColumn);

    TableSets& kept = sets_[&table];
    takeFinished(kept);
    if (kept.refused)
        return std::nullopt;
    for (const auto& set : kept.sets)
        if (set->serves(plan))
            return set->select(plan);

    // The columns beyond the output that the plans of this output need.
    std::vector<std::size_t>& extra = kept.wanted[plan.output];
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
        // A session: the rows of the plan's key by themselves, then (once a statement runs
        // again) the whole table on a thread of its own, which does not contend with the list.
        auto rows = selectKey(kept, table, plan);
        if (build && !kept.pending)
            start(kept, table, plan, extra);
        return rows;
    }
    if (!build || kept.pending)
        return std::nullopt;
    std::unique_ptr<DecodedRows> set;
    try {
        set = std::make_unique<DecodedRows>(table, plan.output, extra);
    } catch (const EDBEngineError&) {
        kept.refused = true;
        return std::nullopt;
    }
    keep(kept, std::move(set));
    return kept.sets.back()->select(plan);
}

std::optional<RowSet> DecodedCache::selectKey(TableSets& kept, JetTable& table, const Plan& plan) {
    if (plan.filters.empty() || !plan.filters.front().value.isInteger() ||
        table.columns().at(plan.filters.front().column).type != FieldType::Integer)
        return std::nullopt;
    const DecodedRows::Key key{plan.filters.front().column, plan.filters.front().value.toInteger()};
    for (const auto& set : kept.keySets)
        if (set->serves(plan))
            return set->select(plan);
    // A set of this key without a column the plan needs: this plan is read as before, and the
    // next set of the key holds the column too.
    if (std::erase_if(kept.keySets, [&](const auto& s) {
            return s->output() == plan.output && s->key() == key;
        }) > 0)
        return std::nullopt;
    std::unique_ptr<DecodedRows> set;
    try {
        set = std::make_unique<DecodedRows>(table, plan.output, kept.wanted[plan.output], key);
    } catch (const EDBEngineError&) {
        return std::nullopt;  // the plain reading reports the damage as it always has
    } catch (const DecodedRows::Misplaced&) {
        return std::nullopt;  // the plain reading finds the same and reads the file afresh
    }
    // No more rows kept by key than the table has, of a few keys, the oldest dropped first.
    const std::size_t limit = std::max<std::size_t>(table.rowCount(), set->rows());
    std::size_t rows = set->rows();
    for (const auto& s : kept.keySets)
        rows += s->rows();
    while (!kept.keySets.empty() && (rows > limit || kept.keySets.size() >= kKeySetsPerTable)) {
        rows -= kept.keySets.front()->rows();
        kept.keySets.pop_front();
    }
    kept.keySets.push_back(std::move(set));
    return kept.keySets.back()->select(plan);
}

}  // namespace store::mdb
