#include "dsp/voice/PitchTracker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

#include "dsp/core/CpuFeatures.h"
#include "dsp/spectral/RealFft.h"
#include "dsp/core/Rounding.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace nuvel {

namespace {

constexpr std::int64_t kRingMask = PitchTracker::kRingSize - 1;
constexpr double kCentsPerBin = 25.0;
constexpr int kLobeRing = 2048;
constexpr int kBitWords = 516;

double validRate(double sampleRate) noexcept
{
    return sampleRate > 0.0 ? std::clamp(sampleRate, 8000.0, 192000.0) : 48000.0;
}

std::int32_t windowFor(std::int32_t quality, double sr) noexcept
{
    return std::max(8, roundToInt((quality != 0 ? 2048.0 : 1024.0) * sr / 48000.0));
}

// The distribution function of Beta(2, b): the prior of the threshold below which a dip counts.
double betaCdf(double s, double b) noexcept
{
    if (s <= 0.0) return 0.0;
    if (s >= 1.0) return 1.0;
    return 1.0 - std::pow(1.0 - s, b) * (1.0 + b * s);
}

// The 32768-point plan every tracker of the process shares; built once, then only read.
const FftPlan& sharedPlan()
{
    static const FftPlan plan(32768);
    return plan;
}

#if NUVEL_HAS_AVX2_KERNELS
// The plain forms' operations four values at a time, without fused multiply-add, so each value rounds alike.
NUVEL_TARGET_AVX std::int32_t differenceAvx(const double* cum, const double* r, double energy, double invN,
                                            std::int32_t w, std::int32_t last, double* diff) noexcept
{
    const __m256d e = _mm256_set1_pd(energy), two = _mm256_set1_pd(2.0), scale = _mm256_set1_pd(invN);
    const __m256d width = _mm256_set1_pd(w), zero = _mm256_setzero_pd(), lanes = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    std::int32_t t = 1;
    for (; t + 3 <= last; t += 4) {
        // cum[w - t - 3 .. w - t] reversed: halves swapped, then the two values within each half.
        const __m256d back = _mm256_loadu_pd(cum + w - t - 3);
        const __m256d mirrored = _mm256_permute_pd(_mm256_permute2f128_pd(back, back, 1), 0x5);
        const __m256d sum = _mm256_add_pd(_mm256_sub_pd(e, _mm256_loadu_pd(cum + t)), mirrored);
        const __m256d value = _mm256_sub_pd(sum, _mm256_mul_pd(_mm256_mul_pd(two, _mm256_loadu_pd(r + t)), scale));
        const __m256d lag = _mm256_add_pd(_mm256_set1_pd(t), lanes);
        // max(value, 0) gives 0 for a NaN as std::max(0.0, value) does.
        _mm256_storeu_pd(diff + t, _mm256_div_pd(_mm256_max_pd(value, zero), _mm256_sub_pd(width, lag)));
    }
    return t;
}

NUVEL_TARGET_AVX std::int32_t normaliseAvx(const double* diff, std::int32_t last, double* cmnd) noexcept
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), lanes = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    std::int32_t t = 1;
    for (; t + 3 <= last; t += 4) {
        const __m256d running = _mm256_loadu_pd(cmnd + t);
        const __m256d lag = _mm256_add_pd(_mm256_set1_pd(t), lanes);
        const __m256d q = _mm256_div_pd(_mm256_mul_pd(lag, _mm256_loadu_pd(diff + t)), running);
        // The choice by masks: the compiler turns a blend into a branch per value.
        const __m256d positive = _mm256_cmp_pd(running, zero, _CMP_GT_OQ);
        _mm256_storeu_pd(cmnd + t, _mm256_or_pd(_mm256_and_pd(positive, q), _mm256_andnot_pd(positive, one)));
    }
    return t;
}

// Four lags at a time, the tests as masks (a NaN fails both, as it fails the plain comparisons); the lags of a
// block's set bits in rising order. Returns the first lag left to the plain loop.
NUVEL_TARGET_AVX std::int32_t findDipsAvx(const double* c, std::int32_t from, std::int32_t to, std::int32_t maxDips,
                                          std::int32_t* dips, std::int32_t& count) noexcept
{
    std::int32_t t = from;
    for (; t + 3 <= to && count < maxDips; t += 4) {
        const __m256d at = _mm256_loadu_pd(c + t);
        const __m256d falls = _mm256_cmp_pd(_mm256_loadu_pd(c + t - 1), at, _CMP_GT_OQ);
        const __m256d holds = _mm256_cmp_pd(_mm256_loadu_pd(c + t + 1), at, _CMP_GE_OQ);
        unsigned bits = static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(falls, holds)));
        while (bits != 0 && count < maxDips) {
            dips[count++] = t + std::countr_zero(bits);
            bits &= bits - 1;
        }
    }
    return t;
}

// max(a, b) as a > b ? a : b, which _mm256_max_pd(a, b) is.
NUVEL_TARGET_AVX void stayMaximaAvx(const double* stay, double kd, std::int32_t lo, std::int32_t hi, std::int32_t d,
                                    double* v) noexcept
{
    const __m256d k = _mm256_set1_pd(kd);
    std::int32_t j = lo;
    for (; j + 4 <= hi; j += 4)
        _mm256_storeu_pd(v + j, _mm256_max_pd(_mm256_add_pd(_mm256_loadu_pd(stay + j + d), k), _mm256_loadu_pd(v + j)));
    for (; j < hi; ++j) {
        const double wgt = stay[j + d] + kd;
        v[j] = wgt > v[j] ? wgt : v[j];
    }
}
#endif

}  // namespace

