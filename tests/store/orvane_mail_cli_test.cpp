// The orvane-mail command: exit codes, error output, and tab-separated results.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs build/bin/orvane-mail with the arguments, capturing both outputs.
CommandRun orvaneMail(const std::vector<std::string>& args) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(reinterpret_cast<std::uintptr_t>(&args));
    const auto out = dir / ("orvane-mail-out-" + tag);
    const auto err = dir / ("orvane-mail-err-" + tag);
    std::string cmd = shellQuote(std::string(ORVANE_BINARY_DIR) + "/bin/orvane-mail");
    for (const auto& a : args)
        cmd += " " + shellQuote(a);
    cmd += " >" + shellQuote(out.string()) + " 2>" + shellQuote(err.string()) + " </dev/null";
    CommandRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class OrvaneMailUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(OrvaneMailUsageTest, ExitsWithTwoAndTheUsage) {
    const CommandRun r = orvaneMail(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: orvane-mail sql"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Args, OrvaneMailUsageTest,
    ::testing::Values(UsageCase{"no_command", {}}, UsageCase{"unknown_command", {"query", "select 1"}},
                      UsageCase{"no_source", {"sql", "select 1"}},
                      UsageCase{"both_sources", {"sql", "--file", "a.mdb", "--dsn", "X", "select 1"}},
                      UsageCase{"no_statement", {"sql", "--file", "a.mdb"}},
                      UsageCase{"two_statements", {"sql", "--dsn", "X", "select 1", "select 2"}},
                      UsageCase{"param_without_value", {"sql", "--dsn", "X", "--param", "a", "select 1"}},
                      UsageCase{"param_not_integer", {"sql", "--dsn", "X", "--param", "a=1.5", "select 1"}},
                      UsageCase{"unknown_option", {"sql", "--dsn", "X", "--verbose", "select 1"}},
                      UsageCase{"option_without_value", {"sql", "select 1", "--file"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrvaneMail, EngineErrorGoesToStderrWithExitOne) {
    const CommandRun r = orvaneMail({"sql", "--file", "/nonexistent/CABDATA.MDB", "select 1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("orvane-mail: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
}

}  // namespace
