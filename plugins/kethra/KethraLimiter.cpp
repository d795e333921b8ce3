#include "plugins/kethra/KethraLimiter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#include "dsp/saturation/OversamplerDesign.h"
#include "dsp/core/Rounding.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace nuvel {

namespace {

constexpr double kBandBeta = 8.0;

TruePeakTable buildTruePeakTable() noexcept
{
    TruePeakTable t{};
    const double i0 = besselI0(8.0);
    for (int p = 0; p < TruePeakTable::kPhases; ++p) {
        double sum = 0.0;
        for (int i = 0; i < TruePeakTable::kTaps; ++i) {
            const double d = i - 23.0 - p / 4.0;
            const double sinc = d == 0.0 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
            const double r = d / 24.0;
            const double window = std::fabs(r) < 1.0 ? besselI0(8.0 * std::sqrt(1.0 - r * r)) / i0 : 0.0;
            t.taps[p][i] = sinc * window;
            sum += t.taps[p][i];
        }
        for (double& v : t.taps[p]) v /= sum;
    }
    // The phases' largest error |H_p(f) - e^(-i 2 pi f p / 4)| on a grid up to the Nyquist frequency, then the
    // zero-phase filter with that response (its cosine series, a Kaiser window over the 47 taps).
    constexpr int kGrid = 1024;
    double error[kGrid + 1];
    for (int g = 0; g <= kGrid; ++g) {
        const double f = 0.5 * g / kGrid;
        double worst = 0.0;
        for (int p = 1; p < TruePeakTable::kPhases; ++p) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < TruePeakTable::kTaps; ++i) {
                const double a = 2.0 * std::numbers::pi * f * (i - 23.0 - p / 4.0);
                re += t.taps[p][i] * std::cos(a);
                im -= t.taps[p][i] * std::sin(a);
            }
            worst = std::max(worst, std::hypot(re - 1.0, im));
        }
        error[g] = worst;
    }
    const double bandI0 = besselI0(kBandBeta);
    t.band[0] = 0.0;
    for (int i = 1; i < TruePeakTable::kTaps; ++i) {
        const double d = i - 24.0;
        double v = 0.0;
        for (int g = 0; g <= kGrid; ++g)
            v += (g == 0 || g == kGrid ? 0.5 : 1.0) * error[g] * std::cos(std::numbers::pi * g * d / kGrid);
        const double r = d / 24.0;
        t.band[i] = v / kGrid * besselI0(kBandBeta * std::sqrt(1.0 - r * r)) / bandI0;
    }
    return t;
}

// The band guard's output counts from this share of the ceiling up.
constexpr double kBandGuardFloor = 1e-3;

// Points at or over this get no bound from the peak test.
constexpr double kPeakTestLimit = 1e150;

double largestPoint(const double* q) noexcept { return std::max(std::max(q[4], q[5]), std::max(q[6], q[7])); }

}  // namespace

void truePeakPointsPlain(TruePeakRun& run, int channels, int frames) noexcept
{
    const TruePeakTable& table = TruePeakTable::Get();
    for (int k = 0; k < channels; ++k)
        for (int p = 1; p <= TruePeakTable::kPhases; ++p) {
            const double* taps = p < TruePeakTable::kPhases ? table.taps[p] : table.band;
            for (int i = 0; i < frames; ++i) {
                double sum = 0.0;
                for (int t = 0; t < TruePeakTable::kTaps; ++t) sum += taps[t] * run.history[k][i + t];
                run.points[k][p - 1][i] = sum;
            }
        }
}

#if NUVEL_HAS_AVX2_KERNELS
namespace {
// Two rows of four frames at once, each lane a sum in tap order, without fused multiply-add: eight chains side by
// side (the three phases and the band), enough to keep the adds busy.
NUVEL_TARGET_AVX inline void truePeakPointsRows(const TruePeakTable& table, const double* xa, const double* xb,
                                                double* ya, double* yb) noexcept
{
    constexpr int kTaps = TruePeakTable::kTaps, kStride = TruePeakRun::kFrames;
    __m256d a1 = _mm256_setzero_pd(), a2 = a1, a3 = a1, a4 = a1, b1 = a1, b2 = a1, b3 = a1, b4 = a1;
    for (int t = 0; t < kTaps; ++t) {
        const __m256d xA = _mm256_loadu_pd(xa + t), xB = _mm256_loadu_pd(xb + t);
        const __m256d t1 = _mm256_broadcast_sd(&table.taps[1][t]), t2 = _mm256_broadcast_sd(&table.taps[2][t]);
        const __m256d t3 = _mm256_broadcast_sd(&table.taps[3][t]), t4 = _mm256_broadcast_sd(&table.band[t]);
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(t1, xA));
        a2 = _mm256_add_pd(a2, _mm256_mul_pd(t2, xA));
        a3 = _mm256_add_pd(a3, _mm256_mul_pd(t3, xA));
        a4 = _mm256_add_pd(a4, _mm256_mul_pd(t4, xA));
        b1 = _mm256_add_pd(b1, _mm256_mul_pd(t1, xB));
        b2 = _mm256_add_pd(b2, _mm256_mul_pd(t2, xB));
        b3 = _mm256_add_pd(b3, _mm256_mul_pd(t3, xB));
        b4 = _mm256_add_pd(b4, _mm256_mul_pd(t4, xB));
    }
    _mm256_storeu_pd(ya, a1);
    _mm256_storeu_pd(ya + kStride, a2);
    _mm256_storeu_pd(ya + 2 * kStride, a3);
    _mm256_storeu_pd(ya + 3 * kStride, a4);
    _mm256_storeu_pd(yb, b1);
    _mm256_storeu_pd(yb + kStride, b2);
    _mm256_storeu_pd(yb + 2 * kStride, b3);
    _mm256_storeu_pd(yb + 3 * kStride, b4);
}
}  // namespace

