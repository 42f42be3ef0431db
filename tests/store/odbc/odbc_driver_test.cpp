// The ODBC driver through unixODBC, against data sources defined in a temporary odbc.ini: a
// SQLite file (the SQLite ODBC driver runs the statements) and a Jet file behind the MDBTools
// driver (the statements run with the file driver), holding the same rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "jet/jet_writer.h"
#include "store/driver.h"
#include "store/errors.h"
#include "store/schema.h"
#include "support/fixtures.h"
#include "support/odbc/odbc_fixture.h"
#include "support/odbc/sqlite_library.h"
#include "support/process.h"

namespace {

using store::DateTime;
using store::EDBEngineError;
using store::FieldType;
using store::ResultSet;
using store::Value;
namespace schema = store::schema;

// Keys of the rows that testStore adds to the shared mail store. The folder of the null message
// must hold no other message, because NullColumnsReadAsNull expects exactly one row from it.
constexpr std::int64_t kBigTextNo = 900;
constexpr std::int64_t kNullsNo = 901;
constexpr std::int64_t kNullsFolder = 9;
constexpr std::int64_t kOutsideBmpFolder = 8;
// The first character is U+20BB7, which takes two UTF-16 units and four UTF-8 bytes, so a
// conversion that handles single units would damage it.
const std::string kOutsideBmpName = "𠮷野家の連絡";

// Turns a statement kept as an array of lines into one text, with the array length deduced from
// the argument. {"a", "b"} gives "a\nb"; the newline goes in front of a line once some text is
// there, so none trails at the end.
template <std::size_t N>
std::string joined(const std::string_view (&lines)[N]) {
    std::string sql;
    for (const auto& line : lines)
        sql += (sql.empty() ? "" : "\n") + std::string(line);
    return sql;
}

// A text of about 1 MB: numbered Japanese lines, so that a cut or a reordering shows.
std::string bigText() {
    // The size is counted in UTF-8 bytes and tested before a line is added, so the text ends with
    // a whole line at or just above 1,000,000 bytes. The content depends on nothing else, which
    // lets TextsComeWhole build it again for comparison.
    std::string text;
    for (int i = 0; text.size() < 1'000'000; ++i)
        text += "行" + std::to_string(i) + "：大きなメールの本文です。𠮷\r\n";
    return text;
}

// The shared mail store plus a 1 MB text, a message whose columns are null and a folder whose
// name holds a character outside the BMP (in another cabinet, so no list changes).
jet::Database testStore() {
    auto db = testsupport::mailStore(jet::Format::Jet4, 4.9);
    testsupport::findTable(db, "EmRcvTextTBL")->rows.push_back({kBigTextNo, bigText()});
    // The values follow the column order of the table: the number, five nulls, the false flag and
    // the folder.
    testsupport::findTable(db, "DataTBL")
        ->rows.push_back({kNullsNo, {}, {}, {}, {}, {}, false, kNullsFolder});
    testsupport::findTable(db, "FolderTBL")
        ->rows.push_back({kOutsideBmpFolder, kOutsideBmpName, std::int64_t{7}});
    return db;
}

// Binary mode keeps the bytes as they are on disk, so two calls can be compared for an exact
// match. A file that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Builds the "KEY=value" list that openOdbcDriver takes, with an empty user name and password.
store::ConnectionParams dsnParams(const std::string& dsn) {
    return {"USERNAME=", "PASSWORD=", "ODBC DSN=" + dsn};
}

enum class Route { Sqlite, MdbTools };

std::string routeName(const testing::TestParamInfo<Route>& info) {
    return info.param == Route::Sqlite ? "SQLite" : "MDBTools";
}

// Runs the same expectations over both routes. googletest builds a new fixture for each test, so
// the store file is written and the connection opened afresh every time.
class OdbcDriverTest : public testing::TestWithParam<Route> {
  protected:
    void SetUp() override {
        if (GetParam() == Route::Sqlite) {
            dsn_ = "OrvaneTestSqlite";
            file_ = testsupport::OdbcIni::sharedFile("cabdata.sqlite");
            testsupport::writeSqliteStore(file_, store_);
            ini_.addSqliteDsn(dsn_, file_);
        } else {
            dsn_ = "OrvaneTestMdbTools";
            file_ = testsupport::OdbcIni::sharedFile("CABDATA.MDB");
            jet::writeDatabase(store_, file_);
            ini_.addMdbToolsDsn(dsn_, file_);
        }
        // Has to come last: connecting needs both the store file and the data source entry made
        // above.
        driver_ = store::openOdbcDriver(dsnParams(dsn_));
    }

