// An export stopped half-way (killed outright, or interrupted with Ctrl+C) leaves only complete
// files, refuses to run again over them without --resume, and with --resume ends with every
// message exactly once, as Python's mailbox reads it back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "export/export_support.h"

// One store of 2000 bulk messages is exported once per parameter by a spawned orvane-mail process.
// The test polls the output directory until enough files are there, sends the signal and checks
// how the process ended. It then runs the program twice more over the same directory, without and
// then with --resume, and has readBack compare the result with the store. The order matters,
// because each run starts from what the one before it left on disk.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Message files and finished mbox files under the output so far.
int filesWritten(const std::string& out) {
    int n = 0;
    std::error_code ec;
    // The directory need not exist yet while the child is starting, and files may vanish during
    // the walk. With ec a failure makes the iterator equal to the end instead of throwing, so a
    // missing directory counts as 0.
    for (auto it = fs::recursive_directory_iterator(out, ec); it != fs::end(it); it.increment(ec)) {
        const std::string parent = it->path().parent_path().filename().string();
        const std::string name = it->path().filename().string();
        // Files in a Maildir's tmp are not counted, as they are not delivered yet. The size tests
        // keep the substr position from wrapping around on names shorter than the suffix.
        if (it->is_regular_file(ec) &&
            (parent == "cur" || parent == "new" ||
             (name.size() > 5 && name.substr(name.size() - 5) == ".mbox") ||
             (name.size() > 4 && name.substr(name.size() - 4) == ".eml")))
            ++n;
    }
    return n;
}

struct InterruptCase {
    const char* format;
    int signal;
    int enough;  // files written before the signal goes
};

// GoogleTest finds this function by argument type and prints the parameter with it, for example
// maildir_9 for SIGKILL, instead of raw bytes.
void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.format << "_" << c.signal;
}

class ExportInterrupt : public ::testing::TestWithParam<InterruptCase> {
  protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir;
        exporttest::writeLargeStore(storeFile(), 2000);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite, since dir_ is null outside them.
    static std::string storeFile() { return dir_->file("CABDATA.MDB"); }
    static testsupport::TempDir* dir_;
};

testsupport::TempDir* ExportInterrupt::dir_ = nullptr;

TEST_P(ExportInterrupt, ResumedRunWritesEveryMessageOnce) {
    const InterruptCase& c = GetParam();
    testsupport::TempDir work;
    const std::string out = work.file("out");
    const std::string program = testsupport::builtProgram("orvane-mail");
    std::vector<std::string> args = {program, "export", "--format",  c.format, "--out",
                                     out,     "--file", storeFile(), "--quiet"};
    // The pointers refer to the strings in args, so args must stay unchanged until the process is
    // spawned.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr goes to a file, which can be read after the exit and cannot fill up and
    // block the child as an unread pipe would.
    posix_spawn_file_actions_addopen(&actions, 2, work.file("stderr").c_str(), O_WRONLY | O_CREAT,
                                     0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // After 60 seconds the signal is sent whatever the count is. The child is not reaped before
    // waitpid, so its pid stays valid for kill even if it has already ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (filesWritten(out) < c.enough && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.signal == SIGKILL) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before the signal came";
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::string err;
        // With a null character as delimiter, getline takes in the whole file and not just its
        // first line.
        std::getline(std::ifstream(work.file("stderr")), err, '\0');
        EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
        EXPECT_NE(err.find("--resume"), std::string::npos) << err;
    }
    const auto expect = exporttest::expectation({"--file", storeFile()}, {}, "");
    ASSERT_LT(filesWritten(out), expect["total"].get<int>()) << "not stopped half-way";

    // What the stopped run left is refused without --resume.
    const auto again = exporttest::orvaneMail(
        {"export", "--format", c.format, "--out", out, "--file", storeFile(), "--quiet"});
    EXPECT_EQ(again.status, 1) << again.err;
    EXPECT_NE(again.err.find("--resume"), std::string::npos) << again.err;

    const auto resumed = exporttest::orvaneMail(
        {"export", "--format", c.format, "--out", out, "--file", storeFile(), "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("there already"), std::string::npos) << resumed.out;
    const auto check = exporttest::readBack(c.format, out, expect);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// The 600 counts single messages, while the 8 counts whole mbox files: the bulk messages lie in
// ten folders, so some are still to be written.
INSTANTIATE_TEST_SUITE_P(Signals, ExportInterrupt,
                         ::testing::Values(InterruptCase{"maildir", SIGKILL, 600},
                                           InterruptCase{"mbox", SIGKILL, 8},
                                           InterruptCase{"eml", SIGINT, 600}),
                         [](const auto& info) {
                             return std::string(info.param.format) +
                                    (info.param.signal == SIGKILL ? "_killed" : "_interrupted");
                         });

}  // namespace