void PitchTracker::NormalisedDifference(const double* cum, const double* r, double energy, double invN,
                                        std::int32_t w, std::int32_t last, double* diff, double* cmnd,
                                        bool useAvx) noexcept
{
#if NUVEL_HAS_AVX2_KERNELS
    const bool avx = useAvx && hasAvx();
#else
    const bool avx = false;
#endif
    std::int32_t t = 1;
#if NUVEL_HAS_AVX2_KERNELS
    if (avx) t = differenceAvx(cum, r, energy, invN, w, last, diff);
#endif
    for (; t <= last; ++t) diff[t] = std::max(0.0, (energy - cum[t]) + cum[w - t] - 2.0 * r[t] * invN) / (w - t);
    // The running sum goes into cmnd, then each value is divided by it: a division free of any carried value.
    double running = 0.0;
    for (t = 1; t <= last; ++t) {
        running += diff[t];
        cmnd[t] = running;
    }
    cmnd[0] = 1.0;
    t = 1;
#if NUVEL_HAS_AVX2_KERNELS
    if (avx) t = normaliseAvx(diff, last, cmnd);
#endif
    for (; t <= last; ++t) cmnd[t] = cmnd[t] > 0.0 ? t * diff[t] / cmnd[t] : 1.0;
}

void PitchTracker::StayMaxima(const double* stay, const double* kernel, std::int32_t jump, std::int32_t count,
                              double* v, bool useAvx) noexcept
{
#if NUVEL_HAS_AVX2_KERNELS
    const bool avx = useAvx && hasAvx();
#endif
    for (std::int32_t d = -jump; d <= jump; ++d) {
        const double kd = kernel[d + jump];
        const std::int32_t lo = std::max(0, -d), hi = std::min(count, count - d);
#if NUVEL_HAS_AVX2_KERNELS
        if (avx) {
            stayMaximaAvx(stay, kd, lo, hi, d, v);
            continue;
        }
#endif
        for (std::int32_t j = lo; j < hi; ++j) {
            const double wgt = stay[j + d] + kd;
            v[j] = wgt > v[j] ? wgt : v[j];
        }
    }
}

std::int32_t PitchTracker::FindDips(const double* c, std::int32_t from, std::int32_t to, std::int32_t maxDips,
                                    std::int32_t* dips, bool useAvx) noexcept
{
    std::int32_t count = 0, t = from;
#if NUVEL_HAS_AVX2_KERNELS
    if (useAvx && hasAvx()) t = findDipsAvx(c, from, to, maxDips, dips, count);
#else
    (void)useAvx;
#endif
    for (; t <= to && count < maxDips; ++t)
        if (c[t - 1] > c[t] && c[t + 1] >= c[t]) dips[count++] = t;
    return count;
}

PitchTracker::Peak PitchTracker::FirstPeak(const double* v, std::int32_t from, std::int32_t to, double floor,
                                           std::int32_t none) noexcept
{
    // Four running maxima side by side take the place of one carried through every value; merged with ties to the
    // lower index they give what the single scan gives (a lane's values stay in rising index order).
    double value[4] = {floor, floor, floor, floor};
    std::int32_t index[4] = {none, none, none, none};
    std::int32_t k = from;
    for (; k + 4 <= to; k += 4)
        for (int l = 0; l < 4; ++l)
            if (value[l] < v[k + l]) {
                value[l] = v[k + l];
                index[l] = k + l;
            }
    for (; k < to; ++k)
        if (value[0] < v[k]) {
            value[0] = v[k];
            index[0] = k;
        }
    Peak best{value[0], index[0]};
    for (int l = 1; l < 4; ++l)
        if (best.value < value[l] || (best.value == value[l] && index[l] < best.index)) best = {value[l], index[l]};
    return best;
}

void PitchTracker::OctaveShares(const std::int32_t* dips, const double* cmnd, std::int32_t numDips,
                                double* prob) noexcept
{
    // A pair counts where the ratio of the lags lies within 3 % of 2, 3 or 4, so only the dips j whose lag lies in
    // 1.93..2.07, 2.9..3.1 or 3.87..4.13 times lag i (tested in whole numbers: 100 lag j against 193 lag i, ...) can
    // take part; lags rise with the index, so the bounds of each of the three windows only move up. A pair of two
    // dips without a share changes nothing, and most dips have none: while dip i has none, only the dips that hold
    // one are visited (a set of bits), in the order a scan of every later dip would meet them.
    constexpr std::int32_t kWindows[3][2] = {{193, 207}, {290, 310}, {387, 413}};
    static_assert(kMaxDips <= 128);
    numDips = std::clamp(numDips, 0, kMaxDips);
    std::uint64_t held[2] = {0, 0};
    auto mark = [&](std::int32_t k) {
        const std::uint64_t bit = 1ull << (k & 63);
        if (prob[k] > 0.0)
            held[k >> 6] |= bit;
        else
            held[k >> 6] &= ~bit;
    };
    // The first dip from k on that holds a share, or 128.
    auto nextHeld = [&](std::int32_t k) {
        if (k < 64) {
            if (const std::uint64_t b = held[0] >> k) return k + std::countr_zero(b);
            k = 64;
        }
        if (k < 128)
            if (const std::uint64_t b = held[1] >> (k - 64)) return k + std::countr_zero(b);
        return 128;
    };
    for (std::int32_t k = 0; k < numDips; ++k) held[k >> 6] |= static_cast<std::uint64_t>(prob[k] > 0.0) << (k & 63);
    std::int32_t from[3] = {0, 0, 0}, to[3] = {0, 0, 0};
    auto pair = [&](std::int32_t i, std::int32_t j) {
        const std::int32_t di = dips[i];
        const double ratio = static_cast<double>(dips[j]) / di;
        const double k = roundHalfAwayFromZero(ratio);
        if (k < 2.0 || k > 4.0 || std::fabs(ratio - k) > 0.03 * k) return;
        if (cmnd[dips[j]] <= 0.5 * cmnd[di] - 0.02) {
            prob[j] += prob[i];
            prob[i] = 0.0;
        } else {
            prob[i] += prob[j];
            prob[j] = 0.0;
        }
        mark(i);
        mark(j);
    };
    // Every dip of windows g0.. of dip i from dip `after` on, the dips without a share skipped while i has none.
    // While i has one, a dip j whose share is exactly +0 and which is not deep enough to take i's would hand i
    // nothing: it is passed over before the ratio test.
    auto windows = [&](std::int32_t i, int g0, std::int32_t after) {
        const std::int32_t di = dips[i];
        const double deep = 0.5 * cmnd[di] - 0.02;
        for (int g = g0; g < 3; ++g) {
            while (from[g] < numDips && 100 * dips[from[g]] < kWindows[g][0] * di) ++from[g];
            to[g] = std::max(to[g], from[g]);
            while (to[g] < numDips && 100 * dips[to[g]] <= kWindows[g][1] * di) ++to[g];
            for (std::int32_t j = std::max(from[g], g == g0 ? after : 0); j < to[g]; ++j) {
                if (!(prob[i] > 0.0)) {
                    j = nextHeld(j);
                    if (j >= to[g]) break;
                } else if (std::bit_cast<std::uint64_t>(prob[j]) == 0 && !(cmnd[dips[j]] <= deep)) {
                    continue;
                }
                pair(i, j);
            }
        }
    };
    for (std::int32_t i = 0; i < numDips; ++i) {
        if (prob[i] > 0.0) {
            windows(i, 0, 0);
            continue;
        }
        // Without a share of its own, dip i meets only the later dips that hold one, until it takes one.
        const std::int32_t di = dips[i];
        for (std::int32_t j = nextHeld(i + 1); j < numDips; j = nextHeld(j + 1)) {
            const std::int32_t dj = 100 * dips[j];
            if (dj > kWindows[2][1] * di) break;
            int g = 0;
            while (g < 3 && !(dj >= kWindows[g][0] * di && dj <= kWindows[g][1] * di)) ++g;
            if (g == 3) continue;
            pair(i, j);
            if (prob[i] > 0.0) {
                windows(i, g, j + 1);
                break;
            }
        }
    }
}

