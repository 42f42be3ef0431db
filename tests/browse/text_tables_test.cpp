/*
 * Checks which table a message's text is read from, and the statement that reads it. The table
 * depends on the message kind and, for kinds 22 and 26, on which side of 4.9 the store version
 * lies. Each kind is crossed with each version, and a few cases are repeated as plain calls. The
 * statement tests take the table name as given and look only at how it and the number are written.
 */
#include "browse/text_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string_view>
#include <tuple>

namespace {

using browse::textStatement;
using browse::textTableFor;

// Store versions, each with the side of 4.9 it is on, written out rather than computed.
struct VersionCase {
    double version;
    bool belowSharedTable;
};
// 4.9 itself belongs to the upper side and 4.8999999 to the lower, so rounding the version would
// fail. Zero and negative versions count as below.
constexpr VersionCase kVersions[] = {{4.8, true},  {4.8999999, true}, {4.9, false},
                                     {5.0, false}, {-1.0, true},      {0.0, true}};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << "version " << c.version;
}

struct KindCase {
    std::int64_t dataType;
    // No value means that the kind has no text table on that side.
    std::optional<std::string_view> belowTable;  // version below 4.9
    std::optional<std::string_view> fromTable;   // version 4.9 or above
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << "kind " << c.dataType;
}

class TextTableTest : public ::testing::TestWithParam<std::tuple<KindCase, VersionCase>> {};

TEST_P(TextTableTest, ChoosesTableByKindAndVersion) {
    const auto& [kind, version] = GetParam();
    const auto expected = version.belowSharedTable ? kind.belowTable : kind.fromTable;
    EXPECT_EQ(textTableFor(kind.dataType, version.version), expected)
        << "kind " << kind.dataType << ", version " << version.version;
}

// 12 kinds by 6 versions make 72 cases. Kinds 19 and 28 lie just outside the known range, 23 and
// 24 in its gap, and -22 fails if the sign is dropped.
INSTANTIATE_TEST_SUITE_P(
    KindsAndVersions, TextTableTest,
    ::testing::Combine(
        ::testing::Values(
            KindCase{20, "EmRcvTextTBL", "EmRcvTextTBL"}, KindCase{21, "EmRcvAbTBL", "EmRcvAbTBL"},
            KindCase{22, "EmRepTBL", "EmSMailTBL"}, KindCase{25, "EmCenterlTBL", "EmCenterlTBL"},
            KindCase{26, "EmSendTextTBL", "EmSMailTBL"}, KindCase{27, "EmShopTBL", "EmShopTBL"},
            KindCase{23, std::nullopt, std::nullopt}, KindCase{24, std::nullopt, std::nullopt},
            KindCase{19, std::nullopt, std::nullopt}, KindCase{28, std::nullopt, std::nullopt},
            KindCase{0, std::nullopt, std::nullopt}, KindCase{-22, std::nullopt, std::nullopt}),
        ::testing::ValuesIn(kVersions)));

// The two version-dependent kinds on either side of 4.9, spelled out.
TEST(TextTable, VersionSides) {
    EXPECT_EQ(textTableFor(22, 4.8), "EmRepTBL");
    EXPECT_EQ(textTableFor(22, -1.0), "EmRepTBL");
    EXPECT_EQ(textTableFor(22, 4.9), "EmSMailTBL");
    EXPECT_EQ(textTableFor(26, 4.8999999), "EmSendTextTBL");
}

struct StatementCase {
    std::string_view table;
    std::int64_t dataNo;
    std::string_view expected;
};

class TextStatementTest : public ::testing::TestWithParam<StatementCase> {};

TEST_P(TextStatementTest, WritesOneLine) {
    EXPECT_EQ(textStatement(GetParam().table, GetParam().dataNo), GetParam().expected);
}

// The smallest 64-bit number has no positive counterpart, so code that writes a minus sign and
// then negates would overflow on it.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TextStatementTest,
    ::testing::Values(
        StatementCase{"EmRcvTextTBL", 1234, "select TextData from EmRcvTextTBL where DataNo=1234"},
        StatementCase{"EmSMailTBL", -17, "select TextData from EmSMailTBL where DataNo=-17"},
        StatementCase{"EmRepTBL", 0, "select TextData from EmRepTBL where DataNo=0"},
        StatementCase{"EmShopTBL", std::numeric_limits<std::int64_t>::min(),
                      "select TextData from EmShopTBL where DataNo=-9223372036854775808"}));

}  // namespace
