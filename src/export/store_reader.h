#pragma once

// What an export (and the command line's listings) reads of the mail store: the folder list,
// each folder's messages newest first, and a message's text, through the same statements the
// viewer runs. Reads only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/query.h"
#include "store/value.h"

namespace store {
class Database;
}

namespace exporting {

struct FolderEntry {
    std::int64_t folderNo = 0;
    std::string name;
};

// One row of a message list, as the grid shows it.
struct MessageEntry {
    std::int64_t dataNo = 0;
    std::int64_t dataType = 0;
    std::string subject;   // DataTitle
    std::string userId;    // UserID
    std::string userName;  // UserName
    std::optional<store::DateTime> dataTime;
    bool isRead = false;
};

class StoreReader {
  public:
    // Reads the store version as the viewer does (-1 when it cannot be read).
    explicit StoreReader(store::Database& db);

    double version() const { return version_; }

    // The folders of the cabinet in the folder box's order.
    std::vector<FolderEntry> folders();
    // The first folder whose name is exactly `nameOrNumber`, else the one whose number it is.
    std::optional<FolderEntry> findFolder(const std::string& nameOrNumber);
    // A folder's messages, newest first; only the unread ones when unreadOnly.
    std::vector<MessageEntry> messages(std::int64_t folderNo, bool unreadOnly = false);
    // The same messages handed to visit one by one as they are read, without a list of them
    // (for printing many); the rows stay with the reader until its next statement.
    void visitMessages(std::int64_t folderNo, bool unreadOnly,
                       const std::function<void(const MessageEntry&)>& visit);
    // The message's text from the table its kind and the store version select: nullopt for a
    // kind without a text table or without a text row. EDBEngineError when it cannot be read.
    std::optional<std::string> text(const MessageEntry& message);

  private:
    void openMessages(std::int64_t folderNo, bool unreadOnly);
    store::Database& db_;
    store::Query query_;
    double version_ = 0;
};

}  // namespace exporting
