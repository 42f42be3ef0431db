#include <QTest>

#include "app/help/help_path.h"

class HelpPathTest : public QObject {
    Q_OBJECT

  private slots:
    void derivesHelpFile_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("helpFile");

        QTest::newRow("no extension") << "/usr/bin/orvane-viewer"
                                      << "/usr/bin/orvane-viewer.hlp";
        QTest::newRow("extension replaced") << "/opt/orvane/viewer.exe"
                                            << "/opt/orvane/viewer.hlp";
        QTest::newRow("only the last extension") << "/opt/orvane/viewer.tar.bin"
                                                 << "/opt/orvane/viewer.tar.hlp";
        QTest::newRow("dot only in a directory name") << "/opt/orvane-2.2/viewer"
                                                      << "/opt/orvane-2.2/viewer.hlp";
        QTest::newRow("dot in a directory and in the name") << "/opt/orvane-2.2/viewer.bin"
                                                            << "/opt/orvane-2.2/viewer.hlp";
        // ソ and 表 end in the byte 0x5C in code page 932; they stay whole.
        QTest::newRow("Japanese directory name")
            << QStringLiteral("/home/ソフト/表示/orvane-viewer")
            << QStringLiteral("/home/ソフト/表示/orvane-viewer.hlp");
        QTest::newRow("Japanese file name with extension")
            << QStringLiteral("/home/user/表示.exe") << QStringLiteral("/home/user/表示.hlp");
        QTest::newRow("name ending in a dot") << "/usr/bin/viewer."
                                              << "/usr/bin/viewer.hlp";
        QTest::newRow("just a name") << "orvane-viewer"
                                     << "orvane-viewer.hlp";
        QTest::newRow("just a name with extension") << "viewer.exe"
                                                    << "viewer.hlp";
        QTest::newRow("empty path") << ""
                                    << ".hlp";
    }

    void derivesHelpFile() {
        QFETCH(QString, executable);
        QFETCH(QString, helpFile);
        QCOMPARE(app::helpFilePathFor(executable), helpFile);
    }
};

QTEST_APPLESS_MAIN(HelpPathTest)
#include "help_path_test.moc"
