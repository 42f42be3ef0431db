/*
 * Lays out tables and builds the bytes of their definition pages, usage maps and database page 0.
 * layOutTable checks names and columns and fills a TableState, which the other table functions
 * then read. A definition holds a pointer to its table's usage map row, so the final call of
 * definitionBytes has to come after usageMap, and usageMap after the table's last data page is
 * allocated. Only usageMap writes pages itself, and only for large tables; otherwise the bytes go
 * back to the caller.
 */
#include "jet/definitions.h"

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "store/ascii.h"

namespace jet {

namespace {

constexpr std::size_t kNameLimit = 64;  // Access's limit for table and column names

// RC4 keystream XOR, as page 0 masks part of its header with it.
void rc4Mask(std::uint8_t* data, std::size_t len, const std::array<std::uint8_t, 4>& key) {
    // RC4 in its usual two stages: the key shuffles the table s, then each step yields one
    // keystream byte. As it is a plain XOR, a second run with the same key restores the data.
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::size_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::size_t a = 0, b = 0;
    for (std::size_t n = 0; n < len; ++n) {
        a = (a + 1) & 0xFF;
        b = (b + s[a]) & 0xFF;
        std::swap(s[a], s[b]);
        data[n] ^= s[(s[a] + s[b]) & 0xFF];
    }
}

std::string storedName(StoredText& text, const std::string& name, const std::string& what) {
    std::size_t length = 0;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = text.encode(name, length);
    } catch (const std::invalid_argument& e) {
        // encode() knows nothing of tables, so its exception is turned into an Error that names
        // the table or column.
        throw Error(what + ": " + e.what());
    }
    length = utf8ToUtf16(name).size();  // names count characters in both formats
    if (name.empty() || length > kNameLimit) {
        throw Error(what + ": a name needs 1 to " + std::to_string(kNameLimit) + " characters");
    }
    return {bytes.begin(), bytes.end()};
}

}  // namespace

TableState layOutTable(const Layout& layout, StoredText& text, const std::string& name,
                       const std::vector<Column>& columns, bool system, std::uint32_t defPage) {
    const std::string what = "table " + quoted(name);
    TableState t;
    t.name = name;
    t.storedName = storedName(text, name, what);
    t.system = system;
    t.defPage = defPage;
    if (columns.empty())
        throw Error(what + ": a table needs at least one column");
    if (columns.size() > 255)
        throw Error(what + ": more than 255 columns");
    std::set<std::string> seen;
    for (const Column& c : columns) {
        const std::string cwhat = what + ", column " + quoted(c.name);
        ColumnLayout col;
        col.column = c;
        col.code = typeCode(c.type);
        col.storedName = storedName(text, c.name, cwhat);
        // The set holds lower-cased names, so "Id" and "ID" in one table clash.
        if (!seen.insert(store::ascii::lower(c.name)).second)
            throw Error(cwhat + ": the name is used twice");
        if (c.type == Type::Text && (c.size < 1 || c.size > 255)) {
            throw Error(cwhat + ": a Text column holds 1 to 255 characters, not " +
                        std::to_string(c.size));
        }
        col.number = static_cast<std::uint16_t>(t.columns.size());
        // Fixed columns get byte offsets, each starting where the one before it ended, while the
        // others are numbered in a sequence of their own. Column order therefore decides the row
        // layout.
        if (isFixed(c.type)) {
            col.fixedOffset = t.fixedBytes;
            t.fixedBytes = static_cast<std::uint16_t>(t.fixedBytes + fixedSize(c.type));
        } else {
            col.varIndex = t.varCount++;
        }
        t.columns.push_back(std::move(col));
    }
    // A trial build with a map pointer of 0. The pointer has a fixed width, so the final
    // definition has the same length, and Writer::Impl::finish() can pad it to a page without
    // cutting it.
    if (definitionBytes(layout, t).size() > layout.pageSize) {
        throw Error(what + ": the column names are too long for one definition page");
    }
    return t;
}

