#pragma once

#include <QString>

namespace app {

// The help file that belongs to an executable: its path with the extension replaced by
// ".hlp". The extension is whatever follows the last "." of the file name; a path whose last
// "." lies in a directory name, or that has none, gets ".hlp" appended to the whole path.
// With a language ("ja"), the help file in that language: ".ja.hlp" in place of ".hlp".
QString helpFilePathFor(const QString& executablePath, const QString& language = {});

// The help file the program opens: the one beside the executable (helpFilePathFor) when it
// exists; otherwise the installed one, ../share/orvane-viewer/<name>.hlp from the executable's
// folder, when that exists; otherwise the one beside the executable, whose absence the help
// window reports. With a language ("ja"), the help file in that language is looked for first,
// beside and then installed; when neither exists, the English one as above.
QString findHelpFile(const QString& executablePath, const QString& language = {});

}  // namespace app
