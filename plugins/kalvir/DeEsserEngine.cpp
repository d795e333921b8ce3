/*
 * Lowers a band of the voice, or the whole signal, when the band grows too strong against the
 * voice below it. Run works in short runs of three passes: detectors filter the input, a control
 * pass turns their levels into a reduction in dB, and an audio pass applies it to the delayed or
 * the direct input. Once a hop AnalyzeFrame judges the spectrum and sets two weights that scale
 * the reduction. ApplySettings sets targets which the smoothers approach; Prepare derives
 * everything that depends on the rate and ends in Reset, which jumps to the targets.
 */
#include "plugins/kalvir/DeEsserEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#include "dsp/core/DenormalGuard.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/core/LogKernels.h"
#include "dsp/saturation/OversamplerDesign.h"
#include "dsp/spectral/RealFft.h"
#include "dsp/core/Rounding.h"

namespace nuvel {
namespace {

// Twice the quality factors of a fourth-order Butterworth's two sections, and of a second-order one.
constexpr double kButterworthA = 1.082392200292394;
constexpr double kButterworthB = 2.613125929752753;
constexpr double kSecondOrder = 1.4142;

// Turns dB into an exponent: exp(-20 * kLn10Over20) is 0.1.
constexpr double kLn10Over20 = std::numbers::ln10 / 20.0;
constexpr double kGateFloorDb = -60.0;
// -0.875, a ratio of 8:1: an excess of 8 dB is cut by 7 and leaves 1.
constexpr double kSlope = 1.0 / 8.0 - 1.0;
constexpr double kKneeDb = 6.0;
// A ratio of 3:1: 9 dB over the line is cut by 6 and leaves 3.
constexpr double kSLevelSlope = -2.0 / 3.0;
constexpr double kSLevelKneeDb = 6.0;
constexpr double kHoldMs = 0.0;

// Classifier windows and the threshold's pull on the model's decision.
constexpr double kFlatnessLow = 0.38, kFlatnessHigh = 0.46;
// A probability of 0.3 or less gives weight 0, 0.5 gives 0.5, and 0.7 or more gives 1.
constexpr double kProbabilityLow = 0.3, kProbabilityHigh = 0.7;
constexpr double kLogitPerDb = 0.35;

// One feature's share of the logit. With z = (feature - mean) / scale it adds linear * z +
// quadratic * z * z, so scale must not be 0.
struct ModelTerm {
    double mean, scale, linear, quadratic;
};
// Row i belongs to mFeatures[i]; reordering either one without the other changes the decision
// without any error.
constexpr std::array<ModelTerm, DeEsserEngine::kFeatures> kModel = {{
    {0.0455537522, 9.24157337, 0.295870882, 0.23044623},
    {-9.62548407, 5.35037705, 0.986132432, 0.0698460899},
    {0.393524558, 0.174408584, 0.739136391, 0.0988335712},
    {-1.01412872, 13.8311635, 0.950891701, -0.341776831},
    {-0.161787181, 11.9550138, 0.482815046, -0.8310035},
    {-0.722666405, 5.7619431, -0.653524033, 0.0564174995},
    {0.743065502, 0.234487034, -0.689617282, 0.0645275756},
    {-2.47199454, 5.70061617, 0.603993606, -0.163575757},
    {0.478645968, 0.119224279, 0.177609055, -0.159151718},
}};
constexpr double kModelBias = -5.23127968;

// One-pole coefficient, the share of the old state kept at each sample: 1 ms at 48 kHz gives
// exp(-1/48), about 0.979. A time or rate of 0 or less gives 0, which makes the follower jump to
// its input.
double coefficientMs(double ms, double rate) noexcept
{
    return ms > 0.0 && rate > 0.0 ? std::exp(-1.0 / (ms * 0.001 * rate)) : 0.0;
}

// Expects t already clamped to 0..1, where it rises from 0 to 1 with no slope at either end; t = 2
// would give -4.
double smoothStep(double t) noexcept { return t * t * (3.0 - 2.0 * t); }

// The soft-knee downward curve: the level change in dB (<= 0) for an excess d over the line.
double kneeCurve(double d, double slope, double knee) noexcept
{
    // Inside the knee a parabola joins the two straight parts without a step. With slope -0.875
    // and knee 6, d = -3 gives 0, d = 0 gives -0.656 and d = 3 gives -2.625, which is slope * 3.
    // The knee must be above 0, or d = 0 would divide 0 by 0.
    if (2.0 * std::fabs(d) <= knee) {
        const double e = d + 0.5 * knee;
        return e * e * slope / (2.0 * knee);
    }
    return d > 0.0 ? slope * d : 0.0;
}

// The stage's kind and coefficients; the states are kept so that a moving band does not click.
void designStage(Biquad& stage, int kind, double cutoffHz, double d, double rate) noexcept
{
    // The constants hold doubled quality factors, hence the half: 1.0824 becomes 0.5412.
    designBiquadLpHp(stage, kind, cutoffHz, 0.5 * d, rate);
}

// One sample through a second-order section in transposed direct form II, with two states. Kind 0
// passes the input through and leaves the states alone; the callers use kind 1 for low-pass and 2
// for high-pass. The states are updated in this order because s1 needs the old s2.
double runStage(Biquad& stage, double x) noexcept
{
    if (stage.kind == 0) return x;
    const double y = stage.b0 * x + stage.s1;
    stage.s1 = stage.b1 * x - stage.a1 * y + stage.s2;
    stage.s2 = stage.b2 * x - stage.a2 * y;
    return y;
}

}  // namespace

// Sizes all buffers for the largest analysis and the full ring, so Prepare only picks how much of
// them is in use. ApplySettings goes before Prepare because the Reset at its end snaps the
// smoothers to their targets and designs the band filters from them.
DeEsserEngine::DeEsserEngine() : mPlan(kMaxAnalysisSize)
{
    for (Channel& ch : mChannels) {
        ch.inputRing.assign(kRingLength, 0.0);
        ch.bandRing.assign(kRingLength, 0.0);
    }
    mPeakHold.Prepare(kRingLength);
    mRing.assign(kMaxAnalysisSize, 0.0);
    mWindow.assign(kMaxAnalysisSize, 0.0);
    mFrame.assign(kMaxAnalysisSize, 0.0);
    // A real transform of N samples has N / 2 + 1 bins, counting 0 Hz and half the rate.
    mPower.assign(kMaxAnalysisSize / 2 + 1, 0.0);
    mLocalMean.assign(kMaxAnalysisSize / 2 + 1, 0.0);
    mLog2BinHz.assign(kMaxAnalysisSize / 2 + 1, 0.0);
    mRatio.assign(kMaxAnalysisSize / 2 + 1, 0.0);
    mSpectrum.assign(kMaxAnalysisSize / 2 + 1, FftComplex());
    ApplySettings(KalvirSettings{});
    Prepare(48000.0, 8192);
}

// Checks the settings and hands them to the smoothers. Numbers outside their range are clamped, a
// NaN or infinity becomes the default, and the choices collapse to 0 or 1. Switches read from
// mSettings, such as autoLevel and sLevelOn, act from the next Process call without a fade.
void DeEsserEngine::ApplySettings(const KalvirSettings& settings) noexcept
{
    KalvirSettings s = settings;
    const auto clampTo = [](double v, double lo, double hi, double fallback) {
        // std::clamp would let a NaN through, so finiteness is tested first.
        return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
    };
    const KalvirSettings defaults;
    s.frequency = clampTo(s.frequency, 2000.0, 12000.0, defaults.frequency);
    s.width = clampTo(s.width, 0.5, 3.0, defaults.width);
    s.threshold = clampTo(s.threshold, -30.0, 10.0, defaults.threshold);
    s.detection = s.detection == 1 ? 1 : 0;
    s.range = clampTo(s.range, 0.0, 24.0, defaults.range);
    s.mode = s.mode != 0 ? 1 : 0;
    s.mix = clampTo(s.mix, 0.0, 1.0, defaults.mix);
    s.sLevel = clampTo(s.sLevel, -60.0, 0.0, defaults.sLevel);
    mSettings = s;

    // Smoothed as a logarithm, so a sweep moves evenly in octaves; DesignFilters gets the exp of
    // it.
    mSmoothers[kLogFrequency].SetTarget(std::log(s.frequency));
    mSmoothers[kWidth].SetTarget(s.width);
    mSmoothers[kThreshold].SetTarget(s.threshold);
    mSmoothers[kRange].SetTarget(s.range);
    mSmoothers[kDetection].SetTarget(s.detection == 0 ? 1.0 : 0.0);
    mSmoothers[kSplit].SetTarget(s.mode == 1 ? 1.0 : 0.0);
    mSmoothers[kListen].SetTarget(s.listen ? 1.0 : 0.0);
    mSmoothers[kAudition].SetTarget(s.audition ? 1.0 : 0.0);
    mSmoothers[kMix].SetTarget(s.mix);
    mSmoothers[kSLevel].SetTarget(s.sLevel);
    // Track fades by a linear ramp in Run instead of a smoother, so it reaches exactly 0 or 1
    // after a known time.
    mTrackTarget = s.track ? 1.0 : 0.0;
}

void DeEsserEngine::Prepare(double sampleRate, int /*maxBlock*/) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    mSampleRate = rate;
    // The release coefficient is cached by its time alone; -1 matches no time and forces a new one
    // for the new rate.
    mReleaseMsUsed = -1.0;

