// Values that mdb-export cannot show faithfully, checked on the stored bytes through libmdb's row
// and long-value readers: dates as doubles, characters outside the BMP (libmdb's iconv turns them
// into "??"), a text that starts with U+FEFF, and memos of several MB (mdb-export keeps 16 KB).
#include <gtest/gtest.h>

#include <cstring>

#include "jet/jet_writer.h"
#include "support/fixtures.h"
#include "support/mdb_file.h"

namespace {

using jet::Type;

// Reads a stored value as a double in the host's byte order. A missing or wrongly sized value
// records a failure and returns 0; EXPECT is used because googletest's ASSERT macros cannot return
// from a function that has a result.
double storedDouble(const std::optional<std::string>& bytes) {
    double v = 0;
    EXPECT_TRUE(bytes && bytes->size() == 8);
    // EXPECT_TRUE does not stop the function, so the condition is tested again before the bytes
    // are touched.
    if (bytes && bytes->size() == 8)
        std::memcpy(&v, bytes->data(), 8);
    return v;
}

// Decodes stored bytes by the format's encoding, so that both formats can be compared with the
// same UTF-8 text. A missing value gives a marker that makes the comparison fail readably instead
// of dereferencing nothing.
std::string text(jet::Format format, const std::optional<std::string>& bytes) {
    if (!bytes)
        return "<null or empty>";
    return format == jet::Format::Jet4 ? testsupport::jet4Text(*bytes)
                                       : testsupport::cp932Text(*bytes);
}

// An empty days means that parseDate has to refuse the text.
struct DateCase {
    const char* text;
    std::optional<double> days;
};

class ParseDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParseDate, GivesJetDays) {
    const auto d = jet::parseDate(GetParam().text);
    // This has to be an ASSERT: if only one side had a value, the comparison below could
    // dereference an empty optional.
    ASSERT_EQ(d.has_value(), GetParam().days.has_value());
    if (d) {
        EXPECT_DOUBLE_EQ(d->days, *GetParam().days);
    }
}

// Days count from 1899-12-30, so 1900-01-01 is 2 and noon adds 0.5. For 1899-12-29 06:00 the day
// gives -1 and the quarter day is added to the magnitude: -1.25, not the -0.75 of a plain time
// line. The refused texts cover days and months that do not exist, hour 24, a T separator, missing
// zero padding and an empty string.
INSTANTIATE_TEST_SUITE_P(
    Dates, ParseDate,
    ::testing::Values(DateCase{"1899-12-30 00:00:00", 0.0}, DateCase{"1900-01-01", 2.0},
                      DateCase{"2024-03-01 12:00:00", 45352.5},
                      DateCase{"2000-02-29 18:00:00", 36585.75},
                      // before the epoch the whole days count back, the time still forward
                      DateCase{"1899-12-29 06:00:00", -1.25}, DateCase{"2024-02-30", std::nullopt},
                      DateCase{"2023-02-29", std::nullopt}, DateCase{"2024-13-01", std::nullopt},
                      DateCase{"2024-03-01 24:00:00", std::nullopt},
                      DateCase{"2024-03-01T09:00:00", std::nullopt},
                      DateCase{"2024-3-1", std::nullopt}, DateCase{"", std::nullopt}));

class Values : public ::testing::TestWithParam<jet::Format> {
  protected:
    // Writes the table as the only one in a new file and returns its stored bytes. A second call
    // in the same test would reuse the same path.
    testsupport::MdbTableContents roundTrip(const jet::Table& table) {
        jet::writeDatabase({GetParam(), {table}}, dir_.file("t.mdb"));
        return testsupport::MdbFile(dir_.file("t.mdb")).read(table.name);
    }
    testsupport::TempDir dir_;
};

TEST_P(Values, DatesAreStoredAsDays) {
    const jet::Date dates[] = {jet::makeDate(1899, 12, 30), jet::makeDate(2024, 3, 4, 12, 0, 0),
                               jet::makeDate(1899, 12, 29, 6),
                               jet::makeDate(1753, 1, 1, 23, 59, 59),
                               jet::makeDate(9999, 12, 31, 23, 59, 59)};
    jet::Table t{"D", {{"V", Type::DateTime}}, {}};
    for (const auto& d : dates)
        t.rows.push_back({d});
    const auto back = roundTrip(t);
    // The loop below indexes dates by the row number, so the counts must agree first.
    ASSERT_EQ(back.rows.size(), std::size(dates));
    for (std::size_t i = 0; i < back.rows.size(); ++i) {
        // The comparison is exact: storing a date must not round the double that makeDate
        // computed.
        EXPECT_EQ(storedDouble(back.rows[i][0]), dates[i].days) << i;
    }
}

