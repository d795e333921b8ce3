#include "plugins/nolvea/NolveaEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/saturation/OversamplerDesign.h"
#include "dsp/filters/Svf.h"

namespace nuvel {

using nolvea::ExciterCore;
using nolvea::designButterworthSvf8;
using nolvea::runSvf8HighPassPair;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLn10Over20 = std::numbers::ln10 / 20.0;
constexpr int kIirSections = 12;
constexpr double kIirTransition = 0.05;

// Nearest bound for a value outside lo .. hi; a value that is not a number takes lo.
double clampOrLow(double value, double lo, double hi) noexcept
{
    return value == value ? std::clamp(value, lo, hi) : lo;
}

// exp(-1 / (ms / 1000 x rate)), 0 when the time or the rate is not above 0.
double coefficientForMs(double ms, double rate) noexcept
{
    const double samples = 0.001 * ms * rate;
    return samples > 0.0 ? std::exp(-1.0 / samples) : 0.0;
}

double finiteOrZero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

} // namespace

NolveaEngine::NolveaEngine()
{
    for (int c = 0; c < kMaxChannels; ++c) {
        mIirUp[c].Design(kIirSections, kIirTransition);
        mIirDown[c].Design(kIirSections, kIirTransition);
    }
    SetParams(mSettings);
    Prepare(48000.0, 0);
}

// ---- Settings -------------------------------------------------------------------------------------------

void NolveaEngine::SetParams(const NolveaSettings& in) noexcept
{
    NolveaSettings s = in;
    s.midAmount = clampOrLow(s.midAmount, 0.0, 1.0);
    s.highAmount = clampOrLow(s.highAmount, 0.0, 1.0);
    s.midFromHz = clampOrLow(s.midFromHz, 1500.0, 5000.0);
    s.highFromHz = clampOrLow(s.highFromHz, 5000.0, 12000.0);
    s.drive = clampOrLow(s.drive, 0.0, 1.0);
    s.mix = clampOrLow(s.mix, 0.0, 1.0);
    s.outputDb = clampOrLow(s.outputDb, -12.0, 12.0);
    s.transients = clampOrLow(s.transients, 0.0, 1.0);
    s.topDb = clampOrLow(s.topDb, -12.0, 12.0);
    s.snap = clampOrLow(s.snap, 0.0, 1.0);
    mSettings = s;

    mLnMid.SetTarget(std::log(s.midFromHz));
    mLnHigh.SetTarget(std::log(s.highFromHz));
    auto bandGain = [&](double gainDb, double amount) {
        return amount > 0.0 ? std::pow(10.0, gainDb / 20.0) * std::pow(amount, mVoicing.amountExponent) : 0.0;
    };
    mSmoothers[kMidGainS].SetTarget(bandGain(mVoicing.midGainDb, s.midAmount));
    mSmoothers[kHighGainS].SetTarget(bandGain(mVoicing.highGainDb, s.highAmount));
    mSmoothers[kDriveS].SetTarget(s.drive);
    mSmoothers[kMixS].SetTarget(s.mix);
    mSmoothers[kOutputDbS].SetTarget(s.outputDb);
    mSmoothers[kTransientsS].SetTarget(s.transients);
    mSmoothers[kTopS].SetTarget(s.topDb);
    mSmoothers[kSnapS].SetTarget(s.snap);
    mTrackFade.SetTarget(s.track ? 1.0 : 0.0);
    mSilentFade.SetTarget(s.midAmount <= 0.0 && s.highAmount <= 0.0 ? 1.0 : 0.0);
    mOffFade.SetTarget(s.effectIn ? 0.0 : 1.0);
}

