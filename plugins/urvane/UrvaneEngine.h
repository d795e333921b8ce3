#pragma once
// UrvaneEngine: URVANE's vocal level rider. A fader in dB moves toward target - phrase level at a limited
// speed, within the up and down ranges.
//
//   x --SC HPF (80 / 160 Hz, 20 ms fade)--> 1 ms block powers --> 30 ms level, phrase level (mean of the last
//     400 blocks that were active) --> fader (0.25 dB dead band; up at speed, down at twice it; no lifting in
//     gaps 12 dB under the phrase; back to 0 dB after 200 ms under the floor)
//   x --delay D (10 ms)--> look-ahead fade --> x 10^(fader/20) x output trim (mix) --> In fade --> out
//
// Auto Level moves target and floor by an offset that follows the loudness correction: at once during a fast
// phase of ten seconds of signal within 20 dB of the gated loudness, then with a 120 s time constant.
// Settings arrive once per block (SetParams) and glide through 20 ms smoothers; look-ahead and In fade over
// 30 ms. The look-ahead length D (480 at 48 kHz) is the latency while the look-ahead is on and Track off.
//
// Up to two channels are processed, further ones copied. A non-finite input sample is processed as 0 on every
// path, the dry one included. Meter frames leave through a ring of 1024 frames (dropped when full). Prepare
// allocates (mono scratch); Process never allocates, locks or touches files; denormals are flushed for each
// Process call.

#include <array>
#include <cstdint>

#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/MonoScratch.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/filters/SidechainFilter.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"

namespace nuvel {

struct UrvaneSettings {
    double targetDb = -18.0;                            // -30..-6
    double rangeUpDb = 6.0;                             // 0..12
    double rangeDownDb = 6.0;                           // 0..12
    double speedDbPerSecond = 13.416407864998739;       // 3..60 (the square root of 180)
    double floorDb = -45.0;                             // -60..-30
    int32_t scHpf = 1;                                  // 0 off, 1 80 Hz, 2 160 Hz (clamped)
    double outputDb = 0.0;                              // -12..12
    bool lookahead = true;
    bool riderIn = true;
    bool track = false;
    double mix = 1.0;                                   // 0..1
    bool autoLevel = false;
};

// One meter frame as the engine writes it.
struct UrvaneMeterFrame {
    float faderDb = 0.0f;
    float phraseDb = -120.0f;
    float inputRmsDb = -120.0f;   // the larger of the two channels
    float outputRmsDb = -120.0f;
    float aboveFloor = 0.0f;      // 1 or 0

    // The floats in the order the page reads them: fader, input RMS, output RMS, phrase, above-floor.
    std::array<float, 5> PageOrder() const noexcept { return {faderDb, inputRmsDb, outputRmsDb, phraseDb, aboveFloor}; }
};

class UrvaneEngine {
public:
    static constexpr int kDelaySize = 2048;
    static constexpr int kRun = 64;  // samples whose fader gains are taken in one pass
    static constexpr int kBlocks = 400;
    static constexpr int kMeterRingSize = 1024;

    // Defaults, prepared for 48000. Allocates the meter ring and the mono scratch.
    UrvaneEngine();

    // Rate (not above 0: 48000); maxFrames sizes the mono scratch. Ends with SetParams and Reset. Allocates.
    void Prepare(double sampleRate, int maxFrames);
    void SetParams(const UrvaneSettings& settings) noexcept;
    // Full clear; smoothers and fades at their targets. The Auto Level offset and its fast phase are kept.
    void Reset() noexcept;
    // Smoothers and fades at their targets, side-chain fades ended (transport start).
    void SoftReset() noexcept;
    // Up to two channels; further ones copied when the buffers differ. In place allowed.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;
    // One input as two identical channels into out[0] and out[1]; any length (cut into scratch-sized pieces).
    void ProcessMono(const double* in, double* const* out, int numFrames) noexcept;

    int LookaheadSamples() const noexcept { return mLookahead; }
    double FaderDb() const noexcept { return mFaderDb; }
    // Consumer side: the user-interface thread pops frames.
    SpscRing<UrvaneMeterFrame>& Meters() noexcept { return mMeters; }

private:
    enum SmootherIndex { kTarget, kRangeUp, kRangeDown, kLogSpeed, kFloor, kOutputGain, kMix, kAutoLevelOn, kNumSmoothers };

    void ProcessSpan(const double* const* in, double* const* out, int m, int numFrames) noexcept;
    void EndDetectorBlock() noexcept;
    void StepFader(double targetDb, double rangeUpDb, double rangeDownDb, double stepDb) noexcept;

    double mSampleRate = 48000.0;
    UrvaneSettings mSettings;
    int mLookahead = 480;
    int mBlockLength = 48;
    int mMeterFrameLength = 192;
    int mChoice = -1;

    Smoother mSmoothers[kNumSmoothers];
    LoudnessMeter mLoudness;
    double mOffsetDb = 0.0;
    int64_t mFastPhase = -1;
    int64_t mTenSeconds = 480000;
    double mSlowCoefficient = 0.0;
    double mEffectiveFloorDb = -45.0;

    SidechainFilter mSidechain[2];
    double mDelay[2][kDelaySize] = {};
    int32_t mDelayPos[2] = {};
    PathSwitch mLookaheadRamp, mBypassRamp;

    double mBlockSum = 0.0;
    int mBlockCount = 0;
    double mPowers[kBlocks] = {};
    bool mActiveFlags[kBlocks] = {};
    int mPos = 0;
    double mLevel30Db = -240.0, mPhraseDb = -240.0;
    int32_t mBelowFloorBlocks = 1048576;
    bool mIsActive = false, mIsAboveFloor = false;
    double mFaderDb = 0.0;

    int mMeterCount = 0;
    double mInEnergy[2] = {}, mOutEnergy[2] = {};
    SpscRing<UrvaneMeterFrame> mMeters;
    MonoScratch mMono;
};

}  // namespace nuvel
