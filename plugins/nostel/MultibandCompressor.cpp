/*
 * Compresses a signal in three bands, each against its own long-term level, with a make-up gain
 * meant to hold the band's average power. ApplySettings turns settings into smoother and ramp
 * targets, which depend on the sample rate from Prepare. Run takes short runs of samples in three
 * passes: split and measure, turn levels into gains, apply the gains to the band signals, delayed
 * if look-ahead is on. UpdateMakeup periodically puts a level histogram through the same static
 * curve. Once switched off and faded out, IdleSample takes over, and Resume leads back. Band
 * readings reach ReadBands through atomics.
 */
#include "plugins/nostel/MultibandCompressor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#include "dsp/core/DenormalGuard.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/core/LogKernels.h"
#include "dsp/core/Rounding.h"
#include "dsp/core/Sse2Lanes.h"
#include "dsp/filters/Svf.h"

namespace nuvel {
namespace {

// Stands in for a band's long-term level, low to high, until the band has had its first active
// sample.
constexpr double kDefaultLongTermDb[MultibandCompressor::kNumBands] = {-30.0, -24.0, -36.0};
// Stretches the attack and let-go times in the low band and shortens them in the high one.
constexpr double kBandTimeScale[MultibandCompressor::kNumBands] = {1.6, 1.0, 0.6};
// Damping of sqrt 2 makes each section a second-order Butterworth; two in a row form a
// fourth-order Linkwitz-Riley slope, whose low and high outputs add up to an all-pass.
constexpr double kDamping = std::numbers::sqrt2;

// One row a band, one bin a dB: bin i covers i - 40 to i - 39 dB against the long-term level. Each
// row sums to about 1, which lets UpdateMakeup blend it by share with a normalised measured
// histogram.
constexpr std::array<std::array<double, kNostelHistogramBins>, 3> kPriors = {{
    {
        0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.00001, 0.00001, 0.00001, 0.00001, 0.00001, 0.00002, 0.00002, 0.00002,
        0.00003, 0.00004, 0.00005, 0.00006, 0.00008, 0.00011, 0.00013, 0.00016, 0.0002, 0.00034, 0.00056, 0.00065,
        0.001, 0.00152, 0.00238, 0.0038, 0.00607, 0.00973, 0.01417, 0.02359, 0.03343, 0.04546, 0.06179, 0.07599,
        0.07846, 0.08904, 0.09825, 0.09946, 0.08111, 0.06868, 0.05086, 0.04044, 0.02371, 0.02081, 0.02154, 0.01414,
        0.00774, 0.00652, 0.00659, 0.00637, 0.00266, 0.00104, 0.00094, 0.00009, 0.00004, 0.00003, 0.00001, 0.00001,
        0.00001
    },
    {
        0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.00001, 0.00001, 0.00001, 0.00001, 0.00002, 0.00002, 0.00003,
        0.00004, 0.00005, 0.00007, 0.00008, 0.00012, 0.00016, 0.00022, 0.00029, 0.00041, 0.00058, 0.0008, 0.00113,
        0.00139, 0.00218, 0.00332, 0.00412, 0.0051, 0.00674, 0.00902, 0.01055, 0.0136, 0.01626, 0.02124, 0.02824,
        0.03888, 0.0535, 0.0694, 0.07987, 0.09626, 0.09653, 0.09331, 0.082, 0.07129, 0.05822, 0.03781, 0.02879, 0.0236,
        0.01257, 0.01578, 0.01105, 0.00358, 0.00123, 0.00027, 0.00015, 0.00002, 0.00002, 0.00001, 0.00001, 0.00001
    },
    {
        0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.00001, 0.00001, 0.00001, 0.00001, 0.00002,
        0.00002, 0.00003, 0.00004, 0.00006, 0.00008, 0.00011, 0.00015, 0.00022, 0.00029, 0.00037, 0.00047, 0.00063,
        0.00085, 0.00117, 0.00163, 0.00218, 0.00301, 0.00409, 0.00544, 0.00706, 0.00951, 0.01267, 0.01669, 0.02172,
        0.02819, 0.0362, 0.0443, 0.05388, 0.06351, 0.0775, 0.0865, 0.08715, 0.08827, 0.07989, 0.07025, 0.05452, 0.041,
        0.03192, 0.02343, 0.01624, 0.01228, 0.00838, 0.00419, 0.00165, 0.0007, 0.0001, 0.00022, 0.00114
    },
}};

// About 4.343: a natural logarithm of a power times this is its level in dB.
constexpr double kTenOverLn10 = 10.0 / std::numbers::ln10;
// About 0.1151: 6 dB gives exp(0.691), an amplitude factor of about 1.995.
constexpr double kLn10Over20 = std::numbers::ln10 / 20.0;
// Power ratios: 25 dB (a band's activity against its long-term level) and 6 dB (the peak's share).
constexpr double kBelowLongTerm = 0.0031622776601683794;
constexpr double kPeakShare = 0.251188643150958;

// log and exp rather than log10 and pow: the same within rounding at a fraction of the cost, several times a
// sample in every band.
double dbOfPower(double power) noexcept { return power <= 1e-24 ? -240.0 : kTenOverLn10 * std::log(power); }
// The test for 0 dB keeps an untouched band at a factor of exactly 1.
double gainOfDb(double db) noexcept { return db == 0.0 ? 1.0 : std::exp(db * kLn10Over20); }

// Samples go in runs of up to 16; a run's per-band values lie at sample x bands + band, padded to whole vector
// groups.
constexpr int kRunLength = 16;
// Count times bands is at most 48, already a whole number of groups of four; a run of one sample
// has 3 values and is padded to 4.
constexpr int kRunSlots = kRunLength * MultibandCompressor::kNumBands + 4;

// dbOfPower over a run's powers in one vector pass (as 10 log10, the same within rounding). A power off the
// normal range takes the scalar form and a 1 stands in for it in the pass, so that its vector group stays in the
// vector form and its neighbours' levels do not depend on it.
void dbOfPowers(double* values, int count) noexcept
{
    // Keeps the originals, as the pass works in place and the last loop must still know which
    // values were replaced.
    double powers[kRunSlots];
    // A NaN fails both comparisons, so it goes to the scalar form along with zeros, tiny powers
    // and infinities.
    const auto isNormal = [](double power) { return power > 1e-24 && power <= DBL_MAX; };
    const int padded = (count + 3) & ~3;
    for (int i = 0; i < count; ++i) {
        powers[i] = values[i];
        values[i] = isNormal(powers[i]) ? powers[i] : 1.0;
    }
    // The padding must hold a valid power, since the slots past count may never have been written.
    for (int i = count; i < padded; ++i) values[i] = 1.0;
    log10ArrayAffine(values, values, padded, 0.0, 10.0);
    for (int i = 0; i < count; ++i)
        if (!isNormal(powers[i])) values[i] = dbOfPower(powers[i]);
}

// gainOfDb over a run's gains in one vector pass, by the same rule: beyond +-1000 dB (no curve gets near) the
// scalar form, 0 dB exactly 1.
void gainsOfDb(double* values, int count) noexcept
{
    // The limit keeps the vector exponential to moderate arguments: 1000 dB is an exponent of
    // about 115.
    constexpr double kLargestDb = 1000.0;
    double db[kRunSlots];
    const int padded = (count + 3) & ~3;
    for (int i = 0; i < count; ++i) {
        db[i] = values[i];
        // Written so that a NaN fails the test as well and is replaced by 0 for the pass; the
        // negated test below sends it to gainOfDb.
        values[i] = std::fabs(db[i]) <= kLargestDb ? db[i] : 0.0;
    }
    for (int i = count; i < padded; ++i) values[i] = 0.0;
    expArrayScaled(values, values, padded, kLn10Over20);
    for (int i = 0; i < count; ++i)
        if (db[i] == 0.0 || !(std::fabs(db[i]) <= kLargestDb)) values[i] = gainOfDb(db[i]);
}

// The cut of the static curve for an overshoot of the line (dB, at most 0): slope over it, rounded over
// the knee.
double curveCut(double overDb, double slope, double kneeDb) noexcept
{
    // Inside the knee a parabola joins the two straight parts. With a 12 dB knee and a slope of
    // -0.5 it cuts 0.75 dB right on the line (t = 6) and 3 dB at 6 dB over (t = 12), which is just
    // what the straight part gives there. The lower limit on the knee avoids dividing by zero.
    if (kneeDb > 1e-9 && 2.0 * std::fabs(overDb) <= kneeDb) {
        const double t = overDb + 0.5 * kneeDb;
        return slope * t * t / (2.0 * kneeDb);
    }
    return overDb > 0.0 ? slope * overDb : 0.0;
}

// The lift below the line before its weight: limited by the amount and by half the distance to the line, and
// faded in over the 10 dB above 40 dB under the long-term level.
double curveLift(double levelDb, double lineDb, double referenceDb, double amount, double liftAmountDb) noexcept
{
    // With a long-term level of -30 dB the fade is 0 at -70 dB and below and 1 from -60 dB up, so
    // that noise in pauses is not raised.
    const double fade = std::clamp((levelDb - (referenceDb - 40.0)) / 10.0, 0.0, 1.0);
    // The caller must make sure that the level is under the line, or the distance turns negative.
    // With an amount of 0.25, a lift of 6 dB and a level 4 dB under the line, the limits are 3 dB
    // and 2 dB, and 2 dB wins.
    return std::min(std::min(2.0 * amount, 1.0) * liftAmountDb, (lineDb - levelDb) / 2.0) * fade;
}

#if defined(__SSE2__)
// Low-pass, band-pass and high-pass of one section, a channel in each lane.
struct SvfPairOutputs {
    __m128d lp, bp, hp;
};
// svfStep on a channel pair, one channel a lane, the same operations in the same order; the section's states at
// ic1 and ic2, one a channel.
inline SvfPairOutputs svfPairStep(__m128d a1, __m128d a2, __m128d a3, __m128d x, std::array<double, 2>& ic1,
                                  std::array<double, 2>& ic2) noexcept
{
    // The aligned loads and stores need both states on 16-byte boundaries.
    lanes::SvfLanes section{a1, a2, a3, _mm_load_pd(ic1.data()), _mm_load_pd(ic2.data())};
    SvfPairOutputs o;
    section.StepAsIs(x, o.bp, o.lp);
    _mm_store_pd(ic1.data(), section.ic1);
    _mm_store_pd(ic2.data(), section.ic2);
    // The high-pass is what remains of the input after the damped band-pass and the low-pass, so
    // the three add up to the input again.
    o.hp = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(_mm_set1_pd(kDamping), o.bp)), o.lp);
    return o;
}
#endif

