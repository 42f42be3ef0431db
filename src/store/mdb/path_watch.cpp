/*
 * Tells whether a file, or any step of the path that leads to it, may have changed since the watch
 * was set up. start walks an absolute path part by part, following symbolic links itself, and puts
 * an inotify watch on each folder it looks a name up in, then one on the file. quiet drains the
 * queued events and judges each by relevant; one that matters sets spent_ for good, after which a
 * new watch has to be started.
 */
#include "store/mdb/path_watch.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

namespace store::mdb {

namespace {

constexpr unsigned kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr unsigned kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF;
// The kernel sends IN_IGNORED and IN_UNMOUNT unasked, so they are missing from the masks above.
constexpr unsigned kSelfEvents = IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT;
constexpr int kMaxLinks = 40;  // as the kernel follows them

// File systems whose every change on this machine passes the kernel's notification: local ones.
bool local(const std::string& path) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// Empty parts are dropped, so "/a//b/" gives a and b. With front set they go before the parts
// still waiting, in their own order.
void appendParts(const std::string& path, std::deque<std::string>& parts, bool front) {
    std::deque<std::string> found;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            found.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    parts.insert(front ? parts.begin() : parts.end(), found.begin(), found.end());
}

}  // namespace

std::unique_ptr<PathWatch> PathWatch::start(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return nullptr;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // From here the object owns fd, and each early return closes it through the destructor.
    std::unique_ptr<PathWatch> watch(new PathWatch(fd));
    std::deque<std::string> parts;
    appendParts(path, parts, false);
    std::string resolved;  // "" is the root
    int links = 0;
    struct stat st {};
    bool file = false;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            // Links are already followed in resolved, so cutting its last part gives the real
            // parent: "/a/b" becomes "/a", and the root stays the root.
            resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
            continue;
        }
        const std::string folder = resolved.empty() ? "/" : resolved;
        // The folder is watched before the name is looked up, so a swap made after the lookup
        // still leaves an event. The file system is checked at each step because another may be
        // mounted at any folder.
        if (!local(folder) || !watch->watchFolder(folder, part))
            return nullptr;
        const std::string next = resolved + "/" + part;
        if (::lstat(next.c_str(), &st) != 0)
            return nullptr;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
            // A target that fills the buffer may have been cut short, so it is refused.
            if (++links > kMaxLinks || n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
                return nullptr;
            const std::string to(target, static_cast<std::size_t>(n));
            if (to.front() == '/')
                resolved.clear();
            // The target's parts are walked like the rest, so its folders are watched too: with
            // /a/l linking to "f/g", "/a/l/x" goes on as f, g, x from /a.
            appendParts(to, parts, true);
            continue;
        }
        file = S_ISREG(st.st_mode);
        if (!parts.empty() && !S_ISDIR(st.st_mode))
            return nullptr;
        resolved = next;
    }
    if (!file || !local(resolved))
        return nullptr;
    // A write made before this watch exists leaves no event, so contents to be vouched for by
    // quiet must be read after start returns.
    watch->fileWd_ = ::inotify_add_watch(fd, resolved.c_str(), kFileEvents | IN_DONT_FOLLOW);
    if (watch->fileWd_ < 0)
        return nullptr;
    return watch;
}

PathWatch::~PathWatch() {
    ::close(fd_);
}

// One watch per folder (the kernel gives a folder watched twice the same descriptor).
bool PathWatch::watchFolder(const std::string& folder, const std::string& name) {
    const int wd =
        ::inotify_add_watch(fd_, folder.c_str(), kFolderEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0)
        return false;
    const auto it =
        std::find_if(folders_.begin(), folders_.end(), [&](const Folder& f) { return f.wd == wd; });
    // A folder passed twice, as when /a/l links to /a/f, collects both names under one descriptor.
    if (it == folders_.end())
        folders_.push_back(Folder{wd, {name}});
    else
        it->names.push_back(name);
    return true;
}

// Whether an event says something about the file or its path: anything about the file, a
// folder moved or removed, an entry of the path in a folder (not its other entries), an event
// lost.
bool PathWatch::relevant(int wd, unsigned mask, const char* name) const {
    // An overflow event carries no folder's descriptor, so it is tested before the lookup.
    if ((mask & IN_Q_OVERFLOW) || wd == fileWd_)
        return true;
    const auto it =
        std::find_if(folders_.begin(), folders_.end(), [&](const Folder& f) { return f.wd == wd; });
    // An unknown descriptor counts as a change: a needless reload is the cheaper mistake.
    if (it == folders_.end() || (mask & kSelfEvents))
        return true;
    return std::find(it->names.begin(), it->names.end(), name) != it->names.end();
}

bool PathWatch::quiet() {
    alignas(inotify_event) char buffer[4096];
    while (!spent_) {
        // The system call itself, as page_stream.cpp reads pages: no cancellation point.
        const auto n = static_cast<ssize_t>(::syscall(SYS_read, fd_, buffer, sizeof buffer));
        if (n < 0 && errno == EINTR)
            continue;
        // An empty queue is the only way to true; any other failure, or a read of nothing, spends
        // the watch.
        if (n < 0 && errno == EAGAIN)
            return true;
        if (n <= 0) {
            spent_ = true;
            break;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = event.len > 0 ? buffer + at + sizeof event : "";
            if (relevant(event.wd, event.mask, name))
                spent_ = true;
            // Events vary in length: the name, padded with zeros, follows the fixed part and len
            // counts the padding.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return false;
}

}  // namespace store::mdb
