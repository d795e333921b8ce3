#pragma once
// MakeupLevels: the level arithmetic the saturation engines' make-up predictions and transfer curves share:
// the -18 dBFS reference RMS they predict for, ratios in dB with a floor, and their residual trim tables of
// eleven points over the drive range. Pure; any thread.

#include <algorithm>
#include <cmath>

namespace nuvel {

// -18 dBFS RMS: the reference input of the make-up predictions.
inline constexpr double kMakeupReferenceRms = 0.12589254117941673;

// 20 log10(ratio); -240 at or below 1e-12 (silence, or a level the curve cannot reach).
inline double ratioToDb(double ratio) noexcept { return ratio > 1e-12 ? 20.0 * std::log10(ratio) : -240.0; }

// A trim row of eleven values at positions 0..10, linear between them; the position is clamped (not a
// number: 0).
inline double trimAt(const double (&row)[11], double position) noexcept
{
    const double t = position > 0.0 ? std::min(position, 10.0) : 0.0;
    const int i = std::min(static_cast<int>(std::floor(t)), 9);
    return row[i] + (row[i + 1] - row[i]) * (t - i);
}

}  // namespace nuvel
