/*
 * Checks the search index against a slow plain scan of the same store: both get the same queries
 * and must name the same messages. Generated stores are written to a temporary folder and opened
 * through the store layer, and the index is placed in a cache folder of its own by the store's
 * identity. Several tests then close the index, change the store or damage the index files, and
 * open and update it again. The update counts and the notes on stderr show whether earlier work
 * was kept or thrown away. An index has to be updated from an open store before its results mean
 * anything.
 */
#include "search/index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>

#include "browse/text_tables.h"
#include "generated_store.h"
#include "search/index_location.h"
#include "search/query.h"
#include "search/searchable_text.h"
#include "search/text_match.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/query.h"
#include "store/schema.h"
#include "support/fixtures.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// The plain reading of a query: every message of the cabinet's folders, its decoded texts
// tested one by one with the shared matching rules. What the index must give.
class Scan {
  public:
    // Reads all it needs at once and keeps no hold on the database, so a scan shows the store as
    // it was at this moment. Make a new one after the store changes.
    explicit Scan(store::Database& db) {
        store::Query q(db);
        version_ = store::GetDBVersion(q);
        // Only the folders of cabinet 294 are kept. Messages in the generated folder 9 find no
        // entry here and are dropped below.
        q.setSql({"SELECT FolderNo,FolderName FROM FolderTBL WHERE CabinetNo=294"});
        q.open();
        for (const auto& r : q.result().rows)
            folders_.emplace(r[0].toInteger(), r[1].toText());
        q.close();
        q.setSql(
            {"SELECT DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead,FolderNo "
             "FROM DataTBL"});
        q.open();
        // The rows are copied because the same query object is used again for the texts inside the
        // loop.
        const auto rows = q.result().rows;
        q.close();
        std::set<std::int64_t> seen;
        for (const auto& r : rows) {
            search::MessageRow m;
            m.dataNo = r[0].toInteger();
            m.dataType = r[1].toInteger();
            // A cell that is not text, such as an empty one, counts as an empty string, here and
            // for the two sender fields.
            m.title = r[2].isText() ? r[2].toText() : "";
            m.userId = r[3].isText() ? r[3].toText() : "";
            m.userName = r[4].isText() ? r[4].toText() : "";
            m.hasTime = r[5].isDateTime();
            // A message without a date gets time 0, so hasTime has to be checked before time is
            // used.
            m.time = m.hasTime ? r[5].toDateTime().days : 0;
            m.isRead = r[6].toBool();
            m.folderNo = r[7].toInteger();
            // The folder is tested first, so only a row inside the cabinet claims its DataNo. Of
            // two such rows with the same number the first wins, while a row in a foreign folder
            // does not block a later one.
            if (!folders_.count(m.folderNo) || !seen.insert(m.dataNo).second)
                continue;
            std::string stored;
            // A kind without a text table leaves the stored text empty; the message still counts
            // by its subject and sender.
            if (const auto table = browse::textTableFor(m.dataType, version_)) {
                q.setSql({browse::textStatement(*table, m.dataNo)});
                q.open();
                // Only the row at hand after opening is read, so a second text row of the same
                // DataNo, such as the generated ZZDUPLICATE ones, is left out.
                stored = q.isEmpty() ? "" : q.fieldAsText("TextData");
                q.close();
            }
            messages_.push_back({m, search::searchableText(m, stored)});
        }
    }

    // Terms and filters must all hold. A query without either would give every message of the
    // cabinet.
    std::set<std::int64_t> find(const search::Query& query) const {
        std::set<std::int64_t> found;
        for (const auto& [m, text] : messages_) {
            bool ok = true;
            for (const search::Term& t : query.terms) {
                const auto in = [&](const std::string& s) {
                    return search::containsFolded(s, t.text);
                };
                switch (t.field) {
                    case search::Field::Any:
                        // A term without a field must lie whole within one of the three texts,
                        // though different terms may match in different ones. The folder name is
                        // not among them.
                        ok = ok && (in(text.subject) || in(text.sender) || in(text.body));
                        break;
                    case search::Field::Subject:
                        ok = ok && in(text.subject);
                        break;
                    case search::Field::Sender:
                        ok = ok && in(text.sender);
                        break;
                    case search::Field::Folder:
                        // The lookup cannot fail, since the constructor kept only messages whose
                        // folder is in the map.
                        ok = ok && in(folders_.at(m.folderNo));
                        break;
                }
            }
            // With unread:yes a message whose read mark is false passes, with unread:no one whose
            // mark is true; without the filter the mark is not looked at.
            if (query.unread)
                ok = ok && m.isRead != *query.unread;
            // The lower bound is included and the upper one is not, so neighbouring ranges never
            // share a message. A message without a date fails both filters.
            if (query.after)
                ok = ok && m.hasTime && m.time >= *query.after;
            if (query.before)
                ok = ok && m.hasTime && m.time < *query.before;
            if (ok)
                found.insert(m.dataNo);
        }
        return found;
    }

