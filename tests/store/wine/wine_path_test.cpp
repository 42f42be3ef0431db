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

}  // namespace