    for (int i = 0; i < kNumSmoothers; ++i) {
        const bool isFast = i == kListen || i == kAudition;
        mSmoothers[i].SetTime(isFast ? 0.010 : 0.020, rate);
    }
    // A full fade takes 30 ms, 1440 samples at 48 kHz; the max keeps the step from exceeding 1.
    mTrackStep = 1.0 / std::max(1.0, 0.03 * rate);

    // 5 ms, 240 samples at 48 kHz. It must stay between 1 and kRingLength - 1: a delay of the
    // whole ring would wrap onto the sample just written.
    mLookAhead = std::clamp(roundToInt(0.005 * rate), 1, kRingLength - 1);
    // Spanning the look-ahead lets a peak's reduction start early and stay requested while the
    // delayed peak moves towards the output.
    mPeakHold.SetWindow(mLookAhead);
    // With kHoldMs at 0 this is 1 sample, and the held value then follows the running maximum down
    // at the first lower sample.
    mHoldLength = std::max(1, roundToInt(kHoldMs * 0.001 * rate));

    mAttackCoeff = coefficientMs(1.0, rate);
    mEnvelopeCoeff = coefficientMs(1.0, rate);
    mPeakCoeff = coefficientMs(5.0, rate);
    mVoiceAttackCoeff = coefficientMs(1.0, rate);
    mVoiceReleaseCoeff = coefficientMs(8.0, rate);
    mWeightAttackCoeff = coefficientMs(1.0, rate);
    mWeightReleaseCoeff = coefficientMs(15.0, rate);
    mAdaptRiseCoeff = coefficientMs(150.0, rate);
    mAdaptFallCoeff = coefficientMs(400.0, rate);

    // The smallest power of two from 64 whose 1.5-fold covers 21.3 ms.
    mSize = 64;
    while (1.5 * mSize < 0.0213 * rate && mSize < kMaxAnalysisSize) mSize *= 2;
    // At 48 kHz the size is 1024, as 1.5 * 512 falls short of 1022.4, and the hop is 128 samples,
    // about 2.7 ms.
    mHop = std::max(1, mSize / 8);
    // A Hann window with period mSize, so its zero appears at the start and is not repeated at the
    // end.
    for (int i = 0; i < mSize; ++i)
        mWindow[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / mSize);
    // Bin 0 becomes minus infinity, but it is not read, since BandFirstBin starts at 1 or above.
    for (int p = 0; p <= mSize / 2; ++p)
        mLog2BinHz[p] = std::log2(p * rate / mSize);

