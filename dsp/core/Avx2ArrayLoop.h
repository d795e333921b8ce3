#pragma once

// avx2ArrayLoop: the walk the array kernels' AVX2 forms share (ExpKernels, LogKernels). Groups of four whose every
// lane lies in [least, largest] go through the vector form; any other group, and the tail, through the scalar
// reference, so their results are the plain form's exactly (the comparisons are ordered: a NaN takes the scalar
// form). The values may be mapped on the way in and out (Avx2AffineValues), which saves the passes of their own.
// `out` may equal `in`. No state, no allocation; call only where hasAvx2Fma().

#include "dsp/core/CpuFeatures.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>

namespace nuvel {

// The values as they are.
struct Avx2SameValues {
    NUVEL_TARGET_AVX2 __m256d In(__m256d x) const noexcept { return x; }
    NUVEL_TARGET_AVX2 __m256d Out(__m256d y) const noexcept { return y; }
    double In(double x) const noexcept { return x; }
    double Out(double y) const noexcept { return y; }
};

// The input taken as x inScale + offset and the result times outScale, each rounded on its own, as separate passes
// over the arrays would give them (x 1 + 0 differs from x only for x = -0, where the kernels here give what they
// give for +0).
struct Avx2AffineValues {
    double inScale = 1.0, offset = 0.0, outScale = 1.0;
    NUVEL_TARGET_AVX2 __m256d In(__m256d x) const noexcept
    {
        return _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(inScale)), _mm256_set1_pd(offset));
    }
    NUVEL_TARGET_AVX2 __m256d Out(__m256d y) const noexcept { return _mm256_mul_pd(y, _mm256_set1_pd(outScale)); }
    double In(double x) const noexcept { return x * inScale + offset; }
    double Out(double y) const noexcept { return y * outScale; }
};

template <__m256d (*Vector)(__m256d), double (*Scalar)(double), class Values = Avx2SameValues>
NUVEL_TARGET_AVX2 void avx2ArrayLoop(const double* in, double* out, int n, double least, double largest,
                                     const Values& values = Values{}) noexcept
{
    const __m256d lo = _mm256_set1_pd(least), hi = _mm256_set1_pd(largest);
    const auto inside = [lo, hi](__m256d x) NUVEL_TARGET_AVX2 {
        return _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, hi, _CMP_LE_OQ)));
    };
    const auto scalar = [&values](double x) { return values.Out(Scalar(values.In(x))); };
    const auto group = [&](int i, __m256d x, int isInside) NUVEL_TARGET_AVX2 {
        if (isInside == 0xF) {
            _mm256_storeu_pd(out + i, values.Out(Vector(x)));
        } else {
            for (int k = i; k < i + 4; ++k)
                out[k] = scalar(in[k]);
        }
    };
    int i = 0;
    // Two groups per step when both are inside: their long dependent chains then run side by side.
    for (; i + 8 <= n; i += 8) {
        const __m256d x = values.In(_mm256_loadu_pd(in + i)), y = values.In(_mm256_loadu_pd(in + i + 4));
        const int isInsideX = inside(x), isInsideY = inside(y);
        if ((isInsideX & isInsideY) == 0xF) {
            const __m256d vx = values.Out(Vector(x)), vy = values.Out(Vector(y));
            _mm256_storeu_pd(out + i, vx);
            _mm256_storeu_pd(out + i + 4, vy);
        } else {
            group(i, x, isInsideX);
            group(i + 4, y, isInsideY);
        }
    }
    for (; i + 4 <= n; i += 4) {
        const __m256d x = values.In(_mm256_loadu_pd(in + i));
        group(i, x, inside(x));
    }
    for (; i < n; ++i)
        out[i] = scalar(in[i]);
}

// As avx2ArrayLoop, but each result depends on its own value alone, never on its neighbours or its place in the
// array: a lane outside [least, largest] takes the scalar reference on its own and the tail runs as a padded
// group. For state that a host's block size must not change (a run of levels one block long gives what the same
// samples give inside a longer one).
template <__m256d (*Vector)(__m256d), double (*Scalar)(double), class Values = Avx2SameValues>
NUVEL_TARGET_AVX2 void avx2ArrayLoopPointwise(const double* in, double* out, int n, double least, double largest,
                                              const Values& values = Values{}) noexcept
{
    const __m256d lo = _mm256_set1_pd(least), hi = _mm256_set1_pd(largest);
    // Any value inside the range stands in for the lanes the vector form must not see.
    const __m256d stand = _mm256_set1_pd(least > 1.0 ? least : (largest < 1.0 ? largest : 1.0));
    const auto insideMask = [lo, hi](__m256d x) NUVEL_TARGET_AVX2 {
        return _mm256_and_pd(_mm256_cmp_pd(x, lo, _CMP_GE_OQ), _mm256_cmp_pd(x, hi, _CMP_LE_OQ));
    };
    const auto group = [&](const double* from, double* to, int count) NUVEL_TARGET_AVX2 {
        double buffer[4] = {};
        for (int k = 0; k < count; ++k)
            buffer[k] = from[k];
        const __m256d x = values.In(_mm256_loadu_pd(buffer));
        __m256d valid = insideMask(x);
        if (count < 4)
            valid = _mm256_and_pd(valid, _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(count),
                                                                                  _mm256_setr_epi64x(0, 1, 2, 3))));
        const int isInside = _mm256_movemask_pd(valid);
        _mm256_storeu_pd(buffer, values.Out(Vector(_mm256_blendv_pd(stand, x, valid))));
        for (int k = 0; k < count; ++k)
            to[k] = (isInside >> k) & 1 ? buffer[k] : values.Out(Scalar(values.In(from[k])));
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d x = values.In(_mm256_loadu_pd(in + i)), y = values.In(_mm256_loadu_pd(in + i + 4));
        if (_mm256_movemask_pd(_mm256_and_pd(insideMask(x), insideMask(y))) == 0xF) {
            const __m256d vx = values.Out(Vector(x)), vy = values.Out(Vector(y));
            _mm256_storeu_pd(out + i, vx);
            _mm256_storeu_pd(out + i + 4, vy);
        } else {
            group(in + i, out + i, 4);
            group(in + i + 4, out + i + 4, 4);
        }
    }
    for (; i < n; i += 4)
        group(in + i, out + i, n - i < 4 ? n - i : 4);
}

}  // namespace nuvel

#endif
