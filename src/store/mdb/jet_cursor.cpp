#include "store/mdb/jet_cursor.h"

#include <string>

#include "store/errors.h"
#include "store/mdb/bytes.h"
#include "store/mdb/jet_checks.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/jet_table.h"
#include "store/mdb/long_value.h"
#include "store/mdb/long_value_pages.h"

namespace store::mdb {

namespace {

constexpr int kOffsetMask = 0x1FFF;

// A Jet decimal: sign byte (0x80 negative), then four 32-bit little-endian words, most
// significant first; the scale comes from the column.
double numericValue(const unsigned char* p, int scale) {
    double v = 0;
    for (int w = 0; w < 4; ++w)
        v = v * 4294967296.0 + static_cast<double>(le32(p + 1 + w * 4));
    for (int i = 0; i < scale; ++i)
        v /= 10;
    return (p[0] & 0x80) ? -v : v;
}

std::string guidText(const unsigned char* p) {
    static const char hex[] = "0123456789ABCDEF";
    // Data1, Data2 and Data3 are little-endian; the last eight bytes are in order.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string s = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        s += hex[p[order[i]] >> 4];
        s += hex[p[order[i]] & 0xF];
    }
    return s + "}";
}

}  // namespace

JetCursor::JetCursor(JetTable& table) : table_(table), mdb_(table.file_.handle()) {
    mdb_rewind_table(table_.def_.get());
}

JetCursor::JetCursor(JetTable& table, std::vector<RowLocation> locations, std::size_t keyColumn,
                     std::int64_t key)
    : table_(table),
      mdb_(table.file_.handle()),
      located_(true),
      locations_(std::move(locations)),
      keyColumn_(keyColumn),
      key_(key) {
    mdb_rewind_table(table_.def_.get());
}

bool JetCursor::next() {
    if (located_) {
        if (misplaced_ || nextLocation_ >= locations_.size())
            return false;
        if (!readAt(locations_[nextLocation_++])) {
            misplaced_ = true;
            mdb_->cur_pg = 0;  // the page buffer may hold anything now
            return false;
        }
        return true;
    }
    if (!mdb_fetch_row(table_.def_.get()))
        return false;
    locateRow();
    return true;
}

RowLocation JetCursor::location() const {
    return RowLocation{table_.def_->cur_phys_pg,
                       static_cast<std::uint16_t>(table_.def_->cur_row - 1)};
}

// The row as mdb_fetch_row would take it from its page: a data page of this table, a row slot
// that exists and holds a live row; and then the key it was indexed under.
bool JetCursor::readAt(RowLocation location) {
    MdbTableDef* def = table_.def_.get();
    if (location.page == 0 || mdb_read_pg(mdb_, location.page) != mdb_->fmt->pg_size)
        return false;
    def->cur_phys_pg = location.page;
    const unsigned char* page = mdb_->pg_buf;
    if (page[0] != MDB_PAGE_DATA ||
        static_cast<unsigned long>(le32(page + 4)) != def->entry->table_pg)
        return false;
    if (location.row >= le16(page + mdb_->fmt->row_count_offset))
        return false;
    if (!mdb_read_row(def, location.row))
        return false;
    def->cur_row = location.row + 1u;
    locateRow();
    try {
        const Value v = value(keyColumn_);
        return v.isInteger() && v.toInteger() == key_;
    } catch (const EDBEngineError&) {
        return false;  // damage is reported by the full pass that follows
    }
}

bool JetCursor::present(std::size_t column) const {
    return maskBit(table_.columns_.at(column).column->col_num);
}

Value JetCursor::value(std::size_t index) {
    const JetColumn& jc = table_.columns_.at(index);
    MdbColumn* col = jc.column;
    const bool has = maskBit(col->col_num);
    if (col->col_type == MDB_BOOL)
        return Value(has);
    if (!has)
        return Value();
    const int pageSize = table_.file_.pageSize();
    const int start = col->cur_value_start;
    const int len = col->cur_value_len;
    if (start < 0 || len < 0 || start + len > pageSize)
        damagedValue(jc, "a value lies outside its page");
    const unsigned char* p = mdb_->pg_buf + start;
    const int need = fixedSize(col->col_type);
    if (need > 0) {
        if (len == 0)
            return Value();  // a row written before the column existed
        if (len < need)
            damagedValue(jc, "a value is shorter than its type");
    }
    switch (col->col_type) {
        case MDB_BYTE:
            return Value(static_cast<std::int64_t>(p[0]));
        case MDB_INT:
            return Value(static_cast<std::int64_t>(static_cast<std::int16_t>(le16(p))));
        case MDB_LONGINT:
            return Value(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(p))));
        case MDB_FLOAT:
            return Value(static_cast<double>(leSingle(p)));
        case MDB_DOUBLE:
            return Value(leDouble(p));
        case MDB_MONEY:
            return Value(static_cast<double>(static_cast<std::int64_t>(le64(p))) / 10000.0);
        case MDB_NUMERIC:
            return Value(numericValue(p, col->col_scale));
        case MDB_DATETIME:
            return Value(DateTime{leDouble(p)});
        case MDB_REPID:
            return Value(guidText(p));
        case MDB_TEXT:
            return Value(table_.file_.decodeText(p, static_cast<std::size_t>(len)));
        case MDB_MEMO:
            return len == 0 ? Value(std::string()) : memo(jc);
        default:
            return Value();
    }
}

Value JetCursor::memo(const JetColumn& jc) {
    std::string bytes;
    try {
        bytes = canReadLongValuesFromPages(mdb_)
                    ? readLongValueFromPages(mdb_, jc.column, table_.file_.fileSize())
                    : readLongValue(mdb_, jc.column);
    } catch (const JetDamage& e) {
        damagedValue(jc, e.what());
    }
    return Value(table_.file_.decodeText(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         bytes.size()));
}

void JetCursor::damagedValue(const JetColumn& jc, const std::string& what) const {
    table_.file_.damaged("in column '" + jc.name + "' of table '" + table_.name_ + "', " + what);
}

// The row just fetched lies on the current page; its null mask ends it.
void JetCursor::locateRow() {
    maskStart_ = 0;
    maskBytes_ = 0;
    rowColumns_ = 0;
    const unsigned row = table_.def_->cur_row - 1;
    int start = 0;
    size_t len = 0;
    if (mdb_find_row(mdb_, static_cast<int>(row), &start, &len) != 0 || len == 0)
        return;
    start &= kOffsetMask;
    const int end = start + static_cast<int>(len) - 1;
    const unsigned columns = table_.file_.isJet3()
                                 ? mdb_->pg_buf[start]
                                 : static_cast<unsigned>(le16(mdb_->pg_buf + start));
    const unsigned bytes = (columns + 7) / 8;
    if (static_cast<int>(bytes) >= end - start)
        return;
    rowColumns_ = columns;
    maskBytes_ = bytes;
    maskStart_ = end - static_cast<int>(bytes) + 1;
}

// The null mask bit: set means the column has a value (for Yes/No: Yes).
bool JetCursor::maskBit(int colNum) const {
    if (colNum < 0 || static_cast<unsigned>(colNum) >= rowColumns_ ||
        static_cast<unsigned>(colNum / 8) >= maskBytes_)
        return false;
    return (mdb_->pg_buf[maskStart_ + colNum / 8] >> (colNum % 8)) & 1;
}

}  // namespace store::mdb
