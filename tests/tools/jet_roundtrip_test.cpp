// Every column type and null, written in both formats and read back by mdbtools' mdb-export.
#include <gtest/gtest.h>

#include <climits>

#include "jet/jet_writer.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace {

using jet::Cell;
using jet::Type;
using testsupport::runCommand;
using testsupport::shellQuote;

// One parameter of RoundTrip: a column, the value stored in it and the text expected back. The
// name becomes the end of the test's name through caseName, so it must be unique in the table and
// hold only letters, digits or underscores, as googletest demands.
struct Case {
    const char* name;
    jet::Column column;
    Cell value;
    // Texts, memos and dates carry their surrounding quotes here, with inner quotes doubled. An
    // empty string means that nothing stands before the comma, so a null and an empty text look
    // the same in this output.
    std::string exported;  // mdb-export's text of the value
};

// The count is of repetitions, not characters: the seven characters "日本語の本文。" taken 300 times give
// 2100 characters, 4200 bytes in CP932 as in UTF-16, which is more than one page of either format.
// A count of zero gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// An empty {} is a null cell. Whole numbers are spelled std::int64_t so that the cell holds an
// integer and not another alternative; DoubleFromInteger relies on this to put an integer into a
// Double column. -1234.0625 is a sum of powers of two, so its decimal text is exact. A null
// Boolean is expected back as 0, unlike the other nulls, which export as nothing.
const Case kCases[] = {
    {"BoolTrue", {"V", Type::Boolean}, true, "1"},
    {"BoolFalse", {"V", Type::Boolean}, false, "0"},
    {"BoolNullIsNo", {"V", Type::Boolean}, {}, "0"},
    {"ByteMax", {"V", Type::Byte}, std::int64_t{255}, "255"},
    {"ByteNull", {"V", Type::Byte}, {}, ""},
    {"IntegerMin", {"V", Type::Integer}, std::int64_t{-32768}, "-32768"},
    {"IntegerMax", {"V", Type::Integer}, std::int64_t{32767}, "32767"},
    {"IntegerNull", {"V", Type::Integer}, {}, ""},
    {"LongMin", {"V", Type::Long}, std::int64_t{INT32_MIN}, "-2147483648"},
    {"LongMax", {"V", Type::Long}, std::int64_t{INT32_MAX}, "2147483647"},
    {"LongNull", {"V", Type::Long}, {}, ""},
    {"Double", {"V", Type::Double}, -1234.0625, "-1234.0625"},
    {"DoubleFromInteger", {"V", Type::Double}, std::int64_t{7}, "7"},
    {"DoubleNull", {"V", Type::Double}, {}, ""},
    {"DateTime",
     {"V", Type::DateTime},
     jet::makeDate(2024, 3, 1, 9, 15, 30),
     "\"03/01/24 09:15:30\""},
    {"DateTimeNull", {"V", Type::DateTime}, {}, ""},
    {"TextAscii",
     {"V", Type::Text, 50},
     std::string("Re: say \"hi\", ok"),
     "\"Re: say \"\"hi\"\", ok\""},
    {"TextJapanese", {"V", Type::Text, 50}, std::string("受信箱 ゴミ箱"), "\"受信箱 ゴミ箱\""},
    {"TextCp932Extensions", {"V", Type::Text, 50}, std::string("①㈱Ⅲ～"), "\"①㈱Ⅲ～\""},
    {"TextHalfWidthKana", {"V", Type::Text, 50}, std::string("ｼｮｯﾌﾟ"), "\"ｼｮｯﾌﾟ\""},
    {"TextFullLength", {"V", Type::Text, 255}, repeat("x", 255), "\"" + repeat("x", 255) + "\""},
    {"TextEmpty", {"V", Type::Text, 50}, std::string(), ""},
    {"TextNull", {"V", Type::Text, 50}, {}, ""},
    {"MemoInline", {"V", Type::Memo}, std::string("本文\r\n二行目"), "\"本文\r\n二行目\""},
    // 600 bytes in Jet3, 1200 in Jet4: one long-value row
    {"MemoOneLongValueRow",
     {"V", Type::Memo},
     repeat("0123456789", 60),
     "\"" + repeat("0123456789", 60) + "\""},
    // 5000 or 10000 bytes: a chain of long-value pages
    {"MemoChain",
     {"V", Type::Memo},
     repeat("abcdefghij", 500),
     "\"" + repeat("abcdefghij", 500) + "\""},
    {"MemoJapaneseChain",
     {"V", Type::Memo},
     repeat("日本語の本文。", 300),
     "\"" + repeat("日本語の本文。", 300) + "\""},
    {"MemoNull", {"V", Type::Memo}, {}, ""},
};

// The format comes first in the tuple, so the generators given to Combine and the std::get indexes
// in caseName must keep that order.
class RoundTrip : public ::testing::TestWithParam<std::tuple<jet::Format, Case>> {};

