#include "dsp/eq/DynamicBand.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

#include "dsp/core/ExpKernels.h"
#include "dsp/core/LogKernels.h"
#include "dsp/filters/Svf.h"

namespace nuvel {

namespace {

constexpr double kLevelFloor = 1e-24;
// The action begins at the threshold and is complete this many dB above it.
constexpr double kActionSpanDb = 12.0;

double OnePoleCoef(double seconds, double fs) noexcept
{
    return fs > 0.0 ? std::exp(-1.0 / (seconds * fs)) : 0.0;
}

double FiniteOrZero(double x) noexcept
{
    return std::isfinite(x) ? x : 0.0;
}

}  // namespace

void DynamicDetectorParams::Prepare(double sampleRateHz) noexcept
{
    sampleRate = sampleRateHz;
    fastCoef = OnePoleCoef(0.005, sampleRateHz);
    slowCoef = OnePoleCoef(0.3, sampleRateHz);
    holdRiseCoef = OnePoleCoef(0.5, sampleRateHz);
    holdFallCoef = OnePoleCoef(2.0, sampleRateHz);
}

void DynamicBand::Reset() noexcept
{
    for (int ch = 0; ch < kNumDetectorChannels; ++ch) {
        ic1[ch] = 0.0;
        ic2[ch] = 0.0;
        fastLevel[ch] = 0.0;
        slowLevel[ch] = 0.0;
    }
    amount = 0.0;
    hold = 0.0;
    dynamicGainDb = 0.0;
}

double DynamicBand::FreqFromLog(double lnFreq) noexcept
{
    if (lnFreq != lnFreqCache) {
        lnFreqCache = lnFreq;
        freqCache = std::exp(lnFreq);
    }
    return freqCache;
}

double DynamicBand::QFromLog(double lnQ) noexcept
{
    if (lnQ != lnQCache) {
        lnQCache = lnQ;
        qCache = std::exp(lnQ);
    }
    return qCache;
}

void setDetectorFilter(DynamicBand& dynamicState, double freq, double q, double fs) noexcept
{
    // A settled band asks for the same filter block after block, and its tangent is the dearest step here.
    if (freq == dynamicState.filterFreq && q == dynamicState.filterQ && fs == dynamicState.filterRate) return;
    dynamicState.filterFreq = freq;
    dynamicState.filterQ = q;
    dynamicState.filterRate = fs;
    if (!(fs > 0.0))
        fs = 48000.0;
    const double qc = std::clamp(q, 0.3, 40.0);
    const double fc = std::min({freq, 0.45 * fs, 0.49 * fs});
    const double g = std::tan(std::numbers::pi * fc / fs);
    const double k = 1.0 / qc;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    for (int ch = 0; ch < DynamicBand::kNumDetectorChannels; ++ch) {
        dynamicState.k[ch] = k;
        dynamicState.a1[ch] = a1;
        dynamicState.a2[ch] = a2;
        dynamicState.a3[ch] = a3;
    }
}

namespace {

// One detector channel over n inputs (input(i) gives the i-th), its states and levels in locals: the largest
// fast and slow level so far of the channels used, which start at 0 for the first channel.
template <typename Input>
void RunDetectorChannel(const DynamicDetectorParams& processor, DynamicBand& s, int ch, Input input, int n,
                        bool isFirst, double* fast, double* slow) noexcept
{
    const double a1 = s.a1[ch], a2 = s.a2[ch], a3 = s.a3[ch], k = s.k[ch];
    const double fastCoef = processor.fastCoef, slowCoef = processor.slowCoef;
    double ic1 = s.ic1[ch], ic2 = s.ic2[ch];
    double fastLevel = s.fastLevel[ch], slowLevel = s.slowLevel[ch];
    for (int i = 0; i < n; ++i) {
        const SvfOutputs y = svfStep(a1, a2, a3, k, input(i), ic1, ic2);
        // The ripple-free power of the band-pass and its quadrature partner: for a sine at the centre, its mean power.
        const double bp = k * y.bp;
        const double qd = 0.5 * k * (y.lp - y.hp);
        const double p = 0.5 * (bp * bp + qd * qd);
        fastLevel = p + (fastLevel - p) * fastCoef;
        slowLevel = p + (slowLevel - p) * slowCoef;
        fast[i] = std::max(isFirst ? 0.0 : fast[i], fastLevel);
        slow[i] = std::max(isFirst ? 0.0 : slow[i], slowLevel);
    }
    s.ic1[ch] = ic1;
    s.ic2[ch] = ic2;
    s.fastLevel[ch] = fastLevel;
    s.slowLevel[ch] = slowLevel;
}


// n side-chain pairs through the band's detector channels: the largest fast and slow powers of the channels used.
void FeedLevels(const DynamicDetectorParams& processor, const EqBandSettings& band, DynamicBand& s,
                const double* sideL, const double* sideR, int n, double* fast, double* slow) noexcept
{
    const auto left = [sideL](int i) { return FiniteOrZero(sideL[i]); };
    const auto right = [sideR](int i) { return FiniteOrZero(sideR[i]); };
    switch (band.channel) {
    case 1: RunDetectorChannel(processor, s, 0, left, n, true, fast, slow); break;
    case 2: RunDetectorChannel(processor, s, 0, right, n, true, fast, slow); break;
    case 3:
        RunDetectorChannel(processor, s, 0, [&](int i) { return 0.5 * (left(i) + right(i)); }, n, true, fast, slow);
        break;
    case 4:
        RunDetectorChannel(processor, s, 0, [&](int i) { return 0.5 * (left(i) - right(i)); }, n, true, fast, slow);
        break;
    default:
        RunDetectorChannel(processor, s, 0, left, n, true, fast, slow);
        RunDetectorChannel(processor, s, 1, right, n, false, fast, slow);
        break;
    }
}

#if NUVEL_HAS_AVX2_KERNELS
// Four detector channels, of any bands, in the four lanes of one register: RunDetectorChannel's operations in its
// order without fused multiply-add, so each lane holds the bits of that channel run alone. A band's own recursion
// waits on itself sample after sample; four of them side by side fill that wait. Lanes past numLanes run zeros
// through zero coefficients and are not stored.
NUVEL_TARGET_AVX void RunDetectorLanes(const DynamicDetectorParams& processor, DynamicBand* const* states,
                                       const int* channels, const double* const* inputs, int numLanes, int n,
                                       double (*fast)[4], double (*slow)[4]) noexcept
{
    double a1v[4] = {}, a2v[4] = {}, a3v[4] = {}, kv[4] = {}, ic1v[4] = {}, ic2v[4] = {}, fastv[4] = {}, slowv[4] = {};
    for (int l = 0; l < numLanes; ++l) {
        const DynamicBand& s = *states[l];
        const int ch = channels[l];
        a1v[l] = s.a1[ch];
        a2v[l] = s.a2[ch];
        a3v[l] = s.a3[ch];
        kv[l] = s.k[ch];
        ic1v[l] = s.ic1[ch];
        ic2v[l] = s.ic2[ch];
        fastv[l] = s.fastLevel[ch];
        slowv[l] = s.slowLevel[ch];
    }
    const __m256d a1 = _mm256_loadu_pd(a1v), a2 = _mm256_loadu_pd(a2v), a3 = _mm256_loadu_pd(a3v);
    const __m256d k = _mm256_loadu_pd(kv);
    const __m256d halfK = _mm256_mul_pd(_mm256_set1_pd(0.5), k);
    const __m256d two = _mm256_set1_pd(2.0), half = _mm256_set1_pd(0.5);
    const __m256d fastCoef = _mm256_set1_pd(processor.fastCoef), slowCoef = _mm256_set1_pd(processor.slowCoef);
    __m256d ic1 = _mm256_loadu_pd(ic1v), ic2 = _mm256_loadu_pd(ic2v);
    __m256d fastLevel = _mm256_loadu_pd(fastv), slowLevel = _mm256_loadu_pd(slowv);
    const double* in0 = inputs[0];
    const double* in1 = inputs[1];
    const double* in2 = inputs[2];
    const double* in3 = inputs[3];
    for (int i = 0; i < n; ++i) {
        const __m256d x = _mm256_set_pd(in3[i], in2[i], in1[i], in0[i]);
        const __m256d v3 = _mm256_sub_pd(x, ic2);
        const __m256d bp = _mm256_add_pd(_mm256_mul_pd(a1, ic1), _mm256_mul_pd(a2, v3));
        const __m256d lp = _mm256_add_pd(_mm256_add_pd(ic2, _mm256_mul_pd(a2, ic1)), _mm256_mul_pd(a3, v3));
        ic1 = _mm256_sub_pd(_mm256_mul_pd(two, bp), ic1);
        ic2 = _mm256_sub_pd(_mm256_mul_pd(two, lp), ic2);
        const __m256d hp = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k, bp)), lp);
        const __m256d band = _mm256_mul_pd(k, bp);
        const __m256d quadrature = _mm256_mul_pd(halfK, _mm256_sub_pd(lp, hp));
        const __m256d p =
            _mm256_mul_pd(half, _mm256_add_pd(_mm256_mul_pd(band, band), _mm256_mul_pd(quadrature, quadrature)));
        fastLevel = _mm256_add_pd(p, _mm256_mul_pd(_mm256_sub_pd(fastLevel, p), fastCoef));
        slowLevel = _mm256_add_pd(p, _mm256_mul_pd(_mm256_sub_pd(slowLevel, p), slowCoef));
        _mm256_store_pd(fast[i], fastLevel);
        _mm256_store_pd(slow[i], slowLevel);
    }
    _mm256_storeu_pd(ic1v, ic1);
    _mm256_storeu_pd(ic2v, ic2);
    _mm256_storeu_pd(fastv, fastLevel);
    _mm256_storeu_pd(slowv, slowLevel);
    for (int l = 0; l < numLanes; ++l) {
        DynamicBand& s = *states[l];
        const int ch = channels[l];
        s.ic1[ch] = ic1v[l];
        s.ic2[ch] = ic2v[l];
        s.fastLevel[ch] = fastv[l];
        s.slowLevel[ch] = slowv[l];
    }
}