std::int32_t trackerHopSize(std::int32_t quality, double sampleRate) noexcept
{
    const double sr = sampleRate > 0.0 ? sampleRate : 48000.0;
    return std::max(8, roundToInt((quality != 0 ? 128.0 : 64.0) * sr / 48000.0));
}

std::int32_t trackerLookahead(const PitchTrackerSettings& settings, double sampleRate) noexcept
{
    const double sr = sampleRate > 0.0 ? sampleRate : 48000.0;
    const std::int32_t mode = settings.mode == -1 ? 0 : settings.mode;
    const std::int32_t hop = trackerHopSize(settings.quality, sr);
    const std::int32_t hops = (settings.quality == 1 && mode != 1) ? 3 : 1;
    return hop * hops + windowFor(settings.quality, sr) / 2;
}

PitchTracker::PitchTracker()
    : mPlan(&sharedPlan()),
      mInputRing(kRingSize),
      mFrameBuf(kRingSize),
      mWindowedBuf(kRingSize),
      mHann(kRingSize),
      mCumEnergy(kRingSize + 1),
      mSpectrum(16385),
      mWindowedSpec(16385),
      mScratch(16384),
      mMagnitude(16385),
      mCmnd(kCurveSize),
      mCurveStore(3 * kCurveSize, 1.0f),
      mLogProb(kMaxStates),
      mNewLogProb(kMaxStates),
      mLogObs(kMaxStates),
      mStay(kMaxStates),
      mBackPointers(3 * kMaxStates),
      mLobeEvents(kLobeRing),
      mBits(kBitWords),
      mMismatch(kCurveSize, 1.0),
      mKept(kLobeRing)
{
    Configure(48000.0, PitchTrackerSettings{});
}

std::int32_t PitchTracker::fftSizeFor(std::int32_t w) noexcept
{
    std::int32_t n = 64;
    while (n < 2 * w) n *= 2;
    return n;
}

void PitchTracker::Configure(double sampleRate, const PitchTrackerSettings& settings) noexcept
{
    mSampleRate = validRate(sampleRate);
    mSettings = settings;
    mMode = settings.mode == -1 ? 0 : settings.mode;
    const double sr = mSampleRate;
    mHop = trackerHopSize(settings.quality, sr);
    mWindow = windowFor(settings.quality, sr);
    mLookaheadFrames = (settings.quality == 1 && mMode != 1) ? 2 : 0;
    mMinWindow = std::min(mWindow, std::max(8, roundToInt(384.0 * sr / 48000.0)));
    for (std::int32_t i = 0; i < mWindow; ++i)
        mHann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / mWindow);
    designBiquadLpHp(mHighPass, 2, 40.0, 0.7071, sr);
    designBiquadLpHp(mLowPassA, 1, 1000.0, 0.5412, sr);
    designBiquadLpHp(mLowPassB, 1, 1000.0, 1.3066, sr);
    mBetaShape = settings.quality != 0 ? 11.33 : 8.0;
    applyRange(settings.minHz, settings.maxHz);
    Reset();
}

