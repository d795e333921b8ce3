#include "dsp/eq/EqEngine.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>

#include "dsp/eq/AutoGain.h"
#include "dsp/core/DenormalGuard.h"
#include "dsp/eq/EqBandRules.h"


namespace nuvel {

namespace {

inline double FiniteOrZero(double x) noexcept { return std::fabs(x) <= DBL_MAX ? x : 0.0; }

// One input channel into the raw copy and the two finite ones; plain arrays without a branch, so it vectorises.
// path may be src itself (the host's buffer processed in place): each sample is read before it is written.
void SplitInput(const double* src, double* __restrict raw, double* __restrict finite, double* path, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        const double x = src[i];
        raw[i] = x;
        finite[i] = path[i] = FiniteOrZero(x);
    }
}

bool Overlap(const double* a, const double* b, int n) noexcept
{
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    const auto bytes = static_cast<std::uintptr_t>(n) * sizeof(double);
    return x < y + bytes && y < x + bytes;
}

constexpr double kButterworthQ = 0.7071067811865476;
// A kernel load is one design and one partition step per kernel, four kernels at most; the bound only
// guards the loop.
constexpr int kMaxLoadSteps = 16;

}  // namespace

EqEngine::EqEngine()
    : analyserRing(kAnalyserRingSize),
      convolver(std::make_unique<PartitionedConvolver>()),
      linearMagnitudes(std::make_unique<LinearPhaseMagnitudes>())
{
    for (int b = 0; b < kNumEqBands; ++b) {
        bandGainMeters[b].store(0.0f, std::memory_order_relaxed);
        bandDynamicMeters[b].store(0.0f, std::memory_order_relaxed);
    }
    processors[0] = std::make_unique<EqChannelProcessor>(0);
    processors[1] = std::make_unique<EqChannelProcessor>(1);
    designHistory = std::make_unique<BandHistory>();
    processors[0]->ShareDesigns(designHistory.get(), true);
    processors[1]->ShareDesigns(designHistory.get(), false);
    latencyRings[0].assign(kLatencyRingSize, 0.0);
    latencyRings[1].assign(kLatencyRingSize, 0.0);
    Prepare(48000.0);
}

EqEngine::~EqEngine() = default;

int EqEngine::ComputeLatency(int phase, int quality, bool track, double rate) noexcept
{
    if (!(rate > 0.0)) rate = 48000.0;
    if (track || phase != 1) return 0;
    int n = quality < 1 ? 4096 : (quality == 1 ? 8192 : 16384);
    if (rate > 100000.0)
        n *= 4;
    else if (rate > 50000.0)
        n *= 2;
    return n / 2 + n / 32;
}

double EqEngine::TailSeconds(const EqSettings& settings, double rate) noexcept
{
    constexpr double kSilentNepers = 13.8155; // ln(1e6): -120 dB
    constexpr double kNepersPerDb = 0.115129;
    // The chain FIRs, the solo filter and the 30 ms ramps.
    constexpr double kFloorSeconds = 0.05;
    if (!(rate > 0.0)) rate = 48000.0;
    double seconds = 0.0;
    // With EQ In off or no wet signal mixed in, the bands are not heard.
    for (const EqBandSettings& raw : settings.bands) {
        if (!settings.eqIn || !(settings.mix > 0.0))
            break;
        const EqBandSettings band = clampBandSettings(raw);
        const BandShape shape = effectiveBandShape(band, settings.scale, band.dynamic ? std::max(0.0, band.range) : 0.0);
        if (!isAudibleBand(band, shape) && !band.dynamic)
            continue;
        // From the band's peak: its boost, or the resonance of a cut with a high Q.
        const double peakDb = std::max(std::abs(shape.gain), 20.0 * std::log10(std::max(shape.q, 1.0))) + 6.0;
        const AnalogBand analog = designBand(shape);
        // Repeated sections ring a little longer than one: a nepers' allowance per section.
        const double nepers = kSilentNepers + kNepersPerDb * peakDb + analog.numSections;
        for (int k = 0; k < analog.numSections; ++k) {
            AnalogSection section = analog.sections[k];
            if (section.den2 < 0.0 || (section.den2 == 0.0 && section.den1 < 0.0)) {
                section.den2 = -section.den2;
                section.den1 = -section.den1;
                section.den0 = -section.den0;
            }
            double decayPerSecond = 0.0; // the slowest pole's, rad/s
            if (section.den2 != 0.0) {
                const double discriminant = section.den1 * section.den1 - 4.0 * section.den2 * section.den0;
                decayPerSecond = discriminant < 0.0 ? section.den1 / (2.0 * section.den2)
                                                    : (section.den1 - std::sqrt(discriminant)) / (2.0 * section.den2);
            } else if (section.den1 != 0.0) {
                decayPerSecond = section.den0 / section.den1;
            }
            if (decayPerSecond > 0.0)
                seconds = std::max(seconds, nepers / decayPerSecond);
        }
    }
    // The linear-phase kernel of N taps is heard N/2 + N/32 late and lasts N.
    const int latency = ComputeLatency(settings.phase, settings.quality, settings.track, rate);
    return seconds + kFloorSeconds + (latency * 32.0 / 17.0 - latency) / rate;
}

