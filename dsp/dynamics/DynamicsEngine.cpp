#include "dsp/dynamics/DynamicsEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "dsp/core/DenormalGuard.h"
#include "dsp/core/ExpKernels.h"
#include "dsp/core/LogKernels.h"
#include "dsp/core/Rounding.h"
#include "dsp/core/Sse2Lanes.h"
#include "dsp/filters/Svf.h"

namespace nuvel {

namespace {

constexpr double kSqrt2 = std::numbers::sqrt2;
constexpr double kSnapDb = 1e-9;
constexpr double kNoCache = std::numeric_limits<double>::quiet_NaN();
constexpr double kLn10Over20 = std::numbers::ln10 / 20.0;

// exp rather than pow: the same gain within rounding at a fraction of the cost, every sample of every band.
double dbToGain(double db) noexcept { return db == 0.0 ? 1.0 : std::exp(db * kLn10Over20); }

double timeCoeff(double seconds, double sampleRate) noexcept
{
    return sampleRate > 0.0 ? std::exp(-1.0 / (seconds * sampleRate)) : 0.0;
}

double msCoeff(double ms, double sampleRate) noexcept
{
    return std::exp(-1.0 / (std::max(ms, 0.01) * 0.001 * sampleRate));
}

// Fixed-Q (Butterworth, k = sqrt 2) section at f, f kept inside 20 .. 0.49 fs.
template <class S>
void designFixedQ(S& section, double hz, double sampleRate) noexcept
{
    const double f = std::clamp(hz, 20.0, 0.49 * sampleRate);
    const double g = std::tan(std::numbers::pi * f / sampleRate);
    section.a1 = 1.0 / (1.0 + g * (g + kSqrt2));
    section.a2 = g * section.a1;
    section.a3 = g * section.a2;
}

// A linear ramp toward target by step, never past it.
double rampToward(double value, double target, double step) noexcept
{
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

}  // namespace

// ---- Gain laws ----

namespace {

// The laws themselves, inlined into the per-sample band loop (two curves a band a sample).
[[gnu::always_inline]] inline double kneeOf(double overshootDb, double kneeDb) noexcept
{
    if (kneeDb <= 0.0) return std::max(overshootDb, 0.0);
    if (overshootDb <= -0.5 * kneeDb) return 0.0;
    if (overshootDb >= 0.5 * kneeDb) return overshootDb;
    const double x = overshootDb + 0.5 * kneeDb;
    return x * x / (2.0 * kneeDb);
}

// What the overshoot is multiplied by: 1 - 1 / ratio compressing, ratio - 1 expanding (ratios under 1 as 1).
[[gnu::always_inline]] inline double curveSlope(int32_t mode, double ratio) noexcept
{
    const double r = std::max(ratio, 1.0);
    return mode == kCurveCompress ? 1.0 - 1.0 / r : r - 1.0;
}

// The law for the curve's slope (curveSlope of its mode and ratio), worked out by the caller.
[[gnu::always_inline]] inline double curveGainDb(const DynamicsCurve& curve, double slope, double levelDb,
                                                 double kneeDb, double floorDb) noexcept
{
    if (curve.mode == kCurveOff || curve.rangeDb == 0.0) return 0.0;
    if (curve.mode == kCurveCompress) {
        if (curve.rangeDb < 0.0) return std::max(-kneeOf(levelDb - curve.lineDb, kneeDb) * slope, curve.rangeDb);
        const double lift = std::min(kneeOf(curve.lineDb - levelDb, kneeDb) * slope, curve.rangeDb);
        // Upward compression fades out toward the floor so that noise and silence are not raised.
        if (levelDb >= floorDb + 20.0) return lift;
        if (levelDb <= floorDb) return 0.0;
        return lift * (levelDb - floorDb) / 20.0;
    }
    if (curve.rangeDb > 0.0) return std::min(kneeOf(levelDb - curve.lineDb, kneeDb) * slope, curve.rangeDb);
    return std::max(-kneeOf(curve.lineDb - levelDb, kneeDb) * slope, curve.rangeDb);
}

}  // namespace

double softKnee(double overshootDb, double kneeDb) noexcept { return kneeOf(overshootDb, kneeDb); }

double computeBandGain(const DynamicsCurve& curve, double levelDb, double kneeDb, double floorDb) noexcept
{
    return curveGainDb(curve, curveSlope(curve.mode, curve.ratio), levelDb, kneeDb, floorDb);
}

void addBandGains(const DynamicsCurve& curve, const double* levelsDb, int stride, const double* linesDb, double kneeDb,
                  double floorDb, double* sumsDb, int count) noexcept
{
    if (curve.mode == kCurveOff || curve.rangeDb == 0.0) return;
    const double slope = curveSlope(curve.mode, curve.ratio);
    int i = 0;
#if defined(__SSE2__)
    // curveGainDb's cases, the curve's own chosen once and the knee's and the floor's by selects: the same
    // operations on each lane, so the same values.
    const bool isCompress = curve.mode == kCurveCompress, isCut = curve.rangeDb < 0.0;
    const bool isAbove = isCompress == isCut;  // the overshoot is the level's over the line, else the line's over it
    const bool isUpward = isCompress && !isCut;
    const __m128d zero = _mm_setzero_pd(), range = _mm_set1_pd(curve.rangeDb), slopes = _mm_set1_pd(slope);
    const __m128d kneeLow = _mm_set1_pd(-0.5 * kneeDb), kneeHigh = _mm_set1_pd(0.5 * kneeDb);
    const __m128d kneeWidth = _mm_set1_pd(2.0 * kneeDb), sign = _mm_set1_pd(-0.0);
    const __m128d floor = _mm_set1_pd(floorDb), floorTop = _mm_set1_pd(floorDb + 20.0), twenty = _mm_set1_pd(20.0);
    for (; i + 2 <= count; i += 2) {
        const __m128d level = lanes::pairOf(levelsDb[i * stride], levelsDb[(i + 1) * stride]);
        const __m128d line = _mm_loadu_pd(linesDb + i);
        const __m128d over = isAbove ? _mm_sub_pd(level, line) : _mm_sub_pd(line, level);
        __m128d knee;
        if (kneeDb <= 0.0) {
            knee = lanes::select(_mm_cmplt_pd(over, zero), zero, over);
        } else {
            const __m128d x = _mm_add_pd(over, kneeHigh);
            knee = lanes::select(_mm_cmpge_pd(over, kneeHigh), over, _mm_div_pd(_mm_mul_pd(x, x), kneeWidth));
            knee = lanes::select(_mm_cmple_pd(over, kneeLow), zero, knee);
        }
        __m128d gain;
        if (isCut) {
            gain = _mm_mul_pd(_mm_xor_pd(knee, sign), slopes);
            gain = lanes::select(_mm_cmplt_pd(gain, range), range, gain);
        } else {
            gain = _mm_mul_pd(knee, slopes);
            gain = lanes::select(_mm_cmplt_pd(range, gain), range, gain);
        }
        if (isUpward) {
            const __m128d faded = _mm_div_pd(_mm_mul_pd(gain, _mm_sub_pd(level, floor)), twenty);
            gain = lanes::select(_mm_cmpge_pd(level, floorTop), gain,
                                 lanes::select(_mm_cmple_pd(level, floor), zero, faded));
        }
        _mm_storeu_pd(sumsDb + i, _mm_add_pd(_mm_loadu_pd(sumsDb + i), gain));
    }
#endif
    for (; i < count; ++i) {
        DynamicsCurve record = curve;
        record.lineDb = linesDb[i];
        sumsDb[i] += curveGainDb(record, slope, levelsDb[i * stride], kneeDb, floorDb);
    }
}

// ---- Settings ----

DynamicsTargets deriveDynamicsTargets(const DynamicsSettings& s, double sampleRate) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double top = 0.45 * fs;
    DynamicsTargets t;
    const int n = std::clamp(s.bandCount, 1, kDynamicsMaxBands);
    t.bandCount = n;

    double previous = 0.0;
    for (int k = 0; k < kDynamicsMaxCrossovers; ++k) {
        double c = s.crossoverHz[k];
        if (c > top)
            c = top;
        else if (!(c >= 24.0))
            c = 24.0;
        // Crossovers in use keep 1.12x apart (about a fifth of an octave) so no band collapses.
        if (k > 0 && k < n - 1) c = std::max(c, 1.12 * previous);
        t.crossoverHz[k] = c;
        previous = c;
    }

