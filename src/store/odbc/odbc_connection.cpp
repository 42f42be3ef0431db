#include "store/odbc/odbc_connection.h"

#include <vector>

#include "store/errors.h"
#include "store/odbc/data_source_entry.h"
#include "store/odbc/user_ini_guard.h"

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

// A connection string value, braced when it holds a character that ends or opens one.
std::string attributeValue(const std::string& v) {
    if (v.find_first_of(";{}=") == std::string::npos && (v.empty() || v.front() != ' '))
        return v;
    std::string out = "{";
    for (char c : v)
        out += c == '}' ? std::string("}}") : std::string(1, c);
    return out + "}";
}

}  // namespace

Connection::Connection(const std::string& dsn, const std::string& user, const std::string& password,
                       const std::string& driverAttributes, bool withoutDsn)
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
    const UserIniGuard guard;  // connecting creates no odbc.ini
    SQLRETURN rc = SQL_ERROR;
    if (driverAttributes.empty()) {
        rc = SQLConnect(dbc_.get(), sqlText(dsn), SQL_NTS, sqlText(user), SQL_NTS,
                        sqlText(password), SQL_NTS);
    } else {
        const std::string text = (withoutDsn ? "" : "DSN=" + attributeValue(dsn) + ";") +
                                 "UID=" + attributeValue(user) +
                                 ";PWD=" + attributeValue(password) + ";" + driverAttributes;
        std::vector<SQLCHAR> out(1024);
        SQLSMALLINT outLength = 0;
        rc =
            SQLDriverConnect(dbc_.get(), nullptr, sqlText(text), SQL_NTS, out.data(),
                             static_cast<SQLSMALLINT>(out.size()), &outLength, SQL_DRIVER_NOPROMPT);
    }
    if (succeeded(rc))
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
