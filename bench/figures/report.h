#pragma once

// The table the figures program prints: one tab-separated line per figure (name, ours, peer,
// ratio, target, met or missed) and a last line counting the targets met.
#include <cstdio>
#include <string>
#include <vector>

namespace benchfigures {

struct Row {
    std::string name;
    std::string ours;
    std::string peer;
    std::string ratio;
    std::string target;
    bool met = false;
};

std::string milliseconds(double seconds);
std::string megabytesPerSecond(double rate);
std::string megabytes(long long kb);
std::string factor(double value);

class Report {
  public:
    explicit Report(std::FILE* out) : out_(out) {}
    // Prints the row at once, so a long run shows its progress.
    void add(Row row);
    // "bench: N of M targets met"
    void finish() const;

  private:
    std::FILE* out_;
    int met_ = 0;
    int total_ = 0;
};

}  // namespace benchfigures
