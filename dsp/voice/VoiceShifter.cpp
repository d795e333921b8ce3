/*
 * Shifts the pitch of one or two channels sample by sample at a fixed delay of mLatency. Process
 * writes input into rings, lets the tracker's conditioned mono signal drive markStep, and so lays
 * pitch marks one period apart. Grains cut at those marks and a continuous read head that
 * resamples and jumps by periods are two ways to produce the shifted sound; handOver crossfades
 * between them, and an unshifted signal fades over to the delayed dry input. Marks, grains and
 * head share absolute sample positions counted by mSampleCount. Prepare derives the rate-dependent
 * values before ApplySettings clears history and seeds the first mark.
 */
#include "dsp/voice/VoiceShifter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/spectral/RealFft.h"
#include "dsp/core/Rounding.h"

namespace nuvel {

namespace {

constexpr double kPi = std::numbers::pi;
// Caps the count of unchanged samples so it cannot overflow on a long steady note; handOver
// compares it with mOneMs, which is far smaller.
constexpr std::int32_t kMaxStableCount = 1048576;
// CanHandOver's periodicity test at 192 kHz: window round(0.008 x 192000) plus trunc(192000 / 70) samples.
constexpr int kCorrelationFft = 8192;
// One millisecond at 192 kHz: the longest dry crossfade.
constexpr int kMaxOneMs = 192;

// Zero, negative and NaN rates fail the comparison and become 48000. The upper clamp of 192000 is
// the rate the correlation and fade buffers are sized for.
double validRate(double sampleRate) noexcept
{
    return sampleRate > 0.0 ? std::clamp(sampleRate, 8000.0, 192000.0) : 48000.0;
}

std::int32_t latencyFromMs(double ms, double sr) noexcept
{
    // Comes before the clamp, whose comparisons would let a NaN through to the rounding.
    if (!std::isfinite(ms)) ms = 10.0;
    ms = std::clamp(ms, 2.0, 50.0);
    // The default of 10 ms at 48 kHz gives 480 samples.
    return std::max(1, roundToInt(ms * 0.001 * sr));
}

// The first maximum of score over lo..hi in steps of step: best and top change only for a strictly larger score.
template <class Score>
void firstMaximum(std::int64_t lo, std::int64_t hi, std::int64_t step, Score&& score, std::int64_t& best, double& top)
{
    // With hi below lo nothing is scored and the caller's best and top stand. With a step above
    // one, the last position scored may fall short of hi.
    for (std::int64_t k = lo; k <= hi; k += step) {
        const double r = score(k);
        if (r > top) {
            top = r;
            best = k;
        }
    }
}

}  // namespace

// A lookahead of at least one sample takes precedence over the millisecond setting. Both ways end
// between 2 and 50 ms, which is 96 to 2400 samples at 48 kHz.
std::int32_t shifterLatency(const VoiceShifterSettings& settings, double sampleRate) noexcept
{
    const double sr = sampleRate > 0.0 ? sampleRate : 48000.0;
    if (settings.lookaheadSamples < 1) return latencyFromMs(settings.fixedLatencyMs, sr);
    return std::clamp(settings.lookaheadSamples, roundToInt(0.002 * sr), roundToInt(0.05 * sr));
}

VoicePitchRange voicePitchRange(std::int32_t inputType) noexcept
{
    if (inputType == 0) return {60.0, 350.0};
    if (inputType == 2) return {150.0, 1200.0};
    // Codes other than 0 and 2, negative ones included, share this middle range.
    return {80.0, 700.0};
}

double voiceFixedLatencyMs(std::int32_t inputType) noexcept { return inputType == 2 ? 5.0 : 10.0; }

// Works out a latency without building a shifter, by filling in settings and passing them through
// shifterLatency. The tracker's lookahead counts just for quality 1 with track off; otherwise the
// fixed time for the input type applies unless the default settings carry a lookahead.
std::int32_t analysisLatency(std::int32_t quality, bool track, double sampleRate, std::int32_t inputType) noexcept
{
    const double sr = validRate(sampleRate);
    VoiceShifterSettings s;
    if (!track && quality == 1) {
        PitchTrackerSettings studio;
        studio.quality = 1;
        s.lookaheadSamples = trackerLookahead(studio, sr);
    }
    s.fixedLatencyMs = voiceFixedLatencyMs(inputType);
    return shifterLatency(s, sr);
}

// The buffers get their largest size here, so the later methods fill parts of them without
// resizing. Ending with Prepare leaves the object ready for Process at 48 kHz with default
// settings.
VoiceShifter::VoiceShifter()
    : mEnvelopeRing(kRingSize, 0.0),
      mAnalysisRing(kRingSize, 0.0),
      mDryShape(kMaxOneMs + 1, 0.0),
      mScratch(kScratchSize, 0.0),
      mPlan(kCorrelationFft),
      mCorrA(kCorrelationFft, 0.0),
      mCorrB(kCorrelationFft, 0.0),
      mCorrOut(kCorrelationFft, 0.0),
      mPrefix(kScratchSize + 1, 0.0),
      mSpecA(kCorrelationFft / 2 + 1),
      mSpecB(kCorrelationFft / 2 + 1),
      mFftScratch(kCorrelationFft / 2)
{
    // Two input rings exist, which is why Process limits itself to two channels.
    mInputRings[0].assign(kRingSize, 0.0);
    mInputRings[1].assign(kRingSize, 0.0);
    Prepare(48000.0, VoiceShifterSettings{});
}

void VoiceShifter::Prepare(double sampleRate, const VoiceShifterSettings& settings) noexcept
{
    mSampleRate = validRate(sampleRate);
    mSettings = settings;
    const double sr = mSampleRate;
    mLatency = shifterLatency(settings, sr);
    mOneMs = std::max(2, roundToInt(0.001 * sr));
    // A raised-cosine table from 0 to 1 with mOneMs + 1 entries, indexed directly by mDryFade. At
    // 48 kHz entry 24 of 48 is 0.5; at 192 kHz the last index is kMaxOneMs, the end of the buffer.
    for (std::int32_t k = 0; k <= mOneMs; ++k) mDryShape[static_cast<size_t>(k)] = 0.5 - 0.5 * std::cos(kPi * k / mOneMs);
    mFiveMs = std::max(8, roundToInt(0.005 * sr));
    PitchTrackerSettings tracker;
    tracker.quality = settings.trackerQuality;
    tracker.mode = -1;
    tracker.minHz = settings.minHz;
    tracker.maxHz = settings.maxHz;
    tracker.floorDb = -60.0;
    mTracker.Configure(sr, tracker);
    // The two sections run in series on the rectified signal in Process. Their values 0.5412 and
    // 1.3066 are the Q pair of a fourth-order Butterworth filter, so together they smooth the
    // magnitude into the envelope that envelopePeak searches.
    designBiquadLpHp(mLowPassA, 1, 1200.0, 0.5412, sr);
    designBiquadLpHp(mLowPassB, 1, 1200.0, 1.3066, sr);
    // About 16.6 samples at 48 kHz; chooseMark takes it off a mark's lead to get the fade length.
    mFadeTrim = sr * 0.00034657194733575335;
    // Turns cents into a rate limit for mode 2. With handoverCents at 80 this is 100 cents, or
    // 1.0595, which lies beyond the 90 cents at which wantContinuous lets go.
    mAltRateLimit = std::exp2((settings.handoverCents + 20.0) / 1200.0);
    mFormant.Prepare(sr);
    // One-pole smoothing with a time constant of 4 ms: 192 samples at 48 kHz, a coefficient of
    // about 0.0052.
    mEnvCoef = 1.0 - std::exp(-1.0 / (0.004 * sr));
    // The factors of one second multiply to 1e-6, so the peak power falls by 60 dB per second.
    mPeakDecay = std::pow(10.0, -6.0 / sr);
    // Has to come last, since it seeds marks and timing from mLatency, mOneMs and mFiveMs.
    ApplySettings();
}

// Resets the output side while leaving the input history, the marks and the tracker alone.
// ApplySettings calls it with 0 for a fresh clock, Reset with the running sample count so that the
// history stays usable.
void VoiceShifter::resetSynthesis(std::int64_t now) noexcept
{
    for (Grain& g : mGrains) g = Grain{};
    mCurrentGrain = -1;
    mCurrentMark = -1;
    mCurrentIdentity = false;
    // Starts fully dry, so an unshifted signal passes as plain delay from the first sample and a
    // shift fades in over one millisecond.
    mDryFade = mOneMs;
    mGrainDelay = 0.0;
    mReadPos = mPrevReadPos = static_cast<double>(now - mLatency);
    // A count equal to the length means no splice is running.
    mSpliceCount = mSpliceLen = 1;
    // Mode 1 uses the read head throughout, so its mix starts at full instead of fading in.
    mAltOn = mSettings.handoverMode == 1;
    mAltMix = mAltOn ? 1.0 : 0.0;
    mAltDir = 0;
    mAltChanged = false;
    mAlignPending = false;
    mStableCount = 0;
    mLastGrainStart = -1;
    mLastRatio = 1.0;
    mLastTarget = 0.0;
    mFormant.Reset();
    mFormantCountdown = 0;
    mFormantFactor = 1.0;
    mReadRate = 1.0;
}

// Restarts from silence: history, tracker, filters, marks and the sample clock go back to their
// start, while the derived values from Prepare are kept.
void VoiceShifter::ApplySettings() noexcept
{
    for (auto& r : mInputRings) std::fill(r.begin(), r.end(), 0.0);
    std::fill(mEnvelopeRing.begin(), mEnvelopeRing.end(), 0.0);
    std::fill(mAnalysisRing.begin(), mAnalysisRing.end(), 0.0);
    mTracker.Reset();
    mLowPassA.Reset();
    mLowPassB.Reset();
    mSampleCount = 0;
    mMarkHead = mMarkCount = 0;
    // Counts on instead of returning to zero, so an answer markAt cached before the restart cannot
    // match.
    ++mMarkGeneration;
    mTracking = false;
    mMarkCursor = 0;
    mRefineCountdown = 0;
    mLastPeriod = 1.0;
    resetSynthesis(0);
    // chooseMark needs at least one mark to plan a grain, so an unvoiced one is placed at the
    // origin.
    addMark(0, mFiveMs, false, 0.0);
    // The first grain waits until input sample 0 has passed through the delay.
    mNextGrainTime = mLatency;
    mDryCheckCooldown = 0;
    mEnvPower = mPeakPower = 0.0;
    // The cache keys below take -1, which no positive frequency or period equals, so their first
    // use computes afresh.
    mCachedF0 = mCachedPeriod = -1.0;
    mJumpPeriod = mJumpLast = -1.0;
    mJumpVerdict = false;
    mRatioPeriod = mRatioTarget = -1.0;
    mRatioValue = 1.0;
    mRatioCents = -1.0;
}

// Changes the latency while running. Rings and marks survive, so the new grains can read the
// existing history at once, and setting the lookahead to 0 keeps mSettings in line with the
// millisecond value now in force.
void VoiceShifter::Reset(double fixedLatencyMs) noexcept
{
    mSettings.fixedLatencyMs = fixedLatencyMs;
    mSettings.lookaheadSamples = 0;
    mLatency = latencyFromMs(fixedLatencyMs, mSampleRate);
    resetSynthesis(mSampleCount);
    // Makes a grain due on the next sample processed, instead of keeping a schedule built on the
    // old latency.
    mNextGrainTime = static_cast<double>(mSampleCount);
}

void VoiceShifter::SetFormantRatio(double ratio) noexcept
{
    // Non-finite values mean no formant shift; the rest stay within one octave either way.
    mFormantRatio = std::isfinite(ratio) ? std::clamp(ratio, 0.5, 2.0) : 1.0;
}

void VoiceShifter::SetPitchRange(double minHz, double maxHz) noexcept
{
    mSettings.minHz = minHz;
    mSettings.maxHz = maxHz;
    mTracker.SetRange(minHz, maxHz);
    // Existing marks stay. markStep has to pick the pitch up again, by resuming from a recent
    // voiced mark or by finding a new onset.
    mTracking = false;
}

// ---- Pitch marks ----

PitchMark VoiceShifter::GetMark(std::int32_t i) const noexcept
{
    // Age 0 is the newest mark; an age outside the stored ones gives a default mark.
    if (i < 0 || i >= mMarkCount) return PitchMark{};
    return markRef(i);
}

double VoiceShifter::lookahead(double period) const noexcept
{
    // The samples wanted after a candidate mark for correlation. It is 0.45 periods where the
    // latency leaves room, less when it does not, but at least 0.1. With a period of 480 at 48
    // kHz, a latency of 480 gives 216, while a latency of 240 gives 240 - 48 - 72 - 16 = 104.
    return std::max(0.1 * period, std::min(0.45 * period, mLatency - mOneMs - 0.15 * period - 16.0));
}

bool VoiceShifter::markDue(std::int64_t now, double period) const noexcept
{
    // The search for the next mark reaches 1.15 periods past the cursor and its window a further
    // lookahead, so a mark waits until those samples are in the ring. A period of 480 with a
    // lookahead of 216 means 768 samples after the cursor.
    return static_cast<double>(now) >= static_cast<double>(mMarkCursor) + 1.15 * period + lookahead(period);
}

std::int64_t VoiceShifter::envelopePeak(std::int64_t lo, std::int64_t hi) const noexcept
{
    // An empty range yields its lower end. Among equal peaks the earliest wins.
    if (hi < lo) return lo;
    std::int64_t best = lo;
    double top = ring(mEnvelopeRing, lo);
    for (std::int64_t p = lo + 1; p <= hi; ++p) {
        const double v = ring(mEnvelopeRing, p);
        if (v > top) {
            top = v;
            best = p;
        }
    }
    return best;
}

// Returns the age of the newest mark at or before t, fraction included, or -1 when t lies before
// the stored marks. The scan runs from new to old and stops at the first hit.
std::int32_t VoiceShifter::markAt(double t) const noexcept
{
    // The read head asks for the same position again, or one a little later: until a mark changes, the answer holds
    // for any later position short of the earliest mark newer than the answer (kept from the scan).
    if (mMarkAtGeneration == mMarkGeneration && (t == mMarkAtTime || (t > mMarkAtTime && t < mMarkAtNewer)))
        return mMarkAtAge;
    std::int32_t age = -1;
    double newer = std::numeric_limits<double>::infinity();
    for (std::int32_t i = 0; i < mMarkCount; ++i) {
        const PitchMark& m = markRef(i);
        const double at = static_cast<double>(m.position) + m.fraction;
        if (at <= t) {
            age = i;
            break;
        }
        if (at < newer) newer = at;
    }
    mMarkAtTime = t;
    mMarkAtGeneration = mMarkGeneration;
    mMarkAtAge = age;
    mMarkAtNewer = newer;
    return age;
}

// Stores a mark and closes the one before it: that mark's interval changes from the tracker's
// estimate to the measured distance, and a grain playing from it gets its end moved to match.
void VoiceShifter::addMark(std::int64_t position, double period, bool voiced, double fraction) noexcept
{
    // How far ahead of the mark its grain starts: at 48 kHz, 40 samples for a period of 100, but
    // 48, the one-millisecond cap, for a period of 480.
    const double lead = std::min(0.4 * period, static_cast<double>(mOneMs));
    if (mMarkCount > 0) {
        PitchMark& newest = mMarks[(mMarkHead - 1) & (kMarkRing - 1)];
        // Fractions count on both sides: marks at 1000 + 0.25 and 1480 - 0.25 are 479.5 apart.
        newest.interval = (static_cast<double>(position) + fraction) - (static_cast<double>(newest.position) + newest.fraction);
        if (newest.position == mCurrentMark) {
            if (mCurrentGrain >= 0 && mGrains[mCurrentGrain].active)
                mGrains[mCurrentGrain].end = static_cast<double>(position) + fraction - lead;
            if (mCurrentIdentity) {
                // In an identity shift the next grain starts exactly one new period later.
                const double due = static_cast<double>(position) + fraction - lead + mLatency;
                // A time that has already passed is ignored, and the earlier schedule stands.
                if (due > static_cast<double>(mSampleCount)) mNextGrainTime = due;
            }
        }
    }
    // The interval starts as the given period and is provisional until the next mark arrives. The
    // closing true marks it as correlated, which placeNextMark may take back.
    mMarks[mMarkHead] = {position, period, lead, voiced, period, fraction, true};
    mMarkHead = (mMarkHead + 1) & (kMarkRing - 1);
    mMarkCount = std::min(mMarkCount + 1, kMarkRing);
    ++mMarkGeneration;
}

void VoiceShifter::placeNextMark(double period) noexcept
{
    std::int64_t position;
    // While the countdown set at an onset runs, marks follow envelope peaks; after that, waveform
    // correlation with the previous mark places them.
    if (mRefineCountdown <= 0) {
        double f = 0.0;
        bool ok = true;
        const std::int64_t c = findNextMark(mMarkCursor, period, f, ok);
        // findNextMark measures from the whole-sample cursor, so the cursor's own fraction is
        // added back; otherwise rounding errors would pile up from mark to mark. With 0.4 carried
        // and 0.3 found, the total of 0.7 moves the position up by one and leaves a fraction of
        // -0.3.
        const double carried = mMarkCount > 0 && markRef(0).position == mMarkCursor ? markRef(0).fraction : 0.0;
        const double total = carried + f;
        const double h = std::floor(total + 0.5);
        position = c + static_cast<std::int64_t>(h);
        // A period near two samples could land back on the cursor and never move it on.
        position = std::max(position, mMarkCursor + 1);
        addMark(position, period, true, total - h);
        // addMark has already moved the head, so the new mark sits one slot behind it.
        mMarks[(mMarkHead - 1) & (kMarkRing - 1)].correlated = ok;
    } else {
        --mRefineCountdown;
        position = envelopePeak(mMarkCursor + static_cast<std::int64_t>(std::floor(0.85 * period)),
                                mMarkCursor + static_cast<std::int64_t>(std::ceil(1.15 * period)));
        position = std::max(position, mMarkCursor + 1);
        addMark(position, period, true, 0.0);
    }
    mMarkCursor = position;
}

// Finds where the waveform around the cursor repeats, 0.85 to 1.15 periods later, by normalized
// correlation: a coarse scan, a fine scan around its winner, then a parabola for the fraction. If
// the signal is silent or repeats poorly, it returns the envelope peak and clears correlated. For
// a period of 450 the candidates lie 382 to 518 samples after the cursor.
std::int64_t VoiceShifter::findNextMark(std::int64_t cursor, double period, double& fraction, bool& correlated) noexcept
{
    const std::int64_t lo = cursor + static_cast<std::int64_t>(std::floor(0.85 * period));
    const std::int64_t hi = cursor + static_cast<std::int64_t>(std::ceil(1.15 * period));
    const std::int64_t back = static_cast<std::int64_t>(std::floor(0.4 * period));
    const std::int64_t w = std::max<std::int64_t>(8, back + static_cast<std::int64_t>(std::floor(lookahead(period))));
    // Thins the coarse scan to about 16 kHz in both lag and window: a stride of 3 at 48 kHz and 12
    // at 192 kHz.
    const std::int64_t stride = std::max(1, roundToInt(mSampleRate / 16000.0));
    fraction = 0.0;
    correlated = true;
    const std::int64_t ref = cursor - back;
    auto correlate = [&](std::int64_t candidate, std::int64_t step) {
        double c = 0.0, e0 = 0.0, e1 = 0.0;
        const std::int64_t at = candidate - back;
        for (std::int64_t j = 0; j < w; j += step) {
            const double x = ring(mAnalysisRing, ref + j), y = ring(mAnalysisRing, at + j);
            c += x * y;
            e0 += x * x;
            e1 += y * y;
        }
        // A silent window has no defined correlation and gets the lowest possible score.
        return e1 > 0.0 && e0 > 0.0 ? c / std::sqrt(e0 * e1) : -1.0;
    };
    double refEnergy = 0.0;
    for (std::int64_t j = 0; j < w; ++j) refEnergy += ring(mAnalysisRing, ref + j) * ring(mAnalysisRing, ref + j);
    // Without energy around the cursor there is nothing to match, so the correlation scans are
    // skipped.
    if (refEnergy <= 1e-20) {
        correlated = false;
        return envelopePeak(lo, hi);
    }
    std::int64_t coarse = lo;
    // Lies below the correlation range of -1 to 1, so the first candidate replaces it.
    double top = -2.0;
    firstMaximum(lo, hi, stride, [&](std::int64_t c) { return correlate(c, stride); }, coarse, top);
    const std::int64_t from = std::max(lo, coarse - stride), to = std::min(coarse + stride, hi);
    double fine[64];  // 2 x stride + 1 <= 25 values at 192 kHz
    std::int64_t best = from;
    // Starts over because coarse scores come from thinned sums and cannot be compared with full
    // ones.
    top = -2.0;
    firstMaximum(from, to, 1, [&](std::int64_t c) { return fine[c - from] = correlate(c, 1); }, best, top);
    // A best match under 0.5 is too weak to count as a repeat. The cleared flag later makes rateAt
    // return 1.0 over this mark.
    if (top < 0.5) {
        correlated = false;
        return envelopePeak(lo, hi);
    }
    // Both neighbours must lie in the fine scan: at its edge there is no parabola to fit.
    if (from < best && best < to) {
        const double rm = fine[best - 1 - from], r0 = fine[best - from], rp = fine[best + 1 - from];
        const double den = rm - 2.0 * r0 + rp;
        // Peak of the parabola through three scores, used when it opens downwards. Scores of 0.90,
        // 0.98 and 0.94 give 0.5 x -0.04 / -0.12 = 0.17, towards the better neighbour.
        fraction = den < 0.0 ? std::clamp(0.5 * (rm - rp) / den, -0.5, 0.5) : 0.0;
    }
    return best;
}

// Runs once per sample and keeps the marks going. While tracking, it places the next mark when
// due; after a dropout it tries to resume from a recent voiced mark; failing that, voiced input
// starts a new onset and unvoiced input gets evenly spaced marks.
void VoiceShifter::markStep(std::int64_t now) noexcept
{
    const PitchEstimate& e = mTracker.Estimate();
    const bool voiced = e.voiced && e.f0Hz > 0.0;
    double period = 0.0;
    if (voiced) {
        if (e.f0Hz != mCachedF0) {
            mCachedF0 = e.f0Hz;
            mCachedPeriod = mSampleRate / e.f0Hz;
        }
        period = mCachedPeriod;
    }
    if (mTracking) {
        if (!voiced) {
            mTracking = false;
        } else {
            if (period != mJumpPeriod || mLastPeriod != mJumpLast) {
                mJumpPeriod = period;
                mJumpLast = mLastPeriod;
                // A change of more than 0.32 octaves ends tracking: going from a period of 300 to
                // 240 gives 0.322 and counts as a jump. The verdict is kept until one of the two
                // periods changes, which saves a logarithm per sample.
                mJumpVerdict = std::fabs(std::log2(period / mLastPeriod)) > 0.32;
            }
            if (mJumpVerdict) {
                mTracking = false;
            } else if (markDue(now, period)) {
                placeNextMark(period);
                mLastPeriod = period;
            }
        }
        // If tracking was just dropped, control goes on, so the same sample can already resume,
        // start an onset or place an unvoiced mark.
        if (mTracking) return;
    }
    if (voiced && mMarkCount > 0) {
        std::int32_t resume = -1;
        // Looks through at most the four newest marks for a voiced one, passing over unvoiced
        // marks laid during a short dropout.
        for (std::int32_t n = 0; n < std::min(mMarkCount, 4); ++n) {
            const PitchMark& m = markRef(n);
            if (m.voiced) {
                resume = n;
                break;
            }
            // Marks at or before the one in use have already shaped the sound, so the search does
            // not go past them.
            if (m.position <= mCurrentMark) break;
        }
        if (resume >= 0) {
            const std::int64_t p = markRef(resume).position;
            // The gap may be at most 2.2 of the new periods, and the mark must not be older than
            // the one in use.
            if (2.2 * period >= static_cast<double>(now - p) && p >= mCurrentMark) {
                // Moving the head back drops the unvoiced marks after the voiced one. The loop
                // below lays voiced marks over the gap, and the first of them measures the resumed
                // mark's interval anew.
                mMarkHead = (mMarkHead - resume) & (kMarkRing - 1);
                mMarkCount -= resume;
                ++mMarkGeneration;
                mMarkCursor = p;
                while (markDue(now, period)) placeNextMark(period);
                mLastPeriod = period;
                mTracking = true;
                return;
            }
        }
    }
    if (voiced) {
        const std::int64_t halfUp = static_cast<std::int64_t>(std::ceil(period / 2.0));
        const std::int64_t wholeUp = static_cast<std::int64_t>(std::ceil(period));
        if (mSettings.onsetCatchUp) {
            // The earliest place a new mark may go: after the mark in use, and late enough that
            // its grain, starting up to one millisecond ahead, leaves the delay at least two
            // samples from now.
            const std::int64_t limit = std::max<std::int64_t>(mCurrentMark + 1, now + mOneMs - mLatency + 2);
            // Takes back unvoiced marks no grain has used yet, so the onset can start earlier. One
            // mark is kept in any case.
            while (mMarkCount > 1 && !markRef(0).voiced && markRef(0).position >= limit && markRef(0).position != mCurrentMark) {
                mMarkHead = (mMarkHead - 1) & (kMarkRing - 1);
                --mMarkCount;
                ++mMarkGeneration;
            }
            mMarkCursor = mMarkCount > 0 ? markRef(0).position : 0;
            const std::int64_t s = std::max(mMarkCursor + halfUp, limit);
            // Waits until half a period of signal is there to search; tracking stays off, so the
            // next sample tries again.
            if (static_cast<double>(now - s) < period / 2.0) return;
            const std::int64_t peak = envelopePeak(s, std::min(s + wholeUp, now));
            addMark(peak, period, true, 0.0);
            mMarkCursor = peak;
            // The next three marks follow envelope peaks before correlation takes over.
            mRefineCountdown = 3;
            while (markDue(now, period)) placeNextMark(period);
            mLastPeriod = period;
            mTracking = true;
        } else {
            if (static_cast<double>(now - mMarkCursor) < period / 2.0) return;
            // Without catch-up the onset goes into the most recent period, at least half a period
            // after the last mark and late enough for its grain to be in time.
            const std::int64_t s = std::max({mMarkCursor + halfUp, now - wholeUp, now + mOneMs - mLatency + 2});
            // The lower end is held at now, so the range contains at least one sample.
            const std::int64_t peak = envelopePeak(std::min(s, now), now);
            addMark(peak, period, true, 0.0);
            mLastPeriod = period;
            mMarkCursor = peak;
            mRefineCountdown = 3;
            mTracking = true;
        }
        return;
    }
    // Unvoiced input gets a mark every five milliseconds, one per call, up to the present sample.
    if (now >= mMarkCursor + mFiveMs) {
        mMarkCursor += mFiveMs;
        addMark(mMarkCursor, mFiveMs, false, 0.0);
    }
}

// ---- Grains ----

double VoiceShifter::targetPeriod(double period, double targetHz) const noexcept
{
    // Keeps the target's period between 2 samples and a twentieth of a second.
    const double p = std::min(std::max(mSampleRate / targetHz, 2.0), mSampleRate / 20.0);
    const double q = period / p;
    if (q >= 0.75 && q <= 1.33) return p;
    // A target far from the source moves by whole octaves towards it, keeping the note name. At 48
    // kHz with a period of 480, a target of 400 Hz has p = 120 and q = 4, so the result is 480 and
    // nothing shifts; 150 Hz has p = 320 and q = 1.5, which rounds to one octave and gives 640.
    return p * std::exp2(roundHalfAwayFromZero(std::log2(q)));
}

double VoiceShifter::targetRatio(double period, double targetHz) noexcept
{
    if (period != mRatioPeriod || targetHz != mRatioTarget) {
        mRatioPeriod = period;
        mRatioTarget = targetHz;
        mRatioValue = std::clamp(period / targetPeriod(period, targetHz), 0.5, 2.0);
        // Marks the cents kept by wantContinuous as out of date, since they belong to the previous
        // ratio.
        mRatioCents = -1.0;
    }
    return mRatioValue;
}

// Input samples the read head advances per output sample at a position. The shift applies over
// voiced, correlated marks; elsewhere, and before the first mark, the head runs at 1.0. A positive
// target overrides ratio.
double VoiceShifter::rateAt(double position, double ratio, double target) noexcept
{
    const std::int32_t age = markAt(position);
    if (age < 0) return 1.0;
    const PitchMark& m = markRef(age);
    if (!(m.voiced && m.correlated)) return 1.0;
    return target > 0.0 ? targetRatio(m.interval, target) : ratio;
}

// Plans the grain due at mNextGrainTime by picking the mark whose delay is nearest the wanted one.
// It changes no grain or schedule, so earlyFadeOut can use it to look ahead. A markAge of -1 means
// no mark qualifies.
VoiceShifter::GrainPlan VoiceShifter::chooseMark(double time, double ratio, double target) noexcept
{
    GrainPlan plan;
    const double h = mNextGrainTime;
    plan.identity = target <= 0.0 && ratio == 1.0;
    const bool ratioMode = !(target > 0.0);
    // While the read head is heard, grains aim for its delay instead of the nominal latency, so
    // that both read nearly the same stretch during a crossfade.
    const bool followHead = mSettings.handoverMode != 0 && (mAltMix > 0.0 || mAltDir != 0);
    const double expected = followHead ? h - mReadPos : static_cast<double>(mLatency);
    double bestScore = 0.0;
    for (std::int32_t age = 0; age < mMarkCount; ++age) {
        const PitchMark& m = markRef(age);
        const double g = m.voiced ? mFormantRatio : (mSettings.unvoicedAtUnity ? 1.0 : mFormantRatio);
        const double l = h - (static_cast<double>(m.position) + m.fraction - m.lead);
        // Delays grow with age, so once a mark is too old for the ring the older ones are too.
        if (l > static_cast<double>(kRingMask - 4 * mFiveMs + 1)) break;
        const double hop = m.voiced ? (ratioMode ? m.interval / ratio : targetPeriod(m.interval, target)) : m.interval;
        // A rate above 1 catches up with the input, so the grain needs a head start. With an
        // interval of 480, g = 1.5, a hop of 400 and a lead of 48, it runs 320 + 48 samples and
        // gains 184; the two added below leave room for interpolation.
        const double needed = (std::min(m.interval / g, hop) + m.lead) * (g - 1.0);
        if (l < std::max(needed, 0.0) + 2.0) continue;
        double score = std::fabs(l - expected);
        // Favours the mark right after the one in use. The tiny bonus settles ties; the huge one
        // makes an unshifted signal step through its marks in order while the delay is within half
        // an interval of the latency.
        if (age + 1 < mMarkCount && markRef(age + 1).position == mCurrentMark)
            score -= plan.identity && m.interval * 0.5 > std::fabs(l - mLatency) ? 1e9 : 1e-6;
        if (plan.markAge < 0 || score < bestScore) {
            bestScore = score;
            plan.markAge = age;
            plan.delay = l;
        }
    }
    if (plan.markAge < 0) return plan;
    const PitchMark& m = markRef(plan.markAge);
    const double p = static_cast<double>(m.position), f = m.fraction, t = m.interval, r = m.lead;
    double effective = 1.0;
    if (m.voiced) {
        plan.rate = mFormantRatio;
        plan.hop = ratioMode ? t / ratio : targetPeriod(t, target);
        effective = ratioMode ? ratio : std::clamp(t / targetPeriod(t, target), 0.5, 2.0);
    } else {
        plan.hop = t;
        plan.rate = mSettings.unvoicedAtUnity ? 1.0 : mFormantRatio;
    }
    // At 48 kHz a lead of 48 gives 48 - 16.6, rounded to 31 samples; short leads keep at least
    // half their length.
    plan.fadeLen = std::max(1, roundToInt(std::max(r - mFadeTrim, r / 2.0)));
    const double startLead = plan.identity ? (1.0 - plan.rate) * mFadeTrim + r * plan.rate : r;
    plan.end = p + f + t - r;
    // A grain starts on a whole sample at or after its fractional due time, so its read position
    // moves on by the difference: due at 1000.4 and started at 1001, it begins 0.6 x rate further
    // in.
    plan.start = (time - h) * plan.rate + p + f - startLead;
    // Shifting up packs grains closer together and would raise the level; a ratio of 2 is offset
    // by a gain of 0.707.
    plan.gain = m.voiced ? 1.0 / std::sqrt(effective) : 1.0;
    // A longer fade for earlyFadeOut: up to 3 ms or a quarter of the hop. At 48 kHz a hop of 480
    // allows 120 samples.
    plan.handoverLen = std::max(plan.fadeLen, roundToInt(std::min(0.003 * mSampleRate, plan.hop / 4.0)));
    return plan;
}

// Carries out the plan from chooseMark, either by extending the grain now playing or by starting
// another and fading the old one out, then schedules the next start.
void VoiceShifter::startGrain(std::int64_t now, double ratio, double target) noexcept
{
    const double due = mNextGrainTime;
    const GrainPlan plan = chooseMark(static_cast<double>(now), ratio, target);
    if (plan.markAge < 0) {
        // Moving the due time on also lets the loop in Process end when no mark is usable.
        mNextGrainTime = due + mFiveMs;
        return;
    }
    Grain* newest = mCurrentGrain >= 0 ? &mGrains[mCurrentGrain] : nullptr;
    // When the plan continues the current grain at the same rate, gain and position, the grain
    // simply plays on. A crossfade between two identical readings would be wasted work.
    const bool continues = newest && newest->active && newest->rate == plan.rate && newest->gain == plan.gain &&
                           std::fabs(newest->readPos - plan.start) < 1e-9;
    if (continues) {
        if (newest->fadeOut >= 0) {
            // The fade-out turns into the fade-in point of equal gain.
            const double c = std::min(newest->fadeOut, newest->fadeOutLen);
            const double g = 0.5 + 0.5 * std::cos(kPi * c / newest->fadeOutLen);
            // Inverts the fade-in curve so the gain does not jump: half-way through a fade-out the
            // gain is 0.5, acos(0) is a quarter turn, and the fade-in resumes at half its length.
            newest->fadeIn = std::min(static_cast<std::int32_t>(std::floor(std::acos(std::clamp(1.0 - 2.0 * g, -1.0, 1.0)) * plan.fadeLen / kPi)),
                                      plan.fadeLen);
            newest->fadeInLen = plan.fadeLen;
            newest->fadeOut = -1;
        }
        newest->end = plan.end;
        newest->handoverLen = plan.handoverLen;
        newest->earlyChecked = false;
    } else {
        int slot = -1;
        for (int s = 0; s < kNumGrains && slot < 0; ++s)
            if (!mGrains[s].active) slot = s;
        // With no free slot, the grain furthest into its fade-out is replaced.
        if (slot < 0) {
            slot = 0;
            for (int s = 1; s < kNumGrains; ++s)
                if (mGrains[s].fadeOut > mGrains[slot].fadeOut) slot = s;
        }
        // The old grain's fade mirrors the new one's fade-in over the same length, so the two
        // gains add up to one. A fade already begun, for instance by earlyFadeOut, is left to run.
        if (newest && newest->active && newest->fadeOut < 0) {
            newest->fadeOut = 0;
            newest->fadeOutLen = plan.fadeLen;
        }
        Grain& g = mGrains[slot];
        g.active = true;
        g.readPos = plan.start;
        g.rate = plan.rate;
        g.end = plan.end;
        g.gain = plan.gain;
        g.fadeIn = 0;
        g.fadeInLen = plan.fadeLen;
        g.fadeOut = -1;
        g.fadeOutLen = plan.fadeLen;
        g.handoverLen = plan.handoverLen;
        g.earlyChecked = false;
        mCurrentGrain = slot;
        mLastGrainStart = now;
    }
    const PitchMark& chosen = markRef(plan.markAge);
    mGrainDelay = plan.delay;
    mCurrentMark = chosen.position;
    mCurrentIdentity = plan.identity;
    // Counts from the exact due time, not from now, so fractions of a sample do not add up to a
    // pitch error. The fade length, at least one, guarantees progress.
    mNextGrainTime = due + std::max(static_cast<double>(plan.fadeLen), plan.hop);
    if (plan.markAge >= 1) {
        const PitchMark& next = markRef(plan.markAge - 1);
        const double nextStart = static_cast<double>(next.position) + next.fraction - next.lead;
        // An unshifted signal takes its next grain when the next mark's start leaves the delay,
        // provided that lies ahead.
        if (plan.identity && nextStart + mLatency > static_cast<double>(now)) mNextGrainTime = nextStart + mLatency;
        if (mSettings.handoverMode != 0 && (mAltMix > 0.0 || mAltDir >= 1) && nextStart > mReadPos) {
            // Due when the continuous read head reaches the next mark.
            const double b = rateAt(mReadPos, ratio, target);
            // With the next start 300 samples ahead of the head and a rate of 1.5, the grain is
            // due in 200 samples.
            mNextGrainTime = static_cast<double>(now) + (nextStart - mReadPos) / std::max(b, 0.5);
        }
    }
}

// Checks, shortly before the next grain is due, whether it will continue the current one. If not,
// the current grain begins its fade early, over the longer hand-over length.
void VoiceShifter::earlyFadeOut(std::int64_t now, double ratio, double target) noexcept
{
    if (mCurrentGrain < 0 || mCurrentIdentity) return;
    Grain& g = mGrains[mCurrentGrain];
    if (!g.active || g.fadeOut >= 0 || g.earlyChecked || g.fadeInLen >= g.handoverLen) return;
    // The long fade is timed to end with the successor's fade-in: due at 1000 with a fade-in of 31
    // and a hand-over of 120, it starts at 911 and ends at 1031.
    if (static_cast<double>(now) < mNextGrainTime + g.fadeInLen - g.handoverLen) return;
    // Set before the outcome is known, so a grain is examined once; startGrain clears it when it
    // extends the grain.
    g.earlyChecked = true;
    // The first whole sample at which startGrain can run, which makes this plan comparable with
    // the later one.
    const double time = std::ceil(mNextGrainTime);
    const GrainPlan plan = chooseMark(time, ratio, target);
    const bool continues = plan.markAge >= 0 && plan.rate == g.rate && plan.gain == g.gain &&
                           std::fabs((time - static_cast<double>(now)) * g.rate + g.readPos - plan.start) < 1e-9;
    if (!continues) {
        // Fades out over the successor's fade-in: two grains in a row become one crossfade.
        g.fadeOut = 0;
        g.fadeOutLen = g.handoverLen;
    }
}

// Multiplies both raised cosines, so a grain can start fading out before its fade-in is complete
// without a jump in level.
double VoiceShifter::grainGain(const Grain& g) noexcept
{
    double a = 1.0;
    if (g.fadeIn < g.fadeInLen) a *= 0.5 - 0.5 * std::cos(kPi * g.fadeIn / g.fadeInLen);
    if (g.fadeOut >= 0) a *= 0.5 + 0.5 * std::cos(kPi * std::min(g.fadeOut, g.fadeOutLen) / g.fadeOutLen);
    return a;
}

// Moves active grains on by one output sample, heard or not, after the current sample has been
// read.
void VoiceShifter::advanceGrains() noexcept
{
    for (Grain& g : mGrains) {
        if (!g.active) continue;
        g.readPos += g.rate;
        if (g.fadeIn < g.fadeInLen) ++g.fadeIn;
        // A grain that reaches its end before a successor arrives fades out by itself.
        if (g.fadeOut < 0 && g.readPos >= g.end) g.fadeOut = 0;
        // A fade begun on the line above is counted in the same step, so one of length 1 ends at
        // once.
        if (g.fadeOut >= 0 && ++g.fadeOut >= g.fadeOutLen) g.active = false;
    }
}

// Four-point cubic interpolation from the sample before the position to two after it. Callers cap
// the position at now - 2 so that those samples have been written.
double VoiceShifter::readInput(double position, int channel) const noexcept
{
    const std::vector<double>& r = mInputRings[channel];
    const double whole = std::floor(position);
    const auto i = static_cast<std::int64_t>(whole);
    const double x = position - whole;
    const double y0 = ring(r, i);
    // Whole positions return the stored sample unchanged, so reading at rate 1 on the sample grid
    // adds no filtering.
    if (x == 0.0) return y0;
    const double ym = ring(r, i - 1), y1 = ring(r, i + 1), y2 = ring(r, i + 2);
    return y0 + 0.5 * x * (y1 - ym + x * (2.0 * ym - 5.0 * y0 + 4.0 * y1 - y2 + x * (3.0 * (y0 - y1) + y2 - ym)));
}

// ---- Continuous read head and hand-over ----

std::int32_t VoiceShifter::defaultDryCooldown() const noexcept
{
    // 72 samples at 48 kHz; it spaces out the costly CanHandOver tests.
    return std::max(32, static_cast<std::int32_t>(0.0015 * mSampleRate));
}

// Reads the input at a varying rate and keeps the head near the nominal delay by jumping about one
// period when it drifts too far. A jump crossfades from mPrevReadPos to mReadPos. With render off,
// out is left alone but the position still advances.
void VoiceShifter::continuousRead(std::int64_t now, double ratio, double target, int channels, double* out, bool render) noexcept
{
    const double limit = static_cast<double>(now - 2);
    // While the output is fully dry the head is held at the nominal delay, so a shift starts from
    // the place the dry signal is playing.
    if (mDryFade >= mOneMs) {
        mSpliceCount = mSpliceLen;
        mReadPos = static_cast<double>(now - mLatency);
    }
    if (render) {
        const double pos = std::min(mReadPos, limit);
        if (mSpliceCount < mSpliceLen) {
            const double u = static_cast<double>(mSpliceCount) / mSpliceLen;
            // The sine pair holds the power steady between unrelated stretches, as in a
            // realignment. The raised cosine adds up to one and suits jumps between matching
            // periods.
            const double wNew = mSpliceEqualPower ? std::sin(u * kPi / 2.0) : 0.5 - 0.5 * std::cos(u * kPi);
            const double wOld = mSpliceEqualPower ? std::cos(u * kPi / 2.0) : 1.0 - wNew;
            const double prev = std::min(mPrevReadPos, limit);
            for (int c = 0; c < channels; ++c) out[c] = wOld * readInput(prev, c) + wNew * readInput(pos, c);
        } else {
            for (int c = 0; c < channels; ++c) out[c] = readInput(pos, c);
        }
    }
    double w = rateAt(mReadPos, ratio, target);
    if (mSettings.handoverMode == 2) w = std::clamp(w, 1.0 / mAltRateLimit, mAltRateLimit);
    mReadRate = w;
    mReadPos += w;
    // Old and new positions advance together during a splice, and the return keeps a second jump
    // from starting before it ends.
    if (mSpliceCount < mSpliceLen) {
        mPrevReadPos += w;
        ++mSpliceCount;
        return;
    }
    // The head has already advanced, so its distance is measured against the next input sample.
    const double drift = static_cast<double>(now + 1) - mReadPos;
    const std::int32_t age = markAt(mReadPos);
    const bool markVoiced = age >= 0 && markRef(age).voiced;
    const bool markLocked = markVoiced && markRef(age).correlated;
    const double m = markVoiced ? markRef(age).interval : (mLastPeriod > 4.0 ? mLastPeriod : mFiveMs);
    // At rate 1 away from pitched sound, an offset left over from shifting is removed by going
    // back to the nominal delay. With dryHandover set, CanHandOver must agree first, and a refusal
    // starts the cooldown.
    if (w == 1.0 && drift != mLatency && !markLocked) {
        bool realign = !dryHandover;
        if (dryHandover && mDryCheckCooldown <= 0) {
            realign = CanHandOver(mReadPos, static_cast<double>(now + 1 - mLatency), now);
            if (!realign) mDryCheckCooldown = defaultDryCooldown();
        }
        if (realign) {
            mPrevReadPos = mReadPos;
            mReadPos = static_cast<double>(now + 1 - mLatency);
            mSpliceEqualPower = true;
            mSpliceCount = 0;
            mSpliceLen = std::max(16, roundToInt(0.002 * mSampleRate));
            return;
        }
    }
    int direction = 0;
    // Near the input the head jumps back, far behind it jumps forward. With a latency of 480 and a
    // period of 200 the limits are 360 and 600, so a jump back from 360 lands at about 560 and
    // does not trigger the opposite jump.
    if (drift < std::max(6.0, mLatency - 0.6 * m)) direction = -1;
    else if (drift > mLatency + 0.6 * m) direction = 1;
    if (direction == 0) return;
    const double jump = findSplice(mReadPos, m, direction);
    mPrevReadPos = mReadPos;
    mReadPos += jump;
    mSpliceEqualPower = false;
    mSpliceCount = 0;
    // At 48 kHz a jump of 150 samples is crossfaded over 75, with 2 ms as the upper limit.
    mSpliceLen = std::max(16, roundToInt(std::min(0.002 * mSampleRate, std::fabs(jump) / 2.0)));
}

// Returns the signed distance to jump, near one period, where the waveform best matches itself. A
// coarse scan within five percent of the period is refined to single samples and then to a
// fraction.
double VoiceShifter::findSplice(double position, double period, int direction) const noexcept
{
    const auto a = static_cast<std::int64_t>(std::floor(position));
    const std::int64_t w = std::max<std::int64_t>(8, static_cast<std::int64_t>(period));
    const std::int64_t lo = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::floor(0.95 * period)));
    const std::int64_t hi = std::max<std::int64_t>(lo + 2, static_cast<std::int64_t>(std::ceil(1.05 * period)));
    const std::int64_t stride = std::max<std::int64_t>(1, w / 64);
    auto similarity = [&](std::int64_t k, std::int64_t step) {
        double c = 0.0, e = 0.0;
        const std::int64_t shifted = a + direction * k;
        for (std::int64_t j = -(w / 2); j < w - w / 2; j += step) {
            const double x = ring(mAnalysisRing, a + j), y = ring(mAnalysisRing, shifted + j);
            c += x * y;
            e += x * x + y * y;
        }
        // Equals 1 just for identical stretches, because a difference in level lowers it as well
        // as a difference in shape; near silence scores 0.
        return e > 1e-24 ? 2.0 * c / e : 0.0;
    };
    std::int64_t best = std::clamp<std::int64_t>(static_cast<std::int64_t>(roundHalfAwayFromZero(period)), lo, hi);
    // Scoring the rounded period first means another lag must be strictly better to replace it.
    double top = similarity(best, stride);
    firstMaximum(lo, hi, stride, [&](std::int64_t k) { return similarity(k, stride); }, best, top);
    const std::int64_t from = std::max(lo, best - stride), to = std::min(best + stride, hi);
    top = -2.0;
    firstMaximum(from, to, 1, [&](std::int64_t k) { return similarity(k, 1); }, best, top);
    // With no convincing match, the jump is the plain period.
    if (top < 0.3) return direction * period;
    double offset = 0.0;
    if (lo < best && best < hi) {
        const double rm = similarity(best - 1, 1), rp = similarity(best + 1, 1);
        const double den = rm - 2.0 * top + rp;
        if (den < 0.0) offset = std::clamp(0.5 * (rm - rp) / den, -0.5, 0.5);
    }
    return direction * (best + offset);
}

