/*
 * Times the viewer's database work on an Access file through store::Query, and sets beside it the
 * same work in SQLite or as bare page reads. Set-up comes first, then a lambda goes to
 * medianSeconds, or to medianOfTimed where the lambda clocks a part of itself and returns the
 * seconds, leaving set-up and closing out. loadText is the text lookup shared by the warm, cold
 * and first-text figures. Lookups that find no text throw, so they cannot pass for fast ones. The
 * messages passed in must have a text table, as those from sampleMessages and firstShownMessage
 * do.
 */
#include "engine_figures.h"

#include <glib.h>
#include <mdbtools.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "browse/text_tables.h"
#include "store/database.h"
#include "store/query.h"
#include "store/schema.h"

namespace benchkit {
namespace {

std::vector<std::string> lines(const auto& statement) {
    return std::vector<std::string>(std::begin(statement), std::end(statement));
}

void connect(store::Database& db, const std::string& mdb) {
    db.setDriverName("MSACCESS");
    db.addParam("DATABASE NAME=" + mdb);
    db.setConnected(true);
}

const std::string kTextData(store::schema::kTextData);

// The newline keeps the last word of one line apart from the first of the next.
std::string joined(const auto& statement) {
    std::string sql;
    for (std::string_view line : statement)
        sql += (sql.empty() ? "" : "\n") + std::string(line);
    return sql;
}

// sqlite3_close refuses while a statement is unfinalised, so a SqliteDb is declared before the
// statements made on it and destroyed after them.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

SqliteDb openSqlite(const std::string& path) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed;
        // closing null does nothing.
        sqlite3_close(raw);
        throw std::runtime_error("cannot open the SQLite file " + path);
    }
    return SqliteDb(raw);
}

SqliteStatement prepareSqlite(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db) + " in: " + sql);
    return SqliteStatement(s);
}

Latency percentiles(std::vector<double> times, std::size_t bytes) {
    std::sort(times.begin(), times.end());
    // The index is cut down to a whole number: of 1000 sorted times, 0.50 picks index 499 and 0.99
    // index 989. The empty case is tested first because size() - 1 would wrap round.
    const auto at = [&](double q) {
        return times.empty() ? 0.0 : times[static_cast<std::size_t>(q * (times.size() - 1))];
    };
    return Latency{at(0.50), at(0.99), bytes};
}

