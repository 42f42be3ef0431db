#pragma once

// Messages of an export built ahead of the writer on worker threads. The store is read on the
// calling thread only (a reader and its queries belong to one thread); the building (MIME and
// charsets, the costly part) runs on up to `builders` threads, and results come back in the
// order asked for. Nothing outlives the object: destroying it drops the work not begun and
// waits for the work under way.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "export/store_reader.h"
#include "mail/outgoing_message.h"

namespace exporting {

// A built message, or why it could not be had.
struct BuiltMessage {
    std::optional<mail::OutgoingMessage> message;
    std::string error;
};

// Builders for an export on this machine: 1 (on the calling thread) up to 4.
unsigned defaultBuilders();

class BuildAhead {
  public:
    using Build = std::function<mail::OutgoingMessage(std::optional<std::string> text,
                                                      const MessageEntry& message)>;

    // `wanted`: the messages to build, in the order next() gives them; they must outlive this.
    BuildAhead(StoreReader& reader, std::vector<const MessageEntry*> wanted, unsigned builders,
               Build build);
    ~BuildAhead();
    BuildAhead(const BuildAhead&) = delete;
    BuildAhead& operator=(const BuildAhead&) = delete;

    // The next wanted message, built.
    BuiltMessage next();

  private:
    void topUp();
    void work();

    struct Slot {
        std::future<mail::OutgoingMessage> built;
        std::string readError;  // the text could not be read: no build
    };

    StoreReader& reader_;
    std::vector<const MessageEntry*> wanted_;
    Build build_;
    std::size_t read_ = 0;  // wanted messages read and handed on so far
    std::deque<Slot> slots_;
    std::size_t window_;

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<mail::OutgoingMessage()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace exporting
