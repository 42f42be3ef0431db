// The main window as it is created, and as it stays when no mail store can be connected.
#include <QAccessible>
#include <QFontInfo>
#include <QHeaderView>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/app_title.h"
#include "app/help/help_engine.h"
#include "app/help/help_window.h"
#include "display/header_filter.h"
#include "form_harness.h"

using namespace apptest;

// Tests of the state after construction make a plain TForm1 and do not show it; tests that need a
// shown, activated window take one from activatedForm(). Where the window is activated, NoOdbc and
// StorePrefix are declared before it. Keep that order: they have to be in place when activation
// tries to connect, and as locals they are destroyed in reverse, after the form.
class LayoutTest : public QObject {
    Q_OBJECT
  private slots:
    void controlsSitAtTheirDesignPlaces_data();
    void controlsSitAtTheirDesignPlaces();
    void anchorsFollowTheWindowEdges_data();
    void anchorsFollowTheWindowEdges();
    void menuItemsHaveTheirCaptionsAndMarks_data();
    void menuItemsHaveTheirCaptionsAndMarks();
    void gridHasItsColumnsAndSettings();
    void navigatorShowsHintsAndStartsDisabled();
    void fontsAreTheJapaneseStandIns();
    void tabOrderRunsFromGridToExit_data();
    void tabOrderRunsFromGridToExit();
    void statusLineUsesTheStatusBarFont();
    void withoutConnectionTheWindowKeepsItsInitialState();
    void statusTipsNeverReachTheStatusLine();
    void exitWhenNeverConnectedClosesTheWindow();
    void closingTheWindowEndsTheProgramWhileHelpIsOpen();
    void startedMinimisedActivatesOnFirstRestore();
};

void LayoutTest::controlsSitAtTheirDesignPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // The display pane and the raw pane below start at the same point (0, 168). The display pane
    // is one pixel narrower and two higher, so it covers the raw pane except for its last column.
    QTest::newRow("grid") << "MailGrid" << QRect(0, 32, 632, 129);
    QTest::newRow("navigator") << "MailNavigator" << QRect(192, 8, 112, 25);
    QTest::newRow("raw pane") << "TextDataRichEdit" << QRect(0, 168, 633, 247);
    QTest::newRow("folder box") << "FolderDBLookupComboBox" << QRect(16, 0, 161, 21);
    QTest::newRow("display pane") << "MailTextRichEdit" << QRect(0, 168, 632, 249);
    QTest::newRow("exit") << "ExitButton" << QRect(560, 0, 57, 17);
}

void LayoutTest::controlsSitAtTheirDesignPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    // The form is not shown, so the places must be right from construction, without waiting for a
    // layout pass.
    TForm1 form;
    auto* widget = form.findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(form.centralWidget()->size(), QSize(633, 416));
    // QRect::right() is left + width - 1, hence the + 1. The label's right edge is at 448 + 103 =
    // 551; its left edge is not checked.
    QCOMPARE(form.NMailsLabel->geometry().right() + 1, 448 + 103);
    QCOMPARE(form.NMailsLabel->text(), QStringLiteral("Number of Messages"));
    QCOMPARE(form.windowTitle(), app::applicationTitle());
}

void LayoutTest::anchorsFollowTheWindowEdges_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // The window grows by 100 × 50 pixels.
    QTest::newRow("grid stretches") << "MailGrid" << QRect(0, 32, 732, 129);
    QTest::newRow("navigator stays") << "MailNavigator" << QRect(192, 8, 112, 25);
    // Both sizes grow with the window: 633 + 100 = 733 and 247 + 50 = 297, while the corner stays
    // where it was.
    QTest::newRow("raw pane stretches both ways") << "TextDataRichEdit" << QRect(0, 168, 733, 297);
    QTest::newRow("folder box stays") << "FolderDBLookupComboBox" << QRect(16, 0, 161, 21);
    QTest::newRow("display pane stretches both ways")
        << "MailTextRichEdit" << QRect(0, 168, 732, 299);
    // Held by the right edge: 560 + 100 = 660, with the size unchanged.
    QTest::newRow("exit moves right") << "ExitButton" << QRect(660, 0, 57, 17);
}

void LayoutTest::anchorsFollowTheWindowEdges() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    const NoOdbc odbc;
    const StorePrefix prefix;
    auto form = activatedForm();
    // The expected places are the design places plus the growth, so they hold only if the window
    // starts at its design size.
    QCOMPARE(form->centralWidget()->size(), QSize(633, 416));
    // The whole window is resized, menu bar and status bar included. Their heights do not change,
    // so the full 100 × 50 reaches the central widget: 416 + 50 = 466. The window system may apply
    // the size later, so the next check waits for it.
    form->resize(form->size() + QSize(100, 50));
    QTRY_COMPARE(form->centralWidget()->size(), QSize(733, 466));
    QCOMPARE(form->findChild<QWidget*>(name)->geometry(), geometry);
    // The label moves with the right edge: 551 + 100 = 651.
    QCOMPARE(form->NMailsLabel->geometry().right() + 1, 448 + 103 + 100);
}