void NolveaEngine::Prepare(double sampleRate, int /*maxBlockSize*/) noexcept
{
    mFs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double fs = mFs;
    halfbandTable95();
    lowpassTable179();
    for (Smoother& s : mSmoothers) {
        s.SetTime(0.02, fs);
        s.snap = 1e-12;
    }
    mLift.peakFall = coefficientForMs(2.0, fs);
    mLift.average = coefficientForMs(30.0, fs);
    mLift.rise = coefficientForMs(1.0, fs);
    mLift.fall = coefficientForMs(10.0, fs);
    mLift.exponent = mVoicing.liftExponent;
    mLift.outputScale = mVoicing.liftOutputScale;
    mLift.k = 1.0 / std::max(mVoicing.liftQ, 0.1);
    const double gTop = std::tan(kPi * std::min(0.45 * fs, 12000.0) / fs);
    mLift.topCoef = gTop / (1.0 + gTop);
    for (PathSwitch* fade : {&mTrackFade, &mSilentFade, &mOffFade})
        fade->SetTime(PathSwitch::kDefaultTimeSeconds, fs);
    mLoudness.Prepare(fs);
    mMeters.Prepare(fs);
    mEnergyCoef = Smoother::CoefficientFor(0.3, fs);
    const double g = std::tan(kPi * std::min(0.45 * fs, 2000.0) / fs);
    mMeterK = 1.0 / std::max(0.7071067811865476, 0.1);
    mMeterA1 = 1.0 / ((mMeterK + g) * g + 1.0);
    mMeterA2 = mMeterA1 * g;
    mMeterA3 = mMeterA2 * g;
    for (Smoother* s : {&mLnMid, &mLnHigh}) {
        s->SetTime(0.03, fs);
        s->snap = 1e-9;
    }
    mIsDesigned = false;
    SetParams(mSettings);
    mLnMid.SnapToTarget();
    mLnHigh.SnapToTarget();
    DesignFilters(std::exp(mLnMid.current), std::exp(mLnHigh.current));
    Reset();
}

void NolveaEngine::DesignFilters(double midHz, double highHz) noexcept
{
    const double fs = mFs;
    const double r = 2.0 * fs;
    const double top = std::min(0.45 * fs, 20000.0);
    const double low = mVoicing.bandLowFactor;
    nolvea::designCoreCascades(mCore, low, midHz, highHz, top, r);
    designButterworthSvf8(mWetHighPass, 0.9 * midHz, fs);
    mLift.SetBands(midHz, highHz, fs);
    if (!mIsDesigned) {
        // The first design after a Prepare: the rate may have changed under the Hilbert pair and the followers.
        const double transition = std::clamp(low * 1050.0 / r, 0.0015, 0.02);
        designPolyphaseIirHalfband(transition, AllpassNetwork::kSections, mCore.hilbert);
        for (PairState* pairs : {mFirPairs, mIirPairs})
            for (int p = 0; p < kMaxChannels / 2; ++p)
                pairs[p].core.ClearHilbert(mCore);
        mCore.attack = coefficientForMs(mVoicing.envAttackMs, r);
        mCore.release = coefficientForMs(mVoicing.envReleaseMs, r);
        mCore.secondHarmonicWeight = mVoicing.secondHarmonicWeight;
        mKneeConstant = std::pow(10.0, mVoicing.kneeOffsetDb / 20.0);
        mLiftBaseAttack = coefficientForMs(mVoicing.liftAttackMinMs, fs);
        SetTransients(mSmoothers[kTransientsS].current);
        mLift.release = coefficientForMs(mVoicing.liftReleaseMs, fs);
        // The lift's level sits half a unit of drive above the knee's: 10^(perUnit / 40) folded in here, so a
        // moving correction costs one power per sample.
        mLiftLevelConstant = std::pow(10.0, mVoicing.liftLevelDb / 20.0) *
                             std::pow(10.0, 0.5 * mVoicing.driveDbPerUnit / 20.0);
        mDerivedDrive = -1.0;
        BuildDryAlignment();
        mIsDesigned = true;
    }
    mDesignedMidHz = midHz;
    mDesignedHighHz = highHz;
}

void NolveaEngine::BuildDryAlignment() noexcept
{
    const double b = std::clamp(mVoicing.dryFraction, 0.0, 1.0);
    std::fill(std::begin(mAlignTaps), std::end(mAlignTaps), 0.0);
    mIsAlignIntegerOnly = b <= 0.0;
    if (mIsAlignIntegerOnly) {
        mAlignDelay = kLatency;
        mAlignTaps[0] = 1.0;
    } else {
        // A Blackman-windowed sinc at 68 + b samples over 16 taps, normalised to unity at DC.
        const double delay = kLatency + b;
        mAlignDelay = int(std::floor(delay - 7.5));
        double sum = 0.0;
        for (int i = 0; i < kAlignTaps; ++i) {
            const double x = mAlignDelay + i - delay;
            const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double h = (x + 8.0) / 16.0;
            const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * h) + 0.08 * std::cos(4.0 * kPi * h);
            mAlignTaps[i] = s * w;
            sum += mAlignTaps[i];
        }
        for (double& tap : mAlignTaps)
            tap /= sum;
    }
    mAllpassCoef = b > 0.0 ? (1.0 - b) / (1.0 + b) : 0.0;
}

