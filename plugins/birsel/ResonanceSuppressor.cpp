/*
 * Runs the suppressor sample by sample: input goes into rings, a SpectralProcessor works on a
 * frame at each hop, and Process reads its overlap-added output one frame size late and mixes it
 * with the equally delayed input. Of the two processors one is active; the other is prepared on
 * past input when the frame size or stereo mode changes, or when a resting wet path is wanted
 * again, and then takes over. ApplySettings sets targets and the wanted size, and Process acts on
 * them over the following samples. Picture frames leave through a FIFO with one writer and one
 * reader.
 */
#include "plugins/birsel/ResonanceSuppressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

double finiteOr(double v, double fallback) noexcept { return std::isfinite(v) ? v : fallback; }

// Rounds up to the next order on offer: 3 becomes 4, and anything above 4 becomes 8.
int32_t normaliseOrder(int32_t order) noexcept
{
    if (order <= 0) return 0;
    if (order <= 2) return 2;
    if (order <= 4) return 4;
    return 8;
}

// Non-finite values are replaced before the clamps, because a NaN compares false with both limits
// and would pass through std::clamp unchanged.
ResonanceSettings clampSettings(const ResonanceSettings& in) noexcept
{
    const ResonanceSettings defaults;
    ResonanceSettings s = in;
    // The focus fields take their own defaults: the generic 0.5 would lie outside their ranges.
    s.focusLow = finiteOr(s.focusLow, defaults.focusLow);
    s.focusHigh = finiteOr(s.focusHigh, defaults.focusHigh);
    for (double* v : {&s.depth, &s.sharpness, &s.selectivity, &s.speed, &s.mix, &s.persistence}) *v = finiteOr(*v, 0.5);
    s.outputDb = finiteOr(s.outputDb, defaults.outputDb);
    s.thresholdDb = finiteOr(s.thresholdDb, defaults.thresholdDb);
    s.pressDb = finiteOr(s.pressDb, defaults.pressDb);
    s.attackMs = finiteOr(s.attackMs, defaults.attackMs);
    s.releaseMs = finiteOr(s.releaseMs, defaults.releaseMs);
    s.lowEdge = finiteOr(s.lowEdge, defaults.lowEdge);
    s.highEdge = finiteOr(s.highEdge, defaults.highEdge);

    s.depth = std::clamp(s.depth, 0.0, 24.0);
    s.sharpness = std::clamp(s.sharpness, 0.0, 1.0);
    s.selectivity = std::clamp(s.selectivity, 0.0, 20.0);
    s.speed = std::clamp(s.speed, 0.0, 1.0);
    s.persistence = std::clamp(s.persistence, 0.0, 1.0);
    s.focusLow = std::clamp(s.focusLow, 100.0, 5000.0);
    s.focusHigh = std::clamp(s.focusHigh, 1000.0, 20000.0);
    s.mix = std::clamp(s.mix, 0.0, 1.0);
    s.quality = std::clamp(s.quality, 0, 2);
    s.stereoMode = std::clamp(s.stereoMode, 0, 2);
    s.outputDb = std::clamp(s.outputDb, -12.0, 12.0);
    s.thresholdDb = std::clamp(s.thresholdDb, -80.0, 0.0);
    s.pressDb = std::clamp(s.pressDb, 0.0, 12.0);
    s.attackMs = std::clamp(s.attackMs, 0.5, 100.0);
    s.releaseMs = std::clamp(s.releaseMs, 10.0, 3000.0);
    for (SensitivityNode& node : s.nodes) {
        node.freqHz = std::clamp(finiteOr(node.freqHz, 1000.0), 20.0, 20000.0);
        node.sensDb = std::clamp(finiteOr(node.sensDb, 0.0), -24.0, 24.0);
        node.q = std::clamp(finiteOr(node.q, 1.0), 0.3, 6.0);
    }
    s.lowEdge = std::clamp(s.lowEdge, 20.0, 20000.0);
    s.highEdge = std::clamp(s.highEdge, 20.0, 20000.0);
    s.lowOrder = normaliseOrder(s.lowOrder);
    s.highOrder = normaliseOrder(s.highOrder);
    return s;
}

