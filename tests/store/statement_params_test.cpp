// The one reading of named parameters that the query, both drivers and the fake driver share.
#include "store/statement_params.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Found = std::vector<std::pair<std::size_t, std::string>>;  // position of ':', name

// Checks the scanner that finds :name parameters in a statement, and the list of distinct names
// drawn from it. Each case gives a statement and the parameters expected in order, as the offset
// of the colon and the lower-case name. Repeats are kept by the scanner and removed only in the
// list.
struct ParamCase {
    const char* what;
    std::string sql;
    Found found;
};

class NamedParameters : public testing::TestWithParam<ParamCase> {};

TEST_P(NamedParameters, FindsOnlyTheParametersOutsideQuotesAndComments) {
    const auto& c = GetParam();
    Found found;
    for (const auto& p : store::namedParameters(c.sql)) {
        // The reported length must cover the colon plus the name, counted in bytes, so that
        // replacing that span removes the whole parameter.
        EXPECT_EQ(c.sql.substr(p.position, p.length).size(), p.name.size() + 1) << c.what;
        found.emplace_back(p.position, p.name);
    }
    EXPECT_EQ(found, c.found) << c.what << ": " << c.sql;
}

// Offsets start at 0: in "a=:x,b=:y)" the colons stand at 2 and 7. An unclosed quote or block
// comment runs to the end of the statement and hides what follows it.
INSTANTIATE_TEST_SUITE_P(
    Statements, NamedParameters,
    testing::Values(
        ParamCase{"quote in a line comment", "select x from t -- don't\nwhere a = :n", {{35, "n"}}},
        ParamCase{"quote in a block comment", "select x /* it's */ from t where a=:n", {{35, "n"}}},
        ParamCase{"comments hide names", "/* :c */ where x=:_y -- :z", {{17, "_y"}}},
        ParamCase{"unclosed comments", "where a=:x /* :y", {{8, "x"}}},
        ParamCase{"colon in a text", "where a=':x' and b=:y", {{19, "y"}}},
        ParamCase{"doubled quote", "where a='it''s :no' and b=:y", {{26, "y"}}},
        ParamCase{"double-quoted name", "where \"c:d\"=:y", {{12, "y"}}},
        ParamCase{"bracketed name", "where [a:b]=:y", {{12, "y"}}},
        ParamCase{"date literal", "where d=#1/2/2000 12:30:00# and b=:y", {{34, "y"}}},
        ParamCase{"double colon, digit, nothing", "a::b and :1 and : and :x1", {{22, "x1"}}},
        ParamCase{
            "case and repeats", "a=:FolderNo or b=:folderno", {{2, "folderno"}, {17, "folderno"}}},
        ParamCase{"name ends at a symbol", "a=:x,b=:y)", {{2, "x"}, {7, "y"}}},
        ParamCase{"UTF-8 name", "a=:フォルダ", {{2, "フォルダ"}}},
        ParamCase{"unclosed text", "select 'unclosed :x", {}}));

// :B comes first and is listed as b, so the later :b adds nothing.
TEST(ParameterNames, ListsEachNameOnceInOrderOfFirstUse) {
    EXPECT_EQ(store::parameterNames("a=:B or c=:a or d=:b"), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
