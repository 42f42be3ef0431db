#pragma once

// A structure-aware mutator for whole Jet files: it finds the file's pages, their row tables
// and rows, long-value headers and chains, property blobs (KKD/MR2) and table definitions, and
// changes one field of one structure to a value that matters (0, 1, off by one, a pointer to
// another row, to the row itself, the page count), keeping the rest of the file as it was so
// that the change reaches the code behind the structure. Random byte mutation almost never
// builds such a change (a long-value chain in a catalog row, say). One in five mutations is
// libFuzzer's own, on one page.
//
// ORVANE_FUZZ_PLAIN=1 leaves every mutation to libFuzzer, to compare the two.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(std::uint8_t* data, size_t size, size_t maxSize);

namespace jetmutator {

inline unsigned get16(const std::uint8_t* p) {
    return p[0] | static_cast<unsigned>(p[1]) << 8;
}
inline std::uint32_t get32(const std::uint8_t* p) {
    return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}
inline void put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

struct Row {
    std::size_t page;   // page number
    unsigned index;     // row number on the page
    std::size_t start;  // offset in the file
    std::size_t size;
};

class Mutator {
  public:
    Mutator(std::uint8_t* data, std::size_t size, unsigned seed)
        : d_(data), size_(size), rng_(seed) {
        jet3_ = size_ > 0x14 && d_[0x14] == 0;
        pg_ = jet3_ ? 2048 : 4096;
        pages_ = size_ / pg_;
        rco_ = jet3_ ? 0x08 : 0x0C;
        for (std::size_t p = 1; p < pages_; ++p) {
            const std::uint8_t* page = d_ + p * pg_;
            if (page[0] == 0x02)
                definitions_.push_back(p);
            if (page[0] != 0x01)
                continue;
            const bool lval = std::memcmp(page + 4, "LVAL", 4) == 0;
            const unsigned count = get16(page + rco_);
            for (unsigned r = 0; r < count && r < 256; ++r) {
                const std::size_t at = rco_ + 2 + 2 * r;
                if (at + 2 > pg_)
                    break;
                const unsigned start = get16(page + at) & 0x1FFF;
                const unsigned end =
                    r == 0 ? static_cast<unsigned>(pg_) : get16(page + at - 2) & 0x1FFF;
                if (start >= end || end > pg_)
                    continue;
                Row row{p, r, p * pg_ + start, end - start};
                rows_.push_back(row);
                if (lval)
                    lvalRows_.push_back(row);
            }
        }
        for (std::size_t i = 0; i + 4 <= size_; ++i)
            if ((d_[i] == 'K' && d_[i + 1] == 'K' && d_[i + 2] == 'D' && d_[i + 3] == 0) ||
                (d_[i] == 'M' && d_[i + 1] == 'R' && d_[i + 2] == '2' && d_[i + 3] == 0))
                blobs_.push_back(i);
    }

    bool usable() const { return pages_ >= 3 && size_ % pg_ == 0; }

    // One structural change; false when the chosen structure is absent (the caller falls back).
    bool mutate() {
        switch (pick(9)) {
            case 0:
                return rowTable();
            case 1:
                return memoHeader();
            case 2:
                return chainPointer();
            case 3:
                return propertyBlob();
            case 4:
                return definition();
            case 5:
                return rowEnd();
            case 6:
                return usageMap();
            case 7:
                return catalogRow();
            default:
                return onePage();
        }
    }

  private:
    std::size_t pick(std::size_t n) {
        return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0;
    }

