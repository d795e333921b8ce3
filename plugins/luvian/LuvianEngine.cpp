/*
 * Drives the input through a treble emphasis and a level-dependent high shelf into a saturating
 * stage, then through de-emphasis and a playback equaliser, and mixes the result with a delayed
 * copy of the input. SetParams only sets targets; Process cuts the block into chunks, and
 * ProcessChunk steps the control values per sample before the audio passes use them. Two versions
 * of the wet path, FIR and IIR, run as the Track fade needs them. With SSE2 a stereo chunk handles
 * both channels in one pass, and those pair methods repeat the scalar formulas, so the two forms
 * have to change together.
 */
#include "plugins/luvian/LuvianEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "dsp/core/Sse2Lanes.h"

#include "dsp/core/ExpKernels.h"
#include "dsp/saturation/SaturationOutput.h"

namespace nuvel {

namespace {

// Has to equal the length of the list in AllSmoothers, since the loops that set times and snap
// values run up to it.
constexpr int kNumSmoothers = 11;

double dbToGain(double db) noexcept { return std::pow(10.0, db / 20.0); }

// Turns a time constant in microseconds into a corner 1 / (2 pi tau), as log2 so that a change of
// speed glides in octaves. A constant of 50 would give 3183 Hz, or about 11.64.
double log2EmphasisCorner(int speed) noexcept
{
    return std::log2(1.0 / (2.0 * std::numbers::pi * luvianSpeedTable[speed].emphasisTauUs * 1e-6));
}

// Fades the stage in over the first 2.4 dB of drive: 0 dB gives 0, 1.2 dB gives 0.5, and 2.4 dB or
// more gives 1.
double stageMixFor(double driveDb) noexcept { return std::clamp(driveDb / 2.4, 0.0, 1.0); }

// Shared by all engines in the process. Relaxed order is enough, because the flag only picks a
// code path and guards no other data.
std::atomic<bool> gAllowPairedChannels{true};

}  // namespace

void LuvianEngine::AllowPairedChannels(bool isAllowed) noexcept
{
    gAllowPairedChannels.store(isAllowed, std::memory_order_relaxed);
}

LuvianEngine::LuvianEngine()
{
    for (int i = 0; i < kNumSmoothers; ++i) *AllSmoothers(i) = Smoother{};
    // A 30 ms fade at 48000 (1440 samples); Prepare works the step out again for the actual rate.
    mTrackFade.step = mBypassFade.step = 1.0 / 1440.0;
    // Targets come first, because Prepare ends in Reset, which snaps the smoothers to them.
    SetParams(LuvianSettings{});
    Prepare(48000.0, 0);
}

Smoother* LuvianEngine::AllSmoothers(int i) noexcept
{
    Smoother* all[kNumSmoothers] = {&mDrive,     &mTone,           &mBump,       &mMix,     &mOutputGain, &mAutoGain,
                                    &mAutoLevel.pre, &mAutoLevel.post, &mEmphasisCorner, &mHighCorner, &mHeadBump};
    return all[i];
}

void LuvianEngine::Prepare(double sampleRate, int) noexcept
{
    // Zero, negative, infinite and NaN rates all fall back to 48000, so the divisions by the rate
    // below stay defined.
    mSampleRate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    const double fs = mSampleRate;
    for (int i = 0; i < kNumSmoothers; ++i) AllSmoothers(i)->SetTime(0.02, fs);
    // These three hold log2 frequencies and glide over 60 ms. The line has to follow the loop,
    // which would otherwise put them back to 20 ms.
    for (Smoother* s : {&mEmphasisCorner, &mHighCorner, &mHeadBump}) s->SetTime(0.06, fs);
    mLoudness.Prepare(fs);
    mStage.Prepare(fs, 20.0);
    mStage.hasPartialSums = true;
    mStage.hasDeadZone = false;
    // The floor of one sample keeps the step at 1 or below. At 44100 the fade takes 1323 samples.
    const double step = 1.0 / std::max(1.0, 0.03 * fs);
    mTrackFade.step = mBypassFade.step = step == step ? step : 1.0;
    mMeter.Prepare(fs);
    // Per-sample decay of the 50 ms power envelope in PreStage; at 48000 it is exp(-1/2400), about
    // 0.99958.
    mEnvelopeCoefficient = std::exp(-1.0 / (0.05 * fs));
    Reset();
}

void LuvianEngine::SetParams(const LuvianSettings& raw) noexcept
{
    // Everything below uses the clamped copy. The speed in particular indexes luvianSpeedTable
    // with no further check.
    const LuvianSettings s = clampLuvianSettings(raw);
    mDrive.SetTarget(s.drive);
    mTone.SetTarget(s.tone);
    mBump.SetTarget(s.bump);
    mMix.SetTarget(s.mix);
    mOutputGain.SetTarget(dbToGain(s.output));
    mEmphasisCorner.SetTarget(log2EmphasisCorner(s.speed));
    mHighCorner.SetTarget(std::log2(luvianSpeedTable[s.speed].highCornerHz));
    mHeadBump.SetTarget(std::log2(luvianSpeedTable[s.speed].headBumpHz));

    SaturationShape shape;
    shape.hardness = s.round;
    shape.asymmetry = 0.06;
    shape.ceiling = 1.0;
    shape.mix = stageMixFor(s.drive);
    shape.deadZone = 0.0;
    shape.knee = -1.0;
    mStage.SetParams(shape);

    // Only the settings the prediction depends on trigger it (its Gaussian integral is not free).
    if (!mIsAutoGainComputed || s.drive != mSettings.drive || s.round != mSettings.round ||
        s.speed != mSettings.speed || s.autoGain != mSettings.autoGain) {
        mAutoGain.SetTarget(AutoGainDb(s));
        mIsAutoGainComputed = true;
    }
    mTrackFade.SetTarget(s.track ? 1.0 : 0.0);
    mBypassFade.SetTarget(s.luvianIn ? 0.0 : 1.0);
    // Stored last, because the auto gain test above compares the new values with the previous
    // settings.
    mSettings = s;
}

void LuvianEngine::Reset() noexcept
{
    mLoudness.Reset();
    // Has to come before SnapAll, which moves the auto level's pre and post smoothers straight to
    // the targets set here.
    mAutoLevel.AimAtUnity();
    SnapAll();
    mStage.Reset();
    for (Channel& ch : mChannels) {
        ch.emphasis.Reset();
        ch.shelf.Reset();
        ch.envelope = 0.0;
        ch.full.Clear();
        ch.low.Clear();
        ch.dry81.Clear();
        ch.dry10.Clear();
        // The equalisers were cleared just above, so no clearing is left pending for their next
        // use.
        ch.isFullCleared = ch.isLowCleared = false;
    }
    mTrackFade.SnapTo(mSettings.track ? 1.0 : 0.0);
    mBypassFade.SnapTo(mSettings.luvianIn ? 0.0 : 1.0);
    mSampleCounter = 0;
    mAreFiltersDirty = true;
    UpdateFilters();
}

// Jumps the control values to their targets while filter memories, envelopes and delay rings keep
// their contents; Reset adds the clearing of those.
void LuvianEngine::SnapAll() noexcept
{
    for (int i = 0; i < kNumSmoothers; ++i) AllSmoothers(i)->SnapToTarget();
    mStage.SnapSmoothing();
    // Forces the next sample through StepShaping, which recomputes the cached gains and refreshes
    // mSteadyControl. Without this, IsControlSteady could let a chunk reuse control values from
    // before the snap.
    mCache.isValid = false;
    mAreFiltersDirty = true;
    UpdateFilters();
    mTrackFade.SnapToTarget();
    mBypassFade.SnapToTarget();
}

void LuvianEngine::SetMetering(bool isOn) noexcept
{
    mIsMetering = isOn;
    // The stage's readings follow the same switch, because the gain reduction shown by the meter
    // is taken from the stage's results.
    mStage.isReadingOn = isOn;
}

// True when another StepShaping would change nothing. The auto level's pre and post smoothers are
// left out on purpose: StepControl steps them even in a steady chunk.
bool LuvianEngine::IsControlSteady() const noexcept
{
    for (const Smoother* s : {&mDrive, &mTone, &mBump, &mEmphasisCorner, &mHighCorner, &mHeadBump, &mMix, &mAutoGain,
                              &mOutputGain})
        if (!s->IsSettled()) return false;
    return mTrackFade.IsDone() && mBypassFade.IsDone() && !mAreFiltersDirty && mCache.isValid;
}

void LuvianEngine::StepControl(Control& c, const double* const* in, int frame, int n, bool gainsApply,
                               bool isSteady) noexcept
{
    if (isSteady) {
        // The last sample's values: every step would give them again.
        c = mSteadyControl;
        // The count still advances, since the filter retune grid and processAutoLevelBlock both
        // work from it.
        ++mSampleCounter;
    } else {
        StepShaping(c);
        mSteadyControl = c;
    }
    if (mSettings.autoLevel) mAutoLevel.Follow(mLoudness, in, frame, n);
    // Written after either branch, so the gains come from this sample and not from the copied
    // steady values.
    if (gainsApply) {
        c.preGain = mAutoLevel.pre.Step();
        c.postGain = mAutoLevel.post.Step();
    } else {
        c.preGain = c.postGain = 1.0;
    }
}

void LuvianEngine::StepShaping(Control& c) noexcept
{
    // Filters: retuned on multiples of 16 of the sample count while a shaping value glides.
    bool isMoving = false;
    for (Smoother* s : {&mDrive, &mTone, &mBump, &mEmphasisCorner, &mHighCorner, &mHeadBump}) {
        s->Step();
        isMoving = isMoving || !s->IsSettled();
    }
    // The flag stays set between grid points, so a glide that runs from count 17 and ends at 20
    // still reaches the filters at 32.
    mAreFiltersDirty = mAreFiltersDirty || isMoving;
    if (mSampleCounter % kChunk == 0 && mAreFiltersDirty) UpdateFilters();
    ++mSampleCounter;

    c.drive = mDrive.current;
    c.stageMix = stageMixFor(c.drive);
    // Each gain is recomputed only when its dB value has changed, which saves a pow per sample for
    // controls at rest. isValid is set after the comparisons, so the first pass fills all of them.
    Cache& k = mCache;
    if (!k.isValid || c.drive != k.driveDb) {
        k.driveDb = c.drive;
        k.drive = dbToGain(c.drive);
    }
    if (!k.isValid || mBump.current != k.bumpDb) {
        k.bumpDb = mBump.current;
        k.bump = dbToGain(k.bumpDb);
        // The dip goes a third as deep as the bump is high: a 3 dB bump (gain 1.413) comes with a
        // -1 dB dip (0.891).
        k.bumpCut = dbToGain(-k.bumpDb / 3.0);
    }
    if (!k.isValid || mTone.current != k.toneDb) {
        k.toneDb = mTone.current;
        k.tone = dbToGain(k.toneDb);
    }
    c.mix = mMix.Step();
    const double autoGainDb = mAutoGain.Step();
    if (!k.isValid || autoGainDb != k.autoGainDb) {
        k.autoGainDb = autoGainDb;
        k.autoGain = dbToGain(autoGainDb);
    }
    k.isValid = true;
    c.bumpGain = k.bump;
    c.bumpCut = k.bumpCut;
    c.toneGain = k.tone;
    c.outFactor = k.autoGain * mOutputGain.Step();

    mTrackFade.Advance();
    mBypassFade.Advance();
    c.track = mTrackFade.Weight();
    c.bypass = mBypassFade.Weight();
}

// The shelf around the stage: beside the sample loop, so that it goes inline there.
LuvianEngine::ShelfPoint LuvianEngine::PreStage(Channel& ch, double u, double driveDb, double& exponent) noexcept
{
    // Where the one-pole's output follows u the signal is unchanged; where that output falls to 0
    // it is raised four times, about 12 dB. The de-emphasis after the stage scales the same region
    // by a quarter.
    const double e = u + 3.0 * (u - ch.emphasis.Process(u));
    const double power = e * e;
    ch.envelope = power + (ch.envelope - power) * mEnvelopeCoefficient;
    // A steady power of 0.49, an amplitude of 0.7, gives q = 1 and so half of the shelf's
    // level-dependent reach.
    const double q = ch.envelope / 0.49;
    const double amount = 0.25 + 0.75 * driveDb / 24.0;
    // Gives log10 of the shelf gain, left as an exponent so that ProcessChunk can convert a whole
    // group at once. Silence gives -3 dB. At 24 dB of drive and q = 1 it is -(7.5 + 3) / 20 =
    // -0.525, a gain of about 0.30; the limit for loud input is -18 dB.
    exponent = -(amount * 15.0 * q / (1.0 + q) + 3.0) / 20.0;
    const SvfOutputs o = ch.shelf.Process(e);
    return {e, o.bp, o.lp};
}

// Splits the signal into low, band and high parts and adds them back with weights 1, sqrt(gain)
// and gain. A gain of 1 returns the input unchanged; 0.25 leaves the lows, halves the band part
// and quarters the highs.
double LuvianEngine::ShelfOutput(const ShelfPoint& point, double gain) noexcept
{
    constexpr double kH = std::numbers::sqrt2;
    const double e = point.emphasised;
    return e + (gain - 1.0) * (e - kH * point.bandPass - point.lowPass) + (std::sqrt(gain) - 1.0) * kH * point.bandPass;
}

double LuvianEngine::AfterStage(PlaybackEq& eq, bool& isCleared, double wet, double dryReference, const Control& c,
                                bool gainsApply) noexcept
{
    // Despite its name, the flag means that clearing is due: the path has rested, and its old
    // filter memory must not sound when it starts again.
    if (isCleared) {
        eq.Clear();
        isCleared = false;
    }
    const double w = eq.DeEmphasis(wet);
    // At a stage mix of 0 only the dry reference passes. The de-emphasis above runs regardless, so
    // its state is current when drive is raised.
    const double t = c.stageMix > 0.0 ? c.stageMix * w + (1.0 - c.stageMix) * dryReference : dryReference;
    double y = eq.Process(t, c.bumpGain, c.bumpCut, c.toneGain) * c.outFactor;
    if (gainsApply) y *= c.postGain;
    return y;
}

#if defined(__SSE2__)
// PreStage for both channels, one per lane. Filter states and envelopes are loaded once, kept in
// registers for the loop and written back at the end.
void LuvianEngine::PreStagePair(const double (*driven)[kChunk], const Control* control, int length,
                                ShelfPoint (*points)[kChunk], double (*exponents)[kChunk]) noexcept
{
    using namespace lanes;
    Channel& c0 = mChannels[0];
    Channel& c1 = mChannels[1];
    OnePoleLanes emphasis = OnePoleLanes::Of(c0.emphasis, c1.emphasis);
    SvfLanes shelf = SvfLanes::Of(c0.shelf, c1.shelf);
    __m128d envelope = pairOf(c0.envelope, c1.envelope);
    const __m128d envelopeCoefficient = _mm_set1_pd(mEnvelopeCoefficient);
    const __m128d three = _mm_set1_pd(3.0), one = _mm_set1_pd(1.0), signBit = _mm_set1_pd(-0.0);
    for (int i = 0; i < length; ++i) {
        const __m128d u = pairOf(driven[0][i], driven[1][i]);
        const __m128d e = _mm_add_pd(u, _mm_mul_pd(three, _mm_sub_pd(u, emphasis.Step(u))));
        const __m128d power = _mm_mul_pd(e, e);
        envelope = _mm_add_pd(power, _mm_mul_pd(_mm_sub_pd(envelope, power), envelopeCoefficient));
        const __m128d q = _mm_div_pd(envelope, _mm_set1_pd(0.49));
        const double amount = 0.25 + 0.75 * control[i].drive / 24.0;
        const __m128d reach = _mm_div_pd(_mm_mul_pd(_mm_set1_pd(amount * 15.0), q), _mm_add_pd(one, q));
        // Flipping the sign bit negates the sum, which matches the leading minus in PreStage's
        // exponent.
        storeLanes(_mm_div_pd(_mm_xor_pd(_mm_add_pd(reach, three), signBit), _mm_set1_pd(20.0)), exponents[0][i],
                   exponents[1][i]);
        __m128d bp, lp;
        shelf.Step(e, bp, lp);
        ShelfPoint& p0 = points[0][i];
        ShelfPoint& p1 = points[1][i];
        storeLanes(e, p0.emphasised, p1.emphasised);
        storeLanes(bp, p0.bandPass, p1.bandPass);
        storeLanes(lp, p0.lowPass, p1.lowPass);
    }
    // Without this write-back the next chunk, paired or not, would continue from the states of the
    // chunk before.
    emphasis.StoreStates(c0.emphasis, c1.emphasis);
    shelf.StoreStates(c0.shelf, c1.shelf);
    storeLanes(envelope, c0.envelope, c1.envelope);
}

// The same low, band and high weighting as ShelfOutput, kept in the same order of operations.
void LuvianEngine::ShelfOutputPair(const ShelfPoint (*points)[kChunk], const double (*gains)[kChunk], int length,
                                   double (*shelved)[kChunk]) noexcept
{
    using namespace lanes;
    const __m128d h = _mm_set1_pd(std::numbers::sqrt2), one = _mm_set1_pd(1.0);
    for (int i = 0; i < length; ++i) {
        const ShelfPoint& p0 = points[0][i];
        const ShelfPoint& p1 = points[1][i];
        const __m128d e = pairOf(p0.emphasised, p1.emphasised), bp = pairOf(p0.bandPass, p1.bandPass);
        const __m128d lp = pairOf(p0.lowPass, p1.lowPass), gain = pairOf(gains[0][i], gains[1][i]);
        const __m128d shelf = _mm_mul_pd(_mm_sub_pd(gain, one), _mm_sub_pd(_mm_sub_pd(e, _mm_mul_pd(h, bp)), lp));
        const __m128d band = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_sqrt_pd(gain), one), h), bp);
        storeLanes(_mm_add_pd(_mm_add_pd(e, shelf), band), shelved[0][i], shelved[1][i]);
    }
}

