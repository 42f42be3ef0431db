/*
 * Checks how the help file's path is made from the executable's path, and which of several
 * candidates is chosen. The first two tests compare text alone, with paths that need not exist.
 * The last one builds a small tree of empty files in a temporary folder, asks app::findHelpFile
 * and compares the answer with the expected path under the same root.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
        // The cut is at the last dot, so .bin goes and .tar stays.
        QTest::newRow("only the last extension") << "/opt/orvane/viewer.tar.bin"
                                                 << "/opt/orvane/viewer.tar.hlp";
        // The last dot of the whole path lies in 2.2. Cutting there would give /opt/orvane-2.hlp,
        // so a dot counts only after the last slash.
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
        // An empty extension is replaced like another one: the result has a single dot, not
        // viewer..hlp.
        QTest::newRow("name ending in a dot") << "/usr/bin/viewer."
                                              << "/usr/bin/viewer.hlp";
        // Without a slash the whole text is the file name, and no folder is put before it.
        QTest::newRow("just a name") << "orvane-viewer"
                                     << "orvane-viewer.hlp";
        QTest::newRow("just a name with extension") << "viewer.exe"
                                                    << "viewer.hlp";
        // Nothing to cut and no error: the suffix alone comes back.
        QTest::newRow("empty path") << ""
                                    << ".hlp";
    }

    void derivesHelpFile() {
        QFETCH(QString, executable);
        QFETCH(QString, helpFile);
        QCOMPARE(app::helpFilePathFor(executable), helpFile);
    }

    // The help file in a language: ".<language>.hlp" in place of ".hlp".
    void derivesTranslatedHelpFile_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("helpFile");

        QTest::newRow("no extension") << "/usr/bin/orvane-viewer"
                                      << "/usr/bin/orvane-viewer.ja.hlp";
        // The old extension goes before the language is added, so the result is not
        // viewer.exe.ja.hlp.
        QTest::newRow("extension replaced") << "/opt/orvane/viewer.exe"
                                            << "/opt/orvane/viewer.ja.hlp";
        QTest::newRow("dot only in a directory name") << "/opt/orvane-2.2/viewer"
                                                      << "/opt/orvane-2.2/viewer.ja.hlp";
        QTest::newRow("Japanese directory name")
            << QStringLiteral("/home/ソフト/表示/orvane-viewer")
            << QStringLiteral("/home/ソフト/表示/orvane-viewer.ja.hlp");
    }

    void derivesTranslatedHelpFile() {
        QFETCH(QString, executable);
        QFETCH(QString, helpFile);
        QCOMPARE(app::helpFilePathFor(executable, QStringLiteral("ja")), helpFile);
    }

    // Beside the executable first, then the installed ../share/orvane-viewer/<name>.hlp; in
    // Japanese, <name>.ja.hlp the same way first, then the English file.
    void findsBesideOrInstalled_data() {
        // Paths in the rows are relative; findsBesideOrInstalled() puts the scratch folder before
        // them.
        QTest::addColumn<QString>("executable");   // under the scratch folder
        QTest::addColumn<QString>("language");     // of the menus; empty for English
        QTest::addColumn<QStringList>("present");  // help files that exist
        QTest::addColumn<QString>("found");

        const QString beside = QStringLiteral("bin/orvane-viewer.hlp");
        const QString installed = QStringLiteral("share/orvane-viewer/orvane-viewer.hlp");
        QTest::newRow("beside only")
            << "bin/orvane-viewer" << QString() << QStringList{beside} << beside;
        QTest::newRow("installed only")
            << "bin/orvane-viewer" << QString() << QStringList{installed} << installed;
        // The installed file is listed, and so created, first: the choice must follow the place,
        // not the order of creation.
        QTest::newRow("both: beside wins")
            << "bin/orvane-viewer" << QString() << QStringList{installed, beside} << beside;
        // A path comes back even when no file exists, so that the error message can name the place
        // where the file was expected.
        QTest::newRow("neither: beside, to report")
            << "bin/orvane-viewer" << QString() << QStringList{} << beside;
        // The folder orvane-viewer under share is fixed, while the file name follows the
        // executable: viewer.exe looks for viewer.hlp and must pass over the orvane-viewer.hlp
        // next to it.
        QTest::newRow("installed under the derived name")
            << "bin/viewer.exe" << QString()
            << QStringList{"share/orvane-viewer/viewer.hlp", installed}
            << "share/orvane-viewer/viewer.hlp";
        QTest::newRow("another project's share folder is not looked at")
            << "bin/orvane-viewer" << QString() << QStringList{"share/other/orvane-viewer.hlp"}
            << beside;
        // Creating bin/orvane-viewer.hlp/x makes a folder with the help file's name. A test for
        // mere existence would choose it, so the search has to ask for a file.
        QTest::newRow("a folder of the help file's name is not a file")
            << "bin/orvane-viewer" << QString() << QStringList{beside + "/x", installed}
            << installed;
        const QString besideJa = QStringLiteral("bin/orvane-viewer.ja.hlp");
        const QString installedJa = QStringLiteral("share/orvane-viewer/orvane-viewer.ja.hlp");
        QTest::newRow("English: the Japanese file is not looked at")
            << "bin/orvane-viewer" << QString() << QStringList{besideJa, beside} << beside;
        QTest::newRow("Japanese beside") << "bin/orvane-viewer"
                                         << "ja" << QStringList{besideJa, beside} << besideJa;
        QTest::newRow("Japanese installed")
            << "bin/orvane-viewer"
            << "ja" << QStringList{installedJa, installed} << installedJa;
        // Language counts before place. For ja the order is: beside in Japanese, installed in
        // Japanese, beside in English, installed in English. Here the second beats the third.
        QTest::newRow("Japanese installed wins over English beside")
            << "bin/orvane-viewer"
            << "ja" << QStringList{installedJa, beside} << installedJa;
        QTest::newRow("Japanese missing: English beside")
            << "bin/orvane-viewer"
            << "ja" << QStringList{beside, installed} << beside;
        QTest::newRow("Japanese missing: English installed")
            << "bin/orvane-viewer"
            << "ja" << QStringList{installed} << installed;
        // The fallback names the English file, not the .ja.hlp one, as the path to report.
        QTest::newRow("nothing in Japanese either: English beside, to report")
            << "bin/orvane-viewer"
            << "ja" << QStringList{} << beside;
        // The language suffix goes on the derived name too: viewer.exe gives viewer.ja.hlp, and
        // the other program name's Japanese file beside it is ignored.
        QTest::newRow("Japanese under the derived name")
            << "bin/viewer.exe"
            << "ja" << QStringList{"bin/viewer.ja.hlp", besideJa} << "bin/viewer.ja.hlp";
    }

    void findsBesideOrInstalled() {
        QFETCH(QString, executable);
        QFETCH(QString, language);
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        // A new folder for each row, so files of an earlier row cannot be found by a later one.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir root(dir.path());
        for (const QString& file : present) {
            // mkpath() also succeeds when the folder is there already, which happens when two
            // files of a row share one.
            QVERIFY(root.mkpath(QFileInfo(file).path()));
            QFile f(root.filePath(file));
            // An empty file is enough, as the search goes by path and not by content.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The executable itself is not created, and in the row with just the installed file even
        // bin is missing, so the search may not depend on either. The comparison is by text: a
        // result that still held a ".." step would fail.
        QCOMPARE(app::findHelpFile(root.filePath(executable), language), root.filePath(found));
    }
};

// No application object is created: the functions get the executable's path as an argument and
// must work without one.
QTEST_APPLESS_MAIN(HelpPathTest)
#include "help_path_test.moc"
