#pragma once
// FetCompressor: JOSSEL's FET-style vocal compressor. The detector and the gain run at twice the host rate,
// between a 95-tap half-band interpolator and a 179-tap decimator; beside that path a low-latency path at the
// host rate is always computed, and Track crossfades between the two.
//
//   x --input gain--> d --Fir2x up--> u0, u1 --x G0, G1 (gains 23 samples late)--> colour (2x) x output gain
//     --Fir2x down--> M --[Vintage]--> mix against x 68 samples late --> P --+
//   d --FetDetector (2x)--> g0, g1                                             +--Track crossfade--> out
//   d x g1 --colour (1x) x output gain--> N --[Vintage]--> mix against x ----> U --+
//
// Colour: level-dependent even and odd harmonics and a low odd component (a HarmonicsStage record with a 90 Hz
// corner). Vintage: a short FIR top roll-off (3 to 10 taps by rate, unity at DC), crossfaded over 30 ms. Auto
// Level moves the drive (and back on the output) by the input's measured loudness, at most every 16 samples.
// Settings are read once per block (SetParams) and reach the sound through 20 ms smoothers; the ratio's seven
// values crossfade over 30 ms. Latency: 68 samples, 0 with Track.
//
// A non-finite input sample is processed as 0 on every path, the dry ones included. Identical channels take a
// mono shortcut (one detector and one colour chain) until the first block where they differ, which continues
// from channel 0's state. Allocates in the constructor only (the meter ring, the running maximum); Process
// never allocates, locks or touches files; denormals are flushed for each Process call.

#include <atomic>
#include <cstdint>

#include "dsp/saturation/Fir2xChannel.h"
#include "plugins/jossel/FetDetector.h"
#include "dsp/core/FixedDelay.h"
#include "dsp/saturation/HarmonicsStage.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/MeterFeed.h"
#include "dsp/saturation/Oversampler.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"

namespace nuvel {

struct JosselSettings {
    double inputDb = 0.0;       // drive, -20..40
    double outputDb = 0.0;      // output plus make-up, -30..20 (-54..44 with wideGain)
    double attackKnob = 3.0;    // 1..7, 7 the fastest
    double releaseKnob = 5.0;   // 1..7
    int32_t ratioIndex = 0;     // 0 4:1, 1 8:1, 2 12:1, 3 20:1, 4 All
    int32_t sidechainFilter = 0;  // 0 off, 1 60 Hz, 2 120 Hz
    double mix = 1.0;           // 0..1
    bool track = false;
    double headroomDb = 0.0;    // 0..30: threshold up, level unchanged
    bool wideGain = false;
    int32_t voicing = 0;        // 0 Open, 1 Vintage
    bool autoLevel = false;
};

// The colour stage on a HarmonicsStage record prepared with a 90 Hz corner: even harmonics without their slow
// mean and odd ones, both growing with the 30 ms RMS level (relative to -18 dBFS, at most 2) times the drive,
// plus a fixed odd component of the content below 90 Hz.
double fetColour(HarmonicsStage& stage, int channel, double x, double drive) noexcept;
// Advances fetColour's level detectors and low-pass exactly as fetColour(stage, channel, x, ...) does, without
// an output: a colour stage that is not heard stays ready to be heard again.
void advanceFetColour(HarmonicsStage& stage, int channel, double x) noexcept;
// Both channels over n samples each, in time order, sample i with drive[i]: y0[i] = fetColour(stage, 0, x0[i],
// drive[i]) and y1[i] = fetColour(stage, 1, x1[i], drive[i]), bit for bit, the channels side by side in the two
// lanes of a vector register; with y0 and y1 null, advanceFetColour's steps alone.
void fetColourBoth(HarmonicsStage& stage, int n, const double* x0, const double* x1, const double* drive, double* y0,
                   double* y1) noexcept;

inline constexpr int kVintageMaxTaps = 16;
// The Vintage roll-off for the rate: a least-squares fit of a third-order Butterworth magnitude (15.45 kHz
// at 88.2 kHz) with a 7 us delay, normalised to unity at DC. Writes 16 taps (those past the count 0); returns
// the count, round(2 rate / 44100 + 1) clamped to 3..16. Any thread; no allocation.
int designVintageFir(double sampleRate, double* taps) noexcept;

class FetCompressor {
public:
    static constexpr int kLatency = Fir2xChannel::kLatency;

    // Defaults applied, prepared for 48000. Allocates (the meter ring and the running maximum).
    FetCompressor();

    // Clamps the settings and sets targets. Audio thread; no allocation.
    void SetParams(const JosselSettings& settings) noexcept;
    // Every rate-dependent coefficient (a rate not above 0: 48000), then Reset. No allocation.
    void Prepare(double sampleRate) noexcept;
    // Clears every state; smoothers and ramps at their targets.
    void Reset() noexcept;
    // Smoothers and ramps at their targets, signal states kept (host transport start).
    void SoftReset() noexcept;
    // Up to two channels processed; further ones copied when the buffers differ. In place allowed.
    void Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept;

    int LatencySamples() const noexcept { return mSettings.track ? 0 : kLatency; }
    // Meter frames are pushed while the flag is set (the editor is open); the plug-in sets it. Any thread.
    std::atomic<bool>& MetersEnabled() noexcept { return mAreMetersEnabled; }
    // The shortcut is used while enabled (the default) and the channels are identical. Not while processing.
    void SetMonoShortcutEnabled(bool isEnabled) noexcept { mIsMonoShortcutEnabled = isEnabled; }
    MeterFeed& Meters() noexcept { return mMeters; }

private:
    static constexpr int kChunk = 32;

    struct Channel {
        Fir2xChannel fir;
        FixedDelay<128, kLatency> dry;
        TwiceWrittenRing<kVintageMaxTaps> vintageOversampled;
        TwiceWrittenRing<kVintageMaxTaps> vintageTrack;
    };

    void LeaveMonoShortcut() noexcept;
    void ApplyAutoLevelOffset(double offsetDb) noexcept;
    double Vintage(TwiceWrittenRing<kVintageMaxTaps>& ring, double x) const noexcept;
    void ProcessChunk(const double* const* in, double* const* out, int numChannels, int offset, int n,
                      bool isShortcut) noexcept;

    double mSampleRate = 48000.0;
    JosselSettings mSettings;  // the last accepted (clamped) settings

    Smoother mInputGain, mOutputGain, mMix, mAttackLog, mReleaseLog;
    double mAttackLogCached = 0.0, mAttackSeconds = 0.0;
    double mReleaseLogCached = 0.0, mReleaseSeconds = 0.0;
    PathSwitch mTrack, mVoicing;
    FetRatioSetting mRatioOld, mRatioNew, mRatioNow;
    double mRatioRamp = 1.0, mRatioStep = 1.0;

    double mAutoLevelDb = 0.0;
    LoudnessMeter mLoudness;
    FetDetector mDetector;
    HarmonicsStage mColourOversampled, mColourTrack;
    Channel mChannels[2];
    FixedDelay<32, 23> mGainDelay0, mGainDelay1;
    double mVintageTaps[kVintageMaxTaps] = {};
    int mVintageCount = 3;

    MeterFeed mMeters;
    std::atomic<bool> mAreMetersEnabled{true};
    bool mIsMonoShortcutEnabled = true;
    bool mIsMonoShortcutActive = true;
};

}  // namespace nuvel
