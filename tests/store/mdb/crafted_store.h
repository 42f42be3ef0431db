#pragma once

// Small crafted Jet4 stores for the damage tests: the bytes of a written store, a catalog
// property blob built from its parts, and where a table's catalog row lies in the file (found
// with libmdb in the undamaged file).
#include <glib.h>
#include <mdbtools.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace crafted {

using Bytes = std::string;
constexpr std::size_t kPage = 4096;  // Jet4

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline unsigned u16(const Bytes& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) |
           static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}
inline std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
inline void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline std::string le16(unsigned v) {
    Bytes b(2, '\0');
    put16(b, 0, v);
    return b;
}
inline std::string le32(std::uint32_t v) {
    Bytes b(4, '\0');
    put32(b, 0, v);
    return b;
}

// Property data: chunks of (u32 length, u16 type, body).
inline std::string chunk(unsigned type, const std::string& body) {
    return le32(static_cast<std::uint32_t>(body.size() + 6)) + le16(type) + body;
}
inline std::string names() {
    return chunk(0x80, le16(4) + std::string("F\0o\0", 4) + le16(2) + std::string("X\0", 2));
}
// A block of one record: (u16 length, 0, type, u16 name index, u16 size, value).
inline std::string block(unsigned recordLength, unsigned type, const std::string& value) {
    return chunk(0x00, le32(0) + le16(0) + le16(recordLength) + std::string(1, '\0') +
                           std::string(1, static_cast<char>(type)) + le16(0) +
                           le16(static_cast<unsigned>(value.size())) + value);
}
inline const std::string kKkd("KKD\0", 4);
// A chunk of an unknown type: libmdb and the check both step over it.
inline std::string filler(std::size_t size) {
    return chunk(0x99, std::string(size, 'z'));
}
inline std::string goodProperties(std::size_t fill) {
    return kKkd + filler(fill) + names() + block(12, 0x04, "abcd");
}
// A property record of length 0: libmdb's parser would never leave it.
inline std::string endlessProperties(std::size_t fill) {
    return kKkd + filler(fill) + names() + block(0, 0x04, "abcd");
}

// Where the catalog row of a table lies, found with libmdb in the undamaged file.
struct CatalogPlace {
    std::size_t row = 0;    // file offset of the row
    std::size_t id = 0;     // file offset of its Id value
    std::size_t props = 0;  // file offset of its LvProp value (the 12-byte header)
    std::size_t size = 0;   // the row's length
};
inline CatalogPlace catalogPlace(const std::string& path, const std::string& table) {
    CatalogPlace place;
    MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!mdb)
        return place;
    MdbCatalogEntry msys;
    std::memset(&msys, 0, sizeof msys);
    msys.mdb = mdb;
    msys.object_type = MDB_TABLE;
    msys.table_pg = 2;
    std::strcpy(msys.object_name, "MSysObjects");
    MdbTableDef* def = mdb_read_table(&msys);
    std::vector<char> name(mdb->bind_size);
    char nameColumn[] = "Name";
    if (def && mdb_read_columns(def) &&
        mdb_bind_column_by_name(def, nameColumn, name.data(), nullptr) != -1) {
        MdbColumn* id = nullptr;
        MdbColumn* props = nullptr;
        for (guint i = 0; i < def->columns->len; ++i) {
            auto* c = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
            if (std::strcmp(c->name, "Id") == 0)
                id = c;
            if (std::strcmp(c->name, "LvProp") == 0)
                props = c;
        }
        mdb_rewind_table(def);
        while (id && props && mdb_fetch_row(def)) {
            if (table != name.data())
                continue;
            const std::size_t page = def->cur_phys_pg * kPage;
            int start = 0;
            size_t len = 0;
            mdb_find_row(mdb, static_cast<int>(def->cur_row - 1), &start, &len);
            place.row = page + (static_cast<unsigned>(start) & 0x1FFF);
            place.size = len;
            place.id = page + static_cast<std::size_t>(id->cur_value_start);
            place.props = page + static_cast<std::size_t>(props->cur_value_start);
            break;
        }
    }
    if (def)
        mdb_free_tabledef(def);
    mdb_close(mdb);
    return place;
}

}  // namespace crafted
