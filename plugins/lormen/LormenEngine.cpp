/*
 * Levels a mono or stereo signal with a model of an optical gain cell. For each chunk, the
 * detector turns the input into an envelope shared by the channels, the cell turns that level into
 * a reduction, and the resulting gain is applied on a 2x oversampled path, a direct Track path, or
 * both during a crossfade, followed by colour, Open voicing and the dry mix. A loudness correction
 * measured on the input shifts the drive and trim targets. Prepare sets the coefficients and ends
 * in Reset; SetParams moves targets that the smoothers then follow sample by sample.
 */
#include "plugins/lormen/LormenEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/core/LogKernels.h"
#include "dsp/dynamics/FeedbackCurve.h"
#include "dsp/saturation/OversamplerDesign.h"

namespace nuvel {
namespace {

// Into [lo, hi]; not a number gives lo.
inline double clampLow(double v, double lo, double hi) noexcept { return !(v >= lo) ? lo : (v > hi ? hi : v); }

inline double curveAt(const OptoCurve& c, double overshootDb) noexcept
{
    return feedbackCurveDb(overshootDb, c.kneeDb, c.ratio);
}

}  // namespace

OptoCurve optoCurveFor(bool limitMode) noexcept
{
    return limitMode ? OptoCurve{-20.0, 10.0, 4.0} : OptoCurve{-20.0, 3.0, 12.0};
}

template <class YRelease>
double OptoCell::StepLazy(double levelDb, const OptoCurve& curve, double attackCoefficient, double xRelease,
                          YRelease yRelease) noexcept
{
    const double l = levelDb - curve.thresholdDb;
    // The reduction is a fixed blend of a quick state x and a slow state y; m is its value from
    // the previous sample.
    const double m = 0.6 * x + 0.4 * y;
    r0 = curveAt(curve, l - m);
    // Each state picks attack or release by itself against the same demand r0, so y may still rise
    // while x falls. yRelease is called only when y isn't rising, which spares its exponential.
    const double cx = r0 > x ? attackCoefficient : xRelease;
    const double cy = r0 > y ? attackCoefficient : yRelease();
    // h is what the states keep if the curve demands nothing, weight the share of a new demand
    // that arrives at once: with both coefficients 0.9, weight is 0.1.
    const double h = 0.4 * cy * y + 0.6 * cx * x;
    const double weight = 0.4 * (1.0 - cy) + 0.6 * (1.0 - cx);
    // Solve G = h + C c(L - G - T) inside [h, h + C c(L - h - T)].
    double lo = h;
    // The bracket rests on a curve that is never negative and never falls as the level rises: at h
    // the residual is then at most 0, at hi at least 0.
    double hi = h + weight * curveAt(curve, l - h);
    double g = std::clamp(m, lo, hi);
    for (int step = 0; step < 12; ++step) {
        const double j = g - h - weight * curveAt(curve, l - g);
        if (std::fabs(j) < 1e-11) break;
        if (j > 0.0)
            hi = g;
        else
            lo = g;
        // Newton step; with a rising curve the divisor is at least 1. A step that leaves the
        // bracket, or isn't a number, is replaced by the bracket's midpoint.
        g -= j / (1.0 + weight * feedbackCurveSlope(l - g, curve.kneeDb, curve.ratio));
        if (!(g > lo && g < hi)) g = 0.5 * (lo + hi);
    }
    const double v = curveAt(curve, l - g);
    x = std::clamp(cx * x + (1.0 - cx) * v, 0.0, 40.0);
    y = std::clamp(cy * y + (1.0 - cy) * v, 0.0, 40.0);
    return 0.6 * x + 0.4 * y;
}

double OptoCell::Step(double levelDb, const OptoCurve& curve, double attackCoefficient, double xRelease,
                      double yRelease) noexcept
{
    return StepLazy(levelDb, curve, attackCoefficient, xRelease, [yRelease] { return yRelease; });
}

// Scales the attack time by the level over the threshold: 1.5 at or below it, 1.25 at 3 dB, 1 from
// 6 to 20 dB, 0.667 at 30 dB and 0.5 from 40 dB up.
double optoAttackFactor(double levelDb, const OptoCurve& curve, const OptoCell& cell, bool fastCatch) noexcept
{
    const double d = levelDb - curve.thresholdDb;
    double g = 1.0;
    if (d < 6.0)
        g = 1.0 + 0.5 * std::min((6.0 - d) / 6.0, 1.0);
    else if (d > 20.0)
        g = std::max(0.5, 1.0 / (1.0 + (d - 20.0) / 20.0));
    if (fastCatch) {
        const double m = 0.6 * cell.x + 0.4 * cell.y;
        // The jump is the rise the curve asks for beyond the present reduction, so the cell must
        // not have been stepped yet. At 15.1 dB the factor is at most 1 / (1 + 9.6 / 9.6) = 0.5.
        const double jump = curveAt(curve, d - m) - m;
        if (jump > 5.5) g = std::min(g, std::max(0.087, 1.0 / (1.0 + (jump - 5.5) / 9.6)));
    }
    return g;
}

LormenEngine::LormenEngine()
{
    // Targets come before Prepare, whose Reset snaps the smoothers onto them, so a new engine
    // starts at 48 kHz without a ramp.
    SetParams(LormenSettings{});
    Prepare(48000.0, 0);
}

void LormenEngine::UpdateTargets() noexcept
{
    const double a = mSettings.autoLevel ? mCorrectionDb : 0.0;
    // Peak reduction 0, 50 and 100 give a drive of -30, 0 and +30 dB. The correction goes into
    // drive and trim together, so that the detector and the colour meet the signal at the same
    // shifted level.
    mDrive.SetTarget(0.6 * mSettings.peakReduction - 30.0 - a);
    mTrim.SetTarget(a == 0.0 ? 1.0 : std::pow(10.0, -a / 20.0));
}

void LormenEngine::SetParams(const LormenSettings& raw) noexcept
{
    LormenSettings s = raw;
    s.peakReduction = clampLow(s.peakReduction, 0.0, 100.0);
    s.gainDb = clampLow(s.gainDb, -20.0, 30.0);
    s.emphasisDb = clampLow(s.emphasisDb, -6.0, 6.0);
    s.mix = clampLow(s.mix, 0.0, 1.0);
    if (s.scHpf < 0 || s.scHpf > 2) s.scHpf = 0;
    const bool isNewSidechain = s.scHpf != mSettings.scHpf;
    mSettings = s;
    UpdateTargets();
    mEmphasis.SetTarget(std::pow(10.0, s.emphasisDb / 20.0));
    mMakeup.SetTarget(std::pow(10.0, s.gainDb / 20.0));
    mMix.SetTarget(s.mix);
    mOpen.SetTarget(s.openVoicing ? 1.0 : 0.0);
    mTrack.SetTarget(s.track ? 1.0 : 0.0);
    mCurve = optoCurveFor(s.limitMode);
    if (isNewSidechain) DesignSideChainFilter(s.scHpf, true);
}

void LormenEngine::DesignSideChainFilter(int choice, bool crossfade) noexcept
{
    for (Channel& ch : mChannels) ch.detector.sidechain.Design(sidechainCornerHz(choice), mSampleRate, crossfade);
}

void LormenEngine::Prepare(double sampleRate, int /*maxFrames: the engine works in chunks of 32*/) noexcept
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double fs = mSampleRate;
    for (Smoother* s : {&mDrive, &mEmphasis, &mMakeup, &mMix, &mOpen, &mTrim}) s->SetTime(0.02, fs);
    mTrack.SetTime(PathSwitch::kDefaultTimeSeconds, fs);
    mEmphasisCoefficient = std::exp(-2.0 * std::numbers::pi * 2000.0 / fs);
    mDcCoefficient = std::exp(-2.0 * std::numbers::pi * 5.0 / fs);
    mXRelease = std::exp(-1.0 / (0.033 * fs));
    mXReleaseFast = std::exp(-1.0 / (0.0132 * fs));
    mMemoryCharge = std::exp(-1.0 / (2.0 * fs));
    mMemoryDischarge = std::exp(-1.0 / (4.0 * fs));
    mMemoryIdle = std::exp(-1.0 / (8.0 * fs));
    // The factor itself is at least 0.087, so -1 makes ComputeGain work out the attack afresh for
    // the new rate.
    mAttackFactorUsed = -1.0;
    DesignSideChainFilter(mSettings.scHpf, false);
    for (Channel& ch : mChannels) {
        designPolyphaseIirHalfband(400.0 / fs, AllpassNetwork::kSections, ch.detector.network.coefficients);
        ch.detector.network.Reset();
        ch.openOversampled.Prepare(fs);
        ch.openTrack.Prepare(fs);
    }
    // The colour stage sees two samples per input sample; the Open voicing comes after the way
    // back down and so keeps the plain rate.
    mColourOversampled.Prepare(2.0 * fs);
    mColourTrack.Prepare(fs);
    mLoudness.Prepare(fs);
    mMeters.Prepare(fs);
    Reset();
}

