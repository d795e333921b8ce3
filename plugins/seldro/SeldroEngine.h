#pragma once
// SeldroEngine: SELDRO's vocal gate and downward expander.
//
//   x --focus band (4th-order Butterworth high-pass at Focus Low, low-pass at Focus High)--> f
//   f --AllpassNetwork--> max(|f|, |a + jb|) --max over channels, sliding maximum 2 ms--> level dB
//   level vs threshold (+ Auto Level offset), hysteresis and hold --> open / closed --> target gain
//     (open 1; closed: the range gain, or in the expander modes a 1:2 or 1:4 expansion with a 6 dB knee,
//     bounded by the range) --attack / release (90 % of a step in the set time)--> gain
//   x, f --1 ms delay--> x gain, mix, listen "removed" (x - result), listen "trigger" (f) --Track fade--> out
//
// Settings arrive once per block (SetParams) and glide through 20 ms smoothers (the listen weights 10 ms; the
// focus frequencies and the times in the log domain); the focus band is redesigned at most every 16 samples;
// Track fades over 30 ms. Latency: the 1 ms look-ahead (48 samples at 48 kHz), 0 with Track. Auto Level
// raises the threshold with the input's loudness correction at once and lowers it by at most 2 dB/s.
//
// Up to two channels are processed, further ones copied. A non-finite input sample is processed as 0 on every
// path. The constructor allocates (meter ring, sliding maximum); Process never allocates, locks or touches
// files; denormals are flushed for each Process call.

#include <cstdint>

#include "dsp/filters/AllpassNetwork.h"
#include "dsp/filters/Biquad.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/MeterFeed.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/core/SlidingMax.h"
#include "dsp/core/Smoother.h"

namespace nuvel {

struct SeldroSettings {
    double thresholdDb = -45.0;   // -80..0
    double rangeDb = -40.0;       // closed-gate level, -80..0
    bool mute = false;            // closed gate fully silent
    double attackMs = 1.0;        // 0.1..50
    double holdMs = 50.0;         // 0..500
    double releaseMs = 150.0;     // 5..2000
    bool longRelease = false;     // release x 5
    double hysteresisDb = 4.0;    // 0..12
    int32_t mode = 0;             // 0 gate, 1 expander 1:2, 2 expander 1:4; anything else gate
    double focusLowHz = 80.0;     // 20..20000
    double focusHighHz = 16000.0; // 20..20000
    bool listenTrigger = false;
    bool listenRemoved = false;
    bool track = false;
    double mix = 1.0;             // 0..1
    bool autoLevel = false;
};

class SeldroEngine {
public:
    static constexpr int kRingSize = 256;
    static constexpr int kRun = 64;  // samples whose levels are taken in one pass
    static constexpr int kMaxWindow = 1024;

    // Defaults, prepared for 48000. Allocates.
    SeldroEngine();

    // Clamps and stores the settings, sets the targets. Audio thread.
    void SetParams(const SeldroSettings& settings) noexcept;
    // Rate (not above 0: 48000); the block size is not used. Ends with Reset. No allocation.
    void Prepare(double sampleRate, int maxFrames) noexcept;
    // Full clear: the gate closed at its closed gain.
    void Reset() noexcept;
    // Smoothers and Track at their targets, caches dropped; a closed gate on silence at its closed gain at once.
    void SoftReset() noexcept;
    // Up to two channels; further ones copied when the buffers differ. In place allowed.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;

    int LookaheadSamples() const noexcept { return mLookahead; }
    int LatencySamples() const noexcept { return mSettings.track ? 0 : mLookahead; }
    // The Auto Level offset on the threshold, dB.
    double ThresholdOffsetDb() const noexcept { return mOffsetDb; }
    MeterFeed& Meters() noexcept { return mMeters; }

private:
    enum SmootherIndex {
        kThreshold, kRange, kHysteresis, kLogFocusLow, kLogFocusHigh, kListenTrigger, kListenRemoved, kLogAttack,
        kLogRelease, kMix, kNumSmoothers
    };
    struct Channel {
        Biquad focus[4];  // high-pass, high-pass, low-pass, low-pass
        double input[kRingSize] = {};
        double focused[kRingSize] = {};
        int32_t pos = 0;
    };

    void DesignFocus(double logLowHz, double logHighHz) noexcept;
    void DropCaches() noexcept;
    double ClosedGain() const noexcept;
    double TargetGain(double levelDb, double thresholdDb, double rangeDb) noexcept;

    double mSampleRate = 48000.0;
    SeldroSettings mSettings;
    Smoother mSmoothers[kNumSmoothers];
    PathSwitch mTrack;
    Channel mChannels[2];
    AllpassNetworkLanes<2> mNetwork;  // one lane a channel: both channels' sections step together
    SlidingMax mWindow;
    int mLookahead = 48;
    int32_t mHoldSamples = 2400;

    bool mIsOpen = false;
    int32_t mHoldCounter = 0;
    double mLevelDb = -240.0;
    double mGain = 0.0;
    // Caches: each value with the inputs it was computed for.
    double mRangeGain = 0.0, mRangeFor = 0.0;
    double mExpanderGain = 1.0, mExpanderLevel = 0.0, mExpanderThreshold = 0.0, mExpanderRange = 0.0;
    int32_t mExpanderMode = -1;
    double mAttack = 0.0, mAttackFor = 0.0, mRelease = 0.0, mReleaseFor = 0.0;
    double mDesignedLow = 0.0, mDesignedHigh = 0.0;
    int32_t mControlCounter = 0;

    LoudnessMeter mLoudness;
    double mOffsetDb = 0.0;
    bool mWasAutoLevel = false;

    MeterFeed mMeters;
    double mMeteredGain = -1.0, mMeteredReductionDb = 0.0;
};

}  // namespace nuvel
