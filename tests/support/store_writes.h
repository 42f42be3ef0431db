#pragma once

// A test store written again the ways the host program writes it, for the tests of a store that
// changes under the reader (gtest assertions: include in test sources only).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "jet/jet_writer.h"
#include "support/fixtures.h"

namespace testsupport {

enum class Write { RenamedOver, InPlace, InPlaceTimesSetBack };

inline std::string bytesOf(const jet::Database& db) {
    TempDir tmp;
    jet::writeDatabase(db, tmp.file("new.mdb"));
    std::ifstream in(tmp.file("new.mdb"), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes db at path the way the host might: a new file renamed over the old one, or the old
// file's own bytes rewritten (same inode), optionally with its access and modification times
// put back as they were.
inline void rewrite(const jet::Database& db, const std::string& path, Write how) {
    if (how == Write::RenamedOver) {
        jet::writeDatabase(db, path);
        return;
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string bytes = bytesOf(db);
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    if (how == Write::InPlaceTimesSetBack) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
}

}  // namespace testsupport
