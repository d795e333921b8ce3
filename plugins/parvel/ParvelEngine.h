#pragma once
// ParvelEngine: PARVEL's feed-forward VCA compressor with look-ahead and a peak limiter.
//
//   x --SC HPF (20 ms fade)--> peak | RMS --> static curve (threshold, 1/ratio, soft knee) --> attack / release
//     (or auto release: max of a fast and a slow envelope) --> gr dB
//   x --delay L (2 ms)--> look-ahead fade --> x (make-up - gr) --> mix --> adaptive make-up --> limiter --> In fade
//
// The limiter looks at the undelayed wet signal and holds its deepest need for L + 1 samples, so with the
// look-ahead on it starts lowering the gain before a peak arrives; a peak it has not caught is clamped to the
// ceiling in the same sample. Auto Level moves the threshold by the input's loudness correction, read every
// 16th sample. Settings arrive once per block (SetParams) and glide through 20 ms smoothers (time constants
// too); look-ahead and In fade over 30 ms. The look-ahead length (96 at 48 kHz) is the latency while the
// look-ahead is on and Track off.
//
// Up to eight channels are processed, further ones copied. A non-finite input sample is processed as 0 on
// every path, the dry one included. Prepare allocates (limiter window, mono scratch); Process never allocates,
// locks or touches files; denormals are flushed for each Process call.

#include <cstdint>

#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/MeterFeed.h"
#include "dsp/core/MonoScratch.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/filters/SidechainFilter.h"
#include "dsp/core/SlidingMax.h"
#include "dsp/core/Smoother.h"

namespace nuvel {

struct ParvelSettings {
    double thresholdDb = -20.0;      // -60..0
    double ratio = 4.0;              // 1..100; 100 is infinite
    double kneeDb = 6.0;             // 0..24
    double attackMs = 10.0;          // 0.1..300
    double releaseMs = 200.0;        // 10..3000
    bool autoRelease = false;
    double makeupDb = 0.0;           // -12..24
    bool autoMakeup = false;
    int32_t detector = 1;            // 0 peak, anything else RMS
    double rmsWindowMs = 10.0;       // 1..50
    int32_t scHpf = 0;               // 0 off, 1 60 Hz, 2 120 Hz, 3 250 Hz; anything else off
    double mix = 1.0;                // 0..1
    bool lookahead = false;
    bool effectIn = true;
    bool track = false;
    bool adaptiveMakeup = false;
    double adaptiveTimeMs = 300.0;   // 50..5000
    double longerRmsMs = 0.0;        // 0..450, added to rmsWindowMs
    double widerKneeDb = 0.0;        // 0..48, added to kneeDb
    bool limiter = false;
    double ceilingDb = -0.5;         // -30..0
    double limiterReleaseMs = 50.0;  // 1..1000
    double levelOffsetDb = 0.0;      // -24..24
    bool autoLevel = false;
};

// The Ratio parameter's value as the engine takes it: from 99.995 up it is the infinite ratio, 100.
inline double parvelRatioFromParameter(double value) noexcept { return value >= 99.995 ? 100.0 : value; }

// Gain reduction in dB (>= 0) of the static curve at overDb above the threshold, with inverseRatio 1/R (0
// infinite) and the knee width kneeDb.
double parvelCurveReductionDb(double overDb, double inverseRatio, double kneeDb) noexcept;

class ParvelEngine {
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kDelaySize = 512;
    static constexpr int kRun = 64;  // samples a span takes stage by stage

    // Defaults, prepared for 48000.
    ParvelEngine();

    // Rate (not above 0: 48000); maxFrames sizes the mono scratch. Ends with SetParams and Reset. Allocates.
    void Prepare(double sampleRate, int maxFrames);
    // Clamps and applies the settings. Audio thread.
    void SetParams(const ParvelSettings& settings) noexcept;
    // Full clear; smoothers and fades at their targets.
    void Reset() noexcept;
    // Smoothers and fades at their targets, side-chain fades ended; signal states kept (transport start).
    void SoftReset() noexcept;
    // Up to eight channels; further ones copied when the buffers differ. In place allowed.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;
    // One input as two identical channels into out[0] and out[1]; any length (cut into scratch-sized pieces).
    void ProcessMono(const double* in, double* const* out, int numFrames) noexcept;

    int LookaheadSamples() const noexcept { return mLookahead; }
    int LimiterWindowSamples() const noexcept { return mLimiterWindow.Window(); }
    const ParvelSettings& Settings() const noexcept { return mSettings; }
    MeterFeed& Meters() noexcept { return mMeters; }

private:
    enum SmootherIndex {
        kThreshold, kInverseRatio, kKnee, kMakeup, kMix, kAttack, kRelease, kFastRelease, kSlowAttack, kRms,
        kAdaptiveOn, kLimiterOn, kCeiling, kNumSmoothers
    };

    void UpdateLevelOffset() noexcept;
    void ProcessSpan(const double* const* in, double* const* out, int n, int numFrames) noexcept;

    double mSampleRate = 48000.0;
    int mLookahead = 96;
    ParvelSettings mSettings;
    bool mNeedsTimes = true;  // the time coefficients are recomputed at the next SetParams

    Smoother mSmoothers[kNumSmoothers];
    SidechainFilter mSidechain[kMaxChannels];

    LoudnessMeter mLoudness;
    double mCorrectionDb = 0.0;

    double mRmsState = 0.0;
    double mFastDb = 0.0, mSlowDb = 0.0, mLastReductionDb = 0.0;
    bool mWasAutoRelease = false;

    double mAdaptiveIn = 0.0, mAdaptiveOut = 0.0, mAdaptiveGain = 1.0;
    double mAdaptiveCoefficient = 0.0, mAdaptiveFloor = 1e-16;

    SlidingMax mLimiterWindow;
    double mLimiterGain = 1.0, mLimiterAttack = 0.0, mLimiterRelease = 0.0;

    double mDelay[kMaxChannels][kDelaySize] = {};
    int32_t mDelayPos[kMaxChannels] = {};

    PathSwitch mLookaheadRamp, mBypassRamp;
    MonoScratch mMono;
    MeterFeed mMeters;
};

}  // namespace nuvel
