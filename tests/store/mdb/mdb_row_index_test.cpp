// Lookups answered through the file driver's row index give what a full pass over the table
// gives: the same rows in the same order, duplicates in table order, nulls never matching.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store/driver.h"
#include "store/mdb/store_file.h"
#include "support/fixtures.h"

namespace {

using Rows = std::vector<std::vector<store::Value>>;

// 400 messages over many data pages: DataNo = row + 1, except DataNo 7 three times (rows 6,
// 150 and 390), -5 at row 20, nulls at rows 30 and 31. FolderNo = row % 3, IsRead on odd rows.
jet::Database indexedStore(jet::Format format) {
    using jet::Type;
    jet::Table t{"EmRcvTextTBL",
                 {{"DataNo", Type::Long}, {"TextData", Type::Memo}, {"FolderNo", Type::Long},
                  {"IsRead", Type::Boolean}},
                 {}};
    for (int row = 0; row < 400; ++row) {
        jet::Cell no = std::int64_t{row + 1};
        if (row == 150 || row == 390)
            no = std::int64_t{7};
        if (row == 20)
            no = std::int64_t{-5};
        if (row == 30 || row == 31)
            no = std::monostate{};
        t.rows.push_back({no, std::string("本文 row ") + std::to_string(row) + std::string(200, 'x'),
                          std::int64_t{row % 3}, row % 2 == 1});
    }
    return jet::Database{format, {std::move(t)}};
}

struct Lookup {
    const char* name;
    const char* warmUp;  // run first on the warm driver, so the index of its column exists
    const char* sql;
    store::ParamValues params;
    std::size_t rows;  // what the full pass finds
};

class RowIndex : public ::testing::TestWithParam<std::tuple<jet::Format, Lookup>> {
protected:
    void SetUp() override {
        jet::writeDatabase(indexedStore(std::get<0>(GetParam())), path);
        // A file changed moments ago is read afresh by every statement; let it settle so the
        // warm connection keeps its index.
        std::this_thread::sleep_for(std::chrono::nanoseconds(store::mdb::StoreFile::kSettleNs) +
                                    std::chrono::milliseconds(20));
    }
    std::unique_ptr<store::Driver> open() const {
        return store::openFileDriver({"DATABASE NAME=" + path});
    }

    testsupport::TempDir dir;
    std::string path = dir.file("CABDATA.MDB");
};

TEST_P(RowIndex, SameRowsAsAFullPass) {
    const Lookup& c = std::get<1>(GetParam());
    // A new connection answers its first statement with a full pass.
    const Rows expected = open()->prepare(c.sql)->execute(c.params).rows;
    ASSERT_EQ(expected.size(), c.rows);
    auto warm = open();
    warm->prepare(c.warmUp)->execute({{"f", 0}});
    auto statement = warm->prepare(c.sql);
    EXPECT_EQ(statement->execute(c.params).rows, expected);
    EXPECT_EQ(statement->execute(c.params).rows, expected);
}

const Lookup kLookups[] = {
    {"Present", "select TextData from EmRcvTextTBL where DataNo=1",
     "select DataNo,TextData from EmRcvTextTBL where DataNo=42", {}, 1},
    {"DuplicatesInTableOrder", "select TextData from EmRcvTextTBL where DataNo=1",
     "select DataNo,TextData from EmRcvTextTBL where DataNo=7", {}, 3},
    {"Negative", "select TextData from EmRcvTextTBL where DataNo=1",
     "select TextData from EmRcvTextTBL where DataNo=-5", {}, 1},
    {"Absent", "select TextData from EmRcvTextTBL where DataNo=1",
     "select TextData from EmRcvTextTBL where DataNo=100000", {}, 0},
    {"NullNeverMatches", "select TextData from EmRcvTextTBL where DataNo=1",
     "select TextData from EmRcvTextTBL where DataNo=0", {}, 0},
    {"DecimalLiteral", "select TextData from EmRcvTextTBL where DataNo=1",
     "select DataNo from EmRcvTextTBL where DataNo=42.0", {}, 1},
    {"ParameterSecondConditionAndOrder",
     "select DataNo from EmRcvTextTBL where FolderNo=:f",
     "select DataNo,IsRead from EmRcvTextTBL where FolderNo=:f and IsRead=0 order by DataNo desc",
     {{"f", 1}}, 66},
    {"FirstConditionNotAnInteger", "select DataNo from EmRcvTextTBL where FolderNo=:f",
     "select DataNo from EmRcvTextTBL where IsRead=True and FolderNo=2", {}, 66},
};

INSTANTIATE_TEST_SUITE_P(
    Lookups, RowIndex,
    ::testing::Combine(::testing::Values(jet::Format::Jet4, jet::Format::Jet3),
                       ::testing::ValuesIn(kLookups)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == jet::Format::Jet4 ? "Jet4_" : "Jet3_") +
               std::get<1>(info.param).name;
    });

}  // namespace