// Times each lookup on its own into times, adding up the bytes loaded.
template <typename F>
void timeLookups(const benchstore::Message* first, const benchstore::Message* last, F&& load,
                 std::vector<double>& times, std::size_t& bytes) {
    for (const benchstore::Message* m = first; m != last; ++m) {
        const auto start = std::chrono::steady_clock::now();
        bytes += load(*m);
        // The clock is read before push_back runs, so storing the time is not part of it.
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

std::size_t loadText(store::Query& text, const benchstore::Message& m) {
    // The same query serves many lookups, so it is closed before its statement changes. The DataNo
    // is part of the statement's text, so each lookup prepares afresh and the figure includes
    // that.
    text.close();
    text.setSql({browse::textStatement(textTableName(m), m.dataNo)});
    text.prepare();
    text.open();
    const std::string data = text.fieldAsText(kTextData);
    if (data.empty())
        throw std::runtime_error("no text for DataNo " + std::to_string(m.dataNo));
    return data.size();
}

}  // namespace

std::string textTableName(const benchstore::Message& message) {
    // The table comes from the viewer's own rule, while the samples are filtered by
    // benchstore::textTableOf; a kind on which the two differ ends in the logic_error.
    const auto table = browse::textTableFor(message.kind, benchstore::kVersion);
    if (!table)
        throw std::logic_error("message " + std::to_string(message.dataNo) + " has no text table");
    return std::string(*table);
}

FolderSwitch folderSwitch(const std::string& mdb, std::int64_t folderNo, const Plan& plan) {
    store::Database db;
    connect(db, mdb);
    store::Query mail(db);
    store::Query unread(db);
    mail.setSql(lines(store::schema::kMailSql));
    unread.setSql(lines(store::schema::kUnreadSql));
    const std::string param(store::schema::kFolderNoParam);
    FolderSwitch result;
    result.seconds = medianSeconds(plan, [&](int) {
        for (store::Query* q : {&mail, &unread}) {
            q->close();
            q->setParamInteger(param, folderNo);
            q->prepare();
            q->open();
        }
        // Counting is part of the run; each run overwrites the counts with those of the same
        // folder.
        result.total = mail.recordCount();
        result.unread = unread.recordCount();
    });
    return result;
}

std::vector<benchstore::Message> sampleMessages(const benchstore::MessageSet& set, int count) {
    std::vector<benchstore::Message> picked;
    std::uint64_t state = 0x5EED;
    while (static_cast<int>(picked.size()) < count) {
        // A 64-bit linear congruential step that wraps by design. Its low bits repeat with short
        // periods, so the index comes from the top 31. The same message can be picked twice, and
        // the set must hold at least one with a text or the loop has no end.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto index = static_cast<int>((state >> 33) % static_cast<std::uint64_t>(set.size()));
        benchstore::Message m = set.message(index);
        if (benchstore::textTableOf(m.kind))
            picked.push_back(std::move(m));
    }
    return picked;
}

benchstore::Message firstShownMessage(const benchstore::MessageSet& set) {
    std::optional<benchstore::Message> best;
    for (int i = 0; i < set.size(); ++i) {
        benchstore::Message m = set.message(i);
        if (m.folderNo != benchstore::kInboxFolderNo || !benchstore::textTableOf(m.kind))
            continue;
        // The test is strict, so among equal times the message first in the set stays.
        if (!best || m.time.days > best->time.days)
            best = std::move(m);
    }
    if (!best)
        throw std::runtime_error("the store's inbox holds no message with a text");
    return *best;
}

double moveWarm(const std::string& mdb, const std::vector<benchstore::Message>& messages,
                const Plan& plan, std::size_t* bytesRead) {
    store::Database db;
    connect(db, mdb);
    store::Query text(db);
    std::size_t total = 0;
    const double seconds = medianSeconds(plan, [&](int k) {
        // Run k wraps round the list, so 250 runs over 100 messages load the first 50 three times.
        // The list must not be empty, as the remainder would divide by zero.
        total += loadText(text, messages[static_cast<std::size_t>(k) % messages.size()]);
    });
    if (bytesRead)
        *bytesRead = total;
    return seconds;
}

double moveWarmSqlite(const std::string& sqlite, const std::vector<benchstore::Message>& messages,
                      const Plan& plan, std::size_t* bytesRead) {
    const SqliteDb db = openSqlite(sqlite);
    std::size_t total = 0;
    const double seconds = medianSeconds(plan, [&](int k) {
        const benchstore::Message& m = messages[static_cast<std::size_t>(k) % messages.size()];
        // The statement text is the one loadText uses, so both engines answer the same SQL,
        // prepare included.
        const std::string sql = browse::textStatement(textTableName(m), m.dataNo);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db.get()));
        std::string data;
        if (sqlite3_step(s) == SQLITE_ROW) {
            // sqlite3_column_text comes before sqlite3_column_bytes, so the length is that of the
            // UTF-8 form. The pointer dies with the statement, hence the copy before
            // sqlite3_finalize.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            data.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        }
        // s has no owner here, so it is finalised before the check that may throw.
        sqlite3_finalize(s);
        if (data.empty())
            throw std::runtime_error("no SQLite text for DataNo " + std::to_string(m.dataNo));
        total += data.size();
    });
    if (bytesRead)
        *bytesRead = total;
    return seconds;
}