void PitchTracker::applyRange(double minHz, double maxHz) noexcept
{
    if (!std::isfinite(minHz)) minHz = 60.0;
    minHz = std::clamp(minHz, 30.0, 1000.0);
    if (!std::isfinite(maxHz)) maxHz = 1200.0;
    const double limit = std::min(3000.0, 0.45 * mSampleRate);
    maxHz = maxHz > limit ? limit : std::max(maxHz, 2.0 * minHz);
    mMinHz = minHz;
    mMaxHz = maxHz;
    mSettings.minHz = minHz;
    mSettings.maxHz = maxHz;
    const double sr = mSampleRate;
    mMinLag = std::max(2, static_cast<std::int32_t>(std::floor(sr / maxHz)));
    mMaxLag = std::min({7000, static_cast<std::int32_t>(std::ceil(sr / minHz)), mWindow - mWindow / 5});
    mBinCount = std::min(400, static_cast<std::int32_t>(std::floor(1200.0 * std::log2(maxHz / minHz) / kCentsPerBin)) + 1);
    const double hopMs = mHop * 1000.0 / sr;
    mMaxJump = std::clamp(static_cast<std::int32_t>(std::ceil(hopMs * 40.0 / kCentsPerBin)), 1, 30);
    double total = 0.0;
    for (std::int32_t i = -mMaxJump; i <= mMaxJump; ++i) total += mMaxJump - std::abs(i) + 1;
    for (std::int32_t j = 0; j <= mMaxJump; ++j) mJumpKernel[j] = std::log((mMaxJump - j + 1) / total);
    mSwitchProb = 1.0 - std::exp(-hopMs / 66.0);
    mLogSwitch = std::log(mSwitchProb);
    mLogStay = std::log((1.0 - mSwitchProb) * 0.998);
    mLogFarJump = std::log((1.0 - mSwitchProb) * 0.002 / mBinCount);
}

void PitchTracker::SetRange(double minHz, double maxHz) noexcept
{
    applyRange(minHz, maxHz);
    resetDecoder();
}

void PitchTracker::resetDecoder() noexcept
{
    const std::int32_t states = 2 * mBinCount;
    std::fill(mLogProb.begin(), mLogProb.begin() + states, -std::log(static_cast<double>(states)));
    mFramesDecoded = 0;
    mFrameSlot = 0;
}

void PitchTracker::Reset() noexcept
{
    std::fill(mInputRing.begin(), mInputRing.end(), 0.0);
    mHighPass.Reset();
    mLowPassA.Reset();
    mLowPassB.Reset();
    mSampleCount = 0;
    mHopCountdown = mHop;
    mLobeWrite = mLobeCount = 0;
    mInLobe = false;
    mLobePeak = mEnvelope = mPrev = mLobeStart = mLastUpCross = 0.0;
    mReleaseCoef = std::exp(-1.0 / (0.03 * mSampleRate));
    resetDecoder();
    mPublished = PitchEstimate{};
}

void PitchTracker::AttachList(PitchEstimate* list, std::int32_t capacity) noexcept
{
    mList = list;
    mListCapacity = list ? std::max(0, capacity) : 0;
    mListCount = 0;
}

std::int32_t PitchTracker::PushBlock(const double* samples, std::int32_t count, PitchEstimate* list,
                                     std::int32_t capacity) noexcept
{
    AttachList(list, capacity);
    std::int32_t published = 0;
    for (std::int32_t i = 0; i < count; ++i)
        if (Push(samples[i])) ++published;
    AttachList(nullptr, 0);
    return published;
}

bool PitchTracker::Push(double x) noexcept
{
    if (!std::isfinite(x)) x = 0.0;
    const double y = mHighPass.kind != 0 ? mHighPass.Process(x) : x;
    mInputRing[mSampleCount & kRingMask] = y;
    if (mMode == 1 || mMode == 2) {
        double z = mLowPassA.kind != 0 ? mLowPassA.Process(y) : y;
        if (mLowPassB.kind != 0) z = mLowPassB.Process(z);
        const double a = std::fabs(z);
        mEnvelope = a > mEnvelope ? a : (1.0 - mReleaseCoef) * a + mReleaseCoef * mEnvelope;
        const double thr = 0.05 * mEnvelope;
        if (mPrev <= 0.0 && z > 0.0)
            mLastUpCross = static_cast<double>(mSampleCount - 1) + (-mPrev) / (z - mPrev);
        if (!mInLobe) {
            if (z > thr && thr > 0.0) {
                mLobeStart = mLastUpCross;
                mLobePeak = z;
                mInLobe = true;
            }
        } else {
            mLobePeak = std::max(mLobePeak, z);
            if (z < -thr) {
                mLobeEvents[mLobeWrite] = {mLobeStart, mLobePeak};
                mLobeWrite = (mLobeWrite + 1) & (kLobeRing - 1);
                mLobeCount = std::min(mLobeCount + 1, kLobeRing);
                mInLobe = false;
            }
        }
        mPrev = z;
    }
    ++mSampleCount;
    if (--mHopCountdown > 0) return false;
    mHopCountdown = mHop;
    return frameStep(mSampleCount - 1);
}

bool PitchTracker::frameStep(std::int64_t frameEnd) noexcept
{
    if (mMode == 1) {
        double p = 0.0, conf = 0.0;
        lobePeriod(mWindow, p, conf);
        double e = 0.0, c = 0.0;
        for (std::int32_t j = 0; j < mWindow; ++j) {
            const double v = mInputRing[(frameEnd - mWindow + 1 + j) & kRingMask];
            e += v * v;
            c += j * v * v;
        }
        const double level = 10.0 * std::log10(std::max(1e-30, e / mWindow));
        const std::int64_t centroid = e > 0.0 ? static_cast<std::int64_t>(roundHalfAwayFromZero(c / e)) : mWindow / 2;
        PitchEstimate est;
        if (p > 0.0) {
            est.f0Hz = mSampleRate / p;
            est.confidence = conf;
            est.voiced = conf >= 0.5 && level >= mSettings.floorDb && est.f0Hz >= 0.97 * mMinHz &&
                         est.f0Hz <= 1.03 * mMaxHz;
        }
        est.position = frameEnd + centroid - mWindow + 1;
        est.frameEnd = frameEnd;
        publish(est);
        return true;
    }

    std::int32_t w = mWindow;
    if (mMode == 2) {
        double p = 0.0, conf = 0.0;
        lobePeriod(mWindow, p, conf);
        if (p > 0.0 && conf >= 0.6) w = std::clamp(roundToInt(3.5 * p), mMinWindow, mWindow);
    }
    const std::int32_t s = mFrameSlot;
    Frame& f = mFrames[s];
    f.endPosition = frameEnd;
    f.curveOffset = s * kCurveSize;
    analyse(f, w);
    std::int32_t state = decode(f, s);
    std::int32_t slot = s;
    for (std::int32_t i = 0; i < mLookaheadFrames; ++i) {
        state = mBackPointers[slot * kMaxStates + state];
        slot = (slot + mLookaheadFrames) % (mLookaheadFrames + 1);
    }
    mFrameSlot = (s + 1) % (mLookaheadFrames + 1);
    const std::int64_t decodedBefore = mFramesDecoded++;
    if (decodedBefore < mLookaheadFrames) return false;
    PitchEstimate est = estimateOf(state, mFrames[slot]);
    est.frameEnd = frameEnd;
    publish(est);
    return true;
}

