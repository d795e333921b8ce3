#pragma once
// Rounding: the one rule for turning times and sizes into whole samples. Halves go away from zero (0.5 -> 1,
// -0.5 -> -1, 2.5 -> 3), never to even, so a size derived from the same time is the same on every build.
// Pure; any thread.

#include <climits>
#include <cmath>

namespace nuvel {

// Nearest whole number, halves away from zero. Infinities and not-a-number come back unchanged. Written out
// rather than std::round: the Windows runtime's round adds 0.5 and floors, which takes 0.49999999999999994 to 1.
// x - trunc(x) is exact, so the comparison with 0.5 is too.
inline double roundHalfAwayFromZero(double x) noexcept
{
    const double whole = std::trunc(x);
    return std::fabs(x - whole) >= 0.5 ? whole + std::copysign(1.0, x) : whole;
}

// The same rule into an int: results beyond the int range are clamped to it, not-a-number gives 0.
inline int roundToInt(double x) noexcept
{
    const double r = roundHalfAwayFromZero(x);
    if (!(r == r)) return 0;
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

}  // namespace nuvel
