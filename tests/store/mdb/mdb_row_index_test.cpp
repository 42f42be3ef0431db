// Lookups answered through the file driver's row index give what a full pass over the table
// gives: the same rows in the same order, duplicates in table order, nulls never matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "store/driver.h"
#include "store/mdb/background.h"
#include "store/mdb/row_index.h"
#include "store/mdb/store_file.h"
#include "support/fixtures.h"

namespace {

using Rows = std::vector<std::vector<store::Value>>;

// EmRcvTextTBL, 400 messages over many data pages: DataNo = row + 1, except DataNo 7 three
// times (rows 6, 150 and 390), -5 at row 20, nulls at rows 30 and 31. FolderNo = row % 3, IsRead
// on odd rows. The texts of rows 50 to 55 are null, empty, and of lengths that put them in the
// row, in one long-value row of their own, and in chains of two and of several pages. EmSMailTBL,
// 300 rows in ascending order of DataNo = row / 3 - 5 (each three times), nulls at rows 100 and
// 101.
jet::Database indexedStore(jet::Format format) {
    using jet::Type;
    jet::Table t{"EmRcvTextTBL",
                 {{"DataNo", Type::Long},
                  {"TextData", Type::Memo},
                  {"FolderNo", Type::Long},
                  {"IsRead", Type::Boolean}},
                 {}};
    for (int row = 0; row < 400; ++row) {
        jet::Cell no = std::int64_t{row + 1};
        if (row == 150 || row == 390)
            no = std::int64_t{7};
        if (row == 20)
            no = std::int64_t{-5};
        if (row == 30 || row == 31)
            no = std::monostate{};
        jet::Cell text = std::string("本文 row ") + std::to_string(row) + std::string(200, 'x');
        if (row == 50)
            text = std::monostate{};
        if (row == 51)
            text = std::string();
        const std::size_t lengths[] = {500, 1990, 2030, 9000};
        if (row > 51 && row <= 55)
            text = "本文 " + std::string(lengths[row - 52], static_cast<char>('a' + row - 50));
        t.rows.push_back({no, text, std::int64_t{row % 3}, row % 2 == 1});
    }
    jet::Table ascending{"EmSMailTBL", {{"DataNo", Type::Long}, {"TextData", Type::Memo}}, {}};
    for (int row = 0; row < 300; ++row) {
        jet::Cell no = std::int64_t{row / 3 - 5};
        if (row == 100 || row == 101)
            no = std::monostate{};
        ascending.rows.push_back({no, "本文 " + std::to_string(row)});
    }
    return jet::Database{format, {std::move(t), std::move(ascending)}};
}

struct Lookup {
    const char* name;
    const char* warmUp;  // run first on the warm driver, so the index of its column exists
    const char* sql;
    store::ParamValues params;
    std::size_t rows;  // what the full pass finds
};

class RowIndex : public ::testing::TestWithParam<std::tuple<jet::Format, Lookup>> {
  protected:
    void SetUp() override {
        jet::writeDatabase(indexedStore(std::get<0>(GetParam())), path);
        // A file changed moments ago is read afresh by every statement; let it settle so the
        // warm connection keeps its index.
        std::this_thread::sleep_for(std::chrono::nanoseconds(store::mdb::StoreFile::kSettleNs) +
                                    std::chrono::milliseconds(20));
    }
    std::unique_ptr<store::Driver> open() const {
        return store::openFileDriver({"DATABASE NAME=" + path});
    }

