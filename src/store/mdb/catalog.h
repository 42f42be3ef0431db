#pragma once

// The catalog (MSysObjects) of a Jet file, read by our own code: libmdb's mdb_read_catalog is
// never called by the file driver, so the tables' property data (LvProp) never reaches libmdb's
// property parser from here. The MDBTools ODBC driver does call mdb_read_catalog on the same
// file; checkCatalogAsLibmdbReadsIt refuses first what that read would trip over.
#include <glib.h>
#include <mdbtools.h>

#include <cstdint>
#include <string>
#include <vector>

namespace store::mdb {

class JetTable;

struct CatalogObject {
    std::string name;
    int type = 0;             // MDB_TABLE for tables
    std::uint32_t page = 0;   // the definition page (Id & 0xFFFFFF)
    std::uint32_t flags = 0;  // 0x80000002: a system object
};

// Every row of MSysObjects whose Id, Name, Type and Flags hold values, in stored order.
// Throws JetDamage when the catalog lacks those columns or holds them in other types.
std::vector<CatalogObject> readCatalog(JetTable& msysObjects);

// Whether a catalog object is a table a person made (not a system table).
inline bool isUserTable(const CatalogObject& o) {
    return o.type == MDB_TABLE && (o.flags & 0x80000002u) == 0;
}

// Runs mdb_read_catalog's own row loop on a checked definition of MSysObjects (the same column
// bindings, so libmdb's null-mask reading decides which property values it takes) and reads
// each property value whole as mdb_ole_read_full would, with our limits; checks every byte it
// would hand to mdb_kkd_to_props. Throws JetDamage.
void checkCatalogAsLibmdbReadsIt(MdbHandle* mdb, MdbTableDef* msysObjects);

}  // namespace store::mdb
