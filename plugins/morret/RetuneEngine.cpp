/*
 * Corrects the pitch of one or two channels with two chains, Fast and Studio, that share one input
 * and one sample clock. process cuts a block into short runs; in a run a chain first turns the
 * note frames it already has into a ratio or target per sample, then shifts the audio, then
 * collects the frames its tracker has just finished. The chain outputs are crossfaded and mixed
 * with a dry signal delayed to match. applySettings only stores values; prepare, reset, resync or
 * the next process puts them to work. Frame times, level ring and dry ring are all indexed by
 * mSampleCounter.
 */
#include "plugins/morret/RetuneEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/Rounding.h"

namespace nuvel {

namespace {

// Bit i stands for the note i semitones above the key; 2741 has bits 0, 2, 4, 5, 7, 9 and 11 set.
constexpr std::uint32_t kScaleIntervals[6] = {4095, 2741, 1453, 2477, 661, 1193};
constexpr double kWarmUpSeconds = 0.12;
constexpr double kCrossfadeSeconds = 0.03;
constexpr double kLatencyFadeSeconds = 0.01;
constexpr double kSmoothingSeconds = 0.02;
constexpr double kStudioConfident = 0.85;
constexpr double kFastConfident = 0.75;

double finiteOr(double v, double fallback) noexcept { return std::isfinite(v) ? v : fallback; }

}  // namespace

// Scale 6 takes the custom notes as absolute pitch classes and ignores the key. The others are
// rotated within 12 bits: with key 2, bit 11 wraps round to bit 1. At key 0 the right shift by 12
// leaves nothing, so the mask is unchanged.
std::uint32_t scaleMask(std::int32_t key, std::int32_t scale, std::uint32_t customNotes) noexcept
{
    if (scale == 6) return customNotes & 4095u;
    const std::uint32_t m = kScaleIntervals[std::clamp(scale, 0, 5)];
    const int k = ((key % 12) + 12) % 12;
    return ((m << k) | (m >> (12 - k))) & 4095u;
}

// One analysis-and-shifting chain with its note decisions and retune curve.
struct RetuneEngine::NoteTracker {
    explicit NoteTracker(bool studio) : isStudio(studio), chooser(studio ? kStudioConfident : kFastConfident) {}

    bool isStudio;
    VoiceShifter shifter;
    PitchTracker studioTracker;
    NoteChooser chooser;
    // A ring: frame number k lies at k % kNoteFrames, and frameCount is the number written since
    // the last reset of the note state.
    NoteFrame frames[kNoteFrames];
    std::int64_t frameCount = 0;
    std::int32_t latencySamples = 480;
    PitchEstimate studioFrames[8];
    std::int32_t studioFrameCount = 0;
    bool running = true;
    // Value of the engine's sample counter when the trackers were restarted; tracker positions
    // count from there.
    std::int64_t startCounter = 0;