// AfterStage for both channels over the samples from begin up to, but not including, end. isFull
// selects the FIR results with dry81, otherwise the IIR ones with dry10, and the equalisers passed
// in have to belong to that path. Any clearing that is due must be done by the caller, as there is
// no flag here.
void LuvianEngine::AfterStagePair(PlaybackEq& eq0, PlaybackEq& eq1, const SampleResult (*results)[kChunk],
                                  bool isFull, const Control* control, int begin, int end, bool gainsApply,
                                  double (*y)[kChunk]) noexcept
{
    using namespace lanes;
    OnePoleLanes deEmphasis = OnePoleLanes::Of(eq0.deEmphasis, eq1.deEmphasis);
    OnePoleLanes tone = OnePoleLanes::Of(eq0.tone, eq1.tone);
    SvfLanes bump = SvfLanes::Of(eq0.bumpSection, eq1.bumpSection);
    SvfLanes dip = SvfLanes::Of(eq0.dipSection, eq1.dipSection);
    const __m128d quarterBack = _mm_set1_pd(0.75);
    for (int i = begin; i < end; ++i) {
        const Control& c = control[i];
        const SampleResult& r0 = results[0][i];
        const SampleResult& r1 = results[1][i];
        const __m128d wet = isFull ? pairOf(r0.firWet, r1.firWet) : pairOf(r0.iirWet, r1.iirWet);
        const __m128d dryReference = isFull ? pairOf(r0.dry81, r1.dry81) : pairOf(r0.dry10, r1.dry10);
        // Subtracts three quarters of what the one-pole does not follow, so highs come down to a
        // quarter and lows stay as they are.
        const __m128d w = _mm_sub_pd(wet, _mm_mul_pd(quarterBack, _mm_sub_pd(wet, deEmphasis.Step(wet))));
        __m128d x = c.stageMix > 0.0 ? _mm_add_pd(_mm_mul_pd(_mm_set1_pd(c.stageMix), w),
                                                  _mm_mul_pd(_mm_set1_pd(1.0 - c.stageMix), dryReference))
                                     : dryReference;
        __m128d bp, lp;
        bump.Step(x, bp, lp);
        // Adds a scaled band-pass to the signal, so a bump gain of 1 adds nothing. The dip below
        // works alike, with a negative amount when its gain is under 1.
        x = _mm_add_pd(x, _mm_mul_pd(_mm_set1_pd((c.bumpGain - 1.0) * PlaybackEq::kBumpK), bp));
        dip.Step(x, bp, lp);
        x = _mm_add_pd(x, _mm_mul_pd(_mm_set1_pd((c.bumpCut - 1.0) * PlaybackEq::kDipK), bp));
        const __m128d lows = tone.Step(x);
        // A tilt: highs are multiplied by the tone gain and lows by its reciprocal. A gain of 2
        // doubles the highs and halves the lows; 1 leaves both alone.
        __m128d out = _mm_add_pd(_mm_add_pd(x, _mm_mul_pd(_mm_set1_pd(c.toneGain - 1.0), _mm_sub_pd(x, lows))),
                                 _mm_mul_pd(_mm_set1_pd(1.0 / c.toneGain - 1.0), lows));
        out = _mm_mul_pd(out, _mm_set1_pd(c.outFactor));
        if (gainsApply) out = _mm_mul_pd(out, _mm_set1_pd(c.postGain));
        storeLanes(out, y[0][i], y[1][i]);
    }
    deEmphasis.StoreStates(eq0.deEmphasis, eq1.deEmphasis);
    tone.StoreStates(eq0.tone, eq1.tone);
    bump.StoreStates(eq0.bumpSection, eq1.bumpSection);
    dip.StoreStates(eq0.dipSection, eq1.dipSection);
}
#endif

