#pragma once

// The threads the file driver starts for work of its own (row indexes at connecting, tables
// decoded whole), counted so that a test can tell that a process which asked for none got none.
#include <atomic>
#include <cstdint>

namespace store::mdb {

inline std::atomic<std::uint64_t>& backgroundThreadsStarted() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

}  // namespace store::mdb
