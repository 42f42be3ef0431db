#pragma once

// Running a plan over a table with the help of a row index. A statement whose first condition
// compares an integer column with an integer reads, the first time, every row (as a plain pass
// does) and notes where each value lies; later statements on that column read only the rows
// the index names, in table order, each checked to hold the value. The index lives as long as
// the JetTable it belongs to, which StoreFile replaces whenever the file changes.
#include <optional>
#include <vector>

#include "store/mdb/executor.h"
#include "store/mdb/jet_file.h"

namespace store::mdb {

using Rows = std::vector<std::vector<Value>>;

// The plan's rows, as runPlan over a full pass would give them. nullopt when the index led to a
// place that no longer holds the row it noted: the file changed unseen, and the caller must
// read it afresh. kept: the reading is one known unchanged since the index was built
// (StoreFile::kept), so that the memo places it noted may be read without their rows.
std::optional<Rows> readRows(JetTable& table, const Plan& plan, bool kept);

// The column whose row index readRows uses for the plan, if any.
std::optional<std::size_t> indexColumn(const JetTable& table, const Plan& plan);

// Whether readRows would answer the plan from a row index the table has already.
bool readsThroughIndex(const JetTable& table, const Plan& plan);

}  // namespace store::mdb
