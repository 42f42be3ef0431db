// Row indexes kept across processes in the cache folder: a later connection takes one only under
// the settled stamp it was written under, and answers as a pass would; any doubt about the kept
// file (another stamp, a young one, cut short, damaged, lying) means the pass, and a cache
// folder that cannot be written is no error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/driver.h"
#include "store/mdb/file_stamp.h"
#include "store/mdb/index_builder.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/kept_index.h"
#include "store/mdb/store_file.h"
#include "support/fixtures.h"
#include "support/store_writes.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<store::Value>>;
using store::mdb::FileStamp;
using store::mdb::RowIndex;

void letTheFileSettle() {
    std::this_thread::sleep_for(std::chrono::nanoseconds(store::mdb::StoreFile::kSettleNs) +
                                std::chrono::milliseconds(20));
}

std::string textSql(std::int64_t dataNo) {
    return "select DataNo, TextData from EmRcvTextTBL where DataNo=" + std::to_string(dataNo);
}

// The fixture's text table has DataNo 101 (twice), 201 and 301 among its rows.
const std::int64_t kLookups[] = {101, 201, 301, 302, 108, 999};

// Each connection stands for a process of its own: statements on the calling thread only, as
// orvane-mail runs them.
class KeptIndex : public ::testing::TestWithParam<jet::Format> {
  protected:
    void SetUp() override {
        store::setBackgroundWork(false);
        jet::writeDatabase(testsupport::mailStore(GetParam()), path);
        letTheFileSettle();
    }
    void TearDown() override { store::setBackgroundWork(true); }

    Rows lookUp(std::int64_t dataNo) const {
        auto driver = store::openFileDriver({"DATABASE NAME=" + path});
        return driver->prepare(textSql(dataNo))->execute({}).rows;
    }
    std::vector<Rows> lookUps() const {
        std::vector<Rows> out;
        for (std::int64_t no : kLookups)
            out.push_back(lookUp(no));
        return out;
    }
    fs::path keptFile() const { return store::mdb::keptIndexPath(path, "EmRcvTextTBL", "DataNo"); }
    FileStamp stamp() const { return *store::mdb::stampOf(path); }
    // The index a pass over the text table builds.
    RowIndex passIndex() const {
        store::mdb::JetFile file(path, path);
        auto& texts = file.table("EmRcvTextTBL");
        const std::size_t column = *texts.findColumn("DataNo");
        RowIndex index;
        auto rows = texts.scan();
        while (rows->next())
            index.add(rows->value(column).toInteger(), rows->location());
        index.finish();
        return index;
    }

    testsupport::TempDir cache;
    testsupport::ScopedEnv xdg{"XDG_CACHE_HOME", cache.path()};
    testsupport::TempDir dir;
    std::string path = dir.file("CABDATA.MDB");
};