void PitchTracker::analyse(Frame& f, std::int32_t w) noexcept
{
    const std::int32_t n = fftSizeFor(w);
    double* x = mFrameBuf.data();
    const std::int64_t first = f.endPosition - w + 1;
    // The window is at most two runs of the ring, each read without wrapping its index.
    const auto start = static_cast<std::int32_t>(first & kRingMask);
    const std::int32_t run = std::min(w, kRingSize - start);
    mCumEnergy[0] = 0.0;
    double* cumEnergy = mCumEnergy.data() + 1;
    // A window in one run of the ring that fills the lower half of the transform is transformed where it lies;
    // any other is copied into the frame buffer, with zeros after it up to the transform's half.
    const bool inPlace = run == w && n == 2 * w;
    double weighted = 0.0, cum = 0.0, kd = 0.0;
    auto take = [&](const double* src, std::int32_t from, std::int32_t to, auto copy) {
        for (std::int32_t k = from; k < to; ++k, kd += 1.0) {
            const double v = src[k - from];
            if constexpr (decltype(copy)::value) x[k] = v;
            cum += v * v;
            cumEnergy[k] = cum;
            weighted += kd * v * v;
        }
    };
    if (inPlace) {
        take(mInputRing.data() + start, 0, w, std::false_type{});
    } else {
        take(mInputRing.data() + start, 0, run, std::true_type{});
        take(mInputRing.data(), run, w, std::true_type{});
        mFrameExtent = std::max(mFrameExtent, w);
    }
    const double energy = mCumEnergy[w];
    f.count = 0;
    for (Candidate& c : f.candidates) c = Candidate{};
    f.levelDb = 10.0 * std::log10(std::max(1e-30, energy / w));
    const std::int64_t centroid =
        energy > 0.0 ? static_cast<std::int64_t>(roundHalfAwayFromZero(weighted / energy)) : w / 2;
    f.centerPosition = f.endPosition + centroid - w + 1;
    const std::int32_t lagLimit = std::min(mMaxLag, w - w / 5);
    f.maxLag = lagLimit;
    // Only a frame with candidates has its curve read (estimateOf), and such a frame writes it up to lagLimit + 1.
    float* curve = mCurveStore.data() + f.curveOffset;
    if (mSettings.floorDb > f.levelDb || lagLimit <= mMinLag + 2) return;

    // Autocorrelation by the power spectrum; at least 2W points keep it free of wrap-around. Past the newest window
    // the buffer holds zeros, up to the longest window written since.
    if (!inPlace) {
        std::fill(x + w, x + std::min(n, mFrameExtent), 0.0);
        mFrameExtent = w;
    }
    // The window fills at most the lower half; lags stop short of W, so the upper half of r is never read. Both
    // transforms run in the spectrum's own values, so a hop brings in one array of n doubles, not three: the bins
    // the spectral check may read are set aside first, then n r(t) takes their place.
    FftComplex* spectrum = mSpectrum.data();
    RealFft::ForwardZeroUpperHalf(*mPlan, inPlace ? mInputRing.data() + start : x, spectrum, n, spectrum);
    if (n == 2 * w) std::copy(spectrum, spectrum + std::min(magnitudeTop(n) + 2, n / 2) + 1, mWindowedSpec.data());
    double* r = reinterpret_cast<double*>(spectrum);
    RealFft::InversePowerLowerHalf(*mPlan, spectrum, r, n, spectrum);
    const double invN = 1.0 / n;

    // The difference function takes r's place, as r(t) is read last where diff(t) is written.
    NormalisedDifference(mCumEnergy.data(), r, energy, invN, w, lagLimit + 1, r, mCmnd.data(), true);
    for (std::int32_t t = 0; t <= lagLimit + 1; ++t) curve[t] = static_cast<float>(mCmnd[t]);

    const std::int32_t numDips = FindDips(mCmnd.data(), std::max(2, mMinLag), lagLimit, kMaxDips, mDips, true);
    if (numDips == 0) return;
    std::int32_t global = 0;
    for (std::int32_t i = 1; i < numDips; ++i)
        if (mCmnd[mDips[i]] < mCmnd[mDips[global]]) global = i;

    double* prob = mDipProb;
    // The prior at the running minimum is the one worked out when that minimum was set.
    double runningMin = 1.0, cdfAtMin = betaCdf(1.0, mBetaShape), sigma = 0.0;
    for (std::int32_t i = 0; i < numDips; ++i) {
        const double c = mCmnd[mDips[i]];
        prob[i] = 0.0;
        if (c < runningMin) {
            const double cdf = betaCdf(c, mBetaShape);
            prob[i] = cdfAtMin - cdf;
            runningMin = c;
            cdfAtMin = cdf;
        }
        sigma += prob[i];
    }
    if (mCmnd[mDips[global]] < 0.5) prob[global] += 0.01 * std::max(0.0, 1.0 - sigma);

    OctaveShares(mDips, mCmnd.data(), numDips, prob);

    // Subharmonic pass: a dip whose spectrum shows partials between its harmonics is the harmonic of a
    // lower voice; a deep dip near q times its lag takes its share.
    bool haveMagnitude = false;
    for (std::int32_t i = 0; i < numDips; ++i) {
        const double m = mSampleRate / mDips[i];
        if (prob[i] < 0.05 || m < 2.0 * mMinHz) continue;
        if (!haveMagnitude) {
            computeMagnitude(w, n);
            haveMagnitude = true;
        }
        double harmonic = 0.0;
        for (int h = 1; h <= 20 && h * m < 4000.0; ++h) harmonic += std::pow(spectrumAt(h * m, n), 2);
        for (int q = 3; q >= 2; --q) {
            const double sub = m / q;
            if (sub < mMinHz || q * mDips[i] > lagLimit - 1 || sub >= 4000.0) continue;
            int hits = 0;
            double hitEnergy = 0.0;
            for (int k = 1; k <= 20 * q && k * sub < 4000.0; ++k) {
                if (k % q == 0) continue;
                const double o = spectrumAt(k * sub, n);
                const double lo = spectrumAt(k * sub - sub / 2.0, n);
                const double hi = spectrumAt(k * sub + sub / 2.0, n);
                if (o >= 2.0 * (lo + hi)) {
                    ++hits;
                    hitEnergy += o * o;
                }
            }
            if (hits < 2 || hitEnergy < 0.01 * harmonic || i + 1 >= numDips) continue;
            const std::int32_t tol = std::max(2, static_cast<std::int32_t>(0.03 * q * mDips[i]));
            std::int32_t best = -1;
            for (std::int32_t j = i + 1; j < numDips; ++j)
                if (std::abs(mDips[j] - q * mDips[i]) <= tol && (best < 0 || mCmnd[mDips[j]] < mCmnd[mDips[best]]))
                    best = j;
            if (best >= 0 && mCmnd[mDips[best]] <= 0.35) {
                prob[best] += prob[i];
                prob[i] = 0.0;
                break;
            }
        }
    }

    while (f.count < kMaxCandidates) {
        std::int32_t pick = -1;
        for (std::int32_t i = 0; i < numDips; ++i)
            if (prob[i] > 1e-6 && (pick < 0 || prob[i] > prob[pick])) pick = i;
        if (pick < 0) break;
        const std::int32_t t = mDips[pick];
        double lag = t;
        if (t > 1 && t < lagLimit + 1) {
            const double a = mCmnd[t - 1] - 2.0 * mCmnd[t] + mCmnd[t + 1];
            if (std::fabs(a) > 1e-15) lag = t + std::clamp(0.5 * (mCmnd[t - 1] - mCmnd[t + 1]) / a, -0.5, 0.5);
        }
        f.candidates[f.count++] = {lag, prob[pick], mCmnd[t]};
        prob[pick] = 0.0;
    }
}

