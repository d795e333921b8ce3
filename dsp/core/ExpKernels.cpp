#include "dsp/core/ExpKernels.h"

#include <cmath>
#include <numbers>

#include "dsp/core/Avx2ArrayLoop.h"
#include "dsp/core/CpuFeatures.h"

namespace nuvel {

void expArrayPlain(const double* in, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::exp(in[i]);
}

void expArrayScaledPlain(const double* in, double* out, int n, double scale) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::exp(in[i] * scale);
}

#if NUVEL_HAS_AVX2_KERNELS

namespace {

// Inside this range e^x is a normal double for every lane, so the scaling by 2^k below needs no care.
constexpr double kLeastNormalInput = -708.0;
constexpr double kLargestNormalInput = 708.0;

// e^x for |x| <= 708: x = k ln 2 + r with k = round(x / ln 2) and |r| <= ln 2 / 2, r found exactly enough in
// two fused steps (the high part of ln 2 has 33 significant bits, so k times it is exact); e^r by its Taylor
// series to r^13 / 13!, whose truncation stays below 2e-17; 2^k added into the exponent field.
NUVEL_TARGET_AVX2 inline __m256d expNormal(__m256d x) noexcept
{
    constexpr double kLn2Hi = 0x1.62e42feep-1;
    constexpr double kLn2Lo = static_cast<double>(std::numbers::ln2_v<long double> - kLn2Hi);
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(std::numbers::log2e)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kLn2Hi), x);
    r = _mm256_fnmadd_pd(k, _mm256_set1_pd(kLn2Lo), r);

    // Coefficients 1 / j!, j = 13 down to 2, by Horner's rule; the last two steps add r and 1.
    constexpr double kInverseFactorials[] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0,
                                             1.0 / 3628800.0,    1.0 / 362880.0,    1.0 / 40320.0,
                                             1.0 / 5040.0,       1.0 / 720.0,       1.0 / 120.0,
                                             1.0 / 24.0,         1.0 / 6.0,         0.5};
    __m256d p = _mm256_set1_pd(kInverseFactorials[0]);
    for (int j = 1; j < 12; ++j)
        p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(kInverseFactorials[j]));
    p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0));
    p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(1.0));

    // k + 1.5 * 2^52 holds k in its low mantissa bits (two's complement); shifted up it is k in the exponent.
    const __m256i kBits = _mm256_castpd_si256(_mm256_add_pd(k, _mm256_set1_pd(0x1.8p52)));
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p), _mm256_slli_epi64(kBits, 52)));
}

double scalarExp(double x) noexcept { return std::exp(x); }

}  // namespace

NUVEL_TARGET_AVX2 void expArrayAvx2(const double* in, double* out, int n) noexcept
{
    avx2ArrayLoop<expNormal, scalarExp>(in, out, n, kLeastNormalInput, kLargestNormalInput);
}

NUVEL_TARGET_AVX2 void expArrayScaledAvx2(const double* in, double* out, int n, double scale) noexcept
{
    avx2ArrayLoop<expNormal, scalarExp>(in, out, n, kLeastNormalInput, kLargestNormalInput,
                                        Avx2AffineValues{scale, 0.0, 1.0});
}

NUVEL_TARGET_AVX2 void expArrayScaledPointwiseAvx2(const double* in, double* out, int n, double scale) noexcept
{
    avx2ArrayLoopPointwise<expNormal, scalarExp>(in, out, n, kLeastNormalInput, kLargestNormalInput,
                                                 Avx2AffineValues{scale, 0.0, 1.0});
}

#else

void expArrayAvx2(const double* in, double* out, int n) noexcept { expArrayPlain(in, out, n); }

void expArrayScaledAvx2(const double* in, double* out, int n, double scale) noexcept
{
    expArrayScaledPlain(in, out, n, scale);
}

void expArrayScaledPointwiseAvx2(const double* in, double* out, int n, double scale) noexcept
{
    expArrayScaledPlain(in, out, n, scale);
}

#endif

void expArray(const double* in, double* out, int n) noexcept
{
    if (hasAvx2Fma())
        expArrayAvx2(in, out, n);
    else
        expArrayPlain(in, out, n);
}

void expArrayScaled(const double* in, double* out, int n, double scale) noexcept
{
    if (hasAvx2Fma())
        expArrayScaledAvx2(in, out, n, scale);
    else
        expArrayScaledPlain(in, out, n, scale);
}

void expArrayScaledPointwise(const double* in, double* out, int n, double scale) noexcept
{
    if (hasAvx2Fma())
        expArrayScaledPointwiseAvx2(in, out, n, scale);
    else
        expArrayScaledPlain(in, out, n, scale);
}

}  // namespace nuvel
