#include "store/mdb/catalog.h"

#include <cstring>
#include <memory>
#include <vector>

#include "store/mdb/jet_checks.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/long_value.h"

namespace store::mdb {

namespace {

bool isIntegerType(int mdbType) {
    return mdbType == MDB_BYTE || mdbType == MDB_INT || mdbType == MDB_LONGINT;
}

}  // namespace

std::vector<CatalogObject> readCatalog(JetTable& msys) {
    for (const char* name : {"Id", "Name", "Type", "Flags", "LvProp"})
        if (!msys.findColumn(name))
            throw JetDamage(std::string("the catalog has no column ") + name);
    // libmdb converts Id, Type and Flags to text when the MDBTools driver reads the catalog:
    // keep them to the types it expects so no conversion reads a number of another size.
    for (const char* name : {"Id", "Type", "Flags"})
        if (!isIntegerType(msys.columns()[*msys.findColumn(name)].column->col_type))
            throw JetDamage(std::string("the catalog's ") + name + " column is not a number");
    if (msys.columns()[*msys.findColumn("Name")].column->col_type != MDB_TEXT)
        throw JetDamage("the catalog's Name column is not a text column");
    // Bound to a memo, libmdb would take the converted text for a long-value header.
    if (msys.columns()[*msys.findColumn("LvProp")].column->col_type != MDB_OLE)
        throw JetDamage("the catalog's LvProp column is not a long binary column");

    const std::size_t id = *msys.findColumn("Id");
    const std::size_t name = *msys.findColumn("Name");
    const std::size_t type = *msys.findColumn("Type");
    const std::size_t flags = *msys.findColumn("Flags");
    std::vector<CatalogObject> objects;
    auto rows = msys.scan();
    while (rows->next()) {
        const Value i = rows->value(id);
        const Value t = rows->value(type);
        if (!i.isInteger() || !t.isInteger())
            continue;
        CatalogObject o;
        o.type = static_cast<int>(t.toInteger());
        o.page = static_cast<std::uint32_t>(i.toInteger()) & 0xFFFFFFu;
        const Value f = rows->value(flags);
        o.flags = f.isInteger() ? static_cast<std::uint32_t>(f.toInteger()) : 0;
        const Value n = rows->value(name);
        o.name = n.isText() ? n.toText() : std::string();
        objects.push_back(std::move(o));
    }
    return objects;
}

void checkCatalogAsLibmdbReadsIt(MdbHandle* mdb, MdbTableDef* msys) {
    // mdb_read_catalog's buffers: bind_size bytes each, the length of LvProp's binding kept.
    const std::size_t size = mdb->bind_size;
    std::vector<char> id(size), name(size), type(size), flags(size), props(size);
    int propsBound = 0;
    char idName[] = "Id", nameName[] = "Name", typeName[] = "Type", flagsName[] = "Flags",
         propsName[] = "LvProp";
    if (mdb_bind_column_by_name(msys, idName, id.data(), nullptr) == -1 ||
        mdb_bind_column_by_name(msys, nameName, name.data(), nullptr) == -1 ||
        mdb_bind_column_by_name(msys, typeName, type.data(), nullptr) == -1 ||
        mdb_bind_column_by_name(msys, flagsName, flags.data(), nullptr) == -1)
        return;  // libmdb stops here and reads no property value
    const int bound = mdb_bind_column_by_name(msys, propsName, props.data(), &propsBound);
    if (bound == -1)
        return;
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(msys->columns, bound - 1));
    // The MDBTools driver reads the catalog for every kind of object (MDB_ANY): check the
    // property value of every row, whatever its type.
    mdb_rewind_table(msys);
    while (mdb_fetch_row(msys)) {
        if (!propsBound)
            continue;
        unsigned char header[MDB_MEMO_OVERHEAD];
        std::memcpy(header, props.data(), sizeof header);
        checkProperties(readLongValueAsLibmdb(mdb, col, header));
    }
}

}  // namespace store::mdb