// Share of the old value that a one-pole follower keeps each sample: 10 ms at 48000 Hz is 480
// samples, so exp(-1/480), about 0.9979. A time or rate of zero or less gives 0, and the follower
// then jumps straight to its target.
double timeCoefficient(double ms, double rate) noexcept
{
    return ms > 0.0 && rate > 0.0 ? std::exp(-1.0 / (ms * 0.001 * rate)) : 0.0;
}

// max or min into an atomic the other thread may exchange meanwhile.
template <class Better>
void foldInto(std::atomic<float>& slot, float value, Better better) noexcept
{
    // A failed exchange loads the slot's present value into seen, and the comparison runs again.
    // If the reader has just emptied the slot, the value is judged against the emptied one, not
    // the old extreme.
    float seen = slot.load(std::memory_order_relaxed);
    while (better(value, seen) && !slot.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {}
}

}  // namespace

// Brings the numeric settings into the ranges the rest of the code counts on; the copy carries the
// on/off switches over unchanged.
NostelSettings ClampSettings(const NostelSettings& s) noexcept
{
    NostelSettings c = s;
    c.strength = std::clamp(s.strength, 0.0, 1.0);
    c.lowHold = std::clamp(s.lowHold, 0.0, 1.0);
    c.midHold = std::clamp(s.midHold, 0.0, 1.0);
    c.highHold = std::clamp(s.highHold, 0.0, 1.0);
    c.lowTrimDb = std::clamp(s.lowTrimDb, -12.0, 12.0);
    c.midTrimDb = std::clamp(s.midTrimDb, -12.0, 12.0);
    c.highTrimDb = std::clamp(s.highTrimDb, -12.0, 12.0);
    c.split1Hz = std::clamp(s.split1Hz, 60.0, 1000.0);
    c.split2Hz = std::clamp(s.split2Hz, 1000.0, 12000.0);
    c.attackMs = std::clamp(s.attackMs, 0.3, 100.0);
    c.letGoMs = std::clamp(s.letGoMs, 20.0, 1500.0);
    c.liftAmountDb = std::clamp(s.liftAmountDb, 0.0, 12.0);
    // Only two knees exist: whatever is not 1 becomes 0, the wide one.
    c.knee = s.knee == 1 ? 1 : 0;
    c.mix = std::clamp(s.mix, 0.0, 1.0);
    c.outputDb = std::clamp(s.outputDb, -12.0, 12.0);
    return c;
}

