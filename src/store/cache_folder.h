#pragma once

// Where the viewer keeps what it works out from a store (the search index, row indexes kept
// across processes): $XDG_CACHE_HOME/orvane-viewer/, or ~/.cache/orvane-viewer/ when that is
// unset or not absolute. Never beside the store nor in it: the store's folder is left as it is.
#include <filesystem>
#include <string>
#include <string_view>

namespace store {

// The folder; empty when neither XDG_CACHE_HOME nor HOME is an absolute path.
std::filesystem::path cacheFolder();

// Makes the folder with mode 0700 (and sets it to that when it exists; an existing folder
// above it is the user's own). Empty when it is there, otherwise what went wrong, a sentence
// naming the folder.
std::string makeCacheFolder(const std::filesystem::path& folder);

// A store file as one stable text: its canonical path (the path itself when that cannot be
// worked out).
std::string fileIdentity(const std::string& hostPath);

// The text as a part of a file name: letters, digits, '.', '_' and '-' kept, anything else '_'.
std::string cacheNamePart(std::string_view text);

// The start of a cache file's name for a store: the store file's name made safe and a hash of
// its identity, so that two stores of the same name in different places keep apart.
std::string cacheStem(std::string_view identity);

}  // namespace store
