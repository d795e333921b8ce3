#include "dsp/filters/LinearPhaseMagnitudes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/CpuFeatures.h"
#include "dsp/eq/EqBandRules.h"
#include "dsp/core/ExpKernels.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace nuvel {

namespace {

constexpr double kFloor = 1e-300;
constexpr double kLogFloor = -700.0;
constexpr double kDbPerNeper = 20.0 / std::numbers::ln10;

// A section ratio num^2 / den^2 of powers this large or larger cannot underflow or overflow a double.
constexpr double kSafePower = 1e-200;
// The running product is folded into the logarithm when it leaves this range.
constexpr double kProductLimit = 1e60;

// Bins of a chain summed and exponentiated together.
constexpr int kSumBlock = 1024;

}  // namespace

namespace {

// What every bin of one band's curve shares.
struct CurveSetup {
    AnalogBand analog;
    double fs;
    double boostAt20kDb;
    double logGain;
    int span;
};

CurveSetup setupCurve(const BandShape& shape, double fs, int n) noexcept
{
    CurveSetup c;
    c.fs = fs > 0.0 ? fs : 48000.0;
    c.analog = designBand(shape);
    c.boostAt20kDb = analogBandDb(c.analog, 20000.0);
    c.logGain = std::log(std::max(std::abs(c.analog.gain), kFloor));
    c.span = std::max(n - 1, 1);
    return c;
}

// The boost limit above 20 kHz, the floor, and 32-bit storage.
float finishBin(const CurveSetup& c, int i, double logMag) noexcept
{
    const double hz = c.fs * i / (2.0 * c.span);
    if (c.boostAt20kDb > 0.0 && hz > 20000.0)
        logMag = limitHighBoost(logMag * kDbPerNeper, c.boostAt20kDb, hz) / kDbPerNeper;
    return static_cast<float>(std::max(logMag, kLogFloor));
}

float binLogMagnitude(const CurveSetup& c, int i) noexcept
{
    const double omega = std::numbers::pi * c.fs * i / c.span;
    const double omega2 = omega * omega;
    // Sum of 0.5 ln(max(|num|^2, floor)) - 0.5 ln(max(|den|^2, floor)) over the sections, with one
    // logarithm per bin: the section ratios are multiplied while that is safe.
    double logSum = 0.0;
    double product = 1.0;
    for (int s = 0; s < c.analog.numSections; ++s) {
        const AnalogSection& sec = c.analog.sections[s];
        const double nr = sec.num0 - sec.num2 * omega2, ni = sec.num1 * omega;
        const double dr = sec.den0 - sec.den2 * omega2, di = sec.den1 * omega;
        const double num = std::max(nr * nr + ni * ni, kFloor);
        const double den = std::max(dr * dr + di * di, kFloor);
        if (num >= kSafePower && den >= kSafePower) {
            product *= num / den;
            if (product > kProductLimit || product < 1.0 / kProductLimit) {
                logSum += std::log(product);
                product = 1.0;
            }
        } else {
            logSum += std::log(num) - std::log(den);
        }
    }
    return finishBin(c, i, c.logGain + 0.5 * (logSum + std::log(product)));
}

}  // namespace

void bandLogMagnitudePlain(const BandShape& shape, double fs, int n, float* out) noexcept
{
    if (n <= 0)
        return;
    const CurveSetup c = setupCurve(shape, fs, n);
    for (int i = 0; i < n; ++i)
        out[i] = binLogMagnitude(c, i);
}

#if NUVEL_HAS_AVX2_KERNELS

namespace {

// The biased exponent of positive normal x as a double, and x scaled into [1, 2).
NUVEL_TARGET_AVX2 inline __m256d splitExponent(__m256d x, __m256d& mantissa) noexcept
{
    const __m256i bits = _mm256_castpd_si256(x);
    mantissa = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                                   _mm256_set1_epi64x(0x3FF0000000000000ll)));
    // The exponent field placed under the bits of 2^52, less 2^52.
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    return _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 52), _mm256_castpd_si256(twoTo52))), twoTo52);
}