// Keeps the second split at least an octave above the first and both below 0.45 of the sample
// rate. Splits of 800 and 1000 Hz become 800 and 1600 Hz.
SplitPair EffectiveSplits(double split1Hz, double split2Hz, double sampleRate) noexcept
{
    double s1 = std::clamp(split1Hz, 60.0, 1000.0);
    double s2 = std::clamp(split2Hz, 1000.0, 12000.0);
    // At 48000 Hz this is 21600 Hz, out of reach of the 12000 Hz maximum; it matters only at rates
    // under about 26.7 kHz.
    const double top = 0.45 * (sampleRate > 0.0 ? sampleRate : 48000.0);
    const double want = std::max(2.0 * s1, s2);
    if (want > top) {
        // Half the top at most, so that the octave between the splits survives the upper limit.
        s1 = std::min(top / 2.0, s1);
        s2 = top;
    } else {
        s2 = want;
    }
    return {s1, s2};
}

// The static curve as a gain in dB, negative for a cut and positive for a lift. Run works out the
// same line and slope in its own loop, with the opposite sign; the two must be changed together,
// or the make-up no longer fits the compression.
double GainChangeDb(double levelDb, double longTermDb, double amount, double kneeDb, bool lift,
                    double liftAmountDb) noexcept
{
    // More amount lowers the line as well as steepening the curve, so more of the signal lies
    // above it.
    const double line = longTermDb + kTopDb - kSpanDb * amount;
    // The ratio is 2 x amount + 1. An amount of 1 gives 3:1 and a slope of -2/3: 12 dB over the
    // line, past the knee, is cut by 8 dB. An amount of 0 gives a slope of 0 and no cut.
    const double slope = 1.0 / (2.0 * amount + 1.0) - 1.0;
    double gain = curveCut(levelDb - line, slope, kneeDb);
    if (lift && amount > 0.0 && levelDb < line) gain += curveLift(levelDb, line, longTermDb, amount, liftAmountDb);
    return gain;
}

const std::array<double, kNostelHistogramBins>& NostelPrior(int band) noexcept
{
    // An index out of range takes the nearest band's row.
    return kPriors[std::clamp(band, 0, 2)];
}

// Works out the mean power gain the curve gives a signal with this distribution of levels and
// returns its inverse in dB. Only ratios of the weights count, so they need not sum to 1.
double MakeupForDistribution(const double* weights, double amount, double kneeDb, bool lift,
                             double liftAmountDb) noexcept
{
    // The weighted bins' power gains in one vector exponential (10^(g / 10) as exp(g ln 10 / 10)), then summed in
    // bin order.
    constexpr int kPadded = (kNostelHistogramBins + 3) & ~3;
    double used[kPadded], powerGain[kPadded];
    int count = 0;
    double total = 0.0, expected = 0.0;
    for (int i = 0; i < kNostelHistogramBins; ++i) {
        const double m = weights[i];
        // Skips empty bins and also NaN weights; used and powerGain stay packed side by side,
        // which is why count and not i indexes them.
        if (!(m > 0.0)) continue;
        total += m;
        used[count] = m;
        // The curve depends only on the distance to the long-term level, so 0 dB stands for it
        // here and each bin enters by its centre: bin 40 as 0.5 dB.
        powerGain[count++] = GainChangeDb(i - 40 + 0.5, 0.0, amount, kneeDb, lift, liftAmountDb);
    }
    const int padded = (count + 3) & ~3;
    for (int i = count; i < padded; ++i) powerGain[i] = 0.0;
    expArrayScaled(powerGain, powerGain, padded, std::numbers::ln10 / 10.0);
    for (int i = 0; i < count; ++i) expected += used[i] * powerGain[i];
    // An empty distribution gives no make-up and avoids a division by zero.
    if (!(total > 0.0 && expected > 0.0)) return 0.0;
    // A mean power gain of 0.25, about -6 dB, gives about 6 dB of make-up. The limits stop extreme
    // curves from asking for more than 18 dB.
    return std::clamp(-10.0 * std::log10(expected / total), -12.0, 18.0);
}

// Turns the linear ramp into a raised cosine: 0 at 0, 0.5 halfway, 1 at 1, flat at both ends so
// that a fade starts and stops without a corner.
double MultibandCompressor::Ramp::Curve() const noexcept
{
    return 0.5 - 0.5 * std::cos(std::numbers::pi * current);
}

MultibandCompressor::MultibandCompressor() : mAnalyzer(kAnalyzerLength)
{
    for (Smoother* s : {&mLogSplit1, &mLogSplit2}) s->snap = 1e-12;
    for (Smoother* s : {&mKnee, &mLiftWeight, &mLiftAmount, &mMix, &mOutputDb}) s->snap = 1e-12;
    for (Band& b : mBands) {
        b.makeup.snap = 1e-9;
        b.amount.snap = 1e-12;
        b.trim.snap = 1e-9;
    }
    // Leaves the object with coefficients and cleared state from construction on, before a real
    // sample rate is known.
    Prepare(48000.0, 0);
}

// Two milliseconds: 96 samples at 48000 Hz. The cap of one less than the ring length matters
// because a full length would wrap the read position onto the write position.
int MultibandCompressor::LookAheadSamples(double sampleRate) noexcept
{
    return std::clamp(roundToInt(0.002 * sampleRate), 1, kRingLength - 1);
}

int MultibandCompressor::LatencySamples() const noexcept
{
    // The same condition sets the target of mLookAheadRamp; the two must agree, or the reported
    // latency differs from the delay in the audio.
    return mSettings.lookAhead && !mSettings.track ? mLookAheadSamples : 0;
}

// The order matters: ApplySettings needs the new rate for the splits and time constants, and Reset
// then snaps the smoothers to the targets ApplySettings has set.
void MultibandCompressor::Prepare(double sampleRate, int /*maxBlock*/) noexcept
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double fs = mSampleRate;
    mLookAheadSamples = LookAheadSamples(fs);
    mLogSplit1.SetTime(0.03, fs);
    mLogSplit2.SetTime(0.03, fs);
    for (Smoother* s : {&mKnee, &mLiftWeight, &mLiftAmount, &mMix, &mOutputDb}) s->SetTime(0.02, fs);
    for (Band& b : mBands)
        for (Smoother* s : {&b.makeup, &b.amount, &b.trim}) s->SetTime(0.02, fs);
    mMs5 = Smoother::CoefficientFor(0.005, fs);
    mPeak20 = Smoother::CoefficientFor(0.02, fs);
    mLongFast = Smoother::CoefficientFor(0.15, fs);
    mLongSlow = Smoother::CoefficientFor(2.5, fs);
    // Applied once per kMakeupStep samples, not once a sample, hence the step in the exponent; the
    // histogram forgets with a time constant of 10 s.
    mHistogramDecay = std::exp(-static_cast<double>(kMakeupStep) / (10.0 * fs));
    const double product = 0.03 * fs;
    // A fade covers 30 ms, 1440 samples at 48000 Hz. The floor of 1 keeps the step from exceeding
    // the whole way at very low rates.
    const double step = product == product ? 1.0 / std::max(1.0, product) : 1.0;
    for (Ramp* r : {&mLookAheadRamp, &mZeroRamp, &mOffRamp}) r->step = step;
    mMeters.Prepare(fs);
    // The time coefficients depend on the rate, so they must be made again even if attack and
    // let-go have not changed.
    mHasTimes = false;
    ApplySettings(mSettings);
    Reset();
}