// Each band's largest power of its lanes (laneBand[l] the band of lane l, firstLane[d] band d's first), as FeedLevels
// takes them: std::max(so far, lane), 0 so far at a band's first lane, which is max_pd(lane, so far) lane by lane.
// Four samples a step: a group's four lanes by four samples turned about, so that one lane's samples fill a register.
NUVEL_TARGET_AVX void MergeLanes(const int* laneBand, const int* firstLane, int numLanes, int n,
                                 const double (*lanes)[DetectorScratch::kChunk][4],
                                 double (*bands)[DetectorScratch::kChunk]) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int g = 0; 4 * g < numLanes; ++g) {
            const __m256d r0 = _mm256_load_pd(lanes[g][i]), r1 = _mm256_load_pd(lanes[g][i + 1]);
            const __m256d r2 = _mm256_load_pd(lanes[g][i + 2]), r3 = _mm256_load_pd(lanes[g][i + 3]);
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
            const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
            const __m256d column[4] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                                       _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
            for (int k = 0; k < 4 && 4 * g + k < numLanes; ++k) {
                const int l = 4 * g + k;
                double* band = bands[laneBand[l]] + i;
                const __m256d soFar = l == firstLane[laneBand[l]] ? _mm256_setzero_pd() : _mm256_loadu_pd(band);
                _mm256_storeu_pd(band, _mm256_max_pd(column[k], soFar));
            }
        }
    }
    for (; i < n; ++i) {
        for (int l = 0; l < numLanes; ++l) {
            double* band = bands[laneBand[l]];
            band[i] = std::max(l == firstLane[laneBand[l]] ? 0.0 : band[i], lanes[l / 4][i][l % 4]);
        }
    }
}

