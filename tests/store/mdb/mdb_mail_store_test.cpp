// The file driver on writer-made mail stores, Jet4 and Jet3: the program's statements, the
// Wine path, Japanese text, characters outside the BMP, big memos and nulls of every type.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/driver.h"
#include "store/errors.h"
#include "store/schema.h"
#include "support/fixtures.h"

namespace {

using store::DateTime;
using store::FieldType;
using store::Value;
using Rows = std::vector<std::vector<Value>>;

// Joins the lines of a statement with CR LF between them and none at either end. The separator
// depends on sql being non-empty, so the first line gets none in front.
std::string lines(const auto& parts) {
    std::string sql;
    for (std::string_view line : parts)
        sql += (sql.empty() ? "" : "\r\n") + std::string(line);
    return sql;
}

// Takes one column in row order, so that a comparison checks the order of the rows as well as
// their values. The index is not checked: c must be below the width of each row.
std::vector<Value> column(const store::ResultSet& rs, std::size_t c) {
    std::vector<Value> out;
    for (const auto& row : rs.rows)
        out.push_back(row[c]);
    return out;
}

// Suffix of the test names in both suites below. gtest accepts only letters, digits and
// underscores there.
std::string formatName(jet::Format f) {
    return f == jet::Format::Jet4 ? "Jet4" : "Jet3";
}

// Runs each test once per file format, on a store written afresh in SetUp and opened through a
// Windows path that is resolved under WINEPREFIX.
class MailStore : public ::testing::TestWithParam<jet::Format> {
  protected:
    void SetUp() override {
        // The 4.9 is what kVersionSql must read back in VersionAndErrors.
        prefix.writeStore(testsupport::mailStore(GetParam(), 4.9));
        driver = store::openFileDriver(
            {"USERNAME=", "PASSWORD=", "DATABASE NAME=C:\\ORVANE\\Data\\CABDATA.MDB"});
    }
    // Prepares anew on each call. A test that runs one statement several times has to keep the
    // result of prepare itself, as the message list test does.
    store::ResultSet run(const std::string& sql, const store::ParamValues& params = {}) {
        return driver->prepare(sql)->execute(params);
    }

