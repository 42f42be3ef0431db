#pragma once

// The order compareValues gives a column's numbers (or dates), worked out in time linear in
// their count: each value becomes a 64-bit key whose unsigned order is compareValues' order, and
// the keys are sorted by a radix sort, which keeps ties in the order they were given. A sort by
// comparisons takes n log n steps and, over a list larger than the processor's caches, a cache
// miss at most of them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace store::mdb {

class NumberOrder {
  public:
    // Nulls first ascending, last descending, as compareValues orders them.
    explicit NumberOrder(bool descending, std::size_t expected = 0);

    // The values of one column, each with its position. A column's values are integers alone or
    // doubles alone (dates by their days): compareValues compares an integer with an integer
    // exactly and with a double as a double, which one key cannot say.
    void addNull(std::uint32_t position);
    void addInteger(std::uint32_t position, std::int64_t value);
    void addDouble(std::uint32_t position, double value);

    // The positions in order; ties (nulls among them) in the order they were added.
    std::vector<std::uint32_t> finish();

  private:
    struct Item {
        std::uint64_t key;
        std::uint32_t position;
    };
    void add(std::uint32_t position, std::uint64_t key);

    bool descending_;
    std::vector<Item> items_;
    std::vector<std::uint32_t> nulls_;
};

}  // namespace store::mdb
