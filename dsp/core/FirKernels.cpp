#include "dsp/core/FirKernels.h"

#include <algorithm>
#include <cstring>

#include "dsp/core/CpuFeatures.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace nuvel {

namespace {
// Outputs per pass of the plain loop: each tap is loaded once per chunk.
constexpr int kPlainChunk = 16;
}  // namespace

void firDirectPlain(const double* taps, int numTaps, const double* input, double* output, int n) noexcept
{
    int i = 0;
    for (; i + kPlainChunk <= n; i += kPlainChunk) {
        double acc[kPlainChunk] = {};
        const double* x = input + i;
        for (int j = 0; j < numTaps; ++j) {
            const double tap = taps[j];
            const double* xj = x - j;
            for (int s = 0; s < kPlainChunk; ++s)
                acc[s] += tap * xj[s];
        }
        for (int s = 0; s < kPlainChunk; ++s)
            output[i + s] = acc[s];
    }
    for (; i < n; ++i) {
        const double* x = input + i;
        double acc = 0.0;
        for (int j = 0; j < numTaps; ++j)
            acc += taps[j] * x[-j];
        output[i] = acc;
    }
}

void firGlidePlain(double* taps, const double* increment, const double* target, int numTaps, int lastStep,
                   const double* input, double* output, int n) noexcept
{
    for (int s = 0; s < n; ++s) {
        if (s == lastStep) {
            std::memcpy(taps, target, sizeof(double) * static_cast<size_t>(numTaps));
        } else {
            for (int j = 0; j < numTaps; ++j)
                taps[j] += increment[j];
        }
        const double* x = input + s;
        double acc = 0.0;
        for (int j = 0; j < numTaps; ++j)
            acc += taps[j] * x[-j];
        output[s] = acc;
    }
}

#if NUVEL_HAS_AVX2_KERNELS

namespace {

// Lanes below `count` (0..4) set.
NUVEL_TARGET_AVX2 inline __m256i laneMask(int count) noexcept
{
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3));
}

// The order in which every AVX2 direct output sums its taps, whatever group computes it, so that an output
// does not depend on how a block is cut: in each full run of 16 taps j .. j + 15 the taps p, p + 4, p + 8,
// p + 12 for p = 0 .. 3, then the taps after the last full run in order.
template <typename Visit>
NUVEL_TARGET_AVX2 inline void visitTapsInSumOrder(int numTaps, Visit&& visit) noexcept
{
    int j = 0;
    for (; j + 16 <= numTaps; j += 16)
        for (int p = 0; p < 4; ++p)
            for (int q = 0; q < 4; ++q)
                visit(j + p + 4 * q);
    for (; j < numTaps; ++j)
        visit(j);
}

// Four consecutive outputs, one tap at a time in the summing order.
NUVEL_TARGET_AVX2 inline void directQuad(const double* taps, int numTaps, const double* x, double* y) noexcept
{
    __m256d acc = _mm256_setzero_pd();
    visitTapsInSumOrder(numTaps, [&](int j) NUVEL_TARGET_AVX2 {
        acc = _mm256_fmadd_pd(_mm256_broadcast_sd(taps + j), _mm256_loadu_pd(x - j), acc);
    });
    _mm256_storeu_pd(y, acc);
}

// kWidth x 4 consecutive outputs, one accumulator each, in the summing order, with each input vector loaded
// once for the four taps 4 apart that meet it: taps j and j + 4 read the same input one output vector apart.
// Per run of 16 taps, 4 (kWidth + 3) loads and 4 broadcasts serve 16 kWidth multiply-adds, where one load per
// multiply-add took 16 (kWidth + 1), a third of them across a cache line; the multiply-adds are the bound now.
template <int kWidth>
NUVEL_TARGET_AVX2 inline void directGroupShared(const double* taps, int numTaps, const double* x, double* y) noexcept
{
    constexpr int kSpread = 4;
    __m256d acc[kWidth];
    for (int v = 0; v < kWidth; ++v)
        acc[v] = _mm256_setzero_pd();
    int j = 0;
    for (; j + 4 * kSpread <= numTaps; j += 4 * kSpread) {
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) {
            const int first = j + p;
            __m256d tap[kSpread];
#pragma GCC unroll 4
            for (int q = 0; q < kSpread; ++q)
                tap[q] = _mm256_broadcast_sd(taps + first + 4 * q);
            // Input vector m starts 4 m samples after x - first; output vector v takes it with tap q = v - m.
            const double* xj = x - first;
#pragma GCC unroll 16
            for (int m = kWidth - 1; m > -kSpread; --m) {
                const __m256d in = _mm256_loadu_pd(xj + 4 * m);
#pragma GCC unroll 4
                for (int q = 0; q < kSpread; ++q) {
                    const int v = m + q;
                    if (v >= 0 && v < kWidth)
                        acc[v] = _mm256_fmadd_pd(tap[q], in, acc[v]);
                }
            }
        }
    }
    for (; j < numTaps; ++j) {
        const __m256d tap = _mm256_broadcast_sd(taps + j);
        const double* xj = x - j;
        for (int v = 0; v < kWidth; ++v)
            acc[v] = _mm256_fmadd_pd(tap, _mm256_loadu_pd(xj + 4 * v), acc[v]);
    }
    for (int v = 0; v < kWidth; ++v)
        _mm256_storeu_pd(y + 4 * v, acc[v]);
}

