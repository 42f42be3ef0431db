#include "search/index.h"

#include "browse/text_tables.h"
#include "search/searchable_text.h"
#include "search/text_match.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/query.h"
#include "store/schema.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace search {
namespace {

constexpr int kApplicationId = 0x4F565349;  // "OVSI"
// 2: the text index in parts, each a file of its own (1 had it in the main file).
constexpr int kSchemaVersion = 2;
constexpr const char* kTokenizerName = "orvane_trigram";
constexpr std::size_t kBatch = 250;
// An update's batches are smaller, so that the threads decoding for the one part it writes
// keep it busy from the first batch on.
constexpr std::size_t kUpdateBatch = 50;
// The text index is in this many parts, each a file beside the main one and built on a thread
// of its own: FTS5 takes one writer per file, and its work per character is most of a build.
// A full build gives each part one span of the texts in date order (the oldest in the first);
// an update adds to the last. Three measured best on three cores (four or six threads
// contend). A file made with another number is rebuilt (the main file's meta says it).
constexpr int kParts = 3;
// The text index's pending postings are written out as a segment at each commit and whenever
// they pass its hash size; merging the segments is most of a build's time. So a build commits
// after this much folded text (a cancelled one still commits what it did) and the hash holds
// it: a third less time than committing every batch with FTS5's 1 MB, for some 40 MB more
// memory while building. The parts share it.
constexpr std::int64_t kCommitBytes = 32 << 20;
constexpr std::int64_t kHashBytes = 64 << 20;
// Writing a segment out is a quarter of a part's time with FTS5's leaves of 4,050 bytes in
// pages of 4 KiB; leaves of about 32 KB, each in a page of its own, take a third less for the
// same size of file and the same query times.
constexpr int kPartPageBytes = 32768;
constexpr int kLeafBytes = 32000;

// ---- The tokenizer -------------------------------------------------------------------------

// In a document: at each character, the three characters from there (fewer at the end).
// In a query: the trigrams of a text of three characters or more; a shorter text is one token
// (the query gives it as a prefix).
int tokenizeTrigrams(Fts5Tokenizer*, void* ctx, int flags, const char* text, int length,
                     int (*emit)(void*, int, const char*, int, int, int)) {
    if (length <= 0)
        return SQLITE_OK;
    // The start of the character after the one at `at` (< length); the folded text is valid
    // UTF-8, so lead bytes mark them.
    const auto after = [text, length](int at) {
        for (++at; at < length && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;)
            ++at;
        return at;
    };
    // Where the second, third and fourth characters from `begin` start (length past the end).
    int begin = 0;
    const int second = after(0);
    const int third = second < length ? after(second) : length;
    const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
    if (query && third >= length)
        return emit(ctx, 0, text, length, 0, length);
    int ends[3] = {second, third, third < length ? after(third) : length};
    while (begin < length && (!query || ends[1] < length)) {
        if (const int rc = emit(ctx, 0, text + begin, ends[2] - begin, begin, ends[2]);
            rc != SQLITE_OK)
            return rc;
        begin = ends[0];
        ends[0] = ends[1];
        ends[1] = ends[2];
        ends[2] = ends[2] < length ? after(ends[2]) : length;
    }
    return SQLITE_OK;
}

int createTokenizer(void*, const char**, int, Fts5Tokenizer** out) {
    static char instance;
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer*) {}

void registerTokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error("This SQLite has no FTS5: the search index cannot be made.");
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (!api)
        throw std::runtime_error("This SQLite has no FTS5: the search index cannot be made.");
    static fts5_tokenizer tokenizer{createTokenizer, deleteTokenizer, tokenizeTrigrams};
    api->xCreateTokenizer(api, kTokenizerName, nullptr, &tokenizer, nullptr);
}

// ---- SQLite handles ------------------------------------------------------------------------

bool isDamage(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

struct ConnDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

[[noreturn]] void fail(sqlite3* db, int rc, const std::string& what) {
    const std::string message = "Search index: " + what + ": " + sqlite3_errmsg(db);
    if (isDamage(rc))
        throw IndexDamaged(message);
    throw std::runtime_error(message);
}

}  // namespace

struct Index::Db {
    std::unique_ptr<sqlite3, ConnDeleter> conn;

    sqlite3* get() const { return conn.get(); }

    void exec(const char* sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(get(), sql, nullptr, nullptr, &error);
        sqlite3_free(error);
        if (rc != SQLITE_OK)
            fail(get(), rc, sql);
    }
    Stmt prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        const int rc = sqlite3_prepare_v2(get(), sql.c_str(), -1, &s, nullptr);
        if (rc != SQLITE_OK)
            fail(get(), rc, "prepare " + sql);
        return Stmt(s);
    }
    // Steps once: true for a row, false when done.
    bool step(const Stmt& s) {
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(get(), rc, sqlite3_sql(s.get()));
    }
    void run(const Stmt& s) {
        step(s);
        sqlite3_reset(s.get());
        sqlite3_clear_bindings(s.get());
    }
    std::optional<std::string> meta(const char* key) {
        Stmt s = prepare("SELECT value FROM meta WHERE key=?1");
        sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_STATIC);
        if (!step(s))
            return std::nullopt;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        return std::string(text ? text : "");
    }
    void setMeta(const char* key, const std::string& value) {
        Stmt s = prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
        sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_text(s.get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        run(s);
    }
};