// One 30 ms fade step as the engine defines it: 1 / max(1, 0.03 fs), not rounded to whole samples.
double fadeStep(double fs) noexcept { return 1.0 / std::max(1.0, 0.03 * fs); }

}  // namespace

// The rings, the FIFO and the frame buffer get their full size here and are only refilled later.
// ApplySettings comes before Reset, which configures a processor with the wanted size and snaps
// the smoothers to the targets set there.
ResonanceSuppressor::ResonanceSuppressor()
{
    processors[0] = std::make_unique<SpectralProcessor>();
    processors[1] = std::make_unique<SpectralProcessor>();
    for (auto& ring : rings) ring.assign(kRingSize, 0.0);
    fifo.assign(static_cast<size_t>(kFifoSlots) * kDisplayFloats, 0.0f);
    frameBuffer.assign(kDisplayFloats, 0.0f);
    ApplySettings(ResonanceSettings{});
    SetCoefficients();
    loudness.Prepare(sampleRate);
    Reset();
}

int ResonanceSuppressor::FftSize(int quality, double fs) noexcept
{
    static constexpr int kBase[3] = {1024, 2048, 4096};
    const int base = kBase[std::clamp(quality, 0, 2)];
    // Written as a negation so that a NaN rate also falls back to 48 kHz.
    if (!(fs > 0.0)) fs = 48000.0;
    const int e = roundToInt(std::log2(fs / 48000.0));
    if (e < -2) return base / 4;
    const int limited = std::min(e, 2);
    return limited >= 0 ? base << limited : base >> -limited;
}

// Everything here depends on the sample rate, so it has to run again whenever that changes. At 48
// kHz a fade moves by 1/1440 per sample.
void ResonanceSuppressor::SetCoefficients() noexcept
{
    for (Smoother& sm : smoothers) {
        sm.SetTime(0.02, sampleRate);
        sm.snap = 1e-9;
    }
    for (PathSwitch* fade : {&switchFade, &deltaFade, &inFade, &trackFade}) fade->step = fadeStep(sampleRate);
}

// The wanted size is worked out again because ApplySettings derived it from the previous rate. It
// must be set before Reset, which puts processor 0 straight on that size without a crossfade and
// clears the audio history.
void ResonanceSuppressor::Prepare(double fs) noexcept
{
    sampleRate = fs > 0.0 ? fs : 48000.0;
    wantedSize = FftSize(current.quality, sampleRate);
    SetCoefficients();
    loudness.Prepare(sampleRate);
    Reset();
}

void ResonanceSuppressor::ApplySettings(const ResonanceSettings& settings) noexcept
{
    // Has to be read before the targets are replaced below.
    const bool wasThresholdOff = smoothers[kThreshold].target <= -80.0;
    current = clampSettings(settings);
    const ResonanceSettings& s = current;
    smoothers[kDepth].SetTarget(s.depth);
    smoothers[kSelectivity].SetTarget(s.selectivity);
    // Widths, frequencies and times are smoothed as log2, so they glide by equal ratios;
    // BuildFrameSettings turns them back with exp2.
    smoothers[kLogWidth].SetTarget(std::log2(3.0 * std::pow(1.0 / 9.0, s.sharpness)));
    smoothers[kSpeed].SetTarget(s.speed);
    smoothers[kLogFocusLow].SetTarget(std::log2(s.focusLow));
    smoothers[kLogFocusHigh].SetTarget(std::log2(s.focusHigh));
    smoothers[kMix].SetTarget(s.mix);
    smoothers[kPersistence].SetTarget(s.persistence);
    smoothers[kOutputGain].SetTarget(s.outputDb == 0.0 ? 1.0 : std::pow(10.0, s.outputDb / 20.0));
    smoothers[kThreshold].SetTarget(s.thresholdDb);
    // A threshold switched on starts where it was set instead of sweeping up from -80 dB.
    if (wasThresholdOff && s.thresholdDb > -80.0) smoothers[kThreshold].SnapToTarget();
    smoothers[kPress].SetTarget(s.pressDb);
    smoothers[kLogAttack].SetTarget(std::log2(s.attackMs));
    smoothers[kLogRelease].SetTarget(std::log2(s.releaseMs));
    deltaFade.SetTarget(s.delta ? 1.0 : 0.0);
    inFade.SetTarget(s.resIn ? 1.0 : 0.0);
    trackFade.SetTarget(s.track ? 1.0 : 0.0);
    // Only records the size. StartSwitchIfNeeded compares it with the active processor's and
    // prepares the change.
    wantedSize = FftSize(s.quality, sampleRate);
}

