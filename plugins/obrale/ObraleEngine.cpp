#include "plugins/obrale/ObraleEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/Rounding.h"
#include "dsp/saturation/SaturationOutput.h"
#include "plugins/obrale/ObraleModes.h"

namespace nuvel {

namespace {

constexpr double kSnap = 1e-9;
constexpr double kSqrt2 = std::numbers::sqrt2;
constexpr double kButterworthK1 = 1.8477590650225735;  // 2 sin(3 pi / 8)
constexpr double kButterworthK2 = 0.7653668647301796;  // 2 sin(pi / 8)

// Focus fades in between 20 Hz (off) and 25 Hz; the tone low-pass fades out between 10 and 12 kHz. In log2 Hz,
// as the smoothers carry them: ln(f / 20) / ln 1.25 = (log2 f - log2 20) / (log2 25 - log2 20).
const double kLog2FocusOff = std::log2(20.0);
const double kLog2FocusOn = std::log2(25.0);
const double kLog2ToneIn = std::log2(10000.0);
const double kLog2ToneOpen = std::log2(12000.0);

double dbToGain(double db) noexcept { return std::pow(10.0, db / 20.0); }

}  // namespace

ObraleEngine::ObraleEngine()
{
    for (int i = 0; i < 16; ++i) {
        AllSmoothers(i)->coefficient = 0.0;
        AllSmoothers(i)->snap = kSnap;
    }
    mTrackFade.step = mBypassFade.step = 1.0 / 1440.0;
    SetParams(PedalParams{});
    Prepare(48000.0, 0);
}

Smoother* ObraleEngine::AllSmoothers(int i) noexcept
{
    Smoother* all[16] = {&mGain,  &mFocus,        &mTone,         &mSpeaker, &mMix,  &mOutput, &mMakeup,  &mBlend,
                         &mModeLowPass, &mModeHighPass, &mExtra, &mFold, &mCrush, &mHeavy, &mAutoLevel.pre, &mAutoLevel.post};
    return all[i];
}

void ObraleEngine::Prepare(double sampleRate, int) noexcept
{
    mSampleRate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    const double fs = mSampleRate;
    struct Timing {
        Smoother* smoother;
        double seconds;
    };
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

    const double heavyHz = std::min(7000.0, 0.16 * fs);
    const double chainHz[5] = {90.0, 120.0, 2500.0, 4500.0, 4500.0};
    const double chainK[5] = {kSqrt2, 2.0 / 3.0, 5.0 / 6.0, kButterworthK2, kButterworthK1};
    for (Channel& ch : mChannels) {
        ch.heavyHighPass.coefficient = onePoleCoefficient(1000.0, fs);
        ch.heavyA.SetGk(svfGain(heavyHz, fs), kButterworthK1);
        ch.heavyB.SetGk(svfGain(heavyHz, fs), kButterworthK2);
        ch.heavyDc.coefficient = onePoleCoefficient(20.0, fs);
        for (ToneSpeakerChain* chain : {&ch.firChain, &ch.iirChain})
            for (int s = 0; s < 5; ++s) chain->sections[s + 1].SetGk(svfGain(chainHz[s], fs), chainK[s]);
    }

    mIsApplied = false;
    SetParams(mParams);
    Reset();
}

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
    if (!mIsApplied || makeupInputsChanged) {
        mMakeup.SetTarget(AutoGainDb(p, mSampleRate));
        mIsApplied = true;
    }
    mTrackFade.SetTarget(p.track ? 1.0 : 0.0);
    mBypassFade.SetTarget(p.pedalIn ? 0.0 : 1.0);
    mParams = p;
}

void ObraleEngine::ClearChannels() noexcept
{
    for (Channel& ch : mChannels) {
        for (Svf* s : {&ch.focus, &ch.heavyA, &ch.heavyB}) s->Reset();
        for (OnePole* o : {&ch.modeHighPass, &ch.lowPass720, &ch.modeLowPass, &ch.heavyHighPass, &ch.heavyDc})
            o->state = 0.0;
        ch.isHeavyRunning = false;
        ch.foldState = 0.0;
        ch.firChain.Clear();
        ch.iirChain.Clear();
        ch.firChainNeedsClear = ch.iirChainNeedsClear = false;
        ch.dry81.Clear();
        ch.dry10.Clear();
        ch.firHold = ch.iirHold = 0.0;
    }
}

