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

std::string readLongValue(MdbHandle* mdb, MdbColumn* col, bool chainMustEnd) {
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
        if (chainMustEnd && out.size() == length && mdb_ole_read_next(mdb, col, header) != 0)
            throw JetDamage("a memo value's chain of rows goes on past its length");
    }
    if (out.size() < length)
        throw JetDamage("a memo value holds " + std::to_string(out.size()) + " of its " +
                        std::to_string(length) + " bytes");
    return out;
}

}  // namespace store::mdb
