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
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(in + i);
        const __m256d isInside = _mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, hi, _CMP_LE_OQ));
        if (_mm256_movemask_pd(isInside) == 0xF) {
            _mm256_storeu_pd(out + i, Vector(x));
        } else {
            for (int k = i; k < i + 4; ++k)
                out[k] = Scalar(in[k]);
        }
    }
    for (; i < n; ++i)
        out[i] = Scalar(in[i]);
}

}  // namespace nuvel

#endif
