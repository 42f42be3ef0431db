#pragma once

// A table's rows read by our own code straight off its data pages, in place of libmdb's
// mdb_fetch_row / mdb_read_row, which crack every column of every row into the columns'
// bindings. The pages are the ones libmdb's table scan visits, in its order (mdb_read_next_dpg:
// the pages the usage map lists that are data pages of this table, read through libmdb's page
// reader into its page buffer; the map's own pages read once each rather than once a page);
// each row is taken or refused exactly as mdb_read_row takes or refuses it, and a value lies
// where mdb_crack_row says it does. Only the columns asked for are then looked at.
//
// Row slots: an offset whose 0x4000 bit is set is skipped (a deleted row, 0xC000, or the old
// place of a row moved to another page, which holds a pointer to it); 0x8000 alone marks a row
// moved here from another page, read where it lies. Slots past 1000, rows libmdb finds
// impossible (its offsets out of order, a null mask or a value beyond the row) are skipped as
// libmdb skips them. Every read stays inside the page.
#include <glib.h>
#include <mdbtools.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "store/mdb/row_index.h"

namespace store::mdb {

class PageFile;

// Where a value of the current row lies on its page: start and length as mdb_crack_row gives
// them (0 and 0 for a column the row does not hold). The length may be negative in a damaged
// row; the caller checks both against the page.
struct RowField {
    int start = 0;
    int length = 0;
};

class PageRows {
  public:
    // Where the definition puts each column in a row: worked out once for a table and shared by
    // the readings of its rows (a lookup of one row made it anew).
    class Layout {
      public:
        Layout(MdbHandle* mdb, const MdbTableDef* def);

      private:
        friend class PageRows;
        struct Column {
            int number = 0;  // col_num: its bit in the null mask
            bool fixed = false;
            unsigned fixedOrdinal = 0;  // among the fixed columns, in table order
            int fixedStart = 0;         // from the row's start
            int size = 0;
            unsigned varIndex = 0;
        };
        std::vector<Column> columns;
        // The largest end (from the row's start) of the first k fixed columns, k = 0..fixed.
        std::vector<unsigned> fixedEnds;
        // The distinct variable-column indexes of the table's columns, ascending.
        std::vector<unsigned> varIndexes;
    };

    // The rows of def (its columns read) through mdb's page reader and buffer; layout is def's.
    // With file (the page stream behind mdb's, its pages not encrypted), each page is read as
    // mdb's reader reads it but with one pread.
    PageRows(MdbHandle* mdb, MdbTableDef* def, std::shared_ptr<const Layout> layout,
             PageFile* file);
    PageRows(MdbHandle* mdb, MdbTableDef* def)
        : PageRows(mdb, def, std::make_shared<const Layout>(mdb, def), nullptr) {}

    // The next row of the full pass, from the first; false at the end.
    bool next();
    // The row at location, read as next() would take it: a data page of this table, a slot
    // that exists and holds a row. Leaves the pass where it was not.
    bool readAt(RowLocation location);

    RowLocation location() const { return RowLocation{page_, static_cast<std::uint16_t>(slot_)}; }
    // The current page (libmdb's buffer) and the row's bytes on it.
    const unsigned char* page() const { return mdb_->pg_buf; }
    int rowStart() const { return rowStart_; }
    int rowSize() const { return rowSize_; }

    // Whether the column (by its index in the table) has a value in the current row, by the
    // row's null mask (for Yes/No: whether it is Yes). A column the row does not hold (added
    // after the row was written, or beyond the row's own counts of fixed and variable columns,
    // as mdb_crack_row counts them) has none.
    bool present(std::size_t column) const {
        const Column& c = layout_->columns[column];
        return held(c) && maskBit(c.number);
    }
    // Where the column's value lies in the current row.
    RowField field(std::size_t column) const;

  private:
    using Column = Layout::Column;

    bool readPage(std::uint32_t page);
    bool nextDataPage();
    std::int64_t nextMappedPage();
    bool take(unsigned slot);
    bool crack();
    unsigned varOffset(unsigned i) const;
    bool maskBit(int number) const;
    bool held(const Column& c) const {
        return c.fixed ? c.fixedOrdinal < fixedCount_ : c.varIndex < varCount_;
    }

    MdbHandle* mdb_;
    MdbTableDef* def_;
    bool jet3_;
    int pageSize_;
    int rowCountAt_;
    std::shared_ptr<const Layout> layout_;
    PageFile* file_;

    // The usage map page (type 1 maps) last read, kept for the next page's search.
    std::vector<unsigned char> mapPage_;
    std::uint32_t mapPageNumber_ = 0;
    std::uint32_t readPage_ = 0;  // the data page in the buffer

    bool started_ = false;
    bool ended_ = false;
    unsigned slots_ = 0;  // on the current page
    unsigned nextSlot_ = 0;

    // The current row.
    std::uint32_t page_ = 0;
    unsigned slot_ = 0;
    int rowStart_ = 0;
    int rowSize_ = 0;
    unsigned rowEnd_ = 0;  // its last byte
    unsigned maskSize_ = 0;
    unsigned varCount_ = 0;
    unsigned fixedCount_ = 0;
    // Jet3: the variable offsets, jump table applied; written by crack() up to the row's count
    // before any is read (left unset here: a lookup of one text cleared it each time).
    unsigned jet3Offsets_[257];
    // The null mask as JetCursor reads it: the bit of a column below the row's column count.
    int maskStart_ = 0;
    unsigned maskBytes_ = 0;
    unsigned maskColumns_ = 0;
};

}  // namespace store::mdb
