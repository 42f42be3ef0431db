#pragma once

// Helpers of the View menu's font commands.
namespace display {

inline constexpr int kMinFontPoints = 1;
inline constexpr int kMaxFontPoints = 400;

// The font size after a step of delta points from points, kept within kMinFontPoints and
// kMaxFontPoints: a decrease at 1 point and an increase at 400 points leave the size as it is.
int nextFontSize(int points, int delta);

}  // namespace display