    std::size_t size() const { return messages_.size(); }

  private:
    double version_ = 0;
    std::map<std::int64_t, std::string> folders_;
    std::vector<std::pair<search::MessageRow, search::SearchableText>> messages_;
};

// The order of the members matters: xdg needs cache and path needs dir, so both folders come
// first, and they are also destroyed last. indexPath depends on the cache variable and holds only
// while this object lives.
struct StoreOnDisk {
    TempDir dir;
    TempDir cache;
    ScopedEnv xdg{"XDG_CACHE_HOME", cache.path()};
    std::string path = dir.file("CABDATA.MDB");

    void write(const jet::Database& db) const { jet::writeDatabase(db, path); }
    std::unique_ptr<store::Database> connect() const {
        // Each call opens a new connection of its own; write must have made the file before.
        auto db = std::make_unique<store::Database>();
        db->setDriverName("MSACCESS");
        db->addParam("DATABASE NAME=" + path);
        db->setConnected(true);
        return db;
    }
    std::string identity() const {
        // Driver and parameter must stay the same as in connect, or the index would be filed under
        // a different store than the one it is filled from.
        return search::storeIdentity("MSACCESS", {"DATABASE NAME=" + path});
    }
    std::filesystem::path indexPath() const { return search::indexPathFor(identity()); }
};

// A set drops order and repeats, which makes it comparable with Scan::find; tests that care about
// repeats also look at the number of hits.
std::set<std::int64_t> numbers(const search::SearchResult& r) {
    std::set<std::int64_t> out;
    for (const auto& h : r.hits)
        out.insert(h.dataNo);
    return out;
}

// Messages without a date come last: once one has appeared, no dated one may follow. Equal dates
// may stand in any order.
void expectNewestFirst(const search::SearchResult& r) {
    for (std::size_t i = 1; i < r.hits.size(); ++i) {
        const auto& a = r.hits[i - 1];
        const auto& b = r.hits[i];
        EXPECT_TRUE(!b.hasTime || (a.hasTime && a.time >= b.time)) << a.dataNo << " " << b.dataNo;
    }
}

// No expected results are listed, since Scan supplies them. A new query needs only its text, but
// more than two thirds of the table must still find something and at least one must not.
const char* const kQueries[] = {
    // ASCII, case and width.
    "meeting", "MEETING", "abc", "ＡＢＣ", "report", "room", "e-mail", "re:", "100%", "tab",
    // Japanese of one to five characters.
    "山", "会", "都", "会議", "京都", "会議室", "定例会議", "会議室の予", "のお知らせ",
    // Half-width and full-width kana, voiced marks.
    "ｶﾀｶﾅ", "カタカナ", "ﾃﾞｰﾀ", "データベース", "ｶﾞｲﾄﾞ", "ガイ", "ｶｲ", "ヴ", "ｳﾞ", "ｳ", "ﾊﾟｽ",
    "パスワード", "①", "￥", "\u3000全角",
    // Several words, phrases.
    "会議 山田", "meeting abc 会", "\"meeting room\"", "\"会議 山\"", "\"abc ABC\"",
    "\"　全角空白\"",
    // Fields and filters.
    "from:山田", "from:ﾔﾏﾀﾞ", "from:tanaka", "from:\"山田 太郎\"", "subject:会議",
    "subject:\"meeting room\"", "subject:山 from:TANAKA", "folder:会議", "folder:受信",
    "folder:ｱｰｶｲﾌﾞ", "folder:キャビネット", "unread:yes 会議", "unread:no", "after:2022-01-01",
    "before:2021-06-01 山", "after:2021-01-01 before:2022-01-01 abc", "FROM:山田",
    // Nothing matches.
    "zzzz", "存在しない", "ZZDUPLICATE", "重複", "folder:ゴミ箱", "from:会議",
    // FTS syntax, taken literally.
    "\"", "\"\"\"", "*", "a*b", "NEAR", "NEAR(", "near", "-minus", "-", "x^y", "(paren)", "OR",
    "AND", "NOT", "\"quoted\"", "{", ":", "subject:", "abc*", "^abc", "会議 OR 山"};

