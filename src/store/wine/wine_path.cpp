#include "store/wine/wine_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "store/ascii.h"

namespace store {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name without regard to case; name itself when there is
// an exact entry or none at all. Entries are read in a sorted order so the choice between two
// names that differ only in case does not depend on the file system.
std::string matchComponent(const std::string& dir, const std::string& name) {
    if (name == "." || name == ".." || exists(dir + "/" + name))
        return name;
    DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
    if (!d)
        return name;
    std::string best;
    while (const dirent* e = ::readdir(d)) {
        if (ascii::equalsIgnoringCase(name, e->d_name) && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    ::closedir(d);
    return best.empty() ? name : best;
}

std::vector<std::string> components(const std::string& path, std::size_t from) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = from; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

}  // namespace

std::string resolveWinePath(const std::string& path, const std::string& prefix) {
    if (!path.empty() && path.front() == '/')
        return path;
    std::string base;
    std::size_t from = 0;
    if (path.size() >= 2 && path[1] == ':' && ascii::isLetter(path[0])) {
        base = prefix + "/dosdevices/" + ascii::toLower(path[0]) + ":";
        from = 2;
    } else {
        // No drive: relative to the prefix's drive C:, as the host application would see it.
        base = prefix + "/dosdevices/c:";
    }
    // "." is skipped, ".." goes up one folder but not above the drive's root, as on Windows: the
    // result never leaves the drive's folder.
    std::vector<std::size_t> ends;  // the length of the result up to each part
    std::string result = base;
    for (const auto& part : components(path, from)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!ends.empty()) {
                ends.pop_back();
                result.resize(ends.empty() ? base.size() : ends.back());
            }
            continue;
        }
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "/" + string.
        const std::string name = matchComponent(result, part);
        result += '/';
        result += name;
        ends.push_back(result.size());
    }
    return result;
}

}  // namespace store
