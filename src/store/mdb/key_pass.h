#pragma once

// One integer column of a table read in a full pass, with where each row lies: what a row
// index is built from, decoding no other column and making no Value per row.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "store/mdb/row_index.h"

namespace store::mdb {

class JetTable;

// Calls each(key, location) for every row of the table in table order (the rows a full pass
// gives) whose value in column, an integer column (Byte, Integer, Long Integer), is not null;
// stops when each returns false. Throws EDBEngineError on damage, as the full pass does.
void forEachIntegerKey(JetTable& table, std::size_t column,
                       const std::function<bool(std::int64_t, RowLocation)>& each);

// The row index of column, an integer column, from one such pass; with places, noting where
// each row's value of the table's one memo column lies when it has one (RowIndex::notePlaces).
// nullopt when stop was set before the pass ended. Throws as forEachIntegerKey does.
std::optional<RowIndex> buildRowIndex(JetTable& table, std::size_t column, bool places,
                                      const std::atomic<bool>* stop = nullptr);

}  // namespace store::mdb
