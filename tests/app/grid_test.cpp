// The message grid beyond its first-run layout: columns that fit, tooltips for cut texts,
// unread messages in bold and sorting by a column.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include "form_harness.h"

using namespace apptest;

namespace {

// The fixture's inbox with three messages more, older than the rest and without text: two whose
// subjects differ only in case (the newer first in the store's order) and one between them.
jet::Database storeWithLatinSubjects() {
    jet::Database db = storeAt();
    auto& rows = testsupport::findTable(db, "DataTBL")->rows;
    const struct {
        std::int64_t no;
        const char* time;
        const char* title;
    } extra[] = {{108, "2024-01-01 10:00:00", "apple"},
                 {109, "2024-01-02 10:00:00", "APPLE"},
                 {110, "2024-01-03 10:00:00", "Banana"}};
    for (const auto& m : extra)
        rows.push_back({m.no, std::int64_t{23}, std::string(m.title), std::string("u"),
                        std::string("User"), jet::Cell{*jet::parseDate(m.time)}, jet::Cell{true},
                        std::int64_t{1}});
    return db;
}

// A window on a store of the test's choosing. Members are built in declaration order, so the
// environment and the recorder are in place before the constructor's body opens the window.
// Destruction runs in reverse: the window goes first, while its prefix and the recorder still
// stand.
struct Opened {
    explicit Opened(const jet::Database& db) {
        prefix.write(db);
        form = activatedForm();
    }
    NoOdbc odbc;
    StorePrefix prefix;
    BoxRecorder boxes;
    std::unique_ptr<TForm1> form;
};

QStringList columnTexts(const TForm1& form, int c) {
    QStringList out;
    for (int r = 0; r < form.MailGrid->model()->rowCount(); ++r)
        out << cell(form, r, c);
    return out;
}

// Clicks the middle of a column title, clear of the section's edges, where a press would begin a
// resize instead of a sort. A section at 120 that is 60 wide is clicked at x = 150, counted in the
// header's viewport.
void clickTitle(TForm1& form, int c) {
    QHeaderView* header = form.MailGrid->horizontalHeader();
    const int x = header->sectionViewportPosition(c) + header->sectionSize(c) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

// The regions a widget was asked to paint.
class PaintRegions : public QObject {
  public:
    // The widget is only watched, not owned, and the destructor still calls it to remove the
    // filter, so it has to outlive this object.
    explicit PaintRegions(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~PaintRegions() override { widget_->removeEventFilter(this); }
    QRegion painted;
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }

  private:
    QWidget* widget_;
};

std::int64_t currentDataNo(const TForm1& form) {
    return form.MailQuery.fieldAsInteger("DataNo");
}

}  // namespace

// Each test builds its own prefix and window, so a column width or sort order left by one cannot
// reach the next.
class GridTest : public QObject {
    Q_OBJECT
  private slots:
    void datesFitTheirColumn();
    void cutCellsShowTheirWholeTextAsTooltip();
    void lastColumnReachesTheGridsEdge();
    void unreadMessagesAreBold();
    void titleClicksSortThenReverseThenRestore_data();
    void titleClicksSortThenReverseThenRestore();
    void sortingKeepsTheCurrentMessageNavigatorAndCounts();
    void sortOutlivesAFolderChangeAndStaysConsistent();
    void equalValuesKeepTheStoresOrder();
    void aMoveRepaintsOnlyTheRowsThatChange_data();
    void aMoveRepaintsOnlyTheRowsThatChange();
    void scrollBarRepaintsOnlyWhenItsSliderMoves();
};

void GridTest::datesFitTheirColumn() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    QVERIFY(form.MailGrid->columnWidth(1) >= 100);
    for (int r = 0; r < form.MailGrid->model()->rowCount(); ++r)
        QVERIFY2(!form.MailGrid->isCut(form.MailGrid->model()->index(r, 1)),
                 qPrintable(cell(form, r, 1)));
}

void GridTest::cutCellsShowTheirWholeTextAsTooltip() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    form.MailGrid->horizontalHeader()->resizeSection(0, 30);
    const QModelIndex subject = form.MailGrid->model()->index(2, 0);
    const QModelIndex isRead = form.MailGrid->model()->index(2, 4);
    QVERIFY(form.MailGrid->isCut(subject));
    QVERIFY(!form.MailGrid->isCut(isRead));
    const QPoint at = form.MailGrid->visualRect(subject).center();
    // The help event is sent directly instead of resting the mouse, so no tooltip delay is
    // involved. It carries the point in the viewport's coordinates and in global ones.
    QHelpEvent help(QEvent::ToolTip, at, form.MailGrid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form.MailGrid->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), subject.data().toString());
    QToolTip::hideText();
}

