// The ODBC route neither writes nor runs code: a data source's file must exist whatever its
// driver is called, an SQLite database is never created, journaled beside or written, only the
// program's own statement form reaches a driver, and no look-up creates an odbc.ini.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../mdb/crafted_store.h"
#include "store/driver.h"
#include "store/errors.h"
#include "support/fixtures.h"
#include "support/odbc/odbc_fixture.h"

namespace {

namespace fs = std::filesystem;
using store::EDBEngineError;

constexpr const char* kSqliteLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

store::ConnectionParams dsnParams(const std::string& dsn) {
    return {"USERNAME=", "PASSWORD=", "ODBC DSN=" + dsn};
}

std::string engineError(const std::function<void()>& f) {
    try {
        f();
    } catch (const EDBEngineError& e) {
        return e.what();
    }
    return "";
}

// A small SQLite mail store; with wal, switched to WAL mode (and its -wal/-shm removed).
std::string sqliteStore(const std::string& name, bool wal = false) {
    const std::string path = testsupport::OdbcIni::sharedFile(name);
    testsupport::writeSqliteStore(path, testsupport::mailStore(jet::Format::Jet4));
    if (wal) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    return path;
}

// Files in the folder of path whose names start with path's name: the file and anything a
// driver put beside it.
std::vector<std::string> besides(const std::string& path) {
    std::vector<std::string> names;
    const std::string base = fs::path(path).filename().string();
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        if (e.path().filename().string().starts_with(base))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The SQLite ODBC driver under another library name: a symbolic link.
std::string renamedSqliteDriver() {
    const std::string link = testsupport::OdbcIni::sharedFile("libanother-driver.so");
    std::error_code ec;
    if (!fs::exists(link, ec))
        fs::create_symlink(kSqliteLibrary, link);
    return link;
}

TEST(OdbcNoWrite, MissingFileIsRefusedWhateverTheDriverIsCalled) {
    testsupport::OdbcIni ini;
    const std::string renamed = testsupport::OdbcIni::sharedFile("gone-renamed.sqlite");
    const std::string unknown = testsupport::OdbcIni::sharedFile("gone-unknown.db");
    ini.addDsn("GoneRenamed", {{"Driver", renamedSqliteDriver()}, {"Database", renamed}});
    ini.addDsn("GoneUnknown", {{"Driver", "NoSuchOdbcDriver"}, {"Database", unknown}});
    for (const auto& [dsn, file] : {std::pair{"GoneRenamed", renamed}, {"GoneUnknown", unknown}}) {
        const std::string e = engineError([&] { store::openOdbcDriver(dsnParams(dsn)); });
        EXPECT_NE(e.find("its database file '" + file + "' does not exist"), std::string::npos)
            << e;
        EXPECT_FALSE(fs::exists(file)) << file << " was created";
    }
}

// A WAL database would get its -wal and -shm files for the session, a leftover journal would
// be rolled back into the file: both refused; an ordinary database is read, also through a
// renamed driver, and nothing appears beside it.
TEST(OdbcNoWrite, SqliteDatabasesAreReadWithoutWritingBesideThem) {
    testsupport::OdbcIni ini;
    const std::string wal = sqliteStore("wal.sqlite", true);
    const std::string journaled = sqliteStore("journaled.sqlite");
    std::ofstream(journaled + "-journal") << "unfinished";
    const std::string plain = sqliteStore("plain.sqlite");
    ini.addDsn("Wal", {{"Driver", renamedSqliteDriver()}, {"Database", wal}});
    ini.addDsn("Journaled", {{"Driver", "SQLite3"}, {"Database", journaled}});
    ini.addDsn("Plain", {{"Driver", renamedSqliteDriver()}, {"Database", plain}});
    const auto walBefore = besides(wal);
    EXPECT_NE(engineError([&] { store::openOdbcDriver(dsnParams("Wal")); }).find("is in WAL mode"),
              std::string::npos);
    EXPECT_EQ(besides(wal), walBefore);
    EXPECT_NE(engineError([&] {
                  store::openOdbcDriver(dsnParams("Journaled"));
              }).find("has an unfinished transaction"),
              std::string::npos);

    const auto bytes = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes(plain);
    {
        auto driver = store::openOdbcDriver(dsnParams("Plain"));
        EXPECT_EQ(driver->prepare("select FolderNo from FolderTBL")->execute({}).rows.size(), 7u);
    }
    EXPECT_EQ(besides(plain), std::vector<std::string>{"plain.sqlite"});
    EXPECT_EQ(bytes(plain), before);
}

// Only the program's own statement form goes to a driver: no function call, no count(*), no
// second statement.
TEST(OdbcNoWrite, OnlyTheProgramsStatementFormReachesTheDriver) {
    testsupport::OdbcIni ini;
    ini.addSqliteDsn("Statements", sqliteStore("statements.sqlite"));
    auto driver = store::openOdbcDriver(dsnParams("Statements"));
    for (const char* sql :
         {"SELECT load_extension('/nonexistent/lib.so')",
          "select load_extension('/nonexistent/lib.so') from FolderTBL",
          "select count(*) from FolderTBL", "select FolderNo from FolderTBL where FolderNo > 1",
          "select FolderNo from FolderTBL; select 1"}) {
        const std::string e = engineError([&] { driver->prepare(sql); });
        EXPECT_NE(e.find("only statements of the program's own form are run"), std::string::npos)
            << sql << ": " << e;
    }
    EXPECT_EQ(driver->prepare("select FolderName from FolderTBL where FolderNo = :no")
                  ->execute({{"no", 2}})
                  .rows.size(),
              1u);
}

// unixODBC creates a missing odbc.ini on every look-up and connection; ours create none.
TEST(OdbcNoWrite, LookupsCreateNoOdbcIni) {
    testsupport::TempDir dir;
    const std::string missing = dir.file("odbc.ini");
    testsupport::ScopedEnv env("ODBCINI", missing);
    EXPECT_NE(engineError([] {
                  store::openOdbcDriver(dsnParams("NoSuchDataSource"));
              }).find("Data source name not found"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_STREQ(std::getenv("ODBCINI"), missing.c_str());  // put back as it was
}

// A user odbc.ini that unixODBC cannot open for writing is skipped by its look-ups, so its
// data sources would escape every check made before connecting: refused, naming the file.
TEST(OdbcNoWrite, UserOdbcIniThatUnixOdbcWouldSkipIsRefused) {
    testsupport::TempDir dir;
    const std::string ini = dir.file("odbc.ini");
    std::ofstream(ini) << "[Skipped]\nDriver=SQLite3\nDatabase=" << dir.file("none.sqlite") << "\n";
    // Not writable even for root: the immutable flag (root), or no write permission.
    int fd = ::open(ini.c_str(), O_RDONLY);
    int flags = 0;
    const bool immutable = ::geteuid() == 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!immutable)
        ::chmod(ini.c_str(), 0444);
    testsupport::ScopedEnv env("ODBCINI", ini);
    const std::string e = engineError([] { store::openOdbcDriver(dsnParams("Skipped")); });
    if (immutable) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
    EXPECT_NE(e.find("unixODBC skips the file '" + ini + "'"), std::string::npos) << e;
}

// A Jet file whose catalog property data would send libmdb's catalog reader round for ever (a
// long-value header of length 0 over a chain holding a record of length 0) behind a data source
// (the MDBTools driver runs that reader as soon as it is asked for tables or a statement):
// refused before any driver opens it, at once, also when the driver's library is another's.
TEST(OdbcNoWrite, MdbToolsDriverNeverReadsAnUncheckedCatalog) {
    using namespace crafted;
    testsupport::OdbcIni ini;
    const std::string path = testsupport::OdbcIni::sharedFile("ENDLESS.MDB");
    jet::Database db;
    jet::Table t{"T", {{"A", jet::Type::Long}}, {{std::int64_t{1}}}};
    t.properties = kKkd + filler(9000) + names() + block(0, 0x04, "abcd");
    db.tables.push_back(t);
    jet::writeDatabase(db, path);
    const CatalogPlace place = catalogPlace(path, "T");
    Bytes b = readFile(path);
    put32(b, place.props, u32(b, place.props) & 0xFF000000u);
    writeFile(path, b);
    ini.addDsn("Endless", {{"Driver", "MDBTools"}, {"Database", path}});
    ini.addDsn("EndlessRenamed", {{"Driver", renamedSqliteDriver()}, {"Database", path}});
    for (const char* dsn : {"Endless", "EndlessRenamed"}) {
        const auto started = std::chrono::steady_clock::now();
        const std::string e = engineError([&] { store::openOdbcDriver(dsnParams(dsn)); });
        EXPECT_NE(e.find("a property record of the catalog is of length 0"), std::string::npos)
            << dsn << ": " << e;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

}  // namespace
