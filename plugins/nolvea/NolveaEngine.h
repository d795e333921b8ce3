#pragma once
// NolveaEngine: the exciter, for up to eight channels handled as pairs. Nothing of the dry signal is filtered: the
// output is the dry signal plus Mix times what is added, times the output gain.
//
//   x --(non-finite -> 0)--> 2x up --> ExciterCore (mid and high band harmonics) --> 2x down --> high-pass 0.9 mid
//                                                                                                  + lift --> W
//        aligned dry (68.233 samples late; the allpass with Track) --> DynamicBandLift ------------------^
//   x (as received) --> dry ring (68 late; none with Track) -------------------------------> D + mix W --> y
//
// Two interchangeable 2x paths carry the core: the FIR path (Track off: the shared 95- and 179-tap tables, exactly
// 68 samples, the reported latency) and the IIR path (Track on: polyphase allpass half-bands, no latency). Track,
// In and both amounts at 0 are 30 ms raised-cosine crossfades; a path that starts is warmed up over the last 127
// input samples inside one sample, and runs only while its weight is above 0 and something of it is heard (not
// after In off or both amounts at 0 have faded, nor at Mix 0). Settings glide with 20 ms smoothers,
// Mid From and High From in ln Hz over 30 ms with a redesign at most every 16 samples.
//
// Feeds, filled on every sample while metering is on: a MeterFeed (the added part against the dry signal above 2 kHz in dB plus 60,
// dry and output levels) and a ring of (dry, added) pairs for the page's spectra. Both take the sanitised signals,
// so one bad input sample cannot leave the meters or the analysis poisoned.
//
// No allocation after construction; SetParams, Prepare, Reset, SnapToTargets and Process on the audio thread, the
// read side of the two rings on the user-interface thread.
#include <cstdint>

#include "dsp/saturation/Fir2xChannel.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/MeterFeed.h"
#include "dsp/saturation/Oversampler.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"
#include "plugins/nolvea/DynamicBandLift.h"
#include "plugins/nolvea/ExciterCore.h"

namespace nuvel {

struct NolveaSettings {
    double midAmount = 0.0;     // 0 .. 1
    double highAmount = 0.0;    // 0 .. 1
    double midFromHz = 3130.0;  // 1500 .. 5000
    double highFromHz = 8840.0; // 5000 .. 12000
    double drive = 0.5;         // 0 .. 1
    double mix = 1.0;           // 0 .. 1
    double outputDb = 0.0;      // -12 .. +12
    bool effectIn = true;
    bool track = false;
    double transients = 0.0;    // 0 .. 1
    double topDb = 0.0;         // -12 .. +12
    bool autoLevel = false;
    double snap = 0.0;          // 0 .. 1
};

// The constants that make the sound; nothing changes them.
struct NolveaVoicing {
    double bandLowFactor = 0.6;
    double secondHarmonicWeight = 0.0;
    double driveCoefOffset = 0.0;
    double driveCoefSlope = 0.0624;
    double kneeOffsetDb = -1.27;
    double driveDbPerUnit = 12.0;
    double midGainDb = 8.07;
    double highGainDb = 16.42;
    double amountExponent = 1.139;
    double envAttackMs = 1.0;
    double envReleaseMs = 40.0;
    double liftOutputScale = 1.0;
    double liftQ = 0.789;
    double liftLevelDb = -9.74;
    double liftExponent = 2.98;
    double liftAttackMinMs = 0.265;
    double liftReleaseMs = 159.0;
    double dryFraction = 0.233;
};

class NolveaEngine {
public:
    static constexpr int kLatency = 68;
    static constexpr int kMaxChannels = 8;
    static constexpr int kSpectrumCapacity = 32768;

    struct SpectrumPair {
        float dry = 0.0f;
        float added = 0.0f;
    };

    // Allocates the two rings; prepared for 48 kHz.
    NolveaEngine();

