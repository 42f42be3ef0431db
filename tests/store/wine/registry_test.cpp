// Reading DatabaseDir from the text of a Wine user.reg.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "store/errors.h"
#include "store/wine/registry.h"
#include "support/fixtures.h"

using namespace store;

namespace {

// Checks how DatabaseDir is read from Wine's user.reg, first from text in memory and then through
// the file that WINEPREFIX leads to. parseDatabaseDir gets header, key and value lines put
// together by each case, and then cut and damaged versions of a good text. GetDatabaseDir is run
// on a temporary prefix, on things that are no registry file, and on prefixes written by the test
// support. A missing file, key or value gives an empty string, while a value of the wrong type or
// an unacceptable file throws ERegistryException.
const std::string kHeader =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Wine] 1700000000\n"
    "#time=1da0c0ffee00000\n"
    "\"Version\"=\"win10\"\n"
    "\n";
// The file itself doubles each backslash in a key name and the C++ literal doubles it again, so
// four here stand for one. The text ends after the time line, so a case can append its value lines
// directly.
const std::string kKey =
    "[Software\\\\ORVANE\\\\ORVANE MANAGER\\\\Directory] 1700000000\n#time=1da0c0ffee00000\n";

// One user.reg body and the directory it must yield.
struct RegCase {
    const char* name;
    std::string text;                // appended to kHeader
    std::optional<std::string> dir;  // nullopt: ERegistryException
};

void PrintTo(const RegCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistryTest : public ::testing::TestWithParam<RegCase> {};

TEST_P(RegistryTest, ReadsDatabaseDir) {
    const auto& c = GetParam();
    const std::string text = kHeader + c.text;
    if (c.dir) {
        EXPECT_EQ(parseDatabaseDir(text), *c.dir);
    } else {
        // The message is compared as well, so an ERegistryException raised for some other reason
        // does not pass.
        try {
            parseDatabaseDir(text);
            FAIL() << "expected ERegistryException";
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), "Invalid data type for 'DatabaseDir'");
        }
    }
}

