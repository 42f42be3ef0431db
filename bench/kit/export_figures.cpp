// The export figures; see export_figures.h.
#include "export_figures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "process_figures.h"

// Handed to posix_spawn below, so the launcher and the command it runs keep this process's
// environment.
extern char** environ;

namespace benchkit {

namespace {

// A process started from this one starts with this one's peak memory as its own (the kernel
// keeps the peak across exec, and posix_spawn shares our pages until then), and the figures
// program is large. So the command is started from a small Python process, which reports the
// peak of its child alone.
constexpr const char* kLauncher =
    "import os, sys\n"
    "pid = os.fork()\n"
    "if pid == 0:\n"
    "    os.dup2(os.open('/dev/null', os.O_WRONLY), 1)\n"
    "    os.execv(sys.argv[2], sys.argv[2:])\n"
    "_, status, usage = os.wait4(pid, 0)\n"
    "open(sys.argv[1], 'w').write(str(usage.ru_maxrss))\n"
    "sys.exit(os.waitstatus_to_exitcode(status))\n";

// Runs argv with its output to /dev/null; returns its peak resident memory in kB.
long long runMeasured(const std::vector<std::string>& argv) {
    // mkstemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char peakFile[] = "/tmp/orvane-bench-peak-XXXXXX";
    const int fd = mkstemp(peakFile);
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file");
    // Only the name is needed from here on: the launcher opens the file again by its path to write
    // the peak.
    close(fd);
    // With -c, Python's sys.argv[0] is "-c" itself, so peakFile becomes sys.argv[1] and the
    // command starts at sys.argv[2]. os.execv does not search PATH, so argv[0] has to be a path
    // and not a bare program name.
    std::vector<std::string> launch = {"/usr/bin/python3", "-c", kLauncher, peakFile};
    launch.insert(launch.end(), argv.begin(), argv.end());
    // These pointers lead into the strings of launch, which must not change or go away before
    // posix_spawn has returned.
    std::vector<char*> args;
    for (const auto& a : launch)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself. On an error there is no child to wait for, only
    // the temporary file to remove.
    const int rc = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        std::filesystem::remove(peakFile);
        throw std::runtime_error("cannot start " + launch[0]);
    }
    int status = 0;
    // The launcher passes on the command's exit code. A command killed by a signal gives a
    // negative code there, -9 for SIGKILL, which arrives here as 247 and so counts as a failure
    // too.
    const bool ok =
        waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Stays 0 when the launcher wrote no number, which the check below treats as a failure.
    long long peakKb = 0;
    std::ifstream(peakFile) >> peakKb;
    std::filesystem::remove(peakFile);
    if (!ok || peakKb <= 0)
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
    return peakKb;
}

}  // namespace

ExportRun exportRun(const std::string& orvaneMail, const std::string& mdb,
                    const std::string& format, const std::string& scratch, const Plan& plan) {
    const std::string out = scratch + "/out";
    ExportRun result;
    // Each run into an emptied folder; emptying it (100,000 files after a Maildir run) is not
    // part of the time.
    std::vector<double> times;
    // The warm-ups come first: with 1 warm-up and 3 runs, i = 0 is not timed and i = 1 to 3 are.
    // The peak memory is taken over all four.
    for (int i = 0; i < plan.warmups + plan.runs; ++i) {
        std::filesystem::remove_all(out);
        const auto start = std::chrono::steady_clock::now();
        result.peakKb =
            std::max(result.peakKb, runMeasured({orvaneMail, "export", "--format", format, "--file",
                                                 mdb, "--out", out, "--quiet"}));
        if (i >= plan.warmups)
            times.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The time of a run spans the whole of runMeasured, so starting the Python launcher is part of
    // it.
    result.seconds = median(std::move(times));
    std::filesystem::remove_all(out);
    return result;
}

double mdbExportAllSeconds(const std::string& mdb, const Plan& plan) {
    static const char* const kTables[] = {"DataTBL",       "EmRcvTextTBL", "EmRcvAbTBL",
                                          "EmRepTBL",      "EmSMailTBL",   "EmCenterlTBL",
                                          "EmSendTextTBL", "EmShopTBL"};
    // One run is all eight tables, so the start of eight mdb-export processes counts in its time.
    return medianSeconds(plan, [&](int) {
        for (const char* table : kTables)
            runQuiet({"mdb-export", mdb, table});
    });
}

std::vector<ExportFigureRow> exportFigures(const std::string& orvaneMail,
                                           const std::string& mainMdb, const std::string& mainName,
                                           const std::string& largeMdb,
                                           const std::string& largeName, const Plan& plan) {
    // The exports go to "out" beside the store; exportRun deletes whatever has that name there.
    const std::string scratch = std::filesystem::path(mainMdb).parent_path().string();
    // Measured once and shared: the peer's work does not depend on the export format.
    const double peer = mdbExportAllSeconds(mainMdb, plan);
    std::vector<ExportFigureRow> rows;
    for (const char* format : {"maildir", "mbox"}) {
        const ExportRun run = exportRun(orvaneMail, mainMdb, format, scratch, plan);
        rows.push_back({std::string("export_") + format + "/" + mainName, run.seconds, peer});
    }
    // A single run will do, as only its peak memory goes into a row and not its time.
    const ExportRun large =
        exportRun(orvaneMail, largeMdb, "maildir",
                  std::filesystem::path(largeMdb).parent_path().string(), Plan{0, 1});
    rows.push_back({"export_rss/" + largeName, static_cast<double>(large.peakKb), 0, true});
    return rows;
}

ExportFigureRow exportProfile(const std::string& orvaneMail, const std::string& mdb,
                              const std::string& format, const Plan& plan) {
    std::string scratch =
        (std::filesystem::temp_directory_path() / "orvane-export-XXXXXX").string();
    if (!mkdtemp(scratch.data()))
        throw std::runtime_error("cannot make a scratch folder");
    ExportFigureRow row{"export_" + format, 0, mdbExportAllSeconds(mdb, plan)};
    // Whatever exportRun throws, the scratch folder goes first and the caller then gets the same
    // exception.
    try {
        row.ours = exportRun(orvaneMail, mdb, format, scratch, plan).seconds;
    } catch (...) {
        std::filesystem::remove_all(scratch);
        throw;
    }
    std::filesystem::remove_all(scratch);
    return row;
}

}  // namespace benchkit