void NolveaEngine::SetTransients(double t) noexcept
{
    if (t <= 0.0) {
        mLift.attack = mLiftBaseAttack;
        return;
    }
    const double minMs = mVoicing.liftAttackMinMs;
    mLift.attack = coefficientForMs(minMs * std::pow(20.0 / minMs, t), mFs);
}

void NolveaEngine::SetTop(double topDb) noexcept
{
    mLift.topBoost = topDb == 0.0 ? 0.0 : std::pow(10.0, topDb / 20.0) - 1.0;
}

// ---- Lifecycle ------------------------------------------------------------------------------------------

void NolveaEngine::SnapSmoothers() noexcept
{
    for (Smoother& s : mSmoothers)
        s.SnapToTarget();
    mLnMid.SnapToTarget();
    mLnHigh.SnapToTarget();
    SetTransients(mSmoothers[kTransientsS].current);
    SetTop(mSmoothers[kTopS].current);
    mLift.snap = mSmoothers[kSnapS].current;
    const double mid = std::exp(mLnMid.current);
    const double high = std::exp(mLnHigh.current);
    if (mid != mDesignedMidHz || high != mDesignedHighHz)
        DesignFilters(mid, high);
    mRedesignCounter = 0;
}

void NolveaEngine::Reset() noexcept
{
    SnapSmoothers();
    for (int c = 0; c < kMaxChannels; ++c) {
        mFir[c].Clear();
        mIirUp[c].Clear();
        mIirDown[c].Clear();
        mAllpassX1[c] = mAllpassY1[c] = 0.0;
        std::fill(std::begin(mHistory[c]), std::end(mHistory[c]), 0.0);
        std::fill(std::begin(mDryRing[c]), std::end(mDryRing[c]), 0.0);
        mDryPos[c] = 0;
    }
    for (PairState* pairs : {mFirPairs, mIirPairs})
        for (int p = 0; p < kMaxChannels / 2; ++p) {
            pairs[p].core.Clear();
            pairs[p].wetHighPass = {};
            pairs[p].lift.Clear();
        }
    mHistoryPos = 0;
    mChannelsTouched = 0;
    mIsFirRunning = mIsIirRunning = true;
    mTrackFade.SnapToTarget();
    mSilentFade.SnapToTarget();
    mOffFade.SnapToTarget();
    ClearMeters();
    mLoudness.Reset();
    mDerivedCorrection = 0.0;
    mDerivedDrive = -1.0;
}

void NolveaEngine::ClearMeters() noexcept
{
    std::fill(std::begin(mMeterS1), std::end(mMeterS1), 0.0);
    std::fill(std::begin(mMeterS2), std::end(mMeterS2), 0.0);
    mEnergyAdded = mEnergyTop = 0.0;
    mAddedDb = -120.0;
    mMeterCounter = 0;
}

void NolveaEngine::SetMetering(bool isOn) noexcept
{
    if (isOn && !mIsMetering)
        ClearMeters();
    mIsMetering = isOn;
}

void NolveaEngine::SnapToTargets() noexcept
{
    SnapSmoothers();
    mTrackFade.SnapToTarget();
    mSilentFade.SnapToTarget();
    mOffFade.SnapToTarget();
}

// ---- Paths ----------------------------------------------------------------------------------------------

void NolveaEngine::FirAlignedDryPair(int c0, int historyIndex, int age, double (&dry)[2]) const noexcept
{
    const double* h[2] = {mHistory[c0], mHistory[c0 + 1]};
    if (mIsAlignIntegerOnly) {
        for (int k = 0; k < 2; ++k)
            dry[k] = age + kLatency > kHistory - 1 ? 0.0 : h[k][(historyIndex - kLatency + 2 * kHistory) % kHistory];
        return;
    }
    // The taps whose samples the history still holds. The history is kept twice over, so the taps read one run
    // of memory wherever the ring wraps (its size is a power of two). The two channels side by side, each
    // channel's sum in the order of one.
    static_assert((kHistory & (kHistory - 1)) == 0 && kAlignTaps <= kHistory);
    const int count = std::clamp(kHistory - age - mAlignDelay, 0, kAlignTaps);
    const int newest = ((historyIndex - mAlignDelay) & (kHistory - 1)) + kHistory;
    AlignedSumPair(h[0] + newest, h[1] + newest, count, dry);
}

