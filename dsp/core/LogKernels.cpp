#include "dsp/core/LogKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "dsp/core/Avx2ArrayLoop.h"
#include "dsp/core/CpuFeatures.h"

namespace nuvel {

void log10ArrayPlain(const double* in, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::log10(in[i]);
}

void log10ArrayAffinePlain(const double* in, double* out, int n, double offset, double scale) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::log10(in[i] + offset) * scale;
}

#if NUVEL_HAS_AVX2_KERNELS

namespace {

// log10 x for positive normal x: x = 2^e m with m in [sqrt(1/2), sqrt(2)), so log10 x = e log10 2 + log10 m. With
// f = (m - 1) / (m + 1), |f| <= 0.1716, ln m = 2 atanh f = 2 (f + f^3/3 + f^5/5 + ...); the series to f^21 leaves
// a truncation below 3e-17 of the result. m - 1 is exact (Sterbenz), so the error is the division's, the
// constant's and the last additions' roundings. The high part of log10 2 has 32 significant bits, so e times it
// is exact for every exponent.
NUVEL_TARGET_AVX2 inline __m256d log10Normal(__m256d x) noexcept
{
    constexpr double kLog10Of2Hi = 0x1.34413509p-2;
    constexpr double kLog10Of2Lo =
        static_cast<double>(std::numbers::ln2_v<long double> / std::numbers::ln10_v<long double> - kLog10Of2Hi);
    // 2 / ln 10: d(log10 m) = (2 / ln 10) d(atanh f).
    constexpr double kTwoLog10E = static_cast<double>(2.0L / std::numbers::ln10_v<long double>);
    constexpr long long kMantissaMask = 0x000FFFFFFFFFFFFFLL;
    constexpr long long kExponentOfOne = 0x3FF0000000000000LL;

    const __m256i bits = _mm256_castpd_si256(x);
    // The biased exponent as a double: its 11 bits placed in the mantissa of 2^52, then 2^52 taken away.
    const __m256i biased = _mm256_srli_epi64(bits, 52);
    __m256d e = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(biased, _mm256_set1_epi64x(0x4330000000000000LL))),
                              _mm256_set1_pd(0x1p52));
    e = _mm256_sub_pd(e, _mm256_set1_pd(1023.0));
    __m256d m = _mm256_castsi256_pd(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(kMantissaMask)), _mm256_set1_epi64x(kExponentOfOne)));
    const __m256d isHigh = _mm256_cmp_pd(m, _mm256_set1_pd(std::numbers::sqrt2), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), isHigh);
    e = _mm256_add_pd(e, _mm256_and_pd(isHigh, _mm256_set1_pd(1.0)));

    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d f = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d s = _mm256_mul_pd(f, f);
    // (2 / ln 10) / (2j + 1) for j = 10 down to 1, by Horner's rule in s.
    __m256d p = _mm256_set1_pd(kTwoLog10E / 21.0);
    for (int j = 9; j >= 1; --j)
        p = _mm256_fmadd_pd(p, s, _mm256_set1_pd(kTwoLog10E / (2 * j + 1)));
    const __m256d series = _mm256_fmadd_pd(_mm256_mul_pd(f, s), p, _mm256_mul_pd(e, _mm256_set1_pd(kLog10Of2Lo)));
    const __m256d logM = _mm256_fmadd_pd(f, _mm256_set1_pd(kTwoLog10E), series);
    return _mm256_fmadd_pd(e, _mm256_set1_pd(kLog10Of2Hi), logM);
}

double scalarLog10(double x) noexcept { return std::log10(x); }

}  // namespace

NUVEL_TARGET_AVX2 void log10ArrayAvx2(const double* in, double* out, int n) noexcept
{
    avx2ArrayLoop<log10Normal, scalarLog10>(in, out, n, DBL_MIN, DBL_MAX);
}

NUVEL_TARGET_AVX2 void log10ArrayAffineAvx2(const double* in, double* out, int n, double offset, double scale) noexcept
{
    avx2ArrayLoop<log10Normal, scalarLog10>(in, out, n, DBL_MIN, DBL_MAX, Avx2AffineValues{1.0, offset, scale});
}

NUVEL_TARGET_AVX2 void log10ArrayAffinePointwiseAvx2(const double* in, double* out, int n, double offset,
                                                     double scale) noexcept
{
    avx2ArrayLoopPointwise<log10Normal, scalarLog10>(in, out, n, DBL_MIN, DBL_MAX,
                                                     Avx2AffineValues{1.0, offset, scale});
}

#else

void log10ArrayAvx2(const double* in, double* out, int n) noexcept { log10ArrayPlain(in, out, n); }

void log10ArrayAffineAvx2(const double* in, double* out, int n, double offset, double scale) noexcept
{
    log10ArrayAffinePlain(in, out, n, offset, scale);
}

void log10ArrayAffinePointwiseAvx2(const double* in, double* out, int n, double offset, double scale) noexcept
{
    log10ArrayAffinePlain(in, out, n, offset, scale);
}

#endif

void log10Array(const double* in, double* out, int n) noexcept
{
    if (hasAvx2Fma())
        log10ArrayAvx2(in, out, n);
    else
        log10ArrayPlain(in, out, n);
}

void log10ArrayAffine(const double* in, double* out, int n, double offset, double scale) noexcept
{
    if (hasAvx2Fma())
        log10ArrayAffineAvx2(in, out, n, offset, scale);
    else
        log10ArrayAffinePlain(in, out, n, offset, scale);
}

void log10ArrayAffinePointwise(const double* in, double* out, int n, double offset, double scale) noexcept
{
    if (hasAvx2Fma())
        log10ArrayAffinePointwiseAvx2(in, out, n, offset, scale);
    else
        log10ArrayAffinePlain(in, out, n, offset, scale);
}

void levelDbArrayPointwise(const double* in, double* out, int n, double scale, double silentAt,
                           double silentDb) noexcept
{
    // In pieces, so that the silent marks of an in-place call fit on the stack; pointwise, so the pieces change
    // nothing.
    constexpr int kPiece = 64;
    for (int from = 0; from < n; from += kPiece) {
        const int count = std::min(kPiece, n - from);
        bool silent[kPiece];
        for (int i = 0; i < count; ++i)
            silent[i] = !(in[from + i] > silentAt);
        log10ArrayAffinePointwise(in + from, out + from, count, 0.0, scale);
        for (int i = 0; i < count; ++i)
            if (silent[i])
                out[from + i] = silentDb;
    }
}

}  // namespace nuvel
