#pragma once
// WetPeakGuard: the last stage of the chorus and the doubler. It mixes one stereo frame of the dry input and the
// finished wet signal, and does two jobs at once:
//
// - Peaks: the wet part (never the dry part) is scaled down so that the output stays at or under the dry
//   input's held peak (held 3 s, then falling with 3 s). With look-ahead (about 3 ms) the gain that each
//   frame needs is solved before the frame is heard, held over the look-ahead plus 25 ms and smoothed by three
//   running box averages, so it is down before the peak arrives; it returns with 60 ms. Without look-ahead
//   (Track) the ceiling is 2 dB lower and the gain falls with 0.5 ms.
// - Loudness: a slow gain matches the K-weighted, gated loudness (100 ms blocks) of the output to that of the
//   dry input, within about -6..+6 dB; the output factor it gives never exceeds 1.
//
//   dry, wet --solve the wet gain v under the held dry peak--> sliding minimum --> 3 boxes --> release --> g
//   dry, wet, aux --delay L--> out = f (d dry' + g wet'), f = min(1, outLevel x match gain)
//   dry', outLevel' x (d dry' + g wet') --K-weighting--> block powers --gates--> match gain
//
// Each engine owns two guards, one with and one without look-ahead, and runs both on every frame so that it
// can crossfade between them; a guard's state stays current while the other is heard. The constructor
// allocates the rings and the minimum queue for the largest look-ahead (2046 samples; about 460 KB); nothing
// allocates afterwards. Non-finite samples count as 0. Audio thread; no locks.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/SlidingMax.h"

namespace nuvel {

class WetPeakGuard {
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kMaxLookAhead = 2046;

    // A 48 kHz guard with look-ahead; the owner prepares it before use. Allocates.
    WetPeakGuard();
    WetPeakGuard(const WetPeakGuard&) = delete;
    WetPeakGuard& operator=(const WetPeakGuard&) = delete;

    // Rates, lengths and the K-weighting for the rate (not positive or not finite: 48000), the look-ahead (0
    // when hasLookAhead is false), then Reset. No allocation.
    void Prepare(double sampleRate, bool hasLookAhead) noexcept;
    // Gains to 1, powers, holds, filters and rings to 0 (the delayed gains and box histories to 1).
    void Reset() noexcept;

    // One sample frame of numChannels (clamped to 1..2) values in dry, wet and out: out[c] = f x (d x dry'[c] +
    // g x wet'[c]), the primes delayed by the look-ahead, d and f the dry gain and output factor delayed alike,
    // g the guard's gain. auxIn (may be null) travels through the same delay and comes out in auxOut; dryOut
    // (may be null) receives the delayed dry signal. Without look-ahead nothing is delayed (auxOut is written
    // only when auxIn is given).
    void Process(int numChannels, const double* dry, double dryGain, const double* wet, double outLevel, double* out,
                 const double* auxIn, double* dryOut, double* auxOut) noexcept;

    // round(0.003 x rate) clamped to 2..2046 (a rate that is not positive or not finite counts as 48000).
    static int LookAheadSamples(double sampleRate) noexcept;
    // The largest g in 0..1 that keeps outFactor x (dryGain x dry[c] + g x wet[c]) at or under the ceiling in
    // magnitude on every channel; a channel whose wet part points against its dry part sets no bound there.
    static double solveWetGain(int numChannels, double ceiling, const double* dry, double dryGain, const double* wet,
                               double outFactor) noexcept;

    int LookAhead() const noexcept { return mLookAhead; }

private:
    static constexpr int kRingLength = 2048;
    static constexpr int kRingMask = kRingLength - 1;
    static constexpr int kQueueLength = 16384;
    static constexpr int kRecountInterval = 4096;

    void LookAheadGain(double v) noexcept;
    void HeldGain(double v) noexcept;
    void EndBlock() noexcept;
    void RecountBoxes() noexcept;

    double mSampleRate = 48000.0;
    double mLongTermRate = 0.0;
    double mGatedRate = 0.0;
    double mMatchRate = 0.0;
    double mUnityRate = 0.0;
    double mPeakRelease = 0.0;
    double mGainRelease = 0.0;
    double mGainAttack = 0.0;
    std::int32_t mBlockLength = 4800;
    std::int32_t mPeakHoldLength = 144000;
    std::int32_t mGainHoldLength = 1200;
    std::int32_t mLookAhead = 144;
    std::array<std::int32_t, 3> mBoxLength{73, 73, 1};

    // Loudness: block sums of the squared K-weighted samples, long-term and gated powers (0: none counted).
    double mDryLongTerm = 0.0, mOutLongTerm = 0.0;
    double mDryGated = 0.0, mOutGated = 0.0;
    double mDrySum = 0.0, mOutSum = 0.0;
    std::int32_t mBlockCount = 0;
    double mMatchGain = 1.0;
    double mMatchTarget = 1.0;  // from the gated powers, once both are counted
    std::array<std::array<LoudnessMeter::Section, 2>, kMaxChannels> mDryWeighting{};
    std::array<std::array<LoudnessMeter::Section, 2>, kMaxChannels> mOutWeighting{};

    // Peaks.
    double mHeldPeak = 0.0;
    std::int32_t mPeakHoldCount = 0;
    double mReleasedGain = 1.0;  // with look-ahead
    double mSmoothedGain = 1.0;  // without
    double mHeldMinimum = 1.0;   // without
    std::int32_t mGainHoldCount = 0;
    double mGain = 1.0;          // this frame's g
    SlidingMax mMinimum;         // of the negated solved gains
    std::array<double, 3> mBoxSum{};
    std::int32_t mSinceRecount = 0;

    // Rings of kRingLength, carved from one allocation: dry, wet and auxiliary per channel, the dry gain,
    // output factor and output level, and the three box histories.
    std::vector<double> mStorage;
    std::array<double*, kMaxChannels> mDryRing{};
    std::array<double*, kMaxChannels> mWetRing{};
    std::array<double*, kMaxChannels> mAuxRing{};
    double* mDryGainRing = nullptr;
    double* mOutFactorRing = nullptr;
    double* mOutLevelRing = nullptr;
    std::array<double*, 3> mBoxHistory{};
    std::int32_t mPosition = 0;
};

}  // namespace nuvel
