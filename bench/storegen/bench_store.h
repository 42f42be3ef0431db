#pragma once

// The benchmark mail store: N messages over 40 folders of cabinet 294, the inbox "受信箱" holding
// 30% of them, texts in the text tables of their kinds, a store of version 4.9. The texts' sizes
// follow one of two mixes (the messages' rows are the same in both):
// - standard: 2 to 5 Received lines, texts of 1 to 20 KB (about 4.3 KB on average, counted in
//   code page 932), as in a store of office mail;
// - short: 1 to 3 Received lines, bodies of 0.1 to 12 KB far more strongly skewed towards the
//   small end (most a line or two, about 1 KB on average; texts of about 2 KB), as in a store of
//   many short mails and notices; it lets 500,000 messages fit in a Jet4 file under its 2 GB
//   limit (about 4 KB of file per message against 7.7 KB). Every message is computed from its index
//   alone, so any part of the store
// (a row, a text, the facts) can be had without generating the rest, and every run gives the
// same store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/jet_writer.h"

namespace benchstore {

inline constexpr int kFolderCount = 40;
inline constexpr std::int64_t kInboxFolderNo = 1;
inline constexpr double kVersion = 4.9;

struct Message {
    std::int64_t dataNo = 0;
    std::int64_t kind = 20;  // DataType, 20..27
    std::int64_t folderNo = 1;
    std::string title;
    std::string userId;
    std::string userName;
    jet::Date time;
    bool read = true;
};

// What the benchmarks need to know about a store without reading it.
struct Facts {
    int messages = 0;
    std::int64_t largestFolderNo = kInboxFolderNo;  // the inbox
    std::int64_t largestFolderRows = 0;
    std::int64_t largestFolderUnread = 0;
    std::int64_t inboxNewestDataNo = 0;  // greatest DataTime in the inbox (first of equals)
};

enum class Mix { Standard, Short };

// "standard" or "short"; the name of a store of the short mix ends in "-short".
std::string_view mixName(Mix mix);

class MessageSet {
  public:
    explicit MessageSet(int messages, Mix mix = Mix::Standard);
    int size() const { return messages_; }
    Mix mix() const { return mix_; }
    Message message(int index) const;
    // The message's text in UTF-8, CR LF line ends; empty for kinds without a text table.
    std::string text(int index) const;
    Facts facts() const;

  private:
    int messages_;
    Mix mix_;
};

// The folder names (UTF-8) of FolderNo 1..kFolderCount; the first is "受信箱".
std::vector<std::string> folderNames();

// The text table of a kind in a store of version 4.9, nullopt for 23 and 24.
std::optional<std::string_view> textTableOf(std::int64_t kind);

// The seven text tables, in the order the store declares them.
const std::vector<std::string_view>& textTables();

// Writes the store as a Jet file at path (replacing it; nothing is left on failure).
void writeMdb(const MessageSet& set, const std::string& path, jet::Format format);

// Writes a copy of the store into a SQLite file at path: DBInfoTBL, FolderTBL, DataTBL (indexes
// on FolderNo and DataNo) and one table per text table (DataNo INTEGER, TextData TEXT, an index
// on DataNo), then ANALYZE. Throws std::runtime_error.
void writeSqliteStore(const MessageSet& set, const std::string& path);

// A Wine prefix at prefixDir whose DatabaseDir names storeDir through the drive z: (/).
void writePrefix(const std::string& prefixDir, const std::string& storeDir);

// The files of one benchmark store in its directory.
struct StoreFiles {
    std::string dir;
    std::string mdb() const { return dir + "/CABDATA.MDB"; }
    std::string sqlite() const { return dir + "/store.sqlite"; }
    std::string prefix() const { return dir + "/prefix"; }
};

// Writes those of the store's files that are missing (all of them with force): the Jet file,
// the SQLite copy of its texts and the prefix. Files appear only when complete, so a store
// interrupted while being written is written again next time.
StoreFiles ensureStore(const std::string& dir, const MessageSet& set, jet::Format format,
                       bool force = false);

}  // namespace benchstore
