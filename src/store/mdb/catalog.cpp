#include "store/mdb/catalog.h"

#include <cstring>
#include <memory>
#include <vector>

#include "store/ascii.h"
#include "store/mdb/bytes.h"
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

// mdb_read_catalog binds Id, Name, Type, Flags and LvProp and fetches every row. Binding makes
// libmdb copy LvProp's first 12 bytes from wherever mdb_crack_row says the value starts, and a
// variable column whose end offset lies before its start passes mdb_crack_row's bounds check
// with any start: so the loop runs here unbound (libmdb then only notes where each value lies)
// and each row is judged as the bound loop would take it.
void checkCatalogAsLibmdbReadsIt(MdbHandle* mdb, MdbTableDef* msys) {
    MdbColumn* col = nullptr;
    for (guint i = 0; i < msys->columns->len && !col; ++i) {
        auto* c = static_cast<MdbColumn*>(g_ptr_array_index(msys->columns, i));
        if (ascii::equalsIgnoringCase(c->name, "LvProp"))
            col = c;  // mdb_bind_column_by_name takes the first of that name
    }
    if (!col)
        return;  // libmdb stops before reading any row
    const int pageSize = static_cast<int>(mdb->fmt->pg_size);
    const bool jet3 = IS_JET3(mdb);
    // The MDBTools driver reads the catalog for every kind of object (MDB_ANY): check the
    // property value of every row, whatever its type.
    mdb_rewind_table(msys);
    while (mdb_fetch_row(msys)) {
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb, static_cast<int>(msys->cur_row - 1), &start, &size) != 0 || size == 0)
            continue;
        start &= 0x1FFF;
        const unsigned char* page = mdb->pg_buf;
        // mdb_crack_row's null mask: (row's column count + 7) / 8 bytes ending the row; the
        // column's bit is read even past the mask.
        const unsigned rowCols = jet3 ? page[start] : le16(page + start);
        const int rowEnd = start + static_cast<int>(size) - 1;
        const int maskByte = rowEnd - static_cast<int>((rowCols + 7) / 8) + 1 + col->col_num / 8;
        if (maskByte < 0 || maskByte >= pageSize)
            throw JetDamage("the null mask of a catalog row lies outside its page");
        if (!((page[maskByte] >> (col->col_num % 8)) & 1))
            continue;  // null: libmdb's binding length is 0 and it reads no property value
        // Not null: libmdb takes 12 bytes at the value's start as its long-value header.
        if (col->cur_value_len < MDB_MEMO_OVERHEAD || col->cur_value_start < 0 ||
            col->cur_value_start + col->cur_value_len > pageSize)
            throw JetDamage("a catalog row's property value has no valid header");
        unsigned char header[MDB_MEMO_OVERHEAD];
        std::memcpy(header, page + col->cur_value_start, sizeof header);
        checkProperties(readLongValueAsLibmdb(mdb, col, header));
    }
}

}  // namespace store::mdb
