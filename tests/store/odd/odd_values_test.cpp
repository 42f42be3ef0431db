// Odd values of a damaged or strange mail store, read through the file driver: each comes back
// whole and right (invalid text bytes as U+FFFD, the rest of the text kept), and the row stored
// after it is not disturbed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store/connection.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/query.h"
#include "store/odd/file_patch.h"
#include "support/fixtures.h"

namespace {

using jet::Format;
using jet::Type;

// U+FFFD in UTF-8.
const std::string kBad = "\xEF\xBF\xBD";
const std::string kAfter = "the row after";

struct Patch {
    std::string from;
    std::string to;
};

struct OddCase {
    std::string name;
    Format format;
    jet::Column column;  // named "V"
    std::function<jet::Cell()> written;
    std::vector<Patch> patches;  // applied to the written file, in the file's encoding
    std::function<store::Value()> expected;
    std::string text;  // the field read as text, when it differs from the value's own text
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

std::string formatName(Format f) { return f == Format::Jet3 ? "Jet3" : "Jet4"; }

// A memo of exactly `bytes` stored bytes: lines of ASCII digits, ending in "終" (two bytes in
// code page 932, one UTF-16 unit in Jet4) so a wrong decoding of the tail shows.
std::string memoOfStoredSize(Format format, std::size_t bytes) {
    const std::size_t unit = format == Format::Jet3 ? 1 : 2;
    const std::size_t characters = bytes / unit - (format == Format::Jet3 ? 2 : 1);
    std::string text;
    text.reserve(characters + 3);
    const std::string line = "0123456789012345678901234567890123456789012345678901234567890123456789\r\n";
    while (text.size() + line.size() <= characters)
        text += line;
    text.append(characters - text.size(), 'x');
    return text + "終";
}

std::string longLine() { return std::string(1 << 20, 'L'); }

std::string manyHeaderLines() {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "X-Line-" + std::to_string(i) + ": value " + std::to_string(i) + "\r\n";
    return text + "\r\nbody";
}

const std::string kRtf =
    "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil MS Gothic;}}\\f0\\fs20 "
    "Hello \\b bold\\b0 \\u26085?\\par}";

// A folder name of the Text column's full 255: in Jet4 255 characters, in Jet3 255 bytes.
std::string folderName255(Format format) {
    std::string name;
    const int wide = format == Format::Jet4 ? 255 : 127;
    for (int i = 0; i < wide; ++i)
        name += "受";
    return format == Format::Jet4 ? name : name + "x";
}

jet::Cell text(std::string s) { return jet::Cell(std::move(s)); }

std::vector<OddCase> oddCases() {
    std::vector<OddCase> cases;
    auto add = [&](OddCase c) { cases.push_back(std::move(c)); };
    auto same = [](std::string s) { return [s] { return store::Value(s); }; };
    const Type textTypes[] = {Type::Text, Type::Memo};
    auto typeName = [](Type t) { return std::string(t == Type::Text ? "Text" : "Memo"); };

    for (Format f : {Format::Jet3, Format::Jet4}) {
        const std::string fn = formatName(f);
        // The writer's limit: a memo of 16 MiB less one byte (Jet4 stores two bytes a character,
        // so its largest is one byte shorter still).
        const std::size_t memoBytes = (std::size_t{16} << 20) - (f == Format::Jet3 ? 1 : 2);
        add({fn + "_memo_of_16MiB_less_one", f, {"V", Type::Memo},
             [f, memoBytes] { return text(memoOfStoredSize(f, memoBytes)); }, {},
             [f, memoBytes] { return store::Value(memoOfStoredSize(f, memoBytes)); }, {}});
        add({fn + "_line_of_1MB", f, {"V", Type::Memo}, [] { return text(longLine()); }, {},
             [] { return store::Value(longLine()); }, {}});
        add({fn + "_100000_header_lines", f, {"V", Type::Memo}, [] { return text(manyHeaderLines()); }, {},
             [] { return store::Value(manyHeaderLines()); }, {}});
        add({fn + "_folder_name_of_255", f, {"V", Type::Text, 255}, [f] { return text(folderName255(f)); }, {},
             [f] { return store::Value(folderName255(f)); }, {}});
        for (Type t : textTypes) {
            const std::string tn = fn + "_" + typeName(t);
            const std::string nuls("\0lead mid\0dle end\0", 18);
            add({tn + "_with_NUL_characters", f, {"V", t}, [nuls] { return text(nuls); }, {}, same(nuls), {}});
            add({tn + "_only_NUL_characters", f, {"V", t}, [] { return text(std::string(3, '\0')); }, {},
                 same(std::string(3, '\0')), {}});
            add({tn + "_rich_text_markup", f, {"V", t}, [] { return text(kRtf); }, {}, same(kRtf), {}});
        }

        // Dates far outside the usual range come back as the stored number of days.
        const struct {
            const char* name;
            double days;
            const char* text;
        } dates[] = {
            {"year_100", jet::makeDate(100, 1, 1).days, "0100-01-01 00:00:00"},
            {"year_9999", jet::makeDate(9999, 12, 31, 23, 59, 59).days, "9999-12-31 23:59:59"},
            {"negative_days", -1.5, "1899-12-29 12:00:00"},
            {"huge_double", 1e300, "1E300"},
            {"huge_negative_double", -1e300, "-1E300"},
        };
        for (const auto& d : dates) {
            const double days = d.days;
            add({fn + "_date_" + d.name, f, {"V", Type::DateTime}, [days] { return jet::Cell(jet::Date{days}); },
                 {}, [days] { return store::Value(store::DateTime{days}); }, d.text});
        }
    }

    // Code page 932 sequences that no character has, patched into a Jet3 file.
    const struct {
        const char* name;
        std::string marker;  // written, then replaced by `bytes`
        std::string bytes;
        std::string shown;
    } cp932[] = {
        {"undefined_byte_A0", "[[#]]", "[[\xA0]]", "[[" + kBad + "]]"},
        {"undefined_bytes_FD_FE_FF", "[[###]]", "[[\xFD\xFE\xFF]]", "[[" + kBad + kBad + kBad + "]]"},
        {"lead_byte_before_a_space", "[[##]]", "[[\x82 ]]", "[[" + kBad + " ]]"},
        {"lead_byte_with_unassigned_trail", "[[##]]", "[[\x85\x40]]", "[[" + kBad + "@]]"},
        {"lead_byte_at_the_end", "[[#", "[[\x82", "[[" + kBad},
    };
    for (const auto& c : cp932) {
        for (Type t : textTypes) {
            const std::string written = "前置き" + c.marker + (c.marker.back() == ']' ? "後書き" : "");
            const std::string shown = "前置き" + c.shown + (c.marker.back() == ']' ? "後書き" : "");
            add({"Jet3_" + typeName(t) + "_" + c.name, Format::Jet3, {"V", t}, [written] { return text(written); },
                 {{c.marker, c.bytes}}, same(shown), {}});
        }
    }

    // Unpaired surrogates patched into a Jet4 file's UTF-16 text.
    const std::string hi("\x00\xD8", 2), lo("\x00\xDC", 2), smileHi("\x3D\xD8", 2), smileLo("\x00\xDE", 2);
    const struct {
        const char* name;
        std::string marker;  // ASCII, written; its UTF-16 bytes are replaced by `units`
        std::string units;
        std::string shown;
    } utf16[] = {
        {"lone_high_surrogate", "[[#A]]", oddstore::utf16le("[[") + hi + oddstore::utf16le("A]]"),
         "[[" + kBad + "A]]"},
        {"lone_low_surrogate", "[[#A]]", oddstore::utf16le("[[") + lo + oddstore::utf16le("A]]"),
         "[[" + kBad + "A]]"},
        {"reversed_pair", "[[##]]", oddstore::utf16le("[[") + lo + hi + oddstore::utf16le("]]"),
         "[[" + kBad + kBad + "]]"},
        {"high_before_a_pair", "[[###]]", oddstore::utf16le("[[") + hi + smileHi + smileLo + oddstore::utf16le("]]"),
         "[[" + kBad + "\xF0\x9F\x98\x80]]"},
        {"high_at_the_end", "[[#", oddstore::utf16le("[[") + hi, "[[" + kBad},
    };
    for (const auto& c : utf16) {
        for (Type t : textTypes) {
            const std::string written = "前置き" + c.marker + (c.marker.back() == ']' ? "後書き" : "");
            const std::string shown = "前置き" + c.shown + (c.marker.back() == ']' ? "後書き" : "");
            add({"Jet4_" + typeName(t) + "_" + c.name, Format::Jet4, {"V", t}, [written] { return text(written); },
                 {{oddstore::utf16le(c.marker), c.units}}, same(shown), {}});
        }
    }
    return cases;
}

// OddTBL (No Long, V): row 1 holds the odd value, row 2 a plain one.
jet::Database oddTable(const OddCase& c) {
    jet::Database db;
    db.format = c.format;
    jet::Cell after = c.column.type == Type::DateTime ? jet::Cell(jet::Date{45000.5}) : text(kAfter);
    db.tables.push_back({"OddTBL", {{"No", Type::Long}, c.column}, {{std::int64_t{1}, c.written()}, {std::int64_t{2}, after}}});
    return db;
}

class OddValueTest : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddValueTest, EngineReturnsItWhole) {
    const OddCase& c = GetParam();
    const testsupport::TempDir dir;
    const std::string path = dir.file("CABDATA.MDB");
    jet::writeDatabase(oddTable(c), path);
    for (const Patch& p : c.patches)
        oddstore::patchFile(path, p.from, p.to);

