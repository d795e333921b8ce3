#pragma once
// ChorusEngine: the RUSKAN chorus. One to three delay-line voices per side, their delays swept by a sine LFO,
// in three modes (Chorus, Ensemble with a second, faster LFO, and Vibrato: one voice, wet only), a dark tone
// filter on the wet signal, a mix law with level compensation and the wet-signal peak guard, which keeps the
// result under the dry peak and at the dry loudness.
//
//   in --(non-finite -> 0)--> rings L/R (4096 floats) --voices (cubic reads at base + sweep)--> x wet gain
//      --> 300 Hz high-pass (modes with dry) --> tone low-pass (4th-order Butterworth, 2.5..16 kHz)
//      --> guard with look-ahead (A) and guard without (B) --> Track crossfade --> In crossfade --> out
//
// A change of mode or voice count glides between the old and the new voice layout over 30 ms (raised cosine);
// a further change waits for the glide to end. In, Track and the tone's bypass are 30 ms crossfades; both
// sides of each run throughout. Vibrato bypasses the guards' gains but keeps their delay: its output is the
// wet voice, late by the look-ahead unless Track is on.
//
// Two rates: every 16th sample (counted from the last Reset) the tone filter's design is checked; everything
// else per sample, so the same input in one block or in any sub-blocks gives the same output. Latency: the
// guard's look-ahead (144 samples at 48 kHz), none with Track. The constructor allocates the rings and the
// guards; nothing allocates afterwards. Denormals are flushed for the duration of process and the caller's
// mode is restored.

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/fx/FloatRing.h"
#include "dsp/fx/LfoRotor.h"
#include "dsp/fx/MeterRecordRing.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "dsp/filters/Svf.h"
#include "dsp/fx/WetPeakGuard.h"

namespace nuvel {

// What the plug-in hands over once per block; the defaults are the plug-in's.
struct ChorusSettings {
    std::int32_t mode = 0;        // 0 Chorus, 1 Ensemble, 2 Vibrato
    double rateHz = 0.8;          // 0.05..10
    double depthNorm = 0.35;
    std::int32_t numVoices = 2;   // per side, 1..3
    double spreadNorm = 0.7;
    double toneNorm = 0.4;        // 0: the tone filter off
    double mixNorm = 0.35;
    bool isOn = true;             // off: the dry signal, delayed like the processed one
    bool track = false;           // low latency: no look-ahead
};

// One mode's voices.
struct ChorusModeRow {
    double baseDelayMs;
    double sweepDepthMs;
    bool hasSecondLfo;
    bool hasDryWetFilter;  // dry mixed in, the wet high-passed and guarded
    std::int32_t fixedVoices;  // 0: the settings' count
};

inline constexpr ChorusModeRow ChorusModeTable[3] = {
    {11.0, 3.0, false, true, 0},  // Chorus
    {8.5, 1.6, true, true, 0},    // Ensemble
    {4.0, 2.5, false, false, 1},  // Vibrato
};

// The cosine and sine of an LFO's phase.
using ChorusLfoPoint = UnitPoint;

// A copy in range: a field that is not a finite number takes its default; a mode outside 0..2 is 0; rate
// 0.05..10 Hz; depth, spread, tone and mix 0..1; voices 1..3. Any thread.
ChorusSettings sanitizeChorusSettings(const ChorusSettings& settings) noexcept;

class ChorusEngine {
public:
    // {input dB, output dB, LFO phase 0..1} per 4 ms frame.
    using MeterRing = MeterRecordRing<3>;
    static constexpr double kMaxSampleRate = 192000.0;

    // Default settings, the rings and guards allocated, then Prepare(48000). Allocates.
    ChorusEngine();
    ChorusEngine(const ChorusEngine&) = delete;
    ChorusEngine& operator=(const ChorusEngine&) = delete;

