#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/query.h"

namespace store {
class Database;
}

// The full-text index of one store: an SQLite file (FTS5) of every message of the mail
// cabinet's folders, kept beside nothing of the store's (see index_location.h). It holds the
// folded subject, sender and text of each message with the message's row, and is brought up to
// date by comparing DataNo and the row's fields with what it holds.
//
// The text is indexed as every sequence of three characters starting at each place, and the
// last one or two characters of each field on their own; so a query of three characters or more
// is a phrase of its trigrams, and one of one or two characters is a prefix of the trigrams, and
// either finds every occurrence as a substring, Japanese included.
//
// One Index is one SQLite connection (the parts of the text index attached to it): use it on
// one thread at a time; an update builds the parts on threads of their own. Two Index objects on
// the same file (the builder and a searcher) work side by side; a search sees what the builder has
// committed so far.
namespace search {

// The index file is damaged in a way that only showed while using it: discard and rebuild.
class IndexDamaged : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Hit {
    std::int64_t dataNo = 0;
    std::int64_t dataType = 0;
    std::int64_t folderNo = 0;
    std::string folderName;
    std::string subject;
    std::string sender;
    double time = 0;  // Jet days
    bool hasTime = false;
    bool isRead = false;
};

struct SearchResult {
    std::vector<Hit> hits;   // newest first, at most the limit asked for
    std::int64_t total = 0;  // all the messages that match (see moreThanTotal)
    // With a limit, the count may stop one past it: then `total` is limit + 1 and there are
    // at least that many.
    bool moreThanTotal = false;
    bool complete = false;  // false while the index does not yet hold the whole store
};

struct UpdateStats {
    std::int64_t indexed = 0;    // messages whose text was (re)indexed
    std::int64_t refreshed = 0;  // messages whose folder or read state alone changed
    std::int64_t removed = 0;
    std::int64_t unchanged = 0;
    std::int64_t textBytes = 0;  // folded subject, sender and text handed to the text index
    bool rebuilt = false;        // started from an empty index
    bool cancelled = false;
};

// The files of the index at `path`: the file itself (the messages' rows) and the parts of the
// text index beside it (`path` and "-part0" to "-part2"), each with SQLite's -wal and -shm
// files while in use.
std::vector<std::filesystem::path> indexFiles(const std::filesystem::path& path);

// done of total messages to index; called from the updating thread.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

class Index {
  public:
    // Opens the index file at `path` for the store `identity`, creating it (mode 0600) when
    // missing. A file that is damaged, not an index or the index of another store is removed
    // and made anew, with a note on standard error. Throws std::runtime_error when the file
    // cannot be made at all.
    Index(const std::filesystem::path& path, const std::string& identity);
    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Brings the index up to date with the store that `db` (connected) reads: messages new or
    // changed since the last update are indexed, removed ones dropped. A message counts as
    // changed when a field of its row does (or the store version moves it to another text
    // table); a text rewritten under an unchanged row is not looked at again. Work is committed in
    // batches, so a cancelled update keeps what it did and the next one goes on from there.
    // Store errors propagate (store::EDBEngineError); a damage found on the way discards the
    // file and starts again, once.
    UpdateStats update(store::Database& db, const Progress& progress = {},
                       const std::atomic<bool>* cancel = nullptr);

    // The messages that match, newest first: the first `limit` of them (all without one) and
    // their count. Throws IndexDamaged.
    SearchResult search(const Query& query, std::size_t limit = SIZE_MAX);

    // Removes the file and starts an empty one, with a note on standard error saying why.
    void rebuild(const std::string& why);

    // Whether the last update went through to the end.
    bool complete();
    // The store version seen by the last update (selects the text tables).
    double storeVersion();

  private:
    struct Db;
    void open();
    void discard(const std::string& why);
    UpdateStats updateOnce(store::Database& db, const Progress& progress,
                           const std::atomic<bool>* cancel);

    std::filesystem::path path_;
    std::string identity_;
    std::unique_ptr<Db> db_;
};

}  // namespace search
