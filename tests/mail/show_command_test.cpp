// orvane-mail show on stores written with `cabgen store`: each case printed decoded as the
// display pane shows it, raw on request, the store found as the viewer finds it, and refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cases_store.h"
#include "support/fixtures.h"
#include "support/odbc/odbc_fixture.h"

namespace {

using testsupport::runCommand;
using testsupport::shellQuote;

// The arguments go into the shell command as they are, so one string can hold several options. A
// path among them has to be passed through shellQuote by the caller.
std::string show(const std::string& args) {
    return shellQuote(testsupport::builtProgram("orvane-mail")) + " show " + args;
}

// Turns CRLF and a lone CR into one LF each and keeps LF as it is, so "a\r\nb\rc" becomes
// "a\nb\nc". The raw test needs this because it compares the stored text with printed output that
// uses LF.
std::string unixBreaks(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Matches whole lines only: the added leading break lets the first line match, and "Subject: a" is
// not found in "Subject: ab". A last line without a closing line break does not count.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class ShowCommand : public ::testing::TestWithParam<const char*> {
  protected:
    static std::string path(const char* format) {
        // The folder is shared by all tests of this suite and lives until the program ends. Each
        // format has its own subfolder, and the exists check below writes its store once, so tests
        // must treat the store as read-only.
        static testsupport::TempDir dir;
        const std::string p = dir.file(std::string(format) + "/CABDATA.MDB");
        if (!std::filesystem::exists(p))
            mailtest::writeCasesStore(p, format);
        return p;
    }
};

TEST_P(ShowCommand, PrintsEachCaseDecodedAndRawOnRequest) {
    const std::string store = shellQuote(path(GetParam()));
    const std::vector<mailtest::Case> cases = mailtest::cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const mailtest::Case& c = cases[i];
        // The message number is the case's place in cases() counted from 1, so the store has to
        // number its messages in that same order.
        const std::string no = std::to_string(i + 1);
        const auto decoded = runCommand(show(no + " --file " + store));
        // A failed run stops the test here, since checks on missing output would only bury the
        // error text.
        ASSERT_EQ(decoded.status, 0) << c.name << ": " << decoded.err;
        for (const std::string& line : c.shown)
            EXPECT_TRUE(hasLine(decoded.out, line)) << c.name << ": no line " << line << " in\n"
                                                    << decoded.out;
        for (const std::string& text : c.hidden)
            EXPECT_EQ(decoded.out.find(text), std::string::npos) << c.name << ": holds " << text;
        for (const std::string& a : c.attachments) {
            // An attachment is listed as its name followed by " (" and more; only the name is
            // compared. Without " (" the find gives npos and substr keeps the whole string. The
            // number looked for is fixed at 1, so this suits cases with a single attachment.
            const std::string name = a.substr(0, a.find(" ("));
            EXPECT_NE(decoded.out.find("[attachment 1: " + name + ", "), std::string::npos)
                << decoded.out;
        }
        // All headers are asked for, so that no display filter drops a line and the output can
        // equal the stored text exactly, apart from line breaks.
        const auto raw = runCommand(show(no + " --raw --headers all --file " + store));
        EXPECT_EQ(raw.out, unixBreaks(c.stored)) << c.name;
    }
}

TEST_P(ShowCommand, JsonHoldsTheSameTextAndTheAttachments) {
    const std::string store = shellQuote(path(GetParam()));
    const std::vector<mailtest::Case> cases = mailtest::cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const mailtest::Case& c = cases[i];
        const auto result = runCommand(show(std::to_string(i + 1) + " --json --file " + store));
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        const nlohmann::json doc = nlohmann::json::parse(result.out);
        EXPECT_EQ(doc.at("dataNo").get<std::int64_t>(), static_cast<std::int64_t>(i + 1));
        const std::string text = doc.at("text").get<std::string>();
        for (const std::string& line : c.shown)
            EXPECT_TRUE(hasLine(text, line)) << c.name << ": no line " << line;
        // The sizes are asserted before the loop because indexing a const JSON array past its end
        // is undefined behaviour.
        ASSERT_EQ(doc.at("attachments").size(), c.attachments.size()) << c.name;
        for (std::size_t k = 0; k < c.attachments.size(); ++k) {
            const std::string& a = c.attachments[k];
            EXPECT_EQ(doc["attachments"][k].at("name").get<std::string>(),
                      a.substr(0, a.find(" (")))
                << c.name;
        }
    }
}

