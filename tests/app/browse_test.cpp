// Folders, messages, counts, the navigator and the message text as the window shows them.
#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/app_title.h"
#include "display/header_filter.h"
#include "form_harness.h"

using namespace apptest;

namespace {

// The folder the window looks for by its whole name at activation.
const QString kInbox = QStringLiteral("受信箱");
// The label for the inbox of the sample store, which holds seven messages, three of them unread.
const QString kInboxCounts = QStringLiteral("Total messages: 7    Unread messages: 3");

// Reads the box's own items and not the query behind it, so that a test can compare the two.
QStringList folderNames(const TForm1& form) {
    QStringList names;
    for (int i = 0; i < form.FolderDBLookupComboBox->count(); ++i)
        names << form.FolderDBLookupComboBox->itemText(i);
    return names;
}

// Column 0 of the grid is the subject; the rows come in the order the grid shows them.
QStringList subjects(const TForm1& form) {
    QStringList out;
    for (int r = 0; r < form.MailGrid->model()->rowCount(); ++r)
        out << cell(form, r, 0);
    return out;
}

// Which enabled state each navigator button has, as "FPNL" with "-" for a disabled one.
QString navigatorState(const TForm1& form) {
    // The cast needs the buttons to be numbered 0 to 3 in the order of the letters. On the first
    // of several rows the result is "--NL", on the last "FP--", and on an empty list "----".
    QString state;
    const char* letters = "FPNL";
    for (int i = 0; i < 4; ++i)
        state += form.MailNavigator->button(static_cast<app::DataNavigator::Button>(i))->isEnabled()
                     ? QLatin1Char(letters[i])
                     : QLatin1Char('-');
    return state;
}

struct Opened {
    explicit Opened(jet::Database db) : prefix() {
        prefix.write(db);
        // Created in the body and not in the initializer list, because the store must be written
        // before the activation reads it. The recorder already exists by then, so boxes shown
        // during activation are caught too.
        form = activatedForm();
    }
    NoOdbc odbc;
    StorePrefix prefix;
    BoxRecorder boxes;
    std::unique_ptr<TForm1> form;
};

}  // namespace

// Each test writes a fresh store and opens its own window, so the tests do not depend on each
// other's order. Qt Test calls a slot ending in _data first, to get the rows for the test of the
// same name.
class BrowseTest : public QObject {
    Q_OBJECT
  private slots:
    void activationShowsTheInboxNewestFirst();
    void gridCellsShowTheEnginesDefaultTexts();
    void choosingAFolderReloadsItsLists();
    void choosingTheShownFolderReloadsNothing();
    void emptyFolderHidesThePanesAndDisablesTheNavigator();
    void upDownAndTypingChooseOnTheClosedBox();
    void openDropDownListMovesNothingUntilAChoice();
    void withoutAnInboxTheFirstFolderIsListed();
    void withoutFoldersTheListsAreEmpty();
    void navigatorAndGridMoveTheMessageList();
    void gridKeysMoveTheMessageListOncePerKey_data();
    void gridKeysMoveTheMessageListOncePerKey();
    void textComesFromTheTableOfKindAndVersion_data();
    void textComesFromTheTableOfKindAndVersion();
    void missingTextTableShowsTheEngineErrorAndKeepsTheText();
    void messageWithoutUsableDataNoShowsNoText();
    void firstFolderOnAMessageWithoutTextOpensNoOtherText();
    void gridModelStaysConsistent();
    void userNameAndIsReadFitTheirFields();
    void rowMovesKeepTheHorizontalScroll();
    void foldersDifferingInCaseOrPlaceAreTwoFolders();
    void failedTextLoadLeavesTheUnreadListOnThePreviousFolder();
};