// Plain strings, str(2), hex(1) and hex(2) are accepted as text, and %APPDATA% stays unexpanded.
// Other types throw, except an empty hex:, which reads as empty. Hex text holds two bytes per
// character, low byte first, and a backslash at the line end continues it: 43,00,3a,00 starts
// "C:". Text stops at the first NUL, so "junk" after \0 is dropped. A malformed line is skipped
// and does not stop a later good one from counting.
INSTANTIATE_TEST_SUITE_P(
    UserReg, RegistryTest,
    ::testing::Values(
        RegCase{"plain_path", kKey + "\"DatabaseDir\"=\"C:\\\\Mail\"\n", "C:\\Mail"},
        RegCase{"trailing_backslash", kKey + "\"DatabaseDir\"=\"C:\\\\Mail\\\\\"\n", "C:\\Mail\\"},
        RegCase{"only_spaces", kKey + "\"DatabaseDir\"=\"   \"\n", "   "},
        RegCase{"expand_sz_unexpanded", kKey + "\"DatabaseDir\"=str(2):\"%APPDATA%\\\\Orvane\"\n",
                "%APPDATA%\\Orvane"},
        RegCase{"empty_value", kKey + "\"DatabaseDir\"=\"\"\n", ""},
        RegCase{"missing_value", kKey + "\"DataDir\"=\"C:\\\\Mail\"\n@=\"C:\\\\Default\"\n", ""},
        RegCase{
            "missing_key",
            "[Software\\\\ORVANE\\\\ORVANE MANAGER] 1700000000\n\"DatabaseDir\"=\"C:\\\\Mail\"\n",
            ""},
        RegCase{"no_keys_at_all", "", ""},
        RegCase{"dword", kKey + "\"DatabaseDir\"=dword:00000001\n", std::nullopt},
        RegCase{"binary", kKey + "\"DatabaseDir\"=hex:43,00,3a,00\n", std::nullopt},
        RegCase{"empty_binary_is_empty", kKey + "\"DatabaseDir\"=hex:\n", ""},
        RegCase{"multi_sz_hex", kKey + "\"DatabaseDir\"=hex(7):41,00,00,00,00,00\n", std::nullopt},
        RegCase{"multi_sz_str", kKey + "\"DatabaseDir\"=str(7):\"A\"\n", std::nullopt},
        RegCase{"other_hex_type", kKey + "\"DatabaseDir\"=hex(b):01,00,00,00,00,00,00,00\n",
                std::nullopt},
        RegCase{"japanese_hex_escapes", kKey + "\"DatabaseDir\"=\"D:\\\\\\x30e1\\x30fc\\x30eb\"\n",
                "D:\\メール"},
        RegCase{"hex_escape_before_hex_letter",
                kKey + "\"DatabaseDir\"=\"\\x53d7\\x4fe1\\x7bb1A\"\n", "受信箱A"},
        RegCase{"surrogate_pair_escapes", kKey + "\"DatabaseDir\"=\"\\xd842\\xdfb7\"\n", "𠮷"},
        RegCase{"string_escapes_and_nul", kKey + "\"DatabaseDir\"=\"C:\\\\a\\\"b\\tc\\0junk\"\n",
                "C:\\a\"b\tc"},
        RegCase{"expand_sz_hex_over_lines",
                kKey + "\"DatabaseDir\"=hex(2):43,00,3a,00,5c,00,4d,00,\\\n  "
                       "61,00,69,00,6c,00,\\\n  00,00\n",
                "C:\\Mail"},
        RegCase{"sz_in_hex", kKey + "\"DatabaseDir\"=hex(1):43,00,3a,00,00,00\n", "C:"},
        RegCase{
            "names_ignore_case",
            "[software\\\\orvane\\\\Orvane Manager\\\\DIRECTORY] 1\n\"databasedir\"=\"C:\\\\X\"\n",
            "C:\\X"},
        RegCase{"sibling_key_not_taken",
                kKey + "\"Other\"=\"1\"\n\n[Software\\\\ORVANE\\\\ORVANE MANAGER\\\\Directory2] 1\n"
                       "\"DatabaseDir\"=\"C:\\\\Sibling\"\n",
                ""},
        RegCase{"subkey_not_taken",
                "[Software\\\\ORVANE\\\\ORVANE MANAGER\\\\Directory\\\\Sub] "
                "1\n\"DatabaseDir\"=\"C:\\\\Sub\"\n",
                ""},
        RegCase{"crlf_line_ends",
                "[Software\\\\ORVANE\\\\ORVANE MANAGER\\\\Directory] "
                "1\r\n\"DatabaseDir\"=\"C:\\\\Mail\"\r\n",
                "C:\\Mail"},
        RegCase{"raw_utf8", kKey + "\"DatabaseDir\"=\"C:\\\\受信\"\n", "C:\\受信"},
        RegCase{
            "malformed_lines_skipped",
            kKey +
                "\"DatabaseDir\"=\"unterminated\n\"Other\"=hex:zz\n\"DatabaseDir\"=\"C:\\\\Ok\"\n",
            "C:\\Ok"},
        RegCase{"continuation_at_end_of_file", kKey + "\"DatabaseDir\"=hex(2):43,00,\\", ""},
        // Wine loads the file in order: a later line, or a later section of the same key, sets
        // the value again; a later section without it keeps the earlier one.
        RegCase{"value_twice_later_wins",
                kKey + "\"DatabaseDir\"=\"C:\\\\First\"\n\"DatabaseDir\"=\"C:\\\\Second\"\n",
                "C:\\Second"},
        RegCase{"key_twice_later_wins",
                kKey + "\"DatabaseDir\"=\"C:\\\\First\"\n\n" + kKey +
                    "\"DatabaseDir\"=\"C:\\\\Second\"\n",
                "C:\\Second"},
        RegCase{"later_key_without_the_value_keeps_it",
                kKey + "\"DatabaseDir\"=\"C:\\\\First\"\n\n" + kKey + "\"Other\"=\"x\"\n",
                "C:\\First"}),
    [](const auto& info) { return std::string(info.param.name); });

// Any cut of a well-formed file, and stray bytes in it, give a result or the registry's
// error, never a crash or a read past the text.
TEST(RegistryRobustness, EveryPrefixAndCorruptionIsHandled) {
    // Holds a continued hex value and a string with several kinds of escape, so the cuts below
    // also land in the middle of each of them.
    const std::string text = kHeader + kKey +
                             "\"DatabaseDir\"=hex(2):43,00,3a,00,5c,00,\\\n  4d,00,00,00\n"
                             "\"X\"=\"\\x30e1\\\\\\\"\\0\"\n";
    // The bound is inclusive, so the last round takes the whole text and the first takes none of
    // it.
    for (std::size_t n = 0; n <= text.size(); ++n) {
        std::string cut = text.substr(0, n);
        // Each cut is also tried with a dangling backslash, with two bytes of a three-byte UTF-8
        // character, and with a quoted string that stops inside a \x escape.
        for (std::string variant : {cut, cut + "\\", cut + "\xE3\x81", cut + "\"\\x"}) {
            try {
                parseDatabaseDir(variant);
            } catch (const ERegistryException&) {
            }
        }
    }
    // Confirms that the sample is well formed when whole, so the loop really cuts up a text that
    // parses.
    EXPECT_EQ(parseDatabaseDir(text), "C:\\M");
}

class GetDatabaseDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() /
            ("orvane-prefix-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
        // The old value is copied into a string before setenv, because the pointer from getenv may
        // not stay valid after the environment changes.
        const char* old = std::getenv("WINEPREFIX");
        if (old)
            oldPrefix_ = old;
        setenv("WINEPREFIX", dir_.c_str(), 1);
    }
    // Puts the environment back for the tests that follow in this process. A variable that was
    // unset is removed again, not left as an empty string.
    void TearDown() override {
        if (oldPrefix_)
            setenv("WINEPREFIX", oldPrefix_->c_str(), 1);
        else
            unsetenv("WINEPREFIX");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    // Empty when WINEPREFIX was not set before the test.
    std::optional<std::string> oldPrefix_;
};

