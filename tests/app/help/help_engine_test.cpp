/*
 * Drives the viewer's help from outside: a test writes a help file into a temporary folder, or
 * takes the one the build made, calls app::showHelpContents and looks for the window among the
 * application's top-level widgets. Text, title and failure state are then read back from that
 * window. The last test puts a recording function in place of the window and goes through
 * app::runHelpCommand instead. The engine, the open window and the current help file outlive a
 * single test, so cleanup() resets them after each one.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "app/help/help_engine.h"
#include "app/help/help_path.h"
#include "app/help/help_window.h"

namespace {

// Hidden windows count too, since topLevelWidgets() lists them as well; a test that needs a
// visible one checks that itself.
QList<app::HelpWindow*> helpWindows() {
    QList<app::HelpWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* help = qobject_cast<app::HelpWindow*>(w);
            help && w->objectName() == u"HelpWindow")
            found.append(help);
    return found;
}

// Null stands for none as well as for several, so QVERIFY on the result proves that exactly one
// help window exists.
app::HelpWindow* theHelpWindow() {
    const QList<app::HelpWindow*> found = helpWindows();
    return found.size() == 1 ? found.first() : nullptr;
}

// The bytes go out unchanged, without text translation, which the byte order mark and code page
// 932 rows depend on. The folder must exist already. QFile closes on return, so the data is
// written out before help reads it. A failed QVERIFY2 leaves just this helper: the test is marked
// failed but its body runs on.
void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.write(data);
}

}  // namespace

class HelpEngineTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs after each data row, also a failed one. An empty engine brings back the default window,
    // and deleting a null window does nothing. The file name is cleared because runHelpCommand()
    // stores it and its test expects to start without one.
    void cleanup() {
        app::setHelpEngine({});
        delete app::openHelpWindow();
        app::setCurrentHelpFile({});
    }

    void showsContents_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("notShown");
        QTest::addColumn<QString>("title");

        // One tag inside ordinary text must not turn the file into HTML: it has to show as typed.
        QTest::newRow("plain text")
            << "viewer.hlp" << QByteArray("First help line\n<b> is no tag here\n")
            << QStringList{"First help line", "<b> is no tag here"} << QStringList{}
            << "Help - viewer.hlp";
        // The content decides, not the .hlp name. The title element takes the place of the title
        // built from the file name.
        QTest::newRow("HTML without an .html name")
            << "viewer.hlp"
            << QByteArray(
                   "<!DOCTYPE html>\n<html><head><title>Viewer Help</title></head>"
                   "<body><h1>Menus</h1><p>Fish &amp; chips</p></body></html>")
            << QStringList{"Menus", "Fish & chips"} << QStringList{"<h1>", "&amp;"}
            << "Viewer Help";
        // Three mark bytes stand before the first tag, and the file must still be taken for HTML.
        // It has no title element, so the window title falls back to the file name.
        QTest::newRow("UTF-8 with a byte order mark")
            << "viewer.hlp" << QByteArray("\xef\xbb\xbf<html><body><p>受信箱</p></body></html>")
            << QStringList{QStringLiteral("受信箱")} << QStringList{"<p>"} << "Help - viewer.hlp";
        // Six bytes make three characters. The first, 0x8E, cannot begin a UTF-8 sequence, so the
        // text is not valid UTF-8 and has to be read in the older encoding.
        QTest::newRow("plain text in code page 932")
            << "old.hlp" << QByteArray("\x8e\xf3\x90\x4d\x94\xa0\n")  // 受信箱
            << QStringList{QStringLiteral("受信箱")} << QStringList{} << "Help - old.hlp";
    }

    void showsContents() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, notShown);
        QFETCH(QString, title);

        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        writeFile(path, content);

        app::showHelpContents(nullptr, path);

        app::HelpWindow* window = theHelpWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->isWindow());
        // Having no parent and no modality, the help window blocks no other window and is not
        // destroyed along with one.
        QVERIFY(!window->parentWidget());
        QCOMPARE(window->windowModality(), Qt::NonModal);
        QVERIFY(!window->failed());
        QCOMPARE(window->helpFile(), path);
        QCOMPARE(window->windowTitle(), title);
        const QString text = window->shownText();
        for (const QString& s : shown)
            QVERIFY2(text.contains(s), qPrintable(text));
        for (const QString& s : notShown)
            QVERIFY2(!text.contains(s), qPrintable(text));
    }

    void reportsAFileItCannotOpen_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.hlp"
                                 << "No such file or directory";
        QTest::newRow("missing directory") << "nowhere/viewer.hlp"
                                           << "No such file or directory";
        QTest::newRow("a directory") << "folder.hlp"
                                     << "it is a directory";
    }

    void reportsAFileItCannotOpen() {
        QFETCH(QString, relativePath);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Made for each row but needed by the third, which asks for the folder itself as the help
        // file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.hlp")));
        const QString path = dir.filePath(relativePath);

        app::showHelpContents(nullptr, path);

        app::HelpWindow* window = theHelpWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->failed());
        // The whole text is compared, so nothing may stand beside the message. arg() with two
        // strings fills both places in one pass, so a percent sign in the path is not taken for a
        // place marker.
        QCOMPARE(window->shownText(),
                 QStringLiteral("Cannot open the help file %1: %2.").arg(path, reason));
    }

    void reusesTheOpenWindow() {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.hlp"), "first file\n");
        writeFile(dir.filePath("b.hlp"), "second file\n");

        app::showHelpContents(nullptr, dir.filePath("a.hlp"));
        app::HelpWindow* first = theHelpWindow();
        QVERIFY(first);
        app::showHelpContents(nullptr, dir.filePath("b.hlp"));
        QCOMPARE(helpWindows().size(), 1);
        // The same address as before: the open window was loaded again, not replaced by a new one.
        QCOMPARE(theHelpWindow(), first);
        QVERIFY(first->shownText().contains("second file"));

        // A missing file after a good one replaces the old contents with the message.
        app::showHelpContents(nullptr, dir.filePath("gone.hlp"));
        QVERIFY(first->failed());
        QVERIFY(!first->shownText().contains("second file"));
    }

    void closingTheWindowLetsTheNextHelpOpenAFreshOne() {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.hlp"), "help\n");
        app::showHelpContents(nullptr, dir.filePath("a.hlp"));
        // A QPointer turns null when the window is destroyed, so the wait below can look at it
        // without touching freed memory.
        QPointer<app::HelpWindow> first = theHelpWindow();
        QVERIFY(first);
        // The key goes to the text browser inside the window, so this also shows that the browser
        // does not swallow Escape.
        QTest::keyClick(first->browser(), Qt::Key_Escape);
        QTRY_VERIFY(!first);  // closed and deleted
        QVERIFY(!app::openHelpWindow());

        app::showHelpContents(nullptr, dir.filePath("a.hlp"));
        QVERIFY(theHelpWindow());
        QVERIFY(theHelpWindow()->isVisible());
    }

    void showsTheViewersOwnHelpFile() {
        // The build copies the help file beside the executable, under the derived name.
        const QString path =
            app::helpFilePathFor(QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane-viewer"));
        QCOMPARE(path, QStringLiteral(ORVANE_BINARY_DIR "/bin/orvane-viewer.hlp"));
        app::showHelpContents(nullptr, path);
        app::HelpWindow* window = theHelpWindow();
        QVERIFY(window);
        QVERIFY(!window->failed());
        QCOMPARE(window->windowTitle(), QStringLiteral("ORVANE MANAGER mail viewer Help"));
        const QString text = window->shownText();
        for (const char* topic : {"Headers: Brief", "Wrap Long Lines", "WINEPREFIX", "user.reg",
                                  "DatabaseDir", "CABDATA.MDB", "dosdevices", "OrvaneCabData",
                                  "Driver      = MDBTools", "Cannot connect to OrvaneCabData."})
            QVERIFY2(text.contains(QLatin1String(topic)), topic);
        QVERIFY(!text.contains("<h2>"));

        // Links to the page's own sections stay in the page.
        QTextBrowser* browser = window->browser();
        // The page must keep its file address: the bare fragment below is resolved against it and
        // so names the same file.
        const QUrl page = browser->source();
        QCOMPARE(page, QUrl::fromLocalFile(path));
        browser->setSource(page.resolved(QUrl(QStringLiteral("#status"))));
        // Unchanged text shows that the jump did not load something else; the backward step shows
        // that it entered the history.
        QCOMPARE(browser->toPlainText(), text);
        QVERIFY(browser->isBackwardAvailable());
    }

    void helpCommandDerivesStoresAndOpensTheFile() {
        QWidget owner;
        QList<QPair<QWidget*, QString>> calls;
        // The recorder holds a reference to the local list, so it must not be called once this
        // test has returned; cleanup() takes it out.
        const app::HelpEngine previous =
            app::setHelpEngine([&calls](QWidget* o, const QString& file) {
                calls.append({o, file});
            });
        QVERIFY(!previous);  // the help window is the default
        QVERIFY(app::currentHelpFile().isEmpty());

        // Run twice, since the first call stores the file name and the second finds it already
        // set: both must hand over the same path.
        app::runHelpCommand(&owner);
        app::runHelpCommand(&owner);

        const QString expected = app::helpFilePathFor(QCoreApplication::applicationFilePath());
        QVERIFY(expected.endsWith(u".hlp"));
        QCOMPARE(app::currentHelpFile(), expected);
        QCOMPARE(calls.size(), 2);
        for (const auto& call : calls) {
            QCOMPARE(call.first, &owner);
            QCOMPARE(call.second, expected);
        }
        // An engine that is set replaces the window altogether, so none was opened.
        QVERIFY(helpWindows().isEmpty());
    }
};

QTEST_MAIN(HelpEngineTest)
#include "help_engine_test.moc"
