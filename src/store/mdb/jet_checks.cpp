/*
 * Tests a Jet file in stages, throwing JetDamage at the first thing that does not fit. JetFile
 * opens the descriptor and has its header checked, then hands the same open file to libmdb. For a
 * table, the definition page is checked before libmdb parses it, the usage map after that, and the
 * columns once libmdb has read them, so the order of calls matters. Property blobs are walked
 * separately, block by block, with the names found in one block limiting the name indexes accepted
 * in later ones. No state is kept between calls.
 */
#include "store/mdb/jet_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "store/mdb/bytes.h"

namespace store::mdb {

namespace {

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Jet allows 255 columns and 32 indexes per table; anything far beyond is damage.
constexpr unsigned kMaxColumns = 256;
constexpr unsigned kMaxIndexes = 256;

}  // namespace

// A result of 0 means that no minimum size applies, and callers skip their size tests for it.
// Yes/No columns also give 0: their value is the row's presence bit, not bytes in the row.
int fixedSize(int mdbType) {
    switch (mdbType) {
        case MDB_BYTE:
            return 1;
        case MDB_INT:
            return 2;
        case MDB_LONGINT:
        case MDB_FLOAT:
        case MDB_COMPLEX:
            return 4;
        case MDB_MONEY:
        case MDB_DOUBLE:
        case MDB_DATETIME:
            return 8;
        case MDB_REPID:
            return 16;
        case MDB_NUMERIC:
            return 17;
        default:
            return 0;
    }
}

int openStoreFile(const std::string& hostPath) {
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once; checkFileHeader then
    // refuses it by its file type. O_NOCTTY keeps a terminal named by the path from becoming the
    // process's controlling one.
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw JetDamage(errno == ENOENT ? "the file does not exist" : std::strerror(errno));
    // The caller owns the descriptor and must close it, also when a later check throws.
    return fd;
}

FileHeader checkFileHeader(int fd) {
    struct stat st {};
    // Asking the descriptor rather than the path ties the answer to the file already open, even if
    // the path is renamed meanwhile.
    if (::fstat(fd, &st) != 0)
        throw JetDamage(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw JetDamage("it is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        throw JetDamage("it is not a regular file");
    FileHeader h;
    h.size = static_cast<std::uint64_t>(st.st_size);
    if (h.size == 0)
        throw JetDamage("the file is empty");
    // 4096 bytes hold page 0 of either page size, which is not known until the version byte has
    // been read. A shorter file leaves zeros at the end.
    std::vector<unsigned char> page(4096, 0);
    std::size_t got = 0;
    // pread may return fewer bytes than asked or be interrupted by a signal, so it is repeated
    // until the buffer is full or the file ends.
    while (got < page.size()) {
        const ssize_t n =
            ::pread(fd, page.data() + got, page.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw JetDamage(std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    static const char jet[] = "Standard Jet DB";
    static const char ace[] = "Standard ACE DB";
    // The 0x20 bytes required here cover the signature at 4 to 18 and the version byte at 0x14,
    // read below. Comparing 15 characters leaves out the literal's closing null.
    if (got < 0x20 || page[0] != 0 ||
        (std::memcmp(&page[4], jet, 15) != 0 && std::memcmp(&page[4], ace, 15) != 0))
        throw JetDamage("it is not a Microsoft Access (Jet) database");
    const unsigned version = page[0x14];
    if (version > MDB_VER_ACCDB_2019)
        throw JetDamage("its Jet version " + std::to_string(version) + " is unknown");
    h.jet3 = version == MDB_VER_JET3;
    h.pageSize = h.jet3 ? 2048 : 4096;
    const auto pg = static_cast<std::uint64_t>(h.pageSize);
    // With 4096-byte pages the smallest accepted size is 12288; 14000 is refused because 1712
    // bytes are left over.
    if (h.size % pg != 0 || h.size < 3 * pg)
        throw JetDamage("it is truncated (" + std::to_string(h.size) +
                        " bytes, not a whole number of at least 3 pages of " +
                        std::to_string(h.pageSize) + " bytes)");
    return h;
}

void checkDefinitionPage(MdbHandle* mdb, unsigned long page, std::uint64_t fileSize) {
    const auto pg = static_cast<std::uint64_t>(mdb->fmt->pg_size);
    // The page's end must lie within the file: at 4096 bytes a page, a file of 12288 accepts page
    // 2 (ends at 12288) and refuses page 3 (ends at 16384). Widening to 64 bits comes before the
    // arithmetic so that a large page number cannot wrap.
    if (page == 0 || (static_cast<std::uint64_t>(page) + 1) * pg > fileSize)
        throw JetDamage("a table definition points at page " + std::to_string(page) +
                        ", outside the file");
    // The alternate buffer is used, so libmdb's current page stays as it was.
    if (mdb_read_alt_pg(mdb, page) != mdb->fmt->pg_size)
        throw JetDamage("page " + std::to_string(page) + " cannot be read");
    const unsigned char* p = mdb->alt_pg_buf;
    if (p[0] != MDB_PAGE_TABLE)
        throw JetDamage("page " + std::to_string(page) + " is not a table definition");
    const MdbFormatConstants* fmt = mdb->fmt;
    const unsigned columns = le16(p + fmt->tab_num_cols_offset);
    const unsigned variable = le16(p + fmt->tab_num_cols_offset - 2);
    const std::uint32_t indexes = le32(p + fmt->tab_num_idxs_offset);
    const std::uint32_t realIndexes = le32(p + fmt->tab_num_ridxs_offset);
    if (columns > kMaxColumns)
        throw JetDamage("the table definition on page " + std::to_string(page) + " has " +
                        std::to_string(columns) + " columns");
    if (variable > columns)
        throw JetDamage("the table definition on page " + std::to_string(page) +
                        " has more variable columns (" + std::to_string(variable) +
                        ") than columns (" + std::to_string(columns) + ")");
    if (indexes > kMaxIndexes || realIndexes > kMaxIndexes)
        throw JetDamage("the table definition on page " + std::to_string(page) + " has " +
                        std::to_string(std::max(indexes, realIndexes)) + " indexes");
}

void checkTableDefinition(const MdbTableDef* table) {
    // A usage map row of length 0 leaves usage_map null, which the table scan dereferences.
    if (!table->usage_map || table->map_sz == 0)
        throw JetDamage("the usage map of table '" + std::string(table->name) + "' is empty");
}

void checkColumns(const MdbTableDef* table) {
    if (!table->columns || table->columns->len != table->num_cols)
        throw JetDamage("the columns of table '" + std::string(table->name) + "' cannot be read");
    for (guint i = 0; i < table->columns->len; ++i) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table->columns, i));
        const int size = fixedSize(col->col_type);
        // Types of size 0 pass both tests; a column larger than its type needs is accepted too.
        if (size != 0 && !col->is_fixed)
            throw JetDamage("column '" + std::string(col->name) + "' of table '" +
                            std::string(table->name) + "' is a number of variable length");
        if (size != 0 && col->col_size < size)
            throw JetDamage("column '" + std::string(col->name) + "' of table '" +
                            std::string(table->name) + "' has a size of " +
                            std::to_string(col->col_size) + " bytes for its type");
    }
}

namespace {

// Does not return: the walks below rely on the throw to keep them from reading past their block.
void propertyDamage(const char* what) {
    throw JetDamage(std::string("a property record of the catalog is ") + what);
}

// mdb_read_props_list: names as (u16 length, bytes).
std::size_t checkPropertyNames(const unsigned char* p, std::size_t n) {
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < n) {
        if (pos + 2 > n)
            propertyDamage("cut off");
        const std::size_t len = le16(p + pos);
        pos += 2;
        if (pos + len > n)
            propertyDamage("longer than its block");
        pos += len;
        ++count;
    }
    // Name indexes count from 0, so valid ones are below this count; an empty block gives 0.
    return count;
}

// mdb_read_props: a block name, then (u16 length, ?, type, u16 name index, u16 size, value).
void checkPropertyBlock(const unsigned char* p, std::size_t n, std::size_t names) {
    if (n < 6)
        propertyDamage("cut off");
    // The block name's length is at offset 4 and its bytes start at 6: a name of 10 bytes puts the
    // first record at 16.
    std::size_t pos = 6 + le16(p + 4);
    if (pos > n)
        propertyDamage("longer than its block");
    while (pos < n) {
        if (pos + 8 > n)
            propertyDamage("cut off");
        const std::size_t len = le16(p + pos);
        const int type = p[pos + 3];
        const std::size_t elem = le16(p + pos + 4);
        const std::size_t size = le16(p + pos + 6);
        if (elem >= names || pos + 8 + size > n)
            return;  // libmdb stops reading the block here
        // fixedSize gives 0 for Yes/No, but here its value takes a byte of its own.
        const int need = type == MDB_BOOL ? 1 : fixedSize(type);
        if (size < static_cast<std::size_t>(need))
            propertyDamage("shorter than its type");
        // libmdb reads a currency property from its page buffer, not from the blob.
        if (type == MDB_MONEY && pos + 8 + 8 > MDB_PGSIZE)
            propertyDamage("of an unreadable type");
        // The walk advances by this length, so 0 would visit the same record for ever. A length
        // reaching past the block just ends the loop.
        if (len == 0)
            propertyDamage("of length 0");
        pos += len;
    }
}

}  // namespace

void checkProperties(const std::string& blob) {
    const unsigned char* p = bytes(blob);
    const std::size_t n = blob.size();
    // Four bytes are compared, so the null after the three letters must be there too.
    if (n < 4 || (std::memcmp(p, "KKD", 4) != 0 && std::memcmp(p, "MR2", 4) != 0))
        return;  // libmdb ignores a blob of another kind
    std::size_t pos = 4;
    std::size_t names = 0;
    bool haveNames = false;
    while (pos < n) {
        if (pos + 6 > n)
            propertyDamage("cut off");
        const std::uint32_t len = le32(p + pos);
        const unsigned type = le16(p + pos + 4);
        // The length includes the block's own 6-byte header, so len - 6 below cannot wrap.
        // Comparing with n - pos keeps pos from passing n.
        if (len < 6 || len > n - pos)
            propertyDamage("of an impossible length");
        if (type == 0x80) {
            names = checkPropertyNames(p + pos + 6, len - 6);
            haveNames = true;
        } else if (type <= 2 && haveNames) {
            // Property blocks that come before any name block are stepped over unchecked, as there
            // are no names to test their indexes against.
            checkPropertyBlock(p + pos + 6, len - 6, names);
        }
        pos += len;
    }
}

}  // namespace store::mdb