void LayoutTest::menuItemsHaveTheirCaptionsAndMarks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QKeySequence>("shortcut");
    // Standard keys are looked up for the running platform, so a row names the command and not a
    // fixed key. An empty QKeySequence() demands that the item has no shortcut. The ampersand in a
    // caption marks its access key and is part of the comparison.
    QTest::newRow("exit") << "miFExit"
                          << "E&xit" << false << false << QKeySequence(QKeySequence::Quit);
    QTest::newRow("bigger") << "miVIncFont"
                            << "Increace &Font" << false << false
                            << QKeySequence(QKeySequence::ZoomIn);
    QTest::newRow("smaller") << "miVDecFont"
                             << "Decrease Fon&t" << false << false
                             << QKeySequence(QKeySequence::ZoomOut);
    QTest::newRow("all") << "miVHeaderAll"
                         << "Headers: All" << true << false << QKeySequence();
    // Of the three header levels this one starts with the mark. It has to agree with the form's
    // initial HeaderLevel, which another test compares with display::Normal.
    QTest::newRow("normal") << "miVHeaderNormal"
                            << "Headers: Normal" << true << true << QKeySequence();
    QTest::newRow("brief") << "miVHeaderSimple"
                           << "Headers: Brief" << true << false << QKeySequence();
    QTest::newRow("wrap") << "miVWordWrap"
                          << "Wra&p Long Lines" << true << false << QKeySequence();
    QTest::newRow("help") << "miHHelp"
                          << "&Help" << false << false << QKeySequence(QKeySequence::HelpContents);
    QTest::newRow("about") << "miHAbout"
                           << "&About..." << false << false << QKeySequence();
}

void LayoutTest::menuItemsHaveTheirCaptionsAndMarks() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);
    QFETCH(QKeySequence, shortcut);
    TForm1 form;
    auto* action = form.findChild<QAction*>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->isCheckable(), checkable);
    QCOMPARE(action->isChecked(), checked);
    QCOMPARE(action->shortcut(), shortcut);
}

void LayoutTest::gridHasItsColumnsAndSettings() {
    TForm1 form;
    const QStringList titles{"Subject", "Date", "UserID", "UserName", "IsRead"};
    QAbstractItemModel* model = form.MailGrid->model();
    // Compared before the loop, so that an extra column cannot go unnoticed and the loop asks for
    // no column that is missing.
    QCOMPARE(model->columnCount(), titles.size());
    for (int c = 0; c < titles.size(); ++c)
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), titles[c]);
    // The first three columns take 284 + 100 + 182 = 566 of the grid's 632 pixels; the widths of
    // the other two are not fixed here.
    QCOMPARE(form.MailGrid->columnWidth(0), 284);
    QCOMPARE(form.MailGrid->columnWidth(1), 100);
    QCOMPARE(form.MailGrid->columnWidth(2), 182);
    QVERIFY(!form.MailGrid->showGrid());
    // With this on, Tab would move from cell to cell and not leave the grid, and the tab order
    // test could not get past its first stop.
    QVERIFY(!form.MailGrid->tabKeyNavigation());
    QVERIFY(form.MailGrid->horizontalHeader()->sectionsMovable());
    QCOMPARE(form.MailGrid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(form.MailGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Nothing has been connected yet, so the columns must exist without a query behind them.
    QCOMPARE(model->rowCount(), 0);
}

void LayoutTest::navigatorShowsHintsAndStartsDisabled() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    auto shown = activatedForm();
    TForm1& form = *shown;
    // In the order of the button numbers 0 to 3: first, previous, next and last record. Reordering
    // the enum breaks this test.
    const QStringList hints{"最初のレコード", "前のレコード", "次のレコード", "最後のレコード"};
    for (int i = 0; i < 4; ++i) {
        QToolButton* button =
            form.MailNavigator->button(static_cast<app::DataNavigator::Button>(i));
        QCOMPARE(button->toolTip(), hints[i]);
        QCOMPARE(button->accessibleName(), hints[i]);
        QVERIFY(!button->isEnabled());
        // Keeps the buttons out of the Tab order, which goes from the grid straight to the folder
        // box.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        // Four buttons of 28 pixels fill the navigator's width of 112.
        QCOMPARE(button->width(), 28);
        // The glyph of a button that does nothing is grey.
        const QPoint inside(i < 2 ? 6 : 4, 5);
        // Both images are 10 × 10, and the sample point has to lie inside the glyph: at x = 6 for
        // the two buttons that point back and x = 4 for the two that point forward.
        const QImage normal = button->icon().pixmap(QSize(10, 10)).toImage();
        const QImage greyed = button->icon().pixmap(QSize(10, 10), QIcon::Disabled).toImage();
        // qGray() runs from 0 for black to 255 for white and ignores transparency. An empty pixel
        // reads as 0 and would pass here, but not in the check for the grey glyph, so the two
        // belong together.
        QVERIFY(qGray(normal.pixel(inside)) < 60);
        QVERIFY(qGray(greyed.pixel(inside)) > 120);
    }
}