    // Prepares and executes in one call. The statement is gone when it returns, so a test that
    // executes twice has to hold its own statement. An engine error may come from either stage.
    ResultSet run(const std::string& sql, const store::ParamValues& params = {}) {
        return driver_->prepare(sql)->execute(params);
    }

    // Takes the first column of each row in result order, so the statement has to select the
    // message number first.
    std::vector<std::int64_t> dataNos(const ResultSet& result) {
        std::vector<std::int64_t> out;
        for (const auto& row : result.rows)
            out.push_back(row.at(0).toInteger());
        return out;
    }

    // Both routes write their file from this one value, which is why one set of expected rows can
    // serve them.
    const jet::Database store_ = testStore();
    testsupport::OdbcIni ini_;
    std::string dsn_;
    std::string file_;
    // Declared last and therefore destroyed first, so the connection closes while the data source
    // definitions in ini_ still exist.
    std::unique_ptr<store::Driver> driver_;
};

TEST_P(OdbcDriverTest, FolderListHoldsTheCabinetsFoldersInNameOrder) {
    const auto result = run(joined(schema::kFolderSql));
    ASSERT_EQ(result.columns.size(), 2u);
    EXPECT_EQ(result.columns[0].name, "FolderNo");
    EXPECT_EQ(result.columns[0].type, FieldType::Integer);
    EXPECT_EQ(result.columns[1].name, "FolderName");
    EXPECT_EQ(result.columns[1].type, FieldType::Text);
    // SQLite orders texts by code point; the file driver as a Japanese Access store does, by
    // code page 932 bytes (保存用 95DB after 送信箱 9197).
    const std::vector<std::vector<Value>> byCodePoint = {
        {4, "ゴミ箱"}, {3, "下書き"}, {5, "保存用"}, {1, "受信箱"}, {2, "送信箱"}, {7, "連絡"}};
    // 保 is U+4FDD, 受 U+53D7 and 送 U+9001, so by code point 保存用 comes third, while by code page
    // bytes it falls to fifth. The other names keep their relative order.
    const std::vector<std::vector<Value>> byCodePage = {{4, "ゴミ箱"}, {3, "下書き"}, {1, "受信箱"},
                                                        {2, "送信箱"}, {5, "保存用"}, {7, "連絡"}};
    EXPECT_EQ(result.rows, GetParam() == Route::Sqlite ? byCodePoint : byCodePage);
}

TEST_P(OdbcDriverTest, MessageListIsTheFoldersMessagesNewestFirst) {
    // Held in a variable because the test executes it three times with different folders.
    auto statement = driver_->prepare(joined(schema::kMailSql));
    // The name is expected in lower case, and the values below are bound under that same spelling.
    EXPECT_EQ(statement->parameterNames(), std::vector<std::string>{"folderno"});
    const auto result = statement->execute({{"folderno", 1}});
    ASSERT_EQ(result.columns.size(), 7u);
    const FieldType types[] = {FieldType::Integer, FieldType::Integer, FieldType::Text,
                               FieldType::Text,    FieldType::Text,    FieldType::DateTime,
                               FieldType::Boolean};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(result.columns[i].type, types[i]) << result.columns[i].name;

    auto order = dataNos(result);
    ASSERT_EQ(order.size(), 7u);
    // 103 and 104 share their time: either order among themselves.
    if (order[0] == 104)
        std::swap(order[0], order[1]);
    EXPECT_EQ(order, (std::vector<std::int64_t>{103, 104, 102, 101, 105, 106, 107}));

    // Index 3 is message 101 however the tie between 103 and 104 fell, since that tie touches the
    // first two rows alone. Likewise index 6 below is message 107.
    const auto& m101 = result.rows[3];
    EXPECT_EQ(m101[1], Value(20));
    EXPECT_EQ(m101[2], Value("会議のお知らせ"));
    EXPECT_EQ(m101[3], Value("tanaka"));
    EXPECT_EQ(m101[4], Value("田中 一郎"));
    ASSERT_TRUE(m101[5].isDateTime());
    // The time is a floating-point count of days, so the last bits may differ between routes. The
    // tolerance of 1e-9 days is about 0.09 milliseconds.
    EXPECT_NEAR(m101[5].toDateTime().days, jet::makeDate(2024, 3, 1, 9, 15).days, 1e-9);
    EXPECT_EQ(m101[6], Value(false));
    EXPECT_EQ(result.rows[6][2], Value("①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内"));

    // Run again with another folder: the statement is reusable.
    EXPECT_EQ(dataNos(statement->execute({{"folderno", 2}})), std::vector<std::int64_t>{201});
    EXPECT_TRUE(statement->execute({{"folderno", 5}}).rows.empty());
}

TEST_P(OdbcDriverTest, UnreadListHoldsTheUnreadMessagesNewestFirst) {
    const auto result = run(joined(schema::kUnreadSql), {{"folderno", 1}});
    // Of the two messages that share a time, 103 and 104, this list holds just 103, so the order
    // can be compared without a swap.
    EXPECT_EQ(dataNos(result), (std::vector<std::int64_t>{103, 101, 106}));
}

TEST_P(OdbcDriverTest, NullColumnsReadAsNull) {
    const auto result = run(joined(schema::kMailSql), {{"folderno", kNullsFolder}});
    ASSERT_EQ(result.rows.size(), 1u);
    const auto& row = result.rows[0];
    EXPECT_EQ(row[0], Value(kNullsNo));
    // Column 0 is the number and column 6 the flag, which testStore stored as false; the five
    // between them were stored as null.
    for (std::size_t i = 1; i <= 5; ++i)
        EXPECT_TRUE(row[i].isNull()) << result.columns[i].name;
}

TEST_P(OdbcDriverTest, TextsComeWhole) {
    const auto big =
        run("select TextData from EmRcvTextTBL where DataNo=" + std::to_string(kBigTextNo));
    ASSERT_EQ(big.rows.size(), 1u);
    EXPECT_EQ(big.columns[0].type, FieldType::Memo);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not two texts of a
    // megabyte.
    EXPECT_TRUE(big.rows[0][0] == Value(bigText()))
        << "a text of " << bigText().size() << " bytes came back with "
        << big.rows[0][0].toText().size();

    const auto shop = run("select TextData from EmShopTBL where DataNo=107");
    ASSERT_EQ(shop.rows.size(), 1u);
    // The search text includes the closing CR LF, so a route that changed line ends would fail
    // here as well as one that lost the circled or half-width characters.
    EXPECT_NE(shop.rows[0][0].toText().find("①ｼｮｯﾌﾟ㈱より Ⅲ月のご案内です。\r\n"),
              std::string::npos);
}

TEST_P(OdbcDriverTest, CharactersOutsideTheBmpSurvive) {
    const auto result =
        run("select FolderName from FolderTBL where FolderNo=" + std::to_string(kOutsideBmpFolder));
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0][0], Value(kOutsideBmpName));
}

