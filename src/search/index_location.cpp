/*
 * Maps a connection to an identity string, and that string to an index file path inside the cache
 * folder.
 */
#include "search/index_location.h"

#include "store/cache_folder.h"
#include "store/wine/wine_path.h"
#include "store/wine/wine_prefix.h"

#include <stdexcept>

namespace search {

std::string storeIdentity(const std::string& driverName, const store::ConnectionParams& params) {
    if (driverName != "MSACCESS")
        return "odbc:" + store::paramValue(params, "ODBC DSN");
    return store::fileIdentity(
        store::resolveWinePath(store::paramValue(params, "DATABASE NAME"), store::winePrefixDir()));
}

std::filesystem::path cacheFolder(bool create) {
    const std::filesystem::path folder = store::cacheFolder();
    // Without this check, joining a file name to the empty folder would give a path relative to
    // the working directory.
    if (folder.empty())
        throw std::runtime_error(
            "Cannot place the search index: neither XDG_CACHE_HOME nor HOME is set.");
    // An empty string from makeCacheFolder means success; without `create` the returned folder may
    // not exist yet.
    if (create)
        if (const std::string error = store::makeCacheFolder(folder); !error.empty())
            throw std::runtime_error(error);
    return folder;
}

std::filesystem::path indexPathFor(std::string_view identity, bool create) {
    // The parentheses append the suffix to the stem before `/` joins it as one file name.
    return cacheFolder(create) / (store::cacheStem(identity) + ".index");
}

}  // namespace search
