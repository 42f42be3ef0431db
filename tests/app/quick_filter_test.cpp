// The quick filter above the message grid (Ctrl+F).
#include <QAbstractItemModelTester>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "app/quick_filter.h"
#include "form_harness.h"

using namespace apptest;

namespace {

using Opened = WindowOnStore;

// Reads column 0 of the rows left in the grid. As a set it ignores order, so a test of the sort
// has to read the rows itself.
QSet<QString> shownSubjects(const TForm1& form) {
    QSet<QString> out;
    for (int r = 0; r < form.MailGrid->model()->rowCount(); ++r)
        out << cell(form, r, 0);
    return out;
}

// Opens the filter with Ctrl+F, empties it and enters text, so it can be called again on a field
// already in use. A failed check returns only from this helper.
void type(TForm1& form, const QString& text) {
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = form.QuickFilter->QuickFilterEdit;
    QCOMPARE(QApplication::focusWidget(), field);
    // Select and delete remove what an earlier call left; in an empty field they change nothing.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // Typed one character after another, as the keyboard or an input method gives them.
    for (QChar c : text) {
        // Kana and kanji have no key code, so the event carries 0 and the character travels in its
        // text, which QLineEdit inserts.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
    QCOMPARE(field->text(), text);
}

}  // namespace

// The tests type into the field through type() and then compare the rows in the grid with the
// counts in the label. The label gives the shown and the total number, so both the filter and its
// undoing can be seen there.
class QuickFilterTest : public QObject {
    Q_OBJECT
  private slots:
    void subjectOrSenderContainsTheText_data();
    void subjectOrSenderContainsTheText();
    void escapeClearsAndHidesTheField();
    void filterFollowsTheFolderAndTheSort();
};

void QuickFilterTest::subjectOrSenderContainsTheText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("subjects");
    QTest::newRow("part of subjects")
        << "お知らせ" << QStringList{"会議のお知らせ", "配信停止のお知らせ"};
    // The width variants run in both directions, half-width typed here and full-width typed below,
    // and must find the same subject.
    QTest::newRow("half-width kana finds itself") << "ｼｮｯﾌﾟ" << QStringList{"①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内"};
    QTest::newRow("full-width kana finds half-width")
        << "ショップ" << QStringList{"①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内"};
    // Two differences at once: the typed letters are full-width and lower case, the subject has a
    // plain "Re:".
    QTest::newRow("full-width Latin, other case") << "ｒｅ:" << QStringList{"Re: 見積書の件"};
    // The typed text is not in the subject, so the match must come from the sender.
    QTest::newRow("sender's ID, other case") << "TANAKA" << QStringList{"会議のお知らせ"};
    QTest::newRow("sender's name") << "佐藤" << QStringList{"送信控え：打ち合わせ"};
    // No match is a valid result: an empty grid and "0 of 7" in the label.
    QTest::newRow("nothing") << "見当たらない" << QStringList{};
}

void QuickFilterTest::subjectOrSenderContainsTheText() {
    QFETCH(QString, typed);
    QFETCH(QStringList, subjects);
    Opened o;
    TForm1& form = *o.form;
    type(form, typed);
    QCOMPARE(shownSubjects(form), QSet<QString>(subjects.begin(), subjects.end()));
    // Only the first number follows the filter: "お知らせ" gives "2 of 7", while the unread count
    // stays 3 for the whole folder.
    QCOMPARE(form.NMailsLabel->text(),
             QStringLiteral("Total messages: %1 of 7    Unread messages: 3").arg(subjects.size()));
    // The field lies above the grid, which makes room for it.
    QCOMPARE(form.QuickFilter->QuickFilterEdit->geometry(), QRect(0, 32, 632, 22));
    // The field starts at 32 and is 22 high, so the grid may not begin above 54.
    QVERIFY(form.MailGrid->geometry().top() >= 32 + 22);
    // QRect::bottom() is top + height - 1, here 160, the same lower edge as without the filter.
    // The grid gives up height at the top only.
    QCOMPARE(form.MailGrid->geometry().bottom(), 32 + 129 - 1);
    QVERIFY(o.boxes.boxes.empty());
}

void QuickFilterTest::escapeClearsAndHidesTheField() {
    Opened o;
    TForm1& form = *o.form;
    type(form, QStringLiteral("お知らせ"));
    QCOMPARE(form.MailGrid->model()->rowCount(), 2);
    QTest::keyClick(form.QuickFilter->QuickFilterEdit, Qt::Key_Escape);
    QVERIFY(form.QuickFilter->QuickFilterEdit->isHidden());
    QCOMPARE(form.QuickFilter->QuickFilterEdit->text(), QString());
    QCOMPARE(form.MailGrid->model()->rowCount(), 7);
    // The grid has its full height back, starting at 32 where the field was.
    QCOMPARE(form.MailGrid->geometry(), QRect(0, 32, 632, 129));
    QCOMPARE(form.NMailsLabel->text(), QStringLiteral("Total messages: 7    Unread messages: 3"));
    QCOMPARE(QApplication::focusWidget(), form.MailGrid);
}

void QuickFilterTest::filterFollowsTheFolderAndTheSort() {
    Opened o;
    TForm1& form = *o.form;
    // Watches the model until the test ends and reports inconsistent signals or indexes as test
    // failures while sorting, filtering and folder changes go on.
    QAbstractItemModelTester tester(form.MailGrid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Sorted before filtering, so the expected list also shows that the filter keeps the order.
    form.MailGrid->sortBy(0);
    type(form, QStringLiteral("の"));
    const QStringList sorted{"Re: 見積書の件",       "ご注文の確認",   "センターからの連絡",
                             "①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内", "会議のお知らせ", "配信停止のお知らせ"};
    // A list, unlike shownSubjects(), because the order counts here.
    QStringList shown;
    for (int r = 0; r < form.MailGrid->model()->rowCount(); ++r)
        shown << cell(form, r, 0);
    QCOMPARE(shown, sorted);
    // A click on a shown row makes that message current.
    const QRect second = form.MailGrid->visualRect(form.MailGrid->model()->index(1, 0));
    // Sent to the viewport, the widget that receives the mouse events of an item view.
    QTest::mouseClick(form.MailGrid->viewport(), Qt::LeftButton, {}, second.center());
    // Row 1 of the filtered and sorted grid is "ご注文の確認", number 103. A row number applied to the
    // unfiltered records could select another message.
    QCOMPARE(form.MailQuery.fieldAsInteger("DataNo"), 103);
    // Another folder is filtered as it opens.
    chooseFolder(form, QStringLiteral("連絡"));
    // The "の" typed earlier still applies, and this folder's only message contains it.
    QCOMPARE(shownSubjects(form), QSet<QString>{QStringLiteral("連絡フォルダのメール")});
    QCOMPARE(form.NMailsLabel->text(),
             QStringLiteral("Total messages: 1 of 1    Unread messages: 1"));
    chooseFolder(form, QStringLiteral("送信箱"));
    // The one message here does not match, so the grid is empty while the label still counts it:
    // "0 of 1".
    QCOMPARE(form.MailGrid->model()->rowCount(), 0);
    QCOMPARE(form.NMailsLabel->text(),
             QStringLiteral("Total messages: 0 of 1    Unread messages: 0"));
}

QTEST_MAIN(QuickFilterTest)
#include "quick_filter_test.moc"
