#pragma once

// LuvianEngine: tape saturation. Per channel (one or two) and sample:
//
//   x --finite or 0--> [auto level in] x drive = u --record emphasis (+12 dB above the speed's corner)
//     --level-dependent high shelf (-3 dB quiet, down to -(15 amount + 3) dB loud; corner falls an octave
//     with drive)--> SaturationStage: 16x FIR (81) / 4x IIR "Track" (10) --de-emphasis--> wet
//   wet against u (delayed like it) by the stage mix min(drive / 2.4 dB, 1)
//     --PlaybackEq: head bump, dip at 2.2 x the bump, tone tilt--> x make-up x output [auto level out]
//     --mix against the raw input (delayed 81 or 10)--> Track crossfade --> Luvian In crossfade --> out
//
// The speed (7.5, 15, 30 ips) sets the emphasis corner, the shelf corner and the head-bump frequency, which
// glide in log2 Hz over 60 ms; drive, tone, bump, mix, output and make-up glide over 20 ms. Coefficients move
// at most every 16 samples (on multiples of 16 of the running sample count) and only while a shaping value
// glides; dB-to-gain conversions are cached. Track and Luvian In switch through 30 ms raised-cosine fades; a
// path that is not needed is not computed, and its filters are cleared when it returns.
//
// The make-up gain (AutoGainDb) predicts the level change for a -18 dBFS pink signal from the settings alone
// and is recomputed on the audio thread when drive, round, speed or Auto Gain change; TransferCurve gives the
// page's static curve. Latency: 81 samples, 10 with Track. Meter records (4 ms) leave through a
// single-producer single-consumer ring.
//
// Allocates in the constructor only (the meter ring); Process never allocates, locks or touches files.
// Denormals are flushed for each call. Non-finite input is processed as 0; the dry rings carry it as received,
// heard only where the dry is.

#include <cstdint>

#include "dsp/saturation/AutoLevelGains.h"
#include "dsp/core/FixedDelay.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/filters/OnePole.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/saturation/SaturationMeter.h"
#include "dsp/saturation/SaturationStage.h"
#include "dsp/core/Smoother.h"
#include "dsp/filters/Svf.h"

namespace nuvel {

struct LuvianSettings {
    double drive = 9.0;      // dB, 0..24
    double round = 0.25;     // curve hardness, 0..1
    double tone = 0.0;       // dB, -6..6
    double bump = 2.0;       // dB, 0..6
    int32_t speed = 1;       // 0 = 7.5 ips, 1 = 15 ips, 2 = 30 ips
    double mix = 1.0;        // 0..1
    double output = 0.0;     // dB, -12..12
    bool autoGain = true;    // make-up gain
    bool track = false;      // low-latency path
    bool luvianIn = true;    // effect in
    bool autoLevel = false;  // automatic input level
};

struct LuvianSpeed {
    double emphasisTauUs;  // record emphasis time constant; corner 1 / (2 pi tau)
    double highCornerHz;   // corner of the level-dependent high shelf at drive 0
    double headBumpHz;
};

inline constexpr LuvianSpeed luvianSpeedTable[3] = {
    {70.0, 8000.0, 35.0},    // 7.5 ips
    {35.0, 12000.0, 60.0},   // 15 ips
    {17.5, 18000.0, 100.0},  // 30 ips
};

// Residual make-up correction in dB by speed, at drive 0, 2.4, ..., 24 dB.
inline constexpr double luvianTrimTable[3][11] = {
    {0.0, 0.44, 0.569, 0.695, 0.818, 0.94, 1.063, 1.188, 1.328, 1.467, 1.596},
    {0.0, 0.248, 0.362, 0.48, 0.599, 0.724, 0.855, 0.993, 1.141, 1.297, 1.444},
    {0.0, -0.052, 0.017, 0.111, 0.221, 0.343, 0.473, 0.611, 0.754, 0.912, 1.065},
};

// Every field limited to its range (a value that is not a number takes the lower bound).
LuvianSettings clampLuvianSettings(const LuvianSettings& s) noexcept;
// The trim of the make-up gain for the settings' speed and drive, interpolated in the table.
double luvianTrimDb(const LuvianSettings& s) noexcept;

// The playback filters after one path: de-emphasis, head-bump peak, dip, tone tilt.
struct PlaybackEq {
    OnePole deEmphasis;
    OnePole tone;
    Svf bumpSection;  // k 10/9 (Q 0.9) at the head-bump frequency
    Svf dipSection;   // k 5/6 (Q 1.2) at 2.2 x the head-bump frequency

