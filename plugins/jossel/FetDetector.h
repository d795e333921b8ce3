#pragma once
// FetDetector: the side chain of the FET compressor, at twice the host rate. The driven input is up-sampled by
// a small polyphase IIR half-band, high-passed (optional), DC-blocked and measured by a quadrature envelope; the
// largest level over the linked channels is held for 2 ms and turned into a gain by a feedback-style gain
// computer whose attack and release are solved implicitly in the same sample.
//
//   d --IIR 2x--> s0, s1 --side-chain HPF (20 ms fades)--> s' --DC 5 Hz--> AllpassNetwork --> e = 1.0001 |a, b|
//     level = max over channels of max(|s'|, e) --2 ms running max--> L dB --threshold ("All": falls above its
//     pivot)--> gain computer (attack shortened by big overshoots, release lengthened by heavy program)
//     --> GR dB --> 10^(-GR/20) --two one-poles (16 kHz)--> gains of the two sub-samples
//
// Times in seconds, levels in dB. Prepare allocates nothing once the running maximum is sized (construction).
// Audio thread for everything but construction.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/dynamics/FeedbackCurve.h"
#include "dsp/filters/AllpassNetwork.h"
#include "dsp/filters/SidechainFilter.h"
#include "dsp/core/SlidingMax.h"

namespace nuvel {

struct FetRatioSetting {
    double thresholdDb = -18.0;
    double ratio = 4.0;
    double kneeDb = 6.0;
    double pivotDb = 0.0;     // level around which the "All" threshold starts to fall (+-2 dB soft)
    double pivotSlope = 0.0;  // dB of threshold per dB of level above the pivot; 0: fixed
    double timeScale = 1.0;   // on attack and release
    double colourDrive = 1.0;
};

// 0 "4:1", 1 "8:1", 2 "12:1", 3 "20:1", 4 "All"; any other index gives 4:1.
FetRatioSetting ratioSetting(int index) noexcept;

// Knob tables, positions 1 to 7 (7 the fastest).
inline constexpr double ATTACK_US[7] = {800.0, 480.0, 260.0, 130.0, 70.0, 38.0, 20.0};
inline constexpr double RELEASE_MS[7] = {1100.0, 700.0, 420.0, 250.0, 140.0, 85.0, 50.0};

// Geometric interpolation between the table's two neighbouring positions; the knob is clamped to 1..7.
double taper(const double* table, double knob) noexcept;
double attackSeconds(double knob) noexcept;
double releaseSeconds(double knob) noexcept;

// The threshold in dB at a level: fixed, or falling by pivotSlope per dB above the pivot.
inline double fetThresholdDb(const FetRatioSetting& s, double levelDb) noexcept
{
    double thr = s.thresholdDb;
    if (s.pivotSlope > 0.0) {
        const double v = levelDb - s.pivotDb;
        const double q = v <= -2.0 ? 0.0 : (v >= 2.0 ? v : (v + 2.0) * (v + 2.0) / 8.0);
        thr -= s.pivotSlope * q;
    }
    return thr;
}

// Factor on the attack time for an overshoot: 1 up to 24 dB, then shorter, never below 0.5.
inline double fetAttackFactor(double overshootDb) noexcept
{
    if (!(overshootDb > 24.0)) return 1.0;
    return std::max(0.5, 1.0 / ((overshootDb - 24.0) / 20.0 + 1.0));
}

struct FetGainStep {
    double reductionDb;  // the new state, 0..60
    double staticDb;     // the static reduction the step aimed at
};
// One implicit step from the previous reduction stateDb: r = c stateDb + (1 - c) S(L - r - thr), S the feedback
// curve (FeedbackCurve.h), c the attack coefficient when more reduction is wanted, else the release one. Pure.
inline FetGainStep fetGainComputer(double levelDb, double thresholdDb, double ratio, double kneeDb,
                                   double attackCoefficient, double releaseCoefficient, double stateDb) noexcept
{
    const double e = stateDb;
    const double wanted = feedbackCurveDb(levelDb - e - thresholdDb, kneeDb, ratio);
    const double c = wanted > e ? attackCoefficient : releaseCoefficient;
    double r = e;
    double lo = std::min(e, wanted), hi = std::max(e, wanted);
    for (int step = 0; step < 8; ++step) {
        const double f = r - c * e - (1.0 - c) * feedbackCurveDb(levelDb - r - thresholdDb, kneeDb, ratio);
        if (std::fabs(f) < 1e-10) break;
        if (f > 0.0)
            hi = r;
        else
            lo = r;
        r -= f / (1.0 + (1.0 - c) * feedbackCurveSlope(levelDb - r - thresholdDb, kneeDb, ratio));
        if (!(r > lo && r < hi)) r = 0.5 * (lo + hi);
    }
    return {r < 0.0 ? 0.0 : std::min(60.0, r), wanted};
}

struct FetDetectorChannel {
    double upCoefficients[4] = {};
    double upInput[4] = {};
    double upOutput[4] = {};
    SidechainFilter sidechain;
    double dcInput = 0.0;
    double dcOutput = 0.0;
};

struct FetGains {
    double first = 1.0;   // the earlier sub-sample
    double second = 1.0;
};

class FetDetector {
public:
    static constexpr int kMaxWindow = 2048;