    bool anyListen = false;
    for (int j = 0; j < n; ++j) anyListen = anyListen || (s.bands[j].on && s.bands[j].listen);
    for (int j = 0; j < kDynamicsMaxBands; ++j) {
        const DynamicsBandSettings& b = s.bands[j];
        const double lo = std::clamp(std::isnan(b.lowHz) ? 20.0 : b.lowHz, 20.0, top);
        double hi = std::clamp(std::isnan(b.highHz) ? 20.0 : b.highHz, 20.0, top);
        if (lo * 1.06 > hi) hi = std::min(lo * 1.06, top);
        t.lowHz[j] = lo;
        t.highHz[j] = hi;
        t.makeupLin[j] = dbToGain(b.makeupDb);
        t.rangeADb[j] = b.curveA.mode != kCurveOff ? b.curveA.rangeDb : 0.0;
        t.rangeBDb[j] = b.curveB.mode != kCurveOff ? b.curveB.rangeDb : 0.0;
        t.onTarget[j] = b.on ? 1.0 : 0.0;
        t.listenTarget[j] = anyListen && j < n && b.on && b.listen ? 1.0 : 0.0;
    }
    t.globalListenTarget = anyListen ? 1.0 : 0.0;
    t.crossoverQ = std::clamp(s.crossoverQ, 0.5, 1.0);
    t.mix = std::clamp(s.mix, 0.0, 1.0);
    t.inputGainLin = dbToGain(s.inputGainDb);
    t.outputGainLin = dbToGain(s.outputGainDb);
    t.detectorCoeff = msCoeff(s.fastDetector ? 1.0 : 5.0, fs);
    const double lookAheadMs = s.track ? 0.0 : std::clamp(s.lookAheadMs, 0.0, 10.0);
    t.lookAheadSamples = std::min(roundToInt(lookAheadMs * 0.001 * fs), kDynamicsMaxLookAhead);
    return t;
}

// ---- Construction and lifecycle ----

DynamicsEngine::DynamicsEngine()
    : mRings(static_cast<size_t>(kMaxChannels) * (1 + kMaxBands) * kRingLength, 0.0)
{
    for (int j = 0; j < kMaxBands; ++j) {
        mPublishedLevelDb[j].store(-120.0f, std::memory_order_relaxed);
        mPublishedGainDb[j].store(0.0f, std::memory_order_relaxed);
        mPublishedReductionDb[j].store(0.0f, std::memory_order_relaxed);
    }
    for (int j = 0; j < kMaxBands; ++j) {
        mBells[j].k = kSqrt2;
        mBellQ[j] = 1.0 / kSqrt2;
    }
    InvalidateCoefficients();
    for (auto& times : mTimesForMs) times.fill(kNoCache);
    mLoudness.Prepare(mSampleRate);
    DeriveTargets();
}

DynamicsEngine::~DynamicsEngine() = default;

void DynamicsEngine::EnableLinearPhase()
{
    if (!mSplitter) mSplitter = std::make_unique<LinearPhaseSplitter>();
    mSplitter->SetSampleRate(mSampleRate);
}

void DynamicsEngine::ApplySettings(const DynamicsSettings& settings) noexcept
{
    mSettings = settings;
    DeriveTargets();
}

void DynamicsEngine::DeriveTargets() noexcept
{
    mTargets = deriveDynamicsTargets(mSettings, mSampleRate);
    for (int k = 0; k < kDynamicsMaxCrossovers; ++k) mCrossoverLn[k].target = std::log(mTargets.crossoverHz[k]);
    for (int j = 0; j < kMaxBands; ++j) {
        const DynamicsBandSettings& s = mSettings.bands[j];
        BandState& band = mBands[j];
        mLowLn[j].target = std::log(mTargets.lowHz[j]);
        mHighLn[j].target = std::log(mTargets.highHz[j]);
        band.makeup.target = mTargets.makeupLin[j];
        band.rangeA.target = mTargets.rangeADb[j];
        band.rangeB.target = mTargets.rangeBDb[j];
        band.ratioA.target = s.curveA.ratio;
        band.ratioB.target = s.curveB.ratio;
        band.knee.target = s.kneeDb;
    }
    mQ.target = mTargets.crossoverQ;
    mMix.target = mTargets.mix;
    mInputGain.target = mTargets.inputGainLin;
    mOutputGain.target = mTargets.outputGainLin;
    if (mTargets.lookAheadSamples != mLookAhead) {
        mPreviousLookAhead = mLookAhead;
        mLookAhead = mTargets.lookAheadSamples;
        mDelayFade = 0.0;
    }
    const bool isLinear = mSplitter && mSettings.mode == kDynamicsLinearBand;
    mLatencySamples.store(mLookAhead + (isLinear ? mSplitter->Latency() : 0), std::memory_order_relaxed);
    ApplyLoudnessOffset();
    mIsGliding = !AreFrequenciesSettled();
}

bool DynamicsEngine::AreFrequenciesSettled() const noexcept
{
    for (const Smoother& sm : mCrossoverLn)
        if (!sm.IsSettled()) return false;
    for (int j = 0; j < kMaxBands; ++j)
        if (!mLowLn[j].IsSettled() || !mHighLn[j].IsSettled()) return false;
    return true;
}

bool DynamicsEngine::AreCurvesSettled(const BandState& band) noexcept
{
    return band.knee.IsSettled() && band.lineA.IsSettled() && band.rangeA.IsSettled() && band.ratioA.IsSettled() &&
           band.lineB.IsSettled() && band.rangeB.IsSettled() && band.ratioB.IsSettled() && band.makeup.IsSettled();
}

void DynamicsEngine::SnapFrequencies() noexcept
{
    for (Smoother& sm : mCrossoverLn) sm.SnapToTarget();
    for (int j = 0; j < kMaxBands; ++j) {
        mLowLn[j].SnapToTarget();
        mHighLn[j].SnapToTarget();
    }
    mIsGliding = false;
}

int DynamicsEngine::LatencyFor(const DynamicsSettings& settings, double sampleRate) const noexcept
{
    const bool isLinear = mSplitter && settings.mode == kDynamicsLinearBand;
    return deriveDynamicsTargets(settings, sampleRate).lookAheadSamples +
           (isLinear ? linearPhaseLatency(sampleRate) : 0);
}

void DynamicsEngine::ApplyLoudnessOffset() noexcept
{
    const double offsetDb = mSettings.autoLevel ? mLoudnessOffsetDb : 0.0;
    for (int j = 0; j < kMaxBands; ++j) {
        mBands[j].lineA.target = mSettings.bands[j].curveA.lineDb + offsetDb;
        mBands[j].lineB.target = mSettings.bands[j].curveB.lineDb + offsetDb;
        mBands[j].isGliding = !AreCurvesSettled(mBands[j]);
    }
    mFloorDb = offsetDb != 0.0 && mSettings.autoLevelFloor ? mSettings.floorDb + offsetDb : mSettings.floorDb;
}

void DynamicsEngine::Prepare(double sampleRate, int /*maxFrames*/) noexcept
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double frequencyCoeff = timeCoeff(0.03, mSampleRate);
    const double parameterCoeff = timeCoeff(0.02, mSampleRate);
    for (auto& s : mCrossoverLn) s.coefficient = frequencyCoeff;
    for (auto& s : mLowLn) s.coefficient = frequencyCoeff;
    for (auto& s : mHighLn) s.coefficient = frequencyCoeff;
    for (BandState& band : mBands)
        for (Smoother* s : {&band.makeup, &band.lineA, &band.lineB, &band.rangeA, &band.rangeB, &band.ratioA,
                            &band.ratioB, &band.knee})
            s->coefficient = parameterCoeff;
    mQ.coefficient = mMix.coefficient = mInputGain.coefficient = mOutputGain.coefficient = parameterCoeff;
    mFadeStep = 1.0 / std::max(0.03 * mSampleRate, 1.0);
    mHoldCoeff = std::exp(-1.0 / (0.002 * mSampleRate));
    for (auto& times : mTimesForMs) times.fill(kNoCache);
    mMeters.Prepare(mSampleRate);
    if (mSplitter) mSplitter->SetSampleRate(mSampleRate);
    mLoudness.Prepare(mSampleRate);
    Reset();
}

void DynamicsEngine::Reset() noexcept
{
    mLoudness.Reset();
    mLoudnessOffsetDb = mLoudness.smoothedDb;
    DeriveTargets();
    // A full reset also clears the Band chains, which the switch machines otherwise keep: no old signal may
    // ring out of them after a reset.
    for (ChannelState& state : mChannels) {
        ClearChannelState(state);
        for (auto& sections : state.bandChain)
            for (SvfState& s : sections) s = {};
    }
    SnapFrequencies();
    for (int k = 0; k < kDynamicsMaxCrossovers; ++k) DesignSteep(k);
    for (int j = 0; j < kMaxBands; ++j) {
        DesignBandEdges(j);
        DesignBell(j, 1.0);
    }
    for (BandState& band : mBands) band.detector = band.gainDb = band.slowDb = 0.0;
    SnapToTargets();

    std::fill(mRings.begin(), mRings.end(), 0.0);
    mWriteIndex = 0;
    mWasInactive.fill(false);
    mIsInactive.fill(false);
    mIsIdle = false;

    mQ.SnapToTarget();
    mIsCrossover = mSettings.mode == kDynamicsCrossover;
    mTopologyHold = 0;
    mSlopeCurrent = mSlopePrevious = mSettings.gentleCrossover == 1 ? 1 : 0;
    mSlopeFade = 1.0;
    mSlopePending = -1;
    mSlopeHold = 0;
    mGentleK = 1.0 / mQ.current;
    for (int k = 0; k < kDynamicsMaxCrossovers; ++k) DesignGentle(k);

    mPhaseCurrent = mPhasePrevious = RequestedPhaseMode();
    mPhaseFade = 1.0;
    mPhasePending = 0;
    mPhaseHold = 0;

    if (mSplitter) {
        mSplitter->Reset();
        for (int j = 0; j < kMaxBands; ++j) {
            BuildLinearKernel(j, 0);
            mSplitter->bands[j].activeSlot = 0;
            mSplitter->bands[j].needsRebuild = false;
        }
    }
}

// What a reset and a soft reset both do: every curve, fade and gain at its target, the coefficients due at once.
void DynamicsEngine::SnapToTargets() noexcept
{
    for (int j = 0; j < kMaxBands; ++j) {
        BandState& band = mBands[j];
        SettleBandCurves(j);
        band.onFade = mTargets.onTarget[j];
        band.listenFade = mTargets.listenTarget[j];
    }
    mGlobalListenFade = mTargets.globalListenTarget;
    mPreviousLookAhead = mLookAhead;
    mDelayFade = 1.0;
    mMix.SnapToTarget();
    mInputGain.SnapToTarget();
    mOutputGain.SnapToTarget();
    mProcessingFade = mSettings.enabled ? 1.0 : 0.0;
    mCoefficientCountdown = 0;
    InvalidateCoefficients();
}

void DynamicsEngine::SoftReset() noexcept
{
    DeriveTargets();
    SnapFrequencies();
    SnapToTargets();

    const bool isCrossover = mSettings.mode == kDynamicsCrossover;
    if (isCrossover != mIsCrossover) {
        mIsCrossover = isCrossover;
        for (ChannelState& state : mChannels) ClearChannelState(state);
    }
    mTopologyHold = 0;

    const int slope = mSettings.gentleCrossover == 1 ? 1 : 0;
    if (slope != mSlopeCurrent && (mSlopeFade >= 1.0 || slope != mSlopePrevious)) {
        for (ChannelState& state : mChannels) slope == 1 ? ClearGentleStates(state) : ClearSteepStates(state);
    }
    mSlopeCurrent = mSlopePrevious = slope;
    mSlopeFade = 1.0;
    mSlopePending = -1;
    mSlopeHold = 0;
    mQ.SnapToTarget();
    mGentleK = 1.0 / mQ.current;
    for (int k = 0; k < kDynamicsMaxCrossovers; ++k) DesignGentle(k);

    const int phase = RequestedPhaseMode();
    if ((phase != mPhaseCurrent && (mPhaseFade >= 1.0 || phase != mPhasePrevious) && phase != mPhasePending) ||
        (phase == kDynamicsLinearBand && phase == mPhasePending))
        PreparePhaseMode(phase);
    if (mSplitter && phase == kDynamicsLinearBand) {
        for (int j = 0; j < kMaxBands; ++j) {
            if (!mSplitter->bands[j].needsRebuild) continue;
            BuildLinearKernel(j, mSplitter->bands[j].activeSlot);
            mSplitter->bands[j].needsRebuild = false;
        }
    }
    mPhaseCurrent = mPhasePrevious = phase;
    mPhaseFade = 1.0;
    mPhasePending = 0;
    mPhaseHold = 0;

    // Switched back on at a transport start: from rest through the fade, as any return.
    if (mIsIdle && mSettings.enabled) {
        mIsIdle = false;
        Resume();
        mProcessingFade = 0.0;
    }
}

int DynamicsEngine::RequestedPhaseMode() const noexcept
{
    const int mode = mSettings.mode;
    return mSplitter && (mode == kDynamicsBand || mode == kDynamicsLinearBand) ? mode : kDynamicsBell;
}

void DynamicsEngine::InvalidateCoefficients() noexcept
{
    mSteepCache.fill(kNoCache);
    mGentleCache.fill(kNoCache);
    mLowCache.fill(kNoCache);
    mHighCache.fill(kNoCache);
    mGentleQCache = kNoCache;
}

void DynamicsEngine::ClearChannelState(ChannelState& state) noexcept
{
    SvfState chain[kMaxBands][5];
    std::memcpy(chain, state.bandChain, sizeof chain);
    state = ChannelState{};
    std::memcpy(state.bandChain, chain, sizeof chain);
    const int ch = static_cast<int>(&state - mChannels.data());
    for (int j = 0; j < kMaxBands; ++j) {
        ClearDetector(ch, j);
        ClearBell(ch, j);
    }
}

void DynamicsEngine::ClearBell(int ch, int j) noexcept
{
    BellPairState& pair = mBellStates[ch / 2][j];
    pair.s1[ch % 2] = pair.s2[ch % 2] = 0.0;
}

void DynamicsEngine::ClearDetector(int ch, int j) noexcept
{
    for (SvfPairSection& section : mDetectors[ch / 2][j]) section.ic1[ch % 2] = section.ic2[ch % 2] = 0.0;
}

void DynamicsEngine::ClearGentleStates(ChannelState& state) noexcept
{
    for (SvfState& s : state.gentle) s = {};
    for (auto& row : state.gentleAllpass)
        for (SvfState& s : row) s = {};
}

void DynamicsEngine::ClearSteepStates(ChannelState& state) noexcept
{
    for (int k = 0; k < kDynamicsMaxCrossovers; ++k)
        for (int i = 0; i < 2; ++i) state.steepLow[k][i] = state.steepHigh[k][i] = {};
    for (auto& row : state.steepAllpass)
        for (SvfState& s : row) s = {};
}

void DynamicsEngine::PreparePhaseMode(int phaseMode) noexcept
{
    if (phaseMode == kDynamicsBand) {
        for (ChannelState& state : mChannels)
            for (auto& sections : state.bandChain)
                for (SvfState& s : sections) s = {};
    } else if (phaseMode == kDynamicsBell) {
        // The bells run only while their mode is involved; they start again from rest for the hold.
        mBellStates = {};
    } else if (phaseMode == kDynamicsLinearBand && mSplitter) {
        mSplitter->Reset();
        for (auto& band : mSplitter->bands) band.needsRebuild = true;
    }
}

