// What the window remembers between runs. Every test points the settings at a temporary
// folder, never at the real home.
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QTest>

#include "app/viewer_settings.h"
#include "form_harness.h"

using namespace apptest;

namespace {

// The members are built in the order written: the folder first, then XDG_CONFIG_HOME pointing at
// it, then the path worked out from that variable. With `path` above `xdg`, the tests would get
// the path of the real home. Destruction runs backwards, so the folder outlives the variable that
// names it.
struct Settings {
    testsupport::TempDir dir;
    testsupport::ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path()};
    QString path = app::defaultSettingsPath();
};

// A window on the fixture's store with its settings in `settings`, shown and activated.
std::unique_ptr<TForm1> formWith(const Settings& settings, bool reset = false) {
    auto form = std::make_unique<TForm1>();
    // Given before show(), so that the form has its settings file when it is activated.
    form->useSettingsFile(settings.path, reset);
    form->show();
    // If the first wait times out, the second is skipped. This is a warning and not a QVERIFY,
    // because QVERIFY returns without a value and cannot stand in a function that returns the
    // form; the caller's own checks then decide.
    if (!QTest::qWaitForWindowActive(form.get()) ||
        !QTest::qWaitFor([&] { return form->activated(); }))
        qWarning("the window did not become active");
    return form;
}

// A file that cannot be opened gives an empty array, just as an empty file does, so compare the
// result with content that is not empty.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content) {
    // QFile makes the file but not the folders above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failure here leaves this helper and marks the test failed, but the calling test runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace

// Each test that opens a window has its own store and its own settings folder, so no test depends
// on what another wrote. A slot ending in _data fills the table for the slot of the same name
// without the ending.
class SettingsTest : public QObject {
    Q_OBJECT
  private slots:
    void fileLivesInTheUsersConfigFolder();
    void windowComesBackAsItWasLeft();
    void aFolderThatIsGoneLeavesTheInbox();
    void damagedOrNewerFilesAreIgnoredWithAMessage_data();
    void damagedOrNewerFilesAreIgnoredWithAMessage();
    void resetStartsFromTheFirstRunWindow();
};

void SettingsTest::fileLivesInTheUsersConfigFolder() {
    testsupport::TempDir home;
    {
        // Without XDG_CONFIG_HOME the path comes from HOME with .config added. The block ends both
        // settings before the next case begins.
        const testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        const testsupport::ScopedEnv h("HOME", home.path());
        QCOMPARE(app::defaultSettingsPath(),
                 QString::fromStdString(home.path()) + "/.config/orvane-viewer/orvane-viewer.conf");
    }
    // A folder named by XDG_CONFIG_HOME is used as it is, with no .config in between.
    const testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", home.path() + "/xdg");
    QCOMPARE(app::defaultSettingsPath(),
             QString::fromStdString(home.path()) + "/xdg/orvane-viewer/orvane-viewer.conf");
}

void SettingsTest::windowComesBackAsItWasLeft() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    const Settings settings;
    {
        // The first window lives in this block alone, so the second one below can know its state
        // from the file and nowhere else.
        auto form = formWith(settings);
        form->resize(700, 520);
        form->ClientPanel->setSplit(40);
        form->MailGrid->horizontalHeader()->resizeSection(0, 200);
        // Moves the header section at place 2 to place 0. Widths and sorting go by the column's
        // own number, so column 0 keeps its 200 pixels wherever it stands.
        form->MailGrid->horizontalHeader()->moveSection(2, 0);
        form->MailGrid->sortBy(0, Qt::DescendingOrder);
        form->miVHeaderSimple->trigger();
        form->miVWordWrap->trigger();
        form->miVIncFont->trigger();
        form->miVIncFont->trigger();
        chooseFolder(*form, QStringLiteral("連絡"));
        QVERIFY(!QFile::exists(settings.path));  // written when the window closes
        form->miFExit->trigger();
    }
    QVERIFY(QFile::exists(settings.path));
    // Nothing beside the store.
    QCOMPARE(QDir(QString::fromStdString(prefix.prefix().path()) + "/drive_c/ORVANE/Data")
                 .entryList(QDir::Files),
             QStringList{"CABDATA.MDB"});

    auto form = formWith(settings);
    QCOMPARE(form->size(), QSize(700, 520));
    QCOMPARE(form->ClientPanel->split(), 40);
    // 129 is the grid's height in the first-run window; the split of 40 adds to it, which makes
    // 169.
    QCOMPARE(form->MailGrid->height(), 129 + 40);
    QCOMPARE(form->MailGrid->columnWidth(0), 200);
    QCOMPARE(form->MailGrid->horizontalHeader()->logicalIndex(0), 2);
    QCOMPARE(form->MailGrid->gridModel()->sortColumn(), 0);
    QCOMPARE(form->MailGrid->gridModel()->sortOrder(), Qt::DescendingOrder);
    QCOMPARE(form->HeaderLevel, 1);
    QCOMPARE(form->HeaderGroup->checkedAction(), form->miVHeaderSimple);
    QVERIFY(!form->MailTextRichEdit->toPlainText().contains(QStringLiteral("Message-ID:")));
    QVERIFY(form->miVWordWrap->isChecked());
    QCOMPARE(form->MailTextRichEdit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Two steps up from the first-run size of 10 points.
    QCOMPARE(form->MailTextRichEdit->font().pointSize(), 12);
    QCOMPARE(form->TextDataRichEdit->font().pointSize(), 12);
    // The last folder of this store instead of the inbox.
    QCOMPARE(form->FolderDBLookupComboBox->currentText(), QStringLiteral("連絡"));
    QCOMPARE(cell(*form, 0, 0), QStringLiteral("連絡フォルダのメール"));
    // Both windows opened the same store, and it is listed once.
    QCOMPARE(form->recentStores(), QStringList{QString::fromLatin1(kFilePath)});
}

