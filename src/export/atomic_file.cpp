// Whole-or-nothing files; see atomic_file.h.
#include "export/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace exporting {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
}

std::string errnoMessage(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

void makeFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec)
        throw OutputError(path + ": " + ec.message());
}

std::string AtomicFile::tempPrefix(const std::string& finalPath) {
    const std::filesystem::path p(finalPath);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + string.
    std::string name = ".";
    name += p.filename().string();
    name += ".tmp-";
    return (p.parent_path() / name).string();
}

AtomicFile::AtomicFile(const std::string& finalPath)
    : AtomicFile(tempPrefix(finalPath) + std::to_string(::getpid()), finalPath) {}

AtomicFile::AtomicFile(std::string tempPath, std::string finalPath)
    : temp_(std::move(tempPath)), final_(std::move(finalPath)) {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw OutputError(errnoMessage(temp_));
    buffer_.reserve(kBufferSize);
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }
}

void AtomicFile::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const std::string message = errnoMessage(final_);
            discard();
            throw OutputError(message);
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0)
        throw OutputError(final_ + ": written after it was closed");
    size_ += bytes.size();
    if (buffer_.size() + bytes.size() > kBufferSize)
        flush();
    if (bytes.size() >= kBufferSize) {
        buffer_.assign(bytes);
        flush();
    } else {
        buffer_.append(bytes);
    }
}

void AtomicFile::commit(std::optional<std::time_t> mtime, bool replace) {
    flush();
    if (::close(fd_) != 0) {
        fd_ = -1;
        const std::string message = errnoMessage(final_);
        ::unlink(temp_.c_str());
        throw OutputError(message);
    }
    fd_ = -1;
    if (mtime) {
        const struct timespec times[2] = {{*mtime, 0}, {*mtime, 0}};
        ::utimensat(AT_FDCWD, temp_.c_str(), times, 0);
    }
    int rc = 0;
    if (replace) {
        rc = ::rename(temp_.c_str(), final_.c_str());
    } else {
        // Fails when the final name exists, so nothing is ever overwritten; where the file
        // system cannot rename so, a hard link does the same.
        rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            rc = ::link(temp_.c_str(), final_.c_str());
            if (rc == 0)
                ::unlink(temp_.c_str());
        }
    }
    if (rc != 0) {
        const std::string message = errnoMessage(final_);
        ::unlink(temp_.c_str());
        throw OutputError(message);
    }
}

}  // namespace exporting