void BrowseTest::activationShowsTheInboxNewestFirst() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    QCOMPARE(form.FolderDBLookupComboBox->currentText(), kInbox);
    QCOMPARE(form.FolderDBLookupComboBox->keyValue(), kInbox);
    // Cabinet 294 only, in the folder list's order.
    QStringList listed;
    // The expected names come from the query's own rows, where column 1 is the name, so this
    // checks that the box mirrors the query, order included.
    for (const auto& row : form.FolderQuery.result().rows)
        listed << utf8(row.at(1).toText());
    QCOMPARE(folderNames(form), listed);
    QCOMPARE(listed.size(), 6);
    QCOMPARE(form.FolderDBLookupComboBox->dropDownRows(), 6);
    QCOMPARE(form.FolderDBLookupComboBox->maxVisibleItems(), 6);

    QCOMPARE(form.NMailsLabel->text(), kInboxCounts);
    QCOMPARE(form.NMailsLabel->accessibleName(), kInboxCounts);
    QCOMPARE(form.MailGrid->model()->rowCount(), 7);
    // Newest first: 103 and 104 share the newest time, then 102, 101, 105, 106, 107.
    const QStringList s = subjects(form);
    // Compared as a set because two messages with the same time may come in either order; the
    // other five have a fixed place.
    QCOMPARE(
        QSet<QString>(s.begin(), s.begin() + 2),
        (QSet<QString>{QStringLiteral("ご注文の確認"), QStringLiteral("送信控え：打ち合わせ")}));
    QCOMPARE(
        s.mid(2),
        (QStringList{QStringLiteral("Re: 見積書の件"), QStringLiteral("会議のお知らせ"),
                     QStringLiteral("配信停止のお知らせ"), QStringLiteral("センターからの連絡"),
                     QStringLiteral("①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内")}));
    // Record numbers count from 0, like the grid's rows, so the two can be compared directly
    // throughout these tests.
    QCOMPARE(form.MailQuery.recNo(), 0);
    QCOMPARE(form.MailGrid->currentIndex().row(), 0);
    // The marker in the vertical header is on the current row only.
    QCOMPARE(form.MailGrid->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("▶"));
    QCOMPARE(form.MailGrid->model()->headerData(1, Qt::Vertical).toString(), QString());
    QCOMPARE(QApplication::focusWidget(), form.MailGrid);
    QVERIFY(form.TextDataRichEdit->isVisible());
    QVERIFY(form.MailTextRichEdit->isVisible());
    QVERIFY(form.TextDataRichEdit->toPlainText().contains(QStringLiteral("X-Stored-In:")));
    QVERIFY(o.boxes.boxes.empty());
}

void BrowseTest::gridCellsShowTheEnginesDefaultTexts() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    // Looked up by message number, because the row depends on the sort by time.
    const int row = rowOfDataNo(form, 101);
    QCOMPARE(cell(form, row, 0), QStringLiteral("会議のお知らせ"));
    const QLocale locale = QLocale::system();
    // The expected date is built from the system locale, so the check holds under any regional
    // setting, while the time always has two-digit hours and seconds.
    QCOMPARE(cell(form, row, 1), locale.toString(QDate(2024, 3, 1), QLocale::ShortFormat) +
                                     QLatin1Char(' ') +
                                     locale.toString(QTime(9, 15), QStringLiteral("HH:mm:ss")));
    QCOMPARE(cell(form, row, 4), QStringLiteral("False"));
    QCOMPARE(cell(form, rowOfDataNo(form, 102), 4), QStringLiteral("True"));
}

void BrowseTest::choosingAFolderReloadsItsLists() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    OpenCounter mails(form.MailDataSource);
    // Closing for the reload keeps the preparation that the first reload made.
    std::vector<bool> preparedWhenClosed;
    // The state has to be sampled inside the Closed event, because once the list is open again the
    // moment in between can no longer be seen.
    store::DataLink closeWatch = form.MailDataSource.addLink([&](store::DataEvent e) {
        if (e == store::DataEvent::Closed)
            preparedWhenClosed.push_back(form.MailQuery.prepared());
    });
    chooseFolder(form, QStringLiteral("送信箱"));
    // Ends the watch, so the second folder change below adds nothing to the vector.
    closeWatch.reset();
    // A single true says two things: the list closed once, and it was still prepared then.
    QCOMPARE(preparedWhenClosed, std::vector<bool>{true});
    // The counter runs on from its creation, so one reload gives 1 here and the return to the
    // inbox gives 2.
    QCOMPARE(mails.opens, 1);
    QCOMPARE(form.FolderDBLookupComboBox->currentText(), QStringLiteral("送信箱"));
    QCOMPARE(subjects(form), QStringList{QStringLiteral("送信済みメール")});
    QCOMPARE(form.NMailsLabel->text(), QStringLiteral("Total messages: 1    Unread messages: 0"));
    QVERIFY(
        form.TextDataRichEdit->toPlainText().contains(QStringLiteral("X-Stored-In: EmRcvTextTBL")));
    QCOMPARE(form.MailGrid->currentIndex().row(), 0);

    chooseFolder(form, kInbox);
    QCOMPARE(mails.opens, 2);
    QCOMPARE(form.NMailsLabel->text(), kInboxCounts);
    QCOMPARE(form.MailQuery.recNo(), 0);
}

