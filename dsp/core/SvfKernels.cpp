#include "dsp/core/SvfKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "dsp/core/CpuFeatures.h"
#include "dsp/filters/Svf.h"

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

// Most sections per pass of the AVX2 form: a longer series runs pass after pass over the buffers, each pass the
// next sections, which is the same series. Three pairs are the most whose states and last outputs stay in the 16
// registers (the coefficients are read from memory, which costs no extra step).
constexpr int kAvxPassSections = 6;
// Section s of a pass takes sample t - kSkew s at step t, so a section's input was made kSkew steps before: a step
// then waits on a section's own state (its recursion) and not on the whole of the section before it, which takes
// about twice as long.
constexpr int kSkew = 2;
// Samples per piece of a long call: the AVX2 form keeps a piece's input to run it again checked.
constexpr int kAvxPiece = 256;

NUVEL_TARGET_AVX2 inline __m256d lanesOf(const double* low, const double* high) noexcept
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(low)), _mm_load_pd(high), 1);
}

// kSections neighbouring sections two to a register, the lower half of pair j (lanes 0, 1: left, right) section j
// and its upper half section j + kPairs: pair j's input is then pair j - 1's output as it stands, and only pair 0
// combines the new sample with a half of another pair. An odd count leaves zero coefficients in the last pair's
// upper half, which then computes values that nothing reads. With the section count fixed every index is a
// constant, so the states and the last outputs stay in registers.
//
// The unchecked pass reads no input finite-or-zero: it has the checked pass's values as long as every band start's
// input is finite, and a band start that takes a non-finite input keeps a non-finite state to the end (its
// recursion carries it, whatever its coefficients), so Run's caller checks the band starts' states and runs the
// checked pass where one is not finite.
template <int kSections, bool kChecked>
struct AvxPass {
    static constexpr int kPairs = (kSections + 1) / 2;
    static constexpr int kLast = kSections - 1;
    // Steps before every section has a sample, and as many after the first section has none left.
    static constexpr int kRampSteps = kSkew * kLast;

    // The section in state-space form (see PairStep), formed from its coefficients at each Load.
    __m256d p[kPairs], q[kPairs], r[kPairs], e[kPairs], f[kPairs], m2[kPairs];
    // Lanes whose section starts a band (read only when kChecked).
    __m256d starts[kPairs];
    __m256d ic1[kPairs], ic2[kPairs];
    // Each pair's output of the last kSkew steps, bank t % kSkew holding step t's.
    __m256d out[kSkew][kPairs];

    static constexpr bool HasHigh(int j) noexcept { return j + kPairs <= kLast; }

    NUVEL_TARGET_AVX2 void Load(const SvfPairSection* sections) noexcept
    {
        static const double kZero[2] = {0.0, 0.0};
        for (int j = 0; j < kPairs; ++j) {
            const SvfPairSection& lo = sections[j];
            const bool hasHigh = HasHigh(j);
            const SvfPairSection& hi = hasHigh ? sections[j + kPairs] : lo;
            const auto pick = [&](const double* low, const double* high) NUVEL_TARGET_AVX2 {
                return lanesOf(low, hasHigh ? high : kZero);
            };
            const __m256d a1 = pick(lo.a1, hi.a1), a2 = pick(lo.a2, hi.a2), a3 = pick(lo.a3, hi.a3);
            const __m256d k = pick(lo.k, hi.k), m0 = pick(lo.m0, hi.m0), m1 = pick(lo.m1, hi.m1);
            const __m256d two = _mm256_set1_pd(2.0);
            p[j] = _mm256_mul_pd(two, a2);
            q[j] = _mm256_mul_pd(two, a3);
            // 1 - a1 is exact for a1 >= 0.5, where the recursion's own coefficient 2 a1 - 1 is closest to 1.
            r[j] = _mm256_mul_pd(two, _mm256_sub_pd(_mm256_set1_pd(1.0), a1));
            m2[j] = pick(lo.m2, hi.m2);
            const __m256d c1 = _mm256_sub_pd(m1, _mm256_mul_pd(m0, k));
            const __m256d c2 = _mm256_sub_pd(m2[j], m0);
            e[j] = _mm256_add_pd(m0, _mm256_add_pd(_mm256_mul_pd(c1, a2), _mm256_mul_pd(c2, a3)));
            f[j] = _mm256_add_pd(_mm256_mul_pd(c1, a1), _mm256_mul_pd(c2, a2));
            const __m256d none = _mm256_setzero_pd(), all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            starts[j] = _mm256_blend_pd(lo.startsBand ? all : none, hasHigh && hi.startsBand ? all : none, 0xC);
            ic1[j] = pick(lo.ic1, hi.ic1);
            ic2[j] = pick(lo.ic2, hi.ic2);
            for (int b = 0; b < kSkew; ++b) out[b][j] = _mm256_setzero_pd();
        }
    }