void DynamicsEngine::ParkBand(int j) noexcept
{
    BandState& band = mBands[j];
    band.detector = band.gainDb = band.slowDb = 0.0;
    mBandGain[j] = 1.0;
    mPublishedLevelDb[j].store(-120.0f, std::memory_order_relaxed);
    mPublishedGainDb[j].store(0.0f, std::memory_order_relaxed);
}

void DynamicsEngine::ReactivateBand(int j) noexcept
{
    // The crossover's bands run on (they sum to the output); the other topologies' filters start from rest.
    if (!mIsCrossover) {
        for (int ch = 0; ch < kMaxChannels; ++ch) {
            ChannelState& state = mChannels[ch];
            ClearDetector(ch, j);
            ClearBell(ch, j);
            for (SvfState& s : state.bandChain[j]) s = {};
            std::fill(BandRing(ch, j), BandRing(ch, j) + kRingLength, 0.0);
        }
    }
    ParkBand(j);
    SettleBandCurves(j);
}

void DynamicsEngine::SettleBandCurves(int j) noexcept
{
    BandState& band = mBands[j];
    for (Smoother* s : {&band.makeup, &band.lineA, &band.lineB, &band.rangeA, &band.rangeB, &band.ratioA,
                        &band.ratioB, &band.knee})
        s->SnapToTarget();
    band.isGliding = false;
    band.activeModeA = mSettings.bands[j].curveA.mode;
    band.activeModeB = mSettings.bands[j].curveB.mode;
    band.weightA = band.weightB = 1.0;
}

// ---- Filter designs ----

void DynamicsEngine::DesignSteep(int k) noexcept
{
    mSteepCache[k] = mCrossoverLn[k].current;
    designFixedQ(mSteep[k], std::exp(mCrossoverLn[k].current), mSampleRate);
}

void DynamicsEngine::DesignGentle(int k) noexcept
{
    const double q = mQ.current;
    mGentleCache[k] = mCrossoverLn[k].current;
    // Shift the natural frequency so the low-pass is 3 dB down at the crossover for every Q.
    const double d = 2.0 - 1.0 / (q * q);
    const double h = std::sqrt((std::sqrt(d * d + 4.0) + d) / 2.0);
    double f = std::exp(mCrossoverLn[k].current) / h;
    if (f < 20.0) f = 20.0;
    f = std::min(f, 0.49 * mSampleRate);
    const double g = std::tan(std::numbers::pi * f / mSampleRate);
    Section& s = mGentle[k];
    s.a1 = 1.0 / ((1.0 / q + g) * g + 1.0);
    s.a2 = s.a1 * g;
    s.a3 = s.a2 * g;
}

void DynamicsEngine::DesignBandEdges(int j) noexcept
{
    mLowCache[j] = mLowLn[j].current;
    mHighCache[j] = mHighLn[j].current;
    const double lo = std::exp(mLowLn[j].current);
    const double hi = std::exp(mHighLn[j].current);
    designFixedQ(mBandLow[j], lo, mSampleRate);
    designFixedQ(mBandHigh[j], hi, mSampleRate);
    const Section& l = mBandLow[j];
    const Section& h = mBandHigh[j];
    for (auto& pair : mDetectors) {
        for (int i = 0; i < 2; ++i) {
            pair[j][i].SetCoefficients(l.a1, l.a2, l.a3, kSqrt2, 1.0, 0.0, 0.0, false);
            pair[j][2 + i].SetCoefficients(h.a1, h.a2, h.a3, kSqrt2, 0.0, 0.0, 1.0, false);
        }
    }
    const double centreHz = std::min(std::sqrt(lo * hi), 0.45 * mSampleRate);
    mBellCentre[j] = std::tan(std::numbers::pi * centreHz / mSampleRate);
    const double r = hi / lo > 1.06 ? hi / lo : 1.06;
    mBellQ[j] = std::sqrt(r) / (r - 1.0);
    mBells[j].designedGain = kNoCache;
}

void DynamicsEngine::DesignBell(int j, double gainLin) noexcept
{
    BellSection& bell = mBells[j];
    // A gain at rest leaves the section as it is.
    if (gainLin == bell.designedGain) return;
    bell.designedGain = gainLin;
    const double q = mBellQ[j];
    bell.isUnity = gainLin == 1.0;
    if (!bell.isUnity) {
        const double g = std::max(gainLin, 1e-6);  // a gain of 0 cuts 120 dB rather than dividing by 0
        bell.k = 1.0 / (q * std::sqrt(g));
        bell.m = (g - 1.0) * bell.k;
    } else {
        bell.k = 1.0 / q;
        bell.m = 0.0;
    }
    const double g0 = mBellCentre[j];
    bell.a1 = 1.0 / (1.0 + g0 * (g0 + bell.k));
    bell.a2 = g0 * bell.a1;
    bell.a3 = g0 * bell.a2;
}

// The bells' sections for the run's samples, by DesignBell's rule: when a gain moved, for every gain of the run at
// once, two in the lanes of a register (the same operations, so the same sections); otherwise the sections at
// rest, once for the whole run. The last sample's sections stay in mBells, as DesignBell would leave them.
void DynamicsEngine::DesignRunBells(int run) noexcept
{
    const int na = mRun.numActive, count = run * na;
    bool isMoving = false;
    for (int i = 0; i < run && !isMoving; ++i)
        for (int a = 0; a < na; ++a)
            if (mRun.gain[i * na + a] != mBells[mRun.active[a]].designedGain) isMoving = true;
    double *k = mRun.bellK.data(), *m = mRun.bellM.data(), *a1 = mRun.bellA1.data();
    double *a2 = mRun.bellA2.data(), *a3 = mRun.bellA3.data();
    mRun.bellStride = isMoving ? na : 0;
    if (!isMoving) {
        for (int a = 0; a < na; ++a) {
            const BellSection& bell = mBells[mRun.active[a]];
            k[a] = bell.k;
            m[a] = bell.isUnity ? 0.0 : bell.m;
            a1[a] = bell.a1;
            a2[a] = bell.a2;
            a3[a] = bell.a3;
        }
        return;
    }
    double* q = mRun.bellQ.data();
    double* centre = mRun.bellCentre.data();
    for (int i = 0; i < run; ++i)
        for (int a = 0; a < na; ++a) {
            q[i * na + a] = mBellQ[mRun.active[a]];
            centre[i * na + a] = mBellCentre[mRun.active[a]];
        }
    const double* gain = mRun.gain.data();
    int i = 0;
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1.0), least = _mm_set1_pd(1e-6);
    for (; i + 2 <= count; i += 2) {
        const __m128d gainLin = _mm_loadu_pd(gain + i), qi = _mm_loadu_pd(q + i), g0 = _mm_loadu_pd(centre + i);
        const __m128d g = lanes::select(_mm_cmplt_pd(gainLin, least), least, gainLin);
        // At a gain of 1 these are 1 / q and 0 exactly, as DesignBell's unity section has them.
        const __m128d ki = _mm_div_pd(one, _mm_mul_pd(qi, _mm_sqrt_pd(g)));
        const __m128d a1i = _mm_div_pd(one, _mm_add_pd(one, _mm_mul_pd(g0, _mm_add_pd(g0, ki))));
        const __m128d a2i = _mm_mul_pd(g0, a1i);
        _mm_storeu_pd(k + i, ki);
        _mm_storeu_pd(m + i, _mm_mul_pd(_mm_sub_pd(g, one), ki));
        _mm_storeu_pd(a1 + i, a1i);
        _mm_storeu_pd(a2 + i, a2i);
        _mm_storeu_pd(a3 + i, _mm_mul_pd(g0, a2i));
    }
#endif
    for (; i < count; ++i) {
        const double g = std::max(gain[i], 1e-6);
        k[i] = 1.0 / (q[i] * std::sqrt(g));
        m[i] = (g - 1.0) * k[i];
        a1[i] = 1.0 / (1.0 + centre[i] * (centre[i] + k[i]));
        a2[i] = centre[i] * a1[i];
        a3[i] = centre[i] * a2[i];
    }
    for (int a = 0; a < na; ++a) {
        const int slot = count - na + a;
        BellSection& bell = mBells[mRun.active[a]];
        bell.designedGain = gain[slot];
        bell.isUnity = gain[slot] == 1.0;
        bell.k = k[slot];
        bell.m = m[slot];
        bell.a1 = a1[slot];
        bell.a2 = a2[slot];
        bell.a3 = a3[slot];
    }
}

void DynamicsEngine::Redesign(int numBands, bool runsGentle) noexcept
{
    if (mIsCrossover) {
        for (int k = 0; k < numBands - 1; ++k)
            if (mCrossoverLn[k].current != mSteepCache[k]) DesignSteep(k);
        if (runsGentle) {
            const double q = mQ.current;
            mGentleK = 1.0 / q;
            for (int k = 0; k < numBands - 1; ++k)
                if (mCrossoverLn[k].current != mGentleCache[k] || q != mGentleQCache) DesignGentle(k);
            mGentleQCache = q;
        }
        return;
    }
    for (int j = 0; j < numBands; ++j)
        if (mLowLn[j].current != mLowCache[j] || mHighLn[j].current != mHighCache[j]) DesignBandEdges(j);
}

void DynamicsEngine::BuildLinearKernel(int band, int slot) noexcept
{
    mSplitter->BuildKernel(band, slot, std::exp(mLowLn[band].current), std::exp(mHighLn[band].current));
}

// ---- Per sample ----

[[gnu::always_inline]] inline double DynamicsEngine::ListenMix(double listenSum, double y) const noexcept
{
    const double o = mGlobalListenFade;
    if (o <= 0.0) return y;
    if (o >= 1.0) return listenSum;
    return listenSum + y * (1.0 - o);
}

void DynamicsEngine::SplitCrossover(int ch, double xg, bool runsSteep, bool runsGentle) noexcept
{
    ChannelState& st = mChannels[ch];
    const int last = mTargets.bandCount - 1;
    if (runsSteep) {
        double r = xg;
        for (int k = 0; k < last; ++k) {
            const Section& c = mSteep[k];
            const double lp1 = svfStep(c.a1, c.a2, c.a3, kSqrt2, r, st.steepLow[k][0].s1, st.steepLow[k][0].s2).lp;
            mSteepBands[k] = svfStep(c.a1, c.a2, c.a3, kSqrt2, lp1, st.steepLow[k][1].s1, st.steepLow[k][1].s2).lp;
            // Lower bands take this crossover's all-pass so that every band carries the same phase.
            for (int b = 0; b < k; ++b) {
                SvfState& s = st.steepAllpass[b][k];
                mSteepBands[b] -= 2.0 * kSqrt2 * svfStep(c.a1, c.a2, c.a3, kSqrt2, mSteepBands[b], s.s1, s.s2).bp;
            }
            const double hp1 = svfStep(c.a1, c.a2, c.a3, kSqrt2, r, st.steepHigh[k][0].s1, st.steepHigh[k][0].s2).hp;
            r = svfStep(c.a1, c.a2, c.a3, kSqrt2, hp1, st.steepHigh[k][1].s1, st.steepHigh[k][1].s2).hp;
        }
        mSteepBands[last] = r;
    }
    if (runsGentle) {
        const double k2 = 2.0 * mGentleK;
        double r = xg;
        for (int k = 0; k < last; ++k) {
            const Section& c = mGentle[k];
            const SvfOutputs o = svfStep(c.a1, c.a2, c.a3, mGentleK, r, st.gentle[k].s1, st.gentle[k].s2);
            mGentleBands[k] = o.lp;
            for (int b = 0; b < k; ++b) {
                SvfState& s = st.gentleAllpass[b][k];
                mGentleBands[b] -= k2 * svfStep(c.a1, c.a2, c.a3, mGentleK, mGentleBands[b], s.s1, s.s2).bp;
            }
            r = r - k2 * o.bp - o.lp;  // the rest of the all-pass: low plus high is the all-pass exactly
        }
        mGentleBands[last] = r;
    }
    std::array<double, kMaxBands>& out = BandSignal(ch);
    const bool isFading = mSlopeFade < 1.0;
    for (int j = 0; j <= last; ++j) {
        if (!isFading)
            out[j] = mSlopeCurrent == 1 ? mGentleBands[j] : mSteepBands[j];
        else if (mSlopeCurrent == 1)
            out[j] = mSteepBands[j] + mSlopeFade * (mGentleBands[j] - mSteepBands[j]);
        else
            out[j] = mGentleBands[j] + mSlopeFade * (mSteepBands[j] - mGentleBands[j]);
    }
}