void PitchTracker::computeMagnitude(std::int32_t w, std::int32_t n) noexcept
{
    const std::int32_t half = n / 2;
    const std::int32_t top = magnitudeTop(n);
    if (n == 2 * w) {
        // The periodic Hann of W points is a three-tap kernel two bins apart on a 2W-point spectrum, whose bins
        // up to top + 2 analyse set aside.
        const FftComplex* spectrum = mWindowedSpec.data();
        auto bin = [&](std::int32_t k) {
            if (k < 0) return std::conj(spectrum[-k]);
            if (k > half) return std::conj(spectrum[n - k]);
            return spectrum[k];
        };
        for (std::int32_t k = 0; k <= top; ++k)
            mMagnitude[k] = std::abs(0.5 * spectrum[k] - 0.25 * (bin(k - 2) + bin(k + 2)));
        return;
    }
    double* buf = mWindowedBuf.data();
    const double* x = mFrameBuf.data();
    for (std::int32_t k = 0; k < w; ++k)
        buf[k] = x[k] * (w == mWindow ? mHann[k] : 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / w));
    std::fill(buf + w, buf + n / 2, 0.0);
    RealFft::ForwardZeroUpperHalf(*mPlan, buf, mWindowedSpec.data(), n, mScratch.data());
    for (std::int32_t k = 0; k <= top; ++k) mMagnitude[k] = std::abs(mWindowedSpec[k]);
    // Bins above `top` are never read (every frequency asked lies below 4000 + maxHz / 4).
    for (std::int32_t k = top + 1; k <= std::min(top + 2, half); ++k) mMagnitude[k] = 0.0;
}

std::int32_t PitchTracker::magnitudeTop(std::int32_t n) const noexcept
{
    return std::min(n / 2, static_cast<std::int32_t>(std::ceil((0.25 * mMaxHz + 4000.0) * n / mSampleRate)) + 2);
}

double PitchTracker::spectrumAt(double hz, std::int32_t n) const noexcept
{
    const double z = hz * n / mSampleRate;
    const double whole = std::trunc(z);
    if (whole < 0.0 || whole + 1.0 > n / 2) return 0.0;
    const auto i = static_cast<std::int32_t>(whole);
    const double frac = z - whole;
    return mMagnitude[i] + (mMagnitude[i + 1] - mMagnitude[i]) * frac;
}