TEST_P(RoundTrip, MdbExportReadsTheValue) {
    const auto& [format, c] = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("t.mdb");
    // A second column after the value checks that the value's row layout leaves it intact.
    jet::Database db{format,
                     {{"Cases", {c.column, {"After", Type::Long}}, {{c.value, std::int64_t{42}}}}}};
    // The file has to be complete before mdb-export, a separate process, opens it.
    jet::writeDatabase(db, path);

    // MDB_JET3_CHARSET names the code page of the text in a Jet3 file; Jet4 text is UTF-16 and
    // does not depend on it. -H leaves out the header line, so the output is the one row alone.
    const auto r =
        runCommand("MDB_JET3_CHARSET=CP932 mdb-export -H " + shellQuote(path) + " Cases");
    // A failed command stops the test here, with its own error text, before the comparison of an
    // output that would mean little.
    ASSERT_EQ(r.status, 0) << r.err;
    // For LongNull the whole expected output is ",42" and a line break: the null field is empty,
    // and the 42 shows that the next column was still found in its place.
    EXPECT_EQ(r.out, c.exported + ",42\n");
}

// Builds names such as Jet4_ByteMax. The format prefix keeps the names apart, since each case runs
// once per format.
std::string caseName(const ::testing::TestParamInfo<RoundTrip::ParamType>& info) {
    return std::string(std::get<0>(info.param) == jet::Format::Jet4 ? "Jet4_" : "Jet3_") +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Types, RoundTrip,
                         ::testing::Combine(::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                                            ::testing::ValuesIn(kCases)),
                         caseName);

// Tests of whole tables and files rather than single values, run once for each format.
class Formats : public ::testing::TestWithParam<jet::Format> {};

TEST_P(Formats, SchemaAndVersionAsMdbtoolsSeesThem) {
    testsupport::TempDir dir;
    const std::string path = dir.file("t.mdb");
    jet::writeDatabase(testsupport::mailStore(GetParam()), path);

    const auto ver = runCommand("mdb-ver " + shellQuote(path));
    EXPECT_EQ(ver.out, GetParam() == jet::Format::Jet4 ? "JET4\n" : "JET3\n");
    // -1 prints one name per line. The comparison is exact, so it also fixes the order of the
    // tables and shows that no other table, such as a system one, is listed.
    const auto tables = runCommand("mdb-tables -1 " + shellQuote(path));
    EXPECT_EQ(tables.out,
              "DBInfoTBL\nFolderTBL\nDataTBL\nEmRcvTextTBL\nEmRcvAbTBL\nEmRepTBL\nEmSMailTBL\n"
              "EmCenterlTBL\nEmSendTextTBL\nEmShopTBL\n");
    const auto schema =
        runCommand("MDB_JET3_CHARSET=CP932 mdb-schema -T DataTBL " + shellQuote(path));
    ASSERT_EQ(schema.status, 0) << schema.err;
    // Only these column lines are looked for, so the rest of mdb-schema's layout may change
    // without breaking the test. The three tabs between name and type are part of the match.
    for (const char* line :
         {"[DataNo]\t\t\tLong Integer", "[DataTitle]\t\t\tText (255)", "[UserID]\t\t\tText (50)",
          "[DataTime]\t\t\tDateTime", "[IsRead]\t\t\tBoolean", "[FolderNo]\t\t\tLong Integer"}) {
        EXPECT_NE(schema.out.find(line), std::string::npos) << line << "\n" << schema.out;
    }
    // Folders 1 and 6 share a name but differ in the last column, the cabinet number, so both must
    // survive as rows of their own.
    const auto folders =
        runCommand("MDB_JET3_CHARSET=CP932 mdb-export -H " + shellQuote(path) + " FolderTBL");
    EXPECT_EQ(folders.out,
              "1,\"受信箱\",294\n2,\"送信箱\",294\n3,\"下書き\",294\n4,\"ゴミ箱\",294\n"
              "5,\"保存用\",294\n6,\"受信箱\",7\n7,\"連絡\",294\n");
    const auto count = runCommand("mdb-count " + shellQuote(path) + " EmRcvTextTBL");
    EXPECT_EQ(count.out, "5\n");
}

// Table and column names go through the same encoding as text values: UTF-16 in Jet4, CP932 in
// Jet3. mdb-export also has to find the table by its Japanese name.
TEST_P(Formats, TableNamesInTheFileEncoding) {
    testsupport::TempDir dir;
    const std::string path = dir.file("t.mdb");
    jet::writeDatabase(
        {GetParam(), {{"受信テーブル", {{"番号", Type::Long}}, {{std::int64_t{1}}}}}}, path);
    EXPECT_EQ(runCommand("MDB_JET3_CHARSET=CP932 mdb-tables -1 " + shellQuote(path)).out,
              "受信テーブル\n");
    // There is no -H here, because the header line is what shows the column name.
    EXPECT_EQ(
        runCommand("MDB_JET3_CHARSET=CP932 mdb-export " + shellQuote(path) + " 受信テーブル").out,
        "番号\n1\n");
}

