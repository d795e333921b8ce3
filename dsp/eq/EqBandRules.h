#pragma once

// Band-level rules shared by every user of an equaliser band: the effective shape a band is designed with
// (global Scale, the macro flag and Proportional Q applied), the processing chains a band acts on, and
// whether it is audible at all. Pure functions; any thread; no allocation.

#include <cstdint>

#include "dsp/filters/BandDesign.h"
#include "dsp/eq/EqSettings.h"

namespace nuvel {

// Chain bits: bit 0 the left chain (the whole signal for a stereo band), 1 right, 2 mid, 3 side.
inline constexpr std::int32_t kChainLeft = 1;
inline constexpr std::int32_t kChainRight = 2;
inline constexpr std::int32_t kChainMid = 4;
inline constexpr std::int32_t kChainSide = 8;
inline constexpr int kNumChains = 4;

// Bell, Low Shelf, High Shelf, Tilt and Band Pass carry a gain.
constexpr bool isGainType(std::int32_t type) noexcept
{
    return (type >= kBandBell && type <= kBandTilt) || type == kBandBandPass;
}
// Bell, Low Shelf, High Shelf and Tilt take Proportional Q, can be dynamic and are silent at exactly 0 dB.
constexpr bool isLevelType(std::int32_t type) noexcept
{
    return type >= kBandBell && type <= kBandTilt;
}

// The shape a band is designed with. scale is the global Scale (1 = 100 %, ignored by macro bands);
// extraDb is added to the gain before it is clamped to +-60 dB (callers pass 0 unless they add a dynamic
// gain). Proportional Q: at 12 dB the Q is as set, every 40 dB more multiplies it by ten, within [0.1, 40].
BandShape effectiveBandShape(const EqBandSettings& band, double scale, double extraDb) noexcept;

// Stereo 3, Left 1, Right 2, Mid 4, Side 8; anything else 0.
std::int32_t chainBits(std::int32_t channel) noexcept;

// On, not bypassed, and not a level type at exactly 0 dB in its effective shape.
bool isAudibleBand(const EqBandSettings& band, const BandShape& shape) noexcept;

// OR of the chain bits of every audible band (Scale of the settings, no extra gain); 0 when none is.
std::int32_t chainMask(const EqSettings& settings) noexcept;

}  // namespace nuvel
