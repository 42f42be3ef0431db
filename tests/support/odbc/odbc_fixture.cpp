/*
 * Gives tests ODBC data sources that do not touch the user's own configuration, and turns a
 * jet::Database into an SQLite file to stand behind one. An OdbcIni points ODBCINI at its own file
 * and ODBCSYSINI at a directory shared by the whole process, then addDsn appends sections to the
 * former. What must outlive a single OdbcIni, namely the driver list, the shared files and the
 * record of names already defined, is held in function statics. writeSqliteStore works
 * independently of this: it creates each table and fills it through SqliteFile, with dates written
 * by sqliteDateText.
 */
#include "support/odbc/odbc_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "support/odbc/sqlite_library.h"

namespace testsupport {

namespace {

// Created at the first call and removed when the process exits.
const TempDir& processDir() {
    static const TempDir dir;
    return dir;
}

// The drivers every test sees: a copy of the odbcinst.ini in force when the first OdbcIni is
// made. unixODBC caches what it reads from there, so one directory serves every OdbcIni of a
// test program.
const std::string& systemIniDir() {
    // The initialiser runs once. It reads ODBCSYSINI before the first OdbcIni replaces it, because
    // the call is an argument of that ScopedEnv; later calls return the stored path and do not
    // look at the variable again.
    static const std::string path = [] {
        const auto& dir = processDir();
        const char* current = std::getenv("ODBCSYSINI");
        const std::string source =
            std::string(current && *current ? current : "/etc") + "/odbcinst.ini";
        std::ifstream in(source);
        std::ofstream out(dir.file("odbcinst.ini"));
        if (in) {
            out << in.rdbuf();
        } else {
            // Used when the source file cannot be opened. The section names must match the Driver
            // values in addSqliteDsn and addMdbToolsDsn.
            out << "[SQLite3]\nDriver=libsqlite3odbc.so\n\n"
                   "[MDBTools]\nDriver=libmdbodbc.so\n";
        }
        // Opening the stream is enough to create an empty file, so the system-wide list of data
        // sources has no entries.
        std::ofstream(dir.file("odbc.ini")).flush();
        return dir.path();
    }();
    return path;
}

void writeFile(const std::string& path, const std::string& text, std::ios::openmode mode) {
    std::ofstream out(path, mode);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void civilFromDays(long long z, int& y, int& m, int& d) {
    // Shifts the origin to 0000-03-01. With years starting in March the leap day comes last, so
    // month lengths follow one formula.
    z += 719468;
    // Rounds down for negative z as well; 146097 is the number of days in 400 years. Day 0 gives
    // era 4, day of era 135080, year of era 369 and day of year 306, hence mp 10: 1 January, and
    // 369 + 1600 + 1 = 1970.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they add one.
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

// SQLite keeps the declared type as written and derives only an affinity from it. Under DATETIME,
// a date text such as sqliteDateText returns stays text.
const char* declaredType(jet::Type type) {
    switch (type) {
        case jet::Type::Boolean:
            return "BIT";
        case jet::Type::Byte:
            return "TINYINT";
        case jet::Type::Integer:
            return "SMALLINT";
        case jet::Type::Long:
            return "INTEGER";
        case jet::Type::Double:
            return "DOUBLE";
        case jet::Type::DateTime:
            return "DATETIME";
        case jet::Type::Text:
            return "VARCHAR";
        case jet::Type::Memo:
            return "MEMO";
    }
    return "TEXT";
}

// The name is not escaped, so it must not contain a double quote.
std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// Owns one SQLite connection, reached through the function table of sqlite::library(). Failed
// calls that are checked end in fail, which adds the path and SQLite's own message to the text it
// is given, hence the wording "... on" and "... of" in the callers.
class SqliteFile {
  public:
    explicit SqliteFile(const std::string& path) : lib_(sqlite::library()), path_(path) {
        if (lib_.open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            fail("cannot create");
    }
    ~SqliteFile() { lib_.close(db_); }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    void exec(const std::string& sql) {
        if (lib_.exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("cannot run \"" + sql + "\" on");
    }

    // Prepares one INSERT with a placeholder per column and reuses it for all rows of the table.
    // Cells must be in column order.
    void insertRows(const jet::Table& table) {
        std::string sql = "INSERT INTO " + quoted(table.name) + " VALUES (";
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            sql += i ? ",?" : "?";
        sql += ")";
        sqlite3_stmt* raw = nullptr;
        if (lib_.prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            fail("cannot prepare \"" + sql + "\" on");
        // Finalizes the statement on a throw too, before the connection is closed.
        const std::unique_ptr<sqlite3_stmt, decltype(lib_.finalize)> stmt(raw, lib_.finalize);
        for (const auto& row : table.rows) {
            // A longer row would index past the columns; a shorter one would silently keep values
            // of the row before, as a reset does not clear bindings.
            if (row.size() != table.columns.size())
                throw std::runtime_error("a row of " + table.name + " has the wrong cell count");
            for (std::size_t i = 0; i < row.size(); ++i)
                bind(raw, static_cast<int>(i + 1), row[i], table.columns[i].type);
            if (lib_.step(raw) != SQLITE_DONE)
                fail("cannot insert into " + table.name + " of");
            // A statement that has been stepped must be reset before new values can be bound.
            lib_.reset(raw);
        }
    }

  private:
    // Binds by the type the cell holds, not the column's; the column type matters only when the
    // cell holds no value. The index counts from 1.
    void bind(sqlite3_stmt* stmt, int index, const jet::Cell& cell, jet::Type type) {
        std::string text;
        if (const auto* b = std::get_if<bool>(&cell)) {
            lib_.bind_int64(stmt, index, *b ? 1 : 0);
        } else if (const auto* i = std::get_if<std::int64_t>(&cell)) {
            lib_.bind_int64(stmt, index, *i);
        } else if (const auto* d = std::get_if<double>(&cell)) {
            lib_.bind_double(stmt, index, *d);
        } else if (const auto* date = std::get_if<jet::Date>(&cell)) {
            text = sqliteDateText(*date);
            // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the local
            // string is gone before the statement is stepped.
            lib_.bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT);
        } else if (const auto* s = std::get_if<std::string>(&cell)) {
            lib_.bind_text(stmt, index, s->c_str(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        } else if (type == jet::Type::Boolean) {
            // An empty Yes/No cell is stored as 0 rather than NULL.
            lib_.bind_int64(stmt, index, 0);
        } else {
            lib_.bind_null(stmt, index);
        }
    }

    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error(what + " the SQLite file " + path_ + ": " + lib_.errmsg(db_));
    }

    const sqlite::Library& lib_;
    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace

// The initialisers use dir_ and then path_, so the members must be declared in that order. Each
// object starts with an empty file of its own.
OdbcIni::OdbcIni()
    : path_(dir_.file("odbc.ini")),
      odbcIni_("ODBCINI", path_),
      odbcSysIni_("ODBCSYSINI", systemIniDir()) {
    writeFile(path_, "", std::ios::trunc);
}

OdbcIni::~OdbcIni() = default;

// The path is the same for every OdbcIni of the process, so a data source can be defined again
// with identical keys. The names odbcinst.ini and odbc.ini are already taken there.
std::string OdbcIni::sharedFile(const std::string& name) {
    return processDir().file(name);
}

void OdbcIni::addDsn(const std::string& dsn,
                     const std::vector<std::pair<std::string, std::string>>& keys) {
    static std::map<std::string, std::vector<std::pair<std::string, std::string>>> defined;
    // emplace leaves an existing entry alone, so the first definition stays the reference. Keys
    // must match in order as well as in content. A repeated definition is still written, because
    // another OdbcIni has its own file.
    const auto [it, added] = defined.emplace(dsn, keys);
    if (!added && it->second != keys)
        throw std::logic_error("the data source " + dsn +
                               " was defined before with other keys in this process, and "
                               "unixODBC would keep reading the old ones: use another name, or "
                               "OdbcIni::sharedFile for its file");
    std::string entry = "[" + dsn + "]\n";
    for (const auto& [key, value] : keys)
        entry += key + "=" + value + "\n";
    writeFile(path_, entry + "\n", std::ios::app);
}

void OdbcIni::addSqliteDsn(const std::string& dsn, const std::string& sqliteFile) {
    addDsn(dsn, {{"Driver", "SQLite3"}, {"Database", sqliteFile}});
}

void OdbcIni::addMdbToolsDsn(const std::string& dsn, const std::string& mdbFile) {
    addDsn(dsn, {{"Driver", "MDBTools"}, {"Database", mdbFile}});
}

std::string sqliteDateText(jet::Date date) {
    // Jet counts whole days towards zero and the time of day forwards from that day.
    const double whole = date.days < 0 ? std::ceil(date.days) : std::floor(date.days);
    auto day = static_cast<long long>(whole);
    // The fraction counts forwards even before day 0: -1.25 is day -1 plus 21600 seconds, so
    // 1899-12-29 06:00:00.
    auto seconds = std::llround(std::fabs(date.days - whole) * 86400.0);
    // Rounding can reach a full day: 0.999999 gives 86400 seconds, which becomes 00:00:00 of the
    // next day.
    if (seconds >= 86400)
        ++day, seconds -= 86400;
    int y = 0, m = 0, d = 0;
    // Day 0 is 1899-12-30, which lies 25569 days before 1970-01-01.
    civilFromDays(day - 25569, y, m, d);
    const auto secs = static_cast<int>(seconds);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, secs / 3600,
                  secs / 60 % 60, secs % 60);
    return buffer;
}

void writeSqliteStore(const std::string& path, const jet::Database& db) {
    // An older file would make CREATE TABLE fail on existing names; a missing one is no error.
    std::filesystem::remove(path);
    SqliteFile file(path);
    // A single transaction spares a disk sync per row. If anything throws before COMMIT, closing
    // the connection rolls back, and no half-filled tables remain.
    file.exec("BEGIN");
    for (const auto& table : db.tables) {
        std::string sql = "CREATE TABLE " + quoted(table.name) + " (";
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const auto& column = table.columns[i];
            sql += (i ? ", " : "") + quoted(column.name) + " " + declaredType(column.type);
            if (column.type == jet::Type::Text)
                sql += "(" + std::to_string(column.size) + ")";
        }
        file.exec(sql + ")");
        file.insertRows(table);
    }
    file.exec("COMMIT");
}

}  // namespace testsupport
