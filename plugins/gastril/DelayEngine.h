#pragma once
// DelayEngine: the GASTRIL delay. A stereo feedback delay whose time is free (ms) or a note value at the host
// tempo, with wow, a saturating drive and low and high cuts inside the loop, ping-pong, width, ducking under
// the input, mix or send against the dry input and an on/off switch.
//
//   in --(non-finite -> 0)--+--> ring L/R (2^20 floats each) --read (delay - 10 + wow, cubic)--> low cut
//                           |        ^                                -> high cut -> drive (10 samples) = wet
//                           |        +-- ping-pong crossing <-- limiter <-- feedback x wet <-----------+
//                           +--> presence (feedback above 100 % swells only while the voice sings)     |
//   wet --> width --> duck under the input --> mix / send against the dry input --> on/off --> out <---+
//
// The drive stage delays its clean and its clipped signal by 10 samples; the read position is 10 samples
// shorter, so an echo lands exactly on its time. A new time is heard as a 50 ms crossfade between the old and
// the new read, or (tape) as a glide of the read position by at most 0.25 samples per sample, a pitch bend of
// at most 25 %.
//
// Two rates: every 16th sample (counted from the last Reset, not from the host's blocks) the cut designs are
// checked; everything else per sample, so the same input in one block or in any sub-blocks gives the same
// output. Where the delay leaves room, the samples are worked in stretches of 16 (the reads, then the drive over
// the stretch, then the writes), with the same arithmetic in the same order as one at a time. No latency. The constructor allocates both rings (8 MiB for 5 s at 192 kHz); nothing allocates
// afterwards. Denormals are flushed (FTZ/DAZ) for the duration of Process and the caller's mode is restored.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/fx/DuckDetector.h"
#include "dsp/fx/FloatRing.h"
#include "dsp/fx/LowHighCuts.h"
#include "dsp/fx/MeterRecordRing.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/saturation/SaturationStage.h"
#include "dsp/core/Smoother.h"

namespace nuvel {

// What the plug-in hands over once per block; the defaults are the plug-in's.
struct DelaySettings {
    std::int32_t timeMode = 1;       // 0 milliseconds, 1 synced to the tempo
    double timeMs = 375.0;           // free time, 5..5000
    std::int32_t note = 10;          // index into kDelayNotes ("1/4")
    double tempoBpm = 120.0;
    double feedbackNorm = 0.35;      // 0..1.1
    double lowCutHz = 200.0;         // 20 or below: off
    double highCutHz = 6000.0;       // 20000 or above: off
    double driveNorm = 0.15;
    double wowNorm = 0.1;
    bool isPingPong = false;
    double widthNorm = 1.0;
    double duckNorm = 0.0;
    double duckReleaseMs = 300.0;
    double mixNorm = 0.25;
    bool isSend = false;             // leave the dry signal out
    bool isHalfTime = false;         // doubles the synced time
    std::int32_t timeChange = 0;     // 0 crossfade, 1 tape
    bool isOn = true;                // off passes the dry input
    bool track = false;              // the frame's low-latency switch; the engine ignores it
};

// A copy with every field in range: a field that is not a finite number takes its default, then values below a
// range take its lower end and above it its upper end; a tempo not above 0 is 120; a time change other than 1
// is 0. Any thread.
DelaySettings sanitizeDelaySettings(const DelaySettings& settings) noexcept;

// The delay time in ms: with sync the note's beats x 60000 / tempo (the tempo rule of syncTempoBpm), doubled
// with half time; else the free time. Clamped to 5..5000. Any thread.
double delayTimeMs(const DelaySettings& settings) noexcept;

// Smooth noise in -1..1 for the wow: a random value at every whole x, drawn from the seed and the position,
// and the Catmull-Rom curve between them. Keeps the four points of the last segment.
class WowNoise {
public:
    explicit WowNoise(std::uint32_t seed = 30625) noexcept : mSeed(seed) {}
    double Value(double x) noexcept;
    // Forgets the cached points.
    void Reset() noexcept { mHasPoints = false; }

private:
    double Draw(std::int64_t k) const noexcept;

    std::uint32_t mSeed;
    bool mHasPoints = false;
    std::int64_t mPointsAt = 0;
    double mPoints[4] = {};
};

class DelayEngine {
public:
    // {input dB, output dB, wet left dB, wet right dB} per 4 ms frame.
    using MeterRing = MeterRecordRing<4>;
    static constexpr double kMaxSampleRate = 192000.0;
    static constexpr double kMinDelayMs = 5.0;
    static constexpr double kMaxDelayMs = 5000.0;

    // Default settings, both rings allocated, the drive's curve set, then Prepare(48000). Allocates.
    DelayEngine();
    DelayEngine(const DelayEngine&) = delete;
    DelayEngine& operator=(const DelayEngine&) = delete;