    // Sizes the running maximum (allocates), designs the up-samplers, prepares for 96 kHz.
    FetDetector();

    // Rate-dependent coefficients for the detector's rate (twice the host rate), the networks' designs, the
    // side-chain filter without fade; then Reset. No allocation.
    void Prepare(double detectorRate) noexcept;
    // Choice 0 off, 1 60 Hz, 2 120 Hz; with crossfade the change fades over 20 ms.
    void SetSidechainFilter(int choice, bool crossfade) noexcept;
    void EndCrossfades() noexcept;
    // Every state cleared; gains back at 1; cached times and level recomputed at the next sample.
    void Reset() noexcept;
    // Channel 1's record becomes a copy of channel 0's (the mono shortcut ends).
    void CopyChannelZeroToOne() noexcept;

    // One host sample of 1 or 2 channels' driven input; the gains of its two sub-samples.
    FetGains Process(const FetRatioSetting& setting, const double* driven, int numChannels, double attackSeconds,
                     double releaseSeconds) noexcept;
    // The forms Process chooses between, bit-identical to each other: the plain one (the reference) and the AVX
    // one, only where hasAvx() (dsp/core/CpuFeatures.h).
    FetGains ProcessPlain(const FetRatioSetting& setting, const double* driven, int numChannels, double attackSeconds,
                          double releaseSeconds) noexcept;
    FetGains ProcessAvx(const FetRatioSetting& setting, const double* driven, int numChannels, double attackSeconds,
                        double releaseSeconds) noexcept;
    // n host samples at once (driven[c][i], settings and times per sample): the gains of each sample's two
    // sub-samples into first and second, and the reduction its last sub-sample delivered into reductionDb; to
    // the bit what n calls of Process give. The forms as Process's.
    void ProcessRun(const FetRatioSetting* settings, const double* const* driven, int numChannels,
                    const double* attackSeconds, const double* releaseSeconds, int n, double* first, double* second,
                    double* reductionDb) noexcept;
    void ProcessRunPlain(const FetRatioSetting* settings, const double* const* driven, int numChannels,
                         const double* attackSeconds, const double* releaseSeconds, int n, double* first,
                         double* second, double* reductionDb) noexcept;
    void ProcessRunAvx(const FetRatioSetting* settings, const double* const* driven, int numChannels,
                       const double* attackSeconds, const double* releaseSeconds, int n, double* first,
                       double* second, double* reductionDb) noexcept;
    // The reduction delivered by the last sub-sample, dB.
    double GainReductionDb() const noexcept { return mDeliveredDb; }

private:
    static constexpr int kMaxRun = 64;
    void Step(const FetRatioSetting& setting, const double* driven, int numChannels, double attackSeconds,
              double releaseSeconds, double* deliveredDb) noexcept;
    void Smooth(double* deliveredDb, int count) noexcept;
    FetGains Run(const FetRatioSetting& setting, const double* driven, int numChannels, double attackSeconds,
                 double releaseSeconds) noexcept;
    void RunMany(const FetRatioSetting* settings, const double* const* driven, int numChannels,
                 const double* attackSeconds, const double* releaseSeconds, int n, double* first, double* second,
                 double* reductionDb) noexcept;

    double mRate = 96000.0;
    FetDetectorChannel mChannels[2];
    AllpassNetworkLanes<2> mNetwork;  // one lane a channel: both channels' sections step together
    int mSidechainChoice = 0;
    SlidingMax mPeak;

    double mStateDb = 0.0;
    double mStaticDb = 0.0;
    double mDeliveredDb = 0.0;
    double mProgram = 0.0;
    double mSmooth1 = 1.0, mSmooth2 = 1.0;
    double mGainSmoothing = 0.0;
    double mProgramRise = 0.0, mProgramDecay = 0.0;
    double mDcCoefficient = 0.0;
    double mLastAttack = -1.0, mAttackCoefficient = 0.0;
    double mLastRelease = -1.0, mReleaseCoefficient = 0.0;
    double mLastPeak = -1.0, mLevelDb = -240.0;
};

}  // namespace nuvel