// 10 log10 of the run's detector values, +3.0103 dB so that a full-scale sine in the band reads 0 dB; -200 for
// silence. A zero or any value off the normal range would send its whole vector group through the scalar form
// and change its neighbours by a rounding, so a 1 stands in for it and its level is set apart: each level is the
// same whichever run and place it falls in, and any split of a block gives the same output. (Selects, no
// branches: the passes vectorise.)
void DynamicsEngine::ConvertLevels(int count) noexcept
{
    const double* detector = mRun.detector.data();
    double* level = mRun.levelDb.data();
    const int padded = (count + 3) & ~3;
    int i = 0;
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1.0), least = _mm_set1_pd(DBL_MIN), most = _mm_set1_pd(DBL_MAX);
    for (; i + 2 <= count; i += 2) {
        const __m128d p = _mm_loadu_pd(detector + i);
        const __m128d isNormal = _mm_and_pd(_mm_cmpge_pd(p, least), _mm_cmple_pd(p, most));
        _mm_storeu_pd(level + i, lanes::select(isNormal, p, one));
    }
#endif
    for (; i < count; ++i) level[i] = detector[i] >= DBL_MIN && detector[i] <= DBL_MAX ? detector[i] : 1.0;
    for (i = count; i < padded; ++i) level[i] = 1.0;
    log10ArrayAffine(level, level, padded, 0.0, 10.0);
    i = 0;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd(), sine = _mm_set1_pd(3.0103), silence = _mm_set1_pd(-200.0);
    const __m128d endless = _mm_set1_pd(HUGE_VAL);
    for (; i + 2 <= count; i += 2) {
        const __m128d p = _mm_loadu_pd(detector + i);
        const __m128d shifted = _mm_add_pd(_mm_loadu_pd(level + i), sine);
        const __m128d sounding = lanes::select(_mm_cmple_pd(p, most), shifted, endless);
        _mm_storeu_pd(level + i, lanes::select(_mm_cmpgt_pd(p, zero), sounding, silence));
    }
#endif
    for (; i < count; ++i) {
        const double p = detector[i];
        level[i] = p > 0.0 ? (p <= DBL_MAX ? level[i] + 3.0103 : HUGE_VAL) : -200.0;
    }
}

// The run's band gains from their dB, make-up and on-fade. A gain beyond +-1000 dB cannot come from any curve
// (their ranges are far smaller); the clamp only keeps every vector group inside the exponential's normal range,
// for the same reason as the levels' stand-ins.
void DynamicsEngine::ConvertGains(int count) noexcept
{
    constexpr double kLargestDb = 1000.0;
    const double* gainDb = mRun.gainDb.data();
    double* gain = mRun.gain.data();
    const int padded = (count + 3) & ~3;
    for (int i = 0; i < count; ++i) gain[i] = std::clamp(gainDb[i], -kLargestDb, kLargestDb);
    for (int i = count; i < padded; ++i) gain[i] = 0.0;
    expArrayScaled(gain, gain, padded, kLn10Over20);
    for (int i = 0; i < count; ++i) {
        const double g = mRun.makeup[i] * (gainDb[i] == 0.0 ? 1.0 : gain[i]);
        const double fade = mRun.fade[i];
        gain[i] = fade >= 1.0 ? g : fade <= 0.0 ? 1.0 : 1.0 + (g - 1.0) * fade;
    }
}

// The gain laws of the run, in dB, from its levels; the conversion to gains waits for the run. Bands are
// independent, so each takes its whole run in turn: a band whose curves neither glide nor fade takes the steady
// form, the rest sample by sample.
void DynamicsEngine::GainLaw(int run, bool isPublishing, int meterAt) noexcept
{
    for (int a = 0; a < mRun.numActive; ++a) {
        if (SteadyBandLaw(a, run, isPublishing, meterAt)) continue;
        for (mAt = 0; mAt < run; ++mAt) BandLaw(a, isPublishing, mAt == meterAt);
    }
}

// The band's gain after one step of its envelope from gainDb toward targetDb (attack or release, the slow
// envelope's hold with auto release).
[[gnu::always_inline]] inline double DynamicsEngine::Envelope(const EnvelopeTimes& times, double targetDb,
                                                             double gainDb, double& slowDb) noexcept
{
    const bool isReleasing = !(targetDb < gainDb);
    const double coeff = isReleasing ? times.fastRelease : times.attack;
    double next = targetDb + (gainDb - targetDb) * coeff;
    if (times.isAuto) {
        // The slow envelope is the long-term cut: it follows the target at the slow rate both ways, so a short
        // peak moves it little and a long hold all the way.
        slowDb = targetDb + (slowDb - targetDb) * times.slowRelease;
        // Letting go after a long cut, the fast release stops near half of it (the 2 ms glide settles a
        // hundred fast steps above it) and goes on as the slow envelope lets go; a gain already above that
        // waits there rather than being pulled down. Attacks are the attack's alone.
        if (isReleasing && slowDb < 0.0) {
            const double limit = std::min(targetDb, 0.5 * slowDb);
            if (next > limit) next = std::max(gainDb, limit + (next - limit) * times.hold);
        }
    }
    if (std::fabs(next - targetDb) < kSnapDb) next = targetDb;
    return next;
}

DynamicsEngine::EnvelopeTimes DynamicsEngine::TimesOf(int j) const noexcept
{
    return {mAttack[j], mFastRelease[j], mSlowRelease[j], mHoldCoeff, mSettings.autoRelease};
}

// Curve c's slope, again only when its ratio or mode moved: a division a curve a sample otherwise.
double DynamicsEngine::SlopeOf(BandState& band, int c, int32_t mode, double ratio) noexcept
{
    if (ratio != band.slopeRatio[c] || mode != band.slopeMode[c]) {
        band.slopeRatio[c] = ratio;
        band.slopeMode[c] = mode;
        band.slope[c] = curveSlope(mode, ratio);
    }
    return band.slope[c];
}

void DynamicsEngine::PublishBand(int j, double levelDb, double gainDb, double makeup) noexcept
{
    mPublishedLevelDb[j].store(static_cast<float>(levelDb), std::memory_order_relaxed);
    const double shownDb = makeup <= 1e-12 ? gainDb - 240.0 : gainDb + 20.0 * std::log10(makeup);
    mPublishedGainDb[j].store(static_cast<float>(shownDb), std::memory_order_relaxed);
}

// The band's gain law over the run when no curve fades and nothing but the lines glides (the loudness offset moves
// them all the time), the values of BandLaw: the lines' steps, then the laws a curve at a time over the run, then
// the envelope. False when the band does not qualify.
bool DynamicsEngine::SteadyBandLaw(int a, int run, bool isPublishing, int meterAt) noexcept
{
    const int j = mRun.active[a];
    BandState& band = mBands[j];
    const DynamicsBandSettings& settings = mSettings.bands[j];
    if (band.onFade != mTargets.onTarget[j] || band.listenFade != mTargets.listenTarget[j]) return false;
    if (!band.knee.IsSettled() || !band.rangeA.IsSettled() || !band.ratioA.IsSettled() || !band.rangeB.IsSettled() ||
        !band.ratioB.IsSettled() || !band.makeup.IsSettled())
        return false;
    if (settings.curveA.mode != band.activeModeA || settings.curveB.mode != band.activeModeB) return false;
    const bool usesA = settings.on && band.activeModeA != kCurveOff;
    const bool usesB = settings.on && band.activeModeB != kCurveOff;
    if ((usesA && band.weightA < 1.0) || (usesB && band.weightB < 1.0)) return false;
    // A curve that adds nothing still fades its weight in, step by step as BandLaw does.
    if (band.weightA < 1.0 || band.weightB < 1.0)
        for (int i = 0; i < run; ++i) {
            band.weightA = std::min(band.weightA + mFadeStep, 1.0);
            band.weightB = std::min(band.weightB + mFadeStep, 1.0);
        }

    // The lines step on copies (the band's other smoothers are settled, so the lines alone say when it arrives).
    alignas(16) double linesA[kRunLength], linesB[kRunLength], targetsDb[kRunLength] = {};
    if (band.isGliding) {
        bool isGliding = true;
#if defined(__SSE2__)
        // Both lines in the lanes of a register: Smoother::Step's operations lane by lane.
        const Smoother &a0 = band.lineA, &b0 = band.lineB;
        __m128d current = lanes::pairOf(a0.current, b0.current);
        const __m128d target = lanes::pairOf(a0.target, b0.target);
        const __m128d coefficient = lanes::pairOf(a0.coefficient, b0.coefficient);
        const __m128d snap = lanes::pairOf(a0.snap, b0.snap), sign = _mm_set1_pd(-0.0);
        for (int i = 0; i < run; ++i) {
            if (isGliding) {
                const __m128d stepped = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(current, target), coefficient), target);
                const __m128d isNear = _mm_cmpnge_pd(_mm_andnot_pd(sign, _mm_sub_pd(stepped, target)), snap);
                const __m128d isThere = _mm_cmpeq_pd(current, target);
                current = lanes::select(isThere, current, lanes::select(isNear, target, stepped));
                if (mRun.checksCurves[i]) isGliding = _mm_movemask_pd(_mm_cmpeq_pd(current, target)) != 3;
            }
            _mm_storel_pd(&linesA[i], current);
            _mm_storeh_pd(&linesB[i], current);
        }
        band.lineA.current = lanes::low(current);
        band.lineB.current = lanes::high(current);
#else
        Smoother lineA = band.lineA, lineB = band.lineB;
        for (int i = 0; i < run; ++i) {
            if (isGliding) {
                lineA.Step();
                lineB.Step();
                if (mRun.checksCurves[i]) isGliding = !(lineA.IsSettled() && lineB.IsSettled());
            }
            linesA[i] = lineA.current;
            linesB[i] = lineB.current;
        }
        band.lineA = lineA;
        band.lineB = lineB;
#endif
        band.isGliding = isGliding;
    } else {
        std::fill(linesA, linesA + run, band.lineA.current);
        std::fill(linesB, linesB + run, band.lineB.current);
    }
    const double kneeDb = band.knee.current, floorDb = mFloorDb;
    const int stride = mRun.numActive;
    const double* levelsDb = &mRun.levelDb[a];
    if (usesA)
        addBandGains({band.activeModeA, 0.0, band.ratioA.current, band.rangeA.current}, levelsDb, stride, linesA,
                     kneeDb, floorDb, targetsDb, run);
    if (usesB)
        addBandGains({band.activeModeB, 0.0, band.ratioB.current, band.rangeB.current}, levelsDb, stride, linesB,
                     kneeDb, floorDb, targetsDb, run);
    const double makeup = band.makeup.current, fade = band.onFade;
    const EnvelopeTimes times = TimesOf(j);

    double gainDb = band.gainDb, slowDb = band.slowDb, largestDb = 0.0;
    for (int i = 0; i < run; ++i) {
        const int slot = i * stride + a;
        const double levelDb = mRun.levelDb[slot];
        gainDb = Envelope(times, targetsDb[i], gainDb, slowDb);
        if (std::fabs(gainDb) > std::fabs(largestDb)) largestDb = gainDb;
        mRun.gainDb[slot] = gainDb;
        mRun.makeup[slot] = makeup;
        mRun.fade[slot] = fade;
        if (isPublishing && i == meterAt) PublishBand(j, levelDb, gainDb, makeup);
    }
    band.gainDb = gainDb;
    band.slowDb = slowDb;
    // The run's largest cut or lift once: the meter reads it at the user interface's pace anyway.
    if (isPublishing && std::fabs(largestDb) > std::fabs(mPublishedReductionDb[j].load(std::memory_order_relaxed)))
        mPublishedReductionDb[j].store(static_cast<float>(largestDb), std::memory_order_relaxed);
    return true;
}

