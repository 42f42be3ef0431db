#include "store/mdb/executor.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <optional>

#include "store/mdb/collation.h"
#include "store/mdb/number_order.h"

namespace store::mdb {

namespace {

// Decodes each column of the current row at most once. The values of a row of a few columns
// (a text looked up by its number) are held without an allocation.
class RowValues {
  public:
    RowValues(RowCursor& rows, std::size_t columns)
        : rows_(rows),
          spilled_(columns > kHeld ? columns : 0),
          have_(columns > kHeld ? columns : 0) {
        values_ = columns > kHeld ? spilled_.data() : held_.data();
        haveHeld_ = 0;
    }

    void reset() {
        haveHeld_ = 0;
        std::fill(have_.begin(), have_.end(), false);
    }

    const Value& get(std::size_t column) {
        if (!has(column)) {
            values_[column] = rows_.value(column);
            mark(column, true);
        }
        return values_[column];
    }

    // Hands the value over; the row is done with it.
    Value take(std::size_t column) {
        get(column);
        mark(column, false);
        return std::move(values_[column]);
    }

  private:
    static constexpr std::size_t kHeld = 8;

    bool has(std::size_t column) const {
        return have_.empty() ? (haveHeld_ >> column & 1u) != 0 : have_[column];
    }
    void mark(std::size_t column, bool on) {
        if (!have_.empty())
            have_[column] = on;
        else if (on)
            haveHeld_ |= 1u << column;
        else
            haveHeld_ &= ~(1u << column);
    }

    RowCursor& rows_;
    std::array<Value, kHeld> held_;
    std::vector<Value> spilled_;
    std::vector<bool> have_;
    Value* values_ = nullptr;
    unsigned haveHeld_ = 0;
};

struct OrderKey {
    const Value* value;
    SortKey text;  // for text values
};

int compareKeys(const OrderKey& a, const OrderKey& b) {
    if (a.value->isText() && b.value->isText())
        return a.text < b.text ? -1 : (b.text < a.text ? 1 : 0);
    return compareValues(*a.value, *b.value);
}

// The order of keys that are integers alone, or dates and doubles alone (nulls among them), by
// NumberOrder in time linear in their count; nullopt for any other keys.
std::optional<std::vector<std::uint32_t>> numberOrder(const std::vector<const Value*>& keys,
                                                      bool descending) {
    bool integers = false;
    bool doubles = false;
    for (const Value* v : keys) {
        if (v->isInteger())
            integers = true;
        else if (v->isDouble() || v->isDateTime())
            doubles = true;
        else if (!v->isNull())
            return std::nullopt;
    }
    if ((integers && doubles) || keys.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    NumberOrder order(descending, keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Value& v = *keys[i];
        const auto position = static_cast<std::uint32_t>(i);
        if (v.isNull())
            order.addNull(position);
        else if (v.isInteger())
            order.addInteger(position, v.toInteger());
        else
            order.addDouble(position, v.isDouble() ? v.toDouble() : v.toDateTime().days);
    }
    return order.finish();
}

}  // namespace

std::vector<std::uint32_t> sortOrder(const std::vector<Value>& keys, bool descending) {
    std::vector<const Value*> pointers;
    pointers.reserve(keys.size());
    for (const Value& v : keys)
        pointers.push_back(&v);
    return sortOrder(pointers, descending);
}

std::vector<std::uint32_t> sortOrder(const std::vector<const Value*>& keys, bool descending) {
    if (auto order = numberOrder(keys, descending))
        return std::move(*order);
    std::vector<OrderKey> sortKeys;
    sortKeys.reserve(keys.size());
    for (const Value* v : keys)
        sortKeys.push_back(OrderKey{v, v->isText() ? textSortKey(v->toText()) : SortKey{}});
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = compareKeys(sortKeys[a], sortKeys[b]);
        return descending ? c > 0 : c < 0;
    });
    return order;
}

std::vector<std::vector<Value>> runPlan(const Plan& plan, RowCursor& rows) {
    std::size_t columns = 0;
    for (std::size_t c : plan.output)
        columns = std::max(columns, c + 1);
    for (const auto& f : plan.filters)
        columns = std::max(columns, f.column + 1);
    if (plan.orderColumn)
        columns = std::max(columns, *plan.orderColumn + 1);

    // Each output column is taken from the row once; a column named twice is copied. (A mask
    // for the usual few columns: a lookup of one text made a vector for it.)
    const std::size_t outputs = plan.output.size();
    std::uint64_t lastUseMask = 0;
    std::vector<bool> lastUseMany(outputs > 64 ? outputs : 0, false);
    for (std::size_t i = 0; i < outputs; ++i) {
        const std::size_t c = plan.output[i];
        const bool usedLater = std::find(plan.output.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                         plan.output.end(), c) != plan.output.end();
        if (usedLater || plan.orderColumn == c)
            continue;
        if (outputs > 64)
            lastUseMany[i] = true;
        else
            lastUseMask |= std::uint64_t{1} << i;
    }
    const auto lastUse = [&](std::size_t i) {
        return outputs > 64 ? lastUseMany[i] : (lastUseMask >> i & 1u) != 0;
    };

    RowValues values(rows, columns);
    std::vector<std::vector<Value>> result;
    std::vector<Value> keys;
    while (rows.next()) {
        values.reset();
        const bool pass = std::all_of(
            plan.filters.begin(), plan.filters.end(),
            [&](const Filter& f) { return valuesEqual(values.get(f.column), f.value); });
        if (!pass)
            continue;
        std::vector<Value> row;
        row.reserve(plan.output.size());
        // Two statements, not one ?: (whose common type, const Value, would copy the taken
        // value: a whole memo per row).
        for (std::size_t i = 0; i < plan.output.size(); ++i) {
            if (lastUse(i))
                row.push_back(values.take(plan.output[i]));
            else
                row.push_back(values.get(plan.output[i]));
        }
        if (plan.orderColumn)
            keys.push_back(values.get(*plan.orderColumn));
        result.push_back(std::move(row));
    }
    if (!plan.orderColumn)
        return result;

    const std::vector<std::uint32_t> order = sortOrder(keys, plan.descending);
    std::vector<std::vector<Value>> sorted;
    sorted.reserve(result.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(result[i]));
    return sorted;
}

}  // namespace store::mdb
