// Opening a mail store by hand: the command line's store, File > Open Mail Store... and Recent
// Stores.
#include <QMenu>
#include <QTest>

#include "form_harness.h"

using namespace apptest;

namespace {

// A store file outside the prefix, its inbox's newest message retitled so that it tells itself
// apart from the registry's store.
struct OtherStore {
    // Both members are initialised before this body runs, so path is ready when the database is
    // written. The change is made to the in-memory database first, since writeDatabase takes it as
    // it stands at the call.
    OtherStore() {
        jet::Database db = storeAt(5.0);
        // The loop needs a reference: with a copied row the new title would never reach db. Column
        // 0 holds the number compared with 201, column 2 the title.
        for (auto& row : testsupport::findTable(db, "DataTBL")->rows)
            if (isInteger(row.at(0), 201))
                row.at(2) = std::string("別のストアのメール");
        jet::writeDatabase(db, path);
    }
    // Must stay declared before path, whose initialiser calls dir.file().
    testsupport::TempDir dir;
    std::string path = dir.file("other.mdb");
    QString qpath() const { return QString::fromStdString(path); }
};

// Answers the file dialog with a path and records what it was asked.
class ChooserStub {
  public:
    // Installs the stub and keeps the chooser it replaces. The lambda holds this, so the object
    // must stay where it is for as long as the stub is installed.
    explicit ChooserStub(QString answer) : answer_(std::move(answer)) {
        previous_ = app::setFileChooser([this](QWidget*, const app::FileRequest& request) {
            requests.push_back(request);
            return answer_;
        });
    }
    // Puts the earlier chooser back, so a test that leaves early on a failed check does not pass
    // its stub on to the next test.
    ~ChooserStub() { app::setFileChooser(std::move(previous_)); }
    // A copy would restore the chooser a second time, and the installed lambda would still record
    // into the first object.
    ChooserStub(const ChooserStub&) = delete;
    ChooserStub& operator=(const ChooserStub&) = delete;
    std::vector<app::FileRequest> requests;

  private:
    QString answer_;
    app::FileChooser previous_;
};

// Reads the path kept as each action's data, not its visible label, in menu order.
QStringList recentItems(const TForm1& form) {
    QStringList out;
    for (QAction* a : form.miFRecent->actions())
        out << a->data().toString();
    return out;
}

}  // namespace

// Each test has NoOdbc and a prefix of its own, then drives the window through StorePath or the
// menu actions. The dialog is answered by ChooserStub, so no real one appears, and the results are
// read from the status line, queries, grid and recent list.
class OpenStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void storeGivenAtStartIsOpenedDirectly_data();
    void storeGivenAtStartIsOpenedDirectly();
    void fileOpenReplacesTheStoreAndRecentStoresGoBack();
    void aStoreThatDoesNotOpenSaysWhy();
    void cancellingTheDialogChangesNothing();
};

void OpenStoreTest::storeGivenAtStartIsOpenedDirectly_data() {
    QTest::addColumn<bool>("windowsPath");
    QTest::newRow("host path") << false;
    QTest::newRow("Windows path inside the prefix") << true;
}

void OpenStoreTest::storeGivenAtStartIsOpenedDirectly() {
    QFETCH(bool, windowsPath);
    const NoOdbc odbc;
    const StorePrefix prefix;  // the registry's store is not there
    OtherStore other;
    // Only the Windows path row needs a store inside the prefix. The host path row leaves the
    // prefix without one and opens the file of OtherStore.
    if (windowsPath)
        prefix.write(storeAt(5.0));
    const QString path = windowsPath ? QString::fromLatin1(kFilePath) : other.qpath();
    // The form is built by hand because StorePath must be set, and the recorder attached, before
    // the first show.
    auto form = std::make_unique<TForm1>();
    form->StorePath = path;
    PaintRecorder painted(form->StatusLine);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTRY_VERIFY(form->activated());
    const QString connecting = QStringLiteral("Connecting database: ") + path + "...";
    // Exactly three texts: a fourth would mean that another store was tried before or after the
    // given one.
    QCOMPARE(painted.texts,
             (QStringList{QString(), connecting, connecting + " The DB version is 5."}));
    QVERIFY(form->CabDataDatabase.connected());
    // An empty DBDir shows that the directory in the registry was not taken over.
    QVERIFY(form->DBDir.empty());
    QCOMPARE(form->FolderDBLookupComboBox->currentText(), QStringLiteral("受信箱"));
    QCOMPARE(form->MailGrid->model()->rowCount(), 7);
    QCOMPARE(form->storeName(), path);
    QCOMPARE(form->recentStores(), QStringList{path});
}

