// A whole session of the viewer over a copy of the demo store writes nothing: activation, every
// folder, every message, every View command, Help, About and Exit. The session runs in a child
// process (this program, started again with kSessionFlag) under strace, which records every
// call that could create, change, rename or remove a file; afterwards the store's bytes, its
// modification time and the files beside it are as they were. The same holds when the store
// and its folder are read-only. (As root a write to a read-only file would still succeed, so
// the checks rely on the trace and on the bytes, not on EACCES.)
#include <sys/stat.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/app_title.h"
#include "app/help/about_box.h"
#include "app/help/help_engine.h"
#include "app/help/help_window.h"
#include "app/help/modal_probe.h"
#include "app/main_form.h"
#include "store/database.h"
#include "store/query.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSessionFlag = "--run-viewer-session";

// ---------------------------------------------------------------------------------------------
// The child: the viewer's session, driven as a user would. Prints one summary line on stdout;
// every problem goes to stderr and makes the exit status 1.

struct SessionReport {
    int folders = 0;
    int messages = 0;
    QStringList problems;
};

void visitEveryMessage(TForm1& form, SessionReport& report) {
    QAbstractItemModel* model = form.MailGrid->model();
    const int rows = model->rowCount();
    for (int r = 0; r < rows; ++r) {
        form.MailGrid->setCurrentIndex(model->index(r, 0));
        if (form.MailQuery.recNo() != r)
            report.problems << QStringLiteral("the grid did not move to row %1").arg(r);
        ++report.messages;
    }
    // And the navigator, through its buttons.
    for (auto button : {app::DataNavigator::Button::First, app::DataNavigator::Button::Next,
                        app::DataNavigator::Button::Last, app::DataNavigator::Button::Prior}) {
        QToolButton* b = form.MailNavigator->button(button);
        if (b->isEnabled())
            b->click();
    }
}

void runSteps(TForm1& form, SessionReport& report, const testing_help::ModalProbe& probe) {
    if (!QTest::qWaitForWindowActive(&form) || !QTest::qWaitFor([&] { return form.activated(); }))
        report.problems << QStringLiteral("the window never became active");
    if (!form.CabDataDatabase.connected())
        report.problems << QStringLiteral("not connected: ") + form.statusText();

    app::LookupComboBox& folders = *form.FolderDBLookupComboBox;
    for (int f = 0; f < folders.count(); ++f) {
        folders.setCurrentIndex(f);
        emit folders.activated(f);
        ++report.folders;
        visitEveryMessage(form, report);
        QApplication::processEvents();
    }

    for (QAction* a : {form.miVWordWrap, form.miVIncFont, form.miVHeaderAll, form.miVHeaderSimple,
                       form.miVHeaderNormal, form.miVDecFont, form.miVWordWrap})
        a->trigger();
    QApplication::processEvents();

    // Help through the menu (the help file beside this program, which does not exist), then the
    // viewer's own help file in the same window.
    form.miHHelp->trigger();
    app::HelpWindow* help = app::openHelpWindow();
    if (!help || !help->isVisible()) {
        report.problems << QStringLiteral("Help opened no help window");
    } else {
        app::showHelpContents(
            &form, QString::fromStdString(testsupport::builtProgram("orvane-viewer") + ".hlp"));
        if (help->failed())
            report.problems << QStringLiteral("the viewer's help file was not shown: ") +
                                   help->shownText();
    }
    QApplication::processEvents();

    form.miHAbout->trigger();
    int about = 0;
    for (const auto& run : probe.runs()) {
        if (run.className == QLatin1String("app::TAboutBox"))
            ++about;
        else
            report.problems
                << QStringLiteral("a %1 was shown: %2").arg(run.className, run.objectName);
    }
    if (about != 1)
        report.problems << QStringLiteral("the About box ran %1 times").arg(about);
    form.miFExit->trigger();
}