// Sets up two followers a band: the first attacks at the set time and lets go in a tenth of the
// let-go time, the second attacks in half of it and lets go in full. With a let-go of 200 ms the
// middle band gets 20, 100 and 200 ms, the low band 32, 160 and 320 ms.
void MultibandCompressor::SetTimeCoefficients() noexcept
{
    for (int k = 0; k < kNumBands; ++k) {
        const double scale = kBandTimeScale[k];
        Band& b = mBands[k];
        b.attack1 = timeCoefficient(scale * mSettings.attackMs, mSampleRate);
        b.release1 = timeCoefficient(scale * 0.1 * mSettings.letGoMs, mSampleRate);
        b.attack2 = timeCoefficient(scale * 0.5 * mSettings.letGoMs, mSampleRate);
        b.release2 = timeCoefficient(scale * mSettings.letGoMs, mSampleRate);
    }
}

void MultibandCompressor::ApplySettings(const NostelSettings& settings) noexcept
{
    const NostelSettings s = ClampSettings(settings);
    const SplitPair splits = EffectiveSplits(s.split1Hz, s.split2Hz, mSampleRate);
    // Smoothed as logarithms, a split moves by equal musical intervals and not by equal steps in
    // Hz.
    mLogSplit1.SetTarget(std::log(splits.split1Hz));
    mLogSplit2.SetTarget(std::log(splits.split2Hz));
    mKnee.SetTarget(s.knee == 1 ? 4.0 : 12.0);
    mLiftWeight.SetTarget(s.lift ? 1.0 : 0.0);
    mLiftAmount.SetTarget(s.liftAmountDb);
    mMix.SetTarget(s.mix);
    mOutputDb.SetTarget(s.outputDb);
    const double holds[kNumBands] = {s.lowHold, s.midHold, s.highHold};
    const double trims[kNumBands] = {s.lowTrimDb, s.midTrimDb, s.highTrimDb};
    for (int k = 0; k < kNumBands; ++k) {
        // Strength and hold multiply: 0.5 and 0.5 give an amount of 0.5, and either at 0 switches
        // the band's compression off.
        mBands[k].amount.SetTarget(std::clamp(2.0 * s.strength * holds[k], 0.0, kMaxA));
        mBands[k].trim.SetTarget(trims[k]);
    }
    // Compared before mSettings is overwritten, while SetTimeCoefficients reads mSettings and so
    // has to follow the assignment.
    const bool timesChanged = !mHasTimes || s.attackMs != mSettings.attackMs || s.letGoMs != mSettings.letGoMs;
    mSettings = s;
    if (timesChanged) {
        SetTimeCoefficients();
        mHasTimes = true;
    }
    // Only the targets change here; Run fades towards them, so that a switch makes no click.
    mLookAheadRamp.target = s.lookAhead && !s.track ? 1.0 : 0.0;
    mZeroRamp.target = s.strength <= 0.0 ? 1.0 : 0.0;
    mOffRamp.target = s.in ? 0.0 : 1.0;
}

// Clears signal history and measurements and puts smoothers and ramps on their targets without a
// fade. SoftReset is the milder form that keeps what has been measured.
void MultibandCompressor::Reset() noexcept
{
    for (Smoother* s : {&mLogSplit1, &mLogSplit2, &mKnee, &mLiftWeight, &mLiftAmount, &mMix, &mOutputDb})
        s->SnapToTarget();
    // No split in normal use has a logarithm of -1 (60 Hz is about 4.09), so the next processed
    // sample designs both crossovers.
    mSplit1.designedFor = mSplit2.designedFor = -1.0;
    mFilterStates = {};
    for (auto& ring : mInputRing) ring.fill(0.0);
    mRingWrite = 0;
    for (int k = 0; k < kNumBands; ++k) {
        Band& b = mBands[k];
        b.amount.SnapToTarget();
        b.trim.SnapToTarget();
        // A long-term power of exactly 0 marks a band as not yet measured; Run tests for it.
        b.msFast = b.peak = b.longTermMs = b.makeupDb = 0.0;
        b.activeSeconds = b.analysisSeconds = 0.0;
        b.histogram.fill(0.0);
        b.blockHistogram.fill(0.0);
        b.stepCounter = 0;
        b.follower1 = b.follower2 = b.reductionDb = 0.0;
        // Make-up starts at 0 dB and moves only when UpdateMakeup first sets a target.
        b.makeup.SnapTo(0.0);
        b.longTermDb = -200.0;
        for (auto& ring : b.ring) ring.fill(0.0);
        b.maxReductionDb.store(0.0f, std::memory_order_relaxed);
        b.minReductionDb.store(0.0f, std::memory_order_relaxed);
        b.maxLevelDb.store(-120.0f, std::memory_order_relaxed);
        // Until audio runs, the display shows the default level and the line that follows from it.
        b.longTermShownDb.store(static_cast<float>(kDefaultLongTermDb[k]), std::memory_order_relaxed);
        b.lineDb.store(static_cast<float>(kDefaultLongTermDb[k] + kTopDb - kSpanDb * b.amount.target),
                       std::memory_order_relaxed);
        b.active.store(b.amount.target > 1e-4 ? 1 : 0, std::memory_order_relaxed);
    }
    mLookAheadRamp.current = mLookAheadRamp.target = mSettings.lookAhead && !mSettings.track ? 1.0 : 0.0;
    mZeroRamp.current = mZeroRamp.target = mSettings.strength <= 0.0 ? 1.0 : 0.0;
    mOffRamp.current = mOffRamp.target = mSettings.in ? 0.0 : 1.0;
    // If the unit is switched off, Run goes idle by itself at the next sample, as the ramp already
    // stands at 1.
    mIsIdle = false;
    mWarmUp = 0;
}

