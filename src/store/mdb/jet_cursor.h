#pragma once

// Rows of a Jet table through libmdb, each value decoded from the row's raw bytes.
#include <glib.h>
#include <mdbtools.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/mdb/executor.h"
#include "store/mdb/row_index.h"
#include "store/value.h"

namespace store::mdb {

class JetTable;
struct JetColumn;

// Rows of a table through mdb_fetch_row, or at given locations through mdb_read_row (which is
// what mdb_fetch_row does for each row of a page); values decoded from the current page's raw
// bytes.
class JetCursor : public RowCursor {
  public:
    explicit JetCursor(JetTable& table);
    // Rows at the locations, each expected to hold key in keyColumn.
    JetCursor(JetTable& table, std::vector<RowLocation> locations, std::size_t keyColumn,
              std::int64_t key);
    bool next() override;
    Value value(std::size_t column) override;

    // Where the current row lies.
    RowLocation location() const;
    // Whether the pass over locations stopped at one that holds no row of this table with the
    // expected key: the file is not what the locations were taken from.
    bool misplaced() const { return misplaced_; }

    // Whether the column has a value in the current row, by the row's null mask (for Yes/No:
    // whether it is Yes). A column the row does not hold (added after the row was written)
    // has none.
    bool present(std::size_t column) const;

  private:
    Value memo(const JetColumn& jc);
    [[noreturn]] void damagedValue(const JetColumn& jc, const std::string& what) const;
    void locateRow();
    bool maskBit(int colNum) const;
    bool readAt(RowLocation location);

    JetTable& table_;
    MdbHandle* mdb_;
    bool located_ = false;
    std::vector<RowLocation> locations_;
    std::size_t nextLocation_ = 0;
    std::size_t keyColumn_ = 0;
    std::int64_t key_ = 0;
    bool misplaced_ = false;
    int maskStart_ = 0;
    unsigned maskBytes_ = 0;
    unsigned rowColumns_ = 0;
};

}  // namespace store::mdb