void BrowseTest::choosingTheShownFolderReloadsNothing() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    // Leaves the first row on purpose: a reload would put the list back on row 0, and the record
    // number check would notice it.
    selectMessage(form, 106);
    OpenCounter mails(form.MailDataSource);
    OpenCounter folders(form.FolderDataSource);
    chooseFolder(form, kInbox);
    QCOMPARE(mails.opens, 0);
    // The folder list must not even move, since a move there is what could set off a reload.
    QCOMPARE(folders.moves, 0);
    QCOMPARE(form.MailQuery.recNo(), rowOfDataNo(form, 106));
    QCOMPARE(form.FolderDBLookupComboBox->currentText(), kInbox);
}

void BrowseTest::emptyFolderHidesThePanesAndDisablesTheNavigator() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    // The text at the starting header level, kept to compare with the text shown after the level
    // has changed.
    const QString shown = form.MailTextRichEdit->toPlainText();
    chooseFolder(form, QStringLiteral("保存用"));
    QCOMPARE(form.MailGrid->model()->rowCount(), 0);
    QCOMPARE(form.NMailsLabel->text(), QStringLiteral("Total messages: 0    Unread messages: 0"));
    QVERIFY(form.TextDataRichEdit->isHidden());
    QVERIFY(form.MailTextRichEdit->isHidden());
    // With no rows there is nowhere to go, so all four buttons are off.
    QCOMPARE(navigatorState(form), QStringLiteral("----"));

    // A level command filters again but leaves the panes hidden.
    form.miVHeaderAll->trigger();
    QVERIFY(form.MailTextRichEdit->isHidden());
    QCOMPARE(form.HeaderLevel, int(display::All));

    chooseFolder(form, kInbox);
    QVERIFY(form.TextDataRichEdit->isVisible());
    QVERIFY(form.MailTextRichEdit->isVisible());
    // The level was chosen while no message was shown, and it still applies to the next message
    // that appears.
    QVERIFY(form.MailTextRichEdit->toPlainText() != shown);  // now at the All level
    QCOMPARE(navigatorState(form), QStringLiteral("--NL"));
}

void BrowseTest::upDownAndTypingChooseOnTheClosedBox() {
    jet::Database db = storeAt();
    // The row holds number, name and cabinet; cabinet 294 is the one listed. A Latin name gives
    // the typing check below letters whose case can differ.
    testsupport::findTable(db, "FolderTBL")
        ->rows.push_back({std::int64_t{8}, std::string("Archive"), std::int64_t{294}});
    Opened o(db);
    TForm1& form = *o.form;
    auto* box = form.FolderDBLookupComboBox;
    const QStringList names = folderNames(form);
    const int inbox = static_cast<int>(names.indexOf(kInbox));
    QVERIFY(inbox >= 0);

    QTest::keyClick(box, Qt::Key_Up);
    // On the first row Up has nowhere to go, hence the second branch.
    QCOMPARE(box->keyValue(), inbox > 0 ? names[inbox - 1] : names[0]);
    QCOMPARE(box->currentText(), box->keyValue());
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->keyValue(), kInbox);
    // Other moving keys choose nothing on the closed box.
    OpenCounter mails(form.MailDataSource);
    // The counter was created after the arrow keys, so it covers just these keys and the popup
    // that follows; it must still be 0 at the end.
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown})
        QTest::keyClick(box, key);
    QCOMPARE(box->keyValue(), kInbox);
    // Alt with Up or Down drops the list down.
    QTest::keyClick(box, Qt::Key_Up, Qt::AltModifier);
    // The popup may appear only after some events have run, so the check is repeated until it
    // holds.
    QTRY_VERIFY(box->view()->isVisible());
    box->hidePopup();
    QCOMPARE(box->keyValue(), kInbox);
    QCOMPARE(box->currentText(), kInbox);
    QCOMPARE(mails.opens, 0);

    // Typing a name's beginning, letter case ignored.
    QTest::keyClicks(box, QStringLiteral("aR"));
    QCOMPARE(box->keyValue(), QStringLiteral("Archive"));
    // The added folder holds no messages, so zero counts show that typing reloaded the lists and
    // did not just change the box's text.
    QCOMPARE(form.NMailsLabel->text(), QStringLiteral("Total messages: 0    Unread messages: 0"));
}

