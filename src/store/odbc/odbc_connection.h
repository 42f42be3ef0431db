#pragma once

#include <string>

#include "store/odbc/odbc_handles.h"

namespace store::odbc {

// An open, read-only connection to an ODBC data source; disconnects on destruction.
class Connection {
  public:
    // Connects without any prompt. With driverAttributes ("Key=value;" pairs), connects through
    // SQLDriverConnect with them after the data source's name, so that they take the place of
    // the data source's own keys of those names; withoutDsn leaves the name out (the
    // attributes then name the driver). Throws EDBEngineError naming the data source and
    // carrying the driver manager's or the driver's diagnostic.
    Connection(const std::string& dsn, const std::string& user, const std::string& password,
               const std::string& driverAttributes = {}, bool withoutDsn = false);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& dsn() const { return dsn_; }
    SQLHDBC dbc() const { return dbc_.get(); }
    // SQLGetInfo(SQL_DRIVER_NAME): the driver's library name; empty when the driver gives none.
    std::string driverName() const;

  private:
    std::string dsn_;
    Handle env_;
    Handle dbc_;
};

}  // namespace store::odbc
