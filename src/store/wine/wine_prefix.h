#pragma once

#include <string>

namespace store {

// The Wine prefix that holds the host application's registry and drives:
// $WINEPREFIX, or ~/.wine when it is unset or empty.
std::string winePrefixDir();

}  // namespace store