    testsupport::TempDir dir;
    std::string path = dir.file("CABDATA.MDB");
};

TEST_P(RowIndex, SameRowsAsAFullPass) {
    const Lookup& c = std::get<1>(GetParam());
    // A new connection answers its first statement with a full pass.
    const Rows expected = open()->prepare(c.sql)->execute(c.params).rows;
    ASSERT_EQ(expected.size(), c.rows);
    auto warm = open();
    warm->prepare(c.warmUp)->execute({{"f", 0}});
    auto statement = warm->prepare(c.sql);
    EXPECT_EQ(statement->execute(c.params).rows, expected);
    EXPECT_EQ(statement->execute(c.params).rows, expected);
}

const Lookup kLookups[] = {
    {"Present",
     "select TextData from EmRcvTextTBL where DataNo=1",
     "select DataNo,TextData from EmRcvTextTBL where DataNo=42",
     {},
     1},
    {"DuplicatesInTableOrder",
     "select TextData from EmRcvTextTBL where DataNo=1",
     "select DataNo,TextData from EmRcvTextTBL where DataNo=7",
     {},
     3},
    {"Negative",
     "select TextData from EmRcvTextTBL where DataNo=1",
     "select TextData from EmRcvTextTBL where DataNo=-5",
     {},
     1},
    {"Absent",
     "select TextData from EmRcvTextTBL where DataNo=1",
     "select TextData from EmRcvTextTBL where DataNo=100000",
     {},
     0},
    {"NullNeverMatches",
     "select TextData from EmRcvTextTBL where DataNo=1",
     "select TextData from EmRcvTextTBL where DataNo=0",
     {},
     0},
    {"DecimalLiteral",
     "select TextData from EmRcvTextTBL where DataNo=1",
     "select DataNo from EmRcvTextTBL where DataNo=42.0",
     {},
     1},
    {"ParameterSecondConditionAndOrder",
     "select DataNo from EmRcvTextTBL where FolderNo=:f",
     "select DataNo,IsRead from EmRcvTextTBL where FolderNo=:f and IsRead=0 order by DataNo desc",
     {{"f", 1}},
     66},
    {"AscendingDuplicates",
     "select TextData from EmSMailTBL where DataNo=1",
     "select TextData from EmSMailTBL where DataNo=7",
     {},
     3},
    {"AscendingNegative",
     "select TextData from EmSMailTBL where DataNo=1",
     "select TextData from EmSMailTBL where DataNo=-5",
     {},
     3},
    {"AscendingAbsent",
     "select TextData from EmSMailTBL where DataNo=1",
     "select TextData from EmSMailTBL where DataNo=95",
     {},
     0},
    {"AscendingNullsLeftOut",
     "select TextData from EmSMailTBL where DataNo=1",
     "select TextData from EmSMailTBL where DataNo=28",
     {},
     1},
    {"FirstConditionNotAnInteger",
     "select DataNo from EmRcvTextTBL where FolderNo=:f",
     "select DataNo from EmRcvTextTBL where IsRead=True and FolderNo=2",
     {},
     66},
};

INSTANTIATE_TEST_SUITE_P(Lookups, RowIndex,
                         ::testing::Combine(::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                                            ::testing::ValuesIn(kLookups)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == jet::Format::Jet4
                                                    ? "Jet4_"
                                                    : "Jet3_") +
                                    std::get<1>(info.param).name;
                         });

}  // namespace

namespace {

// Keys in falling order (a table whose numbers were given out backwards) are not in ascending
// order and must not be searched as if they were: every key, and some absent ones, found as a
// pass over the rows finds them, duplicates in table order. Also keys that fall only once, at
// the end. Keys in ascending order are searched from where a line between the first and the last
// puts them: keys far from that line (clusters far apart, long runs of one key, the extremes of
// the type) are found all the same.
TEST(RowIndexKeys, EveryKeyOfAFallingOrderIsFound) {
    std::vector<std::vector<std::int64_t>> orders;
    std::vector<std::int64_t> falling, lastFalls, clustered, runs, extremes;
    for (std::int64_t k = 300; k >= 1; --k)
        for (int n = 0; n < (k % 7 == 0 ? 2 : 1); ++n)  // some twice, side by side
            falling.push_back(k);
    for (std::int64_t k = 1; k <= 300; ++k)
        lastFalls.push_back(k);
    lastFalls.push_back(0);
    for (std::int64_t k = 1; k <= 150; ++k)
        clustered.push_back(k % 5 == 0 ? k * 1000 : k);
    for (std::int64_t k = 0; k < 100; ++k)
        clustered.push_back(std::int64_t{1} << 40 | k);
    std::sort(clustered.begin(), clustered.end());
    runs.assign(200, 5);
    runs.insert(runs.begin(), {1, 2});
    runs.insert(runs.end(), {6, 300, 300, 301});
    extremes = {INT64_MIN, INT64_MIN, -7, 0, 0, 0, 42, INT64_MAX - 1, INT64_MAX};
    for (const auto& keys : {falling, lastFalls, clustered, runs, extremes}) {
        std::vector<std::int64_t> probes;
        for (std::int64_t key = -2; key <= 302; ++key)
            probes.push_back(key);
        for (std::int64_t k : keys)
            for (std::int64_t d : {-1, 0, 1})
                if ((d < 0 && k > INT64_MIN) || (d > 0 && k < INT64_MAX) || d == 0)
                    probes.push_back(k + d);
        store::mdb::RowIndex index;
        for (std::size_t i = 0; i < keys.size(); ++i)
            index.add(keys[i],
                      {static_cast<std::uint32_t>(i / 10 + 3), static_cast<std::uint16_t>(i % 10)});
        index.finish();
        for (std::int64_t key : probes) {
            std::vector<store::mdb::RowLocation> pass;
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (keys[i] == key)
                    pass.push_back({static_cast<std::uint32_t>(i / 10 + 3),
                                    static_cast<std::uint16_t>(i % 10)});
            EXPECT_EQ(index.find(key), pass) << key;
        }
    }
}

}  // namespace

