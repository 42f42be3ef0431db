#include "store/mdb/jet_file.h"

#include <cstdio>
#include <cstring>

#include "store/ascii.h"
#include "store/errors.h"
#include "store/iconv_handle.h"
#include "store/mdb/bytes.h"
#include "store/mdb/jet_checks.h"
#include "store/mdb/long_value.h"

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

FieldType fieldTypeOf(int mdbType) {
    switch (mdbType) {
        case MDB_BOOL:
            return FieldType::Boolean;
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
            return FieldType::Integer;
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rows

JetCursor::JetCursor(JetTable& table) : table_(table), mdb_(table.file_.handle()) {
    mdb_rewind_table(table_.def_);
}

JetCursor::JetCursor(JetTable& table, std::vector<RowLocation> locations, std::size_t keyColumn,
                     std::int64_t key)
    : table_(table),
      mdb_(table.file_.handle()),
      located_(true),
      locations_(std::move(locations)),
      keyColumn_(keyColumn),
      key_(key) {
    mdb_rewind_table(table_.def_);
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
    if (!mdb_fetch_row(table_.def_))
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
    MdbTableDef* def = table_.def_;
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

bool JetCursor::mayBePresentToLibmdb(std::size_t column) const {
    const int colNum = table_.columns_.at(column).column->col_num;
    if (colNum >= 0 && static_cast<unsigned>(colNum) >= rowColumns_)
        return true;
    return maskBit(colNum);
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
        bytes = readLongValue(mdb_, jc.column);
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

// ---------------------------------------------------------------------------------------------
// Tables

JetTable::JetTable(JetFile& file, MdbTableDef* def, std::string name)
    : file_(file), def_(def), name_(std::move(name)) {
    for (guint i = 0; i < def_->columns->len; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def_->columns, i));
        columns_.push_back(JetColumn{col->name, fieldTypeOf(col->col_type), col});
    }
    bool ok = true;
    definition_ = readDefinition(&ok);
    if (!ok)
        definition_.clear();  // never matches: the next statement reads the file again
}

JetTable::~JetTable() {
    mdb_free_tabledef(def_);
}

std::optional<std::size_t> JetTable::findColumn(const std::string& name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (ascii::equalsIgnoringCase(columns_[i].name, name))
            return i;
    return std::nullopt;
}

std::unique_ptr<JetCursor> JetTable::scan() {
    return std::make_unique<JetCursor>(*this);
}

std::unique_ptr<JetCursor> JetTable::rowsAt(std::vector<RowLocation> locations,
                                            std::size_t keyColumn, std::int64_t key) {
    return std::make_unique<JetCursor>(*this, std::move(locations), keyColumn, key);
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
    std::string bytes(reinterpret_cast<const char*>(mdb->alt_pg_buf), pageSize);
    const auto mapRow = static_cast<int>(le32(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                              mdb->fmt->tab_usage_map_offset));
    void* buf = nullptr;
    int start = 0;
    size_t len = 0;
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
    return ok && !definition_.empty() && now == definition_;
}

const RowIndex* JetTable::index(std::size_t column) const {
    auto it = indexes_.find(column);
    return it == indexes_.end() ? nullptr : &it->second;
}

void JetTable::keepIndex(std::size_t column, RowIndex index) {
    indexes_.insert_or_assign(column, std::move(index));
}

// ---------------------------------------------------------------------------------------------
// The file

JetFile::JetFile(const std::string& hostPath, const std::string& shownPath)
    : shownPath_(shownPath),
      described_("'" + shownPath + "'" + (hostPath == shownPath ? "" : " (" + hostPath + ")")) {
    auto cannotOpen = [&](const std::string& reason) {
        return EDBEngineError("Cannot open the mail store file " + described_ + ": " + reason +
                              ".");
    };
    FileHeader header;
    try {
        header = checkFileHeader(hostPath);
    } catch (const JetDamage& e) {
        throw cannotOpen(e.what());
    }
    jet3_ = header.jet3;
    pageSize_ = header.pageSize;
    fileSize_ = header.size;

    mdb_.reset(mdb_open(hostPath.c_str(), MDB_NOFLAGS));
    if (!mdb_)
        throw cannotOpen("libmdb cannot read it as an Access database");
    try {
        if ((mdb_->f->jet_version == MDB_VER_JET3) != jet3_ || mdb_->fmt->pg_size != pageSize_)
            throw JetDamage("its page 0 changed while it was opened");
        useOwnCharsets();
        checkCatalog();
        if (!mdb_read_catalog(mdb_.get(), MDB_TABLE) || !mdb_->catalog)
            throw JetDamage("its catalog of tables cannot be read");
    } catch (const JetDamage& e) {
        throw cannotOpen(std::string("it is damaged (") + e.what() +
                         "); repair it with Microsoft Access or restore a backup");
    }
    for (guint i = 0; i < mdb_->catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
        if (entry && mdb_is_user_table(entry))
            userTables_.push_back(entry);
    }
}

// The tables go before the handle they read through (members die in reverse order).
JetFile::~JetFile() = default;

void JetFile::damaged(const std::string& detail) const {
    throw EDBEngineError("The mail store file " + described_ + " is damaged: " + detail +
                         ". Repair it with Microsoft Access or restore a backup.");
}

// Names come out of libmdb through its iconv descriptors. Jet3 names use the code page as
// CP932 (glibc's SHIFT-JIS, libmdb's choice for 932, lacks ① or ㈱), and output is always UTF-8
// whatever MDBICONV says.
void JetFile::useOwnCharsets() {
    const std::string charset = jet3_ ? charsetForCodePage(mdb_->f->code_page) : "UCS-2LE";
    IconvHandle in = openIconv("UTF-8", charset.c_str());
    IconvHandle out = openIconv(charset.c_str(), "UTF-8");
    if (!in || !out) {
        throw EDBEngineError("Cannot open the mail store file " + described_ +
                             ": iconv cannot convert " + charset + " to UTF-8.");
    }
    if (mdb_->iconv_in != reinterpret_cast<iconv_t>(-1))
        iconv_close(mdb_->iconv_in);
    if (mdb_->iconv_out != reinterpret_cast<iconv_t>(-1))
        iconv_close(mdb_->iconv_out);
    // libmdb closes them with the handle.
    mdb_->iconv_in = in.release();
    mdb_->iconv_out = out.release();
    if (jet3_)
        codePage_ = std::make_unique<CodePageDecoder>(charset);
}

// mdb_read_catalog reads MSysObjects (page 2) and the property blob of every table row; check
// both the way it will walk them.
void JetFile::checkCatalog() {
    MdbCatalogEntry msys;
    std::memset(&msys, 0, sizeof msys);
    msys.mdb = mdb_.get();
    msys.object_type = MDB_TABLE;
    msys.table_pg = 2;
    std::snprintf(msys.object_name, sizeof msys.object_name, "%s", "MSysObjects");
    JetTable catalog(*this, readTable(&msys, "MSysObjects"), "MSysObjects");
    for (const char* name : {"Id", "Name", "Type", "Flags", "LvProp"})
        if (!catalog.findColumn(name))
            throw JetDamage(std::string("the catalog has no column ") + name);
    const std::size_t type = *catalog.findColumn("Type");
    const std::size_t props = *catalog.findColumn("LvProp");
    MdbColumn* propsCol = catalog.columns()[props].column;
    // Bound to a memo, libmdb would take the converted text for a long-value header.
    if (propsCol->col_type != MDB_OLE)
        throw JetDamage("the catalog's LvProp column is not a long binary column");
    // mdb_read_catalog converts Id, Name, Type and Flags to text; keep them to the types it
    // expects so no conversion follows a long-value chain or reads a number of another size.
    for (const char* name : {"Id", "Type", "Flags"})
        if (fieldTypeOf(catalog.columns()[*catalog.findColumn(name)].column->col_type) !=
            FieldType::Integer)
            throw JetDamage(std::string("the catalog's ") + name + " column is not a number");
    if (catalog.columns()[*catalog.findColumn("Name")].column->col_type != MDB_TEXT)
        throw JetDamage("the catalog's Name column is not a text column");

    auto rows = catalog.scan();
    while (rows->next()) {
        const Value t = rows->value(type);
        if (!t.isInteger() || t.toInteger() != MDB_TABLE)
            continue;
        // libmdb reads a 12-byte header whenever it takes the value as not null, whatever the
        // value's length.
        if (!rows->mayBePresentToLibmdb(props))
            continue;
        if (propsCol->cur_value_len < MDB_MEMO_OVERHEAD)
            throw JetDamage("a table's property value has no valid header");
        checkProperties(readLongValue(mdb_.get(), propsCol, true));
    }
}

MdbTableDef* JetFile::readTable(MdbCatalogEntry* entry, const std::string& name) {
    checkDefinitionPage(mdb_.get(), entry->table_pg, fileSize_);
    MdbTableDef* def = mdb_read_table(entry);
    if (!def)
        throw JetDamage("the definition of table '" + name + "' cannot be read");
    try {
        checkTableDefinition(def);
        if (!mdb_read_columns(def))
            throw JetDamage("the columns of table '" + name + "' cannot be read");
        checkColumns(def);
    } catch (...) {
        mdb_free_tabledef(def);
        throw;
    }
    return def;
}

JetTable& JetFile::table(const std::string& name) {
    MdbCatalogEntry* found = nullptr;
    for (MdbCatalogEntry* entry : userTables_)
        if (ascii::equalsIgnoringCase(entry->object_name, name)) {
            found = entry;
            break;
        }
    if (!found)
        throw EDBEngineError("Table '" + name + "' does not exist in the mail store " + described_ +
                             ".");
    auto it = tables_.find(found);
    if (it != tables_.end())
        return *it->second;
    MdbTableDef* def = nullptr;
    try {
        def = readTable(found, found->object_name);
    } catch (const JetDamage& e) {
        damaged(e.what());
    }
    auto table = std::make_unique<JetTable>(*this, def, found->object_name);
    return *tables_.emplace(found, std::move(table)).first->second;
}

void JetFile::forgetPages() {
    std::fflush(mdb_->f->stream);
    mdb_->cur_pg = 0;
}

std::vector<std::string> JetFile::tableNames() const {
    std::vector<std::string> names;
    for (const MdbCatalogEntry* entry : userTables_)
        names.emplace_back(entry->object_name);
    return names;
}

std::string JetFile::decodeText(const unsigned char* bytes, std::size_t size) {
    if (jet3_)
        return codePage_->decode(bytes, size);
    return jet4TextToUtf8(bytes, size);
}

}  // namespace store::mdb