namespace {

void bindText(sqlite3_stmt* s, int i, std::string_view text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// The file exists with mode 0600 before SQLite opens it; SQLite gives its journal files the
// same mode.
void createPrivateFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("Cannot create the search index " + path.string() + ": " +
                                 std::strerror(errno) + ".");
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("Cannot make the search index " + path.string() +
                                 " private (mode 0600).");
}

// The schema name under which the main file's connection attaches part `part`.
const std::string& partName(int part) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int k = 0; k < kParts; ++k)
            out.push_back(std::string(1, 't').append(std::to_string(k)));
        return out;
    }();
    return names.at(static_cast<std::size_t>(part));
}

void removeIndexFiles(const std::filesystem::path& path) {
    std::error_code ec;
    for (const auto& file : indexFiles(path))
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(file.string() + suffix, ec);
}

constexpr const char* kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
    "CREATE TABLE folders(folder_no INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL);"
    "CREATE TABLE docs(docid INTEGER PRIMARY KEY AUTOINCREMENT, data_no INTEGER NOT NULL UNIQUE,"
    " data_type INTEGER NOT NULL, folder_no INTEGER NOT NULL, subject TEXT NOT NULL,"
    " sender TEXT NOT NULL, time REAL, is_read INTEGER NOT NULL, stamp INTEGER NOT NULL);"
    "CREATE INDEX docs_time ON docs(time);";

// A part of the text index, attached to the main file's connection as `part`.
std::string partSchema(const std::string& part) {
    return "CREATE TABLE " + part +
           ".meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
           "CREATE VIRTUAL TABLE " +
           part +
           ".fts USING fts5(subject, sender, body, content='', columnsize=0,"
           " tokenize='orvane_trigram');"
           // Fewer, larger merges of the text index while it grows: a third less build time.
           "INSERT INTO " +
           part +
           ".fts(fts, rank) VALUES('automerge', 16);"
           "INSERT INTO " +
           part + ".fts(fts, rank) VALUES('hashsize', " + std::to_string(kHashBytes / kParts) +
           ");"
           "INSERT INTO " +
           part + ".fts(fts, rank) VALUES('pgsz', " + std::to_string(kLeafBytes) + ");";
}

// A random name for one making of the index, which its parts carry too: a part left from
// another making is not taken for this one's.
std::string newBuildName() {
    std::random_device random;
    const std::uint64_t value = (std::uint64_t{random()} << 32) ^ random();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A hash of the fields that decide a message's indexed text.
std::int64_t textStamp(std::int64_t dataType, std::string_view title, std::string_view userId,
                       std::string_view userName, std::optional<double> time,
                       std::string_view table) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    const auto mixBytes = [&h](std::string_view s) {
        for (const char c : s) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001B3ULL;
        }
        h ^= 0xFF;
        h *= 0x100000001B3ULL;
    };
    const auto mixNumber = [&](auto v) {
        char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        mixBytes(std::string_view(bytes, sizeof v));
    };
    mixNumber(dataType);
    mixBytes(title);
    mixBytes(userId);
    mixBytes(userName);
    mixNumber(time.value_or(-1e300));
    mixBytes(table);
    return static_cast<std::int64_t>(h);
}

std::int64_t asInteger(const store::Value& v) {
    if (v.isInteger())
        return v.toInteger();
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isDouble())
        return static_cast<std::int64_t>(v.toDouble());
    return 0;
}

std::string_view asText(const store::Value& v) {
    return v.isText() ? std::string_view(v.toText()) : std::string_view();
}

std::optional<double> asTime(const store::Value& v) {
    if (v.isDateTime())
        return v.toDateTime().days;
    if (v.isDouble())
        return v.toDouble();
    return std::nullopt;
}

// The columns of DataTBL an update reads, in this order.
constexpr const char* kMessageSql =
    "SELECT DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead,FolderNo FROM DataTBL";

// A row of DataTBL as an update compares it with the index: what the docs table keeps of it
// and the stamp of what decides its text. Its texts stay in the result it came from (`row`)
// until it is to be indexed.
struct StoreMessage {
    std::int64_t dataNo;
    std::int64_t folderNo;
    std::int64_t stamp;
    std::optional<double> time;
    bool isRead;
    std::uint32_t row;
};

// The rows of the folders in `cabinet`, in the store's order.
std::vector<StoreMessage> storeMessages(const store::RowSet& rows, double version,
                                        const std::unordered_set<std::int64_t>& cabinet) {
    std::vector<StoreMessage> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const store::Row& r = rows[i];
        const std::int64_t folderNo = asInteger(r[7]);
        if (!cabinet.count(folderNo))
            continue;
        const std::int64_t dataType = asInteger(r[1]);
        const std::optional<double> time = asTime(r[5]);
        const auto table = browse::textTableFor(dataType, version);
        out.push_back({asInteger(r[0]), folderNo,
                       textStamp(dataType, asText(r[2]), asText(r[3]), asText(r[4]), time,
                                 table.value_or("")),
                       time, asInteger(r[6]) != 0, static_cast<std::uint32_t>(i)});
    }
    return out;
}