    // A value for a 16-bit count or offset field: edges and neighbours of the old one.
    unsigned value16(unsigned old) {
        const unsigned choices[] = {0,
                                    1,
                                    old + 1,
                                    old - 1,
                                    0xFFFF,
                                    0x7FFF,
                                    0x8000,
                                    static_cast<unsigned>(pg_),
                                    static_cast<unsigned>(pg_ - 1),
                                    old ^ 0x4000,
                                    old ^ 0x8000,
                                    static_cast<unsigned>(pick(256)),
                                    old * 2};
        return choices[pick(sizeof choices / sizeof *choices)] & 0xFFFF;
    }
    std::uint32_t value32(std::uint32_t old) {
        const std::uint32_t choices[] = {0,
                                         1,
                                         old + 1,
                                         old - 1,
                                         0xFFFFFFFF,
                                         0x7FFFFFFF,
                                         0x80000000,
                                         0x40000000,
                                         static_cast<std::uint32_t>(pages_),
                                         static_cast<std::uint32_t>(pages_ - 1),
                                         static_cast<std::uint32_t>(pick(pages_)),
                                         old ^ 0x80000000u,
                                         old ^ 0x40000000u,
                                         old & 0xFFFFFF};
        return choices[pick(sizeof choices / sizeof *choices)];
    }
    // A row pointer (page << 8 | row): another row, this one, one past the last, or nothing.
    std::uint32_t rowPointer(const Row* self) {
        const std::vector<Row>& from = !lvalRows_.empty() && pick(2) ? lvalRows_ : rows_;
        switch (pick(6)) {
            case 0:
                return 0;
            case 1:
                if (self)
                    return static_cast<std::uint32_t>(self->page << 8 | self->index);
                [[fallthrough]];
            case 2:
                return static_cast<std::uint32_t>(pages_ << 8);
            case 3:
                if (!from.empty()) {
                    const Row& r = from[pick(from.size())];
                    return static_cast<std::uint32_t>(r.page << 8 | (r.index + 1));
                }
                [[fallthrough]];
            default:
                if (from.empty())
                    return static_cast<std::uint32_t>(pick(pages_) << 8);
                const Row& r = from[pick(from.size())];
                return static_cast<std::uint32_t>(r.page << 8 | r.index);
        }
    }

    bool rowTable() {
        if (rows_.empty())
            return false;
        const Row& r = rows_[pick(rows_.size())];
        std::uint8_t* page = d_ + r.page * pg_;
        if (pick(4) == 0) {
            put16(page + rco_, value16(get16(page + rco_)));
            return true;
        }
        std::uint8_t* slot = page + rco_ + 2 + 2 * r.index;
        put16(slot, value16(get16(slot)));
        return true;
    }

    // Places in rows that look like a 12-byte long-value header: flags 0x80, 0x40 or none, a
    // pointer to an existing page, four zero bytes after a pointer.
    std::vector<std::size_t> memoHeaders() {
        std::vector<std::size_t> found;
        for (const Row& r : rows_) {
            for (std::size_t i = r.start; i + 12 <= r.start + r.size; ++i) {
                const std::uint32_t word = get32(d_ + i);
                const unsigned flags = word >> 24;
                if (flags != 0x80 && flags != 0x40 && flags != 0x00)
                    continue;
                if ((word & 0xFFFFFF) == 0 || (word & 0xFFFFFF) > 0x100000)
                    continue;
                const std::uint32_t ptr = get32(d_ + i + 4);
                if (flags == 0x80 ||
                    ((ptr >> 8) > 0 && (ptr >> 8) < pages_ && get32(d_ + i + 8) == 0))
                    found.push_back(i);
            }
        }
        return found;
    }

    bool memoHeader() {
        const auto headers = memoHeaders();
        if (headers.empty())
            return false;
        std::uint8_t* h = d_ + headers[pick(headers.size())];
        const std::uint32_t word = get32(h);
        switch (pick(5)) {
            case 0:  // the length only
                put32(h, (word & 0xFF000000u) | (value32(word & 0xFFFFFF) & 0xFFFFFF));
                break;
            case 1:  // the flags only
                put32(h, (word & 0x00FFFFFFu) |
                             (static_cast<std::uint32_t>(std::vector<unsigned>{
                                  0x00, 0x40, 0x80, 0xC0, 0x10, 0x20, 0x30}[pick(7)])
                              << 24));
                break;
            case 2:  // a length of 0 with the data still there
                put32(h, word & 0xFF000000u);
                break;
            default:  // the pointer
                put32(h + 4, rowPointer(nullptr));
                break;
        }
        return true;
    }

    bool chainPointer() {
        if (lvalRows_.empty())
            return false;
        const Row& r = lvalRows_[pick(lvalRows_.size())];
        if (r.size < 4)
            return false;
        put32(d_ + r.start, rowPointer(&r));
        return true;
    }

