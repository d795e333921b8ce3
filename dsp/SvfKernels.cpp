#include "dsp/SvfKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/CpuFeatures.h"
#include "dsp/Svf.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define NUVEL_HAS_SSE2_KERNELS 1
#else
#define NUVEL_HAS_SSE2_KERNELS 0
#endif

namespace nuvel {

void svfPairSeriesPlain(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    double* const buffers[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        double* buffer = buffers[ch];
        for (int i = 0; i < n; ++i) {
            double x = buffer[i];
            for (int s = 0; s < numSections; ++s) {
                SvfPairSection& c = sections[s];
                if (c.startsBand) x = std::fabs(x) <= DBL_MAX ? x : 0.0;
                const SvfOutputs y = svfStep(c.a1[0], c.a2[0], c.a3[0], c.k[0], x, c.ic1[ch], c.ic2[ch]);
                x = c.m0[0] * y.hp + c.m1[0] * y.bp + c.m2[0] * y.lp;
            }
            buffer[i] = x;
        }
    }
}

#if NUVEL_HAS_SSE2_KERNELS

namespace {

// One sample of both channels (lane 0 left, lane 1 right) through one section, in the plain form's order of
// operations (a + b and b + a round alike).
inline __m128d pairStep(SvfPairSection& c, __m128d x) noexcept
{
    if (c.startsBand) {
        const __m128d magnitude = _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
        x = _mm_and_pd(x, _mm_cmple_pd(magnitude, _mm_set1_pd(DBL_MAX)));
    }
    const __m128d ic1 = _mm_load_pd(c.ic1);
    const __m128d ic2 = _mm_load_pd(c.ic2);
    const __m128d a2 = _mm_load_pd(c.a2);
    const __m128d v3 = _mm_sub_pd(x, ic2);
    const __m128d bp = _mm_add_pd(_mm_mul_pd(a2, v3), _mm_mul_pd(_mm_load_pd(c.a1), ic1));
    const __m128d lp = _mm_add_pd(_mm_mul_pd(_mm_load_pd(c.a3), v3), _mm_add_pd(_mm_mul_pd(a2, ic1), ic2));
    _mm_store_pd(c.ic1, _mm_sub_pd(_mm_add_pd(bp, bp), ic1));
    _mm_store_pd(c.ic2, _mm_sub_pd(_mm_add_pd(lp, lp), ic2));
    const __m128d hp = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(_mm_load_pd(c.k), bp)), lp);
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_load_pd(c.m0), hp), _mm_mul_pd(_mm_load_pd(c.m1), bp)),
                      _mm_mul_pd(_mm_load_pd(c.m2), lp));
}

}  // namespace

void svfPairSeriesSse2(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    // Step t: section s takes sample t - s from section s - 1's output of the step before (its pipe). Going from
    // the last section down, each pipe is read before it is written again.
    const int last = numSections - 1;
    for (int t = 0; t < n + last; ++t) {
        const int lowest = std::max(0, t - n + 1);
        for (int s = std::min(last, t); s >= lowest; --s) {
            const __m128d x = s == 0 ? _mm_loadh_pd(_mm_load_sd(left + t), right + t) : _mm_load_pd(sections[s - 1].pipe);
            const __m128d y = pairStep(sections[s], x);
            if (s == last) {
                _mm_storel_pd(left + t - last, y);
                _mm_storeh_pd(right + t - last, y);
            } else {
                _mm_store_pd(sections[s].pipe, y);
            }
        }
    }
}

#else

void svfPairSeriesSse2(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    svfPairSeriesPlain(sections, numSections, left, right, n);
}

#endif

#if NUVEL_HAS_AVX2_KERNELS

namespace {

// Sections per pass of the AVX form: a longer series runs pass after pass over the buffers, each pass the next
// sections, which is the same series. Two pairs keep a pass's states and pipe in the 16 registers; longer passes
// spill them and ran slower.
constexpr int kAvxPassPairs = 2;
// Section s of a pass takes sample t - kSkew s at step t, so a section's input was made kSkew steps before: a step
// then waits on a section's own state (its recursion) and not on the whole of the section before it, which takes
// about twice as long.
constexpr int kSkew = 2;

NUVEL_TARGET_AVX inline __m256d lanesOf(const double* low, const double* high) noexcept
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(low)), _mm_load_pd(high), 1);
}

// kPairs neighbouring sections two to a register: lanes 0, 1 section 2j (left, right), lanes 2, 3 section 2j + 1.
// An odd last section leaves zero coefficients in the upper lanes, which then compute values that nothing reads.
// With the pair count fixed every index is a constant, so the states and the pipe stay in registers.
template <int kPairs>
struct AvxPass {
    __m256d a1[kPairs], a2[kPairs], a3[kPairs], k[kPairs];
    __m256d m0[kPairs], m1[kPairs], m2[kPairs];
    // All ones in lanes whose section does not start a band; the finite test is or-ed into it.
    __m256d keepAny[kPairs];
    __m256d ic1[kPairs], ic2[kPairs];
    // Each pair's output of the last kSkew steps, bank t % kSkew holding step t's.
    __m256d out[kSkew][kPairs];
    int numSections;