MessageRow messageRow(const store::Row& r) {
    MessageRow m;
    m.dataNo = asInteger(r[0]);
    m.dataType = asInteger(r[1]);
    m.title = asText(r[2]);
    m.userId = asText(r[3]);
    m.userName = asText(r[4]);
    const std::optional<double> time = asTime(r[5]);
    m.time = time.value_or(0);
    m.hasTime = time.has_value();
    m.isRead = asInteger(r[6]) != 0;
    m.folderNo = asInteger(r[7]);
    return m;
}

// A message to index and the stamp the docs table keeps for it.
struct Work {
    MessageRow row;
    std::int64_t stamp;
};

std::string readText(store::Query& q, std::string_view table, std::int64_t dataNo) {
    q.close();
    q.setSql({browse::textStatement(table, dataNo)});
    q.open();
    std::string text =
        q.isEmpty() ? std::string() : q.fieldAsText(std::string(store::schema::kTextData));
    q.close();
    return text;
}

// A stored text read for a part of the text index: the message (its place in the work) and
// its stored text.
struct Stored {
    std::size_t work;
    std::string text;
};

// The stored texts of a batch of messages for one part, numbered in the order read.
struct StoredBatch {
    std::size_t number;
    std::vector<Stored> texts;
};

// A message ready for the text index: its folded subject, sender and text, and the subject
// and sender the docs table keeps.
struct Folded {
    std::size_t work;
    std::string fields[3];
    std::string subject;
    std::string sender;
};

Folded fold(const MessageRow& m, Stored& stored) {
    SearchableText text = searchableText(m, stored.text);
    stored.text = std::string();
    Folded out{stored.work,
               {foldText(text.subject), foldText(text.sender), foldText(text.body)},
               std::move(text.subject),
               // The sender as the grid shows it; the index holds every form of it.
               m.userName.empty() ? std::move(text.sender) : m.userName};
    return out;
}

// A message whose text a part has committed, for the docs table.
struct Committed {
    std::size_t work;
    std::string subject;
    std::string sender;
    std::int64_t textBytes;  // folded subject, sender and text
};

// What a part's thread tells the updating one: how many messages it has done, the ones it has
// committed since it last said, and whether it has finished.
struct PartNews {
    std::int64_t done = 0;
    std::vector<Committed> committed;
    bool finished = false;
};

// A queue between threads, holding at most `bound` items (0: no bound). pop() gives nullopt
// once closed and empty, or once stopped; push() gives false once stopped.
// A lock, its condition and a stop that wakes every waiter: what the two hand-overs below share.
class Handover {
  public:
    void stop() {
        change([&] { stopped_ = true; });
    }

  protected:
    // Changes the state under the lock and wakes every waiter.
    template <typename F>
    void change(F&& f) {
        std::lock_guard lock(mutex_);
        f();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

template <typename T>
class Channel : public Handover {
  public:
    explicit Channel(std::size_t bound = 0) : bound_(bound) {}
    bool push(T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return bound_ == 0 || queue_.size() < bound_ || stopped_; });
        if (stopped_)
            return false;
        queue_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || closed_ || stopped_; });
        if (queue_.empty() || stopped_)
            return std::nullopt;
        T item = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return item;
    }
    void close() {
        change([&] { closed_ = true; });
    }

  private:
    std::deque<T> queue_;
    std::size_t bound_;
    bool closed_ = false;
};

// Batches made ready by several threads, handed out in the order of their numbers (from 0).
// take() gives nullopt once every producer has finished (finish()) and the next number is not
// there, or once stopped.
template <typename T>
class InOrder : public Handover {
  public:
    explicit InOrder(int producers) : producers_(producers) {}
    void put(std::size_t number, T item) {
        change([&] { items_.emplace(number, std::move(item)); });
    }
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return stopped_ || producers_ == 0 ||
                   (!items_.empty() && items_.begin()->first == next_);
        });
        if (stopped_ || items_.empty() || items_.begin()->first != next_)
            return std::nullopt;
        T item = std::move(items_.begin()->second);
        items_.erase(items_.begin());
        ++next_;
        return item;
    }
    void finish() {
        change([&] { --producers_; });
    }

  private:
    std::map<std::size_t, T> items_;
    std::size_t next_ = 0;
    int producers_;
};

// The first error of several threads.
class FirstError {
  public:
    void set(std::exception_ptr e) {
        std::lock_guard lock(mutex_);
        if (!error_)
            error_ = std::move(e);
    }
    void rethrow() {
        std::lock_guard lock(mutex_);
        if (error_)
            std::rethrow_exception(error_);
    }

  private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

// A connection of a part's thread to that part's file, which the main file's connection has
// checked (open()) and attached.
std::unique_ptr<sqlite3, ConnDeleter> openPart(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, ConnDeleter> conn(raw);
    if (rc != SQLITE_OK)
        fail(raw, rc, "open " + file.string());
    sqlite3_busy_timeout(raw, 10000);
    registerTokenizer(raw);
    return conn;
}

}  // namespace

