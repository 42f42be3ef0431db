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

// Whether a test may skip because a program that scripts/deps installs (strace, a server) is
// missing: only outside CI. Under CI (the environment variable CI set and not empty)
// scripts/deps has run, and a skip would let a proof pass that never ran.
bool maySkipForMissingTool();

}  // namespace testsupport