// Jumps to the present settings but keeps long-term levels, histograms and followers, so the
// compression need not learn the material again.
void MultibandCompressor::SoftReset() noexcept
{
    for (Smoother* s : {&mLogSplit1, &mLogSplit2, &mKnee, &mLiftWeight, &mLiftAmount, &mMix, &mOutputDb})
        s->SnapToTarget();
    for (Band& b : mBands)
        for (Smoother* s : {&b.amount, &b.trim, &b.makeup}) s->SnapToTarget();
    for (Ramp* r : {&mLookAheadRamp, &mZeroRamp, &mOffRamp}) r->current = r->target;
    mWarmUp = 0;
    // Switched back on at a transport start: from rest through the warm-up and the fade, as any return.
    if (mIsIdle && mOffRamp.target < 1.0) {
        // Must come after the ramps are snapped and the warm-up cleared: Resume sets the off ramp
        // back to 1 and starts the warm-up anew.
        mIsIdle = false;
        Resume();
    }
}

void MultibandCompressor::Design(Coefficients& c, double logSplit) noexcept
{
    // The tangent below has a pole at half the sample rate; the cap keeps the frequency short of
    // it.
    const double fc = std::min(std::exp(logSplit), 0.49 * mSampleRate);
    // Warps the frequency so that the digital filter's corner falls exactly on fc.
    const double g = std::tan(std::numbers::pi * fc / mSampleRate);
    c.a1 = 1.0 / (1.0 + g * (g + kDamping));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    // Stores the value as asked for, before the cap, because Run compares it with the smoother's
    // value.
    c.designedFor = logSplit;
}

// Runs once every kMakeupStep samples a band: folds the newest level counts into the slowly fading
// histogram, then sets the make-up target from a blend of prior and measurement.
void MultibandCompressor::UpdateMakeup(Band& band, int index, double activeSeconds, double amount, double kneeDb,
                                       bool lift, double liftAmountDb) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < kNostelHistogramBins; ++i) {
        band.histogram[i] = band.histogram[i] * mHistogramDecay + band.blockHistogram[i];
        band.blockHistogram[i] = 0.0;
        sum += band.histogram[i];
    }
    // Starts counting only after half a second of activity, when the long-term level the bins
    // refer to has had time to settle.
    if (activeSeconds >= 0.5) band.analysisSeconds += kMakeupStep / mSampleRate;
    // Leaves only after the histogram is brought up to date, so the measurement is ready when the
    // amount rises from 0.
    if (amount <= 0.0) {
        band.makeup.SetTarget(0.0);
        return;
    }
    // The prior stands in until the band has been measured for 3 s.
    const double measured = sum > 0.0 ? std::min(1.0, band.analysisSeconds / 3.0) : 0.0;
    // After 1.5 s of analysis, prior and measurement count half each. Dividing by the sum puts the
    // histogram on the prior's scale; an empty one has a share of 0 and is never divided.
    const auto& prior = NostelPrior(index);
    double weights[kNostelHistogramBins];
    for (int i = 0; i < kNostelHistogramBins; ++i) {
        weights[i] = (1.0 - measured) * prior[i];
        if (measured > 0.0) weights[i] += measured * band.histogram[i] / sum;
    }
    band.makeup.SetTarget(MakeupForDistribution(weights, amount, kneeDb, lift, liftAmountDb));
}

