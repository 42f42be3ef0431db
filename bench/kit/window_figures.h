#pragma once

// The window's figures on a folder of 30,000 messages: a keystroke in the quick filter, against
// SQLite's LIKE over the same subjects and senders, and a sort of the grid by subject, against
// SQLite's ORDER BY over the same subjects (both in memory).
#include <string>
#include <vector>

namespace benchkit {

struct WindowFigure {
    std::string name;
    std::string ours;
    std::string peer;
    std::string ratio;
    std::string target;
    bool met = false;
};

// The store (one folder, the inbox, of `messages` messages) is written under dir when missing.
std::vector<WindowFigure> windowFigures(const std::string& dir, int messages, bool quick);

}  // namespace benchkit