std::vector<std::filesystem::path> indexFiles(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> files{path};
    for (int k = 0; k < kParts; ++k)
        files.emplace_back(path.string() + "-part" + std::to_string(k));
    return files;
}

Index::Index(const std::filesystem::path& path, const std::string& identity)
    : path_(path), identity_(identity) {
    try {
        open();
    } catch (const IndexDamaged& e) {
        discard(e.what());
        open();
    }
}

Index::~Index() = default;

void Index::discard(const std::string& why) {
    std::cerr << "orvane: the search index " << path_.string() << " is discarded and made anew ("
              << why << ")\n";
    db_.reset();
    removeIndexFiles(path_);
}

void Index::open() {
    const std::vector<std::filesystem::path> files = indexFiles(path_);
    for (const auto& file : files)
        createPrivateFile(file);
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_ = std::make_unique<Db>();
    db_->conn.reset(raw);
    if (rc != SQLITE_OK)
        fail(raw, rc, "open " + path_.string());
    sqlite3_busy_timeout(raw, 10000);
    registerTokenizer(raw);

    // Pages freed by merges go back to the file system (see the end of a full build); only an
    // empty file takes this and the parts' page size.
    db_->exec("PRAGMA auto_vacuum=INCREMENTAL");
    for (int k = 0; k < kParts; ++k) {
        Stmt attach = db_->prepare("ATTACH ?1 AS " + partName(k));
        const std::string file = files[static_cast<std::size_t>(k) + 1].string();
        sqlite3_bind_text(attach.get(), 1, file.c_str(), -1, SQLITE_TRANSIENT);
        db_->run(attach);
        db_->exec(("PRAGMA " + partName(k) + ".auto_vacuum=INCREMENTAL").c_str());
        db_->exec(
            ("PRAGMA " + partName(k) + ".page_size=" + std::to_string(kPartPageBytes)).c_str());
    }
    const auto count = [this](const std::string& sql) {
        Stmt s = db_->prepare(sql);
        db_->step(s);
        return sqlite3_column_int(s.get(), 0);
    };
    // Under the write lock, so that two connections opening a new file make its tables once.
    db_->exec("BEGIN IMMEDIATE");
    const auto reject = [this](const char* why) {
        db_->exec("ROLLBACK");
        throw IndexDamaged(why);
    };
    const int appId = count("PRAGMA application_id");
    if (count("SELECT count(*) FROM sqlite_schema") == 0 && appId == 0) {
        const std::string build = newBuildName();
        db_->exec(kSchema);
        db_->exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
        db_->exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        db_->setMeta("identity", identity_);
        db_->setMeta("complete", "0");
        db_->setMeta("version", "0");
        db_->setMeta("build", build);
        db_->setMeta("parts", std::to_string(kParts));
        for (int k = 0; k < kParts; ++k) {
            const std::string part = partName(k);
            if (count("SELECT count(*) FROM " + part + ".sqlite_schema") != 0)
                reject("a part of it is left from another index");
            db_->exec(partSchema(part).c_str());
            db_->exec(
                ("PRAGMA " + part + ".application_id=" + std::to_string(kApplicationId)).c_str());
            db_->exec(("INSERT INTO " + part + ".meta(key, value) VALUES('build', '" + build + "')")
                          .c_str());
        }
    } else {
        if (appId != kApplicationId)
            reject("not a search index of this program");
        if (count("PRAGMA user_version") != kSchemaVersion)
            reject("made by another version of the program");
        if (db_->meta("identity") != identity_)
            reject("the index of another store");
        if (db_->meta("parts") != std::to_string(kParts))
            reject("made by another version of the program");
        const std::string build = db_->meta("build").value_or("");
        for (int k = 0; k < kParts; ++k) {
            const std::string part = partName(k);
            if (count("PRAGMA " + part + ".application_id") != kApplicationId)
                reject("a part of it is missing");
            Stmt b = db_->prepare("SELECT value FROM " + part + ".meta WHERE key='build'");
            if (!db_->step(b) || columnText(b.get(), 0) != build)
                reject("a part of it belongs to another index");
        }
    }
    db_->exec("COMMIT");
    // Readers and the builder side by side.
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=NORMAL");
    for (int k = 0; k < kParts; ++k)
        db_->exec(("PRAGMA " + partName(k) + ".journal_mode=WAL").c_str());
}

void Index::rebuild(const std::string& why) {
    discard(why);
    open();
}

bool Index::complete() {
    return db_->meta("complete") == "1";
}

double Index::storeVersion() {
    const auto v = db_->meta("version");
    return v ? std::strtod(v->c_str(), nullptr) : 0;
}

UpdateStats Index::update(store::Database& db, const Progress& progress,
                          const std::atomic<bool>* cancel) {
    try {
        return updateOnce(db, progress, cancel);
    } catch (const IndexDamaged& e) {
        discard(e.what());
        open();
        return updateOnce(db, progress, cancel);
    }
}