// Quick tests on 8 ms of signal at both positions: 1 allows the hand-over, 0 refuses it and -1
// leaves it to the caller's periodicity test. startA returns the first window's start for that
// test.
int VoiceShifter::handOverFirstTests(double a, double b, std::int64_t now, std::int64_t& startA) const noexcept
{
    const std::int64_t n = std::max(16, roundToInt(0.008 * mSampleRate));
    startA = static_cast<std::int64_t>(std::floor(a));
    std::int64_t startB = static_cast<std::int64_t>(std::floor(b));
    // If a window would reach past now, both move back by the same amount, which keeps their
    // offset.
    const std::int64_t over = std::max(startA, startB) + n - 1 - now;
    if (over > 0) {
        startA -= over;
        startB -= over;
    }
    double ea = 0.0, eb = 0.0, c = 0.0;
    for (std::int64_t j = 0; j < n; ++j) {
        const double x = ring(mAnalysisRing, startA + j), y = ring(mAnalysisRing, startB + j);
        ea += x * x;
        eb += y * y;
        c += x * y;
    }
    const double floorEnergy = n * 1e-14;
    if (ea < floorEnergy || eb < floorEnergy) return 1;
    // Both windows 40 dB below the recent peak are quiet enough that a mismatch hardly matters.
    const double quiet = mPeakPower * 1e-4 * n;
    if (ea < quiet && eb < quiet) return 1;
    const double rho = c / std::sqrt(ea * eb);
    if (rho >= 0.8) return 1;
    // From -0.3 to 0.3 the signals are unrelated and the question stays open; above that, up to
    // 0.8, or below -0.3, they are related but poorly aligned, so the answer is no.
    if (std::fabs(rho) > 0.3) return 0;
    return -1;
}