void LormenEngine::ClearOpen() noexcept
{
    for (Channel& ch : mChannels) {
        ch.openOversampled.Clear();
        ch.openTrack.Clear();
    }
}

void LormenEngine::Reset() noexcept
{
    // The correction must be current before the targets, and the targets before the snap, or the
    // smoothers would start on the old drive and trim.
    mLoudness.Reset();
    mCorrectionDb = mLoudness.smoothedDb;
    UpdateTargets();
    for (Smoother* s : {&mDrive, &mEmphasis, &mMakeup, &mMix, &mOpen, &mTrim}) s->SnapToTarget();
    for (Channel& ch : mChannels) {
        Detector& d = ch.detector;
        d.sidechain.Reset();
        d.emphasisState = d.dcInput = d.dcOutput = 0.0;
        d.network.Reset();
        ch.fir.Clear();
        ch.dry.Clear();
    }
    mCell.Clear();
    mColourOversampled.Clear();
    mColourTrack.Clear();
    mGainRing.Clear();
    // Done after Clear, so that the delayed gain starts at unity until the first computed gains
    // come through.
    std::fill(std::begin(mGainRing.slots), std::end(mGainRing.slots), 1.0);
    mPreviousLateGain = 1.0;
    mIsOversampledIdle = mIsTrackPathIdle = false;
    ClearOpen();
    mIsOpenActive = false;
    mTrack.SnapTo(mSettings.track ? 1.0 : 0.0);
}

