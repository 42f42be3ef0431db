// The host application goes on writing the mail store while the viewer reads it: whatever the
// file driver keeps between statements (libmdb's catalog and table definitions, row indexes,
// page buffers), each statement after a change answers as a new connection to the changed file
// would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/database.h"
#include "store/driver.h"
#include "store/errors.h"
#include "store/mdb/indexed_read.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/store_file.h"
#include "store/query.h"
#include "store/schema.h"
#include "support/fixtures.h"
#include "support/store_writes.h"

namespace {

using Rows = std::vector<std::vector<store::Value>>;

void letTheFileSettle() {
    std::this_thread::sleep_for(std::chrono::nanoseconds(store::mdb::StoreFile::kSettleNs) +
                                std::chrono::milliseconds(20));
}

using testsupport::rewrite;
using testsupport::Write;

std::string writeName(Write how) {
    switch (how) {
        case Write::RenamedOver:
            return "RenamedOver";
        case Write::InPlace:
            return "InPlace";
        case Write::InPlaceTimesSetBack:
            break;
    }
    return "InPlaceTimesSetBack";
}

std::string lines(const auto& parts) {
    std::string sql;
    for (std::string_view line : parts)
        sql += (sql.empty() ? "" : "\r\n") + std::string(line);
    return sql;
}

std::string textSql(std::int64_t dataNo) {
    return "select TextData from EmRcvTextTBL where DataNo=" + std::to_string(dataNo);
}

// Edits of the fixture store, each of a kind the host makes.
struct Change {
    const char* name;
    void (*edit)(jet::Database&);
    bool sameSize;  // the file keeps its size
};

void changeText(jet::Database& db) {
    auto& row = testsupport::findTable(db, "EmRcvTextTBL")->rows[1];  // DataNo 201
    std::string& text = std::get<std::string>(row[1]);
    const auto at = text.find("本文です");
    text.replace(at, std::string("本文です").size(), "本文でした");  // one character more
    text.erase(text.find("送信"), std::string("送").size());         // and one less
}

void changeKey(jet::Database& db) {
    testsupport::findTable(db, "EmRcvTextTBL")->rows[2][0] = std::int64_t{302};  // was 301
}

void addMessage(jet::Database& db) {
    auto* data = testsupport::findTable(db, "DataTBL");
    std::vector<jet::Cell> row = data->rows[0];
    row[0] = std::int64_t{108};
    row[2] = std::string("追加されたメール");
    data->rows.push_back(row);
    testsupport::findTable(db, "EmRcvTextTBL")
        ->rows.push_back(
            {std::int64_t{108},
             testsupport::mailText(108, "EmRcvTextTBL", "追加されたメール", "新着です。\r\n")});
}

void removeMessage(jet::Database& db) {
    auto& data = testsupport::findTable(db, "DataTBL")->rows;
    data.erase(data.begin() + 7);  // 201, the only message of folder 2
    auto& texts = testsupport::findTable(db, "EmRcvTextTBL")->rows;
    texts.erase(texts.begin() + 1);
}

const Change kChanges[] = {
    {"ChangedText", changeText, true},
    {"ChangedKey", changeKey, true},
    {"AddedMessage", addMessage, false},
    {"RemovedMessage", removeMessage, false},
};

class ChangedFile : public ::testing::TestWithParam<std::tuple<jet::Format, Write, Change>> {
  protected:
    void SetUp() override {
        original = testsupport::mailStore(std::get<0>(GetParam()));
        changed = original;
        std::get<2>(GetParam()).edit(changed);
        jet::writeDatabase(original, path);
        letTheFileSettle();
    }
    std::unique_ptr<store::Driver> open() const {
        return store::openFileDriver({"DATABASE NAME=" + path});
    }

    // What the viewer asks: texts looked up by number (a new statement each), the message list
    // prepared once and run for several folders, the folder list.
    static std::vector<Rows> answers(store::Driver& driver, store::PreparedStatement& mail) {
        std::vector<Rows> out;
        for (std::int64_t no : {201, 301, 302, 108, 101})
            out.push_back(driver.prepare(textSql(no))->execute({}).rows);
        for (std::int64_t folder : {1, 2, 7})
            out.push_back(mail.execute({{"folderno", folder}}).rows);
        out.push_back(driver.prepare(lines(store::schema::kFolderSql))->execute({}).rows);
        return out;
    }