void EqEngine::Prepare(double rate, int /*maxFrames*/) noexcept
{
    if (!(rate > 0.0)) rate = 48000.0;
    sampleRate = rate;
    controlBlock = rate <= 50000.0 ? 64 : (rate <= 100000.0 ? 128 : 256);
    for (auto& processor : processors) {
        processor->SetSettings(settings);
        processor->Prepare(rate, controlBlock);
    }
    convolverQuality = settings.quality;
    convolver->Configure(convolverQuality, rate);
    // The dry delay's ring: the smallest power of two above the largest latency at this rate, so that at the
    // common rates it is a quarter of its allocation and stays in the cache.
    latencyMask = static_cast<std::int32_t>(std::bit_ceil(static_cast<unsigned>(ComputeLatency(1, 2, false, rate)) + 1u)) - 1;

    for (PathSwitch* ramp : {&linearRamp, &dryRamp, &soloRamp}) ramp->SetTime(PathSwitch::kDefaultTimeSeconds, rate);
    outputSmoother.SetTime(0.02, rate);
    mixSmoother.SetTime(0.02, rate);
    autoGainSmoother.SetTime(0.2, rate);
    // The solo filter's smoothers step once per control block.
    soloFreqSmoother.coefficient = soloQSmoother.coefficient = std::exp(-1.0 / (0.02 * rate / controlBlock));
    Reset();
}

void EqEngine::ApplySettings(const EqSettings& requested) noexcept
{
    // Owners hand over a snapshot every host block, nearly always the last one again: the clamped record is a
    // pure function of it, so it is not formed a second time.
    if (hasLastRequested && requested == lastRequested) return;
    EqSettings s = requested;  // first: the caller may hand over Settings() itself
    lastRequested = s;
    hasLastRequested = true;
    s.outputDb = ClampSetting(s.outputDb, -24.0, 24.0);
    s.scale = ClampSetting(s.scale, 0.0, 2.0);
    s.mix = ClampSetting(s.mix, 0.0, 1.0);
    for (EqBandSettings& band : s.bands) band = clampBandSettings(band);
    if (s == settings) return;

    bool changesKernel = s.scale != settings.scale;
    for (int b = 0; b < kNumEqBands && !changesKernel; ++b) {
        const EqBandSettings& n = s.bands[b];
        const EqBandSettings& o = settings.bands[b];
        changesKernel = n.on != o.on || n.bypass != o.bypass || n.type != o.type || n.freq != o.freq ||
                        n.gain != o.gain || n.q != o.q || n.propQ != o.propQ || n.slope != o.slope ||
                        n.channel != o.channel || n.macro != o.macro;
    }
    if (changesKernel) {
        autoGainDirty = true;
        kernelRequested = true;
    } else if (s.autoGain != settings.autoGain) {
        autoGainDirty = true;
    }
    if (s.phase == 1 && settings.phase != 1 && !convolver->IsKernelLoaded()) kernelRequested = true;

    settings = s;
    for (auto& processor : processors) processor->SetSettings(settings);
    metersStale = true;

    outputSmoother.SetTarget(settings.outputDb);
    mixSmoother.SetTarget(settings.mix);
    dryRamp.SetTarget(settings.eqIn ? 0.0 : 1.0);

    if (settings.quality != convolverQuality) {
        convolverQuality = settings.quality;
        convolver->Configure(convolverQuality, sampleRate);  // discards the kernels
        linearMagnitudes->Invalidate();
        ClearRebuild();
        kernelRequested = true;
    }
    UpdateSolo(false);
}

