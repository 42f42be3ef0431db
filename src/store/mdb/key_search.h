#pragma once

// The first of n ascending keys not below key, found from where a straight line between the
// first and the last key puts it. Keys given out one after the other (DataNo) lie close to that
// line, so steps that double from there until the key is passed, then a halving of what is
// left, touch a few places of memory instead of one per halving of all n.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace store::mdb {

// keyAt(i) gives the i-th key (i < n); keys ascend, equal keys allowed. guessed(i) is told
// the place the line gives before any key there is read (to fetch what lies beside it at once).
template <class KeyAt, class Guessed>
std::size_t lowerBoundNearLine(std::size_t n, std::int64_t key, KeyAt keyAt, Guessed guessed) {
    if (n == 0)
        return 0;
    const std::int64_t first = keyAt(0);
    const std::int64_t last = keyAt(n - 1);
    if (key <= first)
        return 0;
    if (key > last)
        return n;
    const double span = static_cast<double>(last) - static_cast<double>(first);
    const double at = span > 0 ? (static_cast<double>(key) - static_cast<double>(first)) / span *
                                     static_cast<double>(n - 1)
                               : 0.0;
    const auto guess = std::min(n - 1, static_cast<std::size_t>(std::max(0.0, at)));
    guessed(guess);
    // The answer is narrowed to [lo, hi]: keyAt(lo - 1) < key <= keyAt(hi), hi = n meaning past
    // the end.
    std::size_t lo = 0;
    std::size_t hi = 0;
    std::size_t step = 1;
    if (keyAt(guess) < key) {
        lo = guess + 1;
        hi = lo;
        while (hi < n && keyAt(hi) < key) {
            lo = hi + 1;
            hi = std::min(n, hi + step);
            step *= 2;
        }
    } else {
        hi = guess;
        lo = hi;
        while (lo > 0 && keyAt(lo - 1) >= key) {
            hi = lo - 1;
            lo = hi > step ? hi - step : 0;
            step *= 2;
        }
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (keyAt(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <class KeyAt>
std::size_t lowerBoundNearLine(std::size_t n, std::int64_t key, KeyAt keyAt) {
    return lowerBoundNearLine(n, key, keyAt, [](std::size_t) {});
}

}  // namespace store::mdb
