// What the status line shows after the window connected to the mail store (or failed to).
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>

#include "form_harness.h"

using namespace apptest;

namespace {

enum class Store { File, FileWithoutInfoTable, FileWithNullVersion, Missing };

}  // namespace

// The macro specialises a Qt template, so it must stand outside the unnamed namespace; without it
// Store could not be a test column.
Q_DECLARE_METATYPE(Store)

class ConnectionTest : public QObject {
    Q_OBJECT
  private slots:
    void statusLineTellsTheOutcome_data();
    void statusLineTellsTheOutcome();
    void exitClosesEveryQueryAndDisconnects();
    void registryValueOfAnotherTypeStopsBeforeConnecting();
    void missingFolderTableStopsTheActivationWithABox();
    void failureReasonsReachStandardErrorAndTheTooltip_data();
    void failureReasonsReachStandardErrorAndTheTooltip();
};

void ConnectionTest::statusLineTellsTheOutcome_data() {
    QTest::addColumn<Store>("store");
    QTest::addColumn<double>("version");
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("dbVersion");
    QTest::addColumn<bool>("listsOpen");
    // Each text painted while the next step runs, from the empty line of the first paint.
    QTest::addColumn<QStringList>("painted");
    const QString file = QStringLiteral("Connecting database: C:\\ORVANE\\Data\\CABDATA.MDB...");
    QTest::newRow("file, version 4.9")
        << Store::File << 4.9 << file + " The DB version is 4.9." << 4.9 << true
        << QStringList{QString(), file, file + " The DB version is 4.9."};
    QTest::newRow("file, version 5")
        << Store::File << 5.0 << file + " The DB version is 5." << 5.0 << true
        << QStringList{QString(), file, file + " The DB version is 5."};
    // Version 0 adds no version sentence, so the status stays at the connecting text and only two
    // texts are painted.
    QTest::newRow("file, version 0")
        << Store::File << 0.0 << file << 0.0 << true << QStringList{QString(), file};
    // A null version reads as 0 and gives the same result as the row above.
    QTest::newRow("file, null version")
        << Store::FileWithNullVersion << 0.0 << file << 0.0 << true << QStringList{QString(), file};
    // Without the table DBVersion ends at -1, which tells this case from a stored 0. The lists
    // open all the same, and the 0.0 in the version column is not used.
    QTest::newRow("file, no version table") << Store::FileWithoutInfoTable << 0.0 << file << -1.0
                                            << true << QStringList{QString(), file};
    const QString odbc = QStringLiteral("Connecting database: ODBC DSN=OrvaneCabData...");
    const QString failed = QStringLiteral("Cannot connect to OrvaneCabData.");
    // The file is tried first, then the data source, and each attempt paints its own failure. The
    // hint about creating the DSN is added to the last text, which makes six paints in all,
    // counting the empty one.
    QTest::newRow("no file, no data source")
        << Store::Missing << 0.0 << failed + " Create ODBC DSN named \"OrvaneCabData\"." << 0.0
        << false
        << QStringList{QString(), file,   QStringLiteral("Cannot connect to CABDATA.MDB."),
                       odbc,      failed, failed + " Create ODBC DSN named \"OrvaneCabData\"."};
}

void ConnectionTest::statusLineTellsTheOutcome() {
    QFETCH(Store, store);
    QFETCH(double, version);
    QFETCH(QString, status);
    QFETCH(double, dbVersion);
    QFETCH(bool, listsOpen);
    QFETCH(QStringList, painted);

    // Declared before the form, so these outlive it: locals are destroyed in reverse order.
    const NoOdbc odbc;
    const StorePrefix prefix;
    if (store != Store::Missing) {
        // An empty optional asks for a store without the version table; the other cases pass the
        // row's version, which the null case then overwrites.
        jet::Database db =
            storeAt(store == Store::FileWithoutInfoTable ? std::nullopt : std::optional(version));
        if (store == Store::FileWithNullVersion)
            testsupport::findTable(db, "DBInfoTBL")->rows.at(0).at(0) = std::monostate{};
        prefix.write(db);
    }
    const BoxRecorder boxes;
    if (store == Store::Missing) {
        // An expected message that never arrives fails the test, so these lines also demand one
        // warning for the file and one for the data source.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("CABDATA.MDB")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OrvaneCabData")));
    }
    QStringList paints;
    auto form = activatedFormPainting(paints);

    QCOMPARE(paints, painted);
    QCOMPARE(form->statusText(), status);
    QCOMPARE(form->DBVersion, dbVersion);
    // The four list queries are open exactly when a connection was made.
    QCOMPARE(form->FolderQuery.active(), listsOpen);
    QCOMPARE(form->MailQuery.active(), listsOpen);
    QCOMPARE(form->MailQuery2.active(), listsOpen);
    QCOMPARE(form->TextQuery.active(), listsOpen);
    // The version query is closed again in every row, including those where it delivered a
    // version.
    QVERIFY(!form->DBInfoQuery.active());
    // A failed connection is told in the status line alone, without a box.
    QVERIFY(boxes.boxes.empty());
}

void ConnectionTest::exitClosesEveryQueryAndDisconnects() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    auto form = activatedForm();
    // Makes sure there is a connection to close; otherwise the checks after the click would pass
    // on a form that never connected.
    QVERIFY(form->CabDataDatabase.connected());
    form->ExitButton->click();
    QVERIFY(!form->isVisible());
    QVERIFY(!form->CabDataDatabase.connected());
    for (const store::Query* q :
         {&form->FolderQuery, &form->MailQuery, &form->MailQuery2, &form->TextQuery})
        QVERIFY(!q->active());
}

