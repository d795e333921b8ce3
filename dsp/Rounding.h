#pragma once
// Rounding: the one rule for turning times and sizes into whole samples. Halves go away from zero (0.5 -> 1,
// -0.5 -> -1, 2.5 -> 3), never to even, so a size derived from the same time is the same on every build.
// Pure; any thread.

#include <climits>
#include <cmath>

namespace nuvel {

// Nearest whole number, halves away from zero. Infinities and not-a-number come back unchanged.
inline double roundHalfAwayFromZero(double x) noexcept { return std::round(x); }

// The same rule into an int: results beyond the int range are clamped to it, not-a-number gives 0.
inline int roundToInt(double x) noexcept
{
    const double r = std::round(x);
    if (!(r == r)) return 0;
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

}  // namespace nuvel