// FeedLevels of every band over one chunk, their detector channels four at a time (only where hasAvx()): each
// band's largest fast and slow powers into scratch.levelDb and scratch.slowDb, the same bits as FeedLevels.
void FeedLevelsByLanes(const DynamicDetectorParams& processor, const ActiveDetector* detectors, int numDetectors,
                       const double* sideL, const double* sideR, int n, DetectorScratch& scratch) noexcept
{
    // Lane inputs by channel kind: 0 left, 1 right, 2 mid, 3 side.
    for (int i = 0; i < n; ++i) {
        const double l = FiniteOrZero(sideL[i]), r = FiniteOrZero(sideR[i]);
        scratch.input[0][i] = l;
        scratch.input[1][i] = r;
        scratch.input[2][i] = 0.5 * (l + r);
        scratch.input[3][i] = 0.5 * (l - r);
    }
    DynamicBand* laneState[DetectorScratch::kMaxLanes];
    int laneChannel[DetectorScratch::kMaxLanes];
    const double* laneInput[DetectorScratch::kMaxLanes + 3];
    int laneBand[DetectorScratch::kMaxLanes];
    int firstLane[kNumEqBands + 1];
    int numLanes = 0;
    for (int d = 0; d < numDetectors; ++d) {
        firstLane[d] = numLanes;
        DynamicBand* s = detectors[d].state;
        const std::int32_t channel = detectors[d].band->channel;
        if (channel >= 1 && channel <= 4) {
            laneState[numLanes] = s;
            laneChannel[numLanes] = 0;
            laneBand[numLanes] = d;
            laneInput[numLanes++] = scratch.input[channel - 1];
        } else {
            for (int ch = 0; ch < 2; ++ch) {
                laneState[numLanes] = s;
                laneChannel[numLanes] = ch;
                laneBand[numLanes] = d;
                laneInput[numLanes++] = scratch.input[ch];
            }
        }
    }
    firstLane[numDetectors] = numLanes;
    for (int l = numLanes; l < numLanes + 3; ++l) laneInput[l] = scratch.input[0];
    for (int g = 0; 4 * g < numLanes; ++g) {
        const int first = 4 * g;
        RunDetectorLanes(processor, laneState + first, laneChannel + first, laneInput + first,
                         std::min(4, numLanes - first), n, scratch.laneFast[g], scratch.laneSlow[g]);
    }
    MergeLanes(laneBand, firstLane, numLanes, n, scratch.laneFast, scratch.levelDb);
    MergeLanes(laneBand, firstLane, numLanes, n, scratch.laneSlow, scratch.slowDb);
}
#endif

