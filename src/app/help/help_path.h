#pragma once

#include <QString>

namespace app {

// The help file that belongs to an executable: its path with the extension replaced by
// ".hlp". The extension is whatever follows the last "." of the file name; a path whose last
// "." lies in a directory name, or that has none, gets ".hlp" appended to the whole path.
QString helpFilePathFor(const QString& executablePath);

// The help file the program opens: the one beside the executable (helpFilePathFor) when it
// exists; otherwise the installed one, ../share/orvane-viewer/<name>.hlp from the executable's
// folder, when that exists; otherwise the one beside the executable, whose absence the help
// window reports.
QString findHelpFile(const QString& executablePath);

}  // namespace app