// Starts again on processor 0 with empty rings and every smoother and fade at its target, dropping
// any switch under way. Processor 1 is only reset, as PlanPreRoll configures it before use.
void ResonanceSuppressor::Reset() noexcept
{
    for (auto& ring : rings) std::fill(ring.begin(), ring.end(), 0.0);
    writeCount = 0;
    active = 0;
    switching = false;
    running[0] = running[1] = true;
    preRoll.isPending = false;
    processors[0]->Configure(wantedSize, sampleRate, current.stereoMode);
    processors[1]->Reset();
    processors[0]->SetCurveSnap();
    processors[1]->SetCurveSnap();
    for (Smoother& sm : smoothers) sm.SnapToTarget();
    switchFade.SnapTo(0.0);
    loudness.Reset();
    autoLevelDb = 0.0;
    deltaFade.SnapToTarget();
    inFade.SnapToTarget();
    trackFade.SnapToTarget();
}

// Jumps to the latest settings but keeps the rings, so the past input can still train a new
// processor. The smoothers snap first because the pre-roll frames read their current values. If a
// crossfade is already running, StartSwitchIfNeeded returns at once, the fade is ended here, and a
// newer size waits for the next Process call.
void ResonanceSuppressor::SoftReset() noexcept
{
    for (Smoother& sm : smoothers) sm.SnapToTarget();
    processors[0]->SetCurveSnap();
    processors[1]->SetCurveSnap();
    StartSwitchIfNeeded(true);
    if (switching) {
        switchFade.SnapToTarget();
        switching = false;
    }
    deltaFade.SnapToTarget();
    inFade.SnapToTarget();
    trackFade.SnapToTarget();
}

FrameSettings ResonanceSuppressor::BuildFrameSettings() const noexcept
{
    FrameSettings f;
    f.depth = smoothers[kDepth].current;
    f.selectivity = smoothers[kSelectivity].current;
    f.width = std::exp2(smoothers[kLogWidth].current);
    const double speed = std::clamp(smoothers[kSpeed].current, 0.0, 1.0);
    if (current.separateTimes) {
        f.attackMs = std::exp2(smoothers[kLogAttack].current);
        f.releaseMs = std::exp2(smoothers[kLogRelease].current);
    } else {
        // The same curves as speedDisplay in BirselParams.cpp; change both together.
        f.attackMs = 20.0 * std::pow(0.05, speed);
        f.releaseMs = 1000.0 * std::pow(0.05, speed);
    }
    f.focusLow = std::exp2(smoothers[kLogFocusLow].current);
    f.focusHigh = std::exp2(smoothers[kLogFocusHigh].current);
    f.speed = smoothers[kSpeed].current;
    const double p = std::clamp(smoothers[kPersistence].current, 0.0, 1.0);
    // Persistence 0 gives an offset of 3 and 20 ms, 0.5 gives -2 and 200 ms, and 1 gives -7 and
    // 2000 ms.
    f.persistenceOffset = 3.0 - 10.0 * p;
    f.persistenceTimeMs = 20.0 * std::pow(100.0, p);
    f.smoothMode = current.smoothMode == 1;
    // Taken from the setting and not from the smoother, so the threshold goes off at once while
    // the smoothed value is still gliding to -80.
    f.thresholdOn = current.thresholdDb > -80.0;
    // With Auto Level on, the threshold moves with the measured loudness; otherwise autoLevelDb is
    // 0.
    f.thresholdDb = smoothers[kThreshold].current + autoLevelDb;
    f.pressDb = smoothers[kPress].current;
    f.pressHard = current.pressHard == 1;
    // Nodes, edges and the mode flags are not smoothed: a change takes effect in full at the next
    // frame.
    for (int i = 0; i < 4; ++i) f.nodes[i] = current.nodes[i];
    f.lowEdge = current.lowEdge;
    f.lowOrder = current.lowOrder;
    f.highEdge = current.highEdge;
    f.highOrder = current.highOrder;
    return f;
}