class SearchIndexTest : public ::testing::Test {
  protected:
    void SetUp() override { store_.write(searchtest::generatedStore(400, 1)); }
    StoreOnDisk store_;
};

TEST_F(SearchIndexTest, EveryQueryFindsWhatAPlainScanFinds) {
    auto db = store_.connect();
    // Nothing is at this path yet, so the first update has to report a rebuild.
    search::Index index(store_.indexPath(), store_.identity());
    const search::UpdateStats stats = index.update(*db);
    EXPECT_TRUE(stats.rebuilt);
    EXPECT_TRUE(index.complete());
    const Scan scan(*db);
    // The scan has already dropped the foreign folder, so an index that took in its messages would
    // count too many.
    EXPECT_EQ(stats.indexed, static_cast<std::int64_t>(scan.size()));

    int withResults = 0;
    for (const char* text : kQueries) {
        SCOPED_TRACE(text);
        const search::Query query = search::parseQuery(text);
        const search::SearchResult result = index.search(query);
        EXPECT_TRUE(result.complete);
        EXPECT_EQ(numbers(result), scan.find(query));
        EXPECT_EQ(result.hits.size(), numbers(result).size()) << "a message found twice";
        EXPECT_EQ(result.total, static_cast<std::int64_t>(result.hits.size()));
        // A limit keeps the newest.
        const search::SearchResult newest = index.search(query, 3);
        // Counting may stop one past the limit: with limit 3, total is then 4 and means at least
        // 4. Without the flag, total is exact and must equal that of the search without a limit.
        if (newest.moreThanTotal) {
            EXPECT_EQ(newest.total, 4);
            EXPECT_GT(result.total, 3);
        } else {
            EXPECT_EQ(newest.total, result.total);
        }
        // Asserted rather than expected, because the loop below indexes both lists up to this
        // length.
        ASSERT_EQ(newest.hits.size(), std::min<std::size_t>(3, result.hits.size()));
        for (std::size_t i = 0; i < newest.hits.size(); ++i)
            EXPECT_EQ(newest.hits[i].dataNo, result.hits[i].dataNo);
        // A limit that takes the hits of several parts of the text index.
        if (result.hits.size() > 4) {
            // Two hits short of the full number, so the limit always cuts something off: 10 hits
            // give a limit of 8, and the smallest possible limit here is 3.
            const std::size_t most = result.hits.size() - 2;
            const search::SearchResult many = index.search(query, most);
            EXPECT_EQ(many.total,
                      many.moreThanTotal ? static_cast<std::int64_t>(most) + 1 : result.total);
            ASSERT_EQ(many.hits.size(), most);
            for (std::size_t i = 0; i < most; ++i)
                EXPECT_EQ(many.hits[i].dataNo, result.hits[i].dataNo);
        }
        expectNewestFirst(result);
        withResults += result.hits.empty() ? 0 : 1;
    }
    // The table tests something: most queries find messages, some find none.
    EXPECT_GT(withResults, static_cast<int>(std::size(kQueries)) * 2 / 3);
    EXPECT_LT(withResults, static_cast<int>(std::size(kQueries)));
}

TEST_F(SearchIndexTest, HitsCarryTheirRows) {
    auto db = store_.connect();
    search::Index index(store_.indexPath(), store_.identity());
    index.update(*db);
    const auto result = index.search(search::parseQuery("folder:会議資料"));
    ASSERT_FALSE(result.hits.empty());
    for (const auto& h : result.hits) {
        // 会議資料 is the third name in the generated folder list, and no other folder name contains
        // it, so each hit must carry number 3.
        EXPECT_EQ(h.folderNo, 3);
        EXPECT_EQ(h.folderName, "会議資料");
    }
}