    jet::Database original;
    jet::Database changed;
    testsupport::TempDir dir;
    std::string path = dir.file("CABDATA.MDB");
};

TEST_P(ChangedFile, NextStatementsSeeTheChange) {
    const Write how = std::get<1>(GetParam());
    auto driver = open();
    auto mail = driver->prepare(lines(store::schema::kMailSql));
    const std::vector<Rows> before = answers(*driver, *mail);
    answers(*driver, *mail);  // answered from the row indexes now

    const auto sizeBefore = std::filesystem::file_size(path);
    rewrite(changed, path, how);
    if (std::get<2>(GetParam()).sameSize) {
        ASSERT_EQ(std::filesystem::file_size(path), sizeBefore);
    }

    const std::vector<Rows> after = answers(*driver, *mail);
    auto fresh = open();
    auto freshMail = fresh->prepare(lines(store::schema::kMailSql));
    EXPECT_EQ(after, answers(*fresh, *freshMail));
    EXPECT_NE(after, before);
    letTheFileSettle();
    EXPECT_EQ(answers(*driver, *mail), after);
}

// A query given one text statement after another (the viewer's moves) turns its statement
// into the next where it can: another DataNo, another table, a statement that fails between
// them, a change of the file. Each answer is the one a new connection gives.
TEST_P(ChangedFile, AQueryTurnsItsStatementIntoTheNextOne) {
    store::Database db;
    db.setDriverName("MSACCESS");
    db.addParam("DATABASE NAME=" + path);
    db.setConnected(true);
    store::Query text(db);
    const auto answer = [&](const std::string& sql, bool prepared) {
        text.close();
        text.setSql({sql});
        if (prepared)
            text.prepare();
        text.open();
        return Rows(text.result().rows);
    };
    const std::vector<std::string> moves = {textSql(201),
                                            textSql(301),
                                            textSql(101),
                                            "select TextData from EmRepTBL where DataNo=103",
                                            textSql(201),
                                            "select TextData from EmSendTextTBL where DataNo=104",
                                            "select TextData from EmSendTextTBL where DataNo=999",
                                            textSql(302),
                                            textSql(108)};
    const auto walk = [&](const std::vector<Rows>& expected) {
        for (std::size_t i = 0; i < moves.size(); ++i) {
            EXPECT_EQ(answer(moves[i], i % 2 == 0), expected[i]) << moves[i];
            if (i == 4) {  // a statement that fails leaves the next ones as they were
                text.close();
                text.setSql({"select NoSuchColumn from EmRcvTextTBL where DataNo=101"});
                EXPECT_THROW(text.open(), store::EDBEngineError);
            }
        }
    };
    const auto fresh = [&] {
        auto driver = open();
        std::vector<Rows> out;
        for (const std::string& sql : moves)
            out.push_back(driver->prepare(sql)->execute({}).rows);
        return out;
    };
    const std::vector<Rows> before = fresh();
    walk(before);
    walk(before);  // through the row indexes now
    rewrite(changed, path, std::get<1>(GetParam()));
    const std::vector<Rows> after = fresh();
    ASSERT_NE(after, before);
    walk(after);
    letTheFileSettle();
    walk(after);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedFile,
                         ::testing::Combine(::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                                            ::testing::Values(Write::RenamedOver, Write::InPlace,
                                                              Write::InPlaceTimesSetBack),
                                            ::testing::ValuesIn(kChanges)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == jet::Format::Jet4
                                                    ? "Jet4_"
                                                    : "Jet3_") +
                                    writeName(std::get<1>(info.param)) + "_" +
                                    std::get<2>(info.param).name;
                         });

// A store removed between two statements is reported; written back, it is read again.
TEST(ChangedFileGone, ReportedThenReadAgain) {
    testsupport::TempDir dir;
    const std::string path = dir.file("CABDATA.MDB");
    const jet::Database db = testsupport::mailStore(jet::Format::Jet4);
    jet::writeDatabase(db, path);
    auto driver = store::openFileDriver({"DATABASE NAME=" + path});
    auto mail = driver->prepare(lines(store::schema::kMailSql));
    ASSERT_EQ(mail->execute({{"folderno", 1}}).rows.size(), 7u);
    std::filesystem::remove(path);
    try {
        mail->execute({{"folderno", 1}});
        FAIL();
    } catch (const store::EDBEngineError& e) {
        EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    }
    EXPECT_THROW(driver->prepare(textSql(101)), store::EDBEngineError);
    jet::writeDatabase(db, path);
    EXPECT_EQ(mail->execute({{"folderno", 1}}).rows.size(), 7u);
    EXPECT_EQ(driver->prepare(textSql(101))->execute({}).rows.size(), 2u);
}

// Behind the file's stamp: changes a stamp cannot show (bytes rewritten within one tick of the
// file clock) are still caught by what each statement reads, here driven directly on a reading
// of the file that the rewrite happens under.
class UnderAnOpenReading : public ::testing::TestWithParam<jet::Format> {
  protected:
    void SetUp() override {
        original = testsupport::mailStore(GetParam());
        jet::writeDatabase(original, path);
        file = std::make_unique<store::mdb::JetFile>(path, path);
    }
    store::mdb::Plan textOf(std::int64_t dataNo) const {
        store::mdb::Plan plan;
        plan.output = {1};
        plan.filters = {store::mdb::Filter{0, store::Value(dataNo)}};
        return plan;
    }

    jet::Database original;
    testsupport::TempDir dir;
    std::string path = dir.file("CABDATA.MDB");
    std::unique_ptr<store::mdb::JetFile> file;
};

