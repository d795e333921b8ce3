#pragma once
// DoublerEngine: the TIVARN doubler. Two or four added singers, each a dual-tap shifter voice reading the mono
// sum of the input, late by its own multiple of Time, detuned by its own share of Detune, drifting in time and
// pitch along slow random curves (Humanize) and panned by Width; a Tone shelf and the Doubles level shape them.
// In Insert mode they are mixed with the dry signal through the wet-signal peak guard; in Send mode they come
// out alone.
//
//   in --mean of the channels--> ring (16384) --4 voices: delay k x Time + drift, ratio from detune + drift
//      --> pan by Width (constant power) --> Tone shelf above 2 kHz x Doubles --> wet
//   dry, wet x Mix --> guard with look-ahead (A, carries the wet along) and without (B)
//      --> Send crossfade (the wet alone) --> Track crossfade --> In crossfade --> out
//
// Voices 3 and 4 fade in and out over about 30 ms, the level kept by 1 / sqrt(1 + their weight); Time glides
// at 20 ms per second; Send, Track and In are 30 ms crossfades with both sides running (once Track has settled,
// the guard it does not hear only follows, WetPeakGuard.h). Everything is per
// sample, so the same input in one block or in any sub-blocks gives the same output. Latency: the guard's
// look-ahead (144 samples at 48 kHz), none with Track. The constructor allocates the ring and the guards;
// nothing allocates afterwards. Denormals are flushed for the duration of process and the caller's mode is
// restored.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "plugins/tivarn/DualTapShifter.h"
#include "dsp/fx/Interpolation.h"
#include "dsp/fx/MeterRecordRing.h"
#include "dsp/filters/OnePole.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "dsp/fx/WetPeakGuard.h"

namespace nuvel {

// What the plug-in hands over once per block; the defaults are the plug-in's.
struct DoublerSettings {
    std::int32_t mode = 0;       // 0 Insert, 1 Send
    std::int32_t numVoices = 2;  // 2 or 4 added voices; 4 or more counts as 4
    double detuneCents = 10.0;   // 0..30
    double timeMs = 18.0;        // 5..40
    double humanizeNorm = 0.3;
    double toneDb = -2.0;        // -6..0, above 2 kHz
    double widthNorm = 0.8;
    double doublesDb = -6.0;     // -36..6, -36 is off
    double mixNorm = 1.0;
    bool isOn = true;
    bool track = false;          // low latency: no look-ahead
};

// One voice's place: pan -1..1, its share of the detune, and its time factor 1 + 0.25 x timeOffset.
struct DoublerVoiceRow {
    double pan;
    double detuneFactor;
    double timeOffset;
};

inline constexpr DoublerVoiceRow DoublerVoiceTable[4] = {
    {-1.0, -1.0, -1.0}, {1.0, 1.0, 1.0}, {-0.5, 0.5, 0.5}, {0.5, -0.5, -0.5},
};

// A copy in range: a field that is not a finite number takes its default; detune 0..30, time 5..40, humanize,
// width and mix 0..1, tone -6..0, doubles -36..6; voices 2 or 4; a mode other than 1 is Insert. Any thread.
DoublerSettings sanitizeDoublerSettings(const DoublerSettings& settings) noexcept;

// A smooth random curve in about -1..1: a random value at every multiple of the period, drawn from the seed and
// the segment, and the Catmull-Rom curve between them. New values are drawn once per segment.
class HumanizeNoise {
public:
    void Seed(std::uint64_t seed, double periodSamples) noexcept;
    // Forgets the drawn segment.
    void Reset() noexcept { mHasSegment = false; }
    // Inline: six curves are read every sample, the draws only once a segment.
    double Value(std::int64_t sample) noexcept {
        const double position = static_cast<double>(sample) / mPeriod;
        const double whole = std::floor(position);
        const std::int64_t s = static_cast<std::int64_t>(whole);
        if (!mHasSegment || s != mSegment) Draw(s);
        return catmullRom(mValues[0], mValues[1], mValues[2], mValues[3], position - whole);
    }

private:
    void Draw(std::int64_t segment) noexcept;