// Both channels' same four frames together, or one channel's eight.
NUVEL_TARGET_AVX void truePeakPointsAvx(TruePeakRun& run, int channels, int frames) noexcept
{
    const TruePeakTable& table = TruePeakTable::Get();
    if (channels == 2) {
        for (int g = 0; g < frames; g += 4)
            truePeakPointsRows(table, run.history[0] + g, run.history[1] + g, &run.points[0][0][g],
                               &run.points[1][0][g]);
    } else if (channels == 1) {
        for (int g = 0; g < frames; g += 8)
            truePeakPointsRows(table, run.history[0] + g, run.history[0] + g + 4, &run.points[0][0][g],
                               &run.points[0][0][g + 4]);
    }
}
#else
void truePeakPointsAvx(TruePeakRun& run, int channels, int frames) noexcept
{
    truePeakPointsPlain(run, channels, frames);
}
#endif

const TruePeakTable& TruePeakTable::Get() noexcept
{
    static const TruePeakTable table = buildTruePeakTable();
    return table;
}

void BoxAverage::Init(int newLength) noexcept
{
    length = std::clamp(newLength, 1, kMaxLength);
    std::fill(buffer, buffer + length, 1.0);
    position = 0;
    nonUnity = 0;
    sum = length;
}

void BoxAverage::Run(double* values, int count) noexcept
{
    // The state in locals: values could alias the buffer as far as the compiler knows.
    int32_t at = position, held = nonUnity;
    double total = sum;
    for (int i = 0; i < count; ++i) {
        const double x = values[i];
        const double old = buffer[at];
        held += (x != 1.0) - (old != 1.0);
        buffer[at] = x;
        total += x - old;
        const bool wrapped = ++at == length;
        if (wrapped) at = 0;
        if (held == 0) {
            total = length;
        } else if (wrapped) {
            // Once per length the sum is rebuilt, so rounding never drifts.
            total = 0.0;
            for (int j = 0; j < length; ++j) total += buffer[j];
        }
        values[i] = total;
    }
    position = at;
    nonUnity = held;
    sum = total;
    // Only ones held: the sum is the length, and the average exactly 1.
    const double divisor = length;
    for (int i = 0; i < count; ++i) values[i] /= divisor;
}

void PeakHoldRing::Fill(double value) noexcept
{
    std::fill(std::begin(ring), std::end(ring), value);
    resetValue = blockMax = heldMax = value;
    position = 0;
    count = 0;
}

KethraLimiter::Geometry KethraLimiter::GeometryFor(double sampleRate) noexcept
{
    const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
    Geometry g;
    // 24 frames of detector delay plus at least 9 of smoothing; the delay lines hold 511.
    g.lookAhead = std::clamp(std::max(roundToInt(0.0015 * fs), 24), 33, kLineLength - 1);
    g.smoothSpan = std::max(g.lookAhead - 24, 1);
    g.windowLength = std::min(g.smoothSpan, kLineLength);
    g.boxFirst = (g.smoothSpan + 2) / 2;
    g.boxSecond = g.smoothSpan - g.boxFirst + 1;
    g.holdBlockLength = std::max(roundToInt(0.001 * fs), 1);
    return g;
}

KethraLimiter::KethraLimiter()
{
    mWindow.Prepare(kLineLength);
    mWindow.SetWindow(mGeometry.windowLength);
    TruePeakTable::Get();
    mHasAvx = hasAvx();
    mHasAvx2 = hasAvx2Fma();
    Clear();
}

void KethraLimiter::Configure(double sampleRate) noexcept
{
    mSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    mGeometry = GeometryFor(mSampleRate);
    mWindow.SetWindow(mGeometry.windowLength);
    // A 1 s time constant for the release blend, both ways.
    mRiseCoef = mFallCoef = std::exp(-1.0 / mSampleRate);
    Clear();
}

void KethraLimiter::ClearDetector() noexcept
{
    std::memset(mRecentBand, 0, sizeof mRecentBand);
    std::memset(mPreviousPeak, 0, sizeof mPreviousPeak);
    std::memset(mPreviousCeiling, 0, sizeof mPreviousCeiling);
    mIsPreviousFitted[0] = mIsPreviousFitted[1] = true;
    mIsPreviousUnderOther[0] = mIsPreviousUnderOther[1] = false;
    std::memset(mQuarterHistory, 0, sizeof mQuarterHistory);
    mWindow.Reset();
    mHold.Fill(1.0);
    mReleaseBlend = 0.0;
    mGainFactor = 1.0;
    mLastGain = 1.0;
    mBoxFirst.Init(mGeometry.boxFirst);
    mBoxSecond.Init(mGeometry.boxSecond);
}

void KethraLimiter::Clear() noexcept
{
    std::memset(mHistory, 0, sizeof mHistory);
    mHistoryPos = 0;
    mMonoRun = 0;
    ClearDetector();
    for (DelayLine& line : mLines) line = DelayLine{};
}