    // False when a band start's state is not finite: the pass took a non-finite input there.
    NUVEL_TARGET_AVX2 bool BandStartsFinite(const SvfPairSection* sections) const noexcept
    {
        const __m256d magnitudeBits = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
        const __m256d limit = _mm256_set1_pd(DBL_MAX);
        for (int j = 0; j < kPairs; ++j) {
            const int starts =
                (sections[j].startsBand ? 0x3 : 0) | (HasHigh(j) && sections[j + kPairs].startsBand ? 0xC : 0);
            // Not less or equal: an infinity or a NaN.
            const __m256d bad = _mm256_or_pd(_mm256_cmp_pd(_mm256_and_pd(ic1[j], magnitudeBits), limit, _CMP_NLE_UQ),
                                             _mm256_cmp_pd(_mm256_and_pd(ic2[j], magnitudeBits), limit, _CMP_NLE_UQ));
            if (_mm256_movemask_pd(bad) & starts) return false;
        }
        return true;
    }

    NUVEL_TARGET_AVX2 void Store(SvfPairSection* sections) const noexcept
    {
        for (int s = 0; s < kSections; ++s) {
            const int j = s % kPairs;
            const bool isHigh = s >= kPairs;
            _mm_store_pd(sections[s].ic1, isHigh ? _mm256_extractf128_pd(ic1[j], 1) : _mm256_castpd256_pd128(ic1[j]));
            _mm_store_pd(sections[s].ic2, isHigh ? _mm256_extractf128_pd(ic2[j], 1) : _mm256_castpd256_pd128(ic2[j]));
        }
    }

