#include "store/mdb/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace store::mdb {

namespace {

// The copy under way on this thread: the bytes it reads, and whether one of its pages was
// found gone. Plain data, so that the signal handler can use it.
struct Guard {
    const char* begin;
    const char* end;
    bool faulted;
};
thread_local Guard tGuard{nullptr, nullptr, false};

struct sigaction gPrevious {};
long gPageSize = 4096;

void onBusError(int sig, siginfo_t* info, void* context) {
    Guard& g = tGuard;
    const auto* at = static_cast<const char*>(info->si_addr);
    if (g.begin != nullptr && at >= g.begin && at < g.end) {
        // Zeros in place of the page the file lost: the copy finishes and is reported failed.
        const auto page =
            reinterpret_cast<std::uintptr_t>(at) & ~static_cast<std::uintptr_t>(gPageSize - 1);
        if (::mmap(reinterpret_cast<void*>(page), static_cast<std::size_t>(gPageSize), PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            g.faulted = true;
            return;
        }
    }
    // Not a copy of ours: what was there before this handler.
    if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
        gPrevious.sa_sigaction(sig, info, context);
        return;
    }
    if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(sig);
        return;
    }
    // The default action: the fault recurs on return and ends the process as it would have.
    ::signal(SIGBUS, SIG_DFL);
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        gPageSize = ::sysconf(_SC_PAGESIZE);
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPrevious);
    });
}

}  // namespace

MappedFile::MappedFile(int fd, std::uint64_t size) : size_(size) {
    if (size == 0 || size > SIZE_MAX / 2)
        return;
    installHandler();
    const auto page = static_cast<std::uint64_t>(gPageSize);
    length_ = static_cast<std::size_t>((size + page - 1) / page * page);
    void* p = ::mmap(nullptr, length_, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return;
    base_ = static_cast<char*>(p);
}

MappedFile::~MappedFile() {
    if (base_ != nullptr)
        ::munmap(base_, length_);
}

ssize_t MappedFile::read(void* to, std::size_t n, std::uint64_t offset) const {
    if (base_ == nullptr || broken_.load(std::memory_order_relaxed)) {
        errno = EIO;
        return -1;
    }
    if (offset >= size_ || n == 0)
        return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    const char* from = base_ + offset;
    Guard& g = tGuard;
    g = Guard{from, from + count, false};
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, count);
    // The handler runs on this thread, between the stores above and the load below.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const bool faulted = g.faulted;
    g = Guard{nullptr, nullptr, false};
    if (faulted) {
        // Pages of zeros stand where the file's were: nothing read from here on is the file.
        broken_.store(true, std::memory_order_relaxed);
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(count);
}

}  // namespace store::mdb