// No store is written here, so this holds for a grid without one. Four columns of 60 pixels take
// 240, and the fifth must take the rest: its left edge plus its width equals the viewport's width.
void GridTest::lastColumnReachesTheGridsEdge() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    auto form = activatedForm();
    QHeaderView* header = form->MailGrid->horizontalHeader();
    for (int c = 0; c < 4; ++c)
        header->resizeSection(c, 60);
    QTRY_COMPARE(header->sectionViewportPosition(4) + header->sectionSize(4),
                 form->MailGrid->viewport()->width());
}

// Column 4 tells read from unread. A missing font role counts as not bold, so read rows may leave
// it out. For unread rows the family is compared too, because a bold font not derived from the
// grid's could change the typeface.
void GridTest::unreadMessagesAreBold() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    const QAbstractItemModel* model = form.MailGrid->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const bool unread = cell(form, r, 4) == QStringLiteral("False");
        for (int c = 0; c < model->columnCount(); ++c) {
            const QVariant font = model->index(r, c).data(Qt::FontRole);
            QCOMPARE(font.isValid() && font.value<QFont>().bold(), unread);
            if (unread)
                QCOMPARE(font.value<QFont>().family(), form.MailGrid->font().family());
        }
    }
    // cell() gives an empty string for an index that does not exist, so this fails if the grid has
    // no rows and the loop above has checked nothing.
    QCOMPARE(cell(form, 0, 4).isEmpty(), false);
}

void GridTest::titleClicksSortThenReverseThenRestore_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("subjects");
    // ASCII letters without regard to case, the rest in code page 932 order; "APPLE" and
    // "apple" are equal and keep the store's order (newest first).
    const QStringList bySubject{"APPLE",
                                "apple",
                                "Banana",
                                "Re: 見積書の件",
                                "ご注文の確認",
                                "センターからの連絡",
                                "①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内",
                                "会議のお知らせ",
                                "送信控え：打ち合わせ",
                                "配信停止のお知らせ"};
    // Not the plain mirror of bySubject: the two equal subjects stay as APPLE, apple here as well,
    // because a descending sort turns round the comparison and not the finished list.
    QStringList reversed{"配信停止のお知らせ",
                         "送信控え：打ち合わせ",
                         "会議のお知らせ",
                         "①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内",
                         "センターからの連絡",
                         "ご注文の確認",
                         "Re: 見積書の件",
                         "Banana",
                         "APPLE",
                         "apple"};
    QTest::newRow("subject") << 0 << 1 << bySubject;
    QTest::newRow("subject, again: the other way") << 0 << 2 << reversed;
    // Dates by value, the two messages of one time in the store's order.
    QTest::newRow("date") << 1 << 1
                          << QStringList{"apple",
                                         "APPLE",
                                         "Banana",
                                         "①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内",
                                         "センターからの連絡",
                                         "配信停止のお知らせ",
                                         "会議のお知らせ",
                                         "Re: 見積書の件",
                                         "{newest}",
                                         "{newest}"};
}

// Takes the store's order from the grid before the first click, as the reference both for the
// placeholders and for the third click, which must undo the sort.
void GridTest::titleClicksSortThenReverseThenRestore() {
    QFETCH(int, column);
    QFETCH(int, clicks);
    QFETCH(QStringList, subjects);
    Opened o(storeWithLatinSubjects());
    TForm1& form = *o.form;
    const QStringList storeOrder = columnTexts(form, 0);
    for (int i = 0; i < clicks; ++i)
        clickTitle(form, column);
    QStringList shown = columnTexts(form, 0);
    // Placeholders stand at the end of the list and take the first subjects of the store's order.
    // With ten subjects, i = 8 gives storeOrder[0] and i = 9 gives storeOrder[1], so equal dates
    // are not turned round.
    for (qsizetype i = 0; i < subjects.size(); ++i)
        if (subjects[i] == QStringLiteral("{newest}"))
            subjects[i] = storeOrder[i - subjects.size() + 2];
    QCOMPARE(shown, subjects);
    QCOMPARE(form.MailGrid->horizontalHeader()->sortIndicatorSection(), column);
    // Clicked until the third time: back to the store's order, newest first.
    for (int i = clicks; i < 3; ++i)
        clickTitle(form, column);
    QCOMPARE(columnTexts(form, 0), storeOrder);
    QVERIFY(!form.MailGrid->horizontalHeader()->isSortIndicatorShown());
}