// 1 / (2k + 1), the k-th coefficient of the logarithm's series below.
NUVEL_TARGET_AVX2 inline __m256d seriesCoefficient(int k) noexcept { return _mm256_set1_pd(1.0 / (2 * k + 1)); }

// ln(a / b 2^extraExponent) for a, b in [1, 2), to a few ulps: a / b = 2^e r with r in [sqrt 1/2, sqrt 2]
// (a or b doubled where the ratio lies outside), and ln r = 2 atanh(s) = 2 s (1 + R(s^2)) with
// s = (r - 1) / (r + 1) = (a - b) / (a + b), |s| <= 0.172, R(z) = sum over k >= 1 of z^k / (2k + 1); eleven terms
// leave a truncation below 2e-18. One division per bin.
NUVEL_TARGET_AVX2 inline __m256d logRatio(__m256d a, __m256d b, __m256d extraExponent) noexcept
{
    const __m256d isHigh = _mm256_cmp_pd(a, _mm256_mul_pd(b, _mm256_set1_pd(1.4142135623730951)), _CMP_GT_OQ);
    const __m256d isLow = _mm256_cmp_pd(a, _mm256_mul_pd(b, _mm256_set1_pd(0.7071067811865476)), _CMP_LT_OQ);
    b = _mm256_blendv_pd(b, _mm256_add_pd(b, b), isHigh);
    a = _mm256_blendv_pd(a, _mm256_add_pd(a, a), isLow);
    const __m256d e = _mm256_add_pd(
        extraExponent, _mm256_sub_pd(_mm256_and_pd(isHigh, _mm256_set1_pd(1.0)), _mm256_and_pd(isLow, _mm256_set1_pd(1.0))));

    const __m256d s = _mm256_div_pd(_mm256_sub_pd(a, b), _mm256_add_pd(a, b));
    const __m256d z = _mm256_mul_pd(s, s);
    // R(z) = z (c1 + c2 z + .. + c11 z^10), c_k = 1 / (2k + 1), in pairs on z^2 and z^4 (a shorter chain of
    // dependent operations than Horner's).
    const __m256d z2 = _mm256_mul_pd(z, z);
    const __m256d z4 = _mm256_mul_pd(z2, z2);
    const __m256d p12 = _mm256_fmadd_pd(seriesCoefficient(2), z, seriesCoefficient(1));
    const __m256d p34 = _mm256_fmadd_pd(seriesCoefficient(4), z, seriesCoefficient(3));
    const __m256d p56 = _mm256_fmadd_pd(seriesCoefficient(6), z, seriesCoefficient(5));
    const __m256d p78 = _mm256_fmadd_pd(seriesCoefficient(8), z, seriesCoefficient(7));
    const __m256d p910 = _mm256_fmadd_pd(seriesCoefficient(10), z, seriesCoefficient(9));
    const __m256d low = _mm256_fmadd_pd(p34, z2, p12);                      // c1 .. c4
    const __m256d mid = _mm256_fmadd_pd(p78, z2, p56);                      // c5 .. c8
    const __m256d high = _mm256_fmadd_pd(seriesCoefficient(11), z2, p910);  // c9 .. c11
    const __m256d r = _mm256_mul_pd(z, _mm256_fmadd_pd(_mm256_fmadd_pd(high, z4, mid), z4, low));
    const __m256d twoS = _mm256_add_pd(s, s);
    const __m256d logR = _mm256_fmadd_pd(twoS, r, twoS);
    // e ln 2 in two parts; the high part has 33 significant bits, so e times it is exact.
    constexpr double kLn2Hi = 0x1.62e42feep-1;
    constexpr double kLn2Lo = static_cast<double>(std::numbers::ln2_v<long double> - kLn2Hi);
    return _mm256_fmadd_pd(e, _mm256_set1_pd(kLn2Hi), _mm256_fmadd_pd(e, _mm256_set1_pd(kLn2Lo), logR));
}

