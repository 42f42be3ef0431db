/*
 * Turns a table definition read by libmdb into typed columns and hands out the cursors that walk
 * its rows. Construction also takes a byte snapshot of the definition, and a later check reads the
 * same bytes again and compares the two. Row indexes sit in the same object as that snapshot, so
 * they are dropped together with it.
 */
#include "store/mdb/jet_table.h"

#include "store/ascii.h"
#include "store/mdb/bytes.h"
#include "store/mdb/jet_file.h"

namespace store::mdb {

FieldType fieldTypeOf(int mdbType) {
    switch (mdbType) {
        case MDB_BOOL:
            return FieldType::Boolean;
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
            return FieldType::Integer;
        // Money and numeric columns become Double like the floats; the exact Jet type stays
        // reachable through JetColumn::column.
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_NUMERIC:
            return FieldType::Double;
        case MDB_DATETIME:
            return FieldType::DateTime;
        case MDB_TEXT:
        case MDB_REPID:
            return FieldType::Text;
        case MDB_MEMO:
            return FieldType::Memo;
        default:
            return FieldType::Unknown;  // binary, OLE objects, attachments
    }
}

JetTable::JetTable(JetFile& file, MdbTableDef* def, std::string name)
    : file_(file),
      def_(def),
      name_(std::move(name)),
      layout_(std::make_shared<const PageRows::Layout>(file.handle(), def)) {
    // Each JetColumn points into def_, so a copy of one must not outlive this table.
    for (guint i = 0; i < def_->columns->len; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def_->columns, i));
        columns_.push_back(JetColumn{col->name, fieldTypeOf(col->col_type), col});
    }
    bool ok = true;
    definition_ = readDefinition(&ok);
    if (!ok)
        definition_.clear();  // never matches: the next statement reads the file again
}

JetTable::~JetTable() = default;

std::optional<std::size_t> JetTable::findColumn(const std::string& name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (ascii::equalsIgnoringCase(columns_[i].name, name))
            return i;
    return std::nullopt;
}

std::unique_ptr<JetCursor> JetTable::scan() {
    return std::make_unique<JetCursor>(*this);
}

JetCursor JetTable::rowsAt(std::span<const RowLocation> locations, std::size_t keyColumn,
                           std::int64_t key) {
    return JetCursor(*this, locations, keyColumn, key);
}

// The first definition page (row count, column counts, the usage map's place) followed by the
// usage map row, read through the spare page buffer.
std::string JetTable::readDefinition(bool* ok) {
    MdbHandle* mdb = file_.handle();
    const auto pageSize = static_cast<std::size_t>(mdb->fmt->pg_size);
    if (mdb_read_alt_pg(mdb, def_->entry->table_pg) != mdb->fmt->pg_size) {
        *ok = false;
        return {};
    }
    // Copied out before the usage map lookup, which loads another page into the same spare buffer.
    std::string bytes(reinterpret_cast<const char*>(mdb->alt_pg_buf), pageSize);
    // A row pointer packs the page number above an 8-bit row number: 0x00000A03 is row 3 of page
    // 10.
    const auto mapRow = static_cast<int>(le32(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                              mdb->fmt->tab_usage_map_offset));
    void* buf = nullptr;
    int start = 0;
    size_t len = 0;
    // The row's place comes from the file, so it must end within the page: with 4096-byte pages,
    // start 4000 and length 100 would end at 4100 and is refused.
    if (mdb_find_pg_row(mdb, mapRow, &buf, &start, &len) != 0 || start < 0 ||
        static_cast<std::size_t>(start) + len > pageSize) {
        *ok = false;
        return bytes;
    }
    bytes.append(static_cast<const char*>(buf) + start, len);
    return bytes;
}

bool JetTable::definitionUnchanged() {
    bool ok = true;
    const std::string now = readDefinition(&ok);
    // A failed read counts as changed, and so does a snapshot left empty by the constructor.
    return ok && !definition_.empty() && now == definition_;
}

std::optional<std::size_t> JetTable::onlyMemoColumn() const {
    std::optional<std::size_t> memo;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].type != FieldType::Memo)
            continue;
        // A second memo column makes the choice ambiguous, so the result is the same as for none.
        if (memo)
            return std::nullopt;
        memo = i;
    }
    return memo;
}

const RowIndex* JetTable::index(std::size_t column) const {
    // The pointer stays valid while indexes of other columns are added, since map nodes do not
    // move; keeping a new index for the same column replaces what it points to.
    auto it = indexes_.find(column);
    return it == indexes_.end() ? nullptr : &it->second;
}

void JetTable::keepIndex(std::size_t column, RowIndex index) {
    indexes_.insert_or_assign(column, std::move(index));
}

}  // namespace store::mdb
