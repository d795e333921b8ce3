#pragma once
// LormenEngine: LORMEN's optical-style leveller.
//
//   x --side-chain HPF--> treble emphasis (2 kHz shelf) --DC 5 Hz--> AllpassNetwork --> level + drive --+
//                                                                                                       |
//     OptoCell: feedback curve (T -20 dB; Compress 3:1 / 12 dB knee, Limit 10:1 / 4 dB), fast and slow   <-+
//     states, program-dependent attack, slow release lengthened by a memory of long heavy holding --> GR
//
//   x --Fir2x up--> x (GR 23 samples late, half-step gain in between) --colour (2 fs)--> Fir2x down
//     --[Open voicing]--> mix against x 68 samples late --+
//   x x gain (undelayed) --colour (fs)--[Open voicing]--> mix against x ----------------------------+-- Track fade
//
// Make-up is part of the gain. Auto Level moves the drive by the input's loudness correction and shifts the
// colour stage's level by it (trim in, inverse trim out). Settings arrive once per block (SetParams) and move
// through 20 ms smoothers; Track fades over 30 ms. Each path runs only while a sample needs it, in chunks of
// 32 samples, and a path that restarts after a chunk of rest starts from cleared histories. Latency: 68
// samples, 0 with Track.
//
// A non-finite input sample is processed as 0 on every path, the dry ones included. Allocates in the
// constructor only (the meter ring); Process never allocates, locks or touches files; denormals are flushed for
// each Process call.

#include <cstdint>

#include "dsp/filters/AllpassNetwork.h"
#include "dsp/saturation/Fir2xChannel.h"
#include "dsp/core/FixedDelay.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/MeterFeed.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/filters/SidechainFilter.h"
#include "dsp/core/Smoother.h"
#include "plugins/lormen/LormenColour.h"

namespace nuvel {

struct LormenSettings {
    double peakReduction = 40.0;  // 0..100: drive -30..+30 dB
    double gainDb = 0.0;          // make-up, -20..30
    bool limitMode = false;       // Limit, else Compress
    double emphasisDb = -3.0;     // detector treble emphasis, -6..6
    int32_t scHpf = 0;            // 0 off, 1 60 Hz, 2 120 Hz
    double mix = 1.0;             // 0..1
    bool track = false;
    bool openVoicing = false;     // Open, else Warm
    bool fastCatch = false;
    bool autoLevel = false;
};

// The static curve: threshold, ratio, knee width.
struct OptoCurve {
    double thresholdDb = -20.0;
    double ratio = 3.0;
    double kneeDb = 12.0;
};

// Compress or Limit.
OptoCurve optoCurveFor(bool limitMode) noexcept;

// The two-state optical cell: a feedback compressor solved in the same sample, with a fast state x and a slow
// state y (dB of reduction, 0..40) and a memory p (0..1) of long heavy holding.
struct OptoCell {
    double x = 0.0;
    double y = 0.0;
    double r0 = 0.0;  // the last target
    double p = 0.0;

    // One sample at level L dB; returns the reduction 0.6 x + 0.4 y and stores the target.
    double Step(double levelDb, const OptoCurve& curve, double attackCoefficient, double xRelease,
                double yRelease) noexcept;
    // The same, the slow state's release coefficient asked of yRelease() only when that state falls.
    template <class YRelease>
    double StepLazy(double levelDb, const OptoCurve& curve, double attackCoefficient, double xRelease,
                    YRelease yRelease) noexcept;
    void Clear() noexcept { *this = OptoCell{}; }
};

// The attack's time factor: slower near the threshold, faster for big overshoots, and with Fast Catch faster
// still for sudden jumps over the cell's present reduction.
double optoAttackFactor(double levelDb, const OptoCurve& curve, const OptoCell& cell, bool fastCatch) noexcept;

class LormenEngine {
public:
    static constexpr int kLatency = Fir2xChannel::kLatency;

    // Defaults applied, prepared for 48000. Allocates the meter ring.
    LormenEngine();

    // Clamps and stores the settings, sets the targets. Audio thread.
    void SetParams(const LormenSettings& settings) noexcept;
    // Rate (not above 0: 48000); the block size is not used. Ends with Reset. No allocation.
    void Prepare(double sampleRate, int maxFrames) noexcept;
    // Full clear; smoothers and Track at their targets.
    void Reset() noexcept;
    // Smoothers and Track at their targets, side-chain fades ended; signal states kept (transport start).
    void SoftReset() noexcept;
    // Up to two channels processed; further ones copied when the buffers differ. In place allowed.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;

    // Choice 1 60 Hz, 2 120 Hz, else off; with crossfade the change fades over 20 ms.
    void DesignSideChainFilter(int choice, bool crossfade) noexcept;
    // One sample of the detector and the cell: reduction in dB for the sanitised samples of the channels.
    double DetectAndComputeGain(const double* samples, int numChannels, double driveDb, double emphasisGain,
                                bool fastCatch, const OptoCurve& curve) noexcept;
    // Its halves: the detector's envelope (linear) for the samples, and the cell's reduction at a level in dB.
    double Detect(const double* samples, int numChannels, double emphasisGain) noexcept;
    double ComputeGain(double levelDb, bool fastCatch, const OptoCurve& curve) noexcept;

    int LatencySamples() const noexcept { return mSettings.track ? 0 : kLatency; }
    MeterFeed& Meters() noexcept { return mMeters; }

private:
    static constexpr int kChunk = 32;

    struct Detector {
        SidechainFilter sidechain;
        double emphasisState = 0.0;
        double dcInput = 0.0, dcOutput = 0.0;
        AllpassNetwork network;
    };
    struct Channel {
        Detector detector;
        Fir2xChannel fir;
        FixedDelay<128, kLatency> dry;
        OpenVoicing openOversampled, openTrack;
    };
    // The control values of one sample.
    struct Control {
        double track, open, colourFactor, trim, inverseTrim, mix, gain, lateGain, halfStepGain, reductionDb;
    };

    void UpdateTargets() noexcept;
    void ClearOpen() noexcept;
    double Colour(CircuitColour& stage, int channel, double x, const Control& c) noexcept;
    void ProcessChunk(const double* const* in, double* const* out, int numChannels, int offset, int n) noexcept;

    double mSampleRate = 48000.0;
    LormenSettings mSettings;
    OptoCurve mCurve;
    Smoother mDrive, mEmphasis, mMakeup, mMix, mOpen, mTrim;
    PathSwitch mTrack;

    Channel mChannels[2];
    OptoCell mCell;
    double mEmphasisCoefficient = 0.0, mDcCoefficient = 0.0;
    double mXRelease = 0.0, mXReleaseFast = 0.0;
    double mAttackFactorUsed = -1.0, mAttack = 0.0;  // the attack coefficient for the factor last used
    double mYReleaseMemory = -1.0, mYReleaseRate = 0.0, mYRelease = 0.0;  // the slow release last made
    double mMemoryCharge = 0.0, mMemoryDischarge = 0.0, mMemoryIdle = 0.0;
    CircuitColour mColourOversampled, mColourTrack;
    bool mIsOpenActive = false;
    FixedDelay<64, 23> mGainRing;
    double mPreviousLateGain = 1.0;
    bool mIsOversampledIdle = false, mIsTrackPathIdle = false;

    LoudnessMeter mLoudness;
    double mCorrectionDb = 0.0;  // the loudness correction applied last
    MeterFeed mMeters;
};

}  // namespace nuvel
