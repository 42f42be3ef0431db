#pragma once

// Figures measured on other processes: the run time of a command (the peers read by mdbtools'
// own mdb-export) and the peak memory of a child.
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
CommandPair commandPairSeconds(const std::vector<std::string>& ours,
                               const std::vector<std::string>& peer, const Plan& plan);

// `mdb-export <mdb> <table>` to /dev/null: one full read of the table by mdbtools.
double mdbExportSeconds(const std::string& mdb, const std::string& table, const Plan& plan);

// Runs argv, reads its standard output whole; throws when it fails.
std::string commandOutput(const std::vector<std::string>& argv);

// The peak resident memory (VmHWM) of this process so far, in kB; -1 when unknown.
long long peakResidentKb();

}  // namespace benchkit