// The gain law of one band at the run's sample in play, in dB, from its level.
void DynamicsEngine::BandLaw(int a, bool isPublishing, bool isMeterSample) noexcept
{
    const int j = mRun.active[a];
    const int slot = mAt * mRun.numActive + a;
    BandState& band = mBands[j];
    const DynamicsBandSettings& settings = mSettings.bands[j];
    if (band.isGliding) {
        band.knee.Step();
        band.lineA.Step();
        band.rangeA.Step();
        band.ratioA.Step();
        band.lineB.Step();
        band.rangeB.Step();
        band.ratioB.Step();
        band.makeup.Step();
        // Arrived? Asked once in 16 samples: a settled smoother's step is one comparison.
        if (mRun.checksCurves[mAt]) band.isGliding = !AreCurvesSettled(band);
    }

    const double levelDb = mRun.levelDb[slot];
    double targetDb = 0.0;
    const auto curve = [&](int c, int settingsMode, int32_t& activeMode, double& weight, Smoother& line,
                           Smoother& range, Smoother& ratio) {
        if (settingsMode == activeMode) {
            weight = std::min(weight + mFadeStep, 1.0);
        } else {
            weight = std::max(weight - mFadeStep, 0.0);
            if (weight <= 0.0) {
                activeMode = settingsMode;
                line.SnapToTarget();
                range.SnapToTarget();
                ratio.SnapToTarget();
            }
        }
        if (!settings.on || weight <= 0.0 || activeMode == kCurveOff) return;
        const DynamicsCurve record{activeMode, line.current, ratio.current, range.current};
        const double slope = SlopeOf(band, c, activeMode, ratio.current);
        double gainDb = curveGainDb(record, slope, levelDb, band.knee.current, mFloorDb);
        if (weight < 1.0) gainDb *= weight;
        targetDb += gainDb;
    };
    curve(0, settings.curveA.mode, band.activeModeA, band.weightA, band.lineA, band.rangeA, band.ratioA);
    curve(1, settings.curveB.mode, band.activeModeB, band.weightB, band.lineB, band.rangeB, band.ratioB);

    const double gainDb = Envelope(TimesOf(j), targetDb, band.gainDb, band.slowDb);
    band.gainDb = gainDb;
    if (isPublishing) {
        const float stored = mPublishedReductionDb[j].load(std::memory_order_relaxed);
        if (std::fabs(gainDb) > std::fabs(stored))
            mPublishedReductionDb[j].store(static_cast<float>(gainDb), std::memory_order_relaxed);
    }
    const double makeup = band.makeup.current;
    band.onFade = rampToward(band.onFade, mTargets.onTarget[j], mFadeStep);
    band.listenFade = rampToward(band.listenFade, mTargets.listenTarget[j], mFadeStep);
    mRun.gainDb[slot] = gainDb;
    mRun.makeup[slot] = makeup;
    mRun.fade[slot] = band.onFade;
    if (isPublishing && isMeterSample) PublishBand(j, levelDb, gainDb, makeup);
}

double DynamicsEngine::LinearDry(int ch, double x) noexcept
{
    LinearPhaseSplitter& sp = *mSplitter;
    LinearPhaseSplitter::Channel& lc = sp.channels[ch];
    const int latency = sp.Latency();
    lc.dry[sp.dryPos] = x;
    constexpr int kDry = LinearPhaseSplitter::kDryLength;
    double v = lc.dry[(sp.dryPos - latency - mLookAhead + 2 * kDry) % kDry];
    if (mDelayFadeNow < 1.0) {
        const double old = lc.dry[(sp.dryPos - latency - mPreviousLookAhead + 2 * kDry) % kDry];
        v = old + (v - old) * mDelayFadeNow;
    }
    return v;
}

double DynamicsEngine::LinearBandOutput(int ch, double x, int numBands) noexcept
{
    LinearPhaseSplitter& sp = *mSplitter;
    LinearPhaseSplitter::Channel& lc = sp.channels[ch];
    const int hop = sp.Hop();
    const int latency = sp.Latency();
    const double inputGain = mInputGain.current;
    lc.inputBlock[sp.hopCounter + hop] = x * inputGain;
    const double v = LinearDry(ch, x);
    const double w = v * inputGain;
    constexpr int kHistory = LinearPhaseSplitter::kHistoryLength;
    const int h = (sp.historyPos - latency + kHistory) % kHistory;
    double l = w;
    double listenSum = 0.0;
    for (int j = 0; j < numBands; ++j) {
        if (mIsInactive[j]) continue;
        const LinearPhaseSplitter::Band& band = sp.bands[j];
        const double a = band.isActive ? lc.bandOut[j][sp.hopCounter] : 0.0;
        double* ring = lc.bandLookAhead[j].data();
        ring[mWriteIndex] = a;
        const double d = DelayedRead(ring);
        const double e = band.gainHistory[h];
        const double listen = band.listenHistory[h];
        if (e != 1.0) l += (e - 1.0) * d;
        if (listen > 0.0) listenSum += d * e * listen;
    }
    const double o = sp.globalListenHistory[h];
    if (o >= 1.0)
        l = listenSum;
    else if (o > 0.0)
        l = listenSum + l * (1.0 - o);
    const double m = mMix.current;
    if (m < 1.0) l = (1.0 - m) * w + m * l;
    if (mOutputGain.current != 1.0) l *= mOutputGain.current;
    if (mProcessingFade < 1.0) l = v + (l - v) * mProcessingFade;
    return l;
}

// The band's delayed sample (its ring filled by DetectRun), gain applied, into the listened sum as far as it is
// listened to.
void DynamicsEngine::ListenedBand(int ch, int j, double& listenSum) noexcept
{
    const double listen = mBands[j].listenFade;
    if (!(listen > 0.0)) return;  // the ring keeps the band for a listen to come
    const double d = DelayedRead(BandRing(ch, j));
    if (listen >= 1.0)
        listenSum += d * mBandGain[j];
    else
        listenSum += listen * d * mBandGain[j];
}

double DynamicsEngine::ProcessChannelBands(int ch, double x, double delayedInput, int numBands) noexcept
{
    ChannelState& st = mChannels[ch];
    const double a = mInputGain.current != 1.0 ? delayedInput * mInputGain.current : delayedInput;
    const double m = mMix.current;
    const double f = mProcessingFade;
    const double outputGain = mOutputGain.current;
    double listenSum = 0.0;
    for (int j = 0; j < numBands; ++j) {
        if (mIsInactive[j]) continue;
        ListenedBand(ch, j, listenSum);
    }
    const auto output = [&](double y) {
        y = ListenMix(listenSum, y);
        if (m < 1.0) y = (1.0 - m) * a + m * y;
        if (outputGain != 1.0) y *= outputGain;
        return f >= 1.0 ? y : delayedInput + (y - delayedInput) * f;
    };

    double bellOut = delayedInput;
    if (mIsBellInvolved) {
        double y = a;
        for (int j = 0; j < numBands; ++j) {
            if (mIsInactive[j]) continue;
            const BellSection& bell = mBells[j];
            BellPairState& state = mBellStates[ch / 2][j];
            const double bp = svfStep(bell.a1, bell.a2, bell.a3, bell.k, y, state.s1[ch % 2], state.s2[ch % 2]).bp;
            if (!bell.isUnity) y += bell.m * bp;
        }
        bellOut = output(y);
    }

    double bandOut = delayedInput;
    if (mIsBandInvolved) {
        double h = a;
        for (int j = 0; j < numBands; ++j) {
            if (mIsInactive[j]) continue;
            const Section& lo = mBandLow[j];
            const Section& hi = mBandHigh[j];
            SvfState* s = st.bandChain[j];
            const SvfOutputs o1 = svfStep(lo.a1, lo.a2, lo.a3, kSqrt2, h, s[0].s1, s[0].s2);
            const double hp2 = svfStep(lo.a1, lo.a2, lo.a3, kSqrt2, o1.hp, s[1].s1, s[1].s2).hp;
            const double lp1 = svfStep(hi.a1, hi.a2, hi.a3, kSqrt2, hp2, s[2].s1, s[2].s2).lp;
            const double band = svfStep(hi.a1, hi.a2, hi.a3, kSqrt2, lp1, s[3].s1, s[3].s2).lp;
            // The rest passes both edges' all-passes, phase-matched to the band, so the chain sums exactly.
            double rest = h - 2.0 * kSqrt2 * o1.bp;
            rest -= 2.0 * kSqrt2 * svfStep(hi.a1, hi.a2, hi.a3, kSqrt2, rest, s[4].s1, s[4].s2).bp;
            const double g = mBandGain[j];
            if (g != 1.0) rest += (g - 1.0) * band;
            const double fade = mBands[j].onFade;
            if (fade >= 1.0)
                h = rest;
            else if (fade > 0.0)
                h += (rest - h) * fade;
        }
        bandOut = output(h);
    }

    double linearOut = delayedInput;
    if (mIsLinearInvolved && ch < LinearPhaseSplitter::kNumChannels) linearOut = LinearBandOutput(ch, x, numBands);

    const auto ofMode = [&](int mode) {
        return mode == kDynamicsBand ? bandOut : mode == kDynamicsLinearBand ? linearOut : bellOut;
    };
    double result = ofMode(mPhaseCurrent);
    if (mPhaseFade < 1.0) {
        const double previous = ofMode(mPhasePrevious);
        result = previous + (result - previous) * mPhaseFade;
    }
    return result;
}

// ---- Switched off ----

bool DynamicsEngine::CanIdle(bool requestsCrossover) const noexcept
{
    if (mSettings.enabled || mProcessingFade > 0.0 || requestsCrossover != mIsCrossover || mTopologyHold >= 1)
        return false;
    if (mIsCrossover)
        return mSlopeFade >= 1.0 && mSlopePending < 0 && (mSettings.gentleCrossover == 1 ? 1 : 0) == mSlopeCurrent;
    return !mSplitter || (mPhaseFade >= 1.0 && mPhasePending == 0 && RequestedPhaseMode() == mPhaseCurrent);
}

void DynamicsEngine::EnterIdle() noexcept
{
    mIsInactive.fill(false);
    mWasInactive.fill(false);
    for (int j = 0; j < kMaxBands; ++j) ParkBand(j);
}

void DynamicsEngine::Resume() noexcept
{
    // Everything from rest, the settings where they are, then the processing fade, as soon as the band rings hold
    // only new samples: the idle wrote none, and what they held is from before it. Cleared filters and detectors
    // settle within the fade; a longer hold would only leave the uncompressed input playing meanwhile.
    for (ChannelState& state : mChannels) {
        ClearChannelState(state);
        for (auto& sections : state.bandChain)
            for (SvfState& s : sections) s = {};
    }
    SnapFrequencies();
    for (int j = 0; j < kMaxBands; ++j) {
        ParkBand(j);
        SettleBandCurves(j);
        mBands[j].onFade = mTargets.onTarget[j];
        mBands[j].listenFade = mTargets.listenTarget[j];
    }
    mGlobalListenFade = mTargets.globalListenTarget;
    mMix.SnapToTarget();
    mInputGain.SnapToTarget();
    mOutputGain.SnapToTarget();
    mQ.SnapToTarget();
    mGentleK = 1.0 / mQ.current;
    InvalidateCoefficients();
    mCoefficientCountdown = 0;
    // The linear path holds until its bands reach the output with a whole kernel's worth of new input behind
    // them: before, they would sound the cleared pipeline (its kernels are rebuilt well within that).
    mTopologyHold = std::max(mLookAhead, mPreviousLookAhead);
    if (mSplitter && !mIsCrossover && mPhaseCurrent == kDynamicsLinearBand) {
        mSplitter->RestartPipeline();
        for (auto& band : mSplitter->bands) band.needsRebuild = true;
        mTopologyHold += mSplitter->FftSize() + mSplitter->Hop();
    }
}