// Both forms of Process are this one body, compiled for each instruction set: the same operations in the same
// order and no fused multiply-add, so the forms agree to the bit.
inline void MultibandCompressor::Run(const double* const* in, double* const* out, int numChannels,
                                     int numFrames) noexcept
{
    // The channel count divides the band powers: nothing to do without channels.
    const int n = std::min(numChannels, kMaxChannels);
    if (n <= 0) return;
    DenormalGuard guard;
    const double invChannels = 1.0 / n;
    const double invRate = 1.0 / mSampleRate;
    // The mask wraps the ring positions, which holds only for a power of two as the ring length.
    const int ringMask = kRingLength - 1;

    double blockMaxReduction[kNumBands], blockMinReduction[kNumBands], blockMaxLevel[kNumBands];
    for (int k = 0; k < kNumBands; ++k) {
        // Starting values so extreme that the first processed sample replaces them.
        blockMaxReduction[k] = -1e300;
        blockMinReduction[k] = 1e300;
        blockMaxLevel[k] = -1e300;
    }

    // A run's values between its passes: sample i of the run, band k, channel c. The levels and long-term levels
    // of band k lie at i x kNumBands + k, the gains' exponents the same.
    double x[kRunLength][kMaxChannels];
    double bands[kRunLength][kNumBands][kMaxChannels];
    double knee[kRunLength], liftWeight[kRunLength], liftAmount[kRunLength], mix[kRunLength];
    double outputFactor[kRunLength];
    double meanSquare[kRunLength * kNumBands], activeSeconds[kRunLength * kNumBands];
    bool isActive[kRunLength * kNumBands], hasLongTerm[kRunLength * kNumBands];
    // These arrays change meaning halfway: the first pass writes powers into detectorDb and
    // longTermDb, and dbOfPowers turns them into dB in place. Likewise factors holds dB until
    // gainsOfDb.
    alignas(32) double detectorDb[kRunSlots], longTermDb[kRunSlots], factors[kRunSlots];
    double reductionDb[kRunLength * kNumBands];

    for (int t = 0; t < numFrames;) {
        // Switched off and faded out: only the input plays, as late as the look-ahead has it.
        if (mIsIdle && mOffRamp.target < 1.0) {
            mIsIdle = false;
            Resume();
        } else if (!mIsIdle && mOffRamp.current >= 1.0 && mOffRamp.target >= 1.0) {
            // Idle only when the fade out has finished and is still wanted; in mid-fade the full
            // processing goes on.
            mIsIdle = true;
        }
        if (mIsIdle) {
            IdleSample(in, out, n, t);
            ++t;
            continue;
        }
        // Switched on, neither idling nor about to: samples go in runs, their levels and gains converted in one
        // pass each. Switched off, the fade out is watched sample by sample.
        const int run = mOffRamp.target < 1.0 ? std::min(kRunLength, numFrames - t) : 1;
        const int count = run * kNumBands;

        // The smoothers, the crossovers and each band's powers and long-term level, sample by sample. Settings
        // at rest (every smoother on its target, the crossovers and the output gain made for it) have nothing
        // to step over the run.
        const bool settingsMove =
            !(mLogSplit1.IsSettled() && mLogSplit2.IsSettled() && mKnee.IsSettled() && mLiftWeight.IsSettled() &&
              mLiftAmount.IsSettled() && mMix.IsSettled() && mOutputDb.IsSettled() &&
              mLogSplit1.current == mSplit1.designedFor && mLogSplit2.current == mSplit2.designedFor &&
              mOutputDb.current == mOutputFactorDb);
        for (int i = 0; i < run; ++i) {
            if (settingsMove) {
                for (Smoother* s : {&mLogSplit1, &mLogSplit2, &mKnee, &mLiftWeight, &mLiftAmount, &mMix, &mOutputDb})
                    s->Step();
                if (mLogSplit1.current != mSplit1.designedFor) Design(mSplit1, mLogSplit1.current);
                if (mLogSplit2.current != mSplit2.designedFor) Design(mSplit2, mLogSplit2.current);
                // The output gain exactly as set (pow), worked out again only when it moves.
                if (mOutputDb.current != mOutputFactorDb) {
                    mOutputFactorDb = mOutputDb.current;
                    mOutputFactor = mOutputFactorDb == 0.0 ? 1.0 : std::pow(10.0, mOutputFactorDb / 20.0);
                }
            }
            outputFactor[i] = mOutputFactor;
            // Kept for each sample, because the later passes begin only when the smoothers have
            // already moved to the end of the run.
            knee[i] = mKnee.current;
            liftWeight[i] = mLiftWeight.current;
            liftAmount[i] = mLiftAmount.current;
            mix[i] = mMix.current;

            const Coefficients& p = mSplit1;
            const Coefficients& q = mSplit2;
            for (int c = 0; c < n; ++c) {
                const double v = in[c][t + i];
                // One NaN or infinity would stay in the filter states and detectors for good, so
                // it is replaced by silence at the entrance.
                x[i][c] = std::isfinite(v) ? v : 0.0;
            }
            // Channel pairs in the two lanes of a register; a last odd channel alone.
            int c = 0;
#if defined(__SSE2__)
            const __m128d pa1 = _mm_set1_pd(p.a1), pa2 = _mm_set1_pd(p.a2), pa3 = _mm_set1_pd(p.a3);
            const __m128d qa1 = _mm_set1_pd(q.a1), qa2 = _mm_set1_pd(q.a2), qa3 = _mm_set1_pd(q.a3);
            for (; c + 1 < n; c += 2) {
                // One entry a channel pair; inside it two consecutive states belong to a section,
                // each with a slot a channel.
                auto& st = mFilterStates[c / 2];
                // The first section yields low-pass and high-pass at once; a second section on
                // each completes the fourth-order split.
                const SvfPairOutputs a = svfPairStep(pa1, pa2, pa3, _mm_loadu_pd(&x[i][c]), st[0], st[1]);
                const __m128d lowPre = svfPairStep(pa1, pa2, pa3, a.lp, st[2], st[3]).lp;
                const __m128d hp2 = svfPairStep(pa1, pa2, pa3, a.hp, st[4], st[5]).hp;
                const SvfPairOutputs d = svfPairStep(qa1, qa2, qa3, hp2, st[6], st[7]);
                _mm_storeu_pd(&bands[i][1][c], svfPairStep(qa1, qa2, qa3, d.lp, st[8], st[9]).lp);
                _mm_storeu_pd(&bands[i][2][c], svfPairStep(qa1, qa2, qa3, d.hp, st[10], st[11]).hp);
                const SvfPairOutputs g = svfPairStep(qa1, qa2, qa3, lowPre, st[12], st[13]);
                // The low band has not passed the second split, whose two outputs add up to an
                // all-pass. Taking 2 x damping x band-pass off gives the low band that same
                // all-pass; without it the bands would no longer add up flat around the second
                // split.
                _mm_storeu_pd(&bands[i][0][c], _mm_sub_pd(lowPre, _mm_mul_pd(_mm_set1_pd(2.0 * kDamping), g.bp)));
            }
#endif
            for (; c < n; ++c) {
                // Same state layout as the paired form, so a channel keeps its history whichever
                // form handles it.
                auto& st = mFilterStates[c / 2];
                const int l = c % 2;
                const SvfOutputs a = svfStep(p.a1, p.a2, p.a3, kDamping, x[i][c], st[0][l], st[1][l]);
                const double lowPre = svfStep(p.a1, p.a2, p.a3, kDamping, a.lp, st[2][l], st[3][l]).lp;
                const double hp2 = svfStep(p.a1, p.a2, p.a3, kDamping, a.hp, st[4][l], st[5][l]).hp;
                const SvfOutputs d = svfStep(q.a1, q.a2, q.a3, kDamping, hp2, st[6][l], st[7][l]);
                bands[i][1][c] = svfStep(q.a1, q.a2, q.a3, kDamping, d.lp, st[8][l], st[9][l]).lp;
                bands[i][2][c] = svfStep(q.a1, q.a2, q.a3, kDamping, d.hp, st[10][l], st[11][l]).hp;
                const SvfOutputs g = svfStep(q.a1, q.a2, q.a3, kDamping, lowPre, st[12][l], st[13][l]);
                bands[i][0][c] = lowPre - 2.0 * kDamping * g.bp;
            }

            for (int k = 0; k < kNumBands; ++k) {
                Band& b = mBands[k];
                const int slot = i * kNumBands + k;
                double sumSquares = 0.0, largest = 0.0;
                for (int c = 0; c < n; ++c) {
                    sumSquares += bands[i][k][c] * bands[i][k][c];
                    largest = std::max(largest, std::fabs(bands[i][k][c]));
                }
                // The channels share one detector, so a band gets the same gain in all of them and
                // the stereo image stays in place.
                meanSquare[slot] = sumSquares * invChannels;
                b.msFast = meanSquare[slot] + (b.msFast - meanSquare[slot]) * mMs5;
                if (b.msFast < 1e-24) b.msFast = 0.0;
                // Rises at once and falls over 20 ms, so a single-sample peak still counts for a
                // while.
                b.peak = std::max(largest, b.peak * mPeak20);
                if (b.peak < 1e-12) b.peak = 0.0;
                // The detector is the larger of the RMS and 6 dB under the peak: one logarithm, of the larger
                // power.
                const double peakPower = b.peak <= 1e-12 ? 0.0 : b.peak * b.peak * kPeakShare;
                // For a steady sine of amplitude 1 the mean square of 0.5 beats the peak's 0.251;
                // the peak takes over when it stands more than 6 dB above the RMS.
                detectorDb[slot] = peakPower > b.msFast ? peakPower : b.msFast;

                // -80 dB and 25 dB under the long-term level, as powers.
                isActive[slot] = b.msFast > 1e-8 && (b.longTermMs == 0.0 || b.msFast > b.longTermMs * kBelowLongTerm);
                if (isActive[slot]) {
                    const double c = b.activeSeconds < 0.5 ? mLongFast : mLongSlow;
                    // Starts on the first active power instead of creeping up from 0, then follows
                    // quickly for half a second of activity and slowly after that.
                    b.longTermMs = b.longTermMs == 0.0 ? b.msFast : b.msFast + (b.longTermMs - b.msFast) * c;
                    b.activeSeconds += invRate;
                }
                longTermDb[slot] = b.longTermMs;
                // Noted here, because the conversion to dB turns the 0 that marks an unmeasured
                // band into an ordinary number.
                hasLongTerm[slot] = b.longTermMs != 0.0;
                activeSeconds[slot] = b.activeSeconds;
            }
        }
        dbOfPowers(detectorDb, count);
        dbOfPowers(longTermDb, count);

        // The gain laws, followers and make-up, sample by sample; the gains' exponents.
        for (int i = 0; i < run; ++i) {
            const bool isLastSample = t + i == numFrames - 1;
            for (int k = 0; k < kNumBands; ++k) {
                Band& b = mBands[k];
                const int slot = i * kNumBands + k;
                b.meanSquare = meanSquare[slot];
                b.detectorDb = detectorDb[slot];
                if (isActive[slot]) b.longTermDb = longTermDb[slot];
                // Rises from 0 to 1 over the first half second of activity: 0.25 s gives 0.5.
                // Compression thus fades in as the long-term level becomes reliable.
                const double confidence = activeSeconds[slot] >= 0.5 ? 1.0 : 2.0 * activeSeconds[slot];
                const double reference = hasLongTerm[slot] ? b.longTermDb : kDefaultLongTermDb[k];
                const double amount = confidence * b.amount.Step();
                const double line = reference + kTopDb - kSpanDb * amount;

                double target = 0.0;
                if (amount > 0.0) {
                    const double slope = 1.0 / (1.0 + 2.0 * amount) - 1.0;
                    // From here on the sign is turned round: a positive target is reduction, a
                    // negative one lift.
                    target = -curveCut(b.detectorDb - line, slope, knee[i]);
                    if (liftWeight[i] > 0.0 && line > b.detectorDb)
                        target -= curveLift(b.detectorDb, line, reference, amount, liftAmount[i]) * liftWeight[i];
                }
                // Attack applies while the target is above the follower, so a lift sets in at the
                // release rate and is taken back at the attack rate.
                b.follower1 = target + (b.follower1 - target) * (target > b.follower1 ? b.attack1 : b.release1);
                // Lands exactly on the target, where the exponential would only creep closer.
                if (std::fabs(b.follower1 - target) <= 1e-12) b.follower1 = target;
                b.follower2 = target + (b.follower2 - target) * (target > b.follower2 ? b.attack2 : b.release2);
                if (std::fabs(b.follower2 - target) <= 1e-12) b.follower2 = target;
                // The larger one wins: after a short peak the fast follower lets go quickly, while
                // longer reduction has charged the slow one, which then holds it.
                b.reductionDb = std::max(b.follower1, b.follower2);
                reductionDb[slot] = b.reductionDb;

                if (isActive[slot]) {
                    // A level 2.7 dB over the reference goes to bin 42, which
                    // MakeupForDistribution reads as 2.5 dB. Levels beyond the range fall into the
                    // end bins.
                    const int bin = std::clamp(static_cast<int>(std::floor(b.detectorDb - reference)) + 40, 0,
                                               kNostelHistogramBins - 1);
                    // Counted by power, not by time, so loud passages weigh more; the make-up is
                    // to match power.
                    b.blockHistogram[bin] += b.meanSquare;
                }
                if (++b.stepCounter >= kMakeupStep) {
                    b.stepCounter = 0;
                    // The curve gets the amount after confidence, the one really in use; the lift
                    // weight is taken as on or off at its halfway point.
                    UpdateMakeup(b, k, activeSeconds[slot], amount, knee[i], liftWeight[i] > 0.5, liftAmount[i]);
                }
                b.makeupDb = b.makeup.Step();
                const double trim = b.trim.Step();
                factors[slot] = b.makeupDb + trim - b.reductionDb;

                blockMaxReduction[k] = std::max(blockMaxReduction[k], b.reductionDb);
                blockMinReduction[k] = std::min(blockMinReduction[k], b.reductionDb);
                blockMaxLevel[k] = std::max(blockMaxLevel[k], b.detectorDb);
                // Only the block's last values are of use to the display, so the atomics are
                // written once a block.
                if (isLastSample) {
                    b.lineDb.store(static_cast<float>(line), std::memory_order_relaxed);
                    b.longTermShownDb.store(static_cast<float>(reference), std::memory_order_relaxed);
                    b.active.store(amount > 1e-4 ? 1 : 0, std::memory_order_relaxed);
                }
            }
        }
        gainsOfDb(factors, count);

        // The output, sample by sample.
        for (int i = 0; i < run; ++i) {
            double largestReduction = 0.0;
            const double* factor = factors + i * kNumBands;
            double mixed[kNumBands];
            for (int k = 0; k < kNumBands; ++k) {
                // Blends the gain factor towards 1 and not with the raw input, so that both parts
                // share the crossover's phase: a factor of 0.5 at half mix gives 0.75. Make-up and
                // trim are blended too, the output gain is not.
                mixed[k] = mix[i] < 1.0 ? mix[i] * factor[k] + (1.0 - mix[i]) : factor[k];
                largestReduction = std::max(largestReduction, reductionDb[i * kNumBands + k]);
            }
            // The off ramp waits until the warm-up has run out; the other two ramps move
            // regardless.
            mLookAheadRamp.Step();
            mZeroRamp.Step();
            if (mWarmUp > 0)
                --mWarmUp;
            else
                mOffRamp.Step();
            const double wL = mLookAheadRamp.Weight(), wZ = mZeroRamp.Weight(), wO = mOffRamp.Weight();

            // The gains come from the present sample but meet band signals from mLookAheadSamples
            // earlier, so a reduction begins before the peak that causes it.
            const int write = mRingWrite, read = (mRingWrite - mLookAheadSamples) & ringMask;
            double sumIn = 0.0, sumOut = 0.0, inPower = 0.0, outPower = 0.0;
            for (int c = 0; c < n; ++c) {
                const double xc = x[i][c];
                mInputRing[c][write] = xc;
                const double xd = mInputRing[c][read];
                double now = 0.0, ahead = 0.0;
                for (int k = 0; k < kNumBands; ++k) {
                    auto& ring = mBands[k].ring[c];
                    ring[write] = bands[i][k][c];
                    now += bands[i][k][c] * mixed[k];
                    ahead += ring[read] * mixed[k];
                }
                // The dry reference has the same delay as the processed signal, or fading between
                // them would comb-filter.
                const double ref = wL <= 0.0 ? xc : wL >= 1.0 ? xd : xc + wL * (xd - xc);
                double y = wL <= 0.0 ? now : wL >= 1.0 ? ahead : now + wL * (ahead - now);
                y *= outputFactor[i];
                // At zero strength the output becomes the input times the output gain, without the
                // crossover's phase shift; trims drop out as well.
                if (wZ > 0.0) {
                    const double goal = ref * outputFactor[i];
                    y = wZ >= 1.0 ? goal : y + wZ * (goal - y);
                }
                // Applied last and without the output gain: switched off means the plain input,
                // only delayed.
                if (wO > 0.0) y = wO >= 1.0 ? ref : y + wO * (ref - y);
                // The first pass has already read this run's input, so in and out may be the same
                // buffers.
                out[c][t + i] = y;
                sumIn += xc;
                sumOut += y;
                inPower = std::max(inPower, xc * xc);
                outPower = std::max(outPower, y * y);
            }
            mRingWrite = (mRingWrite + 1) & ringMask;
            // With either fade complete no gain change is heard, so the meter shows none.
            mMeters.Push(wO >= 1.0 || wZ >= 1.0 ? 0.0 : largestReduction, inPower, outPower);
            // One pair a sample, input and output averaged over the channels; the input goes in
            // without the look-ahead delay.
            mAnalyzer.Push({static_cast<float>(sumIn * invChannels), static_cast<float>(sumOut * invChannels)});
        }
        t += run;
    }

    if (numFrames > 0) {
        for (int k = 0; k < kNumBands; ++k) {
            Band& b = mBands[k];
            foldInto(b.maxReductionDb, static_cast<float>(blockMaxReduction[k]), std::greater<float>());
            foldInto(b.minReductionDb, static_cast<float>(blockMinReduction[k]), std::less<float>());
            foldInto(b.maxLevelDb, static_cast<float>(blockMaxLevel[k]), std::greater<float>());
        }
    }
    // Channels beyond kMaxChannels pass unprocessed and undelayed; buffers used in place need no
    // copy.
    for (int c = n; c < numChannels; ++c)
        if (in[c] != out[c]) std::copy(in[c], in[c] + numFrames, out[c]);
}

