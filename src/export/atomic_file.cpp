// Whole-or-nothing files; see atomic_file.h.
#include "export/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace exporting {

namespace {

// AtomicFile gathers smaller writes up to this many bytes (1048576) before it calls the system.
constexpr std::size_t kBufferSize = 1 << 20;

// Whether a file system may lack O_TMPFILE, or the kernel (nameless files then go by name).
std::atomic<bool> tmpfileUnsupported{false};
// Whether linking an open file by its descriptor alone is refused (before Linux 6.10 it needs
// CAP_DAC_READ_SEARCH); /proc/self/fd then names it.
std::atomic<bool> emptyPathRefused{false};
// Numbers the temporary names, so that two pending files never share one.
std::atomic<unsigned long long> temporaries{0};

// All of `bytes` to fd; false with errno set when it cannot.
bool writeAll(int fd, std::string_view bytes) {
    // write() may take fewer bytes than asked, so the loop goes on from the count done; an
    // interrupted call is repeated from the same place.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Gives the open file `fd` the name `name` in the folder `dirFd`; -1 with errno as linkat.
int linkOpenFile(int fd, int dirFd, const std::string& name) {
    if (!emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        // Other errors go back untouched, since place() looks for EEXIST in errno. The two tested
        // here lead to the /proc path, for this call and all later ones.
        if (errno != ENOENT && errno != EPERM)
            return -1;
        emptyPathRefused.store(true, std::memory_order_relaxed);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW the link itself would be the
    // source instead of the open file.
    return ::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
}

}  // namespace

// Reads errno, so call it before any close or unlink that could change it.
std::string errnoMessage(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

void setNamelessPendingFiles(bool nameless) {
    tmpfileUnsupported.store(!nameless);
}

Folder::Folder(std::string path) : path_(std::move(path)) {
    // O_PATH gives a descriptor that serves as the base of the *at calls and needs no read
    // permission on the folder.
    fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        throw OutputError(errnoMessage(path_));
}

Folder::~Folder() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Leaves one of two states: a nameless file with fd_ open and named_ false, or a named one with
// fd_ closed and named_ true. Only the address of tmp is kept, so that Folder must outlive this
// object.
PendingFile::PendingFile(const Folder& tmp, std::string tempName, std::string_view bytes,
                         std::optional<std::time_t> mtime, const std::string& finalPath)
    : tmp_(&tmp), tempName_(std::move(tempName)) {
    tempName_ += ',';
    tempName_ += std::to_string(temporaries.fetch_add(1, std::memory_order_relaxed));
    if (!tmpfileUnsupported.load(std::memory_order_relaxed)) {
        fd_ = ::openat(tmp.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        // These two errors mean that O_TMPFILE is not supported, and switch this and later files
        // to names. Any other error, such as EACCES, is thrown below.
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR))
            tmpfileUnsupported.store(true, std::memory_order_relaxed);
    }
    if (fd_ < 0 && tmpfileUnsupported.load(std::memory_order_relaxed)) {
        fd_ = ::openat(tmp.fd(), tempName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        named_ = fd_ >= 0;
    }
    if (fd_ < 0)
        throw OutputError(errnoMessage(tmp.path() + "/" + tempName_));
    if (!writeAll(fd_, bytes)) {
        // The message is built before discard() can change errno. The cleanup is done by hand
        // because a constructor that throws runs no destructor.
        const std::string message = errnoMessage(finalPath);
        discard();
        throw OutputError(message);
    }
    if (mtime) {
        const struct timespec times[2] = {{*mtime, 0}, {*mtime, 0}};
        ::futimens(fd_, times);
    }
    if (named_) {
        // Closed now, so that a failure of the last writes is seen before the file is named.
        const int rc = ::close(fd_);
        // Cleared before the result is checked, so that discard() does not close the descriptor a
        // second time.
        fd_ = -1;
        if (rc != 0) {
            const std::string message = errnoMessage(finalPath);
            discard();
            throw OutputError(message);
        }
    }
}

PendingFile::~PendingFile() {
    discard();
}

// The source is left without descriptor or name, so its destructor neither closes nor unlinks what
// now belongs here.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : tmp_(other.tmp_),
      tempName_(std::move(other.tempName_)),
      fd_(std::exchange(other.fd_, -1)),
      named_(std::exchange(other.named_, false)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        discard();
        tmp_ = other.tmp_;
        tempName_ = std::move(other.tempName_);
        fd_ = std::exchange(other.fd_, -1);
        named_ = std::exchange(other.named_, false);
    }
    return *this;
}

// Can be called repeatedly. Closing a file that never got a name frees it; one already linked by
// place() stays under its final name.
void PendingFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (named_) {
        ::unlinkat(tmp_->fd(), tempName_.c_str(), 0);
        named_ = false;
    }
}

void PendingFile::place(const Folder& folder, const std::string& name, bool replace) {
    const std::string finalPath = folder.path() + "/" + name;
    const auto fail = [&] {
        const std::string message = errnoMessage(finalPath);
        discard();
        throw OutputError(message);
    };
    if (!named_) {
        // Neither a descriptor nor a temporary name is left: the file was already placed,
        // discarded or moved from.
        if (fd_ < 0)
            throw OutputError(finalPath + ": placed twice");
        // A link fails when the name exists, so nothing is ever overwritten.
        if (linkOpenFile(fd_, folder.fd(), name) == 0) {
            discard();
            return;
        }
        if (errno != EEXIST || !replace)
            fail();
        // Replacing: the file is named in tmp/ first and renamed over the old one.
        ::unlinkat(tmp_->fd(), tempName_.c_str(), 0);
        // A link cannot replace an existing name but a rename can, hence the detour. A leftover
        // under the temporary name would make this link fail, so it is removed first.
        if (linkOpenFile(fd_, tmp_->fd(), tempName_) != 0)
            fail();
        named_ = true;
        ::close(fd_);
        fd_ = -1;
    }
    int rc = 0;
    if (replace) {
        rc = ::renameat(tmp_->fd(), tempName_.c_str(), folder.fd(), name.c_str());
    } else {
        rc =
            ::renameat2(tmp_->fd(), tempName_.c_str(), folder.fd(), name.c_str(), RENAME_NOREPLACE);
        // The file system or the kernel lacks RENAME_NOREPLACE. A hard link also fails on an
        // existing name; the temporary name goes only once the link stands.
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            rc = ::linkat(tmp_->fd(), tempName_.c_str(), folder.fd(), name.c_str(), 0);
            if (rc == 0)
                ::unlinkat(tmp_->fd(), tempName_.c_str(), 0);
        }
    }
    if (rc != 0)
        fail();
    // The temporary name is gone, so discard() must not unlink it any more.
    named_ = false;
}

void makeFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec)
        throw OutputError(path + ": " + ec.message());
}

// "/a/b.txt" gives "/a/.b.txt.tmp-", to which the constructor adds the process number. Staying in
// the same folder keeps the final rename within one file system.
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

// Does nothing once fd_ is -1, so the destructor leaves a committed file alone.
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
    // With 600000 bytes buffered and 500000 arriving, the sum passes 1048576, so the old bytes go
    // out first and order is kept.
    if (buffer_.size() + bytes.size() > kBufferSize)
        flush();
    if (bytes.size() >= kBufferSize) {
        // Overwrites nothing: had even one byte been buffered, the sum above would have passed the
        // limit and flushed it.
        buffer_.assign(bytes);
        flush();
    } else {
        buffer_.append(bytes);
    }
}

// The steps run in this order so that the final name appears only on a file that is fully written,
// closed and dated.
void AtomicFile::commit(std::optional<std::time_t> mtime, bool replace) {
    flush();
    if (::close(fd_) != 0) {
        // With fd_ at -1 discard() no longer removes the temporary file, so each failure from here
        // on unlinks it itself.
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
