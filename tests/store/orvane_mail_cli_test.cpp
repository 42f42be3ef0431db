// The orvane-mail command: exit codes, error output, and tab-separated results.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

namespace {

using CommandRun = testsupport::CommandResult;

// Runs build/bin/orvane-mail with the arguments, capturing both outputs.
CommandRun orvaneMail(const std::vector<std::string>& args) {
    // Each argument is quoted by itself, so the blanks and punctuation of a statement reach the
    // program as one argument.
    std::string cmd = testsupport::shellQuote(testsupport::builtProgram("orvane-mail"));
    for (const auto& a : args)
        cmd += " " + testsupport::shellQuote(a);
    // With empty standard input, a run that tried to read from it would meet the end of file
    // instead of waiting.
    return testsupport::runCommand(cmd + " </dev/null");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

// GoogleTest finds this overload through the type's namespace and shows the case name instead of
// the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class OrvaneMailUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(OrvaneMailUsageTest, ExitsWithTwoAndTheUsage) {
    const CommandRun r = orvaneMail(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: orvane-mail sql"), std::string::npos) << r.err;
}

// The sources a.mdb and X need not exist: the arguments must be refused before a source is opened,
// since a failed open exits with 1, not 2.
INSTANTIATE_TEST_SUITE_P(
    Args, OrvaneMailUsageTest,
    ::testing::Values(
        UsageCase{"no_command", {}}, UsageCase{"unknown_command", {"query", "select 1"}},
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
    // rfind from position 0 can only match at the very start, so this checks that the message
    // begins with the program name.
    EXPECT_EQ(r.err.rfind("orvane-mail: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
}

// On the fixture mail store written as a Jet file: what the file driver reads, as the
// command prints it.
class OrvaneMailStoreTest : public ::testing::TestWithParam<jet::Format> {
  protected:
    void SetUp() override { jet::writeDatabase(testsupport::mailStore(GetParam(), 4.9), path_); }
    testsupport::TempDir dir_;
    // Must stay declared after dir_: members are initialised in order of declaration, and this one
    // calls dir_.file.
    const std::string path_ = dir_.file("CABDATA.MDB");
};

TEST_P(OrvaneMailStoreTest, PrintsNumbersDatesAndYesNo) {
    const CommandRun r = orvaneMail(
        {"sql", "--file", path_, "--param", "folderno=2",
         "select DataNo,DataTime,IsRead,FolderNo from DataTBL where FolderNo=:folderno"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The header and the row are separated by real tabs and end in real line breaks; a yes/no
    // value prints as True or False.
    EXPECT_EQ(r.out, "DataNo\tDataTime\tIsRead\tFolderNo\n201\t2024-03-05 08:00:00\tTrue\t2\n");

    const CommandRun v = orvaneMail({"sql", "--file", path_, "select Version from DBInfoTBL"});
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, "Version\n4.9\n");
}

TEST_P(OrvaneMailStoreTest, KeepsEachTextOnOneLine) {
    const CommandRun r = orvaneMail(
        {"sql", "--file", path_, "select DataNo,TextData from EmRcvAbTBL where DataNo=102"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A doubled backslash here is one backslash in the output, so \\n stands for the two
    // characters the command prints in place of a line break, while the \n after the TextData
    // heading is a real one.
    const std::string expected =
        "DataNo\tTextData\n102\tReceived: from mx.example.co.jp (mx.example.co.jp [192.0.2.25])\\n"
        "\\tby mail.orvane.example.jp with ESMTP id A102\\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    // The final \n is real and follows an escaped one, so the text's own last line break is kept
    // and the row then ends.
    EXPECT_NE(
        r.out.find("X-Stored-In: EmRcvAbTBL\\n\\n見積書を添付いたします。\\nご確認ください。\\n\n"),
        std::string::npos)
        << r.out;
    // One break ends the header and one ends the row; a break from the text left unescaped would
    // raise the count.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST_P(OrvaneMailStoreTest, EngineErrorsExitWithOne) {
    // Here the file opens and the statement fails, unlike the missing file above, yet the exit
    // code is the same.
    const CommandRun r = orvaneMail({"sql", "--file", path_, "select Nothing from NoSuchTBL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("orvane-mail: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, OrvaneMailStoreTest,
                         ::testing::Values(jet::Format::Jet3, jet::Format::Jet4),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names.
                             return info.param == jet::Format::Jet3 ? "Jet3" : "Jet4";
                         });

// Through an ODBC data source of the SQLite driver, which runs the statements as written.
TEST(OrvaneMailOdbc, PrintsWhatTheDataSourceReturns) {
    testsupport::TempDir dir;
    const std::string db = dir.file("store.sqlite");
    // Row 1 holds a tab, a CR LF pair and a backslash, row 2 has NULLs, and row 3 lies in folder
    // 3, so the folderno=2 filter must drop it.
    const CommandRun made = testsupport::runCommand(
        "sqlite3 " + testsupport::shellQuote(db) + " " +
        testsupport::shellQuote(
            "CREATE TABLE DataTBL (DataNo INTEGER, DataTitle TEXT, Score REAL, FolderNo INTEGER);"
            "INSERT INTO DataTBL VALUES (1, 'a' || char(9) || 'b' || char(13,10) || 'c\\d', 4.9, "
            "2);"
            "INSERT INTO DataTBL VALUES (2, NULL, NULL, 2);"
            "INSERT INTO DataTBL VALUES (3, 'other folder', 1e20, 3);"));
    ASSERT_EQ(made.status, 0) << made.err;
    {
        // The inner block closes the stream, which writes out the buffered text before the command
        // reads the file.
        std::ofstream ini(dir.file("odbc.ini"));
        ini << "[OrvaneCabData]\nDriver=SQLite3\nDatabase=" << db << "\n";
    }
    // Set before the command starts, because the child process takes its environment from this
    // one.
    testsupport::ScopedEnv env("ODBCINI", dir.file("odbc.ini"));
    const CommandRun r = orvaneMail(
        {"sql", "--dsn", "OrvaneCabData", "--param", "folderno=2",
         "SELECT DataNo,DataTitle,Score FROM DataTBL WHERE FolderNo=:folderno ORDER BY DataNo"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The tab prints as \t, CR LF together as a single \n, and the backslash is doubled so that it
    // cannot be taken for the start of an escape. NULLs print as nothing, but both tabs of row 2
    // remain, so the columns keep their places.
    EXPECT_EQ(r.out, "DataNo\tDataTitle\tScore\n1\ta\\tb\\nc\\\\d\t4.9\n2\t\t\n");

    // ODBCINI still points to the file above, which has no such section, so the look-up fails as
    // an engine error with nothing on standard output.
    const CommandRun missing = orvaneMail({"sql", "--dsn", "NoSuchDsn", "select 1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
}

}  // namespace
