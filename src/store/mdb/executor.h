#pragma once

// Filtering and ordering of table rows for the file driver, over any source of rows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "store/value.h"

namespace store::mdb {

// A forward pass over a table's rows. value() decodes one column of the current row and may be
// called for some columns only: the executor asks for the WHERE columns first and for the rest
// only when the row passes.
class RowCursor {
  public:
    virtual ~RowCursor() = default;
    // Moves to the next row; false at the end.
    virtual bool next() = 0;
    virtual Value value(std::size_t column) = 0;
};

struct Filter {
    std::size_t column = 0;
    Value value;  // compared by valuesEqual
};

struct Plan {
    std::vector<std::size_t> output;  // the result's columns, as table column indexes
    std::vector<Filter> filters;      // all must hold
    std::optional<std::size_t> orderColumn;
    bool descending = false;
};

// Positions of keys in their order (compareValues; texts by their sort key; nulls first
// ascending, last descending; ties keep their order).
std::vector<std::uint32_t> sortOrder(const std::vector<Value>& keys, bool descending);
// The same over values kept elsewhere (a decoded table's), without copying them.
std::vector<std::uint32_t> sortOrder(const std::vector<const Value*>& keys, bool descending);

// The rows that pass every filter, in table order, or stably ordered by the order column
// (compareValues; nulls first ascending, last descending; ties keep table order).
std::vector<std::vector<Value>> runPlan(const Plan& plan, RowCursor& rows);

}  // namespace store::mdb