namespace {

struct PreRollShape {
    int hop, count, spacing;
};

// The pre-roll covers at least four frames and 160 ms of past input, within what the input rings hold.
PreRollShape preRollShape(int size, double fs, int ringSize) noexcept
{
    const int hop = size / 4;
    const int wanted = std::max(size / hop, static_cast<int>(std::ceil(160.0 * 0.001 * fs / hop)));
    // The replayed frames are a quarter of a hop apart, four times as dense as in normal running,
    // which spreads their cost over many samples.
    return {hop, std::min(wanted, (ringSize - size) / hop - 1), std::max(1, hop / 4)};
}

}  // namespace

// For size 2048 at 48 kHz the hop is 512 and 160 ms is 7680 samples, so 15 frames run 128 samples
// apart, unless the rings hold fewer. The delay is then 15 x 128 + 512 = 2432 samples, about 51
// ms.
int ResonanceSuppressor::SwitchDelaySamples(int size, double fs) noexcept
{
    const PreRollShape shape = preRollShape(size, fs > 0.0 ? fs : 48000.0, kRingSize);
    // A frame every `spacing` samples, and a hop for the last frames, whose input is still to come.
    return shape.count * shape.spacing + shape.hop;
}

// Looks at targets only: a control asks for no wet signal, though its fade may still be moving.
// IsWetOffSettled also requires the fade to have arrived, and only then may a processor stop.
bool ResonanceSuppressor::IsWetOffWanted() const noexcept
{
    return inFade.target <= 0.0 || trackFade.target >= 1.0 || smoothers[kMix].target == 0.0;
}

bool ResonanceSuppressor::IsWetOffSettled() const noexcept
{
    return (inFade.target <= 0.0 && inFade.position <= 0.0) || (trackFade.target >= 1.0 && trackFade.position >= 1.0) ||
           (smoothers[kMix].target == 0.0 && smoothers[kMix].current == 0.0);
}

// Called before every sample. It plans a pre-roll for the idle processor when one is needed, feeds
// it as its frames fall due, and hands over at startAt. One switch runs at a time: a further
// change waits until the crossfade has ended.
void ResonanceSuppressor::StartSwitchIfNeeded(bool isImmediate) noexcept
{
    if (switching) return;
    const SpectralProcessor& from = *processors[active];
    // A stopped processor has missed the input since it stopped, so it is not simply restarted:
    // the other one is trained on the rings and takes its place.
    const bool isReturn = !running[active] && !IsWetOffWanted();
    if (!isReturn && wantedSize == from.FrameSize() && current.stereoMode == from.StereoMode()) {
        preRoll.isPending = false;  // changed back before it was heard
        return;
    }
    // A plan made for a different size, mode or reason is of no use, so it is dropped and a new
    // one made below.
    if (preRoll.isPending &&
        (preRoll.size != wantedSize || preRoll.stereoMode != current.stereoMode || preRoll.isReturn != isReturn))
        preRoll.isPending = false;
    // A pending plan starts in the future; an immediate switch needs one that starts at this very
    // sample.
    if (isImmediate && preRoll.isPending) preRoll.isPending = false;
    if (!preRoll.isPending)
        PlanPreRoll(isImmediate ? writeCount : writeCount + SwitchDelaySamples(wantedSize, sampleRate), isReturn);
    if (writeCount >= preRoll.startAt)
        FinishSwitch();
    else
        RunPreRoll(false);
}