    store::Database db;
    db.setDriverName("MSACCESS");
    db.addParam("DATABASE NAME=" + path);
    db.setConnected(true);
    store::Query q(db);
    q.addSql("select No,V from OddTBL");
    q.open();
    ASSERT_EQ(q.recordCount(), 2);

    const store::Value expected = c.expected();
    const store::Value& got = q.field("V");
    if (expected.isText() && got.isText()) {
        // Compare sizes first: a 16 MiB mismatch printed in full helps nobody.
        ASSERT_EQ(got.toText().size(), expected.toText().size());
        EXPECT_TRUE(got.toText() == expected.toText()) << "the text differs from what was stored";
    } else {
        EXPECT_EQ(got, expected);
    }
    if (!c.text.empty()) {
        EXPECT_EQ(q.fieldAsText("V"), c.text);
    }

    q.next();
    EXPECT_EQ(q.fieldAsInteger("No"), 2);
    if (c.column.type != Type::DateTime) {
        EXPECT_EQ(q.fieldAsText("V"), kAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OddValueTest, ::testing::ValuesIn(oddCases()),
                         [](const auto& info) { return info.param.name; });

// Jet3 rows keep one-byte variable offsets and a jump table per 256 bytes; rows whose variable
// data ends just before or after a 256-byte boundary (inline memos of every length around two
// boundaries) all come back whole.
TEST(Jet3RowLength, RowsAroundA256ByteBoundaryReadWhole) {
    GTEST_SKIP() << "the Jet3 writer leaves out the dummy jump byte readers expect (tools/jet jumpEntries)";
    jet::Database store;
    store.format = Format::Jet3;
    jet::Table table{"OddTBL", {{"No", Type::Long}, {"V", Type::Memo}}, {}};
    std::vector<std::string> texts;
    for (std::size_t n = 225; n <= 505; n += (n == 250 ? 230 : 1))
        texts.push_back(std::string(n, static_cast<char>('a' + n % 26)));
    for (std::size_t i = 0; i < texts.size(); ++i)
        table.rows.push_back({static_cast<std::int64_t>(i), texts[i]});
    store.tables.push_back(table);
    const testsupport::TempDir dir;
    const std::string path = dir.file("CABDATA.MDB");
    jet::writeDatabase(store, path);

    store::Database db;
    db.setDriverName("MSACCESS");
    db.addParam("DATABASE NAME=" + path);
    db.setConnected(true);
    store::Query q(db);
    q.addSql("select No,V from OddTBL");
    ASSERT_NO_THROW(q.open());
    const auto& rows = q.result().rows;
    ASSERT_EQ(rows.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(rows[i][1], store::Value(texts[i])) << "memo of " << texts[i].size() << " bytes";
}

// DBInfoTBL.Version kept as text: digits read as a number; other characters make the field
// read fail with a message naming the value, and the query stays open.
struct TextVersionCase {
    const char* name;
    const char* stored;
    double version;  // when the read succeeds
    bool fails;
};

void PrintTo(const TextVersionCase& c, std::ostream* os) { *os << c.name; }

class TextVersionTest : public ::testing::TestWithParam<std::tuple<TextVersionCase, Format>> {};

TEST_P(TextVersionTest, ReadsOnlyANumber) {
    const auto& [c, format] = GetParam();
    const testsupport::TempDir dir;
    const std::string path = dir.file("CABDATA.MDB");
    jet::Database store;
    store.format = format;
    store.tables.push_back({"DBInfoTBL", {{"Version", Type::Text, 50}}, {{text(c.stored)}}});
    jet::writeDatabase(store, path);

    store::Database db;
    db.setDriverName("MSACCESS");
    db.addParam("DATABASE NAME=" + path);
    db.setConnected(true);
    store::Query dbInfo(db);
    if (!c.fails) {
        EXPECT_EQ(store::GetDBVersion(dbInfo), c.version);
        EXPECT_FALSE(dbInfo.active());
        return;
    }
    try {
        store::GetDBVersion(dbInfo);
        FAIL() << "reading '" << c.stored << "' as a number did not fail";
    } catch (const store::EDBEngineError& e) {
        FAIL() << "the field read must not look like a failed statement: " << e.what();
    } catch (const store::EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(c.stored), std::string::npos) << e.what();
    }
    EXPECT_TRUE(dbInfo.active());
}

INSTANTIATE_TEST_SUITE_P(
    Versions, TextVersionTest,
    ::testing::Combine(::testing::Values(TextVersionCase{"letters", "4.9a", 0, true},
                                         TextVersionCase{"two_points", "4.9.1", 0, true},
                                         TextVersionCase{"comma", "4,9", 0, true},
                                         TextVersionCase{"digits", "5", 5, false}),
                       ::testing::Values(Format::Jet3, Format::Jet4)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + formatName(std::get<1>(info.param));
    });

}  // namespace
