/*
 * Picks the Wine prefix from the environment on each call; without HOME it gives "/.wine".
 */
#include "store/wine/wine_prefix.h"

#include <cstdlib>

namespace store {

std::string winePrefixDir() {
    if (const char* p = std::getenv("WINEPREFIX"); p && *p)
        return p;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.wine";
}

}  // namespace store
