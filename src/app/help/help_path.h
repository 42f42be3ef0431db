#pragma once

#include <QString>

namespace app {

// The help file that belongs to an executable: its path with the extension replaced by
// ".hlp". The extension is whatever follows the last "." of the file name; a path whose last
// "." lies in a directory name, or that has none, gets ".hlp" appended to the whole path.
QString helpFilePathFor(const QString& executablePath);

}  // namespace app
