#pragma once

// The store file mapped read-only, up to the size it was checked at, and read only through
// copies that survive the file being cut short under the mapping. A page of a mapping that
// lies past the file's end raises SIGBUS when touched; a copy made here instead finds its
// fault caught (the page is replaced by one of zeros, so the copy completes) and reports the
// bytes as gone, as pread would report a short read. Faults elsewhere go on to whatever
// handled SIGBUS before.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace store::mdb {

class MappedFile {
  public:
    // Maps the first size bytes of the file open at fd (PROT_READ, nothing written through
    // it). valid() is false when it cannot be mapped; the caller reads with pread then.
    MappedFile(int fd, std::uint64_t size);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool valid() const { return base_ != nullptr; }
    std::uint64_t size() const { return size_; }

    // As pread: up to n bytes at offset copied to `to`, their number returned (fewer at the
    // mapped end, 0 past it); -1 (errno EIO) when the file no longer holds them, and what was
    // copied is then not to be used. After one such read every read fails.
    ssize_t read(void* to, std::size_t n, std::uint64_t offset) const;

  private:
    char* base_ = nullptr;
    mutable std::atomic<bool> broken_{false};
    std::uint64_t size_ = 0;
    std::size_t length_ = 0;  // of the mapping, whole pages
};

}  // namespace store::mdb
