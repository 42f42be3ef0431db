#include "store/mdb/jet_file.h"

#include <cstdio>
#include <cstring>

#include "store/ascii.h"
#include "store/errors.h"
#include "store/iconv_handle.h"
#include "store/mdb/jet_checks.h"
#include "store/mdb/long_value.h"

namespace store::mdb {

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
    std::unique_ptr<MdbTableDef, TableDefFree> def(mdb_read_table(entry));
    if (!def)
        throw JetDamage("the definition of table '" + name + "' cannot be read");
    checkTableDefinition(def.get());
    if (!mdb_read_columns(def.get()))
        throw JetDamage("the columns of table '" + name + "' cannot be read");
    checkColumns(def.get());
    return def.release();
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
