#pragma once

// KethraEngine: the clipper. It drives a vocal into a ceiling and shaves the tops off with the anti-aliased
// soft-knee clipper of the SaturationStage, optionally catches every remaining inter-sample peak with the
// true-peak look-ahead limiter, and offers a per-sample clip at the ceiling, a dry/wet mix, a delta listen
// (only what is shaved off), a bypass, the low-latency Track path and an automatic lowering of the ceiling for
// quiet recordings. Per channel (one or two):
//
//   raw --finite or 0--> x drive --SaturationStage: 16x FIR (81) / 4x IIR (10)--> wet
//   raw --alignment rings (81, 10)--> raw81, raw10; driven, as the stage's dry --its delays--> drv81, drv10
//   firPath = mix (raw81, FIR wet) --Sample Clip fade--> mix (raw81, clip drv81)       (iirPath likewise, 10)
//   firPath --KethraLimiter (look-ahead, aiming 0.25 dB under the ceiling, its band guard on), drv81 and raw81 as
//   side streams--> limited --clamp to the ceiling
//   --Limit fade--> --Track fade (iirPath)--> --Delta fade (reference - y)--> --Clip In fade (dry)--> out
//
// Settings arrive whole (SetParams, audio thread) and glide: drive, mix, ceiling and softness with 20 ms
// one-poles, every switch with a 30 ms raised-cosine ramp. A stage path that starts again is cleared and
// given time to fill (96 frames FIR, 16 IIR) before the ramps move. Auto Level reads the input's loudness
// every 16 frames and lowers the ceiling by as much as the input lies below -24 LUFS.
//
// Latency: 81 frames, plus the limiter's look-ahead (72 at 48 kHz) while Limit is on; 10 with Track. Meter
// records (4 ms frames) leave through a 1024-record single-producer single-consumer ring.
//
// Allocates in the constructor only (the meter ring, the limiter's window). Process never allocates, locks
// or touches files; denormals are flushed for each call. Non-finite input is processed as 0; the dry and
// bypass paths carry it as received, and so does the unlimited path at a mix below 1. The limited path is fed
// the cleaned input, so nothing non-finite reaches the limiter's delay and Limit keeps its ceiling.

#include <atomic>
#include <cstdint>

#include "dsp/core/FixedDelay.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/saturation/SaturationStage.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"
#include "plugins/kethra/KethraLimiter.h"

namespace nuvel {

struct KethraSettings {
    double driveDb = 0.0;        // 0..24
    double ceilingDb = -0.3;     // -12..0
    double soft = 0.3;           // knee, 0..1
    double mix = 1.0;            // share of the processed signal, 0..1
    bool delta = false;          // hear only what is shaved off
    bool limit = false;          // true-peak limiter on
    bool clipIn = true;          // effect on
    bool track = false;          // low-latency path
    double ceilingLiftDb = 0.0;  // 0..12
    bool sampleClip = false;     // per-sample clip at the ceiling instead of the oversampled clipper
    bool autoLevel = false;      // lower the ceiling for quiet input
};

// Input and output RMS dB (the louder channel), clipper and limiter reduction dB, output peak (linear).
struct KethraMeterRecord {
    float inputRmsDb = -120.0f;
    float outputRmsDb = -120.0f;
    float clipperReductionDb = 0.0f;
    float limiterReductionDb = 0.0f;
    float outputPeak = 0.0f;
};

class KethraEngine {
public:
    static constexpr int kFirLatency = 81;
    static constexpr int kIirLatency = 10;
    static constexpr int kMeterRingSize = 1024;

    // Defaults, SetParams(defaults), Prepare(48000). Allocates.
    KethraEngine();

