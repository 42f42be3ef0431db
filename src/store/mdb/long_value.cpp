#include "store/mdb/long_value.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "store/mdb/bytes.h"
#include "store/mdb/jet_checks.h"

namespace store::mdb {

namespace {

// Puts the column's bind pointer back however the read ends.
class BindScratch {
  public:
    BindScratch(MdbColumn* col, void* scratch) : col_(col), saved_(col->bind_ptr) {
        col_->bind_ptr = scratch;
    }
    ~BindScratch() { col_->bind_ptr = saved_; }
    BindScratch(const BindScratch&) = delete;
    BindScratch& operator=(const BindScratch&) = delete;

  private:
    MdbColumn* col_;
    void* saved_;
};

}  // namespace

std::string readLongValue(MdbHandle* mdb, MdbColumn* col) {
    const int pageSize = static_cast<int>(mdb->fmt->pg_size);
    const int start = col->cur_value_start;
    const int len = col->cur_value_len;
    if (len < MDB_MEMO_OVERHEAD || start < 0 || start + len > pageSize)
        throw JetDamage("a memo value of " + std::to_string(len) + " bytes has no valid header");

    unsigned char header[MDB_MEMO_OVERHEAD];
    std::memcpy(header, mdb->pg_buf + start, sizeof header);
    const std::uint32_t word = le32(header);
    const std::size_t length = word & 0x3FFFFFFFu;
    const bool inlineValue = (word & 0x80000000u) != 0;
    const bool singleRow = !inlineValue && (word & 0x40000000u) != 0;
    if (!inlineValue && !singleRow && (word & 0xF0000000u) != 0)
        throw JetDamage("a memo value has unknown flags");
    if (length > kMaxLongValue)
        throw JetDamage("a memo value claims " + std::to_string(length) + " bytes");
    if (inlineValue && length > static_cast<std::size_t>(len - MDB_MEMO_OVERHEAD))
        throw JetDamage("an inline memo value is shorter than its header says");

    std::string out;
    if (length == 0)
        return out;
    out.reserve(std::min<std::size_t>(length, 16u << 20));
    // Each piece is at most one row of one page.
    std::vector<char> scratch(static_cast<std::size_t>(pageSize) + MDB_MEMO_OVERHEAD);
    BindScratch bind(col, scratch.data());

    auto append = [&](std::size_t n) {
        out.append(scratch.data(), std::min(n, length - out.size()));
    };
    std::size_t n = mdb_ole_read(mdb, col, header, scratch.size());
    append(n);
    if (!inlineValue && !singleRow) {
        // A chain that comes back to a row it has read is damaged, not a long text: stop there
        // rather than repeat its rows up to the length in the header.
        std::unordered_set<std::uint32_t> seen{le32(header + 4)};
        while (out.size() < length) {
            if (col->cur_blob_pg_row != 0 && !seen.insert(col->cur_blob_pg_row).second)
                throw JetDamage("a memo value's chain of rows loops back on itself");
            if ((n = mdb_ole_read_next(mdb, col, header)) == 0)
                break;
            append(n);
        }
    }
    if (out.size() < length)
        throw JetDamage("a memo value holds " + std::to_string(out.size()) + " of its " +
                        std::to_string(length) + " bytes");
    return out;
}

std::string readLongValueAsLibmdb(MdbHandle* mdb, MdbColumn* col,
                                  const unsigned char (&header)[MDB_MEMO_OVERHEAD]) {
    const std::uint32_t word = le32(header);
    // Without the inline or single-row flag and with other high bits, mdb_ole_read reads
    // nothing and mdb_ole_read_next goes on from whatever row the column read last.
    if ((word & 0xC0000000u) == 0 && (word & 0x30000000u) != 0)
        throw JetDamage("a property value has unknown flags");
    const auto pageSize = static_cast<std::size_t>(mdb->fmt->pg_size);
    // An inline value is copied from the row into libmdb's bind buffer of bind_size bytes.
    if ((word & 0x80000000u) != 0 && col->cur_value_len > MDB_MEMO_OVERHEAD &&
        static_cast<std::size_t>(col->cur_value_len - MDB_MEMO_OVERHEAD) > mdb->bind_size)
        throw JetDamage("an inline property value is longer than libmdb reads");
    // Each piece is at most one row of one page (mdb_crack_row and mdb_find_row see to that).
    std::vector<char> scratch(std::max(pageSize, mdb->bind_size) + MDB_MEMO_OVERHEAD);
    BindScratch bind(col, scratch.data());
    unsigned char hdr[MDB_MEMO_OVERHEAD];
    std::memcpy(hdr, header, sizeof hdr);

    std::string out;
    std::size_t n = mdb_ole_read(mdb, col, hdr, static_cast<std::size_t>(MDB_BIND_SIZE) * 64);
    out.append(scratch.data(), n);
    std::unordered_set<std::uint32_t> seen;
    if ((word & 0xC0000000u) == 0)
        seen.insert(le32(hdr + 4));
    for (;;) {
        // mdb_ole_read_next returns 0 at once for an inline or single-row value, and when the
        // next row pointer is 0.
        if ((word & 0xC0000000u) == 0 && col->cur_blob_pg_row != 0 &&
            !seen.insert(col->cur_blob_pg_row).second)
            throw JetDamage("a property value's chain of rows loops back on itself");
        if ((n = mdb_ole_read_next(mdb, col, hdr)) == 0)
            break;
        if (out.size() + n > kMaxLongValue)
            throw JetDamage("a property value is longer than " + std::to_string(kMaxLongValue) +
                            " bytes");
        out.append(scratch.data(), n);
    }
    return out;
}

}  // namespace store::mdb
