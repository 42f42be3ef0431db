// The viewer's command line: orvane-viewer [--prefix DIR] [--reset-settings] [STORE.MDB].
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "app/command_line.h"

// Runs app::parseStartOptions over a table of argument lists and checks either the parsed options
// or the refusal. A row with an empty error column expects the store, prefix and reset flag it
// names; a row with a phrase there expects no options and a message containing it. The placeholder
// "{dir}" in arguments and expected prefix is swapped for a fresh temporary directory in each run,
// because the table is filled before that directory exists.
class CommandLineTest : public QObject {
    Q_OBJECT
  private slots:
    void argumentsGiveTheirOptions_data();
    void argumentsGiveTheirOptions();
};

void CommandLineTest::argumentsGiveTheirOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("store");  // "{dir}" stands for the temporary prefix
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("error");  // a phrase of the message; empty: accepted
    QTest::newRow("nothing") << QStringList{} << ""
                             << "" << false << "";
    QTest::newRow("a host path") << QStringList{"/data/CABDATA.MDB"} << "/data/CABDATA.MDB"
                                 << "" << false << "";
    // A path with a drive letter comes back unchanged, unlike the relative path in the next row,
    // which is made absolute against the current directory.
    QTest::newRow("a Windows path inside the prefix")
        << QStringList{"C:\\ORVANE\\Data\\CABDATA.MDB"} << "C:\\ORVANE\\Data\\CABDATA.MDB"
        << "" << false << "";
    QTest::newRow("a relative path")
        << QStringList{"store.mdb"} << QDir::current().absoluteFilePath("store.mdb") << "" << false
        << "";
    QTest::newRow("prefix and store")
        << QStringList{"--prefix", "{dir}", "x.mdb"} << QDir::current().absoluteFilePath("x.mdb")
        << "{dir}" << false << "";
    QTest::newRow("prefix=") << QStringList{"--prefix={dir}"} << ""
                             << "{dir}" << false << "";
    QTest::newRow("reset") << QStringList{"--reset-settings"} << ""
                           << "" << true << "";
    // "-platform" takes the next argument as its value, so "offscreen" must not be taken for the
    // store; "--style=Fusion" carries its value itself and "-reverse" has none. That leaves
    // "/a.mdb" as the one store.
    QTest::newRow("Qt's own options pass")
        << QStringList{"-platform", "offscreen", "--style=Fusion", "-reverse", "/a.mdb"} << "/a.mdb"
        << "" << false << "";
    // In this and the other refused rows the store, prefix and reset columns are only fillers: the
    // test returns before it compares them.
    QTest::newRow("prefix without a directory") << QStringList{"--prefix"} << ""
                                                << "" << false << "needs the Wine prefix";
    QTest::newRow("prefix that is no directory") << QStringList{"--prefix", "/no/such/dir"} << ""
                                                 << "" << false << "is no directory";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << ""
                                    << "" << false << "unknown option --bogus";
    QTest::newRow("two stores") << QStringList{"/a.mdb", "/b.mdb"} << ""
                                << "" << false << "only one mail store";
}

void CommandLineTest::argumentsGiveTheirOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, store);
    QFETCH(QString, prefix);
    QFETCH(bool, reset);
    QFETCH(QString, error);
    // Has to live until the parse is done, since a --prefix that names no existing directory is
    // refused.
    QTemporaryDir dir;
    for (QString& a : arguments)
        a.replace(QLatin1String("{dir}"), dir.path());
    prefix.replace(QLatin1String("{dir}"), dir.path());
    QString message;
    // The program name goes first, as in argv, so the row's own arguments start at index 1.
    const auto options = app::parseStartOptions(QStringList{"orvane-viewer"} + arguments, &message);
    if (!error.isEmpty()) {
        QVERIFY(!options);
        QVERIFY2(message.contains(error), qPrintable(message));
        return;
    }
    QVERIFY2(options, qPrintable(message));
    QCOMPARE(options->store, store);
    QCOMPARE(options->prefix, prefix);
    QCOMPARE(options->resetSettings, reset);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
