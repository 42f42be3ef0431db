#include "store/mdb/kept_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <system_error>

#include "store/cache_folder.h"
#include "store/mdb/key_search.h"
#include "store/mdb/store_file.h"

namespace store::mdb {

namespace {

// The file: a header naming what the index is of, a table of the rows' blocks, and the blocks.
// Integers little-endian as this machine keeps them; a file of another machine fails its checks
// and is rebuilt.
//   magic[8]  device inode size modifiedNs changedNs (8 bytes each)
//   identity, table, column (each a 4-byte length and its bytes)
//   rows, ascending (0 or 1), rows a block (8 bytes each), zeros to a multiple of 8
//   per block: its first key, the checksum of its bytes (8 bytes each)
//   the checksum of all the above (8 bytes)
//   the blocks, each of its rows' keys (8 bytes each) then their locations (page 4 bytes, row
//   2 bytes); the last block may hold fewer rows.
// A process that looks up one key reads the header and one block or two, each checked when it
// is first read; the other blocks are never read.
constexpr char kMagic[8] = {'O', 'R', 'V', 'R', 'O', 'W', 'S', '2'};
constexpr std::size_t kBlockRows = 512;
constexpr std::size_t kRowBytes = 8 + 6;
constexpr std::size_t kMaxName = 4096;

std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// Four independent lanes of multiply and rotate: catches a cut, a flipped bit or bytes moved
// about, at several bytes a cycle. Not a seal against someone who rewrites the file on purpose;
// what such a file can mislead is bounded by the checks of each row it leads to.
std::uint64_t checksum(const unsigned char* p, std::size_t n) {
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t h[4] = {k1, k2, k1 ^ k2, k1 + k2};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int lane = 0; lane < 4; ++lane)
            h[lane] = rotl(h[lane] ^ (load64(p + i + 8 * lane) * k2), 31) * k1;
    std::uint64_t tail = n;
    for (; i < n; ++i)
        tail = (tail ^ p[i]) * k1;
    std::uint64_t x = rotl(h[0], 1) ^ rotl(h[1], 7) ^ rotl(h[2], 12) ^ rotl(h[3], 18) ^ tail;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
}

// A table's or column's name as part of the file's name.
std::string safeName(std::string_view text) {
    return cacheNamePart(text.substr(0, 64));
}

class Writer {
  public:
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void u64(std::uint64_t v) { bytes(&v, sizeof v); }
    void text(std::string_view s) {
        const auto n = static_cast<std::uint32_t>(s.size());
        bytes(&n, sizeof n);
        bytes(s.data(), s.size());
    }
    std::vector<unsigned char>& out() { return out_; }

  private:
    std::vector<unsigned char> out_;
};

// Reads what the file holds, each read checked against its end.
class Reader {
  public:
    Reader(const unsigned char* p, std::size_t n) : p_(p), n_(n) {}
    bool bytes(void* to, std::size_t n) {
        if (n > n_ - at_)
            return false;
        std::memcpy(to, p_ + at_, n);
        at_ += n;
        return true;
    }
    bool u64(std::uint64_t& v) { return bytes(&v, sizeof v); }
    bool i64(std::int64_t& v) { return bytes(&v, sizeof v); }
    bool text(std::string& s) {
        std::uint32_t n = 0;
        if (!bytes(&n, sizeof n) || n > kMaxName || n > n_ - at_)
            return false;
        s.assign(reinterpret_cast<const char*>(p_ + at_), n);
        at_ += n;
        return true;
    }
    std::size_t at() const { return at_; }

