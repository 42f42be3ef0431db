#pragma once

// A user table of a Jet file: its definition as libmdb read it, its columns, the cursors over its
// rows and the row indexes kept with this reading of it.
#include <glib.h>
#include <mdbtools.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/mdb/jet_cursor.h"
#include "store/mdb/row_index.h"
#include "store/value.h"

namespace store::mdb {

class JetFile;

struct JetColumn {
    std::string name;
    FieldType type = FieldType::Unknown;
    MdbColumn* column = nullptr;  // owned by the table definition
};

// Frees a table definition libmdb read.
struct TableDefFree {
    void operator()(MdbTableDef* def) const { mdb_free_tabledef(def); }
};

// The field type of a libmdb column type; Unknown for binary data, OLE objects, attachments.
FieldType fieldTypeOf(int mdbType);

class JetTable {
  public:
    // Takes over def.
    JetTable(JetFile& file, MdbTableDef* def, std::string name);
    ~JetTable();
    JetTable(const JetTable&) = delete;
    JetTable& operator=(const JetTable&) = delete;

    const std::string& name() const { return name_; }
    const std::vector<JetColumn>& columns() const { return columns_; }
    // The column's index, compared without regard to ASCII case.
    std::optional<std::size_t> findColumn(const std::string& name) const;

    // The table's memo column when it has exactly one (a text table's text).
    std::optional<std::size_t> onlyMemoColumn() const;

    // The number of rows the definition counts (what a pass is expected to find).
    std::size_t rowCount() const { return def_->num_rows; }

    // A pass over all rows from the first. Only one cursor of a file may be in use at a time.
    std::unique_ptr<class JetCursor> scan();
    // The rows at these locations (held by the caller while the cursor is used), in the order
    // given; see JetCursor::misplaced.
    JetCursor rowsAt(std::span<const RowLocation> locations, std::size_t keyColumn,
                     std::int64_t key);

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
    std::unique_ptr<MdbTableDef, TableDefFree> def_;
    std::string name_;
    std::vector<JetColumn> columns_;
    std::shared_ptr<const PageRows::Layout> layout_;  // where the columns lie in a row
    std::string definition_;  // the first definition page and the usage map row as read
    std::map<std::size_t, RowIndex> indexes_;
};

}  // namespace store::mdb
