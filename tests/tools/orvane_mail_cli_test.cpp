// The orvane-mail command: exit codes, one-line errors, finding the store, tab-separated and
// JSON results.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "display/header_filter.h"

#include "support/fixtures.h"
#include "support/process.h"

namespace {

using CommandRun = testsupport::CommandResult;

// Runs build/bin/orvane-mail with the arguments, capturing both outputs.
CommandRun orvaneMail(const std::vector<std::string>& args) {
    // Each argument is quoted for the shell, so statements with spaces, line breaks or Japanese
    // text arrive as one argument.
    std::string cmd = testsupport::shellQuote(testsupport::builtProgram("orvane-mail"));
    for (const auto& a : args)
        cmd += " " + testsupport::shellQuote(a);
    // With an empty standard input, a command that tried to read from it would meet the end of
    // input instead of waiting.
    return testsupport::runCommand(cmd + " </dev/null");
}

// A command line that must be refused; the name becomes the end of the test's name.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// UsageCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class OrvaneMailUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(OrvaneMailUsageTest, ExitsWithTwoAndOneLineNamingTheFault) {
    const CommandRun r = orvaneMail(GetParam().args);
    // Status 2 is for faulty arguments; a store that cannot be opened or a failing statement gives
    // 1, as the tests further down expect.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 only matches at the start, so this is a test for the prefix; the same
    // idiom is used throughout the file.
    EXPECT_EQ(r.err.rfind("orvane-mail", 0), 0u) << r.err;
    // One line break means one line of error, which has to include the hint at --help checked
    // next.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
}

