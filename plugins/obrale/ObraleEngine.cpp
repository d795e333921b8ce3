/*
 * Turns a clamped settings snapshot into smoothed per-sample control values and runs the audio
 * through a pre-clip chain, a saturation stage and a tone and speaker chain. Process hands out
 * chunks of at most 16 samples; for a chunk, ProcessChunk first computes the controls of each
 * sample, then filters into the stage, then finishes the FIR and IIR paths and mixes them with the
 * delayed input. Smoothers and fades link SetParams to the sound: SetParams moves targets,
 * StepControl steps toward them and caches the costly powers. Filter memory persists in the
 * channels and the two path chains, so Prepare or Reset has to come before unrelated audio.
 */
#include "plugins/obrale/ObraleEngine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "dsp/core/Sse2Lanes.h"
#endif

#include "dsp/core/Rounding.h"
#include "dsp/saturation/SaturationOutput.h"
#include "plugins/obrale/ObraleModes.h"

namespace nuvel {

namespace {

constexpr double kSnap = 1e-9;
constexpr double kSqrt2 = std::numbers::sqrt2;
// Dampings (1/Q) of the two second-order sections that together make a fourth-order Butterworth: Q
// is 0.541 here and 1.307 for the next one. Heavy's low-pass and the 4500 Hz voicing pair use
// both.
constexpr double kButterworthK1 = 1.8477590650225735;  // 2 sin(3 pi / 8)
constexpr double kButterworthK2 = 0.7653668647301796;  // 2 sin(pi / 8)

// Focus fades in between 20 Hz (off) and 25 Hz; the tone low-pass fades out between 10 and 12 kHz. In log2 Hz,
// as the smoothers carry them: ln(f / 20) / ln 1.25 = (log2 f - log2 20) / (log2 25 - log2 20).
const double kLog2FocusOff = std::log2(20.0);
const double kLog2FocusOn = std::log2(25.0);
const double kLog2ToneIn = std::log2(10000.0);
const double kLog2ToneOpen = std::log2(12000.0);

// One switch for all engines of the process. Relaxed order is enough because no other data is
// published through it, and both settings lead to a valid path.
std::atomic<bool> gAllowPairedChannels{true};

// The speaker voicing's sections after the tone low-pass: 90, 120, 2500 Hz and the 4500 Hz pair.
constexpr double kVoicingHz[5] = {90.0, 120.0, 2500.0, 4500.0, 4500.0};
// These dampings set the sections and also scale their band-pass gains in StepControl. A band-pass
// output peaks at 1/k, so k times it peaks at 1 and the gain at the centre comes out as intended;
// the two uses must stay on the same table.
constexpr double kVoicingK[5] = {kSqrt2, 2.0 / 3.0, 5.0 / 6.0, kButterworthK2, kButterworthK1};

double dbToGain(double db) noexcept { return std::pow(10.0, db / 20.0); }

}  // namespace

void ObraleEngine::AllowPairedChannels(bool isAllowed) noexcept
{
    gAllowPairedChannels.store(isAllowed, std::memory_order_relaxed);
}

ObraleEngine::ObraleEngine()
{
    for (Smoother* s : AllSmoothers()) {
        s->coefficient = 0.0;
        s->snap = kSnap;
    }
    // 30 ms at 48000 Hz: 0.03 * 48000 = 1440 steps. Prepare sets it again for the real rate.
    mTrackFade.step = mBypassFade.step = 1.0 / 1440.0;
    SetParams(PedalParams{});
    Prepare(48000.0, 0);
}

// The order is a contract: IsSteady tests the first 14 entries and leaves out the Auto Level pair.
// A new smoother belongs before that pair, with the count in IsSteady raised and a row added to
// the timings in Prepare.
std::array<Smoother*, 16> ObraleEngine::AllSmoothers() noexcept
{
    // Auto Level's two last.
    return {&mGain,  &mFocus, &mTone,  &mSpeaker, &mMix,   &mOutput, &mMakeup,        &mBlend,
            &mModeLowPass, &mModeHighPass, &mExtra, &mFold, &mCrush, &mHeavy, &mAutoLevel.pre, &mAutoLevel.post};
}

void ObraleEngine::Prepare(double sampleRate, int) noexcept
{
    // A NaN rate fails the first comparison and an infinite one the second, so both end at 48000
    // like zero and negative rates.
    mSampleRate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    const double fs = mSampleRate;
    struct Timing {
        Smoother* smoother;
        double seconds;
    };
    // A smoother left out of this table keeps the zero coefficient the constructor gave it. The
    // make-up gain glides slowest, at 0.5 s.
    const Timing timings[] = {{&mGain, 0.02},        {&mFocus, 0.02},        {&mTone, 0.04},   {&mSpeaker, 0.02},
                              {&mMix, 0.02},         {&mOutput, 0.02},       {&mMakeup, 0.5},  {&mBlend, 0.06},
                              {&mModeLowPass, 0.06}, {&mModeHighPass, 0.06}, {&mExtra, 0.06},  {&mFold, 0.06},
                              {&mCrush, 0.06},       {&mHeavy, 0.02},        {&mAutoLevel.pre, 0.02}, {&mAutoLevel.post, 0.02}};
    for (const Timing& t : timings) t.smoother->SetTime(t.seconds, fs);

    mLoudness.Prepare(fs);
    mStage.Prepare(fs, 60.0);
    mStage.hasPartialSums = true;

    mTrackFade.step = mBypassFade.step = 1.0 / std::max(1.0, 0.03 * fs);
    mMeter.Prepare(fs);

    // The cap follows low rates so the corner stays well below half the rate: 7000 Hz from 43750
    // Hz up, 5120 Hz at a rate of 32000.
    const double heavyHz = std::min(7000.0, 0.16 * fs);
    for (Channel& ch : mChannels) {
        ch.heavyHighPass.coefficient = onePoleCoefficient(1000.0, fs);
        ch.heavyA.SetGk(svfGain(heavyHz, fs), kButterworthK1);
        ch.heavyB.SetGk(svfGain(heavyHz, fs), kButterworthK2);
        ch.heavyDc.coefficient = onePoleCoefficient(20.0, fs);
    }
    // Section 0 is the tone low-pass, which UpdateFilters tunes as it glides; the fixed voicing
    // sections take 1 to 5, hence the shift by one.
    for (ToneSpeakerChain* chain : {&mFirChain, &mIirChain})
        for (int s = 0; s < 5; ++s) chain->design[s + 1].SetGk(svfGain(kVoicingHz[s], fs), kVoicingK[s]);

    // The settings passed next equal the stored ones, so no change would be seen; clearing the
    // flag forces the make-up gain to be computed for the new rate. Reset then snaps the smoothers
    // to the targets just set.
    mIsApplied = false;
    SetParams(mParams);
    Reset();
}

// Only moves targets; the audible values follow in StepControl. Frequencies are smoothed as log2
// Hz so a glide is even in octaves: halfway from 1000 to 4000 Hz is 2000 Hz, not 2500.
void ObraleEngine::SetParams(const PedalParams& raw) noexcept
{
    const PedalParams p = clampPedalParams(raw);
    const ModeRow& row = modeRow(p.mode);
    mGain.SetTarget(p.gainDb);
    mFocus.SetTarget(std::log2(p.focusHz));
    mTone.SetTarget(std::log2(p.toneHz));
    mSpeaker.SetTarget(p.speaker);
    mMix.SetTarget(p.mix);
    mOutput.SetTarget(dbToGain(p.outputTrimDb));
    mHeavy.SetTarget(p.heavy);
    // Fold and Crush are amounts, not switches, so a change of style crossfades and both can sound
    // for a moment while one replaces the other.
    mFold.SetTarget(p.style == 1 ? 1.0 : 0.0);
    mCrush.SetTarget(p.style == 2 ? 1.0 : 0.0);
    mBlend.SetTarget(row.blend);
    mModeLowPass.SetTarget(std::log2(row.lowPassHz));
    mModeHighPass.SetTarget(std::log2(row.highPassHz));
    mExtra.SetTarget(row.extraDb);
    mStage.SetParams(stageShapeFor(p));

    // Only the settings the prediction depends on trigger it (the integrals are not free).
    const bool makeupInputsChanged = p.gainDb != mParams.gainDb || p.mode != mParams.mode ||
                                     p.focusHz != mParams.focusHz || p.sag != mParams.sag ||
                                     p.autoGain != mParams.autoGain || p.style != mParams.style ||
                                     p.heavy != mParams.heavy;
    // The comparison above is against the previous snapshot, which is why mParams is overwritten
    // only at the end of the method.
    if (!mIsApplied || makeupInputsChanged) {
        mMakeup.SetTarget(AutoGainDb(p, mSampleRate));
        mIsApplied = true;
    }
    mTrackFade.SetTarget(p.track ? 1.0 : 0.0);
    // This fade runs toward the raw input: 1 is bypassed, 0 is the effect in.
    mBypassFade.SetTarget(p.pedalIn ? 0.0 : 1.0);
    mParams = p;
}

void ObraleEngine::ClearChannels() noexcept
{
    for (Channel& ch : mChannels) {
        for (Svf* s : {&ch.focus, &ch.heavyA, &ch.heavyB}) s->Reset();
        for (OnePole* o : {&ch.modeHighPass, &ch.lowPass720, &ch.modeLowPass, &ch.heavyHighPass, &ch.heavyDc})
            o->state = 0.0;
        // The Heavy flag and the fold state also decide whether ProcessChunk may use the paired
        // form, so they are cleared along with the filters they belong to.
        ch.isHeavyRunning = false;
        ch.foldState = 0.0;
        ch.dry81.Clear();
        ch.dry10.Clear();
        ch.firHold = ch.iirHold = 0.0;
    }
    mFirChain.Clear();
    mIirChain.Clear();
    mFirChainNeedsClear = mIirChainNeedsClear = false;
}

void ObraleEngine::Reset() noexcept
{
    mLoudness.Reset();
    // Comes before SnapAll because the Auto Level pre and post gains are among the smoothers it
    // snaps.
    mAutoLevel.AimAtUnity();
    SnapAll();
    mStage.Reset();
    ClearChannels();
    mTrackFade.SnapTo(mParams.track ? 1.0 : 0.0);
    mBypassFade.SnapTo(mParams.pedalIn ? 0.0 : 1.0);
    // At count 0 the next sample takes a fresh Crush hold, so the cleared hold values are not
    // heard.
    mCrushCounter = 0;
    mSampleCounter = 0;
    mAreFiltersDirty = true;
    UpdateFilters();
}

// Ends glides without clearing the audio memory in filters and delays. The smoothers snap first
// because UpdateFilters reads their current values; the invalid cache makes the next StepControl
// derive everything again and keeps IsSteady false until then.
void ObraleEngine::SnapAll() noexcept
{
    for (Smoother* s : AllSmoothers()) s->SnapToTarget();
    mStage.SnapSmoothing();
    mCache.isValid = false;
    UpdateFilters();
    mTrackFade.SnapToTarget();
    mBypassFade.SnapToTarget();
}

void ObraleEngine::SetMetering(bool isOn) noexcept
{
    mIsMetering = isOn;
    mStage.isReadingOn = isOn;
}

// Tunes from the smoothers' current values, not their targets. Focus is held at 25 Hz or more and
// tone at 10000 Hz or less: beyond those corners the filter stays put and StepControl fades its
// share instead. Both channels and both path chains get the same coefficients, which the two-lane
// forms depend on.
void ObraleEngine::UpdateFilters() noexcept
{
    const double fs = mSampleRate;
    const double focusG = svfGain(std::max(25.0, std::exp2(mFocus.current)), fs);
    const double toneG = svfGain(std::min(std::exp2(mTone.current), 10000.0), fs);
    const double highPass = onePoleCoefficient(std::exp2(mModeHighPass.current), fs);
    const double lowPass = onePoleCoefficient(std::exp2(mModeLowPass.current), fs);
    const double at720 = onePoleCoefficient(720.0, fs);
    for (Channel& ch : mChannels) {
        ch.focus.SetGk(focusG, kSqrt2);
        ch.lowPass720.coefficient = at720;
        ch.modeHighPass.coefficient = highPass;
        ch.modeLowPass.coefficient = lowPass;
    }
    mFirChain.design[0].SetGk(toneG, 1.0);
    mIirChain.design[0].SetGk(toneG, 1.0);
    mAreFiltersDirty = false;
}

// Advances each setting by one sample, so it must run once per sample until ProcessChunk finds the
// controls steady. The cached groups are recomputed only when their smoothed source differs from
// the stored one; a settled smoother therefore costs a comparison instead of powers and roots.
void ObraleEngine::StepControl(Control& c, const double* const* in, int frame, int n, bool gainsApply) noexcept
{
    // Filters: retuned on 16-sample boundaries while a corner glides.
    mFocus.Step();
    mTone.Step();
    mModeLowPass.Step();
    mModeHighPass.Step();
    // Only marks the filters; StepCounters does the retuning on the 16-sample grid.
    if (!mFocus.IsSettled() || !mTone.IsSettled() || !mModeLowPass.IsSettled() || !mModeHighPass.IsSettled())
        mAreFiltersDirty = true;

    Caches& k = mCache;
    const double g = mGain.Step();
    // The first 6 dB of gain fade the saturated path in: 0 dB is fully clean, 3 dB half, 6 dB and
    // above fully wet.
    c.stageMix = std::clamp(g / 6.0, 0.0, 1.0);
    const double e = mExtra.Step();
    if (!k.isValid || g != k.gainDb || e != k.extraDb) {
        k.gainDb = g;
        k.extraDb = e;
        k.drive = dbToGain(g);
        k.totalDrive = k.drive * dbToGain(e);
        // 10^(-g / 40), from the drive by a square root rather than a power of its own.
        k.foldGain = 1.0 / std::sqrt(k.drive);
        // What the drive adds, as a share of the whole: 0 at 0 dB, about 0.968 at 30 dB (drive
        // 31.6). PreClip adds the remaining 1 / drive as undriven signal.
        k.undriven = 1.0 - 1.0 / k.drive;
        const double amount = std::clamp(g / 60.0, 0.0, 1.0);
        // Crush coarsens with gain: 12 bits and a new value each sample at 0 dB, 8 bits and period
        // 4 at 30 dB (floor(3.5) + 1), 4 bits and period 8 at 60 dB. The 1e-9 below keeps a
        // product that should be whole from rounding down a step.
        k.crushBits = 12.0 - 8.0 * amount;
        k.crushPeriod = static_cast<int>(std::floor(7.0 * amount + 1e-9)) + 1;
    }
    c.drive = k.drive;
    c.totalDrive = k.totalDrive;
    c.foldGain = k.foldGain;
    c.crushBits = k.crushBits;

    c.blend = mBlend.Step();
    c.highPassShare = 1.0 - c.blend;
    c.blendUndriven = c.blend * k.undriven;
    if (!k.isValid || mFocus.current != k.focus) {
        // Compared in the smoother's log domain, so that the end settings (20 Hz off) hold exactly.
        k.focus = mFocus.current;
        // The share of lows let past the focus high-pass. At 22 Hz, ln 1.1 / ln 1.25 = 0.427, so
        // it is 0.573.
        const double blend = k.focus <= kLog2FocusOff ? 1.0
                             : k.focus >= kLog2FocusOn ? 0.0
                                                       : 1.0 - (k.focus - kLog2FocusOff) / (kLog2FocusOn - kLog2FocusOff);
        // The focus high-pass's band-pass and low-pass scales, as the pre-clip chain uses them.
        k.focusBp = (std::sqrt(blend) - 1.0) * kSqrt2;
        // An SVF input equals hp + k * bp + lp. With blend 1 both scales are 0 and the input
        // passes untouched; with blend 0 they subtract k * bp + lp and leave the pure high-pass;
        // between, the lows keep a gain of blend.
        k.focusLp = blend - 1.0;
    }
    c.focusBp = k.focusBp;
    c.focusLp = k.focusLp;

    const double w = mSpeaker.Step();
    // Has to be decided before the two blocks below overwrite the stored tone and speaker values.
    c.isVoicingNew = !k.isValid || mTone.current != k.tone || w != k.speaker;
    if (!k.isValid || mTone.current != k.tone) {
        // In the log domain as well: 12000 Hz is open exactly.
        k.tone = mTone.current;
        const double toneOpen = k.tone <= kLog2ToneIn ? 0.0
                                : k.tone >= kLog2ToneOpen ? 1.0
                                                          : (k.tone - kLog2ToneIn) / (kLog2ToneOpen - kLog2ToneIn);
        // At 11000 Hz the filter is 52 percent open (ln 1.1 / ln 1.2), so its share is 0.477.
        k.voicing.toneIn = 1.0 - toneOpen;
    }
    if (!k.isValid || w != k.speaker) {
        k.speaker = w;
        SpeakerVoicing& v = k.voicing;
        // Low-frequency gain of the 90 Hz section, built like the focus fade: its band-pass part
        // keeps the square root. At speaker 0.35 it is 0.4225 and lp90 is -0.5775; at 1 the
        // section is a full high-pass.
        const double t90 = (1.0 - w) * (1.0 - w);
        v.lp90 = t90 - 1.0;
        v.bp90 = (std::sqrt(t90) - 1.0) * kVoicingK[0];
        // 10^(3w / 20) and 10^(4w / 20) from one power.
        const double unit = dbToGain(w);
        // Peaks of 3 dB at 120 Hz and 4 dB at 2500 Hz with speaker at 1; at 0.35 they are 1.05 and
        // 1.4 dB. The 1 is subtracted because the section's output is added to the signal.
        v.bp120 = (unit * unit * unit - 1.0) * kVoicingK[1];
        v.bp2500 = ((unit * unit) * (unit * unit) - 1.0) * kVoicingK[2];
        // Gain of the two 4500 Hz sections together far above the corner. Each takes its square
        // root for the highs and its fourth root for the band: at 0.35 the total is 0.2746 (-11.2
        // dB), each section 0.524. At speaker 1 all of hp and k * bp is removed, which leaves a
        // fourth-order Butterworth low-pass.
        const double cube = (1.0 - w) * (1.0 - w) * (1.0 - w);
        double sh2 = 0.0;
        v.sh1 = 0.0;
        // At speaker 0 the cube is 1 and the shelf gains stay exactly 0, so the pair adds nothing.
        if (cube < 1.0) {
            const double shelf = cube > 0.0 ? std::sqrt(std::sqrt(cube)) : 0.0;
            v.sh1 = shelf * shelf - 1.0;
            sh2 = shelf - 1.0;
        }
        v.shelfBp[0] = sh2 * kVoicingK[3];
        v.shelfBp[1] = sh2 * kVoicingK[4];
    }

    c.mix = mMix.Step();
    const double makeup = mMakeup.Step();
    if (!k.isValid || makeup != k.makeupDb) {
        k.makeupDb = makeup;
        k.makeupGain = dbToGain(makeup);
    }
    // Set only after the last cached group, since each of them tests it to know whether it must be
    // filled.
    k.isValid = true;
    c.outGain = k.makeupGain * mOutput.Step();

    c.fold = mFold.Step();
    c.crush = mCrush.Step();
    c.heavy = 10.0 * mHeavy.Step();

    mTrackFade.Advance();
    mBypassFade.Advance();
    c.track = mTrackFade.Weight();
    c.bypass = mBypassFade.Weight();
    // Strictly inside a Track fade both paths are needed; at either end only one is, and WetBranch
    // skips the other.
    c.isFirNeeded = c.track < 1.0;
    c.isIirNeeded = c.track > 0.0;
    // Last, because it uses the Crush period and the filter corners updated above.
    StepCounters(c, in, frame, n, gainsApply);
}

// Auto Level's gains are left out of the test because StepCounters steps them on every sample
// anyway. The fades must be done too, or copied weights would freeze them.
bool ObraleEngine::IsSteady() noexcept
{
    const std::array<Smoother*, 16> all = AllSmoothers();
    for (int i = 0; i < 14; ++i)
        if (!all[i]->IsSettled()) return false;
    return mCache.isValid && mTrackFade.IsDone() && mBypassFade.IsDone();
}

void ObraleEngine::StepCounters(Control& c, const double* const* in, int frame, int n, bool gainsApply) noexcept
{
    // ProcessChunk computes a chunk's controls before it filters any of its samples. A retune in
    // mid-chunk would therefore reach earlier samples too, so chunks must not run across a
    // multiple of kChunk.
    if (mSampleCounter % kChunk == 0 && mAreFiltersDirty) UpdateFilters();
    ++mSampleCounter;

    c.isNewHold = mCrushCounter == 0;
    // The remainder only where the period shrank under the count (a division per sample costs).
    const int next = mCrushCounter + 1;
    // With period 4 the count goes 0, 1, 2, 3, 0. If the period drops from 8 to 3 while the count
    // is 6, next is 7 and the remainder puts it at 1.
    mCrushCounter = next < mCache.crushPeriod ? next : next % mCache.crushPeriod;

    // The follower runs before the gains step, so a target it moves acts from this sample on.
    if (mParams.autoLevel) mAutoLevel.Follow(mLoudness, in, frame, n);
    if (gainsApply) {
        c.preGain = mAutoLevel.pre.Step();
        c.postGain = mAutoLevel.post.Step();
    } else {
        c.preGain = c.postGain = 1.0;
    }
}

// Produces the two inputs of the stage for one sample of one channel: clean, which has the plain
// drive gain, and driven, which also has the mode's filters, extra gain and Fold. PreClipPair
// repeats the part outside Heavy and Fold, so a change of arithmetic here has to be made there as
// well.
void ObraleEngine::PreClip(Channel& ch, const Control& c, double x, bool gainsApply, double& clean,
                           double& driven) noexcept
{
    const SvfOutputs focus = ch.focus.Process(x);
    double l = x + c.focusBp * focus.bp + c.focusLp * focus.lp;
    if (gainsApply) l *= c.preGain;

    // Keeps running after the amount reaches 0 so the filter tails can fade out rather than stop
    // with a click.
    if (c.heavy > 0.0 || ch.isHeavyRunning) {
        // The one-pole tracks the lows; subtracting it gives the high-pass. The mode and 720 Hz
        // filters below work the same way.
        const double h = l - ch.heavyHighPass.Process(l);
        const double b = ch.heavyB.Process(ch.heavyA.Process(h).lp).lp;
        // Squaring the band creates sum and difference tones, the latter bringing low frequencies,
        // plus a constant that heavyDc removes. The next line limits the result below 0.5: with
        // heavy 5 and b 0.2, q is 0.2 and s is 0.2 / 1.4 = 0.143.
        const double q = c.heavy * b * b;
        const double s = q / (1.0 + 2.0 * q);
        const double d = s - ch.heavyDc.Process(s);
        l += d;
        // Once the amount is 0 and the added signal is at or below 1e-15, the states are cleared.
        // The next use then starts from silence, and the paired form becomes available again.
        ch.isHeavyRunning = c.heavy > 0.0 || std::fabs(d) > 1e-15;
        if (!ch.isHeavyRunning) {
            ch.heavyHighPass.state = ch.heavyDc.state = 0.0;
            ch.heavyA.Reset();
            ch.heavyB.Reset();
        }
    }

    const double hB = l - ch.modeHighPass.Process(l);
    const double h720 = l - ch.lowPass720.Process(l);
    const double n = c.drive;
    const double z = ch.modeLowPass.Process(c.highPassShare * hB + c.blendUndriven * h720);
    // With blend 1, content well above 720 Hz sums to (1 - 1 / n) + 1 / n and gets the full drive,
    // while content well below keeps only 1 / n and comes out near unity, both before the mode
    // low-pass and the extra gain. With blend 0 only the mode's high-passed signal is driven.
    double cp = (z + c.blend * l / n) * c.totalDrive;
    clean = l * n;

    // The second test gives Fold one more pass after its amount reaches 0: that pass adds nothing
    // to the sound but resets the state to 0.
    if (c.fold > 0.0 || ch.foldState != 0.0) {
        // First-order antiderivative anti-aliasing of sin(pi u) / pi.
        constexpr double kInvPi2 = 0.10132118364233778;
        // foldGain is the inverse square root of the drive, so Fold sees half of the drive's
        // decibels: 15 of 30.
        const double j = cp * c.foldGain;
        const double p = ch.foldState;
        // The mean of the folding curve between the last input p and this one j, as a difference
        // of its antiderivative. From p = 0 to j = 0.5 it is (1 - 0) * 0.1013 / 0.5 = 0.203. When
        // the two nearly meet the quotient would be 0 / 0, so the curve is taken at their
        // midpoint.
        const double folded = std::fabs(j - p) > 1e-9
                                  ? (std::cos(std::numbers::pi * p) - std::cos(std::numbers::pi * j)) * kInvPi2 / (j - p)
                                  : std::sin(std::numbers::pi * (p + j) / 2.0) / std::numbers::pi;
        ch.foldState = c.fold > 0.0 ? j : 0.0;
        cp = (1.0 - c.fold) * cp + c.fold * folded;
    }
    driven = cp;
}

#if defined(__SSE2__)
// Has no Heavy or Fold branch, so the caller must make sure neither is active or fading out. The
// operations keep PreClip's order, including the division by the drive, because a reciprocal would
// round differently.
void ObraleEngine::PreClipPair(const double (*x)[kChunk], const Control* control, int length, bool gainsApply,
                               double (*clean)[kChunk], double (*driven)[kChunk]) noexcept
{
    using namespace lanes;
    Channel& c0 = mChannels[0];
    Channel& c1 = mChannels[1];
    SvfLanes focus = SvfLanes::Of(c0.focus, c1.focus);
    OnePoleLanes modeHighPass = OnePoleLanes::Of(c0.modeHighPass, c1.modeHighPass);
    OnePoleLanes lowPass720 = OnePoleLanes::Of(c0.lowPass720, c1.lowPass720);
    OnePoleLanes modeLowPass = OnePoleLanes::Of(c0.modeLowPass, c1.modeLowPass);
    const auto times = [](double k, __m128d v) { return _mm_mul_pd(_mm_set1_pd(k), v); };
    for (int i = 0; i < length; ++i) {
        const Control& c = control[i];
        const __m128d v = pairOf(x[0][i], x[1][i]);
        __m128d bp, lp;
        focus.Step(v, bp, lp);
        __m128d l = _mm_add_pd(_mm_add_pd(v, times(c.focusBp, bp)), times(c.focusLp, lp));
        if (gainsApply) l = times(c.preGain, l);
        const __m128d hB = _mm_sub_pd(l, modeHighPass.Step(l));
        const __m128d h720 = _mm_sub_pd(l, lowPass720.Step(l));
        const __m128d n = _mm_set1_pd(c.drive);
        const __m128d z = modeLowPass.Step(_mm_add_pd(times(c.highPassShare, hB), times(c.blendUndriven, h720)));
        storeLanes(_mm_mul_pd(_mm_add_pd(z, _mm_div_pd(times(c.blend, l), n)), _mm_set1_pd(c.totalDrive)),
                   driven[0][i], driven[1][i]);
        storeLanes(_mm_mul_pd(l, n), clean[0][i], clean[1][i]);
    }
    // The states return to the channels so the next chunk may use either form.
    focus.StoreStates(c0.focus, c1.focus);
    modeHighPass.StoreStates(c0.modeHighPass, c1.modeHighPass);
    lowPass720.StoreStates(c0.lowPass720, c1.lowPass720);
    modeLowPass.StoreStates(c0.modeLowPass, c1.modeLowPass);
}

// Runs six sections in series and in place. Coefficients are loaded once per run, so they must not
// change within it; the gains may change at each sample through voicingOf.
void ObraleEngine::ToneSpeakerRun(ToneSpeakerChain& chain, double (*y)[kChunk], int begin, int end,
                                  const SpeakerVoicing* voicings, const int* voicingOf) noexcept
{
    // The two channels as the two lanes of a register, each lane the scalar arithmetic of svfStep in its order
    // (the baseline has no fused multiply-add to round otherwise); the states stay in registers over the run.
    __m128d ic1[6], ic2[6], a1[6], a2[6], a3[6], k[6];
    for (int j = 0; j < 6; ++j) {
        ic1[j] = _mm_loadu_pd(chain.ic1[j]);
        ic2[j] = _mm_loadu_pd(chain.ic2[j]);
        a1[j] = _mm_set1_pd(chain.design[j].a1);
        a2[j] = _mm_set1_pd(chain.design[j].a2);
        a3[j] = _mm_set1_pd(chain.design[j].a3);
        k[j] = _mm_set1_pd(chain.design[j].k);
    }
    const __m128d two = _mm_set1_pd(2.0);
    for (int i = begin; i < end; ++i) {
        const SpeakerVoicing& v = voicings[voicingOf[i]];
        // _mm_set_pd takes the high lane first: channel 0 sits in the low lane, matching index 0
        // of the stored states.
        __m128d x = _mm_set_pd(y[1][i], y[0][i]);
        __m128d lp, bp, hp;
        // Reads x by reference, so each call filters what the sections before it have made of the
        // signal. The calls must stay in this order, and lp, bp and hp hold only the latest
        // section's outputs.
        const auto step = [&](int j) {
            const __m128d v3 = _mm_sub_pd(x, ic2[j]);
            bp = _mm_add_pd(_mm_mul_pd(a1[j], ic1[j]), _mm_mul_pd(a2[j], v3));
            lp = _mm_add_pd(_mm_add_pd(ic2[j], _mm_mul_pd(a2[j], ic1[j])), _mm_mul_pd(a3[j], v3));
            ic1[j] = _mm_sub_pd(_mm_mul_pd(two, bp), ic1[j]);
            ic2[j] = _mm_sub_pd(_mm_mul_pd(two, lp), ic2[j]);
            hp = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k[j], bp)), lp);
        };
        const auto gain = [](double g) { return _mm_set1_pd(g); };
        step(0);
        // Crossfades from the signal to its low-passed form; the filter still runs with toneIn at
        // 0, so its state is current when it fades in.
        x = _mm_add_pd(x, _mm_mul_pd(_mm_sub_pd(lp, x), gain(v.toneIn)));
        step(1);
        x = _mm_add_pd(x, _mm_add_pd(_mm_mul_pd(gain(v.bp90), bp), _mm_mul_pd(gain(v.lp90), lp)));
        step(2);
        x = _mm_add_pd(x, _mm_mul_pd(gain(v.bp120), bp));
        step(3);
        x = _mm_add_pd(x, _mm_mul_pd(gain(v.bp2500), bp));
        for (int j = 4; j < 6; ++j) {
            step(j);
            x = _mm_add_pd(x, _mm_add_pd(_mm_mul_pd(gain(v.sh1), hp), _mm_mul_pd(gain(v.shelfBp[j - 4]), bp)));
        }
        y[0][i] = _mm_cvtsd_f64(x);
        y[1][i] = _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
    }
    for (int j = 0; j < 6; ++j) {
        _mm_storeu_pd(chain.ic1[j], ic1[j]);
        _mm_storeu_pd(chain.ic2[j], ic2[j]);
    }
}
#else
// Scalar form for builds without SSE2, with the same section order and gains. The channels share
// nothing but coefficients and voicings, so each can finish a sample before the other starts.
void ObraleEngine::ToneSpeakerRun(ToneSpeakerChain& chain, double (*y)[kChunk], int begin, int end,
                                  const SpeakerVoicing* voicings, const int* voicingOf) noexcept
{
    const Svf* s = chain.design;
    for (int i = begin; i < end; ++i) {
        const SpeakerVoicing& v = voicings[voicingOf[i]];
        for (int c = 0; c < 2; ++c) {
            double x = y[c][i];
            auto step = [&](int j) {
                return svfStep(s[j].a1, s[j].a2, s[j].a3, s[j].k, x, chain.ic1[j][c], chain.ic2[j][c]);
            };
            x += (step(0).lp - x) * v.toneIn;
            const SvfOutputs a = step(1);
            x += v.bp90 * a.bp + v.lp90 * a.lp;
            x += v.bp120 * step(2).bp;
            x += v.bp2500 * step(3).bp;
            for (int j = 4; j < 6; ++j) {
                const SvfOutputs o = step(j);
                x += v.sh1 * o.hp + v.shelfBp[j - 4] * o.bp;
            }
            y[c][i] = x;
        }
    }
}
#endif