std::vector<std::uint8_t> usageMap(const Layout& layout, const TableState& t, PageOutput& out) {
    std::vector<std::uint8_t> map;
    // The page list must be in ascending order, as its ends are taken for the lowest and highest
    // page and first is subtracted from each entry.
    const std::uint32_t first = t.pages.empty() ? 0 : t.pages.front();
    const std::uint32_t last = t.pages.empty() ? 0 : t.pages.back();
    // Pages 10 to 25 need (25 - 10) / 8 + 1 = 2 bytes. A table without rows gets no bitmap, only
    // the five leading bytes.
    const std::size_t bitmapBytes = t.pages.empty() ? 0 : (last - first) / 8 + 1;
    // The row is a zero type byte, the first page number in four bytes, then the bitmap. At 256
    // bytes it spans 2048 page numbers; wider ranges use the form below, even when few pages in
    // them belong to the table.
    if (bitmapBytes <= 256) {
        map.assign(5 + bitmapBytes, 0);
        put32(&map[1], first);
        // With first = 10, page 21 is 11 places on and sets bit 3 of bitmap byte 1.
        for (std::uint32_t p : t.pages)
            map[5 + (p - first) / 8] |= static_cast<std::uint8_t>(1u << ((p - first) % 8));
        return map;
    }
    // Each bitmap page has four header bytes and uses the rest as bits; a 4096-byte page covers
    // 32736 page numbers.
    const std::uint32_t span = (layout.pageSize - 4) * 8;
    std::map<std::uint32_t, std::vector<std::uint8_t>> bitmaps;
    for (std::uint32_t p : t.pages) {
        auto& bits = bitmaps[p / span];
        if (bits.empty()) {
            bits.assign(layout.pageSize, 0);
            bits[0] = 0x05;
            bits[1] = 0x01;
        }
        // span is a multiple of 8, so p % 8 is the same bit as (p % span) % 8.
        bits[4 + (p % span) / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
    }
    // Slots run from page number 0, not from the table's first page. With a span of 32736 and a
    // last page of 70000 there are 3 slots, 13 bytes in all; a range holding none of the table's
    // pages keeps a pointer of 0.
    map.assign(1 + 4 * (last / span + 1), 0);
    map[0] = 0x01;
    for (const auto& [index, bits] : bitmaps) {
        const std::uint32_t page = out.allocate();
        out.write(page, bits);
        put32(&map[1 + 4 * index], page);
    }
    return map;
}

// The parts come in a fixed order: header, one entry per column, then the names in the same column
// order.
std::vector<std::uint8_t> definitionBytes(const Layout& layout, const TableState& t,
                                          std::uint32_t mapPointer) {
    const bool j4 = layout.jet4;
    const std::size_t entrySize = j4 ? 25 : 18;
    std::vector<std::uint8_t> d(j4 ? 63 : 43, 0);
    d[0] = 0x02;
    d[1] = 0x01;
    if (!j4) {
        d[2] = 'V';
        d[3] = 'C';
    }
    const std::size_t rowsAt = j4 ? 16 : 12, typeAt = j4 ? 40 : 20;
    put32(&d[rowsAt], t.rowCount);
    d[typeAt] = t.system ? 0x53 : 0x4E;
    const auto ncols = static_cast<std::uint32_t>(t.columns.size());
    put16(&d[typeAt + 1], ncols);
    put16(&d[typeAt + 3], t.varCount);
    put16(&d[typeAt + 5], ncols);
    // index counts stay 0; the usage map and the free-space map name the same row
    put32(&d[typeAt + 15], mapPointer);
    put32(&d[typeAt + 19], mapPointer);
    for (const ColumnLayout& c : t.columns) {
        std::vector<std::uint8_t> e(entrySize, 0);
        const bool fixed = isFixed(c.column.type);
        const bool text = c.column.type == Type::Text || c.column.type == Type::Memo;
        std::uint32_t size = fixedSize(c.column.type);
        if (c.column.type == Type::Boolean)
            size = 1;
        // The entry holds bytes, not characters: a Text column of size 50 gives 100 in Jet4 and 50
        // in Jet3.
        if (c.column.type == Type::Text)
            size = static_cast<std::uint32_t>(c.column.size) * (j4 ? 2 : 1);
        e[0] = c.code;
        const std::uint8_t flags = static_cast<std::uint8_t>((fixed ? 0x01 : 0x00) | 0x02);
        if (j4) {
            put16(&e[5], c.number);
            put16(&e[7], c.varIndex);
            put16(&e[9], c.number);
            if (text)
                put16(&e[11], 0x409);  // General sort order
            e[15] = flags;
            put16(&e[21], c.fixedOffset);
            put16(&e[23], size);
        } else {
            put16(&e[1], c.number);
            put16(&e[3], c.varIndex);
            put16(&e[5], c.number);
            if (text) {
                put16(&e[7], 0x411);  // Japanese sort order
                put16(&e[9], 932);    // code page
            }
            e[13] = flags;
            put16(&e[14], c.fixedOffset);
            put16(&e[16], size);
        }
        d.insert(d.end(), e.begin(), e.end());
    }
    for (const ColumnLayout& c : t.columns) {
        const auto len = static_cast<std::uint32_t>(c.storedName.size());
        // One length byte is enough for Jet3, as 64 characters of at most two bytes make 128. Jet4
        // adds the high byte.
        d.push_back(static_cast<std::uint8_t>(len));
        if (j4)
            d.push_back(static_cast<std::uint8_t>(len >> 8));
        d.insert(d.end(), c.storedName.begin(), c.storedName.end());
    }
    if (j4) {
        d.push_back(0xFF);  // no per-column long-value maps
        d.push_back(0xFF);
    }
    // Filled in last, when the length is known. The first 8 bytes are not counted, so a definition
    // of 200 bytes stores 192.
    put32(&d[8], static_cast<std::uint32_t>(d.size() - 8));
    if (j4 && d.size() <= layout.pageSize) {
        put16(&d[2], static_cast<std::uint32_t>(layout.pageSize - d.size() - 8));
    }
    return d;
}

std::vector<std::uint8_t> databasePage(const Layout& layout) {
    std::vector<std::uint8_t> p(layout.pageSize, 0);
    p[1] = 0x01;
    std::memcpy(&p[4], "Standard Jet DB", 15);
    p[0x14] = layout.jet4 ? 0x01 : 0x00;
    put16(&p[0x3C], 932);
    put32(&p[0x3E], 0);  // no page encryption
    if (layout.jet4) {
        put32(&p[0x6E], 0x409);
    } else {
        put16(&p[0x3A], 0x411);
    }
    // Masking has to follow all the field writes from 0x3A on, since they lie inside the masked
    // range. The format name at 4 and the version byte at 0x14 come before it and stay readable.
    rc4Mask(&p[0x18], layout.jet4 ? 128 : 126, {0xC7, 0xDA, 0x39, 0x6B});
    return p;
}

}  // namespace jet
