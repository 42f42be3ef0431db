#include "app/help/help_path.h"

#include <QDir>
#include <QFileInfo>

namespace app {

QString helpFilePathFor(const QString& executablePath) {
    // Work on UTF-16 text: "/" and "." are never part of another character, so a
    // Japanese directory name stays whole.
    qsizetype cut = executablePath.size();
    for (qsizetype i = executablePath.size(); i-- > 0;) {
        const QChar c = executablePath.at(i);
        if (c == u'/')
            break;
        if (c == u'.') {
            cut = i;
            break;
        }
    }
    return executablePath.left(cut) + QStringLiteral(".hlp");
}

QString findHelpFile(const QString& executablePath) {
    const QString beside = helpFilePathFor(executablePath);
    if (QFileInfo(beside).isFile())
        return beside;
    // Installed: bin/orvane-viewer finds share/orvane-viewer/orvane-viewer.hlp.
    const QFileInfo help(beside);
    const QString installed = QDir::cleanPath(
        help.dir().filePath(QStringLiteral("../share/orvane-viewer/") + help.fileName()));
    if (QFileInfo(installed).isFile())
        return installed;
    return beside;
}

}  // namespace app