UpdateStats Index::updateOnce(store::Database& store, const Progress& progress,
                              const std::atomic<bool>* cancel) {
    UpdateStats stats;
    store::Query q(store);
    const double version = store::GetDBVersion(q);

    // The cabinet's folders.
    q.setSql(
        {std::string(store::schema::kFolderSql[0]), std::string(store::schema::kFolderSql[1])});
    q.open();
    std::vector<std::pair<std::int64_t, std::string>> folders;
    for (const auto& r : q.result().rows)
        folders.emplace_back(asInteger(r[0]), asText(r[1]));
    q.close();
    std::unordered_set<std::int64_t> cabinet;
    for (const auto& f : folders)
        cabinet.insert(f.first);

    // The store's messages, and beside them on a thread of its own what the index holds.
    struct Held {
        std::int64_t dataNo;
        std::int64_t docid;
        std::int64_t stamp;
        std::int64_t folderNo;
        bool isRead;
    };
    std::vector<Held> held;  // by DataNo
    std::exception_ptr heldError;
    std::thread heldReader([&] {
        try {
            Stmt s = db_->prepare("SELECT data_no, docid, stamp, folder_no, is_read FROM docs");
            while (db_->step(s))
                held.push_back({sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1),
                                sqlite3_column_int64(s.get(), 2), sqlite3_column_int64(s.get(), 3),
                                sqlite3_column_int(s.get(), 4) != 0});
            const auto byDataNo = [](const Held& a, const Held& b) { return a.dataNo < b.dataNo; };
            if (!std::is_sorted(held.begin(), held.end(), byDataNo))
                std::sort(held.begin(), held.end(), byDataNo);
        } catch (...) {
            heldError = std::current_exception();
        }
    });
    struct JoinHeld {
        std::thread& t;
        ~JoinHeld() {
            if (t.joinable())
                t.join();
        }
    } joinHeld{heldReader};
    // The texts of the messages stay in the result of `list` until they are to be indexed;
    // from here on only the thread reading the stored texts uses `list`.
    store::Query list(store);
    list.setSql({kMessageSql});
    list.open();
    const store::RowSet& rows = list.result().rows;
    const std::vector<StoreMessage> messages = storeMessages(rows, version, cabinet);
    heldReader.join();
    if (heldError)
        std::rethrow_exception(heldError);
    stats.rebuilt = held.empty();

    // Sort the store's messages into work, walking them and what the index holds by DataNo.
    // The first row of a DataNo counts, as for the text.
    std::vector<std::pair<std::int64_t, std::size_t>> byNumber;  // DataNo, place in messages
    byNumber.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
        byNumber.emplace_back(messages[i].dataNo, i);
    if (!std::is_sorted(byNumber.begin(), byNumber.end()))
        std::sort(byNumber.begin(), byNumber.end());
    std::vector<std::size_t> changed;   // in `messages`
    std::vector<std::int64_t> dropped;  // docids of removed and changed messages
    std::vector<std::pair<const StoreMessage*, std::int64_t>> toRefresh;
    std::size_t h = 0;
    for (std::size_t i = 0; i < byNumber.size(); ++i) {
        const auto [dataNo, at] = byNumber[i];
        if (i > 0 && byNumber[i - 1].first == dataNo)
            continue;
        const StoreMessage& m = messages[at];
        for (; h < held.size() && held[h].dataNo < m.dataNo; ++h) {
            dropped.push_back(held[h].docid);
            ++stats.removed;
        }
        if (h == held.size() || held[h].dataNo != m.dataNo) {
            changed.push_back(at);
            continue;
        }
        const Held& old = held[h++];
        if (old.stamp != m.stamp) {
            changed.push_back(at);
            dropped.push_back(old.docid);
        } else if (old.folderNo != m.folderNo || old.isRead != m.isRead) {
            toRefresh.emplace_back(&m, old.docid);
        } else {
            ++stats.unchanged;
        }
    }
    for (; h < held.size(); ++h) {
        dropped.push_back(held[h].docid);
        ++stats.removed;
    }

    // New texts go in by date, oldest first, so that a text index numbered in date order can
    // give the newest matches first without sorting them all. The index stays so while each
    // update only adds messages dated at or after every message it holds.
    std::sort(changed.begin(), changed.end());
    std::stable_sort(changed.begin(), changed.end(), [&](std::size_t a, std::size_t b) {
        const std::optional<double>& ta = messages[a].time;
        const std::optional<double>& tb = messages[b].time;
        return ta.has_value() != tb.has_value() ? !ta : ta && *ta < *tb;
    });
    std::vector<Work> toIndex;
    toIndex.reserve(changed.size());
    for (const std::size_t i : changed)
        toIndex.push_back({messageRow(rows[messages[i].row]), messages[i].stamp});
    bool ordered = held.empty() || db_->meta("ordered") == "1";
    if (ordered && !held.empty() && !toIndex.empty()) {
        Stmt newest = db_->prepare("SELECT max(time) FROM docs");
        db_->step(newest);
        const bool anyTime = sqlite3_column_type(newest.get(), 0) != SQLITE_NULL;
        const double last = sqlite3_column_double(newest.get(), 0);
        const MessageRow& first = toIndex.front().row;
        ordered = first.hasTime && (!anyTime || first.time >= last);
    }

    db_->exec("BEGIN IMMEDIATE");
    db_->setMeta("complete", "0");
    db_->setMeta("version", std::to_string(version));
    db_->setMeta("ordered", ordered ? "1" : "0");
    db_->exec("DELETE FROM folders");
    {
        Stmt s = db_->prepare("INSERT INTO folders(folder_no, name, folded) VALUES(?1, ?2, ?3)");
        for (const auto& [no, name] : folders) {
            sqlite3_bind_int64(s.get(), 1, no);
            bindText(s.get(), 2, name);
            bindText(s.get(), 3, foldText(name));
            db_->run(s);
        }
    }
    // Removed or changed messages leave the docs table; their old tokens stay in the text
    // index unseen (no docs row joins them). When such dead texts come to a quarter of the
    // live ones, the index is made anew instead.
    {
        Stmt del = db_->prepare("DELETE FROM docs WHERE docid=?1");
        std::int64_t dead = std::strtoll(db_->meta("dead").value_or("0").c_str(), nullptr, 10);
        for (const std::int64_t docid : dropped) {
            sqlite3_bind_int64(del.get(), 1, docid);
            db_->run(del);
            ++dead;
        }
        if (dead > 1000 && dead * 4 > static_cast<std::int64_t>(held.size())) {
            db_->exec("ROLLBACK");
            rebuild("dead texts fill a quarter of it");
            return updateOnce(store, progress, cancel);
        }
        db_->setMeta("dead", std::to_string(dead));
        Stmt upd = db_->prepare("UPDATE docs SET folder_no=?1, is_read=?2 WHERE docid=?3");
        for (const auto& [m, docid] : toRefresh) {
            sqlite3_bind_int64(upd.get(), 1, m->folderNo);
            sqlite3_bind_int(upd.get(), 2, m->isRead ? 1 : 0);
            sqlite3_bind_int64(upd.get(), 3, docid);
            db_->run(upd);
            ++stats.refreshed;
        }
    }
    db_->exec("COMMIT");

    // Where each message goes: a full build gives each part of the text index one span of the
    // texts in date order, the oldest in the first, so that the parts taken last to first give
    // the texts newest first; an update adds to the last part.
    std::int64_t firstDocid = 1;
    {
        Stmt s = db_->prepare("SELECT seq FROM sqlite_sequence WHERE name='docs'");
        if (db_->step(s))
            firstDocid = sqlite3_column_int64(s.get(), 0) + 1;
    }
    std::vector<std::size_t> spans(kParts + 1, toIndex.size());
    for (int k = 0; k < kParts; ++k)
        spans[static_cast<std::size_t>(k)] =
            stats.rebuilt ? toIndex.size() * static_cast<std::size_t>(k) / kParts : 0;
    if (!stats.rebuilt)
        spans[kParts - 1] = 0;
    const std::vector<std::filesystem::path> files = indexFiles(path_);

    const auto total = static_cast<std::int64_t>(toIndex.size());
    if (progress)
        progress(0, total);

    // One thread reads the stored texts, a span's batch at a time for each part in turn; each
    // part's thread decodes, folds and indexes its texts and commits them to its own file,
    // and then this thread writes their rows (docs), so that a row always has its text. An
    // update writes the last part alone: the threads of the others decode and fold for it.
    const int decoders = stats.rebuilt || toIndex.empty() ? 0 : kParts - 1;
    const std::size_t batchSize = stats.rebuilt ? kBatch : kUpdateBatch;
    std::vector<std::unique_ptr<Channel<StoredBatch>>> toParts;
    for (int k = 0; k < kParts; ++k)
        toParts.push_back(std::make_unique<Channel<StoredBatch>>(4));
    InOrder<std::vector<Folded>> folded(decoders);
    Channel<PartNews> news;
    FirstError error;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
    struct JoinThreads {
        std::vector<std::unique_ptr<Channel<StoredBatch>>>& toParts;
        InOrder<std::vector<Folded>>& folded;
        std::atomic<bool>& stopping;
        std::vector<std::thread>& threads;
        void stop() {
            stopping = true;
            for (auto& c : toParts)
                c->stop();
            folded.stop();
        }
        ~JoinThreads() {
            stop();
            for (auto& t : threads)
                t.join();
        }
    } joinThreads{toParts, folded, stopping, threads};

    threads.emplace_back([&] {
        try {
            std::vector<std::size_t> at(spans.begin(), spans.end() - 1);
            std::vector<std::size_t> numbers(kParts, 0);
            for (bool more = true; more && !stopping;) {
                more = false;
                for (std::size_t k = 0; k < kParts && !stopping; ++k) {
                    const std::size_t end = std::min(spans[k + 1], at[k] + batchSize);
                    if (at[k] >= end)
                        continue;
                    StoredBatch batch{numbers[k]++, {}};
                    batch.texts.reserve(end - at[k]);
                    for (; at[k] < end; ++at[k]) {
                        const MessageRow& m = toIndex[at[k]].row;
                        const auto table = browse::textTableFor(m.dataType, version);
                        batch.texts.push_back(
                            {at[k], table ? readText(q, *table, m.dataNo) : std::string()});
                    }
                    if (!toParts[k]->push(std::move(batch)))
                        break;
                    more = more || at[k] < spans[k + 1];
                }
            }
            // The store's rows are let go here, on the thread that reads the store, while the
            // parts go on indexing.
            list.close();
        } catch (...) {
            error.set(std::current_exception());
            joinThreads.stop();
        }
        for (auto& c : toParts)
            c->close();
    });
    for (int d = 0; d < decoders; ++d) {
        threads.emplace_back([&] {
            try {
                while (!stopping) {
                    auto batch = toParts[kParts - 1]->pop();
                    if (!batch)
                        break;
                    std::vector<Folded> out;
                    out.reserve(batch->texts.size());
                    for (Stored& stored : batch->texts)
                        out.push_back(fold(toIndex[stored.work].row, stored));
                    folded.put(batch->number, std::move(out));
                }
            } catch (...) {
                error.set(std::current_exception());
                joinThreads.stop();
            }
            folded.finish();
        });
    }
    const std::int64_t partCommitBytes = kCommitBytes / kParts;
    std::size_t partThreads = 0;
    for (std::size_t k = 0; k < kParts; ++k) {
        if (spans[k] == spans[k + 1])
            continue;
        ++partThreads;
        threads.emplace_back([&, k] {
            try {
                Db part;
                part.conn = openPart(files[k + 1]);
                part.exec("PRAGMA synchronous=OFF");
                Stmt insText = part.prepare(
                    "INSERT INTO fts(rowid, subject, sender, body) VALUES(?1, ?2, ?3, ?4)");
                std::vector<Committed> pending;
                std::int64_t uncommitted = 0;
                bool inTransaction = false;
                const auto commit = [&] {
                    if (inTransaction)
                        part.exec("COMMIT");
                    inTransaction = false;
                    uncommitted = 0;
                    PartNews n;
                    n.committed = std::move(pending);
                    pending.clear();
                    news.push(std::move(n));
                };
                // The part's next batch, folded by the decoding threads or here.
                const auto next = [&]() -> std::optional<std::vector<Folded>> {
                    if (decoders > 0)
                        return folded.take();
                    auto batch = toParts[k]->pop();
                    if (!batch)
                        return std::nullopt;
                    std::vector<Folded> out;
                    out.reserve(batch->texts.size());
                    for (Stored& stored : batch->texts)
                        out.push_back(fold(toIndex[stored.work].row, stored));
                    return out;
                };
                while (!stopping) {
                    auto batch = next();
                    if (!batch)
                        break;
                    if (!inTransaction)
                        part.exec("BEGIN IMMEDIATE");
                    inTransaction = true;
                    for (Folded& f : *batch) {
                        sqlite3_bind_int64(insText.get(), 1,
                                           firstDocid + static_cast<std::int64_t>(f.work));
                        for (int c = 0; c < 3; ++c)
                            sqlite3_bind_text(insText.get(), c + 2, f.fields[c].data(),
                                              static_cast<int>(f.fields[c].size()), SQLITE_STATIC);
                        part.run(insText);
                        const auto bytes = static_cast<std::int64_t>(
                            f.fields[0].size() + f.fields[1].size() + f.fields[2].size());
                        uncommitted += bytes;
                        pending.push_back(
                            {f.work, std::move(f.subject), std::move(f.sender), bytes});
                    }
                    PartNews n;
                    n.done = static_cast<std::int64_t>(batch->size());
                    news.push(std::move(n));
                    if (uncommitted >= partCommitBytes)
                        commit();
                }
                commit();
                if (stats.rebuilt && !stopping)
                    part.exec("PRAGMA incremental_vacuum");
            } catch (...) {
                error.set(std::current_exception());
                joinThreads.stop();
            }
            PartNews n;
            n.finished = true;
            news.push(std::move(n));
        });
    }

    // The rows of the committed texts, and the progress.
    db_->exec("PRAGMA synchronous=OFF");
    Stmt insDoc = db_->prepare(
        "INSERT INTO docs(docid, data_no, data_type, folder_no, subject, sender, time, is_read,"
        " stamp) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    std::int64_t done = 0;
    for (std::size_t running = partThreads; running > 0;) {
        PartNews n = *news.pop();
        if (n.finished) {
            --running;
            continue;
        }
        if (!n.committed.empty()) {
            // Deferred: BEGIN IMMEDIATE would take the write lock of every attached part too.
            db_->exec("BEGIN");
            for (const Committed& c : n.committed) {
                const MessageRow& m = toIndex[c.work].row;
                sqlite3_bind_int64(insDoc.get(), 1, firstDocid + static_cast<std::int64_t>(c.work));
                sqlite3_bind_int64(insDoc.get(), 2, m.dataNo);
                sqlite3_bind_int64(insDoc.get(), 3, m.dataType);
                sqlite3_bind_int64(insDoc.get(), 4, m.folderNo);
                bindText(insDoc.get(), 5, c.subject);
                bindText(insDoc.get(), 6, c.sender);
                if (m.hasTime)
                    sqlite3_bind_double(insDoc.get(), 7, m.time);
                sqlite3_bind_int(insDoc.get(), 8, m.isRead ? 1 : 0);
                sqlite3_bind_int64(insDoc.get(), 9, toIndex[c.work].stamp);
                db_->run(insDoc);
                ++stats.indexed;
                stats.textBytes += c.textBytes;
            }
            db_->exec("COMMIT");
        }
        if (n.done > 0) {
            done += n.done;
            if (progress)
                progress(done, total);
        }
        if (cancel && cancel->load() && !stopping) {
            stats.cancelled = true;
            joinThreads.stop();
        }
    }
    db_->exec("PRAGMA synchronous=NORMAL");
    error.rethrow();
    if (stats.cancelled)
        return stats;
    db_->exec("BEGIN IMMEDIATE");
    db_->setMeta("complete", "1");
    db_->exec("COMMIT");
    if (progress)
        progress(total, total);
    return stats;
}