void KethraLimiter::Rearm() noexcept { ClearDetector(); }

void KethraLimiter::PushHistory(const double* in, int channels) noexcept
{
    if (channels == 2)
        mMonoRun = std::bit_cast<uint64_t>(in[0]) == std::bit_cast<uint64_t>(in[1])
                       ? std::min(mMonoRun + 1, kMonoRunMax)
                       : 0;
    for (int k = 0; k < channels; ++k) {
        const double x = std::isfinite(in[k]) ? in[k] : 0.0;
        mHistory[k][mHistoryPos] = x;
        mHistory[k][mHistoryPos + kHistory] = x;
    }
}

double truePeakFitCandidate(double m2, double m1, double z, double p1, double p2) noexcept
{
    // The quartic through the five points, t in quarter samples around z.
    const double c1 = (m2 - 8.0 * m1 + 8.0 * p1 - p2) / 12.0;
    const double c2 = (-m2 + 16.0 * m1 - 30.0 * z + 16.0 * p1 - p2) / 24.0;
    const double c3 = (-m2 + 2.0 * m1 - 2.0 * p1 + p2) / 12.0;
    const double c4 = (m2 - 4.0 * m1 + 6.0 * z - 4.0 * p1 + p2) / 24.0;
    double t = c2 < 0.0 ? std::clamp(-c1 / (2.0 * c2), -0.5, 0.5) : 0.0;
    // Four steps, without a branch on their values: a step that stays put (or meets a curvature that is not
    // negative) leaves t where it is, and the steps after it, seeing the same t, leave it there too.
    for (int step = 0; step < 4; ++step) {
        const double curvature = 2.0 * c2 + 6.0 * c3 * t + 12.0 * c4 * t * t;
        const double slope = c1 + 2.0 * c2 * t + 3.0 * c3 * t * t + 4.0 * c4 * t * t * t;
        const double next = std::clamp(t - slope / curvature, -1.0, 1.0);
        t = curvature < 0.0 ? next : t;
    }
    const double value = z + t * (c1 + t * (c2 + t * (c3 + t * c4)));
    return std::max(value, z);
}

int truePeakQueuePlain(const double* q, TruePeakCandidates& c, int n) noexcept
{
    // Each written and counted without a branch on the points.
    for (int i = 4; i <= 7; ++i) {
        c.m2[n] = q[i - 2];
        c.m1[n] = q[i - 1];
        c.z[n] = q[i];
        c.p1[n] = q[i + 1];
        c.p2[n] = q[i + 2];
        n += (q[i] >= q[i - 1]) & (q[i] >= q[i + 1]) & (q[i] > 0.0);
    }
    return n;
}

#if NUVEL_HAS_AVX2_KERNELS
namespace {
// Per mask of candidate lanes, the 32-bit lane order that packs those lanes' doubles to the front, in order.
constexpr auto kPackOrders = [] {
    std::array<std::array<int32_t, 8>, 16> orders{};
    for (int mask = 0; mask < 16; ++mask) {
        int to = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (mask & (1 << lane)) {
                orders[mask][2 * to] = 2 * lane;
                orders[mask][2 * to + 1] = 2 * lane + 1;
                ++to;
            }
    }
    return orders;
}();

NUVEL_TARGET_AVX2 inline void storePacked(double* to, __m256d x, __m256i order) noexcept
{
    _mm256_storeu_pd(to, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(x), order)));
}
}  // namespace

// The four positions in the lanes of one vector, the candidates' lanes packed to the front of each column.
NUVEL_TARGET_AVX2 int truePeakQueueAvx2(const double* q, TruePeakCandidates& c, int n) noexcept
{
    const __m256d m2 = _mm256_loadu_pd(q + 2), m1 = _mm256_loadu_pd(q + 3), z = _mm256_loadu_pd(q + 4);
    const __m256d p1 = _mm256_loadu_pd(q + 5), p2 = _mm256_loadu_pd(q + 6);
    const __m256d isCandidate = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(z, m1, _CMP_GE_OQ), _mm256_cmp_pd(z, p1, _CMP_GE_OQ)),
        _mm256_cmp_pd(z, _mm256_setzero_pd(), _CMP_GT_OQ));
    const int mask = _mm256_movemask_pd(isCandidate);
    const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPackOrders[mask].data()));
    storePacked(c.m2 + n, m2, order);
    storePacked(c.m1 + n, m1, order);
    storePacked(c.z + n, z, order);
    storePacked(c.p1 + n, p1, order);
    storePacked(c.p2 + n, p2, order);
    return n + std::popcount(static_cast<unsigned>(mask));
}
#else
int truePeakQueueAvx2(const double* q, TruePeakCandidates& c, int n) noexcept { return truePeakQueuePlain(q, c, n); }
#endif

void truePeakFitsPlain(const TruePeakCandidates& c, double* fitted, int count) noexcept
{
    for (int i = 0; i < count; ++i) fitted[i] = truePeakFitCandidate(c.m2[i], c.m1[i], c.z[i], c.p1[i], c.p2[i]);
}