void DynamicsEngine::IdleSample(int s, int numChannels, double* const* out, bool isPublishing,
                                double meanFactor) noexcept
{
    mReadNew = (mWriteIndex - mLookAhead + kRingLength) % kRingLength;
    mReadOld = (mWriteIndex - mPreviousLookAhead + kRingLength) % kRingLength;
    mDelayFadeNow = mDelayFade;
    mDelayFade = std::min(mDelayFade + mFadeStep, 1.0);
    const bool isLinear = mSplitter && !mIsCrossover && mPhaseCurrent == kDynamicsLinearBand;
    double maxInSq = 0.0, maxOutSq = 0.0, sumIn = 0.0, sumOut = 0.0;
    for (int ch = 0; ch < numChannels; ++ch) {
        const double x = Input()[ch];
        double* dryRing = DryRing(ch);
        dryRing[mWriteIndex] = x;
        const double y = isLinear && ch < LinearPhaseSplitter::kNumChannels ? LinearDry(ch, x) : DelayedRead(dryRing);
        out[ch][s] = y;
        maxInSq = std::max(maxInSq, x * x);
        maxOutSq = std::max(maxOutSq, y * y);
        sumIn += x;
        sumOut += y;
    }
    if (isLinear) mSplitter->dryPos = (mSplitter->dryPos + 1) % LinearPhaseSplitter::kDryLength;
    mMeters.Push(0.0, maxInSq, maxOutSq);
    if (isPublishing)
        mAnalyzer.Push({static_cast<float>(sumIn * meanFactor), static_cast<float>(sumOut * meanFactor)});
    mWriteIndex = (mWriteIndex + 1) % kRingLength;
}

void DynamicsEngine::ProcessLinearHop(int numChannels, int lookAhead, int previousLookAhead) noexcept
{
    LinearPhaseSplitter& sp = *mSplitter;
    const int numBands = mTargets.bandCount;
    sp.TransformInputs(numChannels);

    int rebuilt = -1;
    for (int i = 0; i < kMaxBands; ++i) {
        const int t = (sp.rebuildStart + i) % kMaxBands;
        if (t >= numBands) continue;
        const LinearPhaseSplitter::Band& band = sp.bands[t];
        const bool hasMoved = std::fabs(mLowLn[t].current - std::log(band.kernelLoHz)) > 0.001 ||
                              std::fabs(mHighLn[t].current - std::log(band.kernelHiHz)) > 0.001;
        if (!band.needsRebuild && !hasMoved) continue;
        BuildLinearKernel(t, 1 - band.activeSlot);
        sp.rebuildStart = (t + 1) % kMaxBands;
        rebuilt = t;
        break;
    }

    const int64_t threshold = sp.sampleCounter + 1 + std::min(lookAhead, previousLookAhead) - sp.Latency();
    for (int j = 0; j < numBands; ++j) {
        LinearPhaseSplitter::Band& band = sp.bands[j];
        band.isActive = band.lastActiveSample >= threshold;
        bool isCrossfading = false;
        if (j == rebuilt) {
            band.activeSlot = 1 - band.activeSlot;
            isCrossfading = !band.needsRebuild;
            band.needsRebuild = false;
        }
        if (band.isActive) sp.ConvolveBand(j, numChannels, isCrossfading);
    }
    sp.EndHop();
}

// How many samples from this one may run their detectors ahead of their gains: nothing switches, fades or
// glides and no filter is due for a new design, so no gain of the run reaches the band split or a detector of a
// later sample and the run gives what sample-by-sample processing gives. A run ends before the loudness
// meter's next offset (only its first sample may take one). Otherwise 1: the sample on its own.
int DynamicsEngine::SteadyRun(bool requestsCrossover, bool runsLoudness, int framesLeft) const noexcept
{
    if (framesLeft <= 1 || mIsIdle || !mSettings.enabled || requestsCrossover != mIsCrossover || mTopologyHold >= 1 ||
        mIsGliding)
        return 1;
    const int b = mTargets.bandCount;
    if (mIsCrossover) {
        if (mSlopeFade < 1.0 || (mSettings.gentleCrossover == 1 ? 1 : 0) != mSlopeCurrent) return 1;
        const bool isGentle = mSlopeCurrent == 1;
        if (isGentle && (!mQ.IsSettled() || mQ.current != mGentleQCache)) return 1;
        for (int k = 0; k < b - 1; ++k)
            if (mCrossoverLn[k].current != mSteepCache[k] || (isGentle && mCrossoverLn[k].current != mGentleCache[k]))
                return 1;
    } else {
        if (mSplitter && (mPhaseFade < 1.0 || RequestedPhaseMode() != mPhaseCurrent)) return 1;
        for (int j = 0; j < b; ++j)
            if (mLowLn[j].current != mLowCache[j] || mHighLn[j].current != mHighCache[j]) return 1;
    }
    for (int j = 0; j < b; ++j)
        if (mBands[j].onFade != mTargets.onTarget[j] || mBands[j].listenFade != mTargets.listenTarget[j]) return 1;
    int run = std::min(framesLeft, kRunLength);
    if (runsLoudness && mLoudness.gainTick > 0) run = std::min(run, 16 - mLoudness.gainTick);
    // Outside the crossover the detectors write a run's band signals into the rings ahead of its reads: no write
    // may land where a later sample of the run reads.
    if (!mIsCrossover) run = std::min(run, kRingLength - std::max(mLookAhead, mPreviousLookAhead));
    return run;
}

// The sample's input, a non-finite sample as 0.
[[gnu::always_inline]] inline std::array<double, DynamicsEngine::kMaxChannels>&
DynamicsEngine::TakeInput(const double* const* in, int s, int n) noexcept
{
    std::array<double, kMaxChannels>& input = Input();
    for (int ch = 0; ch < n; ++ch) {
        const double x = in[ch][s];
        input[ch] = std::isfinite(x) ? x : 0.0;
    }
    return input;
}

// The sample's place in the 16-sample design cycle (read by the gain laws) and the mix and gain smoothers.
[[gnu::always_inline]] inline void DynamicsEngine::StepMixAndGains() noexcept
{
    mRun.checksCurves[mAt] = mCoefficientCountdown == 15;
    mRun.mix[mAt] = mMix.Step();
    mRun.inputGain[mAt] = mInputGain.Step();
    mRun.outputGain[mAt] = mOutputGain.Step();
}

// The sample in play up to its detectors: input, loudness, the switch machines, filter designs, the band split
// and the detector values. False when the engine idles and the sample has been played.
bool DynamicsEngine::FrontSample(const double* const* in, double* const* out, int s, int n, bool requestsCrossover,
                                 bool runsLoudness, bool isPublishing) noexcept
{
    const int b = mTargets.bandCount;
    const int hold100ms = static_cast<int>(0.1 * mSampleRate);
    std::array<double, kMaxChannels>& input = TakeInput(in, s, n);

    if (runsLoudness) {
        if (mLoudness.gainTick == 0 && mLoudness.smoothedDb != mLoudnessOffsetDb) {
            mLoudnessOffsetDb = mLoudness.smoothedDb;
            if (mSettings.autoLevel) ApplyLoudnessOffset();
        }
        mLoudness.Push(input.data(), std::min(n, 2));
    }

    // Switched off and every fade done: only the delayed input plays, nothing else runs.
    if (mIsIdle && (mSettings.enabled || !CanIdle(requestsCrossover))) {
        mIsIdle = false;
        Resume();
    } else if (!mIsIdle && CanIdle(requestsCrossover)) {
        mIsIdle = true;
        EnterIdle();
    }
    if (mIsIdle) {
        IdleSample(s, n, out, isPublishing, n > 0 ? 1.0 / n : 1.0);
        return false;
    }

    // Topology: fade out, switch with cleared states, hold 100 ms on the delayed input, fade in.
    if (requestsCrossover != mIsCrossover && mProcessingFade <= 0.0) {
        mIsCrossover = requestsCrossover;
        for (ChannelState& state : mChannels) ClearChannelState(state);
        InvalidateCoefficients();
        mCoefficientCountdown = 0;
        mTopologyHold = hold100ms;
    } else if (mTopologyHold >= 1) {
        --mTopologyHold;
    }
    mRun.isInTransition[mAt] = requestsCrossover != mIsCrossover || mTopologyHold >= 1;

    bool runsSteep = false, runsGentle = false;
    if (mIsCrossover) {
        const int wanted = mSettings.gentleCrossover == 1 ? 1 : 0;
        if (mSlopeFade < 1.0) {
            mSlopeFade = std::min(mSlopeFade + mFadeStep, 1.0);
        } else if (wanted == mSlopeCurrent) {
            mSlopePending = -1;
        } else if (wanted == mSlopePending) {
            if (mSlopeHold < 1) {
                mSlopePrevious = mSlopeCurrent;
                mSlopeCurrent = wanted;
                mSlopeFade = 0.0;
                mSlopePending = -1;
            } else {
                --mSlopeHold;
            }
        } else {
            mSlopePending = wanted;
            mSlopeHold = hold100ms;
            for (ChannelState& state : mChannels) wanted == 1 ? ClearGentleStates(state) : ClearSteepStates(state);
            if (wanted == 1) {
                mQ.SnapToTarget();
                mGentleK = 1.0 / mQ.current;
                for (int k = 0; k < kDynamicsMaxCrossovers; ++k) DesignGentle(k);
            }
        }
        const bool isFading = mSlopeFade < 1.0;
        runsSteep = mSlopeCurrent == 0 || (isFading && mSlopePrevious == 0) || mSlopePending == 0;
        runsGentle = mSlopeCurrent == 1 || (isFading && mSlopePrevious == 1) || mSlopePending == 1;
        if (runsGentle) mQ.Step();
    }

    if (mIsGliding) {
        for (Smoother& sm : mCrossoverLn) sm.Step();
        for (int j = 0; j < kMaxBands; ++j) {
            mLowLn[j].Step();
            mHighLn[j].Step();
        }
        mIsGliding = !AreFrequenciesSettled();
    }
    if (mCoefficientCountdown <= 0) {
        mCoefficientCountdown = 15;
        Redesign(b, runsGentle);
    } else {
        --mCoefficientCountdown;
    }
    StepMixAndGains();

    mIsBandInvolved = mIsLinearInvolved = mIsMultiMode = false;
    mIsBellInvolved = !mIsCrossover;
    if (!mIsCrossover && mSplitter) {
        const int wanted = RequestedPhaseMode();
        if (mPhaseFade < 1.0) {
            mPhaseFade = std::min(mPhaseFade + mFadeStep, 1.0);
        } else if (wanted == mPhaseCurrent) {
            mPhasePending = 0;
        } else if (wanted == mPhasePending) {
            if (mPhaseHold < 1) {
                mPhasePrevious = mPhaseCurrent;
                mPhaseCurrent = wanted;
                mPhaseFade = 0.0;
                mPhasePending = 0;
            } else {
                --mPhaseHold;
            }
        } else {
            mPhasePending = wanted;
            // The linear path waits for its kernels (one per hop) and its pipeline to fill.
            mPhaseHold = wanted == kDynamicsLinearBand ? mSplitter->FftSize() + 8 * mSplitter->Hop() : hold100ms;
            PreparePhaseMode(wanted);
        }
        const bool isFading = mPhaseFade < 1.0;
        const auto involves = [&](int mode) {
            return mPhaseCurrent == mode || (isFading && mPhasePrevious == mode) || mPhasePending == mode;
        };
        mIsBellInvolved = involves(kDynamicsBell);
        mIsBandInvolved = involves(kDynamicsBand);
        mIsLinearInvolved = involves(kDynamicsLinearBand);
        mIsMultiMode = mPhaseCurrent != kDynamicsBell || isFading || mPhasePending != 0;
    }

    // A band switched off whose fades are done neither detects nor computes a gain (unity); outside the
    // crossover its filters rest too. Back on, it starts from rest with its curves where the settings are.
    int numActive = 0;
    for (int j = 0; j < b; ++j) {
        const BandState& band = mBands[j];
        mIsInactive[j] = !mSettings.bands[j].on && band.onFade <= 0.0 && band.listenFade <= 0.0 &&
                         mTargets.listenTarget[j] <= 0.0;
        if (mIsInactive[j] && !mWasInactive[j]) ParkBand(j);
        if (!mIsInactive[j] && mWasInactive[j]) ReactivateBand(j);
        mWasInactive[j] = mIsInactive[j];
        if (!mIsInactive[j]) mRun.active[numActive++] = j;
    }
    mRun.numActive = numActive;

    if (mIsCrossover) {
        const double inputGain = mInputGain.current;
        for (int ch = 0; ch < n; ++ch)
            SplitCrossover(ch, inputGain != 1.0 ? input[ch] * inputGain : input[ch], runsSteep, runsGentle);
    }
    return true;
}

