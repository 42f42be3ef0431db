#include "store/mdb/kept_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

#include "store/ascii.h"
#include "store/mdb/store_file.h"

namespace store::mdb {

namespace {

// The file: a header naming what the index is of, the keys and the locations of the rows in
// table order, and a checksum of all that. Integers little-endian as this machine keeps them;
// a file of another machine fails its checks and is rebuilt.
//   magic[8]  device inode size modifiedNs changedNs (8 bytes each)
//   identity, table, column (each a 4-byte length and its bytes)  rows (8 bytes)
//   rows x key (8 bytes)  rows x (page 4 bytes, row 2 bytes)  checksum (8 bytes)
constexpr char kMagic[8] = {'O', 'R', 'V', 'R', 'O', 'W', 'S', '1'};
constexpr std::size_t kLocationBytes = 6;
constexpr std::size_t kMaxName = 4096;

std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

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

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (const char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return h;
}

std::string identityOf(const std::string& hostPath) {
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(hostPath, ec);
    return ec ? hostPath : canonical.string();
}

std::string safeName(std::string_view text) {
    std::string name(text.substr(0, 64));
    for (char& c : name)
        if (!(ascii::isLetter(c) || ascii::isDigit(c) || c == '.' || c == '_' || c == '-'))
            c = '_';
    return name;
}

std::filesystem::path cacheBase() {
    for (const char* name : {"XDG_CACHE_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        if (value && value[0] == '/')
            return std::string(name) == "HOME" ? std::filesystem::path(value) / ".cache"
                                               : std::filesystem::path(value);
    }
    return {};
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

std::vector<unsigned char> header(const FileStamp& stamp, std::string_view identity,
                                  std::string_view table, std::string_view column,
                                  std::size_t rows) {
    Writer w;
    w.bytes(kMagic, sizeof kMagic);
    w.u64(stamp.device);
    w.u64(stamp.inode);
    w.u64(static_cast<std::uint64_t>(stamp.size));
    w.u64(static_cast<std::uint64_t>(stamp.modifiedNs));
    w.u64(static_cast<std::uint64_t>(stamp.changedNs));
    w.text(identity);
    w.text(table);
    w.text(column);
    w.u64(rows);
    return std::move(w.out());
}

// The whole of a regular file no larger than limit; nullopt when it cannot be read so.
std::optional<std::vector<unsigned char>> readWhole(const std::filesystem::path& path,
                                                    std::uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::vector<unsigned char>> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= limit) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got,
                                      static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got == bytes.size())
            result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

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

}  // namespace

bool settledStamp(const FileStamp& stamp) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return false;
    const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return nowNs - stamp.changedNs > StoreFile::kSettleNs;
}

std::filesystem::path keptIndexPath(const std::string& hostPath, std::string_view table,
                                    std::string_view column) {
    const std::filesystem::path base = cacheBase();
    if (base.empty())
        return {};
    const std::string identity = identityOf(hostPath);
    std::string store = safeName(std::filesystem::path(identity).filename().string());
    if (store.empty())
        store = "store";
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(identity)));
    return base / "orvane-viewer" /
           (store + "-" + hash + "-" + safeName(table) + "." + safeName(column) + ".rows");
}

std::optional<RowIndex> loadKeptIndex(const std::string& hostPath, const FileStamp& stamp,
                                      std::string_view table, std::string_view column) {
    if (!settledStamp(stamp) || stamp.size <= 0)
        return std::nullopt;
    const std::filesystem::path path = keptIndexPath(hostPath, table, column);
    if (path.empty())
        return std::nullopt;
    // A table has fewer rows than the store has bytes; a row's entry takes 14 bytes.
    const auto storeBytes = static_cast<std::uint64_t>(stamp.size);
    const auto file = readWhole(path, 4 * kMaxName + 128 + storeBytes * 14);
    if (!file || file->size() < sizeof kMagic + 8)
        return std::nullopt;
    const std::vector<unsigned char>& bytes = *file;
    const std::size_t body = bytes.size() - 8;
    if (checksum(bytes.data(), body) != load64(bytes.data() + body))
        return std::nullopt;

    Reader r(bytes.data(), body);
    char magic[sizeof kMagic];
    FileStamp kept;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::uint64_t changed = 0;
    std::string identity;
    std::string keptTable;
    std::string keptColumn;
    std::uint64_t rows = 0;
    if (!r.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        !r.u64(kept.device) || !r.u64(kept.inode) || !r.u64(size) || !r.u64(modified) ||
        !r.u64(changed) || !r.text(identity) || !r.text(keptTable) || !r.text(keptColumn) ||
        !r.u64(rows))
        return std::nullopt;
    kept.size = static_cast<std::int64_t>(size);
    kept.modifiedNs = static_cast<std::int64_t>(modified);
    kept.changedNs = static_cast<std::int64_t>(changed);
    if (!(kept == stamp) || keptTable != table || keptColumn != column ||
        identity != identityOf(hostPath) || rows > storeBytes ||
        body - r.at() != rows * (8 + kLocationBytes))
        return std::nullopt;

    // No page lies beyond the file's end (the smallest page is 2 KB); each row is checked when
    // it is read.
    const auto lastPage = static_cast<std::uint64_t>(stamp.size) / 2048;
    const unsigned char* keys = bytes.data() + r.at();
    const unsigned char* places = keys + rows * 8;
    RowIndex index;
    index.reserve(static_cast<std::size_t>(rows));
    for (std::size_t i = 0; i < rows; ++i) {
        std::int64_t key = 0;
        std::memcpy(&key, keys + i * 8, sizeof key);
        RowLocation at;
        std::memcpy(&at.page, places + i * kLocationBytes, sizeof at.page);
        std::memcpy(&at.row, places + i * kLocationBytes + 4, sizeof at.row);
        if (at.page == 0 || at.page >= lastPage)
            return std::nullopt;
        index.add(key, at);
    }
    index.finish();
    return index;
}

bool saveKeptIndex(const std::string& hostPath, const FileStamp& stamp, std::string_view table,
                   std::string_view column, const RowIndex& index) {
    // The pass read the file under a stamp that was settled and is still the file's.
    const auto now = stampOf(hostPath);
    if (!settledStamp(stamp) || !now || !(*now == stamp))
        return false;
    const std::filesystem::path path = keptIndexPath(hostPath, table, column);
    if (path.empty())
        return false;
    const std::filesystem::path folder = path.parent_path();
    // Folders made here are private; an existing cache folder above is the user's own.
    if (::mkdir(folder.parent_path().c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    std::vector<unsigned char> bytes =
        header(stamp, identityOf(hostPath), table, column, index.size());
    const std::vector<std::int64_t> keys = index.keys();
    const auto keyBytes = reinterpret_cast<const unsigned char*>(keys.data());
    bytes.insert(bytes.end(), keyBytes, keyBytes + keys.size() * sizeof(std::int64_t));
    for (const RowLocation& at : index.locations()) {
        unsigned char place[kLocationBytes];
        std::memcpy(place, &at.page, sizeof at.page);
        std::memcpy(place + 4, &at.row, sizeof at.row);
        bytes.insert(bytes.end(), place, place + kLocationBytes);
    }
    const std::uint64_t sum = checksum(bytes.data(), bytes.size());
    const auto sumBytes = reinterpret_cast<const unsigned char*>(&sum);
    bytes.insert(bytes.end(), sumBytes, sumBytes + sizeof sum);

    // A name of its own for each writer, renamed over the kept file when whole.
    std::random_device random;
    const std::string temp = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                             std::to_string(random());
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

}  // namespace store::mdb
