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
// Each engine owns two guards, one with and one without look-ahead, and crossfades between them. While its
// crossfade moves both run; once one alone is heard the other only follows (Follow: the look-ahead's delay
// rings move, nothing else) and is woken from the heard one (Wake) when the crossfade starts back. The constructor
// allocates the rings and the minimum queue for the largest look-ahead (2046 samples; about 460 KB); nothing
// allocates afterwards. Non-finite samples count as 0. Audio thread; no locks.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/PathSwitch.h"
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

    // Instead of Process while the owner's other guard alone is heard: only the delay rings move (a guard without
    // look-ahead does nothing), so that Wake can have the guard heard at once with the right delay.
    void Follow(int numChannels, const double* dry, double dryGain, const double* wet, double outLevel,
                const double* auxIn) noexcept;
    // Before the first Process after following: the held ceiling, the loudness state and the wet gain of heard
    // (the guard heard meanwhile, fed the same dry input), the gain path at rest at that gain. Nothing when the
    // guard was not following.
    void Wake(const WetPeakGuard& heard) noexcept;
    bool IsFollowing() const noexcept { return mFollowing; }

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
    // The gain path at rest at gain: every stage holding it, nothing held beyond it.
    void SetGainPath(double gain) noexcept;
    // The sanitised frame (non-finite samples 0, channels beyond n 0) into the delay rings at the write position.
    void StoreFrame(const double* dry, const double* wet, const double* aux, double dryGain, double outFactor,
                    double outLevel) noexcept;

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
    std::array<double, 3> mBoxScale{1.0 / 73, 1.0 / 73, 1.0};  // 1 / mBoxLength

    // What a woken guard takes over from its partner: the held ceiling and the loudness measure.
    struct Levels {
        double heldPeak = 0.0;
        std::int32_t peakHoldCount = 0;
        // Block sums of the squared K-weighted samples, long-term and gated powers (0: none counted).
        double dryLongTerm = 0.0, outLongTerm = 0.0;
        double dryGated = 0.0, outGated = 0.0;
        double drySum = 0.0, outSum = 0.0;
        std::int32_t blockCount = 0;
        double matchGain = 1.0;
        double matchTarget = 1.0;  // from the gated powers, once both are counted
        std::array<std::array<LoudnessMeter::Section, 2>, kMaxChannels> dryWeighting{};
        std::array<std::array<LoudnessMeter::Section, 2>, kMaxChannels> outWeighting{};
    };
    Levels mLevels;

    // Peaks.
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
    bool mFollowing = false;
};

// One frame of an engine's pair: ahead (with look-ahead) is heard at the track switch's 0, direct (without) at 1,
// both fed the same frame; track is read before its Advance for the frame. A guard the switch keeps unheard this
// frame follows, leaving its outputs alone; one heard again is first woken from the other.
void ProcessGuardPair(WetPeakGuard& ahead, WetPeakGuard& direct, const PathSwitch& track, int numChannels,
                      const double* dry, double dryGain, const double* wet, double outLevel, const double* auxIn,
                      double* aheadOut, double* dryOut, double* auxOut, double* directOut) noexcept;

}  // namespace nuvel