void NolveaEngine::AlignedSumPair(const double* n0, const double* n1, int taps, double (&dry)[2]) const noexcept
{
    double sum[2] = {0.0, 0.0};
    if (taps == kAlignTaps) {
        for (int i = 0; i < kAlignTaps; ++i) {
            sum[0] += mAlignTaps[i] * n0[-i];
            sum[1] += mAlignTaps[i] * n1[-i];
        }
    } else {
        for (int i = 0; i < taps; ++i) {
            sum[0] += mAlignTaps[i] * n0[-i];
            sum[1] += mAlignTaps[i] * n1[-i];
        }
    }
    dry[0] = sum[0];
    dry[1] = sum[1];
}

void NolveaEngine::RunPath(Path path, const double* x, int numChannels, int historyIndex, int age,
                           double* wet, const SamplePair* firUp) noexcept
{
    const double gM = mSmoothers[kMidGainS].current;
    const double gH = mSmoothers[kHighGainS].current;
    const double gains[nolvea::kLanes] = {gM, gH, gM, gH};
    const bool isFir = path == Path::kFir;
    PairState* pairs = isFir ? mFirPairs : mIirPairs;
    for (int p = 0; 2 * p < numChannels; ++p) {
        const int c0 = 2 * p;
        const int c1 = 2 * p + 1;
        const bool hasPartner = c1 < numChannels;
        const double x0 = x[c0];
        const double x1 = hasPartner ? x[c1] : 0.0;
        PairState& pair = pairs[p];
        double down[2];
        double dry[2];
        {
            SamplePair up0, up1;
            if (firUp) {
                up0 = firUp[c0];
                up1 = firUp[c1];
            } else if (isFir) {
                mFir[c0].Up(&x0, 1, &up0.first, &up0.second);
                mFir[c1].Up(&x1, 1, &up1.first, &up1.second);
            } else {
                up0 = mIirUp[c0].Up(x0);
                up1 = mIirUp[c1].Up(x1);
            }
            double a[2], b[2];
            pair.core.ProcessTwo(mCore, {up0.first, up1.first}, {up0.second, up1.second}, gains, mKnee, mOddCoef,
                                 a, b);
            if (isFir) {
                mFir[c0].Down(&a[0], &b[0], 1, &down[0], true);
                mFir[c1].Down(&a[1], &b[1], 1, &down[1], true);
            } else {
                down[0] = mIirDown[c0].Down(a[0], b[0]);
                down[1] = mIirDown[c1].Down(a[1], b[1]);
            }
        }
        if (isFir) {
            FirAlignedDryPair(c0, historyIndex, age, dry);
            if (!hasPartner)
                dry[1] = 0.0;
        } else {
            const double in[2] = {x0, x1};
            for (int k = 0; k < 2; ++k) {
                const int c = c0 + k;
                const double y = mAllpassCoef * in[k] + mAllpassX1[c] - mAllpassCoef * mAllpassY1[c];
                mAllpassX1[c] = in[k];
                mAllpassY1[c] = y;
                dry[k] = mVoicing.dryFraction > 0.0 ? y : in[k];
            }
        }
        double lift0, lift1;
        pair.lift.Process(mLift, dry[0], dry[1], gM, gH, mLiftLevel, lift0, lift1);
        double highPassed[2];
        runSvf8HighPassPair(mWetHighPass, pair.wetHighPass, down, highPassed);
        wet[c0] = highPassed[0] + lift0;
        const double wet1 = highPassed[1] + lift1;
        if (hasPartner)
            wet[c1] = wet1;
    }
}

double NolveaEngine::DriveLevel(double correction, double drive) const noexcept
{
    double level;
    DriveLevels(&correction, drive, &level, 1);
    return level;
}

void NolveaEngine::DriveLevels(const double* corrections, double drive, double* levels, int count) const noexcept
{
    // Auto Level moves the correction every sample: a run of them in one pass of the pointwise kernel, whose
    // result for each is what DriveLevel gives it alone.
    double db[Fir2xChannel::kMaxCall];
    for (int from = 0; from < count; from += Fir2xChannel::kMaxCall) {
        const int n = std::min(Fir2xChannel::kMaxCall, count - from);
        for (int i = 0; i < n; ++i)
            db[i] = corrections[from + i] - mVoicing.driveDbPerUnit * drive;
        expArrayScaledPointwise(db, levels + from, n, kLn10Over20);
    }
}

