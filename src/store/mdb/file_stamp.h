#pragma once

// What the file system says about a file, to tell whether it changed since it was read.
#include <cstdint>
#include <optional>
#include <string>

namespace store::mdb {

// Identity (device and inode: a file renamed over the path is another file), size, and the
// modification and status-change times in nanoseconds. Every write changes the status-change
// time, and so does setting the modification time back, which no program can undo. What stays
// unseen: writes that land in the same tick of the kernel's file clock as the stamp was taken
// (a few milliseconds), and file systems whose times are coarse or cached (network shares).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path, or nullopt when it cannot be stat'ed.
std::optional<FileStamp> stampOf(const std::string& path);

}  // namespace store::mdb