// Works in passes over the chunk: control and pre-stage, shelf gains, stage, equalisers, then mix
// and output. length must not exceed kChunk, the size of the local arrays. Output is written only
// in the last pass, after that channel's input sample has been read, so a channel's buffers may be
// the same.
void LuvianEngine::ProcessChunk(const double* const* in, double* const* out, int n, int offset, int length,
                                bool gainsApply) noexcept
{
    Control control[kChunk];
    PathNeeds needs[kChunk];
    // Read only where written (the chunk's samples of the channels in use): not cleared, which a chunk of 16
    // samples paid for as much as for its control step.
    double clean[2][kChunk], driven[2][kChunk], shelved[2][kChunk], stageMix[kChunk];
    ShelfPoint points[2][kChunk];
    // The shelf gains of both channels in one pass over whole groups (the unused places hold 0), so that each
    // gain is formed alike wherever a host block cuts the chunk.
    double exponents[2][kChunk] = {}, gains[2][kChunk];
#if defined(__SSE2__)
    // Read once, so that all passes of this chunk agree on the paired or the scalar form even if
    // the switch changes meanwhile.
    const bool isPaired = n == 2 && gAllowPairedChannels.load(std::memory_order_relaxed);
#else
    const bool isPaired = false;
#endif
    // Settled stays settled within a chunk: targets change only between blocks.
    const bool isSteady = IsControlSteady();
    for (int i = 0; i < length; ++i) {
        Control& c = control[i];
        StepControl(c, in, offset + i, n, gainsApply, isSteady);
        stageMix[i] = c.stageMix;
        // The FIR path runs while Track is below 1 and the IIR path while it is above 0, so at a
        // weight of 0.3 both run and at either end only one does.
        needs[i] = {c.track < 1.0, c.track > 0.0};
        for (int ch = 0; ch < n; ++ch) {
            const double x = in[ch][offset + i];
            // The filters and the envelope feed back on themselves, so a single NaN let in here
            // would stay in their states.
            clean[ch][i] = std::isfinite(x) ? x : 0.0;
            // mCache.drive is the linear form of c.drive, brought up to date by the StepControl
            // call for this same sample.
            driven[ch][i] = clean[ch][i] * (gainsApply ? c.preGain : 1.0) * mCache.drive;
            if (!isPaired) points[ch][i] = PreStage(mChannels[ch], driven[ch][i], c.drive, exponents[ch][i]);
        }
    }
#if defined(__SSE2__)
    if (isPaired) PreStagePair(driven, control, length, points, exponents);
#endif
    // Covers both rows in one call, as they lie next to each other in memory. The factor ln 10
    // makes each result 10 to the exponent: -0.15 gives 0.708.
    expArrayScaled(exponents[0], gains[0], 2 * kChunk, std::numbers::ln10);
#if defined(__SSE2__)
    if (isPaired) ShelfOutputPair(points, gains, length, shelved);
#endif
    for (int ch = 0; ch < n && !isPaired; ++ch)
        for (int i = 0; i < length; ++i) shelved[ch][i] = ShelfOutput(points[ch][i], gains[ch][i]);

    SampleResult results[2][kChunk];
    // The stage's dry reference is the driven signal before emphasis and shelf, so at low drive
    // AfterStage blends towards a signal that still carries the drive gain.
    const double* dry[2] = {driven[0], driven[1]};
    const double* input[2] = {shelved[0], shelved[1]};
    SampleResult* res[2] = {results[0], results[1]};
    mStage.ProcessWithNeeds(n, length, needs, stageMix, dry, input, res);

    // Paired: each path's runs of samples that need it, both channels at once, a run after a sample without
    // the path through cleared filters (as AfterStage clears them).
    double paired[2][2][kChunk];
#if defined(__SSE2__)
    if (isPaired)
        for (int path = 0; path < 2; ++path) {
            const bool isFull = path == 0;
            const auto isNeeded = [&](int i) { return isFull ? needs[i].isFirNeeded : needs[i].isIirNeeded; };
            // Splits the chunk into runs. If a path is needed from sample 6 to 15, samples 0 to 5
            // give zeros and mark the filters, which are then cleared once before the run 6 to 16
            // (end excluded) is processed.
            for (int i = 0; i < length;) {
                if (!isNeeded(i)) {
                    for (Channel& chan : mChannels) (isFull ? chan.isFullCleared : chan.isLowCleared) = true;
                    // The mix below reads both paths for every sample, so the resting one needs a
                    // defined value.
                    paired[path][0][i] = paired[path][1][i] = 0.0;
                    ++i;
                    continue;
                }
                int end = i + 1;
                while (end < length && isNeeded(end)) ++end;
                for (Channel& chan : mChannels) {
                    bool& isCleared = isFull ? chan.isFullCleared : chan.isLowCleared;
                    if (isCleared) {
                        (isFull ? chan.full : chan.low).Clear();
                        isCleared = false;
                    }
                }
                AfterStagePair(isFull ? mChannels[0].full : mChannels[0].low,
                               isFull ? mChannels[1].full : mChannels[1].low, results, isFull, control, i, end,
                               gainsApply, paired[path]);
                i = end;
            }
        }
#endif

    for (int i = 0; i < length; ++i) {
        const Control& c = control[i];
        MeterReadings readings;
        for (int ch = 0; ch < n; ++ch) {
            Channel& chan = mChannels[ch];
            const SampleResult& r = results[ch][i];
            double y = 0.0, yLow = 0.0;
            if (isPaired) {
                y = paired[0][ch][i];
                yLow = paired[1][ch][i];
            } else {
                if (needs[i].isFirNeeded)
                    y = AfterStage(chan.full, chan.isFullCleared, r.firWet, r.dry81, c, gainsApply);
                else
                    chan.isFullCleared = true;
                if (needs[i].isIirNeeded)
                    yLow = AfterStage(chan.low, chan.isLowCleared, r.iirWet, r.dry10, c, gainsApply);
                else
                    chan.isLowCleared = true;
            }

            // The dry rings carry the input as it arrived, without auto level or drive.
            const double x = in[ch][offset + i];
            // Both rings advance whichever path is in use, so a Track or bypass fade finds recent
            // input in them from its first sample.
            const double in81 = chan.dry81.Process(x), in10 = chan.dry10.Process(x);
            const double p = mixTrackBypass(y, yLow, in81, in10, c.mix, c.track, c.bypass);
            out[ch][offset + i] = p;
            // Compares the sanitised input with the final output. The last argument is true only
            // at full bypass, not during the fade.
            if (mIsMetering) readings.Take(clean[ch][i], p, r.gainReductionDb, c.bypass >= 1.0);
        }
        if (mIsMetering) mMeter.Add(readings);
    }
}

// processAutoLevelBlock does the cutting into chunks and decides whether the auto level gains
// apply; the lambda only passes its choices on.
void LuvianEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    processAutoLevelBlock(mAutoLevel, mSettings.autoLevel, mSampleCounter, in, out, numChannels, numFrames,
                          [&](int n, int offset, int length, bool gainsApply) {
                              ProcessChunk(in, out, n, offset, length, gainsApply);
                          });
}

}  // namespace nuvel