TEST_P(Values, DoublesKeepEveryBit) {
    // -0.0 compares equal to 0.0, and -4.9e-324 is the smallest subnormal, easily lost to zero;
    // hence the comparison of bytes below.
    const double values[] = {0.1, -0.0, 1e300, -4.9e-324, 4.9};
    jet::Table t{"N", {{"V", Type::Double}}, {}};
    for (double v : values)
        t.rows.push_back({v});
    const auto back = roundTrip(t);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(std::memcmp(back.rows[i][0]->data(), &values[i], 8), 0) << values[i];
    }
}

TEST_P(Values, MemoOfSeveralMegabytes) {
    std::string big;
    // The number in each line makes a lost, repeated or swapped page visible. The characters all
    // exist in CP932, so the same text serves Jet3.
    for (int i = 0; big.size() < 3'000'000; ++i) {
        big += "第" + std::to_string(i) + "行：長いメールの本文です。ｶﾀｶﾅ①㈱\r\n";
    }
    // The short memo after the long one checks that the next row still finds its own value.
    const auto back =
        roundTrip({"Big",
                   {{"No", Type::Long}, {"Text", Type::Memo}},
                   {{std::int64_t{1}, big}, {std::int64_t{2}, std::string("short")}}});
    ASSERT_EQ(back.rows.size(), 2u);
    // EXPECT_EQ would print both texts on a failure, megabytes of them; EXPECT_TRUE prints only
    // the condition.
    EXPECT_TRUE(text(GetParam(), back.rows[0][1]) == big);
    EXPECT_EQ(text(GetParam(), back.rows[1][1]), "short");
}

TEST_P(Values, MemoJustBelowSixteenMebibytes) {
    // 16 MiB - 1 stored bytes: ASCII in Jet3; in Jet4 two bytes per character, so the longest
    // memo there has 8 MiB - 1 characters.
    const std::size_t chars = GetParam() == jet::Format::Jet4 ? (1u << 23) - 1 : (1u << 24) - 1;
    std::string big(chars, 'm');
    // Distinct first and last characters reveal a text that lost an end or was shifted, which a
    // run of equal letters would hide.
    big.front() = 'A';
    big.back() = 'Z';
    const auto back = roundTrip({"Big", {{"Text", Type::Memo}}, {{big}}});
    // Jet4 stores 2 * 8,388,607 = 16,777,214 bytes, one below the limit, since its size is even;
    // Jet3 stores exactly 16,777,215.
    const std::size_t stored = GetParam() == jet::Format::Jet4 ? 2 * chars : chars;
    ASSERT_EQ(back.rows.at(0).at(0)->size(), stored);
    EXPECT_TRUE(text(GetParam(), back.rows[0][0]) == big);
}

INSTANTIATE_TEST_SUITE_P(Jet, Values, ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) {
                             return info.param == jet::Format::Jet4 ? "Jet4" : "Jet3";
                         });

TEST(Jet4Values, CharactersOutsideTheBmpAreStoredAsSurrogatePairs) {
    testsupport::TempDir dir;
    // Five characters but 2 + 1 + 1 + 1 + 2 = 7 UTF-16 units: the column's length has to be
    // counted in units for this text to fit exactly.
    const std::string s = "𠮷野家の🍣";
    jet::writeDatabase({jet::Format::Jet4,
                        {{"U", {{"T", Type::Text, 7}, {"M", Type::Memo}}, {{s, s + "\r\n本文"}}}}},
                       dir.file("t.mdb"));
    const auto back = testsupport::MdbFile(dir.file("t.mdb")).read("U");
    EXPECT_EQ(back.rows.at(0)[0]->size(), 14u);  // seven UTF-16 units fill Text(7)
    EXPECT_EQ(testsupport::jet4Text(*back.rows[0][0]), s);
    EXPECT_EQ(testsupport::jet4Text(*back.rows[0][1]), s + "\r\n本文");
}

TEST(Jet4Values, TextStartingWithByteOrderMarkUsesTheCompressedForm) {
    // Plain UTF-16 of U+FEFF begins with FF FE, the mark of compressed text; the writer stores
    // such a text in the compressed form, which keeps the U+FEFF.
    testsupport::TempDir dir;
    // EF BB BF is U+FEFF in UTF-8. The last escape ends before the H because H is no hexadecimal
    // digit; a letter from A to F there would be read as part of it.
    const std::string s = "\xEF\xBB\xBFHeader: 値 abc";
    jet::writeDatabase({jet::Format::Jet4, {{"U", {{"T", Type::Text, 50}}, {{s}}}}},
                       dir.file("t.mdb"));
    const auto back = testsupport::MdbFile(dir.file("t.mdb")).read("U");
    EXPECT_EQ(testsupport::jet4Text(*back.rows.at(0)[0]), s);
}

}  // namespace