void BrowseTest::openDropDownListMovesNothingUntilAChoice() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    auto* box = form.FolderDBLookupComboBox;
    const std::int64_t folderRow = form.FolderQuery.recNo();
    OpenCounter mails(form.MailDataSource);

    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    // Moves only the highlight inside the popup; the folder query stays where it was until a row
    // is accepted.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Down);
    QCOMPARE(form.FolderQuery.recNo(), folderRow);
    // Closing with Escape drops the highlight, so neither the box nor the message list changes.
    QTest::keyClick(box->view(), Qt::Key_Escape);
    QTRY_VERIFY(!box->view()->isVisible());
    QCOMPARE(form.FolderQuery.recNo(), folderRow);
    QCOMPARE(box->currentText(), kInbox);
    QCOMPARE(mails.opens, 0);

    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    // The reopened popup starts at the current folder again, not at the abandoned highlight, so
    // one Down reaches folderRow + 1.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    QCOMPARE(mails.opens, 1);
    QCOMPARE(form.FolderQuery.recNo(), folderRow + 1);
    // Item positions in the box equal record numbers in the folder query, which lets one index
    // serve for both.
    QCOMPARE(box->keyValue(), box->itemText(static_cast<int>(folderRow + 1)));
}

void BrowseTest::withoutAnInboxTheFirstFolderIsListed() {
    jet::Database db = storeAt();
    // Only the whole name counts: "受信箱2" is not the inbox.
    for (auto& row : testsupport::findTable(db, "FolderTBL")->rows)
        if (isInteger(row.at(0), 1))
            row.at(1) = std::string("受信箱2");
    Opened o(db);
    TForm1& form = *o.form;
    QCOMPARE(form.FolderDBLookupComboBox->currentText(), QString());
    QCOMPARE(form.FolderDBLookupComboBox->currentIndex(), -1);
    // The box keeps the key it was given even though no row matches it, while the text stays empty
    // and the index is -1.
    QCOMPARE(form.FolderDBLookupComboBox->keyValue(), kInbox);
    QCOMPARE(form.FolderQuery.recNo(), 0);
    const std::int64_t first = form.FolderQuery.fieldAsInteger("FolderNo");
    // Counted straight from the table, where column 7 is the folder number, so the expected row
    // count does not come from the query being tested.
    std::int64_t total = 0;
    for (const auto& row : testsupport::findTable(db, "DataTBL")->rows)
        if (isInteger(row.at(7), first))
            ++total;
    QCOMPARE(form.MailGrid->model()->rowCount(), static_cast<int>(total));
    QVERIFY(o.boxes.boxes.empty());
}

void BrowseTest::withoutFoldersTheListsAreEmpty() {
    jet::Database db = storeAt();
    testsupport::findTable(db, "FolderTBL")->rows.clear();
    Opened o(db);
    TForm1& form = *o.form;
    QCOMPARE(form.FolderDBLookupComboBox->count(), 0);
    QCOMPARE(form.FolderDBLookupComboBox->dropDownRows(), 0);
    // The box's own property stays at 1 for an empty list, although the number of rows to drop
    // down is 0.
    QCOMPARE(form.FolderDBLookupComboBox->maxVisibleItems(), 1);
    QCOMPARE(form.FolderDBLookupComboBox->currentText(), QString());
    QCOMPARE(form.NMailsLabel->text(), QStringLiteral("Total messages: 0    Unread messages: 0"));
    QVERIFY(form.TextDataRichEdit->isHidden());
    QVERIFY(form.MailTextRichEdit->isHidden());
    // The text query is open here although there is no message, unlike for a message that has no
    // text table, where it stays closed.
    QVERIFY(form.TextQuery.active());
    QVERIFY(o.boxes.boxes.empty());
    expectOneEmptyRowThatChoosesNothing(form);
}

