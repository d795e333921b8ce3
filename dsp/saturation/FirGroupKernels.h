#pragma once
// Inner products for a group of eight consecutive outputs of one FIR: sums[L] = dotProduct<S>(taps, r + L) for
// L < 8, each output in dotProduct's own four partial sums and order, so a group equals eight calls of
// dotProduct bit for bit while its eight chains run side by side. AVX without fused multiply-add (the plain
// form's rounding): call only where hasAvx() (dsp/core/CpuFeatures.h) and from code compiled for AVX or more.

#include "dsp/core/CpuFeatures.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>

namespace nuvel {

NUVEL_TARGET_AVX inline __m256d mulAdd4(__m256d acc, __m256d tap, const double* x) noexcept
{
    return _mm256_add_pd(acc, _mm256_mul_pd(tap, _mm256_loadu_pd(x)));
}

template <int S>
NUVEL_TARGET_AVX inline void dotProductGroup8Avx(const double* taps, const double* r, double* sums) noexcept
{
    constexpr int kWhole = S - S % 4;
    __m256d a[4], b[4];
    for (int lane = 0; lane < 4; ++lane) a[lane] = b[lane] = _mm256_setzero_pd();
    for (int k = 0; k < kWhole; k += 4)
        for (int lane = 0; lane < 4; ++lane) {
            const __m256d t = _mm256_broadcast_sd(taps + k + lane);
            a[lane] = mulAdd4(a[lane], t, r + k + lane);
            b[lane] = mulAdd4(b[lane], t, r + k + lane + 4);
        }
    for (int lane = 0; lane < S % 4; ++lane) {
        const __m256d t = _mm256_broadcast_sd(taps + kWhole + lane);
        a[lane] = mulAdd4(a[lane], t, r + kWhole + lane);
        b[lane] = mulAdd4(b[lane], t, r + kWhole + lane + 4);
    }
    _mm256_storeu_pd(sums, _mm256_add_pd(_mm256_add_pd(a[0], a[1]), _mm256_add_pd(a[2], a[3])));
    _mm256_storeu_pd(sums + 4, _mm256_add_pd(_mm256_add_pd(b[0], b[1]), _mm256_add_pd(b[2], b[3])));
}

}  // namespace nuvel

#endif