// A later sample of a steady run up to its detectors: what FrontSample does where nothing switches, fades or
// glides (SteadyRun), the run's first sample having taken any loudness offset and settled the switch machines and
// the bands at rest. A design due meanwhile would find every filter as it is, so only the countdown moves.
void DynamicsEngine::SteadyFrontSample(const double* const* in, int s, int n, bool runsLoudness) noexcept
{
    std::array<double, kMaxChannels>& input = TakeInput(in, s, n);
    if (runsLoudness) mLoudness.Push(input.data(), std::min(n, 2));
    mRun.isInTransition[mAt] = false;
    mCoefficientCountdown = mCoefficientCountdown <= 0 ? 15 : mCoefficientCountdown - 1;
    StepMixAndGains();
    if (mIsCrossover) {
        const double inputGain = mInputGain.current;
        for (int ch = 0; ch < n; ++ch)
            SplitCrossover(ch, inputGain != 1.0 ? input[ch] * inputGain : input[ch], mSlopeCurrent == 0,
                           mSlopeCurrent == 1);
    }
}

// The run's band signals outside the crossover (whose split ran sample by sample), channel pairs through the
// SSE2 series (the scalar steps' operations in their order, so the same values) and a channel without a partner
// on its own, into the bands' look-ahead rings; then each active band's detector, sample by sample.
void DynamicsEngine::DetectRun(int run, int n) noexcept
{
    const int numActive = mRun.numActive;
    // Each active band's channel powers summed in channel order, sample by sample.
    double power[kMaxBands][kRunLength];
    if (!mIsCrossover) {
        // The input, input gain applied, once for every band.
        alignas(16) double xg[kMaxChannels][kRunLength];
        for (int ch = 0; ch < n; ++ch)
            for (int i = 0; i < run; ++i) {
                const double x = mRun.input[i][ch], g = mRun.inputGain[i];
                xg[ch][i] = g != 1.0 ? x * g : x;
            }
        // The band signals go straight into their look-ahead rings at the run's write positions (SteadyRun keeps
        // a run short enough that none of them is a position the run still reads).
        alignas(16) double left[kRunLength], right[kRunLength];
        constexpr int kRingMask = kRingLength - 1;
        const int first = mWriteIndex;
        for (int a = 0; a < numActive; ++a) {
            const int j = mRun.active[a];
            double* p = power[a];
            for (int i = 0; i < run; ++i) p[i] = 0.0;
            for (int ch = 0; ch < n; ch += 2) {
                SvfPairSection* sections = mDetectors[ch / 2][j].data();
                if (ch + 1 < n) {
                    std::copy(xg[ch], xg[ch] + run, left);
                    std::copy(xg[ch + 1], xg[ch + 1] + run, right);
                    svfPairSeries(sections, kDetectorSections, left, right, run);
                    double *ringLeft = BandRing(ch, j), *ringRight = BandRing(ch + 1, j);
                    for (int i = 0; i < run; ++i) {
                        ringLeft[(first + i) & kRingMask] = left[i];
                        ringRight[(first + i) & kRingMask] = right[i];
                        p[i] += left[i] * left[i];
                        p[i] += right[i] * right[i];
                    }
                    continue;
                }
                for (int i = 0; i < run; ++i) {
                    double x = xg[ch][i];
                    for (int k = 0; k < kDetectorSections; ++k) {
                        SvfPairSection& c = sections[k];
                        const SvfOutputs o = svfStep(c.a1[0], c.a2[0], c.a3[0], c.k[0], x, c.ic1[0], c.ic2[0]);
                        x = k < 2 ? o.hp : o.lp;
                    }
                    BandRing(ch, j)[(first + i) & kRingMask] = x;
                    p[i] += x * x;
                }
            }
        }
    } else {
        for (int a = 0; a < numActive; ++a) {
            const int j = mRun.active[a];
            for (int i = 0; i < run; ++i) {
                double p = 0.0;
                for (int ch = 0; ch < n; ++ch) p += mRun.bandSignal[i][ch][j] * mRun.bandSignal[i][ch][j];
                power[a][i] = p;
            }
        }
    }

    const double meanFactor = n > 0 ? 1.0 / n : 1.0;
    for (int a = 0; a < numActive; ++a) {
        BandState& band = mBands[mRun.active[a]];
        const double coeff = mTargets.detectorCoeff;
        double detector = band.detector;
        for (int i = 0; i < run; ++i) {
            const double p = power[a][i] * meanFactor;
            detector = p + (detector - p) * coeff;
            if (detector < 1e-24) detector = 0.0;
            mRun.detector[i * numActive + a] = detector;
        }
        band.detector = detector;
    }
}

// The run's bell chains outside the crossover: each channel's delayed input, input gain applied, through the
// active bands' bells (a sample the processing fade silences leaves the bells as they are). Sample by sample
// through the bands: each band's recursion waits only on its own last step, so the bands' steps overlap. Channel
// pairs run in the two lanes of a register, the scalar steps' operations in their order, so the same values.
void DynamicsEngine::BellChains(int run, int n, const RunRows& delayed, const double* fade, RunRows& chains) noexcept
{
    const int stride = mRun.bellStride, na = mRun.numActive;
    bool isPlaying = true;
    for (int i = 0; i < run; ++i) isPlaying = isPlaying && fade[i] > 0.0;
    for (int ch = 0; ch < n; ++ch)
        for (int i = 0; i < run; ++i) {
            const double g = mRun.inputGain[i];
            chains[ch][i] = g != 1.0 ? delayed[ch][i] * g : delayed[ch][i];
        }
    int ch = 0;
#if defined(__SSE2__)
    const __m128d two = _mm_set1_pd(2.0);
    for (; ch + 2 <= n; ch += 2) {
        std::array<BellPairState, kMaxBands>& states = mBellStates[ch / 2];
        __m128d ic1[kMaxBands], ic2[kMaxBands];
        for (int a = 0; a < na; ++a) {
            ic1[a] = _mm_load_pd(states[mRun.active[a]].s1);
            ic2[a] = _mm_load_pd(states[mRun.active[a]].s2);
        }
        for (int i = 0; i < run; ++i) {
            if (!isPlaying && !(fade[i] > 0.0)) continue;
            __m128d chain = lanes::pairOf(chains[ch][i], chains[ch + 1][i]);
            const int row = i * stride;
            for (int a = 0; a < na; ++a) {
                const __m128d c1 = _mm_set1_pd(mRun.bellA1[row + a]), c2 = _mm_set1_pd(mRun.bellA2[row + a]);
                const __m128d c3 = _mm_set1_pd(mRun.bellA3[row + a]);
                const __m128d v3 = _mm_sub_pd(chain, ic2[a]);
                const __m128d bp = _mm_add_pd(_mm_mul_pd(c1, ic1[a]), _mm_mul_pd(c2, v3));
                const __m128d lp = _mm_add_pd(_mm_add_pd(ic2[a], _mm_mul_pd(c2, ic1[a])), _mm_mul_pd(c3, v3));
                ic1[a] = _mm_sub_pd(_mm_mul_pd(two, bp), ic1[a]);
                ic2[a] = _mm_sub_pd(_mm_mul_pd(two, lp), ic2[a]);
                const double m = mRun.bellM[row + a];
                if (m != 0.0) chain = _mm_add_pd(chain, _mm_mul_pd(_mm_set1_pd(m), bp));  // 0 only at unity
            }
            chains[ch][i] = lanes::low(chain);
            chains[ch + 1][i] = lanes::high(chain);
        }
        for (int a = 0; a < na; ++a) {
            _mm_store_pd(states[mRun.active[a]].s1, ic1[a]);
            _mm_store_pd(states[mRun.active[a]].s2, ic2[a]);
        }
    }
#endif
    for (; ch < n; ++ch)
        for (int i = 0; i < run; ++i) {
            if (!isPlaying && !(fade[i] > 0.0)) continue;
            const int row = i * stride;
            for (int a = 0; a < na; ++a) {
                BellPairState& state = mBellStates[ch / 2][mRun.active[a]];
                const double a1 = mRun.bellA1[row + a], a2 = mRun.bellA2[row + a], a3 = mRun.bellA3[row + a];
                const double bp =
                    svfStep(a1, a2, a3, mRun.bellK[row + a], chains[ch][i], state.s1[ch % 2], state.s2[ch % 2]).bp;
                if (mRun.bellM[row + a] != 0.0) chains[ch][i] += mRun.bellM[row + a] * bp;
            }
        }
}

// The sample in play's global listen fade, processing fade and look-ahead reads, before its step.
void DynamicsEngine::StepSampleFades() noexcept
{
    mGlobalListenFade = rampToward(mGlobalListenFade, mTargets.globalListenTarget, mFadeStep);
    if (mSettings.enabled && !mRun.isInTransition[mAt])
        mProcessingFade = std::min(mProcessingFade + mFadeStep, 1.0);
    else
        mProcessingFade = std::max(mProcessingFade - mFadeStep, 0.0);

    mReadNew = (mWriteIndex - mLookAhead + kRingLength) % kRingLength;
    mReadOld = (mWriteIndex - mPreviousLookAhead + kRingLength) % kRingLength;
    mDelayFadeNow = mDelayFade;
    mDelayFade = std::min(mDelayFade + mFadeStep, 1.0);
}

// The sample's meter values: the largest reduction of the bands at work, the peaks and the analyser's means.
[[gnu::always_inline]] inline void DynamicsEngine::MeterSample(int i, double maxInSq, double maxOutSq, double sumIn,
                                                               double sumOut, int n, bool isPublishing) noexcept
{
    // Bands at rest hold a gain of 0 dB and add nothing to the reduction.
    double reductionDb = 0.0;
    if (mProcessingFade > 0.0)
        for (int a = 0; a < mRun.numActive; ++a)
            reductionDb = std::max(reductionDb, -mRun.gainDb[i * mRun.numActive + a]);
    mMeters.Push(reductionDb, maxInSq, maxOutSq);
    if (isPublishing) {
        const double meanFactor = n > 0 ? 1.0 / n : 1.0;
        mAnalyzer.Push({static_cast<float>(sumIn * meanFactor), static_cast<float>(sumOut * meanFactor)});
    }
}