    // The inverse of the record emphasis: the highs come back down by a factor of 4.
    double DeEmphasis(double w) noexcept { return w - 0.75 * (w - deEmphasis.Process(w)); }
    static constexpr double kBumpK = 10.0 / 9.0;
    static constexpr double kDipK = 5.0 / 6.0;

    // Bump peak of bumpGain, dip of bumpCut, then toneGain x highs + lows / toneGain. Here, so that the engine's
    // sample loop takes it inline.
    double Process(double x, double bumpGain, double bumpCut, double toneGain) noexcept
    {
        x += (bumpGain - 1.0) * kBumpK * bumpSection.Process(x).bp;
        x += (bumpCut - 1.0) * kDipK * dipSection.Process(x).bp;
        const double lp = tone.Process(x);
        return x + (toneGain - 1.0) * (x - lp) + (1.0 / toneGain - 1.0) * lp;
    }
    void Clear() noexcept;
};

class LuvianEngine {
public:
    static constexpr int kFirLatency = 81;
    static constexpr int kIirLatency = 10;

    // Defaults, SetParams(defaults), Prepare(48000). Allocates the meter ring.
    LuvianEngine();

    // Rate (not above 0: 48000); the block size is not used. Resets. No allocation.
    void Prepare(double sampleRate, int maxBlock) noexcept;
    // Clears every filter, stage and ring; smoothers and fades at their targets. Audio thread.
    void Reset() noexcept;
    // Takes a settings record (clamped); recomputes the make-up gain when its inputs changed. Audio thread.
    void SetParams(const LuvianSettings& settings) noexcept;
    // Every smoother and fade at its target, filters recomputed; filter states stay (transport start).
    void SnapAll() noexcept;
    // Up to two channels are processed; further channels are copied. In place allowed. Audio thread.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;

    // Metering and the stage's reduction reading on or off; the audio thread, before each block.
    void SetMetering(bool isOn) noexcept;
    // 81, or 10 with Track.
    int LatencySamples() const noexcept { return mSettings.track ? kIirLatency : kFirLatency; }
    // The meter records; the audio thread writes, the user-interface thread reads.
    SpscRing<MeterRecord>& MeterRing() noexcept { return mMeter.Ring(); }
    // Lets two channels run their filters around the stage as the two lanes of one register (the default), or
    // keeps them to the per-channel form, whose arithmetic the paired form repeats bit for bit: for tests
    // comparing the forms. Any thread.
    static void AllowPairedChannels(bool isAllowed) noexcept;
    // The shelf corner as the filters use it now (the speed's corner, lowered by drive, capped at 0.49 fs).
    double ShelfCornerHz() const noexcept;

    // The make-up gain in dB for a -18 dBFS pink signal (0 with Auto Gain off or drive 0). Pure.
    static double AutoGainDb(const LuvianSettings& settings) noexcept;
    // n output levels (dB, -240 for silence) of the static saturation for input levels loDb..hiDb (loDb alone
    // when n is 1). Any thread; no allocation.
    static void TransferCurve(const LuvianSettings& settings, double loDb, double hiDb, float* out, int n) noexcept;

private:
    static constexpr int kChunk = 16;

    struct Channel {
        OnePole emphasis;
        Svf shelf;  // k = sqrt 2 at the shelf corner
        double envelope = 0.0;
        PlaybackEq full, low;
        FixedDelay<128, kFirLatency> dry81;
        FixedDelay<16, kIirLatency> dry10;
        bool isFullCleared = false, isLowCleared = false;  // the path stopped: clear it before it runs again
    };