void LormenEngine::SoftReset() noexcept
{
    for (Smoother* s : {&mDrive, &mEmphasis, &mMakeup, &mMix, &mOpen, &mTrim}) s->SnapToTarget();
    mTrack.SnapToTarget();
    for (Channel& ch : mChannels) ch.detector.sidechain.EndCrossfade();
}

double LormenEngine::Detect(const double* samples, int numChannels, double emphasisGain) noexcept
{
    double envelope = 0.0;
    for (int c = 0; c < numChannels; ++c) {
        Detector& d = mChannels[c].detector;
        double e = d.sidechain.Process(samples[c]);
        // A first-order shelf above 2 kHz.
        d.emphasisState = e + (d.emphasisState - e) * mEmphasisCoefficient;
        e = d.emphasisState + (e - d.emphasisState) * emphasisGain;
        const double u = e - d.dcInput + mDcCoefficient * d.dcOutput;
        d.dcInput = e;
        d.dcOutput = u;
        const QuadraturePair q = d.network.Process(u);
        // The two outputs are in quadrature, so a steady sine gives a steady magnitude without
        // ripple. The louder channel decides, which gives both the same gain and holds the stereo
        // image.
        envelope = std::max(envelope, std::sqrt(q.a * q.a + q.b * q.b));
    }
    return envelope;
}