    // A property blob: its chunks (u32 length, u16 type), the names in a 0x80 chunk (u16
    // length, bytes) and the records of a property block (u16 length, ?, type, u16 name
    // index, u16 size).
    bool propertyBlob() {
        if (blobs_.empty())
            return false;
        const std::size_t blob = blobs_[pick(blobs_.size())];
        const std::size_t limit = std::min(size_, (blob / pg_ + 1) * pg_);
        std::vector<std::size_t> chunks;
        for (std::size_t pos = blob + 4; pos + 6 <= limit && chunks.size() < 64;) {
            chunks.push_back(pos);
            const std::uint32_t len = get32(d_ + pos);
            if (len < 6)
                break;
            pos += len;
        }
        if (chunks.empty())
            return false;
        const std::size_t c = chunks[pick(chunks.size())];
        const std::uint32_t len = get32(d_ + c);
        const unsigned type = get16(d_ + c + 4);
        const std::size_t end = std::min<std::size_t>(limit, c + std::max<std::uint32_t>(len, 6));
        switch (pick(4)) {
            case 0:
                put32(d_ + c, value32(len) & (pick(2) ? 0xFFFF : 0xFFFFFFFF));
                return true;
            case 1:
                put16(d_ + c + 4,
                      std::vector<unsigned>{0x80, 0x00, 0x01, 0x02, 0x03, 0xFF}[pick(6)]);
                return true;
            default:
                break;
        }
        if (type == 0x80) {
            std::vector<std::size_t> names;
            for (std::size_t pos = c + 6; pos + 2 <= end && names.size() < 256;
                 pos += 2 + get16(d_ + pos))
                names.push_back(pos);
            if (names.empty())
                return false;
            std::uint8_t* n = d_ + names[pick(names.size())];
            put16(n, value16(get16(n)));
            return true;
        }
        // A block: u32 length, u16 name length, the name, then the records.
        if (c + 12 > end)
            return false;
        if (pick(4) == 0) {
            put16(d_ + c + 10, value16(get16(d_ + c + 10)));
            return true;
        }
        std::vector<std::size_t> records;
        for (std::size_t pos = c + 12 + get16(d_ + c + 10);
             pos + 8 <= end && records.size() < 256;) {
            records.push_back(pos);
            const unsigned rl = get16(d_ + pos);
            if (rl == 0)
                break;
            pos += rl;
        }
        if (records.empty())
            return false;
        std::uint8_t* rec = d_ + records[pick(records.size())];
        switch (pick(4)) {
            case 0:
                put16(rec, value16(get16(rec)));
                break;
            case 1:  // the type: every Jet type and a few beyond
                rec[3] = static_cast<std::uint8_t>(pick(20));
                break;
            case 2:
                put16(rec + 4, value16(get16(rec + 4)));
                break;
            default:
                put16(rec + 6, value16(get16(rec + 6)));
                break;
        }
        return true;
    }

    bool definition() {
        if (definitions_.empty())
            return false;
        std::uint8_t* p = d_ + definitions_[pick(definitions_.size())] * pg_;
        // Counts and pointers of the first definition page.
        static const std::size_t jet4[] = {4, 8, 16, 41, 43, 45, 47, 51, 55, 59};
        static const std::size_t jet3[] = {4, 8, 12, 21, 23, 25, 27, 31, 35, 39};
        const std::size_t* fields = jet3_ ? jet3 : jet4;
        if (pick(2) == 0) {
            const std::size_t at = fields[pick(10)];
            const bool wide = at == 4 || at == 8 || at == 16 || at == 12 || at == 47 || at == 51 ||
                              at == 55 || at == 59 || at == 27 || at == 31 || at == 35 || at == 39;
            if (at == 55 || at == 59 || at == 35 || at == 39)
                put32(p + at, rowPointer(nullptr));
            else if (wide)
                put32(p + at, value32(get32(p + at)));
            else
                put16(p + at, value16(get16(p + at)));
            return true;
        }
        // A column entry: type, numbers, flags, offset, length.
        const std::size_t first = jet3_ ? 43 : 63;
        const std::size_t entry = jet3_ ? 18 : 25;
        const unsigned columns = get16(p + (jet3_ ? 25 : 45));
        if (columns == 0 || first + entry > pg_)
            return false;
        const std::size_t col = pick(std::min<std::size_t>(columns, (pg_ - first) / entry));
        std::uint8_t* e = p + first + col * entry;
        static const std::size_t jet4Fields[] = {0, 5, 7, 9, 15, 21, 23};
        static const std::size_t jet3Fields[] = {0, 1, 3, 5, 13, 14, 16};
        const std::size_t f = (jet3_ ? jet3Fields : jet4Fields)[pick(7)];
        if (f == 0)
            e[0] = static_cast<std::uint8_t>(pick(20));
        else if (f == 15 || f == 13)
            e[f] ^= static_cast<std::uint8_t>(1u << pick(8));
        else
            put16(e + f, value16(get16(e + f)));
        return true;
    }