void BrowseTest::navigatorAndGridMoveTheMessageList() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    QCOMPARE(navigatorState(form), QStringLiteral("--NL"));
    OpenCounter mails(form.MailDataSource);

    form.MailNavigator->button(app::DataNavigator::Last)->click();
    // Seven messages counted from 0 put the last one at record 6.
    QCOMPARE(form.MailQuery.recNo(), 6);
    QCOMPARE(form.MailGrid->currentIndex().row(), 6);
    QCOMPARE(navigatorState(form), QStringLiteral("FP--"));
    QVERIFY(
        form.TextDataRichEdit->toPlainText().contains(QStringLiteral("X-Stored-In: EmShopTBL")));

    form.MailNavigator->button(app::DataNavigator::Prior)->click();
    QCOMPARE(form.MailQuery.recNo(), 5);
    // In the middle of the list every direction is possible, so all four buttons are on.
    QCOMPARE(navigatorState(form), QStringLiteral("FPNL"));
    QCOMPARE(form.MailGrid->model()->headerData(5, Qt::Vertical).toString(), QStringLiteral("▶"));
    QCOMPARE(form.MailGrid->model()->headerData(6, Qt::Vertical).toString(), QString());

    // A click in the grid moves the list once.
    const int before = mails.moves;
    const QRect cellRect = form.MailGrid->visualRect(form.MailGrid->model()->index(1, 0));
    QTest::mouseClick(form.MailGrid->viewport(), Qt::LeftButton, {}, cellRect.center());
    QCOMPARE(form.MailQuery.recNo(), 1);
    // Grid and query follow each other, so a move echoed back would count twice. The difference
    // from before is used because the two button clicks have already counted.
    QCOMPARE(mails.moves, before + 1);

    form.MailNavigator->button(app::DataNavigator::First)->click();
    QCOMPARE(form.MailQuery.recNo(), 0);
    QCOMPARE(form.MailGrid->currentIndex().row(), 0);
    QCOMPARE(navigatorState(form), QStringLiteral("--NL"));
    // Moving within a folder never reopens the message list.
    QCOMPARE(mails.opens, 0);
}

void BrowseTest::gridKeysMoveTheMessageListOncePerKey_data() {
    // Each row gives the keys to press and the record they must end on, starting from record 0.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("row");
    QTest::newRow("down") << QList<int>{Qt::Key_Down} << 1;
    QTest::newRow("end: the last message") << QList<int>{Qt::Key_End} << 6;
    QTest::newRow("end, home: the first message") << QList<int>{Qt::Key_End, Qt::Key_Home} << 0;
    QTest::newRow("end, up") << QList<int>{Qt::Key_End, Qt::Key_Up} << 5;
}

void BrowseTest::gridKeysMoveTheMessageListOncePerKey() {
    QFETCH(QList<int>, keys);
    QFETCH(int, row);
    Opened o(storeAt());
    TForm1& form = *o.form;
    OpenCounter mails(form.MailDataSource);
    for (int key : keys)
        QTest::keyClick(form.MailGrid, static_cast<Qt::Key>(key));
    QCOMPARE(form.MailQuery.recNo(), row);
    QCOMPARE(form.MailGrid->currentIndex().row(), row);
    // One move per key, so End followed by Up counts 2 and ends on record 5.
    QCOMPARE(mails.moves, static_cast<int>(keys.size()));
}

void BrowseTest::textComesFromTheTableOfKindAndVersion_data() {
    QTest::addColumn<double>("version");  // -1: no version table
    QTest::addColumn<qint64>("dataNo");
    QTest::addColumn<QString>("table");  // empty: no text
    // Messages 103 and 104 change tables with the version: below 4.9, or without a version table,
    // each has its own, and from 4.9 on they share EmSMailTBL. 4.8 and 4.9 sit on either side of
    // that limit. The other messages are checked at one version each.
    const struct {
        double version;
        qint64 dataNo;
        const char* table;
    } cases[] = {
        {4.8, 103, "EmRepTBL"},   {4.8, 104, "EmSendTextTBL"}, {4.9, 103, "EmSMailTBL"},
        {4.9, 104, "EmSMailTBL"}, {5.0, 103, "EmSMailTBL"},    {5.0, 104, "EmSMailTBL"},
        {-1, 103, "EmRepTBL"},    {-1, 104, "EmSendTextTBL"},  {4.8, 101, "EmRcvTextTBL"},
        {5.0, 102, "EmRcvAbTBL"}, {4.8, 106, "EmCenterlTBL"},  {5.0, 107, "EmShopTBL"},
        {4.9, 105, ""},
    };
    for (const auto& c : cases)
        QTest::addRow("version %g, message %lld", c.version, static_cast<long long>(c.dataNo))
            << c.version << c.dataNo << QString::fromLatin1(c.table);
}