// The parameter serves both as the format given to writeCasesStore and as the name of the
// subfolder that holds the store.
INSTANTIATE_TEST_SUITE_P(Formats, ShowCommand, ::testing::Values("jet4", "jet3"));

TEST(ShowCommandLevels, HeaderLevelsAreTheDisplayFilters) {
    testsupport::WinePrefix prefix;
    mailtest::writeCasesStore(prefix.storePath());
    // The store found through the Wine prefix's registry value, as the viewer finds it.
    const testsupport::ScopedEnv env("WINEPREFIX", prefix.path());
    // Without --headers the result must be that of normal. Received separates all from the other
    // levels, while Subject must be there at each level.
    const struct {
        const char* args;
        bool received, subject;
    } levels[] = {{"1", false, true},
                  {"1 --headers normal", false, true},
                  {"1 --headers brief", false, true},
                  {"1 --headers all", true, true}};
    for (const auto& l : levels) {
        const auto r = runCommand(show(l.args));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("Received: ") != std::string::npos, l.received) << l.args;
        EXPECT_EQ(hasLine(r.out, "Subject: 会議のお知らせ"), l.subject) << l.args;
    }
    EXPECT_EQ(hasLine(runCommand(show("1 --headers brief")).out, "MIME-Version: 1.0"), false);
    EXPECT_EQ(hasLine(runCommand(show("1 --headers all")).out, "MIME-Version: 1.0"), true);
    // --prefix names the Wine prefix instead of WINEPREFIX.
    const testsupport::ScopedEnv elsewhere("WINEPREFIX", prefix.path() + "/elsewhere");
    // WINEPREFIX now points to a folder that was never filled, so the subject can only come from
    // the store under the prefix given on the command line.
    EXPECT_TRUE(hasLine(runCommand(show("1 --prefix " + shellQuote(prefix.path()))).out,
                        "Subject: 会議のお知らせ"));
}

TEST(ShowCommandLevels, ReadsThroughTheOdbcDataSource) {
    // The store is registered under the data source name below; the first run names that source
    // outright and the second gives no store at all.
    const std::string store = testsupport::OdbcIni::sharedFile("cases.mdb");
    mailtest::writeCasesStore(store);
    testsupport::OdbcIni odbc;
    odbc.addMdbToolsDsn("OrvaneCabData", store);
    testsupport::TempDir dir;
    // No store in the Wine prefix: the viewer's way falls back to OrvaneCabData.
    const testsupport::ScopedEnv env("WINEPREFIX", dir.file("no-prefix"));
    for (const std::string args : {"1 --dsn OrvaneCabData", "1"}) {
        const auto r = runCommand(show(args));
        ASSERT_EQ(r.status, 0) << args << ": " << r.err;
        EXPECT_TRUE(hasLine(r.out, "Subject: 会議のお知らせ")) << args << ":\n" << r.out;
        // A line of the body is checked along with the subject, with characters such as ① and ㈱
        // that must come through decoding unchanged.
        EXPECT_TRUE(hasLine(r.out, "お世話になっております。①㈱Ⅲ～")) << args;
    }
}

TEST(ShowCommandLevels, RefusalsSayWhatIsWrong) {
    testsupport::TempDir dir;
    const std::string store = dir.file("CABDATA.MDB");
    mailtest::writeCasesStore(store);
    // Neither the Wine prefix nor the ODBC settings exist here, so the bare "1" has nowhere to
    // find a store. The other rows either name a store or fail on their arguments.
    const testsupport::ScopedEnv env("WINEPREFIX", dir.file("no-prefix"));
    const testsupport::ScopedEnv odbc("ODBCINI", dir.file("no-odbc.ini"));
    // Status 2 stands for arguments that cannot be accepted, status 1 for a well-formed request
    // that cannot be met, such as number 99 in a store without it.
    const struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"", 2, "no DATANO given"},
        {"abc --file " + shellQuote(store), 2, "DATANO must be an integer"},
        {"1 --headers some --file " + shellQuote(store), 2, "--headers takes brief"},
        {"1 --file a --dsn b", 2, "give only one of"},
        {"1 --color", 2, "unknown option --color"},
        {"99 --file " + shellQuote(store), 1, "no message with DataNo 99"},
        {"1", 1, "no mail store found"},
        {"1 --file " + shellQuote(dir.file("missing.mdb")), 1, "missing.mdb"},
    };
    for (const auto& c : cases) {
        const auto r = runCommand(show(c.args));
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        // A refusal must leave standard output empty, so that a script reading it never takes an
        // error for a message.
        EXPECT_EQ(r.out, "") << c.args;
    }
}

}  // namespace
