/*
 * Chooses which driver a connection gets: an installed test opener answers first, otherwise the
 * name picks the file or the ODBC driver, which is handed the parameter lines unchanged. The
 * background-work switch is merely held here.
 */
#include "store/driver.h"

#include <atomic>

#include "store/ascii.h"
#include "store/errors.h"

namespace store {

namespace {
std::atomic<bool> backgroundWorkOn{true};

DriverOpener& testOpener() {
    static DriverOpener opener;
    return opener;
}
}  // namespace

int ResultSet::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (ascii::equalsIgnoringCase(columns[i].name, name))
            return static_cast<int>(i);
    return -1;
}

void setBackgroundWork(bool on) {
    backgroundWorkOn.store(on);
}

bool backgroundWork() {
    return backgroundWorkOn.load();
}

void setDriverOpenerForTesting(DriverOpener opener) {
    testOpener() = std::move(opener);
}

std::string paramValue(const ConnectionParams& params, const std::string& name) {
    for (const auto& line : params) {
        // Split at the first '=', so a value may hold more of them: A=b=c gives b=c for A. Lines
        // without one are passed over, and the first match wins.
        auto eq = line.find('=');
        if (eq != std::string::npos &&
            ascii::equalsIgnoringCase(std::string_view(line).substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return {};
}

std::unique_ptr<Driver> openDriver(const std::string& driverName, const ConnectionParams& params) {
    // An empty function tests false and falls through to the real drivers.
    if (const DriverOpener& opener = testOpener())
        return opener(driverName, params);
    if (ascii::equalsIgnoringCase(driverName, "MSACCESS"))
        return openFileDriver(params);
    if (ascii::equalsIgnoringCase(driverName, "Microsoft Access Driver (*.mdb)"))
        return openOdbcDriver(params);
    throw EDBEngineError("Unknown database driver '" + driverName + "'.");
}

}  // namespace store