std::int32_t PitchTracker::decode(const Frame& f, std::int32_t slot) noexcept
{
    const std::int32_t nb = mBinCount;
    const std::int32_t states = 2 * nb;
    std::fill(mLogObs.begin(), mLogObs.begin() + nb, 0.0);  // the unvoiced half is written below
    double voicedSum = 0.0;
    for (std::int32_t c = 0; c < f.count; ++c) {
        const Candidate& cand = f.candidates[c];
        const double bin = roundHalfAwayFromZero(1200.0 * std::log2(mSampleRate / cand.lag / mMinHz) / kCentsPerBin);
        if (bin >= 0.0 && bin < nb) {
            mLogObs[static_cast<std::int32_t>(bin)] += cand.probability;
            voicedSum += cand.probability;
        }
    }
    const double floorObs = 1e-9 / nb;
    const double logFloorObs = std::log(floorObs);
    const double unvoicedObs = std::log(std::max(1e-6, 1.0 - std::min(1.0, voicedSum)) / nb);
    for (std::int32_t m = 0; m < nb; ++m) {
        mLogObs[m] = mLogObs[m] > floorObs ? std::log(mLogObs[m]) : logFloorObs;
        mLogObs[nb + m] = unvoicedObs;
    }

    double bestValue[2];
    std::int32_t bestIndex[2];
    for (int h = 0; h < 2; ++h) {
        const Peak best = FirstPeak(mLogProb.data(), h * nb, (h + 1) * nb, -1e300, h * nb);
        bestValue[h] = best.value;
        bestIndex[h] = best.index;
    }
    std::int16_t* back = mBackPointers.data() + slot * kMaxStates;
    const bool keepBack = mLookaheadFrames > 0;
    const std::int32_t jump = mMaxJump;
    // The stay term of every state once, (mLogStay + log p) as the sum below adds it, and the jump kernel laid out
    // over -jump..jump.
    double* stay = mStay.data();
    for (std::int32_t k = 0; k < states; ++k) stay[k] = mLogStay + mLogProb[k];
    double kernel[2 * 30 + 1];
    for (std::int32_t d = -jump; d <= jump; ++d) kernel[d + jump] = mJumpKernel[std::abs(d)];
    if (!keepBack) {
        // Without back pointers only the largest value counts, the same in any order: for each jump d, every
        // state j against j + d in one sweep.
        double* best = mNewLogProb.data();
        for (int h = 0; h < 2; ++h) {
            const std::int32_t base = h * nb, other = (1 - h) * nb;
            const double* stayH = stay + base;
            double* v = best + base;
            const double far = bestValue[h] + mLogFarJump;
            for (std::int32_t j = 0; j < nb; ++j) v[j] = far;
            StayMaxima(stayH, kernel, jump, nb, v, true);
            for (std::int32_t j = 0; j < nb; ++j) {
                const double sw = mLogProb[other + j] + mLogSwitch;
                v[j] = (sw > v[j] ? sw : v[j]) + mLogObs[base + j];
            }
        }
    }
    for (int h = 0; h < 2 && keepBack; ++h) {
        // The largest value by the sweep, then the pointer: the first of the far jump, the stays in rising k and
        // the switch to reach it, as a scan that takes only a strictly larger value would leave it.
        const std::int32_t base = h * nb, other = (1 - h) * nb;
        const double* stayH = stay + base;
        double* v = mNewLogProb.data() + base;
        const double far = bestValue[h] + mLogFarJump;
        for (std::int32_t j = 0; j < nb; ++j) v[j] = far;
        StayMaxima(stayH, kernel, jump, nb, v, true);
        for (std::int32_t j = 0; j < nb; ++j) {
            const double sw = mLogProb[other + j] + mLogSwitch;
            double top = v[j];
            std::int32_t from = bestIndex[h];
            if (sw > top) {
                top = sw;
                from = other + j;
            } else if (!(far == top)) {
                const std::int32_t lo = std::max(0, j - jump), hi = std::min(nb - 1, j + jump);
                for (std::int32_t k = lo; k <= hi; ++k)
                    if (stayH[k] + kernel[k - j + jump] == top) {
                        from = base + k;
                        break;
                    }
            }
            back[base + j] = static_cast<std::int16_t>(from);
            v[j] = top + mLogObs[base + j];
        }
    }
    const Peak peak = FirstPeak(mNewLogProb.data(), 1, states, mNewLogProb[0], 0);
    const double top = peak.value;
    const std::int32_t first = peak.index;  // where top first stands
    for (std::int32_t k = 0; k < states; ++k) mLogProb[k] = mNewLogProb[k] - top;
    // With a finite top, the normalised values peak (at exactly 0) where top first stands: the likeliest state.
    if (std::isfinite(top)) return first;
    std::int32_t state = 0;
    for (std::int32_t k = 1; k < states; ++k)
        if (mLogProb[k] > mLogProb[state]) state = k;
    return state;
}

PitchEstimate PitchTracker::estimateOf(std::int32_t state, const Frame& f) const noexcept
{
    PitchEstimate est;
    const std::int32_t nb = mBinCount;
    est.voiced = state < nb;
    const std::int32_t bin = state >= nb ? state - nb : state;
    const double fb = mMinHz * std::exp2(bin * kCentsPerBin / 1200.0);
    est.position = f.centerPosition;
    std::int32_t nearest = -1, likeliest = -1;
    double nearestCents = 0.0;
    for (std::int32_t c = 0; c < f.count; ++c) {
        const double cents = std::fabs(1200.0 * std::log2(mSampleRate / f.candidates[c].lag / fb));
        if (nearest < 0 || cents < nearestCents) {
            nearest = c;
            nearestCents = cents;
        }
        if (likeliest < 0 || f.candidates[c].probability > f.candidates[likeliest].probability) likeliest = c;
    }
    double r = 0.0;
    const std::int32_t lo = std::max(mMinLag + 1, static_cast<std::int32_t>(std::floor(mSampleRate / (fb * std::exp2(1.0 / 24.0)))));
    const std::int32_t hi = std::min(f.maxLag - 1, static_cast<std::int32_t>(std::ceil(mSampleRate / (fb * std::exp2(-1.0 / 24.0)))));
    if (nearest >= 0 && nearestCents <= 50.0) {
        est.f0Hz = mSampleRate / f.candidates[nearest].lag;
        r = 1.0 - f.candidates[nearest].cmnd;
    } else if (f.count > 0 && lo < hi) {
        // No candidate near the decoded bin: the deepest point of the frame's curve around it.
        const float* curve = mCurveStore.data() + f.curveOffset;
        std::int32_t t = lo;
        for (std::int32_t k = lo + 1; k <= hi; ++k)
            if (curve[k] < curve[t]) t = k;
        double d = 0.0;
        if (t > 1 && t < f.maxLag + 1) {
            const double a = static_cast<double>(curve[t - 1]) - 2.0 * curve[t] + curve[t + 1];
            if (std::fabs(a) > 1e-12) d = std::clamp(0.5 * (static_cast<double>(curve[t - 1]) - curve[t + 1]) / a, -0.5, 0.5);
        }
        est.f0Hz = mSampleRate / (t + d);
        r = 1.0 - curve[t];
    } else if (f.count > 0) {
        est.f0Hz = mSampleRate / f.candidates[likeliest].lag;
        r = 1.0 - f.candidates[likeliest].cmnd;
    } else {
        est.f0Hz = est.voiced ? fb : 0.0;
        r = 0.0;
    }
    est.confidence = std::clamp(r, 0.0, 1.0);
    return est;
}

