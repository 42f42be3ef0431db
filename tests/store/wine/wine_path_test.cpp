// Windows paths of the mail store resolved inside a Wine prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "store/wine/wine_path.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using store::resolveWinePath;

class WinePath : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix = dir.path();
        fs::create_directories(prefix + "/drive_c/Orvane/DATA");
        fs::create_directories(prefix + "/dosdevices");
        fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
        fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
        std::ofstream(prefix + "/drive_c/Orvane/DATA/CabData.mdb") << "x";
    }
    testsupport::TempDir dir;
    std::string prefix;
};

TEST_F(WinePath, ResolvesDriveAndComponentsWithoutRegardToCase) {
    const std::string expected = prefix + "/dosdevices/c:/Orvane/DATA/CabData.mdb";
    const char* paths[] = {
        "C:\\ORVANE\\Data\\CABDATA.MDB",    // every component in another case
        "c:\\Orvane\\DATA\\CabData.mdb",    // exact, lower-case drive
        "C:\\ORVANE\\Data\\\\CABDATA.MDB",  // DBDir ending in a backslash
        "C:\\\\ORVANE\\\\Data\\\\CABDATA.MDB", "C:/orvane/data/cabdata.mdb",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(resolveWinePath(path, prefix), expected);
        EXPECT_TRUE(fs::exists(resolveWinePath(path, prefix)));
    }
}

TEST_F(WinePath, KeepsMissingComponentsAsWrittenAndHostPathsAsTheyAre) {
    EXPECT_EQ(resolveWinePath("C:\\ORVANE\\Mail\\CABDATA.MDB", prefix),
              prefix + "/dosdevices/c:/Orvane/Mail/CABDATA.MDB");
    EXPECT_EQ(resolveWinePath("/srv/mail/CABDATA.MDB", prefix), "/srv/mail/CABDATA.MDB");
    const std::string viaZ =
        resolveWinePath("Z:" + prefix + "/drive_c/orvane/data/CABDATA.MDB", prefix);
    EXPECT_TRUE(fs::equivalent(viaZ, prefix + "/drive_c/Orvane/DATA/CabData.mdb")) << viaZ;
}

// ".." goes up one folder and stops at the drive's root, as on Windows: the path never leaves
// the drive's folder, however many there are.
TEST_F(WinePath, DotDotStopsAtTheDriveRoot) {
    const std::string store = prefix + "/dosdevices/c:/Orvane/DATA/CabData.mdb";
    const std::pair<const char*, std::string> cases[] = {
        {R"(C:\..\ORVANE\Data\CABDATA.MDB)", store},
        {R"(C:\..\..\..\..\ORVANE\.\Data\CABDATA.MDB)", store},
        {R"(C:\ORVANE\..\..\ORVANE\Data\x\..\CABDATA.MDB)", store},
        {R"(C:\..\..\..\tmp\evil)", prefix + "/dosdevices/c:/tmp/evil"},
        {R"(..\..\etc\passwd)", prefix + "/dosdevices/c:/etc/passwd"},
        {R"(C:\ORVANE\..\..)", prefix + "/dosdevices/c:"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(resolveWinePath(path, prefix), expected) << path;
}

// Of two entries that differ only in case the first in byte order is taken, whatever order the
// file system lists them in; an exact match comes first.
TEST_F(WinePath, CaseVariantsAreChosenInAFixedOrder) {
    fs::create_directories(prefix + "/drive_c/Two/data");
    fs::create_directories(prefix + "/drive_c/Two/DATA");
    fs::create_directories(prefix + "/drive_c/Two/Data");
    EXPECT_EQ(resolveWinePath(R"(C:\Two\dAtA)", prefix), prefix + "/dosdevices/c:/Two/DATA");
    EXPECT_EQ(resolveWinePath(R"(C:\Two\data)", prefix), prefix + "/dosdevices/c:/Two/data");
    EXPECT_EQ(resolveWinePath(R"(C:\Two\Data)", prefix), prefix + "/dosdevices/c:/Two/Data");
}

}  // namespace