// Sorting rearranges only the view. The query must keep its record, and its data source must
// report neither an opening nor a move, while the grid's current index goes to wherever message
// 101 now stands.
void GridTest::sortingKeepsTheCurrentMessageNavigatorAndCounts() {
    Opened o(storeWithLatinSubjects());
    TForm1& form = *o.form;
    selectMessage(form, 101);
    const QString counts = form.NMailsLabel->text();
    const std::int64_t queryRow = form.MailQuery.recNo();
    // Counting starts after selectMessage(), whose own move would otherwise be included.
    OpenCounter mails(form.MailDataSource);
    clickTitle(form, 0);
    QCOMPARE(currentDataNo(form), 101);
    QCOMPARE(form.MailQuery.recNo(), queryRow);
    QCOMPARE(mails.opens + mails.moves, 0);
    const int row = form.MailGrid->currentIndex().row();
    QCOMPARE(cell(form, row, 0), QStringLiteral("会議のお知らせ"));
    QCOMPARE(form.MailGrid->model()->headerData(row, Qt::Vertical).toString(), QStringLiteral("▶"));
    QCOMPARE(form.NMailsLabel->text(), counts);
    // A click on a sorted row makes that message current.
    const QRect first = form.MailGrid->visualRect(form.MailGrid->model()->index(0, 0));
    QTest::mouseClick(form.MailGrid->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(currentDataNo(form), 109);  // "APPLE"
    QVERIFY(form.MailTextRichEdit->isVisible());
    // The navigator still moves through the store's order.
    form.MailNavigator->button(app::DataNavigator::First)->click();
    // Record 0 of the query is the newest message, which the subject sort has put further down the
    // grid; viewRow() turns the query's row into the row on screen.
    QCOMPARE(form.MailQuery.recNo(), 0);
    QCOMPARE(form.MailGrid->currentIndex().row(), form.MailGrid->gridModel()->viewRow(0));
}

// The window is built by hand because the model tester must be attached before show(). From then
// on it checks the model as its signals arrive, through activation, both folder changes and the
// sorts.
void GridTest::sortOutlivesAFolderChangeAndStaysConsistent() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeWithLatinSubjects());
    TForm1 form;
    QAbstractItemModelTester tester(form.MailGrid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_VERIFY(form.activated());
    clickTitle(form, 0);
    // Leaving the folder and coming back replaces the rows twice. The title is not clicked again,
    // so APPLE on top shows that the sort was applied anew.
    chooseFolder(form, QStringLiteral("送信箱"));
    chooseFolder(form, QStringLiteral("受信箱"));
    QCOMPARE(cell(form, 0, 0), QStringLiteral("APPLE"));
    clickTitle(form, 1);
    form.MailNavigator->button(app::DataNavigator::Last)->click();
    QCOMPARE(cell(form, form.MailGrid->currentIndex().row(), 0),
             QStringLiteral("apple"));  // the oldest, the last in the store's order
}

// The date rises with i, so the store lists the forty as 1039 down to 1000. A stable sort keeps
// that sequence in both directions; merely reversing the ascending result for the second click
// would start with 1000 and fail.
void GridTest::equalValuesKeepTheStoresOrder() {
    // Enough rows that an unstable sort would mix them: forty messages of two subjects that
    // differ in case only, newest first in the store's order.
    jet::Database db = storeAt();
    auto& rows = testsupport::findTable(db, "DataTBL")->rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({std::int64_t{1000 + i}, std::int64_t{23},
                        std::string(i % 2 ? "same" : "SAME"), std::string("u"), std::string("User"),
                        jet::Cell{jet::makeDate(2023, 1, 1, 0, i)}, jet::Cell{true},
                        std::int64_t{1}});
    Opened o(db);
    TForm1& form = *o.form;
    const auto& result = form.MailQuery.result();
    std::vector<std::int64_t> storeOrder;  // the forty, as the store lists them
    for (const auto& row : result.rows)
        if (row.at(0).toInteger() >= 1000)
            storeOrder.push_back(row.at(0).toInteger());
    QCOMPARE(storeOrder.size(), std::size_t{40});
    for (int clicks : {1, 2}) {
        clickTitle(form, 0);
        std::vector<std::int64_t> sorted;
        for (int r = 0; r < form.MailGrid->model()->rowCount(); ++r) {
            // The subjects cannot tell the forty apart, so each shown row is traced back to its
            // result row and its DataNo is compared instead.
            const int resultRow = form.MailGrid->gridModel()->resultRow(r);
            const std::int64_t no =
                result.rows[static_cast<std::size_t>(resultRow)].at(0).toInteger();
            if (no >= 1000)
                sorted.push_back(no);
        }
        QVERIFY2(sorted == storeOrder, clicks == 1 ? "ascending" : "descending");
    }
}

