#pragma once

// Row indexes built right after connecting, on a thread of their own, so that the first text a
// person opens does not wait for a pass over its table. The thread reads the file through a
// reading of its own (libmdb handles are not shared between threads) and hands each index
// over only to a reading of the file under the same stamp; an index found wrong later is
// caught as any index is (each row it leads to must hold its key). An index kept by a command
// under the same stamp is taken instead of the pass (kept_index.h).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "store/mdb/background.h"
#include "store/mdb/file_stamp.h"
#include "store/mdb/jet_table.h"
#include "store/mdb/row_index.h"

namespace store::mdb {

class IndexBuilder {
  public:
    // Starts indexing column (by name, an integer column) of every table with a memo column, in
    // the file at hostPath whose stamp is stamp. The thread calls beforeTable, when given, with
    // each table's name as it begins on it (for tests, to hold it there).
    IndexBuilder(std::string hostPath, std::string shownPath, FileStamp stamp, std::string column,
                 std::function<void(const std::string&)> beforeTable = {});
    // Stops the thread at its next row and waits for it.
    ~IndexBuilder();
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    // What take() hands over for a table: the thread's index, or the table left to the caller to
    // index in a pass of its own (the thread has not reached it and now never will, could not
    // read it, or has handed its index over already); neither for another column or stamp, or a
    // table the thread does not index.
    struct Taken {
        std::optional<RowIndex> index;
        bool leftToCaller = false;
    };
    // For a reading under stamp of the table and its column (names as the catalog has them);
    // waits while the thread is at work on that table. Each index is handed over once.
    Taken take(const JetTable& table, std::size_t column, const FileStamp& stamp);

    // Waits until the thread has done all it will.
    void wait();

    // Whether the thread indexes this column of the table: an integer column named as asked, in
    // a table with a memo column.
    bool indexes(const JetTable& table, std::size_t column) const;

  private:
    void run(const std::string& hostPath, const std::string& shownPath);
    bool claim(const std::string& table);  // false when the caller has taken it over
    void publish(const std::string& table, std::optional<RowIndex> index);

    std::string column_;
    FileStamp stamp_;
    std::function<void(const std::string&)> beforeTable_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, RowIndex> done_;
    std::set<std::string> claimed_;  // left to the caller, or handed over
    std::string current_;            // the table being indexed
    bool finished_ = false;
    std::unique_ptr<BackgroundThread> thread_;  // last: stopped first
};

}  // namespace store::mdb
