#pragma once

// Tells, without looking the path up again, that nothing has happened to a file or to the way
// its path leads to it: one read of an inotify descriptor that finds nothing is cheaper than a
// stat of the path (which walks every folder of it), and StoreFile asks before each statement.
//
// Watched: the file itself (written, cut short, its times or links changed, moved, removed) and
// each folder on the way to it for its entry of the path (created, removed, renamed over or
// away) and for being moved or removed itself; a symbolic link on the way is followed, and the
// folder holding the link is watched for the link's name, so that a link made to point
// elsewhere shows too. What inotify does not show: writes through a shared mapping, a file
// system mounted over a folder of the path, and writes from another machine to a shared file
// system (only local file systems are watched: elsewhere start() gives nullptr).
#include <memory>
#include <string>
#include <vector>

namespace store::mdb {

class PathWatch {
  public:
    // Starts watching the file at path (absolute); nullptr when it cannot be watched (no
    // inotify descriptor to be had, a path that does not lead to a file, a file system whose
    // changes inotify may not show).
    static std::unique_ptr<PathWatch> start(const std::string& path);
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    // True while nothing has happened to the file or its path since start(). Once false, it
    // stays false: the caller starts a new watch before it looks at the file again.
    bool quiet();

  private:
    struct Folder {
        int wd;
        std::vector<std::string> names;  // the entries of the path in it
    };
    explicit PathWatch(int fd) : fd_(fd) {}
    bool watchFolder(const std::string& folder, const std::string& name);
    bool relevant(int wd, unsigned mask, const char* name) const;

    int fd_;
    int fileWd_ = -1;
    std::vector<Folder> folders_;
    bool spent_ = false;
};

}  // namespace store::mdb
