// What the status line shows after the window connected to the mail store (or failed to).
#include <QTest>

#include "form_harness.h"

using namespace apptest;

namespace {

enum class Store { File, FileWithoutInfoTable, FileWithNullVersion, Missing };

}  // namespace

Q_DECLARE_METATYPE(Store)

class ConnectionTest : public QObject {
    Q_OBJECT
  private slots:
    void statusLineTellsTheOutcome_data();
    void statusLineTellsTheOutcome();
    void exitClosesEveryQueryAndDisconnects();
    void registryValueOfAnotherTypeStopsBeforeConnecting();
    void missingFolderTableStopsTheActivationWithABox();
};

void ConnectionTest::statusLineTellsTheOutcome_data() {
    QTest::addColumn<Store>("store");
    QTest::addColumn<double>("version");
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("dbVersion");
    QTest::addColumn<bool>("listsOpen");
    const QString file = QStringLiteral("Connecting database: C:\\ORVANE\\Data\\CABDATA.MDB...");
    QTest::newRow("file, version 4.9")
        << Store::File << 4.9 << file + " The DB version is 4.9." << 4.9 << true;
    QTest::newRow("file, version 5")
        << Store::File << 5.0 << file + " The DB version is 5." << 5.0 << true;
    QTest::newRow("file, version 0") << Store::File << 0.0 << file << 0.0 << true;
    QTest::newRow("file, null version") << Store::FileWithNullVersion << 0.0 << file << 0.0 << true;
    QTest::newRow("file, no version table")
        << Store::FileWithoutInfoTable << 0.0 << file << -1.0 << true;
    QTest::newRow("no file, no data source")
        << Store::Missing << 0.0
        << "Cannot connect to OrvaneCabData. Create ODBC DSN named \"OrvaneCabData\"." << 0.0
        << false;
}

void ConnectionTest::statusLineTellsTheOutcome() {
    QFETCH(Store, store);
    QFETCH(double, version);
    QFETCH(QString, status);
    QFETCH(double, dbVersion);
    QFETCH(bool, listsOpen);

    const NoOdbc odbc;
    const StorePrefix prefix;
    if (store != Store::Missing) {
        jet::Database db =
            storeAt(store == Store::FileWithoutInfoTable ? std::nullopt : std::optional(version));
        if (store == Store::FileWithNullVersion)
            testsupport::findTable(db, "DBInfoTBL")->rows.at(0).at(0) = std::monostate{};
        prefix.write(db);
    }
    const BoxRecorder boxes;
    auto form = activatedForm();

    QCOMPARE(form->statusText(), status);
    QCOMPARE(form->DBVersion, dbVersion);
    QCOMPARE(form->FolderQuery.active(), listsOpen);
    QCOMPARE(form->MailQuery.active(), listsOpen);
    QCOMPARE(form->MailQuery2.active(), listsOpen);
    QCOMPARE(form->TextQuery.active(), listsOpen);
    QVERIFY(!form->DBInfoQuery.active());
    QVERIFY(boxes.boxes.empty());
}

void ConnectionTest::exitClosesEveryQueryAndDisconnects() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    auto form = activatedForm();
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
    const StorePrefix prefix(jet::PrefixOptions{"42", jet::RegType::Dword});
    prefix.write(storeAt());
    const BoxRecorder boxes;
    auto form = activatedForm();
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY2(boxes.boxes.front().text.contains(QStringLiteral("DatabaseDir")),
             qPrintable(boxes.boxes.front().text));
    QCOMPARE(boxes.boxes.front().icon, QMessageBox::Critical);
    QCOMPARE(form->statusText(), QString());
    QVERIFY(!form->CabDataDatabase.connected());
    QVERIFY(form->DBDir.empty());
}

void ConnectionTest::missingFolderTableStopsTheActivationWithABox() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    jet::Database db = storeAt(5.0);
    dropTable(db, "FolderTBL");
    prefix.write(db);
    const BoxRecorder boxes;
    auto form = activatedForm();
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QVERIFY2(boxes.boxes.front().text.contains(QStringLiteral("FolderTBL")),
             qPrintable(boxes.boxes.front().text));
    QCOMPARE(form->statusText(),
             QStringLiteral(
                 "Connecting database: C:\\ORVANE\\Data\\CABDATA.MDB... The DB version is 5."));
    QVERIFY(!form->FolderQuery.active());
    QVERIFY(!form->MailQuery.active());
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("Number of Messages"));
    // The sequence does not run again on a later activation.
    form->HeaderLevel = 0;
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(form.get(), &activate);
    QCOMPARE(form->HeaderLevel, 0);
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
}

QTEST_MAIN(ConnectionTest)
#include "connection_test.moc"
