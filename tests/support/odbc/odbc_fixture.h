#pragma once

// ODBC test fixtures: data sources defined in a temporary odbc.ini, and SQLite files holding a
// mail store written from the same jet::Database rows as the Jet fixtures.
#include <string>
#include <utility>
#include <vector>

#include "jet/jet_writer.h"
#include "support/fixtures.h"

namespace testsupport {

// A temporary odbc.ini that defines the test's data sources. For the object's life ODBCINI
// names it, so neither the user's ~/.odbc.ini nor the system's odbc.ini is seen, and ODBCSYSINI
// names a directory whose odbcinst.ini is a copy of the system's drivers (SQLite3, MDBTools)
// and whose odbc.ini is empty. Both variables are restored afterwards.
//
// unixODBC caches every data source key it has read (also a missing one) for 20 seconds per
// process, whatever file it came from. So within one test program a data source name keeps its
// entry: defining a name again with other keys throws std::logic_error. To give a fixed name
// (such as OrvaneCabData) a new store in each test, write the store to sharedFile(...), a path
// that stays the same for the whole process, and define the same entry each time.
class OdbcIni {
  public:
    OdbcIni();
    ~OdbcIni();
    OdbcIni(const OdbcIni&) = delete;
    OdbcIni& operator=(const OdbcIni&) = delete;

    // [dsn] with Driver=SQLite3 and Database=sqliteFile.
    void addSqliteDsn(const std::string& dsn, const std::string& sqliteFile);
    // [dsn] with Driver=MDBTools and Database=mdbFile.
    void addMdbToolsDsn(const std::string& dsn, const std::string& mdbFile);
    // [dsn] with the given keys, in order.
    void addDsn(const std::string& dsn,
                const std::vector<std::pair<std::string, std::string>>& keys);

    const std::string& path() const { return path_; }

    // A path in a directory that lives as long as the test program: the same for every OdbcIni
    // of the process, so that a data source entry naming it never changes.
    static std::string sharedFile(const std::string& name);

  private:
    TempDir dir_;
    std::string path_;
    ScopedEnv odbcIni_;
    ScopedEnv odbcSysIni_;
};

// Writes the tables of db as a SQLite database at path (replacing any file there). Column types
// are declared so that the SQLite ODBC driver reports them as Jet's: Yes/No as BIT, integers as
// TINYINT/SMALLINT/INTEGER, Double as DOUBLE, Date/Time as DATETIME (stored as
// "YYYY-MM-DD HH:MM:SS"), Text as VARCHAR(size), Memo as MEMO. A null Yes/No is stored as 0, as
// Jet stores it. Throws std::runtime_error on failure.
void writeSqliteStore(const std::string& path, const jet::Database& db);

// "YYYY-MM-DD HH:MM:SS" of a Jet date, to the nearest second.
std::string sqliteDateText(jet::Date date);

}  // namespace testsupport