double KethraLimiter::FitPeak(const double* q) noexcept
{
    double peak = largestPoint(q);
    // The local maxima found first, without a branch per point, then taken in order.
    unsigned candidates = 0;
    for (int c = 4; c <= 7; ++c)
        candidates |= static_cast<unsigned>((q[c] >= q[c - 1]) & (q[c] >= q[c + 1]) & (q[c] > 0.0)) << c;
    for (; candidates != 0; candidates &= candidates - 1) {
        const int c = std::countr_zero(candidates);
        peak = std::max(peak, truePeakFitCandidate(q[c - 2], q[c - 1], q[c], q[c + 1], q[c + 2]));
    }
    return peak;
}

bool KethraLimiter::IsPeakUnder(const double* q, double ceiling) noexcept
{
    // Not a number, infinite or huge points: no bound, the fit decides. Past 1e150 the square of c1 below could
    // overflow to an infinity that passes any peak.
    bool isBounded = true;
    for (int i = 2; i <= 9; ++i) isBounded &= q[i] < kPeakTestLimit;
    if (!(isBounded && largestPoint(q) <= ceiling)) return false;
    bool isUnder = true;
    for (int c = 4; c <= 7; ++c) {
        const double m2 = q[c - 2], m1 = q[c - 1], z = q[c], p1 = q[c + 1], p2 = q[c + 2];
        const bool isCandidate = z >= m1 && z >= p1 && z > 0.0;
        // The fit's coefficients to within a few units in the last place of the points' size, from the sums and
        // differences of the pairs either side.
        const double outerSum = m2 + p2, outerDiff = m2 - p2, innerSum = m1 + p1, innerDiff = m1 - p1;
        const double c1 = (outerDiff - 8.0 * innerDiff) * (1.0 / 12.0);
        const double c2 = (16.0 * innerSum - outerSum - 30.0 * z) * (1.0 / 24.0);
        const double c3 = std::fabs((2.0 * innerDiff - outerDiff) * (1.0 / 12.0));
        const double c4 = std::fabs((outerSum - 4.0 * innerSum + 6.0 * z) * (1.0 / 24.0));
        // For |t| <= 1 (the fit never leaves it) the quartic is at most z + |c1| |t| - a t^2 with
        // a = -c2 - |c3| - |c4|, whose top is z + c1^2 / 4a. The margins (1e-12 of the terms' size) cover every
        // rounding of the coefficients, of the fit's polynomial and of this test.
        const double size = z + std::fabs(c1) + std::fabs(c2) + c3 + c4 + ceiling;
        const double a = -c2 - c3 - c4 - 1e-12 * size;
        const double room = ceiling - z - 1e-12 * size;
        const bool isFitUnder = (a > 0.0) & (room > 0.0) & (c1 * c1 * (1.0 + 1e-12) <= 4.0 * a * room);
        isUnder &= !isCandidate | isFitUnder;
    }
    return isUnder;
}

#if NUVEL_HAS_AVX2_KERNELS
namespace {
NUVEL_TARGET_AVX inline __m256d times(double k, __m256d x) noexcept { return _mm256_mul_pd(_mm256_set1_pd(k), x); }
NUVEL_TARGET_AVX inline __m256d magnitude(__m256d x) noexcept { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
}  // namespace

// The four candidates in the four lanes, each operation in IsPeakUnder's order and without fused multiply-add, so
// every lane rounds as the plain form; no branch on the candidates' points, whose comparisons the plain form's
// compiled code mostly mispredicts on noise. The early answer stays: it is known long before the bound.
NUVEL_TARGET_AVX bool KethraLimiter::IsPeakUnderAvx(const double* q, double ceiling) noexcept
{
    const __m256d limit = _mm256_set1_pd(kPeakTestLimit);
    const __m256d isLow = _mm256_cmp_pd(_mm256_loadu_pd(q + 2), limit, _CMP_LT_OQ);
    const __m256d isHigh = _mm256_cmp_pd(_mm256_loadu_pd(q + 6), limit, _CMP_LT_OQ);
    const bool isBounded = _mm256_movemask_pd(_mm256_and_pd(isLow, isHigh)) == 0xF;
    if (!(isBounded && largestPoint(q) <= ceiling)) return false;
    const __m256d m2 = _mm256_loadu_pd(q + 2), m1 = _mm256_loadu_pd(q + 3), z = _mm256_loadu_pd(q + 4);
    const __m256d p1 = _mm256_loadu_pd(q + 5), p2 = _mm256_loadu_pd(q + 6);
    const __m256d top = _mm256_set1_pd(ceiling), zero = _mm256_setzero_pd();
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d isCandidate = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(z, m1, _CMP_GE_OQ), _mm256_cmp_pd(z, p1, _CMP_GE_OQ)),
        _mm256_cmp_pd(z, zero, _CMP_GT_OQ));
    const __m256d outerSum = _mm256_add_pd(m2, p2), outerDiff = _mm256_sub_pd(m2, p2);
    const __m256d innerSum = _mm256_add_pd(m1, p1), innerDiff = _mm256_sub_pd(m1, p1);
    const __m256d c1 = times(1.0 / 12.0, _mm256_sub_pd(outerDiff, times(8.0, innerDiff)));
    const __m256d c2 =
        times(1.0 / 24.0, _mm256_sub_pd(_mm256_sub_pd(times(16.0, innerSum), outerSum), times(30.0, z)));
    const __m256d c3 = magnitude(times(1.0 / 12.0, _mm256_sub_pd(times(2.0, innerDiff), outerDiff)));
    const __m256d c4 =
        magnitude(times(1.0 / 24.0, _mm256_add_pd(_mm256_sub_pd(outerSum, times(4.0, innerSum)), times(6.0, z))));
    const __m256d size = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_add_pd(z, magnitude(c1)), magnitude(c2)), c3), c4), top);
    const __m256d margin = times(1e-12, size);
    const __m256d a = _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(_mm256_xor_pd(c2, signBit), c3), c4), margin);
    const __m256d room = _mm256_sub_pd(_mm256_sub_pd(top, z), margin);
    const __m256d isFitUnder = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(a, zero, _CMP_GT_OQ), _mm256_cmp_pd(room, zero, _CMP_GT_OQ)),
        _mm256_cmp_pd(times(1.0 + 1e-12, _mm256_mul_pd(c1, c1)), _mm256_mul_pd(times(4.0, a), room), _CMP_LE_OQ));
    // Lanes that are candidates and not shown under.
    const int isOver = _mm256_movemask_pd(_mm256_andnot_pd(isFitUnder, isCandidate));
    return isOver == 0;
}