void EqEngine::ClearRebuild() noexcept
{
    kernelRequested = false;
    kernelInProgress = false;
    kernelHasCross = false;
    kernelStage = 0;
}

void EqEngine::RecomputeAutoGain() noexcept
{
    autoGainDirty = false;
    autoGainDb = settings.autoGain ? computeAutoGain(settings, sampleRate) : 0.0;
    autoGainSmoother.SetTarget(autoGainDb);
}

bool EqEngine::updateLinearMagnitudes(bool force) noexcept
{
    double* const kernelMagnitudes[PartitionedConvolver::kNumKernels] = {
        convolver->Magnitudes(0), convolver->Magnitudes(1), convolver->Magnitudes(2), convolver->Magnitudes(3)};
    bool hasCross = false;
    const bool isCurrent = linearMagnitudes->Update(settings, sampleRate, convolver->KernelSize() / 2 + 1, force,
                                                    kernelMagnitudes, hasCross);
    if (isCurrent) kernelHasCross = hasCross;
    return isCurrent;
}

void EqEngine::BeginKernelLoad() noexcept
{
    loadingGeneration = linearMagnitudes->Generation();
    convolver->BeginKernelLoad(kernelHasCross);
}

void EqEngine::KernelLoaded() noexcept
{
    loadedGeneration = loadingGeneration;
    loadedHasCross = kernelHasCross;
}

void EqEngine::LoadKernelNow() noexcept
{
    updateLinearMagnitudes(true);
    LoadKernel();
}

void EqEngine::LoadKernel() noexcept
{
    BeginKernelLoad();
    bool isDone = false;
    for (int step = 0; step < kMaxLoadSteps && !isDone; ++step)
        isDone = convolver->LoadKernelStep();
    if (isDone)
        KernelLoaded();
}

void EqEngine::SnapSmoothersAndRamps() noexcept
{
    for (auto& processor : processors) processor->SnapSmoothers();
    metersStale = true;
    if (autoGainDirty) RecomputeAutoGain();
    outputSmoother.SnapToTarget();
    mixSmoother.SnapToTarget();
    autoGainSmoother.SnapToTarget();
    dryRamp.SnapToTarget();
    UpdateSolo(true);
    soloRamp.SnapToTarget();
}

void EqEngine::SnapToTargets() noexcept
{
    SnapSmoothersAndRamps();
    if (settings.phase == 1) {
        if ((kernelRequested || kernelInProgress) && !convolver->IsSwapPending() && !convolver->IsCrossfading()) {
            LoadKernelNow();
            kernelRequested = false;
            kernelInProgress = false;
        }
        const bool isReady = convolver->IsRunning() && convolver->IsKernelLoaded() &&
                             convolver->ProducedBlocks() >= 1 && !settings.track;
        linearRamp.SnapTo(isReady ? 1.0 : 0.0);
    } else {
        linearRamp.SnapTo(0.0);
    }
}