void SettingsTest::aFolderThatIsGoneLeavesTheInbox() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    const Settings settings;
    app::ViewerSettings remembered;
    remembered.lastFolders[QString::fromLatin1(kFilePath)] = QStringLiteral("もう無いフォルダ");
    // This folder does exist in the store under test, but it is remembered for another path. A
    // window that ignored the path would choose it and miss the inbox.
    remembered.lastFolders[QStringLiteral("/another/store.mdb")] = QStringLiteral("連絡");
    QVERIFY(app::writeSettings(settings.path, remembered));
    auto form = formWith(settings);
    QCOMPARE(form->FolderDBLookupComboBox->currentText(), QStringLiteral("受信箱"));
}

void SettingsTest::damagedOrNewerFilesAreIgnoredWithAMessage_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // The length is given because the content has a zero byte in it: 10 + 9 + 7 + 14 bytes of
    // lines, 3 odd bytes and 4 more make 47. Without it the array would end at the zero.
    QTest::newRow("not text")
        << QByteArray("[General]\nformat=1\n[view]\nheaderLevel=1\n\xff\xfe\x00[[[\n", 47)
        << "is damaged";
    // Readable, but with no format number, which counts as damaged too.
    QTest::newRow("not ours") << QByteArray("[view]\nheaderLevel=1\n") << "is damaged";
    QTest::newRow("from a newer version")
        << QByteArray("[General]\nformat=99\n[view]\nheaderLevel=1\n") << "newer version";
}

void SettingsTest::damagedOrNewerFilesAreIgnoredWithAMessage() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    const Settings settings;
    writeFile(settings.path, content);
    // Must come before the window is made. The test also fails if the message does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
    {
        auto form = formWith(settings);
        // The file of every row says level 1, so 2 shows that nothing was taken from it.
        QCOMPARE(form->HeaderLevel, 2);
        QCOMPARE(form->centralWidget()->size(), QSize(633, 416));
        // A change that would be worth saving, so that the comparison below shows that closing the
        // window does not write over the file.
        form->miVHeaderAll->trigger();
        form->close();
    }
    // Left as it was: nothing is lost.
    QCOMPARE(contentOf(settings.path), content);
}

void SettingsTest::resetStartsFromTheFirstRunWindow() {
    const NoOdbc odbc;
    const StorePrefix prefix;
    prefix.write(storeAt());
    const Settings settings;
    app::ViewerSettings remembered;
    // Each value differs from the first-run one (level 2, no wrap, 10 points, split 0), so any
    // that slipped through the reset would show.
    remembered.headerLevel = 3;
    remembered.wrap = true;
    remembered.fontPoints = 14;
    remembered.split = 50;
    QVERIFY(app::writeSettings(settings.path, remembered));
    {
        auto form = formWith(settings, true);
        QCOMPARE(form->HeaderLevel, 2);
        QCOMPARE(form->HeaderGroup->checkedAction(), form->miVHeaderNormal);
        QVERIFY(!form->miVWordWrap->isChecked());
        QCOMPARE(form->MailTextRichEdit->font().pointSize(), 10);
        QCOMPARE(form->MailGrid->geometry(), QRect(0, 32, 632, 129));
        QCOMPARE(form->centralWidget()->size(), QSize(633, 416));
        form->close();
    }
    // Written anew on exit.
    const std::optional<app::ViewerSettings> written = app::readSettings(settings.path);
    // Checked first, since the lines below reach into the optional.
    QVERIFY(written);
    QCOMPARE(written->headerLevel, std::optional<int>(2));
    QCOMPARE(written->wrap, std::optional<bool>(false));
    // The file said 50 before: the closing window replaced the old values and did not merge with
    // them.
    QCOMPARE(written->split, std::optional<int>(0));
}

// The class with Q_OBJECT is defined in this source file, so the code moc makes for it is included
// below.
QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
