// Edit > Find in Mail Store in the window: the menu item, the index's progress bar in the
// status bar, the result list, and a chosen result made current as a choice by hand does.
#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <filesystem>

#include "../../app/form_harness.h"
#include "app/find_dialog.h"
#include "app/find_in_store.h"
#include "app/search_indexer.h"

using namespace apptest;

namespace {

// Runs the mail store search on a real main form and compares what the user would see with the
// rows of a small store. Opened writes the store, activates the form and takes its FindInStore
// child; search() opens the dialog, waits for the indexer and presses Return, and found() then
// reads the result model. Message numbers tie the result list to the form's MailQuery and grid.
// The member order of Opened matters, since the cache directory and environment must be in place
// before the form exists.
struct Opened {
    explicit Opened() {
        prefix.write(storeAt(4.9));
        form = activatedForm();
        find = form->findChild<app::FindInStore*>(QStringLiteral("FindInStore"));
    }
    testsupport::TempDir cache;
    testsupport::ScopedEnv xdg{"XDG_CACHE_HOME", cache.path()};
    NoOdbc odbc;
    StorePrefix prefix;
    BoxRecorder boxes;
    std::unique_ptr<TForm1> form;
    app::FindInStore* find = nullptr;

    bool indexExists() const {
        return std::filesystem::exists(std::filesystem::path(cache.path()) / "orvane-viewer");
    }
    // Opens the dialog, waits for the index and searches.
    app::FindInStoreDialog* search(const QString& text) {
        QSignalSpy done(find->indexer(), &app::SearchIndexer::finished);
        // A second search with the index built skips the action and types into the same dialog, so
        // a pointer from an earlier call stays usable.
        if (!find->dialog() || find->indexer()->running())
            find->miEFindInStore->trigger();
        // QSignalSpy::wait() waits for a new signal, so running() is asked first: a build that has
        // already ended would otherwise cost the full 20 seconds. A timeout only warns, and the
        // caller's comparisons decide the test.
        if (find->indexer()->running() && !done.wait(20000))
            qWarning("the index was not built");
        app::FindInStoreDialog* dialog = find->dialog();
        dialog->SearchEdit->setText(text);
        QTest::keyClick(dialog->SearchEdit, Qt::Key_Return);
        return dialog;
    }
};

QList<qint64> found(const app::FindInStoreDialog* dialog) {
    QList<qint64> out;
    for (int r = 0; r < dialog->results()->rowCount(); ++r)
        out << dialog->results()->hit(r).dataNo;
    return out;
}

std::int64_t currentDataNo(const TForm1& form) {
    return form.MailQuery.fieldAsInteger("DataNo");
}

}  // namespace

class FindInStoreWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void menuItemAndStatusBarPlace();
    void aSessionThatNeverSearchesWritesNoIndex();
    void findsInEveryFolderOfTheCabinet();
    void choosingAResultTakesTheStepsOfAChoiceByHand();
    void aSearchDuringTheBuildSaysSo();
};