void LayoutTest::fontsAreTheJapaneseStandIns() {
    TForm1 form;
    // QFontInfo gives the font really used after matching, where QFont would just repeat the
    // requested name. The test therefore needs the IPA fonts installed.
    QCOMPARE(QFontInfo(form.MailGrid->font()).family(), QStringLiteral("IPAPGothic"));
    // The grid's font is set in pixels and the panes' fonts in points. QFont returns -1 for the
    // unit that was not used, so changing the unit fails here too.
    QCOMPARE(form.MailGrid->font().pixelSize(), 12);
    QCOMPARE(QFontInfo(form.FolderDBLookupComboBox->font()).family(), QStringLiteral("IPAPGothic"));
    for (QPlainTextEdit* pane : {form.TextDataRichEdit, form.MailTextRichEdit}) {
        QCOMPARE(QFontInfo(pane->font()).family(), QStringLiteral("IPAGothic"));
        QCOMPARE(pane->font().pointSize(), 10);
        // No wrapping at first, in step with the unmarked Wrap Long Lines item in the menu.
        QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(pane->isReadOnly());
    }
}

void LayoutTest::tabOrderRunsFromGridToExit_data() {
    QTest::addColumn<bool>("emptyFolder");
    QTest::addColumn<QStringList>("order");
    // The raw pane, always under the display pane, never takes the focus; hidden panes neither.
    QTest::newRow("not connected") << false
                                   << QStringList{"MailGrid", "FolderDBLookupComboBox",
                                                  "MailTextRichEdit", "ExitButton", "MailGrid"};
    // Choosing a folder without messages hides the display pane, so that stop drops out. Both
    // lists end with the grid again to show that the round closes.
    QTest::newRow("empty folder") << true
                                  << QStringList{"MailGrid", "FolderDBLookupComboBox", "ExitButton",
                                                 "MailGrid"};
}

void LayoutTest::tabOrderRunsFromGridToExit() {
    QFETCH(bool, emptyFolder);
    QFETCH(QStringList, order);
    const NoOdbc odbc;
    const StorePrefix prefix;
    // The store has to be written before the form is activated, because activation is when the
    // form tries to connect.
    if (emptyFolder)
        prefix.write(storeAt());
    auto form = activatedForm();
    if (emptyFolder) {
        chooseFolder(*form, QStringLiteral("保存用"));
        QVERIFY(form->MailTextRichEdit->isHidden());
    }
    form->MailGrid->setFocus();
    QStringList visited;
    for (qsizetype i = 0; i < order.size(); ++i) {
        // The focus is noted before Tab is pressed, so the first entry is the grid itself and five
        // names cover four moves. The Tab after the last entry is not checked.
        visited << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                : QStringLiteral("(none)"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, order);
}

void LayoutTest::statusLineUsesTheStatusBarFont() {
    // A font set for a class holds for the whole application, so the old one is kept here and put
    // back at the end for the tests that follow.
    const QFont before = QApplication::font("QStatusBar");
    // Set before the form is built, with a family and size unlike the window's own, so that a
    // match can come only from the status bar's font.
    QFont statusFont(QStringLiteral("DejaVu Serif"));
    statusFont.setPixelSize(15);
    QApplication::setFont(statusFont, "QStatusBar");
    {
        // The inner block destroys the form before the old font returns, so the form does not live
        // through a second font change.
        TForm1 form;
        QCOMPARE(form.StatusLine->font(), statusFont);
        QCOMPARE(form.StatusBar1->font(), statusFont);
        // The label and the Exit button keep the window's font.
        QCOMPARE(form.ExitButton->font().pixelSize(), 11);
    }
    QApplication::setFont(before, "QStatusBar");
}

void LayoutTest::withoutConnectionTheWindowKeepsItsInitialState() {
    const NoOdbc odbc;
    const StorePrefix prefix;  // the registry names a directory without a store
    const BoxRecorder boxes;
    auto form = activatedForm();
    QVERIFY(form->activated());
    // The text is compared in full: both sentences, with the quotation marks around the data
    // source name.
    QCOMPARE(form->statusText(),
             QStringLiteral(
                 "Cannot connect to OrvaneCabData. Create ODBC DSN named \"OrvaneCabData\"."));
    QVERIFY(!form->CabDataDatabase.connected());
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("Number of Messages"));
    // The display pane says in plain words what was tried and what to do.
    const QString said = form->MailTextRichEdit->toPlainText();
    // Phrases are looked up one by one, so the wording between them may change. The path must be
    // the one in the temporary prefix, so the message has to name the place that was really tried.
    for (const QString& words :
         {QStringLiteral("No mail store could be opened."),
          QString::fromStdString(prefix.prefix().path()) + "/dosdevices/c:/ORVANE/Data/CABDATA.MDB",
          QStringLiteral("the file does not exist"), QStringLiteral("set WINEPREFIX"),
          QStringLiteral("File > Open Mail Store..."),
          QStringLiteral("ODBC data source named \"OrvaneCabData\"")})
        QVERIFY2(said.contains(words), qPrintable(words));
    QVERIFY(form->MailTextRichEdit->isVisible());
    QCOMPARE(form->MailGrid->model()->rowCount(), 0);
    QCOMPARE(form->FolderDBLookupComboBox->count(), 0);
    QVERIFY(!form->FolderQuery.active());
    // The level is kept as an int, so the enum value is converted for the comparison.
    QCOMPARE(form->HeaderLevel, int(display::Normal));
    // The failure is told in the status line and the display pane; no message box may interrupt
    // the start.
    QVERIFY(boxes.boxes.empty());
    expectOneEmptyRowThatChoosesNothing(*form);

    // A level command filters the empty raw pane: the display pane empties and stays visible.
    form->miVHeaderAll->trigger();
    QCOMPARE(form->MailTextRichEdit->toPlainText(), QString());
    QVERIFY(form->MailTextRichEdit->isVisible());
}

