/*
 * Turns one or two channels of input into an oversampled, clipped wet signal along a 16x FIR path,
 * a 4x IIR path or both, with matching delayed dry signals and a gain-reduction reading. For each
 * sample the smoothers step first, then the input is divided by the ceiling, the level followers
 * give the clipper's shape, and each enabled path resamples, clips, rescales and removes DC. The
 * sample, block and IIR-only forms share the same channel state, so calls may alternate between
 * them. A path that was skipped is only marked, and its state is cleared just before it next runs.
 */
#include "dsp/saturation/SaturationStage.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

namespace nuvel {

namespace {

constexpr double kLn003 = -3.506557897319982;  // ln 0.03: the knee at full hardness
constexpr double kSmootherSnap = 1e-12;
// Equaliser of the 4x IIR path: H(z) = (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2), flattening the
// cascade's delay to 9.25 samples at low frequencies.
constexpr double kAllpassA1 = -0.3077707645719619;
constexpr double kAllpassA2 = 0.04499374523057268;

// The comparison is false for not a number, so that, zero, negative and infinite rates all give
// 48000 and the divisions by the rate stay finite.
double validRate(double rate) noexcept { return rate > 0.0 && std::isfinite(rate) ? rate : 48000.0; }

// Direct form with two past inputs and two past outputs. Numerator and denominator have the same
// coefficients in reverse order, so the gain is 1 at every frequency and only the delay changes.
// The older slot of each pair must be written before the newer one, or the history is lost.
double runAllpass(AllpassState& s, double x) noexcept
{
    const double y = kAllpassA2 * x + kAllpassA1 * s.x1 + s.x2 - kAllpassA1 * s.y1 - kAllpassA2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

}  // namespace

const GaussianRule& gaussianRule() noexcept
{
    // The function-local static is built once even under concurrent first calls. Callers keep a
    // reference to it, so the object must keep its address for the whole process.
    static const GaussianRule rule = [] {
        GaussianRule r;
        constexpr int kSteps = GaussianRule::kSteps;
        for (int i = 0; i <= kSteps; ++i) {
            const double t = -8.0 + i * GaussianRule::kStep;
            // Simpson weights 1, 4, 2, 4, ..., 4, 1, which need an even number of steps. The
            // middle node, i = 160, has t = 0 and weight 2, and its density factor is 1.
            const double weight = (i == 0 || i == kSteps) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
            r.t[i] = t;
            r.weight[i] = weight * std::exp(-t * t / 2.0);
        }
        return r;
    }();
    return rule;
}

namespace {

// Formed as the library loads, so that no audio thread ever waits on its first use.
[[maybe_unused]] const GaussianRule& gLoadedRule = gaussianRule();

}  // namespace

// An override of 0 or more replaces the hardness. Otherwise the knee falls geometrically from 1 at
// hardness 0 to 0.03 at hardness 1; the default 0.3 gives about 0.349. This is the unsmoothed
// counterpart of the stage's own knee.
KneeShape SaturationShape::Knee() const noexcept
{
    KneeShape k;
    k.knee = knee >= 0.0 ? std::min(knee, 1.0) : std::pow(0.03, std::clamp(hardness, 0.0, 1.0));
    k.negScale = 1.0 / (1.0 + std::clamp(asymmetry, 0.0, 1.0));
    k.deadZone = 0.0;
    return k;
}

// The clipper works with the ceiling scaled to 1, so x is divided by it first and the blend
// multiplied back. The lower clamp of 0.001 keeps that division away from zero.
double SaturationShape::Curve(double x) const noexcept
{
    const double c = std::clamp(ceiling, 0.001, 4.0);
    const double m = std::clamp(mix, 0.0, 1.0);
    const double u = x / c;
    return ((1.0 - m) * u + m * clipperCurve(u, Knee())) * c;
}

void SaturationShape::CurveTable(double x, float* values, int n) const noexcept
{
    for (int i = 0; i < n; ++i) {
        // With x = 1 and n = 5 the inputs are -1, -0.5, 0, 0.5 and 1. The test on n avoids
        // dividing by zero for a single point.
        const double xi = n < 2 ? 0.0 : i * 2.0 * x / (n - 1) - x;
        values[i] = static_cast<float>(Curve(xi));
    }
}

double SaturationShape::RmsGain(double r) const noexcept
{
    const double m = std::clamp(mix, 0.0, 1.0);
    // The RMS in units of the ceiling. Input and output are both measured in these units, so the
    // ceiling cancels in the returned ratio.
    const double f = std::fabs(r) / std::clamp(ceiling, 0.001, 4.0);
    // The negated comparison also catches an RMS that is not a number. Silence and a fully dry mix
    // both give a gain of 1, which avoids 0 / 0.
    if (!(f > 1e-12) || m <= 0.0) return 1.0;
    KneeShape shape = Knee();
    // The dead zone the stage would open for a signal of that RMS (its envelope is sqrt 2 RMS).
    shape.deadZone = std::clamp(deadZone, 0.0, 1.0) * 0.6 * std::numbers::sqrt2 * f;
    const double m1 = 1.0 - m;
    // The rule's nodes are for a unit normal, so each is scaled by f to become an input value;
    // dividing the output RMS by f then gives the gain.
    return gaussianRms([&](double t) {
               const double o = t * f;
               return m1 * o + m * clipperCurve(o, shape);
           }) /
           f;
}

// The remembered log-knee starts as not a number, which is unequal to everything, so the first use
// of the knee must compute it. The targets are set before Prepare because its Reset snaps the
// smoothers to whatever targets they hold.
SaturationStage::SaturationStage() noexcept : mConvertedLogKnee(std::numeric_limits<double>::quiet_NaN())
{
    for (Smoother* s : {&mLogKnee, &mNegScale, &mCeiling, &mDeadZone, &mKneeOverride}) s->snap = kSmootherSnap;
    mLogKnee.target = 0.3 * kLn003;
    mNegScale.target = 1.0;
    mCeiling.target = 0.5;
    Prepare(48000.0, 20.0);
}

// Sets up one-pole coefficients of the form e^(-1 / (time x rate)). At 48000 Hz and 20 ms the
// smoothing coefficient is e^(-1/960), about 0.99896; a time of 0 or less gives 0. Signal state is
// dropped at the end, so this is not for use in the middle of a sound.
void SaturationStage::Prepare(double sampleRate, double smoothingMs) noexcept
{
    mSampleRate = validRate(sampleRate);
    const double fs = mSampleRate;
    const double coefficient = smoothingMs > 0.0 ? std::exp(-1.0 / (0.001 * smoothingMs * fs)) : 0.0;
    for (Smoother* s : {&mLogKnee, &mNegScale, &mCeiling, &mDeadZone, &mKneeOverride}) s->coefficient = coefficient;
    // The tangent prewarps the 5 Hz corner for the trapezoidal integrator in RemoveDc. At 48000 Hz
    // the coefficient comes to about 0.000327.
    const double t = std::tan(std::numbers::pi * 5.0 / fs);
    mDcCoefficient = t / (1.0 + t);
    mFollow40 = std::exp(-1.0 / (0.04 * fs));
    mFollow5 = std::exp(-1.0 / (0.005 * fs));
    Reset();
}

void SaturationStage::Reset() noexcept
{
    SnapSmoothing();
    for (OversamplerChannel& ch : mChannels) {
        ch.oversampler.Clear();
        ch.firDry.Clear();
        ch.iirDry.Clear();
        ch.firClipper.Clear();
        std::fill(std::begin(ch.firOutputDelay), std::end(ch.firOutputDelay), 0.0);
        // Stage A converts between the base rate and 2x, stage B between 2x and 4x. They are
        // designed nowhere else, so a Reset must come before the IIR path runs; the constructor
        // sees to that through Prepare.
        ch.iirStageA.Design(6, 0.1);
        ch.iirStageB.Design(2, 0.25);
        ch.iirInputAllpass = {};
        ch.iirOutputAllpass = {};
        ch.iirClipper.Clear();
        ch.iirRing[0] = ch.iirRing[1] = 0.0;
        ch.iirRingIndex = 0;
        ch.firDcState = ch.iirDcState = 0.0;
        ch.meanSquare = ch.envelope = 0.0;
        // Both paths have just been cleared, so any pending clear is dropped.
        ch.firNeedsClear = ch.iirNeedsClear = false;
    }
}

void SaturationStage::SetParams(const SaturationShape& shape) noexcept
{
    // Hardness is smoothed as the logarithm of the knee, so the knee itself glides by equal ratios
    // rather than equal steps.
    mLogKnee.SetTarget(std::clamp(shape.hardness, 0.0, 1.0) * kLn003);
    mNegScale.SetTarget(1.0 / (1.0 + std::clamp(shape.asymmetry, 0.0, 1.0)));
    mCeiling.SetTarget(std::clamp(shape.ceiling, 0.001, 4.0));
    mDeadZone.SetTarget(std::clamp(shape.deadZone, 0.0, 1.0));
    mIsKneeOverridden = shape.knee >= 0.0;
    mKneeOverride.SetTarget(mIsKneeOverridden ? std::min(shape.knee, 1.0) : 0.0);
}

void SaturationStage::AdvanceSmoothing(double mix) noexcept
{
    // The mix is taken as given, without smoothing, so the caller supplies any glide. A value that
    // is not a number fails the comparison and becomes 0.
    mMix = mix > 0.0 ? std::min(mix, 1.0) : 0.0;
    mLogKnee.Step();
    mNegScale.Step();
    mCeiling.Step();
    mDeadZone.Step();
    mKneeOverride.Step();
}

bool SaturationStage::IsSmoothingAtRest() const noexcept
{
    for (const Smoother* s : {&mLogKnee, &mNegScale, &mCeiling, &mDeadZone, &mKneeOverride})
        if (!s->IsSettled()) return false;
    return true;
}

void SaturationStage::SnapSmoothing() noexcept
{
    for (Smoother* s : {&mLogKnee, &mNegScale, &mCeiling, &mDeadZone, &mKneeOverride}) s->SnapToTarget();
}

// The per-sample helpers are inline: in a shared library's build an exported function may be interposed and is
// then never inlined into the sample loops.
inline double SaturationStage::Knee() noexcept
{
    // The override bypasses the cached exponential but leaves it intact, so the cache is still
    // valid when the override ends.
    if (mIsKneeOverridden) return mKneeOverride.current;
    if (mLogKnee.current != mConvertedLogKnee) {
        mConvertedLogKnee = mLogKnee.current;
        // The clamp takes up rounding in the exponential, which could otherwise land just below
        // 0.03 or above 1.
        mKnee = std::clamp(std::exp(mConvertedLogKnee), 0.03, 1.0);
    }
    return mKnee;
}

// Must run exactly once per channel and sample, since it moves the followers. The shape depends on
// the base-rate sample, so all sub-samples of that sample are clipped with the same one.
inline KneeShape SaturationStage::FollowAndShape(OversamplerChannel& ch, double x) noexcept
{
    if (!hasDeadZone) return {Knee(), mNegScale.current, 0.0};
    // env is the peak of a sine of the followed mean square.
    const double power = 2.0 * x * x;
    ch.meanSquare = (ch.meanSquare - power) * mFollow40 + power;
    const double level = std::sqrt(ch.meanSquare);
    ch.envelope = (ch.envelope - level) * mFollow5 + level;
    return {Knee(), mNegScale.current, ch.envelope * (mDeadZone.current * 0.6)};
}

KneeShape SaturationStage::CurrentKneeShape(int channel) noexcept
{
    return {Knee(), mNegScale.current, mChannels[channel].envelope * (mDeadZone.current * 0.6)};
}

// A trapezoidal one-pole low-pass whose output is subtracted from the signal. For a constant w the
// state settles at w and the output at 0, so the state serves as a DC estimate that the other path
// can take over.
inline double SaturationStage::RemoveDc(double& state, double w) const noexcept
{
    const double d = (w - state) * mDcCoefficient;
    const double low = d + state;
    state = low + d;
    return w - low;
}

// Clears the FIR path only. The dry delay is left alone because it is fed even while the path is
// off, and the followers because both paths share them.
void SaturationStage::ClearChannel(OversamplerChannel& ch) noexcept
{
    ch.oversampler.Clear();
    ch.firClipper.Clear();
    std::fill(std::begin(ch.firOutputDelay), std::end(ch.firOutputDelay), 0.0);
    // The restarting path starts from the DC estimate of the path that ran.
    ch.firDcState = ch.iirDcState;
}

// The counterpart for the IIR path. The half-band stages are cleared but not designed again, and
// the dry delay keeps its contents.
void SaturationStage::ClearIirPath(OversamplerChannel& ch) noexcept
{
    ch.iirStageA.Clear();
    ch.iirStageB.Clear();
    ch.iirClipper.Clear();
    ch.iirInputAllpass = {};
    ch.iirOutputAllpass = {};
    ch.iirRing[0] = ch.iirRing[1] = 0.0;
    ch.iirRingIndex = 0;
    ch.iirDcState = ch.firDcState;
}

// The output is the last 8 clipped values of the previous sample followed by the first 8 of this
// one; this sample's last 8 are stored for the next call. The separate buffer is needed because
// sub is overwritten while later clipped values are still to be read.
void SaturationStage::ClipSubSamples(OversamplerChannel& ch, double* sub, const KneeShape& shape) noexcept
{
    double clipped[Oversampler::kFactor];
    AdaaClipper::ProcessRun(ch.firClipper, sub, clipped, Oversampler::kFactor, shape);
    for (int k = 0; k < 8; ++k) {
        sub[k] = ch.firOutputDelay[k];
        sub[8 + k] = clipped[k];
        ch.firOutputDelay[k] = clipped[8 + k];
    }
}

// Needs n of at least 1. For n = 1, delayed[0..7] holds the stored values and delayed[8..23] the
// new clipped ones; the caller uses the first 16, and delayed[16..23] is stored for the next run.
void SaturationStage::ClipRun(OversamplerChannel& ch, const double* sub, double* delayed, const KneeShape* shapes,
                              int n, bool isOneShape) noexcept
{
    constexpr int kFactor = Oversampler::kFactor, kDelay = 8;
    const int count = kFactor * n;
    // The clipper writes just after the output delay's contents, so the delayed stream needs no shift.
    std::copy(std::begin(ch.firOutputDelay), std::end(ch.firOutputDelay), delayed);
    if (isOneShape || std::all_of(shapes + 1, shapes + n, [&](const KneeShape& s) { return s == shapes[0]; })) {
        // One shape throughout: one call over all the sub-samples (the clipper's run form gives the values of the
        // calls per sample).
        AdaaClipper::ProcessRun(ch.firClipper, sub, delayed + kDelay, count, shapes[0]);
    } else {
        for (int i = 0; i < n; ++i)
            AdaaClipper::ProcessRun(ch.firClipper, sub + kFactor * i, delayed + kDelay + kFactor * i, kFactor,
                                    shapes[i]);
    }
    std::copy(delayed + count, delayed + count + kDelay, std::begin(ch.firOutputDelay));
}

// Works in units of the ceiling, so the clip level is 1 inside both paths. A non-finite input is
// replaced before it can reach the recursive filters and followers, where it would persist. The
// followers step even when both paths are off.
SampleResult SaturationStage::ProcessSample(int channel, double dry, double input) noexcept
{
    OversamplerChannel& ch = mChannels[channel];
    const double ceiling = mCeiling.current;
    const double x = (std::isfinite(input) ? input : 0.0) / ceiling;
    const KneeShape shape = FollowAndShape(ch, x);
    double firWet = 0.0;
    if (!isFirOn) {
        ch.firNeedsClear = true;
    } else {
        if (ch.firNeedsClear) {
            ClearChannel(ch);
            ch.firNeedsClear = false;
        }
        double sub[Oversampler::kFactor];
        ch.oversampler.UpSample16(x, sub);
        ClipSubSamples(ch, sub, shape);
        firWet = RemoveDc(ch.firDcState, ch.oversampler.DownSample16(sub) * ceiling);
    }
    return FinishSample(channel, dry, x, shape, firWet, ceiling, mMix);
}

double SaturationStage::PassDry(int channel, double dry) noexcept
{
    OversamplerChannel& ch = mChannels[channel];
    ch.firNeedsClear = ch.iirNeedsClear = true;
    // The 81-sample delay is fed although its output is dropped, so that dry81 is already correct
    // when the FIR path comes back.
    ch.firDry.Process(dry);
    return ch.iirDry.Process(dry);
}

// Splits the work into runs, so n = 40 is handled as 16, 16 and 8. Each run first steps the
// smoothers and forms inputs and shapes, then resamples and clips both channels together, then
// finishes sample by sample.
void SaturationStage::ProcessBlock(int n, const double* mix, const double* dry0, const double* dry1,
                                   const double* input0, const double* input1, SampleResult* results0,
                                   SampleResult* results1) noexcept
{
    for (int done = 0; done < n; done += kRun) {
        const int run = std::min(kRun, n - done);
        double x0[kRun], x1[kRun], ceiling[kRun], mixes[kRun];
        KneeShape shape0[kRun], shape1[kRun];
        // Smoothers at rest stay there through the run (targets change between calls): stepping them would
        // change nothing, and without a dead zone every sample's shape is then the first one's.
        const bool isAtRest = IsSmoothingAtRest();
        for (int i = 0; i < run; ++i) {
            if (isAtRest)
                mMix = mix[done + i] > 0.0 ? std::min(mix[done + i], 1.0) : 0.0;
            else
                AdvanceSmoothing(mix[done + i]);
            // Mix and ceiling are stored per sample because the smoothers already stand at the end
            // of the run when the finishing loop needs these values.
            mixes[i] = mMix;
            ceiling[i] = mCeiling.current;
            const double v0 = input0[done + i], v1 = input1[done + i];
            x0[i] = (std::isfinite(v0) ? v0 : 0.0) / ceiling[i];
            x1[i] = (std::isfinite(v1) ? v1 : 0.0) / ceiling[i];
            shape0[i] = FollowAndShape(mChannels[0], x0[i]);
            shape1[i] = FollowAndShape(mChannels[1], x1[i]);
        }

        double down0[kRun] = {}, down1[kRun] = {};
        if (isFirOn) {
            for (OversamplerChannel& ch : mChannels)
                if (ch.firNeedsClear) {
                    ClearChannel(ch);
                    ch.firNeedsClear = false;
                }
            double up0[kRun * Oversampler::kFactor], up1[kRun * Oversampler::kFactor];
            Oversampler::UpSampleBlock(mChannels[0].oversampler, mChannels[1].oversampler, run, x0, x1, up0, up1);
            // A dead zone follows the envelope and so may differ from sample to sample even with
            // every smoother at rest.
            const bool isOneShape = isAtRest && !hasDeadZone;
            double clipped0[kRun * Oversampler::kFactor + 8], clipped1[kRun * Oversampler::kFactor + 8];
            ClipRun(mChannels[0], up0, clipped0, shape0, run, isOneShape);
            ClipRun(mChannels[1], up1, clipped1, shape1, run, isOneShape);
            Oversampler::DownSampleBlock(mChannels[0].oversampler, mChannels[1].oversampler, run, clipped0,
                                         clipped1, down0, down1, hasPartialSums);
        } else {
            mChannels[0].firNeedsClear = mChannels[1].firNeedsClear = true;
        }

        for (int i = 0; i < run; ++i) {
            double wet0 = 0.0, wet1 = 0.0;
            if (isFirOn) {
                wet0 = RemoveDc(mChannels[0].firDcState, down0[i] * ceiling[i]);
                wet1 = RemoveDc(mChannels[1].firDcState, down1[i] * ceiling[i]);
            }
            results0[done + i] = FinishSample(0, dry0[done + i], x0[i], shape0[i], wet0, ceiling[i], mixes[i]);
            results1[done + i] = FinishSample(1, dry1[done + i], x1[i], shape1[i], wet1, ceiling[i], mixes[i]);
        }
    }
}

// Consecutive samples with equal needs are joined into one block: needs A A B B B make one call of
// 2 samples and one of 3. The path switches keep the last sample's setting afterwards.
void SaturationStage::ProcessWithNeeds(int numChannels, int n, const PathNeeds* needs, const double* mix,
                                       const double* const* dry, const double* const* input,
                                       SampleResult* const* results) noexcept
{
    if (numChannels == 2) {
        for (int start = 0; start < n;) {
            int end = start + 1;
            while (end < n && needs[end] == needs[start]) ++end;
            isFirOn = needs[start].isFirNeeded;
            isIirOn = needs[start].isIirNeeded;
            ProcessBlock(end - start, mix + start, dry[0] + start, dry[1] + start, input[0] + start,
                         input[1] + start, results[0] + start, results[1] + start);
            start = end;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Stepped once per sample, outside the channel loop, so that two channels could never
        // advance the shared smoothers twice.
        AdvanceSmoothing(mix[i]);
        isFirOn = needs[i].isFirNeeded;
        isIirOn = needs[i].isIirNeeded;
        for (int ch = 0; ch < numChannels; ++ch) results[ch][i] = ProcessSample(ch, dry[ch][i], input[ch][i]);
    }
}

// Common end of the sample and block forms. Both dry delays are fed whatever the switches say,
// which keeps them aligned when a path is turned on later.
inline SampleResult SaturationStage::FinishSample(int channel, double dry, double x, const KneeShape& shape,
                                                  double firWet, double ceiling, double mix) noexcept
{
    OversamplerChannel& ch = mChannels[channel];
    SampleResult r;
    r.firWet = firWet;

    r.dry81 = ch.firDry.Process(dry);

    if (isIirOn) {
        if (ch.iirNeedsClear) {
            ClearIirPath(ch);
            ch.iirNeedsClear = false;
        }
        r.iirWet = ProcessIir4x(channel, x, shape, ceiling);
    } else {
        ch.iirNeedsClear = true;
    }

    r.dry10 = ch.iirDry.Process(dry);

    // Inside the linear pieces without a dead zone the curve is x itself: no reduction, nothing to form.
    const auto isOnLine = [&] {
        // Taking the smaller of the two sides' scales makes one test valid for either sign. With
        // knee 0.3 and negScale 0.5 it holds up to |x| = 0.35; the tiny margin sends values at the
        // boundary to the full calculation.
        return shape.deadZone == 0.0 &&
               std::fabs(x) <= (1.0 - shape.knee) * std::min(1.0, shape.negScale) * (1.0 - 1e-12);
    };
    if (isReadingOn && std::fabs(x) > 1e-9 && !isOnLine()) {
        const double y = clipperCurve(x, shape);
        // The reading compares the static curve, blended with the mix, to the input at the base
        // rate. If x = 2 and the curve gives 1, full mix reads 20 log10(2) = 6.02 dB, and a mix of
        // 0.5 gives level 1.5 and 2.5 dB. A vanishing level reads 60 dB, and a level above the
        // input reads 0.
        const double level = std::fabs(mix * y + (1.0 - mix) * x);
        // An untouched sample reads 0 dB exactly (the logarithm of 1) without the logarithm.
        if (level != std::fabs(x)) {
            const double reading = level > 1e-9 * std::fabs(x) ? 20.0 * std::log10(std::fabs(x) / level) : 60.0;
            r.gainReductionDb = std::clamp(reading, 0.0, 60.0);
        }
    }
    return r;
}

// Stage B runs twice per sample on the same state, so the two halves from stage A must go in by
// time order.
[[gnu::always_inline]] inline void SaturationStage::UpIir4x(OversamplerChannel& ch, double x, double* sub) noexcept
{
    const double v = runAllpass(ch.iirInputAllpass, x);
    const SamplePair p = ch.iirStageA.Up(v);
    const SamplePair q01 = ch.iirStageB.Up(p.first);
    const SamplePair q23 = ch.iirStageB.Up(p.second);
    sub[0] = q01.first;
    sub[1] = q01.second;
    sub[2] = q23.first;
    sub[3] = q23.second;
}

// Writing one slot, flipping the index and reading the other returns the previous value: from an
// empty ring, a b c d leaves as 0 a b c, with d kept for the next call. Together with the
// clipper's two sub-samples this makes 3 at 4x, or 0.75 sample, which completes the resampler's
// 9.25 to the 10 of the dry delay.
[[gnu::always_inline]] inline void SaturationStage::DelayClipped(OversamplerChannel& ch, const double* clipped,
                                                                 double* sub, int count) noexcept
{
    // Each clipped sub-sample leaves one sub-sample later, through the two-slot ring.
    for (int i = 0; i < count; ++i) {
        ch.iirRing[ch.iirRingIndex] = clipped[i];
        ch.iirRingIndex ^= 1;
        sub[i] = ch.iirRing[ch.iirRingIndex];
    }
}

[[gnu::always_inline]] inline double SaturationStage::DownIir4x(OversamplerChannel& ch, const double* sub,
                                                                double ceiling) noexcept
{
    const double r0 = ch.iirStageB.Down(sub[0], sub[1]);
    const double r1 = ch.iirStageB.Down(sub[2], sub[3]);
    const double z = ch.iirStageA.Down(r0, r1);
    // The ceiling is applied before the DC blocker, as in the FIR path. Both DC states are
    // therefore in output units and can be copied from one path to the other.
    return RemoveDc(ch.iirDcState, runAllpass(ch.iirOutputAllpass, z) * ceiling);
}

double SaturationStage::ProcessIir4x(int channel, double x, const KneeShape& shape, double ceiling) noexcept
{
    OversamplerChannel& ch = mChannels[channel];
    double q[4], clipped[4];
    UpIir4x(ch, x, q);
    AdaaClipper::ProcessRun(ch.iirClipper, q, clipped, 4, shape);
    DelayClipped(ch, clipped, q, 4);
    return DownIir4x(ch, q, ceiling);
}

// Needs n from 1 to kRun. Smoothers and followers are worked through first for both channels,
// because the channels are then processed one after the other and must see the same smoothed
// values. Each iirWet value is written before the dry sample of that index is read, so those two
// arrays must not overlap.
void SaturationStage::ProcessIirRun(int n, const double* mix, const double* const* dry, const double* const* input,
                                    double* const* iirWet, double* const* dry10) noexcept
{
    constexpr int kSub = 4;
    double x[2][kRun], ceiling[kRun];
    KneeShape shapes[2][kRun];
    for (int i = 0; i < n; ++i) {
        AdvanceSmoothing(mix[i]);
        ceiling[i] = mCeiling.current;
        for (int c = 0; c < 2; ++c) {
            const double v = input[c][i];
            x[c][i] = (std::isfinite(v) ? v : 0.0) / ceiling[i];
            shapes[c][i] = FollowAndShape(mChannels[c], x[c][i]);
        }
    }
    for (int c = 0; c < 2; ++c) {
        OversamplerChannel& ch = mChannels[c];
        // The FIR path receives nothing here, so its history is out of date from now on.
        ch.firNeedsClear = true;
        if (ch.iirNeedsClear) {
            ClearIirPath(ch);
            ch.iirNeedsClear = false;
        }
        double sub[kRun * kSub], clipped[kRun * kSub];
        for (int i = 0; i < n; ++i) UpIir4x(ch, x[c][i], sub + kSub * i);
        const KneeShape* shape = shapes[c];
        if (std::all_of(shape + 1, shape + n, [&](const KneeShape& k) { return k == shape[0]; })) {
            AdaaClipper::ProcessRun(ch.iirClipper, sub, clipped, kSub * n, shape[0]);
        } else {
            for (int i = 0; i < n; ++i)
                AdaaClipper::ProcessRun(ch.iirClipper, sub + kSub * i, clipped + kSub * i, kSub, shape[i]);
        }
        DelayClipped(ch, clipped, sub, kSub * n);
        for (int i = 0; i < n; ++i) {
            iirWet[c][i] = DownIir4x(ch, sub + kSub * i, ceiling[i]);
            // Fed only to keep the 81-sample delay in step for a later return to the FIR path.
            ch.firDry.Process(dry[c][i]);
            dry10[c][i] = ch.iirDry.Process(dry[c][i]);
        }
    }
}

}  // namespace nuvel