    // Stages 4 and 5 limit the voice signal to 200..3000 Hz. They do not depend on the band
    // settings, so they are designed here and not in DesignFilters.
    for (Channel& ch : mChannels) {
        designPolyphaseIirHalfband(400.0 / rate, AllpassNetwork::kSections, ch.network.coefficients);
        ch.network.Reset();
        designStage(ch.stages[4], 2, 200.0, kSecondOrder, rate);
        designStage(ch.stages[5], 1, 3000.0, kSecondOrder, rate);
    }

    mMeters.Prepare(rate);
    mLoudness.Prepare(rate);
    // Last, because it redesigns the band filters and needs the new rate and the smoother times.
    Reset();
}

// Places the band half its width either side of the centre in octaves: 8000 Hz and 1 octave give
// 5657 and 11314 Hz. Stages 0 to 3 cut out the band, 6 to 9 the reference signal beneath it, and
// mShelf gets its corner at the lower edge. Filter states carry on, so this can run in the middle
// of a signal.
void DeEsserEngine::DesignFilters(double centreHz, double widthOct) noexcept
{
    const double rate = mSampleRate;
    const double lower = centreHz * std::exp2(-0.5 * widthOct);
    const double upper = centreHz * std::exp2(0.5 * widthOct);
    // An upper edge at or above 0.45 of the rate drops the low-pass (kind 0). At 44.1 kHz the
    // limit is 19845 Hz, which mUpperEdgeHz then holds for the bin range.
    mHasUpperEdge = 0.45 * rate > upper;
    mUpperEdgeHz = std::min(0.45 * rate, upper);
    mLowerEdgeHz = lower;
    const int lowPass = mHasUpperEdge ? 1 : 0;
    // Keeps the reference low-pass above its 1500 Hz high-pass when the band reaches lower; the
    // lowest settings put the lower edge near 707 Hz.
    const double referenceTop = std::max(1875.0, lower);
    for (Channel& ch : mChannels) {
        designStage(ch.stages[0], 2, lower, kButterworthA, rate);
        designStage(ch.stages[1], 2, lower, kButterworthB, rate);
        designStage(ch.stages[2], lowPass, mUpperEdgeHz, kButterworthA, rate);
        designStage(ch.stages[3], lowPass, mUpperEdgeHz, kButterworthB, rate);
        designStage(ch.stages[6], 2, 1500.0, kButterworthA, rate);
        designStage(ch.stages[7], 2, 1500.0, kButterworthB, rate);
        designStage(ch.stages[8], 1, referenceTop, kButterworthA, rate);
        designStage(ch.stages[9], 1, referenceTop, kButterworthB, rate);
    }
    // Three second-order sections with the damping of a sixth-order Butterworth.
    const double g = std::tan(std::numbers::pi * std::min(lower, 0.49 * rate) / rate);
    // k comes out as 0.518, 1.414 and 1.932. The tangent in g places the corner exactly at the
    // chosen frequency, and its limit of 0.49 of the rate stays short of the point where the
    // tangent has no finite value.
    for (int i = 0; i < 3; ++i) {
        ShelfCoefficients& c = mShelf[i];
        c.k = 2.0 * std::sin((2 * i + 1) * std::numbers::pi / 12.0);
        c.a1 = 1.0 / (1.0 + g * (g + c.k));
        c.a2 = g * c.a1;
        c.a3 = g * c.a2;
    }
}

// Rounds up, so the first bin lies inside the band: 5657 Hz with 1024 points at 48 kHz is 120.7,
// hence 121. Bin 0 is left out.
int DeEsserEngine::BandFirstBin() const noexcept
{
    return std::max(1, static_cast<int>(std::ceil(mSize * mLowerEdgeHz / mSampleRate)));
}

// Rounds down and leaves out the bin at half the rate. The result can be below BandFirstBin;
// AnalyzeFrame then finds no band and sets both weights to 0.
int DeEsserEngine::BandLastBin() const noexcept
{
    return std::min(static_cast<int>(std::floor(mSize * mUpperEdgeHz / mSampleRate)), mSize / 2 - 1);
}

// Jumps to the targets and designs the filters for them. The designed values are copied from the
// smoothers unchanged, because Run compares them exactly to decide on a redesign.
void DeEsserEngine::SnapControls() noexcept
{
    for (Smoother& s : mSmoothers) s.SnapToTarget();
    mDesignedLogFrequency = mSmoothers[kLogFrequency].current;
    mDesignedWidth = mSmoothers[kWidth].current;
    DesignFilters(std::exp(mDesignedLogFrequency), mDesignedWidth);
    mTrack = mTrackTarget;
}

void DeEsserEngine::Reset() noexcept
{
    SnapControls();
    for (Channel& ch : mChannels) {
        for (Biquad& stage : ch.stages) stage.Reset();
        ch.network.Reset();
        std::fill(ch.inputRing.begin(), ch.inputRing.end(), 0.0);
        std::fill(ch.bandRing.begin(), ch.bandRing.end(), 0.0);
        ch.write = 0;
        ch.delayedShelf = {};
        ch.trackShelf = {};
    }
    // Marks both shelves as idle, in step with their cleared states.
    mDelayedShelfActive = mTrackShelfActive = false;
    mPeakHold.Reset();
    mHeldDb = 0.0;
    mHoldCounter = 0;
    mReductionDb = 0.0;
    mAdaptation = 0.0;
    mEnvelope = mVoiceLevel = mReferencePeak = mBandPeak = 0.0;
    // Belongs with mReductionDb and mGainLin: the gain is replaced only when the reduction differs
    // from mConvertedDb, so 0 dB must go with a gain of 1.
    mConvertedDb = 0.0;
    mGainLin = 1.0;
    mBandOverVoiceDb = -240.0;
    mControlCounter = 0;
    ClearClassifier();
    mLoudness.Reset();
    mLoudnessOffsetDb = mSettings.autoLevel ? mLoudness.smoothedDb : 0.0;
    mTrack = mTrackTarget = mSettings.track ? 1.0 : 0.0;
}

