// Connecting to the mail store (file, then ODBC) and reading its version.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "fake_driver.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/query.h"
#include "store/value_text.h"
#include "store/wine/registry.h"
#include "support/fixtures.h"
#include "support/process.h"

using namespace store;
using namespace store::testing;

namespace {

// Checks how a database gets connected and how its version is read. In the table-driven tests an
// opener set for testing replaces the real drivers: ConnectDatabase calls it once per attempt, and
// the recorded attempts and status texts are compared in full. GetDBVersion runs on a Query over a
// FakeStore, where missing or failing statements give the error cases. The last two tests go
// through the real drivers, one by an ODBC data source and one by a store in a Wine prefix. The
// opener is shared by the whole process, so it must be set before connecting and cleared
// afterwards.
const std::string kOdbcDriver = "Microsoft Access Driver (*.mdb)";

struct Attempt {
    std::string driver;
    ConnectionParams params;
    friend bool operator==(const Attempt&, const Attempt&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages instead of
// dumping the object's bytes.
void PrintTo(const Attempt& a, std::ostream* os) {
    *os << a.driver << " {";
    for (const auto& p : a.params)
        *os << " \"" << p << "\"";
    *os << " }";
}

// fileOpens and odbcOpens steer the fake opener; statuses, attempts and connected are what must
// come out. The lists are complete, so one attempt too many fails as well.
struct ConnectCase {
    const char* name;
    std::string dbDir;
    bool useFile;
    bool fileOpens;
    bool odbcOpens;
    std::vector<std::string> statuses;  // every status text set, in order
    std::vector<Attempt> attempts;
    bool connected;
};

void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

// Uses kOdbcDriver and so must stay below it: these constants are initialised in the order they
// are defined.
const Attempt kOdbcAttempt{kOdbcDriver, {"USERNAME=", "PASSWORD=", "ODBC DSN=OrvaneCabData"}};
const std::string kOdbcConnecting = "Connecting database: ODBC DSN=OrvaneCabData...";

Attempt fileAttempt(const std::string& path) {
    return {"MSACCESS", {"USERNAME=", "PASSWORD=", "DATABASE NAME=" + path}};
}

class ConnectDatabaseTest : public ::testing::TestWithParam<ConnectCase> {
  protected:
    // Runs after a failed test too. An opener left behind would hold references to locals of a
    // test body that has ended.
    void TearDown() override { setDriverOpenerForTesting({}); }
};

TEST_P(ConnectDatabaseTest, TriesFileThenOdbcAndReportsEachStep) {
    const auto& c = GetParam();
    std::vector<Attempt> attempts;
    setDriverOpenerForTesting([&](const std::string& driver, const ConnectionParams& params) {
        // Recorded before the throw, so that failed attempts are in the list as well.
        attempts.push_back({driver, params});
        const bool opens = driver == "MSACCESS" ? c.fileOpens : c.odbcOpens;
        if (!opens)
            throw EDBEngineError("cannot open");
        return std::make_unique<FakeDriver>(std::make_shared<FakeStore>());
    });
    Database db;
    std::vector<std::string> statuses;
    ConnectDatabase(db, c.dbDir, c.useFile, [&](const std::string& s) { statuses.push_back(s); });
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(db.connected(), c.connected);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ConnectDatabaseTest,
    ::testing::Values(
        ConnectCase{"file_connects",
                    "C:\\Mail",
                    true,
                    true,
                    true,
                    {"Connecting database: C:\\Mail\\CABDATA.MDB..."},
                    {fileAttempt("C:\\Mail\\CABDATA.MDB")},
                    true},
        ConnectCase{"trailing_backslash_doubles",
                    "C:\\Mail\\",
                    true,
                    true,
                    false,
                    {"Connecting database: C:\\Mail\\\\CABDATA.MDB..."},
                    {fileAttempt("C:\\Mail\\\\CABDATA.MDB")},
                    true},
        ConnectCase{"spaces_are_a_directory",
                    "   ",
                    true,
                    true,
                    false,
                    {"Connecting database:    \\CABDATA.MDB..."},
                    {fileAttempt("   \\CABDATA.MDB")},
                    true},
        ConnectCase{"environment_reference_unexpanded",
                    "%APPDATA%\\Orvane",
                    true,
                    true,
                    false,
                    {"Connecting database: %APPDATA%\\Orvane\\CABDATA.MDB..."},
                    {fileAttempt("%APPDATA%\\Orvane\\CABDATA.MDB")},
                    true},
        ConnectCase{"file_fails_odbc_connects",
                    "C:\\Mail",
                    true,
                    false,
                    true,
                    {"Connecting database: C:\\Mail\\CABDATA.MDB...",
                     "Cannot connect to CABDATA.MDB.", kOdbcConnecting},
                    {fileAttempt("C:\\Mail\\CABDATA.MDB"), kOdbcAttempt},
                    true},
        ConnectCase{
            "both_fail",
            "C:\\Mail",
            true,
            false,
            false,
            {"Connecting database: C:\\Mail\\CABDATA.MDB...", "Cannot connect to CABDATA.MDB.",
             kOdbcConnecting, "Cannot connect to OrvaneCabData."},
            {fileAttempt("C:\\Mail\\CABDATA.MDB"), kOdbcAttempt},
            false},
        ConnectCase{
            "odbc_only_connects", "", false, true, true, {kOdbcConnecting}, {kOdbcAttempt}, true},
        ConnectCase{"odbc_only_fails",
                    "",
                    false,
                    true,
                    false,
                    {kOdbcConnecting, "Cannot connect to OrvaneCabData."},
                    {kOdbcAttempt},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// GetDBVersion over the information table's first row; nullopt: the field read throws.
struct VersionCase {
    const char* name;
    std::optional<ResultSet> result;  // nullopt: the statement cannot run
    std::optional<double> version;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

// No values make an empty table that still has its column, while a single Value() makes one row
// holding null.
ResultSet versionRows(std::vector<Value> values, FieldType type = FieldType::Double) {
    ResultSet r;
    r.columns = {{"Version", type}};
    for (auto& v : values)
        r.rows.push_back({v});
    return r;
}

class GetDBVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GetDBVersionTest, ReadsTheStoredVersion) {
    const auto& c = GetParam();
    auto store = std::make_shared<FakeStore>();
    // Left out for statement_fails: FakeStatement::execute then finds no result and throws.
    if (c.result)
        store->results["select Version from DBInfoTBL"] = *c.result;
    FakeDriverScope scope(store);
    Database db;
    db.setConnected(true);
    Query dbInfo(db);
    // Old text that GetDBVersion has to replace, not extend; the last check reads the exact
    // statement.
    dbInfo.addSql("select Something from Elsewhere");
    if (c.version) {
        EXPECT_EQ(GetDBVersion(dbInfo), *c.version);
        EXPECT_FALSE(dbInfo.active());
    } else {
        EXPECT_THROW(GetDBVersion(dbInfo), EDatabaseError);
        EXPECT_TRUE(dbInfo.active());  // the failed read leaves the query open
    }
    EXPECT_EQ(dbInfo.sql(), "select Version from DBInfoTBL");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, GetDBVersionTest,
    ::testing::Values(
        VersionCase{"stored_4_9", versionRows({Value(4.9), Value(5.0)}), 4.9},
        VersionCase{"integer_column", versionRows({Value(5)}, FieldType::Integer), 5.0},
        VersionCase{"numeric_text", versionRows({Value("4.8")}, FieldType::Text), 4.8},
        VersionCase{"null", versionRows({Value()}), 0.0},
        VersionCase{"empty_table", versionRows({}), 0.0},
        VersionCase{"statement_fails", std::nullopt, -1.0},
        VersionCase{"text_with_letters", versionRows({Value("v4.9")}, FieldType::Text),
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the driver throws at prepare, before any statement exists, where statement_fails above
// throws at execution; both must read as -1.0.
TEST(GetDBVersion, PrepareFailureReadsMinusOne) {
    auto store = std::make_shared<FakeStore>();
    store->failPrepare.insert("select Version from DBInfoTBL");
    FakeDriverScope scope(store);
    Database db;
    db.setConnected(true);
    Query dbInfo(db);
    EXPECT_EQ(GetDBVersion(dbInfo), -1.0);
    EXPECT_FALSE(dbInfo.active());
}

// The real drivers: no file in the directory, so the ODBC data source (here of the SQLite
// driver) is connected and the version read through it.
TEST(ConnectDatabaseDrivers, FallsBackToTheDataSourceAndReadsItsVersion) {
    testsupport::TempDir dir;
    const std::string db = dir.file("store.sqlite");
    const auto made = testsupport::runCommand(
        "sqlite3 " + testsupport::shellQuote(db) + " " +
        testsupport::shellQuote(
            "CREATE TABLE DBInfoTBL (Version REAL); INSERT INTO DBInfoTBL VALUES (4.9);"));
    ASSERT_EQ(made.status, 0) << made.err;
    {
        // The block closes the stream, so the file is written out before the driver manager reads
        // it.
        std::ofstream ini(dir.file("odbc.ini"));
        ini << "[OrvaneCabData]\nDriver=SQLite3\nDatabase=" << db << "\n";
    }
    // unixODBC takes the user's data sources from the file named by ODBCINI.
    testsupport::ScopedEnv env("ODBCINI", dir.file("odbc.ini"));
    Database database;
    std::vector<std::string> statuses;
    ConnectDatabase(database, dir.path(), true,
                    [&](const std::string& s) { statuses.push_back(s); });
    ASSERT_TRUE(database.connected());
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Connecting database: " + dir.path() + "\\CABDATA.MDB...",
                                        "Cannot connect to CABDATA.MDB.", kOdbcConnecting}));
    Query dbInfo(database);
    // GetDBVersion closes the query, so it can run again on the same one in the next line.
    EXPECT_EQ(GetDBVersion(dbInfo), 4.9);
    EXPECT_EQ(formatGeneral(GetDBVersion(dbInfo)), "4.9");
}

// The whole chain on a Wine prefix as the host leaves it: the registry names C:\ORVANE\Data,
// the file driver opens the store there, and its version is read.
TEST(ConnectDatabaseDrivers, ConnectsTheFileTheRegistryNames) {
    testsupport::WinePrefix prefix;
    prefix.writeStore(testsupport::mailStore(jet::Format::Jet4, 4.9));
    // Has to be set before GetDatabaseDir, which finds the registry through the prefix.
    testsupport::ScopedEnv env("WINEPREFIX", prefix.path());
    const std::string dbDir = GetDatabaseDir();
    ASSERT_EQ(dbDir, "C:\\ORVANE\\Data");
    Database database;
    std::vector<std::string> statuses;
    ConnectDatabase(database, dbDir, true, [&](const std::string& s) { statuses.push_back(s); });
    ASSERT_TRUE(database.connected());
    // A single status text shows that the file itself opened: falling back to ODBC would have
    // added at least two more.
    EXPECT_EQ(statuses,
              std::vector<std::string>{"Connecting database: C:\\ORVANE\\Data\\CABDATA.MDB..."});
    Query dbInfo(database);
    EXPECT_EQ(GetDBVersion(dbInfo), 4.9);
}

}  // namespace