void MultibandCompressor::Process(const double* const* in, double* const* out, int numChannels,
                                  int numFrames) noexcept
{
    if (hasAvx())
        ProcessAvx(in, out, numChannels, numFrames);
    else
        ProcessPlain(in, out, numChannels, numFrames);
}

[[gnu::flatten]] void MultibandCompressor::ProcessPlain(const double* const* in, double* const* out, int numChannels,
                                                        int numFrames) noexcept
{
    Run(in, out, numChannels, numFrames);
}

// May be called only if hasAvx() is true, as a processor without these instructions cannot run it.
[[gnu::flatten]] NUVEL_TARGET_AVX void MultibandCompressor::ProcessAvx(const double* const* in, double* const* out,
                                                                       int numChannels, int numFrames) noexcept
{
    Run(in, out, numChannels, numFrames);
}

// Ends idling. The input ring is left alone, since IdleSample kept filling it, and the output goes
// on from it without a gap.
void MultibandCompressor::Resume() noexcept
{
    // From rest, the settings where they are: the crossovers, look-ahead rings and detectors fill for 100 ms on
    // the input, then the fade.
    for (Smoother* s : {&mLogSplit1, &mLogSplit2, &mKnee, &mLiftWeight, &mLiftAmount, &mMix, &mOutputDb})
        s->SnapToTarget();
    for (Band& b : mBands)
        for (Smoother* s : {&b.amount, &b.trim, &b.makeup}) s->SnapToTarget();
    mFilterStates = {};
    // Holds the output on the input until the warm-up of 4800 samples at 48000 Hz is over, which
    // hides the crossovers starting from zero.
    mOffRamp.current = 1.0;
    mWarmUp = static_cast<int>(0.1 * mSampleRate);
}

