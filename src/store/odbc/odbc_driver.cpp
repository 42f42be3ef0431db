// The "Microsoft Access Driver (*.mdb)": a mail store reached through an ODBC data source.
//
// Drivers that run standard SQL (the SQLite driver among them) get the statements directly.
// The MDBTools driver, which Linux users pick for .mdb files, cannot run them: it knows no
// ORDER BY and no parameters, cuts memos at about 16 KB and echoes newlines to standard output.
// For a data source of that driver the connection is still made through ODBC, so that a data
// source that does not connect fails here, and the statements then run with the file driver on
// the data source's Database file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "store/driver.h"
#include "store/errors.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/statement.h"
#include "store/odbc/column_reader.h"
#include "store/odbc/data_source_entry.h"
#include "store/odbc/odbc_connection.h"
#include "store/odbc/statement_text.h"
#include "store/unicode.h"

namespace store {

namespace {

using odbc::check;
using odbc::Connection;

class OdbcStatement : public PreparedStatement {
  public:
    OdbcStatement(std::shared_ptr<Connection> connection, const std::string& sql)
        : connection_(std::move(connection)),
          sql_(sql),
          marked_(odbc::markParameters(sql)),
          stmt_(SQL_HANDLE_STMT, connection_->dbc(), "Cannot create a statement") {
        // Drivers may ignore the read-only request (the SQLite driver does): run queries only,
        // and only of the form the program itself runs (the file driver's statement reader),
        // so that no function call (load_extension, say) reaches the driver.
        try {
            (void)mdb::parseStatement(sql);
        } catch (const EDBEngineError& e) {
            throw EDBEngineError(failure("Cannot run the statement") +
                                 ": only statements of the program's own form are run through "
                                 "ODBC (" +
                                 e.what() + ")");
        }
        if (!odbc::isSingleSelect(marked_.sql))
            throw EDBEngineError(failure("Cannot run the statement") +
                                 ": the mail store is read-only, only a single SELECT is run");
        const auto wide = utf8ToUtf16(marked_.sql);
        std::vector<SQLWCHAR> text(wide.begin(), wide.end());
        check(SQLPrepareW(stmt_.get(), text.data(), static_cast<SQLINTEGER>(text.size())),
              SQL_HANDLE_STMT, stmt_.get(), failure("Cannot prepare the statement"));
    }

    std::vector<std::string> parameterNames() const override { return marked_.names; }

    ResultSet execute(const ParamValues& params) override {
        bindParameters(params);
        SQLHSTMT stmt = stmt_.get();
        check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, failure("Cannot run the statement"));
        // Close the cursor however reading ends, so that the statement can run again.
        const std::unique_ptr<void, void (*)(void*)> closeCursor(
            stmt, [](void* s) { SQLFreeStmt(s, SQL_CLOSE); });

        ResultSet result;
        const auto plans = odbc::describeColumns(stmt);
        for (const auto& plan : plans)
            result.columns.push_back(plan.column);
        for (;;) {
            const SQLRETURN rc = SQLFetch(stmt);
            if (rc == SQL_NO_DATA)
                break;
            check(rc, SQL_HANDLE_STMT, stmt, failure("Cannot read the result of the statement"));
            std::vector<Value> row;
            row.reserve(plans.size());
            for (std::size_t i = 0; i < plans.size(); ++i)
                row.push_back(odbc::readValue(stmt, static_cast<SQLUSMALLINT>(i + 1), plans[i]));
            result.rows.push_back(std::move(row));
        }
        return result;
    }

  private:
    std::string failure(const std::string& what) const {
        return what + " \"" + sql_ + "\" on the ODBC data source '" + connection_->dsn() + "'";
    }

    void bindParameters(const ParamValues& params) {
        SQLFreeStmt(stmt_.get(), SQL_RESET_PARAMS);
        values_.clear();
        for (const auto& name : marked_.markerNames) {
            const auto it = params.find(name);
            if (it == params.end())
                throw EDBEngineError(failure("Cannot run the statement") + ": the parameter '" +
                                     name + "' has no value");
            values_.push_back(it->second);
        }
        for (std::size_t i = 0; i < values_.size(); ++i)
            check(SQLBindParameter(stmt_.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                   SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &values_[i], 0, nullptr),
                  SQL_HANDLE_STMT, stmt_.get(),
                  failure("Cannot bind the parameter '" + marked_.markerNames[i] + "' of"));
    }