TEST_P(Formats, WideRowsKeepEveryVariableColumn) {
    // Rows past 256 bytes need Jet3's jump table; nulls and empty texts sit between long values,
    // and a long inline memo comes last.
    testsupport::TempDir dir;
    const std::string path = dir.file("t.mdb");
    const std::string a(200, 'a'), b(255, 'b'), c(90, 'c');
    // The Text columns give no length, yet have to hold the 255 characters of b. The fixed column
    // L stands among the variable ones, so column order and storage order are not the same thing.
    jet::Table t{"W",
                 {{"A", Type::Text},
                  {"N", Type::Text},
                  {"B", Type::Text},
                  {"E", Type::Text},
                  {"L", Type::Long},
                  {"C", Type::Text},
                  {"M", Type::Memo}},
                 {}};
    // In Jet3 the texts alone take 200 + 255 + 90 + 400 = 945 bytes, so the offsets cross three
    // 256-byte boundaries. N is null and E is empty; both export as nothing.
    t.rows.push_back({a, {}, b, std::string(), std::int64_t{5}, c, repeat("m", 400)});
    // The other way round: each variable column is filled and the fixed column is null. That is 5
    // * 255 + 300 = 1575 bytes of text in Jet3 and twice as many in Jet4.
    t.rows.push_back({b, b, b, b, {}, b, repeat("n", 300)});
    // Only the fixed column has a value, so the row's variable columns are all null.
    t.rows.push_back({{}, {}, {}, {}, std::int64_t{7}, {}, {}});
    jet::writeDatabase({GetParam(), {t}}, path);
    const auto r = runCommand("mdb-export -H " + shellQuote(path) + " W");
    const auto q = [](const std::string& s) { return "\"" + s + "\""; };
    EXPECT_EQ(r.out, q(a) + ",," + q(b) + ",,5," + q(c) + "," + q(repeat("m", 400)) + "\n" + q(b) +
                         "," + q(b) + "," + q(b) + "," + q(b) + ",," + q(b) + "," +
                         q(repeat("n", 300)) + "\n" + ",,,,7,,\n");
}

TEST_P(Formats, EveryRowLengthAcrossTheJumpBoundaries) {
    // Jet3 readers size the jump table from the row length, dummy entry included: a row that
    // ends just past a 256-byte boundary is where a miscount shifts every offset.
    testsupport::TempDir dir;
    const std::string path = dir.file("t.mdb");
    jet::Table t{"R", {{"A", Type::Text}, {"B", Type::Text}, {"C", Type::Text}}, {}};
    std::string expected;
    for (std::size_t n = 0; n <= 255; ++n) {  // rows of about 260 to 530 bytes
        // b grows by one per row while c cycles through 0 to 8 characters, so the length rises by
        // two and drops back by seven at each multiple of nine: n = 8 adds 16 characters, n = 9
        // adds 9. Neighbouring cycles thus fill in each other's odd and even lengths, and c's own
        // offset moves as well.
        const std::string a(255, 'a'), b(n, 'b'), c(n % 9, 'c');
        t.rows.push_back({a, b, c});
        // An empty text is exported as nothing, not as a pair of quotes; b is empty for n = 0 and
        // c whenever n is a multiple of nine.
        const auto q = [](const std::string& v) { return v.empty() ? v : "\"" + v + "\""; };
        expected += q(a) + "," + q(b) + "," + q(c) + "\n";
    }
    jet::writeDatabase({GetParam(), {t}}, path);
    // Comparing the whole output catches a row that is lost, repeated or cut at a wrong offset.
    EXPECT_EQ(runCommand("mdb-export -H " + shellQuote(path) + " R").out, expected);
}

// Two extremes of the row layout: a table with a definition but no rows, and rows made only of
// Booleans, whose values Jet keeps in the null mask, so that there is neither fixed nor variable
// data to store.
TEST_P(Formats, TablesWithoutRowsOrWithoutVariableColumns) {
    testsupport::TempDir dir;
    const std::string path = dir.file("t.mdb");
    jet::writeDatabase(
        {GetParam(),
         {{"Empty", {{"X", Type::Text}}, {}},
          {"Flags", {{"A", Type::Boolean}, {"B", Type::Boolean}}, {{true, false}, {false, true}}}}},
        path);
    EXPECT_EQ(runCommand("mdb-count " + shellQuote(path) + " Empty").out, "0\n");
    // Without -H the header is still printed for a table with no rows, which proves that its
    // definition can be read.
    EXPECT_EQ(runCommand("mdb-export " + shellQuote(path) + " Empty").out, "X\n");
    EXPECT_EQ(runCommand("mdb-export -H " + shellQuote(path) + " Flags").out, "1,0\n0,1\n");
}

INSTANTIATE_TEST_SUITE_P(Jet, Formats, ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) {
                             return info.param == jet::Format::Jet4 ? "Jet4" : "Jet3";
                         });

}  // namespace
