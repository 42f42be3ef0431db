#pragma once

#include <string>

namespace store::odbc {

// A data source's keys as the driver manager sees them (ODBCINI, the user's and the system's
// odbc.ini); empty when the data source or the key is not defined.
std::string dataSourceKey(const std::string& dsn, const std::string& key);

// The file-based drivers this program knows by their data source entries.
enum class DriverKind { MdbTools, Sqlite, Other };

// Which driver the data source's Driver entry names, either directly as its library
// (libmdbodbc*.so, libsqlite*odbc*.so) or by a driver name whose odbcinst.ini entry does.
DriverKind dataSourceDriver(const std::string& dsn);

// The data source's Driver entry when it names a driver (not a library path) that odbcinst.ini
// does not define; empty otherwise.
std::string missingDriverName(const std::string& dsn);

// The Jet file of a data source: its Database key, else its DBQ key; empty when it has neither.
std::string dataSourceFile(const std::string& dsn);

}  // namespace store::odbc