// Ends the parameter glides but leaves filters, delay rings, envelopes and classifier as they are.
void DeEsserEngine::SoftReset() noexcept { SnapControls(); }

void DeEsserEngine::ClearClassifier() noexcept
{
    std::fill(mRing.begin(), mRing.end(), 0.0);
    mAnalysisWrite = mHopCounter = 0;
    mFeatures = {};
    mMedianRatio = mMedianBand = mMedianVoice = 0.0;
    // Makes the next frame above the floor set the medians directly.
    mMediansStarted = false;
    mGatedFrames = 0;
    // The first four frames find -240 four hops back, so for band levels above -200 dB the rise
    // feature sits at its limit of 40 dB.
    mLevelHistory.fill(-240.0);
    mHistoryIndex = 0;
    mFlatness = mFlatnessWeight = mProbability = mSibilanceWeight = mLogit = 0.0;
    mFlatnessSmooth = mSibilanceSmooth = 0.0;
    mFrames = 0;
}

// Runs three state-variable sections in series. Each leaves the low part alone, scales the band
// part by 1 + m1 and the high part by 1 + m2. With m1 = a - 1 and m2 = a * a - 1 the top falls by
// a^6 over all three: for 12 dB, a is -2 dB, each section gives -4 and the sum is -12. With m1 =
// m2 = 0 the signal passes while the states keep running.
double DeEsserEngine::RunShelf(std::array<ShelfState, 3>& states, double in, double m1, double m2) noexcept
{
    double x = in;
    for (int i = 0; i < 3; ++i) {
        const ShelfCoefficients& c = mShelf[i];
        ShelfState& st = states[i];
        const double d = x - st.ic2;
        const double bp = c.a1 * st.ic1 + c.a2 * d;
        const double lp = st.ic2 + c.a2 * st.ic1 + c.a3 * d;
        st.ic1 = 2.0 * bp - st.ic1;
        st.ic2 = 2.0 * lp - st.ic2;
        x = x + m1 * c.k * bp + m2 * (x - c.k * bp - lp);
    }
    return x;
}