// Applies the same decision rule as CanHandOver by direct summation, at a cost of window length
// times number of lags.
bool VoiceShifter::CanHandOverReference(double a, double b, std::int64_t now) noexcept
{
    std::int64_t startA = 0;
    const int first = handOverFirstTests(a, b, now, startA);
    if (first >= 0) return first == 1;
    const std::int64_t n = std::max(16, roundToInt(0.008 * mSampleRate));
    const std::int64_t lags = static_cast<std::int64_t>(mSampleRate / 70.0);
    if (n + lags > kScratchSize) return false;
    double* s = mScratch.data();
    for (std::int64_t k = 0; k < n + lags; ++k) s[k] = ring(mAnalysisRing, startA - lags + k);
    const double* x = s + lags;
    double ex = 0.0;
    for (std::int64_t i = 0; i < n; ++i) ex += x[i] * x[i];
    // Tries every second lag from 1 ms up to the period of 70 Hz: 48 to at most 685 samples at 48
    // kHz.
    for (std::int64_t j = std::max<std::int64_t>(2, static_cast<std::int64_t>(mSampleRate / 1000.0)); j <= lags; j += 2) {
        double c = 0.0, ey = 0.0;
        for (std::int64_t i = 0; i < n; ++i) {
            c += x[i] * x[i - j];
            ey += x[i - j] * x[i - j];
        }
        // A correlation above 0.4 with an earlier stretch points to a pitched sound, where joining
        // unaligned positions would be heard as a break in phase.
        if (ex > 0.0 && ey > 0.0 && c / std::sqrt(ex * ey) > 0.4) return false;
    }
    return true;
}