// Keeps the input ring, the look-ahead and zero ramps, meters and analyser going, so the delay
// stays right and can still change while idle. Filters, detectors and gains stand still.
void MultibandCompressor::IdleSample(const double* const* in, double* const* out, int numChannels, int t) noexcept
{
    mLookAheadRamp.Step();
    mZeroRamp.Step();
    const double wL = mLookAheadRamp.Weight();
    const int write = mRingWrite, read = (mRingWrite - mLookAheadSamples) & (kRingLength - 1);
    double sumIn = 0.0, sumOut = 0.0, inPower = 0.0, outPower = 0.0;
    for (int c = 0; c < numChannels; ++c) {
        const double v = in[c][t];
        const double x = std::isfinite(v) ? v : 0.0;
        mInputRing[c][write] = x;
        const double xd = mInputRing[c][read];
        const double y = wL <= 0.0 ? x : wL >= 1.0 ? xd : x + wL * (xd - x);
        out[c][t] = y;
        sumIn += x;
        sumOut += y;
        inPower = std::max(inPower, x * x);
        outPower = std::max(outPower, y * y);
    }
    mRingWrite = (mRingWrite + 1) & (kRingLength - 1);
    const double invChannels = 1.0 / numChannels;
    mMeters.Push(0.0, inPower, outPower);
    mAnalyzer.Push({static_cast<float>(sumIn * invChannels), static_cast<float>(sumOut * invChannels)});
}

// Takes the extremes gathered since the last call and empties them, so each reading covers its own
// interval. Every atomic is read by itself; values of one readout may stem from neighbouring
// blocks.
std::array<NostelBandReadout, MultibandCompressor::kNumBands> MultibandCompressor::ReadBands() noexcept
{
    std::array<NostelBandReadout, kNumBands> readouts;
    for (int k = 0; k < kNumBands; ++k) {
        Band& b = mBands[k];
        // Both extremes restart at 0, so the maximum is not below 0 and the minimum not above it.
        const float maxReduction = b.maxReductionDb.exchange(0.0f, std::memory_order_relaxed);
        const float minReduction = b.minReductionDb.exchange(0.0f, std::memory_order_relaxed);
        NostelBandReadout& r = readouts[k];
        // Reduction has precedence over lift: extremes of 0.02 and -3 dB show the 3 dB lift, 1 and
        // -3 dB show the reduction of 1 dB.
        r.reductionDb = maxReduction > 0.05f ? maxReduction : minReduction;
        r.levelDb = b.maxLevelDb.exchange(-120.0f, std::memory_order_relaxed);
        // Line, long-term level and the active flag are present values and not extremes, so they
        // are read without being emptied.
        r.lineDb = b.lineDb.load(std::memory_order_relaxed);
        r.longTermDb = b.longTermShownDb.load(std::memory_order_relaxed);
        r.active = b.active.load(std::memory_order_relaxed);
    }
    return readouts;
}

}  // namespace nuvel
