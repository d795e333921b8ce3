#pragma once

// Auto gain: the one compensation gain in dB that keeps the loudness about the same while the equaliser
// curve changes. The analog responses of the audible bands are summed per chain (L, R, Mid, Side) at 64
// log-spaced frequencies from 20 Hz to min(0.45 fs, 20 kHz); the four L/R x Mid/Side combinations are
// averaged in power over those points, and the result is the inverse of that average:
//
//   gain = -10 log10( (1/64) sum_i (1/4) sum_{x in L,R} sum_{y in M,S} 10^((g_x(f_i) + g_y(f_i)) / 10) )
//
// 0 dB when no band is audible. 64 x 24 analog responses; the engine calls it only when settings change.
// Pure; any thread; no allocation.

#include "dsp/eq/EqSettings.h"

namespace nuvel {

// Auto gain in dB for the settings at sample rate fs (0 or less counts as 48000).
double computeAutoGain(const EqSettings& settings, double fs) noexcept;

}  // namespace nuvel