TEST_F(SearchIndexTest, LivesPrivatelyInTheCacheFolderAndNotBesideTheStore) {
    auto db = store_.connect();
    const auto path = store_.indexPath();
    {
        // The index stays open during the checks, so that side files SQLite keeps only while a
        // database is in use can be looked at too.
        search::Index index(path, store_.identity());
        index.update(*db);
        EXPECT_EQ(path.parent_path(), std::filesystem::path(store_.cache.path()) / "orvane-viewer");
        struct stat st {};
        ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        const auto files = search::indexFiles(path);
        // One main file and three parts of the text index; part() below relies on the main file
        // coming first.
        EXPECT_EQ(files.size(), 4u);
        for (const auto& name : files)
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const std::string file = name.string() + suffix;
                // The -wal and -shm files may be missing, but if they are there they must be
                // private as well. For the empty suffix a missing file is a failure, which the
                // comparison in the else branch brings about.
                if (::stat(file.c_str(), &st) == 0)
                    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
                else
                    EXPECT_STRNE(suffix, "") << "no index file " << file;
            }
    }
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(store_.dir.path()))
        beside.push_back(entry.path().filename().string());
    // Looked at after the index is closed; the store's folder must hold the store and nothing
    // else.
    EXPECT_EQ(beside, std::vector<std::string>{"CABDATA.MDB"});
}

TEST(IndexLocation, FolderIsMadePrivateAndNamesDependOnThePath) {
    TempDir cache;
    // The folder nested does not exist yet, so indexPathFor has to make the whole path.
    ScopedEnv xdg("XDG_CACHE_HOME", cache.path() + "/nested");
    const auto a = search::indexPathFor("/home/u/.wine/drive_c/ORVANE/Data/CABDATA.MDB");
    const auto b = search::indexPathFor("/home/u/old/CABDATA.MDB");
    // Both stores have the same file name, so the difference has to come from the folders they lie
    // in.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), std::filesystem::path(cache.path()) / "nested/orvane-viewer");
    // rfind with position 0 tests for a prefix: the store's file name stays readable at the start
    // of the index name.
    EXPECT_EQ(a.filename().string().rfind("CABDATA.MDB-", 0), 0u) << a;
    ::chmod(a.parent_path().c_str(), 0755);
    // Called for its side effect: the folder was just opened to others, and asking for any index
    // path must close it again.
    search::indexPathFor("x");
    struct stat st {};
    ASSERT_EQ(::stat(a.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The XDG rules call for an absolute path, so a relative one is ignored and .cache under HOME
    // is used.
    ScopedEnv noXdg("XDG_CACHE_HOME", "relative/path");
    ScopedEnv home("HOME", cache.path());
    EXPECT_EQ(search::indexPathFor("x").parent_path(),
              std::filesystem::path(cache.path()) / ".cache/orvane-viewer");
}

// Ways a file at the index's place can be wrong; each is discarded, said so, and rebuilt.
struct Damage {
    // The name becomes part of the test's name, so it may hold only letters, digits and
    // underscores and has to be unique.
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything. It gets the path of
    // the main index file and is called while that index is closed.
    void (*apply)(const std::filesystem::path&);
};

void overwrite(const std::filesystem::path& p, std::size_t at, std::size_t length) {
    // Opening for both reading and writing keeps the contents, so the bytes outside the given
    // range survive. The file must exist.
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f << std::string(length, '\x5A');
}

// A file beside the index: one of the parts of its text index.
std::filesystem::path part(const std::filesystem::path& p, int k) {
    // The main file stands at position 0, so part k is entry k + 1, with k from 0 to 2. A number
    // out of range throws.
    return search::indexFiles(p).at(static_cast<std::size_t>(k) + 1);
}

const Damage kDamages[] = {
    {"text", [](const std::filesystem::path& p) { std::ofstream(p) << "not a database\n"; }},
    {"header", [](const std::filesystem::path& p) { overwrite(p, 0, 100); }},
    {"pages",
     [](const std::filesystem::path& p) {
         // Spares the first and last 4096 bytes: in a file of 40960 bytes, 32768 are overwritten.
         // The header still looks right, so the damage shows only when pages are read. The file
         // must be larger than 8192 bytes, or the length would wrap.
         overwrite(p, 4096, static_cast<std::size_t>(std::filesystem::file_size(p)) - 8192);
     }},
    {"truncated",
     [](const std::filesystem::path& p) {
         std::filesystem::resize_file(p, std::filesystem::file_size(p) / 3);
     }},
    {"foreign",
     [](const std::filesystem::path& p) {
         // Without removing the old file first, the new table would just be added to a good index.
         // The result is a sound SQLite database that holds nothing of an index.
         std::filesystem::remove(p);
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1)", nullptr, nullptr,
                      nullptr);
         sqlite3_close(db);
     }},
    {"older",
     [](const std::filesystem::path& p) {
         // The layout of an earlier version: one file, the text index in it.
         std::filesystem::remove(p);
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         // SQLite opens this file without complaint, and it even has a meta table, so it can be
         // refused only by looking at what it holds.
         sqlite3_exec(db,
                      "PRAGMA application_id=1331057481; PRAGMA user_version=1;"
                      "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
                      "INSERT INTO meta VALUES('identity', 'x');"
                      "CREATE TABLE docs(docid INTEGER PRIMARY KEY, data_no INTEGER)",
                      nullptr, nullptr, nullptr);
         sqlite3_close(db);
     }},
    {"part_missing", [](const std::filesystem::path& p) { std::filesystem::remove(part(p, 2)); }},
    {"part_text", [](const std::filesystem::path& p) { std::ofstream(part(p, 1)) << "not\n"; }},
    {"part_of_another_index",
     [](const std::filesystem::path& p) {
         // A part left from an earlier making of the index.
         const std::filesystem::path other = p.string() + ".other";
         { search::Index index(other, "another"); }
         // The other index is closed by its inner scope before its part is copied. The part is
         // sound in itself and has the right form, but belongs to an index with a different
         // identity.
         std::filesystem::copy_file(part(other, 2), part(p, 2),
                                    std::filesystem::copy_options::overwrite_existing);
     }},
};

class DamagedIndexTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedIndexTest, IsDiscardedAndRebuilt) {
    StoreOnDisk store;
    store.write(searchtest::generatedStore(150, 2));
    auto db = store.connect();
    const auto path = store.indexPath();
    std::set<std::int64_t> expected;
    {
        search::Index index(path, store.identity());
        index.update(*db);
        expected = numbers(index.search(search::parseQuery("会議")));
        // An empty result would make the final comparison pass even for an index that lost
        // everything.
        ASSERT_FALSE(expected.empty());
    }
    // Leftover side files could cover the damage, since SQLite reads newer pages from the -wal
    // file.
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
    GetParam().apply(path);

    ::testing::internal::CaptureStderr();
    // The capture spans opening and updating, so the note may come from either step.
    search::Index index(path, store.identity());
    const auto stats = index.update(*db);
    const std::string note = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(note.find("discarded"), std::string::npos) << note;
    // The note must name the main file, even where only one of the parts was damaged.
    EXPECT_NE(note.find(path.string()), std::string::npos) << note;
    EXPECT_TRUE(stats.rebuilt);
    EXPECT_EQ(numbers(index.search(search::parseQuery("会議"))), expected);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file that replaces the damaged one has to be private too, whatever mode the damaged one
    // had.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedIndexTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SearchIndex, TheIndexOfAnotherStoreIsNotUsed) {
    StoreOnDisk store;
    store.write(searchtest::generatedStore(50, 3));
    auto db = store.connect();
    const auto path = store.indexPath();
    { search::Index(path, "/elsewhere/CABDATA.MDB").update(*db); }
    ::testing::internal::CaptureStderr();
    // The capture ends before the update, so the other identity must be noticed on opening.
    search::Index index(path, store.identity());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("another store"), std::string::npos);
    EXPECT_TRUE(index.update(*db).rebuilt);
}

