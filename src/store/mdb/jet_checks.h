#pragma once

// Checks of what libmdb 1.0 would trust, made before it reads it. libmdb does not guard
// against damaged or hostile files (a usage map of size 0 dereferences a null pointer, a
// property record of length 0 loops for ever); these checks refuse such files first.
// Each failure throws JetDamage saying what is wrong.
#include <glib.h>
#include <mdbtools.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace store::mdb {

struct JetDamage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct FileHeader {
    bool jet3 = false;
    int pageSize = 4096;
    std::uint64_t size = 0;
};

// Opens the file read-only without blocking (a FIFO or a device is refused, not waited on).
// Returns the descriptor; throws JetDamage naming why it cannot be opened.
int openStoreFile(const std::string& hostPath);

// Page 0 and the file size of the open file, read by our own code: a regular file, not empty,
// the Jet signature, a known version, whole pages, at least the pages every Jet file has.
FileHeader checkFileHeader(int fd);

// A table definition page before mdb_read_table: inside the file, of the definition type, with
// column and index counts that Jet can have.
void checkDefinitionPage(MdbHandle* mdb, unsigned long page, std::uint64_t fileSize);

// After mdb_read_table: a usage map libmdb can scan.
void checkTableDefinition(const MdbTableDef* table);

// After mdb_read_columns: every column read, fixed columns of their type's size.
void checkColumns(const MdbTableDef* table);

// A property blob (MSysObjects.LvProp) as mdb_kkd_to_props will walk it: every record inside
// the blob and of a length that moves on.
void checkProperties(const std::string& blob);

// The fixed size of a column type, 0 for variable ones.
int fixedSize(int mdbType);

}  // namespace store::mdb
