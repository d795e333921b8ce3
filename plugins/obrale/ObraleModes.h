#pragma once

// The three clipping modes: pre-filter, extra drive and stage shape of each.

#include <algorithm>
#include <cstdint>

namespace nuvel {

struct ModeRow {
    double blend;       // Drive blend: 1 keeps the band below 720 Hz at unity, 0 drives the band-passed signal
    double lowPassHz;
    double highPassHz;
    double extraDb;
    double hardness;
    double asymmetry;
};

inline constexpr ModeRow kModeTable[3] = {
    {1.0, 7000.0, 20.0, 0.0, 0.35, 0.35},   // Drive
    {0.0, 5000.0, 60.0, 0.0, 0.92, 0.04},   // Distortion
    {0.0, 9000.0, 120.0, 12.0, 0.55, 0.45}, // Fuzz
};

inline const ModeRow& modeRow(int32_t mode) { return kModeTable[std::clamp<int32_t>(mode, 0, 2)]; }

}  // namespace nuvel
