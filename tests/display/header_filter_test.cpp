/*
 * Checks which header lines of a message are hidden at each display level, and that everything
 * from the end of the header section on is kept untouched. Each filter test goes through the local
 * filterHeaders, which runs the QString and the UTF-8 filter on the same text and compares them.
 * The case table is written with "\n" breaks and run again with the two other kinds; texts that
 * mix breaks have a table of their own. The class lookup beneath the filter is tested last, by
 * itself.
 */
#include "display/header_filter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using display::headerClass;

// Both filters: the QString one, and the UTF-8 one for programs without Qt, which must keep the
// same bytes.
QString filterHeaders(const QString& text, int level) {
    // The display:: qualifier is needed: without it this function would call itself.
    const QString filtered = display::filterHeaders(text, level);
    // A mismatch is recorded without stopping, so the caller still compares the QString result
    // with its own expectation.
    EXPECT_EQ(display::filterHeadersUtf8(text.toStdString(), level), filtered.toStdString())
        << "the UTF-8 filter differs";
    return filtered;
}

// The lines joined by "\n", each ended by it.
QString lines(std::initializer_list<const char*> parts) {
    QString text;
    // The parts are read as UTF-8 because some cases hold Japanese and other non-ASCII text.
    for (const char* part : parts)
        text += QString::fromUtf8(part) + u'\n';
    return text;
}

const std::vector<QString> kWorkedExample = {
    u"Received: from the first relay"_qs,
    u"\tthen: by the second relay"_qs,
    u"From: sender@example.com"_qs,
    u"To: recipient@example.com"_qs,
    u"Subject: Meeting"_qs,
    u"Date: Mon, 1 Apr 2002 10:00:00 +0900"_qs,
    u"Message-ID: <1@example.com>"_qs,
    u"X-Mailer: Some Mailer 1.0"_qs,
    u"X-Priority: 3"_qs,
    u"MIME-Version: 1.0"_qs,
    u"Content-Type: text/plain;"_qs,
    u"\tcharset=ISO-2022-JP"_qs,
    u"User-Agent: a program"_qs,
    u""_qs,
    u"Subject: a body line"_qs,
};

// Indexes must lie between 0 and 14; the vector access doesn't check them.
QString workedExample(std::initializer_list<int> shown) {
    QString text;
    for (int index : shown)
        text += kWorkedExample[static_cast<std::size_t>(index)] + u'\n';
    return text;
}