double LormenEngine::ComputeGain(double levelDb, bool fastCatch, const OptoCurve& curve) noexcept
{
    // The attack's factor rests on one value over long stretches (below the knee, in the middle of the range).
    const double factor = optoAttackFactor(levelDb, curve, mCell, fastCatch);
    if (factor != mAttackFactorUsed) {
        const double a = std::exp(-1.0 / (0.01 * factor * mSampleRate));
        // Adapts the coefficient to the feedback loop: where both states attack on a curve slope
        // of 2, c = 3a / (2a + 1) makes the loop itself settle with a. For a = 0.9, c is 2.7 / 2.8
        // = 0.964.
        mAttack = 3.0 * a / (2.0 * a + 1.0);
        mAttackFactorUsed = factor;
    }
    // The slow state's release is needed only while that state falls, and moves only with the memory.
    const auto yRelease = [this] {
        if (mCell.p != mYReleaseMemory || mSampleRate != mYReleaseRate) {
            mYReleaseMemory = mCell.p;
            mYReleaseRate = mSampleRate;
            // The release is 0.5 s with an empty memory and 5 s with a full one. The rate is part
            // of the key, since the same memory gives another coefficient at another rate.
            mYRelease = std::exp(-1.0 / ((0.5 + 4.5 * mCell.p) * mSampleRate));
        }
        return mYRelease;
    };
    const double reduction =
        mCell.StepLazy(levelDb, curve, mAttack, fastCatch ? mXReleaseFast : mXRelease, yRelease);
    // The memory charges while the cell holds and fades once it lets go.
    if (mCell.r0 > 1.0) {
        // A demand of 6 dB aims the memory at 0.5, 12 dB or more at 1. With the demand at 1 dB or
        // less but the reduction still 0.5 dB or more, the memory is held.
        const double t = std::min(mCell.r0 / 12.0, 1.0);
        mCell.p = t + (mCell.p - t) * (t > mCell.p ? mMemoryCharge : mMemoryDischarge);
    } else if (reduction < 0.5) {
        mCell.p *= mMemoryIdle;
    }
    return reduction;
}

double LormenEngine::DetectAndComputeGain(const double* samples, int numChannels, double driveDb,
                                          double emphasisGain, bool fastCatch, const OptoCurve& curve) noexcept
{
    const double envelope = Detect(samples, numChannels, emphasisGain);
    // The floor matches 20 log10(1e-12) = -240, so the level has no step there, and silence never
    // reaches the logarithm.
    const double levelDb = (envelope > 1e-12 ? 20.0 * std::log10(envelope) : -240.0) + driveDb;
    return ComputeGain(levelDb, fastCatch, curve);
}

double LormenEngine::Colour(CircuitColour& stage, int channel, double x, const Control& c) noexcept
{
    if (c.trim == 1.0) return stage.Process(channel, x, c.colourFactor);
    return stage.Process(channel, x * c.trim, c.colourFactor) * c.inverseTrim;
}

void LormenEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    if (numFrames <= 0) return;
    DenormalGuard guard;
    const int c = std::min(numChannels, 2);
    if (c > 0)
        for (int offset = 0; offset < numFrames; offset += kChunk)
            ProcessChunk(in, out, c, offset, std::min(kChunk, numFrames - offset));
    // Channels past the second are copied unprocessed, unless input and output are the same
    // buffer.
    for (int ch = 2; ch < numChannels; ++ch)
        if (in[ch] != out[ch]) std::memcpy(out[ch], in[ch], sizeof(double) * static_cast<size_t>(numFrames));
}

