#include "store/mdb/long_value_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "store/mdb/bytes.h"
#include "store/mdb/jet_checks.h"
#include "store/mdb/long_value.h"

namespace store::mdb {

namespace {

constexpr int kOffsetMask = 0x1FFF;

// Pages read through libmdb's own stream (or the file's mapping, which reads the same bytes
// without a system call), as its page reader reads them: a page that begins past the end
// fails, one cut short by the end is filled with zeros.
class Pages {
  public:
    Pages(MdbHandle* mdb, std::uint64_t fileSize, const MappedFile* mapping)
        : mdb_(mdb),
          mapping_(mapping != nullptr && mapping->valid() ? mapping : nullptr),
          pageSize_(static_cast<std::size_t>(mdb->fmt->pg_size)),
          fileSize_(fileSize),
          buffer_(pageSize_) {}

    // The row's bytes (flags masked off) as mdb_find_pg_row gives them; false where it fails.
    bool row(std::uint32_t pgRow, const unsigned char** start, std::size_t* len) {
        const std::uint64_t page = pgRow >> 8;
        const unsigned row = pgRow & 0xFF;
        if (!read(page) || row > 1000)
            return false;
        const unsigned char* p = buffer_.data();
        const std::size_t rco = mdb_->fmt->row_count_offset;
        if (rco + 4 + row * 2 > pageSize_)
            return false;
        const unsigned first = le16(p + rco + 2 + row * 2) & kOffsetMask;
        const unsigned next =
            row == 0 ? static_cast<unsigned>(pageSize_) : le16(p + rco + row * 2) & kOffsetMask;
        if (first >= pageSize_ || first > next || next > pageSize_)
            return false;
        *start = p + first;
        *len = next - first;
        return true;
    }

  private:
    bool read(std::uint64_t page) {
        if (page == current_)
            return true;
        const std::uint64_t offset = page * pageSize_;
        if (fileSize_ < offset)
            return false;
        if (mapping_ != nullptr) {
            const ssize_t n = mapping_->read(buffer_.data(), pageSize_, offset);
            if (n < 0)
                return false;
            std::memset(buffer_.data() + n, 0, pageSize_ - static_cast<std::size_t>(n));
            current_ = page;
            return true;
        }
        if (fseeko(mdb_->f->stream, static_cast<off_t>(offset), SEEK_SET) != 0)
            return false;
        const std::size_t n = std::fread(buffer_.data(), 1, pageSize_, mdb_->f->stream);
        if (std::ferror(mdb_->f->stream)) {
            std::clearerr(mdb_->f->stream);
            return false;
        }
        std::memset(buffer_.data() + n, 0, pageSize_ - n);
        current_ = page;
        return true;
    }

    MdbHandle* mdb_;
    const MappedFile* mapping_;  // read from in place of the stream when there is one
    std::size_t pageSize_;
    std::uint64_t fileSize_;
    std::vector<unsigned char> buffer_;
    std::uint64_t current_ = ~std::uint64_t{0};
};

}  // namespace

bool canReadLongValuesFromPages(const MdbHandle* mdb) {
    return mdb->f->db_key == 0;
}

std::string readLongValueFromPages(MdbHandle* mdb, const MdbColumn* col, std::uint64_t fileSize,
                                   const MappedFile* mapping) {
    const int pageSize = static_cast<int>(mdb->fmt->pg_size);
    const int start = col->cur_value_start;
    const int len = col->cur_value_len;
    if (len < MDB_MEMO_OVERHEAD || start < 0 || start + len > pageSize)
        throw JetDamage("a memo value of " + std::to_string(len) + " bytes has no valid header");
    const unsigned char* header = mdb->pg_buf + start;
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
    const auto append = [&](const unsigned char* from, std::size_t n) {
        out.append(reinterpret_cast<const char*>(from), std::min(n, length - out.size()));
    };
    if (inlineValue) {
        append(header + MDB_MEMO_OVERHEAD, length);
        return out;
    }
    out.reserve(std::min<std::size_t>(length, 16u << 20));
    Pages pages(mdb, fileSize, mapping);
    const unsigned char* row = nullptr;
    std::size_t rowLen = 0;
    std::uint32_t pgRow = le32(header + 4);
    if (singleRow) {
        if (pages.row(pgRow, &row, &rowLen))
            append(row, rowLen);
    } else {
        // A chain that comes back to a row it has read is damaged, not a long text.
        std::unordered_set<std::uint32_t> seen;
        while (out.size() < length && pgRow != 0) {
            if (!seen.insert(pgRow).second)
                throw JetDamage("a memo value's chain of rows loops back on itself");
            if (!pages.row(pgRow, &row, &rowLen) || rowLen < 4)
                break;
            pgRow = le32(row);
            append(row + 4, rowLen - 4);
        }
    }
    if (out.size() < length)
        throw JetDamage("a memo value holds " + std::to_string(out.size()) + " of its " +
                        std::to_string(length) + " bytes");
    return out;
}

}  // namespace store::mdb