// kSteps outputs of a glide. The taps are taken four at a time through all kSteps steps, so each block of
// taps, increments and targets is loaded once per call; lane l of a step's accumulator sums the taps j = l
// mod 4, and input[s - j - 3 .. s - j] is loaded and reversed to meet them.
template <int kSteps>
NUVEL_TARGET_AVX2 void glideSteps(double* taps, const double* increment, const double* target, int numTaps,
                                  int lastStep, const double* input, double* output) noexcept
{
    __m256d acc[kSteps];
    for (int s = 0; s < kSteps; ++s)
        acc[s] = _mm256_setzero_pd();
    for (int j = 0; j < numTaps; j += 4) {
        const int left = std::min(4, numTaps - j);
        // Lanes past the last tap: taps, increments and the input behind the oldest sample are not read.
        const __m256i tapMask = laneMask(left);
        const __m256i inputMask = _mm256_permute4x64_epi64(tapMask, 0x1B);
        __m256d k = _mm256_maskload_pd(taps + j, tapMask);
        const __m256d d = _mm256_maskload_pd(increment + j, tapMask);
        for (int s = 0; s < kSteps; ++s) {
            k = s == lastStep ? _mm256_maskload_pd(target + j, tapMask) : _mm256_add_pd(k, d);
            const __m256d past = _mm256_maskload_pd(input + s - j - 3, inputMask);
            acc[s] = _mm256_fmadd_pd(k, _mm256_permute4x64_pd(past, 0x1B), acc[s]);
        }
        _mm256_maskstore_pd(taps + j, tapMask, k);
    }
    for (int s = 0; s < kSteps; ++s) {
        const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(acc[s]), _mm256_extractf128_pd(acc[s], 1));
        output[s] = _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
    }
}

using GlideStepsFn = void (*)(double*, const double*, const double*, int, int, const double*, double*) noexcept;
constexpr int kGlideSteps = 8;
constexpr GlideStepsFn kGlideStepFns[kGlideSteps + 1] = {nullptr,        glideSteps<1>, glideSteps<2>,
                                                         glideSteps<3>,  glideSteps<4>, glideSteps<5>,
                                                         glideSteps<6>,  glideSteps<7>, glideSteps<8>};

}  // namespace

NUVEL_TARGET_AVX2 void firDirectAvx2(const double* taps, int numTaps, const double* input, double* output,
                                     int n) noexcept
{
    int i = 0;
    for (; i + 32 <= n; i += 32)
        directGroupShared<8>(taps, numTaps, input + i, output + i);
    for (; i + 16 <= n; i += 16)
        directGroupShared<4>(taps, numTaps, input + i, output + i);
    for (; i + 4 <= n; i += 4)
        directQuad(taps, numTaps, input + i, output + i);
    if (i < n) {
        // The last one to three outputs: the same lane arithmetic, with the loads and the store masked.
        const __m256i mask = laneMask(n - i);
        const double* x = input + i;
        __m256d acc = _mm256_setzero_pd();
        visitTapsInSumOrder(numTaps, [&](int j) NUVEL_TARGET_AVX2 {
            acc = _mm256_fmadd_pd(_mm256_broadcast_sd(taps + j), _mm256_maskload_pd(x - j, mask), acc);
        });
        _mm256_maskstore_pd(output + i, mask, acc);
    }
}

NUVEL_TARGET_AVX2 void firGlideAvx2(double* taps, const double* increment, const double* target, int numTaps,
                                    int lastStep, const double* input, double* output, int n) noexcept
{
    for (int s = 0; s < n; s += kGlideSteps) {
        const int steps = std::min(kGlideSteps, n - s);
        kGlideStepFns[steps](taps, increment, target, numTaps, lastStep - s, input + s, output + s);
    }
}

#else

void firDirectAvx2(const double* taps, int numTaps, const double* input, double* output, int n) noexcept
{
    firDirectPlain(taps, numTaps, input, output, n);
}

void firGlideAvx2(double* taps, const double* increment, const double* target, int numTaps, int lastStep,
                  const double* input, double* output, int n) noexcept
{
    firGlidePlain(taps, increment, target, numTaps, lastStep, input, output, n);
}

#endif

void firDirect(const double* taps, int numTaps, const double* input, double* output, int n) noexcept
{
    if (hasAvx2Fma())
        firDirectAvx2(taps, numTaps, input, output, n);
    else
        firDirectPlain(taps, numTaps, input, output, n);
}

void firGlide(double* taps, const double* increment, const double* target, int numTaps, int lastStep,
              const double* input, double* output, int n) noexcept
{
    if (hasAvx2Fma())
        firGlideAvx2(taps, increment, target, numTaps, lastStep, input, output, n);
    else
        firGlidePlain(taps, increment, target, numTaps, lastStep, input, output, n);
}

}  // namespace nuvel