TEST_P(OdbcDriverTest, VersionReadsAsANumber) {
    const auto result = run(std::string(schema::kVersionSql));
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.columns[0].type, FieldType::Double);
    EXPECT_EQ(result.rows[0][0], Value(4.9));
}

TEST_P(OdbcDriverTest, MissingTableIsAnEngineError) {
    // run covers prepare and execute, so the test holds whichever of the two stages notices the
    // missing name.
    EXPECT_THROW(run("select Version from NoSuchTBL"), EDBEngineError);
    EXPECT_THROW(run("select NoSuchColumn from DBInfoTBL"), EDBEngineError);
}

TEST_P(OdbcDriverTest, SessionLeavesTheFileUntouched) {
    // Ends the fixture's own session before the snapshot is taken, so the session opened below is
    // the one being measured.
    driver_.reset();
    const auto before = fileBytes(file_);
    const auto modified = std::filesystem::last_write_time(file_);
    {
        // The inner block destroys this driver before the file is read again, so a write made
        // while closing would show too.
        auto driver = store::openOdbcDriver(dsnParams(dsn_));
        for (const auto& sql : {joined(schema::kFolderSql), std::string(schema::kVersionSql),
                                std::string(schema::kInitialTextSql)})
            driver->prepare(sql)->execute({});
        driver->prepare(joined(schema::kMailSql))->execute({{"folderno", 1}});
        // Writing statements must be refused, whether at prepare or at execute; the comparison
        // after the block then shows that they left no trace in the file.
        EXPECT_THROW(driver->prepare("UPDATE DataTBL SET IsRead=1")->execute({}), EDBEngineError);
        EXPECT_THROW(driver->prepare("DELETE FROM DataTBL")->execute({}), EDBEngineError);
    }
    EXPECT_TRUE(fileBytes(file_) == before) << "the store file changed";
    // Catches a rewrite that puts back the same bytes, which the comparison above cannot see.
    EXPECT_EQ(std::filesystem::last_write_time(file_), modified);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcDriverTest, testing::Values(Route::Sqlite, Route::MdbTools),
                         routeName);