    // Retune curve.
    std::int64_t frameIndex = -1, lastShifterFrame = -1;
    double smoothedCorrection = 0.0, correction = 0.0, outRatio = 1.0, outTargetHz = 0.0, traceRatio = 1.0;
    std::int32_t currentNote = -1, previousNote = -1;
    std::int64_t noteStart = 0, driftStart = 0, unvoicedSince = 0;
    double unvoicedLevel = -200.0, minLevel = 200.0;
    bool wasVoiced = false, targetMode = false, settled = true;
    // Four low-pass stages in a row on the voice's distance from the note. driftSum / driftCount
    // is the mean of the last stage's output.
    double drift[4] = {};
    double driftSum = 0.0;
    std::int64_t driftCount = 0;
    double trend[2] = {};
    // glideOffset hides the jump of the reference at a legato note change from the vibrato filter,
    // and decays as the correction glides to the new note.
    double vibrato = 0.0, glideOffset = 0.0;
    double lastOutput = 0.0;  // m of the previous sample
};

// All buffers get their full size here, so that process can run without allocating. The closing
// prepare leaves the engine usable before the host has named a rate.
RetuneEngine::RetuneEngine() : mTrace(1024)
{
    mTrackers[0] = std::make_unique<NoteTracker>(false);
    mTrackers[1] = std::make_unique<NoteTracker>(true);
    for (auto& v : mInputCopy) v.assign(kWorkFrames, 0.0);
    mMono.assign(kWorkFrames, 0.0);
    for (auto& chain : mChainOut)
        for (auto& v : chain) v.assign(kWorkFrames, 0.0);
    mRatio.assign(kWorkFrames, 1.0);
    mTargetHz.assign(kWorkFrames, 0.0);
    for (auto& v : mDryRing) v.assign(kRingFrames, 0.0);
    mLevelRing.assign(kRingFrames, -1.0);
    mFormant.snap = 1e-9;
    mSwitch.SnapTo(0.0);
    mOn.SnapTo(1.0);
    mMix.SnapTo(1.0);
    prepare(48000.0, 512);
}

RetuneEngine::~RetuneEngine() = default;

bool RetuneEngine::IsRunning(int chain) const noexcept { return mTrackers[chain & 1]->running; }
std::int32_t RetuneEngine::ChainLatency(int chain) const noexcept { return mTrackers[chain & 1]->latencySamples; }

// Brings every numeric setting into range. A NaN would pass through clamp, so the fallback is put
// in first. A changed input type is merely stored here: it is noticed later by comparison with
// mAppliedInputType.
void RetuneEngine::applySettings(const RetuneSettings& in) noexcept
{
    RetuneSettings s = in;
    s.key = ((s.key % 12) + 12) % 12;
    s.scale = std::clamp(s.scale, 0, 6);
    s.customNotes &= 4095u;
    s.a4Hz = std::clamp(finiteOr(s.a4Hz, 440.0), 415.0, 466.0);
    s.retuneSpeedMs = std::clamp(finiteOr(s.retuneSpeedMs, 0.0), 0.0, 400.0);
    s.humanize = std::clamp(finiteOr(s.humanize, 0.0), 0.0, 100.0);
    s.inputType = std::clamp(s.inputType, 0, 2);
    s.quality = std::clamp(s.quality, 0, 1);
    s.formantSemitones = std::clamp(finiteOr(s.formantSemitones, 0.0), -12.0, 12.0);
    s.mix = std::clamp(finiteOr(s.mix, 1.0), 0.0, 1.0);
    s.naturalVibrato = std::clamp(finiteOr(s.naturalVibrato, 0.0), -12.0, 12.0);
    mSettings = s;
    mScaleMask = scaleMask(s.key, s.scale, s.customNotes);
}

void RetuneEngine::prepare(double sampleRate, int maxBlock) noexcept
{
    mSampleRate = sampleRate > 0.0 ? std::clamp(sampleRate, 8000.0, 192000.0) : 48000.0;
    const double sr = mSampleRate;
    const VoicePitchRange range = voicePitchRange(mSettings.inputType);
    mAppliedInputType = mSettings.inputType;
    mCurrentFixedMs = mTargetFixedMs = voiceFixedLatencyMs(mSettings.inputType);
    mLatencyChangePending = false;
    mFadePosition = 1.0;
    mFadeStep = 1.0 / (kLatencyFadeSeconds * sr);
    PitchTrackerSettings studio;
    studio.quality = 1;
    for (auto& chain : mTrackers) {
        VoiceShifterSettings vs;
        vs.trackerQuality = 0;
        vs.minHz = range.minHz;
        vs.maxHz = range.maxHz;
        vs.fixedLatencyMs = mCurrentFixedMs;
        // The Studio chain's shifter looks further ahead, because its notes come from the slower
        // studio tracker and must be known before the audio they belong to is shifted.
        vs.lookaheadSamples = chain->isStudio ? trackerLookahead(studio, sr) : 0;
        vs.handoverMode = 2;
        vs.handoverCents = 150.0;
        chain->shifter.Prepare(sr, vs);
        chain->latencySamples = chain->shifter.Latency();
    }
    PitchTrackerSettings own = studio;
    own.minHz = range.minHz;
    own.maxHz = range.maxHz;
    mTrackers[1]->studioTracker.Configure(sr, own);
    mHopFast = trackerHopSize(0, sr);
    mHopStudio = trackerHopSize(1, sr);
    mMix.SetTime(kSmoothingSeconds, sr);
    mFormant.SetTime(kSmoothingSeconds, sr);
    mFormant.snap = 1e-6;
    mLevelCoef = 1.0 - std::exp(-1000.0 / (3.0 * sr));
    // No clamped speed equals -1, so the next updateRetune works out the coefficients for the new
    // rate.
    mSpeedMsCached = -1.0;
    // 1440 samples for a full fade at 48 kHz; the lower bound of 1 keeps the step from exceeding
    // the whole fade.
    mSwitch.step = mOn.step = 1.0 / std::max(1.0, kCrossfadeSeconds * sr);
    reset();
}

// The pitch range changes at once and the choosers forget their notes. A new fixed latency is only
// marked as pending, since changing it restarts the shifter and process wants the output faded out
// first.
void RetuneEngine::setInputRange() noexcept
{
    const VoicePitchRange range = voicePitchRange(mSettings.inputType);
    for (auto& chain : mTrackers) {
        chain->shifter.SetPitchRange(range.minHz, range.maxHz);
        chain->chooser.Reset();
    }
    mTrackers[1]->studioTracker.SetRange(range.minHz, range.maxHz);
    mAppliedInputType = mSettings.inputType;
    mTargetFixedMs = voiceFixedLatencyMs(mSettings.inputType);
    mLatencyChangePending = mTargetFixedMs != mCurrentFixedMs;
}

// Track overrides Studio quality and asks for the Fast chain.
int RetuneEngine::wantedChain() const noexcept { return mSettings.quality == 1 && !mSettings.track ? 1 : 0; }

void RetuneEngine::resetNoteState(NoteTracker& c) noexcept
{
    c.chooser.Reset();
    c.frameCount = 0;
    c.frameIndex = c.lastShifterFrame = -1;
    c.smoothedCorrection = c.correction = 0.0;
    c.outRatio = c.traceRatio = 1.0;
    c.outTargetHz = 0.0;
    c.currentNote = c.previousNote = -1;
    c.noteStart = c.driftStart = c.unvoicedSince = 0;
    c.unvoicedLevel = -200.0;
    c.minLevel = 200.0;
    c.wasVoiced = c.targetMode = false;
    c.settled = true;
    std::fill(std::begin(c.drift), std::end(c.drift), 0.0);
    c.driftSum = 0.0;
    c.driftCount = 0;
    c.trend[0] = c.trend[1] = 0.0;
    c.vibrato = c.glideOffset = 0.0;
    c.lastOutput = 0.0;
}

// Restarts the trackers and notes the sample counter in the same step; frame times are the sum of
// the two, so one without the other would shift every note in time.
void RetuneEngine::startTracker(NoteTracker& chain) noexcept
{
    chain.shifter.ApplySettings();
    resetNoteState(chain);
    chain.studioFrameCount = 0;
    chain.studioTracker.Reset();
    chain.startCounter = mSampleCounter;
    chain.running = true;
}

// Asks for a change of chain. The wanted one gets a warm-up of 5760 samples at 48 kHz, and process
// completes the change when TakeOver says so.
void RetuneEngine::requestTracker(int wanted) noexcept
{
    mChain.Request(wanted, mTrackers[wanted]->running, mSampleCounter, roundToInt(kWarmUpSeconds * mSampleRate),
                   [&] { startTracker(*mTrackers[wanted]); });
}

// Restarts the Fast shifter with the new delay. latencySamples must follow it, because both the
// retune curve and the dry signal count back by that number.
void RetuneEngine::applyPendingLatency() noexcept
{
    NoteTracker& fast = *mTrackers[0];
    fast.shifter.Reset(mTargetFixedMs);
    fast.latencySamples = fast.shifter.Latency();
    mCurrentFixedMs = mTargetFixedMs;
    mLatencyChangePending = false;
}

void RetuneEngine::snapFades() noexcept
{
    mSwitch.SnapTo(mChain.current);
    mOn.SnapTo(mSettings.morretIn ? 1.0 : 0.0);
    mMix.SnapTo(mSettings.mix);
    mFormant.SnapTo(mSettings.formantSemitones);
}

// Starts again from silence at time 0 with just the wanted chain running. The range is brought up
// to date before the pending latency is tested, since setInputRange is what marks it.
void RetuneEngine::reset() noexcept
{
    mChain.current = wantedChain();
    mChain.switching = false;
    if (mSettings.inputType != mAppliedInputType) setInputRange();
    if (mLatencyChangePending) applyPendingLatency();
    mFadePosition = 1.0;
    for (int k = 0; k < 2; ++k) {
        NoteTracker& c = *mTrackers[k];
        c.shifter.ApplySettings();
        resetNoteState(c);
        c.startCounter = 0;
        c.studioFrameCount = 0;
        c.running = k == mChain.current;
        c.studioTracker.Reset();
    }
    for (auto& r : mDryRing) std::fill(r.begin(), r.end(), 0.0);
    std::fill(mLevelRing.begin(), mLevelRing.end(), -1.0);
    mLevel = 0.0;
    mSampleCounter = 0;
    snapFades();
}

// Jumps to the current settings without fades or warm-up, but keeps the sample counter and the
// rings, so a chain that is already running keeps its history.
void RetuneEngine::resync() noexcept
{
    if (mSettings.inputType != mAppliedInputType) setInputRange();
    if (mLatencyChangePending) applyPendingLatency();
    mFadePosition = 1.0;
    const int wanted = wantedChain();
    if (wanted != mChain.current) {
        if (!mTrackers[wanted]->running) startTracker(*mTrackers[wanted]);
        mChain.current = wanted;
    }
    mChain.switching = false;
    snapFades();
}

double RetuneEngine::levelDbAt(std::int64_t time) const noexcept
{
    // The mask works as a modulo only while kRingFrames is a power of two.
    const double v = mLevelRing[static_cast<size_t>(time & (kRingFrames - 1))];
    // A negative entry has not been written since the reset. It reads as -200 dB, the same as
    // silence, for which the 1e-20 below gives -200.
    if (v < 0.0) return -200.0;
    return static_cast<float>(10.0 * std::log10(v + 1e-20));
}

void RetuneEngine::addFrame(NoteTracker& chain, const PitchEstimate& e) noexcept
{
    const std::int64_t time = chain.startCounter + e.position;
    const bool measured = mSettings.cleanBreaks || mSettings.decisive;
    // Older times have been overwritten in the level ring, so they count as not measured.
    const double level = measured && time >= 0 && time > mSampleCounter - kRingFrames ? levelDbAt(time) : -200.0;
    NoteChooser& chooser = chain.chooser;
    // Breaks up to 20 ms are held, and up to 120 ms if the level fell by no more than 10 dB. In
    // both cases it may rise by 10 dB at most and lie no more than 20 dB under the decaying peak.
    chooser.hold = measured ? BreakHold{20.0, 120.0, 10.0, 10.0, 20.0} : BreakHold{};
    chooser.decisiveMarginCents = 10.0;
    chooser.decisive = mSettings.decisive;
    const NoteChoice r = chooser.chooseNote(e, time, mScaleMask, mSettings.a4Hz, mSampleRate, level);
    NoteFrame& f = chain.frames[chain.frameCount % kNoteFrames];
    f.time = time;
    f.correction = r.correction;
    f.deviation = r.deviation;
    // Note 69 gives a4Hz itself and 57 half of it; 0 means no target.
    f.targetHz = r.note >= 0 ? mSettings.a4Hz * std::exp2((r.note - 69) / 12.0) : 0.0;
    f.margin = r.margin;
    f.f0Hz = static_cast<float>(e.f0Hz);
    f.confidence = static_cast<float>(e.confidence);
    f.note = r.note;
    f.valid = r.valid;
    f.held = r.held;
    ++chain.frameCount;
}

void RetuneEngine::collectFrames(NoteTracker& chain) noexcept
{
    if (!chain.isStudio) {
        // The shifter's tracker offers just its latest estimate. A run is no longer than one hop,
        // so it is read here before the next one replaces it.
        const PitchEstimate& e = chain.shifter.Tracker().Estimate();
        if (e.frameEnd >= 0 && e.frameEnd != chain.lastShifterFrame) {
            chain.lastShifterFrame = e.frameEnd;
            addFrame(chain, e);
        }
        return;
    }
    for (std::int32_t k = 0; k < std::min(chain.studioFrameCount, 8); ++k) addFrame(chain, chain.studioFrames[k]);
    chain.studioFrameCount = 0;
}

// Tells a slide into a new note from a fresh attack: the phrase must still be going on, and the
// frames of the last 20 ms must be voiced and within 60 cents of this one.
bool RetuneEngine::isLegato(const NoteTracker& c, const NoteFrame& frame, std::int64_t at, double levelDb) const noexcept
{
    if (c.previousNote < 0 || !(frame.f0Hz > 0.0f)) return false;
    const double sr = mSampleRate;
    // A fresh attack: the voice stopped under 100 ms ago and came back more than 10 dB up.
    if (static_cast<double>(at - c.unvoicedSince) < 0.1 * sr && levelDb > c.minLevel + 10.0) return false;
    const std::int64_t oldest = std::max<std::int64_t>(0, c.frameCount - kNoteFrames);
    for (std::int64_t k = c.frameIndex - 1; k >= oldest; --k) {
        const NoteFrame& earlier = c.frames[k % kNoteFrames];
        if (static_cast<double>(frame.time - earlier.time) > 0.02 * sr) break;
        if (!earlier.valid || !(earlier.f0Hz > 0.0f)) return false;
        if (std::fabs(1200.0 * std::log2(static_cast<double>(earlier.f0Hz) / frame.f0Hz)) > 60.0) return false;
    }
    return true;
}

// Fills mRatio and mTargetHz for n samples of one chain. Per sample it picks the frame nearest in
// time, handles a note change, shapes the correction with Humanize and the retune speed, adds
// vibrato, and converts cents to a ratio or a frequency. The state carries over between calls, so
// runs must follow each other without gaps.
void RetuneEngine::updateRetune(NoteTracker& c, std::int64_t blockStart, int n, bool isActive) noexcept
{
    const double sr = mSampleRate;
    const double msPerSample = 1000.0 / sr;
    if (mSettings.retuneSpeedMs != mSpeedMsCached) {
        mSpeedMsCached = mSettings.retuneSpeedMs;
        mSpeed = retuneSpeedFor(mSpeedMsCached, sr);
    }
    const RetuneSpeed& speed = mSpeed;
    const double speedMs = mSettings.retuneSpeedMs;
    const double h = mSettings.humanize;
    // Share of the slow drift given back: about 0.79 at Humanize 50 and 0.95 at 100.
    const double g = h > 0.0 ? 0.95 * std::pow(std::min(h, 100.0) / 100.0, 0.27) : 0.0;
    const double v = mSettings.naturalVibrato;
    // At +12 this is 1.316, which more than doubles the vibrato; at -12 it is -0.94, which takes
    // nearly all of it away.
    const double vibratoScale = 0.94 * (v >= 0.0 ? 1.4 * v : v) / 12.0;
    const double slowCoef = 1.0 - std::exp(-2.0 * std::numbers::pi * 3.0 / sr);
    const double vibratoCoef = 1.0 - std::exp(-2.0 * std::numbers::pi * 15.0 / sr);
    // Frames older than the ring have been overwritten, so the index is moved up to the oldest one
    // still there.
    if (c.frameIndex >= 0) c.frameIndex = std::max(c.frameIndex, c.frameCount - kNoteFrames);

    for (int i = 0; i < n; ++i) {
        // The input time that is heard at this output sample; negative until the latency has
        // passed.
        const std::int64_t s = blockStart + i - c.latencySamples;
        bool newFrame = false;
        while (c.frameIndex + 1 < c.frameCount) {
            const NoteFrame& next = c.frames[(c.frameIndex + 1) % kNoteFrames];
            // Moves on when the next frame is reached or is strictly nearer. With frames at 100
            // and 200 the change comes at 151, where the distances are 51 and 49.
            const bool take = next.time <= s ||
                              (c.frameIndex >= 0 && std::llabs(next.time - s) < std::llabs(c.frames[c.frameIndex % kNoteFrames].time - s));
            if (!take) break;
            ++c.frameIndex;
            newFrame = true;
        }
        const bool wasTargetMode = c.targetMode;
        double m = 0.0;
        const NoteFrame* frame = c.frameIndex >= 0 ? &c.frames[c.frameIndex % kNoteFrames] : nullptr;
        // The level in dB is wanted while unvoiced and at a note change only.
        const auto levelAt = [&] { return s >= 0 && s > mSampleCounter - kRingFrames ? levelDbAt(s) : -200.0; };
        if (frame && frame->valid) {
            const double voice = -frame->deviation;  // cents the voice stands above the note
            if (frame->note < 0) {
                c.currentNote = -1;
            } else if (frame->note != c.currentNote) {
                if (isLegato(c, *frame, s, levelAt())) {
                    // The voice is measured from the note, so a new note moves the reference. From
                    // 60 to 62 the step is -200: a voice 110 cents above the old note stands 90
                    // below the new one. Drift states and sum move along, or the filters would see
                    // a leap the singer did not make.
                    const double step = 100.0 * (c.previousNote - frame->note);
                    for (double& d : c.drift) d += step;
                    c.driftSum += step * static_cast<double>(c.driftCount);
                    if (mSettings.legacyNoteChanges) {
                        c.trend[0] += step;
                        c.trend[1] += step;
                    } else {
                        c.glideOffset += step;
                    }
                    // A legato change has no attack phase; the correction glides with the sustain
                    // coefficient.
                    c.settled = true;
                    c.previousNote = c.currentNote = frame->note;
                    // A mean 50 cents or more from the voice belongs to the former pitch, so it is
                    // started afresh; counting resumes 150 ms later.
                    if ((c.driftCount > 0 && std::fabs(voice - c.driftSum / static_cast<double>(c.driftCount)) >= 50.0) ||
                        (mSettings.cleanArrivals && static_cast<double>(c.driftCount) * msPerSample < 150.0)) {
                        c.driftSum = 0.0;
                        c.driftCount = 0;
                        c.driftStart = s;
                    }
                } else {
                    c.settled = false;
                    // The filters start at the present value, so the new note brings no transient
                    // from the last one.
                    c.trend[0] = c.trend[1] = voice + c.smoothedCorrection;
                    c.previousNote = c.currentNote = frame->note;
                    c.noteStart = c.driftStart = s;
                    for (double& d : c.drift) d = voice;
                    c.driftSum = 0.0;
                    c.driftCount = 0;
                    c.vibrato = c.glideOffset = 0.0;
                }
            }
            c.wasVoiced = true;
            const double noteMs = static_cast<double>(s - c.noteStart) * msPerSample;
            // From 40 ms into the note the shifter gets a frequency to reach instead of a ratio.
            // Held frames are left out, as they have no measured pitch of their own.
            c.targetMode = noteMs >= 40.0 && !mSettings.decisive && !frame->held;
            double x = frame->correction;
            if (x != 0.0 && frame->note >= 0) {
                // Less than 15 cents before the midpoint the correction is eased, so a change of
                // side makes a smaller jump. With easing 0.2, margin 0 leaves 80 percent and 7.5
                // leaves 90.
                if (speed.boundaryEasing > 0.0 && frame->margin < 15.0)
                    x *= 1.0 - (1.0 - std::max(frame->margin, 0.0) / 15.0) * speed.boundaryEasing;
                if (g > 0.0) {
                    // Part of the singer's slow drift around its own mean is kept.
                    const bool counting = static_cast<double>(s - c.driftStart) * msPerSample >= 150.0;
                    if (counting && c.driftCount == 0)
                        for (double& d : c.drift) d = voice;
                    double in = voice;
                    for (double& d : c.drift) {
                        d += slowCoef * (in - d);
                        in = d;
                    }
                    if (counting) {
                        ++c.driftCount;
                        c.driftSum += in;
                        const double sinceMs = static_cast<double>(s - c.driftStart) * msPerSample;
                        // Fades in between 150 and 450 ms after the drift start, so the short
                        // early mean has little weight.
                        x += std::min((sinceMs - 150.0) / 300.0, 1.0) * g * (in - c.driftSum / static_cast<double>(c.driftCount));
                    }
                }
            }
            // A fresh note first goes quickly towards a part of the correction, then at the
            // arrival rate to all of it, and ends with the sustain rate. At speed 20 the limits
            // are 26 and 166.5 ms.
            double z = speed.sustainCoef;
            if (!c.settled) {
                if (noteMs < speed.attackWindowMs) {
                    x *= speed.attackScale;
                    z = speed.attackCoef;
                } else if (noteMs < speed.arrivalEndMs) {
                    z = speed.arrivalCoef;
                } else {
                    c.settled = true;
                }
            }
            if (speedMs == 0.0) {
                c.smoothedCorrection = x;
            } else {
                c.smoothedCorrection += (x - c.smoothedCorrection) * z;
                // Landing exactly on the target lets m stay constant, which spares the
                // exponentials further down.
                if (std::fabs(x - c.smoothedCorrection) < 0.01) c.smoothedCorrection = x;
            }
            c.glideOffset = speedMs == 0.0 ? 0.0 : c.glideOffset * (1.0 - z);
            if (std::fabs(c.glideOffset) < 0.01) c.glideOffset = 0.0;
            m = c.correction = c.smoothedCorrection;
            if (vibratoScale != 0.0 && frame->note >= 0) {
                // The corrected pitch relative to the note. Subtracting the glide offset keeps it
                // continuous over a legato change.
                const double y = m + voice - c.glideOffset;
                if (noteMs < 150.0) {
                    c.vibrato = 0.0;
                    c.trend[0] = c.trend[1] = y;
                } else {
                    c.trend[0] += slowCoef * (y - c.trend[0]);
                    c.trend[1] += slowCoef * (c.trend[0] - c.trend[1]);
                    // What the 3 Hz trend leaves over is the vibrato, smoothed at 15 Hz. It is
                    // added to m but not to smoothedCorrection, so it does not feed back into the
                    // curve.
                    c.vibrato += vibratoCoef * ((y - c.trend[1]) - c.vibrato);
                    m += std::min((noteMs - 150.0) / 150.0, 1.0) * vibratoScale * c.vibrato;
                }
            }
        } else {
            // Once the phrase has ended and the break is 100 ms old, nothing reads the level until the next break
            // (the legato test looks back only that far, and an ended phrase stays ended): its logarithm is not taken.
            if (c.wasVoiced || c.previousNote != -1 || static_cast<double>(s - c.unvoicedSince) < 0.1 * sr) {
                const double levelHere = levelAt();
                if (c.wasVoiced) {
                    c.unvoicedSince = s;
                    c.unvoicedLevel = c.minLevel = levelHere;
                }
                c.minLevel = std::min(c.minLevel, levelHere);
                if (static_cast<double>(s - c.unvoicedSince) * msPerSample >= 20.0 || levelHere < c.unvoicedLevel - 10.0)
                    c.previousNote = -1;  // the phrase ended: the next note is never legato
            }
            c.wasVoiced = false;
            // After a real break the next note starts from no correction. A held break does not
            // come here, since its frames are marked valid.
            c.smoothedCorrection = c.correction = 0.0;
            c.currentNote = -1;
        }
        if (m != c.lastOutput || newFrame || c.targetMode != wasTargetMode) {
            if (c.targetMode && m != 0.0 && frame && frame->targetHz > 0.0) {
                // m equal to the deviation lands exactly on the note. For a voice 50 cents flat of
                // 440 Hz with m at 30, the target is 20 cents below, about 434.9 Hz. The ratio
                // stays 1, so the correction is given in one form at a time.
                c.outTargetHz = frame->targetHz * std::exp2((m - frame->deviation) / 1200.0);
                c.outRatio = 1.0;
                c.traceRatio = frame->f0Hz > 0.0f ? c.outTargetHz / frame->f0Hz : 1.0;
            } else {
                c.outTargetHz = 0.0;
                c.outRatio = c.traceRatio = m != 0.0 ? std::exp2(m / 1200.0) : 1.0;
            }
        }
        c.lastOutput = m;
        mRatio[static_cast<size_t>(i)] = c.outRatio;
        mTargetHz[static_cast<size_t>(i)] = c.outTargetHz;
        // One record at most per sample and only from the current chain, so the page sees a single
        // line during a crossfade.
        if (newFrame && isActive && frame) {
            PitchTraceRecord r;
            r.timeSeconds = static_cast<double>(frame->time) / sr;
            r.f0Hz = frame->valid ? frame->f0Hz : 0.0f;
            r.targetNote = static_cast<float>(frame->note);
            r.confidence = frame->confidence;
            r.ratio = static_cast<float>(c.traceRatio);
            mTrace.Push(r);
        }
    }
}

void RetuneEngine::process(const double* const* inputs, double* const* outputs, int channels, int frames) noexcept
{
    if (frames <= 0) return;
    const DenormalGuard guard;
    const int numChannels = std::clamp(channels, 1, 2);
    // Done before the run loop, so that a latency change it marks starts its fade in this very
    // block.
    if (mSettings.inputType != mAppliedInputType) setInputRange();
    requestTracker(wantedChain());
    mSwitch.SetTarget(mChain.current);
    mOn.SetTarget(mSettings.morretIn ? 1.0 : 0.0);
    mMix.SetTarget(mSettings.mix);
    mFormant.SetTarget(mSettings.formantSemitones);

    int done = 0;
    while (done < frames) {
        // The delay changes only at zero output, so the restart of the shifter is not heard.
        if (mLatencyChangePending && mFadePosition <= 0.0 && mSampleCounter % mHopFast == 0) applyPendingLatency();
        if (mChain.TakeOver(mSampleCounter)) mSwitch.SetTarget(mChain.current);
        NoteTracker& idle = *mTrackers[mChain.current ^ 1];
        if (idle.running && mChain.IdleMayStop(mSwitch.position)) idle.running = false;

        // A run ends at the block end or at the next multiple of either hop. With hops of 100 and
        // 256 and the counter at 250, it is min(50, 6) = 6 samples.
        const int n = static_cast<int>(std::min<std::int64_t>(
            {frames - done, mHopFast - mSampleCounter % mHopFast, mHopStudio - mSampleCounter % mHopStudio}));
        for (int j = 0; j < n; ++j) {
            double mono = 0.0;
            for (int ch = 0; ch < numChannels; ++ch) {
                double x = inputs[ch][done + j];
                // One NaN or infinity would stay in the recursive filters for good, so it is
                // replaced before anything reads it.
                if (!std::isfinite(x)) x = 0.0;
                mInputCopy[ch][static_cast<size_t>(j)] = x;
                mono += x;
            }
            mono *= numChannels == 2 ? 0.5 : 1.0;  // rounds as the division by the channel count
            mMono[static_cast<size_t>(j)] = mono;
            // Mean square with a 3 ms time constant, kept per sample so that the level at a
            // frame's time can be looked up later.
            mLevel += (mono * mono - mLevel) * mLevelCoef;
            mLevelRing[static_cast<size_t>((mSampleCounter + j) & (kRingFrames - 1))] = mLevel;
        }
        const double formantRatio = mFormant.current == 0.0 ? 1.0 : std::exp2(mFormant.current / 12.0);
        for (int j = 0; j < n; ++j) mFormant.Step();

        const double* copies[2] = {mInputCopy[0].data(), mInputCopy[1].data()};
        for (int k = 0; k < 2; ++k) {
            NoteTracker& c = *mTrackers[k];
            double* outs[2] = {mChainOut[k][0].data(), mChainOut[k][1].data()};
            if (!c.running) {
                // The mix below reads both chains, so a stopped one must supply zeros instead of
                // its last output.
                for (int ch = 0; ch < 2; ++ch) std::fill(outs[ch], outs[ch] + n, 0.0);
                continue;
            }
            c.shifter.SetFormantRatio(formantRatio);
            c.shifter.dryHandover = mSettings.cleanBreaks || mSettings.decisive;
            // The chains share mRatio and mTargetHz, so the curve must be used by Process before
            // the other chain fills them. New frames are collected last and take effect from the
            // next run.
            updateRetune(c, mSampleCounter, n, k == mChain.current);
            c.shifter.Process(copies, outs, numChannels, n, mRatio.data(), mTargetHz.data());
            if (c.isStudio) c.studioFrameCount = c.studioTracker.PushBlock(mMono.data(), n, c.studioFrames, 8);
            collectFrames(c);
        }

        for (int j = 0; j < n; ++j) {
            const std::int64_t t = mSampleCounter + j;
            for (int ch = 0; ch < numChannels; ++ch) mDryRing[ch][static_cast<size_t>(t & (kRingFrames - 1))] = mInputCopy[ch][static_cast<size_t>(j)];
            mSwitch.Advance();
            mOn.Advance();
            const double mix = mMix.Step();
            const double shape = mSwitch.Weight();
            const double amount = mOn.Weight() * mix;
            // While a latency change waits, the output fades down over 10 ms; once
            // applyPendingLatency has cleared the flag it rises again.
            if (mLatencyChangePending) mFadePosition = std::max(mFadePosition - mFadeStep, 0.0);
            else if (mFadePosition < 1.0) mFadePosition = std::min(mFadePosition + mFadeStep, 1.0);
            // The cosine is taken only while the fade moves.
            if (mFadePosition != mFadeShapeAt) {
                mFadeShapeAt = mFadePosition;
                mFadeShape = 0.5 - 0.5 * std::cos(std::numbers::pi * mFadePosition);
            }
            const double fade = mFadeShape;
            for (int ch = 0; ch < numChannels; ++ch) {
                auto dryFor = [&](const NoteTracker& c) {
                    // The dry signal is delayed by the chain's own latency, so that dry and
                    // shifted sound line up instead of combing.
                    return t >= c.latencySamples ? mDryRing[ch][static_cast<size_t>((t - c.latencySamples) & (kRingFrames - 1))] : 0.0;
                };
                double a = mChainOut[0][ch][static_cast<size_t>(j)];
                double b = mChainOut[1][ch][static_cast<size_t>(j)];
                // At full amount the dry path is skipped and the shifted samples pass without
                // rounding.
                if (amount != 1.0) {
                    const double dryFast = dryFor(*mTrackers[0]), dryStudio = dryFor(*mTrackers[1]);
                    a = dryFast + (a - dryFast) * amount;
                    b = dryStudio + (b - dryStudio) * amount;
                }
                // At rest on the Studio chain its output passes exactly.
                double y = (shape == 1.0 ? b : a + (b - a) * shape) * fade;
                if (mSettings.outputClamp) y = std::clamp(y, -1.0, 1.0);
                outputs[ch][done + j] = y;
            }
        }
        // Advanced only after the mix, because the level ring, the curves and the dry ring all
        // count from the run's first sample.
        mSampleCounter += n;
        done += n;
    }
}

}  // namespace nuvel