// Neither a.mdb nor the data source X has to exist: the fault must be found in the arguments, with
// status 2, and not reported as a failure to open the store.
INSTANTIATE_TEST_SUITE_P(
    Args, OrvaneMailUsageTest,
    ::testing::Values(
        UsageCase{"no_command", {}}, UsageCase{"unknown_command", {"query", "select 1"}},
        UsageCase{"both_sources", {"sql", "--file", "a.mdb", "--dsn", "X", "select 1"}},
        UsageCase{"file_and_prefix", {"folders", "--file", "a.mdb", "--prefix", "/p"}},
        UsageCase{"no_statement", {"sql", "--file", "a.mdb"}},
        UsageCase{"two_statements", {"sql", "--dsn", "X", "select 1", "select 2"}},
        UsageCase{"param_without_value", {"sql", "--dsn", "X", "--param", "a", "select 1"}},
        UsageCase{"param_not_integer", {"sql", "--dsn", "X", "--param", "a=1.5", "select 1"}},
        UsageCase{"unknown_option", {"sql", "--dsn", "X", "--verbose", "select 1"}},
        UsageCase{"option_without_value", {"sql", "select 1", "--file"}},
        UsageCase{"folders_argument", {"folders", "extra"}},
        UsageCase{"list_without_folder", {"list", "--unread"}},
        UsageCase{"list_two_folders", {"list", "a", "b"}},
        UsageCase{"export_without_format", {"export", "--out", "x"}},
        UsageCase{"export_bad_format", {"export", "--format", "pst", "--out", "x"}},
        UsageCase{"export_without_out", {"export", "--format", "mbox"}},
        UsageCase{"export_force_and_resume",
                  {"export", "--format", "mbox", "--out", "x", "--force", "--resume"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrvaneMail, HelpForEachCommand) {
    // Help that was asked for is a result: it goes to standard output with status 0 and leaves
    // standard error empty.
    for (const char* command : {"folders", "list", "show", "export", "search", "sql"}) {
        const CommandRun r = orvaneMail({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out.rfind(std::string("usage: orvane-mail ") + command, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const CommandRun all = orvaneMail({"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("export"), std::string::npos);
}

// export, search and show for a mail that needs decoding are programs of their own, found from
// the directory of orvane-mail itself (symbolic links to it resolved): beside a copy of
// orvane-mail with no helpers, the command fails with one line naming the missing program; with
// them, it runs. A plain mail orvane-mail shows itself.
TEST(OrvaneMail, FindsItsHelperProgramsFromItsOwnDirectory) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const fs::path built = testsupport::builtProgram("orvane-mail");
    // From <root>/bin/orvane-mail two steps up give <root>, and the helpers lie in
    // <root>/libexec/orvane-mail. The directories made below copy this layout.
    const fs::path helpers = built.parent_path().parent_path() / "libexec" / "orvane-mail";
    // Without this check, helpers that were never built would show up only later, as confusing
    // failures through a dangling link.
    ASSERT_TRUE(fs::exists(helpers / "orvane-mail-show")) << helpers;
    fs::create_directories(fs::path(dir.path()) / "alone" / "bin");
    fs::create_directories(fs::path(dir.path()) / "tree" / "bin");
    fs::create_directories(fs::path(dir.path()) / "tree" / "libexec");
    const fs::path alone = fs::path(dir.path()) / "alone" / "bin" / "orvane-mail";
    const fs::path tree = fs::path(dir.path()) / "tree" / "bin" / "orvane-mail";
    // These are copies and not links, because a link to orvane-mail is resolved to the real
    // program and would lead back to the built helpers.
    fs::copy_file(built, alone);
    fs::copy_file(built, tree);
    // Only the directory of helpers is linked; the program beside it is a real file, so the search
    // starts in tree/bin.
    fs::create_directory_symlink(helpers,
                                 fs::path(dir.path()) / "tree" / "libexec" / "orvane-mail");
    const fs::path link = fs::path(dir.path()) / "link-to-orvane-mail";
    fs::create_symlink(built, link);
    // The arguments go to the shell as they are, so a path within them must already be quoted, as
    // store is below.
    const auto run = [](const fs::path& program, const std::string& args) {
        return testsupport::runCommand(testsupport::shellQuote(program.string()) + " " + args +
                                       " </dev/null");
    };

    // Message 101 with an encoded word, which only the helper decodes; 102 as the fixture has it.
    jet::Database db = testsupport::mailStore(jet::Format::Jet4, 4.9);
    // A reference into db, so assigning to it changes the row that writeDatabase stores; the
    // assignment therefore has to come before the write. std::get throws if the cell does not hold
    // a string.
    std::string& stored =
        std::get<std::string>(testsupport::findTable(db, "EmRcvTextTBL")->rows[0][1]);
    stored = "Subject: =?UTF-8?B?5Lya6K2w?=\r\n\r\nbody\r\n";
    const std::string store = testsupport::shellQuote(dir.file("CABDATA.MDB"));
    jet::writeDatabase(db, dir.file("CABDATA.MDB"));
    // For export and search even --help comes from the helper, so it is enough to show whether the
    // helper was found. show answers --help itself and needs a mail with an encoded word instead.
    const std::map<std::string, std::string> commands = {{"export", "export --help"},
                                                         {"search", "search --help"},
                                                         {"show", "show 101 --file " + store}};
    for (const auto& [command, args] : commands) {
        const CommandRun missing = run(alone, args);
        // A helper that cannot be run counts as a failure with status 1, not as a usage error.
        EXPECT_EQ(missing.status, 1) << command;
        EXPECT_EQ(missing.out, "");
        EXPECT_EQ(missing.err.rfind(std::string("orvane-mail ") + command + ": cannot run ", 0), 0u)
            << missing.err;
        // The path in the message shows where the search went: from alone/bin to the libexec
        // directory beside it, and not to the helpers of the build.
        EXPECT_NE(missing.err.find("alone/libexec/orvane-mail/orvane-mail-" + std::string(command)),
                  std::string::npos)
            << missing.err;
        EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;

        // tree finds the helpers from its own place; link works only because it is resolved to the
        // built program, since no libexec lies near the link itself.
        for (const fs::path& program : {tree, link}) {
            const CommandRun found = run(program, args);
            EXPECT_EQ(found.status, 0) << program << " " << found.err;
            // show must print the decoded subject, which proves that the helper did the work; the
            // other two print their usage.
            EXPECT_EQ(found.out.rfind(command == "show" ? std::string("Subject: 会議\n")
                                                        : "usage: orvane-mail " + command,
                                      0),
                      0u)
                << found.out;
        }
    }
    // The same copy without helpers: message 102 needs no decoding, so orvane-mail prints it
    // itself.
    const CommandRun plain = run(alone, "show 102 --file " + store);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("Message-ID: <102.fixture@example.co.jp>"), std::string::npos)
        << plain.out;
    EXPECT_EQ(run(alone, "show --help").status, 0);
    // The helper's exit status and output are the command's.
    const CommandRun wrong = run(tree, "search");
    // The helper started directly, with no arguments, gives the reference for the same mistake
    // made through orvane-mail.
    const CommandRun wrongHelper = run(
        built.parent_path().parent_path() / "libexec" / "orvane-mail" / "orvane-mail-search", "");
    // Checked first because two successful runs would also have equal statuses.
    EXPECT_NE(wrong.status, 0);
    EXPECT_EQ(wrong.status, wrongHelper.status);
    EXPECT_EQ(wrong.err, wrongHelper.err);
    // The commands built in need none of the helpers.
    EXPECT_EQ(run(alone, "sql --help").status, 0);
}

// sql, list and folders start without loading the libraries only the helpers need; show loads
// no Qt. (libmdb and GMime are linked in from their archives, or shared under the sanitizers.)
TEST(OrvaneMail, LinksNoneOfTheHelpersLibraries) {
    // readelf lists the libraries the program itself names as needed, without running it;
    // libraries that those in turn load do not appear.
    const CommandRun r = testsupport::runCommand(
        "readelf --dynamic " + testsupport::shellQuote(testsupport::builtProgram("orvane-mail")));
    ASSERT_EQ(r.status, 0) << r.err;
    // A counter-check: finding libc.so proves that the listing does name shared libraries, so the
    // absence of the others below means something.
    ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
    for (const char* library : {"libQt6", "libgmime", "libcurl", "libsqlite3"})
        EXPECT_EQ(r.out.find(library), std::string::npos) << library << " in\n" << r.out;

    const auto show = std::filesystem::path(testsupport::builtProgram("orvane-mail"))
                          .parent_path()
                          .parent_path() /
                      "libexec" / "orvane-mail" / "orvane-mail-show";
    const CommandRun s =
        testsupport::runCommand("readelf --dynamic " + testsupport::shellQuote(show.string()));
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_NE(s.out.find("libc.so"), std::string::npos) << s.out;
    // libgmime is not in this list, unlike the one above: show uses it, and it may appear as a
    // shared library in a sanitizer build.
    for (const char* library : {"libQt6", "libcurl", "libsqlite3"})
        EXPECT_EQ(s.out.find(library), std::string::npos) << library << " in\n" << s.out;
}

// show prints a text as the viewer's panes read it (through Qt's QString): a byte order mark at
// its start dropped, every kind of line break made "\n", then the header filter.
TEST(OrvaneMailShow, PrintsTheTextAsTheWindowReadsIt) {
    testsupport::TempDir dir;
    const std::string path = dir.file("CABDATA.MDB");
    jet::Database db = testsupport::mailStore(jet::Format::Jet4, 4.9);
    // The reference stays valid for the whole test because the table's rows are not changed in
    // number; each assignment through it prepares the next store.
    std::string& stored =
        std::get<std::string>(testsupport::findTable(db, "EmRcvTextTBL")->rows[0][1]);
    jet::writeDatabase(db, path);
    // This must be a copy: stored is overwritten in the loop, while the texts are built from the
    // fixture's own mail.
    const std::string original = stored;
    // With two byte order marks only the first may go. The third text mixes line breaks: "\r\r\n"
    // has to become two, a lone "\r" one, and the mark inside X-Mailer has to stay.
    for (const std::string& text :
         {"\xEF\xBB\xBF" + original, "\xEF\xBB\xBF\xEF\xBB\xBF" + original,
          std::string("Received: a\r\r\nFrom: b\rX-Mailer: \xEF\xBB\xBFm\n\r\nbody\r")}) {
        stored = text;
        jet::writeDatabase(db, path);
        for (const auto& [level, option] : {std::pair{display::Normal, "normal"},
                                            {display::Brief, "brief"},
                                            {display::All, "all"}}) {
            // The expected text is made with Qt here, since the command itself has to match it
            // without Qt. The pair "\r\n" must be replaced before the lone "\r"; the other way
            // round, each pair would turn into two line breaks.
            const QString window = QString::fromStdString(text)
                                       .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                       .replace(QLatin1Char('\r'), QLatin1Char('\n'));
            const CommandRun r =
                orvaneMail({"show", "101", "--raw", "--headers", option, "--file", path});
            ASSERT_EQ(r.status, 0) << r.err;
            // The same filter the viewer uses gives the expected header lines for each level, so
            // the test holds no copy of its rules.
            EXPECT_EQ(r.out, display::filterHeaders(window, level).toStdString()) << option;
        }
    }
}

TEST(OrvaneMail, EngineErrorGoesToStderrWithExitOne) {
    // The arguments are correct and only the file is missing, so the status is 1 and the message
    // carries the name of the subcommand.
    const CommandRun r = orvaneMail({"sql", "--file", "/nonexistent/CABDATA.MDB", "select 1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("orvane-mail sql: ", 0), 0u) << r.err;
    // Usage text would be misleading here, as nothing is wrong with the command line.
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
}

// On the fixture mail store written as a Jet file: what the file driver reads, as the
// command prints it.
class OrvaneMailStoreTest : public ::testing::TestWithParam<jet::Format> {
  protected:
    // Each test starts from a freshly written store. The 4.9 is what the Version column of
    // DBInfoTBL later gives back.
    void SetUp() override { jet::writeDatabase(testsupport::mailStore(GetParam(), 4.9), path_); }
    testsupport::TempDir dir_;
    // Initialised from dir_, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    const std::string path_ = dir_.file("CABDATA.MDB");
};

TEST_P(OrvaneMailStoreTest, PrintsNumbersDatesAndYesNo) {
    // The value given with --param takes the place of :folderno in the statement. Message 201 is
    // the one row of folder 2 and shows a date, a Boolean and whole numbers in one line.
    const CommandRun r = orvaneMail(
        {"sql", "--file", path_, "--param", "folderno=2",
         "select DataNo,DataTime,IsRead,FolderNo from DataTBL where FolderNo=:folderno"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DataNo\tDataTime\tIsRead\tFolderNo\n201\t2024-03-05 08:00:00\tTrue\t2\n");

    const CommandRun v = orvaneMail({"sql", "--file", path_, "select Version from DBInfoTBL"});
    ASSERT_EQ(v.status, 0) << v.err;
    // The double must print in its short form, 4.9, and not with the digits of its binary
    // approximation.
    EXPECT_EQ(v.out, "Version\n4.9\n");
}

TEST_P(OrvaneMailStoreTest, KeepsEachTextOnOneLine) {
    const CommandRun r = orvaneMail(
        {"sql", "--file", path_, "select DataNo,TextData from EmRcvAbTBL where DataNo=102"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Line breaks and tabs within a value are printed as a backslash and a letter. The doubled
    // backslashes here stand for those two characters, while the single \t and \n are the real
    // separators.
    const std::string expected =
        "DataNo\tTextData\n102\tReceived: from mx.example.co.jp (mx.example.co.jp [192.0.2.25])\\n"
        "\\tby mail.orvane.example.jp with ESMTP id A102\\n";
    // Only the beginning is compared, as the mail is long; substr also copes with an output
    // shorter than expected and lets the comparison fail.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    // The match ends with an escaped break followed by a real one, so the text must be the last
    // thing on its line.
    EXPECT_NE(
        r.out.find("X-Stored-In: EmRcvAbTBL\\n\\n見積書を添付いたします。\\nご確認ください。\\n\n"),
        std::string::npos)
        << r.out;
    // Two real line breaks, one after the header and one after the row, prove that none from the
    // mail came through.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST_P(OrvaneMailStoreTest, EngineErrorsExitWithOne) {
    // The store opens, but the table does not exist: an error from running the statement is
    // reported in the same way as one from opening the file.
    const CommandRun r = orvaneMail({"sql", "--file", path_, "select Nothing from NoSuchTBL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("orvane-mail sql: ", 0), 0u) << r.err;
}

// folders: the folder box's order (the viewer's folder statement), totals and unread counts.
TEST_P(OrvaneMailStoreTest, FoldersInTheFolderBoxOrderWithCounts) {
    // The order is taken from the statement itself, run through sql, so the test compares the two
    // commands and does not fix a collation of its own.
    const CommandRun order = orvaneMail(
        {"sql", "--file", path_,
         "SELECT FolderNo,FolderName FROM FolderTBL\nWHERE CabinetNo=294\nORDER BY FolderName"});
    ASSERT_EQ(order.status, 0) << order.err;
    const CommandRun r = orvaneMail({"folders", "--file", path_});
    ASSERT_EQ(r.status, 0) << r.err;
    // Total and unread count by folder number. Folder 6 is missing because it belongs to cabinet 7
    // and not 294; if it were listed, at() would throw.
    const std::map<std::string, std::string> counts = {{"1", "7\t3"}, {"2", "1\t0"}, {"3", "0\t0"},
                                                       {"4", "0\t0"}, {"5", "0\t0"}, {"7", "1\t1"}};
    std::string expected = "FolderNo\tFolderName\tTotal\tUnread\n";
    // Starts behind the header line of the sql output. Each row, such as "7\t連絡", then gets its
    // counts looked up by the text before the first tab: "7" adds "1\t1".
    std::istringstream rows(order.out.substr(order.out.find('\n') + 1));
    for (std::string line; std::getline(rows, line);)
        expected += line + "\t" + counts.at(line.substr(0, line.find('\t'))) + "\n";
    EXPECT_EQ(r.out, expected);

    const CommandRun j = orvaneMail({"folders", "--file", path_, "--json"});
    ASSERT_EQ(j.status, 0) << j.err;
    const auto doc = nlohmann::json::parse(j.out);
    ASSERT_EQ(doc["folders"].size(), 6u);
    // Looked up by number, so that this part does not depend on the order, which the text output
    // has already covered.
    const auto inbox = std::find_if(doc["folders"].begin(), doc["folders"].end(),
                                    [](const auto& f) { return f["folderNo"] == 1; });
    // The iterator is dereferenced next, so a folder that is not found has to stop the test here.
    ASSERT_NE(inbox, doc["folders"].end());
    // The whole object is compared, so a missing, renamed or additional field fails as well.
    EXPECT_EQ(*inbox, nlohmann::json::parse(
                          R"({"folderNo": 1, "name": "受信箱", "total": 7, "unread": 3})"));
}

// list: newest first as the grid, by name or number, --unread, --json with its field names.
TEST_P(OrvaneMailStoreTest, ListsAFolderNewestFirst) {
    const CommandRun byName = orvaneMail({"list", "--file", path_, "受信箱"});
    ASSERT_EQ(byName.status, 0) << byName.err;
    std::vector<std::string> numbers;
    std::istringstream rows(byName.out);
    std::string line;
    // The header is read on its own before the loop, which then takes the first field of each
    // message line.
    std::getline(rows, line);
    EXPECT_EQ(line, "DataNo\tDataType\tDataTitle\tUserID\tUserName\tDataTime\tIsRead");
    while (std::getline(rows, line))
        numbers.push_back(line.substr(0, line.find('\t')));
    // The numbers are not in sequence, so a list sorted by DataNo instead of by date would be
    // noticed.
    EXPECT_EQ(numbers, (std::vector<std::string>{"103", "104", "102", "101", "105", "106", "107"}));
    EXPECT_NE(
        byName.out.find("101\t20\t会議のお知らせ\ttanaka\t田中 一郎\t2024-03-01 09:15:00\tFalse\n"),
        std::string::npos)
        << byName.out;
    // A folder given by its number must give the same output, byte for byte, as the one given by
    // name.
    EXPECT_EQ(orvaneMail({"list", "--file", path_, "1"}).out, byName.out);

    // The options come after the folder here and before it above; both orders have to work.
    const CommandRun unread = orvaneMail({"list", "1", "--unread", "--json", "--file", path_});
    ASSERT_EQ(unread.status, 0) << unread.err;
    const auto doc = nlohmann::json::parse(unread.out);
    EXPECT_EQ(doc["folder"], nlohmann::json::parse(R"({"folderNo": 1, "name": "受信箱"})"));
    // Three messages, the same number that folders reports as unread. The filter keeps the order
    // of the full list: 101 comes before 106.
    ASSERT_EQ(doc["messages"].size(), 3u);
    EXPECT_EQ(doc["messages"][1], nlohmann::json::parse(R"({"dataNo": 101, "dataType": 20,
        "subject": "会議のお知らせ", "userId": "tanaka", "userName": "田中 一郎",
        "date": "2024-03-01 09:15:00", "read": false})"));
    EXPECT_EQ(doc["messages"][2]["dataNo"], 106);

    // An unknown folder is an error with status 1 rather than an empty list, and the message
    // repeats the name as it was typed.
    const CommandRun missing = orvaneMail({"list", "--file", path_, "無い"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "orvane-mail list: no folder named '無い' in the store\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, OrvaneMailStoreTest,
                         ::testing::Values(jet::Format::Jet3, jet::Format::Jet4),
                         [](const auto& info) {
                             return info.param == jet::Format::Jet3 ? "Jet3" : "Jet4";
                         });

// Through an ODBC data source of the SQLite driver, which runs the statements as written.
TEST(OrvaneMailOdbc, PrintsWhatTheDataSourceReturns) {
    testsupport::TempDir dir;
    const std::string db = dir.file("store.sqlite");
    // Row 1 holds a tab, a CR LF pair and a backslash; row 2 holds nulls. Row 3 lies in folder 3,
    // so the parameter must keep it out, and it is inserted last, after 4 and 5.
    const CommandRun made = testsupport::runCommand(
        "sqlite3 " + testsupport::shellQuote(db) + " " +
        testsupport::shellQuote(
            "CREATE TABLE DataTBL (DataNo INTEGER, DataTitle TEXT, Score REAL, FolderNo INTEGER);"
            "INSERT INTO DataTBL VALUES (1, 'a' || char(9) || 'b' || char(13,10) || 'c\\d', 4.9, "
            "2);"
            "INSERT INTO DataTBL VALUES (2, NULL, NULL, 2);"
            // Escapes past the first eight bytes and at the very end; other control characters
            // are kept as they are.
            "INSERT INTO DataTBL VALUES (4, 'abcdefgh' || char(92) || 'ij' || char(10), NULL, 2);"
            "INSERT INTO DataTBL VALUES (5, 'long subject: ' || char(1, 9) || 'end', NULL, 2);"
            "INSERT INTO DataTBL VALUES (3, 'other folder', 1e20, 3);"));
    ASSERT_EQ(made.status, 0) << made.err;
    {
        // The inner block closes the stream, so the file is written out before orvane-mail reads
        // it.
        std::ofstream ini(dir.file("odbc.ini"));
        ini << "[OrvaneCabData]\nDriver=SQLite3\nDatabase=" << db << "\n";
    }
    // The child process inherits the variable, and the ODBC driver manager takes its data sources
    // from the file it names. It has to be set before the command runs.
    testsupport::ScopedEnv env("ODBCINI", dir.file("odbc.ini"));
    const CommandRun r = orvaneMail(
        {"sql", "--dsn", "OrvaneCabData", "--param", "folderno=2",
         "SELECT DataNo,DataTitle,Score FROM DataTBL WHERE FolderNo=:folderno ORDER BY DataNo"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The CR LF pair comes out as a single escaped \n, the backslash as two. Nulls are empty
    // fields whose tabs remain, and the control character 1 passes through unchanged.
    EXPECT_EQ(r.out,
              "DataNo\tDataTitle\tScore\n1\ta\\tb\\nc\\\\d\t4.9\n2\t\t\n"
              "4\tabcdefgh\\\\ij\\n\t\n5\tlong subject: \x01\\tend\t\n");

    // The environment is still set, so the data source is looked up in the same file and not found
    // there.
    const CommandRun missing = orvaneMail({"sql", "--dsn", "NoSuchDsn", "select 1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
}

}  // namespace

namespace {

// Without options the store is found as the viewer finds it: the Wine prefix's registry value,
// then the ODBC data source OrvaneCabData; --prefix names another prefix.
TEST(OrvaneMailDiscovery, FindsTheStoreAsTheViewerDoes) {
    testsupport::WinePrefix prefix;
    prefix.writeStore(testsupport::mailStore(jet::Format::Jet4));
    testsupport::TempDir empty;
    // Names a file that this test does not create, so that a data source configured for the user
    // running the tests cannot be found in its place.
    testsupport::ScopedEnv noDsn("ODBCINI", empty.file("odbc.ini"));
    {
        // Limited to this block; below, WINEPREFIX points to an empty directory instead.
        testsupport::ScopedEnv env("WINEPREFIX", prefix.path());
        const CommandRun r = orvaneMail({"folders"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\t受信箱\t7\t3\n"), std::string::npos) << r.out;
    }
    // With the variable leading nowhere, the next command can only find the store through
    // --prefix.
    testsupport::ScopedEnv env("WINEPREFIX", empty.path());
    const CommandRun viaOption = orvaneMail({"folders", "--prefix", prefix.path()});
    ASSERT_EQ(viaOption.status, 0) << viaOption.err;
    EXPECT_NE(viaOption.out.find("\t受信箱\t7\t3\n"), std::string::npos);

    // Neither the prefix nor a data source leads to a store now. The one line of error has to name
    // the data source that was tried and the option that helps.
    const CommandRun none = orvaneMail({"folders"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
    EXPECT_NE(none.err.find("OrvaneCabData"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("--prefix"), std::string::npos) << none.err;
}

}  // namespace