// A data source of the MDBTools driver, named by its odbcinst.ini name or by its library, is
// read with the file driver: the same rows as the file driver gives for its Database file.
class MdbToolsDetection : public testing::TestWithParam<const char*> {};

TEST_P(MdbToolsDetection, ReadsTheDatabaseFileWithTheFileDriver) {
    const std::string driverEntry = GetParam();
    // An entry that starts with a slash is a library path and can be looked up on disk. A plain
    // name such as "MDBTools" skips this check.
    if (driverEntry.starts_with("/") && !std::filesystem::exists(driverEntry)) {
        // A missing library skips the test where the helper allows it and fails it otherwise, so
        // the case cannot drop out unnoticed.
        if (!testsupport::maySkipForMissingTool())
            FAIL() << driverEntry << " is not installed and CI is set: run scripts/deps";
        GTEST_SKIP() << driverEntry << " is not installed";
    }
    testsupport::OdbcIni ini;
    const auto file = testsupport::OdbcIni::sharedFile("detect.mdb");
    jet::writeDatabase(testsupport::mailStore(jet::Format::Jet4, 4.9), file);
    // The length keeps the names apart: "MDBTools" gives "Detect8" and the library path
    // "Detect44". A new entry needs a length of its own to get a separate data source.
    const std::string dsn = "Detect" + std::to_string(driverEntry.size());
    ini.addDsn(dsn, {{"Driver", driverEntry}, {"Database", file}});

    const auto sql = joined(schema::kMailSql);
    const auto throughOdbc =
        store::openOdbcDriver(dsnParams(dsn))->prepare(sql)->execute({{"folderno", 1}});
    const auto direct =
        store::openFileDriver({"DATABASE NAME=" + file})->prepare(sql)->execute({{"folderno", 1}});
    EXPECT_EQ(throughOdbc.rows, direct.rows);
    // Two empty results would also be equal, so the row count is checked as well.
    EXPECT_EQ(throughOdbc.rows.size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Entries, MdbToolsDetection,
                         testing::Values("MDBTools",
                                         "/usr/lib/x86_64-linux-gnu/odbc/libmdbodbc.so"));

// Connection failures, each with a message that names the data source and the cause. Each
// case defines its own data source, named after the case ("Broken" + name). A value "@name"
// stands for a shared file of that name, which does not exist unless the case gives its text.
struct ConnectCase {
    // Serves both as the googletest name and as the end of the data source name, so it must
    // consist of letters and digits and be unique.
    const char* name;
    std::vector<std::pair<std::string, std::string>> entry;  // none: the DSN is not defined
    // Every part must occur somewhere in the error message; their order is not checked.
    std::vector<std::string> messageParts;
    // Null means that the file must be absent, and the test then also checks that the failed
    // connection did not create it.
    const char* fileText = nullptr;
};

class OdbcConnectFailure : public testing::TestWithParam<ConnectCase> {};

TEST_P(OdbcConnectFailure, IsAnEngineErrorWithTheCause) {
    const auto& param = GetParam();
    testsupport::OdbcIni ini;
    const std::string dsn = std::string("Broken") + param.name;
    // A copy, because the loop below replaces the "@name" values and the parameter itself is
    // const.
    auto entry = param.entry;
    std::string file;
    for (auto& [key, value] : entry) {
        // "@none.sqlite" becomes the shared path of "none.sqlite", both in the entry and in file.
        // With several such values, file would keep the last.
        if (value.starts_with("@"))
            file = value = testsupport::OdbcIni::sharedFile(value.substr(1));
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // connection is tried. A case with a text therefore needs an "@name" value to write to.
    if (param.fileText)
        std::ofstream(file) << param.fileText;
    if (!entry.empty())
        ini.addDsn(dsn, entry);
    try {
        store::openOdbcDriver(dsnParams(dsn));
        // Reached when no exception came. An exception of another type is not caught below, and
        // googletest reports it as a failure.
        FAIL() << "connected";
    } catch (const EDBEngineError& e) {
        for (const auto& part : param.messageParts)
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    // SQLite by default creates a missing file when it opens one, so a mistyped path could
    // otherwise turn into an empty store.
    if (!file.empty() && !param.fileText) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file << " was created";
    }
}

// UnknownDriver gives its file a text so that the driver name is the one thing wrong with it. In
// the same way the file of MdbNotAJetFile exists, which moves the failure from finding the file to
// reading it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcConnectFailure,
    testing::Values(ConnectCase{"UnknownDsn",
                                {},
                                {"Cannot connect to the ODBC data source 'BrokenUnknownDsn'",
                                 "[unixODBC][Driver Manager]Data source name not found"}},
                    ConnectCase{"UnknownDriver",
                                {{"Driver", "NoSuchOdbcDriver"}, {"Database", "@x.db"}},
                                {"Cannot connect to the ODBC data source 'BrokenUnknownDriver'",
                                 "driver 'NoSuchOdbcDriver', which is not installed"},
                                "some file\n"},
                    ConnectCase{"MissingSqliteFile",
                                {{"Driver", "SQLite3"}, {"Database", "@none.sqlite"}},
                                {"'BrokenMissingSqliteFile'", "none.sqlite' does not exist"}},
                    ConnectCase{"MissingMdbFile",
                                {{"Driver", "MDBTools"}, {"Database", "@NONE.MDB"}},
                                {"'BrokenMissingMdbFile'", "NONE.MDB' does not exist"}},
                    ConnectCase{"MdbWithoutFile",
                                {{"Driver", "MDBTools"}},
                                {"'BrokenMdbWithoutFile'", "add Database="}},
                    ConnectCase{"MdbNotAJetFile",
                                {{"Driver", "MDBTools"}, {"Database", "@notjet.mdb"}},
                                {"Cannot read the file '",
                                 "notjet.mdb' of the ODBC data source 'BrokenMdbNotAJetFile'"},
                                "This is a text file, not a Jet database.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OdbcDriver, EmptyDataSourceNameIsAnEngineError) {
    testsupport::OdbcIni ini;
    // The list has no "ODBC DSN" entry at all, and that must end in the engine's own error type.
    EXPECT_THROW(store::openOdbcDriver({"USERNAME=", "PASSWORD="}), EDBEngineError);
}

// The SQLite driver reports a column whose declared type names a timestamp but is no SQLite
// date type (here "TEXT TIMESTAMP") as text; its date texts still read as dates.
TEST(OdbcDriver, SqliteDateTextsInTextColumnsReadAsDates) {
    const auto path = testsupport::OdbcIni::sharedFile("dates.sqlite");
    {
        // The block closes this direct connection before the ODBC driver opens the same file.
        const auto& lib = testsupport::sqlite::library();
        sqlite3* db = nullptr;
        ASSERT_EQ(
            lib.open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
        // Row 1 holds the same date text in both columns, so the declared type is all that
        // separates them. Row 2 has a text that is no date, and row 3 has nulls.
        const char* sql =
            "CREATE TABLE D (No INTEGER, Stamp 'TEXT TIMESTAMP', Note VARCHAR(20));"
            "INSERT INTO D VALUES (1, '2024-03-04 12:00:00', '2024-03-04 12:00:00');"
            "INSERT INTO D VALUES (2, 'not a date', NULL);"
            "INSERT INTO D VALUES (3, NULL, NULL);";
        // EXPECT, not ASSERT, so that a failing script still reaches the close below.
        EXPECT_EQ(lib.exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << lib.errmsg(db);
        lib.close(db);
    }
    testsupport::OdbcIni ini;
    ini.addSqliteDsn("Dates", path);
    const auto result = store::openOdbcDriver(dsnParams("Dates"))
                            ->prepare("select Stamp, Note from D order by No")
                            ->execute({});
    // The column counts as DateTime although row 2 holds no date: values are converted one by one,
    // so the date text becomes a DateTime, "not a date" stays text and null stays null.
    EXPECT_EQ(result.columns[0].type, FieldType::DateTime);
    EXPECT_EQ(result.columns[1].type, FieldType::Text);
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_EQ(result.rows[0][0], Value(DateTime{jet::makeDate(2024, 3, 4, 12).days}));
    EXPECT_EQ(result.rows[0][1], Value("2024-03-04 12:00:00"));  // a text column stays text
    EXPECT_EQ(result.rows[1][0], Value("not a date"));
    EXPECT_TRUE(result.rows[2][0].isNull());
}

}  // namespace