void ResonanceSuppressor::PlanPreRoll(int64_t startAt, bool isReturn) noexcept
{
    SpectralProcessor& from = *processors[active];
    SpectralProcessor& to = *processors[1 - active];
    to.Configure(wantedSize, sampleRate, current.stereoMode);
    to.CarryPersistentMaps(from);
    // A switch while resting only moves the delayed input: the new processor rests too.
    running[1 - active] = running[active] || isReturn;
    preRoll.isReturn = isReturn;
    const PreRollShape shape = preRollShape(to.FrameSize(), sampleRate, kRingSize);
    preRoll.isPending = true;
    preRoll.size = wantedSize;
    preRoll.stereoMode = current.stereoMode;
    preRoll.hop = shape.hop;
    preRoll.startAt = startAt;
    // The last sample before a hop boundary at or before startAt, on the same grid Process uses
    // for its frames. With startAt 10000 and hop 512 this is 10000 - 272 - 1 = 9727, and 9728 is
    // 19 x 512.
    preRoll.newest = startAt - startAt % shape.hop - 1;
    preRoll.count = shape.count;
    preRoll.next = 0;
    preRoll.nextAt = writeCount;
    preRoll.spacing = shape.spacing;
    preRoll.firstHeard = -1;
}

// Runs the planned frames from oldest to newest, at most one per call and `spacing` samples apart,
// or all that are left when isAll is set. A processor that will rest after the switch gets none.
void ResonanceSuppressor::RunPreRoll(bool isAll) noexcept
{
    if (!running[1 - active]) return;
    SpectralProcessor& to = *processors[1 - active];
    const int size = to.FrameSize();
    const double* ringPtrs[2] = {rings[0].data(), rings[1].data()};
    // Only frames that reach the read point (startAt - size) leave output that is heard. Earlier frames still
    // train the averages, but their overlap-add output is dropped before the first frame that reaches it, because
    // a pre-roll longer than the 32768-sample output ring would otherwise wrap onto the cells still to be read.
    const int64_t readPoint = preRoll.startAt - size;
    while (preRoll.next < preRoll.count) {
        // With 15 frames, number 0 ends 14 hops before `newest` and number 14 ends on it.
        const int64_t pos = preRoll.newest - static_cast<int64_t>(preRoll.hop) * (preRoll.count - 1 - preRoll.next);
        // The stream had not begun yet, so there is no input to replay; skipping uses up no time
        // slot.
        if (pos < 0) {
            ++preRoll.next;
            continue;
        }
        // A frame's newest sample must be in the ring (written before this sample).
        if (!isAll && (writeCount < preRoll.nextAt || pos >= writeCount)) return;
        if (preRoll.firstHeard < 0 && pos >= readPoint) {
            preRoll.firstHeard = pos;
            for (int ch = 0; ch < 2; ++ch) std::fill_n(to.OlaRing(ch), SpectralProcessor::kOlaSize, 0.0);
        }
        to.ProcessFrame(ringPtrs, kRingSize - 1, pos, channels, BuildFrameSettings(), nullptr);
        ++preRoll.next;
        preRoll.nextAt = writeCount + preRoll.spacing;
        if (!isAll) return;
    }
}

// Catches up on the remaining frames, cleans the output ring and makes the prepared processor the
// active one.
void ResonanceSuppressor::FinishSwitch() noexcept
{
    RunPreRoll(true);
    SpectralProcessor& to = *processors[1 - active];
    const int size = to.FrameSize();
    const int64_t readPoint = preRoll.startAt - size;
    if (preRoll.firstHeard >= 0) {
        // The first heard frame also wrote cells before the read point. Process clears a cell as
        // it reads it, but it never reaches these on this pass, so their content would be added to
        // later output once the ring comes round. The second bound limits the work to one ring
        // length.
        const int64_t clearFrom =
            std::max(preRoll.firstHeard - size + 1, preRoll.startAt - size - SpectralProcessor::kOlaSize);
        for (int ch = 0; ch < 2; ++ch) {
            double* ola = to.OlaRing(ch);
            for (int64_t q = clearFrom; q <= readPoint - 1; ++q) ola[q & (SpectralProcessor::kOlaSize - 1)] = 0.0;
        }
    }
    to.MarkRunIn();
    const SpectralProcessor& from = *processors[active];
    // A return at the same size and mode: both processors' unheard outputs are the same delayed input.
    const bool isCrossfaded = to.FrameSize() != from.FrameSize() || to.StereoMode() != from.StereoMode();
    // From here on Process gives the new processor the rising weight and the old one the rest.
    active = 1 - active;
    preRoll.isPending = false;
    if (!isCrossfaded) return;
    switchFade.position = 0.0;
    switchFade.target = 1.0;
    switching = true;
}

