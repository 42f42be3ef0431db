/*
 * Checks the conversions between store values and what ODBC uses: text between UTF-8 and UTF-16,
 * and timestamp texts into day counts. Text is tested in both directions, with malformed input
 * replaced rather than refused. Dates go through parseTimestamp, which yields nothing for a bad
 * text, and then toDateTime.
 */
#include <gtest/gtest.h>

#include "jet/jet_writer.h"
#include "store/odbc/timestamps.h"
#include "store/unicode.h"

namespace {

using store::utf16ToUtf8;
using store::utf8ToUtf16;
using store::odbc::parseTimestamp;
using store::odbc::toDateTime;

TEST(Utf16, RoundTripsJapaneseAndCharactersOutsideTheBmp) {
    const std::string text = "受信箱 ｼｮｯﾌﾟ ①㈱Ⅲ 𠮷野家 abc";
    const auto wide = utf8ToUtf16(text);
    EXPECT_EQ(wide, u"受信箱 ｼｮｯﾌﾟ ①㈱Ⅲ 𠮷野家 abc");
    EXPECT_EQ(utf16ToUtf8(wide), text);
}

TEST(Utf16, UnpairedSurrogatesAndBadBytesBecomeReplacementCharacters) {
    // 0xD842 is followed by a letter and 0xDFB7 follows one, so neither forms a pair. The expected
    // literal is split because b would otherwise be read as part of the hex escape.
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', char16_t(0xD842), u'b', char16_t(0xDFB7)}),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    // 0xFF never occurs in UTF-8, and E3 81 is a three-byte sequence cut short, which yields one
    // replacement, not two.
    EXPECT_EQ(utf8ToUtf16("a\xFF"
                          "b\xE3\x81"),
              u"a\uFFFDb\uFFFD");
}

struct DateCase {
    const char* text;
    double expectedDays;  // compared with jet::makeDate's value of the same date
};

TEST(Timestamps, TextFormsMatchJetDates) {
    const struct {
        const char* text;
        jet::Date jet;
    } cases[] = {
        {"2024-03-04 12:00:00", jet::makeDate(2024, 3, 4, 12)},
        {"2024-03-04T12:00:00", jet::makeDate(2024, 3, 4, 12)},
        {"2024-03-04 12:00", jet::makeDate(2024, 3, 4, 12)},
        {"2024-02-29", jet::makeDate(2024, 2, 29)},
        {"1899-12-30 00:00:00", jet::makeDate(1899, 12, 30)},
        {"1899-12-29 06:00:00", jet::makeDate(1899, 12, 29, 6)},
        {"1800-01-01 23:59:59", jet::makeDate(1800, 1, 1, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        const auto t = parseTimestamp(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_DOUBLE_EQ(toDateTime(*t).days, c.jet.days) << c.text;
    }
    // Before day 0, 1899-12-30, the time of day is taken away from the whole day: -1 and 6 hours
    // give -1.25, not -0.75.
    EXPECT_DOUBLE_EQ(toDateTime(*parseTimestamp("1899-12-29 06:00:00")).days, -1.25);
    EXPECT_DOUBLE_EQ(toDateTime(*parseTimestamp("2024-03-04 06:00:00.5")).days,
                     jet::makeDate(2024, 3, 4, 6).days + 0.5 / 86400);
}

TEST(Timestamps, RejectsTextsThatAreNoDates) {
    for (const char* text :
         {"", "junk", "2024-02-30", "2023-02-29", "2024-13-01", "2024-1-2", "2024-03-04 24:00:00",
          "2024-03-04 12:00:00x", "2024-03-04 12", "2024-03-04 12:00:00."})
        EXPECT_FALSE(parseTimestamp(text)) << text;
}

}  // namespace
