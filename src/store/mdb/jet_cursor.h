#pragma once

// Rows of a Jet table read off its data pages (page_rows.h), each value decoded from the row's
// raw bytes when it is asked for.
#include <glib.h>
#include <mdbtools.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/mdb/executor.h"
#include "store/mdb/page_rows.h"
#include "store/mdb/row_index.h"
#include "store/value.h"

namespace store::mdb {

class JetTable;
struct JetColumn;

// Rows of a table in table order, the rows mdb_fetch_row would give, or the rows at given
// locations, each taken as the full pass would take it; values decoded from the current page's
// raw bytes, only those asked for.
class JetCursor : public RowCursor {
  public:
    explicit JetCursor(JetTable& table);
    // Rows at the locations (held by the caller while the cursor is used), each expected to
    // hold key in keyColumn.
    JetCursor(JetTable& table, std::span<const RowLocation> locations, std::size_t keyColumn,
              std::int64_t key);
    // The same, each row's value of placesColumn where places says it lies (a row whose place
    // is known is read only for a column other than these two, and checked then).
    JetCursor(JetTable& table, std::span<const RowLocation> locations, std::size_t keyColumn,
              std::int64_t key, std::span<const MemoPlace> places, std::size_t placesColumn);
    bool next() override;
    Value value(std::size_t column) override;
    // An integer column's (Byte, Integer, Long Integer) value without making a Value; nullopt
    // when null. Throws EDBEngineError on damage, as value() does.
    std::optional<std::int64_t> integer(std::size_t column);

    // Where the current row lies.
    RowLocation location() const;
    // Where the current row's value of a memo column lies (for a row index to note).
    MemoPlace memoPlace(std::size_t column) const;
    // Whether the pass over locations stopped at one that holds no row of this table with the
    // expected key: the file is not what the locations were taken from.
    bool misplaced() const { return misplaced_; }

    // Whether the column has a value in the current row, by the row's null mask (for Yes/No:
    // whether it is Yes). A column the row does not hold (added after the row was written)
    // has none.
    bool present(std::size_t column);

  private:
    Value memo(const JetColumn& jc, RowField field);
    Value placedMemo(std::size_t column);
    const unsigned char* valueBytes(const JetColumn& jc, RowField field) const;
    [[noreturn]] void damagedValue(const JetColumn& jc, const std::string& what) const;
    bool readAt(RowLocation location);
    bool rowRead();  // the located row read and checked, when it was not yet

    JetTable& table_;
    MdbHandle* mdb_;
    PageRows rows_;
    bool located_ = false;
    std::span<const RowLocation> locations_;
    std::size_t nextLocation_ = 0;
    std::size_t keyColumn_ = 0;
    std::int64_t key_ = 0;
    bool misplaced_ = false;
    std::span<const MemoPlace> places_;
    std::size_t placesColumn_ = 0;
    const MemoPlace* place_ = nullptr;  // of the current located row while it is not read
};

}  // namespace store::mdb