    std::shared_ptr<Connection> connection_;  // outlives the statement handle
    std::string sql_;
    odbc::MarkedStatement marked_;
    odbc::Handle stmt_;
    std::vector<SQLBIGINT> values_;  // bound buffers, alive until the next bind
};

class OdbcDriver : public Driver {
  public:
    explicit OdbcDriver(std::shared_ptr<Connection> connection)
        : connection_(std::move(connection)) {}

    std::unique_ptr<PreparedStatement> prepare(const std::string& sql) override {
        return std::make_unique<OdbcStatement>(connection_, sql);
    }

  private:
    std::shared_ptr<Connection> connection_;
};

// A data source of the MDBTools driver: connected through ODBC, read with the file driver.
class MdbToolsDriver : public Driver {
  public:
    MdbToolsDriver(std::shared_ptr<Connection> connection, std::unique_ptr<Driver> file)
        : connection_(std::move(connection)), file_(std::move(file)) {}

    std::unique_ptr<PreparedStatement> prepare(const std::string& sql) override {
        return file_->prepare(sql);
    }

  private:
    std::shared_ptr<Connection> connection_;  // held open for the session
    std::unique_ptr<Driver> file_;
};

// A file-based driver may create a missing file (SQLite does) or fail without a diagnostic
// (MDBTools): whatever the driver is called, a data source that names a file must name one that
// exists.
void requireFile(const std::string& dsn) {
    const auto file = odbc::dataSourceFile(dsn);
    if (file.empty()) {
        if (odbc::dataSourceDriver(dsn) == odbc::DriverKind::Other)
            return;
        throw EDBEngineError("Cannot connect to the ODBC data source '" + dsn +
                             "': its entry names no database file; add Database=<path of the "
                             "file> to it in odbc.ini");
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw EDBEngineError("Cannot connect to the ODBC data source '" + dsn +
                             "': its database file '" + file + "' does not exist");
}

// The first 100 bytes of the data source's file (zeros past its end): what kind of file it is.
bool readHeader(const std::string& file, unsigned char (&header)[100]) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    return n > 0;
}

// The SQLite driver opens its database for writing: a database in WAL mode gets its -wal and
// -shm files for the session, and a leftover rollback journal would be played back into it.
// Neither can be read without writing, so both are refused.
void requireReadableWithoutWriting(const std::string& dsn, const std::string& file,
                                   const unsigned char (&header)[100]) {
    const std::string failure = "Cannot connect to the ODBC data source '" + dsn + "': ";
    std::error_code ec;
    if (header[18] == 2 || header[19] == 2 || std::filesystem::exists(file + "-wal", ec))
        throw EDBEngineError(failure + "its SQLite database '" + file +
                             "' is in WAL mode, which cannot be read without writing beside it; "
                             "switch it with PRAGMA journal_mode=DELETE");
    if (std::filesystem::exists(file + "-journal", ec))
        throw EDBEngineError(failure + "its SQLite database '" + file +
                             "' has an unfinished transaction (" + file +
                             "-journal), which opening it would roll back into the file");
}

// The SQLite driver's keys for this session: never create the database, load no extension.
constexpr const char* kSqliteAttributes = "NoCreat=1;LoadExt=;";

// The SQLite driver ignores the read-only access mode: make the session read-only in SQLite.
void makeSqliteReadOnly(const Connection& connection) {
    odbc::Handle stmt(SQL_HANDLE_STMT, connection.dbc(), "Cannot create a statement");
    SQLCHAR pragma[] = "PRAGMA query_only = 1";
    check(SQLExecDirect(stmt.get(), pragma, SQL_NTS), SQL_HANDLE_STMT, stmt.get(),
          "Cannot make the session on the ODBC data source '" + connection.dsn() + "' read-only");
}

// The file driver on the data source's Jet file.
std::unique_ptr<Driver> openDataSourceFile(const std::string& dsn, const std::string& file) {
    try {
        return openFileDriver({"DATABASE NAME=" + file});
    } catch (const EDBEngineError& e) {
        throw EDBEngineError("Cannot read the file '" + file + "' of the ODBC data source '" + dsn +
                             "' (MDBTools driver): " + e.what());
    }
}

// A data source on a Jet file, for the MDBTools driver: the statements run with the file
// driver; the connection is still made, so that a data source that does not connect fails
// here. The driver reads the file with libmdb unchecked when it connects, so it is given the
// very file that was checked (through /proc/self/fd, which no rename or link can change), by
// DBQ without the data source's name (with it, the driver takes Database from odbc.ini).
std::unique_ptr<Driver> openJetDataSource(const std::string& dsn, const std::string& path,
                                          const ConnectionParams& params) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw EDBEngineError("Cannot read the file '" + path + "' of the ODBC data source '" + dsn +
                             "': " + std::strerror(errno));
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    try {
        const mdb::JetFile checked(opened, path);
    } catch (const EDBEngineError& e) {
        throw EDBEngineError("Cannot read the file '" + path + "' of the ODBC data source '" + dsn +
                             "' (MDBTools driver): " + e.what());
    }
    std::string driver = odbc::dataSourceKey(dsn, "Driver");
    if (driver.empty())
        driver = "MDBTools";
    auto connection = std::make_shared<Connection>(
        dsn, paramValue(params, "USERNAME"), paramValue(params, "PASSWORD"),
        "DRIVER={" + driver + "};DBQ=" + opened + ";", true);
    // Opened after connecting: the connection changes the environment for a moment (see
    // UserIniGuard), and the file driver may start threads of its own.
    return std::make_unique<MdbToolsDriver>(std::move(connection), openDataSourceFile(dsn, path));
}

}  // namespace