    // The end of a row: its null mask, the variable count and offsets before it.
    bool rowEnd() {
        if (rows_.empty())
            return false;
        const Row& r = rows_[pick(rows_.size())];
        if (r.size < 4)
            return false;
        std::uint8_t* row = d_ + r.start;
        const unsigned columns = jet3_ ? row[0] : get16(row);
        const std::size_t mask = (columns + 7) / 8;
        switch (pick(4)) {
            case 0:  // the row's column count
                if (jet3_)
                    row[0] = static_cast<std::uint8_t>(value16(row[0]));
                else
                    put16(row, value16(columns));
                return true;
            case 1:  // a null-mask bit
                if (mask == 0 || mask >= r.size)
                    return false;
                row[r.size - 1 - pick(mask)] ^= static_cast<std::uint8_t>(1u << pick(8));
                return true;
            default: {  // the variable count or one variable offset
                const std::size_t width = jet3_ ? 1 : 2;
                const std::size_t at = r.size - mask - width * (1 + pick(4));
                if (at >= r.size)
                    return false;
                if (jet3_)
                    row[at] = static_cast<std::uint8_t>(value16(row[at]));
                else if (at + 1 < r.size)
                    put16(row + at, value16(get16(row + at)));
                return true;
            }
        }
    }

    // Usage maps live as rows on page 1 (and other map pages): the map type and the first page.
    bool usageMap() {
        std::vector<const Row*> maps;
        for (const Row& r : rows_)
            if (r.size >= 5 && (d_[r.start] == 0 || d_[r.start] == 1) &&
                get32(d_ + r.page * pg_ + 4) == 0)
                maps.push_back(&r);
        if (maps.empty())
            return false;
        const Row& r = *maps[pick(maps.size())];
        std::uint8_t* m = d_ + r.start;
        switch (pick(3)) {
            case 0:
                m[0] = static_cast<std::uint8_t>(std::vector<unsigned>{0, 1, 2, 5}[pick(4)]);
                break;
            case 1:
                put32(m + 1, value32(get32(m + 1)));
                break;
            default:
                if (r.size > 5)
                    m[5 + pick(r.size - 5)] ^= static_cast<std::uint8_t>(1u << pick(8));
                else
                    m[0] ^= 1;
                break;
        }
        return true;
    }

    // A row of the catalog (data pages owned by page 2): any of its bytes to an edge value.
    bool catalogRow() {
        std::vector<const Row*> catalog;
        for (const Row& r : rows_)
            if (get32(d_ + r.page * pg_ + 4) == 2)
                catalog.push_back(&r);
        if (catalog.empty())
            return false;
        const Row& r = *catalog[pick(catalog.size())];
        const std::size_t at = r.start + pick(r.size);
        if (at + 2 <= r.start + r.size && pick(2))
            put16(d_ + at, value16(get16(d_ + at)));
        else
            d_[at] =
                static_cast<std::uint8_t>(std::vector<unsigned>{0, 1, 0xFF, 0x80, 0x7F}[pick(5)]);
        return true;
    }

    // libFuzzer's own mutation, kept inside one page (the file keeps its size).
    bool onePage() {
        const std::size_t p = pick(pages_);
        std::vector<std::uint8_t> page(d_ + p * pg_, d_ + (p + 1) * pg_);
        const std::size_t n = LLVMFuzzerMutate(page.data(), page.size(), page.size());
        std::memcpy(d_ + p * pg_, page.data(), std::min(n, pg_));
        return true;
    }

    std::uint8_t* d_;
    std::size_t size_;
    std::minstd_rand rng_;
    bool jet3_ = false;
    std::size_t pg_ = 4096;
    std::size_t pages_ = 0;
    std::size_t rco_ = 0x0C;
    std::vector<std::size_t> definitions_;
    std::vector<Row> rows_;
    std::vector<Row> lvalRows_;
    std::vector<std::size_t> blobs_;
};

// The whole custom mutation: up to three structural changes, or libFuzzer's own.
inline std::size_t mutate(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                          unsigned seed) {
    static const bool plain = std::getenv("ORVANE_FUZZ_PLAIN") != nullptr;
    std::minstd_rand rng(seed);
    if (!plain && rng() % 5 != 0) {
        Mutator m(data, size, seed);
        if (m.usable()) {
            const unsigned times = 1 + rng() % 3;
            bool changed = false;
            for (unsigned i = 0; i < times; ++i)
                changed = m.mutate() || changed;
            if (changed)
                return size;
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

}  // namespace jetmutator
