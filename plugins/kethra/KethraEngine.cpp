/*
 * Drives the input into a clipper stage and an optional limiter, with an FIR path, a shorter IIR
 * path for Track and a plain sample clip that can replace either. Settings become targets;
 * per-frame smoothers and ramps move towards them, so switches crossfade. Process cuts the host
 * block into sub-blocks, and each one steps the controls, runs the stage, forms the paths, runs
 * the limiter and then mixes and meters the outputs. Auto Level feeds a loudness correction back
 * into the ceiling between sub-blocks. Prepare ends in Reset, which puts every control at its
 * target.
 */
#include "plugins/kethra/KethraEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/Rounding.h"
#include "dsp/saturation/SaturationOutput.h"

namespace nuvel {

namespace {

// The limiter aims 0.25 dB under the ceiling. The ideal band-limited peak of its output then stays at -0.25 dB
// or under, and the BS.1770-4 true-peak meters that loudness tools show, whose shorter interpolators ring over
// the band-limited signal, stay under the ceiling too: on densely clipped broadband material at 44.1 kHz one
// read 0.23 dB over the band-limited peak. The output's sample clamp stays at the ceiling itself.
constexpr double kLimiterAim = 0.97162795157710617;  // 10^(-0.25 / 20)

double clampOr(double v, double lo, double hi, double fallback) noexcept
{
    // Only NaN fails v == v and takes the fallback; an infinity is clamped to the nearer limit.
    return v == v ? std::clamp(v, lo, hi) : fallback;
}

KethraSettings clampSettings(const KethraSettings& s) noexcept
{
    // The defaults of KethraSettings serve as the fallbacks, so a NaN gives the same value as an
    // untouched setting.
    const KethraSettings d;
    KethraSettings c = s;
    c.driveDb = clampOr(s.driveDb, 0.0, 24.0, d.driveDb);
    c.ceilingDb = clampOr(s.ceilingDb, -12.0, 0.0, d.ceilingDb);
    c.soft = clampOr(s.soft, 0.0, 1.0, d.soft);
    c.mix = clampOr(s.mix, 0.0, 1.0, d.mix);
    c.ceilingLiftDb = clampOr(s.ceilingLiftDb, 0.0, 12.0, d.ceilingLiftDb);
    return c;
}

// a at w <= 0, b at w >= 1, else the blend: a path of weight 0 is left out entirely.
double fade(double a, double b, double w) noexcept
{
    // The early returns matter beyond speed: 0 times NaN or infinity is NaN, so a plain blend
    // would let an unheard path spoil the output. They also return a or b exactly, without
    // rounding.
    if (w <= 0.0) return a;
    if (w >= 1.0) return b;
    return (1.0 - w) * a + w * b;
}

double onOff(bool b) noexcept { return b ? 1.0 : 0.0; }

double energyDb(double energy, int frames) noexcept
{
    // A mean square of 1e-12 is exactly -120 dB, so the floor joins the curve without a step and
    // silence never reaches log10(0). frames must be above 0.
    const double mean = energy / frames;
    return mean > 1e-12 ? 10.0 * std::log10(mean) : -120.0;
}

}  // namespace

// The NaN in mDriveGainDb compares unequal to any drive value, which forces the first StepFrame to
// compute the linear gain. SetParams runs before Prepare so that the smoothers have targets for
// Prepare to snap to; the 48 kHz set here holds until a later Prepare.
KethraEngine::KethraEngine()
    : mDriveGainDb(std::numeric_limits<double>::quiet_NaN()), mMeterRing(kMeterRingSize)
{
    for (Smoother* s : {&mDrive, &mMix}) s->snap = 1e-9;
    for (Smoother* s : {&mCeiling, &mSoftness}) s->snap = 1e-12;
    // 1440 frames are 30 ms at 48 kHz; Prepare sets the step again for the actual rate.
    for (int i = 0; i < 5; ++i) Ramps(i)->step = 1.0 / 1440.0;
    // The dry share of a mix carries the input up to the Nyquist frequency, where the detector needs the guard.
    mLimiter.SetBandGuard(true);
    mStage.hasDeadZone = false;
    SetParams(KethraSettings{});
    Prepare(48000.0, 0);
}

// Lets the set-up code loop over the five switches. i must be 0 to 4, as nothing checks it.
PathSwitch* KethraEngine::Ramps(int i) noexcept
{
    PathSwitch* all[5] = {&mLimitRamp, &mTrackRamp, &mDeltaRamp, &mBypassRamp, &mSampleClipRamp};
    return all[i];
}

// Adds the ceiling lift, the ceiling and the correction in dB, then converts the sum to a linear
// ceiling. With a lift of 0, a ceiling of -0.3 and a correction of -2, the sum is -2.3 dB, or
// about 0.767. A positive correction counts as 0, so Auto Level can lower the ceiling but not
// raise it. The values are clamped here as well, so the result holds for settings that did not
// pass through clampSettings.
SaturationShape KethraEngine::AutoLevelShape(const KethraSettings& s, double correctionDb) noexcept
{
    SaturationShape shape;
    shape.hardness = 1.0;
    shape.asymmetry = 0.0;
    shape.ceiling = std::pow(10.0, (clampOr(s.ceilingLiftDb, 0.0, 12.0, 0.0) + clampOr(s.ceilingDb, -12.0, 0.0, -0.3) +
                                    std::min(correctionDb, 0.0)) / 20.0);
    shape.mix = 1.0;
    shape.deadZone = 0.0;
    shape.knee = clampOr(s.soft, 0.0, 1.0, 0.3);
    return shape;
}

void KethraEngine::TargetShape(const SaturationShape& shape) noexcept
{
    // The largest lift with a 0 dB ceiling gives 12 dB, about 3.98, which still fits under 4. The
    // lower bound keeps the target above zero, as the sample clip divides by the ceiling.
    mCeiling.SetTarget(std::clamp(shape.ceiling, 0.001, 4.0));
    mSoftness.SetTarget(shape.knee);
}

void KethraEngine::Prepare(double sampleRate, int) noexcept
{
    // A zero, negative, infinite or NaN rate falls back to 48 kHz, so the times below are derived
    // from a usable number.
    mSampleRate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    const double fs = mSampleRate;
    for (Smoother* s : {&mDrive, &mMix, &mCeiling, &mSoftness}) s->SetTime(0.02, fs);
    mStage.Prepare(fs, 20.0);
    mCeiling.SnapToTarget();
    mSoftness.SnapToTarget();
    mLimiter.Configure(fs);
    mLoudness.Prepare(fs);
    // A full fade lasts 30 ms, and the max keeps a step from exceeding the whole 0 to 1 range at
    // very low rates.
    for (int i = 0; i < 5; ++i) Ramps(i)->step = 1.0 / std::max(1.0, 0.03 * fs);
    // 4 ms is 192 frames at 48 kHz. At least 1 is needed because energyDb divides by it.
    mMeterFrameLength = std::max(roundToInt(0.004 * fs), 1);
    SetParams(mSettings);
    Reset();
}

// Stores clamped settings and sets targets only; nothing jumps until the smoothers step or a reset
// snaps them. The shape goes both to the stage and to the engine's own ceiling and softness,
// because the sample clip and the output clamp work from the latter.
void KethraEngine::SetParams(const KethraSettings& raw) noexcept
{
    const KethraSettings s = clampSettings(raw);
    // With Auto Level on, the correction in force is kept, so moving another control does not lift
    // the ceiling back for a moment.
    if (!s.autoLevel) mAppliedAutoLevelDb = 0.0;
    mDrive.SetTarget(s.driveDb);
    mMix.SetTarget(s.mix);
    const SaturationShape shape = AutoLevelShape(s, mAppliedAutoLevelDb);
    mStage.SetParams(shape);
    TargetShape(shape);
    mLimitRamp.SetTarget(onOff(s.limit));
    mTrackRamp.SetTarget(onOff(s.track));
    mDeltaRamp.SetTarget(onOff(s.delta));
    // The ramp weighs the bypass, so Clip In is inverted: Clip In off aims at 1.
    mBypassRamp.SetTarget(onOff(!s.clipIn));
    mSampleClipRamp.SetTarget(onOff(s.sampleClip));
    mSettings = s;
}

// Rebuilds the shape from the stored settings with a new correction, for the stage and the
// engine's smoothers alike. Process calls it between sub-blocks, never inside one, since
// ProcessSubBlock counts on fixed targets.
void KethraEngine::ApplyAutoLevel(double correctionDb) noexcept
{
    mAppliedAutoLevelDb = correctionDb;
    const SaturationShape shape = AutoLevelShape(mSettings, correctionDb);
    mStage.SetParams(shape);
    TargetShape(shape);
}

void KethraEngine::Reset() noexcept
{
    SnapAll();
    mStage.Reset();
    mCeiling.SnapToTarget();
    mSoftness.SnapToTarget();
    for (Channel& ch : mChannels) ch = Channel{};
    mLimiter.Clear();
    mIsLimiterIdle = false;
    // The flags start as the present settings need them, so StepFrame does not take the first
    // frame for a path starting again and hold the ramps. With Sample Clip on, neither path is
    // active.
    mIsFirActive = !mSettings.sampleClip && !mSettings.track;
    mIsIirActive = !mSettings.sampleClip && mSettings.track;
    mSettleCount = 0;
    mLoudness.Reset();
    // Must follow the meter's reset, so that the correction comes from its fresh state and not
    // from the audio before. If it differs from the one applied, the smoothers are snapped again,
    // or the ceiling would glide after a reset.
    const double correction = mSettings.autoLevel ? std::min(mLoudness.smoothedDb, 0.0) : 0.0;
    if (correction != mAppliedAutoLevelDb) {
        ApplyAutoLevel(correction);
        mStage.SnapSmoothing();
        mCeiling.SnapToTarget();
        mSoftness.SnapToTarget();
    }
    // Makes the next frame recompute the linear gain, and makes IsFrameSteady false until it has.
    mDriveGainDb = std::numeric_limits<double>::quiet_NaN();
    mLimitRamp.SnapTo(onOff(mSettings.limit));
    mTrackRamp.SnapTo(onOff(mSettings.track));
    mDeltaRamp.SnapTo(onOff(mSettings.delta));
    mBypassRamp.SnapTo(onOff(!mSettings.clipIn));
    mSampleClipRamp.SnapTo(onOff(mSettings.sampleClip));
    mMeterCount = 0;
    mInputEnergy[0] = mInputEnergy[1] = mOutputEnergy[0] = mOutputEnergy[1] = 0.0;
    mClipperReduction = mOutputPeak = 0.0;
    mLimiterLowestGain = 1.0;
}

// Ends every glide and fade at once by jumping to the targets already set; it clears no filter or
// delay.
void KethraEngine::SnapAll() noexcept
{
    mDrive.SnapToTarget();
    mMix.SnapToTarget();
    mStage.SnapSmoothing();
    mCeiling.SnapToTarget();
    mSoftness.SnapToTarget();
    for (int i = 0; i < 5; ++i) Ramps(i)->SnapToTarget();
}

// Follows the settings and not the ramps, so the figure changes as soon as Track or Limit is set,
// while the crossfade is still running. Track leaves out the limiter's look-ahead even with Limit
// on, because its path does not go through the limiter.
int KethraEngine::LatencySamples() const noexcept
{
    if (mSettings.track) return kIirLatency;
    return mSettings.limit ? kFirLatency + mLimiter.LookAhead() : kFirLatency;
}

// Sums up one meter frame and clears the accumulators for the next. The levels are those of the
// louder channel, so an unused second channel, with energy 0 and thus -120 dB, does not affect a
// mono reading. A lowest limiter gain of 0.5 is reported as about 6 dB of reduction.
void KethraEngine::PushMeterFrame() noexcept
{
    const int n = mMeterFrameLength;
    KethraMeterRecord r;
    r.inputRmsDb = static_cast<float>(std::max(energyDb(mInputEnergy[0], n), energyDb(mInputEnergy[1], n)));
    r.outputRmsDb = static_cast<float>(std::max(energyDb(mOutputEnergy[0], n), energyDb(mOutputEnergy[1], n)));
    r.clipperReductionDb = static_cast<float>(mClipperReduction);
    r.limiterReductionDb = static_cast<float>(mLimiterLowestGain < 1.0 ? -20.0 * std::log10(mLimiterLowestGain) : 0.0);
    r.outputPeak = static_cast<float>(mOutputPeak);
    mMeterRing.Push(r);
    mMeterCount = 0;
    mInputEnergy[0] = mInputEnergy[1] = mOutputEnergy[0] = mOutputEnergy[1] = 0.0;
    mClipperReduction = mOutputPeak = 0.0;
    mLimiterLowestGain = 1.0;
}

// True when another StepFrame would change nothing, which lets ProcessSubBlock copy a frame
// instead of stepping again. Any smoother or ramp added to StepFrame has to be listed here too, or
// a value still moving would be frozen for a whole sub-block.
bool KethraEngine::IsFrameSteady() const noexcept
{
    for (const Smoother* s : {&mDrive, &mMix, &mCeiling, &mSoftness})
        if (!s->IsSettled()) return false;
    for (const PathSwitch* ramp : {&mLimitRamp, &mTrackRamp, &mDeltaRamp, &mBypassRamp, &mSampleClipRamp})
        if (!ramp->IsDone()) return false;
    return mSettleCount == 0 && mDriveGainDb == mDrive.current;
}

void KethraEngine::StepFrame(Frame& f, PathNeeds& need) noexcept
{
    // The drive glides in dB, and the costly pow runs only when the value has moved.
    if (mDrive.Step() != mDriveGainDb) {
        mDriveGainDb = mDrive.current;
        mDriveGain = std::pow(10.0, mDriveGainDb / 20.0);
    }
    f.mix = mMix.Step();
    f.ceiling = mCeiling.Step();
    f.softness = mSoftness.Step();

    // Both target and position are tested: a path counts as needed from the moment its switch
    // turns towards it, before the fade moves, and until the fade away from it has ended. With
    // Sample Clip fully on and staying on, neither path is needed.
    const bool isClipNeeded = mSampleClipRamp.target < 0.5 || mSampleClipRamp.position < 1.0;
    need.isFirNeeded = isClipNeeded && (mTrackRamp.target < 0.5 || mTrackRamp.position < 1.0);
    need.isIirNeeded = isClipNeeded && (mTrackRamp.target >= 0.5 || mTrackRamp.position > 0.0);
    // A path that starts again fills its filters (81 frames FIR, 10 IIR) before any crossfade moves.
    if (need.isFirNeeded && !mIsFirActive) mSettleCount = std::max(mSettleCount, kFirSettleFrames);
    if (need.isIirNeeded && !mIsIirActive) mSettleCount = std::max(mSettleCount, kIirSettleFrames);
    mIsFirActive = need.isFirNeeded;
    mIsIirActive = need.isIirNeeded;

    // The count holds all five ramps, not just the one that caused it. Set to 81, it reaches 0 on
    // the 81st frame, and the ramps first move on the next one.
    if (mSettleCount > 0)
        --mSettleCount;
    else
        for (PathSwitch* ramp : {&mLimitRamp, &mTrackRamp, &mDeltaRamp, &mBypassRamp, &mSampleClipRamp})
            ramp->Advance();
    f.limit = mLimitRamp.Weight();
    f.track = mTrackRamp.Weight();
    f.delta = mDeltaRamp.Weight();
    f.bypass = mBypassRamp.Weight();
    f.sampleClip = mSampleClipRamp.Weight();
}

// Works in passes over the sub-block: controls and drive, the clipper stage, the paths, the
// limiter, then outputs and meters. length must be 1 to kSubBlock and c 1 or 2. The input is
// copied to raw before any output is written, so in and out may be the same buffers.
void KethraEngine::ProcessSubBlock(const double* const* in, double* const* out, int c, int offset, int length,
                                   bool isMetering) noexcept
{
    // The per-frame arrays are read only where written (the first `length` frames of the first c channels), so
    // none is cleared first.
    Frame frames[kSubBlock];
    PathNeeds needs[kSubBlock];
    double raw[2][kSubBlock], driven[2][kSubBlock], ones[kSubBlock];

    // Settled stays settled within a sub-block (targets change between blocks and before a sub-block): once the
    // first frame's step has left everything as it was, each further step would give that frame again.
    const bool isSteadyAtStart = IsFrameSteady();
    bool isSteady = false;
    for (int i = 0; i < length; ++i) {
        Frame& f = frames[i];
        if (isSteady) {
            f = frames[0];
            needs[i] = needs[0];
        } else {
            StepFrame(f, needs[i]);
            isSteady = isSteadyAtStart && mSettleCount == 0;
        }

        double frameIn[2] = {};
        for (int ch = 0; ch < c; ++ch) {
            const double v = in[ch][offset + i];
            raw[ch][i] = v;
            frameIn[ch] = v;
            // The stage gets 0 for a NaN or infinity, so its filters keep no bad state, while raw
            // keeps the sample as it came for the dry path.
            driven[ch][i] = (std::isfinite(v) ? v : 0.0) * mDriveGain;
        }
        // Fed whether or not Auto Level is on, so the meter's state already follows the signal
        // when it is switched on.
        mLoudness.Push(frameIn, c);
        ones[i] = 1.0;
    }

    mStage.isReadingOn = isMetering;
    SampleResult (&results)[2][kSubBlock] = mResults;
    const double* drivenRows[2] = {driven[0], driven[1]};
    SampleResult* resultRows[2] = {results[0], results[1]};
    mStage.ProcessWithNeeds(c, length, needs, ones, drivenRows, drivenRows, resultRows);

    // The engine's ceiling and softness follow the stage's should an auto-level change have moved it alone.
    const KneeShape stageKnee = mStage.CurrentKneeShape(0);
    if (mStage.CurrentCeiling() != mCeiling.current || stageKnee.knee != mSoftness.current) {
        mCeiling.current = mCeiling.target = mStage.CurrentCeiling();
        mSoftness.current = mSoftness.target = stageKnee.knee;
    }
    const KneeShape clipShapes[2] = {mStage.CurrentKneeShape(0), mStage.CurrentKneeShape(1)};

    // The limiter takes the sub-block's frames in runs: first every frame's paths, then the limiter, then the
    // outputs.
    double firPaths[2][kSubBlock], iirPaths[2][kSubBlock], limiterIns[2][kSubBlock];
    // Rows 0 and 1 of sideIns carry the driven signal, rows 2 and 3 the raw input. They go through
    // the limiter beside the sound, so that Delta and the bypass can be lined up with its output.
    double sideIns[4][kSubBlock], raw10s[2][kSubBlock], drv10s[2][kSubBlock];
    double clipReductions[kSubBlock];
    // Plain: every frame hears the FIR path alone, mixed and perhaps limited, with no switch under way (each
    // weight of Track, Delta, Clip In and Sample Clip at 0, Limit's at 0 with Limit off or at 1). The fades
    // below then give their first or second value throughout, so the plain loops form only those; the IIR
    // path's terms are not heard.
    const bool isLimitedThroughout = frames[0].limit >= 1.0;
    // One frame with other weights sends the whole sub-block through the general loop below.
    bool isPlain = true;
    for (int i = 0; i < length; ++i) {
        const Frame& f = frames[i];
        isPlain = isPlain && f.track <= 0.0 && f.delta <= 0.0 && f.bypass <= 0.0 && f.sampleClip <= 0.0 &&
                  (isLimitedThroughout ? f.limit >= 1.0 : f.limit <= 0.0 && !mSettings.limit);
    }
    if (isPlain) {
        for (int i = 0; i < length; ++i) clipReductions[i] = 0.0;
        for (int ch = 0; ch < c; ++ch) {
            Channel& chan = mChannels[ch];
            for (int i = 0; i < length; ++i) {
                const SampleResult& r = results[ch][i];
                const double m = frames[i].mix;
                const double x = raw[ch][i];
                const double r81 = chan.raw81.Process(x);
                // The result is dropped on purpose: the delay must keep taking input, or a later
                // switch to Track would play old samples.
                chan.raw10.Process(x);
                const double fir = fade(r81, r.firWet, m);
                firPaths[ch][i] = fir;
                // The limited path takes the cleaned input, so one bad sample cannot break the ceiling.
                limiterIns[ch][i] = std::isfinite(r81) ? fir : fade(0.0, r.firWet, m);
                sideIns[ch][i] = r.dry81;
                sideIns[2 + ch][i] = r81;
                clipReductions[i] = std::max(clipReductions[i], r.gainReductionDb);
            }
        }
        // All four side rows are read in the limiter pass, so those of a missing channel need
        // defined values.
        for (int ch = c; ch < 2; ++ch)
            for (int i = 0; i < length; ++i) sideIns[ch][i] = sideIns[2 + ch][i] = 0.0;
    }
    for (int i = 0; i < length && !isPlain; ++i) {
        const Frame& f = frames[i];
        const double m = f.mix, ceiling = f.ceiling;
        // Clips the driven sample directly, without the stage. The curve works relative to the
        // ceiling: at a ceiling of 0.5, an input of 1.0 enters it as 2.0 and the result is scaled
        // back. Zero softness is a plain hard clamp.
        auto clip = [&](double v, const KneeShape& shape) {
            if (f.softness > 0.0) {
                KneeShape k = shape;
                k.knee = f.softness;
                return ceiling * clipperCurve(v / ceiling, k);
            }
            return std::clamp(v, -ceiling, ceiling);
        };

        double firPath[2] = {}, iirPath[2] = {}, limiterIn[2] = {};
        double sideIn[4] = {}, raw10[2] = {}, drv10[2] = {};
        double clipReduction = 0.0;
        for (int ch = 0; ch < c; ++ch) {
            Channel& chan = mChannels[ch];
            const SampleResult& r = results[ch][i];
            const double x = raw[ch][i];
            // The stage's dry is the driven signal: it comes back delayed to match each path.
            const double r81 = chan.raw81.Process(x), d81 = r.dry81;
            raw10[ch] = chan.raw10.Process(x);
            drv10[ch] = r.dry10;
            // Forms both paths from the given dry samples, so the same steps can run again with 0
            // for a bad one. At a Sample Clip weight of 1, fade returns only the sample-clipped
            // value, so wet results the stage was not asked for are not heard.
            auto paths = [&](double dry81, double dry10, double& fir, double& iir) {
                fir = fade(dry81, r.firWet, m);
                iir = fade(dry10, r.iirWet, m);
                if (f.sampleClip > 0.0) {
                    fir = fade(fir, fade(dry81, clip(d81, clipShapes[ch]), m), f.sampleClip);
                    iir = fade(iir, fade(dry10, clip(drv10[ch], clipShapes[ch]), m), f.sampleClip);
                }
            };
            paths(r81, raw10[ch], firPath[ch], iirPath[ch]);
            limiterIn[ch] = firPath[ch];
            if (!std::isfinite(r81)) {
                // The limited path takes the cleaned input, so one bad sample cannot break the ceiling.
                double unused;
                paths(0.0, 0.0, limiterIn[ch], unused);
            }
            sideIn[ch] = d81;
            sideIn[2 + ch] = r81;
            clipReduction = std::max(clipReduction, r.gainReductionDb);
        }
        for (int ch = 0; ch < c; ++ch) {
            firPaths[ch][i] = firPath[ch];
            iirPaths[ch][i] = iirPath[ch];
            limiterIns[ch][i] = limiterIn[ch];
            raw10s[ch][i] = raw10[ch];
            drv10s[ch][i] = drv10[ch];
        }
        for (int j = 0; j < 4; ++j) sideIns[j][i] = sideIn[j];
        clipReductions[i] = clipReduction;
    }

    double limiteds[2][kSubBlock], sideOuts[4][kSubBlock], limiterGains[kSubBlock];
    double ceilings[kSubBlock];
    for (int i = 0; i < length; ++i) ceilings[i] = frames[i].ceiling * kLimiterAim;
    // A frame is idle only if Limit is off and its weight has reached 0. Limit switched on
    // therefore starts the limiter while its weight is still 0, and switched off it works on until
    // the fade ends. If the weight reaches 0 at frame 20, frames 0 to 19 form one run and the rest
    // pass idle.
    for (int i = 0; i < length;) {
        if (frames[i].limit <= 0.0 && !mSettings.limit) {
            double frameIn[2] = {}, frameSideIn[4] = {}, limited[2] = {}, sideOut[4] = {};
            for (int ch = 0; ch < c; ++ch) frameIn[ch] = limiterIns[ch][i];
            for (int j = 0; j < 4; ++j) frameSideIn[j] = sideIns[j][i];
            mLimiter.PassIdle(frameIn, limited, c, frameSideIn, sideOut, 2);
            for (int ch = 0; ch < c; ++ch) limiteds[ch][i] = limited[ch];
            for (int j = 0; j < 4; ++j) sideOuts[j][i] = sideOut[j];
            limiterGains[i] = mLimiter.LastGain();
            mIsLimiterIdle = true;
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < length && !(frames[end].limit <= 0.0 && !mSettings.limit)) ++end;
        // Needed once when coming back from idle frames, before the first run.
        if (mIsLimiterIdle) mLimiter.Rearm();
        const double* runIn[2] = {limiterIns[0] + i, limiterIns[1] + i};
        double* runOut[2] = {limiteds[0] + i, limiteds[1] + i};
        const double* runSideIn[4] = {sideIns[0] + i, sideIns[1] + i, sideIns[2] + i, sideIns[3] + i};
        double* runSideOut[4] = {sideOuts[0] + i, sideOuts[1] + i, sideOuts[2] + i, sideOuts[3] + i};
        mLimiter.ProcessRun(runIn, runOut, c, ceilings + i, runSideIn, runSideOut, 2, limiterGains + i, end - i);
        mIsLimiterIdle = false;
        i = end;
    }

    for (int i = 0; i < length; ++i) {
        const Frame& f = frames[i];
        const double m = f.mix, ceiling = f.ceiling;
        const double clipReduction = clipReductions[i];
        for (int ch = 0; ch < c; ++ch) {
            const double x = raw[ch][i];
            // Metered before the drive; bad samples are skipped, since a single NaN would spoil
            // the sum for the whole meter frame.
            if (isMetering && std::isfinite(x)) mInputEnergy[ch] += x * x;
        }

        for (int ch = 0; ch < c; ++ch) {
            double y;
            bool isClamped;
            if (isPlain) {
                // The general form's value at those weights.
                y = isLimitedThroughout ? std::clamp(limiteds[ch][i], -ceiling, ceiling) : firPaths[ch][i];
                if (std::fabs(y) < 1e-30) y = 0.0;
                // The limited value is clamped to the ceiling already.
                isClamped = false;
            } else {
                const double drvL = sideOuts[ch][i], rawL = sideOuts[2 + ch][i];
                // The order of the fades decides which switch wins: Limit, then Track, then Delta,
                // and the bypass last, so full bypass gives the dry input even with Delta on.
                y = fade(firPaths[ch][i], std::clamp(limiteds[ch][i], -ceiling, ceiling), f.limit);
                y = fade(y, iirPaths[ch][i], f.track);
                // The driven signal and the raw input go through the same Limit and Track fades as
                // the sound, so each stays in time with it during a switch. Delta is what
                // processing took away: a driven 1.2 that comes out as 0.9 gives 0.3.
                const double reference = fade(fade(sideIns[ch][i], drvL, f.limit), drv10s[ch][i], f.track);
                const double dry = fade(fade(sideIns[2 + ch][i], rawL, f.limit), raw10s[ch][i], f.track);
                y = fade(y, reference - y, f.delta);
                y = fade(y, dry, f.bypass);
                // At full bypass even the tiniest values are left alone, so the dry signal passes
                // unchanged.
                if (f.bypass < 1.0 && std::fabs(y) < 1e-30) y = 0.0;
                // The ceiling is enforced only where the sound heard is fully limited, or fully
                // sample-clipped with no dry share. Delta, the bypass and a partial mix may
                // rightly exceed it.
                isClamped = f.delta <= 0.0 && f.bypass <= 0.0 &&
                            ((f.limit >= 1.0 && f.track <= 0.0) || (f.sampleClip >= 1.0 && m >= 1.0));
            }
            if (isClamped && std::fabs(y) > ceiling) y = std::copysign(ceiling, y);
            out[ch][offset + i] = y;
            if (isMetering && std::isfinite(y)) {
                mOutputEnergy[ch] += y * y;
                mOutputPeak = std::max(mOutputPeak, std::fabs(y));
            }
        }

        if (isMetering) {
            mClipperReduction = std::max(mClipperReduction, f.bypass >= 1.0 ? 0.0 : clipReduction);
            const double gain = limiterGains[i];
            // The limiter's gain is shown only when its path is the larger part of what is heard;
            // with Track leading or under full bypass its reduction would mislead.
            const bool isLimiterHeard = f.bypass < 1.0 && f.limit >= 0.5 && f.track < 0.5 && gain < 1.0;
            if (isLimiterHeard) mLimiterLowestGain = std::min(mLimiterLowestGain, gain);
            // The count carries over between sub-blocks and calls, so meter frames keep their
            // length whatever the host's block size.
            if (++mMeterCount >= mMeterFrameLength) PushMeterFrame();
        }
    }
}

void KethraEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    const DenormalGuard flushDenormals;
    // At most two channels are processed; with none, the loop is skipped.
    const int c = std::clamp(numChannels, 0, 2);
    // Read once, so metering cannot switch on or off within a call.
    const bool isMetering = mIsMeterEnabled.load(std::memory_order_relaxed);
    const bool isAutoLevel = mSettings.autoLevel;
    if (c > 0) {
        for (int done = 0; done < numFrames;) {
            int length = std::min(kSubBlock, numFrames - done);
            if (isAutoLevel) {
                // The correction is taken up only on the meter's tick, and sub-blocks are cut to
                // end there. With gainTick at 5, the first one is at most kSubBlock - 5 frames
                // long. The ceiling therefore moves at the same points of the signal however the
                // host divides it into blocks.
                if (mLoudness.gainTick == 0) {
                    const double correction = std::min(mLoudness.smoothedDb, 0.0);
                    if (correction != mAppliedAutoLevelDb) ApplyAutoLevel(correction);
                }
                // The next sub-block starts on the meter's next tick.
                length = std::min(length, kSubBlock - mLoudness.gainTick);
            }
            ProcessSubBlock(in, out, c, done, length, isMetering);
            done += length;
        }
    }
    copyExtraChannels(in, out, numChannels, numFrames);
}

}  // namespace nuvel