    void SetParams(const NolveaSettings& settings) noexcept;
    // A rate that is not above 0 counts as 48000; the block size is not needed.
    void Prepare(double sampleRate, int maxBlockSize) noexcept;
    void Reset() noexcept;
    void SnapToTargets() noexcept;
    // The meters and the spectrum ring on or off (on from construction); the audio thread, before a block. Off, they
    // are neither filled nor stepped, and start again from silence when turned on.
    void SetMetering(bool isOn) noexcept;
    // Inputs and outputs may be the same buffers. Channels beyond eight are copied.
    void Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;

    const NolveaSettings& Settings() const noexcept { return mSettings; }
    double SampleRate() const noexcept { return mFs; }
    // What the sound runs with now, for tests and the benchmark.
    double MidGain() const noexcept { return mSmoothers[kMidGainS].current; }
    double HighGain() const noexcept { return mSmoothers[kHighGainS].current; }
    double Knee() const noexcept { return mKnee; }
    double OddCoefficient() const noexcept { return mOddCoef; }
    double LiftLevel() const noexcept { return mLiftLevel; }
    double AddedDb() const noexcept { return mAddedDb; }
    const PathSwitch& TrackFade() const noexcept { return mTrackFade; }
    const nolvea::CoreDesign& Core() const noexcept { return mCore; }

    MeterFeed& Meters() noexcept { return mMeters; }
    SpscRing<SpectrumPair>& Spectrum() noexcept { return mSpectrum; }

private:
    enum { kMidGainS, kHighGainS, kDriveS, kMixS, kOutputDbS, kTransientsS, kTopS, kSnapS, kNumSmoothers };
    enum class Path { kFir, kIir };

    // One channel pair's records on one path.
    struct PairState {
        nolvea::ExciterCore core;
        nolvea::Svf8PairState wetHighPass;
        nolvea::DynamicBandLift lift;
    };

    void DesignFilters(double midHz, double highHz) noexcept;
    void BuildDryAlignment() noexcept;
    void SetTransients(double t) noexcept;
    void SetTop(double topDb) noexcept;
    void SnapSmoothers() noexcept;
    void ClearMeters() noexcept;
    void WarmUpPath(Path path, int numChannels) noexcept;
    // One sample of each channel's sanitised input through a path: up-sampling, the core, down-sampling, the
    // aligned dry, the wet high-pass and the lift; the wet signal out. The sample sits `age` samples before the
    // newest history slot (0 while running, above 0 during a warm-up, where older history is left out). firUp,
    // when given, holds each channel's FIR up-sampled pair of the sample, made ahead.
    void RunPath(Path path, const double* x, int numChannels, int historyIndex, int age, double* wet,
                 const SamplePair* firUp = nullptr) noexcept;
    // 10^((correction - perUnit x drive) / 20): the knee's and the lift's level before their constants.
    double DriveLevel(double correction, double drive) const noexcept;
    // DriveLevel of each of count corrections at one drive, each to the bit what DriveLevel gives it.
    void DriveLevels(const double* corrections, double drive, double* levels, int count) const noexcept;
    // Whether nothing the FIR path sees but the knee and the lift's level can move before the next SetParams:
    // gains, odd coefficient, filter design and the lift's controls held, the paths' fades at rest and Mix still.
    bool IsCoreSteady() const noexcept;
    // The FIR path's core and decimator over count samples of up-sampled pairs of each of numChannels channels
    // (pairs of channels, partners included), ahead of the samples' runs, the knees from each sample's loudness
    // correction; down[c][k] out, and each sample's DriveLevel in levels, for its own pass to take.
    void RunFirCoreAhead(const double (*upFirst)[Fir2xChannel::kMaxCall],
                         const double (*upSecond)[Fir2xChannel::kMaxCall], const double* corrections,
                         int numChannels, int count, double (*down)[Fir2xChannel::kMaxCall],
                         double* levels) noexcept;
    // The rest of the FIR path over the same samples, from frame `from` of the block on: the aligned dry and the
    // lift of each pair, levels[k] x the lift's constant its level, and the wet high-pass on down, which then holds
    // each channel's wet signal.
    void RunFirRestAhead(const double* const* inputs, int numChannels, int from, int count, const double* levels,
                         double (*down)[Fir2xChannel::kMaxCall]) noexcept;
    // The aligned dry samples of channels c0 and c0 + 1 (the 16-tap fractional delay over the history).
    void FirAlignedDryPair(int c0, int historyIndex, int age, double (&dry)[2]) const noexcept;
    // The fractional delay's full sums of count successive samples of one channel, newest the newest sample the
    // first sum takes (the line holds at least kAlignTaps - 1 samples before it).
    void AlignedRun(const double* newest, int count, double* dry) const noexcept;
    // The fractional delay's sum over the first `taps` taps, n0 and n1 each channel's newest sample it takes.
    void AlignedSumPair(const double* n0, const double* n1, int taps, double (&dry)[2]) const noexcept;