    NUVEL_TARGET_AVX void Load(const SvfPairSection* sections, int count) noexcept
    {
        static const double kZero[2] = {0.0, 0.0};
        numSections = count;
        for (int j = 0; j < kPairs; ++j) {
            const SvfPairSection& lo = sections[2 * j];
            const bool hasHigh = 2 * j + 1 < count;
            const SvfPairSection& hi = hasHigh ? sections[2 * j + 1] : lo;
            const auto pick = [&](const double* low, const double* high) NUVEL_TARGET_AVX {
                return lanesOf(low, hasHigh ? high : kZero);
            };
            a1[j] = pick(lo.a1, hi.a1);
            a2[j] = pick(lo.a2, hi.a2);
            a3[j] = pick(lo.a3, hi.a3);
            k[j] = pick(lo.k, hi.k);
            m0[j] = pick(lo.m0, hi.m0);
            m1[j] = pick(lo.m1, hi.m1);
            m2[j] = pick(lo.m2, hi.m2);
            ic1[j] = pick(lo.ic1, hi.ic1);
            ic2[j] = pick(lo.ic2, hi.ic2);
            for (int b = 0; b < kSkew; ++b) out[b][j] = _mm256_setzero_pd();
            const bool startsLow = lo.startsBand, startsHigh = hasHigh && hi.startsBand;
            const __m256d ones = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            keepAny[j] = _mm256_blend_pd(startsLow ? _mm256_setzero_pd() : ones,
                                         startsHigh ? _mm256_setzero_pd() : ones, 0xC);
        }
    }

    NUVEL_TARGET_AVX void Store(SvfPairSection* sections) const noexcept
    {
        for (int s = 0; s < numSections; ++s) {
            const int j = s / 2;
            const bool isHigh = s % 2 != 0;
            _mm_store_pd(sections[s].ic1, isHigh ? _mm256_extractf128_pd(ic1[j], 1) : _mm256_castpd256_pd128(ic1[j]));
            _mm_store_pd(sections[s].ic2, isHigh ? _mm256_extractf128_pd(ic2[j], 1) : _mm256_castpd256_pd128(ic2[j]));
        }
    }

