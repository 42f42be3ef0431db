/*
 * Starts other programs as child processes, waits for them and turns their run times into medians;
 * it also reads this process's own peak memory. A command goes through spawn and then
 * awaitSuccess: runQuiet gives the child /dev/null as its output, commandOutput gives it a pipe
 * and drains that before waiting. A child that cannot start or ends other than with exit code 0
 * becomes a std::runtime_error, so no figure comes from a failed command. ScratchCache changes
 * XDG_CACHE_HOME in this process's environment, which spawn passes on, so it must exist before the
 * commands it is meant to affect.
 */
#include "process_figures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace benchkit {
namespace {

std::string describe(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

// Starts argv with stdout going to outFd (stdin and stderr stay), returns its pid.
pid_t spawn(const std::vector<std::string>& argv, int outFd) {
    // The pointers lead into argv's own strings, so argv must outlive the call; it must also hold
    // at least the program's name, since args[0] is what gets searched for.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 does not inherit close-on-exec, so the child keeps it, while
    // outFd itself, opened with O_CLOEXEC by both callers, closes at exec.
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc) below.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + describe(argv) + ": " + std::strerror(rc));
    return pid;
}

void awaitSuccess(pid_t pid, const std::vector<std::string>& argv) {
    int status = 0;
    // A signal may interrupt the wait while the child still runs, so EINTR only repeats it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("lost the process " + describe(argv));
    }
    // The message shows the raw wait status, not the exit code: on Linux an exit with 1 reads as
    // 256, a kill by signal 9 as 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(describe(argv) + " failed (status " + std::to_string(status) +
                                 ")");
}

}  // namespace

void runQuiet(const std::vector<std::string>& argv) {
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull < 0)
        throw std::runtime_error("cannot open /dev/null");
    pid_t pid = 0;
    try {
        pid = spawn(argv, devnull);
    } catch (...) {
        close(devnull);
        throw;
    }
    // The child has its own descriptor by now, so the parent's can go before the wait.
    close(devnull);
    awaitSuccess(pid, argv);
}

double commandSeconds(const std::vector<std::string>& argv, const Plan& plan) {
    return medianSeconds(plan, [&](int) { runQuiet(argv); });
}

CommandPair commandPairSeconds(const std::vector<std::string>& ours,
                               const std::vector<std::string>& peer, const Plan& plan,
                               const std::function<void()>& beforeOurs) {
    for (int i = 0; i < plan.warmups; ++i) {
        if (beforeOurs)
            beforeOurs();
        runQuiet(ours);
        runQuiet(peer);
    }
    std::vector<double> oursTimes;
    std::vector<double> peerTimes;
    for (int i = 0; i < plan.runs; ++i) {
        // Pointers keep the commands and the time lists from being copied, and the address tells
        // below which of the two is about to run.
        for (auto [argv, times] : {std::pair{&ours, &oursTimes}, {&peer, &peerTimes}}) {
            if (argv == &ours && beforeOurs)
                beforeOurs();
            const auto start = std::chrono::steady_clock::now();
            runQuiet(*argv);
            times->push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // With plan.runs at 0 both lists are empty and median gives 0 for each.
    return {median(oursTimes), median(peerTimes)};
}

std::vector<ProcessCommand> processCommands(const std::string& tool, const std::string& mdb,
                                            std::int64_t folderNo, std::int64_t dataNo,
                                            const std::string& textTable) {
    const std::string list =
        "SELECT DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead "
        "FROM DataTBL WHERE FolderNo=" +
        std::to_string(folderNo) + " ORDER BY DataTime DESC";
    const std::string text =
        "select TextData from " + textTable + " where DataNo=" + std::to_string(dataNo);
    const std::string folder = std::to_string(folderNo);
    const std::string no = std::to_string(dataNo);
    return {{"process_list/", {tool, "sql", "--file", mdb, list}, list},
            {"process_text/", {tool, "sql", "--file", mdb, text}, text},
            {"process_list_command/", {tool, "list", folder, "--file", mdb}, list},
            {"process_show/", {tool, "show", no, "--file", mdb}, text}};
}

ScratchCache::ScratchCache() {
    // mkdtemp overwrites the six X in place with the name it chose, so it needs this writable
    // string, which afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-cache-XXXXXX");
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a cache folder for the commands");
    dir_ = pattern;
    // Copied before setenv, which may invalidate the pointer from getenv. An empty saved_ means
    // the variable was unset, so the destructor unsets it instead of setting it to an empty value.
    if (const char* old = std::getenv("XDG_CACHE_HOME"))
        saved_ = old;
    setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
}

ScratchCache::~ScratchCache() {
    if (saved_)
        setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void ScratchCache::clear() const {
    // Only the entries go; the folder stays, because XDG_CACHE_HOME still names it.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        std::filesystem::remove_all(entry.path());
}

double mdbExportSeconds(const std::string& mdb, const std::string& table, const Plan& plan) {
    return commandSeconds({"mdb-export", mdb, table}, plan);
}

std::string commandOutput(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe");
    pid_t pid = 0;
    try {
        pid = spawn(argv, fds[1]);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // The parent's write end must be closed before reading: while it is open, read would never
    // report the end of the output and the loop would hang.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    // The pipe is emptied before awaitSuccess, since a child with more output than the pipe holds
    // would block in its write and never exit.
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    awaitSuccess(pid, argv);
    return out;
}

long long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is 6 characters long; stoll skips the blanks after it and stops at the unit,
        // so "VmHWM:    12345 kB" gives 12345.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return -1;
}

}  // namespace benchkit