    NolveaVoicing mVoicing;
    NolveaSettings mSettings;
    double mFs = 48000.0;
    bool mIsDesigned = false;
    double mDesignedMidHz = 0.0;
    double mDesignedHighHz = 0.0;

    Smoother mSmoothers[kNumSmoothers];
    Smoother mLnMid;
    Smoother mLnHigh;
    int mRedesignCounter = 0;

    double mKnee = 0.0;
    double mOddCoef = 0.0;
    double mLiftLevel = 0.0;
    double mDerivedDrive = -1.0;
    double mDerivedCorrection = 0.0;
    double mDerivedLevel = 1.0; // DriveLevel of the two above
    double mKneeConstant = 1.0;
    double mLiftLevelConstant = 1.0;
    double mLiftBaseAttack = 0.0;
    double mOutputGain = 1.0;
    double mOutputGainDb = 0.0;

    PathSwitch mTrackFade;
    PathSwitch mSilentFade;
    PathSwitch mOffFade;

    nolvea::CoreDesign mCore;
    nolvea::Svf8Design mWetHighPass;
    nolvea::LiftDesign mLift;

    Fir2xChannel mFir[kMaxChannels];
    IirHalfbandStage mIirUp[kMaxChannels];
    IirHalfbandStage mIirDown[kMaxChannels];
    PairState mFirPairs[kMaxChannels / 2];
    PairState mIirPairs[kMaxChannels / 2];
    int mChannelsTouched = 0; // the highest channel count processed since the last Reset, partners included
    bool mIsFirRunning = true;
    bool mIsIirRunning = true;

    static constexpr int kHistory = 128;
    static constexpr int kAlignTaps = 16;
    double mHistory[kMaxChannels][2 * kHistory] = {}; // each sample at its slot and kHistory later
    int mHistoryPos = 0;
    double mAlignTaps[kAlignTaps] = {};
    int mAlignDelay = kLatency;
    bool mIsAlignIntegerOnly = false;
    double mAllpassCoef = 0.0;
    double mAllpassX1[kMaxChannels] = {};
    double mAllpassY1[kMaxChannels] = {};

    double mDryRing[kMaxChannels][kHistory] = {};
    int mDryPos[kMaxChannels] = {};

    LoudnessMeter mLoudness;

    // The 2 kHz metering high-pass, one state-variable section per channel.
    double mMeterA1 = 0.0, mMeterA2 = 0.0, mMeterA3 = 0.0, mMeterK = 1.0;
    double mMeterS1[kMaxChannels] = {};
    double mMeterS2[kMaxChannels] = {};
    double mEnergyAdded = 0.0;
    double mEnergyTop = 0.0;
    double mEnergyCoef = 0.0;
    int mMeterCounter = 0;
    double mAddedDb = -120.0;
    bool mIsMetering = true;

    MeterFeed mMeters;
    SpscRing<SpectrumPair> mSpectrum{kSpectrumCapacity};
};

} // namespace nuvel
