// The export figures; see export_figures.h.
#include "export_figures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "process_figures.h"

extern char** environ;

namespace benchkit {

namespace {

// Runs argv with its output to /dev/null; returns its peak resident memory in kB.
long long runMeasured(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
    return usage.ru_maxrss;
}

}  // namespace

ExportRun exportRun(const std::string& orvaneMail, const std::string& mdb,
                    const std::string& format, const std::string& scratch, const Plan& plan) {
    const std::string out = scratch + "/out";
    ExportRun result;
    result.seconds = medianSeconds(plan, [&](int) {
        std::filesystem::remove_all(out);
        result.peakKb =
            std::max(result.peakKb, runMeasured({orvaneMail, "export", "--format", format, "--file",
                                                 mdb, "--out", out, "--quiet"}));
    });
    std::filesystem::remove_all(out);
    return result;
}

double mdbExportAllSeconds(const std::string& mdb, const Plan& plan) {
    static const char* const kTables[] = {"DataTBL",       "EmRcvTextTBL", "EmRcvAbTBL",
                                          "EmRepTBL",      "EmSMailTBL",   "EmCenterlTBL",
                                          "EmSendTextTBL", "EmShopTBL"};
    return medianSeconds(plan, [&](int) {
        for (const char* table : kTables)
            runQuiet({"mdb-export", mdb, table});
    });
}

std::vector<ExportFigureRow> exportFigures(const std::string& orvaneMail,
                                           const std::string& mainMdb, const std::string& mainName,
                                           const std::string& largeMdb,
                                           const std::string& largeName, const Plan& plan) {
    const std::string scratch = std::filesystem::path(mainMdb).parent_path().string();
    const double peer = mdbExportAllSeconds(mainMdb, plan);
    std::vector<ExportFigureRow> rows;
    for (const char* format : {"maildir", "mbox"}) {
        const ExportRun run = exportRun(orvaneMail, mainMdb, format, scratch, plan);
        rows.push_back({std::string("export_") + format + "/" + mainName, run.seconds, peer});
    }
    const ExportRun large =
        exportRun(orvaneMail, largeMdb, "maildir",
                  std::filesystem::path(largeMdb).parent_path().string(), Plan{0, 1});
    rows.push_back({"export_rss/" + largeName, static_cast<double>(large.peakKb), 0, true});
    return rows;
}

}  // namespace benchkit
