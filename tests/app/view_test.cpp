// The View menu: header levels, wrapping and font size of the two panes.
#include <QTest>

#include "app/help/about_box.h"
#include "display/header_filter.h"
#include "form_harness.h"

using namespace apptest;

namespace {

// The base part is built first, so form already points to a window when the constructor selects
// message 101 in it. Tests deriving their state from this start with a message on show.
struct Browsing : WindowOnStore {
    Browsing() { selectMessage(*form, 101); }
};

// Asks the group instead of a single item: a comparison with the expected action then fails both
// when another item holds the mark and when none does, as checkedAction() is null in that case.
QAction* checkedLevel(const TForm1& form) {
    return form.HeaderGroup->checkedAction();
}

}  // namespace

// QtTest runs the private slots as tests. The class has no fields, and each test builds its own
// window, so a level, font size or wrap mode set in one isn't carried into the next through this
// object.
class ViewTest : public QObject {
    Q_OBJECT
  private slots:
    void levelCommandsMarkTheirItemAndFilter_data();
    void levelCommandsMarkTheirItemAndFilter();
    void wrapTurnsOverBothPanesAndItsMark();
    void fontCommandsStepBothPanesByOnePoint();
    void aboutBoxLeavesLevelFolderAndStatusAsTheyWere();
    void filteringKeepsTheFocusInTheDisplayPane();
    void filterReadsTheTextAsStored();
    void keysRunTheFontAndHelpCommands();
};

// QtTest pairs this with the test by the _data suffix. Column names and types must match the
// QFETCH lines there, hence the int() around each level. From "all" to "brief" the rows show fewer
// lines: "normal" drops X-Stored-In, "brief" also Message-ID and X-Mailer.
void ViewTest::levelCommandsMarkTheirItemAndFilter_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("fromShown");      // "From:" line shown
    QTest::addColumn<bool>("storedInShown");  // "X-Stored-In:" line shown
    QTest::addColumn<bool>("mailerShown");    // "Message-ID:" and "X-Mailer:" lines shown
    QTest::newRow("all") << "miVHeaderAll" << int(display::All) << true << true << true;
    QTest::newRow("normal") << "miVHeaderNormal" << int(display::Normal) << true << false << true;
    QTest::newRow("brief") << "miVHeaderSimple" << int(display::Brief) << true << false << false;
}

void ViewTest::levelCommandsMarkTheirItemAndFilter() {
    QFETCH(QString, item);
    QFETCH(int, level);
    QFETCH(bool, fromShown);
    QFETCH(bool, storedInShown);
    QFETCH(bool, mailerShown);
    Browsing b;
    TForm1& form = *b.form;
    // Normal is the starting level, so the "all" and "brief" rows must move the mark, while the
    // "normal" row chooses an item that is already checked.
    QCOMPARE(checkedLevel(form), form.miVHeaderNormal);
    const QString raw = form.TextDataRichEdit->toPlainText();

    // The lookup goes by objectName at run time; the compiler won't notice if an item is renamed
    // and the row's string is not.
    auto* action = form.findChild<QAction*>(item);
    action->trigger();
    QCOMPARE(checkedLevel(form), action);
    QCOMPARE(form.HeaderLevel, level);
    const QString shown = form.MailTextRichEdit->toPlainText();
    // From may be the very first line, with no line break before it. Anchoring it this way keeps a
    // header such as "Resent-From: " from counting.
    QCOMPARE(
        shown.contains(QStringLiteral("\nFrom: ")) || shown.startsWith(QStringLiteral("From: ")),
        fromShown);
    QCOMPARE(shown.contains(QStringLiteral("X-Stored-In: ")), storedInShown);
    QCOMPARE(shown.contains(QStringLiteral("Message-ID: ")), mailerShown);
    QCOMPARE(shown.contains(QStringLiteral("\nX-Mailer: ")), mailerShown);
    // Levels change the display pane only; the raw pane keeps its text.
    QCOMPARE(form.TextDataRichEdit->toPlainText(), raw);
    // The pane is hidden while the filter runs and must be back afterwards.
    QVERIFY(form.MailTextRichEdit->isVisible());

    // Choosing it again keeps the mark and gives the same text.
    action->trigger();
    QCOMPARE(checkedLevel(form), action);
    QCOMPARE(form.MailTextRichEdit->toPlainText(), shown);
}

