#include "dsp/eq/DynamicBand.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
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

#if defined(__SSE2__)
// Both detector channels of a Stereo band in the two lanes of one register: the same operations in the same order
// as two runs of RunDetectorChannel, so the same bits.
void RunStereoDetector(const DynamicDetectorParams& processor, DynamicBand& s, const double* sideL,
                       const double* sideR, int n, double* fast, double* slow) noexcept
{
    const __m128d a1 = _mm_loadu_pd(s.a1), a2 = _mm_loadu_pd(s.a2), a3 = _mm_loadu_pd(s.a3), k = _mm_loadu_pd(s.k);
    const __m128d halfK = _mm_mul_pd(_mm_set1_pd(0.5), k);
    const __m128d two = _mm_set1_pd(2.0), half = _mm_set1_pd(0.5);
    const __m128d fastCoef = _mm_set1_pd(processor.fastCoef), slowCoef = _mm_set1_pd(processor.slowCoef);
    __m128d ic1 = _mm_loadu_pd(s.ic1), ic2 = _mm_loadu_pd(s.ic2);
    __m128d fastLevel = _mm_loadu_pd(s.fastLevel), slowLevel = _mm_loadu_pd(s.slowLevel);
    for (int i = 0; i < n; ++i) {
        const __m128d x = _mm_set_pd(FiniteOrZero(sideR[i]), FiniteOrZero(sideL[i]));
        const __m128d v3 = _mm_sub_pd(x, ic2);
        const __m128d bp = _mm_add_pd(_mm_mul_pd(a1, ic1), _mm_mul_pd(a2, v3));
        const __m128d lp = _mm_add_pd(_mm_add_pd(ic2, _mm_mul_pd(a2, ic1)), _mm_mul_pd(a3, v3));
        ic1 = _mm_sub_pd(_mm_mul_pd(two, bp), ic1);
        ic2 = _mm_sub_pd(_mm_mul_pd(two, lp), ic2);
        const __m128d hp = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, bp)), lp);
        const __m128d band = _mm_mul_pd(k, bp);
        const __m128d quadrature = _mm_mul_pd(halfK, _mm_sub_pd(lp, hp));
        const __m128d p =
            _mm_mul_pd(half, _mm_add_pd(_mm_mul_pd(band, band), _mm_mul_pd(quadrature, quadrature)));
        fastLevel = _mm_add_pd(p, _mm_mul_pd(_mm_sub_pd(fastLevel, p), fastCoef));
        slowLevel = _mm_add_pd(p, _mm_mul_pd(_mm_sub_pd(slowLevel, p), slowCoef));
        double f[2], w[2];
        _mm_storeu_pd(f, fastLevel);
        _mm_storeu_pd(w, slowLevel);
        fast[i] = std::max(std::max(0.0, f[0]), f[1]);
        slow[i] = std::max(std::max(0.0, w[0]), w[1]);
    }
    _mm_storeu_pd(s.ic1, ic1);
    _mm_storeu_pd(s.ic2, ic2);
    _mm_storeu_pd(s.fastLevel, fastLevel);
    _mm_storeu_pd(s.slowLevel, slowLevel);
}
#endif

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
#if defined(__SSE2__)
        RunStereoDetector(processor, s, sideL, sideR, n, fast, slow);
#else
        RunDetectorChannel(processor, s, 0, left, n, true, fast, slow);
        RunDetectorChannel(processor, s, 1, right, n, false, fast, slow);
#endif
        break;
    }
}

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

void detectActiveBands(const DynamicDetectorParams& processor, const ActiveDetector* detectors, int numDetectors,
                       const double* sideL, const double* sideR, int count, DetectorScratch& scratch) noexcept
{
    numDetectors = std::clamp(numDetectors, 0, kNumEqBands);
    GainComputer computers[kNumEqBands];
    DynamicBand* states[kNumEqBands];
    for (int d = 0; d < numDetectors; ++d) {
        computers[d] = GainComputer(processor, *detectors[d].band);
        states[d] = detectors[d].state;
    }
    for (int start = 0; start < count; start += DetectorScratch::kChunk) {
        const int n = std::min(DetectorScratch::kChunk, count - start);
        // The levels do not depend on the amount: each band's run over the chunk first, then their logarithms.
        for (int d = 0; d < numDetectors; ++d) {
            double* levelDb = scratch.levelDb[d];
            double* slowDb = scratch.slowDb[d];
            FeedLevels(processor, *detectors[d].band, *states[d], sideL + start, sideR + start, n, levelDb, slowDb);
            log10ArrayAffine(levelDb, levelDb, n, kLevelFloor, 10.0);
            if (computers[d].autoThresh) log10ArrayAffine(slowDb, slowDb, n, kLevelFloor, 10.0);
        }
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
}

}  // namespace nuvel