// Decides whether the sound can move between positions a and b unnoticed. The quick tests come
// first; an undecided case is allowed when the signal shows no periodicity.
bool VoiceShifter::CanHandOver(double a, double b, std::int64_t now) noexcept
{
    std::int64_t startA = 0;
    const int first = handOverFirstTests(a, b, now, startA);
    if (first >= 0) return first == 1;
    const std::int64_t n = std::max(16, roundToInt(0.008 * mSampleRate));
    const std::int64_t lags = static_cast<std::int64_t>(mSampleRate / 70.0);
    if (n + lags > kScratchSize) return false;
    // The window against every earlier position at once: one correlation by FFT over the n + lags samples,
    // with the energies of the shifted windows from running sums.
    const std::int64_t total = n + lags;
    // At 48 kHz total is 384 + 685 = 1069 and the size 2048; at 192 kHz it is 4278 and 8192, the
    // full plan. The lags read below stay inside total, so the circular result does not wrap.
    int size = 64;
    while (size < total) size *= 2;
    double* s = mScratch.data();
    mPrefix[0] = 0.0;
    for (std::int64_t k = 0; k < total; ++k) {
        s[k] = ring(mAnalysisRing, startA - lags + k);
        mPrefix[k + 1] = mPrefix[k] + s[k] * s[k];
    }
    std::fill(mCorrA.begin(), mCorrA.begin() + size, 0.0);
    std::copy(s + lags, s + total, mCorrA.begin());
    std::copy(s, s + total, mCorrB.begin());
    std::fill(mCorrB.begin() + total, mCorrB.begin() + size, 0.0);
    RealFft::Forward(mPlan, mCorrA.data(), mSpecA.data(), size, mFftScratch.data());
    RealFft::Forward(mPlan, mCorrB.data(), mSpecB.data(), size, mFftScratch.data());
    // The conjugate turns the product into a correlation; without it the inverse would give a
    // convolution.
    for (int k = 0; k <= size / 2; ++k) mSpecA[k] = std::conj(mSpecA[k]) * mSpecB[k];
    RealFft::Inverse(mPlan, mSpecA.data(), mCorrOut.data(), size, mFftScratch.data());
    // The inverse transform's result is scaled here to match the energies taken from mPrefix.
    const double scale = 1.0 / size;
    const double ex = mPrefix[total] - mPrefix[lags];
    for (std::int64_t j = std::max<std::int64_t>(2, static_cast<std::int64_t>(mSampleRate / 1000.0)); j <= lags; j += 2) {
        // out[m] = sum over i of x[i] s[i + m]; the window j samples earlier starts at m = lags - j.
        const std::int64_t m = lags - j;
        const double c = mCorrOut[static_cast<size_t>(m)] * scale;
        const double ey = mPrefix[m + n] - mPrefix[m];
        if (ex > 0.0 && ey > 0.0 && c / std::sqrt(ex * ey) > 0.4) return false;
    }
    return true;
}

