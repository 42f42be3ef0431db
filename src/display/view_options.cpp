// Font size steps; see view_options.h.
#include "display/view_options.h"

#include <algorithm>

namespace display {

int nextFontSize(int points, int delta) {
    // Summed in 64 bits so that no pair of ints overflows before the clamp.
    const long long next = static_cast<long long>(points) + delta;
    return static_cast<int>(std::clamp<long long>(next, kMinFontPoints, kMaxFontPoints));
}

}  // namespace display
