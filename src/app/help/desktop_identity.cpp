/*
 * Sets the application's version, desktop file name and default window icon through static Qt
 * setters, with an embedded SVG as fallback when the icon theme has no match.
 */
#include "app/help/desktop_identity.h"

#include <QApplication>
#include <QString>

#include "orvane/version.h"

namespace app {

QIcon applicationIcon() {
    return QIcon::fromTheme(QStringLiteral("orvane-viewer"),
                            QIcon(QStringLiteral(":/orvane-viewer/orvane-viewer.svg")));
}

void setDesktopIdentity() {
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane-viewer"));
    QApplication::setWindowIcon(applicationIcon());
}

}  // namespace app
