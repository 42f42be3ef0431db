// Row indexes built at connecting, on another thread: the same places a pass over the table
// finds, handed over once and only to a reading of the file under the stamp they were built on;
// a table the thread has not reached is left to the statement that needs it, and one it is at
// work on is waited for.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/mdb/background.h"
#include "store/mdb/file_stamp.h"
#include "store/mdb/index_builder.h"
#include "store/mdb/jet_file.h"
#include "support/fixtures.h"

namespace {

using store::mdb::FileStamp;
using store::mdb::IndexBuilder;

class IndexBuilderTest : public ::testing::TestWithParam<jet::Format> {
  protected:
    void SetUp() override {
        jet::writeDatabase(testsupport::mailStore(GetParam()), path);
        stamp = *store::mdb::stampOf(path);
        file = std::make_unique<store::mdb::JetFile>(path, path);
    }
    // What take() gives for the table's DataNo in a reading of the file of its own.
    IndexBuilder::Taken take(IndexBuilder& builder, const std::string& table, const FileStamp& at) {
        store::mdb::JetTable& t = file->table(table);
        return builder.take(t, *t.findColumn("DataNo"), at);
    }
    testsupport::TempDir dir;
    std::string path = dir.file("CABDATA.MDB");
    FileStamp stamp;
    std::unique_ptr<store::mdb::JetFile> file;
};

TEST_P(IndexBuilderTest, SamePlacesAsAPassOverTheTable) {
    IndexBuilder builder(path, path, stamp, "dataNo");  // the column's name in any case
    builder.wait();
    auto taken = take(builder, "EmRcvTextTBL", stamp);
    ASSERT_TRUE(taken.index);
    EXPECT_FALSE(taken.leftToCaller);
    const auto again = take(builder, "EmRcvTextTBL", stamp);  // handed over once
    EXPECT_FALSE(again.index);
    EXPECT_TRUE(again.leftToCaller);

    auto& texts = file->table("EmRcvTextTBL");
    const std::size_t column = *texts.findColumn("DataNo");
    auto rows = texts.scan();
    int seen = 0;
    while (rows->next()) {
        const store::Value key = rows->value(column);
        ASSERT_TRUE(key.isInteger());
        const auto places = taken.index->find(key.toInteger());
        EXPECT_NE(std::find(places.begin(), places.end(), rows->location()), places.end())
            << key.toInteger();
        ++seen;
    }
    EXPECT_GT(seen, 1);
    EXPECT_TRUE(taken.index->find(999999).empty());
}

TEST_P(IndexBuilderTest, NothingForAnotherStampColumnOrATableWithoutMemos) {
    IndexBuilder builder(path, path, stamp, "DataNo");
    builder.wait();
    FileStamp other = stamp;
    other.changedNs += 1;
    for (const auto& taken :
         {take(builder, "EmRcvTextTBL", other), take(builder, "DataTBL", stamp)}) {
        EXPECT_FALSE(taken.index);
        EXPECT_FALSE(taken.leftToCaller);
    }
    auto& folders = file->table("DataTBL");
    EXPECT_FALSE(builder.take(folders, *folders.findColumn("FolderNo"), stamp).leftToCaller);
    EXPECT_TRUE(take(builder, "EmRcvTextTBL", stamp).index);
}

// The thread held at the first table it indexes: a later table is the caller's at once (and the
// thread, let go, leaves it alone); the table it is at is waited for.
TEST_P(IndexBuilderTest, ATableNotReachedIsTheCallersAndTheOneAtWorkIsWaitedFor) {
    std::mutex m;
    std::condition_variable changed;
    bool held = false;
    bool go = false;
    std::vector<std::string> begun;
    IndexBuilder builder(path, path, stamp, "DataNo", [&](const std::string& table) {
        std::unique_lock lock(m);
        begun.push_back(table);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
    });
    const auto letGo = [&] {
        const std::lock_guard lock(m);
        go = true;
        changed.notify_all();
    };
    // Let go however the test ends, before the builder waits for its thread.
    struct Release {
        decltype(letGo)& release;
        ~Release() { release(); }
    } release{letGo};
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return held; });
        ASSERT_EQ(begun, std::vector<std::string>{"EmRcvTextTBL"});
    }
    const auto later = take(builder, "EmShopTBL", stamp);
    EXPECT_FALSE(later.index);
    EXPECT_TRUE(later.leftToCaller);

    auto waiting = std::async(std::launch::async, [&] {
        store::mdb::JetFile own(path, path);
        auto& t = own.table("EmRcvTextTBL");
        return builder.take(t, *t.findColumn("DataNo"), stamp);
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    letGo();
    const auto atWork = waiting.get();
    EXPECT_TRUE(atWork.index);
    builder.wait();
    EXPECT_EQ(std::count(begun.begin(), begun.end(), "EmShopTBL"), 0);
    EXPECT_GT(begun.size(), 1u);
    EXPECT_TRUE(take(builder, "EmShopTBL", stamp).leftToCaller);
}

TEST(IndexBuilderGone, AFileThatCannotBeOpenedLeavesEveryTableToTheCaller) {
    testsupport::TempDir dir;
    const std::string present = dir.file("CABDATA.MDB");
    jet::writeDatabase(testsupport::mailStore(jet::Format::Jet4), present);
    const std::string path = dir.file("missing.mdb");
    IndexBuilder builder(path, path, FileStamp{}, "DataNo");
    builder.wait();
    store::mdb::JetFile file(present, present);
    auto& t = file.table("EmRcvTextTBL");
    const auto taken = builder.take(t, *t.findColumn("DataNo"), FileStamp{});
    EXPECT_FALSE(taken.index);
    EXPECT_TRUE(taken.leftToCaller);
}

// A background thread starts away from its creator's processor, then may use all of them again.
// The creator is held on one processor of two for the test.
TEST(BackgroundThread, StartsOnAnotherProcessorThenMayUseAll) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const int here = sched_getcpu();
    int other = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && other < 0; ++cpu)
        if (cpu != here && CPU_ISSET(cpu, &before))
            other = cpu;
    if (here < 0 || other < 0)
        GTEST_SKIP() << "one processor";
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(here, &two);
    CPU_SET(other, &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    int there = -1;
    cpu_set_t then;
    CPU_ZERO(&then);
    bool elsewhere = false;
    {
        store::mdb::BackgroundThread thread([&] {
            there = sched_getcpu();
            pthread_getaffinity_np(pthread_self(), sizeof then, &then);
        });
        elsewhere = thread.startedElsewhere();
    }
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(there, other);
    EXPECT_TRUE(CPU_EQUAL(&then, &two));
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexBuilderTest,
                         ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) {
                             return info.param == jet::Format::Jet4 ? "Jet4" : "Jet3";
                         });

}  // namespace
