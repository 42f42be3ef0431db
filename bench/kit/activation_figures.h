#pragma once

// The viewer's own window on a benchmark store: the time from TForm1's creation to the newest
// message of the inbox shown, and the work of the memory figure. Need a QApplication.
#include <cstddef>
#include <cstdint>
#include <string>

#include "timing.h"

namespace benchkit {

// Sets WINEPREFIX to prefixDir, then per run creates a TForm1, shows it and processes events until
// its activation has shown the inbox with the message expectedDataNo current and a text in the
// display pane. Median seconds. Throws std::runtime_error naming what the window showed instead
// (an error box, another message) or when it takes longer than a minute.
double activationSeconds(const std::string& prefixDir, std::int64_t expectedDataNo,
                         const Plan& plan);

// One message move in the window: after activation, the message list moves to a row and the
// display pane is painted (offscreen, a synchronous repaint) with its text; every moves-th row
// of the inbox list in turn. Median seconds of the move and the paint together; *typicalBytes
// gets the median text size when given.
double windowMoveSeconds(const std::string& prefixDir, int moves,
                         std::size_t* typicalBytes = nullptr);

// Activates a TForm1 on prefixDir, then makes every folder current in turn, each reloading the
// lists and loading its newest text. Returns the number of folders visited.
int activateAndVisitFolders(const std::string& prefixDir);

// The peak resident memory in kB of a child process `exe --rss-child prefixDir` (which runs
// activateAndVisitFolders and prints its VmHWM).
long long childPeakKb(const std::string& exe, const std::string& prefixDir);

}  // namespace benchkit