// Section powers at least this large keep the product of eight numerators (or denominators) a normal double.
constexpr double kVectorLeastPower = 1e-38;
static_assert(kMaxBandSections <= 8);
constexpr double kVectorProductLimit = 1e300;

// |num|^2 = (num0 - num2 omega^2)^2 + num1^2 omega^2 of one section, likewise the denominator. A numerator that is
// a constant (num0) or num2 s^2 alone is not evaluated per bin: its power is folded into the band's constant
// factor (with omega^4 once per bin for each s^2), as the cuts' and shelves' many such sections allow.
struct SectionPowers {
    double num2, num0, num1Squared, den2, den0, den1Squared;
    bool isNumFolded;
};

// A lower bound of (a - b x)^2 + c x over every x >= 0 (c >= 0) that holds for the powers as computed: where
// a b > 0 and x <= a / 2b the square is at least a^2 / 4, beyond it c x is at least c a / 2b; otherwise the
// square alone is at least a^2. The margin covers the few roundings on the way.
double leastSectionPower(double a, double b, double c) noexcept
{
    const double bound = a * b > 0.0 ? std::min(0.25 * a * a, 0.5 * c * a / b) : a * a;
    return bound * (1.0 - 1e-9);
}

// What the numerators share per bin: a constant factor and a power of omega^4.
struct FoldedNumerators {
    double factor = 1.0;
    int omega4Count = 0;
};

// (a - b x)^2 + c x with x = omega^2 for kGroups groups of four bins, multiplied into the products of one chain.
template <int kGroups, bool kTrackLeast>
NUVEL_TARGET_AVX2 inline void multiplyPower(double a, double b, double c, const __m256d* omega2, __m256d* product,
                                            __m256d* least) noexcept
{
    const __m256d va = _mm256_set1_pd(a), vb = _mm256_set1_pd(b), vc = _mm256_set1_pd(c);
    // With b = 1 (the shelves' and cuts' monic quadratics) a - x is the fused form's one rounding, on an adder
    // instead of the multipliers the rest keeps busy.
    const bool isMonic = b == 1.0;
    for (int g = 0; g < kGroups; ++g) {
        const __m256d r = isMonic ? _mm256_sub_pd(va, omega2[g]) : _mm256_fnmadd_pd(vb, omega2[g], va);
        const __m256d power = _mm256_fmadd_pd(r, r, _mm256_mul_pd(vc, omega2[g]));
        product[g] = _mm256_mul_pd(product[g], power);
        if constexpr (kTrackLeast)
            least[g] = _mm256_min_pd(least[g], power);
    }
}

