#include "dsp/FirKernels.h"

#include <algorithm>
#include <cstring>

#include "dsp/CpuFeatures.h"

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

// kWidth x 4 consecutive outputs, one accumulator each, taps in order. With 8 accumulators the four-cycle
// latency of a fused multiply-add hides behind the loads, which are the bound (9 per 8 multiply-adds).
template <int kWidth>
NUVEL_TARGET_AVX2 inline void directGroup(const double* taps, int numTaps, const double* x, double* y) noexcept
{
    __m256d acc[kWidth];
    for (int v = 0; v < kWidth; ++v)
        acc[v] = _mm256_setzero_pd();
    for (int j = 0; j < numTaps; ++j) {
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
        directGroup<8>(taps, numTaps, input + i, output + i);
    for (; i + 16 <= n; i += 16)
        directGroup<4>(taps, numTaps, input + i, output + i);
    for (; i + 4 <= n; i += 4)
        directGroup<1>(taps, numTaps, input + i, output + i);
    if (i < n) {
        // The last one to three outputs: the same lane arithmetic, with the loads and the store masked.
        const __m256i mask = laneMask(n - i);
        const double* x = input + i;
        __m256d acc = _mm256_setzero_pd();
        for (int j = 0; j < numTaps; ++j)
            acc = _mm256_fmadd_pd(_mm256_broadcast_sd(taps + j), _mm256_maskload_pd(x - j, mask), acc);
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
