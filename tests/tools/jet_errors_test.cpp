// Values and definitions the writer refuses: the error names the table, row and column, and no
// file (nor a temporary one) is left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "jet/jet_writer.h"
#include "support/fixtures.h"

namespace {

using jet::Cell;
using jet::Type;

// One bad cell or column definition. The test places the column second, after a valid No column,
// and it is named V to match the expected messages.
struct ErrorCase {
    const char* name;
    jet::Format format;
    jet::Column column;
    Cell value;
    std::string message;  // the whole expected message
};

// Rows are counted from 1, and the test puts the bad value in the second. kErrors builds its
// messages from this string during initialization, so it must stay defined above them.
const std::string kWhere = "table \"T\", row 2, column \"V\": ";

// The range cases sit one step outside the limits: 256 and -1 for Byte, 32768 for Integer,
// -2147483649 for Long. Byte positions in messages start at 0, so in ab한국 the first character
// without a code page 932 form is at 2. MemoOf16MiB holds 2^23 characters, which at two bytes each
// make 16777216. The two TextSize cases carry a null value and expect a message without a row,
// because the column definition itself is refused.
const ErrorCase kErrors[] = {
    {"ByteTooBig",
     jet::Format::Jet4,
     {"V", Type::Byte},
     std::int64_t{256},
     kWhere + "256 is outside the Byte range 0 to 255"},
    {"ByteNegative",
     jet::Format::Jet3,
     {"V", Type::Byte},
     std::int64_t{-1},
     kWhere + "-1 is outside the Byte range 0 to 255"},
    {"IntegerTooBig",
     jet::Format::Jet4,
     {"V", Type::Integer},
     std::int64_t{32768},
     kWhere + "32768 is outside the Integer range -32768 to 32767"},
    {"LongTooSmall",
     jet::Format::Jet4,
     {"V", Type::Long},
     std::int64_t{-2147483649LL},
     kWhere + "-2147483649 is outside the Long Integer range -2147483648 to 2147483647"},
    {"TextTooLongJet4",
     jet::Format::Jet4,
     {"V", Type::Text, 5},
     std::string("123456"),
     kWhere + "a text of 6 characters is longer than the column's 5"},
    // Jet3 counts bytes: three double-byte characters take six
    {"TextTooLongJet3",
     jet::Format::Jet3,
     {"V", Type::Text, 5},
     std::string("受信箱"),
     kWhere + "a text of 6 bytes is longer than the column's 5"},
    {"NoCodePage932Form",
     jet::Format::Jet3,
     {"V", Type::Text, 50},
     std::string("ab한국"),
     kWhere + "character at byte 2 has no code page 932 form"},
    {"InvalidUtf8",
     jet::Format::Jet4,
     {"V", Type::Memo},
     std::string("ab\xC3"),
     kWhere + "invalid UTF-8 (truncated sequence) at byte 2"},
    {"TextForLong",
     jet::Format::Jet4,
     {"V", Type::Long},
     std::string("12"),
     kWhere + "a Long Integer column cannot hold a text"},
    {"IntegerForBoolean",
     jet::Format::Jet4,
     {"V", Type::Boolean},
     std::int64_t{1},
     kWhere + "a Yes/No column cannot hold an integer"},
    {"NumberForDate",
     jet::Format::Jet3,
     {"V", Type::DateTime},
     45000.0,
     kWhere + "a Date/Time column cannot hold a number"},
    {"DateForText",
     jet::Format::Jet4,
     {"V", Type::Text, 50},
     jet::Date{1},
     kWhere + "a Text column cannot hold a date"},
    {"NotFinite",
     jet::Format::Jet4,
     {"V", Type::Double},
     std::numeric_limits<double>::infinity(),
     kWhere + "a number must be finite"},
    {"MemoOf16MiB",
     jet::Format::Jet4,
     {"V", Type::Memo},
     std::string(1u << 23, 'x'),
     kWhere + "a memo of 16777216 bytes reaches the limit of 16 MiB"},
    {"TextSizeZero",
     jet::Format::Jet4,
     {"V", Type::Text, 0},
     {},
     "table \"T\", column \"V\": a Text column holds 1 to 255 characters, not 0"},
    {"TextSize256",
     jet::Format::Jet3,
     {"V", Type::Text, 256},
     {},
     "table \"T\", column \"V\": a Text column holds 1 to 255 characters, not 256"},
};

class WriterErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(WriterErrors, NameTheCellAndLeaveNoFile) {
    const ErrorCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("out.mdb");
    // Row 1 is fine; row 2 holds the bad value.
    jet::Database db{c.format,
                     {{"T",
                       {{"No", Type::Long}, c.column},
                       {{std::int64_t{1}, Cell{}}, {std::int64_t{2}, c.value}}}}};
    // FAIL returns from the test at once, so the directory check runs only after the expected
    // error. An exception of another type is not caught here and fails the test through gtest.
    try {
        jet::writeDatabase(db, path);
        FAIL() << "no error";
    } catch (const jet::Error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Cells, WriterErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// The case brings a whole Database, because these errors concern table names, column lists and row
// shapes that the fixed table in WriterErrors cannot express.
struct DefinitionCase {
    const char* name;
    jet::Database db;
    std::string message;
};

class DefinitionErrors : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(DefinitionErrors, AreRefused) {
    testsupport::TempDir dir;
    try {
        jet::writeDatabase(GetParam().db, dir.file("out.mdb"));
        FAIL() << "no error";
    } catch (const jet::Error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

const jet::Column kLong{"A", Type::Long};

// Names are compared without regard to case: table t clashes with T, and column a with A.
// MSysObjects clashes because the catalog already uses that name. In RowTooLong each text fits its
// column, but nine of 255 bytes make 2295, and the row's own bookkeeping adds 23 to reach 2318,
// above the 2036 that a Jet3 page holds.
INSTANTIATE_TEST_SUITE_P(
    Tables, DefinitionErrors,
    ::testing::Values(DefinitionCase{"TableTwice",
                                     {jet::Format::Jet4, {{"T", {kLong}, {}}, {"t", {kLong}, {}}}},
                                     "table \"t\": the name is used twice"},
                      DefinitionCase{"CatalogName",
                                     {jet::Format::Jet4, {{"MSysObjects", {kLong}, {}}}},
                                     "table \"MSysObjects\": the name is used twice"},
                      DefinitionCase{"ColumnTwice",
                                     {jet::Format::Jet3, {{"T", {kLong, {"a", Type::Text}}, {}}}},
                                     "table \"T\", column \"a\": the name is used twice"},
                      DefinitionCase{"NoColumns",
                                     {jet::Format::Jet4, {{"T", {}, {}}}},
                                     "table \"T\": a table needs at least one column"},
                      DefinitionCase{"EmptyName",
                                     {jet::Format::Jet4, {{"", {kLong}, {}}}},
                                     "table \"\": a name needs 1 to 64 characters"},
                      DefinitionCase{"ShortRow",
                                     {jet::Format::Jet4,
                                      {{"T", {kLong, {"B", Type::Long}}, {{std::int64_t{1}}}}}},
                                     "table \"T\", row 1: 1 values for 2 columns"},
                      DefinitionCase{"RowTooLong",
                                     {jet::Format::Jet3,
                                      {{"T",
                                        {{"A", Type::Text},
                                         {"B", Type::Text},
                                         {"C", Type::Text},
                                         {"D", Type::Text},
                                         {"E", Type::Text},
                                         {"F", Type::Text},
                                         {"G", Type::Text},
                                         {"H", Type::Text},
                                         {"I", Type::Text}},
                                        {std::vector<Cell>(9, Cell{std::string(255, 'x')})}}}},
                                     "table \"T\", row 1: the row's values take 2318 bytes, more "
                                     "than the 2036 a page holds"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamingWriter, KeepsWorkingAfterARefusedRowAndRemovesItsFileWhenAbandoned) {
    testsupport::TempDir dir;
    const std::string path = dir.file("s.mdb");
    {
        jet::Writer w(path, jet::Format::Jet4);
        const int t = w.addTable("T", {kLong});
        w.addRow(t, {std::int64_t{1}});
        // A Long column refuses a text. The addRow after it must still succeed, so a refused row
        // may not leave the writer unusable.
        EXPECT_THROW(w.addRow(t, {std::string("x")}), jet::Error);
        w.addRow(t, {std::int64_t{2}});
    }
    // finish was not called, so leaving the block abandons the file, and the writer's destructor
    // has to remove whatever it had created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A file may reach its limit but not pass it: the same rows fit a limit of exactly their file's
// size and are refused one byte below it, with no file left behind.
class FileLimit : public ::testing::TestWithParam<jet::Format> {};

TEST_P(FileLimit, IsReachedButNeverPassed) {
    testsupport::TempDir dir;
    // Writes the same table under the given limit and returns the size of the file, read after
    // finish has completed it. A refusal leaves the lambda as an exception.
    const auto write = [&](const std::string& path, std::uint64_t maxBytes) {
        jet::Writer w(path, GetParam(), maxBytes);
        const int t = w.addTable("T", {{"No", Type::Long}, {"Text", Type::Memo}});
        // Memo i has 300 times i characters, from an empty one up to 11700, so the rows mix memos
        // that fit in a page with others that need several.
        for (std::int64_t i = 0; i < 40; ++i)
            w.addRow(t, {i, std::string(static_cast<std::size_t>(i) * 300, 'x')});
        w.finish();
        return std::filesystem::file_size(path);
    };
    // With 0 the file grows to its natural size, against which the next two runs are measured.
    // This works because the same rows give the same size each time, which the check of exact.mdb
    // also confirms.
    const std::uint64_t size = write(dir.file("whole.mdb"), 0);
    EXPECT_EQ(write(dir.file("exact.mdb"), size), size);
    try {
        write(dir.file("less.mdb"), size - 1);
        // ADD_FAILURE records the failure without returning, unlike FAIL, so the checks after the
        // block still run.
        ADD_FAILURE() << "a file of " << size << " bytes was written under a limit one less";
    } catch (const jet::Error& e) {
        EXPECT_EQ(std::string(e.what()), dir.file("less.mdb") +
                                             ": the file would grow past the limit of " +
                                             std::to_string(size - 1) + " bytes set for it");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("less.mdb")));
    // Only whole.mdb and exact.mdb may be left; a temporary file from the refused run would raise
    // the count to 3.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    // The format's own limit: Access 2000 opens files of 2 GB, Access 97 of 1 GB.
    EXPECT_EQ(jet::fileLimit(GetParam()),
              GetParam() == jet::Format::Jet4 ? 2147483648u : 1073741824u);
}

// Names the instances by format; by default gtest would number them 0 and 1.
INSTANTIATE_TEST_SUITE_P(Jet, FileLimit, ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) {
                             return info.param == jet::Format::Jet4 ? "Jet4" : "Jet3";
                         });

}  // namespace
