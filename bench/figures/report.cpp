/*
 * Turns measured numbers into short texts and writes the figures table. Each add counts its row
 * and flushes it, and finish prints the tally so far, so it belongs after the last add.
 */
#include "report.h"

namespace benchfigures {
namespace {

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

}  // namespace

std::string milliseconds(double seconds) {
    return format("%.3f ms", seconds * 1e3);
}
std::string megabytesPerSecond(double rate) {
    return format("%.0f MB/s", rate);
}
std::string megabytes(long long kb) {
    return format("%.1f MB", static_cast<double>(kb) / 1024.0);
}
std::string factor(double value) {
    // Two decimals would flatten small ratios: 0.0123 prints as 0.012 here, not 0.01.
    return format(value < 0.1 ? "%.2g" : "%.2f", value);
}

void Report::add(Row row) {
    ++total_;
    if (row.met)
        ++met_;
    std::fprintf(out_, "%s\t%s\t%s\t%s\t%s\t%s\n", row.name.c_str(), row.ours.c_str(),
                 row.peer.c_str(), row.ratio.c_str(), row.target.c_str(),
                 row.met ? "met" : "missed");
    std::fflush(out_);
}

void Report::finish() const {
    std::fprintf(out_, "bench: %d of %d targets met\n", met_, total_);
    std::fflush(out_);
}

}  // namespace benchfigures