double moveCold(const std::string& mdb, const benchstore::Message& message, const Plan& plan) {
    // The time is taken before the connection closes: no one waits for that.
    return medianOfTimed(plan, [&] {
        const auto start = std::chrono::steady_clock::now();
        store::Database db;
        connect(db, mdb);
        store::Query text(db);
        loadText(text, message);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}

double firstFolderSwitchSeconds(const std::string& mdb, std::int64_t firstFolder,
                                std::int64_t folderNo, const Plan& plan) {
    const std::string param(store::schema::kFolderNoParam);
    return medianOfTimed(plan, [&] {
        store::Database db;
        connect(db, mdb);
        store::Query mail(db);
        store::Query unread(db);
        mail.setSql(lines(store::schema::kMailSql));
        unread.setSql(lines(store::schema::kUnreadSql));
        const auto lists = [&](std::int64_t folder) {
            for (store::Query* q : {&mail, &unread}) {
                q->close();
                q->setParamInteger(param, folder);
                q->prepare();
                q->open();
            }
        };
        // Untimed: it brings the connection and both queries to the state a session has before the
        // user changes folder. Only the second call is clocked.
        lists(firstFolder);
        const auto start = std::chrono::steady_clock::now();
        lists(folderNo);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}

FolderSwitch folderSwitchSqlite(const std::string& sqlite, std::int64_t folderNo,
                                const Plan& plan) {
    const SqliteDb db = openSqlite(sqlite);
    SqliteStatement mail = prepareSqlite(db.get(), joined(store::schema::kMailSql));
    SqliteStatement unread = prepareSqlite(db.get(), joined(store::schema::kUnreadSql));
    FolderSwitch result;
    // Sums something from every column read, so the reads have a use, and a total still zero after
    // the runs is taken to mean that no rows came.
    std::size_t touched = 0;
    result.seconds = medianSeconds(plan, [&](int) {
        for (sqlite3_stmt* s : {mail.get(), unread.get()}) {
            // A statement that has been stepped must be reset before it can be bound again; this
            // also rewinds it to the first row.
            sqlite3_reset(s);
            sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, ":folderno"), folderNo);
            std::int64_t rows = 0;
            while (sqlite3_step(s) == SQLITE_ROW) {
                ++rows;
                // DataNo, DataType, DataTitle, UserID, UserName, DataTime, IsRead
                touched += static_cast<std::size_t>(sqlite3_column_int64(s, 0) +
                                                    sqlite3_column_int64(s, 1));
                for (int c : {2, 3, 4}) {
                    const unsigned char* text = sqlite3_column_text(s, c);
                    // A NULL column gives a null pointer and length 0, so it adds nothing.
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(s, c)) +
                               (text ? text[0] : 0u);
                }
                touched += static_cast<std::size_t>(sqlite3_column_double(s, 5) > 0) +
                           static_cast<std::size_t>(sqlite3_column_int64(s, 6));
            }
            (s == mail.get() ? result.total : result.unread) = rows;
        }
    });
    if (touched == 0)
        throw std::runtime_error("SQLite listed nothing");
    return result;
}

double tablePagesTwiceSeconds(const std::string& mdb, const std::string& table, const Plan& plan) {
    // The table's definition page from the catalog, then its data pages by their owner field.
    unsigned long definition = 0;
    {
        // The catalog entry belongs to the handle, so only its page number is carried out of the
        // block. Zero stays as the mark for a table not found.
        MdbHandle* h = mdb_open(mdb.c_str(), MDB_NOFLAGS);
        if (!h)
            throw std::runtime_error("libmdb cannot open " + mdb);
        if (mdb_read_catalog(h, MDB_TABLE))
            if (MdbCatalogEntry* e = mdb_get_catalogentry_by_name(h, table.c_str()))
                definition = e->table_pg;
        mdb_close(h);
    }
    if (definition == 0)
        throw std::runtime_error("no table " + table + " in " + mdb);
    const int fd = ::open(mdb.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + mdb);
    unsigned char header[0x20] = {};
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        ::close(fd);
        throw std::runtime_error("cannot read " + mdb);
    }
    // This header byte alone decides the step: zero means 2048-byte pages, anything else 4096.
    const std::size_t pageSize = header[0x14] == 0 ? 2048 : 4096;
    std::vector<unsigned char> page(pageSize);
    std::vector<off_t> pages;
    // Walks the file page by page and ends at the first short read, so a partial page at the end
    // is left out. This scan is done once, ahead of the timing, and keeps only offsets.
    for (off_t at = 0; ::pread(fd, page.data(), pageSize, at) == static_cast<ssize_t>(pageSize);
         at += static_cast<off_t>(pageSize)) {
        std::uint32_t owner = 0;
        // memcpy reads the four bytes without regard to alignment; they are compared in the
        // machine's byte order.
        std::memcpy(&owner, page.data() + 4, 4);
        if (page[0] == 0x01 && owner == definition)
            pages.push_back(at);
    }
    volatile unsigned char sink = 0;
    const double seconds = medianSeconds(plan, [&](int) {
        for (int pass = 0; pass < 2; ++pass)
            for (off_t at : pages) {
                if (::pread(fd, page.data(), pageSize, at) != static_cast<ssize_t>(pageSize))
                    throw std::runtime_error("cannot read " + mdb);
                // The volatile write gives the page just read a visible use.
                sink = page[pageSize - 1];
            }
    });
    ::close(fd);
    if (pages.empty())
        throw std::runtime_error("no data pages of " + table + " in " + mdb);
    static_cast<void>(sink);
    return seconds;
}

void warmFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

WarmLatencies moveWarmLatencies(const std::string& mdb, const std::string& sqlite,
                                const std::vector<benchstore::Message>& messages, int warmups) {
    warmFile(mdb);
    warmFile(sqlite);
    store::Database db;
    connect(db, mdb);
    store::Query text(db);
    const auto ours = [&](const benchstore::Message& m) { return loadText(text, m); };

    const SqliteDb lite = openSqlite(sqlite);
    // Declared after lite so that the statements are finalised before the database closes. One is
    // prepared for each table the messages use, so at() below finds it.
    std::map<std::string, SqliteStatement> statements;
    for (const benchstore::Message& m : messages) {
        const std::string table = textTableName(m);
        if (!statements.count(table))
            statements.emplace(table, prepareSqlite(lite.get(), "select TextData from " + table +
                                                                    " where DataNo=?"));
    }
    const auto theirs = [&](const benchstore::Message& m) {
        // The table name is worked out inside the timed lookup, as loadText does too, so both
        // sides carry that cost.
        sqlite3_stmt* s = statements.at(textTableName(m)).get();
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, m.dataNo);
        std::string data;
        if (sqlite3_step(s) == SQLITE_ROW) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            data.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        }
        if (data.empty())
            throw std::runtime_error("no SQLite text for DataNo " + std::to_string(m.dataNo));
        return data.size();
    };

    // Warm-up lookups wrap round a short list; the empty test keeps the remainder from dividing by
    // zero.
    for (int i = 0; i < warmups && !messages.empty(); ++i) {
        const benchstore::Message& m = messages[static_cast<std::size_t>(i) % messages.size()];
        ours(m);
        theirs(m);
    }
    // Each block is taken by both, the one that goes first changing from block to block.
    constexpr std::size_t kBlock = 250;
    std::vector<double> oursTimes, theirTimes;
    // Room for all the times up front, so the vectors do not reallocate between lookups.
    oursTimes.reserve(messages.size());
    theirTimes.reserve(messages.size());
    std::size_t oursBytes = 0, theirBytes = 0;
    // 600 messages make blocks of 250, 250 and 100: ours goes first in the first and third, SQLite
    // in the second.
    for (std::size_t at = 0, block = 0; at < messages.size(); at += kBlock, ++block) {
        const benchstore::Message* first = messages.data() + at;
        const benchstore::Message* last = first + std::min(kBlock, messages.size() - at);
        if (block % 2 == 0) {
            timeLookups(first, last, ours, oursTimes, oursBytes);
            timeLookups(first, last, theirs, theirTimes, theirBytes);
        } else {
            timeLookups(first, last, theirs, theirTimes, theirBytes);
            timeLookups(first, last, ours, oursTimes, oursBytes);
        }
    }
    return {percentiles(std::move(oursTimes), oursBytes),
            percentiles(std::move(theirTimes), theirBytes)};
}

double firstTextSeconds(const std::string& mdb, const benchstore::Message& message,
                        const Plan& plan) {
    return medianOfTimed(plan, [&] {
        store::Database db;
        connect(db, mdb);
        store::Query folders(db);
        folders.setSql(lines(store::schema::kFolderSql));
        // The folder list and both message lists stay open until the run ends, so the text load is
        // timed on a connection already in use.
        folders.open();
        store::Query mail(db);
        store::Query unread(db);
        mail.setSql(lines(store::schema::kMailSql));
        unread.setSql(lines(store::schema::kUnreadSql));
        for (store::Query* q : {&mail, &unread}) {
            q->setParamInteger(std::string(store::schema::kFolderNoParam), message.folderNo);
            q->prepare();
            q->open();
        }
        store::Query text(db);
        const auto start = std::chrono::steady_clock::now();
        loadText(text, message);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
}

}  // namespace benchkit
