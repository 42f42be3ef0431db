#pragma once

// Messages of an export built ahead of the writer on worker threads. The store is read on the
// calling thread only (a reader and its queries belong to one thread); the building (MIME and
// charsets, the costly part) and what the format makes of a message before it takes its place
// (an mbox entry, a Maildir file with no name yet) run on up to `builders` threads, and the
// results come back in the order asked for. Nothing outlives the object: destroying it drops
// the work not begun and waits for the work under way.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "export/atomic_file.h"
#include "export/store_reader.h"

namespace exporting {

// A message made ready, or why it could not be had.
template <class T>
struct BuiltMessage {
    std::optional<T> message;
    std::string error;
};

// Builders for an export: one per core this process may use (1: the calling thread), at most 4.
unsigned defaultBuilders();

template <class T>
class BuildAhead {
  public:
    // Makes one message ready from its text (nullopt: none). An OutputError it throws stops
    // the export (next() throws it again); any other exception is the message's own error.
    using Build = std::function<T(std::optional<std::string> text, const MessageEntry& message)>;

    // `wanted`: the messages to build, in the order next() gives them; they must outlive this.
    BuildAhead(StoreReader& reader, std::vector<const MessageEntry*> wanted, unsigned builders,
               Build build)
        : reader_(reader),
          wanted_(std::move(wanted)),
          build_(std::move(build)),
          // A few messages per builder keep them busy while the texts are read; memory stays
          // a handful of messages.
          window_(builders <= 1 ? 1 : 8 * static_cast<std::size_t>(builders)) {
        if (builders <= 1)
            return;
        threads_.reserve(builders);
        for (unsigned i = 0; i < builders; ++i)
            threads_.emplace_back([this] { work(); });
    }

    ~BuildAhead() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            tasks_.clear();
        }
        queued_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    BuildAhead(const BuildAhead&) = delete;
    BuildAhead& operator=(const BuildAhead&) = delete;

    // The next wanted message, made ready. OutputError when the output failed.
    BuiltMessage<T> next() {
        topUp();
        BuiltMessage<T> out;
        if (slots_.empty()) {
            out.error = "no message left to build";
            return out;
        }
        const std::unique_ptr<Job> job = std::move(slots_.front());
        slots_.pop_front();
        if (!job->readError.empty()) {
            out.error = std::move(job->readError);
        } else {
            awaitJob(*job);
            if (job->error) {
                try {
                    std::rethrow_exception(job->error);
                } catch (const OutputError&) {
                    throw;
                } catch (const std::exception& e) {
                    out.error = e.what();
                } catch (...) {
                    out.error = "the message could not be built";
                }
            } else {
                out.message = std::move(job->result);
            }
        }
        // Read the following texts while the builders work on what is queued.
        topUp();
        return out;
    }

  private:
    // One wanted message: its text, then what the build made of it. `done` (under mutex_) says
    // that result or error is set.
    struct Job {
        const MessageEntry* message = nullptr;
        std::optional<std::string> text;
        std::string readError;  // the text could not be read: no build
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
    };

    void run(Job& job) {
        try {
            job.result.emplace(build_(std::move(job.text), *job.message));
        } catch (...) {
            job.error = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        job.done = true;
        if (awaited_ == &job)
            finished_.notify_one();
    }

    // Until `job` is done, builds what is queued on this thread too, rather than waiting for
    // the builders (and waking them) while there is work.
    void awaitJob(Job& job) {
        std::unique_lock lock(mutex_);
        while (!job.done) {
            if (!tasks_.empty()) {
                Job* other = tasks_.front();
                tasks_.pop_front();
                lock.unlock();
                run(*other);
                lock.lock();
                continue;
            }
            awaited_ = &job;
            finished_.wait(lock);
            awaited_ = nullptr;
        }
    }

    void work() {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_)
                    return;
                job = tasks_.front();
                tasks_.pop_front();
            }
            run(*job);
        }
    }

    void topUp() {
        while (read_ < wanted_.size() && slots_.size() < window_) {
            auto job = std::make_unique<Job>();
            job->message = wanted_[read_++];
            try {
                job->text = reader_.text(*job->message);
            } catch (const std::exception& e) {
                job->readError = e.what();
                slots_.push_back(std::move(job));
                continue;
            }
            Job& queued = *job;
            slots_.push_back(std::move(job));
            if (threads_.empty()) {
                run(queued);
            } else {
                {
                    std::lock_guard lock(mutex_);
                    tasks_.push_back(&queued);
                }
                queued_.notify_one();
            }
        }
    }

    StoreReader& reader_;
    std::vector<const MessageEntry*> wanted_;
    Build build_;
    std::size_t read_ = 0;                    // wanted messages read and handed on so far
    std::deque<std::unique_ptr<Job>> slots_;  // read, in order, until next() takes them
    std::size_t window_;

    std::mutex mutex_;
    std::condition_variable queued_;    // a job was queued, or stopping_
    std::condition_variable finished_;  // awaited_ is done
    std::deque<Job*> tasks_;            // jobs no thread has begun
    Job* awaited_ = nullptr;            // the job next() waits for
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace exporting
