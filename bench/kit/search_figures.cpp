/*
 * Measures the search index on a benchmark store and returns one row per figure: our value, the
 * peer's, their ratio, the target and whether it was met. searchFigures works in a fixed order,
 * because the index built in its first step is the one whose size is taken, which is queried and
 * which is copied for the updates, and the build time is also what the update is compared with.
 * Queries are cut from the store's own texts, so each must find something; a miss, or an update
 * that touches an unexpected number of messages, throws instead of giving a row. searchProfile
 * runs the same steps with the index in a temporary folder.
 */
#include "search_figures.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "jet/mail_store_layout.h"
#include "process_figures.h"
#include "search/index.h"
#include "search/query.h"
#include "search/searchable_text.h"
#include "store/database.h"
#include "store/unicode.h"

namespace benchkit {
namespace {

namespace fs = std::filesystem;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string text(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string ms(double seconds) {
    return text("%.3f ms", seconds * 1e3);
}

std::string ratio(double ours, double peer) {
    // Small ratios get two significant digits, since two decimals would blur them: 0.0123 prints
    // as "0.012", not "0.01", while 1.234 prints as "1.23". Without a positive peer time there is
    // no ratio, only "-".
    return peer > 0 ? text(ours / peer < 0.1 ? "%.2g" : "%.2f", ours / peer) : "-";
}

std::unique_ptr<store::Database> connect(const std::string& mdb) {
    auto db = std::make_unique<store::Database>();
    db->setDriverName("MSACCESS");
    db->addParam("DATABASE NAME=" + mdb);
    db->setConnected(true);
    return db;
}

// Deletes each file of the index together with its SQLite write-ahead log and shared-memory file,
// so that no leftover log is met by a new index of the same name. fs::remove only returns false
// for a missing file, so this also works when there is no index yet.
void removeIndex(const fs::path& path) {
    for (const fs::path& file : search::indexFiles(path))
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(file.string() + suffix);
}

// The index's files: the main one and the parts of the text index.
std::uintmax_t indexBytes(const fs::path& path) {
    std::uintmax_t bytes = 0;
    // The write-ahead log counts too, as it may hold pages not yet moved into the main file.
    for (const fs::path& file : search::indexFiles(path))
        for (const char* suffix : {"", "-wal"}) {
            std::error_code ec;
            // On an error file_size returns the largest uintmax_t value, so ec must be checked
            // before adding; a missing log counts as 0.
            const auto size = fs::file_size(file.string() + suffix, ec);
            bytes += ec ? 0 : size;
        }
    return bytes;
}

// The store of `set` followed by `extra` further messages of the same set, as the host program
// leaves it after adding mail: the rows written as the benchmark store writes them.
void writeGrownStore(const benchstore::MessageSet& set, int extra, const std::string& path) {
    jet::Writer w(path, jet::Format::Jet4);
    const int info = w.addTable("DBInfoTBL", jet::mailstore::infoColumns());
    w.addRow(info, {benchstore::kVersion});
    const int folders = w.addTable("FolderTBL", jet::mailstore::folderColumns());
    const std::vector<std::string> names = benchstore::folderNames();
    // Folder numbers start at 1, in the order of folderNames().
    for (std::size_t i = 0; i < names.size(); ++i)
        w.addRow(folders, {static_cast<std::int64_t>(i + 1), names[i], std::int64_t{294}});
    const int data = w.addTable("DataTBL", jet::mailstore::dataColumns());
    std::vector<std::pair<std::string_view, int>> tables;
    for (const std::string_view table : benchstore::textTables())
        tables.emplace_back(table, w.addTable(std::string(table), jet::mailstore::textColumns()));
    // The first set.size() messages are those of the set itself, so against an index of that set
    // only the `extra` ones at the end are new. The update figure's check for 1000 indexed and 0
    // removed depends on this.
    for (int i = 0; i < set.size() + extra; ++i) {
        benchstore::Message m = set.message(i);
        // Only the strings are moved out of m; its kind and number are still read below for the
        // text row.
        w.addRow(data, {m.dataNo, m.kind, std::move(m.title), std::move(m.userId),
                        std::move(m.userName), m.time, m.read, m.folderNo});
        // A kind without a text table gets its DataTBL row only.
        if (const auto table = benchstore::textTableOf(m.kind))
            for (const auto& [name, handle] : tables)
                if (name == *table)
                    w.addRow(handle, {m.dataNo, set.text(i)});
    }
    w.finish();
}

// Queries cut from the store's own texts: `count` pieces of `minLength` to `maxLength`
// characters, without spaces; Japanese characters only when `japanese`.
std::vector<std::string> queriesFrom(const benchstore::MessageSet& set, int count, int minLength,
                                     int maxLength, bool japanese) {
    std::vector<std::string> out;
    // A fixed seed, so the same set and arguments give the same queries in each run and the
    // figures stay comparable.
    std::uint64_t state = 0x5EA5C4;
    // A linear congruential generator modulo 2^64. The low bits of such a state repeat with short
    // periods, so the shift drops them and keeps the upper 31. n must not be 0.
    const auto next = [&state](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    while (static_cast<int>(out.size()) < count) {
        const int index = static_cast<int>(next(static_cast<std::uint64_t>(set.size())));
        // The row stays blank, as only the body made from the message's text is wanted.
        search::MessageRow row;
        const std::string body = search::searchableText(row, set.text(index)).body;
        std::vector<char32_t> cps;
        // decodeUtf8 moves i past the character it reads, which is why the loop has no step of its
        // own.
        for (std::size_t i = 0; i < body.size();)
            cps.push_back(store::decodeUtf8(body, i));
        // Keeps the range for the start position above 0: the longest piece asked for in this code
        // is 6 characters, so at least 4 positions remain.
        if (cps.size() < 10)
            continue;
        // Both ends are included: for 3 to 6, next(4) gives 0 to 3 and the length is 3 to 6.
        const auto length = static_cast<std::size_t>(
            minLength +
            static_cast<int>(next(static_cast<std::uint64_t>(maxLength - minLength + 1))));
        // at + length stays below cps.size(): with 10 characters and a length of 6, at is 0 to 3
        // and the piece ends by index 8.
        const std::size_t at = next(cps.size() - length);
        std::string q;
        bool ok = true;
        for (std::size_t k = at; k < at + length && ok; ++k) {
            const char32_t c = cps[k];
            // Rejects control characters, the space, the ideographic space U+3000 and the double
            // quote. For Japanese pieces the lower bound is U+3040, where the Hiragana block
            // begins, which shuts out ASCII and CJK punctuation.
            ok = c > 0x20 && c != 0x3000 && c != '"' && (!japanese || c >= 0x3040);
            store::appendUtf8(q, c);
        }
        // A rejected piece is dropped and a new text drawn, so the result holds exactly `count`
        // queries, possibly with duplicates.
        if (ok)
            out.push_back(q);
    }
    return out;
}

// Takes the nearest rank in a sorted copy. For 100 times, 0.99 * 99 + 0.5 = 98.51 gives index 98,
// the second largest; for 10 times, 9.41 gives index 9, the largest. times must not be empty,
// since size() - 1 would wrap around.
double p99(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const auto at = static_cast<std::size_t>(0.99 * static_cast<double>(times.size() - 1) + 0.5);
    return times[std::min(at, times.size() - 1)];
}

// A plain scan of every text table of the SQLite copy for one needle.
double sqliteScanSeconds(const std::string& sqlite, const std::string& needle) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(sqlite.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + sqlite);
    // Opening the database is left out of the time; preparing each statement is part of it.
    const auto start = std::chrono::steady_clock::now();
    for (const std::string_view table : benchstore::textTables()) {
        const std::string sql =
            "SELECT count(*) FROM " + std::string(table) + " WHERE instr(TextData, ?1) > 0";
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        // SQLITE_STATIC makes SQLite use the needle's memory without a copy, which holds because
        // needle outlives the statement.
        sqlite3_bind_text(s, 1, needle.data(), static_cast<int>(needle.size()), SQLITE_STATIC);
        // One step does the whole scan: count(*) without GROUP BY yields a single row, ready only
        // once the table has been read.
        sqlite3_step(s);
        sqlite3_finalize(s);
    }
    const double seconds = since(start);
    sqlite3_close(db);
    return seconds;
}

// The list the window shows.
constexpr std::size_t kWindowList = 2000;

}  // namespace

std::vector<SearchFigure> searchFigures(const benchstore::StoreFiles& files,
                                        const benchstore::MessageSet& set, const std::string& label,
                                        bool quick, const std::string& indexFolder) {
    std::vector<SearchFigure> rows;
    const fs::path folder =
        indexFolder.empty() ? fs::path(files.dir) / "search-index" : fs::path(indexFolder);
    fs::create_directories(folder);
    const fs::path path = folder / "index";
    const Plan once{0, 1};

    // 1. The full build, against mdb-export of the seven text tables.
    removeIndex(path);
    search::UpdateStats built;
    double build = 0;
    {
        // The connection is made before the clock starts. The time is taken while the index is
        // still open, so closing it at the end of the block is not counted, but has happened
        // before the files are measured in step 2.
        auto db = connect(files.mdb());
        const auto start = std::chrono::steady_clock::now();
        search::Index index(path, "bench");
        built = index.update(*db);
        build = since(start);
    }
    // The sum of one median per table, so the peer's time also includes one process start for each
    // table.
    double exportText = 0;
    for (const std::string_view table : benchstore::textTables())
        exportText += mdbExportSeconds(files.mdb(), std::string(table), quick ? once : Plan{1, 3});
    // Whether the target is met is decided on the unrounded seconds, not on the printed ratio.
    rows.push_back({"search_build/" + label, ms(build), ms(exportText) + " (mdb-export, 7 tables)",
                    ratio(build, exportText), "<= 2.00", build <= 2 * exportText});

    // 2. The index's size against the folded text it holds.
    const auto bytes = static_cast<double>(indexBytes(path));
    const auto held = static_cast<double>(built.textBytes);
    rows.push_back({"search_size/" + label, text("%.1f MB", bytes / 1e6),
                    text("%.1f MB (text held)", held / 1e6), ratio(bytes, held), "<= 1.50",
                    bytes <= 1.5 * held});

    // 3. The window's query, p99 over a table of 100 queries, each group against one plain
    //    scan of the texts by SQLite.
    {
        search::Index index(path, "bench");
        const int count = quick ? 10 : 100;
        struct Group {
            const char* name;
            std::vector<std::string> queries;
            const char* target;
            double limit;
        };
        // The printed target and the limit in seconds are separate values and must be changed
        // together.
        const Group groups[] = {
            {"search_query_word", queriesFrom(set, count, 3, 6, false), "<= 50 ms", 0.050},
            {"search_query_short", queriesFrom(set, count, 1, 2, true), "<= 150 ms", 0.150},
        };
        for (const Group& g : groups) {
            std::vector<double> times;
            // The first pass runs all queries untimed to warm the caches; only the second is
            // recorded, so times ends up with one entry per query.
            for (int pass = 0; pass < 2; ++pass) {
                for (const std::string& q : g.queries) {
                    const auto start = std::chrono::steady_clock::now();
                    const auto result = index.search(search::parseQuery(q), kWindowList);
                    if (pass == 1)
                        times.push_back(since(start));
                    // Checked after the time is taken. A query that finds nothing would be quick
                    // for the wrong reason, so it stops the run.
                    if (result.total == 0)
                        throw std::runtime_error("the query " + q +
                                                 " cut from a text found nothing");
                }
            }
            const double ours = p99(times);
            // The scan is timed once, for the group's first query only, whereas ours is a p99 over
            // them all.
            const double peer = sqliteScanSeconds(files.sqlite(), g.queries.front());
            rows.push_back({std::string(g.name) + "/" + label, ms(ours),
                            ms(peer) + " (SQLite instr scan)", ratio(ours, peer), g.target,
                            ours <= g.limit});
        }
    }

    // 4. An update after 1,000 messages were added, against the full build.
    const benchstore::StoreFiles grown{files.dir + "-plus1000"};
    // An existing grown store is reused as it is, so it must be deleted by hand when the set or
    // the way it is written changes.
    if (!fs::exists(grown.mdb())) {
        fs::create_directories(grown.dir);
        // Written under another name and renamed when complete, so an interrupted run leaves
        // nothing that the check above would take for a finished store.
        const std::string partial = grown.mdb() + ".partial";
        writeGrownStore(set, 1000, partial);
        fs::rename(partial, grown.mdb());
    }
    // The median of several updates, each of a fresh copy of the index: one update syncs the
    // disk a few times, and a single one moved between 160 and 390 ms from run to run.
    const fs::path copy = folder / "index-copy";
    std::vector<double> updates;
    for (int run = 0; run < (quick ? 1 : 5); ++run) {
        // Needed before each run: copy_file throws when its target exists, and the copy from the
        // previous run already holds the added messages.
        removeIndex(copy);
        {
            // The copy on disk before the clock starts: otherwise the update's first sync waits
            // for the write-back of the half a gigabyte just copied (0.3 s became 0.4-0.65 s).
            const auto from = search::indexFiles(path);
            const auto to = search::indexFiles(copy);
            for (std::size_t i = 0; i < from.size(); ++i) {
                fs::copy_file(from[i], to[i]);
                // A read-only descriptor is enough for fsync on Linux, as it flushes the file's
                // data whoever wrote it.
                const int fd = ::open(to[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    ::fsync(fd);
                    ::close(fd);
                }
            }
        }
        // Nothing of the figures before (an export's 100,000 files) left to write back under
        // the update's own syncs.
        ::sync();
        auto db = connect(grown.mdb());
        const auto start = std::chrono::steady_clock::now();
        search::Index index(copy, "bench");
        const auto stats = index.update(*db);
        updates.push_back(since(start));
        // Exactly the added messages must be indexed and none removed; other counts mean that the
        // time was spent on different work.
        if (stats.indexed != 1000 || stats.removed != 0)
            throw std::runtime_error("the update indexed " + std::to_string(stats.indexed) +
                                     " messages and removed " + std::to_string(stats.removed) +
                                     "; expected 1000 and 0");
    }
    removeIndex(copy);
    std::sort(updates.begin(), updates.end());
    // The middle of the sorted times: index 2 of 5, or index 0 of the single quick run.
    const double update = updates[updates.size() / 2];
    // The peer is the build time from step 1 of this same call: after a build of 10 s an update
    // may take up to 0.5 s.
    rows.push_back({"search_update_1000/" + label, ms(update), ms(build) + " (full build)",
                    ratio(update, build), "<= 0.05", update <= 0.05 * build});
    return rows;
}

std::vector<SearchFigure> searchProfile(const benchstore::StoreFiles& files,
                                        const benchstore::MessageSet& set) {
    std::string scratch = (fs::temp_directory_path() / "orvane-search-XXXXXX").string();
    if (!mkdtemp(scratch.data()))
        throw std::runtime_error("cannot make a scratch folder");
    try {
        // The label is the last component of the store's folder, so "a/b" gives "b". Only the
        // index lives in scratch; the grown store is still written beside files.dir and stays
        // there.
        auto rows =
            searchFigures(files, set, fs::path(files.dir).filename().string(), false, scratch);
        fs::remove_all(scratch);
        return rows;
    } catch (...) {
        // The scratch folder is removed on failure as well, before the exception goes on to the
        // caller.
        fs::remove_all(scratch);
        throw;
    }
}

}  // namespace benchkit