void ResonanceSuppressor::RunFrame(SpectralProcessor& proc, bool isDisplayed) noexcept
{
    const FrameSettings settings = BuildFrameSettings();
    const double* ringPtrs[2] = {rings[0].data(), rings[1].data()};
    float* display = nullptr;
    if (isDisplayed) {
        std::fill(frameBuffer.begin(), frameBuffer.end(), 0.0f);
        display = frameBuffer.data();
    }
    proc.ProcessFrame(ringPtrs, kRingSize - 1, writeCount, channels, settings, display);
    if (display) PushDisplayFrame();
}

// Takes the place of RunFrame while the active processor rests, so the picture goes on although no
// audio frame is made.
void ResonanceSuppressor::RunPicture(SpectralProcessor& proc) noexcept
{
    const double* ringPtrs[2] = {rings[0].data(), rings[1].data()};
    proc.PictureFrame(ringPtrs, kRingSize - 1, writeCount, channels, BuildFrameSettings(), frameBuffer.data());
    PushDisplayFrame();
}

// The release store comes after the copy, so a reader that sees the new count also sees the whole
// frame. The counts only grow and the mask picks the slot, which needs kFifoSlots to be a power of
// two.
void ResonanceSuppressor::PushDisplayFrame() noexcept
{
    const int64_t written = fifoWrite.load(std::memory_order_relaxed);
    if (written - fifoRead.load(std::memory_order_acquire) >= kFifoSlots) return;  // full: the frame is dropped
    std::memcpy(fifo.data() + static_cast<size_t>(written & (kFifoSlots - 1)) * kDisplayFloats, frameBuffer.data(),
                sizeof(float) * kDisplayFloats);
    fifoWrite.store(written + 1, std::memory_order_release);
}

// `out` must hold kDisplayFloats values. The slot is given back only after the copy, so the writer
// cannot overwrite a frame that is being read.
bool ResonanceSuppressor::PopDisplayFrame(float* out) noexcept
{
    const int64_t read = fifoRead.load(std::memory_order_relaxed);
    if (read >= fifoWrite.load(std::memory_order_acquire)) return false;
    std::memcpy(out, fifo.data() + static_cast<size_t>(read & (kFifoSlots - 1)) * kDisplayFloats,
                sizeof(float) * kDisplayFloats);
    fifoRead.store(read + 1, std::memory_order_release);
    return true;
}