int runSession(QApplication& application) {
    QApplication::setApplicationName(app::applicationTitle());
    SessionReport report;
    int status = 0;
    {
        const testing_help::ModalProbe probe;
        TForm1 form;
        const TAboutBox aboutBox(
            &form);  // created at start-up and kept hidden, as the program does
        form.show();
        QTimer::singleShot(0, &form, [&] { runSteps(form, report, probe); });
        // Exit must end the message loop; a loop still running a minute later is a fault.
        QTimer::singleShot(60000, &application, [&] {
            report.problems << QStringLiteral("the program did not end after Exit");
            QApplication::exit(3);
        });
        status = QApplication::exec();
        if (form.CabDataDatabase.connected())
            report.problems << QStringLiteral("still connected after Exit");
    }
    for (const QString& p : report.problems)
        std::fprintf(stderr, "session: %s\n", qPrintable(p));
    std::printf("folders=%d messages=%d\n", report.folders, report.messages);
    std::fflush(stdout);
    return report.problems.isEmpty() && status == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// The parent: the store before and after, and the trace.

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything of the prefix that a write would change: each file's bytes and modification time,
// each folder's entries.
struct Snapshot {
    std::map<std::string, std::string> bytes;
    std::map<std::string, std::pair<std::int64_t, long>> mtimes;
    std::set<std::string> entries;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The paths whose entry, time or bytes differ between two snapshots, for the failure message.
std::string differences(const Snapshot& a, const Snapshot& b) {
    std::set<std::string> paths;
    for (const auto* s : {&a, &b})
        paths.insert(s->entries.begin(), s->entries.end());
    std::string out;
    for (const std::string& p : paths) {
        auto at = [&](const auto& m) { return m.count(p) ? std::optional(m.at(p)) : std::nullopt; };
        if (a.entries.count(p) != b.entries.count(p) || at(a.mtimes) != at(b.mtimes) ||
            at(a.bytes) != at(b.bytes))
            out += "\n  " + p;
    }
    return out;
}

Snapshot snapshot(const std::string& root) {
    Snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string path = e.path().string();
        s.entries.insert(path);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0)
            s.mtimes[path] = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        if (e.is_regular_file())
            s.bytes[path] = readFile(path);
    }
    return s;
}

// One traced call that creates, changes, renames or removes a file.
struct Write {
    std::string call;
    std::vector<std::string> paths;  // its path arguments as strace shows them
    std::string line;
};

// strace -f splits calls that another thread interrupts into "<unfinished ...>" and
// "<... name resumed>" lines; joins them, then keeps the calls that write.
std::vector<Write> writesIn(const std::string& log) {
    static const QRegularExpression callRe(QStringLiteral("^\\d+\\s+(\\w+)\\((.*)$"));
    static const QRegularExpression pathRe(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    std::map<std::string, std::string> pending;  // pid -> the unfinished start of a call
    std::vector<Write> writes;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::string pid = line.substr(0, line.find(' '));
        if (const auto cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
            pending[pid] = line.substr(0, cut);
            continue;
        }
        if (const auto resumed = line.find("<... "); resumed != std::string::npos) {
            const auto rest = line.find("resumed>", resumed);
            if (rest == std::string::npos || !pending.count(pid))
                continue;
            line = pending[pid] + line.substr(rest + 8);
            pending.erase(pid);
        }
        const QString l = QString::fromStdString(line);
        const auto m = callRe.match(l);
        if (!m.hasMatch())
            continue;
        const QString call = m.captured(1);
        const QString args = m.captured(2);
        bool writes_ = false;
        if (call == QLatin1String("open") || call == QLatin1String("openat"))
            writes_ = args.contains(
                QRegularExpression(QStringLiteral("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC")));
        else
            writes_ = true;  // creat, rename*, unlink*, mkdir*, link*, symlink*, truncate
        if (!writes_)
            continue;
        Write w{call.toStdString(), {}, line};
        for (auto it = pathRe.globalMatch(args); it.hasNext();)
            w.paths.push_back(it.next().captured(1).toStdString());
        writes.push_back(std::move(w));
    }
    return writes;
}

// What Qt and the system libraries may write while the viewer runs; each with its reason.
struct Allowance {
    const char* reason;
    QRegularExpression path;
    QRegularExpression call;
};

