// The About box centred with its frame, under a real X server with a window manager (Xvfb and
// openbox, started here): the offscreen platform draws no frame, so only this shows where the
// title bar goes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/help/about_box.h"
#include "app/help/modal_probe.h"

extern char** environ;

namespace {

// Xvfb on a display it chooses itself, and openbox on it; stopped when destroyed.
class XSession {
  public:
    XSession() { start(); }
    ~XSession() {
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& display() const { return display_; }

  private:
    pid_t spawn(std::vector<std::string> args, int displayFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (displayFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return -1;
        pids_.push_back(pid);
        return pid;
    }

    void start() {
        // Xvfb writes its display number to fd 3 once it accepts connections.
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            failure_ = "no pipe";
            return;
        }
        const pid_t xvfb =
            spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                  pipeFds[1]);
        close(pipeFds[1]);
        if (xvfb < 0) {
            close(pipeFds[0]);
            failure_ = "Xvfb cannot be started (install it with scripts/deps xvfb)";
            return;
        }
        std::string number;
        char c = 0;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        if (number.empty()) {
            failure_ = "Xvfb did not start a display";
            return;
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        if (spawn({"openbox", "--sm-disable"}) < 0) {
            failure_ = "openbox cannot be started (install it with scripts/deps openbox)";
            return;
        }
        // The window manager is up once it has announced itself on the root window.
        for (int i = 0; i < 100; ++i) {
            if (std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window "
                            "id'") == 0) {
                // It announces itself before it manages windows: a window mapped at once can be
                // missed.
                usleep(500000);
                return;
            }
            usleep(50000);
        }
        failure_ = "openbox did not announce itself (xprop from x11-utils is needed to see it)";
    }

    std::vector<pid_t> pids_;
    std::string failure_;
    std::string display_;
};

XSession* session = nullptr;

QMargins frameOf(const QWidget& w) {
    return w.windowHandle() ? w.windowHandle()->frameMargins() : QMargins();
}

}  // namespace

class AboutFrameTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        if (session->ok())
            return;
        // In CI the proof must run: a missing X server or window manager is a failure there.
        const QByteArray ci = qgetenv("CI");
        if (!ci.isEmpty() && ci != "0" && ci != "false")
            QFAIL(session->failure().c_str());
        QSKIP(session->failure().c_str());
    }

    void frameCentredEachTimeItIsShown_data() {
        QTest::addColumn<bool>("withOwner");
        QTest::newRow("from a shown window") << true;
        QTest::newRow("without an owner") << false;
    }

    void frameCentredEachTimeItIsShown() {
        QFETCH(bool, withOwner);
        QWidget owner;
        if (withOwner) {
            owner.setGeometry(20, 20, 300, 200);
            owner.show();
            QVERIFY(QTest::qWaitForWindowExposed(&owner));
            QTRY_VERIFY(!frameOf(owner).isNull());
        }
        TAboutBox box(withOwner ? &owner : nullptr);
        for (int showing = 0; showing < 2; ++showing) {
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            // The window manager's frame: a title bar above the client area.
            QTRY_VERIFY(frameOf(box).top() > 0);
            QTRY_VERIFY2(testing_help::centredOnScreen(box),
                         qPrintable(QStringLiteral("frame %1,%2 %3x%4 on a screen of %5x%6")
                                        .arg(box.frameGeometry().x())
                                        .arg(box.frameGeometry().y())
                                        .arg(box.frameGeometry().width())
                                        .arg(box.frameGeometry().height())
                                        .arg(box.screen()->availableGeometry().width())
                                        .arg(box.screen()->availableGeometry().height())));
            QCOMPARE(box.size(), QSize(289, 175));
            box.hide();
            box.move(0, 0);
        }
    }
};

int main(int argc, char** argv) {
    XSession x;
    session = &x;
    qputenv("QT_QPA_PLATFORM", x.ok() ? "xcb" : "offscreen");
    QApplication application(argc, argv);
    AboutFrameTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "about_frame_test.moc"
