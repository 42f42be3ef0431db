/*
 * Reads Jet files through libmdb and hands back raw column bytes, so that a test can compare what
 * is stored rather than a converted string. MdbFile opens the file and loads the catalog once in
 * its constructor; userTables and read then walk that catalog. Values are located in libmdb's
 * current page buffer, which changes with each fetched row, so read copies them out at once. The
 * two text decoders are separate steps that the caller applies to the returned bytes, according to
 * the file's encoding.
 */
#include "support/mdb_file.h"

#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#include <cstring>
#include <stdexcept>

namespace testsupport {

// Keeps libmdb's types out of the header. The unique_ptr closes the handle, also when the
// constructor throws after a successful open.
struct MdbFile::Handle {
    struct Close {
        void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
    };
    std::unique_ptr<MdbHandle, Close> mdb;
};

MdbFile::MdbFile(const std::string& path) : h_(std::make_unique<Handle>()) {
    h_->mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
    if (!h_->mdb)
        throw std::runtime_error("libmdb cannot open " + path);
    // Loads only table entries, the list that userTables and read search later.
    if (!mdb_read_catalog(h_->mdb.get(), MDB_TABLE))
        throw std::runtime_error("libmdb cannot read the catalog of " + path);
}

// Defined here because destroying h_ needs the complete Handle type, which the header only
// declares.
MdbFile::~MdbFile() = default;

std::vector<std::string> MdbFile::userTables() const {
    std::vector<std::string> names;
    for (guint i = 0; i < h_->mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(h_->mdb->catalog, i));
        if (mdb_is_user_table(entry))
            names.emplace_back(entry->object_name);
    }
    return names;
}

MdbTableContents MdbFile::read(const std::string& name) const {
    MdbHandle* mdb = h_->mdb.get();
    MdbCatalogEntry* entry = nullptr;
    for (guint i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        // Exact, case-sensitive match.
        if (name == e->object_name)
            entry = e;
    }
    if (!entry)
        throw std::runtime_error("no table " + name);
    MdbTableDef* table = mdb_read_table(entry);
    if (!table)
        throw std::runtime_error("libmdb cannot read the table " + name);
    if (!mdb_read_columns(table)) {
        mdb_free_tabledef(table);
        throw std::runtime_error("libmdb cannot read the columns of " + name);
    }
    MdbTableContents out;
    for (guint i = 0; i < table->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        out.columns.emplace_back(col->name);
        out.types.push_back(col->col_type);
    }
    // One page is the size of each piece in which a memo is fetched.
    std::vector<char> chunk(mdb->fmt->pg_size);
    mdb_rewind_table(table);
    while (mdb_fetch_row(table)) {
        std::vector<std::optional<std::string>> row;
        for (guint i = 0; i < table->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            const char* page = static_cast<const char*>(static_cast<void*>(mdb->pg_buf));
            // Must come before the null test: libmdb keeps a Yes/No value in the length field,
            // where 0 means true. Tested later, every true would be taken for a null.
            if (col->col_type == MDB_BOOL) {
                row.emplace_back(std::string(1, col->cur_value_len == 0 ? '\x01' : '\x00'));
            } else if (col->cur_value_len == 0) {
                row.emplace_back(std::nullopt);
            } else if ((col->col_type == MDB_MEMO || col->col_type == MDB_OLE) &&
                       col->cur_value_len >= 12) {
                char header[12];
                // The 12-byte long-value header is copied out of the page buffer, since the calls
                // below use it while they fetch more of the value.
                std::memcpy(header, page + col->cur_value_start, 12);
                // The top two bits are not part of the length: 0x80000005 gives 5.
                const std::uint32_t length = mdb_get_int32(header, 0) & 0x3FFFFFFF;
                std::string value;
                void* saved = col->bind_ptr;
                // mdb_ole_read delivers each piece to the column's bound buffer, so chunk is bound
                // for the loop and the former binding put back afterwards; otherwise later row
                // fetches would write their own conversion into chunk.
                col->bind_ptr = chunk.data();
                std::size_t n = mdb_ole_read(mdb, col, header, chunk.size());
                while (n > 0) {
                    value.append(chunk.data(), n);
                    n = mdb_ole_read_next(mdb, col, header);
                }
                col->bind_ptr = saved;
                // A chain of pieces that ends early or runs over is reported instead of returned
                // as a shortened or overlong value.
                if (value.size() != length) {
                    throw std::runtime_error("memo of " + std::to_string(value.size()) +
                                             " bytes, header says " + std::to_string(length));
                }
                row.emplace_back(std::move(value));
            } else {
                // The explicit length keeps zero bytes inside the value, which UTF-16 text and
                // numbers commonly contain.
                row.emplace_back(std::string(page + col->cur_value_start,
                                             static_cast<std::size_t>(col->cur_value_len)));
            }
        }
        out.rows.push_back(std::move(row));
    }
    mdb_free_tabledef(table);
    return out;
}

std::string jet4Text(std::string_view bytes) {
    std::u16string units;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // After the FF FE mark, text starts compressed, one byte per character, and a zero byte
        // switches between that and two-byte units. 41 00 42 30 00 43 reads as A, switch, U+3042,
        // switch, C. The zero test comes first in both modes.
        bool compressed = true;
        for (std::size_t i = 2; i < bytes.size();) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                units.push_back(b);
                ++i;
            } else if (i + 1 < bytes.size()) {
                units.push_back(
                    static_cast<char16_t>(b | static_cast<unsigned char>(bytes[i + 1]) << 8));
                i += 2;
            } else {
                break;
            }
        }
    } else {
        // Plain little-endian units; an odd last byte is ignored.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size()) {
            // Joins a surrogate pair and consumes its second unit: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        // UTF-8 in one to four bytes, six bits in each continuation byte: U+3042 becomes E3 81 82.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string cp932Text(std::string_view bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no CP932 in iconv");
    // Three output bytes per input byte is the worst case, reached by half-width katakana: the
    // single byte B1 becomes EF BD B1.
    std::string out(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
    std::size_t inLeft = bytes.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    // Closed before the result is checked, so the descriptor is released on the error path too. An
    // incomplete last character also makes iconv return -1.
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1))
        throw std::runtime_error("bytes are not code page 932");
    // Cuts off the part of the buffer that iconv left unused.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace testsupport