  private:
    const unsigned char* p_;
    std::size_t n_;
    std::size_t at_ = 0;
};

// Reads n bytes at offset; false when the file holds fewer.
bool readAt(int fd, void* to, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<unsigned char*>(to);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

struct BlockEntry {
    std::int64_t firstKey = 0;
    std::uint64_t checksum = 0;
};

// One block's rows, read and checked: its bytes as their checksum says, its keys in order
// between its own first key and the next block's, no page before the first or past the file.
struct Block {
    std::vector<std::int64_t> keys;
    std::vector<RowLocation> locations;
};

std::unique_ptr<Block> readBlock(int fd, std::uint64_t offset, std::size_t rows,
                                 const BlockEntry& entry, const std::int64_t* nextFirst,
                                 bool ascending, std::uint64_t lastPage) {
    std::vector<unsigned char> bytes(rows * kRowBytes);
    if (!readAt(fd, bytes.data(), bytes.size(), offset) ||
        checksum(bytes.data(), bytes.size()) != entry.checksum)
        return nullptr;
    auto block = std::make_unique<Block>();
    block->keys.resize(rows);
    block->locations.resize(rows);
    std::memcpy(block->keys.data(), bytes.data(), rows * 8);
    const unsigned char* places = bytes.data() + rows * 8;
    for (std::size_t i = 0; i < rows; ++i) {
        RowLocation& at = block->locations[i];
        std::memcpy(&at.page, places + i * 6, sizeof at.page);
        std::memcpy(&at.row, places + i * 6 + 4, sizeof at.row);
        if (at.page == 0 || at.page >= lastPage)
            return nullptr;
        if (ascending && i > 0 && block->keys[i] < block->keys[i - 1])
            return nullptr;
    }
    if (rows == 0 || block->keys.front() != entry.firstKey ||
        (ascending && nextFirst && block->keys.back() > *nextFirst))
        return nullptr;
    return block;
}

// What the header says, read and checked.
struct Header {
    FileStamp stamp;
    std::string identity;
    std::string table;
    std::string column;
    std::uint64_t rows = 0;
    bool ascending = true;
    std::vector<BlockEntry> blocks;
    std::uint64_t dataAt = 0;  // where the first block begins
};

std::vector<unsigned char> headerBytes(const Header& h) {
    Writer w;
    w.bytes(kMagic, sizeof kMagic);
    w.u64(h.stamp.device);
    w.u64(h.stamp.inode);
    w.u64(static_cast<std::uint64_t>(h.stamp.size));
    w.u64(static_cast<std::uint64_t>(h.stamp.modifiedNs));
    w.u64(static_cast<std::uint64_t>(h.stamp.changedNs));
    w.text(h.identity);
    w.text(h.table);
    w.text(h.column);
    w.u64(h.rows);
    w.u64(h.ascending ? 1 : 0);
    w.u64(kBlockRows);
    while (w.out().size() % 8 != 0)
        w.out().push_back(0);
    for (const BlockEntry& b : h.blocks) {
        w.u64(static_cast<std::uint64_t>(b.firstKey));
        w.u64(b.checksum);
    }
    const std::uint64_t sum = checksum(w.out().data(), w.out().size());
    w.u64(sum);
    return std::move(w.out());
}

// The header of the file open at fd, whose size is fileSize; nullopt when it fails a check.
std::optional<Header> readHeader(int fd, std::uint64_t fileSize, std::uint64_t maxRows) {
    // The names take at most 3 x (4 + kMaxName) bytes.
    std::vector<unsigned char> head(static_cast<std::size_t>(
        std::min<std::uint64_t>(fileSize, sizeof kMagic + 40 + 3 * (4 + kMaxName) + 24 + 8)));
    if (!readAt(fd, head.data(), head.size(), 0))
        return std::nullopt;
    Reader r(head.data(), head.size());
    char magic[sizeof kMagic];
    Header h;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint64_t changed = 0;
    std::uint64_t ascending = 0;
    std::uint64_t blockRows = 0;
    if (!r.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        !r.u64(h.stamp.device) || !r.u64(h.stamp.inode) || !r.u64(size) || !r.u64(modified) ||
        !r.u64(changed) || !r.text(h.identity) || !r.text(h.table) || !r.text(h.column) ||
        !r.u64(h.rows) || !r.u64(ascending) || !r.u64(blockRows))
        return std::nullopt;
    h.stamp.size = static_cast<std::int64_t>(size);
    h.stamp.modifiedNs = static_cast<std::int64_t>(modified);
    h.stamp.changedNs = static_cast<std::int64_t>(changed);
    h.ascending = ascending == 1;
    if (ascending > 1 || blockRows != kBlockRows || h.rows > maxRows)
        return std::nullopt;
    const std::uint64_t fixed = (r.at() + 7) / 8 * 8;
    const std::uint64_t blocks = (h.rows + kBlockRows - 1) / kBlockRows;
    h.dataAt = fixed + blocks * sizeof(BlockEntry) + 8;
    if (fileSize != h.dataAt + h.rows * kRowBytes)
        return std::nullopt;
    h.blocks.resize(static_cast<std::size_t>(blocks));
    if (!readAt(fd, h.blocks.data(), h.blocks.size() * sizeof(BlockEntry), fixed))
        return std::nullopt;
    for (std::size_t b = 1; h.ascending && b < h.blocks.size(); ++b)
        if (h.blocks[b].firstKey < h.blocks[b - 1].firstKey)
            return std::nullopt;
    // The header as read must be the header these values write, checksum and all.
    std::vector<unsigned char> whole(static_cast<std::size_t>(h.dataAt));
    if (!readAt(fd, whole.data(), whole.size(), 0) || whole != headerBytes(h))
        return std::nullopt;
    return h;
}

// The rows of a kept file with ascending keys, searched where they lie: the blocks a lookup
// needs are read from the file when first wanted (kept open for that) and checked then.
class KeptRows : public IndexSource {
  public:
    KeptRows(int fd, Header header, std::uint64_t lastPage)
        : fd_(fd),
          header_(std::move(header)),
          lastPage_(lastPage),
          blocks_(header_.blocks.size()),
          state_(header_.blocks.size(), kUnread) {}
    ~KeptRows() override { ::close(fd_); }
    KeptRows(const KeptRows&) = delete;
    KeptRows& operator=(const KeptRows&) = delete;

    std::size_t size() const override { return static_cast<std::size_t>(header_.rows); }

    std::vector<RowLocation> find(std::int64_t key) const override {
        std::vector<RowLocation> out;
        const auto& entries = header_.blocks;
        // The first block whose first key is not below key; a run of key may begin in the block
        // before it.
        std::size_t b = lowerBoundNearLine(entries.size(), key,
                                           [&](std::size_t i) { return entries[i].firstKey; });
        if (b > 0)
            --b;
        for (; b < entries.size(); ++b) {
            const Block* block = this->block(b);
            if (!block)
                return {RowLocation{}};  // no row lies at page 0: the table is read afresh
            const std::vector<std::int64_t>& keys = block->keys;
            std::size_t k =
                lowerBoundNearLine(keys.size(), key, [&](std::size_t i) { return keys[i]; });
            for (; k < keys.size() && keys[k] == key; ++k)
                out.push_back(block->locations[k]);
            if (k < keys.size() || b + 1 == entries.size() || entries[b + 1].firstKey != key)
                break;
        }
        return out;
    }

  private:
    enum State : std::uint8_t { kUnread, kGood, kBad };

    const Block* block(std::size_t b) const {
        if (state_[b] == kUnread) {
            const std::size_t rows = static_cast<std::size_t>(
                std::min<std::uint64_t>(kBlockRows, header_.rows - b * kBlockRows));
            const std::int64_t* next =
                b + 1 < header_.blocks.size() ? &header_.blocks[b + 1].firstKey : nullptr;
            blocks_[b] = readBlock(fd_, header_.dataAt + b * kBlockRows * kRowBytes, rows,
                                   header_.blocks[b], next, true, lastPage_);
            state_[b] = blocks_[b] ? kGood : kBad;
        }
        return blocks_[b].get();
    }

    int fd_;
    Header header_;
    std::uint64_t lastPage_;
    mutable std::vector<std::unique_ptr<Block>> blocks_;
    mutable std::vector<State> state_;
};

bool writeWhole(int fd, const std::vector<unsigned char>& bytes) {
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        put += static_cast<std::size_t>(n);
    }
    return true;
}

// The rows of a kept file whose keys come in no order: read whole, each block checked, and
// hashed as a pass would hash them, at the first lookup (a reading whose statements are answered
// otherwise never reads them).
class HashedKeptRows : public IndexSource {
  public:
    HashedKeptRows(int fd, Header header, std::uint64_t lastPage)
        : fd_(fd), header_(std::move(header)), lastPage_(lastPage) {}
    ~HashedKeptRows() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HashedKeptRows(const HashedKeptRows&) = delete;
    HashedKeptRows& operator=(const HashedKeptRows&) = delete;