    std::uint64_t mSeed = 0;
    double mPeriod = 1.0;
    bool mHasSegment = false;
    std::int64_t mSegment = 0;
    double mValues[4] = {};
};

class DoublerEngine {
public:
    // {input dB, output dB, correlation -1..1, energy dB} per 4 ms frame.
    using MeterRing = MeterRecordRing<4>;
    static constexpr double kMaxSampleRate = 192000.0;

    // Default settings, the ring, voices and guards, then Prepare(48000). Allocates.
    DoublerEngine();
    DoublerEngine(const DoublerEngine&) = delete;
    DoublerEngine& operator=(const DoublerEngine&) = delete;

    // Rate-dependent coefficients (not finite or not above 0: 48000; above 192000: 192000, where the longest
    // delay still fits the ring), voices, curves, both guards, the stored settings again, then Reset. No
    // allocation.
    void Prepare(double sampleRate) noexcept;
    // Once per host block with the settings snapshot: sanitises and sets the targets. Audio thread.
    void SetSettings(const DoublerSettings& settings) noexcept;
    // Clears the ring, voices, curves, filters, guards and meter sums; everything at its target. Audio thread.
    void Reset() noexcept;
    // Transport start: smoothers, the time glide and the crossfades jump to their targets; nothing else
    // changes. Audio thread.
    void Resync() noexcept;
    // inputs and outputs: numChannels pointers (outputs may alias inputs). One channel folds the voices into
    // output 0; channels beyond the second are copied through; fewer than one does nothing.
    void process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;
    // The forms process chooses between, bit-identical to each other: the plain one (the reference) and the AVX
    // one, only where hasAvx() (dsp/core/CpuFeatures.h).
    void processPlain(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;
    void processAvx(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;

    // The look-ahead at the engine's rate, 0 with Track.
    int LatencySamples() const noexcept { return mSettings.track ? 0 : mGuardAhead.LookAhead(); }

    const DoublerSettings& Settings() const noexcept { return mSettings; }
    double SampleRate() const noexcept { return mSampleRate; }
    // The user-interface thread pops records; the audio thread pushes them.
    MeterRing& Meters() noexcept { return mMeters; }

private:
    void run(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;
    enum Smoothed { kDetune, kHumanize, kToneDb, kWidth, kDoublesGain, kMix, kFourVoices, kNumSmoothed };
    static constexpr int kNumVoices = 4;

    void SnapToTargets() noexcept;

    DoublerSettings mSettings;
    double mSampleRate = 48000.0;
    std::int64_t mSampleCount = 0;
    std::array<Smoother, kNumSmoothed> mSmoothers{};
    double mTimeMs = 18.0;
    double mTimeTargetMs = 18.0;

    std::unique_ptr<dsp::DoublerRing> mRing;
    std::array<dsp::DualTapShifter, kNumVoices> mVoices;
    std::array<HumanizeNoise, 2 * kNumVoices> mCurves;  // time drifts, then pitch drifts

    std::array<OnePole, 2> mTone{};  // the shelf's 2 kHz low-pass
    double mToneDbSeen = 1.0;       // the tone the shelf gain was computed from (1: none yet)
    double mShelfGain = 1.0;
    double mWidthSeen = -1.0;       // the width the pan gains were computed from
    // The voices' level and the output level, and the smoothed values they were last computed from.
    double mFourSeen = std::numeric_limits<double>::quiet_NaN(), mVoiceLevel = 1.0;
    double mMixedDoublesSeen = std::numeric_limits<double>::quiet_NaN(), mOutLevel = 1.0;
    std::array<double, kNumVoices> mPanLeft{}, mPanRight{};

    WetPeakGuard mGuardAhead;
    WetPeakGuard mGuardDirect;
    PathSwitch mSend;      // 1: the wet alone
    PathSwitch mTrack;     // 1: the guard without look-ahead
    PathSwitch mInBypass;  // 1: the delayed dry signal alone

    MeterRing mMeters;
    double mInputSum[2] = {};
    double mOutputSum[2] = {};
    double mProductLR = 0.0, mProductLL = 0.0, mProductRR = 0.0;
    double mProductCoefficient = 0.0;  // 300 ms
};

}  // namespace nuvel
