#pragma once

// Row indexes kept across processes. A process that reads a table through one column's values
// builds the row index with a full pass over the table (indexed_read.h); a command that runs one
// statement and ends would pay that pass every time. So the index, once built under a settled
// stamp that the pass left as it was, is written to the user's cache folder
// ($XDG_CACHE_HOME/orvane-viewer/, ~/.cache/orvane-viewer/ when that is unset or not absolute),
// one file per store, table and column, and a later process reading the file under exactly that
// stamp, settled, takes it instead of the pass. Anything else (another stamp, a young one, a file
// that cannot be read, is cut short or fails its checksum or bounds) means the pass, as without
// it. Nothing is ever written in or beside the store, and a cache folder that cannot be written
// is no error. An index taken from the file says where to look, as one built here does: each
// row it leads to is checked to hold its key.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/mdb/file_stamp.h"
#include "store/mdb/row_index.h"

namespace store::mdb {

// Where the index of column in table of the store at hostPath is kept; empty when no cache
// folder can be named (neither XDG_CACHE_HOME nor HOME is set).
std::filesystem::path keptIndexPath(const std::string& hostPath, std::string_view table,
                                    std::string_view column);

// The kept index for a reading of the store under stamp, when one was kept under that very
// stamp and the stamp is settled; nullopt otherwise.
std::optional<RowIndex> loadKeptIndex(const std::string& hostPath, const FileStamp& stamp,
                                      std::string_view table, std::string_view column);

// Keeps the index built by a pass over a reading of the store under stamp: only when the stamp
// is settled and the file still has it (the same settled stamp before and after the pass).
// Written to a temporary file renamed into place. Returns whether it was kept; failing is no
// error (the next process makes the pass again).
bool saveKeptIndex(const std::string& hostPath, const FileStamp& stamp, std::string_view table,
                   std::string_view column, const RowIndex& index);

}  // namespace store::mdb