std::unique_ptr<Driver> openOdbcDriver(const ConnectionParams& params) {
    const auto dsn = paramValue(params, "ODBC DSN");
    if (dsn.empty())
        throw EDBEngineError(
            "Cannot connect through ODBC: no data source is named (the ODBC DSN parameter is "
            "empty)");
    requireFile(dsn);
    const auto dataSourceFile = odbc::dataSourceFile(dsn);
    unsigned char header[100] = {};
    const bool haveHeader = !dataSourceFile.empty() && readHeader(dataSourceFile, header);
    // A Jet file is taken for the MDBTools driver's whatever the driver is called.
    const bool jetFile = haveHeader && header[0] == 0 &&
                         (std::memcmp(header + 4, "Standard Jet DB", 15) == 0 ||
                          std::memcmp(header + 4, "Standard ACE DB", 15) == 0);
    if (jetFile || odbc::dataSourceDriver(dsn) == odbc::DriverKind::MdbTools)
        return openJetDataSource(dsn, dataSourceFile, params);
    // An SQLite database, whatever the driver is called, is opened so that nothing is written.
    const bool sqliteFile = haveHeader && std::memcmp(header, "SQLite format 3", 16) == 0;
    const bool sqlite = sqliteFile || odbc::dataSourceDriver(dsn) == odbc::DriverKind::Sqlite;
    if (sqliteFile)
        requireReadableWithoutWriting(dsn, dataSourceFile, header);
    auto connection = std::make_shared<Connection>(dsn, paramValue(params, "USERNAME"),
                                                   paramValue(params, "PASSWORD"),
                                                   sqlite ? kSqliteAttributes : "");
    // The MDBTools driver answers no driver name: one that names a file is taken for it too
    // (the file driver then says why the file is no Jet file).
    if (!sqlite && connection->driverName().empty() && !dataSourceFile.empty())
        return std::make_unique<MdbToolsDriver>(std::move(connection),
                                                openDataSourceFile(dsn, dataSourceFile));
    if (sqlite || connection->driverName().starts_with("sqlite3"))
        makeSqliteReadOnly(*connection);
    return std::make_unique<OdbcDriver>(std::move(connection));
}

}  // namespace store
