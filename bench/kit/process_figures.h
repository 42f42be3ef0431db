#pragma once

// Figures measured on other processes: the run time of a command (the peers read by mdbtools'
// own mdb-export) and the peak memory of a child.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "timing.h"

namespace benchkit {

// Runs argv (searched in PATH) with its output sent to /dev/null and waits for it; throws
// std::runtime_error when it cannot be started or does not exit with 0.
void runQuiet(const std::vector<std::string>& argv);

// The median wall time of runQuiet(argv), in seconds.
double commandSeconds(const std::vector<std::string>& argv, const Plan& plan);

// The median wall times of two commands run in turn (ours, then the peer, plan.runs times after
// plan.warmups of each), so that a change in the machine's load meets both alike.
struct CommandPair {
    double ours = 0;
    double peer = 0;
};
// beforeOurs, when given, runs before each run of ours, untimed.
CommandPair commandPairSeconds(const std::vector<std::string>& ours,
                               const std::vector<std::string>& peer, const Plan& plan,
                               const std::function<void()>& beforeOurs = {});

// The whole-process figures: each a command of orvane-mail (tool) and the statement sqlite3 is
// given for the same answer. process_list and process_list_command: the folder's message list;
// process_text and process_show: one message's text.
struct ProcessCommand {
    std::string figure;  // "process_list/" and so on
    std::vector<std::string> ours;
    std::string sql;
};
std::vector<ProcessCommand> processCommands(const std::string& tool, const std::string& mdb,
                                            std::int64_t folderNo, std::int64_t dataNo,
                                            const std::string& textTable);

// A cache folder of its own for the commands (XDG_CACHE_HOME, where they keep their row
// indexes) for as long as it lives; clear() removes what they kept, so that the next command
// runs as the first process after the store changed.
class ScratchCache {
  public:
    ScratchCache();
    ~ScratchCache();
    ScratchCache(const ScratchCache&) = delete;
    ScratchCache& operator=(const ScratchCache&) = delete;
    void clear() const;

  private:
    std::filesystem::path dir_;
    std::optional<std::string> saved_;
};

// `mdb-export <mdb> <table>` to /dev/null: one full read of the table by mdbtools.
double mdbExportSeconds(const std::string& mdb, const std::string& table, const Plan& plan);

// Runs argv, reads its standard output whole; throws when it fails.
std::string commandOutput(const std::vector<std::string>& argv);

// The peak resident memory (VmHWM) of this process so far, in kB; -1 when unknown.
long long peakResidentKb();

}  // namespace benchkit