void BrowseTest::textComesFromTheTableOfKindAndVersion() {
    QFETCH(double, version);
    QFETCH(qint64, dataNo);
    QFETCH(QString, table);
    // The negative marker becomes nullopt, which asks storeAt for a store without a version table.
    Opened o(storeAt(version < 0 ? std::nullopt : std::optional(version)));
    TForm1& form = *o.form;
    // At the All level nothing is filtered out, which the comparison of the two panes below needs.
    form.miVHeaderAll->trigger();
    // Selecting a message that is already current might load nothing, so the start is 101, or 106
    // when 101 itself is being tested.
    selectMessage(form, dataNo == 101 ? 106 : 101);  // come from another message
    selectMessage(form, dataNo);
    const QString raw = form.TextDataRichEdit->toPlainText();
    if (table.isEmpty()) {
        QCOMPARE(raw, QString());
        QCOMPARE(form.MailTextRichEdit->toPlainText(), QString());
    } else {
        // The line feed ends the table name, so a longer name with the same beginning does not
        // pass.
        QVERIFY2(raw.contains(QStringLiteral("X-Stored-In: ") + table + QLatin1Char('\n')),
                 qPrintable(raw));
        QVERIFY(!raw.contains(QStringLiteral("X-Duplicate")));
        // The pane gives back line feeds only, whatever line ends the stored text has.
        QVERIFY(!raw.contains(QLatin1Char('\r')));
        QCOMPARE(form.MailTextRichEdit->toPlainText(), raw);
    }
    QVERIFY(o.boxes.boxes.empty());
}

void BrowseTest::missingTextTableShowsTheEngineErrorAndKeepsTheText() {
    jet::Database db = storeAt();
    // Message 107 has its text in this table, while 106 and 101 have theirs elsewhere and still
    // load.
    dropTable(db, "EmShopTBL");
    Opened o(db);
    TForm1& form = *o.form;
    selectMessage(form, 106);
    const QString previous = form.MailTextRichEdit->toPlainText();
    QVERIFY(!previous.isEmpty());

    selectMessage(form, 107);
    QCOMPARE(o.boxes.boxes.size(), std::size_t{1});
    const ShownBox& box = o.boxes.boxes.front();
    QCOMPARE(box.title, app::applicationTitle());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY2(box.text.contains(QStringLiteral("EmShopTBL")), qPrintable(box.text));
    // The two panes differ after a failure: the filtered one keeps the previous message's text,
    // while the raw one is empty and the text query is closed.
    QCOMPARE(form.MailTextRichEdit->toPlainText(), previous);
    QCOMPARE(form.TextDataRichEdit->toPlainText(), QString());
    QVERIFY(!form.TextQuery.active());
    // The program goes on: the next message loads.
    selectMessage(form, 101);
    QVERIFY(
        form.TextDataRichEdit->toPlainText().contains(QStringLiteral("X-Stored-In: EmRcvTextTBL")));
    // Still the one box from before, so loading the next message raised no further error.
    QCOMPARE(o.boxes.boxes.size(), std::size_t{1});
}

void BrowseTest::messageWithoutUsableDataNoShowsNoText() {
    jet::Database db = storeAt();
    // Column 0 is the message number; clearing it leaves a row that is listed but cannot be used
    // to look up a text.
    for (auto& row : testsupport::findTable(db, "DataTBL")->rows)
        if (isInteger(row.at(0), 106))
            row.at(0) = std::monostate{};
    Opened o(db);
    TForm1& form = *o.form;
    const auto& rows = form.MailQuery.result().rows;
    // The row has to be found by its null, since the helpers that select by message number cannot
    // name it.
    int nullRow = -1;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].at(0).isNull())
            nullRow = static_cast<int>(r);
    QVERIFY(nullRow >= 0);
    form.MailGrid->setCurrentIndex(form.MailGrid->model()->index(nullRow, 0));
    QCOMPARE(form.MailQuery.recNo(), nullRow);
    QCOMPARE(form.TextDataRichEdit->toPlainText(), QString());
    QCOMPARE(form.MailTextRichEdit->toPlainText(), QString());
    // A missing number simply shows no text and is not reported as an error.
    QVERIFY(o.boxes.boxes.empty());
}