// The products over the sections of the numerator and of the denominator powers, and the least power met, for
// kGroups groups of four bins. The groups share each section's coefficients, and each product runs as two chains
// (even and odd sections) joined at the end: the multiplies' latency, not their count, would bound one chain.
// The numerators and the denominators go in turn, and the sections two at a time, so the products in work stay
// in registers (all four kinds at once, or a chain picked by index, would keep them in memory, and every multiply
// would wait on a store and a load). Without kTrackLeast the caller knows no section power can fall below
// kVectorLeastPower, and only the folded omega^4 powers are watched.
template <int kGroups, bool kTrackLeast>
NUVEL_TARGET_AVX2 inline void multiplySections(const SectionPowers* powers, int numSections,
                                               const FoldedNumerators& folded, const __m256d* omega2,
                                               __m256d* numProduct, __m256d* denProduct, __m256d* least) noexcept
{
    __m256d even[kGroups], odd[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        even[g] = _mm256_set1_pd(folded.factor);
        odd[g] = least[g] = _mm256_set1_pd(1.0);
        if (folded.omega4Count > 0) {
            // omega^(4 count) by squaring.
            __m256d power = _mm256_mul_pd(omega2[g], omega2[g]);
            least[g] = _mm256_min_pd(least[g], power);
            for (int k = folded.omega4Count; k > 0; k >>= 1) {
                if (k & 1)
                    odd[g] = _mm256_mul_pd(odd[g], power);
                if (k > 1)
                    power = _mm256_mul_pd(power, power);
            }
        }
    }
    int s = 0;
    for (; s + 2 <= numSections; s += 2) {
        const SectionPowers& p = powers[s];
        const SectionPowers& q = powers[s + 1];
        if (!p.isNumFolded)
            multiplyPower<kGroups, kTrackLeast>(p.num0, p.num2, p.num1Squared, omega2, even, least);
        if (!q.isNumFolded)
            multiplyPower<kGroups, kTrackLeast>(q.num0, q.num2, q.num1Squared, omega2, odd, least);
    }
    if (s < numSections && !powers[s].isNumFolded)
        multiplyPower<kGroups, kTrackLeast>(powers[s].num0, powers[s].num2, powers[s].num1Squared, omega2, even, least);
    for (int g = 0; g < kGroups; ++g) {
        numProduct[g] = _mm256_mul_pd(even[g], odd[g]);
        even[g] = odd[g] = _mm256_set1_pd(1.0);
    }
    for (s = 0; s + 2 <= numSections; s += 2) {
        const SectionPowers& p = powers[s];
        const SectionPowers& q = powers[s + 1];
        multiplyPower<kGroups, kTrackLeast>(p.den0, p.den2, p.den1Squared, omega2, even, least);
        multiplyPower<kGroups, kTrackLeast>(q.den0, q.den2, q.den1Squared, omega2, odd, least);
    }
    if (s < numSections)
        multiplyPower<kGroups, kTrackLeast>(powers[s].den0, powers[s].den2, powers[s].den1Squared, omega2, even, least);
    for (int g = 0; g < kGroups; ++g)
        denProduct[g] = _mm256_mul_pd(even[g], odd[g]);
}

// Whether the vector form may finish a group: every power met and both products inside the range it handles.
// Ordered comparisons: a NaN anywhere fails them and takes the plain form.
NUVEL_TARGET_AVX2 inline bool isGroupSafe(__m256d numProduct, __m256d denProduct, __m256d least) noexcept
{
    const __m256d lo = _mm256_set1_pd(1.0 / kVectorProductLimit), hi = _mm256_set1_pd(kVectorProductLimit);
    const __m256d isNumSafe =
        _mm256_and_pd(_mm256_cmp_pd(numProduct, lo, _CMP_GE_OQ), _mm256_cmp_pd(numProduct, hi, _CMP_LE_OQ));
    const __m256d isDenSafe =
        _mm256_and_pd(_mm256_cmp_pd(denProduct, lo, _CMP_GE_OQ), _mm256_cmp_pd(denProduct, hi, _CMP_LE_OQ));
    const __m256d isSafe = _mm256_and_pd(_mm256_cmp_pd(least, _mm256_set1_pd(kVectorLeastPower), _CMP_GE_OQ),
                                         _mm256_and_pd(isNumSafe, isDenSafe));
    return _mm256_movemask_pd(isSafe) == 0xF;
}

// ln|H| of a safe group from its section products.
NUVEL_TARGET_AVX2 inline __m256d groupLogMagnitude(const CurveSetup& c, __m256d numProduct, __m256d denProduct) noexcept
{
    __m256d numMantissa, denMantissa;
    const __m256d numExponent = splitExponent(numProduct, numMantissa);
    const __m256d denExponent = splitExponent(denProduct, denMantissa);
    const __m256d logPower = logRatio(numMantissa, denMantissa, _mm256_sub_pd(numExponent, denExponent));
    return _mm256_fmadd_pd(_mm256_set1_pd(0.5), logPower, _mm256_set1_pd(c.logGain));
}