TEST_P(KeptIndex, KeptByTheFirstConnectionTakenByTheNextWithTheSameRows) {
    EXPECT_FALSE(fs::exists(keptFile()));
    const Rows first = lookUp(201);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(fs::exists(keptFile()));
    EXPECT_TRUE(keptFile().string().starts_with(cache.path() + "/orvane-viewer/"));
    EXPECT_EQ(fs::status(keptFile().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);

    const auto kept = store::mdb::loadKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo");
    ASSERT_TRUE(kept);
    const RowIndex pass = passIndex();
    for (std::int64_t no : kLookups)
        EXPECT_EQ(kept->find(no), pass.find(no)) << no;
    EXPECT_EQ(kept->find(101).size(), 2u);

    // Later connections answer through it as the first did through its pass.
    EXPECT_EQ(lookUp(201), first);
    EXPECT_EQ(lookUp(101).size(), 2u);
    EXPECT_TRUE(lookUp(999).empty());
    // Nothing is written beside the store.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_P(KeptIndex, NotKeptNorTakenUnderAYoungStamp) {
    const RowIndex pass = passIndex();
    jet::writeDatabase(testsupport::mailStore(GetParam()), path);  // just written
    EXPECT_FALSE(store::mdb::saveKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo", pass));
    lookUp(201);
    EXPECT_FALSE(fs::exists(keptFile()));
    letTheFileSettle();
    // Kept under the settled stamp, and then the file is touched: young again, and another stamp.
    ASSERT_TRUE(store::mdb::saveKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo", pass));
    FileStamp other = stamp();
    other.changedNs += 1;
    EXPECT_FALSE(store::mdb::loadKeptIndex(path, other, "EmRcvTextTBL", "DataNo"));
    EXPECT_FALSE(store::mdb::saveKeptIndex(path, other, "EmRcvTextTBL", "DataNo", pass));
    EXPECT_FALSE(store::mdb::loadKeptIndex(path, stamp(), "EmRcvTextTBL", "FolderNo"));
    EXPECT_FALSE(
        store::mdb::loadKeptIndex(dir.file("other.mdb"), stamp(), "EmRcvTextTBL", "DataNo"));
    EXPECT_TRUE(store::mdb::loadKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo"));
}

// Indexes of many rows, kept and taken back: keys in order with runs of equal keys across the
// file's blocks of rows, and keys in no order.
TEST_P(KeptIndex, ManyRowsFoundAsTheIndexFindsThem) {
    const std::uint32_t pages = static_cast<std::uint32_t>(stamp().size / 2048) - 1;
    for (const bool ordered : {true, false}) {
        SCOPED_TRACE(ordered);
        RowIndex index;
        for (std::int64_t i = 0; i < 2000; ++i) {
            // Runs of three equal keys, and two longer ones over the first blocks' ends.
            const std::int64_t run = i >= 510 && i < 515 ? 510 : i >= 1020 && i < 1030 ? 1020 : -1;
            const std::int64_t key = !ordered ? (i * 7919) % 1000 : run >= 0 ? run : i / 3 * 3;
            index.add(key, store::mdb::RowLocation{1 + static_cast<std::uint32_t>(i) % pages,
                                                   static_cast<std::uint16_t>(i % 50)});
        }
        index.finish();
        ASSERT_TRUE(store::mdb::saveKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo", index));
        const auto kept = store::mdb::loadKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->size(), 2000u);
        for (std::int64_t key = -2; key < 2003; ++key)
            ASSERT_EQ(kept->find(key), index.find(key)) << key;
        if (ordered) {
            EXPECT_EQ(kept->find(510).size(), 5u);
            EXPECT_EQ(kept->find(1020).size(), 10u);
        }

        // A byte of the last block damaged: a lookup that reads it finds only a place where no
        // row lies (the caller's check then reads the table afresh).
        {
            std::fstream f(keptFile(), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(-3, std::ios::end);
            f.put('\x7F');
        }
        const auto damaged = store::mdb::loadKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo");
        ASSERT_TRUE(damaged);
        const std::int64_t last = ordered ? 1998 : (1999 * 7919) % 1000;
        EXPECT_EQ(damaged->find(last), std::vector{store::mdb::RowLocation{}});
        if (ordered) {  // the first block is whole and read alone
            EXPECT_EQ(damaged->find(0), index.find(0));
        }
    }
}

using testsupport::rewrite;
using testsupport::Write;

// The store changed after the index was kept: a message's DataNo 301 became 302 (same size), or
// a message was added, written the ways the host writes. An index trusted under the old stamp
// would find no row for 302 or 108.
TEST_P(KeptIndex, AChangedStoreIsReadAfreshHoweverItWasWritten) {
    for (const Write how : {Write::RenamedOver, Write::InPlace, Write::InPlaceTimesSetBack}) {
        SCOPED_TRACE(static_cast<int>(how));
        jet::writeDatabase(testsupport::mailStore(GetParam()), path);
        letTheFileSettle();
        ASSERT_EQ(lookUp(301).size(), 1u);
        ASSERT_TRUE(store::mdb::loadKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo"));

        jet::Database changed = testsupport::mailStore(GetParam());
        auto& texts = testsupport::findTable(changed, "EmRcvTextTBL")->rows;
        texts[2][0] = std::int64_t{302};  // was 301
        texts.push_back({std::int64_t{108}, std::string("added")});
        rewrite(changed, path, how);
        EXPECT_EQ(lookUp(302).size(), 1u);  // young: read afresh
        letTheFileSettle();
        EXPECT_EQ(lookUp(302).size(), 1u);  // settled: its own index kept
        EXPECT_EQ(lookUp(108).size(), 1u);
        EXPECT_TRUE(lookUp(301).empty());
    }
}

// Kept files cut short, damaged or lying: the same answers as without them.
TEST_P(KeptIndex, ADamagedOrLyingKeptFileMeansThePass) {
    const std::vector<Rows> expected = lookUps();
    const fs::path kept = keptFile();
    std::string good;
    {
        std::ifstream in(kept, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        good = s.str();
    }
    ASSERT_GT(good.size(), 100u);
    const auto flip = [&](std::size_t at) {
        std::string b = good;
        b[at] = static_cast<char>(b[at] ^ 0x10);
        return b;
    };
    // The file ends with the header's checksum, then the one block: its keys, its locations.
    const std::size_t rows = passIndex().size();
    ASSERT_EQ(rows, 5u);
    const std::size_t block = good.size() - rows * 14;
    const struct {
        const char* name;
        std::string bytes;
    } kCases[] = {
        {"empty", ""},
        {"cut to its header", good.substr(0, 60)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"a key changed", flip(block)},
        {"a location changed", flip(good.size() - 6)},
        {"the stamp changed", flip(12)},
        {"the block's checksum changed", flip(block - 9)},
        {"the header's checksum changed", flip(block - 1)},
    };
    const auto doubted = [&] {
        // Refused whole, or the lookup leads where no row is.
        const auto kept = store::mdb::loadKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo");
        return !kept || kept->find(201) != passIndex().find(201);
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_TRUE(doubted());
        EXPECT_EQ(lookUps(), expected);
        EXPECT_FALSE(doubted());  // the pass kept a whole one again
    }

    // Whole and under the right stamp, but pointing at the wrong rows or at pages past the end:
    // what the rows' checks and the bounds catch, and no crash.
    RowIndex lying;
    for (std::int64_t no : {101, 201, 301})
        lying.add(no, store::mdb::RowLocation{1, 0});
    lying.finish();
    ASSERT_TRUE(store::mdb::saveKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo", lying));
    EXPECT_EQ(lookUp(201), expected[1]);
    RowIndex beyond;
    beyond.add(201, store::mdb::RowLocation{0x7FFFFFF0u, 3});
    beyond.finish();
    ASSERT_TRUE(store::mdb::saveKeptIndex(path, stamp(), "EmRcvTextTBL", "DataNo", beyond));
    EXPECT_TRUE(doubted());
    EXPECT_EQ(lookUp(201), expected[1]);
}

TEST_P(KeptIndex, ACacheFolderThatCannotBeWrittenIsNoError) {
    std::ofstream(cache.file("orvane-viewer")) << "a file where the folder would be";
    EXPECT_EQ(lookUp(201).size(), 1u);
    EXPECT_EQ(lookUp(201).size(), 1u);
    testsupport::ScopedEnv noCache{"XDG_CACHE_HOME", std::nullopt};
    testsupport::ScopedEnv noHome{"HOME", std::nullopt};
    EXPECT_TRUE(store::mdb::keptIndexPath(path, "EmRcvTextTBL", "DataNo").empty());
    EXPECT_EQ(lookUp(201).size(), 1u);
}

// The viewer takes what a command kept, at connecting and in its statements, and keeps nothing
// of its own (a session of the viewer writes nothing).
TEST_P(KeptIndex, TheViewerTakesWhatACommandKeptAndKeepsNothing) {
    {
        store::setBackgroundWork(true);
        auto viewer = store::openFileDriver({"DATABASE NAME=" + path});
        viewer->prepare(textSql(201))->execute({});
        viewer->prepare("select DataNo from DataTBL where FolderNo=1")->execute({});
        store::mdb::IndexBuilder builder(path, path, stamp(), "DataNo");
        builder.wait();
    }
    EXPECT_FALSE(fs::exists(keptFile().parent_path()));
    store::setBackgroundWork(false);
    lookUp(201);
    ASSERT_TRUE(fs::exists(keptFile()));
    const auto kept = fs::last_write_time(keptFile());
    store::mdb::IndexBuilder builder(path, path, stamp(), "DataNo");
    builder.wait();
    store::mdb::JetFile file(path, path);
    auto& texts = file.table("EmRcvTextTBL");
    const auto index = builder.take(texts, *texts.findColumn("DataNo"), stamp()).index;
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->fromSource());  // the kept one, not a pass
    EXPECT_EQ(index->find(101), passIndex().find(101));
    EXPECT_EQ(fs::last_write_time(keptFile()), kept);
}

INSTANTIATE_TEST_SUITE_P(Formats, KeptIndex,
                         ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) {
                             return info.param == jet::Format::Jet4 ? "Jet4" : "Jet3";
                         });

}  // namespace