// Says whether the read head should carry the sound instead of grains. Mode 0 means no and mode 1
// yes; otherwise small shifts use the head and larger ones the grains.
bool VoiceShifter::wantContinuous(std::int64_t now, double ratio, double target) noexcept
{
    if (mSettings.handoverMode == 0) return false;
    if (mSettings.handoverMode == 1) return true;
    // The head moves formants together with pitch, so a separate formant ratio calls for grains.
    if (mFormantRatio != 1.0) return false;
    if (target == 0.0 && ratio == 1.0) return true;
    double cents = 0.0;
    if (target > 0.0) {
        // Looks up the mark under whichever path is being heard.
        const double p = mAltOn && mAltMix > 0.0 ? mReadPos : static_cast<double>(now) - mGrainDelay;
        const std::int32_t age = markAt(p);
        // Without a voiced mark there is no ratio to judge, so the present choice stands.
        if (age < 0 || !markRef(age).voiced) return mAltOn;
        const double r = targetRatio(markRef(age).interval, target);
        if (mRatioCents < 0.0) mRatioCents = std::fabs(1200.0 * std::log2(r));
        cents = mRatioCents;
    } else {
        cents = std::fabs(1200.0 * std::log2(ratio));
    }
    // The gap prevents flipping to and fro: with handoverCents at 80 the head takes over at 70 or
    // less and gives way above 90.
    return mAltOn ? cents <= mSettings.handoverCents + 10.0 : cents <= mSettings.handoverCents - 10.0;
}

