#pragma once

// A Jet (.MDB) file opened read-only through libmdb, checked before libmdb trusts it, with its
// user tables (jet_table.h) and their row cursors (jet_cursor.h).
#include <glib.h>
#include <mdbtools.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/mdb/jet_table.h"
#include "store/mdb/text_decode.h"

namespace store::mdb {

class PageFile;

// Closes a libmdb handle.
struct MdbClose {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};

class JetFile {
  public:
    // Checks and opens the file at hostPath; shownPath is the path as given, for messages.
    // Throws EDBEngineError "Cannot open the mail store file '<shownPath>': <reason>".
    JetFile(const std::string& hostPath, const std::string& shownPath);
    ~JetFile();
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;

    // The user table of that name (without regard to ASCII case), read once and kept.
    // Throws EDBEngineError "Table '<name>' does not exist" or a damage report.
    JetTable& table(const std::string& name);

    // Makes the next page reads go to the file: libmdb keeps the last page read in its buffer and
    // skips reading that page again, and stdio may hold bytes read ahead. Called before each
    // statement runs.
    void forgetPages();

    // The names of the user tables, in catalog order.
    std::vector<std::string> tableNames() const;

    MdbHandle* handle() const { return mdb_.get(); }
    // The page stream libmdb reads this file through (page_stream.h); nullptr when it kept its
    // own.
    PageFile* pageFile() const { return pageFile_; }
    bool isJet3() const { return jet3_; }
    int pageSize() const { return pageSize_; }
    std::uint64_t fileSize() const { return fileSize_; }
    const std::string& shownPath() const { return shownPath_; }

    // Text of this file's format as UTF-8.
    std::string decodeText(const unsigned char* bytes, std::size_t size);

    // An EDBEngineError reporting damage found in the file.
    [[noreturn]] void damaged(const std::string& detail) const;

  private:
    void useOwnCharsets();
    void readCatalogTables();
    MdbTableDef* readTable(MdbCatalogEntry* entry, const std::string& name);

    std::string shownPath_;
    std::string described_;  // 'shown path' (host path), for messages
    std::unique_ptr<MdbHandle, MdbClose> mdb_;
    bool jet3_ = false;
    int pageSize_ = 4096;
    std::uint64_t fileSize_ = 0;
    PageFile* pageFile_ = nullptr;
    std::unique_ptr<CodePageDecoder> codePage_;                 // Jet3 only
    std::vector<std::unique_ptr<MdbCatalogEntry>> userTables_;  // ours; libmdb has no catalog
    std::map<MdbCatalogEntry*, std::unique_ptr<JetTable>> tables_;
};

}  // namespace store::mdb
