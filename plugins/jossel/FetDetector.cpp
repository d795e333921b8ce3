/*
 * Derives two gain values per driven input sample from the channels' common level. Step splits
 * each sample into two sub-samples, filters them, measures an envelope and a running peak, and
 * updates the reduction in decibels, which feeds back into the next sub-sample. Smooth then
 * converts the reductions to gains and rounds them off with two poles. Process handles one sample
 * and ProcessRun a whole run; both choose a form by processor and share the same state, so samples
 * must arrive in time order.
 */
#include "plugins/jossel/FetDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/saturation/OversamplerDesign.h"
#include "dsp/core/Rounding.h"

namespace nuvel {

// The values are threshold, ratio, knee, pivot, pivot slope, time scale and colour drive. Setting
// 4 alone uses a pivot slope, shorter times and more drive; an unknown index gives the 4:1 values.
FetRatioSetting ratioSetting(int index) noexcept
{
    switch (index) {
    case 1: return {-18.0, 8.0, 4.0, 0.0, 0.0, 1.0, 1.0};
    case 2: return {-18.0, 12.0, 3.0, 0.0, 0.0, 1.0, 1.0};
    case 3: return {-18.0, 20.0, 2.0, 0.0, 0.0, 1.0, 1.0};
    case 4: return {-22.0, 20.0, 0.5, -6.0, 0.158, 0.6, 2.5};
    default: return {-18.0, 4.0, 6.0, 0.0, 0.0, 1.0, 1.0};
    }
}

// Interpolates between neighbouring table entries in the logarithm, so the table needs seven
// positive values. Knob 3.5 gives the geometric mean of entries 2 and 3.
double taper(const double* table, double knob) noexcept
{
    // Clamping would let NaN through, and converting it to an integer index is undefined, so it is
    // replaced by 1 first.
    const double k = std::clamp(std::isnan(knob) ? 1.0 : knob, 1.0, 7.0) - 1.0;
    // Capped at 5 so that i + 1 stays inside the table: knob 7 gives i = 5 and f = 1, which is the
    // last entry.
    const int i = std::min(5, static_cast<int>(std::floor(k)));
    const double f = k - i;
    return std::exp((1.0 - f) * std::log(table[i]) + f * std::log(table[i + 1]));
}

double attackSeconds(double knob) noexcept { return taper(ATTACK_US, knob) * 1e-6; }
double releaseSeconds(double knob) noexcept { return taper(RELEASE_MS, knob) * 0.001; }

namespace {

constexpr double kDbToNeper = std::numbers::ln10 / 20.0;  // 10^(-G/20) = exp(-G ln 10 / 20)

// One first-order allpass section of the side-chain up-sampler.
inline double upSection(FetDetectorChannel& ch, int k, double u) noexcept
{
    // Computes a * (u - previous output) + previous input, which passes all frequencies at equal
    // level and changes only their phase.
    const double y = (u - ch.upOutput[k]) * ch.upCoefficients[k] + ch.upInput[k];
    ch.upInput[k] = u;
    ch.upOutput[k] = y;
    return y;
}

}  // namespace

FetDetector::FetDetector()
{
    // Prepared once for the longest window; Prepare later just picks a length within it.
    mPeak.Prepare(kMaxWindow);
    double up[4];
    // These coefficients do not depend on the sample rate, so they are designed here once and
    // shared by both channels.
    designPolyphaseIirHalfband(0.2, 4, up);
    for (FetDetectorChannel& ch : mChannels) std::copy(up, up + 4, ch.upCoefficients);
    Prepare(96000.0);
}

// Takes the rate of the sub-samples, twice that of the driven input. The rate is stored first
// because every line after it, the side-chain design included, depends on it.
void FetDetector::Prepare(double detectorRate) noexcept
{
    mRate = detectorRate > 0.0 ? detectorRate : 96000.0;
    // Two poles at 16 kHz, or at 0.45 of the rate when that is lower. At 96000 the coefficient is
    // exp(-1.047), about 0.35.
    mGainSmoothing = std::exp(-2.0 * std::numbers::pi * std::min(16000.0, 0.45 * mRate) / mRate);
    // The program state rises with a time constant of 0.3 s and falls with 1.5 s.
    mProgramRise = std::exp(-1.0 / (0.3 * mRate));
    mProgramDecay = std::exp(-1.0 / (1.5 * mRate));
    // Places the corner of the DC blocker at 5 Hz.
    mDcCoefficient = std::exp(-10.0 * std::numbers::pi / mRate);
    // A window of 2 ms, 192 sub-samples at 96000 before the limit.
    mPeak.SetWindow(std::clamp(roundToInt(0.002 * mRate), 1, kMaxWindow));
    designPolyphaseIirHalfband(400.0 / mRate, AllpassNetwork::kSections, mNetwork.coefficients);
    SetSidechainFilter(mSidechainChoice, false);
    Reset();
}

void FetDetector::SetSidechainFilter(int choice, bool crossfade) noexcept
{
    // Remembered so that Prepare can repeat the design at a new rate.
    mSidechainChoice = choice;
    for (FetDetectorChannel& ch : mChannels) ch.sidechain.Design(sidechainCornerHz(choice), mRate, crossfade);
}

// The allpass network keeps both channels side by side in its arrays, so its second column is
// copied entry by entry after the per-channel record.
void FetDetector::CopyChannelZeroToOne() noexcept
{
    mChannels[1] = mChannels[0];
    for (int i = 0; i < AllpassNetwork::kSections; ++i) {
        mNetwork.x1[i][1] = mNetwork.x1[i][0];
        mNetwork.x2[i][1] = mNetwork.x2[i][0];
        mNetwork.y1[i][1] = mNetwork.y1[i][0];
        mNetwork.y2[i][1] = mNetwork.y2[i][0];
    }
    mNetwork.previousInput[1] = mNetwork.previousInput[0];
}

void FetDetector::EndCrossfades() noexcept
{
    for (FetDetectorChannel& ch : mChannels) ch.sidechain.EndCrossfade();
}

void FetDetector::Reset() noexcept
{
    for (FetDetectorChannel& ch : mChannels) {
        std::fill(ch.upInput, ch.upInput + 4, 0.0);
        std::fill(ch.upOutput, ch.upOutput + 4, 0.0);
        ch.sidechain.Reset();
        ch.dcInput = ch.dcOutput = 0.0;
    }
    mNetwork.Reset();
    mPeak.Reset();
    mStateDb = mStaticDb = mDeliveredDb = mProgram = 0.0;
    // A smoothed gain of 1 means no reduction, so the output does not fade in after a reset.
    mSmooth1 = mSmooth2 = 1.0;
    // No level or time is negative, so -1 matches nothing and the first sub-sample computes each
    // value afresh.
    mLastAttack = mLastRelease = mLastPeak = -1.0;
    mLevelDb = -240.0;
}

// Both forms of Process are this one body, compiled for each instruction set: the same operations in the same
// order and no fused multiply-add, so the forms agree to the bit. The reductions delivered by the sample's two
// sub-samples go to deliveredDb.
inline void FetDetector::Step(const FetRatioSetting& s, const double* driven, int numChannels, double attackS,
                              double releaseS, double* deliveredDb) noexcept
{
    double sub[2][2];
    for (int c = 0; c < numChannels; ++c) {
        FetDetectorChannel& ch = mChannels[c];
        // Sections 0 and 2 form one chain and sections 1 and 3 the other. Both take the same input
        // sample and give the first and the second sub-sample.
        sub[c][0] = upSection(ch, 2, upSection(ch, 0, driven[c]));
        sub[c][1] = upSection(ch, 3, upSection(ch, 1, driven[c]));
    }
    // The filters and networks do not depend on the gain state: both sub-samples' levels first, so that their
    // chains overlap with each other instead of waiting on the gain computer.
    double filtered[2][2] = {}, y[2][2] = {};
    for (int c = 0; c < numChannels; ++c) {
        FetDetectorChannel& ch = mChannels[c];
        for (int p = 0; p < 2; ++p) {
            filtered[p][c] = ch.sidechain.Process(sub[c][p]);
            // Removes a constant offset: the difference to the previous input plus a slightly
            // shrunk previous output. The unblocked signal stays in filtered for the comparison
            // below.
            y[p][c] = filtered[p][c] - ch.dcInput + mDcCoefficient * ch.dcOutput;
            ch.dcInput = filtered[p][c];
            ch.dcOutput = y[p][c];
        }
    }
    double a[2][2], b[2][2];
    // Takes both sub-samples in one call. With a single channel the second entries of y stay at
    // their initial 0.
    mNetwork.ProcessPair(y[0], y[1], a[0], b[0], a[1], b[1]);
    double levels[2] = {0.0, 0.0};
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < numChannels; ++c) {
            // The root of the summed squares of the network's two outputs follows the envelope
            // instead of dipping to 0 at each zero crossing.
            const double e = 1.0001 * std::sqrt(a[p][c] * a[p][c] + b[p][c] * b[p][c]);
            const double m = std::fabs(filtered[p][c]) > e ? std::fabs(filtered[p][c]) : e;
            // The louder channel sets the level, so both channels get the same gain and the stereo
            // image does not move.
            levels[p] = std::max(levels[p], m);
        }
    for (int p = 0; p < 2; ++p) {
        const double level = levels[p];
        const double peak = mPeak.Push(level);
        // The running peak often holds its value, and then the logarithm is skipped.
        if (peak != mLastPeak) {
            mLastPeak = peak;
            // The floor meets the limit: a peak of 1e-12 is -240 dB, and silence never reaches the
            // logarithm.
            mLevelDb = peak > 1e-12 ? 20.0 * std::log10(peak) : -240.0;
        }
        const double thr = fetThresholdDb(s, mLevelDb);
        const double attack = attackS * s.timeScale * fetAttackFactor(mLevelDb - thr);
        if (attack != mLastAttack) {
            mLastAttack = attack;
            const double c = std::exp(-1.0 / (attack * mRate));
            // Slows the attack: c = 0.99 becomes about 0.9975, so each step covers roughly a
            // quarter of the distance. The ends 0 and 1 stay where they are.
            mAttackCoefficient = 4.0 * c / (3.0 * c + 1.0);
        }
        // The release coefficient only where the gain computer will take it: the wanted reduction not above the
        // state (its first step, repeated here).
        const bool releases = !(feedbackCurveDb(mLevelDb - mStateDb - thr, s.kneeDb, s.ratio) > mStateDb);
        // With mProgram at 0 the release takes 0.35 of the set time, at 0.5 it takes 0.675 and at
        // 1 all of it.
        const double release = releaseS * s.timeScale * (0.35 + 0.65 * mProgram);
        // During an attack the stored coefficient may lag behind, which does no harm as it is not
        // used then; mLastRelease lags with it, so the next release brings it up to date.
        if (releases && release != mLastRelease) {
            mLastRelease = release;
            mReleaseCoefficient = std::exp(-1.0 / (release * mRate));
        }
        const FetGainStep step =
            fetGainComputer(mLevelDb, thr, s.ratio, s.kneeDb, mAttackCoefficient, mReleaseCoefficient, mStateDb);
        // Feeds the next sub-sample's curve, so the two passes of this loop cannot be swapped or
        // run side by side.
        mStateDb = step.reductionDb;
        // Decides how mProgram moves below. When neither condition holds, for instance with 1 dB
        // both wanted and delivered, it keeps its value.
        mStaticDb = step.staticDb;
        mDeliveredDb = step.reductionDb;
        // Heavy compression slows the release (up to the knob's time), light compression speeds it up.
        if (mStaticDb > 2.0)
            mProgram = (mProgram - 1.0) * mProgramRise + 1.0;
        else if (mDeliveredDb < 0.5)
            mProgram *= mProgramDecay;
        deliveredDb[p] = mDeliveredDb;
    }
}

