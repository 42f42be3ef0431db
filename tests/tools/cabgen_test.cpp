// The cabgen command line: store from JSON (and its refusals), Wine prefixes, the demo store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/fixtures.h"
#include "support/mdb_file.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::builtProgram;
using testsupport::runCommand;
using testsupport::shellQuote;

// Only the program path is quoted; args enters the shell line as it stands, so callers quote their
// own paths and values.
std::string cabgen(const std::string& args) {
    return shellQuote(builtProgram("cabgen")) + " " + args;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A store description in which StoreCommand replaces the word FORMAT by its parameter. Mixed has
// one row with a value in every column and one row of nulls, so each of its types is written both
// ways. In this raw string \r\n stays a JSON escape, which the parser turns into the line break
// expected in the export.
const char kGoodStore[] = R"({"format": "FORMAT", "tables": [
  {"name": "FolderTBL", "columns": [{"name": "FolderNo", "type": "long"},
     {"name": "FolderName", "type": "text", "size": 50}, {"name": "CabinetNo", "type": "long"}],
   "rows": [[1, "受信箱", 294], [2, null, 294]]},
  {"name": "Mixed", "columns": [{"name": "B", "type": "boolean"}, {"name": "Y", "type": "byte"},
     {"name": "I", "type": "integer"}, {"name": "D", "type": "double"},
     {"name": "T", "type": "datetime"}, {"name": "M", "type": "memo"}],
   "rows": [[true, 7, -3, 2.5, "2024-03-01 09:15:30", "本文\r\n①㈱Ⅲ"], [null, null, null, null, null, null]]}]})";

class StoreCommand : public ::testing::TestWithParam<std::string> {};

TEST_P(StoreCommand, WritesWhatTheDescriptionSays) {
    testsupport::TempDir dir;
    std::string json = kGoodStore;
    json.replace(json.find("FORMAT"), 6, GetParam());
    writeFile(dir.file("d.json"), json);
    const auto r = runCommand(
        cabgen("store " + shellQuote(dir.file("d.json")) + " " + shellQuote(dir.file("o.mdb"))));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string mdb = shellQuote(dir.file("o.mdb"));
    EXPECT_EQ(runCommand("mdb-ver " + mdb).out, GetParam() == "jet4" ? "JET4\n" : "JET3\n");
    // A Jet3 file stores text in a code page, and MDB_JET3_CHARSET makes mdbtools read it as
    // CP932. The variable is set for both formats, and both must give the same output.
    EXPECT_EQ(runCommand("MDB_JET3_CHARSET=CP932 mdb-export -H " + mdb + " FolderTBL").out,
              "1,\"受信箱\",294\n2,,294\n");
    // The second row shows how nulls come back: the boolean prints as 0, because a Yes/No column
    // has no null, while the other five fields are empty.
    EXPECT_EQ(runCommand("MDB_JET3_CHARSET=CP932 mdb-export -H " + mdb + " Mixed").out,
              "1,7,-3,2.5,\"03/01/24 09:15:30\",\"本文\r\n①㈱Ⅲ\"\n0,,,,,\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, StoreCommand, ::testing::Values("jet4", "jet3"));

struct BadDescription {
    const char* name;
    std::string json;
    std::string message;  // what stderr must contain
};

// The valid row 1 puts the value under test in row 2, the row that the expected messages name.
// kBad calls oneTable while it is initialized, so kTable must stay defined above it.
const std::string kTable =
    R"({"name": "T", "columns": [{"name": "No", "type": "long"}, COLUMN], "rows": [[1, null], [2, VALUE]]})";

// The search is case-sensitive, so COLUMN skips the "columns" key. The column goes in first, so
// its definition must not contain the word VALUE itself.
std::string oneTable(const std::string& column, const std::string& value) {
    std::string t = kTable;
    t.replace(t.find("COLUMN"), 6, column);
    t.replace(t.find("VALUE"), 5, value);
    return R"({"format": "jet3", "tables": [)" + t + "]}";
}

// Each message is only a part of what stderr must contain. Text sizes count code page 932 bytes
// because oneTable writes jet3: 受信箱 is three double-byte characters, 6 bytes, against a size of 4.
// ShortRow has no "format" key and still expects the row error, so leaving the format out is not
// itself refused.
const BadDescription kBad[] = {
    {"NotJson", "{\"tables\": [", "is not valid JSON"},
    {"NoTables", "{\"format\": \"jet4\"}", "description: \"tables\" is missing"},
    {"BadFormat", R"({"format": "jet5", "tables": []})",
     "format must be \"jet4\" or \"jet3\", not \"jet5\""},
    {"UnknownType", oneTable(R"({"name": "V", "type": "currency"})", "1"),
     "table \"T\", column \"V\": unknown type \"currency\""},
    {"BadSize", oneTable(R"({"name": "V", "type": "text", "size": 300})", "\"x\""),
     "table \"T\", column \"V\": size must be 1 to 255"},
    {"BadDate", oneTable(R"({"name": "V", "type": "datetime"})", "\"2024-02-30 10:00:00\""),
     "table \"T\", row 2, column \"V\": expected a valid date \"YYYY-MM-DD HH:MM:SS\", not "
     "\"2024-02-30 10:00:00\""},
    {"StringForLong", oneTable(R"({"name": "V", "type": "long"})", "\"12\""),
     "table \"T\", row 2, column \"V\": expected an integer, not \"12\""},
    {"FractionForInteger", oneTable(R"({"name": "V", "type": "integer"})", "1.5"),
     "table \"T\", row 2, column \"V\": expected an integer, not 1.5"},
    {"NumberForBoolean", oneTable(R"({"name": "V", "type": "boolean"})", "1"),
     "table \"T\", row 2, column \"V\": expected true or false, not 1"},
    {"OutOfRange", oneTable(R"({"name": "V", "type": "byte"})", "300"),
     "table \"T\", row 2, column \"V\": 300 is outside the Byte range 0 to 255"},
    {"TooLong", oneTable(R"({"name": "V", "type": "text", "size": 4})", "\"受信箱\""),
     "table \"T\", row 2, column \"V\": a text of 6 bytes is longer than the column's 4"},
    {"NoCodePage932", oneTable(R"({"name": "V", "type": "memo"})", "\"😀\""),
     "table \"T\", row 2, column \"V\": character at byte 0 has no code page 932 form"},
    {"ShortRow",
     R"({"tables": [{"name": "T", "columns": [{"name": "A", "type": "long"}], "rows": [[1], []]}]})",
     "table \"T\", row 2: 0 values for 1 columns"},
};

class StoreErrors : public ::testing::TestWithParam<BadDescription> {};

TEST_P(StoreErrors, ExitTwoNameThePlaceAndLeaveNoFile) {
    testsupport::TempDir dir;
    writeFile(dir.file("d.json"), GetParam().json);
    const auto r = runCommand(
        cabgen("store " + shellQuote(dir.file("d.json")) + " " + shellQuote(dir.file("o.mdb"))));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // The directory may hold the input and nothing else, so a partial o.mdb or a temporary file
    // under another name fails the test too.
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path()))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"d.json"});
}