QString workedExampleAll() {
    return workedExample({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
}

struct FilterCase {
    const char* name;
    QString text;
    // A plain int rather than one of the display constants, so that cases can pass 0, 4 and -1,
    // for which nothing is hidden.
    int level;
    QString expected;
};

// Googletest finds this by argument type and prints the case's name in place of the whole struct.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<FilterCase> filterCases() {
    const QString received = lines({"Received: a", "Received: b"});
    // A line that names no header shares the fate of the header above it: after "Received: x",
    // "body line" is hidden, while "more body" after the shown "Note: new name" is kept.
    // "Subject:Meeting" counts as such a line because the colon needs a space after it; as the
    // first line it has no header above and is shown. A first character beyond "z", such as "{" or
    // a Japanese one, ends the section, so a later "Received: b" is kept. Digits and spaces don't
    // end it.
    return {
        {"WorkedExampleNormal", workedExampleAll(), display::Normal,
         workedExample({2, 3, 4, 5, 6, 7, 12, 13, 14})},
        {"WorkedExampleBrief", workedExampleAll(), display::Brief,
         workedExample({2, 3, 4, 5, 12, 13, 14})},
        {"WorkedExampleAll", workedExampleAll(), display::All, workedExampleAll()},
        {"LevelZeroHidesNothing", workedExampleAll(), 0, workedExampleAll()},
        {"LevelFourHidesNothing", workedExampleAll(), 4, workedExampleAll()},
        {"NegativeLevelHidesNothing", workedExampleAll(), -1, workedExampleAll()},
        {"EmptyTextNormal", u""_qs, display::Normal, u""_qs},
        {"EmptyTextBrief", u""_qs, display::Brief, u""_qs},
        {"EmptyTextAll", u""_qs, display::All, u""_qs},
        {"FirstLineEmpty", lines({"", "Received: x", "X-Mailer: y"}), display::Brief,
         lines({"", "Received: x", "X-Mailer: y"})},
        {"NoEmptyLineBodyContinuesSection",
         lines({"From: a", "Received: x", "body line", "Note: new name", "more body"}),
         display::Normal, lines({"From: a", "Note: new name", "more body"})},
        {"FoldedHeaders",
         lines({"Received: a", "\tby b", " From: inside the fold", "Subject: s", "\tmore subject",
                "", "body"}),
         display::Normal, lines({"Subject: s", "\tmore subject", "", "body"})},
        {"SubjectWithoutSpaceAfterReceived", lines({"Received: x", "Subject:Meeting", "", "b"}),
         display::Normal, lines({"", "b"})},
        {"SubjectWithoutSpaceAsFirstLine", lines({"Subject:Meeting", "Received: x", "", "b"}),
         display::Normal, lines({"Subject:Meeting", "", "b"})},
        {"SpaceBeforeColonIsClassZero", lines({"Received: x", "From : x", "\tfolded"}),
         display::Brief, lines({"From : x", "\tfolded"})},
        {"NameCaseIgnoredTextKept", lines({"Received: r", "FROM: a", "From: b", "fRoM: c"}),
         display::Brief, lines({"FROM: a", "From: b", "fRoM: c"})},
        {"BareXDashIsClassThree", lines({"X-: x", "To: y"}), display::Normal, lines({"To: y"})},
        {"XMailerShownAtNormal", lines({"X-Mailer: m", "X-Anything: a", "To: t"}), display::Normal,
         lines({"X-Mailer: m", "To: t"})},
        {"XMailerHiddenAtBrief", lines({"X-Mailer: m", "X-Anything: a", "To: t"}), display::Brief,
         lines({"To: t"})},
        {"MessageIdHiddenAtBriefOnly", lines({"Sender: s", "Precedence: bulk", "Cc: c"}),
         display::Brief, lines({"Cc: c"})},
        {"JapaneseFirstCharEndsSection", lines({"Received: a", "日本語の本文", "Received: b"}),
         display::Normal, lines({"日本語の本文", "Received: b"})},
        {"HalfWidthKatakanaEndsSection", lines({"Received: a", "ｱｲｳ", "Received: b"}),
         display::Normal, lines({"ｱｲｳ", "Received: b"})},
        {"BraceEndsSection", lines({"Received: a", "{x: y}", "Received: b"}), display::Brief,
         lines({"{x: y}", "Received: b"})},
        {"NonBmpFirstCharEndsSection", lines({"Received: a", "😀: smile", "Received: b"}),
         display::Brief, lines({"😀: smile", "Received: b"})},
        {"FoldedHeaderContinuingInJapanese",
         lines({"Received: a", "Subject: 会議の", "件名の続き", "Received: b", "", "body"}),
         display::Brief, lines({"Subject: 会議の", "件名の続き", "Received: b", "", "body"})},
        {"NamesBeyondAscii",
         lines({"Received: a", "Rèceived: r", "X-Éééééééééééééé: v", "Xé-: x", "To: t"}),
         display::Normal, lines({"Rèceived: r", "Xé-: x", "To: t"})},
        {"FullWidthNameEndsSection", lines({"Received: a", "Ｆｒｏｍ: x", "Received: b"}),
         display::Normal, lines({"Ｆｒｏｍ: x", "Received: b"})},
        {"OnlyReceivedNormal", received, display::Normal, u""_qs},
        {"OnlyReceivedBrief", received, display::Brief, u""_qs},
        {"OnlyReceivedWithoutFinalBreak", u"Received: a\nReceived: b"_qs, display::Normal, u""_qs},
        {"HiddenLastLineLeavesPreviousBreak", u"From: a\nReceived: b"_qs, display::Normal,
         u"From: a\n"_qs},
        {"ShownLastLineWithoutBreak", u"Received: a\nFrom: b"_qs, display::Normal, u"From: b"_qs},
        {"SpacesOnlyLineContinuesSection",
         lines({"Received: a", "   ", "Received: b", "To: t", "", "body"}), display::Normal,
         lines({"To: t", "", "body"})},
        {"FirstLineIndentedIsClassZero", lines({"\tindented", "Received: x"}), display::Normal,
         lines({"\tindented"})},
        {"LineBeginningWithZNamesAHeader",
         lines({"Received: a", "zone: x", "X-Priority: 3", "", "body"}), display::Normal,
         lines({"zone: x", "", "body"})},
        {"DigitLineContinuesSection", lines({"Received: a", "2nd: x", "To: t"}), display::Normal,
         lines({"To: t"})},
        {"HeaderAfterEmptyLineNeverExamined", lines({"To: t", "", "Received: x", "X-Mailer: m"}),
         display::Brief, lines({"To: t", "", "Received: x", "X-Mailer: m"})},
        {"LongestListedName", lines({"Content-Transfer-Encoding: 7bit", "To: t"}), display::Normal,
         lines({"To: t"})},
        {"LongXName", lines({"X-A-Very-Long-Private-Header-Name: v", "To: t"}), display::Normal,
         lines({"To: t"})},
        {"LongOtherName", lines({"Received: r", "A-Very-Long-Unlisted-Header-Name: v"}),
         display::Normal, lines({"A-Very-Long-Unlisted-Header-Name: v"})},
        {"FirstColonSpaceEndsName", lines({"Received: r", "To: a: b", "Received: c"}),
         display::Normal, lines({"To: a: b"})},
    };
}

class FilterHeadersTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterHeadersTest, FiltersUnixText) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(filterHeaders(c.text, c.level), c.expected);
}