void ConnectionTest::registryValueOfAnotherTypeStopsBeforeConnecting() {
    const NoOdbc odbc;
    // The value is a DWORD instead of a string. A good store is written as well, so only the
    // value's type can be what stops the connection.
    const StorePrefix prefix(jet::PrefixOptions{"42", jet::RegType::Dword});
    prefix.write(storeAt());
    const BoxRecorder boxes;
    auto form = activatedForm();
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY2(boxes.boxes.front().text.contains(QStringLiteral("DatabaseDir")),
             qPrintable(boxes.boxes.front().text));
    QCOMPARE(boxes.boxes.front().icon, QMessageBox::Critical);
    // Still empty: the sequence stopped before it showed even the connecting text.
    QCOMPARE(form->statusText(), QString());
    QVERIFY(!form->CabDataDatabase.connected());
    QVERIFY(form->DBDir.empty());
}

void ConnectionTest::missingFolderTableStopsTheActivationWithABox() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    jet::Database db = storeAt(5.0);
    // Only the folder table goes, so connecting and reading the version still succeed and the
    // failure comes when the lists are opened.
    dropTable(db, "FolderTBL");
    prefix.write(db);
    const BoxRecorder boxes;
    auto form = activatedForm();
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY2(boxes.boxes.front().text.contains(QStringLiteral("FolderTBL")),
             qPrintable(boxes.boxes.front().text));
    // The status keeps the last text reached before the error; the box alone reports the missing
    // table.
    QCOMPARE(form->statusText(),
             QStringLiteral(
                 "Connecting database: C:\\ORVANE\\Data\\CABDATA.MDB... The DB version is 5."));
    QVERIFY(!form->FolderQuery.active());
    QVERIFY(!form->MailQuery.active());
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("Number of Messages"));
    // The sequence does not run again on a later activation.
    form->HeaderLevel = 0;
    // sendEvent delivers at once, so the checks below already see its effect. The table is still
    // missing, so a second run would add a second box as well as change HeaderLevel.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(form.get(), &activate);
    QCOMPARE(form->HeaderLevel, 0);
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
}

void ConnectionTest::failureReasonsReachStandardErrorAndTheTooltip_data() {
    QTest::addColumn<bool>("registryValue");
    QTest::addColumn<QByteArray>("fileContent");  // empty: no file
    QTest::addColumn<QStringList>("reasons");     // a phrase of each reason, in order
    const QString odbc = QStringLiteral(
        "Cannot connect to the ODBC data source 'OrvaneCabData': .*Data source name not found");
    // Four backslashes in the source are two in the pattern and match one in the text. The part in
    // brackets is the host path, matched loosely because the prefix directory differs from run to
    // run.
    QTest::newRow("the registry names a missing file")
        << true << QByteArray()
        << QStringList{
               QStringLiteral("'C:\\\\ORVANE\\\\Data\\\\CABDATA.MDB' \\(/.*/CABDATA.MDB\\): "
                              "the file does not exist"),
               odbc};
    // The text is 30 bytes, so the file has 3000: it exists and is not empty, and is refused for
    // its content.
    QTest::newRow("the file is no Jet database")
        << true << QByteArray("this is not an Access database").repeated(100)
        << QStringList{
               QStringLiteral("'C:\\\\ORVANE\\\\Data\\\\CABDATA.MDB' \\(/.*/CABDATA.MDB\\): "
                              "it is not a Microsoft Access \\(Jet\\) database"),
               odbc};
    // With no value there is no file to try, so the data source's reason is the only one.
    QTest::newRow("no registry value") << false << QByteArray() << QStringList{odbc};
}

void ConnectionTest::failureReasonsReachStandardErrorAndTheTooltip() {
    QFETCH(bool, registryValue);
    QFETCH(QByteArray, fileContent);
    QFETCH(QStringList, reasons);
    const NoOdbc odbc;
    jet::PrefixOptions options{"C:\\ORVANE\\Data"};
    options.writeValue = registryValue;
    const StorePrefix prefix(options);
    if (!fileContent.isEmpty()) {
        // QFile::open creates the file but not its directories, and no store has been written here
        // that could have made them.
        std::filesystem::create_directories(prefix.prefix().path() + "/drive_c/ORVANE/Data");
        QFile file(QString::fromStdString(prefix.prefix().storePath()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The QFile goes out of scope with this block, which flushes and closes it before the form
        // tries to open the store.
        file.write(fileContent);
    }
    // Registered before the form exists, because the warnings come during its activation. The same
    // patterns are matched against the tooltip afterwards, so both places must give the same
    // reasons.
    for (const QString& reason : reasons)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(reason));
    const BoxRecorder boxes;
    auto form = activatedForm();
    // The status line keeps its short texts; the tooltip has the reasons, one a line.
    QVERIFY(form->statusText().startsWith(QStringLiteral("Cannot connect to OrvaneCabData.")));
    const QStringList lines = form->StatusLine->toolTip().split(QLatin1Char('\n'));
    // Must come before the loop, which uses one index for both lists.
    QCOMPARE(lines.size(), reasons.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression(reasons[i]).match(lines[i]).hasMatch(), qPrintable(lines[i]));
    QVERIFY(boxes.boxes.empty());
}

// The form is made of widgets, so this needs the full QApplication that QTEST_MAIN creates.
QTEST_MAIN(ConnectionTest)
#include "connection_test.moc"
