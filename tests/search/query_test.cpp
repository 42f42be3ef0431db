/*
 * Checks how search::parseQuery turns typed text into terms and filters. A table of inputs covers
 * the terms: folding of width and case, splitting at blanks, quoted phrases and field prefixes.
 * Separate tests cover the unread, after and before filters, and the QueryError that a bad value
 * must raise.
 */
#include "search/query.h"

#include <gtest/gtest.h>

namespace {

using search::Field;
using search::Term;

struct ParseCase {
    const char* text;
    std::vector<Term> terms;
};

class ParseQueryTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseQueryTest, Terms) {
    EXPECT_EQ(search::parseQuery(GetParam().text).terms, GetParam().terms) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseQueryTest,
    ::testing::Values(
        ParseCase{"", {}}, ParseCase{"  \t ", {}},
        ParseCase{"Meeting  ＲＯＯＭ", {{Field::Any, "meeting"}, {Field::Any, "room"}}},
        ParseCase{"会議\u3000山田", {{Field::Any, "会議"}, {Field::Any, "山田"}}},
        ParseCase{"\"meeting room\" x", {{Field::Any, "meeting room"}, {Field::Any, "x"}}},
        ParseCase{
            "from:山田 subject:\"定例 会議\" folder:受信",
            {{Field::Sender, "山田"}, {Field::Subject, "定例 会議"}, {Field::Folder, "受信"}}},
        ParseCase{"ＦＲＯＭ：ｶﾀｶﾅ", {{Field::Sender, "カタカナ"}}},
        // Unknown prefixes, a prefix with nothing after it and syntax characters are text.
        ParseCase{"to:x re: from: -minus a*b NEAR",
                  {{Field::Any, "to:x"},
                   {Field::Any, "re:"},
                   {Field::Any, "from:"},
                   {Field::Any, "-minus"},
                   {Field::Any, "a*b"},
                   {Field::Any, "near"}}},
        // A quote nothing closes is a character; an empty phrase is nothing.
        ParseCase{"\"", {{Field::Any, "\""}}}, ParseCase{"a\"b", {{Field::Any, "a\"b"}}},
        ParseCase{"\"\" x", {{Field::Any, "x"}}}, ParseCase{"\"abc", {{Field::Any, "\"abc"}}}));

TEST(ParseQuery, Filters) {
    const auto q = search::parseQuery("unread:yes after:2024-02-29 before:2024-03-01 会議");
    EXPECT_EQ(q.unread, true);
    // Stops the test here if either date is unset, since the lines below dereference both.
    ASSERT_TRUE(q.after && q.before);
    EXPECT_EQ(*q.after, 45351);  // 2024-02-29 in Jet days
    EXPECT_EQ(*q.before - *q.after, 1);
    EXPECT_EQ(search::parseQuery("unread:no").unread, false);
    EXPECT_EQ(*search::parseQuery("after:1899-12-30").after, 0);
    // Day 0 is 1899-12-30, so 1900-01-01 is 2. January's 31 days and February's 28 (1900 is no
    // leap year) bring March 1 to 61.
    EXPECT_EQ(*search::parseQuery("after:1900-03-01").after, 61);
}

TEST(ParseQuery, BadFilterValuesSayWhatIsExpected) {
    // The dates fail on different points: a day or month that does not exist, no date at all, and
    // month and day without their leading zeros.
    for (const char* text : {"before:2024-02-30", "after:2023-02-29", "after:2024-13-01",
                             "before:yesterday", "after:2024-1-1", "unread:maybe"}) {
        try {
            search::parseQuery(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const search::QueryError& e) {
            // The message must repeat the value after the colon, such as "maybe" for
            // "unread:maybe".
            EXPECT_NE(e.message.find(std::string(text).substr(std::string(text).find(':') + 1)),
                      std::string::npos)
                << e.message;
        }
    }
}

}  // namespace