void BrowseTest::firstFolderOnAMessageWithoutTextOpensNoOtherText() {
    // The only folder is not the inbox, and its one message is of a kind without a text table:
    // the activation must not open the text query on some other message's text.
    jet::Database db = storeAt();
    // Keeps folder 7 alone, so the first folder has to be the one listed.
    std::erase_if(testsupport::findTable(db, "FolderTBL")->rows,
                  [](const std::vector<jet::Cell>& row) { return !isInteger(row.at(0), 7); });
    // Message 301 is the only one in that folder; column 1 is its kind, and 23 has no text table.
    for (auto& row : testsupport::findTable(db, "DataTBL")->rows)
        if (isInteger(row.at(0), 301))
            row.at(1) = std::int64_t{23};
    Opened o(db);
    TForm1& form = *o.form;
    QCOMPARE(form.FolderDBLookupComboBox->currentText(), QString());
    QCOMPARE(form.MailGrid->model()->rowCount(), 1);
    // The panes depend on the list having a row, not on that row having a text, so they stay
    // visible though empty.
    QVERIFY(form.MailTextRichEdit->isVisible());
    QVERIFY(!form.TextQuery.active());
    QCOMPARE(form.TextDataRichEdit->toPlainText(), QString());
    // Filtering again must also cope with a closed text query and leave the pane empty.
    form.miVHeaderAll->trigger();
    QCOMPARE(form.MailTextRichEdit->toPlainText(), QString());
    QVERIFY(o.boxes.boxes.empty());
}

void BrowseTest::gridModelStaysConsistent() {
    // Set up by hand instead of through Opened, which activates the form at once; the tester has
    // to be attached before the activation first fills the model.
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    TForm1 form;
    // Checks the model's signals and indexes at every change and reports a breach as a test
    // failure, so most of this test needs no checks of its own.
    QAbstractItemModelTester tester(form.MailGrid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_VERIFY(form.activated());
    // Takes the model from seven rows to none, then to one and back to seven, with moves to the
    // last row in between.
    chooseFolder(form, QStringLiteral("保存用"));
    chooseFolder(form, QStringLiteral("送信箱"));
    form.MailNavigator->button(app::DataNavigator::Last)->click();
    chooseFolder(form, kInbox);
    form.MailNavigator->button(app::DataNavigator::Last)->click();
    QCOMPARE(form.MailGrid->model()->rowCount(), 7);
}

void BrowseTest::userNameAndIsReadFitTheirFields() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    const QFontMetrics cells(form.MailGrid->font());
    const QFontMetrics titles(form.MailGrid->horizontalHeader()->font());
    // The expected width is the larger of the digits plus 4 and the title plus 12. With digits 8
    // pixels wide, UserName gets at least 50 * 8 + 4 = 404; for IsRead the digits give 44, so a
    // title of 40 pixels would win with 52.
    const int digit = cells.horizontalAdvance(QLatin1Char('0'));
    // UserName is a text of 50 characters, IsRead a yes/no column ("False": five); neither
    // narrower than its title.
    QCOMPARE(form.MailGrid->columnWidth(3),
             std::max(50 * digit + 4, titles.horizontalAdvance(QStringLiteral("UserName")) + 12));
    QCOMPARE(form.MailGrid->columnWidth(4),
             std::max(5 * digit + 4, titles.horizontalAdvance(QStringLiteral("IsRead")) + 12));
    for (int row = 0; row < form.MailGrid->model()->rowCount(); ++row)
        QVERIFY2(cells.horizontalAdvance(cell(form, row, 3)) < form.MailGrid->columnWidth(3),
                 qPrintable(cell(form, row, 3)));
    // A width the user gives a column stays when the list opens again.
    form.MailGrid->horizontalHeader()->resizeSection(3, 90);
    // Reopens the list, after which only the column resized by hand differs from the calculated
    // widths.
    chooseFolder(form, QStringLiteral("送信箱"));
    QCOMPARE(form.MailGrid->columnWidth(3), 90);
    QCOMPARE(form.MailGrid->columnWidth(4),
             std::max(5 * digit + 4, titles.horizontalAdvance(QStringLiteral("IsRead")) + 12));
}