    // One step of pair j on input x, in the plain form's order of operations; the states are taken only in the
    // lanes of `commit` (all lanes when kIsMasked is false). The finite test runs on every pair (a lane that
    // starts no band keeps x as it is), so the unrolled steps carry no branch.
    template <bool kIsMasked>
    NUVEL_TARGET_AVX __attribute__((always_inline)) __m256d PairStep(int j, __m256d x, __m256d commit) noexcept
    {
        const __m256d magnitude = _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL)));
        x = _mm256_and_pd(x, _mm256_or_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ), keepAny[j]));
        const __m256d c1 = ic1[j], c2 = ic2[j], g2 = a2[j];
        const __m256d v3 = _mm256_sub_pd(x, c2);
        const __m256d bp = _mm256_add_pd(_mm256_mul_pd(g2, v3), _mm256_mul_pd(a1[j], c1));
        const __m256d lp = _mm256_add_pd(_mm256_mul_pd(a3[j], v3), _mm256_add_pd(_mm256_mul_pd(g2, c1), c2));
        const __m256d next1 = _mm256_sub_pd(_mm256_add_pd(bp, bp), c1);
        const __m256d next2 = _mm256_sub_pd(_mm256_add_pd(lp, lp), c2);
        if constexpr (kIsMasked) {
            ic1[j] = _mm256_blendv_pd(c1, next1, commit);
            ic2[j] = _mm256_blendv_pd(c2, next2, commit);
        } else {
            ic1[j] = next1;
            ic2[j] = next2;
        }
        const __m256d hp = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k[j], bp)), lp);
        return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m0[j], hp), _mm256_mul_pd(m1[j], bp)),
                             _mm256_mul_pd(m2[j], lp));
    }

    // Step t, written into bank kBank = t % kSkew: section s takes sample t - kSkew s. Pair j's input is the
    // output of section 2j - 1 (the upper half of pair j - 1) and of section 2j (its own lower half) kSkew steps
    // before, which is the bank this step overwrites; going from the last pair down, each output is read before it
    // is written again. Masked steps are those where some section's sample lies outside 0 .. n-1: its state is
    // left as it is there.
    template <bool kIsMasked, int kBank>
    NUVEL_TARGET_AVX __attribute__((always_inline)) void Step(double* left, double* right, int n, int t) noexcept
    {
        __m256d (&bank)[kPairs] = out[kBank];
#pragma GCC unroll 8
        for (int j = kPairs - 1; j >= 0; --j) {
            __m256d x;
            if (j == 0) {
                __m128d in;
                if constexpr (kIsMasked)
                    in = t < n ? _mm_loadh_pd(_mm_load_sd(left + t), right + t) : _mm_setzero_pd();
                else
                    in = _mm_loadh_pd(_mm_load_sd(left + t), right + t);
                x = _mm256_insertf128_pd(_mm256_castpd128_pd256(in), _mm256_castpd256_pd128(bank[0]), 1);
            } else {
                x = _mm256_permute2f128_pd(bank[j - 1], bank[j], 0x21);
            }
            __m256d commit = _mm256_setzero_pd();
            if constexpr (kIsMasked) {
                const int lowSample = t - 2 * kSkew * j, highSample = lowSample - kSkew;
                const bool isLowValid = lowSample >= 0 && lowSample < n;
                const bool isHighValid = (highSample >= 0 && highSample < n) || 2 * j + 1 >= numSections;
                const __m256d ones = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
                commit = _mm256_blend_pd(isLowValid ? ones : _mm256_setzero_pd(),
                                         isHighValid ? ones : _mm256_setzero_pd(), 0xC);
            }
            bank[j] = PairStep<kIsMasked>(j, x, commit);
        }
        const int last = numSections - 1;
        const int done = t - kSkew * last;
        if (!kIsMasked || (done >= 0 && done < n)) {
            const __m256d y = bank[last / 2];
            const __m128d pair = last % 2 != 0 ? _mm256_extractf128_pd(y, 1) : _mm256_castpd256_pd128(y);
            _mm_storel_pd(left + done, pair);
            _mm_storeh_pd(right + done, pair);
        }
    }

    template <bool kIsMasked>
    NUVEL_TARGET_AVX __attribute__((always_inline)) void StepAny(double* left, double* right, int n, int t) noexcept
    {
        static_assert(kSkew == 2);
        if (t % 2 == 0)
            Step<kIsMasked, 0>(left, right, n, t);
        else
            Step<kIsMasked, 1>(left, right, n, t);
    }

    // Steps 0 .. n + kSkew (numSections - 1) - 1. Every section's sample lies in 0 .. n-1 from step
    // kSkew (numSections - 1) up to step n - 1.
    NUVEL_TARGET_AVX void Run(double* left, double* right, int n) noexcept
    {
        const int total = n + kSkew * (numSections - 1);
        const int settledFrom = kSkew * (numSections - 1), settledTo = n;
        int t = 0;
        for (; t < std::min(settledFrom, total); ++t) StepAny<true>(left, right, n, t);
        for (; t < settledTo && t % kSkew != 0; ++t) StepAny<false>(left, right, n, t);
        for (; t + kSkew <= settledTo; t += kSkew) {
            Step<false, 0>(left, right, n, t);
            Step<false, 1>(left, right, n, t + 1);
        }
        for (; t < settledTo; ++t) StepAny<false>(left, right, n, t);
        for (; t < total; ++t) StepAny<true>(left, right, n, t);
    }
};

template <int kPairs>
NUVEL_TARGET_AVX void runAvxPass(SvfPairSection* sections, int count, double* left, double* right, int n) noexcept
{
    AvxPass<kPairs> pass;
    pass.Load(sections, count);
    pass.Run(left, right, n);
    pass.Store(sections);
}

using AvxPassFn = void (*)(SvfPairSection*, int, double*, double*, int) noexcept;
constexpr AvxPassFn kAvxPasses[kAvxPassPairs + 1] = {nullptr, runAvxPass<1>, runAvxPass<2>};

}  // namespace

// Two sections to a register: twice the sections per instruction of the SSE2 form, with the same operations in
// the same order and no fused multiply-add, so bit-identical to the plain form.
NUVEL_TARGET_AVX void svfPairSeriesAvx(SvfPairSection* sections, int numSections, double* left, double* right,
                                       int n) noexcept
{
    if (n <= 0)
        return;
    for (int first = 0; first < numSections; first += 2 * kAvxPassPairs) {
        const int count = std::min(2 * kAvxPassPairs, numSections - first);
        kAvxPasses[(count + 1) / 2](sections + first, count, left, right, n);
    }
}
#else

void svfPairSeriesAvx(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    svfPairSeriesSse2(sections, numSections, left, right, n);
}

#endif

void svfPairSeries(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    if (hasAvx())
        svfPairSeriesAvx(sections, numSections, left, right, n);
    else
        svfPairSeriesSse2(sections, numSections, left, right, n);
}

}  // namespace nuvel