// Switches between grains and read head. It decides which is wanted, waits for a moment when both
// line up, runs the crossfade and leaves the mix in sum. On return factor holds the mixed read
// rate, which the formant correction needs.
void VoiceShifter::handOver(std::int64_t now, double ratio, double target, int channels, double* sum, double& factor) noexcept
{
    if (ratio == mLastRatio && target == mLastTarget) mStableCount = std::min(mStableCount + 1, kMaxStableCount);
    else mStableCount = 0;
    mLastRatio = ratio;
    mLastTarget = target;
    // A new choice is considered after ratio and target have held still for a millisecond, so a
    // glide does not cause switching.
    const bool wish = mStableCount < mOneMs ? mAltOn : wantContinuous(now, ratio, target);
    if (wish != mAltOn) {
        mAltOn = wish;
        mAltChanged = true;
    }
    double fadeStep = 0.0;
    double period = mFiveMs;
    if (mAltChanged && mAltDir == 0) {
        if ((mAltOn && mAltMix >= 1.0) || (!mAltOn && mAltMix <= 0.0)) {
            mAltChanged = false;
        } else {
            const double p = mAltOn ? static_cast<double>(now) - mGrainDelay : mReadPos;
            const std::int32_t age = markAt(p);
            period = age >= 0 && markRef(age).voiced ? markRef(age).interval : (mLastPeriod > 4.0 ? mLastPeriod : mFiveMs);
            // One crossfade lasts a quarter period, at most a millisecond and at least 8 samples:
            // for a period of 480 at 48 kHz, 48 steps.
            fadeStep = 1.0 / std::max(std::min(period / 4.0, static_cast<double>(mOneMs)), 8.0);
            const Grain* g = mCurrentGrain >= 0 ? &mGrains[mCurrentGrain] : nullptr;
            // True on the sample where the newest grain has just completed its fade-in, a fixed
            // point for comparing its position with the head's.
            const bool fresh = g && g->active && g->fadeOut < 0 && g->fadeIn >= g->fadeInLen &&
                               now == mLastGrainStart + g->fadeInLen;
            if (mAltOn) {
                int numActive = 0;
                for (const Grain& x : mGrains) numActive += x.active ? 1 : 0;
                bool go = false;
                if (numActive == 0) {
                    mReadPos = static_cast<double>(now - mLatency);
                    go = true;
                } else if (numActive == 1 && fresh && g->rate == 1.0) {
                    // advanceGrains has already moved the grain on, so one step is taken back to
                    // read the sample it just played.
                    mReadPos = g->readPos - 1.0;
                    go = true;
                }
                // If no condition fits, mAltChanged stays set and the next sample tries again.
                if (go) {
                    mSpliceCount = mSpliceLen;
                    mAltDir = 1;
                    mAltStep = fadeStep;
                    mAltChanged = false;
                }
            } else {
                const std::int32_t at = markAt(mReadPos);
                // Outside correlated voiced sound there is no phase to match, so a plain 5 ms
                // crossfade does.
                if (!(at >= 0 && markRef(at).voiced && markRef(at).correlated)) {
                    mAltDir = -1;
                    mAltStep = 1.0 / (0.005 * mSampleRate);
                    mAltChanged = false;
                } else if (fresh && mSpliceCount >= mSpliceLen) {
                    const double d = rateAt(mReadPos, ratio, target) + mReadPos - g->readPos;
                    // What remains of the distance after taking off whole periods. With a period
                    // of 480, a distance of 970 leaves 10, within the 14.4 allowed; 500 leaves 20,
                    // so the grains are restarted instead.
                    const double e = d - period * roundHalfAwayFromZero(d / period);
                    if (std::fabs(e) <= 0.03 * period) {
                        mAltDir = -1;
                        mAltStep = fadeStep;
                        mAltChanged = false;
                    } else {
                        mAlignPending = true;
                    }
                }
            }
        }
    }
    if (mAltChanged && !mAltOn && mAltMix >= 1.0 && mAlignPending) {
        // The grains restart in phase with the read head: one grain from the head's position on.
        for (Grain& x : mGrains) x = Grain{};
        const std::int32_t age = markAt(mReadPos);
        Grain& g = mGrains[0];
        g.active = true;
        g.rate = mFormantRatio;
        // Grains were already read and advanced for this sample, so the new one is first heard on
        // the next, one step further on.
        g.readPos = mReadPos + 1.0;
        g.gain = 1.0;
        // Starts at full gain, because mAltMix does the fading.
        g.fadeIn = g.fadeInLen = 1;
        g.fadeOut = -1;
        g.fadeOutLen = g.handoverLen = mOneMs;
        double markEnd = mReadPos + period;
        double x = 1.0;
        if (age >= 0) {
            const PitchMark& m = markRef(age);
            markEnd = static_cast<double>(m.position) + m.fraction + m.interval - m.lead;
            if (m.voiced && m.correlated) x = target > 0.0 ? targetRatio(m.interval, target) : ratio;
        }
        // Leaves the grain at least a quarter period to play even when the head is close to the
        // mark's end.
        g.end = std::max(markEnd, mReadPos + period / 4.0);
        mCurrentGrain = 0;
        mCurrentMark = age >= 0 ? markRef(age).position : -1;
        mCurrentIdentity = false;
        mNextGrainTime = static_cast<double>(now) + (g.end - g.readPos) / std::max(x, 0.5);
        mGrainDelay = static_cast<double>(now) - mReadPos;
        mAltDir = -1;
        mAltStep = fadeStep;
        mAltChanged = false;
        mAlignPending = false;
    }
    if (mAltMix > 0.0 || mAltDir != 0) {
        double continuous[2] = {0.0, 0.0};
        // Also runs when the output is fully dry, without rendering, to keep the head's position
        // current.
        continuousRead(now, ratio, target, channels, continuous, mDryFade < mOneMs);
        for (int c = 0; c < channels; ++c)
            sum[c] = mAltMix >= 1.0 ? continuous[c] : sum[c] + mAltMix * (continuous[c] - sum[c]);
        // Half-way through the crossfade a read rate of 1.2 counts as 1.1.
        factor = 1.0 + (mReadRate - 1.0) * mAltMix;
    }
    // Moves after the mix has been used, so a step takes effect on the next sample; at either end
    // the direction returns to 0 and a new switch may begin.
    mAltMix = std::clamp(mAltMix + mAltStep * mAltDir, 0.0, 1.0);
    if ((mAltDir == 1 && mAltMix >= 1.0) || (mAltDir == -1 && mAltMix <= 0.0)) mAltDir = 0;
}

