#pragma once

#include <functional>
#include <string>

namespace store {

class Database;
class Query;

// Where the connection steps write the status line (each text replaces the whole line).
using StatusSink = std::function<void(const std::string&)>;
// Told the engine's reason each time an attempt fails.
using AttemptFailed = std::function<void(const std::string&)>;

// Connects `db` to the mail store: the file DBDir + "\CABDATA.MDB" through "MSACCESS" when
// useDatabaseFile is true, falling back to the ODBC data source OrvaneCabData; each attempt
// and its failure are written to the status line, and each failure's reason goes to `failed`.
// The caller reads db.connected().
void ConnectDatabase(Database& db, const std::string& dbDir, bool useDatabaseFile,
                     const StatusSink& setStatus, const AttemptFailed& failed = {});

// As ConnectDatabase with the file, for a store file given by its path (a Windows path in the
// Wine prefix or a host path) instead of the registry's directory.
void ConnectStoreFile(Database& db, const std::string& path, const StatusSink& setStatus,
                      const AttemptFailed& failed = {});

// The mail store version from DBInfoTBL through `dbInfoQuery`: 0 when none is stored, -1 when
// the statement cannot run. A value that is not a number raises EDatabaseError.
double GetDBVersion(Query& dbInfoQuery);

}  // namespace store
