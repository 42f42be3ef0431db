#include "store/mdb/long_value_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_set>

#include "store/mdb/bytes.h"
#include "store/mdb/jet_checks.h"
#include "store/mdb/long_value.h"
#include "store/mdb/page_stream.h"

namespace store::mdb {

namespace {

constexpr int kOffsetMask = 0x1FFF;

// The most pages read at once: the full pages of a long value's chain, which usually follow
// each other in the file.
constexpr std::size_t kRunPages = 4;

// Pages read through libmdb's own stream, as its page reader reads them: a page that begins
// past the end fails, one cut short by the end is filled with zeros.
class Pages {
  public:
    // buffer: kRunPages pages, written by each read.
    Pages(MdbHandle* mdb, std::uint64_t fileSize, unsigned char* buffer)
        : mdb_(mdb),
          pageSize_(static_cast<std::size_t>(mdb->fmt->pg_size)),
          fileSize_(fileSize),
          file_(pageFileOf(mdb->f->stream)),
          buffer_(buffer) {}

    // The next page read from the file takes the pages after it with it, up to as many as
    // `bytes` more of a value would fill whole (one system call for a chain's full pages).
    void expect(std::size_t bytes) {
        run_ = std::clamp<std::size_t>(bytes / pageSize_, 1, file_ ? kRunPages : 1);
    }

    // Where the row lies in the file (flags masked off) as mdb_find_pg_row finds it, and its
    // length; false where it fails.
    bool row(std::uint32_t pgRow, std::uint64_t* at, std::size_t* len) {
        const std::uint64_t base = std::uint64_t{pgRow >> 8} * pageSize_;
        const unsigned row = pgRow & 0xFF;
        const std::size_t rco = mdb_->fmt->row_count_offset;
        if (fileSize_ < base || row > 1000 || rco + 4 + row * 2 > pageSize_)
            return false;
        // The row's offset, after the one of the row before it (which ends it).
        unsigned char entries[4];
        if (!bytes(base + rco + row * 2, sizeof entries, entries))
            return false;
        const unsigned first = le16(entries + 2) & kOffsetMask;
        const unsigned next =
            row == 0 ? static_cast<unsigned>(pageSize_) : le16(entries) & kOffsetMask;
        if (first >= pageSize_ || first > next || next > pageSize_)
            return false;
        *at = base + first;
        *len = next - first;
        return true;
    }

    // n bytes of the file at `at`, all within one page.
    bool bytes(std::uint64_t at, std::size_t n, void* to) {
        const unsigned char* from = span(at);
        if (!from)
            return false;
        std::memcpy(to, from, n);
        return true;
    }

    // The bytes of the file from `at` to the end of its page, in the buffer until the next
    // read; nullptr when unreadable.
    const unsigned char* span(std::uint64_t at) {
        const std::uint64_t page = at / pageSize_;
        if (!read(page))
            return nullptr;
        return buffer_ + (page - first_) * pageSize_ + (at - page * pageSize_);
    }

  private:
    bool read(std::uint64_t page) {
        if (page >= first_ && page - first_ < count_)
            return true;
        const std::uint64_t offset = page * pageSize_;
        if (fileSize_ < offset)
            return false;
        std::size_t n = 0;
        if (file_) {
            // Our page stream: one pread into the buffer, past stdio; the pages of a run that
            // begin past the end are not taken.
            const std::size_t pages =
                std::min<std::uint64_t>(run_, (fileSize_ - offset) / pageSize_ + 1);
            const long got = readFromFile(*file_, offset, buffer_, pages * pageSize_);
            if (got < 0)
                return false;
            n = static_cast<std::size_t>(got);
            std::memset(buffer_ + n, 0, pages * pageSize_ - std::min(n, pages * pageSize_));
            first_ = page;
            count_ = pages;
            run_ = 1;
            return true;
        } else {
            if (fseeko(mdb_->f->stream, static_cast<off_t>(offset), SEEK_SET) != 0)
                return false;
            n = std::fread(buffer_, 1, pageSize_, mdb_->f->stream);
            if (std::ferror(mdb_->f->stream)) {
                std::clearerr(mdb_->f->stream);
                return false;
            }
        }
        std::memset(buffer_ + n, 0, pageSize_ - n);
        first_ = page;
        count_ = 1;
        return true;
    }