namespace {
NUVEL_TARGET_AVX inline __m256d over(__m256d x, double k) noexcept { return _mm256_div_pd(x, _mm256_set1_pd(k)); }
// std::clamp(x, lo, hi) in two steps, a NaN kept: max and min return their second operand where either is one.
NUVEL_TARGET_AVX inline __m256d clampTo(__m256d x, double lo, double hi) noexcept
{
    return _mm256_min_pd(_mm256_set1_pd(hi), _mm256_max_pd(_mm256_set1_pd(lo), x));
}
}  // namespace

// Four candidates in the four lanes, each operation in truePeakFitCandidate's order and without fused
// multiply-add. Each group of four is a short chain of its own, so the processor runs several groups' divisions
// at once.
NUVEL_TARGET_AVX void truePeakFitsAvx(const TruePeakCandidates& c, double* fitted, int count) noexcept
{
    const __m256d zero = _mm256_setzero_pd(), signBit = _mm256_set1_pd(-0.0);
    for (int i = 0; i < count; i += 4) {
        const __m256d m2 = _mm256_loadu_pd(c.m2 + i), m1 = _mm256_loadu_pd(c.m1 + i), z = _mm256_loadu_pd(c.z + i);
        const __m256d p1 = _mm256_loadu_pd(c.p1 + i), p2 = _mm256_loadu_pd(c.p2 + i);
        const __m256d minusM2 = _mm256_xor_pd(m2, signBit);
        const __m256d c1 =
            over(_mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(m2, times(8.0, m1)), times(8.0, p1)), p2), 12.0);
        const __m256d c2 = over(_mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(minusM2, times(16.0, m1)),
                                                                          times(30.0, z)),
                                                            times(16.0, p1)),
                                              p2),
                                24.0);
        const __m256d c3 =
            over(_mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(minusM2, times(2.0, m1)), times(2.0, p1)), p2), 12.0);
        const __m256d c4 = over(_mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(m2, times(4.0, m1)),
                                                                          times(6.0, z)),
                                                            times(4.0, p1)),
                                              p2),
                                24.0);
        const __m256d start = clampTo(_mm256_div_pd(_mm256_xor_pd(c1, signBit), times(2.0, c2)), -0.5, 0.5);
        __m256d t = _mm256_and_pd(_mm256_cmp_pd(c2, zero, _CMP_LT_OQ), start);
        const __m256d twoC2 = times(2.0, c2), sixC3 = times(6.0, c3), twelveC4 = times(12.0, c4);
        const __m256d threeC3 = times(3.0, c3), fourC4 = times(4.0, c4);
        for (int step = 0; step < 4; ++step) {
            const __m256d curvature = _mm256_add_pd(_mm256_add_pd(twoC2, _mm256_mul_pd(sixC3, t)),
                                                    _mm256_mul_pd(_mm256_mul_pd(twelveC4, t), t));
            const __m256d slope =
                _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(c1, _mm256_mul_pd(twoC2, t)),
                                            _mm256_mul_pd(_mm256_mul_pd(threeC3, t), t)),
                              _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(fourC4, t), t), t));
            const __m256d next = clampTo(_mm256_sub_pd(t, _mm256_div_pd(slope, curvature)), -1.0, 1.0);
            // next where the curvature is negative, in bit operations: the compiler turns a blend of a comparison
            // into a branch per lane.
            const __m256d isCurved = _mm256_cmp_pd(curvature, zero, _CMP_LT_OQ);
            t = _mm256_or_pd(_mm256_and_pd(isCurved, next), _mm256_andnot_pd(isCurved, t));
        }
        const __m256d value = _mm256_add_pd(
            z, _mm256_mul_pd(
                   t, _mm256_add_pd(c1, _mm256_mul_pd(t, _mm256_add_pd(c2, _mm256_mul_pd(
                                                                               t, _mm256_add_pd(c3, _mm256_mul_pd(
                                                                                                        t, c4))))))));
        // std::max(value, z): z where value < z.
        _mm256_storeu_pd(fitted + i, _mm256_max_pd(z, value));
    }
}
#else
bool KethraLimiter::IsPeakUnderAvx(const double* q, double ceiling) noexcept { return IsPeakUnder(q, ceiling); }
void truePeakFitsAvx(const TruePeakCandidates& c, double* fitted, int count) noexcept
{
    truePeakFitsPlain(c, fitted, count);
}
#endif