void BrowseTest::rowMovesKeepTheHorizontalScroll() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    QScrollBar* bar = form.MailGrid->horizontalScrollBar();
    // Without any room to scroll, the position checks below would hold trivially.
    QVERIFY(bar->maximum() > 0);
    QTest::keyClick(form.MailGrid, Qt::Key_End);
    QCOMPARE(form.MailQuery.recNo(), 6);
    QCOMPARE(bar->value(), 0);  // the subject stays in view
    // A place in the middle would show a jump to either side.
    bar->setValue(bar->maximum() / 2);
    const int x = bar->value();
    QTest::keyClick(form.MailGrid, Qt::Key_Home);
    QCOMPARE(form.MailQuery.recNo(), 0);
    QCOMPARE(bar->value(), x);
    QTest::keyClick(form.MailGrid, Qt::Key_Down);
    QCOMPARE(bar->value(), x);
    // The navigator moves the row by another path than the grid's keys, and it has to keep the
    // position too.
    form.MailNavigator->button(app::DataNavigator::Last)->click();
    QCOMPARE(form.MailQuery.recNo(), 6);
    QCOMPARE(bar->value(), x);
}

void BrowseTest::foldersDifferingInCaseOrPlaceAreTwoFolders() {
    jet::Database db = storeAt();
    auto& folderRows = testsupport::findTable(db, "FolderTBL")->rows;
    // Three names that differ only in case or not at all; only the folder numbers 8, 9 and 10 tell
    // them apart.
    folderRows.push_back({std::int64_t{8}, std::string("abc"), std::int64_t{294}});
    folderRows.push_back({std::int64_t{9}, std::string("ABC"), std::int64_t{294}});
    folderRows.push_back({std::int64_t{10}, std::string("abc"), std::int64_t{294}});
    Opened o(db);
    TForm1& form = *o.form;
    auto* box = form.FolderDBLookupComboBox;
    // Letter case counts: "ABC" is not "abc".
    chooseFolder(form, QStringLiteral("ABC"));
    QCOMPARE(form.FolderQuery.fieldAsInteger("FolderNo"), 9);
    // The box must point at the very row the query is on, not just at one with an equal-looking
    // name.
    QCOMPARE(box->currentIndex(), static_cast<int>(form.FolderQuery.recNo()));
    chooseFolder(form, QStringLiteral("abc"));
    QCOMPARE(form.FolderQuery.fieldAsInteger("FolderNo"), 8);  // the first of the two

    // Up and Down step the folder list itself, also onto the second "abc".
    const QStringList names = folderNames(form);
    // The three rows are adjacent, but which case sorts first is left open, so the walk starts at
    // whichever comes first.
    const int first = static_cast<int>(
        std::min(names.indexOf(QStringLiteral("abc")), names.indexOf(QStringLiteral("ABC"))));
    chooseFolder(form, names[first]);
    QCOMPARE(form.FolderQuery.recNo(), first);
    // Walks down over all three rows and back up. The counter is new in each round, so every step
    // must reload the messages exactly once, even between two folders with the same name.
    for (int row : {first + 1, first + 2, first + 1, first}) {
        OpenCounter mails(form.MailDataSource);
        QTest::keyClick(box, row > form.FolderQuery.recNo() ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(form.FolderQuery.recNo(), row);
        QCOMPARE(box->currentIndex(), row);
        QCOMPARE(box->keyValue(), names[row]);
        QCOMPARE(mails.opens, 1);
    }
}

void BrowseTest::failedTextLoadLeavesTheUnreadListOnThePreviousFolder() {
    // The message list reloads first and its text load fails: the unread list and the label
    // keep the inbox's state.
    jet::Database db = storeAt();
    // Message 201 is the single one in the folder chosen below; column 1 is its kind.
    for (auto& row : testsupport::findTable(db, "DataTBL")->rows)
        if (isInteger(row.at(0), 201))
            row.at(1) = std::int64_t{27};  // its text in EmShopTBL
    dropTable(db, "EmShopTBL");
    Opened o(db);
    TForm1& form = *o.form;
    // Starting up raises no error although the table is gone, because the first inbox message has
    // its text elsewhere.
    QVERIFY(o.boxes.boxes.empty());
    // The second query holds the unread messages, the same three as in the inbox label.
    QCOMPARE(form.MailQuery2.recordCount(), 3);
    chooseFolder(form, QStringLiteral("送信箱"));
    QCOMPARE(o.boxes.boxes.size(), std::size_t{1});
    // The message list already shows the new folder, which proves that the failure came after its
    // reload and before the unread list's.
    QCOMPARE(subjects(form), QStringList{QStringLiteral("送信済みメール")});
    QCOMPARE(form.MailQuery2.recordCount(), 3);
    QCOMPARE(form.NMailsLabel->text(), kInboxCounts);
}

// Supplies a main function with a QApplication that runs the slots. The include after it is needed
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(BrowseTest)
#include "browse_test.moc"