// The same text with Windows or old Mac line breaks filters the same and keeps its own breaks.
TEST_P(FilterHeadersTest, FiltersOtherLineBreaksAlike) {
    const FilterCase& c = GetParam();
    for (const QString& lineBreak : {u"\r\n"_qs, u"\r"_qs}) {
        // Copies, because the parameter is const and shared with the other test.
        QString text = c.text;
        QString expected = c.expected;
        text.replace(u'\n', lineBreak);
        // The expected text gets the same breaks, so a filter that turned them all into "\n" would
        // fail.
        expected.replace(u'\n', lineBreak);
        EXPECT_EQ(filterHeaders(text, c.level), expected)
            << "line break length " << lineBreak.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterHeadersTest, ::testing::ValuesIn(filterCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// These texts mix kinds of line break, so they can't pass through the replacement above and are
// compared exactly as written.
struct MixedBreakCase {
    const char* name;
    QString text;
    QString expected;
};

class MixedLineBreakTest : public ::testing::TestWithParam<MixedBreakCase> {};

TEST_P(MixedLineBreakTest, FiltersAtNormal) {
    EXPECT_EQ(filterHeaders(GetParam().text, display::Normal), GetParam().expected);
}

// In the last case, copying the kept pieces unchanged would give "From: a\r" followed by "\n",
// which reads as one Windows break and swallows the empty line. The expected text therefore has
// "\n" after "From: a" in place of its own "\r".
INSTANTIATE_TEST_SUITE_P(
    Cases, MixedLineBreakTest,
    ::testing::Values(
        // A "\r" directly before "\n" belongs to that line break: the line is empty.
        MixedBreakCase{"CarriageReturnLineEndsSection", u"Received: a\n\r\nReceived: b"_qs,
                       u"\r\nReceived: b"_qs},
        MixedBreakCase{"MixedBreaksKeepTheirOwn", u"From: a\r\nReceived: b\rTo: c\n\r\nbody"_qs,
                       u"From: a\r\nTo: c\n\r\nbody"_qs},
        MixedBreakCase{"HiddenLastLineAfterWindowsBreak", u"From: a\r\nReceived: b"_qs,
                       u"From: a\r\n"_qs},
        MixedBreakCase{"LoneCarriageReturnText", u"\r"_qs, u"\r"_qs},
        // A kept line's lone "\r" must not pair with the "\n" of the empty line after the
        // hidden ones: the empty line would be lost and the body read as headers.
        MixedBreakCase{"LoneCarriageReturnBeforeHiddenThenEmptyLine",
                       u"From: a\rReceived: b\n\nbody\n"_qs, u"From: a\n\nbody\n"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClassCase {
    const char16_t* name;
    int expected;
};

class HeaderClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(HeaderClassTest, LooksUpClass) {
    // On failure the name is converted for printing; fromUtf16 without a length relies on the
    // literal's terminating null.
    EXPECT_EQ(headerClass(GetParam().name), GetParam().expected)
        << QString::fromUtf16(GetParam().name).toStdString();
}

// The lookup takes names already in lower case: "from" is class 1 but "From" is 0, so the filter
// has to fold case before it asks. "x-mailer" is class 2 although other names beginning with "x-",
// and "x-" itself, are 3. Class 0 stands for names that aren't listed, the empty one included, and
// a trailing space is enough to make a name unlisted.
INSTANTIATE_TEST_SUITE_P(Names, HeaderClassTest,
                         ::testing::Values(ClassCase{u"x-mailer", 2}, ClassCase{u"x-", 3},
                                           ClassCase{u"x-priority", 3}, ClassCase{u"received", 3},
                                           ClassCase{u"return-receipt-to", 3},
                                           ClassCase{u"message-id", 2}, ClassCase{u"from", 1},
                                           ClassCase{u"reply-to", 1}, ClassCase{u"From", 0},
                                           ClassCase{u"from ", 0}, ClassCase{u"x", 0},
                                           ClassCase{u"", 0}, ClassCase{u"user-agent", 0}));

}  // namespace
