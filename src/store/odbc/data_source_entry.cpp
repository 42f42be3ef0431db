/*
 * Answers questions about a data source from the ODBC ini files alone, without connecting. Every
 * look-up ends in profileString; the driver questions may take a second one, from the name in
 * odbc.ini to that name's section in odbcinst.ini.
 */
#include "store/odbc/data_source_entry.h"

#include "store/odbc/user_ini_guard.h"

#include <odbcinst.h>

#include <algorithm>
#include <vector>

#include "store/ascii.h"

namespace store::odbc {

namespace {

// The default is an empty string, so a missing section, a missing key and an empty value look the
// same to callers.
std::string profileString(const std::string& section, const std::string& key, const char* file) {
    const UserIniGuard guard;  // the look-up creates no odbc.ini
    std::vector<char> buffer(4096);
    const int n = SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", buffer.data(),
                                             static_cast<int>(buffer.size()), file);
    if (n <= 0)
        return {};
    return std::string(buffer.data(),
                       std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size() - 1));
}

DriverKind libraryKind(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto base = ascii::lower(slash == std::string::npos ? path : path.substr(slash + 1));
    // Only the file name counts, in any case: "/usr/lib/libsqlite3odbc.so" is Sqlite, while plain
    // "libsqlite3.so" is Other.
    if (base.starts_with("libmdbodbc"))
        return DriverKind::MdbTools;
    if (base.starts_with("libsqlite") && base.find("odbc") != std::string::npos)
        return DriverKind::Sqlite;
    return DriverKind::Other;
}

}  // namespace

std::string dataSourceKey(const std::string& dsn, const std::string& key) {
    return profileString(dsn, key, "odbc.ini");
}

DriverKind dataSourceDriver(const std::string& dsn) {
    const auto driver = dataSourceKey(dsn, "Driver");
    if (driver.empty())
        return DriverKind::Other;
    if (const auto kind = libraryKind(driver); kind != DriverKind::Other)
        return kind;
    // The entry was no known library, so it is taken as a driver name and looked up once more.
    return libraryKind(profileString(driver, "Driver", "odbcinst.ini"));
}

std::string missingDriverName(const std::string& dsn) {
    const auto driver = dataSourceKey(dsn, "Driver");
    // A slash marks a library path, which needs no odbcinst.ini entry.
    if (driver.empty() || driver.find('/') != std::string::npos ||
        !profileString(driver, "Driver", "odbcinst.ini").empty())
        return {};
    return driver;
}

std::string dataSourceFile(const std::string& dsn) {
    auto file = dataSourceKey(dsn, "Database");
    return file.empty() ? dataSourceKey(dsn, "DBQ") : file;
}

}  // namespace store::odbc