void LayoutTest::statusTipsNeverReachTheStatusLine() {
    TForm1 form;
    form.SetStatus(QStringLiteral("Connecting"));
    // Qt passes a status tip up from the widget under the pointer to its window, and a QMainWindow
    // would by default show it in the status bar. Sending one to the grid takes that same way.
    QStatusTipEvent tip(QStringLiteral("a hint"));
    QApplication::sendEvent(form.MailGrid, &tip);
    QCOMPARE(form.statusText(), QStringLiteral("Connecting"));
    // A temporary message would cover the status line, so the status bar must hold none, besides
    // the line keeping its text.
    QCOMPARE(form.StatusBar1->currentMessage(), QString());
    // Appending builds on the stored text, so this also shows that the tip left that text alone.
    form.AppendStatus(QStringLiteral(" more"));
    QCOMPARE(form.statusText(), QStringLiteral("Connecting more"));
}

void LayoutTest::exitWhenNeverConnectedClosesTheWindow() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    const BoxRecorder boxes;
    auto form = activatedForm();
    QVERIFY(form->isVisible());
    // trigger() runs the command at once, so the window must be closed when it returns, without
    // help from the event loop and without a question to the user.
    form->miFExit->trigger();
    QVERIFY(!form->isVisible());
    QVERIFY(boxes.boxes.empty());
}

void LayoutTest::closingTheWindowEndsTheProgramWhileHelpIsOpen() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    auto form = activatedForm();
    form->miHHelp->trigger();
    // Help is a second top-level window. While it is open, closing the main window is not closing
    // the last one, so Qt's own rule would not end the event loop.
    QVERIFY(app::openHelpWindow() != nullptr);
    // The close is put off until exec() runs, because a request to quit made before the loop
    // starts has no effect. The form as context cancels the call if the form is gone by then.
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    // Only a safeguard, so that a loop that would not end fails the test instead of hanging.
    QTimer safeguard;
    safeguard.setSingleShot(true);
    // Leaving with 1 makes the comparison with 0 below fail, so a timeout after 30 seconds cannot
    // pass for a normal end.
    connect(&safeguard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safeguard.start(30000);
    QCOMPARE(QCoreApplication::exec(), 0);
    // The help window outlives the main window, so it is removed here and the next test starts
    // without it.
    delete app::openHelpWindow();
}

void LayoutTest::startedMinimisedActivatesOnFirstRestore() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    // Built directly because this test has to see the form before its activation.
    TForm1 form;
    form.showMinimized();
    // Delivers the waiting events, so that an activation tied to the mere showing of the window
    // would have happened before the checks.
    QCoreApplication::processEvents();
    QVERIFY(!form.activated());
    // An empty status line shows that no connection has been tried while the window is minimised.
    QCOMPARE(form.statusText(), QString());
    form.showNormal();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Being the active window and having run the activation are separate steps, and the second may
    // come a little later, so both are waited for.
    QTRY_VERIFY(form.activated());
    QVERIFY(form.statusText().startsWith(QStringLiteral("Cannot connect to OrvaneCabData.")));
}

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
