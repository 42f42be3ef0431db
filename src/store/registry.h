#pragma once

#include <string>

namespace store {

// The host application's data directory: the value DatabaseDir of the key
// Software\ORVANE\ORVANE MANAGER\Directory in the current user's hive, read from the Wine
// prefix's user.reg. Empty when the file, key or value is missing or the value is empty.
// Throws ERegistryException when the value is neither REG_SZ nor REG_EXPAND_SZ.
std::string GetDatabaseDir();

}  // namespace store