void KethraLimiter::Delay(const double* in, double* out, int channels, double gain, const double* sideIn,
                          double* sideOut, int sideCount) noexcept
{
    const int delay = mGeometry.lookAhead;
    if (channels == 2 && sideCount == 2) {
        // The usual frame, unrolled: the six lines' steps are independent.
        double x[6], y[6];
        for (int i = 0; i < 2; ++i) x[i] = in[i];
        for (int i = 0; i < 4; ++i) x[2 + i] = sideIn[i];
        for (int i = 0; i < 6; ++i) y[i] = mLines[i].Process(x[i], delay);
        out[0] = y[0] * gain;
        out[1] = y[1] * gain;
        for (int i = 0; i < 4; ++i) sideOut[i] = y[2 + i];
        return;
    }
    for (int k = 0; k < channels; ++k) out[k] = mLines[k].Process(in[k], delay) * gain;
    for (int s = 0; s < sideCount; ++s)
        for (int k = 0; k < channels; ++k)
            sideOut[k + 2 * s] = mLines[2 + k + 2 * s].Process(sideIn[k + 2 * s], delay);
}

void KethraLimiter::QueueFit(const double* q, double* peak) noexcept
{
    FitJob& job = mFits[mFitCount++];
    job.peak = peak;
    job.largest = largestPoint(q);
    job.first = mCandidateCount;
    const int n = mHasAvx2 ? truePeakQueueAvx2(q, mCandidates, mCandidateCount)
                           : truePeakQueuePlain(q, mCandidates, mCandidateCount);
    job.count = n - mCandidateCount;
    mCandidateCount = n;
}

void KethraLimiter::RunFits() noexcept
{
    if (mHasAvx)
        truePeakFitsAvx(mCandidates, mFitted, mCandidateCount);
    else
        truePeakFitsPlain(mCandidates, mFitted, mCandidateCount);
    for (int j = 0; j < mFitCount; ++j) {
        const FitJob& job = mFits[j];
        double peak = job.largest;
        for (int i = job.first; i < job.first + job.count; ++i) peak = std::max(peak, mFitted[i]);
        *job.peak = peak;
    }
    mFitCount = 0;
    mCandidateCount = 0;
}

void KethraLimiter::DetectRun(const double* const* in, int channels, const double* ceilings, int start,
                               int length) noexcept
{
    // Per channel the 47 frames before the run (the ring's oldest slot is the one the run's first frame takes),
    // then the run's own, non-finite as 0.
    for (int k = 0; k < channels; ++k) {
        double* h = mRun.history[k];
        std::copy(mHistory[k] + mHistoryPos + 1, mHistory[k] + mHistoryPos + kHistory, h);
        for (int i = 0; i < length; ++i) {
            const double x = in[k][start + i];
            h[kHistory - 1 + i] = std::isfinite(x) ? x : 0.0;
        }
    }
    // Dual mono through the whole run: channel 1's history is channel 0's, and so are its points.
    bool isDualMono = mHasMonoShortcut && channels == 2 && mMonoRun + 1 >= kHistory;
    for (int i = 0; i < length && isDualMono; ++i)
        isDualMono = std::bit_cast<uint64_t>(in[0][start + i]) == std::bit_cast<uint64_t>(in[1][start + i]);
    const int distinct = isDualMono ? 1 : channels;
    if (mHasAvx)
        truePeakPointsAvx(mRun, distinct, length);
    else
        truePeakPointsPlain(mRun, distinct, length);
    // Per frame the examined sample and its three quarter-sample points; dual mono, channel 1 takes channel 0's.
    for (int k = 0; k < channels; ++k) {
        double* m = mRunMagnitudes[k];
        const int from = k < distinct ? k : 0;
        std::copy(mQuarterHistory[k], mQuarterHistory[k] + 16, m);
        for (int i = 0; i < length; ++i) {
            m[16 + 4 * i] = std::fabs(mRun.history[from][i + 23]);
            for (int p = 0; p < 3; ++p) m[17 + 4 * i + p] = std::fabs(mRun.points[from][p][i]);
        }
    }
    for (int i = 0; i < length; ++i) {
        // The band's output belongs to the sample after the examined one; with the three before it, it spans the
        // examined frame and the frame boundary either side. A guarded frame is fitted throughout (a ceiling of 0
        // leaves no shortcut).
        double ceiling = ceilings[start + i];
        mRunBands[i] = 0.0;
        if (mHasBandGuard) {
            double band = 0.0;
            for (int k = 0; k < channels; ++k)
                band = std::max(band, std::fabs(mRun.points[k < distinct ? k : 0][TruePeakRun::kBandRow][i]));
            const double recent = std::max(std::max(band, mRecentBand[0]), std::max(mRecentBand[1], mRecentBand[2]));
            mRecentBand[2] = mRecentBand[1];
            mRecentBand[1] = mRecentBand[0];
            mRecentBand[0] = band;
            if (recent > kBandGuardFloor * ceiling) {
                mRunBands[i] = recent;
                ceiling = 0.0;
            }
        }
        double frameIn[kMaxChannels] = {};
        for (int k = 0; k < channels; ++k) frameIn[k] = in[k][start + i];
        PushHistory(frameIn, channels);
        DetectPoints(channels, ceiling, i);
    }
    for (int k = 0; k < channels; ++k)
        std::copy(mRunMagnitudes[k] + 4 * length, mRunMagnitudes[k] + 4 * length + 16, mQuarterHistory[k]);
}

