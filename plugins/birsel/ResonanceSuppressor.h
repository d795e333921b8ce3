#pragma once

// ResonanceSuppressor: the resonance suppressor's engine. It keeps the input in rings, runs a SpectralProcessor
// every hop and mixes what comes back with the dry signal delayed by the same frame size N:
//
//   in --NaN/inf -> 0--> rings (65536) --> SpectralProcessor (active; and the other one during a 30 ms
//      |                                   frame-size switch, their outputs crossfaded)
//      |                                   --> wet (delayed N) --Mix--> x Output --Delta--> Res In --> (+)
//      +--> K-weighted loudness (Auto Level offset for the threshold)                                  |
//      +--> Track: the undelayed guarded input, crossfaded over 30 ms  ---------------------------> out
//
// Latency: N = FftSize(Quality, rate) (1024 .. 16384), 0 with Track. Quality and Stereo Mode changes switch
// frame sizes without a click: the new processor is configured, carries the learnt resonances over and runs a
// pre-roll over the last 160 ms of input before its output is faded in. The pre-roll's frames (several full
// frames, at 192 kHz some 10 ms of work) are spread over the samples before the crossfade starts, one every N / 16
// samples, so no host block carries them all: the switch is heard SwitchDelaySamples later (43 ms at 48 kHz High),
// exactly as if the change had come then. Continuous settings move through
// 20 ms one-pole smoothers (frequencies and times in log2); Delta, Res In and Track are 30 ms raised-cosine
// fades. Picture frames (512 floats) leave through a 32-slot FIFO while the editor is open.
//
// Rest: once the wet path is unheard and settled there (Res In out, Track in or Mix at 0, their fades done) and no
// switch is under way, the processors stop; the rings, the loudness meter, the smoothers and the fades run on, and
// the output is the path's own (the delayed input, the undelayed input, the delayed input x Output) exactly. A
// Quality or Stereo Mode change meanwhile still moves the delayed input over to the new latency. Heard again, the
// wet path comes back as a switch does, into the other processor (learnt resonances carried over, pre-roll spread
// over the samples before), and the control that kept it out stays where it is until then: the return is heard
// SwitchDelaySamples later (and 30 ms more when the frame size changed meanwhile, for the delayed input to move).
// While resting, picture frames show the input's averaged spectrum and no reduction.
//
// The constructor allocates everything; Prepare, Reset, ApplySettings, SoftReset and Process never allocate.
// Process runs each block with flush-to-zero and restores the caller's mode.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "plugins/birsel/SpectralProcessor.h"

namespace nuvel {

struct ResonanceSettings {
    double depth = 6.0;          // dB, 0..24
    double sharpness = 0.6;      // 0..1
    double selectivity = 7.0;    // dB, 0..20
    double speed = 0.5;          // 0..1
    double persistence = 0.5;    // 0..1
    double focusLow = 1000.0;    // Hz, 100..5000
    double focusHigh = 10000.0;  // Hz, 1000..20000
    double mix = 1.0;            // 0..1
    bool delta = false;
    int32_t quality = 1;         // 0 Low, 1 Medium, 2 High
    int32_t stereoMode = 0;      // 0 Stereo, 1 Left/Right, 2 Mid/Side
    bool resIn = true;
    bool track = false;
    int32_t smoothMode = 0;      // 1 Smooth, 0 Resonance
    double outputDb = 0.0;       // -12..12
    double thresholdDb = -80.0;  // -80 (off)..0
    double pressDb = 0.0;        // 0..12
    int32_t pressHard = 0;       // 1 Hard
    bool separateTimes = false;
    double attackMs = 4.47;      // 0.5..100
    double releaseMs = 224.0;    // 10..3000
    SensitivityNode nodes[4] = {{1000.0, 0.0, 1.0}, {2500.0, 0.0, 1.0}, {5000.0, 0.0, 1.0}, {10000.0, 0.0, 1.0}};
    double lowEdge = 200.0;      // Hz
    int32_t lowOrder = 0;        // 0, 2, 4 or 8
    double highEdge = 16000.0;   // Hz
    int32_t highOrder = 0;
    bool autoLevel = false;
};

class ResonanceSuppressor {
public:
    static constexpr int kRingSize = 65536;
    static constexpr int kFifoSlots = 32;
    static constexpr int kDisplayFloats = SpectralProcessor::kDisplayFloats;

    ResonanceSuppressor();

    // Rate not positive: 48000. Coefficients, the loudness meter, then Reset. Audio set-up path; no allocation.
    void Prepare(double fs) noexcept;
    void Reset() noexcept;
    // Once per block from the plug-in's snapshot; clamps, then moves targets. Audio thread.
    void ApplySettings(const ResonanceSettings& settings) noexcept;
    // Transport start: smoothed values and fades jump to their targets, a frame-size switch completes at once.
    void SoftReset() noexcept;
    // channels clamped to 1..2; in and out may be the same buffers. Audio thread; no allocation.
    void Process(const double* const* in, double* const* out, int channels, int frames) noexcept;