    // The control values of one sample, shared by both channels.
    struct Control {
        double stageMix, drive, mix, outFactor, preGain, postGain, track, bypass;
        double bumpGain, bumpCut, toneGain;
    };

    LuvianSettings mSettings;
    double mSampleRate = 48000.0;
    Smoother mDrive, mTone, mBump, mMix, mOutputGain, mAutoGain, mEmphasisCorner, mHighCorner, mHeadBump;
    SaturationStage mStage;
    Channel mChannels[2];
    PathSwitch mTrackFade, mBypassFade;
    SaturationMeter mMeter;
    uint64_t mSampleCounter = 0;
    bool mAreFiltersDirty = true;
    bool mIsAutoGainComputed = false;
    bool mIsMetering = true;

    // Linear gains of the smoothed dB values they were made from.
    struct Cache {
        bool isValid = false;
        double driveDb = 0.0, bumpDb = 0.0, toneDb = 0.0, autoGainDb = 0.0;
        double drive = 1.0, bump = 1.0, bumpCut = 1.0, tone = 1.0, autoGain = 1.0;
    } mCache;
    Control mSteadyControl{}; // the last stepped sample's, read while IsControlSteady

    LoudnessMeter mLoudness;
    AutoLevelGains mAutoLevel;
    double mEmphasisWarp = 0.0;
    double mEnvelopeCoefficient = 0.0;
    double mHighCornerHz = 12000.0;
    double mToneCornerHz = 1000.0;

    Smoother* AllSmoothers(int i) noexcept;
    void UpdateFilters() noexcept;
    // One sample's control values; isSteady (IsControlSteady at the chunk's start) takes the last sample's
    // shaping values instead of stepping them.
    void StepControl(Control& c, const double* const* in, int frame, int n, bool gainsApply, bool isSteady) noexcept;
    // The smoothers but Auto Level's, the fades and the filters stepped; c's values but Auto Level's gains.
    void StepShaping(Control& c) noexcept;
    // Whether nothing but Auto Level's gains can move before the next SetParams: the other smoothers and the
    // fades at rest, the filters made for them and the gains cached from them.
    bool IsControlSteady() const noexcept;
    // Emphasis, envelope and dynamic shelf: the signal the stage saturates, in two steps around the shelf's gain
    // 10^exponent, which a chunk forms for all its samples at once.
    struct ShelfPoint {
        double emphasised, bandPass, lowPass;
    };
    ShelfPoint PreStage(Channel& ch, double u, double driveDb, double& exponent) noexcept;
    static double ShelfOutput(const ShelfPoint& point, double gain) noexcept;
    // PreStage of both channels over a chunk's samples, each channel in a lane.
    void PreStagePair(const double (*driven)[kChunk], const Control* control, int length, ShelfPoint (*points)[kChunk],
                      double (*exponents)[kChunk]) noexcept;
    // ShelfOutput of both channels over a chunk's samples, each channel in a lane.
    static void ShelfOutputPair(const ShelfPoint (*points)[kChunk], const double (*gains)[kChunk], int length,
                                double (*shelved)[kChunk]) noexcept;
    // AfterStage of both channels over samples begin..end - 1 of a chunk, each channel in a lane: the path's
    // wet and dry reference of each from the stage's results, its output into y.
    static void AfterStagePair(PlaybackEq& eq0, PlaybackEq& eq1, const SampleResult (*results)[kChunk], bool isFull,
                               const Control* control, int begin, int end, bool gainsApply,
                               double (*y)[kChunk]) noexcept;
    // One path after the stage: de-emphasis, the blend with its dry reference, playback filters and gains.
    double AfterStage(PlaybackEq& eq, bool& isCleared, double wet, double dryReference, const Control& c,
                      bool gainsApply) noexcept;
    void ProcessChunk(const double* const* in, double* const* out, int n, int offset, int length,
                      bool gainsApply) noexcept;
};

}  // namespace nuvel
