// The shared fixtures keep what their header documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/fixtures.h"
#include "support/mdb_file.h"

namespace {

using testsupport::findTable;

TEST(TempDir, RemovesEverythingInIt) {
    std::string path;
    {
        // The inner block ends the TempDir's life before the check, and the nested a/b/c.txt means
        // that its destructor has to remove directories that are not empty.
        testsupport::TempDir dir;
        path = dir.path();
        std::filesystem::create_directories(path + "/a/b");
        std::ofstream(dir.file("a/b/c.txt")) << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ScopedEnv, RestoresTheFormerValueOrAbsence) {
    // Cleared first so that the outcome does not depend on the caller's environment. The two
    // objects nest: the inner one must put "1" back, and the outer one must leave the variable
    // unset rather than empty.
    unsetenv("ORVANE_FIXTURE_TEST");
    {
        testsupport::ScopedEnv set("ORVANE_FIXTURE_TEST", "1");
        EXPECT_STREQ(std::getenv("ORVANE_FIXTURE_TEST"), "1");
        {
            testsupport::ScopedEnv unset("ORVANE_FIXTURE_TEST", std::nullopt);
            EXPECT_EQ(std::getenv("ORVANE_FIXTURE_TEST"), nullptr);
        }
        EXPECT_STREQ(std::getenv("ORVANE_FIXTURE_TEST"), "1");
    }
    EXPECT_EQ(std::getenv("ORVANE_FIXTURE_TEST"), nullptr);
}

TEST(WinePrefix, HoldsTheRegistryAndTheStore) {
    testsupport::WinePrefix prefix;
    prefix.writeStore(testsupport::mailStore(jet::Format::Jet4));
    EXPECT_EQ(prefix.storePath(), prefix.path() + "/drive_c/ORVANE/Data/CABDATA.MDB");
    std::ifstream reg(prefix.path() + "/user.reg");
    std::string text((std::istreambuf_iterator<char>(reg)), {});
    EXPECT_NE(text.find("\"DatabaseDir\"=\"C:\\\\ORVANE\\\\Data\"\n"), std::string::npos);
    EXPECT_EQ(testsupport::MdbFile(prefix.storePath()).read("DataTBL").rows.size(), 10u);
}

TEST(MailStore, InboxAsDocumented) {
    jet::Database db = testsupport::mailStore(jet::Format::Jet4, 4.8);
    EXPECT_EQ(std::get<double>(findTable(db, "DBInfoTBL")->rows.at(0).at(0)), 4.8);
    std::vector<std::int64_t> inbox, unread;
    double newest = 0;
    for (const auto& row : findTable(db, "DataTBL")->rows) {
        // Column 7 is the folder number, and folder 1 is the inbox; column 6 is false for an
        // unread message. Numbers are collected in row order, so the comparisons below check that
        // order as well.
        if (std::get<std::int64_t>(row[7]) != 1)
            continue;
        inbox.push_back(std::get<std::int64_t>(row[0]));
        if (!std::get<bool>(row[6]))
            unread.push_back(inbox.back());
        newest = std::max(newest, std::get<jet::Date>(row[5]).days);
    }
    EXPECT_EQ(inbox, (std::vector<std::int64_t>{101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(unread, (std::vector<std::int64_t>{101, 103, 106}));
    EXPECT_EQ(newest, jet::makeDate(2024, 3, 4, 12).days);
}

TEST(MailStore, EveryMessageWithTextHasItInTheTableItsKindSelects) {
    jet::Database db = testsupport::mailStore(jet::Format::Jet3);
    // The version takes part in choosing the table, so one store is checked as both 4.9 and 4.8
    // and has to hold a text wherever either version looks for it.
    for (double version : {4.9, 4.8}) {
        for (const auto& row : findTable(db, "DataTBL")->rows) {
            const auto no = std::get<std::int64_t>(row[0]);
            const std::string_view table =
                testsupport::expectedTextTable(std::get<std::int64_t>(row[1]), version);
            // An empty name means that no text table belongs to this kind.
            if (table.empty())
                continue;
            const jet::Table* t = findTable(db, table);
            ASSERT_NE(t, nullptr) << table;
            const auto text = std::find_if(t->rows.begin(), t->rows.end(), [&](const auto& r) {
                return std::get<std::int64_t>(r[0]) == no;
            });
            ASSERT_NE(text, t->rows.end()) << no << " in " << table;
            // Each text names its own table in an X-Stored-In line, so a text with the right
            // number but meant for another table still fails.
            EXPECT_NE(std::get<std::string>((*text)[1])
                          .find("X-Stored-In: " + std::string(table) + "\r\n"),
                      std::string::npos);
        }
    }
}

}  // namespace