void EqEngine::Reset() noexcept
{
    // The kernel that SnapToTargets would finish is discarded by the convolver reset below and built again
    // from scratch, so only its smoother and ramp part runs here; the auto gain it recomputes when dirty is
    // not computed twice.
    const bool isAutoGainCurrent = autoGainDirty;
    // The kernel set playing was built from the magnitudes of loadedGeneration; nothing newer was asked for.
    const bool isKernelCurrent = !kernelRequested && !kernelInProgress;
    SnapSmoothersAndRamps();

    for (auto& processor : processors) processor->Reset();
    designHistory->Clear();
    convolver->Reset();
    for (auto& ring : latencyRings) std::fill_n(ring.begin(), latencyMask + 1, 0.0);
    latencyWritePos = 0;
    sampleCounter = 0;
    // The band curves stay: each is a pure function of its shape, the rate and the bin count, which the cache
    // compares, so an audio-thread reset after a gap designs only the bands that changed.
    ClearRebuild();

    outputSmoother.SnapTo(settings.outputDb);
    mixSmoother.SnapTo(settings.mix);
    if (!isAutoGainCurrent) RecomputeAutoGain();  // the rate may have changed since it was computed
    autoGainSmoother.SnapToTarget();
    dryRamp.SnapTo(settings.eqIn ? 0.0 : 1.0);

    UpdateSolo(true);
    soloRamp.SnapTo(soloBand >= 0 ? 1.0 : 0.0);
    for (Svf& f : soloFilters) f.Reset();

    const bool isLinear = settings.phase == 1;
    convolver->SetRunning(isLinear);
    if (isLinear) {
        // A reset after an audio gap with the settings unchanged keeps the kernel set it had: the set a new load
        // would build from the same magnitudes, bit for bit.
        updateLinearMagnitudes(true);
        const bool isSame = isKernelCurrent && linearMagnitudes->Generation() == loadedGeneration &&
                            kernelHasCross == loadedHasCross;
        if (!isSame || !convolver->ResumeKernel())
            LoadKernel();
        convolver->SetProducedBlocks(1);
        kernelRequested = false;
        linearRamp.SnapTo(settings.track ? 0.0 : 1.0);
    } else {
        convolver->SetProducedBlocks(0);
        linearRamp.SnapTo(0.0);
    }
}

void EqEngine::UpdateSolo(bool snap) noexcept
{
    int found = -1;
    for (int b = 0; b < kNumEqBands; ++b) {
        const EqBandSettings& band = settings.bands[b];
        if (band.on && !band.bypass && band.solo) {
            found = b;
            break;
        }
    }
    if (found < 0) {
        soloBand = -1;
        soloRamp.SetTarget(0.0);
        return;
    }
    const EqBandSettings& band = settings.bands[found];
    double q = kButterworthQ;
    if (band.type == kBandLowShelf || band.type == kBandLowCut) {
        soloMode = 1;
    } else if (band.type == kBandHighShelf || band.type == kBandHighCut) {
        soloMode = 2;
    } else {
        soloMode = 0;
        q = std::clamp(band.q, 0.3, 40.0);
    }
    soloFreqSmoother.SetTarget(std::log(band.freq));
    soloQSmoother.SetTarget(std::log(q));
    if (snap || soloBand < 0) {
        soloFreqSmoother.SnapToTarget();
        soloQSmoother.SnapToTarget();
    }
    soloRamp.SetTarget(1.0);
    soloBand = found;
}

void EqEngine::BeginControlBlock() noexcept
{
    if (autoGainDirty) RecomputeAutoGain();

    const EqChannelProcessor& main = *processors[0];
    // A band idle, or settled, since before the last control block kept its smoothed gain, detector and settings,
    // so its meters hold what they show; only new settings, a snap or a reset (metersStale) change that.
    const std::uint32_t idle = main.IdleBands();
    const std::uint32_t settled = main.SettledBands();
    const std::uint32_t unchanged = metersStale ? 0u : (idle & idleAtLastMeters) | (settled & settledAtLastMeters);
    idleAtLastMeters = idle;
    settledAtLastMeters = settled;
    metersStale = false;
    for (std::uint32_t rest = EqChannelProcessor::kAllBands & ~unchanged; rest != 0; rest &= rest - 1) {
        const int b = std::countr_zero(rest);
        const EqChannelProcessor::BandRecord& band = main.Band(b);
        const double dynamicDb = band.dynamic.dynamicGainDb;
        // Scale is shown on every band here, macro bands included.
        const double gainDb = isGainType(band.settings.type) ? band.gainSmoother.current * main.Scale() + dynamicDb : 0.0;
        bandGainMeters[b].store(static_cast<float>(gainDb), std::memory_order_relaxed);
        bandDynamicMeters[b].store(static_cast<float>(dynamicDb), std::memory_order_relaxed);
    }

    if (soloBand >= 0) {
        soloFreqSmoother.Step();
        soloQSmoother.Step();
        const double f = std::min(std::exp(soloFreqSmoother.current), 0.45 * sampleRate);
        const double q = std::exp(soloQSmoother.current);
        const double g = std::tan(std::numbers::pi * f / sampleRate);
        for (Svf& filter : soloFilters) filter.SetGk(g, 1.0 / q);
    }
}

