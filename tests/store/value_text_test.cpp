// Default texts of values: the general number format, dates, and tab-separated cells.

#include <gtest/gtest.h>

#include "store/value_text.h"

using namespace store;

namespace {

// Pins the exact text that values turn into: numbers with up to fifteen significant digits, day
// counts as date and time, and strings escaped to fit one cell of a tab-separated line. Each
// formatter has its own table of cases, and a last test checks which text valueToText picks for
// each type of value.
struct GeneralCase {
    double value;
    const char* text;
};

// Names a failing case by its expected text, as this table has no separate names.
void PrintTo(const GeneralCase& c, std::ostream* os) {
    *os << c.text;
}

class FormatGeneralTest : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(FormatGeneralTest, WritesFifteenSignificantDigits) {
    EXPECT_EQ(formatGeneral(GetParam().value), GetParam().text);
}

// Rounding to fifteen digits hides binary noise: 0.1 + 0.2 gives 0.3. Numbers with up to fifteen
// integer digits stay plain, so 999999999999999 is written out while 1e15 becomes 1E15. At the
// small end 0.0001 stays plain and 0.00009999 turns into 9.999E-5. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatGeneralTest,
    ::testing::Values(GeneralCase{4, "4"}, GeneralCase{4.5, "4.5"}, GeneralCase{4.9, "4.9"},
                      GeneralCase{5, "5"}, GeneralCase{10.25, "10.25"},
                      GeneralCase{0.0005, "0.0005"}, GeneralCase{1e20, "1E20"},
                      GeneralCase{1.5e-5, "1.5E-5"}, GeneralCase{1e15, "1E15"},
                      GeneralCase{999999999999999.0, "999999999999999"},
                      GeneralCase{9999999999999999.0, "1E16"},  // rounds up to 16 digits
                      GeneralCase{0.0001, "0.0001"}, GeneralCase{0.00009999, "9.999E-5"},
                      GeneralCase{-4.9, "-4.9"}, GeneralCase{-2.5e-7, "-2.5E-7"},
                      GeneralCase{-1e20, "-1E20"}, GeneralCase{0.1 + 0.2, "0.3"},
                      GeneralCase{1.0 / 3, "0.333333333333333"},
                      GeneralCase{123456789012345.6, "123456789012346"}, GeneralCase{0, "0"},
                      GeneralCase{-0.0, "0"}));

// The separator also applies in front of an exponent.
TEST(FormatGeneral, UsesTheGivenDecimalSeparator) {
    EXPECT_EQ(formatGeneral(4.9, ','), "4,9");
    EXPECT_EQ(formatGeneral(1.5e-5, ','), "1,5E-5");
    EXPECT_EQ(formatGeneral(0.0005, ','), "0,0005");
}

struct DateCase {
    // Days since 1899-12-30, with the time of day as the fraction.
    double days;
    const char* text;
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.text;
}

class FormatDateTimeTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(FormatDateTimeTest, WritesJetDays) {
    EXPECT_EQ(formatDateTime(DateTime{GetParam().days}), GetParam().text);
}

// In -1.25 the whole part goes back one day to 1899-12-29, and the fraction still counts forward
// from midnight, giving 06:00. The case of 86399.6 seconds rounds to 86400, so the date must carry
// to the next day instead of showing 24:00:00. A count too large for a date, 1e300, falls back to
// the number format.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatDateTimeTest,
    ::testing::Values(DateCase{0, "1899-12-30 00:00:00"}, DateCase{1, "1899-12-31 00:00:00"},
                      DateCase{2, "1900-01-01 00:00:00"}, DateCase{45000.5, "2023-03-15 12:00:00"},
                      DateCase{36526 + 0.75, "2000-01-01 18:00:00"},
                      DateCase{45000 + 86399.6 / 86400,
                               "2023-03-16 00:00:00"},         // rounds to the next day
                      DateCase{-1.25, "1899-12-29 06:00:00"},  // time counts forward
                      DateCase{2958465.99999, "9999-12-31 23:59:59"}, DateCase{1e300, "1E300"},
                      DateCase{-657434, "0100-01-01 00:00:00"},     // Jet's first day
                      DateCase{2958466, "10000-01-01 00:00:00"}));  // a day past its last

struct CellCase {
    const char* name;
    const char* raw;
    const char* cell;
};

void PrintTo(const CellCase& c, std::ostream* os) {
    *os << c.name;
}

class EscapeTabularTextTest : public ::testing::TestWithParam<CellCase> {};

// A raw tab or line break would split the cell or the line, so both become backslash escapes.
TEST_P(EscapeTabularTextTest, KeepsOneCellOnOneLine) {
    EXPECT_EQ(escapeTabularText(GetParam().raw), GetParam().cell);
}

// CR LF counts as one line break, but LF CR counts as two, and so does CR before CR LF.
// Backslashes are doubled so that a text holding a backslash and a t stays distinct from a real
// tab.
INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeTabularTextTest,
    ::testing::Values(CellCase{"plain", "受信箱 Inbox", "受信箱 Inbox"},
                      CellCase{"tab", "a\tb", "a\\tb"}, CellCase{"crlf", "a\r\nb", "a\\nb"},
                      CellCase{"lf", "a\nb", "a\\nb"}, CellCase{"cr", "a\rb", "a\\nb"},
                      CellCase{"cr_then_crlf", "a\r\r\nb", "a\\n\\nb"},
                      CellCase{"lf_then_cr", "a\n\rb", "a\\n\\nb"},
                      CellCase{"backslash", "C:\\Mail\\", "C:\\\\Mail\\\\"},
                      CellCase{"escape_lookalike", "\\t", "\\\\t"}, CellCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueToText, WritesEachTypesDefaultText) {
    EXPECT_EQ(valueToText(Value()), "");
    // This is -(2^53 + 1), which a double cannot hold, so the integer must be written without
    // passing through one.
    EXPECT_EQ(valueToText(Value(std::int64_t{-9007199254740993})), "-9007199254740993");
    EXPECT_EQ(valueToText(Value(true)), "True");
    EXPECT_EQ(valueToText(Value(false)), "False");
    EXPECT_EQ(valueToText(Value(10.25)), "10.25");
    EXPECT_EQ(valueToText(Value(DateTime{45000.5})), "2023-03-15 12:00:00");
    EXPECT_EQ(valueToText(Value("x")), "x");
}

}  // namespace
