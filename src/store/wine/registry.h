#pragma once

#include <string>
#include <string_view>

namespace store {

// The host application's data directory: the value DatabaseDir of the key
// Software\ORVANE\ORVANE MANAGER\Directory in the current user's hive, read from the Wine
// prefix's user.reg. Empty when the file, key or value is missing or the value is empty.
// Throws ERegistryException when the value is neither REG_SZ nor REG_EXPAND_SZ.
std::string GetDatabaseDir();

// The same, taken from the text of a user.reg file. The text is UTF-8, taken unexpanded up
// to its first NUL. Malformed lines are skipped; nothing is read past the text.
std::string parseDatabaseDir(std::string_view userRegText);

// A string value of any key in the text of a Wine registry file: keyPath with single
// backslashes between its names, relative to the file's root (a leading backslash is
// ignored); key and value names compare without regard to ASCII case. Empty when the key or
// value is missing or its data is empty; ERegistryException for a type other than REG_SZ
// or REG_EXPAND_SZ.
std::string readRegistryString(std::string_view regText, std::string_view keyPath,
                               std::string_view valueName);

}  // namespace store