    std::size_t size() const override { return static_cast<std::size_t>(header_.rows); }

    std::vector<RowLocation> find(std::int64_t key) const override {
        if (fd_ >= 0)
            build();
        if (!index_)
            return {RowLocation{}};  // no row lies at page 0: the table is read afresh
        return index_->find(key);
    }

  private:
    void build() const {
        try {
            RowIndex index;
            index.reserve(static_cast<std::size_t>(header_.rows));
            bool whole = true;
            for (std::size_t b = 0; whole && b < header_.blocks.size(); ++b) {
                const std::size_t rows = static_cast<std::size_t>(
                    std::min<std::uint64_t>(kBlockRows, header_.rows - b * kBlockRows));
                const auto block = readBlock(fd_, header_.dataAt + b * kBlockRows * kRowBytes, rows,
                                             header_.blocks[b], nullptr, false, lastPage_);
                whole = block != nullptr;
                for (std::size_t i = 0; block && i < rows; ++i)
                    index.add(block->keys[i], block->locations[i]);
            }
            if (whole) {
                index.finish();
                index_ = std::move(index);
            }
        } catch (const std::exception&) {
            index_.reset();
        }
        ::close(fd_);
        fd_ = -1;
    }

    mutable int fd_;
    Header header_;
    std::uint64_t lastPage_;
    mutable std::optional<RowIndex> index_;
};

}  // namespace

