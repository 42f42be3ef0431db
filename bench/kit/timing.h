#pragma once

// Medians of repeated runs, each timed with the steady clock after warm-up runs.
#include <algorithm>
#include <chrono>
#include <vector>

namespace benchkit {

// How often a figure is measured: warm-up runs (not counted), then runs (their median counts).
struct Plan {
    int warmups = 1;
    int runs = 5;
};

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median time of one call of run(k), k counting all calls from 0, in seconds.
template <typename F>
double medianSeconds(const Plan& plan, F&& run) {
    std::vector<double> times;
    int k = 0;
    for (int i = 0; i < plan.warmups; ++i)
        run(k++);
    for (int i = 0; i < plan.runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run(k++);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return median(std::move(times));
}

// The median of the seconds each call of once() returns, for a figure that times only part of
// its call (after its setup, before its closing).
template <typename F>
double medianOfTimed(const Plan& plan, F&& once) {
    std::vector<double> times;
    for (int i = 0; i < plan.warmups; ++i)
        once();
    for (int i = 0; i < plan.runs; ++i)
        times.push_back(once());
    return median(std::move(times));
}

}  // namespace benchkit
