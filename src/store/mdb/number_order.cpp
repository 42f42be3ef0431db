/*
 * Turns each value into an unsigned 64-bit key, so that one stable sort serves integers and
 * doubles in both directions. The add calls fill items_ and nulls_; finish sorts the first, joins
 * the second at the proper end and empties both for another round.
 */
#include "store/mdb/number_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace store::mdb {

namespace {

constexpr std::uint64_t kSign = std::uint64_t{1} << 63;

// Stable by key: least significant digit first, a pass whose digit every key shares skipped.
template <typename Item>
void radixSort(std::vector<Item>& items) {
    // 64 bits in digits of 11 make 6 passes, the last digit holding only 9 bits.
    constexpr unsigned kBits = 11;
    constexpr unsigned kPasses = (64 + kBits - 1) / kBits;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    if (items.size() < 256) {
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return a.key < b.key; });
        return;
    }
    // One sweep counts every pass's digits: reordering items between passes leaves the counts
    // unchanged.
    std::vector<std::uint32_t> counts(kPasses * kBuckets, 0);
    for (const Item& item : items)
        for (unsigned p = 0; p < kPasses; ++p)
            ++counts[p * kBuckets + ((item.key >> (p * kBits)) & (kBuckets - 1))];
    std::vector<Item> other(items.size());
    for (unsigned p = 0; p < kPasses; ++p) {
        std::uint32_t* count = counts.data() + p * kBuckets;
        const unsigned shift = p * kBits;
        if (count[(items.front().key >> shift) & (kBuckets - 1)] == items.size())
            continue;
        std::uint32_t at = 0;
        // Counts become each bucket's first place: 2, 0, 3 turn into 0, 2, 2.
        for (std::size_t b = 0; b < kBuckets; ++b)
            at += std::exchange(count[b], at);
        for (const Item& item : items)
            other[count[(item.key >> shift) & (kBuckets - 1)]++] = item;
        items.swap(other);
    }
}

}  // namespace

NumberOrder::NumberOrder(bool descending, std::size_t expected) : descending_(descending) {
    items_.reserve(expected);
}

void NumberOrder::add(std::uint32_t position, std::uint64_t key) {
    // Inverting the key reverses the order but keeps ties as added; reversing the finished list
    // would flip them.
    items_.push_back(Item{descending_ ? ~key : key, position});
}

void NumberOrder::addNull(std::uint32_t position) {
    nulls_.push_back(position);
}

void NumberOrder::addInteger(std::uint32_t position, std::int64_t value) {
    // Flipping the sign bit puts negatives below: -1 gives 0x7FFFFFFFFFFFFFFF, 0 gives
    // 0x8000000000000000.
    add(position, static_cast<std::uint64_t>(value) ^ kSign);
}

// -0 with 0, every NaN equal and above every number (compareNumbers).
void NumberOrder::addDouble(std::uint32_t position, double value) {
    if (std::isnan(value)) {
        add(position, ~std::uint64_t{0});
        return;
    }
    // The bits of -0 would otherwise give a key one below that of 0.
    if (value == 0)
        value = 0;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // A larger magnitude must sort lower among negatives, so all their bits are inverted.
    add(position, (bits & kSign) ? ~bits : bits | kSign);
}

std::vector<std::uint32_t> NumberOrder::finish() {
    radixSort(items_);
    std::vector<std::uint32_t> order;
    order.reserve(items_.size() + nulls_.size());
    if (!descending_)
        order.insert(order.end(), nulls_.begin(), nulls_.end());
    for (const Item& item : items_)
        order.push_back(item.position);
    if (descending_)
        order.insert(order.end(), nulls_.begin(), nulls_.end());
    items_.clear();
    nulls_.clear();
    return order;
}

}  // namespace store::mdb