namespace {

// Texts read from where the row index noted them, their rows not read again, are the texts a
// full pass reads, however the memo is held, with the index built at connecting or by the
// statement before.
class MemoPlaces : public ::testing::TestWithParam<std::tuple<jet::Format, bool>> {
  protected:
    void TearDown() override { store::setBackgroundWork(true); }
};

TEST_P(MemoPlaces, SameTextsAsAFullPass) {
    const auto [format, background] = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("CABDATA.MDB");
    jet::writeDatabase(indexedStore(format), path);
    std::this_thread::sleep_for(std::chrono::nanoseconds(store::mdb::StoreFile::kSettleNs) +
                                std::chrono::milliseconds(20));
    store::setBackgroundWork(background);
    auto driver = store::openFileDriver({"DATABASE NAME=" + path});
    std::map<std::int64_t, Rows> expected;
    for (auto& row : driver->prepare("select DataNo,TextData from EmRcvTextTBL")->execute({}).rows)
        if (row[0].isInteger())
            expected[row[0].toInteger()].push_back({row[1]});
    ASSERT_TRUE(expected.at(51)[0][0].isNull());
    for (const std::int64_t no : {1, 7, 51, 52, 53, 54, 55, 56}) {
        const std::string sql =
            "select TextData from EmRcvTextTBL where DataNo=" + std::to_string(no);
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(driver->prepare(sql)->execute({}).rows, expected.at(no)) << no;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MemoPlaces,
    ::testing::Combine(::testing::Values(jet::Format::Jet4, jet::Format::Jet3), ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == jet::Format::Jet4 ? "Jet4" : "Jet3") +
               (std::get<1>(info.param) ? "_AtConnecting" : "_ByAStatement");
    });

// A process that asks for no work beside its statements gets no thread at connecting nor for a
// list run again, and the same rows; the default (the viewer's) starts them.
TEST(BackgroundWork, NoneStartedWhenAskedForNone) {
    testsupport::TempDir dir;
    const std::string path = dir.file("CABDATA.MDB");
    jet::writeDatabase(indexedStore(jet::Format::Jet4), path);
    std::this_thread::sleep_for(std::chrono::nanoseconds(store::mdb::StoreFile::kSettleNs) +
                                std::chrono::milliseconds(20));
    const auto run = [&](bool background) {
        store::setBackgroundWork(background);
        const auto before = store::mdb::backgroundThreadsStarted().load();
        Rows lists, text;
        {
            auto driver = store::openFileDriver({"DATABASE NAME=" + path});
            auto list = driver->prepare("select DataNo from EmRcvTextTBL where FolderNo=:f");
            for (int i = 0; i < 3; ++i)
                lists = list->execute({{"f", 1}}).rows;
            text = driver->prepare("select TextData from EmRcvTextTBL where DataNo=42")
                       ->execute({})
                       .rows;
        }
        store::setBackgroundWork(true);
        return std::tuple(store::mdb::backgroundThreadsStarted().load() - before, lists, text);
    };
    const auto [none, lists, text] = run(false);
    EXPECT_EQ(none, 0u);
    const auto [some, listsThen, textThen] = run(true);
    EXPECT_GT(some, 0u);
    EXPECT_EQ(lists, listsThen);
    EXPECT_EQ(text, textThen);
    EXPECT_EQ(lists.size(), 133u);
}

}  // namespace