void KethraLimiter::DetectPoints(int channels, double ceiling, int i) noexcept
{
    // q: per channel the previous frame's twelve points (q[0..11]) and this frame's (q[4..15]).
    // A peak counts for two frames: its neighbourhood spans the frame boundary. Of the peaks a frame weighs only
    // the largest counts, and only over the ceiling, so the fit runs only where a peak can pass both the ceiling
    // and the other channel's largest point of the same frame. One that cannot stands in as its own largest point,
    // under its fit: under the ceiling it leaves the need as it is, and under the other channel's largest point the
    // other channel's peak is at least as high, fitted, or (both channels passed over) all four values are equal.
    // No test waits for a fit, so the fits of a run can run together.
    double largest[kMaxChannels] = {};
    for (int k = 0; k < channels; ++k) largest[k] = largestPoint(mRunMagnitudes[k] + 4 * i + 8);
    for (int k = 0; k < channels; ++k) {
        const double* q = mRunMagnitudes[k] + 4 * i + 4;
        const double floor = channels == 2 ? std::max(ceiling, largest[1 - k]) : ceiling;
        const bool isUnder = mHasAvx ? IsPeakUnderAvx(q + 4, floor) : IsPeakUnder(q + 4, floor);
        mRunPeaks[i + 1][k] = largest[k];
        if (!isUnder) QueueFit(q + 4, &mRunPeaks[i + 1][k]);
        // Under the other channel's largest point the previous peak stays beside the other's; under the ceiling
        // alone, it stays under any ceiling as high.
        // Without branches on the flags, which follow the signal: the refit itself is rare.
        const bool isUnderOther = mIsPreviousUnderOther[k];
        const bool isPreviousCovered =
            (isUnderOther & (channels == 2)) | (!isUnderOther & (ceiling >= mPreviousCeiling[k]));
        const bool isRefit = (!mIsPreviousFitted[k] & !isPreviousCovered) && !IsPeakUnder(q, ceiling);
        mIsRunRefit[i][k] = isRefit;
        if (isRefit) QueueFit(q, &mRunRefits[i][k]);
        mPreviousCeiling[k] = ceiling;
        mIsPreviousFitted[k] = !isUnder;
        mIsPreviousUnderOther[k] = floor > ceiling;
    }
    mHistoryPos = mHistoryPos + 1 == kHistory ? 0 : mHistoryPos + 1;
}

void KethraLimiter::GainsFor(const double* need, double* gains, int count) noexcept
{
    // The running state in locals: gains could alias it as far as the compiler knows.
    PeakHoldRing& h = mHold;
    double blockMax = h.blockMax, heldMax = h.heldMax, gainFactor = mGainFactor, blend = mReleaseBlend;
    int32_t holdCount = h.count;
    for (int i = 0; i < count; ++i) {
        const double windowMax = mWindow.Push(need[i]);

        blockMax = std::max(blockMax, windowMax);
        const double held = std::max(heldMax, blockMax);
        if (++holdCount >= mGeometry.holdBlockLength) {
            h.ring[h.position] = blockMax;
            h.position = (h.position + 1) % PeakHoldRing::kSlots;
            heldMax = *std::max_element(std::begin(h.ring), std::end(h.ring));
            blockMax = h.resetValue;
            holdCount = 0;
        }

        if (windowMax > 1.0)
            blend = 1.0 - (1.0 - blend) * mRiseCoef;
        else if (gainFactor == 1.0)
            blend *= mFallCoef;

        double released = 1.0;
        // Whatever the coefficient (under 1), the release stays at or under 1 + (gainFactor - 1): where the hold
        // reaches that, the hold is the answer and the release is not formed.
        if (gainFactor != 1.0 && held < 1.0 + (gainFactor - 1.0)) {
            // 100 ms plus 400 ms x the blend; the blend holds still during most releases.
            if (blend != mReleaseBlendSeen) {
                mReleaseBlendSeen = blend;
                mReleaseCoef = std::exp(-1000.0 / ((400.0 * blend + 100.0) * mSampleRate));
            }
            released = 1.0 + (gainFactor - 1.0) * mReleaseCoef;
            // A few 1e-12 above 1 the product rounds back to the same value at long release times: the release
            // would stall above the snap below, and the blend, which falls only at exactly 1, would never forget.
            if (released == gainFactor) released = 1.0;
        }
        gainFactor = std::max(released, held);
        if (gainFactor - 1.0 < 1e-12) gainFactor = 1.0;
        gains[i] = gainFactor;
    }
    h.blockMax = blockMax;
    h.heldMax = heldMax;
    h.count = holdCount;
    mGainFactor = gainFactor;
    mReleaseBlend = blend;
    for (int i = 0; i < count; ++i) gains[i] = 1.0 / gains[i];
    mBoxFirst.Run(gains, count);
    mBoxSecond.Run(gains, count);
}

