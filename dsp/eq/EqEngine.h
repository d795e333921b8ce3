#pragma once
// EqEngine: the 24-band stereo equaliser (VASKO runs it with all bands, WENDAL with five). 64-bit audio of
// one or two channels; channels beyond the second pass through.
//
//   in --(non-finite -> 0)--+--> processor 0: minimum-phase bands, chain FIRs, dynamics ------------+
//                           |                                                                         | crossfade
//                           +--> convolver: linear-phase kernel (N/2 + N/32 latency) --> processor 1 -+ (30 ms)
//                                             (dynamic part only, side chain = delayed input)         |
//        --> solo filter (fades) --> auto gain + output gain --> mix / EQ In against the dry input ---+--> out
//            (the dry input is delayed like the wet path while the linear path is heard)
//
// Two rates. Control blocks of 64 samples up to 50 kHz, 128 up to 100 kHz and 256 above are counted from the
// last Reset, independent of the host's blocks: at each control-block start the band smoothers (20 ms on ln
// frequency, gain dB, ln Q), filter redesigns, the solo filter and the meters update. Per sample: output gain
// and mix (20 ms one-poles), auto gain (200 ms), and the raised-cosine ramps of 30 ms for the linear path,
// EQ In and solo. So the same input in one block or in any sub-blocks gives the same output.
//
// Latency: 0 in Minimum phase or with Track on; in Linear phase N/2 + N/32 with N = 4096, 8192 or 16384 by
// Quality, doubled above 50 kHz and doubled again above 100 kHz (ComputeLatency; at most 34816).
//
// Allocation: the constructor allocates everything at its largest size (the convolver and band curves for
// N = 65536, about 16 MB, and the band history processor 1 takes its designs and detector runs from, about 10 MB). Prepare, ApplySettings, Reset, SnapToTargets and Process never allocate, so
// phase and quality switches are free of allocation. A kernel rebuild in Linear phase runs on the audio
// thread, one band curve or one kernel stage per convolver block; SnapToTargets and Reset finish it at once.
// Reset keeps what it can: band curves whose shape is unchanged, and the kernel set itself when no band changed.
//
// Denormals are flushed (FTZ/DAZ) for the duration of Process; the caller's mode is restored.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/eq/EqChannelProcessor.h"
#include "dsp/eq/EqSettings.h"
#include "dsp/filters/LinearPhaseMagnitudes.h"
#include "dsp/filters/PartitionedConvolver.h"
#include "dsp/core/PathSwitch.h"
#include "dsp/core/Smoother.h"
#include "dsp/core/SpscRing.h"
#include "dsp/filters/Svf.h"

namespace nuvel {

class EqEngine {
public:
    static constexpr int kMaxControlBlock = EqChannelProcessor::kMaxControlBlock;
    static constexpr int kAnalyserRingSize = 32768;
    static constexpr int kLatencyRingSize = 65536;  // allocated: smallest power of two above the largest latency 34816

    // One analyser entry: mono mean of the input before and of the output after the equaliser.
    struct AnalyserPair {
        float pre = 0.0f;
        float post = 0.0f;
    };

    // Builds everything at its largest size with default settings, then Prepare(48000). Allocates.
    EqEngine();
    ~EqEngine();
    EqEngine(const EqEngine&) = delete;
    EqEngine& operator=(const EqEngine&) = delete;

    // Rate-dependent state (a rate of 0 or less is 48000), then Reset. Any frame count is accepted later,
    // so maxFrames is not needed. No allocation; call after an ApplySettings.
    void Prepare(double sampleRate, int maxFrames = 0) noexcept;
    // Takes a settings snapshot (clamped) and schedules the work its changes need. Identical settings do
    // nothing. No allocation.
    void ApplySettings(const EqSettings& requested) noexcept;
    // Clears all signal state and brings every smoothed value to its target; in Linear phase the kernel is
    // loaded before the first sample. Call after an audio gap. No allocation.
    void Reset() noexcept;
    // Jumps every smoother, ramp and fade to its target and in Linear phase finishes a pending kernel at once,
    // keeping signal state. Call when the host transport starts. No allocation.
    void SnapToTargets() noexcept;
    // The same operation under the name the other equaliser plug-ins use.
    void BeginBlock() noexcept { SnapToTargets(); }
    // inputs and outputs: channelCount channel pointers (outputs may alias inputs); 0 channels writes nothing.
    // Audio thread; no allocation.
    void Process(const double* const* inputs, double* const* outputs, int channelCount, int frameCount) noexcept;

    // Latency in samples for the given phase, quality, Track and rate (0 or less counts as 48000).
    static int ComputeLatency(int phase, int quality, bool track, double sampleRate) noexcept;
    // How long the bands still ring after the input ends, in seconds beyond the latency, until -120 dBFS for a
    // full-scale input: the slowest pole of every audible band (a dynamic one at its full range) from the band's
    // peak, and in Linear phase the kernel's part after the latency. Pure; any thread.
    static double TailSeconds(const EqSettings& settings, double sampleRate) noexcept;

