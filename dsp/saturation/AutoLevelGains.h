#pragma once
// AutoLevelGains: the automatic input level of the drive and tape engines (OBRALE, LUVIAN). While Auto Level is
// on, every 16th sample (the meter's tick 0) the pre-gain aims at bringing the input to the meter's -24 LUFS
// and the post-gain at undoing it afterwards, both gliding with their smoothers:
//
//   x --pre = 10^(-c / 20)--> the effect --post = 10^(c / 20)--> out        c = LoudnessMeter::smoothedDb
//
// Turned off, both glide back to 1 and stop being applied once exactly there. Also the engines' chunking:
// runs of at most 16 samples that end on multiples of 16 of a running sample count, and their block around it.
// Plain value; audio thread.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/core/DenormalGuard.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/saturation/SaturationOutput.h"
#include "dsp/core/Smoother.h"

namespace nuvel {

struct AutoLevelGains {
    Smoother pre, post;

    AutoLevelGains()
    {
        pre.SnapTo(1.0);
        post.SnapTo(1.0);
    }
    // Both aim at 1 (the owner snaps its smoothers).
    void AimAtUnity() noexcept
    {
        pre.SetTarget(1.0);
        post.SetTarget(1.0);
    }
    // Block start: without Auto Level both aim at 1. True while the gains still apply.
    bool BeginBlock(bool isAutoLevel) noexcept
    {
        if (!isAutoLevel) AimAtUnity();
        return isAutoLevel || pre.current != 1.0 || post.current != 1.0;
    }
    // One input frame of n channels (Auto Level on): new targets at the meter's tick, then the meter hears it.
    void Follow(LoudnessMeter& meter, const double* const* in, int frame, int n) noexcept
    {
        if (meter.gainTick == 0) {
            pre.SetTarget(std::pow(10.0, -meter.smoothedDb / 20.0));
            post.SetTarget(std::pow(10.0, meter.smoothedDb / 20.0));
        }
        double samples[2] = {0.0, 0.0};
        for (int ch = 0; ch < std::min(n, 2); ++ch) samples[ch] = in[ch][frame];
        meter.Push(samples, n);
    }
};

// chunk(offset, length) over numFrames, each chunk ending where `counter` (advanced by the chunk itself, one per
// sample) reaches a multiple of 16.
template <class Chunk>
void forEachAlignedChunk(const uint64_t& counter, int numFrames, Chunk&& chunk)
{
    for (int done = 0; done < numFrames;) {
        const int length = std::min(16 - static_cast<int>(counter % 16), numFrames - done);
        chunk(done, length);
        done += length;
    }
}

// One Process call of the drive and tape engines, denormals flushed: Auto Level's block start, then
// chunk(n, offset, length, gainsApply) on counter's grid over the first n (at most 2) channels, the further
// channels copied.
template <class Chunk>
void processAutoLevelBlock(AutoLevelGains& gains, bool isAutoLevel, const uint64_t& counter, const double* const* in,
                           double* const* out, int numChannels, int numFrames, Chunk&& chunk)
{
    const DenormalGuard flushDenormals;
    const int n = std::clamp(numChannels, 0, 2);
    // Applied while Auto Level is on and afterwards until both gains are back at exactly 1.
    const bool gainsApply = gains.BeginBlock(isAutoLevel);
    if (n > 0)
        forEachAlignedChunk(counter, numFrames, [&](int offset, int length) { chunk(n, offset, length, gainsApply); });
    copyExtraChannels(in, out, numChannels, numFrames);
}

}  // namespace nuvel
