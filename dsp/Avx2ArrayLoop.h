#pragma once

// avx2ArrayLoop: the walk the array kernels' AVX2 forms share (ExpKernels, LogKernels). Groups of four whose every
// lane lies in [least, largest] go through the vector form; any other group, and the tail, through the scalar
// reference, so their results are the plain form's exactly (the comparisons are ordered: a NaN takes the scalar
// form). `out` may equal `in`. No state, no allocation; call only where hasAvx2Fma().

#include "dsp/CpuFeatures.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>

namespace nuvel {

template <__m256d (*Vector)(__m256d), double (*Scalar)(double)>
NUVEL_TARGET_AVX2 void avx2ArrayLoop(const double* in, double* out, int n, double least, double largest) noexcept
{
    const __m256d lo = _mm256_set1_pd(least), hi = _mm256_set1_pd(largest);
    const auto inside = [lo, hi](__m256d x) NUVEL_TARGET_AVX2 {
        return _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, hi, _CMP_LE_OQ)));
    };
    const auto group = [&](int i, __m256d x, int isInside) NUVEL_TARGET_AVX2 {
        if (isInside == 0xF) {
            _mm256_storeu_pd(out + i, Vector(x));
        } else {
            for (int k = i; k < i + 4; ++k)
                out[k] = Scalar(in[k]);
        }
    };
    int i = 0;
    // Two groups per step when both are inside: their long dependent chains then run side by side.
    for (; i + 8 <= n; i += 8) {
        const __m256d x = _mm256_loadu_pd(in + i), y = _mm256_loadu_pd(in + i + 4);
        const int isInsideX = inside(x), isInsideY = inside(y);
        if ((isInsideX & isInsideY) == 0xF) {
            const __m256d vx = Vector(x), vy = Vector(y);
            _mm256_storeu_pd(out + i, vx);
            _mm256_storeu_pd(out + i + 4, vy);
        } else {
            group(i, x, isInsideX);
            group(i + 4, y, isInsideY);
        }
    }
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(in + i);
        group(i, x, inside(x));
    }
    for (; i < n; ++i)
        out[i] = Scalar(in[i]);
}

}  // namespace nuvel

#endif
