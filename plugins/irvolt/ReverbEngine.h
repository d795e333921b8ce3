#pragma once
// ReverbEngine: the IRVOLT reverb. Turns a stereo (or mono) voice into a reverberated stereo signal and mixes
// it with the dry input.
//
//   in --(non-finite -> 0)--> pre-delay (free or synced, 30 ms crossfade on change) --> early-source rings
//      --> tank A + tank B (one plays; the other rings out or fades in) --> early/late balance
//      --> low cut, high cut (state-variable, bypass fades of 30 ms) --> width --> duck under the input
//      --> mix / send against the dry input --> in/out switch (30 ms) --> out
//
// A change of algorithm or size never touches the playing tank: the other tank is built for the new values
// and the input crossfades to it over 30 ms while the old tail rings out (a tank still ringing is first faded
// out over 30 ms). Every other setting moves through a 20 ms one-pole smoother.
//
// Two rates. Every 16th sample, counted from the last Reset and independent of the host's blocks: the tank
// coefficients, the cut filter designs and the tank switch; every 2048th sample the silence check that frees
// a tank which rang out. Everything else per sample, so the same input in one block or in any sub-blocks
// gives the same output.
//
// No latency. The constructor allocates every ring for every algorithm and size at rates up to 192 kHz (4.7 MB:
// two tanks of 1.8 MB, 1 MB of pre-delay and early-source rings); nothing allocates afterwards. Denormals are flushed (FTZ/DAZ) for the duration of Process and the
// caller's mode is restored.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/fx/DuckDetector.h"
#include "dsp/fx/FloatRing.h"
#include "dsp/fx/LowHighCuts.h"
#include "dsp/fx/MeterRecordRing.h"
#include "dsp/core/PathSwitch.h"
#include "plugins/irvolt/ReverbTank.h"
#include "dsp/core/Smoother.h"

namespace nuvel {

// What the plug-in hands over once per block; the defaults are the plug-in's.
struct ReverbSettings {
    std::int32_t algorithm = 0;   // 0 Plate, 1 Hall, 2 Room
    double preDelayMs = 20.0;
    bool preDelaySync = false;    // pre-delay from a note value at the tempo
    std::int32_t preDelayNote = 5;  // index into kPreDelayNotes ("1/16")
    double tempoBpm = 120.0;
    double decaySeconds = 1.8;    // time to fall by 60 dB
    double sizeNorm = 0.5;
    double dampingNorm = 0.4;     // high end
    double lowDampNorm = 0.2;     // low end
    double diffusionNorm = 0.7;
    double modulationNorm = 0.3;
    double earlyLateNorm = 0.6;   // 0 only early reflections .. 1 only tail
    double lowCutHz = 120.0;      // 20 or below: off
    double highCutHz = 10000.0;   // 20000 or above: off
    double widthNorm = 1.0;
    double duckNorm = 0.0;
    double duckReleaseMs = 300.0;
    double mixNorm = 0.25;
    bool isSend = false;          // leave the dry signal out
    bool isOn = true;             // off passes the dry input
    bool track = false;           // the frame's low-latency switch; the engine ignores it
};

// A copy with every field in range: a field that is not a finite number takes its default, then values below
// a range take its lower end and above it its upper end; an algorithm outside 0..2 is 0. Any thread.
ReverbSettings sanitizeReverbSettings(const ReverbSettings& settings) noexcept;

// The pre-delay in ms: with sync the note's beats x 60000 / tempo (the tempo rule of syncTempoBpm), else the
// free pre-delay; clamped to 0..250 (not a number: 0). Any thread.
double preDelayNoteMs(const ReverbSettings& settings) noexcept;

class ReverbEngine {
public:
    // {input dB, output dB, wet dB, duck gain dB} per 4 ms frame.
    using MeterRing = MeterRecordRing<4>;
    static constexpr double kMaxSampleRate = ReverbTank::kMaxSampleRate;

    // Default settings, every ring allocated, both tanks inactive, then Prepare(48000). Allocates.
    ReverbEngine();
    ReverbEngine(const ReverbEngine&) = delete;
    ReverbEngine& operator=(const ReverbEngine&) = delete;