TEST_P(UnderAnOpenReading, DefinitionShowsRowsAddedOrRemoved) {
    for (void (*edit)(jet::Database&) : {addMessage, removeMessage}) {
        rewrite(original, path, Write::InPlace);
        file = std::make_unique<store::mdb::JetFile>(path, path);
        auto& texts = file->table("EmRcvTextTBL");
        ASSERT_TRUE(texts.definitionUnchanged());
        jet::Database changed = original;
        edit(changed);
        rewrite(changed, path, Write::InPlace);
        file->forgetPages();
        EXPECT_FALSE(texts.definitionUnchanged());
    }
}

TEST_P(UnderAnOpenReading, IndexRefusesARowThatNoLongerHoldsItsKey) {
    auto& texts = file->table("EmRcvTextTBL");
    ASSERT_EQ(store::mdb::readRows(texts, textOf(301), false)->size(), 1u);  // builds the index
    jet::Database changed = original;
    changeKey(changed);
    rewrite(changed, path, Write::InPlace);
    file->forgetPages();
    ASSERT_TRUE(texts.definitionUnchanged());  // same rows, same places
    EXPECT_FALSE(store::mdb::readRows(texts, textOf(301), false).has_value());
    // A row that kept its key is read as before.
    EXPECT_EQ(store::mdb::readRows(texts, textOf(201), false)->size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, UnderAnOpenReading,
                         ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) {
                             return info.param == jet::Format::Jet4 ? "Jet4" : "Jet3";
                         });

}  // namespace

namespace {

// A second write within one tick of the file system's clock can leave the stamp as it was
// (file systems without fine-grained times; ext4 and tmpfs on Linux 6.13 and later give one
// whenever a stamp was looked at, so the case cannot be made here). A file changed that
// recently is therefore opened afresh by every statement, and kept once it has been quiet.
TEST(ChangedFileWithinATick, RecentlyChangedFileIsReadAfreshEachTime) {
    testsupport::TempDir dir;
    const std::string path = dir.file("CABDATA.MDB");
    const auto coarseNow = [] {
        timespec t{};
        clock_gettime(CLOCK_REALTIME_COARSE, &t);
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    bool checked = false;
    for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
        jet::writeDatabase(testsupport::mailStore(jet::Format::Jet4), path);
        const std::int64_t changed = store::mdb::stampOf(path)->changedNs;
        store::mdb::StoreFile file(path, path);
        const auto first = file.generation();
        file.current();
        file.current();
        if (coarseNow() - changed >= store::mdb::StoreFile::kSettleNs)
            continue;  // too slow to be within the window: try again
        EXPECT_EQ(file.generation(), first + 2);
        checked = true;
    }
    EXPECT_TRUE(checked) << "never within the settling time";
    letTheFileSettle();
    store::mdb::StoreFile file(path, path);
    const auto first = file.generation();
    file.current();
    file.current();
    EXPECT_EQ(file.generation(), first);
}

}  // namespace

namespace {

// The path changed rather than the file: a symbolic link on the way made to point at another
// store, or the folder of the store moved away and another put in its place. The next
// statement reads the store the path leads to now.
struct PathChange {
    const char* name;
    bool throughLink;  // the store is reached through dir/store -> dir/a
    bool retarget;     // the link made to point at dir/b; otherwise dir/b renamed to dir/a
};

class ChangedPath : public ::testing::TestWithParam<PathChange> {};

TEST_P(ChangedPath, NextStatementReadsTheStoreThePathLeadsTo) {
    namespace fs = std::filesystem;
    const PathChange change = GetParam();
    testsupport::TempDir dir;
    const fs::path root(dir.path());
    jet::Database changed = testsupport::mailStore(jet::Format::Jet4);
    changeText(changed);
    fs::create_directory(root / "a");
    fs::create_directory(root / "b");
    jet::writeDatabase(testsupport::mailStore(jet::Format::Jet4),
                       (root / "a/CABDATA.MDB").string());
    jet::writeDatabase(changed, (root / "b/CABDATA.MDB").string());
    fs::create_directory_symlink("a", root / "store");
    const std::string path = ((change.throughLink ? root / "store" : root / "a") / "CABDATA.MDB");
    letTheFileSettle();

    auto driver = store::openFileDriver({"DATABASE NAME=" + path});
    const Rows before = driver->prepare(textSql(201))->execute({}).rows;
    ASSERT_EQ(driver->prepare(textSql(201))->execute({}).rows, before);  // a kept reading
    if (change.retarget) {
        fs::create_directory_symlink("b", root / "store.new");
        fs::rename(root / "store.new", root / "store");
    } else {
        fs::rename(root / "a", root / "old");
        fs::rename(root / "b", root / "a");
    }
    const Rows expected =
        store::openFileDriver({"DATABASE NAME=" + path})->prepare(textSql(201))->execute({}).rows;
    ASSERT_NE(expected, before);
    EXPECT_EQ(driver->prepare(textSql(201))->execute({}).rows, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, ChangedPath,
                         ::testing::Values(PathChange{"LinkRetargeted", true, true},
                                           PathChange{"FolderReplaced", false, false},
                                           PathChange{"FolderReplacedBehindLink", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
