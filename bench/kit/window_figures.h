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
// The figures of the display pane (paneFigures) follow.
std::vector<WindowFigure> windowFigures(const std::string& dir, int messages, bool quick);

// The display pane on a store of its own (written under dir when missing): one message move in
// the window, list to painted pane, between texts of 4 KB and between texts of 1 MB (median of
// the moves, beside a bare QPlainTextEdit given the same text and painted), and the longest the
// window's own thread is kept from its events (a 10 ms timer's largest gap) while a memo of
// 16 MiB is shown, worked with and left again: one of many lines, and one whose body is a single
// line.
std::vector<WindowFigure> paneFigures(const std::string& dir, bool quick);

// For a profiler: `moves` moves between texts of the given size class ("4k", "1m", or "16m" and
// "16m_line" for the longest gap). Median seconds of a move.
double paneMoveSeconds(const std::string& dir, const std::string& size, int moves);

}  // namespace benchkit