// What the gain computer reads of a band's settings, taken once per call.
struct GainComputer {
    double thresholdDb = 0.0;
    double rangeDb = 0.0;    // scaled
    double attackMs = 0.0;   // the attack, fixed or automatic
    double releaseMs = 0.0;  // the fixed release, or the automatic release's base
    bool autoThresh = false;
    bool autoTimes = false;

    GainComputer() = default;
    GainComputer(const DynamicDetectorParams& processor, const EqBandSettings& band) noexcept
        : thresholdDb(band.threshold),
          rangeDb(band.range * processor.scale),
          attackMs(band.attack),
          releaseMs(band.release),
          autoThresh(band.autoThresh),
          autoTimes(band.autoTimes)
    {
        if (autoTimes) {
            attackMs = rangeDb < 0.0 ? 2.0 : 15.0;
            releaseMs = rangeDb < 0.0 ? 60.0 : 150.0;
        }
    }
};

double TargetAmount(const GainComputer& gc, double levelDb, double slowDb) noexcept
{
    double thresholdDb = gc.thresholdDb;
    if (gc.autoThresh) thresholdDb += slowDb;
    return std::clamp((levelDb - thresholdDb) / kActionSpanDb, 0.0, 1.0);
}

// The attack or release for this sample in samples; moves the automatic release's hold on.
double NextTimeSamples(const DynamicDetectorParams& processor, const GainComputer& gc, DynamicBand& s,
                       double target) noexcept
{
    double releaseMs = gc.releaseMs;
    if (gc.autoTimes) {
        releaseMs = (2.0 * s.hold + 1.0) * gc.releaseMs;
        if (s.amount > 0.25)
            s.hold = (s.hold - 1.0) * processor.holdRiseCoef + 1.0;
        else
            s.hold = s.hold * processor.holdFallCoef;
    }
    const double timeMs = target > s.amount ? gc.attackMs : releaseMs;
    return timeMs * 0.001 * processor.sampleRate;
}

