#include "store/mdb/jet_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "store/errors.h"
#include "store/mdb/catalog.h"
#include "store/mdb/jet_checks.h"
#include "store/mdb/long_value.h"
#include "store/mdb/long_value_pages.h"
#include "store/mdb/page_stream.h"

namespace store::mdb {

namespace {

constexpr int kOffsetMask = 0x1FFF;

std::int64_t le(const unsigned char* p, int size) {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return static_cast<std::int64_t>(v);
}

double leDouble(const unsigned char* p) {
    const auto bits = static_cast<std::uint64_t>(le(p, 8));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float leSingle(const unsigned char* p) {
    const auto bits = static_cast<std::uint32_t>(le(p, 4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A Jet decimal: sign byte (0x80 negative), then four 32-bit little-endian words, most
// significant first; the scale comes from the column.
double numericValue(const unsigned char* p, int scale) {
    double v = 0;
    for (int w = 0; w < 4; ++w)
        v = v * 4294967296.0 +
            static_cast<double>(static_cast<std::uint32_t>(le(p + 1 + w * 4, 4)));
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

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Whether libmdb's stream is the file the descriptor has open.
bool sameOpenFile(int fd, MdbHandle* mdb) {
    struct stat ours {
    }, theirs{};
    return ::fstat(fd, &ours) == 0 && ::fstat(fileno(mdb->f->stream), &theirs) == 0 &&
           ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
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
    if (page[0] != MDB_PAGE_DATA || static_cast<unsigned long>(static_cast<std::uint32_t>(
                                        le(page + 4, 4))) != def->entry->table_pg)
        return false;
    if (location.row >= le(page + mdb_->fmt->row_count_offset, 2))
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
            return Value(static_cast<std::int64_t>(static_cast<std::int16_t>(le(p, 2))));
        case MDB_LONGINT:
            return Value(static_cast<std::int64_t>(static_cast<std::int32_t>(le(p, 4))));
        case MDB_FLOAT:
            return Value(static_cast<double>(leSingle(p)));
        case MDB_DOUBLE:
            return Value(leDouble(p));
        case MDB_MONEY:
            return Value(static_cast<double>(le(p, 8)) / 10000.0);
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
                                 : static_cast<unsigned>(le(mdb_->pg_buf + start, 2));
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
        if (equalsIgnoringCase(columns_[i].name, name))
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
    const auto mapRow = static_cast<int>(le(
        reinterpret_cast<const unsigned char*>(bytes.data()) + mdb->fmt->tab_usage_map_offset, 4));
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
      // A file handed on through /proc/self/fd is named by its path only.
      described_("'" + shownPath + "'" +
                 (hostPath == shownPath || hostPath.starts_with("/proc/self/fd/")
                      ? ""
                      : " (" + hostPath + ")")) {
    auto cannotOpen = [&](const std::string& reason) {
        return EDBEngineError("Cannot open the mail store file " + described_ + ": " + reason +
                              ".");
    };
    // One open file for the checks and for libmdb: libmdb opens it again through /proc, which
    // gives the same file even when the path is made to name another one meanwhile.
    FileHeader header;
    int fd = -1;
    try {
        fd = openStoreFile(hostPath);
        header = checkFileHeader(fd);
    } catch (const JetDamage& e) {
        if (fd >= 0)
            ::close(fd);
        throw cannotOpen(e.what());
    }
    jet3_ = header.jet3;
    pageSize_ = header.pageSize;
    fileSize_ = header.size;

    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    mdb_ = mdb_open(procPath.c_str(), MDB_NOFLAGS);
    const bool sameFile = mdb_ && sameOpenFile(fd, mdb_);
    ::close(fd);
    if (!mdb_)
        throw cannotOpen("libmdb cannot read it as an Access database");
    // Each page read as one pread from here on.
    if (std::FILE* pages = openPageStream(fileno(mdb_->f->stream), fileSize_,
                                          static_cast<std::size_t>(pageSize_))) {
        std::fclose(mdb_->f->stream);
        mdb_->f->stream = pages;
    }
    try {
        if (!sameFile)
            throw JetDamage("it cannot be opened again through /proc/self/fd");
        if ((mdb_->f->jet_version == MDB_VER_JET3) != jet3_ || mdb_->fmt->pg_size != pageSize_)
            throw JetDamage("its page 0 changed while it was opened");
        useOwnCharsets();
        readCatalogTables();
    } catch (const JetDamage& e) {
        userTables_.clear();
        mdb_close(mdb_);
        throw cannotOpen(std::string("it is damaged (") + e.what() +
                         "); repair it with Microsoft Access or restore a backup");
    } catch (...) {
        userTables_.clear();
        mdb_close(mdb_);
        throw;
    }
}

JetFile::~JetFile() {
    tables_.clear();
    mdb_close(mdb_);
}

void JetFile::damaged(const std::string& detail) const {
    throw EDBEngineError("The mail store file " + described_ + " is damaged: " + detail +
                         ". Repair it with Microsoft Access or restore a backup.");
}

// Names come out of libmdb through its iconv descriptors. Jet3 names use the code page as
// CP932 (glibc's SHIFT-JIS, libmdb's choice for 932, lacks ① or ㈱), and output is always UTF-8
// whatever MDBICONV says.
void JetFile::useOwnCharsets() {
    const std::string charset = jet3_ ? charsetForCodePage(mdb_->f->code_page) : "UCS-2LE";
    iconv_t in = iconv_open("UTF-8", charset.c_str());
    iconv_t out = iconv_open(charset.c_str(), "UTF-8");
    if (in == reinterpret_cast<iconv_t>(-1) || out == reinterpret_cast<iconv_t>(-1)) {
        if (in != reinterpret_cast<iconv_t>(-1))
            iconv_close(in);
        if (out != reinterpret_cast<iconv_t>(-1))
            iconv_close(out);
        throw EDBEngineError("Cannot open the mail store file " + described_ +
                             ": iconv cannot convert " + charset + " to UTF-8.");
    }
    if (mdb_->iconv_in != reinterpret_cast<iconv_t>(-1))
        iconv_close(mdb_->iconv_in);
    if (mdb_->iconv_out != reinterpret_cast<iconv_t>(-1))
        iconv_close(mdb_->iconv_out);
    mdb_->iconv_in = in;
    mdb_->iconv_out = out;
    if (jet3_)
        codePage_ = std::make_unique<CodePageDecoder>(charset);
}

// The catalog read by our own code (libmdb's mdb_read_catalog is never called here); the
// tables' entries are ours, without property lists. The same rows are then run through
// libmdb's own catalog loop with checks, for the MDBTools ODBC driver, which reads the
// catalog of this file with mdb_read_catalog when it is asked for tables or runs a statement.
void JetFile::readCatalogTables() {
    MdbCatalogEntry msys;
    std::memset(&msys, 0, sizeof msys);
    msys.mdb = mdb_;
    msys.object_type = MDB_TABLE;
    msys.table_pg = 2;
    std::snprintf(msys.object_name, sizeof msys.object_name, "%s", "MSysObjects");
    std::vector<CatalogObject> objects;
    {
        JetTable catalog(*this, readTable(&msys, "MSysObjects"), "MSysObjects");
        objects = readCatalog(catalog);
    }
    {
        const std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> def(
            readTable(&msys, "MSysObjects"), mdb_free_tabledef);
        checkCatalogAsLibmdbReadsIt(mdb_, def.get());
    }
    for (const CatalogObject& o : objects) {
        if (!isUserTable(o))
            continue;
        auto entry = std::make_unique<MdbCatalogEntry>();
        std::memset(entry.get(), 0, sizeof *entry);
        entry->mdb = mdb_;
        std::snprintf(entry->object_name, sizeof entry->object_name, "%s", o.name.c_str());
        entry->object_type = o.type & 0x7F;
        entry->table_pg = o.page;
        entry->flags = o.flags;
        userTables_.push_back(std::move(entry));
    }
}

MdbTableDef* JetFile::readTable(MdbCatalogEntry* entry, const std::string& name) {
    checkDefinitionPage(mdb_, entry->table_pg, fileSize_);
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
    for (const auto& entry : userTables_)
        if (equalsIgnoringCase(entry->object_name, name)) {
            found = entry.get();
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
    for (const auto& entry : userTables_)
        names.emplace_back(entry->object_name);
    return names;
}

std::string JetFile::decodeText(const unsigned char* bytes, std::size_t size) {
    if (jet3_)
        return codePage_->decode(bytes, size);
    return jet4TextToUtf8(bytes, size);
}

}  // namespace store::mdb