// One path after the stage over a chunk, both channels: the clean path against the wet by the stage mix, the
// auto-level output gain, tone, speaker, make-up and trim, on the samples that need the path (y is written
// there only). Each run of such samples after one without goes through a cleared chain.
void ObraleEngine::WetBranch(ToneSpeakerChain& chain, bool& needsClear, const bool* isNeeded,
                             const double (*clean)[kChunk], const double (*wet)[kChunk], const Control* control,
                             const SpeakerVoicing* voicings, const int* voicingOf, int length, bool gainsApply,
                             double (*y)[kChunk]) noexcept
{
    for (int i = 0; i < length; ++i) {
        if (!isNeeded[i]) continue;
        const Control& c = control[i];
        for (int ch = 0; ch < 2; ++ch) {
            y[ch][i] = clean[ch][i];
            // At stage mix 0 the wet sample is not read at all, so the output is the clean path
            // exactly.
            if (c.stageMix > 0.0) y[ch][i] = (1.0 - c.stageMix) * y[ch][i] + c.stageMix * wet[ch][i];
            if (gainsApply) y[ch][i] *= c.postGain;
        }
    }
    // Splits the chunk into runs of needed samples. If a path starts at sample 5, samples 0 to 4
    // set needsClear and the run from 5 to the end begins with a cleared chain. The flag belongs
    // to the engine, so a stop in one chunk still clears the chain in a later one.
    for (int begin = 0; begin < length;) {
        if (!isNeeded[begin]) {
            needsClear = true;
            ++begin;
            continue;
        }
        int end = begin + 1;
        while (end < length && isNeeded[end]) ++end;
        if (needsClear) {
            chain.Clear();
            needsClear = false;
        }
        ToneSpeakerRun(chain, y, begin, end, voicings, voicingOf);
        for (int i = begin; i < end; ++i)
            for (int ch = 0; ch < 2; ++ch) y[ch][i] *= control[i].outGain;
        begin = end;
    }
}