void MoveAmount(const GainComputer& gc, DynamicBand& s, double target) noexcept
{
    s.amount = target + (s.amount - target) * s.timeCoef;
    if (s.amount < 1e-9 && target == 0.0)
        s.amount = 0.0;
    s.dynamicGainDb = s.amount * gc.rangeDb;
}

}  // namespace

void detectBand(const DynamicDetectorParams& processor, const EqBandSettings& band, DynamicBand& s, bool active,
                double sideL, double sideR) noexcept
{
    double fast = 0.0;
    double slow = 0.0;
    FeedLevels(processor, band, s, &sideL, &sideR, 1, &fast, &slow);

    const GainComputer gc(processor, band);
    double target = 0.0;
    if (active) {
        const double slowDb = gc.autoThresh ? 10.0 * std::log10(slow + kLevelFloor) : 0.0;
        target = TargetAmount(gc, 10.0 * std::log10(fast + kLevelFloor), slowDb);
    }
    const double timeSamples = NextTimeSamples(processor, gc, s, target);
    if (timeSamples != s.timeSamples) {
        s.timeSamples = timeSamples;
        s.timeCoef = timeSamples > 0.0 ? std::exp(-1.0 / timeSamples) : 0.0;
    }
    MoveAmount(gc, s, target);
}

