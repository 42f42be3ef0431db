// The window on the ODBC data source OrvaneCabData (a SQLite file) when the mail store file
// cannot be used. Every test defines the data source the same way: unixODBC keeps what it read.
#include <QRegularExpression>
#include <QTest>

#include "form_harness.h"

using namespace apptest;

// Each test puts a SQLite copy of the fixture behind the data source, opens the window on a prefix
// without a store file, and checks what reaches the status line, lists and text pane. The first
// test runs once for each row of its _data slot.
class OdbcConnectionTest : public QObject {
    Q_OBJECT
  private slots:
    void statusLineTellsTheOdbcOutcome_data();
    void statusLineTellsTheOdbcOutcome();
    void listsAndTextsComeThroughTheDataSource();
};

namespace {

// OrvaneCabData on a SQLite copy of the fixture store.
struct OdbcStore {
    // The file name is the same for every test, so the definition unixODBC keeps stays true while
    // the file's content changes from test to test.
    explicit OdbcStore(const jet::Database& db) {
        const std::string file = testsupport::OdbcIni::sharedFile("cabdata.sqlite");
        testsupport::writeSqliteStore(file, db);
        ini.addSqliteDsn("OrvaneCabData", file);
    }
    testsupport::OdbcIni ini;
};

}  // namespace

void OdbcConnectionTest::statusLineTellsTheOdbcOutcome_data() {
    QTest::addColumn<bool>("registryValue");  // false: the key holds no DatabaseDir
    QTest::addColumn<double>("version");      // -1: no version table
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("painted");  // each text painted while the next step runs
    const QString odbc = QStringLiteral("Connecting database: ODBC DSN=OrvaneCabData...");
    // The paint order when a file is tried first: the empty line, the file attempt, its failure,
    // then the ODBC attempt.
    const QStringList fileFailed{
        QString(), QStringLiteral("Connecting database: C:\\ORVANE\\Data\\CABDATA.MDB..."),
        QStringLiteral("Cannot connect to CABDATA.MDB."), odbc};
    QTest::newRow("file missing, version 5")
        << true << 5.0 << odbc + " The DB version is 5."
        << fileFailed + QStringList{odbc + " The DB version is 5."};
    // Without a directory there is no file to try, so the ODBC attempt directly follows the empty
    // line.
    QTest::newRow("no registry value, version 4.9")
        << false << 4.9 << odbc + " The DB version is 4.9."
        << QStringList{QString(), odbc, odbc + " The DB version is 4.9."};
    // With no version to append, the last text stays the bare ODBC attempt, so the list ends there
    // and has no fifth entry.
    QTest::newRow("file missing, no version table") << true << -1.0 << odbc << fileFailed;
}

void OdbcConnectionTest::statusLineTellsTheOdbcOutcome() {
    QFETCH(bool, registryValue);
    QFETCH(double, version);
    QFETCH(QString, status);
    QFETCH(QStringList, painted);
    // A negative version becomes nullopt, so -1.0 asks for a store without a version, while 4.9 is
    // passed on as it is.
    const OdbcStore odbc(storeAt(version < 0 ? std::nullopt : std::optional(version)));
    jet::PrefixOptions options{"C:\\ORVANE\\Data"};
    options.writeValue = registryValue;
    const StorePrefix prefix(options);  // no store file written
    const BoxRecorder boxes;
    // Qt Test fails a test whose announced message never arrives, so the warning is announced only
    // for the rows that try a file.
    if (registryValue)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not exist")));
    QStringList paints;
    auto form = activatedFormPainting(paints);
    QCOMPARE(paints, painted);
    QCOMPARE(form->statusText(), status);
    // The tooltip has text exactly in the rows where a file attempt failed first.
    QCOMPARE(form->StatusLine->toolTip().isEmpty(), !registryValue);
    QCOMPARE(form->DBDir, registryValue ? std::string("C:\\ORVANE\\Data") : std::string());
    QCOMPARE(form->CabDataDatabase.driverName(), std::string("Microsoft Access Driver (*.mdb)"));
    QVERIFY(form->FolderQuery.active());
    QVERIFY(boxes.boxes.empty());
}

void OdbcConnectionTest::listsAndTextsComeThroughTheDataSource() {
    const OdbcStore odbc(storeAt(4.8));
    // No store is written into the prefix, so whatever the window shows came through ODBC.
    const StorePrefix prefix;
    const BoxRecorder boxes;
    auto form = activatedForm();
    QCOMPARE(form->FolderDBLookupComboBox->currentText(), QStringLiteral("受信箱"));
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("Total messages: 7    Unread messages: 3"));
    // Messages 103 and 101 have their texts in different tables, so the two selections cover both
    // EmRepTBL and EmRcvTextTBL.
    selectMessage(*form, 103);
    QVERIFY(
        form->TextDataRichEdit->toPlainText().contains(QStringLiteral("X-Stored-In: EmRepTBL\n")));
    selectMessage(*form, 101);
    QVERIFY(form->TextDataRichEdit->toPlainText().contains(
        QStringLiteral("X-Stored-In: EmRcvTextTBL\n")));
    QCOMPARE(cell(*form, rowOfDataNo(*form, 102), 4), QStringLiteral("True"));
    QVERIFY(boxes.boxes.empty());
}

QTEST_MAIN(OdbcConnectionTest)
#include "odbc_connection_test.moc"
