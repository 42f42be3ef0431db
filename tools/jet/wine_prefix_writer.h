#pragma once

// Writes a Wine-style prefix as the host application leaves it: DIR/user.reg in Wine's own
// registry text format with the key Software\ORVANE\ORVANE MANAGER\Directory, DIR/drive_c/, and
// DIR/dosdevices/ with c: -> ../drive_c and z: -> /.
#include <string>

namespace jet {

enum class RegType { Sz, ExpandSz, Dword, Binary, MultiSz };

struct PrefixOptions {
    // The value DatabaseDir. Sz, ExpandSz, MultiSz: the text; Binary: its UTF-8 bytes; Dword: the
    // text read as a decimal number, 42 when it is none.
    std::string databaseDir;
    RegType type = RegType::Sz;
    bool writeValue = true;  // false: the key holds only another value, BackupDir
    bool writeKey = true;    // false: no Directory key at all (its parent key stays)
};

// The registry line of a value, as Wine writes it ("name"=data, long hex data wrapped).
std::string wineRegistryValue(const std::string& name, RegType type, const std::string& data);

// The whole text of user.reg for these options.
std::string userRegistry(const PrefixOptions& options);

// Creates dir (and parents) if needed; replaces user.reg and the two drive links.
// Throws jet::Error naming the path that could not be written.
void writeWinePrefix(const std::string& dir, const PrefixOptions& options);

}  // namespace jet
