#include "app/help/help_path.h"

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

}  // namespace app