// The host program adds, changes and removes messages: only those are indexed again.
TEST(SearchIndex, UpdatesOnlyWhatChanged) {
    StoreOnDisk store;
    jet::Database first = searchtest::generatedStore(200, 4);
    store.write(first);
    const auto path = store.indexPath();
    {
        auto db = store.connect();
        // The temporary index closes at the end of this statement, so its work is on disk before
        // the store changes.
        search::Index(path, store.identity()).update(*db);
    }
    // 30 added, one retitled, one moved and marked read, one removed.
    jet::Database second = first;
    // Seed 5 numbers its messages from 501000 and seed 4 from 401000, so the added rows cannot
    // clash with the old ones.
    const jet::Database added = searchtest::generatedStore(30, 5);
    jet::Table* data = testsupport::findTable(second, "DataTBL");
    for (const auto& row :
         testsupport::findTable(const_cast<jet::Database&>(added), "DataTBL")->rows)
        data->rows.push_back(row);
    // Each added text goes into the table of the same name, which exists in both stores because
    // the generator makes all of them.
    for (std::string_view name : store::schema::kTextTables)
        for (const auto& row :
             testsupport::findTable(const_cast<jet::Database&>(added), name)->rows)
            testsupport::findTable(second, name)->rows.push_back(row);
    data->rows[0][2] = jet::Cell{std::string("改題された件名 renamed")};
    // Row 1 changes only in folder and read mark, which are not part of its indexed text, so it
    // should be refreshed without being indexed again.
    data->rows[1][7] = jet::Cell{std::int64_t{2}};
    data->rows[1][6] = jet::Cell{!std::get<bool>(data->rows[1][6])};
    // The number has to be read before the row goes. Rows 0 and 1 come before it and keep their
    // places.
    const std::int64_t removedNo = std::get<std::int64_t>(data->rows[2][0]);
    data->rows.erase(data->rows.begin() + 2);
    // Keep the changed rows inside the cabinet, so that each counts as what it is.
    for (int i = 0; i < 2; ++i)
        data->rows[static_cast<std::size_t>(i)][7] = jet::Cell{std::int64_t{1 + i}};
    std::filesystem::remove(store.path);
    store.write(second);

    auto db = store.connect();
    search::Index index(path, store.identity());
    const search::UpdateStats stats = index.update(*db);
    EXPECT_FALSE(stats.rebuilt);
    const Scan scan(*db);
    // The scan holds the unchanged, the refreshed, the retitled and the added messages. With 209
    // in the scan, 180 unchanged and 1 refreshed, 27 were added and 28 must have been indexed.
    const std::int64_t addedInCabinet =
        static_cast<std::int64_t>(scan.size()) - (stats.unchanged + stats.refreshed + 1);
    EXPECT_EQ(stats.indexed, addedInCabinet + 1);  // the added ones and the retitled one
    // Only upper limits are given here, since the moved and the removed message may have been in
    // the foreign folder before. A message moved in from there counts as indexed, and one removed
    // from there was never in the index.
    EXPECT_LE(stats.refreshed, 1);
    EXPECT_LE(stats.removed, 1);
    // At most 30 added messages, the retitled one and the moved one can be indexed, which is 32; a
    // rebuild would take far more.
    EXPECT_LT(stats.indexed, 40);
    for (const char* text : kQueries) {
        SCOPED_TRACE(text);
        const search::Query query = search::parseQuery(text);
        const search::SearchResult all = index.search(query);
        EXPECT_EQ(numbers(all), scan.find(query));
        // The retitled message keeps its old date: the newest are still the newest.
        const search::SearchResult newest = index.search(query, 5);
        ASSERT_EQ(newest.hits.size(), std::min<std::size_t>(5, all.hits.size()));
        for (std::size_t i = 0; i < newest.hits.size(); ++i)
            EXPECT_EQ(newest.hits[i].dataNo, all.hits[i].dataNo);
    }
    // Only the new title holds this word, so exactly one message may be found.
    EXPECT_EQ(numbers(index.search(search::parseQuery("改題"))).size(), 1u);
    EXPECT_EQ(numbers(index.search(search::parseQuery("改題"))).count(removedNo), 0u);
}