namespace {

// A term as an FTS5 phrase, taken literally: quoted, quotes doubled; one or two characters as
// a prefix of the trigrams.
std::string ftsPhrase(std::string_view text) {
    std::string out = "\"";
    int characters = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    if (characters < 3)
        out += " *";
    return out;
}

}  // namespace

SearchResult Index::search(const Query& query, std::size_t limit) {
    std::string match;
    std::vector<std::string> folderTerms;
    for (const Term& t : query.terms) {
        if (t.field == Field::Folder) {
            folderTerms.push_back(t.text);
            continue;
        }
        if (!match.empty())
            match += " AND ";
        if (t.field == Field::Subject)
            match += "subject : ";
        else if (t.field == Field::Sender)
            match += "sender : ";
        match += ftsPhrase(t.text);
    }
    std::string filters;
    for (std::size_t i = 0; i < folderTerms.size(); ++i)
        filters += " AND d.folder_no IN (SELECT folder_no FROM folders WHERE instr(folded, ?" +
                   std::to_string(10 + i) + ") > 0)";
    if (query.unread)
        filters += *query.unread ? " AND d.is_read=0" : " AND d.is_read<>0";
    if (query.after)
        filters += " AND d.time >= ?2";
    if (query.before)
        filters += " AND d.time < ?3";
    const std::string columns =
        "SELECT d.data_no, d.data_type, d.folder_no, d.subject, d.sender, d.time, d.is_read"
        " FROM ";
    // Newest first; among equal dates the later indexed first. With a limit, a text index
    // numbered in date order gives that order itself, part by part from the last, and stops
    // after the limit.
    const bool byNumber = !match.empty() && limit != SIZE_MAX && db_->meta("ordered") == "1";
    std::vector<std::string> statements;
    if (match.empty()) {
        statements.push_back(columns + "docs d WHERE 1" + filters +
                             " ORDER BY d.time DESC, d.docid DESC");
    } else if (byNumber) {
        for (int k = kParts - 1; k >= 0; --k)
            statements.push_back(columns + partName(k) +
                                 ".fts(?1) f JOIN docs d ON d.docid = f.rowid WHERE 1" + filters +
                                 " ORDER BY f.rowid DESC LIMIT ?4");
    } else {
        std::string texts;
        for (int k = 0; k < kParts; ++k)
            texts += (k ? " UNION ALL SELECT rowid FROM " : "SELECT rowid FROM ") + partName(k) +
                     ".fts(?1)";
        statements.push_back(columns + "(" + texts +
                             ") f JOIN docs d ON d.docid = f.rowid WHERE 1" + filters +
                             " ORDER BY d.time DESC, d.docid DESC");
    }

    SearchResult result;
    result.complete = complete();
    // A folder's name is the first of its number, as the folder list has it.
    std::unordered_map<std::int64_t, std::string> folderNames;
    {
        Stmt f = db_->prepare("SELECT folder_no, name FROM folders ORDER BY rowid");
        while (db_->step(f))
            folderNames.try_emplace(sqlite3_column_int64(f.get(), 0), columnText(f.get(), 1));
    }
    for (const std::string& sql : statements) {
        if (byNumber && static_cast<std::size_t>(result.total) > limit)
            break;
        Stmt s = db_->prepare(sql);
        if (!match.empty())
            bindText(s.get(), 1, match);
        if (query.after)
            sqlite3_bind_double(s.get(), 2, *query.after);
        if (query.before)
            sqlite3_bind_double(s.get(), 3, *query.before);
        if (byNumber)
            sqlite3_bind_int64(s.get(), 4, static_cast<std::int64_t>(limit + 1) - result.total);
        for (std::size_t i = 0; i < folderTerms.size(); ++i)
            bindText(s.get(), static_cast<int>(10 + i), folderTerms[i]);
        while (db_->step(s)) {
            if (static_cast<std::size_t>(++result.total) > limit) {
                result.moreThanTotal = byNumber;
                continue;
            }
            Hit h;
            h.dataNo = sqlite3_column_int64(s.get(), 0);
            h.dataType = sqlite3_column_int64(s.get(), 1);
            h.folderNo = sqlite3_column_int64(s.get(), 2);
            if (const auto it = folderNames.find(h.folderNo); it != folderNames.end())
                h.folderName = it->second;
            h.subject = columnText(s.get(), 3);
            h.sender = columnText(s.get(), 4);
            h.hasTime = sqlite3_column_type(s.get(), 5) != SQLITE_NULL;
            h.time = sqlite3_column_double(s.get(), 5);
            h.isRead = sqlite3_column_int(s.get(), 6) != 0;
            result.hits.push_back(std::move(h));
        }
    }
    return result;
}

}  // namespace search
