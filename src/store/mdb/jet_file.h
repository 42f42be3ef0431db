#pragma once

// A Jet (.MDB) file opened read-only through libmdb, checked before libmdb trusts it, with its
// user tables and a row cursor that decodes values from the rows' raw bytes.
#include <glib.h>
#include <mdbtools.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/mdb/executor.h"
#include "store/mdb/text_decode.h"
#include "store/value.h"

namespace store::mdb {

class JetFile;
class JetTable;

struct JetColumn {
    std::string name;
    FieldType type = FieldType::Unknown;
    MdbColumn* column = nullptr;  // owned by the table definition
};

class JetTable {
public:
    JetTable(JetFile& file, MdbTableDef* def, std::string name);
    ~JetTable();
    JetTable(const JetTable&) = delete;
    JetTable& operator=(const JetTable&) = delete;

    const std::string& name() const { return name_; }
    const std::vector<JetColumn>& columns() const { return columns_; }
    // The column's index, compared without regard to ASCII case.
    std::optional<std::size_t> findColumn(const std::string& name) const;

    // A pass over all rows from the first. Only one cursor of a file may be in use at a time.
    std::unique_ptr<class JetCursor> scan();

private:
    friend class JetCursor;
    JetFile& file_;
    MdbTableDef* def_;
    std::string name_;
    std::vector<JetColumn> columns_;
};

// Rows of a table through mdb_fetch_row; values decoded from the current page's raw bytes.
class JetCursor : public RowCursor {
public:
    explicit JetCursor(JetTable& table);
    bool next() override;
    Value value(std::size_t column) override;

    // Whether the column has a value in the current row, by the row's null mask (for Yes/No:
    // whether it is Yes). A column the row does not hold (added after the row was written)
    // has none.
    bool present(std::size_t column) const;
    // Whether libmdb may take the column as not null: it reads the mask bit even past the
    // row's own mask, so a column the row does not hold counts as possibly present.
    bool mayBePresentToLibmdb(std::size_t column) const;

private:
    Value memo(const JetColumn& jc);
    [[noreturn]] void damagedValue(const JetColumn& jc, const std::string& what) const;
    void locateRow();
    bool maskBit(int colNum) const;

    JetTable& table_;
    MdbHandle* mdb_;
    int maskStart_ = 0;
    unsigned maskBytes_ = 0;
    unsigned rowColumns_ = 0;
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

    // The names of the user tables, in catalog order.
    std::vector<std::string> tableNames() const;

    MdbHandle* handle() const { return mdb_; }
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
    void checkCatalog();
    MdbTableDef* readTable(MdbCatalogEntry* entry, const std::string& name);

    std::string shownPath_;
    std::string described_;  // 'shown path' (host path), for messages
    MdbHandle* mdb_ = nullptr;
    bool jet3_ = false;
    int pageSize_ = 4096;
    std::uint64_t fileSize_ = 0;
    std::unique_ptr<CodePageDecoder> codePage_;  // Jet3 only
    std::vector<MdbCatalogEntry*> userTables_;
    std::map<MdbCatalogEntry*, std::unique_ptr<JetTable>> tables_;
};

}  // namespace store::mdb