// A DataNo in two rows of DataTBL is the message of its first row, in a build and in every
// update after it (the second row neither replaces it nor makes it change each time).
TEST(SearchIndex, ADataNoInTwoRowsIsItsFirstRow) {
    StoreOnDisk store;
    jet::Database db = searchtest::generatedStore(120, 9);
    jet::Table* data = testsupport::findTable(db, "DataTBL");
    for (const std::size_t at : {std::size_t{3}, std::size_t{70}}) {
        // A copy, not a reference, because the insert below moves the rows of the same vector.
        std::vector<jet::Cell> second = data->rows[at];
        second[2] = jet::Cell{std::string("二重の行 ZZSECONDROW")};
        // The read mark is turned round as well, so the unread filters would also show it if the
        // second row were taken.
        second[6] = jet::Cell{!std::get<bool>(second[6])};
        // The copy always lands behind its original: the row at 3 is repeated at 8, the one then
        // at 70 at 75.
        data->rows.insert(data->rows.begin() + static_cast<std::ptrdiff_t>(at) + 5, second);
    }
    store.write(db);
    auto c = store.connect();
    const Scan scan(*c);
    // The first run builds the index; the second opens the same files anew with the store
    // untouched, so it must find each message unchanged and index none.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        search::Index index(store.indexPath(), store.identity());
        const search::UpdateStats stats = index.update(*c);
        EXPECT_EQ(stats.indexed, run == 0 ? static_cast<std::int64_t>(scan.size()) : 0);
        EXPECT_EQ(stats.unchanged, run == 0 ? 0 : static_cast<std::int64_t>(scan.size()));
        EXPECT_EQ(stats.refreshed + stats.removed, 0);
        for (const char* text : {"ZZSECONDROW", "unread:yes", "unread:no", "会議"}) {
            SCOPED_TRACE(text);
            const search::Query query = search::parseQuery(text);
            // For ZZSECONDROW the scan finds nothing, as it too keeps only the first row of a
            // number.
            EXPECT_EQ(numbers(index.search(query)), scan.find(query));
        }
    }
}

TEST(SearchIndex, ACancelledBuildKeepsItsWorkAndSaysItIsIncomplete) {
    StoreOnDisk store;
    store.write(searchtest::generatedStore(1200, 6));
    auto db = store.connect();
    const auto path = store.indexPath();
    std::atomic<bool> cancel{false};
    std::int64_t lastDone = -1;
    {
        search::Index index(path, store.identity());
        // The callback raises the flag that update was given, so the stop is asked for from inside
        // the running update, at the first report of 500 or more.
        const auto stats = index.update(
            *db,
            [&](std::int64_t done, std::int64_t total) {
                EXPECT_GT(total, 0);
                // Progress may stand still between two reports but must never go back.
                EXPECT_GE(done, lastDone);
                lastDone = done;
                if (done >= 500)
                    cancel = true;
            },
            &cancel);
        EXPECT_TRUE(stats.cancelled);
        EXPECT_FALSE(index.complete());
        const auto partial = index.search(search::parseQuery("会議"));
        // The cut-off build can be searched at once, but its results have to say that messages may
        // be missing.
        EXPECT_FALSE(partial.complete);
        EXPECT_FALSE(partial.hits.empty());
    }
    search::Index index(path, store.identity());
    const auto stats = index.update(*db);
    EXPECT_FALSE(stats.rebuilt);
    // What was indexed before the stop must be found again, at least the 500 reported as done, so
    // the second update only finishes the rest.
    EXPECT_GE(stats.unchanged, 500);
    EXPECT_TRUE(index.complete());
    const Scan scan(*db);
    EXPECT_EQ(numbers(index.search(search::parseQuery("会議"))),
              scan.find(search::parseQuery("会議")));
}

}  // namespace

namespace {

// When most texts changed, the index is made anew rather than left full of dead texts.
TEST(SearchIndex, IsMadeAnewWhenMostTextsChanged) {
    StoreOnDisk store;
    jet::Database db = searchtest::generatedStore(1300, 8);
    store.write(db);
    const auto path = store.indexPath();
    {
        auto c = store.connect();
        search::Index(path, store.identity()).update(*c);
    }
    // The title is part of what is indexed, so changing each row's title makes each indexed text
    // out of date.
    for (auto& row : testsupport::findTable(db, "DataTBL")->rows)
        row[2] = jet::Cell{std::string("全件改題")};
    std::filesystem::remove(store.path);
    store.write(db);
    auto c = store.connect();
    search::Index index(path, store.identity());
    ::testing::internal::CaptureStderr();
    const auto stats = index.update(*c);
    const std::string note = ::testing::internal::GetCapturedStderr();
    // The index itself is sound here, unlike in the damage tests; it is made anew because of the
    // share of outdated texts, and the note has to give that reason.
    EXPECT_TRUE(stats.rebuilt);
    EXPECT_NE(note.find("dead texts"), std::string::npos) << note;
    const Scan scan(*c);
    EXPECT_EQ(numbers(index.search(search::parseQuery("subject:全件改題"))).size(), scan.size());
    // The new title does not contain 会議, so a message found only through its old title would show
    // up as one too many.
    EXPECT_EQ(numbers(index.search(search::parseQuery("会議"))),
              scan.find(search::parseQuery("会議")));
}

}  // namespace