void ViewTest::wrapTurnsOverBothPanesAndItsMark() {
    Browsing b;
    TForm1& form = *b.form;
    // A text the filter would not make: wrapping must not run it again.
    const QString shown = QStringLiteral("left as it is");
    form.MailTextRichEdit->setPlainText(shown);
    form.miVWordWrap->trigger();
    QVERIFY(form.miVWordWrap->isChecked());
    QCOMPARE(form.TextDataRichEdit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(form.MailTextRichEdit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(form.MailTextRichEdit->toPlainText(), shown);
    form.miVWordWrap->trigger();
    QVERIFY(!form.miVWordWrap->isChecked());
    QCOMPARE(form.TextDataRichEdit->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form.MailTextRichEdit->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Wrapping has a mark of its own and must not take the one in the header group.
    QCOMPARE(checkedLevel(form), form.miVHeaderNormal);
}

void ViewTest::fontCommandsStepBothPanesByOnePoint() {
    Browsing b;
    TForm1& form = *b.form;
    // Both sizes are read afresh at each call and compared as a pair, so a step that reaches only
    // one pane fails.
    auto sizes = [&] {
        return std::pair(form.TextDataRichEdit->font().pointSize(),
                         form.MailTextRichEdit->font().pointSize());
    };
    form.MailTextRichEdit->setPlainText(QStringLiteral("left as it is"));
    QCOMPARE(sizes(), std::pair(10, 10));
    form.miVIncFont->trigger();
    QCOMPARE(sizes(), std::pair(11, 11));
    form.miVDecFont->trigger();
    QCOMPARE(sizes(), std::pair(10, 10));
    // Nine steps take 10 down to 1. The tenth must change nothing, since a point size has to stay
    // above zero.
    for (int i = 0; i < 9; ++i)
        form.miVDecFont->trigger();
    QCOMPARE(sizes(), std::pair(1, 1));
    form.miVDecFont->trigger();
    QCOMPARE(sizes(), std::pair(1, 1));
    // The filter does not run again.
    QCOMPARE(form.MailTextRichEdit->toPlainText(), QStringLiteral("left as it is"));
    QVERIFY(b.boxes.boxes.empty());
}

void ViewTest::aboutBoxLeavesLevelFolderAndStatusAsTheyWere() {
    Browsing b;
    TForm1& form = *b.form;
    // Level and folder are moved off their starting values first, so that a reset by the box would
    // show.
    form.miVHeaderAll->trigger();
    chooseFolder(form, QStringLiteral("送信箱"));
    const QString status = form.statusText();
    const QString text = form.MailTextRichEdit->toPlainText();
    form.miHAbout->trigger();
    form.miHAbout->trigger();
    QCOMPARE(b.boxes.boxes.size(), std::size_t{2});
    QCOMPARE(form.HeaderLevel, int(display::All));
    QCOMPARE(checkedLevel(form), form.miVHeaderAll);
    QCOMPARE(form.FolderDBLookupComboBox->currentText(), QStringLiteral("送信箱"));
    QCOMPARE(form.statusText(), status);
    QCOMPARE(form.MailTextRichEdit->toPlainText(), text);
    // Each command frees its box.
    QCOMPARE(form.findChildren<TAboutBox*>().size(), 0);
}

void ViewTest::filteringKeepsTheFocusInTheDisplayPane() {
    // Hiding the pane for the run must not hand the focus on (to the Exit button).
    Browsing b;
    TForm1& form = *b.form;
    form.MailTextRichEdit->setFocus();
    QCOMPARE(QApplication::focusWidget(), form.MailTextRichEdit);
    form.miVHeaderAll->trigger();
    QCOMPARE(QApplication::focusWidget(), form.MailTextRichEdit);
    // click() from code doesn't move the focus by itself, so a change here would come from showing
    // the next message.
    form.MailNavigator->button(app::DataNavigator::Next)->click();
    QCOMPARE(QApplication::focusWidget(), form.MailTextRichEdit);
    QVERIFY(form.isVisible());
}

void ViewTest::filterReadsTheTextAsStored() {
    // The pane renders U+2028 as a line break and U+00A0 as a space; the filter must see neither
    // as such, or a Received part would be taken for a header of its own and hidden.
    jet::Database db = storeAt();
    for (auto& row : testsupport::findTable(db, "EmRcvTextTBL")->rows)
        if (isInteger(row.at(0), 101))
            row.at(1) = std::string(
                "Received: r\r\nTo: t\u2028Received: c\r\nCc: d\r\n"
                "Received:\u00a0e\r\n\r\nbody\r\n");
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(db);
    auto form = activatedForm();
    selectMessage(*form, 101);
    // Line ends become \n, but both special characters survive in the raw text.
    QCOMPARE(form->rawText(), QStringLiteral("Received: r\nTo: t\u2028Received: c\nCc: d\n"
                                             "Received:\u00a0e\n\nbody\n"));
    // Only "Received: r" is hidden. "Received: c" belongs to the To line, and "Received:" before
    // U+00A0 lacks the plain space; both look like ordinary headers only once the pane has
    // rendered them.
    QCOMPARE(form->MailTextRichEdit->toPlainText(),
             QStringLiteral("To: t\nReceived: c\nCc: d\nReceived: e\n\nbody\n"));
}

void ViewTest::keysRunTheFontAndHelpCommands() {
    Browsing b;
    TForm1& form = *b.form;
    auto size = [&] { return form.MailTextRichEdit->font().pointSize(); };
    // With the focus in the grid, the keys must work without either pane having it.
    form.MailGrid->setFocus();
    // Plus and Equal both enlarge: 10 to 11 to 12.
    QTest::keyClick(&form, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(size(), 12);
    QCOMPARE(form.TextDataRichEdit->font().pointSize(), 12);
    QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(size(), 11);
    QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(size(), 9);
    // Ctrl+0: back to the starting size, from either side.
    QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(size(), 10);
    // The first reset came up from 9; this one comes down from 11.
    form.miVIncFont->trigger();
    QTest::keyClick(&form, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(size(), 10);
    QCOMPARE(form.TextDataRichEdit->font().pointSize(), 10);
    QVERIFY(b.boxes.boxes.empty());
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included here, after the
// class.
QTEST_MAIN(ViewTest)
#include "view_test.moc"
