#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/row_set.h"
#include "store/value.h"

namespace store {

struct ResultColumn {
    std::string name;
    FieldType type = FieldType::Unknown;
    // A text column's declared size in characters; 0 for other types and when unknown.
    std::size_t size = 0;
};

// A whole, read-only result: the columns in statement order and the rows in result order.
struct ResultSet {
    std::vector<ResultColumn> columns;
    RowSet rows;

    // The index of the first column named `name` (ASCII letters in any case), -1 when none is.
    int columnIndex(std::string_view name) const;
};

// Named integer parameters, keyed by their lower-cased name without the colon.
using ParamValues = std::map<std::string, std::int64_t>;

// A statement the driver has checked and can run repeatedly with new parameter values.
class PreparedStatement {
  public:
    virtual ~PreparedStatement() = default;
    // The names (lower-cased, without colon) of the statement's named parameters.
    virtual std::vector<std::string> parameterNames() const = 0;
    // Runs the statement. Throws EDBEngineError when it cannot.
    virtual ResultSet execute(const ParamValues& params) = 0;
    // The same into result (replaced whole), whose buffers a driver may reuse. When it throws,
    // result holds anything.
    virtual void executeInto(const ParamValues& params, ResultSet& result) {
        result = execute(params);
    }
    // Becomes the statement sql, as prepare(sql) would make it, when the driver runs sql as
    // this statement with other literals; false, and nothing changed, otherwise. Spares a
    // preparation for each text shown. Throws as prepare does.
    virtual bool becomes(const std::string& sql) {
        (void)sql;
        return false;
    }
};

// One open connection to a mail store. Every failure is an EDBEngineError whose message a
// person can act on.
class Driver {
  public:
    virtual ~Driver() = default;
    // Checks the statement (syntax, tables, columns) and returns it ready to run.
    virtual std::unique_ptr<PreparedStatement> prepare(const std::string& sql) = 0;
};

// Connection parameters as NAME=VALUE lines, in the order given.
using ConnectionParams = std::vector<std::string>;

// The value of parameter NAME (compared without regard to case), or empty.
std::string paramValue(const ConnectionParams& params, const std::string& name);

// Opens a driver by name: "MSACCESS" (the Jet file through libmdb, parameter DATABASE NAME)
// or "Microsoft Access Driver (*.mdb)" (ODBC, parameter ODBC DSN). Throws EDBEngineError.
std::unique_ptr<Driver> openDriver(const std::string& driverName, const ConnectionParams& params);

// Replaces what openDriver does, for tests of the connection steps; an empty function
// restores the real drivers.
using DriverOpener =
    std::function<std::unique_ptr<Driver>(const std::string& driverName, const ConnectionParams&)>;
void setDriverOpenerForTesting(DriverOpener opener);

// Whether a file driver opened from now on does work of its own beside the statements: the row
// indexes of the text tables built on another thread at connecting, and whole tables decoded on
// other threads for lists run again. On by default (the viewer, which lives long enough to use
// it); a one-off process that runs a statement or two and exits turns it off before connecting,
// and its statements then read only what they ask for, on the calling thread.
void setBackgroundWork(bool on);
bool backgroundWork();

// The two drivers, called by openDriver.
std::unique_ptr<Driver> openFileDriver(const ConnectionParams& params);
std::unique_ptr<Driver> openOdbcDriver(const ConnectionParams& params);

}  // namespace store