    // Rate-dependent coefficients (not finite or not above 0: 48000; at most 192000), both guards, the stored
    // settings applied again, then Reset. No allocation.
    void Prepare(double sampleRate) noexcept;
    // Once per host block with the settings snapshot: sanitises and sets the targets. Audio thread.
    void SetSettings(const ChorusSettings& settings) noexcept;
    // Clears rings, phases, filters, guards and meter sums; everything at its target. Audio thread.
    void Reset() noexcept;
    // Transport start: smoothers, layout, tone design and crossfades jump to their targets; rings, phases,
    // filter states, guards and meters keep running. Audio thread.
    void Resync() noexcept;
    // inputs and outputs: numChannels pointers (outputs may alias inputs). One channel feeds both sides and
    // writes output 0 alone; channels beyond the second are copied through; fewer than one does nothing.
    void process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;
    // The forms process chooses between, bit-identical to each other: the plain one (the reference) and the AVX
    // one, only where hasAvx() (dsp/core/CpuFeatures.h).
    void processPlain(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;
    void processAvx(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;

    // 16000 x 0.15625^min(1, tone) Hz for tone above 0 (16 kHz near 0, 2.5 kHz at 1), else 0.
    static double ToneCutoffHz(double tone) noexcept;
    // The look-ahead at the engine's rate, 0 with Track.
    int LatencySamples() const noexcept { return mSettings.track ? 0 : mGuardAhead.LookAhead(); }

    const ChorusSettings& Settings() const noexcept { return mSettings; }
    double SampleRate() const noexcept { return mSampleRate; }
    // The user-interface thread pops records; the audio thread pushes them.
    MeterRing& Meters() noexcept { return mMeters; }

private:
    void run(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;
    enum Smoothed { kLogRate, kDepth, kSpread, kMix, kLogTone, kNumSmoothed };
    struct Layout {
        std::int32_t mode = 0;
        std::int32_t numVoices = 1;
        bool operator==(const Layout&) const = default;
    };
    struct Gains {
        double wet = 0.0, dry = 0.0, filter = 0.0;
    };

    Layout SettingsLayout() const noexcept;
    Gains LayoutGains(const Layout& layout) const noexcept;
    // Both LFOs' points on each side (the right one the spread ahead).
    struct LfoPoints {
        ChorusLfoPoint first[2], second[2];
    };

    // The wet voices of both sides at the present LFO points.
    void RenderVoices(const Layout& layout, double depth, const LfoPoints& lfo, double* wet) const noexcept;
    void DesignTone(double cutoffHz) noexcept;
    void SnapToTargets() noexcept;

    ChorusSettings mSettings;
    double mSampleRate = 48000.0;
    std::int64_t mSampleCount = 0;
    std::array<Smoother, kNumSmoothed> mSmoothers{};

    std::vector<float> mStorage;  // both rings
    std::array<FloatRing, 2> mRings{};

    double mPhase = 0.0;
    double mSecondPhase = 0.0;
    // The rate and the spread's point, recomputed only when their smoothed values move.
    double mSeenLogRate = std::numeric_limits<double>::quiet_NaN();
    double mRateHz = 0.0;
    double mPhaseStep = 0.0;        // turns per sample at mRateHz
    double mSecondPhaseStep = 0.0;
    double mSeenSpread = std::numeric_limits<double>::quiet_NaN();
    ChorusLfoPoint mSpreadOffset;
    LfoRotor mFirstRotor, mSecondRotor;  // the points of mPhase and mSecondPhase
    Layout mLayout;
    Layout mPreviousLayout;
    PathSwitch mLayoutFade;  // from the previous to the latched layout; at rest on 1

    // Two sections each: together a fourth-order Butterworth low-pass.
    std::array<std::array<Svf, 2>, 2> mTone{};
    std::array<Svf, 2> mHighPass{};
    double mToneHz = 8000.0;  // the cutoff the tone sections were designed for
    PathSwitch mToneBypass;   // 1: the tone filter is off
    PathSwitch mInBypass;     // 1: the delayed dry signal alone
    PathSwitch mTrack;        // 1: the guard without look-ahead

    WetPeakGuard mGuardAhead;
    WetPeakGuard mGuardDirect;

    MeterRing mMeters;
    double mInputPowerSum = 0.0;
    double mOutputPowerSum = 0.0;
};

}  // namespace nuvel