namespace {

// The per-sample amounts of the plain form over one chunk whose levels are in scratch.levelDb and scratch.slowDb.
void MoveAmountsPlain(const DynamicDetectorParams& processor, const GainComputer* computers, DynamicBand* const* states,
                      int numDetectors, int n, DetectorScratch& scratch) noexcept
{
    // The amounts sample by sample; the new time constants' exponentials of all bands at once.
    for (int i = 0; i < n; ++i) {
        int numExp = 0;
        for (int d = 0; d < numDetectors; ++d) {
            DynamicBand& s = *states[d];
            const double target = TargetAmount(computers[d], scratch.levelDb[d][i], scratch.slowDb[d][i]);
            scratch.target[d] = target;
            const double timeSamples = NextTimeSamples(processor, computers[d], s, target);
            if (timeSamples != s.timeSamples) {
                s.timeSamples = timeSamples;
                if (timeSamples > 0.0) {
                    scratch.expIn[numExp] = -1.0 / timeSamples;
                    scratch.expOwner[numExp++] = d;
                } else {
                    s.timeCoef = 0.0;
                }
            }
        }
        expArray(scratch.expIn, scratch.expOut, numExp);
        for (int e = 0; e < numExp; ++e) states[scratch.expOwner[e]]->timeCoef = scratch.expOut[e];
        for (int d = 0; d < numDetectors; ++d) MoveAmount(computers[d], *states[d], scratch.target[d]);
    }
}

#if NUVEL_HAS_AVX2_KERNELS
// ifTrue where mask's lanes are all ones, ifFalse where they are zero. Bit operations rather than a blend: under
// AVX alone the compiler splits a blend on a comparison into four scalar branches.
NUVEL_TARGET_AVX inline __m256d Select(__m256d mask, __m256d ifTrue, __m256d ifFalse) noexcept
{
    return _mm256_or_pd(_mm256_and_pd(mask, ifTrue), _mm256_andnot_pd(mask, ifFalse));
}

NUVEL_TARGET_AVX inline __m256d Gather(const double (*rows)[DetectorScratch::kChunk], int first, int i) noexcept
{
    return _mm256_set_pd(rows[first + 3][i], rows[first + 2][i], rows[first + 1][i], rows[first][i]);
}

// MoveAmountsPlain four bands to a register: TargetAmount, NextTimeSamples and MoveAmount lane by lane with the
// plain form's operations in its order and its branches as selections, and the changed time constants'
// exponentials gathered in band order into one expArray call per sample as the plain form gathers them, so the
// same bits. The bands' states live in the scratch arrays over the chunk; lanes past numDetectors (up to the next
// multiple of four) compute on copies of the last band and are not kept.
NUVEL_TARGET_AVX void MoveAmountsByLanes(const DynamicDetectorParams& processor, int numDetectors, int n,
                                         DetectorScratch& scratch) noexcept
{
    static_assert(kNumEqBands <= 32, "one bit per band");
    const int numGroups = (numDetectors + 3) / 4;
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
    const __m256d span = _mm256_set1_pd(kActionSpanDb), quarter = _mm256_set1_pd(0.25);
    const __m256d holdRise = _mm256_set1_pd(processor.holdRiseCoef), holdFall = _mm256_set1_pd(processor.holdFallCoef);
    const __m256d msToSamples = _mm256_set1_pd(0.001), rate = _mm256_set1_pd(processor.sampleRate);
    const __m256d minusOne = _mm256_set1_pd(-1.0), snap = _mm256_set1_pd(1e-9);
    for (int i = 0; i < n; ++i) {
        std::uint32_t expBits = 0;
        for (int g = 0; g < numGroups; ++g) {
            const int first = 4 * g;
            const __m256d amount = _mm256_load_pd(scratch.amount + first);
            const __m256d hold = _mm256_load_pd(scratch.hold + first);
            const __m256d autoTimes = _mm256_load_pd(scratch.autoTimes + first);
            const __m256d threshold = _mm256_load_pd(scratch.threshold + first);
            const __m256d slowDb = Gather(scratch.slowDb, first, i);
            const __m256d thresholdDb =
                Select(_mm256_load_pd(scratch.autoThresh + first), _mm256_add_pd(threshold, slowDb), threshold);
            const __m256d raw = _mm256_div_pd(_mm256_sub_pd(Gather(scratch.levelDb, first, i), thresholdDb), span);
            // std::clamp(raw, 0, 1): below 0 gives 0, else above 1 gives 1, else raw (a NaN stays).
            __m256d target = Select(_mm256_cmp_pd(raw, zero, _CMP_LT_OQ), zero, raw);
            target = Select(_mm256_cmp_pd(one, target, _CMP_LT_OQ), one, target);
            _mm256_store_pd(scratch.target + first, target);

            const __m256d baseRelease = _mm256_load_pd(scratch.releaseMs + first);
            const __m256d growing = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(two, hold), one), baseRelease);
            const __m256d releaseMs = Select(autoTimes, growing, baseRelease);
            const __m256d rising = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(hold, one), holdRise), one);
            const __m256d falling = _mm256_mul_pd(hold, holdFall);
            const __m256d moved = Select(_mm256_cmp_pd(amount, quarter, _CMP_GT_OQ), rising, falling);
            _mm256_store_pd(scratch.hold + first, Select(autoTimes, moved, hold));
            // The attack is kept in samples already: the plain form's timeMs x 0.001 x rate of the fixed attack.
            const __m256d attackSamples = _mm256_load_pd(scratch.attackSamples + first);
            const __m256d releaseSamples = _mm256_mul_pd(_mm256_mul_pd(releaseMs, msToSamples), rate);
            const __m256d timeSamples =
                Select(_mm256_cmp_pd(target, amount, _CMP_GT_OQ), attackSamples, releaseSamples);

            const __m256d last = _mm256_load_pd(scratch.timeSamples + first);
            const __m256d changed = _mm256_cmp_pd(timeSamples, last, _CMP_NEQ_UQ);
            const int changedBits = _mm256_movemask_pd(changed);
            if (changedBits == 0) continue;
            _mm256_store_pd(scratch.timeSamples + first, Select(changed, timeSamples, last));
            const __m256d positive = _mm256_cmp_pd(timeSamples, zero, _CMP_GT_OQ);
            const __m256d cleared = _mm256_andnot_pd(positive, changed);
            _mm256_store_pd(scratch.timeCoef + first, Select(cleared, zero, _mm256_load_pd(scratch.timeCoef + first)));
            _mm256_store_pd(scratch.expCandidate + first, _mm256_div_pd(minusOne, timeSamples));
            expBits |= static_cast<std::uint32_t>(changedBits & _mm256_movemask_pd(positive)) << first;
        }
        // The changed time constants in band order, without a branch per band.
        int numExp = 0;
        for (int d = 0; d < numDetectors; ++d) {
            scratch.expIn[numExp] = scratch.expCandidate[d];
            scratch.expOwner[numExp] = d;
            numExp += static_cast<int>((expBits >> d) & 1u);
        }
        expArray(scratch.expIn, scratch.expOut, numExp);
        for (int e = 0; e < numExp; ++e) scratch.timeCoef[scratch.expOwner[e]] = scratch.expOut[e];
        for (int g = 0; g < numGroups; ++g) {
            const int first = 4 * g;
            const __m256d target = _mm256_load_pd(scratch.target + first);
            const __m256d amount = _mm256_load_pd(scratch.amount + first);
            const __m256d coef = _mm256_load_pd(scratch.timeCoef + first);
            const __m256d next = _mm256_add_pd(target, _mm256_mul_pd(_mm256_sub_pd(amount, target), coef));
            const __m256d settles =
                _mm256_and_pd(_mm256_cmp_pd(next, snap, _CMP_LT_OQ), _mm256_cmp_pd(target, zero, _CMP_EQ_OQ));
            _mm256_store_pd(scratch.amount + first, Select(settles, zero, next));
        }
    }
}
#endif

