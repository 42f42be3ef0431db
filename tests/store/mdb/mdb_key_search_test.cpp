// The search from a straight line's guess gives std::lower_bound's answer for every key on
// every kind of ascending keys: even steps, runs of one key, gaps, keys bunched at either end
// (where the guess is far off) and the ends of the 64-bit range (where the line overflows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "store/mdb/key_search.h"

namespace {

using Keys = std::vector<std::int64_t>;

struct KeysCase {
    std::string name;
    Keys keys;
};

std::vector<KeysCase> cases() {
    std::mt19937_64 random(20261220);
    std::vector<KeysCase> out;
    out.push_back({"empty", {}});
    out.push_back({"one", {7}});
    out.push_back({"all equal", Keys(600, 42)});
    Keys even;
    for (std::int64_t i = 1; i <= 1000; ++i)
        even.push_back(i);
    out.push_back({"even", even});
    Keys runs;
    for (std::int64_t i = 0; i < 300; ++i)
        runs.insert(runs.end(), static_cast<std::size_t>(1 + i % 5), i * 3 - 100);
    out.push_back({"runs", runs});
    Keys bunchedLow(900, 1);
    bunchedLow.push_back(1'000'000);
    out.push_back({"bunched low", bunchedLow});
    Keys bunchedHigh{-1'000'000};
    bunchedHigh.insert(bunchedHigh.end(), 900, 5);
    out.push_back({"bunched high", bunchedHigh});
    Keys cubes;
    for (std::int64_t i = 0; i < 700; ++i)
        cubes.push_back(i * i * i);
    out.push_back({"cubes", cubes});
    out.push_back({"range ends",
                   {std::numeric_limits<std::int64_t>::min(), -1, 0, 1,
                    std::numeric_limits<std::int64_t>::max()}});
    Keys scattered(2000);
    for (auto& k : scattered)
        k = static_cast<std::int64_t>(random() % 5000) - 2500;
    std::sort(scattered.begin(), scattered.end());
    out.push_back({"scattered", scattered});
    return out;
}

TEST(KeySearch, GivesLowerBoundForEveryKey) {
    for (const KeysCase& c : cases()) {
        // Every key held, its neighbours, and keys beyond both ends.
        Keys probes{std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), -3, 0, 3};
        for (std::int64_t k : c.keys)
            for (std::int64_t d : {-1, 0, 1})
                if (!((d < 0 && k == std::numeric_limits<std::int64_t>::min()) ||
                      (d > 0 && k == std::numeric_limits<std::int64_t>::max())))
                    probes.push_back(k + d);
        for (std::int64_t key : probes) {
            const auto want = static_cast<std::size_t>(
                std::lower_bound(c.keys.begin(), c.keys.end(), key) - c.keys.begin());
            const std::size_t got = store::mdb::lowerBoundNearLine(
                c.keys.size(), key, [&](std::size_t i) { return c.keys.at(i); });
            ASSERT_EQ(got, want) << c.name << ", key " << key;
        }
    }
}

}  // namespace
