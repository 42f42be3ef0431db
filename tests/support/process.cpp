/*
 * Runs shell command lines for the tests and returns their exit status and both output streams.
 * Standard output is read through a pipe until it ends, while standard error goes to a file, so a
 * command that fills one stream cannot block on the other. That file lies in a TempDir and has to
 * be read before runCommand returns.
 */
#include "support/process.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/fixtures.h"

namespace testsupport {

std::string shellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string builtProgram(const std::string& name) {
    return std::string(ORVANE_BINARY_DIR) + "/bin/" + name;
}

bool maySkipForMissingTool() {
    const char* ci = std::getenv("CI");
    return !ci || !*ci;
}

CommandResult runCommand(const std::string& commandLine) {
    TempDir dir;
    const std::string errFile = dir.file("stderr");
    // The parentheses make the redirection cover the whole command line, pipelines included, not
    // just its last command.
    FILE* pipe = popen(("(" + commandLine + ") 2>" + shellQuote(errFile)).c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + commandLine);
    CommandResult result;
    char buf[65536];
    std::size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        result.out.append(buf, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile, std::ios::binary);
    std::ostringstream s;
    s << err.rdbuf();
    result.err = s.str();
    return result;
}

}  // namespace testsupport