void PitchTracker::publish(PitchEstimate e) noexcept
{
    e.position = std::max(e.position, mPublished.position);
    mPublished = e;
    if (mList && mListCount < mListCapacity) mList[mListCount++] = e;
}

void PitchTracker::lobePeriod(std::int32_t w, double& period, double& conf) noexcept
{
    period = 0.0;
    conf = 0.0;
    const std::int64_t last = mSampleCount - 1;
    const double first = static_cast<double>(last - w + 1);
    std::int32_t inWindow = 0;
    double top = 0.0;
    for (std::int32_t i = 0; i < mLobeCount; ++i) {
        const LobeEvent& e = mLobeEvents[(mLobeWrite - 1 - i) & (kLobeRing - 1)];
        if (e.position < first) break;
        top = std::max(top, e.peak);
        ++inWindow;
    }
    if (inWindow < 2 || top <= 0.0) return;
    std::int32_t numKept = 0;
    for (std::int32_t i = inWindow - 1; i >= 0; --i) {
        const std::int32_t slot = (mLobeWrite - 1 - i) & (kLobeRing - 1);
        if (mLobeEvents[slot].peak >= 0.3 * top) mKept[numKept++] = slot;
    }
    if (numKept < 2) return;

    const std::int32_t words = (w + 63) / 64 + 2;
    std::fill(mBits.begin(), mBits.begin() + std::min(words, kBitWords), 0ull);
    std::int64_t setBits = 0;
    for (std::int32_t k = 0; k < numKept; ++k) {
        const double u = mLobeEvents[mKept[k]].position;
        const double v = k + 1 < numKept ? mLobeEvents[mKept[k + 1]].position : static_cast<double>(last + 1);
        const std::int64_t from = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(u - first)));
        const std::int64_t to = std::min<std::int64_t>(
            static_cast<std::int64_t>(std::floor(std::min(u + (v - u) / 2.0, static_cast<double>(last)) - first)), w - 1);
        for (std::int64_t b = from; b <= to; ++b) {
            std::uint64_t& word = mBits[b >> 6];
            const std::uint64_t bit = 1ull << (b & 63);
            if (!(word & bit)) {
                word |= bit;
                ++setBits;
            }
        }
    }
    const double density = static_cast<double>(setBits) / w;
    if (density <= 0.0 || density >= 1.0) return;
    const std::int32_t lagLimit = std::min(mMaxLag, w - w / 5);
    if (mMinLag > lagLimit) return;

    // 64 bits from bit offset `at` (bits past the window read 0).
    auto bitsAt = [&](std::int64_t at) {
        const std::int64_t word = at >> 6;
        const int shift = static_cast<int>(at & 63);
        std::uint64_t lowPart = mBits[word] >> shift;
        if (shift != 0 && word + 1 < kBitWords) lowPart |= mBits[word + 1] << (64 - shift);
        return lowPart;
    };
    std::int32_t best = mMinLag;
    for (std::int32_t l = mMinLag; l <= lagLimit; ++l) {
        const std::int64_t count = w - l;
        std::int64_t differ = 0;
        for (std::int64_t m = 0; m < count; m += 64) {
            std::uint64_t x = bitsAt(m) ^ bitsAt(m + l);
            const std::int64_t left = count - m;
            if (left < 64) x &= (1ull << left) - 1;
            differ += std::popcount(x);
        }
        mMismatch[l] = static_cast<double>(differ) / count;
        if (mMismatch[l] < mMismatch[best]) best = l;
    }
    for (std::int32_t v = mMinLag + 1; v < best; ++v)
        if (mMismatch[v] <= mMismatch[best] + 0.03 && mMismatch[v - 1] >= mMismatch[v] && mMismatch[v + 1] >= mMismatch[v]) {
            best = v;
            break;
        }
    conf = std::clamp(1.0 - mMismatch[best] / (2.0 * density * (1.0 - density)), 0.0, 1.0);

    const double u = best;
    double sum = 0.0;
    std::int32_t count = 0;
    for (std::int32_t k = 0; k + 1 < numKept; ++k) {
        const double at = mLobeEvents[mKept[k]].position;
        double nearest = 0.0;
        bool found = false;
        for (std::int32_t j = k + 1; j < numKept; ++j) {
            const double d = mLobeEvents[mKept[j]].position - at;
            if (!found || std::fabs(d - u) < std::fabs(nearest - u)) {
                nearest = d;
                found = true;
            }
            if (d > 1.5 * u) break;
        }
        if (found && std::fabs(nearest - u) < 0.1 * u) {
            sum += nearest;
            ++count;
        }
    }
    period = count > 0 ? sum / count : u;
}

}  // namespace nuvel