bool NolveaEngine::IsCoreSteady() const noexcept
{
    const double drive = mSmoothers[kDriveS].current;
    if (!mSmoothers[kMidGainS].IsSettled() || !mSmoothers[kHighGainS].IsSettled() ||
        !mSmoothers[kDriveS].IsSettled() || mDerivedDrive != drive)
        return false;
    if (!mTrackFade.IsDone() || !mSilentFade.IsDone() || !mOffFade.IsDone() || !mSmoothers[kMixS].IsSettled())
        return false;
    if (!mLnMid.IsSettled() || !mLnHigh.IsSettled() || !mSmoothers[kTransientsS].IsSettled() ||
        !mSmoothers[kSnapS].IsSettled() || !mSmoothers[kTopS].IsSettled())
        return false;
    // Held corners that the next redesign check would still take as moved.
    const double mid = std::exp(mLnMid.current);
    const double high = std::exp(mLnHigh.current);
    return std::fabs(mid - mDesignedMidHz) <= 1e-6 * mid && std::fabs(high - mDesignedHighHz) <= 1e-6 * high;
}

void NolveaEngine::RunFirCoreAhead(const double (*upFirst)[Fir2xChannel::kMaxCall],
                                   const double (*upSecond)[Fir2xChannel::kMaxCall], const double* corrections,
                                   int numChannels, int count, double (*down)[Fir2xChannel::kMaxCall],
                                   double* levels) noexcept
{
    const double gM = mSmoothers[kMidGainS].current;
    const double gH = mSmoothers[kHighGainS].current;
    const double gains[nolvea::kLanes] = {gM, gH, gM, gH};
    // The level each sample's own pass derives; the knee from it as that pass makes it.
    DriveLevels(corrections, mDerivedDrive, levels, count);
    for (int c0 = 0; c0 < numChannels; c0 += 2) {
        ExciterCore& core = mFirPairs[c0 / 2].core;
        double first[2][Fir2xChannel::kMaxCall], second[2][Fir2xChannel::kMaxCall];
        for (int i = 0; i < count; ++i) {
            const double knee = levels[i] * mKneeConstant;
            double a[2], b[2];
            core.ProcessTwo(mCore, {upFirst[c0][i], upFirst[c0 + 1][i]}, {upSecond[c0][i], upSecond[c0 + 1][i]},
                            gains, knee, mOddCoef, a, b);
            for (int k = 0; k < 2; ++k) {
                first[k][i] = a[k];
                second[k][i] = b[k];
            }
        }
        for (int k = 0; k < 2; ++k)
            mFir[c0 + k].Down(first[k], second[k], count, down[c0 + k], true);
    }
}

void NolveaEngine::AlignedRun(const double* newest, int count, double* dry) const noexcept
{
    // Four successive samples to a vector, each lane's sum in the taps' order as AlignedSumPair forms it, so that
    // the run is to the bit the samples one by one. The line reaches count rounded up to four samples beyond
    // newest, the extra lanes' sums thrown away.
    using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
    for (int j = 0; j < count; j += 4) {
        Lanes sum = {};
        for (int i = 0; i < kAlignTaps; ++i) {
            Lanes x;
            __builtin_memcpy(&x, newest + j - i, sizeof x);
            sum += mAlignTaps[i] * x;
        }
        double lanes[4];
        __builtin_memcpy(lanes, &sum, sizeof lanes);
        for (int k = 0; k < 4 && j + k < count; ++k)
            dry[j + k] = lanes[k];
    }
}

void NolveaEngine::RunFirRestAhead(const double* const* inputs, int numChannels, int from, int count,
                                   const double* levels, double (*down)[Fir2xChannel::kMaxCall]) noexcept
{
    static_assert(Fir2xChannel::kMaxCall <= nolvea::DynamicBandLift::kMaxBlock);
    const double gM = mSmoothers[kMidGainS].current;
    const double gH = mSmoothers[kHighGainS].current;
    double liftLevels[Fir2xChannel::kMaxCall];
    for (int k = 0; k < count; ++k)
        liftLevels[k] = levels[k] * mLiftLevelConstant;
    // Each channel's sanitised input from kReach samples before the block's sample `from` to the run's end: the
    // older part from the history (which holds sample `from` already), the rest from the inputs.
    constexpr int kReach = kLatency + kAlignTaps;
    static_assert(kReach < kHistory);
    for (int c0 = 0; c0 < numChannels; c0 += 2) {
        // Room for the vector groups' last lanes beyond the run (left as they are: their sums are not used).
        double line[2][kReach + Fir2xChannel::kMaxCall + 3];
        for (int k = 0; k < 2; ++k) {
            const int c = c0 + k;
            const bool isUsed = c < numChannels;
            for (int j = 0; j < kReach; ++j)
                line[k][j] = isUsed ? mHistory[c][mHistoryPos + kHistory - (kReach - j)] : 0.0;
            for (int j = 0; j < count; ++j)
                line[k][kReach + j] = isUsed ? finiteOrZero(inputs[c][from + j]) : 0.0;
        }
        double dry[2][Fir2xChannel::kMaxCall];
        if (mIsAlignIntegerOnly) {
            for (int k = 0; k < 2; ++k)
                for (int j = 0; j < count; ++j)
                    dry[k][j] = line[k][kReach + j - kLatency];
        } else {
            for (int k = 0; k < 2; ++k)
                AlignedRun(&line[k][kReach - mAlignDelay], count, dry[k]);
        }
        PairState& pair = mFirPairs[c0 / 2];
        double lift[2][Fir2xChannel::kMaxCall];
        pair.lift.ProcessBlock(mLift, dry[0], dry[1], count, gM, gH, liftLevels, lift[0], lift[1]);
        for (int j = 0; j < count; ++j) {
            const double in[2] = {down[c0][j], down[c0 + 1][j]};
            double highPassed[2];
            runSvf8HighPassPair(mWetHighPass, pair.wetHighPass, in, highPassed);
            down[c0][j] = highPassed[0] + lift[0][j];
            down[c0 + 1][j] = highPassed[1] + lift[1][j];
        }
    }
}

