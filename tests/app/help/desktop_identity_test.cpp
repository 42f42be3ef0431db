// The program's identity on the desktop: the desktop file name names the installed entry, and
// the window icon is drawn (built in, so it shows without an icon theme).
#include <QApplication>
#include <QFileInfo>
#include <QTest>
#include <QWidget>

#include "app/help/desktop_identity.h"

class DesktopIdentityTest : public QObject {
    Q_OBJECT

  private slots:
    void namesTheInstalledEntryAndShowsTheIcon() {
        app::setDesktopIdentity();
        const QString entry = QStringLiteral(ORVANE_SOURCE_DIR "/src/app/help/") +
                              QGuiApplication::desktopFileName() + QStringLiteral(".desktop");
        QVERIFY2(QFileInfo(entry).isFile(), qPrintable(entry));

        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        for (int size : {16, 32, 48, 256}) {
            const QImage image = icon.pixmap(size).toImage();
            QCOMPARE(image.width(), size);
            // Drawn, not blank: the centre of the icon is opaque.
            QVERIFY2(qAlpha(image.pixel(size / 2, size / 2)) > 0,
                     qPrintable(QString::number(size)));
        }
        QWidget window;
        QCOMPARE(window.windowIcon().cacheKey(), icon.cacheKey());
    }
};

QTEST_MAIN(DesktopIdentityTest)
#include "desktop_identity_test.moc"
