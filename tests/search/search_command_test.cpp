// orvane-mail search against the index it shares with the viewer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "generated_store.h"
#include "search/index.h"
#include "search/index_location.h"
#include "search/query.h"
#include "store/database.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace {

using testsupport::shellQuote;

// Each test has its own store and cache directory. The command and expected() both get cache_ as
// XDG_CACHE_HOME, which keeps the tests off the user's own cache.
class SearchCommandTest : public ::testing::Test {
  protected:
    void SetUp() override { jet::writeDatabase(searchtest::generatedStore(200, 7), store_); }
    // args goes into the shell line as it is, so callers quote what must stay one argument. The
    // assignment in front sets the variable for the command alone.
    testsupport::CommandResult run(const std::string& args) const {
        return testsupport::runCommand("XDG_CACHE_HOME=" + shellQuote(cache_.path()) + " " +
                                       shellQuote(testsupport::builtProgram("orvane-mail")) +
                                       " search " + args + " --file " + shellQuote(store_));
    }
    // Runs the same query in this process and returns the DataNo of the hits in the order the
    // index gives them.
    std::vector<std::int64_t> expected(const std::string& text) const {
        // Must be set before indexPathFor is called below, so that the path is worked out with the
        // test's cache directory.
        testsupport::ScopedEnv xdg("XDG_CACHE_HOME", cache_.path());
        store::Database db;
        db.setDriverName("MSACCESS");
        db.addParam("DATABASE NAME=" + store_);
        db.setConnected(true);
        const std::string identity = search::storeIdentity(db.driverName(), db.params());
        search::Index index(search::indexPathFor(identity), identity);
        index.update(db);
        std::vector<std::int64_t> out;
        for (const auto& h : index.search(search::parseQuery(text)).hits)
            out.push_back(h.dataNo);
        return out;
    }
    // Declared before store_, whose initializer calls dir_.file(): members are initialized in the
    // order of declaration.
    testsupport::TempDir dir_;
    testsupport::TempDir cache_;
    std::string store_ = dir_.file("CABDATA.MDB");
};

TEST_F(SearchCommandTest, GivesTheIndexResultsAsJsonWithMarkedExcerpts) {
    for (const char* query : {"会議", "ｶﾀｶﾅ", "from:山田 abc", "\"meeting room\"", "NEAR"}) {
        SCOPED_TRACE(query);
        const auto r = run(shellQuote(query) + " --json");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto doc = nlohmann::json::parse(r.out);
        EXPECT_TRUE(doc.at("complete").get<bool>());
        std::vector<std::int64_t> found;
        for (const auto& hit : doc.at("results")) {
            found.push_back(hit.at("dataNo").get<std::int64_t>());
            const std::string excerpt = hit.at("excerpt").get<std::string>();
            for (const auto& mark : hit.at("marks")) {
                const auto b = mark.at(0).get<std::size_t>();
                const auto e = mark.at(1).get<std::size_t>();
                // A mark is a half-open range of byte offsets into the excerpt: it is never empty,
                // and its end may equal the size when the match ends the text.
                ASSERT_LT(b, e);
                ASSERT_LE(e, excerpt.size());
            }
        }
        // Comparing the vectors checks the order of the hits as well as which ones were found.
        EXPECT_EQ(found, expected(query));
        // Without this, two empty lists would agree and the query would prove nothing.
        EXPECT_FALSE(found.empty());
        EXPECT_EQ(doc.at("total").get<std::size_t>(), found.size());
    }
}

TEST_F(SearchCommandTest, MarksTheWordsInTheExcerpt) {
    const auto r = run(shellQuote("ｶﾀｶﾅ") + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    int marked = 0;
    const auto doc = nlohmann::json::parse(r.out);
    for (const auto& hit : doc.at("results")) {
        const std::string excerpt = hit.at("excerpt").get<std::string>();
        for (const auto& mark : hit.at("marks")) {
            const std::string word =
                excerpt.substr(mark.at(0).get<std::size_t>(),
                               mark.at(1).get<std::size_t>() - mark.at(0).get<std::size_t>());
            // The excerpt keeps the width used in the mail, while matching ignores it, so the
            // half-width query may mark either form.
            EXPECT_TRUE(word == "ｶﾀｶﾅ" || word == "カタカナ") << word;
            ++marked;
        }
    }
    EXPECT_GT(marked, 0);
}

TEST_F(SearchCommandTest, TabSeparatedByDefaultAndUsageErrors) {
    const auto r = run(shellQuote("会議"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("DataNo\tFolderName\tDataTitle\tSender\tDataTime\tIsRead\tExcerpt\n", 0),
              0u);
    // One line for each hit plus the header, so a line break inside a title or excerpt must not
    // reach the output.
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')),
              expected("会議").size() + 1);
    const auto two = run(shellQuote("会議") + " --limit 2");
    ASSERT_EQ(two.status, 0) << two.err;
    const auto all = expected("会議");
    ASSERT_GT(all.size(), 2u);
    EXPECT_EQ(std::count(two.out.begin(), two.out.end(), '\n'), 3);
    // The second hit must start a line of its own: the limit keeps the first results in their
    // order.
    EXPECT_NE(two.out.find("\n" + std::to_string(all[1]) + "\t"), std::string::npos) << two.out;
    // These reach the shell as written: '' is an empty query, while the unquoted a b arrives as
    // two arguments.
    for (const char* bad :
         {"''", "'after:2024-02-30'", "'unread:maybe'", "a b", "x --limit 0", "x --limit many"}) {
        const auto e = run(bad);
        EXPECT_EQ(e.status, 2) << bad;
        EXPECT_NE(e.err.find("orvane-mail search:"), std::string::npos) << e.err;
    }
}

}  // namespace