    MdbHandle* mdb_;
    std::size_t pageSize_;
    std::uint64_t fileSize_;
    PageFile* file_;  // behind libmdb's stream when it is ours
    unsigned char* buffer_;
    std::uint64_t first_ = 0;  // the pages in the buffer
    std::size_t count_ = 0;
    std::size_t run_ = 1;
};

// What a thread's last value was read into: the page of a value in one piece, or the pieces
// of a value in several gathered. Kept from one value to the next (a text lookup allocated a
// page and a string for each); a gathered value of over 1 MiB is let go at the next read.
struct Scratch {
    std::unique_ptr<unsigned char[]> page;
    std::size_t pageSize = 0;
    std::string gathered;
};

Scratch& scratchFor(std::size_t pageSize) {
    thread_local Scratch scratch;
    if (scratch.pageSize != pageSize) {
        scratch.page.reset(new unsigned char[kRunPages * pageSize]);
        scratch.pageSize = pageSize;
    }
    if (scratch.gathered.capacity() > (1u << 20))
        std::string().swap(scratch.gathered);
    scratch.gathered.clear();
    return scratch;
}

}  // namespace

bool canReadLongValuesFromPages(const MdbHandle* mdb) {
    return mdb->f->db_key == 0;
}

MemoHeader memoHeader(const unsigned char* header, int len) {
    if (len < MDB_MEMO_OVERHEAD)
        throw JetDamage("a memo value of " + std::to_string(len) + " bytes has no valid header");
    MemoHeader h;
    h.word = le32(header);
    if ((h.word & 0x80000000u) == 0) {
        h.pgRow = le32(header + 4);
        return h;
    }
    const std::size_t length = h.word & 0x3FFFFFFFu;
    if (length > kMaxLongValue)
        throw JetDamage("a memo value claims " + std::to_string(length) + " bytes");
    if (length > static_cast<std::size_t>(len - MDB_MEMO_OVERHEAD))
        throw JetDamage("an inline memo value is shorter than its header says");
    h.held = true;
    h.bytes = {reinterpret_cast<const char*>(header) + MDB_MEMO_OVERHEAD, length};
    return h;
}

namespace {

// The header of the memo in column col of the row just fetched.
MemoHeader fetchedMemoHeader(MdbHandle* mdb, const MdbColumn* col) {
    const int pageSize = static_cast<int>(mdb->fmt->pg_size);
    const int start = col->cur_value_start;
    const int len = col->cur_value_len;
    if (len < MDB_MEMO_OVERHEAD || start < 0 || start + len > pageSize)
        throw JetDamage("a memo value of " + std::to_string(len) + " bytes has no valid header");
    return memoHeader(mdb->pg_buf + start, len);
}

}  // namespace

std::string_view readLongValueFromPages(MdbHandle* mdb, const MdbColumn* col,
                                        std::uint64_t fileSize) {
    const MemoHeader h = fetchedMemoHeader(mdb, col);
    return h.held ? h.bytes : readStoredLongValue(mdb, h.word, h.pgRow, fileSize);
}

void readLongValueFromPages(MdbHandle* mdb, const MdbColumn* col, std::uint64_t fileSize,
                            const LongValuePiece& piece) {
    const MemoHeader h = fetchedMemoHeader(mdb, col);
    if (!h.held)
        return readStoredLongValue(mdb, h.word, h.pgRow, fileSize, piece);
    if (!h.bytes.empty())
        piece(reinterpret_cast<const unsigned char*>(h.bytes.data()), h.bytes.size(),
              h.bytes.size());
}

namespace {

// The value's bytes to piece(bytes, n) in order, each valid during the call: a value in one
// piece where it lies on its page, a value in several a row at a time. Returns the length given.
template <typename Piece>
std::size_t readStored(MdbHandle* mdb, std::uint32_t word, std::uint32_t pgRow,
                       std::uint64_t fileSize, Scratch& scratch, Piece&& piece) {
    const std::size_t length = word & 0x3FFFFFFFu;
    const bool singleRow = (word & 0x40000000u) != 0;
    if ((word & 0x80000000u) != 0 || (!singleRow && (word & 0xF0000000u) != 0))
        throw JetDamage("a memo value has unknown flags");
    if (length > kMaxLongValue)
        throw JetDamage("a memo value claims " + std::to_string(length) + " bytes");
    if (length == 0)
        return 0;
    Pages pages(mdb, fileSize, scratch.page.get());
    const auto shortOf = [&](std::size_t got) {
        return JetDamage("a memo value holds " + std::to_string(got) + " of its " +
                         std::to_string(length) + " bytes");
    };
    std::uint64_t at = 0;
    std::size_t rowLen = 0;
    if (singleRow) {
        const unsigned char* from = pages.row(pgRow, &at, &rowLen) ? pages.span(at) : nullptr;
        if (!from)
            throw shortOf(0);
        if (rowLen < length)
            throw shortOf(rowLen);
        piece(from, length);
        return length;
    }
    std::size_t given = 0;
    // Up to the rest of the value from the file (n bytes within one page); false when
    // unreadable.
    const auto take = [&](std::uint64_t from, std::size_t n) {
        const unsigned char* bytes = pages.span(from);
        if (!bytes)
            return false;
        const std::size_t k = std::min(n, length - given);
        piece(bytes, k);
        given += k;
        return true;
    };
    // A chain that comes back to a row it has read is damaged, not a long text.
    // Short chains (the usual texts) are checked without a set's allocations.
    std::uint32_t first[16];
    std::size_t firstCount = 0;
    std::unordered_set<std::uint32_t> seen;
    while (given < length && pgRow != 0) {
        const bool again =
            firstCount < std::size(first)
                ? std::find(first, first + firstCount, pgRow) != first + firstCount
                : std::find(first, first + firstCount, pgRow) != first + firstCount ||
                      !seen.insert(pgRow).second;
        if (again)
            throw JetDamage("a memo value's chain of rows loops back on itself");
        if (firstCount < std::size(first))
            first[firstCount++] = pgRow;
        unsigned char next[4];
        pages.expect(length - given);
        if (!pages.row(pgRow, &at, &rowLen) || rowLen < 4 || !pages.bytes(at, 4, next))
            break;
        pgRow = le32(next);
        if (!take(at + 4, rowLen - 4))
            break;
    }
    if (given < length)
        throw shortOf(given);
    return length;
}

}  // namespace

std::string_view readStoredLongValue(MdbHandle* mdb, std::uint32_t word, std::uint32_t pgRow,
                                     std::uint64_t fileSize) {
    // A value in one piece is left where it lies; the rows of a value in several are gathered
    // in the thread's buffer.
    Scratch& scratch = scratchFor(static_cast<std::size_t>(mdb->fmt->pg_size));
    const bool single = (word & 0x40000000u) != 0;
    if (!single)
        scratch.gathered.reserve(std::min<std::size_t>(word & 0x3FFFFFFFu, 16u << 20));
    std::string_view whole;
    readStored(mdb, word, pgRow, fileSize, scratch, [&](const unsigned char* bytes, std::size_t n) {
        if (single)
            whole = {reinterpret_cast<const char*>(bytes), n};
        else
            scratch.gathered.append(reinterpret_cast<const char*>(bytes), n);
    });
    return single ? whole : std::string_view(scratch.gathered);
}

void readStoredLongValue(MdbHandle* mdb, std::uint32_t word, std::uint32_t pgRow,
                         std::uint64_t fileSize, const LongValuePiece& piece) {
    const std::size_t length = word & 0x3FFFFFFFu;
    readStored(mdb, word, pgRow, fileSize, scratchFor(static_cast<std::size_t>(mdb->fmt->pg_size)),
               [&](const unsigned char* bytes, std::size_t n) { piece(bytes, n, length); });
}

}  // namespace store::mdb
