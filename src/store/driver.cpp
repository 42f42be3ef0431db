#include "store/driver.h"

#include <algorithm>
#include <cctype>

#include "store/errors.h"

namespace store {

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::toupper(x) == std::toupper(y);
           });
}
DriverOpener& testOpener() {
    static DriverOpener opener;
    return opener;
}
}  // namespace

void setDriverOpenerForTesting(DriverOpener opener) {
    testOpener() = std::move(opener);
}

std::string paramValue(const ConnectionParams& params, const std::string& name) {
    for (const auto& line : params) {
        auto eq = line.find('=');
        if (eq != std::string::npos &&
            equalsIgnoringCase(std::string_view(line).substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return {};
}

std::unique_ptr<Driver> openDriver(const std::string& driverName, const ConnectionParams& params) {
    if (const DriverOpener& opener = testOpener())
        return opener(driverName, params);
    if (equalsIgnoringCase(driverName, "MSACCESS"))
        return openFileDriver(params);
    if (equalsIgnoringCase(driverName, "Microsoft Access Driver (*.mdb)"))
        return openOdbcDriver(params);
    throw EDBEngineError("Unknown database driver '" + driverName + "'.");
}

}  // namespace store