// The delivered reductions of a run of sub-samples to gains in one pass, then through the two smoothing poles.
inline void FetDetector::Smooth(double* deliveredDb, int count) noexcept
{
    double g[2 * kMaxRun];
    // Turns decibels into gain for the whole run: 20 dB of reduction gives exp(-2.3026) = 0.1.
    expArrayScaledPointwise(deliveredDb, g, count, -kDbToNeper);
    for (int i = 0; i < count; ++i) {
        // No reduction has to mean a gain of exactly 1, whatever rounding the array kernel brings.
        const double gain = deliveredDb[i] == 0.0 ? 1.0 : g[i];
        mSmooth1 = (mSmooth1 - gain) * mGainSmoothing + gain;
        mSmooth2 = (mSmooth2 - mSmooth1) * mGainSmoothing + mSmooth1;
        // Overwrites the array in place; the caller hands in decibels and gets smoothed gains
        // back.
        deliveredDb[i] = mSmooth2;
    }
}

inline FetGains FetDetector::Run(const FetRatioSetting& s, const double* driven, int numChannels, double attackS,
                                 double releaseS) noexcept
{
    double values[2];
    Step(s, driven, numChannels, attackS, releaseS, values);
    Smooth(values, 2);
    return {values[0], values[1]};
}

// Steps through the run in pieces that fit the local buffer, so that the exponentials are taken in
// bulk. The state carries over between pieces, and where the cuts fall makes no difference to it.
inline void FetDetector::RunMany(const FetRatioSetting* settings, const double* const* driven, int numChannels,
                                 const double* attackS, const double* releaseS, int n, double* first, double* second,
                                 double* reductionDb) noexcept
{
    for (int from = 0; from < n; from += kMaxRun) {
        const int count = std::min(kMaxRun, n - from);
        double values[2 * kMaxRun];
        for (int i = from; i < from + count; ++i) {
            // With one channel driven[1] is not read.
            const double frame[2] = {driven[0][i], numChannels > 1 ? driven[1][i] : 0.0};
            Step(settings[i], frame, numChannels, attackS[i], releaseS[i], &values[2 * (i - from)]);
            // Reports the reduction after the second sub-sample, one value per input sample.
            reductionDb[i] = mDeliveredDb;
        }
        Smooth(values, 2 * count);
        for (int i = 0; i < count; ++i) {
            first[from + i] = values[2 * i];
            second[from + i] = values[2 * i + 1];
        }
    }
}

