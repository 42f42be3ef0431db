/*
 * Builds row indexes on a background thread and hands each over once to the code that reads the
 * tables. The worker claims a table, loads a kept index or makes a pass over the rows, and
 * publishes the result; take() collects it, or marks the table as the caller's so that the worker
 * passes it by. One mutex guards the state both sides share, and waiters are woken whenever the
 * worker lets go of a table.
 */
#include "store/mdb/index_builder.h"

#include <exception>

#include "store/ascii.h"
#include "store/mdb/background.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/kept_index.h"
#include "store/mdb/key_pass.h"
#include "store/mdb/store_file.h"

namespace store::mdb {

namespace {

bool hasMemo(const JetTable& table) {
    for (const JetColumn& c : table.columns())
        if (c.type == FieldType::Memo)
            return true;
    return false;
}

}  // namespace

IndexBuilder::IndexBuilder(std::string hostPath, std::string shownPath, FileStamp stamp,
                           std::string column, std::function<void(const std::string&)> beforeTable)
    : column_(std::move(column)), stamp_(stamp), beforeTable_(std::move(beforeTable)) {
    // Started in the body, once the members that run() uses are initialized.
    thread_ = std::make_unique<BackgroundThread>(
        [this, host = std::move(hostPath), shown = std::move(shownPath)] { run(host, shown); });
}

IndexBuilder::~IndexBuilder() {
    // Set before the reset, which waits for the thread: a pass under way then ends early instead
    // of running through its table.
    stop_.store(true);
    thread_.reset();
}

void IndexBuilder::run(const std::string& hostPath, const std::string& shownPath) {
    try {
        JetFile file(hostPath, shownPath);
        // Where memo values lie is noted only when the file had been quiet a while before this
        // reading began: no write it missed can share the stamp it is handed over under.
        const bool places = StoreFile::settled(stamp_);
        for (const std::string& name : file.tableNames()) {
            if (stop_.load())
                break;
            JetTable& table = file.table(name);
            const auto c = table.findColumn(column_);
            // claim() comes last because it sets current_: skipping a table after that would leave
            // take() waiting for one that is not being indexed.
            if (!c || !indexes(table, *c) || !claim(table.name()))
                continue;
            if (beforeTable_)
                beforeTable_(table.name());
            // One kept by a command under this stamp spares the pass (the viewer keeps none of
            // its own: a session writes nothing).
            const std::string& column = table.columns()[*c].name;
            if (auto kept = loadKeptIndex(hostPath, stamp_, table.name(), column)) {
                publish(table.name(), std::move(kept));
                continue;
            }
            auto index = buildRowIndex(table, *c, places, &stop_);
            // Ends the whole loop, not just this table; current_ is then cleared below instead of
            // by publish().
            if (!index)
                break;
            publish(table.name(), std::move(index));
        }
    } catch (const std::exception&) {
        // Damage or a file gone: the statements themselves read and report it.
    }
    // Reached after an exception too; without it take() and wait() could block forever.
    const std::lock_guard lock(mutex_);
    current_.clear();
    finished_ = true;
    changed_.notify_all();
}

bool IndexBuilder::claim(const std::string& table) {
    const std::lock_guard lock(mutex_);
    if (claimed_.count(table))
        return false;
    current_ = table;
    return true;
}

void IndexBuilder::publish(const std::string& table, std::optional<RowIndex> index) {
    const std::lock_guard lock(mutex_);
    if (index)
        done_.emplace(table, std::move(*index));
    current_.clear();
    changed_.notify_all();
}

void IndexBuilder::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_; });
}

bool IndexBuilder::indexes(const JetTable& table, std::size_t column) const {
    const JetColumn& c = table.columns().at(column);
    return c.type == FieldType::Integer && ascii::equalsIgnoringCase(c.name, column_) &&
           hasMemo(table);
}

IndexBuilder::Taken IndexBuilder::take(const JetTable& table, std::size_t column,
                                       const FileStamp& stamp) {
    if (!indexes(table, column) || !(stamp == stamp_))
        return {};
    const std::string& name = table.name();
    std::unique_lock lock(mutex_);
    // Waits only for the table in progress: while the worker is on B, a call for A returns at
    // once, with A's index if it is done. Claiming under the same lock keeps the worker from
    // starting A afterwards.
    changed_.wait(lock, [&] { return finished_ || current_ != name; });
    claimed_.insert(name);
    auto it = done_.find(name);
    if (it == done_.end())
        return {std::nullopt, true};
    Taken taken{std::move(it->second), false};
    done_.erase(it);
    return taken;
}

}  // namespace store::mdb
