// What the window adds to its first-run layout: the split between the list and the text, a
// minimum size, a window that fits the screen.
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "app/command_line.h"
#include "form_harness.h"

using namespace apptest;

namespace {

// Drags the split bar by dy pixels.
void dragSplit(TForm1& form, int dy) {
    QWidget* bar = form.MailSplitter;
    const QPoint from(bar->width() / 2, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, from + QPoint(0, dy));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, from + QPoint(0, dy));
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
  private slots:
    void splitBarMovesTheBoundaryWithinMinimums_data();
    void splitBarMovesTheBoundaryWithinMinimums();
    void minimumSizeKeepsEveryControlClear();
    void windowIsMadeToFitASmallScreen();
    void firstRunWindowFitsAScreenScaledTwice();
};

void WindowTest::splitBarMovesTheBoundaryWithinMinimums_data() {
    QTest::addColumn<QList<int>>("drags");
    QTest::addColumn<int>("listHeight");
    QTest::newRow("not dragged") << QList<int>{} << 129;
    QTest::newRow("down") << QList<int>{60} << 189;
    QTest::newRow("down, then up") << QList<int>{60, -20} << 169;
    QTest::newRow("up to the list's minimum") << QList<int>{-300} << 64;
    // The display pane keeps 48 pixels, the raw pane under it as much.
    QTest::newRow("down to the panes' minimum") << QList<int>{600} << 328;
}

void WindowTest::splitBarMovesTheBoundaryWithinMinimums() {
    QFETCH(QList<int>, drags);
    QFETCH(int, listHeight);
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    auto form = activatedForm();
    for (int dy : drags)
        dragSplit(*form, dy);
    const int moved = listHeight - 129;
    QCOMPARE(form->MailGrid->geometry(), QRect(0, 32, 632, listHeight));
    QCOMPARE(form->MailSplitter->geometry(), QRect(0, 161 + moved, 633, 7));
    QCOMPARE(form->MailTextRichEdit->geometry(), QRect(0, 168 + moved, 632, 249 - moved));
    QCOMPARE(form->TextDataRichEdit->geometry(), QRect(0, 168 + moved, 633, 247 - moved));
    // A taller window gives the panes the room; the list keeps its height.
    form->resize(form->size() + QSize(0, 100));
    QTRY_COMPARE(form->MailGrid->height(), listHeight);
    QCOMPARE(form->MailTextRichEdit->geometry(), QRect(0, 168 + moved, 632, 349 - moved));
}

void WindowTest::minimumSizeKeepsEveryControlClear() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    auto form = activatedForm();
    QVERIFY(form->NMailsLabel->text().startsWith(QStringLiteral("Total messages: ")));
    form->resize(200, 120);  // far below the minimum
    QTRY_COMPARE(form->size(), form->minimumSizeHint().expandedTo(form->minimumSize()));
    const QList<QWidget*> top{form->FolderDBLookupComboBox, form->MailNavigator, form->NMailsLabel,
                              form->ExitButton};
    for (QWidget* a : top)
        for (QWidget* b : top)
            if (a != b)
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + " covers " + b->objectName()));
    QVERIFY(form->MailGrid->height() >= 64);
    QVERIFY(form->MailTextRichEdit->height() >= 48);
    QVERIFY(form->MailGrid->geometry().bottom() < form->MailTextRichEdit->geometry().top());
}

void WindowTest::windowIsMadeToFitASmallScreen() {
    // What QT_SCALE_FACTOR=2 on a 1280 x 900 screen leaves of it: 640 x 450.
    TForm1 form;
    const QRect screen(0, 0, 640, 450);
    form.fitInto(screen);
    QVERIFY2(screen.contains(form.frameGeometry()),
             qPrintable(QStringLiteral("%1x%2").arg(form.width()).arg(form.height())));
    QCOMPARE(form.width(), 633);
    QVERIFY(form.height() >= form.minimumSizeHint().height());
}

// Set in the copy of this program that runs on the scaled screen.
constexpr const char* kScaledChild = "ORVANE_TEST_SCALED_SCREEN";

void WindowTest::firstRunWindowFitsAScreenScaledTwice() {
    if (qEnvironmentVariableIsSet(kScaledChild)) {
        // The first run as the program starts it: settings from the (empty) config folder.
        const NoOdbc odbc;
        const StorePrefix prefix;
        prefix.write(storeAt());
        TForm1 form;
        app::applyStartOptions(form, app::StartOptions{});
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(QTest::qWaitFor([&] { return form.activated(); }));
        const QScreen* screen = form.screen();
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        QCOMPARE(screen->geometry(), QRect(0, 0, 640, 450));
        QVERIFY2(screen->availableGeometry().contains(form.frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                .arg(form.frameGeometry().x())
                                .arg(form.frameGeometry().y())
                                .arg(form.frameGeometry().width())
                                .arg(form.frameGeometry().height())));
        QVERIFY(form.height() >= form.minimumSizeHint().height());
        return;
    }
    // This test again in a program of its own, with Qt scaling everything by 2 on an offscreen
    // screen of 1280 x 900 device pixels (the offscreen platform's screens come from a JSON file).
    const testsupport::TempDir dir;
    const QString config = QString::fromStdString(dir.file("screen.json"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "1280x900", "width": 1280, "height": 900}]})");
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.file("config")));
    env.insert(QString::fromLatin1(kScaledChild), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("firstRunWindowFitsAScreenScaledTwice")});
    QVERIFY(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
    QVERIFY2(
        out.contains(QLatin1String("PASS   : WindowTest::firstRunWindowFitsAScreenScaledTwice")),
        qPrintable(out));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
