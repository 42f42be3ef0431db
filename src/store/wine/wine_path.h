#pragma once

#include <string>

namespace store {

// The host path of a Windows path inside a Wine prefix.
//
// "C:\ORVANE\Data\CABDATA.MDB" goes through <prefix>/dosdevices/c: (a link, usually to
// ../drive_c; z: to /). Each component that does not exist as written is matched without
// regard to ASCII case against the directory's entries, as Windows would. Runs of backslashes
// (or slashes) count as one separator; "." is skipped and ".." goes up one folder, stopping at
// the drive's root as Windows does, so the result stays inside the drive's folder. Of two
// entries that differ only in case (DATA and data) the first in byte order is taken (DATA).
// A path that starts with "/" is a host path already and
// is returned as it is. Components that match nothing are kept as written, so the caller's
// open fails naming them.
std::string resolveWinePath(const std::string& path, const std::string& prefix);

}  // namespace store
