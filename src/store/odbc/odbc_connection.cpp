#include "store/odbc/odbc_connection.h"

#include <vector>

#include "store/errors.h"
#include "store/odbc/data_source_entry.h"

namespace store::odbc {

namespace {

Handle allocEnvironment() {
    Handle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE, "Cannot start the ODBC driver manager");
    check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(SQL_OV_ODBC3)), 0),
          SQL_HANDLE_ENV, env.get(), "Cannot select ODBC version 3");
    return env;
}

SQLCHAR* sqlText(const std::string& s) {
    // SQLConnect takes non-const pointers but does not write through them.
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

}  // namespace

Connection::Connection(const std::string& dsn, const std::string& user, const std::string& password)
    : dsn_(dsn),
      env_(allocEnvironment()),
      dbc_(SQL_HANDLE_DBC, env_.get(),
           "Cannot prepare a connection to the ODBC data source '" + dsn + "'") {
    const std::string failure = "Cannot connect to the ODBC data source '" + dsn + "'";
    // The program never writes: ask the driver for a read-only session before connecting.
    check(SQLSetConnectAttr(dbc_.get(), SQL_ATTR_ACCESS_MODE,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_MODE_READ_ONLY)),
                            0),
          SQL_HANDLE_DBC, dbc_.get(), failure);
    if (succeeded(SQLConnect(dbc_.get(), sqlText(dsn), SQL_NTS, sqlText(user), SQL_NTS,
                             sqlText(password), SQL_NTS)))
        return;
    auto detail = diagnostics(SQL_HANDLE_DBC, dbc_.get());
    if (detail.empty()) {
        // The MDBTools driver fails on a file it cannot read without saying why.
        const auto file = dataSourceFile(dsn);
        detail = "the driver gave no reason";
        if (!file.empty())
            detail += "; check that '" + file + "' is a database file that the driver reads";
    }
    // The driver manager reports a driver missing from odbcinst.ini as a missing data source.
    if (const auto driver = missingDriverName(dsn); !driver.empty())
        detail += "; the data source names the driver '" + driver +
                  "', which is not installed (odbcinst -q -d lists the installed ones)";
    throw EDBEngineError(failure + ": " + detail);
}

Connection::~Connection() {
    SQLDisconnect(dbc_.get());
}

std::string Connection::driverName() const {
    std::vector<char> buffer(512);
    SQLSMALLINT length = 0;
    if (!succeeded(SQLGetInfo(dbc_.get(), SQL_DRIVER_NAME, buffer.data(),
                              static_cast<SQLSMALLINT>(buffer.size()), &length)) ||
        length <= 0)
        return {};
    return std::string(buffer.data(),
                       std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size() - 1));
}

}  // namespace store::odbc
