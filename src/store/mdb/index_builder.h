#pragma once

// Row indexes built right after connecting, on a thread of their own, so that the first text a
// person opens does not wait for a pass over its table. The thread reads the file through a
// reading of its own (libmdb handles are not shared between threads) and hands each index
// over only to a reading of the file under the same stamp; an index found wrong later is
// caught as any index is (each row it leads to must hold its key). An index kept by a command
// under the same stamp is taken instead of the pass (kept_index.h).
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "store/mdb/file_stamp.h"
#include "store/mdb/row_index.h"

namespace store::mdb {

class IndexBuilder {
  public:
    // Starts indexing column (by name, an integer column) of every table with a memo column, in
    // the file at hostPath whose stamp is stamp.
    IndexBuilder(std::string hostPath, std::string shownPath, FileStamp stamp, std::string column);
    // Stops the thread at its next row and waits for it.
    ~IndexBuilder();
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    // The index of column in table (names as the catalog has them) for a reading under stamp;
    // waits when the thread is at work on that table. nullopt when it has none (another column,
    // another stamp, a table it could not read, or has not reached yet: the thread then leaves
    // that table to the caller). Each index is handed over once.
    std::optional<RowIndex> take(const std::string& table, const std::string& column,
                                 const FileStamp& stamp);

    // Waits until the thread has done all it will.
    void wait();

  private:
    void run(const std::string& hostPath, const std::string& shownPath);
    bool claim(const std::string& table);  // false when the caller has taken it over
    void publish(const std::string& table, std::optional<RowIndex> index);

    std::string column_;
    FileStamp stamp_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, RowIndex> done_;
    std::set<std::string> claimed_;  // left to the caller
    std::string current_;            // the table being indexed
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace store::mdb