    // Rate (not above 0: 48000); the block size is not used. Resets. No allocation.
    void Prepare(double sampleRate, int maxFrames) noexcept;
    // Clears every path, ring, ramp and the limiter; settings at their targets. Audio thread.
    void Reset() noexcept;
    // Takes a settings record (clamped); values glide, switches ramp. Audio thread.
    void SetParams(const KethraSettings& settings) noexcept;
    // Every smoother and ramp at its target (host transport start). Audio thread.
    void SnapAll() noexcept;
    // Up to two channels are processed; further channels are copied. In place allowed. Audio thread.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;

    // The stage's shape for the settings with an auto-level correction (dB, only its negative part counts).
    static SaturationShape AutoLevelShape(const KethraSettings& settings, double correctionDb) noexcept;

    // The limiter's look-ahead at the prepared rate (72 at 48 kHz, 66 at 44.1 kHz).
    int LookAheadSamples() const noexcept { return mLimiter.LookAhead(); }
    // 10 with Track; 81 plus the look-ahead with Limit; else 81.
    int LatencySamples() const noexcept;
    const KethraSettings& Settings() const noexcept { return mSettings; }

    // Metering and the stage's reduction reading on or off; any thread (the user-interface thread when the
    // editor opens and closes), read once per block.
    void SetMeterEnabled(bool isOn) noexcept { mIsMeterEnabled.store(isOn, std::memory_order_relaxed); }
    // The meter records; the audio thread writes, the user-interface thread reads.
    SpscRing<KethraMeterRecord>& MeterRing() noexcept { return mMeterRing; }

private:
    static constexpr int kSubBlock = 16;
    static constexpr int kFirSettleFrames = 96;
    static constexpr int kIirSettleFrames = 16;

    // The control values of one frame, shared by both channels.
    struct Frame {
        double mix, ceiling, softness;
        double limit, track, delta, bypass, sampleClip;  // ramp weights
    };

    struct Channel {
        FixedDelay<128, kFirLatency> raw81;
        FixedDelay<16, kIirLatency> raw10;
    };

    KethraSettings mSettings;
    double mSampleRate = 48000.0;
    Smoother mDrive, mMix, mCeiling, mSoftness;
    double mDriveGainDb;  // the dB value mDriveGain belongs to; NaN: none
    double mDriveGain = 1.0;
    bool mIsLimiterIdle = false;
    bool mIsFirActive = true;
    bool mIsIirActive = false;
    int32_t mSettleCount = 0;
    LoudnessMeter mLoudness;
    double mAppliedAutoLevelDb = 0.0;
    std::atomic<bool> mIsMeterEnabled{true};
    SaturationStage mStage;
    Channel mChannels[2];
    KethraLimiter mLimiter;
    PathSwitch mLimitRamp, mTrackRamp, mDeltaRamp, mBypassRamp, mSampleClipRamp;

    SpscRing<KethraMeterRecord> mMeterRing;
    int32_t mMeterFrameLength = 192;
    int32_t mMeterCount = 0;
    double mInputEnergy[2] = {}, mOutputEnergy[2] = {};
    double mClipperReduction = 0.0, mOutputPeak = 0.0;
    // The frame's deepest heard limiter gain: its reduction in dB is taken once per record.
    double mLimiterLowestGain = 1.0;

    // The stage's results of a sub-block: kept here, as a local array of them was cleared on every sub-block.
    SampleResult mResults[2][kSubBlock];

    PathSwitch* Ramps(int i) noexcept;
    // Whether no smoother or ramp can move before the next target: all at rest, no path filling.
    bool IsFrameSteady() const noexcept;
    // One frame's control values and path needs, every smoother and ramp stepped.
    void StepFrame(Frame& f, PathNeeds& need) noexcept;
    // Ceiling and softness targets from a stage shape.
    void TargetShape(const SaturationShape& shape) noexcept;
    // A new auto-level correction: stored, and the stage and the ceiling retargeted.
    void ApplyAutoLevel(double correctionDb) noexcept;
    void ProcessSubBlock(const double* const* in, double* const* out, int numChannels, int offset, int length,
                         bool isMetering) noexcept;
    void PushMeterFrame() noexcept;
};

}  // namespace nuvel