// The gain computers of the bands, and their states for the plain form.
int TakeDetectors(const DynamicDetectorParams& processor, const ActiveDetector* detectors, int numDetectors,
                  GainComputer* computers, DynamicBand** states) noexcept
{
    numDetectors = std::clamp(numDetectors, 0, kNumEqBands);
    for (int d = 0; d < numDetectors; ++d) {
        computers[d] = GainComputer(processor, *detectors[d].band);
        states[d] = detectors[d].state;
    }
    return numDetectors;
}

// The levels in dB. A threshold riding on the slow level reads only the difference of the two levels, which is
// the level of their quotient: one logarithm a sample, the slow level's dB left at 0.
void LogLevels(const GainComputer* computers, int numDetectors, int n, DetectorScratch& scratch) noexcept
{
    for (int d = 0; d < numDetectors; ++d) {
        double* level = scratch.levelDb[d];
        if (computers[d].autoThresh) {
            double* slow = scratch.slowDb[d];
            for (int i = 0; i < n; ++i) {
                level[i] = (level[i] + kLevelFloor) / (slow[i] + kLevelFloor);
                slow[i] = 0.0;
            }
            log10ArrayAffine(level, level, n, 0.0, 10.0);
        } else {
            log10ArrayAffine(level, level, n, kLevelFloor, 10.0);
        }
    }
}

}  // namespace

