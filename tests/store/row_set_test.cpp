// A set picked from rows a driver keeps builds each row once, when it is first read, and reads
// like a set of its own rows: in the order picked, shared by its copies, from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/row_set.h"

namespace {

using store::Row;
using store::RowSet;

// Row i is {i, "row i"}; counts the rows it builds.
class CountingSource : public store::RowSource {
  public:
    Row row(std::uint32_t i) const override {
        ++built;
        return {static_cast<std::int64_t>(i), "row " + std::to_string(i)};
    }
    mutable std::atomic<int> built{0};
};

Row expectedRow(std::uint32_t i) {
    return {static_cast<std::int64_t>(i), "row " + std::to_string(i)};
}

TEST(RowSet, BuildsAPickedRowOnceWhenItIsRead) {
    auto source = std::make_shared<CountingSource>();
    // Positions across several chunks, out of order, one twice.
    const std::vector<std::uint32_t> picks = {500, 3, 3, 64, 63, 0, 1000, 128, 65};
    const RowSet set(source, picks);
    EXPECT_EQ(set.size(), picks.size());
    EXPECT_EQ(source->built, 0);

    EXPECT_EQ(set[6], expectedRow(1000));
    EXPECT_EQ(source->built, 1);
    const Row* first = &set[6];
    EXPECT_EQ(&set[6], first);  // kept, not built again
    EXPECT_EQ(source->built, 1);

    std::vector<Row> expected;
    for (std::uint32_t p : picks)
        expected.push_back(expectedRow(p));
    EXPECT_EQ(static_cast<std::vector<Row>>(set), expected);
    EXPECT_EQ(source->built, static_cast<int>(picks.size()));
    EXPECT_EQ(set, RowSet(expected));

    const RowSet copy = set;  // shares what is built
    EXPECT_EQ(&copy[6], first);
    EXPECT_EQ(source->built, static_cast<int>(picks.size()));

    RowSet own = set;  // appending makes the rows its own
    own.push_back({std::int64_t{-1}, "added"});
    expected.push_back({std::int64_t{-1}, "added"});
    EXPECT_EQ(static_cast<std::vector<Row>>(own), expected);
    EXPECT_EQ(set.size(), picks.size());
}

TEST(RowSet, ReadFromSeveralThreadsBuildsEachRowOnce) {
    auto source = std::make_shared<CountingSource>();
    std::vector<std::uint32_t> picks(5000);
    for (std::uint32_t i = 0; i < picks.size(); ++i)
        picks[i] = 2 * i;
    const RowSet set(source, picks);
    std::vector<std::vector<const Row*>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < set.size(); ++i)
                seen[t].push_back(&set[(i * 7 + t * 1000) % set.size()]);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(source->built, static_cast<int>(picks.size()));
    for (std::size_t i = 0; i < set.size(); ++i)
        ASSERT_EQ(set[i], expectedRow(picks[i])) << i;
    for (std::size_t t = 0; t < seen.size(); ++t)
        for (std::size_t i = 0; i < set.size(); ++i)
            ASSERT_EQ(seen[t][i], &set[(i * 7 + t * 1000) % set.size()]);
}

}  // namespace
