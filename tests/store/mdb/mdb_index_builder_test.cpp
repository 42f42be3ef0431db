// Row indexes built at connecting, on another thread: the same places a pass over the table
// finds, handed over once and only to a reading of the file under the stamp they were built on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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
    }
    testsupport::TempDir dir;
    std::string path = dir.file("CABDATA.MDB");
    FileStamp stamp;
};

TEST_P(IndexBuilderTest, SamePlacesAsAPassOverTheTable) {
    IndexBuilder builder(path, path, stamp, "DataNo");
    builder.wait();
    auto index = builder.take("EmRcvTextTBL", "dataNo", stamp);
    ASSERT_TRUE(index);
    EXPECT_FALSE(builder.take("EmRcvTextTBL", "DataNo", stamp));  // handed over once

    store::mdb::JetFile file(path, path);
    auto& texts = file.table("EmRcvTextTBL");
    const std::size_t column = *texts.findColumn("DataNo");
    auto rows = texts.scan();
    int seen = 0;
    while (rows->next()) {
        const store::Value key = rows->value(column);
        ASSERT_TRUE(key.isInteger());
        const auto places = index->find(key.toInteger());
        EXPECT_NE(std::find(places.begin(), places.end(), rows->location()), places.end())
            << key.toInteger();
        ++seen;
    }
    EXPECT_GT(seen, 1);
    EXPECT_TRUE(index->find(999999).empty());
}

TEST_P(IndexBuilderTest, NothingForAnotherStampColumnOrATableWithoutMemos) {
    IndexBuilder builder(path, path, stamp, "DataNo");
    builder.wait();
    FileStamp other = stamp;
    other.changedNs += 1;
    EXPECT_FALSE(builder.take("EmRcvTextTBL", "DataNo", other));
    EXPECT_FALSE(builder.take("EmRcvTextTBL", "FolderNo", stamp));
    EXPECT_FALSE(builder.take("DataTBL", "DataNo", stamp));
    EXPECT_TRUE(builder.take("EmRcvTextTBL", "DataNo", stamp));
}

TEST(IndexBuilderGone, AFileThatCannotBeOpenedGivesNothing) {
    testsupport::TempDir dir;
    const std::string path = dir.file("missing.mdb");
    IndexBuilder builder(path, path, FileStamp{}, "DataNo");
    builder.wait();
    EXPECT_FALSE(builder.take("EmRcvTextTBL", "DataNo", FileStamp{}));
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexBuilderTest,
                         ::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                         [](const auto& info) {
                             return info.param == jet::Format::Jet4 ? "Jet4" : "Jet3";
                         });

}  // namespace