void detectActiveBandsPlain(const DynamicDetectorParams& processor, const ActiveDetector* detectors, int numDetectors,
                            const double* sideL, const double* sideR, int count, DetectorScratch& scratch) noexcept
{
    GainComputer computers[kNumEqBands];
    DynamicBand* states[kNumEqBands];
    numDetectors = TakeDetectors(processor, detectors, numDetectors, computers, states);
    for (int start = 0; start < count; start += DetectorScratch::kChunk) {
        const int n = std::min(DetectorScratch::kChunk, count - start);
        // The levels do not depend on the amount: each band's run over the chunk first, then their logarithms.
        for (int d = 0; d < numDetectors; ++d)
            FeedLevels(processor, *detectors[d].band, *states[d], sideL + start, sideR + start, n, scratch.levelDb[d],
                       scratch.slowDb[d]);
        LogLevels(computers, numDetectors, n, scratch);
        MoveAmountsPlain(processor, computers, states, numDetectors, n, scratch);
    }
}

#if NUVEL_HAS_AVX2_KERNELS
NUVEL_TARGET_AVX void detectActiveBandsAvx(const DynamicDetectorParams& processor, const ActiveDetector* detectors,
                                           int numDetectors, const double* sideL, const double* sideR, int count,
                                           DetectorScratch& scratch) noexcept
{
    GainComputer computers[kNumEqBands];
    DynamicBand* states[kNumEqBands];
    numDetectors = TakeDetectors(processor, detectors, numDetectors, computers, states);
    if (numDetectors == 0) return;
    const double all = std::bit_cast<double>(~std::uint64_t{0});
    // The lanes past the last band, up to the next multiple of four, copy it.
    for (int d = 0; d < (numDetectors + 3) / 4 * 4; ++d) {
        const int from = std::min(d, numDetectors - 1);
        const GainComputer& gc = computers[from];
        const DynamicBand& s = *states[from];
        scratch.threshold[d] = gc.thresholdDb;
        scratch.range[d] = gc.rangeDb;
        scratch.attackSamples[d] = gc.attackMs * 0.001 * processor.sampleRate;
        scratch.releaseMs[d] = gc.releaseMs;
        scratch.autoThresh[d] = gc.autoThresh ? all : 0.0;
        scratch.autoTimes[d] = gc.autoTimes ? all : 0.0;
        scratch.amount[d] = s.amount;
        scratch.hold[d] = s.hold;
        scratch.timeSamples[d] = s.timeSamples;
        scratch.timeCoef[d] = s.timeCoef;
    }
    for (int start = 0; start < count; start += DetectorScratch::kChunk) {
        const int n = std::min(DetectorScratch::kChunk, count - start);
        FeedLevelsByLanes(processor, detectors, numDetectors, sideL + start, sideR + start, n, scratch);
        LogLevels(computers, numDetectors, n, scratch);
        for (int d = numDetectors; d < (numDetectors + 3) / 4 * 4; ++d) {
            std::copy_n(scratch.levelDb[numDetectors - 1], n, scratch.levelDb[d]);
            std::copy_n(scratch.slowDb[numDetectors - 1], n, scratch.slowDb[d]);
        }
        MoveAmountsByLanes(processor, numDetectors, n, scratch);
    }
    for (int d = 0; d < numDetectors; ++d) {
        DynamicBand& s = *states[d];
        s.amount = scratch.amount[d];
        s.hold = scratch.hold[d];
        s.timeSamples = scratch.timeSamples[d];
        s.timeCoef = scratch.timeCoef[d];
        if (count > 0) s.dynamicGainDb = s.amount * scratch.range[d];
    }
}
#else
void detectActiveBandsAvx(const DynamicDetectorParams& processor, const ActiveDetector* detectors, int numDetectors,
                          const double* sideL, const double* sideR, int count, DetectorScratch& scratch) noexcept
{
    detectActiveBandsPlain(processor, detectors, numDetectors, sideL, sideR, count, scratch);
}
#endif

void detectActiveBands(const DynamicDetectorParams& processor, const ActiveDetector* detectors, int numDetectors,
                       const double* sideL, const double* sideR, int count, DetectorScratch& scratch) noexcept
{
    if (hasAvx())
        detectActiveBandsAvx(processor, detectors, numDetectors, sideL, sideR, count, scratch);
    else
        detectActiveBandsPlain(processor, detectors, numDetectors, sideL, sideR, count, scratch);
}

}  // namespace nuvel