// Both forms of Process are this one body, compiled for each instruction set: the same operations in the same
// order and no fused multiply-add, so the forms agree to the bit.
inline void DeEsserEngine::Run(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    if (numFrames <= 0 || numChannels <= 0) return;
    DenormalGuard guard;
    for (int c = kMaxChannels; c < numChannels; ++c)
        if (in[c] != out[c]) std::copy(in[c], in[c] + numFrames, out[c]);
    const int n = std::min(numChannels, kMaxChannels);

    // Without auto level the gate and the S level are absolute. Switching it on restarts the
    // measurement, so loudness from before it was switched off does not count.
    if (!mSettings.autoLevel) mLoudnessOffsetDb = 0.0;
    else if (!mWasAutoLevel) mLoudness.Reset();
    mWasAutoLevel = mSettings.autoLevel;

    const double rate = mSampleRate;
    // Works as a modulo only while kRingLength is a power of two.
    const int mask = kRingLength - 1;
    // The detectors hear only the input, so a run of them goes first and their levels are taken in dB in one pass;
    // a run ends where the classifier looks at them or the filters are redesigned, as the gain path must see
    // the state and the shelves of its own sample there.
    double bandRun[kMaxChannels][kRun], inputPeakRun[kRun], offsetRun[kRun], ratioRun[kRun], envelopeRun[kRun];
    // Each round handles at least one sample, since the early break below needs count above 0, so
    // the loop always ends.
    for (int t0 = 0; t0 < numFrames;) {
        const int limit = std::min(numFrames - t0, kRun);
        int count = 0;
        bool analyse = false;
        while (count < limit && !analyse) {
            const int t = t0 + count;
            // Looks ahead with copies of the smoothers, so the real ones advance once per sample.
            // If the next step would redesign the filters, the run stops before that sample; the
            // audio pass still needs the present shelf for the samples collected so far.
            if (mControlCounter == 0 && count > 0) {
                Smoother frequency = mSmoothers[kLogFrequency], width = mSmoothers[kWidth];
                if (frequency.Step() != mDesignedLogFrequency || width.Step() != mDesignedWidth) break;
            }
            double x[kMaxChannels] = {};
            // A NaN or infinity would stay in the recursive filter states, so it enters as 0.
            for (int c = 0; c < n; ++c) x[c] = std::isfinite(in[c][t]) ? in[c][t] : 0.0;

            if (mSettings.autoLevel) {
                if (mLoudness.gainTick == 0) mLoudnessOffsetDb = mLoudness.smoothedDb;
                mLoudness.Push(x, n);
            }
            // Kept per sample, because the offset may change within a run and the control pass
            // comes later.
            offsetRun[count] = mLoudnessOffsetDb;

            mSmoothers[kLogFrequency].Step();
            mSmoothers[kWidth].Step();
            if (mControlCounter == 0) {
                const double logFrequency = mSmoothers[kLogFrequency].current, width = mSmoothers[kWidth].current;
                if (logFrequency != mDesignedLogFrequency || width != mDesignedWidth) {
                    mDesignedLogFrequency = logFrequency;
                    mDesignedWidth = width;
                    DesignFilters(std::exp(logFrequency), width);
                }
            }
            // Counts 0 to 15, so a redesign is considered once every 16 samples, also across block
            // borders.
            mControlCounter = (mControlCounter + 1) & 15;

            double inputPeak = 0.0, mono = 0.0, envelopeIn = 0.0, bandIn = 0.0, voiceIn = 0.0, referenceIn = 0.0;
            for (int c = 0; c < n; ++c) {
                Channel& ch = mChannels[c];
                // Channels are linked by their largest value, and levels are kept as squares;
                // hence 10 * log10 later on.
                inputPeak = std::max(inputPeak, x[c] * x[c]);
                mono += x[c] / n;
                double b = x[c];
                for (int s = 0; s < 4; ++s) b = runStage(ch.stages[s], b);
                bandRun[c][count] = b;
                const QuadraturePair q = ch.network.Process(b);
                // The quadrature pair gives a nearly ripple-free amplitude; taking the larger of
                // it and the sample itself keeps sharp peaks from being missed.
                const double e = std::max(std::fabs(b), std::sqrt(q.a * q.a + q.b * q.b));
                envelopeIn = std::max(envelopeIn, e * e);
                bandIn = std::max(bandIn, b * b);
                const double v = runStage(ch.stages[5], runStage(ch.stages[4], x[c]));
                voiceIn = std::max(voiceIn, v * v);
                double r = x[c];
                for (int s = 6; s < 10; ++s) r = runStage(ch.stages[s], r);
                referenceIn = std::max(referenceIn, r * r);
            }
            inputPeakRun[count] = inputPeak;

            mEnvelope = envelopeIn + (mEnvelope - envelopeIn) * mEnvelopeCoeff;
            mVoiceLevel =
                voiceIn + (mVoiceLevel - voiceIn) * (voiceIn > mVoiceLevel ? mVoiceAttackCoeff : mVoiceReleaseCoeff);
            // Cuts off the endless decay after the signal stops, before the values reach the slow
            // denormal range.
            if (mEnvelope < 1e-30) mEnvelope = 0.0;
            if (mVoiceLevel < 1e-30) mVoiceLevel = 0.0;
            // The small terms make silence 0 dB instead of 0 / 0 and pull the ratio towards 0 dB
            // at very low levels.
            ratioRun[count] = (mEnvelope + 1e-20) / (mVoiceLevel + 1e-20);
            envelopeRun[count] = mEnvelope;
            mReferencePeak = referenceIn + (mReferencePeak - referenceIn) * mPeakCoeff;
            mBandPeak = bandIn + (mBandPeak - bandIn) * mPeakCoeff;
            if (mReferencePeak < 1e-30) mReferencePeak = 0.0;
            if (mBandPeak < 1e-30) mBandPeak = 0.0;

            mRing[mAnalysisWrite] = mono;
            // Now points at the oldest sample, where AnalyzeFrame starts reading.
            mAnalysisWrite = mAnalysisWrite + 1 == mSize ? 0 : mAnalysisWrite + 1;
            if (++mHopCounter >= mHop) {
                mHopCounter = 0;
                // Ends the run here, so the sample that completes a hop is the last one and the
                // detector members still hold its values.
                analyse = true;
            }
            ++count;
        }
        // Converts in place. The ratio needs no offset, as it is above 0; the envelope gets 1e-30,
        // so silence reads -300 dB.
        log10ArrayAffinePointwise(ratioRun, ratioRun, count, 0.0, 10.0);
        log10ArrayAffinePointwise(envelopeRun, envelopeRun, count, 1e-30, 10.0);

        double reductionRun[kRun] = {}, trackRun[kRun], splitRun[kRun], mixRun[kRun], auditionRun[kRun],
            listenRun[kRun];
        bool anySplit = false;
        for (int i = 0; i < count; ++i) {
            const double offsetDb = offsetRun[i];
            // The frequency and width smoothers already stepped in the detector pass. The loop
            // relies on both standing before kThreshold in the enumeration.
            for (int s = kThreshold; s < kNumSmoothers; ++s) mSmoothers[s].Step();
            if (mTrack < mTrackTarget) mTrack = std::min(mTrackTarget, mTrack + mTrackStep);
            else if (mTrack > mTrackTarget) mTrack = std::max(mTrackTarget, mTrack - mTrackStep);
            // Bends the linear ramp into a raised cosine. The ends are exactly 0 and 1, which lets
            // the audio pass skip the unused path.
            const double trackWeight =
                mTrack <= 0.0 ? 0.0 : (mTrack >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * mTrack));

            mBandOverVoiceDb = ratioRun[i];
            const double bandLevelDb = envelopeRun[i];

            const double thresholdDb = mSmoothers[kThreshold].current;
            // Must come after mBandOverVoiceDb is set, which it reads, and before the weights are
            // smoothed, so the new decision counts from this very sample.
            if (analyse && i == count - 1) AnalyzeFrame(bandLevelDb, thresholdDb);
            // The weights change once a hop; this spreads the steps, 1 ms up and 15 ms down.
            mFlatnessSmooth = mFlatnessWeight +
                (mFlatnessSmooth - mFlatnessWeight) *
                    (mFlatnessWeight > mFlatnessSmooth ? mWeightAttackCoeff : mWeightReleaseCoeff);
            mSibilanceSmooth = mSibilanceWeight +
                (mSibilanceSmooth - mSibilanceWeight) *
                    (mSibilanceWeight > mSibilanceSmooth ? mWeightAttackCoeff : mWeightReleaseCoeff);

            // With offset 0 the gate is closed at -66 dB, half open at -63 and fully open from
            // -60.
            const double floorDb = kGateFloorDb + offsetDb;
            const double u = std::clamp((bandLevelDb - (floorDb - 6.0)) / 6.0, 0.0, 1.0);
            const double gate = smoothStep(u);

            const double detection = mSmoothers[kDetection].current;
            // Detection at 1 uses the product of both classifier weights, so either one can stop
            // the reduction; at 0 the weight is 1 and the classifier has no say.
            const double weight = 1.0 - detection + mSibilanceSmooth * mFlatnessSmooth * detection;

            // With the threshold at 0 and the band 8 dB above the voice this asks for 7 dB; a
            // range of 6 limits it to 6.
            double reduction =
                std::min(-kneeCurve(mBandOverVoiceDb - thresholdDb, kSlope, kKneeDb), mSmoothers[kRange].current);
            // The smaller reduction wins, so the band must also exceed this level on its own,
            // however strong it is against the voice.
            if (mSettings.sLevelOn) {
                const double v = bandLevelDb - (mSmoothers[kSLevel].current + offsetDb);
                reduction = std::min(reduction, -kneeCurve(v, kSLevelSlope, kSLevelKneeDb));
            }
            const double wanted = reduction * weight * gate;

            const double m = mPeakHold.Push(wanted);
            // A new or equal maximum restarts the hold; a lower one is taken over once the counter
            // has run out.
            if (m >= mHeldDb) {
                mHeldDb = m;
                mHoldCounter = mHoldLength;
            } else {
                if (mHoldCounter > 0) --mHoldCounter;
                if (mHoldCounter == 0) mHeldDb = m;
            }

            if (mHeldDb > mReductionDb) {
                mReductionDb = mHeldDb + (mReductionDb - mHeldDb) * mAttackCoeff;
            } else if (mHeldDb < mReductionDb) {
                // The release time as built: its coefficient uses a third of the 5..10 ms span.
                const double releaseMs = (5.0 + (10.0 - 5.0) * mAdaptation) / 3.0;
                // Saves the exponential while the adaptation stands still. The time runs from 1.67
                // ms at adaptation 0 to 3.33 ms at 1.
                if (releaseMs != mReleaseMsUsed) {
                    mReleaseMsUsed = releaseMs;
                    mReleaseCoeff = coefficientMs(releaseMs, rate);
                }
                const double z = mReleaseCoeff;
                // Aiming 0.05 dB below the held value makes the release arrive in finite time,
                // where the max then stops it.
                const double aim = mHeldDb - 0.05;
                mReductionDb = std::max(mHeldDb, aim + z * (mReductionDb - aim));
            }
            // Lasting reduction lengthens the release, and it shortens again below 0.5 dB. When
            // neither condition holds the adaptation stays, so it does not flutter.
            if (mHeldDb > 1.0) mAdaptation = 1.0 + (mAdaptation - 1.0) * mAdaptRiseCoeff;
            else if (mReductionDb < 0.5) mAdaptation *= mAdaptFallCoeff;

            reductionRun[i] = mReductionDb;
            trackRun[i] = trackWeight;
            splitRun[i] = mSmoothers[kSplit].current;
            mixRun[i] = mSmoothers[kMix].current;
            auditionRun[i] = mSmoothers[kAudition].current;
            listenRun[i] = mSmoothers[kListen].current;
            anySplit = anySplit || splitRun[i] > 0.0;
        }
        // The reductions feed nothing but the audio path: their gains, and the shelves' sixth roots of them,
        // in one pass each.
        double gainRun[kRun], rootRun[kRun];
        expArrayScaledPointwise(reductionRun, gainRun, count, -kLn10Over20);
        // Skipped when no sample is split; rootRun is then left unset, and the audio pass reads it
        // only for split samples.
        if (anySplit) expArrayScaledPointwise(reductionRun, rootRun, count, -kLn10Over20 / 6.0);

        for (int i = 0; i < count; ++i) {
            const int t = t0 + i;
            double x[kMaxChannels] = {};
            // The input is read a second time, which also works in place: this run's detectors are
            // finished and its output is not yet written.
            for (int c = 0; c < n; ++c) x[c] = std::isfinite(in[c][t]) ? in[c][t] : 0.0;
            double band[kMaxChannels] = {};
            for (int c = 0; c < n; ++c) band[c] = bandRun[c][i];
            const double trackWeight = trackRun[i];
            if (reductionRun[i] != mConvertedDb) {
                mConvertedDb = reductionRun[i];
                mGainLin = gainRun[i];
            }

            const double split = splitRun[i];
            const bool isSplit = split > 0.0;
            // Both paths run only during a Track fade; at either end one of them is skipped.
            const bool needsDelayed = trackWeight < 1.0, needsTrack = trackWeight > 0.0;
            const bool runDelayedShelf = isSplit && needsDelayed, runTrackShelf = isSplit && needsTrack;
            // A shelf that has been idle holds states from an earlier signal, so it starts from
            // zero.
            if (runDelayedShelf && !mDelayedShelfActive)
                for (Channel& ch : mChannels) ch.delayedShelf = {};
            if (runTrackShelf && !mTrackShelfActive)
                for (Channel& ch : mChannels) ch.trackShelf = {};
            mDelayedShelfActive = runDelayedShelf;
            mTrackShelfActive = runTrackShelf;

            double m1 = 0.0, m2 = 0.0;
            // At unity gain m1 and m2 stay 0 and the shelf passes its input while its states stay
            // current.
            if (isSplit && mGainLin < 1.0) {
                const double a = mGainLin <= 0.0 ? 0.0 : rootRun[i];
                m1 = a - 1.0;
                m2 = a * a - 1.0;
            }
            const double mix = mixRun[i];
            const double audition = auditionRun[i];
            const double listen = listenRun[i];
            // Mix, audition and listen apply in this order. Audition plays what was removed after
            // the mix, so with mix at 0 it is silent; listen replaces everything with the band.
            // The tests at 0 and 1 give exact ends without rounding from the blend.
            const auto finish = [&](double dry, double wet, double bandSample) {
                if (mix <= 0.0) wet = dry;
                else if (mix < 1.0) wet = dry + mix * (wet - dry);
                if (audition >= 1.0) wet = dry - wet;
                else if (audition > 0.0) wet = wet + audition * ((dry - wet) - wet);
                if (listen >= 1.0) wet = bandSample;
                else if (listen > 0.0) wet = wet + listen * (bandSample - wet);
                return wet;
            };

            double outputPeak = 0.0;
            for (int c = 0; c < n; ++c) {
                Channel& ch = mChannels[c];
                ch.inputRing[ch.write] = x[c];
                ch.bandRing[ch.write] = band[c];
                // The mask wraps a negative index too: write 0 with a look-ahead of 240 reads slot
                // kRingLength - 240.
                const int read = (ch.write - mLookAhead) & mask;
                const double xd = ch.inputRing[read], bd = ch.bandRing[read];
                ch.write = (ch.write + 1) & mask;

                double w = 0.0, y = 0.0;
                if (needsDelayed) {
                    w = xd * mGainLin;
                    if (runDelayedShelf) {
                        const double shelf = RunShelf(ch.delayedShelf, xd, m1, m2);
                        // Fades between the gain on the whole signal and the shelf, which leaves
                        // the part below the band alone.
                        w = split >= 1.0 ? shelf : w + split * (shelf - w);
                    }
                    w = finish(xd, w, bd);
                }
                if (needsTrack) {
                    y = x[c] * mGainLin;
                    if (runTrackShelf) {
                        const double shelf = RunShelf(ch.trackShelf, x[c], m1, m2);
                        y = split >= 1.0 ? shelf : y + split * (shelf - y);
                    }
                    y = finish(x[c], y, band[c]);
                }
                const double o = trackWeight <= 0.0 ? w : (trackWeight >= 1.0 ? y : w + trackWeight * (y - w));
                out[c][t] = o;
                outputPeak = std::max(outputPeak, o * o);
            }
            // The two peaks are squares, and the input peak is the undelayed one.
            mMeters.Push(reductionRun[i], inputPeakRun[i], outputPeak);
        }
        t0 += count;
    }
}