void OpenStoreTest::fileOpenReplacesTheStoreAndRecentStoresGoBack() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    OtherStore other;
    const BoxRecorder boxes;
    auto form = activatedForm();
    // Leaves the folder the window starts on, so that the return to this store can show whether
    // its folder was remembered.
    chooseFolder(*form, QStringLiteral("連絡"));
    const QString registryStore = form->storeName();
    QCOMPARE(registryStore, QString::fromLatin1(kFilePath));

    ChooserStub chooser(other.qpath());
    QCOMPARE(form->miFOpen->shortcut(), QKeySequence(QKeySequence::Open));
    form->miFOpen->trigger();
    QCOMPARE(chooser.requests.size(), std::size_t{1});
    // The dialog starts at the prefix's drive C, given as a host path.
    QCOMPARE(chooser.requests[0].directory,
             QString::fromStdString(prefix.prefix().path()) + "/drive_c");
    QVERIFY(chooser.requests[0].filter.contains(QStringLiteral("*.mdb")));
    QVERIFY(!chooser.requests[0].save);

    QCOMPARE(form->statusText(),
             QStringLiteral("Connecting database: ") + other.qpath() + "... The DB version is 5.");
    QCOMPARE(form->DBVersion, 5.0);
    QCOMPARE(form->FolderDBLookupComboBox->currentText(), QStringLiteral("受信箱"));
    // All four queries must be running again on the new store, not just the one behind the folder
    // list.
    for (const store::Query* q :
         {&form->FolderQuery, &form->MailQuery, &form->MailQuery2, &form->TextQuery})
        QVERIFY(q->active());
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("Total messages: 7    Unread messages: 3"));
    // The retitled message proves that the rows come from the other file, since both stores give
    // the same counts in the label.
    chooseFolder(*form, QStringLiteral("送信箱"));
    QCOMPARE(cell(*form, 0, 0), QStringLiteral("別のストアのメール"));
    // The store opened last comes first, which puts the registry's store at index 1 for the
    // trigger below.
    QCOMPARE(recentItems(*form), (QStringList{other.qpath(), registryStore}));

    // Back to the registry's store through Recent Stores: its folder comes back too.
    form->miFRecent->actions().at(1)->trigger();
    QCOMPARE(form->storeName(), registryStore);
    QCOMPARE(form->FolderDBLookupComboBox->currentText(), QStringLiteral("連絡"));
    QCOMPARE(cell(*form, 0, 0), QStringLiteral("連絡フォルダのメール"));
    // Reopening moves a store to the front and adds no second entry: the list still holds two
    // paths, now swapped.
    QCOMPARE(recentItems(*form), (QStringList{registryStore, other.qpath()}));
    QVERIFY(boxes.boxes.empty());
}

// Starts from a working store, so the checks also show that nothing of it stays on screen once the
// next one fails to open.
void OpenStoreTest::aStoreThatDoesNotOpenSaysWhy() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    const BoxRecorder boxes;
    auto form = activatedForm();
    ChooserStub chooser(QStringLiteral("/no/such/store.mdb"));
    // Two warnings are announced because two attempts fail, first the file and then the data
    // source. The test fails if either one is not logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("store.mdb")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OrvaneCabData")));
    form->miFOpen->trigger();
    QCOMPARE(form->statusText(),
             QStringLiteral(
                 "Cannot connect to OrvaneCabData. Create ODBC DSN named \"OrvaneCabData\"."));
    // The earlier connection is gone as well: a failed open does not fall back to the store that
    // was open before.
    QVERIFY(!form->CabDataDatabase.connected());
    QVERIFY(!form->FolderQuery.active());
    QCOMPARE(form->MailGrid->model()->rowCount(), 0);
    QCOMPARE(form->FolderDBLookupComboBox->count(), 0);
    // The label returns to its text without counts, where "Total messages: 0" would suggest an
    // empty folder.
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("Number of Messages"));
    // The status line names only the data source tried last, so the pane has to name the file that
    // was chosen.
    const QString said = form->MailTextRichEdit->toPlainText();
    QVERIFY2(said.contains(QStringLiteral("/no/such/store.mdb")), qPrintable(said));
    QVERIFY(form->MailTextRichEdit->isVisible());
    QVERIFY(boxes.boxes.empty());
    // Only the store that opened is listed; the failed path must not enter the recent list.
    QCOMPARE(recentItems(*form), QStringList{QString::fromLatin1(kFilePath)});
}

void OpenStoreTest::cancellingTheDialogChangesNothing() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    auto form = activatedForm();
    const QString status = form->statusText();
    // Attached after activation, so the opens and moves of the start are not counted.
    OpenCounter folders(form->FolderDataSource);
    // A null string is how the chooser reports a cancelled dialog.
    ChooserStub chooser{QString()};
    form->miFOpen->trigger();
    // Shows that the dialog was really asked; without this the checks below would also pass if the
    // action did nothing.
    QCOMPARE(chooser.requests.size(), std::size_t{1});
    QCOMPARE(form->statusText(), status);
    // Neither count can be negative, so a sum of 0 means no reopening and no move to another
    // folder.
    QCOMPARE(folders.opens + folders.moves, 0);
    QVERIFY(form->CabDataDatabase.connected());
}

QTEST_MAIN(OpenStoreTest)
#include "open_store_test.moc"
