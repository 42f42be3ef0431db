/*
 * Runs one piece of work on a joinable pthread, started away from its creator's processor when the
 * affinity mask allows it. The constructor sets everything the new thread reads before creating
 * it, and the destructor waits for the work to end.
 */
#include "store/mdb/background.h"

#include <cerrno>
#include <exception>
#include <system_error>

namespace store::mdb {

BackgroundThread::BackgroundThread(std::function<void()> work) : work_(std::move(work)) {
    pthread_attr_t attr;
    if (const int failed = pthread_attr_init(&attr); failed != 0)
        throw std::system_error(failed, std::generic_category(), "pthread_attr_init");
    CPU_ZERO(&processors_);
    const int here = sched_getcpu();
    if (here >= 0 && sched_getaffinity(0, sizeof processors_, &processors_) == 0 &&
        CPU_COUNT(&processors_) > 1 && CPU_ISSET(here, &processors_)) {
        // Allowed processors 0, 1 and 2 with the creator on 1 leave 0 and 2.
        cpu_set_t others = processors_;
        CPU_CLR(here, &others);
        elsewhere_ = pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
    }
    int failed = pthread_create(&thread_, &attr, &BackgroundThread::run, this);
    pthread_attr_destroy(&attr);
    if (failed != 0 && elsewhere_) {  // a set of processors it may not have: wherever it may
        // Cleared before the retry, since run reads it as soon as the thread starts.
        elsewhere_ = false;
        failed = pthread_create(&thread_, nullptr, &BackgroundThread::run, this);
    }
    // Throwing here skips the destructor, so no join is tried on a thread that never started.
    if (failed != 0)
        throw std::system_error(failed, std::generic_category(), "pthread_create");
    ++backgroundThreadsStarted();
}

BackgroundThread::~BackgroundThread() {
    pthread_join(thread_, nullptr);
}

void* BackgroundThread::run(void* self) {
    auto* thread = static_cast<BackgroundThread*>(self);
    // Started where it should: from now on the scheduler may place it anywhere again.
    if (thread->elsewhere_)
        pthread_setaffinity_np(pthread_self(), sizeof thread->processors_, &thread->processors_);
    try {
        thread->work_();
    } catch (...) {
        std::terminate();  // as a std::thread does
    }
    return nullptr;
}

}  // namespace store::mdb