void ObraleEngine::Reset() noexcept
{
    mLoudness.Reset();
    mAutoLevel.AimAtUnity();
    SnapAll();
    mStage.Reset();
    ClearChannels();
    mTrackFade.SnapTo(mParams.track ? 1.0 : 0.0);
    mBypassFade.SnapTo(mParams.pedalIn ? 0.0 : 1.0);
    mCrushCounter = 0;
    mSampleCounter = 0;
    mAreFiltersDirty = true;
    UpdateFilters();
}

void ObraleEngine::SnapAll() noexcept
{
    for (int i = 0; i < 16; ++i) AllSmoothers(i)->SnapToTarget();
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
        ch.firChain.sections[0].SetGk(toneG, 1.0);
        ch.iirChain.sections[0].SetGk(toneG, 1.0);
        ch.modeHighPass.coefficient = highPass;
        ch.modeLowPass.coefficient = lowPass;
    }
    mAreFiltersDirty = false;
}

void ObraleEngine::StepControl(Control& c, const double* const* in, int frame, int n, bool gainsApply) noexcept
{
    // Filters: retuned on 16-sample boundaries while a corner glides.
    mFocus.Step();
    mTone.Step();
    mModeLowPass.Step();
    mModeHighPass.Step();
    if (!mFocus.IsSettled() || !mTone.IsSettled() || !mModeLowPass.IsSettled() || !mModeHighPass.IsSettled())
        mAreFiltersDirty = true;
    if (mSampleCounter % kChunk == 0 && mAreFiltersDirty) UpdateFilters();
    ++mSampleCounter;

    Caches& k = mCache;
    const double g = mGain.Step();
    c.stageMix = std::clamp(g / 6.0, 0.0, 1.0);
    const double e = mExtra.Step();
    if (!k.isValid || g != k.gainDb || e != k.extraDb) {
        k.gainDb = g;
        k.extraDb = e;
        k.drive = dbToGain(g);
        k.totalDrive = k.drive * dbToGain(e);
        // 10^(-g / 40), from the drive by a square root rather than a power of its own.
        k.foldGain = 1.0 / std::sqrt(k.drive);
        const double amount = std::clamp(g / 60.0, 0.0, 1.0);
        k.crushBits = 12.0 - 8.0 * amount;
        k.crushPeriod = static_cast<int>(std::floor(7.0 * amount + 1e-9)) + 1;
    }
    c.drive = k.drive;
    c.totalDrive = k.totalDrive;
    c.foldGain = k.foldGain;
    c.crushBits = k.crushBits;

    c.blend = mBlend.Step();
    if (!k.isValid || mFocus.current != k.focus) {
        // Compared in the smoother's log domain, so that the end settings (20 Hz off) hold exactly.
        k.focus = mFocus.current;
        k.focusBlend = k.focus <= kLog2FocusOff ? 1.0
                       : k.focus >= kLog2FocusOn ? 0.0
                                                 : 1.0 - (k.focus - kLog2FocusOff) / (kLog2FocusOn - kLog2FocusOff);
        k.focusBlendRoot = std::sqrt(k.focusBlend);
    }
    c.focusBlend = k.focusBlend;
    c.focusBlendRoot = k.focusBlendRoot;

    const double w = mSpeaker.Step();
    if (!k.isValid || mTone.current != k.tone) {
        // In the log domain as well: 12000 Hz is open exactly.
        k.tone = mTone.current;
        k.voicing.toneOpen = k.tone <= kLog2ToneIn ? 0.0
                             : k.tone >= kLog2ToneOpen ? 1.0
                                                       : (k.tone - kLog2ToneIn) / (kLog2ToneOpen - kLog2ToneIn);
    }
    if (!k.isValid || w != k.speaker) {
        k.speaker = w;
        SpeakerVoicing& v = k.voicing;
        v.t90 = (1.0 - w) * (1.0 - w);
        // 10^(3w / 20) and 10^(4w / 20) from one power.
        const double unit = dbToGain(w);
        v.g120 = unit * unit * unit;
        v.g2500 = (unit * unit) * (unit * unit);
        const double cube = (1.0 - w) * (1.0 - w) * (1.0 - w);
        if (cube < 1.0) {
            const double shelf = cube > 0.0 ? std::sqrt(std::sqrt(cube)) : 0.0;
            v.sh1 = shelf * shelf - 1.0;
            v.sh2 = shelf - 1.0;
        } else {
            v.sh1 = v.sh2 = 0.0;
        }
    }
    c.voicing = k.voicing;

    c.mix = mMix.Step();
    const double makeup = mMakeup.Step();
    if (!k.isValid || makeup != k.makeupDb) {
        k.makeupDb = makeup;
        k.makeupGain = dbToGain(makeup);
    }
    k.isValid = true;
    c.outGain = k.makeupGain * mOutput.Step();

    c.fold = mFold.Step();
    c.crush = mCrush.Step();
    c.heavy = 10.0 * mHeavy.Step();

    c.isNewHold = mCrushCounter == 0;
    mCrushCounter = (mCrushCounter + 1) % k.crushPeriod;

    mTrackFade.Advance();
    mBypassFade.Advance();
    c.track = mTrackFade.Weight();
    c.bypass = mBypassFade.Weight();
    c.isFirNeeded = c.track < 1.0;
    c.isIirNeeded = c.track > 0.0;

    if (mParams.autoLevel) mAutoLevel.Follow(mLoudness, in, frame, n);
    if (gainsApply) {
        c.preGain = mAutoLevel.pre.Step();
        c.postGain = mAutoLevel.post.Step();
    } else {
        c.preGain = c.postGain = 1.0;
    }
}