void EqEngine::StepLinearRebuild() noexcept
{
    if (!kernelInProgress) {
        if (!kernelRequested || convolver->IsSwapPending() || convolver->IsCrossfading()) return;
        kernelRequested = false;
        kernelInProgress = true;
        kernelStage = 0;
    }
    if (kernelStage == 0) {
        // One changed band curve per convolver block.
        if (updateLinearMagnitudes(false)) {
            BeginKernelLoad();
            kernelStage = 1;
        }
    } else if (convolver->LoadKernelStep()) {
        kernelInProgress = false;
        KernelLoaded();
    }
}

bool EqEngine::PopAnalyserPair(AnalyserPair& pair) noexcept { return analyserRing.Pop(pair); }

void EqEngine::Process(const double* const* inputs, double* const* outputs, int channelCount,
                       int frameCount) noexcept
{
    if (frameCount <= 0) return;
    const DenormalGuard flushDenormals;

    const int numChannels = std::clamp(channelCount, 0, 2);
    const bool isLinear = settings.phase == 1;
    const bool isLinearWanted = isLinear && !settings.track;
    const int latency = convolver->LatencySamples();
    const bool feedAnalyser = analyserEnabled.load(std::memory_order_relaxed);
    double* ringL = latencyRings[0].data();
    double* ringR = latencyRings[1].data();

    int done = 0;
    while (done < frameCount) {
        const int pos = static_cast<int>(sampleCounter % controlBlock);
        int length = std::min(controlBlock - pos, frameCount - done);
        if (pos == 0) {
            BeginControlBlock();
            // When the control blocks ahead would change nothing (no solo, no auto gain to compute, every band's
            // meters and processing at rest, the linear path silent), they run as one piece of the work buffers.
            if (soloBand < 0 && !autoGainDirty && !isLinear && !(linearRamp.position > 0.0) &&
                processors[0]->IsAtRest())
                length = std::min(kMaxControlBlock, frameCount - done);
        }

        const double* srcL = numChannels > 0 ? inputs[0] + done : nullptr;
        const double* srcR = numChannels > 1 ? inputs[1] + done : srcL;
        double* outL = numChannels > 0 ? outputs[0] + done : nullptr;
        double* outR = numChannels > 1 ? outputs[1] + done : nullptr;
        const bool isLinearHeard = isLinear || linearRamp.position > 0.0;
        const bool isPlain = IsPlainOutput(feedAnalyser, isLinearHeard);
        // When the output is the minimum-phase path times one gain, that path runs in the outputs themselves. An
        // output may be its own input; the right channel is split first, so the left output may also be the right
        // input, but no other overlap of the host's buffers is taken.
        const bool isDirect =
            isPlain && srcL && (outL == srcL || !Overlap(outL, srcL, length)) &&
            (!outR || ((outR == srcR || !Overlap(outR, srcR, length)) && !Overlap(outR, srcL, length) &&
                       !Overlap(outR, outL, length)));
        double* pathL = isDirect ? outL : minL;
        double* pathR = isDirect && outR ? outR : minR;
        if (srcL) {
            SplitInput(srcR, rawR, inR, pathR, length);
            SplitInput(srcL, rawL, inL, pathL, length);
        } else {
            for (double* buffer : {rawL, rawR, inL, inR, minL, minR}) std::fill_n(buffer, length, 0.0);
        }

        // Processor 0's designs are kept for processor 1 only while it runs.
        processors[0]->Run(pathL, pathR, inL, inR, length, isLinearHeard ? sampleCounter : -1);

        if (isLinearHeard) {
            for (int i = 0; i < length; ++i) {
                ringL[latencyWritePos] = rawL[i];
                ringR[latencyWritePos] = rawR[i];
                const int readPos = (latencyWritePos - latency) & latencyMask;
                delayedL[i] = ringL[readPos];
                delayedR[i] = ringR[readPos];
                latencyWritePos = (latencyWritePos + 1) & latencyMask;

                convolver->SetRunning(isLinear || linearRamp.position > 0.0);
                if (convolver->ProcessSample(inL[i], inR[i], linL[i], linR[i]) && isLinear) StepLinearRebuild();
                // A rebuild never starts the linear path, but does not stop a running one either: the
                // convolver swaps kernels with its own crossfade.
                const bool isReady = isLinearWanted && convolver->IsRunning() && convolver->IsKernelLoaded() &&
                                     convolver->ProducedBlocks() >= 1 &&
                                     (linearRamp.position > 0.0 || (!kernelRequested && !kernelInProgress));
                linearRamp.SetTarget(isReady ? 1.0 : 0.0);
                linearRamp.Advance();
                linearWeight[i] = linearRamp.Weight();
            }
        } else {
            // In runs up to the ring's end.
            for (int i = 0; i < length;) {
                const int run = std::min(length - i, latencyMask + 1 - latencyWritePos);
                std::copy_n(rawL + i, run, ringL + latencyWritePos);
                std::copy_n(rawR + i, run, ringR + latencyWritePos);
                latencyWritePos = (latencyWritePos + run) & latencyMask;
                i += run;
            }
            convolver->FeedBlock(inL, inR, length);
            linearRamp.SetTarget(0.0);
            // Only the output stage reads the weights.
            if (!isPlain) std::fill_n(linearWeight, length, 0.0);
        }

        // The dynamic part of the linear path, only while that path is heard.
        for (int i = 0; isLinearHeard && i < length;) {
            if (!(linearWeight[i] > 0.0)) {
                ++i;
                continue;
            }
            int end = i;
            for (; end < length && linearWeight[end] > 0.0; ++end) {
                sideL[end] = FiniteOrZero(delayedL[end]);
                sideR[end] = FiniteOrZero(delayedR[end]);
            }
            // Its side chain is the input of `latency` samples ago.
            processors[1]->Run(linL + i, linR + i, sideL + i, sideR + i, end - i, sampleCounter + i - latency);
            i = end;
        }

        if (isPlain)
            PlainOutput(outL, outR, pathL, pathR, length);
        else
            OutputStage(outL, outR, length, feedAnalyser);
        done += length;
    }

    for (int ch = 2; ch < channelCount; ++ch)
        if (outputs[ch] != inputs[ch]) std::copy_n(inputs[ch], frameCount, outputs[ch]);
}