// The run from its gains on where a single phase mode plays (the crossover or the bells): the look-ahead rings,
// the bells, the output and the meters, ring by ring and band by band over the run; each sample's values are
// those the sample on its own would give, in the same order.
void DynamicsEngine::ApplyRun(double* const* out, int s, int run, int n, bool isPublishing) noexcept
{
    constexpr int kRingMask = kRingLength - 1;
    static_assert((kRingLength & kRingMask) == 0);
    const int b = mTargets.bandCount, na = mRun.numActive;
    const int first = mWriteIndex;

    alignas(16) double fade[kRunLength], listenAll[kRunLength], delayFade[kRunLength];
    int readNew[kRunLength], readOld[kRunLength];
    bool isSettled = mSettings.enabled && mProcessingFade >= 1.0 && mDelayFade >= 1.0 &&
                     mGlobalListenFade == mTargets.globalListenTarget;
    for (int i = 0; i < run && isSettled; ++i) isSettled = !mRun.isInTransition[i];
    if (isSettled) {
        // No fade moves: StepSampleFades would only move the reads.
        for (int i = 0; i < run; ++i) {
            fade[i] = 1.0;
            listenAll[i] = mGlobalListenFade;
            delayFade[i] = 1.0;
            readNew[i] = (first + i - mLookAhead + kRingLength) & kRingMask;
            readOld[i] = (first + i - mPreviousLookAhead + kRingLength) & kRingMask;
        }
        mReadNew = readNew[run - 1];
        mReadOld = readOld[run - 1];
        mDelayFadeNow = 1.0;
        mWriteIndex = (first + run) & kRingMask;
    } else {
        for (mAt = 0; mAt < run; ++mAt) {
            StepSampleFades();
            fade[mAt] = mProcessingFade;
            listenAll[mAt] = mGlobalListenFade;
            delayFade[mAt] = mDelayFadeNow;
            readNew[mAt] = mReadNew;
            readOld[mAt] = mReadOld;
            mWriteIndex = (mWriteIndex + 1) % kRingLength;
        }
    }
    mAt = run - 1;
    // Sample i's entry of a ring: written, then read across the look-ahead's crossfade.
    const auto pass = [&](double* ring, int i, double x) {
        ring[(first + i) & kRingMask] = x;
        return ReadAcross(ring, readNew[i], readOld[i], delayFade[i]);
    };

    // Each band's gain over the run (unity at rest).
    alignas(16) double gains[kMaxBands][kRunLength];
    for (int j = 0; j < b; ++j)
        if (mIsInactive[j]) std::fill(gains[j], gains[j] + run, 1.0);
    for (int a = 0; a < na; ++a)
        for (int i = 0; i < run; ++i) gains[mRun.active[a]][i] = mRun.gain[i * na + a];

    alignas(16) RunRows delayed, chains;
    for (int ch = 0; ch < n; ++ch) {
        double* dryRing = DryRing(ch);
        for (int i = 0; i < run; ++i) delayed[ch][i] = pass(dryRing, i, mRun.input[i][ch]);
    }
    if (!mIsCrossover) BellChains(run, n, delayed, fade, chains);

    alignas(16) double maxInSq[kRunLength] = {}, maxOutSq[kRunLength] = {}, sumIn[kRunLength] = {},
                       sumOut[kRunLength] = {};
    for (int ch = 0; ch < n; ++ch) {
        alignas(16) double wet[kRunLength] = {}, drySum[kRunLength] = {};
        if (!mIsCrossover) {
            // (The detectors wrote the band signals into their rings.)
            for (int a = 0; a < na; ++a) {
                const int j = mRun.active[a];
                const double* ring = BandRing(ch, j);
                const double listen = mBands[j].listenFade;
                if (!(listen > 0.0)) continue;  // the ring keeps the band for a listen to come
                for (int i = 0; i < run; ++i) {
                    if (!(fade[i] > 0.0)) continue;
                    const double d = ReadAcross(ring, readNew[i], readOld[i], delayFade[i]);
                    wet[i] += listen >= 1.0 ? d * gains[j][i] : listen * d * gains[j][i];
                }
            }
            for (int i = 0; i < run; ++i) {
                const double g = mRun.inputGain[i];
                drySum[i] = g != 1.0 ? delayed[ch][i] * g : delayed[ch][i];
                const double o = listenAll[i];
                wet[i] = o <= 0.0 ? chains[ch][i] : o >= 1.0 ? wet[i] : wet[i] + chains[ch][i] * (1.0 - o);
            }
        } else {
            // Each band's weight in the sum, listened or not: the same for every channel.
            for (int j = 0; j < b; ++j) {
                double* ring = BandRing(ch, j);
                const double listen = mBands[j].listenFade;
                for (int i = 0; i < run; ++i) {
                    const double d = pass(ring, i, mRun.bandSignal[i][ch][j]);
                    if (!(fade[i] > 0.0)) continue;
                    drySum[i] += d;
                    const double o = listenAll[i];
                    const double weight = o <= 0.0 ? 1.0 : o < 1.0 ? std::clamp(listen + (1.0 - o), 0.0, 1.0) : listen;
                    if (weight >= 1.0)
                        wet[i] += d * gains[j][i];
                    else if (weight > 0.0)
                        wet[i] += weight * d * gains[j][i];
                }
            }
        }
        double* y = out[ch] + s;
        for (int i = 0; i < run; ++i) {
            const double x = mRun.input[i][ch], f = fade[i], dry = delayed[ch][i];
            double w = wet[i];
            const double m = mRun.mix[i], outputGain = mRun.outputGain[i];
            if (m < 1.0) w = m * w + (1.0 - m) * drySum[i];
            if (outputGain != 1.0) w *= outputGain;
            const double yi = f >= 1.0 ? w : f > 0.0 ? dry + (w - dry) * f : dry;
            y[i] = yi;
            maxInSq[i] = std::max(maxInSq[i], x * x);
            maxOutSq[i] = std::max(maxOutSq[i], yi * yi);
            sumIn[i] += x;
            sumOut[i] += yi;
        }
    }

    for (int i = 0; i < run; ++i) {
        mProcessingFade = fade[i];
        MeterSample(i, maxInSq[i], maxOutSq[i], sumIn[i], sumOut[i], n, isPublishing);
    }
    for (int j = 0; j < b; ++j) mBandGain[j] = gains[j][run - 1];
    mMix.current = mRun.mix[run - 1];
    mInputGain.current = mRun.inputGain[run - 1];
    mOutputGain.current = mRun.outputGain[run - 1];
}

// The sample in play from its gains on where phase modes switch (ProcessChannelBands): the look-ahead rings, the
// output, the meters, the linear path's histories.
void DynamicsEngine::ApplySample(double* const* out, int s, int n, bool isPublishing) noexcept
{
    const int b = mTargets.bandCount;
    for (int j = 0; j < b; ++j)
        if (mIsInactive[j]) mBandGain[j] = 1.0;
    for (int a = 0; a < mRun.numActive; ++a) mBandGain[mRun.active[a]] = mRun.gain[mAt * mRun.numActive + a];
    mMix.current = mRun.mix[mAt];
    mInputGain.current = mRun.inputGain[mAt];
    mOutputGain.current = mRun.outputGain[mAt];

    // Outside the run's bells each sample designs its own.
    if (mIsBellInvolved)
        for (int a = 0; a < mRun.numActive; ++a) DesignBell(mRun.active[a], mBandGain[mRun.active[a]]);
    StepSampleFades();

    double maxInSq = 0.0, maxOutSq = 0.0, sumIn = 0.0, sumOut = 0.0;
    const std::array<double, kMaxChannels>& input = Input();
    for (int ch = 0; ch < n; ++ch) {
        const double x = input[ch];
        double* dryRing = DryRing(ch);
        dryRing[mWriteIndex] = x;
        const double y = ProcessChannelBands(ch, x, DelayedRead(dryRing), b);
        out[ch][s] = y;
        maxInSq = std::max(maxInSq, x * x);
        maxOutSq = std::max(maxOutSq, y * y);
        sumIn += x;
        sumOut += y;
    }
    MeterSample(mAt, maxInSq, maxOutSq, sumIn, sumOut, n, isPublishing);

    if (mIsLinearInvolved) {
        LinearPhaseSplitter& sp = *mSplitter;
        const int pos = sp.historyPos;
        for (int j = 0; j < b; ++j) {
            LinearPhaseSplitter::Band& band = sp.bands[j];
            band.gainHistory[pos] = mBandGain[j];
            band.listenHistory[pos] = mBands[j].listenFade;
            if (mBandGain[j] != 1.0 || mBands[j].listenFade > 0.0) band.lastActiveSample = sp.sampleCounter;
        }
        sp.globalListenHistory[pos] = mGlobalListenFade;
        sp.historyPos = (pos + 1) % LinearPhaseSplitter::kHistoryLength;
        sp.dryPos = (sp.dryPos + 1) % LinearPhaseSplitter::kDryLength;
        if (++sp.hopCounter >= sp.Hop()) {
            ProcessLinearHop(n, mLookAhead, mDelayFadeNow < 1.0 ? mPreviousLookAhead : mLookAhead);
            sp.hopCounter = 0;
        }
        ++sp.sampleCounter;
    }
    mWriteIndex = (mWriteIndex + 1) % kRingLength;
}

void DynamicsEngine::Process(const double* const* in, double* const* out, int numChannels, int numFrames) noexcept
{
    DenormalGuard guard;
    if (numFrames <= 0) return;
    const int n = std::clamp(numChannels, 0, kMaxChannels);
    const bool requestsCrossover = mSettings.mode == kDynamicsCrossover;
    const int b = mTargets.bandCount;
    for (int j = 0; j < b; ++j) {
        // The time constants again only when a time moved (three exponentials a band).
        const DynamicsBandSettings& s = mSettings.bands[j];
        const double fastReleaseMs = s.releaseMs * (mSettings.autoRelease ? 0.3 : 1.0);
        if (s.attackMs == mTimesForMs[j][0] && fastReleaseMs == mTimesForMs[j][1] && s.releaseMs == mTimesForMs[j][2])
            continue;
        mTimesForMs[j] = {s.attackMs, fastReleaseMs, s.releaseMs};
        mAttack[j] = msCoeff(s.attackMs, mSampleRate);
        mFastRelease[j] = msCoeff(fastReleaseMs, mSampleRate);
        mSlowRelease[j] = msCoeff(s.releaseMs * 3.0, mSampleRate);
    }
    const bool runsLoudness = mSettings.autoLevel || mSettings.measureLoudness;
    const bool isPublishing = mPublishMeters.load(std::memory_order_relaxed);

    // Each run: the detectors sample by sample, one logarithm pass over their values, the gain laws band by band,
    // one exponential pass, then the output sample by sample.
    for (int s = 0; s < numFrames;) {
        const int run = SteadyRun(requestsCrossover, runsLoudness, numFrames - s);
        // An idle sample is played at once (idling is never steady: a run of 1).
        mAt = 0;
        const bool isPlayed = FrontSample(in, out, s, n, requestsCrossover, runsLoudness, isPublishing);
        for (mAt = 1; mAt < run; ++mAt) SteadyFrontSample(in, s + mAt, n, runsLoudness);
        if (isPlayed) {
            DetectRun(run, n);
            const int count = run * mRun.numActive;
            ConvertLevels(count);
            const int meterAt = (64 - s % 64) % 64;  // the run's sample at a multiple of 64, if it holds one
            GainLaw(run, isPublishing, meterAt < run ? meterAt : -1);
            ConvertGains(count);
            mRun.hasBells = mIsBellInvolved && !mIsMultiMode;
            if (mRun.hasBells) DesignRunBells(run);
            if (!mIsMultiMode)
                ApplyRun(out, s, run, n, isPublishing);
            else
                for (mAt = 0; mAt < run; ++mAt) ApplySample(out, s + mAt, n, isPublishing);
        }
        s += run;
    }
    mAt = 0;

    for (int ch = n; ch < numChannels; ++ch)
        if (in[ch] != out[ch]) std::copy(in[ch], in[ch] + numFrames, out[ch]);
}

// ---- User-interface thread ----

DynamicsEngine::BandReading DynamicsEngine::BandLevel(int band) const noexcept
{
    if (band < 0 || band >= kMaxBands) return {};
    return {mPublishedLevelDb[band].load(std::memory_order_relaxed),
            mPublishedGainDb[band].load(std::memory_order_relaxed)};
}

float DynamicsEngine::TakeBandReduction(int band) noexcept
{
    if (band < 0 || band >= kMaxBands) return 0.0f;
    return mPublishedReductionDb[band].exchange(0.0f, std::memory_order_relaxed);
}

}  // namespace nuvel