    // One step of pair j on input x. The plain form's step, with v3 = x - ic2 and its bp, lp put into the states'
    // updates and the output, is the state-space step
    //   ic1' = ic1 - r ic1 + p v3,  ic2' = ic2 + p ic1 + q v3,  y = e v3 + f ic1 + m2 ic2
    // (p = 2 a2, q = 2 a3, r = 2 (1 - a1), e = m0 + c1 a2 + c2 a3, f = c1 a1 + c2 a2, c1 = m1 - m0 k, c2 = m2 - m0):
    // the same values in exact arithmetic, eight operations (six of them fused) where the plain form takes twenty, and a state
    // that waits on two of them. Each state keeps its own value as the term that is added to. The states are taken
    // in every lane (kCommit 0xF), in the lanes of a constant blend mask, or in those of `commit` (kCommit -1).
    template <int kCommit>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) __m256d PairStep(int j, __m256d x, __m256d commit) noexcept
    {
        const __m256d c1 = ic1[j], c2 = ic2[j];
        const __m256d v3 = _mm256_sub_pd(x, c2);
        const __m256d next1 = _mm256_fmadd_pd(p[j], v3, _mm256_fnmadd_pd(r[j], c1, c1));
        const __m256d next2 = _mm256_fmadd_pd(q[j], v3, _mm256_fmadd_pd(p[j], c1, c2));
        if constexpr (kCommit < 0) {
            ic1[j] = _mm256_blendv_pd(c1, next1, commit);
            ic2[j] = _mm256_blendv_pd(c2, next2, commit);
        } else if constexpr (kCommit == 0xF) {
            ic1[j] = next1;
            ic2[j] = next2;
        } else {
            ic1[j] = _mm256_blend_pd(c1, next1, kCommit);
            ic2[j] = _mm256_blend_pd(c2, next2, kCommit);
        }
        return _mm256_fmadd_pd(e[j], v3, _mm256_fmadd_pd(f[j], c1, _mm256_mul_pd(m2[j], c2)));
    }

    // Pair j's input read finite-or-zero in the lanes of band starts, when the pass is checked.
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) __m256d Checked(int j, __m256d x) const noexcept
    {
        if constexpr (!kChecked) return x;
        const __m256d magnitude = _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL)));
        const __m256d finite = _mm256_cmp_pd(magnitude, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ);
        return _mm256_blendv_pd(x, _mm256_and_pd(x, finite), starts[j]);
    }

    // Pair j's input at a step whose bank is `bank`: the outputs of sections j - 1 and j + kPairs - 1 kSkew steps
    // before (pair j - 1's, or for pair 0 the new sample and the lower half of the last pair), which is the bank
    // this step overwrites.
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) static __m256d PairInput(const __m256d (&bank)[kPairs], int j,
                                                                            __m128d sample) noexcept
    {
        if (j == 0)
            return _mm256_insertf128_pd(_mm256_castpd128_pd256(sample), _mm256_castpd256_pd128(bank[kPairs - 1]), 1);
        return bank[j - 1];
    }

    NUVEL_TARGET_AVX2 __attribute__((always_inline)) static void StoreLast(const __m256d (&bank)[kPairs], double* left,
                                                                         double* right, int i) noexcept
    {
        const __m256d y = bank[kLast % kPairs];
        const __m128d pair = kLast >= kPairs ? _mm256_extractf128_pd(y, 1) : _mm256_castpd256_pd128(y);
        _mm_storel_pd(left + i, pair);
        _mm_storeh_pd(right + i, pair);
    }

    // Pair kPair at a step where only sections kLo .. kHi have a sample.
    template <int kLo, int kHi, int kPair>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void RangePairStep(__m256d (&bank)[kPairs],
                                                                       const __m256d (&x)[kPairs]) noexcept
    {
        constexpr int high = kPair + kPairs;
        constexpr bool hasLow = kPair >= kLo && kPair <= kHi;
        constexpr bool hasHigh = (high >= kLo && high <= kHi) || high > kLast;
        if constexpr (hasLow || (high >= kLo && high <= kHi))
            bank[kPair] = PairStep<(hasLow ? 0x3 : 0) | (hasHigh ? 0xC : 0)>(kPair, x[kPair], _mm256_setzero_pd());
    }
    template <int kLo, int kHi, int... kJ>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void StepPairs(__m256d (&bank)[kPairs], const __m256d (&x)[kPairs],
                                                                   std::integer_sequence<int, kJ...>) noexcept
    {
        (RangePairStep<kLo, kHi, kJ>(bank, x), ...);
    }

    // Step t, written into bank kBank = t % kSkew, where only sections kLo .. kHi have a sample (t - kSkew s in
    // 0 .. n-1): pairs with none are left out, the others keep the states of the rest by a constant blend. Every
    // input is taken before any pair writes the bank.
    template <int kBank, int kLo, int kHi>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void RangeStep(double* left, double* right, double* kept,
                                                                   int t) noexcept
    {
        __m256d (&bank)[kPairs] = out[kBank];
        __m128d sample = _mm_setzero_pd();
        if constexpr (kLo == 0) {
            sample = _mm_loadh_pd(_mm_load_sd(left + t), right + t);
            _mm_store_pd(kept + 2 * t, sample);
        }
        __m256d x[kPairs];
#pragma GCC unroll 8
        for (int j = 0; j < kPairs; ++j) x[j] = Checked(j, PairInput(bank, j, sample));
        StepPairs<kLo, kHi>(bank, x, std::make_integer_sequence<int, kPairs>{});
        if constexpr (kHi == kLast) StoreLast(bank, left, right, t - kSkew * kLast);
    }

    // The steps of the ramp at the start (sections 0 .. t / kSkew have a sample) and of the one at the end
    // (sections d / kSkew + 1 .. kLast at step n + d, bank (kParity + d) % kSkew). Needs n >= kRampSteps.
    template <int... kT>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void RampIn([[maybe_unused]] double* left,
                                                                [[maybe_unused]] double* right,
                                                                [[maybe_unused]] double* kept,
                                                                std::integer_sequence<int, kT...>) noexcept
    {
        (RangeStep<kT % kSkew, 0, kT / kSkew>(left, right, kept, kT), ...);
    }
    template <int kParity, int... kD>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void RampOut([[maybe_unused]] double* left,
                                                                 [[maybe_unused]] double* right,
                                                                 [[maybe_unused]] int n,
                                                                 std::integer_sequence<int, kD...>) noexcept
    {
        (RangeStep<(kParity + kD) % kSkew, kD / kSkew + 1, kLast>(left, right, nullptr, n + kD), ...);
    }

    // Step t of a call shorter than its ramps: the sections with a sample are found at run time and the states of
    // the others kept by a variable blend.
    template <int kBank>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void MaskedStep(double* left, double* right, double* kept, int n,
                                                                    int t) noexcept
    {
        __m256d (&bank)[kPairs] = out[kBank];
        __m128d sample = _mm_setzero_pd();
        if (t < n) {
            sample = _mm_loadh_pd(_mm_load_sd(left + t), right + t);
            _mm_store_pd(kept + 2 * t, sample);
        }
        __m256d x[kPairs];
#pragma GCC unroll 8
        for (int j = 0; j < kPairs; ++j) x[j] = Checked(j, PairInput(bank, j, sample));
#pragma GCC unroll 8
        for (int j = 0; j < kPairs; ++j) {
            const int lowSample = t - kSkew * j, highSample = lowSample - kSkew * kPairs;
            const bool isLowValid = lowSample >= 0 && lowSample < n;
            const bool isHighValid = (highSample >= 0 && highSample < n) || !HasHigh(j);
            const __m256d ones = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            const __m256d commit = _mm256_blend_pd(isLowValid ? ones : _mm256_setzero_pd(),
                                                   isHighValid ? ones : _mm256_setzero_pd(), 0xC);
            bank[j] = PairStep<-1>(j, x[j], commit);
        }
        const int done = t - kSkew * kLast;
        if (done >= 0 && done < n) StoreLast(bank, left, right, done);
    }

    template <int kFirst, int... kB>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void SettledSteps([[maybe_unused]] double* left,
                                                                      [[maybe_unused]] double* right,
                                                                      [[maybe_unused]] double* kept,
                                                                      [[maybe_unused]] int t,
                                                                      std::integer_sequence<int, kB...>) noexcept
    {
        (RangeStep<kFirst + kB, 0, kLast>(left, right, kept, t + kB), ...);
    }

    // From step n - kRest (a multiple of kSkew): the kRest settled steps left, then the ramp at the end.
    template <int kRest>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void Finish(double* left, double* right, double* kept,
                                                                int n) noexcept
    {
        SettledSteps<0>(left, right, kept, n - kRest, std::make_integer_sequence<int, kRest>{});
        RampOut<kRest>(left, right, n, std::make_integer_sequence<int, kRampSteps>{});
    }
    template <int... kR>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void FinishAny(double* left, double* right, double* kept, int n,
                                                                   int rest, std::integer_sequence<int, kR...>) noexcept
    {
        ((rest == kR ? Finish<kR>(left, right, kept, n) : void()), ...);
    }
    template <int... kB>
    NUVEL_TARGET_AVX2 __attribute__((always_inline)) void MaskedStepAny(double* left, double* right, double* kept, int n,
                                                                       int t, std::integer_sequence<int, kB...>) noexcept
    {
        ((t % kSkew == kB ? MaskedStep<kB>(left, right, kept, n, t) : void()), ...);
    }

    // Steps 0 .. n + kRampSteps - 1; every section has a sample from step kRampSteps up to step n - 1. The input is
    // kept in `kept`, left and right interleaved.
    NUVEL_TARGET_AVX2 void Run(double* left, double* right, double* kept, int n) noexcept
    {
        if (n < kRampSteps) {
            for (int t = 0; t < n + kRampSteps; ++t)
                MaskedStepAny(left, right, kept, n, t, std::make_integer_sequence<int, kSkew>{});
            return;
        }
        RampIn(left, right, kept, std::make_integer_sequence<int, kRampSteps>{});
        int t = kRampSteps;
        for (; t + kSkew <= n; t += kSkew)
            SettledSteps<0>(left, right, kept, t, std::make_integer_sequence<int, kSkew>{});
        FinishAny(left, right, kept, n, n - t, std::make_integer_sequence<int, kSkew>{});
    }
};