bool EqEngine::IsPlainOutput(bool feedAnalyser, bool isLinearHeard) const noexcept
{
    // With the solo path silent and every gain, ramp and mix at rest, the per-sample steps would change nothing.
    return IsSettledOutput() && !isLinearHeard && !feedAnalyser && !(dryRamp.Weight() > 0.0) &&
           !(mixSmoother.current < 1.0);
}

bool EqEngine::IsSettledOutput() const noexcept
{
    return soloBand < 0 && soloRamp.IsDone() && soloRamp.Weight() == 0.0 && autoGainSmoother.IsSettled() &&
           outputSmoother.IsSettled() && dryRamp.IsDone() && mixSmoother.IsSettled();
}

void EqEngine::PlainOutput(double* outL, double* outR, const double* pathL, const double* pathR, int length) noexcept
{
    // The output is the minimum-phase path times one gain: what OutputLoop gives, as one plain loop.
    const double gainDb = autoGainSmoother.current + outputSmoother.current;
    if (gainDb != 0.0 && gainDb != gainCacheDb) {
        gainCacheDb = gainDb;
        gainCacheFactor = std::pow(10.0, 0.05 * gainDb);
    }
    const double factor = gainCacheFactor;
    double* const outs[2] = {outL, outR};
    const double* const paths[2] = {pathL, pathR};
    for (int ch = 0; ch < 2; ++ch) {
        double* out = outs[ch];
        if (out == nullptr) continue;
        if (gainDb != 0.0)
            for (int i = 0; i < length; ++i) out[i] = paths[ch][i] * factor;
        else if (out != paths[ch])
            std::copy_n(paths[ch], length, out);
    }
    sampleCounter += length;
}

