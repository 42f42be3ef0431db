#include "store/mdb/jet_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "store/ascii.h"
#include "store/errors.h"
#include "store/iconv_handle.h"
#include "store/mdb/catalog.h"
#include "store/mdb/jet_checks.h"
#include "store/mdb/long_value.h"
#include "store/mdb/page_stream.h"

namespace store::mdb {

namespace {

// Whether libmdb's stream is the file the descriptor has open.
bool sameOpenFile(int fd, MdbHandle* mdb) {
    struct stat ours {
    }, theirs{};
    return ::fstat(fd, &ours) == 0 && ::fstat(fileno(mdb->f->stream), &theirs) == 0 &&
           ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
}

}  // namespace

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
    mdb_.reset(mdb_open(procPath.c_str(), MDB_NOFLAGS));
    const bool sameFile = mdb_ && sameOpenFile(fd, mdb_.get());
    ::close(fd);
    if (!mdb_)
        throw cannotOpen("libmdb cannot read it as an Access database");
    // Each page read as one pread from here on.
    if (std::FILE* pages = openPageStream(fileno(mdb_->f->stream), fileSize_,
                                          static_cast<std::size_t>(pageSize_))) {
        std::fclose(mdb_->f->stream);
        mdb_->f->stream = pages;
        pageFile_ = pageFileOf(pages);
    }
    try {
        if (!sameFile)
            throw JetDamage("it cannot be opened again through /proc/self/fd");
        if ((mdb_->f->jet_version == MDB_VER_JET3) != jet3_ || mdb_->fmt->pg_size != pageSize_)
            throw JetDamage("its page 0 changed while it was opened");
        useOwnCharsets();
        readCatalogTables();
    } catch (const JetDamage& e) {
        throw cannotOpen(std::string("it is damaged (") + e.what() +
                         "); repair it with Microsoft Access or restore a backup");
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

// The catalog read by our own code (libmdb's mdb_read_catalog is never called here); the
// tables' entries are ours, without property lists. The same rows are then run through
// libmdb's own catalog loop with checks, for the MDBTools ODBC driver, which reads the
// catalog of this file with mdb_read_catalog when it is asked for tables or runs a statement.
void JetFile::readCatalogTables() {
    MdbCatalogEntry msys;
    std::memset(&msys, 0, sizeof msys);
    msys.mdb = mdb_.get();
    msys.object_type = MDB_TABLE;
    msys.table_pg = 2;
    std::snprintf(msys.object_name, sizeof msys.object_name, "%s", "MSysObjects");
    std::vector<CatalogObject> objects;
    {
        JetTable catalog(*this, readTable(&msys, "MSysObjects"), "MSysObjects");
        objects = readCatalog(catalog);
    }
    {
        const std::unique_ptr<MdbTableDef, TableDefFree> def(readTable(&msys, "MSysObjects"));
        checkCatalogAsLibmdbReadsIt(mdb_.get(), def.get());
    }
    for (const CatalogObject& o : objects) {
        if (!isUserTable(o))
            continue;
        auto entry = std::make_unique<MdbCatalogEntry>();
        std::memset(entry.get(), 0, sizeof *entry);
        entry->mdb = mdb_.get();
        std::snprintf(entry->object_name, sizeof entry->object_name, "%s", o.name.c_str());
        entry->object_type = o.type & 0x7F;
        entry->table_pg = o.page;
        entry->flags = o.flags;
        userTables_.push_back(std::move(entry));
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
    for (const auto& entry : userTables_)
        if (ascii::equalsIgnoringCase(entry->object_name, name)) {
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
