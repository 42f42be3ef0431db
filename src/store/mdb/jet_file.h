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
#include "store/mdb/row_index.h"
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
    // The rows at these locations, in the order given; see JetCursor::misplaced.
    std::unique_ptr<class JetCursor> rowsAt(std::vector<RowLocation> locations,
                                            std::size_t keyColumn, std::int64_t key);

    // Whether the definition on disk (its first page and its usage map) is still the one this
    // table was read from. A table that gained, lost or moved rows or pages fails it.
    bool definitionUnchanged();

    // The row index of a column, kept with this reading of the table; nullptr when none.
    const RowIndex* index(std::size_t column) const;
    void keepIndex(std::size_t column, RowIndex index);

  private:
    friend class JetCursor;
    std::string readDefinition(bool* ok);

    JetFile& file_;
    MdbTableDef* def_;
    std::string name_;
    std::vector<JetColumn> columns_;
    std::string definition_;  // the first definition page and the usage map row as read
    std::map<std::size_t, RowIndex> indexes_;
};

// Rows of a table through mdb_fetch_row, or at given locations through mdb_read_row (which is
// what mdb_fetch_row does for each row of a page); values decoded from the current page's raw
// bytes.
class JetCursor : public RowCursor {
  public:
    explicit JetCursor(JetTable& table);
    // Rows at the locations, each expected to hold key in keyColumn.
    JetCursor(JetTable& table, std::vector<RowLocation> locations, std::size_t keyColumn,
              std::int64_t key);
    bool next() override;
    Value value(std::size_t column) override;

    // Where the current row lies.
    RowLocation location() const;
    // Whether the pass over locations stopped at one that holds no row of this table with the
    // expected key: the file is not what the locations were taken from.
    bool misplaced() const { return misplaced_; }

    // Whether the column has a value in the current row, by the row's null mask (for Yes/No:
    // whether it is Yes). A column the row does not hold (added after the row was written)
    // has none.
    bool present(std::size_t column) const;

  private:
    Value memo(const JetColumn& jc);
    [[noreturn]] void damagedValue(const JetColumn& jc, const std::string& what) const;
    void locateRow();
    bool maskBit(int colNum) const;
    bool readAt(RowLocation location);

    JetTable& table_;
    MdbHandle* mdb_;
    bool located_ = false;
    std::vector<RowLocation> locations_;
    std::size_t nextLocation_ = 0;
    std::size_t keyColumn_ = 0;
    std::int64_t key_ = 0;
    bool misplaced_ = false;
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

    // Makes the next page reads go to the file: libmdb keeps the last page read in its buffer and
    // skips reading that page again, and stdio may hold bytes read ahead. Called before each
    // statement runs.
    void forgetPages();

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
    void readCatalogTables();
    MdbTableDef* readTable(MdbCatalogEntry* entry, const std::string& name);

    std::string shownPath_;
    std::string described_;  // 'shown path' (host path), for messages
    MdbHandle* mdb_ = nullptr;
    bool jet3_ = false;
    int pageSize_ = 4096;
    std::uint64_t fileSize_ = 0;
    std::unique_ptr<CodePageDecoder> codePage_;                 // Jet3 only
    std::vector<std::unique_ptr<MdbCatalogEntry>> userTables_;  // ours; libmdb has no catalog
    std::map<MdbCatalogEntry*, std::unique_ptr<JetTable>> tables_;
};

}  // namespace store::mdb
