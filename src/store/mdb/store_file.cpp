#include "store/mdb/store_file.h"

#include <ctime>

#include "store/errors.h"
#include "store/mdb/kept_index.h"
#include "store/mdb/key_pass.h"

namespace store::mdb {

// Whether the file's last change lies more than a clock tick back on the clock that stamped it.
bool StoreFile::settled(const FileStamp& stamp) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return false;
    const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return nowNs - stamp.changedNs > kSettleNs;
}

StoreFile::StoreFile(std::string hostPath, std::string shownPath, std::string indexColumn)
    : hostPath_(std::move(hostPath)),
      shownPath_(std::move(shownPath)),
      background_(!indexColumn.empty()) {
    readAfresh();
    if (!indexColumn.empty())
        builder_ =
            std::make_unique<IndexBuilder>(hostPath_, shownPath_, stamp_, std::move(indexColumn));
}

void StoreFile::offerIndex(JetTable& table, std::size_t column) {
    if (table.index(column))
        return;
    const std::string& name = table.columns().at(column).name;
    IndexBuilder::Taken taken;
    if (builder_)
        taken = builder_->take(table, column, stamp_);
    std::optional<RowIndex>& index = taken.index;
    if (!index && settled_ && lookedForKept_.insert(table.name() + "." + name).second)
        index = loadKeptIndex(hostPath_, stamp_, table.name(), name);
    if (index) {
        keptIndexes_.insert(table.name() + "." + name);
        table.keepIndex(column, std::move(*index));
        return;
    }
    // A table the thread left to this statement is indexed here in the thread's lean pass (the
    // key column alone) rather than in the statement's own, which makes values of every row:
    // half the work. Damage found is left to the statement's own reading to report.
    if (taken.leftToCaller) {
        try {
            if (auto built = buildRowIndex(table, column, true))
                table.keepIndex(column, std::move(*built));
        } catch (const EDBEngineError&) {
        }
    }
}

void StoreFile::keepBuiltIndex(JetTable& table, std::size_t column) {
    const RowIndex* index = table.index(column);
    const std::string& name = table.columns().at(column).name;
    // Kept by one-off processes only: a session of the viewer writes nothing of its own.
    if (!background_ && settled_ && index && keptIndexes_.insert(table.name() + "." + name).second)
        saveKeptIndex(hostPath_, stamp_, table.name(), name, *index);
}

// The stamp is taken before the file is read: a write after it shows at the next check.
void StoreFile::open(const FileStamp& stamp) {
    decoded_.clear();
    keptIndexes_.clear();
    lookedForKept_.clear();
    auto fresh = std::make_shared<JetFile>(hostPath_, shownPath_);
    file_ = std::move(fresh);
    stamp_ = stamp;
    settled_ = settled(stamp);
    // Only a settled stamp is kept beyond one statement, and with it what is read under it.
    if (background_ && settled_)
        decoded_.readInBackground(hostPath_, shownPath_, stamp_);
    ++generation_;
}

namespace {

std::int64_t monotonicCoarseNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

// The watch is started before the stamp is looked at: what happens after that look shows in
// the watch, what happened before it in the stamp.
bool StoreFile::unchangedSinceChecked() {
    const std::int64_t now = monotonicCoarseNs();
    const bool quiet = watch_ && watch_->quiet();
    if (quiet && now - checkedAt_ < kFullCheckNs)
        return true;
    // Something happened, a look is due, or there is no watch yet. A one-off process, which asks
    // a few statements, stats the path for each: cheaper than setting up a watch.
    if (background_ && (watch_ ? !quiet : !watchTried_)) {
        watch_ = PathWatch::start(hostPath_);
        watchTried_ = true;
    }
    checkedAt_ = now;
    const auto stamp = stampOf(hostPath_);
    return stamp && *stamp == stamp_;
}

std::shared_ptr<JetFile> StoreFile::current() {
    if (!file_ || !settled_ || !unchangedSinceChecked())
        return readAfresh();
    file_->forgetPages();
    kept_ = true;
    return file_;
}

std::shared_ptr<JetFile> StoreFile::reopen() {
    // The file changed where its stamp does not show it: what the thread read may be of the
    // file as it was, and the new reading takes none of it.
    builder_.reset();
    return readAfresh();
}

std::shared_ptr<JetFile> StoreFile::readAfresh() {
    // A file that cannot be stat'ed is opened anyway, for JetFile's report of why.
    const FileStamp stamp = stampOf(hostPath_).value_or(FileStamp{});
    kept_ = false;
    watch_.reset();
    watchTried_ = false;
    file_.reset();
    open(stamp);
    return file_;
}

}  // namespace store::mdb