    // The frame size (and latency) of a Quality index at a rate.
    static int FftSize(int quality, double fs) noexcept;
    FrameSettings BuildFrameSettings() const noexcept;

    const ResonanceSettings& Current() const noexcept { return current; }
    // The frame size the audio runs with now (the new one from the start of a switch).
    int ActiveFrameSize() const noexcept { return processors[active]->FrameSize(); }
    // A frame-size switch is being prepared or crossfaded.
    bool IsSwitching() const noexcept { return switching || preRoll.isPending; }
    // The processors stopped, the wet path unheard (a return still being prepared included).
    bool IsResting() const noexcept { return !running[active]; }
    // How long after a Quality or Stereo Mode change a switch to frame size `size` starts crossfading (its
    // pre-roll runs meanwhile, a frame every size / 16 samples), in samples.
    static int SwitchDelaySamples(int size, double fs) noexcept;
    double AutoLevelDb() const noexcept { return autoLevelDb; }

    // Picture frames: UI thread writes the flag, the audio thread reads it before each frame.
    void SetDisplayEnabled(bool isEnabled) noexcept { displayEnabled.store(isEnabled, std::memory_order_relaxed); }
    // The same flag, for an owner that keeps it in step with its editor.
    std::atomic<bool>& DisplayEnabledFlag() noexcept { return displayEnabled; }
    // UI thread: the oldest waiting picture frame (kDisplayFloats floats: 256 input dB, 256 reduction dB).
    bool PopDisplayFrame(float* out) noexcept;

private:
    enum SmootherIndex {
        kDepth, kSelectivity, kLogWidth, kSpeed, kLogFocusLow, kLogFocusHigh, kMix, kPersistence, kOutputGain,
        kThreshold, kPress, kLogAttack, kLogRelease, kNumSmoothers
    };

    // The new processor's pre-roll for a switch that starts at writeCount startAt: configured, the learnt
    // resonances carried over, then its frames run one at a time as they fall due (RunPreRoll).
    struct PreRoll {
        bool isPending = false;
        int32_t size = 0, stereoMode = 0, hop = 0;
        int64_t startAt = 0;
        int64_t newest = 0;   // the position of the last frame: the newest hop-aligned one before startAt
        int32_t count = 0;    // frames
        int32_t next = 0;     // the next to run
        int64_t nextAt = 0;   // the earliest writeCount for it
        int32_t spacing = 1;  // samples between two frames
        int64_t firstHeard = -1;
        bool isReturn = false;  // bringing a rested processor back, its size changed or not
    };

    void SetCoefficients() noexcept;
    // Every sample: plans, advances or completes a frame-size switch. isImmediate: the whole pre-roll now and the
    // switch starting at once (the transport start).
    void StartSwitchIfNeeded(bool isImmediate = false) noexcept;
    void PlanPreRoll(int64_t startAt, bool isReturn) noexcept;
    // Runs the frames due (one at most unless all: every one left).
    void RunPreRoll(bool isAll) noexcept;
    void FinishSwitch() noexcept;
    void RunFrame(SpectralProcessor& proc, bool isDisplayed) noexcept;
    // A resting processor's picture frame.
    void RunPicture(SpectralProcessor& proc) noexcept;
    void PushDisplayFrame() noexcept;
    // Res In, Track or Mix keeps the wet path out: by its target, or by target and present value.
    bool IsWetOffWanted() const noexcept;
    bool IsWetOffSettled() const noexcept;
    // A stopped processor's output would be heard but for the controls that keep the wet path out.
    bool IsWetStale() const noexcept { return !running[active] || (switching && !running[1 - active]); }

    ResonanceSettings current;
    double sampleRate = 48000.0;
    int32_t wantedSize = 2048;
    std::unique_ptr<SpectralProcessor> processors[2];
    int32_t active = 0;
    bool switching = false;
    bool running[2] = {true, true};  // whether a processor runs its frames
    PreRoll preRoll;
    PathSwitch switchFade, deltaFade, inFade, trackFade;
    Smoother smoothers[kNumSmoothers];
    LoudnessMeter loudness;
    double autoLevelDb = 0.0;

    std::vector<double> rings[2];
    int64_t writeCount = 0;
    int32_t channels = 2;

    std::vector<float> fifo;  // kFifoSlots x kDisplayFloats
    alignas(64) std::atomic<int64_t> fifoWrite{0};
    alignas(64) std::atomic<int64_t> fifoRead{0};
    alignas(64) std::atomic<bool> displayEnabled{true};
    std::vector<float> frameBuffer;
};

}  // namespace nuvel