// ---- The sample loop ----

void VoiceShifter::Process(const double* const* in, double* const* out, std::int32_t channels, std::int32_t frames,
                           const double* ratio, const double* targetHz) noexcept
{
    // Returns before the sample clock or any other state moves. Channels beyond the second are
    // neither read nor written.
    if (frames <= 0 || channels <= 0) return;
    const DenormalGuard guard;
    const int numChannels = std::min(channels, 2);
    // x / 2 and x * 0.5 round alike; a multiply leaves the division off the sample's chain.
    const double channelShare = numChannels == 2 ? 0.5 : 1.0;
    const double sr = mSampleRate;
    mTracker.AttachList(nullptr, 0);
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::int64_t now = mSampleCount;
        const std::int64_t slot = now & kRingMask;
        double mono = 0.0;
        for (int c = 0; c < numChannels; ++c) {
            double x = in[c][i];
            // A NaN or infinity would otherwise stay in the recursive filters and the power
            // averages long after the sample.
            if (!std::isfinite(x)) x = 0.0;
            mInputRings[c][static_cast<size_t>(slot)] = x;
            mono += x;
        }
        mono *= channelShare;

        // The tracker high-passes the mono sum at 40 Hz as the analysis ring wants it: its output is taken over.
        mTracker.Push(mono);
        const double conditioned = mTracker.Newest();
        mAnalysisRing[static_cast<size_t>(slot)] = conditioned;
        mEnvPower += (conditioned * conditioned - mEnvPower) * mEnvCoef;
        // Rises at once with the envelope and decays slowly, giving the hand-over test its idea of
        // the recent level.
        mPeakPower = std::max(mEnvPower, mPeakPower * mPeakDecay);
        double magnitude = std::fabs(conditioned);
        if (mLowPassA.kind != 0) magnitude = mLowPassA.Process(magnitude);
        if (mLowPassB.kind != 0) magnitude = mLowPassB.Process(magnitude);
        mEnvelopeRing[static_cast<size_t>(slot)] = magnitude;
        // Follows the ring writes because marks may use samples up to now.
        markStep(now);

        // Without a ratio array mDefaultRatio applies. A target of 0, also used for missing or
        // unusable values, means that the ratio decides.
        double r = ratio ? ratio[i] : mDefaultRatio;
        r = std::isfinite(r) ? std::clamp(r, 0.25, 4.0) : 1.0;
        double target = targetHz ? targetHz[i] : 0.0;
        if (!(std::isfinite(target) && target > 0.0)) target = 0.0;

        // Looks at the coming grain while mNextGrainTime still refers to it, so it has to precede
        // the loop that starts grains.
        earlyFadeOut(now, r, target);
        while (static_cast<double>(now) >= mNextGrainTime) startGrain(now, r, target);

        bool identity = target == 0.0 && r == 1.0 && mFormantRatio == 1.0;
        // Applies when the output is fully shifted and the head has drifted more than half a
        // sample from the dry position.
        if (identity && dryHandover && mDryFade == 0 && mAltMix > 0.0 &&
            std::fabs(static_cast<double>(now - mLatency) - mReadPos) > 0.5) {
            // Back to dry only where the two readings line up, tested at most every cooldown.
            if (mDryCheckCooldown > 0) {
                identity = false;
            } else if (!CanHandOver(mReadPos, static_cast<double>(now - mLatency), now)) {
                identity = false;
                mDryCheckCooldown = defaultDryCooldown();
            }
        }
        // Moves one step per sample either way, so a change of mind in mid-fade turns back without
        // a jump.
        mDryFade = identity ? std::min(mDryFade + 1, mOneMs) : std::max(mDryFade - 1, 0);

        double sum[2] = {0.0, 0.0};
        // Grains are not read when the dry signal or the head fully covers them; sum then stays 0.
        const bool audible = !(mDryFade >= mOneMs || (mSettings.handoverMode != 0 && mAltMix >= 1.0));
        if (audible) {
            const double limit = static_cast<double>(now - 2);
            for (const Grain& g : mGrains) {
                if (!g.active) continue;
                const double a = grainGain(g);
                if (!(a > 0.0)) continue;
                const double p = std::min(g.readPos, limit);
                for (int c = 0; c < numChannels; ++c) sum[c] += readInput(p, c) * a * g.gain;
            }
        }
        // Runs for unheard grains too, so they are in place when they are needed. handOver counts
        // on this step having been taken.
        advanceGrains();

        double factor = 1.0;
        if (mSettings.handoverMode != 0) handOver(now, r, target, numChannels, sum, factor);

        if (mDryFade > 0) {
            const double d = mDryShape[static_cast<size_t>(mDryFade)];
            for (int c = 0; c < numChannels; ++c) {
                // Silence stands in until the first input sample has passed the delay.
                const double dry = now >= mLatency ? ring(mInputRings[c], now - mLatency) : 0.0;
                sum[c] = mDryFade < mOneMs ? (1.0 - d) * sum[c] + d * dry : dry;
            }
            // The dry signal has rate 1, so the factor moves towards 1 with its share.
            factor = 1.0 + (1.0 - d) * (factor - 1.0);
        }

        if (mSettings.formantCorrection && mSettings.handoverMode != 0) {
            // The formant filter is renewed once per hop, or sooner when the rate has moved by
            // more than 0.004 since the last analysis.
            if (mFormantCountdown <= 0 || std::fabs(factor - mFormantFactor) > 0.004) {
                const std::int32_t length = mFormant.FrameLength();
                // The frame ends about 3 ms ahead of the head, to take in the sound being played,
                // but no later than two samples before now.
                const std::int64_t end = std::min(static_cast<std::int64_t>(std::floor(mReadPos + 0.003 * sr)), now - 2);
                double* frame = mFormant.Frame();
                for (std::int32_t k = 0; k < length; ++k) {
                    const std::int64_t at = end - length + 1 + k;
                    double v = 0.0;
                    for (int c = 0; c < numChannels; ++c) v += ring(mInputRings[c], at);
                    frame[k] = v / numChannels;
                }
                mFormant.Analyze(factor, false);
                mFormantFactor = factor;
                mFormantCountdown = mFormant.Hop();
            }
            --mFormantCountdown;
            mFormant.Process(sum, numChannels);
        }

        // Input at index i has been read for both channels by now, so out may point to the same
        // buffers as in.
        for (int c = 0; c < numChannels; ++c) out[c][i] = sum[c];
        if (mDryCheckCooldown > 0) --mDryCheckCooldown;
        // The clock for ring slots, marks and grain times advances last, after the whole sample
        // has used one value of now.
        ++mSampleCount;
    }
}

}  // namespace nuvel