void FindInStoreWindowTest::menuItemAndStatusBarPlace() {
    Opened o;
    QMenu* edit = o.form->findChild<QMenu*>(QStringLiteral("miEdit"));
    QVERIFY(edit);
    const auto actions = o.form->MainMenu1->actions();
    // Edit has to stand directly before View: with Edit at 1, View must be at 2.
    QCOMPARE(actions.indexOf(edit->menuAction()) + 1,
             actions.indexOf(o.form->miView->menuAction()));
    QCOMPARE(o.find->miEFindInStore->text(), QStringLiteral("Find in Mail Store…"));
    QCOMPARE(o.find->miEFindInStore->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    // Taken before the build, to show below that progress goes to the bar and leaves the status
    // text alone.
    const QString status = o.form->statusText();

    QSignalSpy done(o.find->indexer(), &app::SearchIndexer::finished);
    QTest::keySequence(o.form.get(), QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    QVERIFY(o.find->dialog() && o.find->dialog()->isVisible());
    // The build may have ended while the key events were handled, so a signal already counted is
    // accepted before waiting.
    QVERIFY(done.count() > 0 || done.wait(20000));
    QCOMPARE(o.form->statusText(), status);
    // The bar sits at the right end, after the status line, and hides when the work is done.
    QProgressBar* bar = o.find->SearchIndexProgress;
    QCOMPARE(bar->parentWidget(), o.form->StatusBar1);
    QVERIFY(!bar->isVisible());
    // The work is over and the bar hidden, so it is shown by hand, and a pass of the event loop
    // lets the layout place it before its geometry is read.
    bar->show();
    QTest::qWait(0);
    QVERIFY(bar->geometry().left() >= o.form->StatusLine->geometry().right());
    QVERIFY(bar->height() <= 12);
}

void FindInStoreWindowTest::aSessionThatNeverSearchesWritesNoIndex() {
    Opened o;
    // Without a connected store the missing index would prove nothing.
    QVERIFY(o.form->CabDataDatabase.connected());
    QTest::qWait(50);
    QVERIFY(!o.find->indexer()->running());
    QVERIFY(!o.indexExists());
}

void FindInStoreWindowTest::findsInEveryFolderOfTheCabinet() {
    Opened o;
    app::FindInStoreDialog* dialog = o.search(QStringLiteral("本文"));
    // The texts of 201 (送信箱) and 301 (連絡) say 本文; 601 does too, but its folder is in
    // another cabinet. Newest first.
    QCOMPARE(found(dialog), (QList<qint64>{201, 301}));
    // Stays attached to the model for the rest of the test, so the later searches are checked for
    // consistent model signals too.
    QAbstractItemModelTester tester(dialog->results(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex text = dialog->results()->index(1, app::SearchResultModel::TextColumn);
    const QString excerpt = text.data().toString();
    const auto marks = text.data(app::SearchResultModel::MarksRole).toList();
    QCOMPARE(marks.size(), 1);
    // A mark is a point holding start and end, the end excluded: (3, 5) gives mid(3, 2), two
    // characters.
    const QPoint m = marks[0].toPoint();
    QCOMPARE(excerpt.mid(m.x(), m.y() - m.x()), QStringLiteral("本文"));
    QCOMPARE(dialog->results()->index(1, app::SearchResultModel::FolderColumn).data().toString(),
             QStringLiteral("連絡"));

    // Half-width and full-width katakana must find the same message, though the first text is five
    // characters long and the second four.
    QCOMPARE(found(o.search(QStringLiteral("ｼｮｯﾌﾟ"))), (QList<qint64>{107}));
    QCOMPARE(found(o.search(QStringLiteral("ショップ"))), (QList<qint64>{107}));
    QCOMPARE(found(o.search(QStringLiteral("他キャビネット"))), QList<qint64>{});
    QCOMPARE(found(o.search(QStringLiteral("before:2024-13-01"))), QList<qint64>{});
    QVERIFY(dialog->SearchStatus->text().contains(QStringLiteral("YYYY-MM-DD")));
}

void FindInStoreWindowTest::choosingAResultTakesTheStepsOfAChoiceByHand() {
    Opened o;
    QCOMPARE(o.form->FolderDBLookupComboBox->keyValue(), QStringLiteral("受信箱"));
    app::FindInStoreDialog* dialog = o.search(QStringLiteral("連絡フォルダ"));
    QCOMPARE(found(dialog), (QList<qint64>{301}));
    {
        // Counts from here on, so only the choice is measured: changing the folder opens the mails
        // once, and finding the row must not open them again.
        OpenCounter mails(o.form->MailDataSource);
        QTest::keyClick(dialog->ResultList, Qt::Key_Return);
        QCOMPARE(o.form->FolderDBLookupComboBox->keyValue(), QStringLiteral("連絡"));
        QCOMPARE(o.form->FolderDBLookupComboBox->currentText(), QStringLiteral("連絡"));
        QCOMPARE(mails.opens, 1);
        QCOMPARE(currentDataNo(*o.form), 301);
        QCOMPARE(o.form->NMailsLabel->text(),
                 QStringLiteral("Total messages: 1    Unread messages: 1"));
        QVERIFY(
            o.form->MailTextRichEdit->toPlainText().contains(QStringLiteral("連絡フォルダの本文")));
    }
    // A hit in the folder shown already: the box does nothing, the grid moves to the row.
    o.form->FolderDBLookupComboBox->setKeyValue(QStringLiteral("受信箱"));
    dialog = o.search(QStringLiteral("ｼｮｯﾌﾟ"));
    OpenCounter mails(o.form->MailDataSource);
    dialog->GoButton->click();
    QCOMPARE(mails.opens, 0);
    QCOMPARE(mails.moves, 1);
    QCOMPARE(currentDataNo(*o.form), 107);
    QCOMPARE(o.form->MailGrid->currentIndex().row(), rowOfDataNo(*o.form, 107));
    QVERIFY(o.boxes.boxes.empty());
}

void FindInStoreWindowTest::aSearchDuringTheBuildSaysSo() {
    search::Hit hit;
    hit.dataNo = 5;
    hit.folderName = "受信箱";
    app::FindInStoreDialog dialog(
        [&](const search::Query&) {
            search::SearchResult r;
            r.hits = {hit};
            // More found than listed, and incomplete, so that one search brings out both parts of
            // the status text.
            r.total = 5000;
            r.complete = false;
            return r;
        },
        [](const search::Hit&) { return std::string("text"); },
        [](const search::Hit&) { return QString(); });
    dialog.setIndexProgress(300, 1200);
    dialog.SearchEdit->setText(QStringLiteral("会議"));
    dialog.runSearch();
    QCOMPARE(dialog.results()->rowCount(), 1);
    const QString status = dialog.SearchStatus->text();
    QVERIFY2(status.contains(QStringLiteral("still being built (300 of 1200")), qPrintable(status));
    // 5000 is the total, 1 the number of hits handed over.
    QVERIFY2(status.startsWith(QStringLiteral("5000 messages found. The newest 1 are listed.")),
             qPrintable(status));
}

QTEST_MAIN(FindInStoreWindowTest)
#include "find_in_store_window.moc"