void NolveaEngine::WarmUpPath(Path path, int numChannels) noexcept
{
    const bool isFir = path == Path::kFir;
    PairState* pairs = isFir ? mFirPairs : mIirPairs;
    // Channels never processed since the last Reset are still clear: the FIR histories are large enough for
    // their clearing to show in the callback that switches.
    for (int c = 0; c < mChannelsTouched; ++c) {
        if (isFir) {
            mFir[c].Clear();
        } else {
            mIirUp[c].Clear();
            mIirDown[c].Clear();
            mAllpassX1[c] = mAllpassY1[c] = 0.0;
        }
    }
    for (int p = 0; p < kMaxChannels / 2; ++p) {
        pairs[p].core.Clear();
        pairs[p].wetHighPass = {};
        pairs[p].lift.Clear();
    }
    double x[kMaxChannels] = {};
    double wet[kMaxChannels];
    for (int w = kHistory - 1; w >= 1; --w) {
        const int index = (mHistoryPos - w + kHistory) % kHistory;
        for (int c = 0; c < numChannels; ++c)
            x[c] = mHistory[c][index];
        RunPath(path, x, numChannels, index, w, wet);
    }
}

// ---- Processing -----------------------------------------------------------------------------------------

void NolveaEngine::Process(const double* const* inputs, double* const* outputs, int numChannels,
                           int numFrames) noexcept
{
    DenormalGuard guard;
    const int n = std::clamp(numChannels, 0, kMaxChannels);
    const double perChannel = n > 0 ? 1.0 / n : 0.0;
    // A lone last channel's silent partner runs too.
    mChannelsTouched = std::max(mChannelsTouched, std::min(kMaxChannels, n + (n & 1)));
    double x[kMaxChannels] = {};
    double raw[kMaxChannels] = {};
    double firWet[kMaxChannels] = {};
    double iirWet[kMaxChannels] = {};
    // The FIR up-sampling runs ahead over the block's coming samples, one call per channel for up to kUpAhead
    // of them: it depends on the input alone. Made for frames firUpFrom .. firUpTo - 1, and again after a
    // warm-up, which clears the up-samplers and replays the history into them. Pairs made for samples the path
    // then does not run are harmless: a path that starts again is warmed up from cleared up-samplers.
    constexpr int kUpAhead = Fir2xChannel::kMaxCall;
    const int upChannels = std::min(kMaxChannels, n + (n & 1));
    double upFirst[kMaxChannels][kUpAhead], upSecond[kMaxChannels][kUpAhead];
    int firUpFrom = 0, firUpTo = 0;
    // While nothing the FIR path sees but the knee and the lift's level moves, the whole path runs ahead over the
    // same samples: the decimator then takes the block's samples in one call per channel, not one call per sample,
    // and the lift's powers one call for all of them; firDown ends as each channel's wet signal.
    double firDown[kMaxChannels][kUpAhead];
    bool isCoreAhead = false;
    double corrections[kUpAhead];
    // Each correction's level at the drive of the moment they were made (it holds while the drive does).
    double correctionLevels[kUpAhead] = {};
    double correctionLevelsDrive = std::numeric_limits<double>::quiet_NaN();
    double aheadLevels[kUpAhead];
    int loudnessFrom = 0, loudnessTo = 0;
    // A sample's pairs for its path, set for the channels in use before each run: cleared here once, not on every
    // sample (clearing them took a fifth of this loop's own time).
    SamplePair up[kMaxChannels];
    for (int i = 0; i < numFrames; ++i) {
        for (int s = kMidGainS; s <= kOutputDbS; ++s)
            mSmoothers[s].Step();
        if (!mSmoothers[kTransientsS].IsSettled())
            SetTransients(mSmoothers[kTransientsS].Step());
        if (!mSmoothers[kSnapS].IsSettled())
            mLift.snap = mSmoothers[kSnapS].Step();
        if (!mSmoothers[kTopS].IsSettled())
            SetTop(mSmoothers[kTopS].Step());
        const double outputDb = mSmoothers[kOutputDbS].current;
        if (outputDb != mOutputGainDb) {
            mOutputGainDb = outputDb;
            mOutputGain = outputDb == 0.0 ? 1.0 : std::pow(10.0, outputDb / 20.0);
        }

        for (int c = 0; c < n; ++c) {
            raw[c] = inputs[c][i];
            x[c] = finiteOrZero(raw[c]);
        }
        if (i >= loudnessTo) {
            // The loudness depends on the input alone: it runs ahead too, so that the core's knees are known
            // ahead of their samples.
            loudnessFrom = i;
            loudnessTo = std::min(numFrames, i + kUpAhead);
            const int loudnessChannels = std::min(n, 2);
            for (int k = i; k < loudnessTo; ++k) {
                double sample[2] = {};
                for (int c = 0; c < loudnessChannels; ++c)
                    sample[c] = finiteOrZero(inputs[c][k]);
                mLoudness.Push(sample, loudnessChannels);
                corrections[k - i] = mSettings.autoLevel ? mLoudness.smoothedDb : 0.0;
            }
            correctionLevelsDrive = mSmoothers[kDriveS].current;
            DriveLevels(corrections, correctionLevelsDrive, correctionLevels, loudnessTo - loudnessFrom);
        }
        const double correction = corrections[i - loudnessFrom];
        const double drive = mSmoothers[kDriveS].current;
        if (drive != mDerivedDrive || correction != mDerivedCorrection) {
            // A sample the core ran ahead for has its level made already.
            const bool isMadeAhead = isCoreAhead && i > firUpFrom && i < firUpTo && drive == mDerivedDrive;
            mDerivedDrive = drive;
            mDerivedCorrection = correction;
            const double level = isMadeAhead                     ? aheadLevels[i - firUpFrom]
                                 : drive == correctionLevelsDrive ? correctionLevels[i - loudnessFrom]
                                                                  : DriveLevel(correction, drive);
            mDerivedLevel = level;
            mKnee = level * mKneeConstant;
            mOddCoef = mVoicing.driveCoefSlope * drive + mVoicing.driveCoefOffset;
            mLiftLevel = level * mLiftLevelConstant;
        }

        mTrackFade.Advance();
        mSilentFade.Advance();
        mOffFade.Advance();
        const double wT = mTrackFade.Weight();
        const double wS = mSilentFade.Weight();
        const double wO = mOffFade.Weight();
        // Nothing of the paths is heard once In off or the amounts at 0 have faded, or with Mix at 0: they rest,
        // and a path that starts again is warmed up on the history like one Track brings in.
        const bool isHeard = wS < 1.0 && wO < 1.0 && mSmoothers[kMixS].current != 0.0;
        const bool isFirNow = wT < 1.0 && isHeard;
        const bool isIirNow = wT > 0.0 && isHeard;

        mLnMid.Step();
        mLnHigh.Step();
        if (++mRedesignCounter >= 16) {
            mRedesignCounter = 0;
            const double mid = std::exp(mLnMid.current);
            const double high = std::exp(mLnHigh.current);
            if (std::fabs(mid - mDesignedMidHz) > 1e-6 * mid || std::fabs(high - mDesignedHighHz) > 1e-6 * high)
                DesignFilters(mid, high);
        }

        if (isFirNow && !mIsFirRunning) {
            WarmUpPath(Path::kFir, n);
            firUpTo = i;
        }
        if (isIirNow && !mIsIirRunning)
            WarmUpPath(Path::kIir, n);
        mIsFirRunning = isFirNow;
        mIsIirRunning = isIirNow;

        // The history holds the sanitised input; the current sample goes in before the paths read it.
        for (int c = 0; c < n; ++c)
            mHistory[c][mHistoryPos] = mHistory[c][mHistoryPos + kHistory] = x[c];
        if (isFirNow) {
            if (i >= firUpTo) {
                const int count = std::min(kUpAhead, loudnessTo - i);
                double ahead[kUpAhead];
                for (int c = 0; c < upChannels; ++c) {
                    for (int k = 0; k < count; ++k)
                        ahead[k] = c < n ? finiteOrZero(inputs[c][i + k]) : 0.0;
                    mFir[c].Up(ahead, count, upFirst[c], upSecond[c]);
                }
                firUpFrom = i;
                firUpTo = i + count;
                isCoreAhead = IsCoreSteady();
                if (isCoreAhead) {
                    RunFirCoreAhead(upFirst, upSecond, corrections + (i - loudnessFrom), upChannels, count,
                                    firDown, aheadLevels);
                    RunFirRestAhead(inputs, n, i, count, aheadLevels, firDown);
                }
            }
            if (isCoreAhead) {
                for (int c = 0; c < n; ++c)
                    firWet[c] = firDown[c][i - firUpFrom];
            } else {
                for (int c = 0; c < upChannels; ++c)
                    up[c] = {upFirst[c][i - firUpFrom], upSecond[c][i - firUpFrom]};
                RunPath(Path::kFir, x, n, mHistoryPos, 0, firWet, up);
            }
        }
        if (isIirNow)
            RunPath(Path::kIir, x, n, mHistoryPos, 0, iirWet);
        if (!isHeard) {
            std::fill(std::begin(firWet), std::end(firWet), 0.0);
            std::fill(std::begin(iirWet), std::end(iirWet), 0.0);
        }

        const double mix = mSmoothers[kMixS].current;
        const double gain = mOutputGain;
        double largestDry = 0.0, largestOut = 0.0;
        double sumTop = 0.0, sumAdded = 0.0, sumDry = 0.0, sumAddedSignal = 0.0;
        for (int c = 0; c < n; ++c) {
            double* ring = mDryRing[c];
            int& pos = mDryPos[c];
            ring[pos] = raw[c];
            double d = ring[(pos + kHistory - kLatency) % kHistory];
            pos = (pos + 1) % kHistory;
            double w = firWet[c];
            if (wT > 0.0) {
                d = wT >= 1.0 ? raw[c] : d + wT * (raw[c] - d);
                w = wT >= 1.0 ? iirWet[c] : w + wT * (iirWet[c] - w);
            }
            double y = d + mix * w;
            if (gain != 1.0)
                y *= gain;
            const double dg = gain != 1.0 ? d * gain : d;
            if (wS > 0.0)
                y = wS >= 1.0 ? dg : y + wS * (dg - y);
            if (wO > 0.0)
                y = wO >= 1.0 ? d : y + wO * (d - y);
            outputs[c][i] = y;

            if (!mIsMetering)
                continue;
            // The meters see the sanitised signals: a bad sample passes through the dry share but no state here
            // keeps it.
            const double dm = finiteOrZero(d);
            const double added = std::isfinite(y) && std::isfinite(d) ? y - d : 0.0;
            const double ym = dm + added;
            largestDry = std::max(largestDry, dm * dm);
            largestOut = std::max(largestOut, ym * ym);
            const double top = svfStep(mMeterA1, mMeterA2, mMeterA3, mMeterK, dm, mMeterS1[c], mMeterS2[c]).hp;
            sumTop += top * top;
            sumAdded += added * added;
            sumDry += dm;
            sumAddedSignal += added;
        }
        mHistoryPos = (mHistoryPos + 1) % kHistory;
        if (!mIsMetering)
            continue;

        const double meanAdded = sumAdded * perChannel;
        const double meanTop = sumTop * perChannel;
        mEnergyAdded = meanAdded + mEnergyCoef * (mEnergyAdded - meanAdded);
        mEnergyTop = meanTop + mEnergyCoef * (mEnergyTop - meanTop);
        if (++mMeterCounter >= 32) {
            mMeterCounter = 0;
            mAddedDb = mEnergyTop > 1e-14 && mEnergyAdded > 1e-20 ? 10.0 * std::log10(mEnergyAdded / mEnergyTop)
                                                                   : -120.0;
        }
        const double meterValue = wO >= 1.0 ? 0.0 : std::max(0.0, mAddedDb + 60.0);
        mMeters.Push(meterValue, largestDry, largestOut);
        mSpectrum.Push({float(sumDry * perChannel), float(sumAddedSignal * perChannel)});
    }
    for (int c = n; c < numChannels; ++c)
        if (inputs[c] != outputs[c])
            std::copy(inputs[c], inputs[c] + numFrames, outputs[c]);
}

} // namespace nuvel