    // Rate-dependent coefficients (not finite or not above 0: 48000; at most 192000), the stored settings
    // applied again, then Reset. maxFrames is not needed: any frame count is accepted. No allocation.
    void Prepare(double sampleRate, int maxFrames = 0) noexcept;
    // Once per host block with the settings snapshot: sanitises and sets the targets. A change of the
    // time-change mode hands the delay in force over to the other mode. Audio thread; no allocation.
    void ApplySettings(const DelaySettings& settings) noexcept;
    // Clears the rings and every state; everything at its target. Audio thread; no allocation.
    void Reset() noexcept;
    // Transport start: smoothers, delay, cut designs and switches jump to their targets, keeping the rings,
    // filter states, drive state and detectors. Audio thread; no allocation.
    void Settle() noexcept;
    // inputs and outputs: numChannels pointers (outputs may alias inputs). One channel reads the left input for
    // both sides and writes only output 0; channels beyond the second are copied through; fewer than one does
    // nothing. Audio thread; no allocation.
    void Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames) noexcept;
    int LatencySamples() const noexcept { return 0; }

    // The repeats the settings produce, as the page draws them: up to maxCount entries of time (ms), level (dB,
    // never above 0) and side (0 left, 1 right, 2 both), ending below -60 dB. Returns their number. The level
    // follows the loop's cuts at 1 kHz. Pure; any thread.
    static int PredictRepeats(const DelaySettings& settings, double sampleRate, int maxCount, double* timesMs,
                              double* levelsDb, std::int32_t* sides) noexcept;

    // How long the repeats still sound after the input ends, in seconds: until a loop at its limit (full scale
    // plus the input) falls below -120 dBFS at the loop's gain, the feedback (above 100 %: 2 - feedback once the
    // voice is gone, after the presence has let go) times the cuts' gain at the frequency they pass best.
    // Infinite where that gain is 1 or more: the repeats hold. Pure; any thread.
    static double TailSeconds(const DelaySettings& settings, double sampleRate) noexcept;

    const DelaySettings& Settings() const noexcept { return mSettings; }
    double SampleRate() const noexcept { return mSampleRate; }
    // The user-interface thread pops records; the audio thread pushes them.
    MeterRing& Meters() noexcept { return mMeters; }

private:
    enum Smoothed { kFeedback, kDrive, kWow, kWidth, kMix, kDuck, kLogLowCut, kLogHighCut, kDryGain, kNumSmoothed };

    void SnapToTargets() noexcept;
    void CheckCuts() noexcept;
    // The read delay of this sample in samples (drive latency not yet subtracted) and, during a crossfade,
    // the new delay and its weight.
    void StepDelay(bool isTape, double& delay, double& newDelay, double& newWeight) noexcept;
    static constexpr int kRun = SaturationStage::kRun;

    // Both rings delaySamples behind (less the drive's latency, cubic), into x[0] and x[1], while `pending`
    // samples of the run are not yet written.
    void ReadRings(double delaySamples, int pending, double* x) const noexcept;
    // kRun where no read of the next kRun samples can reach a sample the run has yet to write, else 1.
    int RunLength(double wowDepth) const noexcept;
    // n samples (at most RunLength) from `offset`: each sample's controls and the loop's reads through the cuts,
    // then the drive over the run, then the feedback into the rings and the output. The same arithmetic in the
    // same order per sample as one sample at a time, so the output does not depend on the run length.
    void ProcessRun(const double* const* inputs, double* const* outputs, bool isStereo, bool isTape, double wowDepth,
                    int offset, int n) noexcept;

    DelaySettings mSettings;
    double mSampleRate = 48000.0;
    std::int64_t mSampleCount = 0;
    std::array<Smoother, kNumSmoothed> mSmoothers{};

    std::vector<float> mStorage;  // both rings
    std::array<FloatRing, 2> mRings{};

    // Crossfade: the read moves from the current to the new delay; at rest on 1.
    double mTargetDelay = 0.0;  // samples, in steps of 1/65536
    double mCurrentDelay = 0.0;
    double mNewDelay = 0.0;
    PathSwitch mDelayFade;
    // Tape: the read delay glides after a smoothed target.
    double mTapeDelay = 0.0;
    double mTapeTarget = 0.0;
    double mGlideCoefficient = 0.0;  // 75 ms
    std::int32_t mTimeChange = 0;    // the mode in force

    LowHighCuts mCuts;
    bool mAreCutsDesigned = false;
    double mSeenLogLowCut = 0.0;  // the smoothed values the cuts were last checked at
    double mSeenLogHighCut = 0.0;
    PathSwitch mPingPong;
    PathSwitch mOffWeight;      // 1: the dry input alone

    SaturationStage mDriveStage;
    double mLastDrive = -1.0;  // the smoothed drive the gain and blend were computed from
    double mDriveGain = 1.0;
    double mDriveMix = 0.0;

    double mWowPhase = 0.0;
    double mWowStep = 0.0;
    WowNoise mWowNoise;

    double mPresenceEnvelope = 0.0;
    double mPresenceRelease = 0.0;  // 300 ms
    double mPresence = 0.0;
    double mPresenceCoefficient = 0.0;  // 100 ms

    double mLimiterEnvelope = 0.0;
    double mLimiterRelease = 0.0;  // 150 ms

    DuckDetector mDuck;

    MeterRing mMeters;
    double mInputPowerSum = 0.0;
    double mOutputPowerSum = 0.0;
    double mWetPowerSum[2] = {};
};

}  // namespace nuvel
