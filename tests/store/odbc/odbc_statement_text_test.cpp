/*
 * Exercises two functions that work on statement text alone, with no data source opened.
 * markParameters rewrites each :name as a ? marker and reports the names it took out, and
 * isSingleSelect decides whether a text is one plain query. Both suites are tables: a case struct
 * pairs an input with the expected result, and one parameterised body compares them for each row.
 */
#include "store/odbc/statement_text.h"

#include <gtest/gtest.h>

namespace {

using store::odbc::isSingleSelect;
using store::odbc::markParameters;

struct MarkCase {
    const char* sql;
    const char* marked;
    // One entry for each ? in order, repeats kept, while names holds each distinct name once by
    // first use; both in lower case. So :FolderNo, :x1, :folderno give three marker names but two
    // names.
    std::vector<std::string> markerNames;
    std::vector<std::string> names;
};

class MarkParameters : public testing::TestWithParam<MarkCase> {};

TEST_P(MarkParameters, ReplacesNamesOutsideQuotes) {
    const auto& c = GetParam();
    const auto m = markParameters(c.sql);
    EXPECT_EQ(m.sql, c.marked);
    EXPECT_EQ(m.markerNames, c.markerNames);
    EXPECT_EQ(m.names, c.names);
}

// A doubled quote does not end a literal, so :no after it''s stays text. A name starts with a
// letter or underscore, which leaves a::b, :1 and a lone colon alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkParameters,
    testing::Values(MarkCase{"SELECT a FROM t\nWHERE FolderNo=:folderno \nORDER BY b",
                             "SELECT a FROM t\nWHERE FolderNo=? \nORDER BY b",
                             {"folderno"},
                             {"folderno"}},
                    MarkCase{"where a=:FolderNo and b=:x1 or c=:folderno",
                             "where a=? and b=? or c=?",
                             {"folderno", "x1", "folderno"},
                             {"folderno", "x1"}},
                    MarkCase{"where t=':no' and [a:b]=1 and \"c:d\"=:p",
                             "where t=':no' and [a:b]=1 and \"c:d\"=?",
                             {"p"},
                             {"p"}},
                    MarkCase{"where t='it''s :no' -- :c\n and x=:_y /* :z */",
                             "where t='it''s :no' -- :c\n and x=? /* :z */",
                             {"_y"},
                             {"_y"}},
                    MarkCase{
                        "where t=a::b and u=:1 and v=:", "where t=a::b and u=:1 and v=:", {}, {}},
                    MarkCase{"select 'unclosed :x", "select 'unclosed :x", {}, {}}));

struct SelectCase {
    const char* sql;
    bool single;
};

class SingleSelect : public testing::TestWithParam<SelectCase> {};

TEST_P(SingleSelect, AcceptsOnlyOneQuery) {
    EXPECT_EQ(isSingleSelect(GetParam().sql), GetParam().single) << GetParam().sql;
}

// Blanks, comments and an opening parenthesis may come before select, and a final semicolon may be
// followed by blanks only.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleSelect,
    testing::Values(SelectCase{"SELECT FolderNo FROM FolderTBL\nORDER BY FolderName", true},
                    SelectCase{"  \n-- c\n/* c */ (select 1)", true},
                    SelectCase{"select 1;  \n", true}, SelectCase{"select ';update t'", true},
                    SelectCase{"selectx 1", false}, SelectCase{"update t set a=1", false},
                    SelectCase{"update t set a=1 returning a", false},
                    SelectCase{"with q as (select 1) delete from t", false},
                    SelectCase{"select 1; delete from t", false},
                    SelectCase{"PRAGMA query_only=0", false}, SelectCase{"", false}));

}  // namespace