TEST_F(GetDatabaseDirTest, ReadsTheUserRegOfTheWinePrefix) {
    EXPECT_EQ(GetDatabaseDir(), "");  // no user.reg yet
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read back.
    std::ofstream(dir_ / "user.reg") << kHeader << kKey << "\"DatabaseDir\"=\"C:\\\\Mail\"\n";
    // The same call gave an empty string a moment ago, so the file has to be looked up on each
    // call and no earlier answer kept.
    EXPECT_EQ(GetDatabaseDir(), "C:\\Mail");
}

// A user.reg that is a FIFO, a link to a device or beyond any registry's size is refused at
// once, naming the file; none is waited on or read into memory.
TEST_F(GetDatabaseDirTest, RefusesWhatIsNoRegistryFile) {
    const std::string reg = (dir_ / "user.reg").string();
    // Each entry creates a different thing at the same path. Opening a FIFO for reading can block
    // until a writer appears, and /dev/zero never ends, so the kind of file must be checked before
    // any reading.
    const std::function<void()> makes[] = {
        [&] { ASSERT_EQ(::mkfifo(reg.c_str(), 0600), 0); },
        [&] { std::filesystem::create_symlink("/dev/zero", reg); },
        [&] {
            std::ofstream(reg) << kHeader;
            // 256 << 20 is 268435456 bytes, so this file is exactly one byte over the limit, and
            // the message gives its size as 268435457.
            std::filesystem::resize_file(reg, (256u << 20) + 1);  // sparse: takes no room
        },
    };
    // Matched to the entries above by index, so the two arrays must keep the same order and
    // length.
    const char* messages[] = {"is not a regular file", "is not a regular file",
                              "268435457 bytes, more than the 256 MB"};
    for (std::size_t i = 0; i < std::size(makes); ++i) {
        // Clears what the previous round made, since mkfifo and create_symlink fail on a path that
        // exists. For a link this removes the link and not its target, and on the first round
        // there is simply nothing to remove.
        std::filesystem::remove(reg);
        makes[i]();
        try {
            GetDatabaseDir();
            // Records the failure and goes on, so the remaining kinds are still tried.
            ADD_FAILURE() << "read " << messages[i];
        } catch (const ERegistryException& e) {
            EXPECT_NE(std::string(e.what()).find("'" + reg + "'"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(messages[i]), std::string::npos) << e.what();
        }
    }
}

// The prefix writer of the test support writes user.reg the way Wine does: read it back
// through GetDatabaseDir with WINEPREFIX pointing at it.
struct PrefixCase {
    const char* name;
    // Handed unchanged to the prefix writer, which decides what user.reg contains.
    jet::PrefixOptions options;
    std::optional<std::string> dir;  // nullopt: ERegistryException
};

void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << c.name;
}

class WinePrefixRegistryTest : public ::testing::TestWithParam<PrefixCase> {};

// Here user.reg comes from the support code and not from a literal in this test, so writer and
// reader have to agree on escapes, types and Japanese text.
TEST_P(WinePrefixRegistryTest, GetDatabaseDirReadsWhatTheHostLeft) {
    const auto& c = GetParam();
    testsupport::WinePrefix prefix(c.options);
    // Declared after the prefix, so it goes out of scope first, while the directory it points to
    // still exists.
    testsupport::ScopedEnv env("WINEPREFIX", prefix.path());
    if (c.dir)
        EXPECT_EQ(GetDatabaseDir(), *c.dir);
    else
        EXPECT_THROW(GetDatabaseDir(), ERegistryException);
}

// The options list the value's text, its type and then two flags: turning off the first leaves out
// the value, and turning off the second leaves out the key. Both omissions must read as an empty
// string. Dword, Binary and MultiSz must throw even though the options carry ordinary text for
// them.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, WinePrefixRegistryTest,
    ::testing::Values(
        PrefixCase{"sz", {"C:\\ORVANE\\Data"}, "C:\\ORVANE\\Data"},
        PrefixCase{"sz_japanese", {"D:\\メール\\受信箱 𠮷"}, "D:\\メール\\受信箱 𠮷"},
        PrefixCase{"expand_sz", {"%APPDATA%\\ORVANE", jet::RegType::ExpandSz}, "%APPDATA%\\ORVANE"},
        PrefixCase{"no_value", {"C:\\X", jet::RegType::Sz, false}, ""},
        PrefixCase{"no_key", {"C:\\X", jet::RegType::Sz, true, false}, ""},
        PrefixCase{"dword", {"7", jet::RegType::Dword}, std::nullopt},
        PrefixCase{"binary", {"C:\\X", jet::RegType::Binary}, std::nullopt},
        PrefixCase{
            "multi_sz_wrapped", {std::string(60, 'x'), jet::RegType::MultiSz}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