// Picks the form by processor for each call. As both forms work on the same members, calls may mix
// with ProcessRun as long as the samples stay in order.
FetGains FetDetector::Process(const FetRatioSetting& s, const double* driven, int numChannels, double attackS,
                              double releaseS) noexcept
{
    return hasAvx() ? ProcessAvx(s, driven, numChannels, attackS, releaseS)
                    : ProcessPlain(s, driven, numChannels, attackS, releaseS);
}

// The flatten attribute pulls Run and what it calls into this function, so that all of it is
// compiled for this function's instruction set.
[[gnu::flatten]] FetGains FetDetector::ProcessPlain(const FetRatioSetting& s, const double* driven, int numChannels,
                                                    double attackS, double releaseS) noexcept
{
    return Run(s, driven, numChannels, attackS, releaseS);
}

// May be entered only after hasAvx() has returned true; a processor without AVX would stop at an
// illegal instruction.
[[gnu::flatten]] NUVEL_TARGET_AVX FetGains FetDetector::ProcessAvx(const FetRatioSetting& s, const double* driven,
                                                                   int numChannels, double attackS,
                                                                   double releaseS) noexcept
{
    return Run(s, driven, numChannels, attackS, releaseS);
}

// Checks the processor once per run instead of once per sample. The arrays first, second and
// reductionDb each receive n values.
void FetDetector::ProcessRun(const FetRatioSetting* settings, const double* const* driven, int numChannels,
                             const double* attackS, const double* releaseS, int n, double* first, double* second,
                             double* reductionDb) noexcept
{
    if (hasAvx())
        ProcessRunAvx(settings, driven, numChannels, attackS, releaseS, n, first, second, reductionDb);
    else
        ProcessRunPlain(settings, driven, numChannels, attackS, releaseS, n, first, second, reductionDb);
}

[[gnu::flatten]] void FetDetector::ProcessRunPlain(const FetRatioSetting* settings, const double* const* driven,
                                                   int numChannels, const double* attackS, const double* releaseS,
                                                   int n, double* first, double* second, double* reductionDb) noexcept
{
    RunMany(settings, driven, numChannels, attackS, releaseS, n, first, second, reductionDb);
}

[[gnu::flatten]] NUVEL_TARGET_AVX void FetDetector::ProcessRunAvx(const FetRatioSetting* settings,
                                                                  const double* const* driven, int numChannels,
                                                                  const double* attackS, const double* releaseS,
                                                                  int n, double* first, double* second,
                                                                  double* reductionDb) noexcept
{
    RunMany(settings, driven, numChannels, attackS, releaseS, n, first, second, reductionDb);
}

}  // namespace nuvel
