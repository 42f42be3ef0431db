#pragma once

// What the viewer asks of the database engine, timed on a benchmark store, and the SQLite peer
// of the text lookup.
#include <cstdint>
#include <string>
#include <vector>

#include "bench_store.h"
#include "timing.h"

namespace benchkit {

struct FolderSwitch {
    double seconds = 0;
    std::int64_t total = 0;   // row count of the message list
    std::int64_t unread = 0;  // row count of the unread list
};

// One reload of both message lists for a folder on a connected file store, as UpdateMail does
// it: close, bind :folderno, prepare (once), open, count; the message list, then the unread list.
FolderSwitch folderSwitch(const std::string& mdb, std::int64_t folderNo, const Plan& plan);

// The first folder switch of a session, the dearest: on a new connection both lists of
// firstFolder run once (as the window's activation runs them), then the lists of folderNo are
// timed. Median over new connections.
double firstFolderSwitchSeconds(const std::string& mdb, std::int64_t firstFolder,
                                std::int64_t folderNo, const Plan& plan);

// The same two statements in SQLite (an index on FolderNo), each prepared once, then reset,
// bound, stepped to the end with every column of every row read (numbers as numbers, texts as
// pointer and length, nothing copied).
FolderSwitch folderSwitchSqlite(const std::string& sqlite, std::int64_t folderNo, const Plan& plan);

// The floor of a pass over a table: its data pages (found once beforehand) read twice, one
// pread per page, as the two message lists would read them.
double tablePagesTwiceSeconds(const std::string& mdb, const std::string& table, const Plan& plan);

// Reads the file through once, so that a warm figure finds it in the page cache (a machine
// shared with other work may have dropped it).
void warmFile(const std::string& path);

// Percentiles of single lookups, each timed on its own.
struct Latency {
    double p50 = 0;
    double p99 = 0;
    std::size_t bytes = 0;  // total text read
};

// moveWarm's lookups timed one by one, ours and SQLite's in turn: every message of the list
// once by each (after warmups lookups of the list's first messages by each), in blocks of a few
// hundred taken by the two in turn, so that both see the machine as it was at the time. SQLite
// answers through one statement per text table, prepared once and bound to each DataNo (the
// text copied out whole). Both files are read through first.
struct WarmLatencies {
    Latency ours;
    Latency sqlite;
};
WarmLatencies moveWarmLatencies(const std::string& mdb, const std::string& sqlite,
                                const std::vector<benchstore::Message>& messages, int warmups);

// The first text load of a session: connect, list the folders and both message lists of the
// inbox as the window's activation does, then time the text load of message alone (median
// over new connections).
double firstTextSeconds(const std::string& mdb, const benchstore::Message& message,
                        const Plan& plan);

// Messages with a text, picked at random (fixed seed) for the move figures.
std::vector<benchstore::Message> sampleMessages(const benchstore::MessageSet& set, int count);

// The newest message of the inbox that has a text: the viewer's first text load.
benchstore::Message firstShownMessage(const benchstore::MessageSet& set);

// The text of one message loaded whole by its DataNo through the statement the viewer builds,
// on a connection that stays open: median seconds over the messages (run k loads messages[k]).
// Returns the total length read in *bytesRead when given.
double moveWarm(const std::string& mdb, const std::vector<benchstore::Message>& messages,
                const Plan& plan, std::size_t* bytesRead = nullptr);

// The same loads from the SQLite copy of the texts (indexed DataNo), each statement prepared
// with the DataNo literal, stepped and finalised.
double moveWarmSqlite(const std::string& sqlite, const std::vector<benchstore::Message>& messages,
                      const Plan& plan, std::size_t* bytesRead = nullptr);

// Connect, then the first text load of message, on a new connection each run. The connection's
// closing is not timed (it was: closing its watch of the store's path, an inotify descriptor,
// took 0.3 ms at the median and 15 ms in one close of ten, while the kernel retires the watch).
double moveCold(const std::string& mdb, const benchstore::Message& message, const Plan& plan);

// The text table of a message in the benchmark store (version 4.9), by the viewer's own choice.
std::string textTableName(const benchstore::Message& message);

}  // namespace benchkit