// For each sample the input is stored first, then the controls step, then any due frame runs, then
// the output is read and mixed. All channels are read before any is written, so `in` and `out` may
// be the same buffers.
void ResonanceSuppressor::Process(const double* const* in, double* const* out, int numChannels, int frames) noexcept
{
    DenormalGuard guard;
    channels = std::clamp(numChannels, 1, 2);
    const int nc = channels;
    for (int i = 0; i < frames; ++i) {
        StartSwitchIfNeeded();
        double guarded[2] = {0.0, 0.0};
        for (int c = 0; c < nc; ++c) {
            const double x = in[c][i];
            // A NaN or infinity in the rings would spoil every frame that covers it, so silence is
            // stored instead.
            guarded[c] = std::isfinite(x) ? x : 0.0;
            rings[c][writeCount & (kRingSize - 1)] = guarded[c];
        }
        loudness.Push(guarded, nc);
        autoLevelDb = current.autoLevel ? loudness.smoothedDb : 0.0;
        // While a stopped processor would be heard, a control that keeps the wet path out stays there.
        const bool isHeld = IsWetStale() && !IsWetOffSettled();
        const bool isMixHeld = isHeld && smoothers[kMix].current == 0.0;
        for (Smoother& sm : smoothers) sm.Step();
        // Undoes the step just taken, so the wet path stays shut until the other processor has
        // taken over.
        if (isMixHeld) smoothers[kMix].current = 0.0;
        switchFade.Advance();
        deltaFade.Advance();
        if (!isHeld || inFade.position > 0.0) inFade.Advance();
        if (!isHeld || trackFade.position < 1.0) trackFade.Advance();
        const double s = switching ? switchFade.Weight() : 1.0;
        const double d = deltaFade.Weight(), inW = inFade.Weight(), t = trackFade.Weight();
        const double mix = smoothers[kMix].current, outputGain = smoothers[kOutputGain].current;

        double sum[2] = {0.0, 0.0};
        const int numRunning = switching ? 2 : 1;
        for (int which = 0; which < numRunning; ++which) {
            const bool isActive = which == 0;
            const int index = isActive ? active : 1 - active;
            SpectralProcessor& proc = *processors[index];
            const double weight = isActive ? s : 1.0 - s;
            // The hop grid counts from the start of the stream. The sample just stored is the
            // newest one of the frame.
            if ((writeCount + 1) % proc.Hop() == 0) {
                // Frames stop once the wet path is unheard and settled, and no switch is under way.
                if (isActive && running[index] && !switching && !preRoll.isPending && IsWetOffSettled())
                    running[index] = false;
                const bool isDisplayed = isActive && displayEnabled.load(std::memory_order_relaxed);
                if (running[index])
                    RunFrame(proc, isDisplayed);
                else if (isDisplayed)
                    RunPicture(proc);
            }
            const int n = proc.FrameSize();
            // The newest possible frame starts at p + 1, so this cell has received all its
            // contributions. The dry signal is read at the same position, which keeps the two
            // aligned.
            const int64_t p = writeCount - n;
            double wet[2], dry[2];
            for (int c = 0; c < nc; ++c) {
                double* ola = proc.OlaRing(c);
                wet[c] = ola[p & (SpectralProcessor::kOlaSize - 1)];
                // Frames add into the ring, so a cell must be zero again before it is reused one
                // ring length later.
                ola[p & (SpectralProcessor::kOlaSize - 1)] = 0.0;
                dry[c] = p < 0 ? 0.0 : rings[c][p & (kRingSize - 1)];
            }
            // Turns mid and side back into left and right: 0.5 and 0.2 give 0.7 and 0.3.
            if (proc.StereoMode() == 2 && nc == 2) {
                const double m = wet[0], side = wet[1];
                wet[0] = m + side;
                wet[1] = m - side;
            }
            for (int c = 0; c < nc; ++c) {
                const double m = (1.0 - mix) * dry[c] + mix * wet[c];
                double y = m * outputGain;
                // Delta replaces the output with what the processing took away, the dry signal
                // less the mix, without the output gain.
                if (d > 0.0) y = d * (dry[c] - m) + (1.0 - d) * y;
                // With Res In out, the delayed input remains, so the latency does not change.
                if (inW < 1.0) y = inW * y + (1.0 - inW) * dry[c];
                if (weight < 1.0) y *= weight;
                sum[c] += y;
            }
        }
        // Cleared after the mix, when the old processor's weight has reached 0; from the next
        // sample only the active one is read.
        if (switching && s >= 1.0) switching = false;
        // Track fades from the delayed result to the current input sample, which carries no
        // latency.
        for (int c = 0; c < nc; ++c) {
            double y = sum[c];
            // The Track path carries the guarded input too: a NaN must not reach the output there either.
            if (t >= 1.0)
                y = guarded[c];
            else if (t > 0.0)
                y = t * guarded[c] + (1.0 - t) * y;
            out[c][i] = y;
        }
        // Moves on last, because the ring writes, frame ends and read positions above all refer to
        // the sample in hand.
        ++writeCount;
    }
}

}  // namespace nuvel