void KethraLimiter::DelayLine::Run(const double* x, double* delayed, int count, int delay) noexcept
{
    constexpr int kMask = kLineLength - 1;
    const int read = (index - delay) & kMask;
    if (count == kMaxRun && read + kMaxRun <= kLineLength && index + kMaxRun <= kLineLength) {
        // A whole run clear of the ring's end: copies of a fixed size, a few vector moves each instead of calls.
        std::memcpy(delayed, values + read, kMaxRun * sizeof(double));
        std::memcpy(values + index, x, kMaxRun * sizeof(double));
        index = (index + kMaxRun) & kMask;
        return;
    }
    const int readFirst = std::min(count, kLineLength - read);
    for (int n = 0; n < readFirst; ++n) delayed[n] = values[read + n];
    for (int n = readFirst; n < count; ++n) delayed[n] = values[n - readFirst];
    const int writeFirst = std::min(count, kLineLength - index);
    for (int n = 0; n < writeFirst; ++n) values[index + n] = x[n];
    for (int n = writeFirst; n < count; ++n) values[n - writeFirst] = x[n];
    index = (index + count) & kMask;
}

void KethraLimiter::ProcessRun(const double* const* in, double* const* out, int channels, const double* ceilings,
                               const double* const* sideIn, double* const* sideOut, int sideCount, double* gains,
                               int frames) noexcept
{
    channels = std::clamp(channels, 0, kMaxChannels);
    sideCount = std::clamp(sideCount, 0, kMaxSideStreams);
    for (int start = 0; start < frames; start += kMaxRun) {
        const int length = std::min(kMaxRun, frames - start);
        for (int k = 0; k < channels; ++k) mRunPeaks[0][k] = mPreviousPeak[k];
        DetectRun(in, channels, ceilings, start, length);
        RunFits();
        if (mHasBandGuard)
            for (int i = 0; i < length; ++i)
                for (int k = 0; k < channels; ++k) {
                    mRunPeaks[i + 1][k] += mRunBands[i];
                    mRunRefits[i][k] += mRunBands[i];
                }
        // Each channel's peak over the frame boundary, then the ratios to the ceilings in one pass.
        double ratios[kMaxChannels][kMaxRun];
        for (int k = 0; k < channels; ++k)
            for (int i = 0; i < length; ++i) {
                const double previous = mIsRunRefit[i][k] ? mRunRefits[i][k] : mRunPeaks[i][k];
                ratios[k][i] = std::max(previous, mRunPeaks[i + 1][k]);
            }
        for (int k = 0; k < channels; ++k)
            for (int i = 0; i < length; ++i) ratios[k][i] /= ceilings[start + i];
        double* runGains = gains + start;
        for (int i = 0; i < length; ++i) {
            double need = 1.0;
            for (int k = 0; k < channels; ++k) need = std::max(need, ratios[k][i]);
            runGains[i] = need;
        }
        GainsFor(runGains, runGains, length);
        // The delay lines one after the other over the run.
        const int delay = mGeometry.lookAhead;
        double delayed[kMaxRun];
        for (int k = 0; k < channels; ++k) {
            mLines[k].Run(in[k] + start, delayed, length, delay);
            for (int i = 0; i < length; ++i) out[k][start + i] = delayed[i] * runGains[i];
        }
        for (int s = 0; s < sideCount; ++s)
            for (int k = 0; k < channels; ++k) {
                mLines[2 + k + 2 * s].Run(sideIn[k + 2 * s] + start, delayed, length, delay);
                if (length == kMaxRun)
                    std::memcpy(sideOut[k + 2 * s] + start, delayed, kMaxRun * sizeof(double));
                else
                    std::copy(delayed, delayed + length, sideOut[k + 2 * s] + start);
            }
        mLastGain = gains[start + length - 1];
        for (int k = 0; k < channels; ++k) mPreviousPeak[k] = mRunPeaks[length][k];
    }
}

double KethraLimiter::Process(const double* in, double* out, int channels, double ceiling, const double* sideIn,
                              double* sideOut, int sideCount) noexcept
{
    channels = std::clamp(channels, 0, kMaxChannels);
    sideCount = std::clamp(sideCount, 0, kMaxSideStreams);
    const double* inRows[kMaxChannels] = {};
    double* outRows[kMaxChannels] = {};
    const double* sideInRows[kMaxChannels * kMaxSideStreams] = {};
    double* sideOutRows[kMaxChannels * kMaxSideStreams] = {};
    for (int k = 0; k < channels; ++k) {
        inRows[k] = in + k;
        outRows[k] = out + k;
        for (int s = 0; s < sideCount; ++s) {
            sideInRows[k + 2 * s] = sideIn + k + 2 * s;
            sideOutRows[k + 2 * s] = sideOut + k + 2 * s;
        }
    }
    double gain = 1.0;
    ProcessRun(inRows, outRows, channels, &ceiling, sideInRows, sideOutRows, sideCount, &gain, 1);
    return gain;
}

void KethraLimiter::PassIdle(const double* in, double* out, int channels, const double* sideIn, double* sideOut,
                             int sideCount) noexcept
{
    channels = std::clamp(channels, 0, kMaxChannels);
    sideCount = std::clamp(sideCount, 0, kMaxSideStreams);
    PushHistory(in, channels);
    mHistoryPos = mHistoryPos + 1 == kHistory ? 0 : mHistoryPos + 1;
    Delay(in, out, channels, 1.0, sideIn, sideOut, sideCount);
    mLastGain = 1.0;
}

}  // namespace nuvel
