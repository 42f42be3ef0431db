#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "store/driver.h"

// Where a store's search index lives: $XDG_CACHE_HOME/orvane-viewer/ (~/.cache/orvane-viewer/
// when it is unset or not absolute), one file per store, named from the store's resolved path.
// Never beside the store nor in it: the store's folder is left as it is.
namespace search {

// The store a connection reads, as one stable text: the resolved, canonical host path of the
// file for the file driver, "odbc:" and the data source name otherwise.
std::string storeIdentity(const std::string& driverName, const store::ConnectionParams& params);

// The cache folder; with `create`, made with mode 0700 (and set to it when it exists). Throws
// std::runtime_error naming the folder when it cannot be made or placed.
std::filesystem::path cacheFolder(bool create = true);

// The index file of a store in the cache folder: the store file's name and a hash of its
// identity, so that two stores of the same name in different places keep apart.
std::filesystem::path indexPathFor(std::string_view identity, bool create = true);

}  // namespace search