std::vector<Allowance> allowances(const std::string& scratch) {
    const QString s = QRegularExpression::escape(QString::fromStdString(scratch));
    return {
        // QStandardPaths makes sure the runtime folder exists (mkdir 0700) when Qt asks for it;
        // the child's runtime folder is a scratch folder of the test that exists already.
        {"XDG runtime folder",
         QRegularExpression(QStringLiteral("^") + s + QStringLiteral("/runtime$")),
         QRegularExpression(QStringLiteral("^mkdir$"))},
        // fontconfig refreshes its cache of the installed fonts when the cache is older than the
        // fonts; the child's cache home is a scratch folder of the test.
        {"fontconfig cache",
         QRegularExpression(QStringLiteral("^") + s + QStringLiteral("/cache/fontconfig(/|$)")),
         QRegularExpression(QStringLiteral("."))},
    };
}

// The child's environment: the demo prefix, no ODBC data source, the offscreen platform, and
// scratch folders for what the system libraries keep per user.
std::string childEnvironment(const std::string& prefix, const std::string& scratch) {
    using testsupport::shellQuote;
    return "env WINEPREFIX=" + shellQuote(prefix) + " QT_QPA_PLATFORM=offscreen" +
           " ODBCINI=" + shellQuote(scratch + "/odbc/odbc.ini") +
           " ODBCSYSINI=" + shellQuote(scratch + "/odbc") +
           " XDG_RUNTIME_DIR=" + shellQuote(scratch + "/runtime") +
           " XDG_CACHE_HOME=" + shellQuote(scratch + "/cache") +
           " XDG_CONFIG_HOME=" + shellQuote(scratch + "/config") +
           " XDG_DATA_HOME=" + shellQuote(scratch + "/data") + " ";
}

constexpr const char* kStraceMissingUnderCi =
    "strace is not installed and CI is set: run scripts/deps";

bool haveStrace() {
    return testsupport::runCommand("command -v strace").status == 0;
}

// The number of folders and of their messages, as the engine lists them.
std::pair<int, int> demoCounts(const std::string& storePath) {
    store::Database db;
    db.setDriverName("MSACCESS");
    db.addParam("DATABASE NAME=" + storePath);
    db.setConnected(true);
    store::Query folders(db);
    folders.setSql({"SELECT FolderNo,FolderName FROM FolderTBL", "WHERE CabinetNo=294",
                    "ORDER BY FolderName"});
    folders.open();
    int messages = 0;
    for (const auto& row : folders.result().rows) {
        store::Query mails(db);
        mails.setSql({"SELECT DataNo FROM DataTBL", "WHERE FolderNo=:folderno"});
        mails.setParamInteger("folderno", row[0].toInteger());
        mails.open();
        messages += static_cast<int>(mails.recordCount());
    }
    return {static_cast<int>(folders.recordCount()), messages};
}

}  // namespace

class ReadOnlySessionTest : public QObject {
    Q_OBJECT
  private slots:
    void traceShowsEveryKindOfWrite();
    void wholeSessionWritesNothing_data();
    void wholeSessionWritesNothing();
};

// The trace check itself: a shell that creates, renames, removes files and folders and reads
// one is traced the same way, and every write is found, the read is not.
void ReadOnlySessionTest::traceShowsEveryKindOfWrite() {
    if (!haveStrace()) {
        QVERIFY2(testsupport::maySkipForMissingTool(), kStraceMissingUnderCi);
        QSKIP("strace is not installed (scripts/deps)");
    }
    using testsupport::shellQuote;
    const testsupport::TempDir dir;
    const std::string d = dir.path();
    const std::string script = "cat /etc/hostname >/dev/null; echo x >" + shellQuote(d + "/a") +
                               "; mv " + shellQuote(d + "/a") + " " + shellQuote(d + "/b") +
                               "; mkdir " + shellQuote(d + "/c") + "; rm " + shellQuote(d + "/b") +
                               "; rmdir " + shellQuote(d + "/c") + "; ln -s x " +
                               shellQuote(d + "/e");
    const auto run = testsupport::runCommand("strace -f -qq -s 4096 -o " + shellQuote(d + "/log") +
                                             " -e "
                                             "trace=open,openat,creat,rename,renameat,renameat2,"
                                             "unlink,unlinkat,mkdir,mkdirat,link,linkat,symlink,"
                                             "symlinkat,truncate -- sh -c " +
                                             shellQuote(script));
    QVERIFY2(run.status == 0, run.err.c_str());
    std::set<std::string> written;
    for (const Write& w : writesIn(readFile(d + "/log")))
        written.insert(w.paths.begin(), w.paths.end());
    for (const char* name : {"/a", "/b", "/c", "/e"})
        QVERIFY2(written.count(d + name), name);
    QVERIFY(!written.count("/etc/hostname"));
}

