#pragma once
// SaturationOutput: the last steps the drive and tape engines (OBRALE, LUVIAN) share after their two paths.
//
//   full path (81) --mix against the raw input delayed 81--+
//                                                          +--Track fade--> --In fade to the dry of the path
//   low-latency path (10) --mix against the raw delayed 10-+                   heard (81, 10 or between)--> out
//
// A dry term of weight 0 is left out, so a non-finite input is heard only where the dry is; results below
// 1e-30 become 0. Plus the copy of channels beyond the two an engine processes. Pure; audio thread.

#include <algorithm>
#include <cmath>

namespace nuvel {

// full and low: the wet of each path; raw81 and raw10: the input as received, delayed like each path; mix,
// track and bypass: the dry/wet share and the two fade weights, 0..1.
inline double mixTrackBypass(double full, double low, double raw81, double raw10, double mix, double track,
                             double bypass) noexcept
{
    const double dryShare = 1.0 - mix;
    double p = dryShare > 0.0 ? dryShare * raw81 + mix * full : mix * full;
    const double q = dryShare > 0.0 ? dryShare * raw10 + mix * low : mix * low;
    double dry = raw81;
    if (track > 0.0) {
        p = track >= 1.0 ? q : (1.0 - track) * p + track * q;
        dry = track >= 1.0 ? raw10 : (1.0 - track) * raw81 + track * raw10;
    }
    if (bypass > 0.0) p = bypass >= 1.0 ? dry : (1.0 - bypass) * p + bypass * dry;
    return std::fabs(p) < 1e-30 ? 0.0 : p;
}

// Channels from the third on, copied from input to output (when the buffers differ).
inline void copyExtraChannels(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    for (int ch = 2; ch < numChannels; ++ch)
        if (in[ch] != out[ch]) std::copy(in[ch], in[ch] + std::max(0, numFrames), out[ch]);
}

}  // namespace nuvel