// Bins i .. i + 3 of a safe group stored from their ln|H|.
NUVEL_TARGET_AVX2 inline void storeGroup(const CurveSetup& c, int i, double firstLimitedBin, double firstSilencedBin,
                                         __m256d logMag, float* out) noexcept
{
    if (i >= firstSilencedBin) {
        // At and above 22 kHz the boost limit is 0 dB: min(dB, 0), in the plain form's operations.
        const __m256d db = _mm256_mul_pd(logMag, _mm256_set1_pd(kDbPerNeper));
        const __m256d limited = _mm256_div_pd(_mm256_min_pd(_mm256_setzero_pd(), db), _mm256_set1_pd(kDbPerNeper));
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_max_pd(limited, _mm256_set1_pd(kLogFloor))));
    } else if (i + 3 >= firstLimitedBin) {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, logMag);
        for (int k = 0; k < 4; ++k)
            out[i + k] = finishBin(c, i + k, lanes[k]);
    } else {
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_max_pd(logMag, _mm256_set1_pd(kLogFloor))));
    }
}

// Bins i .. i + 4 kGroups from their section products. Where every group is safe, as almost everywhere, the
// groups' logarithms are taken side by side with no branch between them, so their long chains (a division, then
// the series) overlap.
template <int kGroups>
NUVEL_TARGET_AVX2 inline void finishGroups(const CurveSetup& c, int i, double firstLimitedBin, double firstSilencedBin,
                                           const __m256d* numProduct, const __m256d* denProduct, const __m256d* least,
                                           float* out) noexcept
{
    bool isSafe[kGroups];
    bool areAllSafe = true;
    for (int g = 0; g < kGroups; ++g) {
        isSafe[g] = isGroupSafe(numProduct[g], denProduct[g], least[g]);
        areAllSafe = areAllSafe && isSafe[g];
    }
    if (areAllSafe) {
        __m256d logMag[kGroups];
        for (int g = 0; g < kGroups; ++g)
            logMag[g] = groupLogMagnitude(c, numProduct[g], denProduct[g]);
        for (int g = 0; g < kGroups; ++g)
            storeGroup(c, i + 4 * g, firstLimitedBin, firstSilencedBin, logMag[g], out);
        return;
    }
    for (int g = 0; g < kGroups; ++g) {
        const int start = i + 4 * g;
        if (isSafe[g]) {
            storeGroup(c, start, firstLimitedBin, firstSilencedBin, groupLogMagnitude(c, numProduct[g], denProduct[g]),
                       out);
        } else {
            for (int k = start; k < start + 4; ++k)
                out[k] = binLogMagnitude(c, k);
        }
    }
}

}  // namespace