// Picks the form on each call; the AVX one must not run on a processor without it.
void DeEsserEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    if (hasAvx())
        ProcessAvx(in, out, numChannels, numFrames);
    else
        ProcessPlain(in, out, numChannels, numFrames);
}

// The flatten attribute asks the compiler to inline the calls made here, so the shared body is
// built for this function's own instruction set.
[[gnu::flatten]] void DeEsserEngine::ProcessPlain(const double* const* in, double* const* out, int numChannels,
                                                  int numFrames) noexcept
{
    Run(in, out, numChannels, numFrames);
}

[[gnu::flatten]] NUVEL_TARGET_AVX void DeEsserEngine::ProcessAvx(const double* const* in, double* const* out,
                                                                 int numChannels, int numFrames) noexcept
{
    Run(in, out, numChannels, numFrames);
}

// Judges the last mSize mono samples once a hop. It derives nine features from spectrum,
// autocorrelation and levels, and leaves its decision in mFlatnessWeight and mSibilanceWeight,
// which Run smooths. It overwrites mFrame and mSpectrum along the way.
void DeEsserEngine::AnalyzeFrame(double bandLevelDb, double thresholdDb) noexcept
{
    const int size = mSize, half = size / 2;
    const double rate = mSampleRate;
    for (int i = 0; i < size; ++i) {
        int at = mAnalysisWrite + i;
        if (at >= size) at -= size;
        mFrame[i] = mRing[at] * mWindow[i];
    }
    // Both transforms run in the arrays they fill, without a scratch array of their own.
    RealFft::Forward(mPlan, mFrame.data(), mSpectrum.data(), size, mSpectrum.data());

    const int first = BandFirstBin(), last = BandLastBin();
    // 300 Hz in bins, at least one: 6 with 1024 points at 48 kHz.
    const int h = std::max(1, roundToInt(300.0 * size / rate));
    const int lo = std::max(1, first - h), hi = std::min(last + h, half - 1);
    // Only lo to hi is refreshed; bins outside keep values from earlier frames, so nothing below
    // may read them.
    for (int j = lo; j <= hi; ++j) mPower[j] = std::norm(mSpectrum[j]) + 1e-30;

    // Local mean over +-h bins as a running sum over the window [p - h, p + h] clipped to [lo, hi].
    double largest = 0.0;
    if (first <= last) {
        double sum = 0.0;
        int from = std::max(lo, first - h), to = std::min(hi, first + h);
        for (int j = from; j <= to; ++j) sum += mPower[j];
        for (int p = first; p <= last; ++p) {
            if (p > first) {
                const int newFrom = std::max(lo, p - h), newTo = std::min(hi, p + h);
                while (from < newFrom) sum -= mPower[from++];
                while (to < newTo) sum += mPower[++to];
            }
            // Repeated subtraction can leave a sum slightly below 0, hence the max. The divisor is
            // the clipped window's real width, so the edges are not biased.
            mLocalMean[p] = std::max(sum, 0.0) / (to - from + 1);
            largest = std::max(largest, mLocalMean[p]);
        }
    }

    // Flatness: geometric over arithmetic mean of each bin against its neighbourhood.
    double logSum = 0.0, ratioSum = 0.0;
    int counted = 0;
    for (int p = first; p <= last; ++p) {
        // Leaves out bins more than 40 dB below the strongest neighbourhood, whose shape says
        // little.
        if (mPower[p] < 1e-4 * largest) continue;
        // The floor of 0.02 limits how far one deep gap can pull down the geometric mean.
        const double r = std::max(mPower[p] / (mLocalMean[p] + 1e-30), 0.02);
        mRatio[counted] = r;
        ratioSum += r;
        ++counted;
    }
    // The natural logarithms of the ratios in one vector pass, as log10 x ln 10.
    log10ArrayAffine(mRatio.data(), mRatio.data(), counted, 0.0, std::numbers::ln10);
    for (int k = 0; k < counted; ++k) logSum += mRatio[k];
    // Equal ratios give 1 and peaks lower it: 0.5, 1 and 1.5 give about 0.91. Fewer than three
    // bins count as not flat.
    mFlatness = counted >= 3 && ratioSum > 0.0 ? std::exp(logSum / counted) / (ratioSum / counted) : 0.0;
    const bool hasBand = largest > 1e-20;
    mFlatnessWeight =
        hasBand ? smoothStep(std::clamp((mFlatness - kFlatnessLow) / (kFlatnessHigh - kFlatnessLow), 0.0, 1.0)) : 0.0;

    // Band shape: upper against lower half and the centroid on a log-frequency scale.
    const double lower = mLowerEdgeHz, upper = mUpperEdgeHz;
    const double centre = std::sqrt(lower * upper);
    const double log2Lower = std::log2(lower);
    // The tiny starting values keep the later ratios and logarithms finite for an empty or silent
    // band.
    double lowSum = 1e-30, highSum = 1e-30, total = 1e-30, moment = 0.0;
    for (int p = first; p <= last; ++p) {
        const double f = p * rate / size;
        (f < centre ? lowSum : highSum) += mPower[p];
        total += mPower[p];
        moment += (mLog2BinHz[p] - log2Lower) * mPower[p];
    }
    // The factor 1.01 keeps the span above 0 when the clipped upper edge meets or falls below the
    // lower one, since it is a divisor later.
    const double span = std::log2(std::max(1.01 * lower, upper)) - log2Lower;

    // Periodicity: the autocorrelation of the spectrum up to 3 kHz at voice-pitch lags.
    const int lowTop = std::min(static_cast<int>(std::floor(3000.0 * size / rate)), half);
    // The spectrum is not read again: the bins above are cleared where they lie (lines just written, still in the
    // first-level cache), and the frame, spent since the forward transform, takes the autocorrelation.
    std::fill(mSpectrum.begin() + lowTop + 1, mSpectrum.begin() + half + 1, FftComplex());
    double* autocorrelation = mFrame.data();
    RealFft::InversePower(mPlan, mSpectrum.data(), autocorrelation, size,
                          reinterpret_cast<FftComplex*>(autocorrelation));
    double periodicity = 0.0;
    if (autocorrelation[0] > 1e-30) {
        // Lags of 2.5 to 12.5 ms stand for 400 down to 80 Hz. At 48 kHz that is 120 to 600
        // samples, cut to 512 by the half frame. Dividing by lag 0 removes the level and the
        // transform's scale.
        const int lagFrom = std::max(1, roundToInt(0.0025 * rate));
        const int lagTo = std::min(roundToInt(0.0125 * rate), half);
        for (int lag = lagFrom; lag <= lagTo; ++lag)
            periodicity = std::max(periodicity, autocorrelation[lag] / autocorrelation[0]);
    }

    mLevelHistory[mHistoryIndex] = bandLevelDb;
    mHistoryIndex = (mHistoryIndex + 1) % 5;
    // After the advance the index points at the oldest of five entries, the level four hops ago.
    const double fourHopsBack = mLevelHistory[mHistoryIndex];

    const double voiceDb = std::clamp(10.0 * std::log10(mVoiceLevel + 1e-30), -120.0, 10.0);
    const double ratioDb = std::clamp(mBandOverVoiceDb, -80.0, 40.0);
    const double bandDb = std::clamp(bandLevelDb, -120.0, 10.0);

    // Running medians of the levels, fast at first, then 0.05 dB a frame; only frames above the floor count.
    const double gateDb = mLoudnessOffsetDb - 60.0;
    if (voiceDb > gateDb || bandLevelDb > gateDb) {
        // Falls from 1 to 0.37 after 150 counted frames, so the medians may move about 1 dB a
        // frame at first.
        const double z = std::exp(-static_cast<double>(mGatedFrames) / 150.0);
        ++mGatedFrames;
        if (!mMediansStarted) {
            mMediansStarted = true;
            mMedianRatio = ratioDb;
            mMedianBand = bandDb;
            mMedianVoice = voiceDb;
        } else {
            const double stepDb = z + 0.05;
            const auto follow = [stepDb](double& median, double value) {
                // Equal steps up and down settle where as many values lie above as below, whatever
                // their distance, so single outliers hardly matter.
                median += value > median ? stepDb : -stepDb;
            };
            follow(mMedianRatio, ratioDb);
            follow(mMedianBand, bandDb);
            follow(mMedianVoice, voiceDb);
        }
    }

    // Features relative to the medians do not depend on how loud the recording is.
    mFeatures[0] = ratioDb - mMedianRatio;
    mFeatures[1] = std::clamp(10.0 * std::log10((mBandPeak + 1e-20) / (mReferencePeak + 1e-20)), -60.0, 40.0);
    mFeatures[2] = mFlatness;
    mFeatures[3] = bandDb - mMedianBand;
    mFeatures[4] = voiceDb - mMedianVoice;
    mFeatures[5] = std::clamp(bandLevelDb - fourHopsBack, -40.0, 40.0);
    mFeatures[6] = std::clamp(periodicity, 0.0, 1.0);
    mFeatures[7] = std::clamp(10.0 * std::log10(highSum / lowSum), -40.0, 40.0);
    mFeatures[8] = std::clamp(moment / total / span, 0.0, 1.0);

    double logit = kModelBias;
    for (int i = 0; i < kFeatures; ++i) {
        const double z = (mFeatures[i] - kModel[i].mean) / kModel[i].scale;
        logit += kModel[i].linear * z + kModel[i].quadratic * z * z;
    }
    // A threshold of 2 dB leaves the logit alone; 10 dB lowers it by 2.8 and makes a detection
    // less likely.
    logit -= (thresholdDb - 2.0) * kLogitPerDb;
    mLogit = logit;
    // Beyond 40 either way the logistic function is 1 or 0 for practical purposes, so the
    // exponential is not needed.
    mProbability = logit > 40.0 ? 1.0 : (logit < -40.0 ? 0.0 : 1.0 / (1.0 + std::exp(-logit)));
    // Without energy in the band the weight is 0, whatever the model says.
    mSibilanceWeight =
        hasBand ? smoothStep(std::clamp((mProbability - kProbabilityLow) / (kProbabilityHigh - kProbabilityLow), 0.0, 1.0))
                : 0.0;
    ++mFrames;
}

}  // namespace nuvel
