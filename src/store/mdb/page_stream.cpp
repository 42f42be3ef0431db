#include "store/mdb/page_stream.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace store::mdb {

class PageFile {
  public:
    PageFile(int fd, off64_t size, std::size_t pageSize) : fd(fd), size(size), buffer(pageSize) {}

    // The system call itself: pread is a cancellation point, and glibc's wrapper turns
    // asynchronous cancellation on and off around each call (no thread here is cancelled).
    ssize_t readAt(off64_t at, void* to, std::size_t n) const {
        for (;;) {
            const auto got = static_cast<ssize_t>(::syscall(SYS_pread64, fd, to, n, at));
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }

    int fd;
    off64_t size;
    off64_t position = 0;
    std::vector<char> buffer;  // stdio's, of one page
};

namespace {

// The streams made here, for pageFileOf.
std::mutex gStreamsMutex;
std::unordered_map<std::FILE*, PageFile*> gStreams;

ssize_t readPages(void* cookie, char* buffer, std::size_t size) {
    auto* f = static_cast<PageFile*>(cookie);
    const ssize_t n = f->readAt(f->position, buffer, size);
    if (n > 0)
        f->position += n;
    return n;
}

int seekPages(void* cookie, off64_t* offset, int whence) {
    auto* f = static_cast<PageFile*>(cookie);
    off64_t base = 0;
    switch (whence) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = f->position;
            break;
        case SEEK_END:
            base = f->size;
            break;
        default:
            errno = EINVAL;
            return -1;
    }
    if (*offset < -base) {
        errno = EINVAL;
        return -1;
    }
    f->position = base + *offset;
    *offset = f->position;
    return 0;
}

int closePages(void* cookie) {
    auto* f = static_cast<PageFile*>(cookie);
    {
        const std::lock_guard lock(gStreamsMutex);
        std::erase_if(gStreams, [&](const auto& entry) { return entry.second == f; });
    }
    const int rc = ::close(f->fd);
    delete f;
    return rc;
}

}  // namespace

std::FILE* openPageStream(int fd, std::uint64_t size, std::size_t pageSize) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    PageFile* f = nullptr;
    try {
        f = new PageFile(own, static_cast<off64_t>(size), pageSize);
    } catch (const std::bad_alloc&) {
        ::close(own);
        return nullptr;
    }
    const cookie_io_functions_t io{readPages, nullptr, seekPages, closePages};
    std::FILE* stream = ::fopencookie(f, "r", io);
    if (!stream) {
        ::close(own);
        delete f;
        return nullptr;
    }
    // A buffer of exactly one page (given, or stdio picks its own size and reads two pages at a
    // time): reads of a whole page then go past it straight to one pread (unbuffered, stdio
    // would read a byte at a time).
    std::setvbuf(stream, f->buffer.data(), _IOFBF, pageSize);
    const std::lock_guard lock(gStreamsMutex);
    gStreams[stream] = f;
    return stream;
}

PageFile* pageFileOf(std::FILE* stream) {
    const std::lock_guard lock(gStreamsMutex);
    const auto it = gStreams.find(stream);
    return it == gStreams.end() ? nullptr : it->second;
}

long readFromFile(PageFile& file, std::uint64_t offset, void* to, std::size_t n) {
    return file.readAt(static_cast<off64_t>(offset), to, n);
}

bool readWholePage(PageFile& file, std::uint64_t page, std::size_t pageSize, void* to) {
    const std::uint64_t offset = page * pageSize;
    if (offset > static_cast<std::uint64_t>(file.size))
        return false;
    const ssize_t n = file.readAt(static_cast<off64_t>(offset), to, pageSize);
    if (n < 0)
        return false;
    std::memset(static_cast<char*>(to) + n, 0, pageSize - static_cast<std::size_t>(n));
    return true;
}

}  // namespace store::mdb