// The control part for every sample of the chunk, then each path over the chunk where a sample needs it, then
// the output mix and the meters per sample.
void LormenEngine::ProcessChunk(const double* const* in, double* const* out, int c, int offset, int n) noexcept
{
    Control control[kChunk];
    double x[2][kChunk], inPeak[kChunk], level[kChunk] = {}, drive[kChunk], makeupGain[kChunk];
    bool needsOversampled = false, needsTrack = false;
    for (int i = 0; i < n; ++i) {
        Control& k = control[i];
        // Tested for each sample, before its push, so a new correction takes effect at the same
        // sample however the host splits its blocks. It is noted with auto level off too, ready
        // for SetParams to use when that is switched on.
        if (mLoudness.gainTick == 0 && mLoudness.smoothedDb != mCorrectionDb) {
            mCorrectionDb = mLoudness.smoothedDb;
            if (mSettings.autoLevel) UpdateTargets();
        }
        double frame[2] = {0.0, 0.0};
        inPeak[i] = 0.0;
        for (int ch = 0; ch < c; ++ch) {
            const double v = in[ch][offset + i];
            // A sample that isn't finite would stay in the recursive filters, so it enters as 0.
            frame[ch] = x[ch][i] = std::isfinite(v) ? v : 0.0;
            inPeak[i] = std::max(inPeak[i], frame[ch] * frame[ch]);
        }
        mLoudness.Push(frame, c);
        const double driveDb = mDrive.Step();
        const double emphasis = mEmphasis.Step();
        const double makeup = mMakeup.Step();
        k.mix = mMix.Step();
        k.track = mTrack.Step().b;
        k.open = mOpen.Step();
        k.trim = mTrim.Step();
        k.colourFactor = k.open == 0.0 ? 1.0 : 1.0 - 0.72 * k.open;
        k.inverseTrim = k.trim == 1.0 ? 1.0 : 1.0 / k.trim;
        level[i] = Detect(frame, c, emphasis);
        drive[i] = driveDb;
        makeupGain[i] = makeup;
    }
    // The detector hears only the input, so the chunk's levels are taken in dB in one pass; the cell runs on them,
    // and its reductions become gains in one pass, 10^(-r / 20) as e^(-r ln 10 / 20).
    levelDbArrayPointwise(level, level, n, 20.0, 1e-12, -240.0);
    for (int i = 0; i < n; ++i) {
        control[i].reductionDb = ComputeGain(level[i] + drive[i], mSettings.fastCatch, mCurve);
        level[i] = control[i].reductionDb;
    }
    expArrayScaledPointwise(level, level, n, -std::numbers::ln10 / 20.0);
    for (int i = 0; i < n; ++i) {
        Control& k = control[i];
        k.gain = makeupGain[i] * level[i];
        // The oversampled path uses the delayed gain, the Track path k.gain itself, as its audio
        // isn't delayed.
        k.lateGain = mGainRing.Process(k.gain);
        // The first of each 2x pair lies halfway between two gains: 1.0 followed by 0.8 gives 0.9,
        // then 0.8.
        k.halfStepGain = 0.5 * (k.lateGain + mPreviousLateGain);
        mPreviousLateGain = k.lateGain;
        needsOversampled = needsOversampled || k.track < 1.0;
        needsTrack = needsTrack || k.track > 0.0;
    }

    double over[2][kChunk], trackOut[2][kChunk];
    if (needsOversampled) {
        // A path that sat idle still holds audio from when it last ran; clearing it keeps that out
        // of the crossfade.
        if (mIsOversampledIdle) {
            for (Channel& ch : mChannels) {
                ch.fir.Clear();
                ch.openOversampled.Clear();
            }
            mColourOversampled.Clear();
            mIsOversampledIdle = false;
        }
        double first[kChunk], second[kChunk];
        if (c == 2) {
            // Each channel's 2x samples in time order (the first of each pair, then the second), trimmed as
            // Colour trims them, so that both channels' colour runs side by side.
            double sequence[2][2 * kChunk], coloured[2][2 * kChunk], factor[2 * kChunk];
            for (int ch = 0; ch < 2; ++ch) {
                mChannels[ch].fir.Up(x[ch], n, first, second);
                for (int i = 0; i < n; ++i) {
                    const Control& k = control[i];
                    sequence[ch][2 * i] = first[i] * k.halfStepGain;
                    sequence[ch][2 * i + 1] = second[i] * k.lateGain;
                    if (k.trim != 1.0) {
                        sequence[ch][2 * i] *= k.trim;
                        sequence[ch][2 * i + 1] *= k.trim;
                    }
                }
            }
            for (int i = 0; i < n; ++i) factor[2 * i] = factor[2 * i + 1] = control[i].colourFactor;
            mColourOversampled.ProcessBoth(2 * n, sequence[0], sequence[1], factor, coloured[0], coloured[1]);
            for (int ch = 0; ch < 2; ++ch) {
                for (int i = 0; i < n; ++i) {
                    const Control& k = control[i];
                    first[i] = coloured[ch][2 * i];
                    second[i] = coloured[ch][2 * i + 1];
                    if (k.trim != 1.0) {
                        first[i] *= k.inverseTrim;
                        second[i] *= k.inverseTrim;
                    }
                }
                mChannels[ch].fir.Down(first, second, n, over[ch], true);
            }
        } else {
            mChannels[0].fir.Up(x[0], n, first, second);
            for (int i = 0; i < n; ++i) {
                first[i] = Colour(mColourOversampled, 0, first[i] * control[i].halfStepGain, control[i]);
                second[i] = Colour(mColourOversampled, 0, second[i] * control[i].lateGain, control[i]);
            }
            mChannels[0].fir.Down(first, second, n, over[0], true);
        }
    } else {
        mIsOversampledIdle = true;
    }
    if (needsTrack) {
        if (mIsTrackPathIdle) {
            for (Channel& ch : mChannels) ch.openTrack.Clear();
            mColourTrack.Clear();
            mIsTrackPathIdle = false;
        }
        for (int ch = 0; ch < c; ++ch)
            for (int i = 0; i < n; ++i) {
                const Control& k = control[i];
                // trackOut stays unset for these samples; the mix below reads it under the same
                // condition.
                if (!(k.track > 0.0)) continue;
                double y = Colour(mColourTrack, ch, x[ch][i] * k.gain, k);
                if (k.open > 0.0) y = mChannels[ch].openTrack.Process(y, k.open);
                trackOut[ch][i] = y;
            }
    } else {
        mIsTrackPathIdle = true;
    }

    for (int i = 0; i < n; ++i) {
        const Control& k = control[i];
        if (k.open > 0.0) {
            mIsOpenActive = true;
        } else if (mIsOpenActive) {
            // The Open filters stop when open returns to 0, so they are emptied once for the next
            // fade-in.
            ClearOpen();
            mIsOpenActive = false;
        }
        double outPeak = 0.0;
        for (int ch = 0; ch < c; ++ch) {
            Channel& state = mChannels[ch];
            // Stepped even when Track alone is heard, so that the delayed dry signal is ready when
            // the oversampled path returns.
            const double dry = state.dry.Process(x[ch][i]);
            double m = 0.0, l1 = 0.0;
            if (k.track < 1.0) {
                double result = over[ch][i];
                if (k.open > 0.0) result = state.openOversampled.Process(result, k.open);
                m = k.mix * result + (1.0 - k.mix) * dry;
            }
            // The dry part here is the undelayed input, in step with the Track path.
            if (k.track > 0.0) l1 = k.mix * trackOut[ch][i] + (1.0 - k.mix) * x[ch][i];
            // At either end one path passes through alone, as the other may not have been computed
            // for this chunk.
            const double y = k.track <= 0.0 ? m : (k.track >= 1.0 ? l1 : k.track * l1 + (1.0 - k.track) * m);
            out[ch][offset + i] = y;
            outPeak = std::max(outPeak, y * y);
        }
        // Both peaks go in as squares, the reduction in dB and without the makeup gain.
        mMeters.Push(k.reductionDb, inPeak[i], outPeak);
    }
}

}  // namespace nuvel
