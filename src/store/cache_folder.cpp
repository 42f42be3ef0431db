/*
 * Works out where cached data lives, prepares that folder and builds file names for it.
 * cacheFolder only computes a path from the environment; makeCacheFolder touches the disk, so an
 * empty path has to be caught between the two. cacheStem hashes the exact bytes it is given, so
 * two spellings of one path share a stem only once fileIdentity has made them equal.
 */
#include "store/cache_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "store/ascii.h"

namespace store {
namespace {

// 64-bit FNV-1a, with the product wrapping modulo 2^64. The cast keeps bytes above 0x7F from
// sign-extending into the high bits.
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

std::filesystem::path cacheFolder() {
    std::filesystem::path base = absoluteEnv("XDG_CACHE_HOME");
    if (base.empty()) {
        const auto home = absoluteEnv("HOME");
        if (home.empty())
            return {};
        base = home / ".cache";
    }
    return base / "orvane-viewer";
}

std::string makeCacheFolder(const std::filesystem::path& folder) {
    const std::filesystem::path base = folder.parent_path();
    std::error_code ec;
    // Creates one missing level at most. EEXIST passes because another process may make the folder
    // after the check.
    if (!std::filesystem::exists(base, ec) && ::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return "Cannot create the cache folder " + base.string() + ".";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "Cannot create the cache folder " + folder.string() + ".";
    // mkdir also reports EEXIST for a plain file, so the type is checked here.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "The cache folder " + folder.string() + " is not a folder.";
    // The umask can narrow mkdir's mode, and an existing folder may have, say, 0755.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return "Cannot make the cache folder " + folder.string() + " private (mode 0700).";
    return {};
}

std::string fileIdentity(const std::string& hostPath) {
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(hostPath, ec);
    return ec ? hostPath : canonical.string();
}

std::string cacheNamePart(std::string_view text) {
    std::string name(text);
    for (char& c : name) {
        if (!(ascii::isLetter(c) || ascii::isDigit(c) || c == '.' || c == '_' || c == '-'))
            c = '_';
    }
    return name;
}

std::string cacheStem(std::string_view identity) {
    std::string name =
        cacheNamePart(std::filesystem::path(std::string(identity)).filename().string());
    // An empty name becomes "store"; one of 70 characters keeps its first 64 and gains "store", 69
    // in all.
    if (name.empty() || name.size() > 64)
        name = name.substr(0, 64) + "store";
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(identity)));
    return name + "-" + hash;
}

}  // namespace store