// Four bins to a register, two to four registers at a time: the numerator and denominator powers are multiplied
// apart (no division per section) and ln(num / den) is taken once from their mantissas and exponents. Groups where
// a power is tiny (a zero on or near a bin) or a product leaves the normal range take the plain per-bin form.
NUVEL_TARGET_AVX2 void bandLogMagnitudeAvx2(const BandShape& shape, double fs, int n, float* out) noexcept
{
    if (n <= 0)
        return;
    const CurveSetup c = setupCurve(shape, fs, n);
    const int numSections = c.analog.numSections;
    SectionPowers powers[kMaxBandSections];
    FoldedNumerators folded;
    // Whether a section power may come near zero on some bin, so the least power must be watched bin by bin.
    bool mayMeetTinyPower = false;
    for (int s = 0; s < numSections; ++s) {
        const AnalogSection& sec = c.analog.sections[s];
        powers[s] = {sec.num2, sec.num0, sec.num1 * sec.num1, sec.den2, sec.den0, sec.den1 * sec.den1, false};
        const SectionPowers& p = powers[s];
        mayMeetTinyPower =
            mayMeetTinyPower || !(leastSectionPower(p.den0, p.den2, p.den1Squared) >= kVectorLeastPower);
        // A folded power is at least the least power the products allow, and the factor stays far inside the
        // normal range, so the products' range checks still see every bin the plain form must take.
        const bool isConstant = sec.num1 == 0.0 && sec.num2 == 0.0;
        const bool isSquare = sec.num0 == 0.0 && sec.num1 == 0.0;
        const double power = isConstant ? sec.num0 * sec.num0 : sec.num2 * sec.num2;
        const double factor = folded.factor * power;
        if ((isConstant || isSquare) && power >= kVectorLeastPower && power <= 1.0 / kVectorLeastPower &&
            factor >= 1e-150 && factor <= 1e150) {
            powers[s].isNumFolded = true;
            folded.factor = factor;
            folded.omega4Count += isSquare ? 1 : 0;
        }
        const bool mayNumBeTiny =
            !powers[s].isNumFolded && !(leastSectionPower(p.num0, p.num2, p.num1Squared) >= kVectorLeastPower);
        mayMeetTinyPower = mayMeetTinyPower || mayNumBeTiny;
    }
    // omega^2 of bins i .. i + 3: omega within an ulp of the plain form's pi fs i / span, by a multiply.
    const __m256d binStep = _mm256_set1_pd(std::numbers::pi * c.fs / c.span);
    const __m256d laneOffsets = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const auto omega2At = [&](int i) NUVEL_TARGET_AVX2 {
        const __m256d index = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(i)), laneOffsets);
        const __m256d omega = _mm256_mul_pd(binStep, index);
        return _mm256_mul_pd(omega, omega);
    };
    // Bins from here on may meet the boost limit, which goes lane by lane...
    const double firstLimitedBin = c.boostAt20kDb > 0.0 ? 40000.0 * c.span / c.fs - 1.0 : 2.0 * n;
    // ... and from here on every bin is safely above 22 kHz, where the limit no longer fades.
    const double firstSilencedBin = c.boostAt20kDb > 0.0 ? 44000.0 * c.span / c.fs + 1.0 : 2.0 * n;

    // kGroups groups of four bins from bin i on; four groups at a time where no power needs watching.
    const auto runGroups = [&]<int kGroups, bool kTrackLeast>(int i) NUVEL_TARGET_AVX2 {
        __m256d omega2[kGroups], numProduct[kGroups], denProduct[kGroups], least[kGroups];
        for (int g = 0; g < kGroups; ++g)
            omega2[g] = omega2At(i + 4 * g);
        multiplySections<kGroups, kTrackLeast>(powers, numSections, folded, omega2, numProduct, denProduct, least);
        finishGroups<kGroups>(c, i, firstLimitedBin, firstSilencedBin, numProduct, denProduct, least, out);
    };
    int i = 0;
    if (mayMeetTinyPower) {
        for (; i + 8 <= n; i += 8)
            runGroups.operator()<2, true>(i);
    } else {
        for (; i + 16 <= n; i += 16)
            runGroups.operator()<4, false>(i);
    }
    for (; i + 4 <= n; i += 4)
        runGroups.operator()<1, true>(i);
    for (; i < n; ++i)
        out[i] = binLogMagnitude(c, i);
}

#else

void bandLogMagnitudeAvx2(const BandShape& shape, double fs, int n, float* out) noexcept
{
    bandLogMagnitudePlain(shape, fs, n, out);
}

#endif

void bandLogMagnitude(const BandShape& shape, double fs, int n, float* out) noexcept
{
    if (hasAvx2Fma())
        bandLogMagnitudeAvx2(shape, fs, n, out);
    else
        bandLogMagnitudePlain(shape, fs, n, out);
}

LinearPhaseMagnitudes::LinearPhaseMagnitudes()
{
    for (auto& curve : bandLogMagnitudes)
        curve.assign(kMaxBins, 0.0f);
    for (auto& chain : chainMagnitudes)
        chain.assign(kMaxBins, 1.0);
}

void LinearPhaseMagnitudes::Invalidate() noexcept
{
    for (auto& entry : bandMagnitudeCache)
        entry.valid = false;
    areChainsCurrent = false;
}

