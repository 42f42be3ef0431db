/*
 * Reduces one stat of a path to a stamp, so that two looks at a file can be compared by plain
 * equality.
 */
#include "store/mdb/file_stamp.h"

#include <sys/stat.h>

namespace store::mdb {

namespace {

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so the stamp is that of the target.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim),
                     nanoseconds(st.st_ctim)};
}

}  // namespace store::mdb
