// Exports read back by software we did not write (Python's mailbox and email, notmuch,
// Dovecot's doveadm): every message of every format, against what the viewer shows decoded.
#include <gtest/gtest.h>

#include "export/export_support.h"

namespace {

// Exports two stores in three formats and has readback.py compare each result with the JSON that
// expectation builds from the same store. The demo flag decides how the store is made, which
// arguments locate it and which subject term is searched for. Those arguments go both to the
// export and to expectation, so the two read the same data.
struct Store {
    const char* name;
    bool demo;
};

struct ReadbackCase {
    const char* format;
    Store store;
};

void PrintTo(const ReadbackCase& c, std::ostream* os) {
    *os << c.format << "_" << c.store.name;
}

class ExportReadback : public ::testing::TestWithParam<ReadbackCase> {};

TEST_P(ExportReadback, EveryMessageReadsAsTheViewerShowsIt) {
    const ReadbackCase& c = GetParam();
    testsupport::TempDir dir;
    std::vector<std::string> where;
    std::map<std::string, exporttest::FolderNames> names;
    std::string term;
    if (c.store.demo) {
        const auto made =
            testsupport::runCommand(testsupport::shellQuote(testsupport::builtProgram("cabgen")) +
                                    " demo " + testsupport::shellQuote(dir.file("prefix")));
        ASSERT_EQ(made.status, 0) << made.err;
        where = {"--prefix", dir.file("prefix")};
        // Expectation counts a subject only where the term stands between spaces or the ends of
        // the subject.
        term = "週末のお花見のお誘い";
    } else {
        exporttest::writeTestStore(dir.file("CABDATA.MDB"));
        where = {"--file", dir.file("CABDATA.MDB")};
        // These folders get other names on export. For the demo store the map stays empty, and
        // expectation then uses each folder's name unchanged.
        names = exporttest::testStoreNames();
        term = "会議のお知らせ";
    }
    const std::string out = dir.file("out");
    std::vector<std::string> args = {"export", "--format", c.format, "--out", out};
    args.insert(args.end(), where.begin(), where.end());
    const auto run = exporttest::orvaneMail(args);
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    const auto expect = exporttest::expectation(where, names, term);
    // A store read as empty would match an empty export, and the comparison would prove nothing.
    ASSERT_GT(expect["total"].get<int>(), 0);
    const bool maildir = std::string(c.format) == "maildir";
    const auto check =
        exporttest::readBack(c.format, out, expect, maildir ? "--notmuch --doveadm" : "");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

constexpr Store kTestStore{"cases", false};
constexpr Store kDemoStore{"demo", true};

// The generator joins format and store name, as in mbox_cases. GoogleTest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExportReadback,
    ::testing::Values(ReadbackCase{"mbox", kTestStore}, ReadbackCase{"maildir", kTestStore},
                      ReadbackCase{"eml", kTestStore}, ReadbackCase{"mbox", kDemoStore},
                      ReadbackCase{"maildir", kDemoStore}, ReadbackCase{"eml", kDemoStore}),
    [](const auto& info) { return std::string(info.param.format) + "_" + info.param.store.name; });

}  // namespace
