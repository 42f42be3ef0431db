// File > Export Folder…, Export All Folders… and Save Message As…: the export runs off the
// window's thread (the window keeps handling events), can be cancelled leaving only whole files,
// and what it writes reads back in Python's mailbox and email as the viewer shows it.
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/export_commands.h"
#include "export/export_support.h"
#include "form_harness.h"

namespace {

namespace fs = std::filesystem;

// Answers the export dialog with a format and a target folder.
class ChosenExport {
  public:
    ChosenExport(exporting::Format format, std::string out) {
        previous_ = app::setExportChoosers({[format, out](QWidget*, const QString& what) {
                                                asked = what;
                                                exporting::ExportOptions o;
                                                o.format = format;
                                                o.out = out;
                                                return std::optional(o);
                                            },
                                            [](QWidget*, const QString& suggested) {
                                                suggestedName = suggested;
                                                return savePath;
                                            }});
    }
    ~ChosenExport() { app::setExportChoosers(std::move(previous_)); }
    static inline QString asked;
    static inline QString suggestedName;
    static inline QString savePath;

  private:
    app::ExportChoosers previous_;
};

// Holds a running export once it has done `at` messages, until released (at the latest when it
// goes): what the test does to a running export cannot race the export's end, which on a busy
// machine may come before the window's thread gets there.
class HeldExport {
  public:
    explicit HeldExport(std::int64_t at) {
        previous_ = app::setExportProgressHookForTesting([this, at](const exporting::Progress& p) {
            while (p.done >= at && !released_)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~HeldExport() {
        release();
        app::setExportProgressHookForTesting(std::move(previous_));
    }
    HeldExport(const HeldExport&) = delete;
    HeldExport& operator=(const HeldExport&) = delete;
    void release() { released_ = true; }

  private:
    std::atomic<bool> released_{false};
    app::ExportProgressHook previous_;
};

app::ExportCommands* commandsOf(TForm1& form) {
    return form.findChild<app::ExportCommands*>(QStringLiteral("ExportCommands"));
}

}  // namespace

class ExportCommandsTest : public QObject {
    Q_OBJECT
  private slots:
    void menuHasTheCommandsBeforeExit();
    void exportFolderWritesThatFolderAsTheViewerShowsIt();
    void exportAllRunsOffTheWindowsThreadAndCancels();
    void saveMessageAsWritesTheCurrentMessage();
};

void ExportCommandsTest::menuHasTheCommandsBeforeExit() {
    apptest::NoOdbc odbc;
    apptest::StorePrefix prefix;
    prefix.write(apptest::storeAt());
    auto form = apptest::activatedForm();
    QStringList names;
    for (QAction* a : form->miFile->actions())
        names << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(names, (QStringList{"&Open Mail Store...", "&Recent Stores", "-", "&Print...",
                                 "Export as P&DF...", "-", "Export &Folder…",
                                 "Export &All Folders…", "&Save Message As…", "-", "E&xit"}));
}

void ExportCommandsTest::exportFolderWritesThatFolderAsTheViewerShowsIt() {
    apptest::NoOdbc odbc;
    apptest::StorePrefix prefix;
    prefix.write(apptest::storeAt());
    testsupport::TempDir dir;
    const std::string out = dir.file("out");
    ChosenExport chosen(exporting::Format::Mbox, out);
    apptest::BoxRecorder boxes;
    auto form = apptest::activatedForm();
    form->findChild<QAction*>(QStringLiteral("miFExportFolder"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!commandsOf(*form)->running(), 30000);
    QCOMPARE(ChosenExport::asked, QStringLiteral("Export the folder \"受信箱\"."));
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("Exported 7 messages")),
             qPrintable(boxes.boxes[0].text));

    // Only the current folder, read back by Python as the viewer shows each message.
    auto expect = exporttest::expectation({"--file", prefix.prefix().storePath()}, {}, "");
    auto& folders = expect["folders"];
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [](const auto& f) { return f["store"] != "受信箱"; }),
                  folders.end());
    QCOMPARE(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    const auto check = exporttest::readBack("mbox", out, expect);
    QVERIFY2(check.status == 0, qPrintable(QString::fromStdString(check.out + check.err)));
}

void ExportCommandsTest::exportAllRunsOffTheWindowsThreadAndCancels() {
    apptest::NoOdbc odbc;
    testsupport::TempDir dir;
    apptest::StorePrefix prefix;
    exporttest::writeLargeStore(prefix.prefix().storePath(), 3000);
    const std::string out = dir.file("out");
    ChosenExport chosen(exporting::Format::Maildir, out);
    apptest::BoxRecorder boxes;
    auto form = apptest::activatedForm();
    app::ExportCommands* commands = commandsOf(*form);
    HeldExport held(400);  // after the form: released before the form waits for the export

    // A timer of the window's thread keeps firing while the export runs.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    form->findChild<QAction*>(QStringLiteral("miFExportAll"))->trigger();
    QVERIFY(commands->running());
    QVERIFY(commands->ExportProgress != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(commands->ExportProgress->value() > 300, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(ticks > 3, 30000);  // a starved window thread may be late to tick
    QVERIFY(commands->running());
    QPushButton* cancel = commands->ExportProgress->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    cancel->click();
    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(!commands->running(), 30000);

    const exporting::ExportReport& report = commands->lastReport();
    QVERIFY(report.cancelled);
    QVERIFY(report.written > 0);
    QVERIFY(report.written < report.total);
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
    QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("cancelled")));
    // Every message file is whole and in place; nothing is left in tmp/.
    std::int64_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        const std::string where = e.path().parent_path().filename().string();
        QVERIFY2(where != "tmp", e.path().c_str());
        files += e.is_regular_file() && (where == "cur" || where == "new");
    }
    QCOMPARE(files, report.written);
}

void ExportCommandsTest::saveMessageAsWritesTheCurrentMessage() {
    apptest::NoOdbc odbc;
    apptest::StorePrefix prefix;
    prefix.write(apptest::storeAt());
    testsupport::TempDir dir;
    ChosenExport chosen(exporting::Format::Eml, dir.path());
    ChosenExport::savePath = QString::fromStdString(dir.file("saved.eml"));
    auto form = apptest::activatedForm();
    apptest::selectMessage(*form, 101);
    form->findChild<QAction*>(QStringLiteral("miFSaveMessage"))->trigger();
    QCOMPARE(ChosenExport::suggestedName, QStringLiteral("会議のお知らせ.eml"));
    const auto read = testsupport::runCommand(
        "python3 -c 'import email, email.policy, sys; m = email.message_from_binary_file("
        "open(sys.argv[1], \"rb\"), policy=email.policy.default); "
        "print(m[\"subject\"], len(m.defects))' " +
        testsupport::shellQuote(dir.file("saved.eml")));
    QCOMPARE(QString::fromStdString(read.out), QStringLiteral("会議のお知らせ 0\n"));
}

QTEST_MAIN(ExportCommandsTest)
#include "export_commands_test.moc"