void ObraleEngine::PreClip(Channel& ch, const Control& c, double x, bool gainsApply, double& clean,
                           double& driven) noexcept
{
    const SvfOutputs focus = ch.focus.Process(x);
    double l = x + (c.focusBlendRoot - 1.0) * kSqrt2 * focus.bp + (c.focusBlend - 1.0) * focus.lp;
    if (gainsApply) l *= c.preGain;

    if (c.heavy > 0.0 || ch.isHeavyRunning) {
        const double h = l - ch.heavyHighPass.Process(l);
        const double b = ch.heavyB.Process(ch.heavyA.Process(h).lp).lp;
        const double q = c.heavy * b * b;
        const double s = q / (1.0 + 2.0 * q);
        const double d = s - ch.heavyDc.Process(s);
        l += d;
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
    const double z = ch.modeLowPass.Process((1.0 - c.blend) * hB + c.blend * (1.0 - 1.0 / n) * h720);
    double cp = (z + c.blend * l / n) * c.totalDrive;
    clean = l * n;

    if (c.fold > 0.0 || ch.foldState != 0.0) {
        // First-order antiderivative anti-aliasing of sin(pi u) / pi.
        constexpr double kInvPi2 = 0.10132118364233778;
        const double j = cp * c.foldGain;
        const double p = ch.foldState;
        const double folded = std::fabs(j - p) > 1e-9
                                  ? (std::cos(std::numbers::pi * p) - std::cos(std::numbers::pi * j)) * kInvPi2 / (j - p)
                                  : std::sin(std::numbers::pi * (p + j) / 2.0) / std::numbers::pi;
        ch.foldState = c.fold > 0.0 ? j : 0.0;
        cp = (1.0 - c.fold) * cp + c.fold * folded;
    }
    driven = cp;
}

double ObraleEngine::ToneSpeaker(ToneSpeakerChain& chain, double x, const SpeakerVoicing& v) noexcept
{
    Svf* s = chain.sections;
    x += (s[0].Process(x).lp - x) * (1.0 - v.toneOpen);
    const SvfOutputs a = s[1].Process(x);
    x += (std::sqrt(v.t90) - 1.0) * s[1].k * a.bp + (v.t90 - 1.0) * a.lp;
    x += (v.g120 - 1.0) * s[2].k * s[2].Process(x).bp;
    x += (v.g2500 - 1.0) * s[3].k * s[3].Process(x).bp;
    for (int i = 4; i < 6; ++i) {
        const SvfOutputs o = s[i].Process(x);
        const double hp = x - s[i].k * o.bp - o.lp;
        x += v.sh1 * hp + v.sh2 * s[i].k * o.bp;
    }
    return x;
}

// One path after the stage: the clean path against the wet by the stage mix, the auto-level output gain, tone,
// speaker, make-up and trim. A chain that stopped is cleared before it runs again.
double ObraleEngine::WetBranch(ToneSpeakerChain& chain, bool& needsClear, double clean, double wet, const Control& c,
                               bool gainsApply) noexcept
{
    if (needsClear) {
        chain.Clear();
        needsClear = false;
    }
    double y = clean;
    if (c.stageMix > 0.0) y = (1.0 - c.stageMix) * y + c.stageMix * wet;
    if (gainsApply) y *= c.postGain;
    return ToneSpeaker(chain, y, c.voicing) * c.outGain;
}

void ObraleEngine::ProcessChunk(const double* const* in, double* const* out, int n, int offset, int length,
                                bool gainsApply) noexcept
{
    Control control[kChunk];
    double clean[2][kChunk], driven[2][kChunk], stageMix[kChunk] = {};
    for (int i = 0; i < length; ++i) {
        Control& c = control[i];
        StepControl(c, in, offset + i, n, gainsApply);
        stageMix[i] = c.stageMix;
        for (int ch = 0; ch < n; ++ch) {
            const double v = in[ch][offset + i];
            PreClip(mChannels[ch], c, std::isfinite(v) ? v : 0.0, gainsApply, clean[ch][i], driven[ch][i]);
        }
    }

    SampleResult results[2][kChunk];
    PathNeeds needs[kChunk];
    for (int i = 0; i < length; ++i) needs[i] = {control[i].isFirNeeded, control[i].isIirNeeded};
    const double* dry[2] = {clean[0], clean[1]};
    const double* input[2] = {driven[0], driven[1]};
    SampleResult* res[2] = {results[0], results[1]};
    mStage.ProcessWithNeeds(n, length, needs, stageMix, dry, input, res);

    for (int i = 0; i < length; ++i) {
        const Control& c = control[i];
        MeterReadings readings;
        for (int ch = 0; ch < n; ++ch) {
            Channel& chan = mChannels[ch];
            SampleResult& r = results[ch][i];
            if (c.crush > 0.0) {
                if (c.isNewHold) {
                    const double q = std::exp2(-c.crushBits);
                    chan.firHold = q * roundHalfAwayFromZero(r.firWet / q);
                    chan.iirHold = q * roundHalfAwayFromZero(r.iirWet / q);
                }
                r.firWet = c.crush * chan.firHold + (1.0 - c.crush) * r.firWet;
                r.iirWet = c.crush * chan.iirHold + (1.0 - c.crush) * r.iirWet;
            }

            double wetFir = 0.0, wetIir = 0.0;
            if (c.isFirNeeded)
                wetFir = WetBranch(chan.firChain, chan.firChainNeedsClear, r.dry81, r.firWet, c, gainsApply);
            else
                chan.firChainNeedsClear = true;
            if (c.isIirNeeded)
                wetIir = WetBranch(chan.iirChain, chan.iirChainNeedsClear, r.dry10, r.iirWet, c, gainsApply);
            else
                chan.iirChainNeedsClear = true;

            const double raw = in[ch][offset + i];
            const double raw81 = chan.dry81.Process(raw);
            const double raw10 = chan.dry10.Process(raw);
            const double p = mixTrackBypass(wetFir, wetIir, raw81, raw10, c.mix, c.track, c.bypass);
            out[ch][offset + i] = p;
            if (mIsMetering) readings.Take(std::isfinite(raw) ? raw : 0.0, p, r.gainReductionDb, c.bypass >= 1.0);
        }
        if (mIsMetering) mMeter.Add(readings);
    }
}

void ObraleEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    processAutoLevelBlock(mAutoLevel, mParams.autoLevel, mSampleCounter, in, out, numChannels, numFrames,
                          [&](int n, int offset, int length, bool gainsApply) {
                              ProcessChunk(in, out, n, offset, length, gainsApply);
                          });
}

}  // namespace nuvel