INSTANTIATE_TEST_SUITE_P(Descriptions, StoreErrors, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrefixCommand, WritesWineRegistryAndDrives) {
    testsupport::TempDir dir;
    const std::string prefix = dir.file("p");
    const auto r = runCommand(
        cabgen("prefix " + shellQuote(prefix) + " --database-dir 'D:\\メール \"共有\"\\Data'"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole file can be compared because the key times are fixed: 1700000000 counts seconds
    // since 1970, and #time is the same instant in hexadecimal, in 100-nanosecond steps since
    // 1601. Backslashes and double quotes in values are escaped, and each non-ASCII character
    // becomes \x with its UTF-16 code, so メ (U+30E1) is written \x30e1.
    EXPECT_EQ(
        readFile(prefix + "/user.reg"),
        "WINE REGISTRY Version 2\n"
        ";; All keys relative to \\\\User\\\\S-1-5-21-1004336348-1177238915-682003330-1000\n"
        "\n#arch=win32\n\n"
        "[Control Panel\\\\International] 1700000000\n#time=1da1747c66d0000\n"
        "\"Locale\"=\"00000411\"\n\"sLanguage\"=\"JPN\"\n\n"
        "[Software\\\\ORVANE\\\\ORVANE MANAGER] 1700000000\n#time=1da1747c66d0000\n"
        "\"Version\"=\"4.9\"\n\n"
        "[Software\\\\ORVANE\\\\ORVANE MANAGER\\\\Directory] 1700000000\n#time=1da1747c66d0000\n"
        "\"BackupDir\"=\"C:\\\\ORVANE\\\\Backup\"\n"
        "\"DatabaseDir\"=\"D:\\\\\\x30e1\\x30fc\\x30eb \\\"\\x5171\\x6709\\\"\\\\Data\"\n\n"
        "[Software\\\\Wine\\\\Fonts] 1700000000\n#time=1da1747c66d0000\n"
        "\"LogPixels\"=dword:00000060\n\n");
    EXPECT_TRUE(fs::is_directory(prefix + "/drive_c"));
    // read_symlink returns the stored target without following it, and a relative target resolves
    // from dosdevices. The equivalent check below follows the link to prove that it reaches
    // drive_c.
    EXPECT_EQ(fs::read_symlink(prefix + "/dosdevices/c:"), "../drive_c");
    EXPECT_EQ(fs::read_symlink(prefix + "/dosdevices/z:"), "/");
    EXPECT_TRUE(fs::equivalent(prefix + "/dosdevices/c:", prefix + "/drive_c"));
}

struct PrefixCase {
    const char* name;
    std::string options;
    std::string expected;  // the DatabaseDir line, or "" when there is none
    // False only when the Directory key itself must be missing; NoValue expects the key to be
    // there without DatabaseDir.
    bool directoryKey = true;
};

class PrefixValues : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixValues, WriteTheValueAsWineDoes) {
    testsupport::TempDir dir;
    const auto r =
        runCommand(cabgen("prefix " + shellQuote(dir.path()) + " " + GetParam().options));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string reg = readFile(dir.file("user.reg"));
    const auto at = reg.find("\"DatabaseDir\"=");
    if (GetParam().expected.empty()) {
        EXPECT_EQ(at, std::string::npos) << reg;
    } else {
        ASSERT_NE(at, std::string::npos) << reg;
        // The value runs up to the blank line that ends its key, not to the first newline, because
        // wrapped hex data continues on a second line. This relies on DatabaseDir being the last
        // value of the key.
        EXPECT_EQ(reg.substr(at, reg.find("\n\n", at) - at), GetParam().expected);
    }
    EXPECT_EQ(reg.find("[Software\\\\ORVANE\\\\ORVANE MANAGER\\\\Directory]") != std::string::npos,
              GetParam().directoryKey);
}

// The expected data follows from the input: 42 is 2a in hexadecimal, and a binary value holds the
// text's bytes with no terminator. In LongBinaryWraps the text before the data takes 18 characters
// and each byte three more, so the line reaches 75 after 19 bytes and 78 after 20, where it
// breaks. A multi_sz value is UTF-16LE, so é becomes e9,00; one zero unit then ends the string and
// another ends the list.
INSTANTIATE_TEST_SUITE_P(
    Types, PrefixValues,
    ::testing::Values(
        PrefixCase{"Sz", "--database-dir 'C:\\ORVANE\\Data'",
                   "\"DatabaseDir\"=\"C:\\\\ORVANE\\\\Data\""},
        PrefixCase{"ExpandSz", "--database-dir '%ProgramFiles%\\ORVANE' --value-type expand_sz",
                   "\"DatabaseDir\"=str(2):\"%ProgramFiles%\\\\ORVANE\""},
        PrefixCase{"Dword", "--database-dir 42 --value-type dword",
                   "\"DatabaseDir\"=dword:0000002a"},
        PrefixCase{"Binary", "--database-dir 'C:\\D' --value-type binary",
                   "\"DatabaseDir\"=hex:43,3a,5c,44"},
        // Wine wraps hex data once a line passes 76 columns: here after the 20th byte.
        PrefixCase{
            "LongBinaryWraps", "--database-dir 'C:\\ORVANE\\Data\\Mail\\2024' --value-type binary",
            "\"DatabaseDir\"=hex:43,3a,5c,4f,52,56,41,4e,45,5c,44,61,74,61,5c,4d,61,69,6c,5c,\\\n"
            "  32,30,32,34"},
        PrefixCase{"MultiSz", "--database-dir 'C:\\Dé' --value-type multi_sz",
                   "\"DatabaseDir\"=hex(7):43,00,3a,00,5c,00,44,00,e9,00,00,00,00,00"},
        PrefixCase{"Empty", "--database-dir ''", "\"DatabaseDir\"=\"\""},
        PrefixCase{"NoValue", "--database-dir 'C:\\x' --no-value", ""},
        PrefixCase{"NoKey", "--no-key", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Usage, UnknownCommandsAndOptionsExitTwo) {
    EXPECT_EQ(runCommand(cabgen("")).status, 2);
    EXPECT_EQ(runCommand(cabgen("frobnicate")).status, 2);
    EXPECT_EQ(
        runCommand(cabgen("prefix /nonexistent/x --value-type qword --database-dir x")).status, 2);
    EXPECT_EQ(runCommand(cabgen("demo")).status, 2);
}

class DemoCommand : public ::testing::TestWithParam<std::string> {};

TEST_P(DemoCommand, WritesACompleteReadableStore) {
    testsupport::TempDir dir;
    const auto r =
        runCommand(cabgen("demo " + shellQuote(dir.file("p")) + " --format " + GetParam()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(dir.file("p/user.reg")).find("\"DatabaseDir\"=\"C:\\\\ORVANE\\\\Data\"\n"),
              std::string::npos);
    const std::string path = dir.file("p/drive_c/ORVANE/Data/CABDATA.MDB");
    const std::string env = "MDB_JET3_CHARSET=CP932 ";
    for (const char* table :
         {"DBInfoTBL", "FolderTBL", "DataTBL", "EmRcvTextTBL", "EmRcvAbTBL", "EmRepTBL",
          "EmSMailTBL", "EmCenterlTBL", "EmSendTextTBL", "EmShopTBL"}) {
        // A pipeline returns the status of wc, so mdb-export runs again without the pipe to have
        // its own status checked. The first line counted is the header, so a count above 1 means
        // that something follows it.
        const auto e =
            runCommand(env + "mdb-export " + shellQuote(path) + " " + table + " | wc -l");
        EXPECT_EQ(
            runCommand(env + "mdb-export " + shellQuote(path) + " " + table + " >/dev/null").status,
            0)
            << table;
        EXPECT_GT(std::stoi(e.out), 1) << table;
    }
    EXPECT_EQ(runCommand("mdb-export -H " + shellQuote(path) + " DBInfoTBL").out, "4.9\n");

    testsupport::MdbFile file(path);
    const auto data = file.read("DataTBL");
    std::set<std::int64_t> kinds;
    std::set<int> folders;
    std::size_t unread = 0;
    for (const auto& row : data.rows) {
        // Cells arrive here as raw stored bytes. Jet integers are little-endian, so byte 0 gives
        // the whole number while it stays below 256, and the cast keeps bytes above 127 from
        // turning negative.
        kinds.insert(static_cast<unsigned char>((*row[1])[0]));
        folders.insert(static_cast<unsigned char>((*row[7])[0]));
        unread += (*row[6])[0] == 0;
    }
    EXPECT_EQ(kinds, (std::set<std::int64_t>{20, 21, 22, 23, 24, 25, 26, 27}));
    EXPECT_EQ(folders.count(8), 0u);  // 保存用（空） stays empty
    EXPECT_TRUE(folders.count(9) && folders.count(1));
    EXPECT_GT(unread, 10u);
    EXPECT_LT(unread, data.rows.size() / 2);
    // The newest message of the inbox is the invitation, kept for the last row.
    const auto& last = data.rows.back();
    // The stored bytes of a text depend on the format, Unicode in Jet4 and code page 932 in Jet3,
    // so they are decoded before the comparison with a UTF-8 literal.
    const auto decode = [&](const std::optional<std::string>& b) {
        return GetParam() == "jet4" ? testsupport::jet4Text(*b) : testsupport::cp932Text(*b);
    };
    EXPECT_EQ(decode(last[2]), "週末のお花見のお誘い");
    // Counts bytes of the decoded text. A body above 100,000 bytes cannot fit in one page of
    // either format, so this also covers a memo spread over many pages.
    std::size_t longest = 0;
    for (const auto& row : file.read("EmRcvTextTBL").rows)
        longest = std::max(longest, decode(row[1]).size());
    EXPECT_GT(longest, 100'000u);
}

TEST_P(DemoCommand, IsTheSameOnEveryRun) {
    testsupport::TempDir dir;
    ASSERT_EQ(
        runCommand(cabgen("demo " + shellQuote(dir.file("a")) + " --format " + GetParam())).status,
        0);
    ASSERT_EQ(
        runCommand(cabgen("demo " + shellQuote(dir.file("b")) + " --format " + GetParam())).status,
        0);
    // EXPECT_TRUE on the comparison reports only that the files differ, where EXPECT_EQ would
    // print both binary contents. The store must not depend on anything that changes between runs,
    // such as the clock.
    EXPECT_TRUE(readFile(dir.file("a/drive_c/ORVANE/Data/CABDATA.MDB")) ==
                readFile(dir.file("b/drive_c/ORVANE/Data/CABDATA.MDB")));
}

INSTANTIATE_TEST_SUITE_P(Formats, DemoCommand, ::testing::Values("jet4", "jet3"));

}  // namespace