    // UI thread: takes the oldest unread analyser pair; false when the ring is empty.
    bool PopAnalyserPair(AnalyserPair& pair) noexcept;

    // The clamped settings in use.
    const EqSettings& Settings() const noexcept { return settings; }
    // Weight of the linear-phase path at the last sample (0..1).
    double LinearPathWeight() const noexcept { return linearRamp.Weight(); }
    // A linear-phase kernel rebuild is requested or under way.
    bool IsKernelRebuildPending() const noexcept { return kernelRequested || kernelInProgress; }

    // Owner thread: the analyser feed switch, read once per Process call.
    std::atomic<bool> analyserEnabled{true};
    // Published once per control block by the audio thread; read by the UI thread.
    std::atomic<float> bandGainMeters[kNumEqBands];
    std::atomic<float> bandDynamicMeters[kNumEqBands];
    // The analyser ring: single producer (Process), single consumer (the UI); a full ring drops new pairs.
    SpscRing<AnalyserPair> analyserRing;

private:
    void BeginControlBlock() noexcept;
    void UpdateSolo(bool snap) noexcept;
    void StepLinearRebuild() noexcept;
    bool updateLinearMagnitudes(bool force) noexcept;
    void RecomputeAutoGain() noexcept;
    void SnapSmoothersAndRamps() noexcept;
    void LoadKernelNow() noexcept;
    void LoadKernel() noexcept;  // from the magnitudes as they are
    void BeginKernelLoad() noexcept;
    void KernelLoaded() noexcept;
    void ClearRebuild() noexcept;
    bool IsSettledOutput() const noexcept;
    bool IsPlainOutput(bool feedAnalyser, bool isLinearHeard) const noexcept;
    void PlainOutput(double* outL, double* outR, const double* pathL, const double* pathR, int length) noexcept;
    void OutputStage(double* outL, double* outR, int length, bool feedAnalyser) noexcept;
    template <bool kIsSettled>
    void OutputLoop(double* outL, double* outR, int length, bool feedAnalyser) noexcept;

    EqSettings settings;
    double sampleRate = 48000.0;
    std::int32_t controlBlock = 64;
    std::int32_t convolverQuality = 1;
    std::unique_ptr<EqChannelProcessor> processors[2];
    // Processor 0's band designs, which processor 1 takes up a latency later.
    std::unique_ptr<BandHistory> designHistory;
    std::unique_ptr<PartitionedConvolver> convolver;

    bool kernelRequested = false;
    bool kernelInProgress = false;
    bool kernelHasCross = false;
    std::int32_t kernelStage = 0;
    // The magnitudes' generation and cross flag of the last kernel set loaded, and of the one loading.
    std::uint64_t loadedGeneration = 0;
    bool loadedHasCross = false;
    std::uint64_t loadingGeneration = 0;
    // Band curves and their cache, chain magnitudes: the convolver's kernel inputs.
    std::unique_ptr<LinearPhaseMagnitudes> linearMagnitudes;

    PathSwitch linearRamp;
    PathSwitch dryRamp;
    PathSwitch soloRamp;
    Smoother outputSmoother;    // dB
    Smoother autoGainSmoother;  // dB
    Smoother mixSmoother;       // 0..1
    double autoGainDb = 0.0;
    bool autoGainDirty = false;
    // The solo listening path. Until a control block with a solo band designs them, the sections are all zero
    // (silent low- and band-pass), as they have always been.
    Svf soloFilters[2] = {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
    std::int32_t soloBand = -1;
    std::int32_t soloMode = 0;  // 0 band-pass, 1 low-pass, 2 high-pass
    Smoother soloFreqSmoother;  // ln Hz
    Smoother soloQSmoother;     // ln Q

    std::vector<double> latencyRings[2];
    std::int32_t latencyWritePos = 0;
    std::int32_t latencyMask = kLatencyRingSize - 1;
    std::int64_t sampleCounter = 0;

    double gainCacheDb = 0.0;
    double gainCacheFactor = 1.0;

    // The last snapshot handed to ApplySettings, before clamping.
    EqSettings lastRequested;
    bool hasLastRequested = false;
    // The band meters: every band is published at the next control block; the idle bands of the last one.
    bool metersStale = true;
    std::uint32_t idleAtLastMeters = 0;
    std::uint32_t settledAtLastMeters = 0;

    // Work buffers, indexed by the sample's position inside the current piece of a control block.
    double inL[kMaxControlBlock] = {}, inR[kMaxControlBlock] = {};
    double rawL[kMaxControlBlock] = {}, rawR[kMaxControlBlock] = {};
    double minL[kMaxControlBlock] = {}, minR[kMaxControlBlock] = {};
    double linL[kMaxControlBlock] = {}, linR[kMaxControlBlock] = {};
    double delayedL[kMaxControlBlock] = {}, delayedR[kMaxControlBlock] = {};
    double sideL[kMaxControlBlock] = {}, sideR[kMaxControlBlock] = {};
    double linearWeight[kMaxControlBlock] = {};
};

}  // namespace nuvel