// Runs the unchecked pass, and where a band start's state came out non-finite the checked one again from the kept
// input: the values of the checked pass either way.
template <int kSections>
NUVEL_TARGET_AVX2 void runAvxPass(SvfPairSection* sections, double* left, double* right, double* kept, int n) noexcept
{
    AvxPass<kSections, false> pass;
    pass.Load(sections);
    pass.Run(left, right, kept, n);
    if (pass.BandStartsFinite(sections)) {
        pass.Store(sections);
        return;
    }
    for (int i = 0; i < n; ++i) {
        left[i] = kept[2 * i];
        right[i] = kept[2 * i + 1];
    }
    AvxPass<kSections, true> checked;
    checked.Load(sections);
    checked.Run(left, right, kept, n);
    checked.Store(sections);
}

using AvxPassFn = void (*)(SvfPairSection*, double*, double*, double*, int) noexcept;
constexpr AvxPassFn kAvxPasses[kAvxPassSections + 1] = {
    nullptr, runAvxPass<1>, runAvxPass<2>, runAvxPass<3>, runAvxPass<4>, runAvxPass<5>, runAvxPass<6>,
};

}  // namespace

// Two sections to a register in the fused state-space step. The passes share the sections out evenly, in whole
// pairs where they can; a pass whose band starts took a non-finite input (a non-finite sample, an overflow) runs
// again checked from its kept input. Each section's values depend only on its own input, so neither the cut into
// passes and pieces nor the host's blocks change them.
NUVEL_TARGET_AVX2 void svfPairSeriesAvx2(SvfPairSection* sections, int numSections, double* left, double* right,
                                        int n) noexcept
{
    alignas(32) double kept[2 * kAvxPiece];
    for (int start = 0; start < n; start += kAvxPiece) {
        const int length = std::min(kAvxPiece, n - start);
        double* const pieceLeft = left + start;
        double* const pieceRight = right + start;
        for (int first = 0; first < numSections;) {
            const int remaining = numSections - first;
            const int passes = (remaining + kAvxPassSections - 1) / kAvxPassSections;
            const int count = std::min({((remaining + passes - 1) / passes + 1) & ~1, kAvxPassSections, remaining});
            kAvxPasses[count](sections + first, pieceLeft, pieceRight, kept, length);
            first += count;
        }
    }
}
#else

void svfPairSeriesAvx2(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    svfPairSeriesSse2(sections, numSections, left, right, n);
}

#endif

void svfPairSeries(SvfPairSection* sections, int numSections, double* left, double* right, int n) noexcept
{
    if (hasAvx2Fma())
        svfPairSeriesAvx2(sections, numSections, left, right, n);
    else
        svfPairSeriesSse2(sections, numSections, left, right, n);
}

}  // namespace nuvel
