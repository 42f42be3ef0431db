#pragma once

// Runs a command line through /bin/sh and collects its exit status and output.
#include <string>

namespace testsupport {

struct CommandResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

CommandResult runCommand(const std::string& commandLine);

// A word quoted for /bin/sh.
std::string shellQuote(const std::string& word);

// The path of a program built into build/bin (cabgen, orvane-viewer).
std::string builtProgram(const std::string& name);

}  // namespace testsupport