bool LinearPhaseMagnitudes::sumChains(int n) noexcept
{
    bool hasCross = false;
    for (int c = 0; c < 4; ++c) {
        const std::int32_t bit = 1 << c;
        const float* curves[kNumEqBands];
        int numCurves = 0;
        for (int b = 0; b < kNumEqBands; ++b) {
            const BandMagnitudeCacheEntry& entry = bandMagnitudeCache[b];
            if (!entry.active || !(entry.chainBits & bit))
                continue;
            if (bit & (kChainMid | kChainSide))
                hasCross = true;
            curves[numCurves++] = bandLogMagnitudes[b].data();
        }
        double* chain = chainMagnitudes[c].data();
        if (numCurves == 0) {
            std::fill_n(chain, n, 1.0);
            continue;
        }
        // Block by block, so the sum stays in the first-level cache while every curve is added to it (in band
        // order) and its exponentials are taken.
        for (int start = 0; start < n; start += kSumBlock) {
            const int length = std::min(kSumBlock, n - start);
            double* sum = chain + start;
            const float* first = curves[0] + start;
            for (int i = 0; i < length; ++i)
                sum[i] = first[i];
            // Three curves to a pass, added in the same order, so the sum is read and written a third as often.
            int k = 1;
            for (; k + 3 <= numCurves; k += 3) {
                const float* x = curves[k] + start;
                const float* y = curves[k + 1] + start;
                const float* z = curves[k + 2] + start;
                for (int i = 0; i < length; ++i)
                    sum[i] = ((sum[i] + x[i]) + y[i]) + z[i];
            }
            for (; k < numCurves; ++k) {
                const float* curve = curves[k] + start;
                for (int i = 0; i < length; ++i)
                    sum[i] += curve[i];
            }
            expArray(sum, sum, length);
        }
    }
    return hasCross;
}

bool LinearPhaseMagnitudes::Update(const EqSettings& settings, double sampleRate, int numBins, bool force,
                                   double* const kernelMagnitudes[kNumKernels], bool& hasCross) noexcept
{
    if (!(sampleRate > 0.0))
        sampleRate = 48000.0;
    const int n = std::clamp(numBins, 1, kMaxBins);
    if (n != cachedBins || sampleRate != cachedRate) {
        Invalidate();
        cachedBins = n;
        cachedRate = sampleRate;
    }

    bool taken = false;
    for (int b = 0; b < kNumEqBands; ++b) {
        const EqBandSettings band = clampBandSettings(settings.bands[b]);
        const BandShape shape = effectiveBandShape(band, settings.scale, 0.0);
        const bool active = isAudibleBand(band, shape);
        const std::int32_t bits = chainBits(band.channel);

        BandMagnitudeCacheEntry& entry = bandMagnitudeCache[b];
        const bool sameShape = entry.type == shape.type && entry.freq == shape.freq && entry.gain == shape.gain &&
                               entry.q == shape.q && entry.slope == shape.slope;
        if (entry.valid && entry.active == active && entry.chainBits == bits && (!active || sameShape))
            continue;

        if (!force && taken)
            return false;  // one band per call; the rest waits for later calls
        entry = {true, active, shape.type, shape.freq, shape.gain, shape.q, shape.slope, bits};
        ++generation;
        areChainsCurrent = false;
        if (active)
            bandLogMagnitude(shape, sampleRate, n, bandLogMagnitudes[b].data());
        taken = true;
    }

    if (!areChainsCurrent) {
        cachedHasCross = sumChains(n);
        areChainsCurrent = true;
    }
    hasCross = cachedHasCross;

    const double* lc = chainMagnitudes[0].data();
    const double* rc = chainMagnitudes[1].data();
    const double* mc = chainMagnitudes[2].data();
    const double* sc = chainMagnitudes[3].data();
    if (!hasCross) {
        std::copy_n(lc, n, kernelMagnitudes[0]);
        std::fill_n(kernelMagnitudes[1], n, 0.0);
        std::fill_n(kernelMagnitudes[2], n, 0.0);
        std::copy_n(rc, n, kernelMagnitudes[3]);
        return true;
    }
    for (int i = 0; i < n; ++i) {
        const double d = 0.5 * (mc[i] + sc[i]);
        const double x = 0.5 * (mc[i] - sc[i]);
        kernelMagnitudes[0][i] = d * lc[i];
        kernelMagnitudes[1][i] = x * rc[i];
        kernelMagnitudes[2][i] = x * lc[i];
        kernelMagnitudes[3][i] = d * rc[i];
    }
    return true;
}

}  // namespace nuvel
