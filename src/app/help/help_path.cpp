#include "app/help/help_path.h"

#include <QDir>
#include <QFileInfo>

namespace app {

QString helpFilePathFor(const QString& executablePath, const QString& language) {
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
    const QString suffix = language.isEmpty()
                               ? QStringLiteral(".hlp")
                               : QLatin1Char('.') + language + QStringLiteral(".hlp");
    return executablePath.left(cut) + suffix;
}

namespace {

// The help file beside the executable, else the installed one; empty when neither exists.
QString existingHelpFile(const QString& beside) {
    if (QFileInfo(beside).isFile())
        return beside;
    // Installed: bin/orvane-viewer finds share/orvane-viewer/orvane-viewer.hlp.
    const QFileInfo help(beside);
    const QString installed = QDir::cleanPath(
        help.dir().filePath(QStringLiteral("../share/orvane-viewer/") + help.fileName()));
    if (QFileInfo(installed).isFile())
        return installed;
    return {};
}

}  // namespace

QString findHelpFile(const QString& executablePath, const QString& language) {
    if (!language.isEmpty()) {
        const QString translated = existingHelpFile(helpFilePathFor(executablePath, language));
        if (!translated.isEmpty())
            return translated;
    }
    const QString beside = helpFilePathFor(executablePath);
    const QString found = existingHelpFile(beside);
    return found.isEmpty() ? beside : found;
}

}  // namespace app
