/*
 * Opens the mail store through a Database and reads its version. For a file, ConnectDatabase
 * builds the path and hands over to ConnectStoreFile, which on failure calls back with
 * useDatabaseFile false to try the ODBC source. That second pass cannot return to the file, so
 * there are at most two attempts. An EDBEngineError from connecting stops here and reaches the
 * caller only as status text and through `failed`.
 */
#include "store/connection.h"

#include "store/database.h"
#include "store/errors.h"
#include "store/query.h"
#include "store/schema.h"

namespace store {

namespace {
constexpr const char* kFileDriver = "MSACCESS";
constexpr const char* kOdbcDriver = "Microsoft Access Driver (*.mdb)";
}  // namespace

void ConnectDatabase(Database& db, const std::string& dbDir, bool useDatabaseFile,
                     const StatusSink& setStatus, const AttemptFailed& failed) {
    // Clearing first keeps the DATABASE NAME of a failed file attempt out of the ODBC attempt.
    db.clearParams();
    db.addParam("USERNAME=");
    db.addParam("PASSWORD=");
    if (useDatabaseFile) {
        // The directory is used as recorded: no trimming, no separator added or removed.
        ConnectStoreFile(db, dbDir + "\\" + std::string(schema::kStoreFileName), setStatus, failed);
        return;
    }
    db.setDriverName(kOdbcDriver);
    db.addParam("ODBC DSN=" + std::string(schema::kOdbcDsn));
    setStatus("Connecting database: ODBC DSN=" + std::string(schema::kOdbcDsn) + "...");
    try {
        db.setConnected(true);
    } catch (const EDBEngineError& e) {
        // `failed` is an empty function by default, and calling that would throw
        // std::bad_function_call.
        if (failed)
            failed(e.what());
        setStatus("Cannot connect to " + std::string(schema::kOdbcDsn) + ".");
    }
}

void ConnectStoreFile(Database& db, const std::string& path, const StatusSink& setStatus,
                      const AttemptFailed& failed) {
    db.clearParams();
    db.addParam("USERNAME=");
    db.addParam("PASSWORD=");
    db.setDriverName(kFileDriver);
    db.addParam("DATABASE NAME=" + path);
    setStatus("Connecting database: " + path + "...");
    try {
        db.setConnected(true);
    } catch (const EDBEngineError& e) {
        if (failed)
            failed(e.what());
        setStatus("Cannot connect to CABDATA.MDB.");
        // The empty directory is harmless, as dbDir is read only when useDatabaseFile is true.
        ConnectDatabase(db, std::string(), false, setStatus, failed);
    }
}

double GetDBVersion(Query& dbInfoQuery) {
    try {
        dbInfoQuery.clearSql();
        dbInfoQuery.addSql(std::string(schema::kVersionSql));
        dbInfoQuery.open();
    } catch (const EDBEngineError&) {
        // The query did not open, so this path has no close().
        return -1;
    }
    // Outside the guard: a value that is not a number leaves with the query still open.
    const double version = dbInfoQuery.fieldAsDouble(std::string(schema::kVersion));
    dbInfoQuery.close();
    return version;
}

}  // namespace store
