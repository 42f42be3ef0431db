/*
 * Maps the window's font names to substitute families in Qt's font table and builds fonts sized in
 * pixels, so text keeps its designed height whatever the screen's dpi.
 */
#include "app/fonts.h"

#include <QStringList>

namespace app {

void installFontSubstitutions() {
    // A function-local static runs its initializer once, even with concurrent callers, so later
    // calls leave the table alone.
    static const bool installed = [] {
        QFont::insertSubstitutions(
            kGothic, QStringList() << QStringLiteral("IPAGothic") << QStringLiteral("Monospace"));
        QFont::insertSubstitutions(kPGothic, QStringList() << QStringLiteral("IPAPGothic")
                                                           << QStringLiteral("Sans Serif"));
        QFont::insertSubstitutions(QStringLiteral("Arial"), QStringList()
                                                                << QStringLiteral("Liberation Sans")
                                                                << QStringLiteral("DejaVu Sans"));
        return true;
    }();
    static_cast<void>(installed);
}

QFont pixelFont(const QString& family, int pixelHeight) {
    QFont font(family);
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace app
