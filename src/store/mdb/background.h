#pragma once

// The threads the file driver starts for work of its own (row indexes at connecting, tables
// decoded whole), counted so that a test can tell that a process which asked for none got none.
#include <atomic>
#include <cstdint>
#include <functional>

#include <pthread.h>
#include <sched.h>

namespace store::mdb {

inline std::atomic<std::uint64_t>& backgroundThreadsStarted() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

// A thread of such work (counted), joined when it is destroyed. It starts on another processor
// than the one its creator runs on, where the process may use more than one: a new thread was
// queued on its creator's processor, waited there for the creator's time slice to end (3 ms
// here) and then shared that processor with it, the statement that started it running at half
// speed while the other processors stood idle. Once running it may move to any of them.
class BackgroundThread {
  public:
    explicit BackgroundThread(std::function<void()> work);
    ~BackgroundThread();
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    // Whether it started on another processor than its creator's (for tests).
    bool startedElsewhere() const { return elsewhere_; }

  private:
    static void* run(void* self);

    std::function<void()> work_;
    pthread_t thread_{};
    cpu_set_t processors_{};  // its creator's: given back once it runs
    bool elsewhere_ = false;
};

}  // namespace store::mdb