// Handles one or two channels and at most kChunk samples, the size of its local arrays. The steps
// run over the whole chunk in turn, and output is written only in the last loop, after the
// controls, Auto Level and filters have read the input; this is what makes in-place buffers work.
void ObraleEngine::ProcessChunk(const double* const* in, double* const* out, int n, int offset, int length,
                                bool gainsApply) noexcept
{
    Control control[kChunk];
    // The voicings the chunk's samples use, a new one only where it moved.
    SpeakerVoicing voicings[kChunk];
    int voicingOf[kChunk];
    int numVoicings = 0;
    double cleaned[2][kChunk], clean[2][kChunk], driven[2][kChunk], stageMix[kChunk] = {};
    bool isSteady = false;
    for (int i = 0; i < length; ++i) {
        Control& c = control[i];
        if (isSteady) {
            // Every setting and fade at rest: the first sample's values hold but for the counters and gains.
            c = control[0];
            c.isVoicingNew = false;
            StepCounters(c, in, offset + i, n, gainsApply);
        } else {
            StepControl(c, in, offset + i, n, gainsApply);
            // Tested only after the first sample: targets do not move inside a chunk, so if
            // everything is at rest there it stays so. A glide that ends in mid-chunk uses the
            // full step until the chunk is over.
            isSteady = i == 0 && IsSteady();
        }
        // Stores a voicing only when it differs, so a steady chunk has one entry shared by its 16
        // samples and a glide has up to one per sample.
        if (i == 0 || c.isVoicingNew) voicings[numVoicings++] = mCache.voicing;
        voicingOf[i] = numVoicings - 1;
        stageMix[i] = c.stageMix;
        for (int ch = 0; ch < n; ++ch) {
            const double v = in[ch][offset + i];
            // Protects the recursive filters: one NaN in their state would stay there until a
            // reset.
            cleaned[ch][i] = std::isfinite(v) ? v : 0.0;
        }
    }
    // Filter coefficients move only at a chunk's start, so the chunk's controls can all come first.
    bool isPaired = false;
#if defined(__SSE2__)
    isPaired = n == 2 && gAllowPairedChannels.load(std::memory_order_relaxed);
    // The amounts may already be 0 while a Heavy tail or a fold state is left over; the
    // per-channel form has to finish those first.
    for (const Channel& ch : mChannels) isPaired = isPaired && !ch.isHeavyRunning && ch.foldState == 0.0;
    for (int i = 0; i < length && isPaired; ++i) isPaired = control[i].heavy <= 0.0 && control[i].fold <= 0.0;
    if (isPaired) PreClipPair(cleaned, control, length, gainsApply, clean, driven);
#endif
    for (int i = 0; i < length && !isPaired; ++i)
        for (int ch = 0; ch < n; ++ch)
            PreClip(mChannels[ch], control[i], cleaned[ch][i], gainsApply, clean[ch][i], driven[ch][i]);

    SampleResult results[2][kChunk];
    PathNeeds needs[kChunk];
    for (int i = 0; i < length; ++i) needs[i] = {control[i].isFirNeeded, control[i].isIirNeeded};
    const double* dry[2] = {clean[0], clean[1]};
    const double* input[2] = {driven[0], driven[1]};
    SampleResult* res[2] = {results[0], results[1]};
    mStage.ProcessWithNeeds(n, length, needs, stageMix, dry, input, res);

    // A second channel that is not there runs on silence.
    double firWet[2][kChunk] = {}, iirWet[2][kChunk] = {}, dry81[2][kChunk] = {}, dry10[2][kChunk] = {};
    bool isFirNeeded[kChunk], isIirNeeded[kChunk];
    for (int i = 0; i < length; ++i) {
        const Control& c = control[i];
        isFirNeeded[i] = c.isFirNeeded;
        isIirNeeded[i] = c.isIirNeeded;
        for (int ch = 0; ch < n; ++ch) {
            Channel& chan = mChannels[ch];
            SampleResult& r = results[ch][i];
            if (c.crush > 0.0) {
                if (c.isNewHold) {
                    // The step size at this depth: at 8 bits q is 1/256, so 0.3 becomes 76.8
                    // steps, rounds to 77 and is held as 0.3008. Both paths are held on the same
                    // count, which keeps Crush in step across a Track fade.
                    const double q = std::exp2(-c.crushBits);
                    chan.firHold = q * roundHalfAwayFromZero(r.firWet / q);
                    chan.iirHold = q * roundHalfAwayFromZero(r.iirWet / q);
                }
                r.firWet = c.crush * chan.firHold + (1.0 - c.crush) * r.firWet;
                r.iirWet = c.crush * chan.iirHold + (1.0 - c.crush) * r.iirWet;
            }
            firWet[ch][i] = r.firWet;
            iirWet[ch][i] = r.iirWet;
            dry81[ch][i] = r.dry81;
            dry10[ch][i] = r.dry10;
        }
    }

    // Zeroed because WetBranch leaves the samples a path does not need unwritten.
    double wetFir[2][kChunk] = {}, wetIir[2][kChunk] = {};
    WetBranch(mFirChain, mFirChainNeedsClear, isFirNeeded, dry81, firWet, control, voicings, voicingOf, length,
              gainsApply, wetFir);
    WetBranch(mIirChain, mIirChainNeedsClear, isIirNeeded, dry10, iirWet, control, voicings, voicingOf, length,
              gainsApply, wetIir);

    for (int i = 0; i < length; ++i) {
        const Control& c = control[i];
        MeterReadings readings;
        for (int ch = 0; ch < n; ++ch) {
            Channel& chan = mChannels[ch];
            const SampleResult& r = results[ch][i];
            const double raw = in[ch][offset + i];
            // Both delays run on every sample, whichever path is in use, so the dry signal is
            // already filled and aligned when Track or Pedal In changes.
            const double raw81 = chan.dry81.Process(raw);
            const double raw10 = chan.dry10.Process(raw);
            const double p = mixTrackBypass(wetFir[ch][i], wetIir[ch][i], raw81, raw10, c.mix, c.track, c.bypass);
            out[ch][offset + i] = p;
            // The meter gets 0 for non-finite input, unlike the dry path, which carries the raw
            // value. Both channels go into one reading, added once per sample.
            if (mIsMetering) readings.Take(std::isfinite(raw) ? raw : 0.0, p, r.gainReductionDb, c.bypass >= 1.0);
        }
        if (mIsMetering) mMeter.Add(readings);
    }
}

// The chunk callback gets the channel count, the offset and length of a chunk and whether the Auto
// Level gains apply to it. The sample counter goes along because chunks have to line up with the
// 16-sample filter grid even when host blocks do not.
void ObraleEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    processAutoLevelBlock(mAutoLevel, mParams.autoLevel, mSampleCounter, in, out, numChannels, numFrames,
                          [&](int n, int offset, int length, bool gainsApply) {
                              ProcessChunk(in, out, n, offset, length, gainsApply);
                          });
}

}  // namespace nuvel