void GridTest::aMoveRepaintsOnlyTheRowsThatChange_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("the query moves") << false;
    QTest::newRow("Down in the grid") << true;
}

// Moves the current row from 1 to 2 by either route, from the query to the grid or from the grid
// to the query, and records what four widgets paint on the way.
void GridTest::aMoveRepaintsOnlyTheRowsThatChange() {
    QFETCH(bool, byKey);
    Opened o(storeAt());
    TForm1& form = *o.form;
    app::DataGrid* grid = form.MailGrid;
    QVERIFY(grid->model()->rowCount() >= 4);
    form.MailQuery.moveTo(1);
    // Whatever the window still has to paint is painted before the move.
    QTest::qWait(50);
    // The column titles show nothing of the current row: they stay as they are.
    QHeaderView* titles = grid->horizontalHeader();
    // Grabbed before the filters are installed and again only after the counts are compared,
    // because a grab paints the widget and would be counted.
    const QImage titlesBefore = titles->grab().toImage();
    PaintRegions rows(grid->viewport());
    PaintRegions marker(grid->verticalHeader()->viewport());
    PaintRegions bar(grid->verticalScrollBar());
    PaintRegions titlesPainted(titles->viewport());
    if (byKey)
        QTest::keyClick(grid, Qt::Key_Down);
    else
        form.MailQuery.moveTo(2);
    QTest::qWait(50);
    QCOMPARE(form.MailQuery.recNo(), 2);
    QCOMPARE(grid->model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("▶"));
    QCOMPARE(grid->model()->headerData(1, Qt::Vertical).toString(), QString());

    // The rows the move leaves and enters, across the grid; the whole grid is more.
    const auto rowRect = [&](QWidget* w, int r) {
        return QRect(0, grid->rowViewportPosition(r), w->width(), grid->rowHeight(r));
    };
    const QRegion changed = QRegion(rowRect(grid->viewport(), 1)) + rowRect(grid->viewport(), 2);
    QVERIFY(rows.paints > 0);
    QVERIFY2((rows.painted - changed).isEmpty(), "painted beyond the two rows");
    QVERIFY(changed.contains(rowRect(grid->viewport(), 2)));
    QWidget* header = grid->verticalHeader()->viewport();
    // QRegion::contains() with a rectangle is true for any overlap, so this asks that both marker
    // rows were reached; the check after it keeps the painting from going further.
    for (int r : {1, 2})
        QVERIFY2(marker.painted.contains(rowRect(header, r)), "the marker's rows not repainted");
    QVERIFY2((marker.painted - (QRegion(rowRect(header, 1)) + rowRect(header, 2))).isEmpty(),
             "the header painted beyond the two rows");
    QCOMPARE(bar.paints, 0);
    QCOMPARE(titlesPainted.paints, 0);
    QCOMPARE(titles->grab().toImage(), titlesBefore);
}

QTEST_MAIN(GridTest)
void GridTest::scrollBarRepaintsOnlyWhenItsSliderMoves() {
    Opened o(storeAt());
    TForm1& form = *o.form;
    QScrollBar* bar = form.MailGrid->verticalScrollBar();
    // A plain scroll bar of the same window, size and range beside it.
    QScrollBar plain(Qt::Vertical, &form);
    plain.resize(bar->size());
    for (QScrollBar* b : {bar, &plain}) {
        // The range comes first, since setValue() clamps to it and 5,000 would not survive the
        // range of a grid with few rows.
        b->setRange(0, 10'000);
        b->setPageStep(8);
        b->setValue(5'000);
    }
    QTest::qWait(50);
    PaintRegions painted(bar);
    // Steps that leave the slider on its pixels, a jump, the ends, and back.
    const int values[] = {5'001, 5'002, 5'010, 5'004, 7'500, 7'501, 10'000, 9'999, 0, 1, 0};
    int moved = 0;
    for (const int value : values) {
        const int before = painted.paints;
        plain.setValue(value);
        bar->setValue(value);
        // Delivers the pending paint before the count is read. The grab that follows paints as
        // well, but the next round takes its own starting count, so grabs never add to moved.
        QApplication::processEvents();
        moved += painted.paints > before;
        // (A grab paints the bar too.)
        QCOMPARE(bar->grab().toImage(), plain.grab().toImage());
    }
    // Repainted for the jump, each end reached or left and the way back, not for the steps.
    QCOMPARE(moved, 6);
}

#include "grid_test.moc"