    // Rate-dependent coefficients (not finite or not above 0: 48000; at most 192000), the stored settings
    // applied again, then Reset. maxFrames is not needed: any frame count is accepted. No allocation.
    void Prepare(double sampleRate, int maxFrames = 0) noexcept;
    // Once per host block with the settings snapshot: sanitises and sets the targets; algorithm and size are
    // taken up by the tank switch. Audio thread; no allocation.
    void ApplySettings(const ReverbSettings& settings) noexcept;
    // Clears every ring and state, builds tank 0 for the stored algorithm and size, everything at its target.
    // Audio thread; no allocation.
    void Reset() noexcept;
    // Transport start: smoothers, pre-delay, cut designs and switches jump to their targets and a pending tank
    // switch finishes at once, keeping the line contents. Audio thread; no allocation.
    void Settle() noexcept;
    // inputs and outputs: numChannels pointers (outputs may alias inputs). One channel reads the left input
    // for both sides and writes only output 0; channels beyond the second are copied through; fewer than one
    // does nothing. Audio thread; no allocation.
    void Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;
    int LatencySamples() const noexcept { return 0; }

    // The sixteen line lengths in samples: prime and strictly rising.
    static std::array<std::int32_t, ReverbTank::kNumLines> TankLineLengths(int algorithm, double sizeNorm,
                                                                           double sampleRate) noexcept;
    // Builds a tank for an algorithm and size at the engine's sample rate.
    void SetupAlgorithm(ReverbTank& tank, int algorithm, double sizeNorm) noexcept;

    // How long the reverb still sounds after the input ends, in seconds: the pre-delay, the latest reflection and
    // the longest line, then the decay from the tank's fullest level down to -120 dBFS at 60 dB per decay time in
    // the lines' slowest band (ReverbTank::DecayStretch). Pure; any thread.
    static double TailSeconds(const ReverbSettings& settings, double sampleRate) noexcept;

    const ReverbSettings& Settings() const noexcept { return mSettings; }
    double SampleRate() const noexcept { return mSampleRate; }
    // The user-interface thread pops records; the audio thread pushes them.
    MeterRing& Meters() noexcept { return mMeters; }

private:
    enum Smoothed {
        kLogDecay, kDamping, kLowDamp, kDiffusion, kModulation, kEarlyLate, kLogLowCut, kLogHighCut,
        kWidth, kMix, kDuck, kDryGain, kNumSmoothed
    };

    ReverbTankControls TankControls() const noexcept;
    // Builds the tank for the stored algorithm and size with snapped coefficients and makes it run.
    void StartTank(ReverbTank& tank, double inputGain) noexcept;
    void SnapSmoothers() noexcept;
    // Pre-delay, cut designs (from the current smoothed frequencies) and the bypass and on/off weights jump.
    void SnapPreDelayCutsAndSwitch() noexcept;
    void ControlStep() noexcept;
    void SilenceCheck() noexcept;
    void SwitchStep() noexcept;
    // Advances the pre-delay crossfade; the weight of the new delay.
    double PreDelayWeight() noexcept;
    double ReadPreDelay(const FloatRing& ring, double weight) const noexcept;

    ReverbSettings mSettings;
    double mSampleRate = 48000.0;
    std::int64_t mSampleCount = 0;
    std::array<Smoother, kNumSmoothed> mSmoothers{};

    std::vector<float> mStorage;  // the four rings below
    std::array<FloatRing, 2> mPreDelay{};
    std::array<FloatRing, 2> mEarlySource{};

    std::int32_t mPreDelayCurrent = 0;
    std::int32_t mPreDelayNew = 0;
    std::int32_t mPreDelayTarget = 0;
    PathSwitch mPreDelayFade;  // from the current to the new delay; at rest on 1

    std::array<ReverbTank, 2> mTanks;
    std::int32_t mActiveTank = 0;
    std::int32_t mSwitchState = 0;  // 0 none, 1 fading out the other tank, 2 crossfading the input
    PathSwitch mSwitchFade;         // 0 to 1 while a switch runs

    LowHighCuts mCuts;
    PathSwitch mOffWeight;      // 1: the dry input alone

    DuckDetector mDuck;

    MeterRing mMeters;
    double mInputPowerSum = 0.0;
    double mOutputPowerSum = 0.0;
    double mWetPowerSum = 0.0;
};

}  // namespace nuvel