void ReadOnlySessionTest::wholeSessionWritesNothing_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("readOnly");
    for (const char* format : {"jet4", "jet3"}) {
        QTest::addRow("%s, writable store", format) << QString::fromLatin1(format) << false;
        QTest::addRow("%s, read-only store and folder", format)
            << QString::fromLatin1(format) << true;
    }
}

void ReadOnlySessionTest::wholeSessionWritesNothing() {
    QFETCH(QString, format);
    QFETCH(bool, readOnly);
    using testsupport::shellQuote;
    const testsupport::TempDir demo;
    const testsupport::TempDir scratch;
    const auto made =
        testsupport::runCommand(shellQuote(testsupport::builtProgram("cabgen")) + " demo " +
                                shellQuote(demo.path()) + " --format " + format.toStdString());
    QVERIFY2(made.status == 0, made.err.c_str());
    const std::string store = demo.path() + "/drive_c/ORVANE/Data/CABDATA.MDB";
    const std::string storeDir = demo.path() + "/drive_c/ORVANE/Data";
    for (const char* d : {"/odbc", "/runtime", "/cache", "/config", "/data"})
        fs::create_directories(scratch.path() + d);
    fs::permissions(scratch.path() + "/runtime", fs::perms::owner_all);
    const auto [folders, messages] = demoCounts(store);

    if (readOnly) {
        fs::permissions(store,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        fs::permissions(storeDir,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const Snapshot before = snapshot(demo.path());

    const bool traced = haveStrace();
    const std::string log = scratch.file("trace.log");
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::string command = childEnvironment(demo.path(), scratch.path());
    if (traced)
        command +=
            "strace -f -qq -s 4096 -o " + shellQuote(log) +
            " -e trace=open,openat,creat,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,"
            "link,linkat,symlink,symlinkat,truncate -- ";
    command += shellQuote(self) + " " + kSessionFlag;
    const auto run = testsupport::runCommand(command);

    if (readOnly) {
        fs::permissions(storeDir, fs::perms::owner_write, fs::perm_options::add);
        fs::permissions(store, fs::perms::owner_write, fs::perm_options::add);
    }
    QVERIFY2(run.status == 0, (run.out + run.err).c_str());
    QCOMPARE(QString::fromStdString(run.out).trimmed(),
             QStringLiteral("folders=%1 messages=%2").arg(folders).arg(messages));

    // The store and everything beside it are as they were.
    const Snapshot after = snapshot(demo.path());
    QVERIFY2(after == before,
             ("files that appeared, went or changed:" + differences(before, after)).c_str());

    if (!traced) {
        QVERIFY2(testsupport::maySkipForMissingTool(), kStraceMissingUnderCi);
        QSKIP("strace is not installed (scripts/deps): the session's calls were not traced");
    }
    const std::string trace = readFile(log);
    QVERIFY2(trace.find("CABDATA.MDB") != std::string::npos,
             "the trace does not show the store being opened");
    const auto allowed = allowances(scratch.path());
    QStringList unexpected;
    for (const Write& w : writesIn(trace)) {
        const QString call = QString::fromStdString(w.call);
        const bool ok =
            !w.paths.empty() &&
            std::any_of(allowed.begin(), allowed.end(), [&](const Allowance& a) {
                return a.call.match(call).hasMatch() &&
                       std::all_of(w.paths.begin(), w.paths.end(), [&](const std::string& p) {
                           return a.path.match(QString::fromStdString(p)).hasMatch();
                       });
            });
        if (!ok)
            unexpected << QString::fromStdString(w.line);
    }
    QVERIFY2(unexpected.isEmpty(),
             qPrintable(QStringLiteral("writes outside what Qt needs:\n") + unexpected.join('\n')));
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == kSessionFlag) {
            QApplication application(argc, argv);
            return runSession(application);
        }
    }
    QApplication application(argc, argv);
    ReadOnlySessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "read_only_session_test.moc"
