#include "export/build_ahead.h"

#include <algorithm>
#include <exception>

namespace exporting {

unsigned defaultBuilders() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 4u);
}

BuildAhead::BuildAhead(StoreReader& reader, std::vector<const MessageEntry*> wanted,
                       unsigned builders, Build build)
    : reader_(reader),
      wanted_(std::move(wanted)),
      build_(std::move(build)),
      // A few messages per builder keep them busy while the texts are read; memory stays a
      // handful of messages.
      window_(builders <= 1 ? 1 : 8 * static_cast<std::size_t>(builders)) {
    if (builders <= 1)
        return;
    threads_.reserve(builders);
    for (unsigned i = 0; i < builders; ++i)
        threads_.emplace_back([this] { work(); });
}

BuildAhead::~BuildAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    ready_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void BuildAhead::work() {
    for (;;) {
        std::packaged_task<mail::OutgoingMessage()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void BuildAhead::topUp() {
    while (read_ < wanted_.size() && slots_.size() < window_) {
        const MessageEntry& m = *wanted_[read_++];
        Slot slot;
        std::optional<std::string> text;
        try {
            text = reader_.text(m);
        } catch (const std::exception& e) {
            slot.readError = e.what();
            slots_.push_back(std::move(slot));
            continue;
        }
        std::packaged_task<mail::OutgoingMessage()> task(
            [this, &m, text = std::move(text)]() mutable { return build_(std::move(text), m); });
        slot.built = task.get_future();
        if (threads_.empty()) {
            task();
        } else {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            ready_.notify_one();
        }
        slots_.push_back(std::move(slot));
    }
}

BuiltMessage BuildAhead::next() {
    topUp();
    BuiltMessage out;
    if (slots_.empty()) {
        out.error = "no message left to build";
        return out;
    }
    Slot slot = std::move(slots_.front());
    slots_.pop_front();
    if (!slot.readError.empty()) {
        out.error = std::move(slot.readError);
    } else {
        try {
            out.message = slot.built.get();
        } catch (const std::exception& e) {
            out.error = e.what();
        }
    }
    // Read the following texts while the builders work on what is queued.
    topUp();
    return out;
}

}  // namespace exporting