std::filesystem::path keptIndexPath(const std::string& hostPath, std::string_view table,
                                    std::string_view column) {
    const std::filesystem::path folder = cacheFolder();
    if (folder.empty())
        return {};
    return folder / (cacheStem(fileIdentity(hostPath)) + "-" + safeName(table) + "." +
                     safeName(column) + ".rows");
}

namespace {

std::optional<RowIndex> load(const std::string& hostPath, const FileStamp& stamp,
                             std::string_view table, std::string_view column) {
    if (!StoreFile::settled(stamp) || stamp.size <= 0)
        return std::nullopt;
    const std::filesystem::path path = keptIndexPath(hostPath, table, column);
    if (path.empty())
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // A table has fewer rows than the store has bytes. No page lies past the file's end (the
    // smallest page is 2 KB).
    const auto storeBytes = static_cast<std::uint64_t>(stamp.size);
    const std::uint64_t lastPage = storeBytes / 2048;
    std::optional<Header> header;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        header = readHeader(fd, static_cast<std::uint64_t>(st.st_size), storeBytes);
    if (!header || !(header->stamp == stamp) || header->table != table ||
        header->column != column || header->identity != fileIdentity(hostPath)) {
        ::close(fd);
        return std::nullopt;
    }
    if (header->ascending)
        return RowIndex(std::make_shared<KeptRows>(fd, std::move(*header), lastPage));

    return RowIndex(std::make_shared<HashedKeptRows>(fd, std::move(*header), lastPage));
}

bool save(const std::string& hostPath, const FileStamp& stamp, std::string_view table,
          std::string_view column, const RowIndex& index) {
    // The pass read the file under a stamp that was settled and is still the file's.
    const auto now = stampOf(hostPath);
    if (index.fromSource() || !StoreFile::settled(stamp) || !now || !(*now == stamp))
        return false;
    const std::filesystem::path path = keptIndexPath(hostPath, table, column);
    if (path.empty())
        return false;
    if (!makeCacheFolder(path.parent_path()).empty())
        return false;

    const std::vector<std::int64_t> keys = index.keys();
    const std::vector<RowLocation>& locations = index.locations();
    Header h;
    h.stamp = stamp;
    h.identity = fileIdentity(hostPath);
    h.table = std::string(table);
    h.column = std::string(column);
    h.rows = keys.size();
    h.ascending = std::is_sorted(keys.begin(), keys.end());
    std::vector<unsigned char> data(keys.size() * kRowBytes);
    for (std::size_t from = 0; from < keys.size(); from += kBlockRows) {
        const std::size_t rows = std::min(kBlockRows, keys.size() - from);
        unsigned char* block = data.data() + from * kRowBytes;
        std::memcpy(block, keys.data() + from, rows * 8);
        unsigned char* places = block + rows * 8;
        for (std::size_t i = 0; i < rows; ++i) {
            std::memcpy(places + i * 6, &locations[from + i].page, 4);
            std::memcpy(places + i * 6 + 4, &locations[from + i].row, 2);
        }
        h.blocks.push_back(BlockEntry{keys[from], checksum(block, rows * kRowBytes)});
    }
    std::vector<unsigned char> bytes = headerBytes(h);
    bytes.insert(bytes.end(), data.begin(), data.end());

    // A name of its own for each writer, renamed over the kept file when whole.
    std::random_device random;
    const std::string temp =
        path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeWhole(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Whatever goes wrong (memory, a file system that throws) is a kept index not taken or not
// written, never a statement that fails.
std::optional<RowIndex> loadKeptIndex(const std::string& hostPath, const FileStamp& stamp,
                                      std::string_view table, std::string_view column) {
    try {
        return load(hostPath, stamp, table, column);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool saveKeptIndex(const std::string& hostPath, const FileStamp& stamp, std::string_view table,
                   std::string_view column, const RowIndex& index) {
    try {
        return save(hostPath, stamp, table, column, index);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace store::mdb