void EqEngine::OutputStage(double* outL, double* outR, int length, bool feedAnalyser) noexcept
{
    if (IsSettledOutput())
        OutputLoop<true>(outL, outR, length, feedAnalyser);
    else
        OutputLoop<false>(outL, outR, length, feedAnalyser);
}

template <bool kIsSettled>
void EqEngine::OutputLoop(double* outL, double* outR, int length, bool feedAnalyser) noexcept
{
    double gainDb = autoGainSmoother.current + outputSmoother.current;
    double d = dryRamp.Weight();
    double m = mixSmoother.current;
    for (int i = 0; i < length; ++i) {
        const double w = linearWeight[i];
        double yL = minL[i];
        double yR = minR[i];
        if (w > 0.0) {
            if (w == 1.0) {
                yL = linL[i];
                yR = linR[i];
            } else {
                yL = minL[i] * (1.0 - w) + linL[i] * w;
                yR = minR[i] * (1.0 - w) + linR[i] * w;
            }
        }

        if constexpr (!kIsSettled) {
            soloRamp.Advance();
            const double s = soloRamp.Weight();
            if (soloBand >= 0 || s > 0.0) {
                double* y[2] = {&yL, &yR};
                for (int ch = 0; ch < 2; ++ch) {
                    Svf& f = soloFilters[ch];
                    const double u = *y[ch];
                    const SvfOutputs v = svfStep(f.a1, f.a2, f.a3, f.k, u, f.ic1, f.ic2);
                    const double o = soloMode == 1 ? v.lp : (soloMode == 2 ? v.hp : f.k * v.bp);
                    *y[ch] = s < 1.0 ? o * s + u * (1.0 - s) : o;
                }
            }
            autoGainSmoother.Step();
            outputSmoother.Step();
            gainDb = autoGainSmoother.current + outputSmoother.current;
        }
        if (gainDb != 0.0) {
            if (gainDb != gainCacheDb) {
                gainCacheDb = gainDb;
                gainCacheFactor = std::pow(10.0, 0.05 * gainDb);
            }
            yL *= gainCacheFactor;
            yR *= gainCacheFactor;
        }

        if constexpr (!kIsSettled) {
            dryRamp.Advance();
            d = dryRamp.Weight();
            mixSmoother.Step();
            m = mixSmoother.current;
        }
        if (d > 0.0 || m < 1.0) {
            // The dry signal carries the same latency as the wet one.
            double dryL = rawL[i];
            double dryR = rawR[i];
            if (w == 1.0) {
                dryL = delayedL[i];
                dryR = delayedR[i];
            } else if (w > 0.0) {
                dryL = rawL[i] * (1.0 - w) + delayedL[i] * w;
                dryR = rawR[i] * (1.0 - w) + delayedR[i] * w;
            }
            if (m < 1.0) {
                yL = m <= 0.0 ? dryL : (yL - dryL) * m + dryL;
                yR = m <= 0.0 ? dryR : (yR - dryR) * m + dryR;
            }
            if (d > 0.0) {
                yL = d >= 1.0 ? dryL : yL * (1.0 - d) + dryL * d;
                yR = d >= 1.0 ? dryR : yR * (1.0 - d) + dryR * d;
            }
        }

        if (outL) outL[i] = yL;
        if (outR) outR[i] = yR;

        if (feedAnalyser) {
            const double pre = 0.5 * (inL[i] + inR[i]);
            const double post = 0.5 * (FiniteOrZero(yL) + FiniteOrZero(yR));
            analyserRing.Push({static_cast<float>(pre), static_cast<float>(post)});
        }
    }
    sampleCounter += length;
}

}  // namespace nuvel
