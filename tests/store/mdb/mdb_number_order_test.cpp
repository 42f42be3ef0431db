// The order worked out from numbers' keys is compareValues' order, ties (nulls among them) in the
// order given: a few values that a key could get wrong, and many (past the radix sort's
// threshold) drawn at random, each against a stable sort by compareValues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "store/mdb/collation.h"
#include "store/mdb/number_order.h"

namespace {

using store::Value;

// Works out the same ordering in two ways and demands equal results. Both helpers return positions
// in the input, not the values, so two equal values that changed places still show as a
// difference. byComparison sorts the positions with compareValues, while byKey feeds the same
// values one by one to a NumberOrder and takes what finish() returns. The test builds its lists
// with valuesOf and puts each through both helpers, ascending and descending.
std::vector<std::uint32_t> byComparison(const std::vector<Value>& values, bool descending) {
    std::vector<std::uint32_t> order(values.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = store::mdb::compareValues(values[a], values[b]);
        // Descending turns the comparison round instead of reversing the sorted result, so ties
        // stay in input order: two equal values give {0, 1} in both directions, where a reversal
        // would give {1, 0}.
        return descending ? c > 0 : c < 0;
    });
    return order;
}

std::vector<std::uint32_t> byKey(const std::vector<Value>& values, bool descending) {
    store::mdb::NumberOrder order(descending);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto position = static_cast<std::uint32_t>(i);
        // Whatever is neither null nor integer goes in as a double, so the lists may hold only
        // numbers and nulls.
        if (values[i].isNull())
            order.addNull(position);
        else if (values[i].isInteger())
            order.addInteger(position, values[i].toInteger());
        else
            order.addDouble(position, values[i].toDouble());
    }
    return order.finish();
}

// Numbers as values, nullopt as null.
template <typename T>
std::vector<Value> valuesOf(const std::vector<std::optional<T>>& numbers, std::size_t times = 1) {
    std::vector<Value> values;
    for (std::size_t i = 0; i < times; ++i)
        for (const auto& n : numbers) {
            if (n)
                values.emplace_back(*n);
            else
                values.emplace_back();
        }
    return values;
}

TEST(NumberOrder, IsCompareValuesOrder) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // 0.0 and -0.0 are equal though their sign bits differ, so a key taken straight from the bits
    // would part them.
    const std::vector<std::optional<double>> doubles{
        2.5,    -0.0,    std::nullopt, 0.0,  nan,      -inf,    inf, -2.5,
        1e-300, -1e-300, std::nullopt, -nan, 45000.25, 45000.5, 2.5};
    const std::vector<std::optional<std::int64_t>> integers{3, lowest, std::nullopt, -1, highest,
                                                            0, 3,      std::nullopt};
    std::mt19937_64 random(17);
    std::vector<std::optional<double>> manyDoubles;
    std::vector<std::optional<std::int64_t>> manyIntegers;
    for (int i = 0; i < 5000; ++i) {
        const std::uint64_t r = random();
        // 5000 entries share 3000 steps of 1/8, from 45000 to 45374.875, and null, so ties are
        // certain.
        manyDoubles.push_back(
            r % 17 == 0 ? std::nullopt
                        : std::optional<double>(45000.0 + static_cast<double>(r % 3000) / 8));
        // Shifting by 0 to 59 bits keeps the sign and varies the magnitude: 59 leaves -16 to 15.
        manyIntegers.push_back(
            r % 13 == 0 ? std::nullopt
                        : std::optional<std::int64_t>(static_cast<std::int64_t>(r) >> (r % 60)));
    }
    const struct {
        const char* name;
        std::vector<Value> values;
    } cases[] = {
        {"Doubles", valuesOf(doubles)},
        {"Integers", valuesOf(integers)},
        {"ManyDoubles", valuesOf(manyDoubles)},
        {"ManyIntegers", valuesOf(manyIntegers)},
        {"FewRepeatedPastTheThreshold", valuesOf(doubles, 40)},
        {"Empty", {}},
    };
    for (const auto& c : cases)
        for (bool descending : {false, true})
            EXPECT_EQ(byKey(c.values, descending), byComparison(c.values, descending))
                << c.name << (descending ? " descending" : " ascending");
}

}  // namespace