    // The order of these members matters: env takes its value from prefix, and the driver,
    // declared last, is destroyed first, while the folder and the variable are still there.
    testsupport::WinePrefix prefix;
    testsupport::ScopedEnv env{"WINEPREFIX", prefix.path()};
    std::unique_ptr<store::Driver> driver;
};

TEST_P(MailStore, FolderListInCodePage932Order) {
    // The order is by code page 932 bytes, not by Unicode: 受 (8EF3) comes before 保 (95DB), while
    // by code point 保 (U+4FDD) would come before 受 (U+53D7). Folder 6, a second 受信箱 with 7 in its
    // third column, must not be listed.
    const auto rs = run(lines(store::schema::kFolderSql));
    ASSERT_EQ(rs.columns.size(), 2u);
    EXPECT_EQ(rs.columns[1].name, "FolderName");
    EXPECT_EQ(rs.columns[1].type, FieldType::Text);
    EXPECT_EQ(rs.rows, (Rows{{4, "ゴミ箱"},
                             {3, "下書き"},
                             {1, "受信箱"},
                             {2, "送信箱"},
                             {5, "保存用"},
                             {7, "連絡"}}));
}

TEST_P(MailStore, MessageAndUnreadListsNewestFirstWithTiesInTableOrder) {
    auto mail = driver->prepare(lines(store::schema::kMailSql));
    // The name is reported without its colon and in lower case, and the values given to execute
    // use the same spelling.
    EXPECT_EQ(mail->parameterNames(), std::vector<std::string>{"folderno"});
    const auto rs = mail->execute({{"folderno", 1}});
    EXPECT_EQ(column(rs, 0), (std::vector<Value>{103, 104, 102, 101, 105, 106, 107}));
    EXPECT_EQ(rs.columns[5].type, FieldType::DateTime);
    EXPECT_EQ(rs.columns[6].type, FieldType::Boolean);
    EXPECT_EQ(rs.rows[0][2], Value("ご注文の確認"));
    EXPECT_EQ(rs.rows[6][2], Value("①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内"));
    EXPECT_EQ(rs.rows[6][4], Value("ｼｮｯﾌﾟ㈱"));
    // Dates count days from 1899-12-30 with the time of day as the fraction, so .5 is noon.
    EXPECT_EQ(rs.rows[0][5], Value(DateTime{45355.5}));  // 2024-03-04 12:00
    EXPECT_EQ(rs.rows[0][6], Value(false));
    // Run again with another value, as the program does on every folder change.
    EXPECT_EQ(column(mail->execute({{"folderno", 7}}), 0), std::vector<Value>{301});
    // A folder without messages gives no rows and no error. Running without a value is an error,
    // even though the same statement has just run with one: values do not carry over from the run
    // before.
    EXPECT_TRUE(mail->execute({{"folderno", 5}}).rows.empty());
    EXPECT_THROW(mail->execute({}), store::EDBEngineError);

    const auto unread =
        driver->prepare(lines(store::schema::kUnreadSql))->execute({{"folderno", 1}});
    // The unread messages come in the same relative order as in the full list above: 103, then
    // 101, then 106.
    EXPECT_EQ(column(unread, 0), (std::vector<Value>{103, 101, 106}));
}

TEST_P(MailStore, TextsReadWholeWithJapaneseAndFirstRowFirst) {
    const auto rs = run("select TextData from EmRcvTextTBL where DataNo=101");
    // Both rows of DataNo 101 come back, and their order counts: the row marked X-Duplicate has to
    // be the second.
    ASSERT_EQ(rs.rows.size(), 2u);
    EXPECT_EQ(rs.columns[0].type, FieldType::Memo);
    const std::string& text = rs.rows[0][0].toText();
    // ①, ㈱ and Ⅲ are in Windows code page 932 but not in plain Shift JIS, and the half-width kana
    // take a single byte there, so the comparison also covers these less common characters.
    EXPECT_EQ(text, testsupport::mailText(
                        101, "EmRcvTextTBL", "会議のお知らせ",
                        "田中です。\r\n来週の会議は３月８日（金）１０時からです。\r\n"
                        "①議題 ㈱オルバネ様 第Ⅲ期のご報告\r\nﾊﾝｶｸｶﾀｶﾅもあります。\r\n"));
    EXPECT_NE(rs.rows[1][0].toText().find("X-Duplicate: yes"), std::string::npos);
    EXPECT_EQ(run(std::string(store::schema::kInitialTextSql)).rows.size(), 5u);
    EXPECT_TRUE(run("select TextData from EmRepTBL where DataNo=999").rows.empty());
}

TEST_P(MailStore, VersionAndErrors) {
    EXPECT_EQ(run(std::string(store::schema::kVersionSql)).rows, (Rows{{4.9}}));
    // Unknown tables and columns are refused by prepare, before anything is executed. FAIL returns
    // from the test without throwing, so the handler below cannot hide it.
    try {
        driver->prepare("select TextData from EmNoSuchTBL");
        FAIL();
    } catch (const store::EDBEngineError& e) {
        EXPECT_NE(std::string(e.what()).find("Table 'EmNoSuchTBL' does not exist"),
                  std::string::npos);
    }
    try {
        driver->prepare("select TextBody from EmRepTBL");
        FAIL();
    } catch (const store::EDBEngineError& e) {
        EXPECT_STREQ(e.what(), "Column 'TextBody' does not exist in table 'EmRepTBL'.");
    }
    // Refused again for another literal of the same shape, and for a text that only looks like it.
    for (const char* sql : {"select DataNo from DataTBL where DataTitle=5",
                            "select DataNo from DataTBL where DataTitle=6",
                            "select TextBody from EmRepTBL where DataNo=1",
                            "select TextBody from EmRepTBL where DataNo=2"})
        EXPECT_THROW(driver->prepare(sql), store::EDBEngineError) << sql;
    // The refusals leave the driver usable: a valid statement still runs on the same connection.
    EXPECT_EQ(run("select TextData from EmRcvTextTBL where DataNo=101").rows.size(), 2u);
    // Differs from the accepted statement just before it only in a control character where the
    // number stood, so having accepted that one must not let this one through.
    EXPECT_THROW(driver->prepare("select TextData from EmRcvTextTBL where DataNo=\x01"),
                 store::EDBEngineError);
    EXPECT_THROW(driver->prepare("select DataNo from DataTBL where DataNo='5'"),
                 store::EDBEngineError);
    // Refused at prepare, before a value is bound, although the folder number of the lists above
    // does take a parameter.
    EXPECT_THROW(driver->prepare("select DataNo from DataTBL where DataTitle=:p"),
                 store::EDBEngineError);
}

TEST_P(MailStore, OnlyNamedColumnsAndStar) {
    // Keywords, table and column names match in any case, and the result carries the table's own
    // spelling, FolderNo.
    const auto rs = run("SELECT * FROM folderTBL WHERE folderno = 6");
    ASSERT_EQ(rs.columns.size(), 3u);
    EXPECT_EQ(rs.columns[0].name, "FolderNo");
    EXPECT_EQ(rs.rows, (Rows{{6, "受信箱", 7}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, MailStore,
                         ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) { return formatName(info.param); });

// Values of every type, nulls in every type, and a memo of several megabytes.
class Values : public ::testing::TestWithParam<jet::Format> {};

TEST_P(Values, EveryTypeNullsAndBigMemo) {
    using jet::Type;
    const bool jet4 = GetParam() == jet::Format::Jet4;
    std::string big;
    // The shift binds before the comparison, so the limit is 5 * 1048576 = 5242880 bytes. The
    // running number makes each line different, so a piece lost, repeated or out of order would
    // show.
    for (int i = 0; big.size() < 5u << 20; ++i)
        big += "行" + std::to_string(i) + ": ①㈱Ⅲ ﾊﾝｶｸ 受信箱の本文です。\r\n";
    // 𠮷 and 😀 need surrogate pairs in UTF-16 and have no code in code page 932, so the Jet3 run
    // uses 吉 instead.
    const std::string wide = jet4 ? "𠮷野家 😀" : "吉野家";
    jet::Table t{"T",
                 {{"B", Type::Boolean},
                  {"Y", Type::Byte},
                  {"I", Type::Integer},
                  {"L", Type::Long},
                  {"D", Type::Double},
                  {"T", Type::DateTime},
                  {"S", Type::Text, 20},
                  {"M", Type::Memo}},
                 {}};
    // Values at the edges of their types: 255 would read as -1 if the byte were taken as signed,
    // and -2147483647 - 1 is the lowest 32-bit number.
    t.rows.push_back({true, std::int64_t{255}, std::int64_t{-32768}, std::int64_t{-2147483647 - 1},
                      -0.125, jet::makeDate(2024, 3, 4, 12), wide, big});
    t.rows.push_back({std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                      std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}});
    // Zeros and empty texts next to the row of nulls, so that a reader confusing the two would
    // fail. 1899-12-30 is day 0 of the date count.
    t.rows.push_back({false, std::int64_t{0}, std::int64_t{32767}, std::int64_t{2147483647}, 1e300,
                      jet::makeDate(1899, 12, 30), std::string(), std::string()});
    jet::Database db{GetParam(), {t}};
    testsupport::TempDir dir;
    jet::writeDatabase(db, dir.file("store.mdb"));
    // Read only: a file without write permission opens, and nothing is created beside it.
    std::filesystem::permissions(dir.file("store.mdb"), std::filesystem::perms::owner_read);

    auto driver = store::openFileDriver({"DATABASE NAME=" + dir.file("store.mdb")});
    const auto rs = driver->prepare("select * from t")->execute({});
    ASSERT_EQ(rs.rows.size(), 3u);
    // Byte, Integer and Long columns are all reported as Integer.
    const std::vector<FieldType> types = {
        FieldType::Boolean, FieldType::Integer,  FieldType::Integer, FieldType::Integer,
        FieldType::Double,  FieldType::DateTime, FieldType::Text,    FieldType::Memo};
    for (std::size_t c = 0; c < types.size(); ++c)
        EXPECT_EQ(rs.columns[c].type, types[c]) << c;
    EXPECT_EQ(rs.rows[0], (std::vector<Value>{true, 255, -32768, std::int64_t{-2147483647 - 1},
                                              -0.125, DateTime{45355.5}, wide, big}));
    // A null Yes/No is No; every other type keeps its null, distinct from an empty text.
    EXPECT_EQ(rs.rows[1], (std::vector<Value>{false, Value(), Value(), Value(), Value(), Value(),
                                              Value(), Value()}));
    EXPECT_EQ(rs.rows[2],
              (std::vector<Value>{false, 0, 32767, 2147483647, 1e300, DateTime{0}, "", ""}));
    // Lookups by a filter column only; the memo of the other rows is never needed.
    EXPECT_EQ(driver->prepare("select M from T where L=2147483647")->execute({}).rows,
              (Rows{{""}}));
    // The row whose S is null must not match, or a second row would come back.
    EXPECT_EQ(driver->prepare("select L from T where S=''")->execute({}).rows,
              (Rows{{2147483647}}));
    // Closed before the folder is listed, so that a file left behind on closing would be found
    // too.
    driver.reset();
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"store.mdb"});
}

INSTANTIATE_TEST_SUITE_P(Formats, Values, ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) { return formatName(info.param); });

}  // namespace
