#include "search/index_location.h"

#include "store/ascii.h"
#include "store/wine/wine_path.h"
#include "store/wine/wine_prefix.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace search {
namespace {

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (const char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return h;
}

std::filesystem::path absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || value[0] != '/')
        return {};
    return value;
}

}  // namespace

std::string storeIdentity(const std::string& driverName, const store::ConnectionParams& params) {
    if (driverName != "MSACCESS")
        return "odbc:" + store::paramValue(params, "ODBC DSN");
    const std::string host =
        store::resolveWinePath(store::paramValue(params, "DATABASE NAME"), store::winePrefixDir());
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(host, ec);
    return ec ? host : canonical.string();
}

std::filesystem::path cacheFolder(bool create) {
    std::filesystem::path base = absoluteEnv("XDG_CACHE_HOME");
    if (base.empty()) {
        const auto home = absoluteEnv("HOME");
        if (home.empty())
            throw std::runtime_error(
                "Cannot place the search index: neither XDG_CACHE_HOME nor HOME is set.");
        base = home / ".cache";
    }
    const std::filesystem::path folder = base / "orvane-viewer";
    if (!create)
        return folder;
    std::error_code ec;
    // Folders made here are private; an existing cache folder above is the user's own.
    if (!std::filesystem::exists(base, ec) && ::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create the cache folder " + base.string() + ".");
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create the search index folder " + folder.string() + ".");
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("The search index folder " + folder.string() +
                                 " is not a folder.");
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error("Cannot make the search index folder " + folder.string() +
                                 " private (mode 0700).");
    return folder;
}

std::filesystem::path indexPathFor(std::string_view identity, bool create) {
    std::string name = std::filesystem::path(std::string(identity)).filename().string();
    for (char& c : name) {
        if (!(store::ascii::isLetter(c) || store::ascii::isDigit(c) || c == '.' || c == '_' ||
              c == '-'))
            c = '_';
    }
    if (name.empty() || name.size() > 64)
        name = name.substr(0, 64) + "store";
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(identity)));
    return cacheFolder(create) / (name + "-" + hash + ".index");
}

}  // namespace search
