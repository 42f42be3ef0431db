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
                           std::string column)
    : column_(std::move(column)), stamp_(stamp) {
    ++backgroundThreadsStarted();
    thread_ = std::thread(
        [this, host = std::move(hostPath), shown = std::move(shownPath)] { run(host, shown); });
}

IndexBuilder::~IndexBuilder() {
    stop_.store(true);
    thread_.join();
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
            if (!c || table.columns()[*c].type != FieldType::Integer || !hasMemo(table) ||
                !claim(table.name()))
                continue;
            // One kept by a command under this stamp spares the pass (the viewer keeps none of
            // its own: a session writes nothing).
            const std::string& column = table.columns()[*c].name;
            if (auto kept = loadKeptIndex(hostPath, stamp_, table.name(), column)) {
                publish(table.name(), std::move(kept));
                continue;
            }
            auto index = buildRowIndex(table, *c, places,
                                       [&] { return !stop_.load(std::memory_order_relaxed); });
            if (!index)
                break;
            publish(table.name(), std::move(index));
        }
    } catch (const std::exception&) {
        // Damage or a file gone: the statements themselves read and report it.
    }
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

std::optional<RowIndex> IndexBuilder::take(const std::string& table, const std::string& column,
                                           const FileStamp& stamp) {
    if (!ascii::equalsIgnoringCase(column, column_) || !(stamp == stamp_))
        return std::nullopt;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ || current_ != table; });
    auto it = done_.find(table);
    if (it == done_.end()) {
        claimed_.insert(table);
        return std::nullopt;
    }
    RowIndex index = std::move(it->second);
    done_.erase(it);
    return index;
}

}  // namespace store::mdb
