#include "dsp/spectral/RealFft.h"

#include <cassert>

#include "dsp/core/CpuFeatures.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace nuvel {

namespace {

bool IsValidLength(const FftPlan& plan, int n) noexcept { return n >= 2 && n <= plan.Size() && (n & (n - 1)) == 0; }

#if NUVEL_HAS_AVX2_KERNELS

// The pair loops below two values of k at a time (k, k + 1 in one 256-bit register, m - k - 1, m - k in another),
// in exactly the plain loops' operations: multiplies, adds and subtracts, no fused forms, so every bin rounds as
// it does there. Return the first k they leave to the plain loop.

// Values k and k + 1 of an array, and m - k, m - k - 1 (in that order) with their imaginary parts negated.
NUVEL_TARGET_AVX inline __m256d loadPair(const FftComplex* at) noexcept
{
    return _mm256_loadu_pd(reinterpret_cast<const double*>(at));
}

NUVEL_TARGET_AVX inline __m256d loadMirrorConjugated(const FftComplex* at) noexcept
{
    const __m256d mirrored = loadPair(at);
    return _mm256_xor_pd(_mm256_permute2f128_pd(mirrored, mirrored, 0x01), _mm256_setr_pd(0.0, -0.0, 0.0, -0.0));
}

// Twiddles of k and k + 1 (adjacent in the table) as (wr, wr) and (wi, wi) pairs.
NUVEL_TARGET_AVX inline void loadTwiddles(const FftComplex* twiddles, int k, __m256d& wrr, __m256d& wii) noexcept
{
    const __m256d w = loadPair(twiddles + k);
    wrr = _mm256_movedup_pd(w);
    wii = _mm256_permute_pd(w, 0xF);
}

// Stores r (values for k, k + 1) at m - k - 1 and m - k in reverse order.
NUVEL_TARGET_AVX inline void storeMirror(FftComplex* at, __m256d r) noexcept
{
    _mm256_storeu_pd(reinterpret_cast<double*>(at), _mm256_permute2f128_pd(r, r, 0x01));
}

NUVEL_TARGET_AVX int SplitPairsAvx(const FftComplex* scratch, FftComplex* output, int m,
                                   const FftComplex* twiddles) noexcept
{
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d halfNegHalf = _mm256_setr_pd(0.5, -0.5, 0.5, -0.5);
    int k = 1;
    for (; k + 1 < m / 2; k += 2) {
        const __m256d a = loadPair(scratch + k);
        const __m256d b = loadMirrorConjugated(scratch + (m - k - 1));
        const __m256d e = _mm256_mul_pd(half, _mm256_add_pd(a, b));
        // (odr, odi) = (0.5 (ai - bi), -0.5 (ar - br))
        const __m256d od = _mm256_mul_pd(halfNegHalf, _mm256_permute_pd(_mm256_sub_pd(a, b), 0x5));
        __m256d wrr, wii;
        loadTwiddles(twiddles, k, wrr, wii);
        // (wr odr - wi odi, wr odi + wi odr)
        const __m256d p = _mm256_addsub_pd(_mm256_mul_pd(wrr, od), _mm256_mul_pd(wii, _mm256_permute_pd(od, 0x5)));
        _mm256_storeu_pd(reinterpret_cast<double*>(output + k), _mm256_add_pd(e, p));
        // (er - pr, pi - ei)
        const __m256d u = _mm256_blend_pd(e, p, 0xA), v = _mm256_blend_pd(p, e, 0xA);
        storeMirror(output + (m - k - 1), _mm256_sub_pd(u, v));
    }
    return k;
}

// Values k and k + 1 times their weights, each weight doubled across its value's two parts.
NUVEL_TARGET_AVX inline __m256d loadWeightedPair(const FftComplex* at, const double* weight) noexcept
{
    const __m256d w = _mm256_castpd128_pd256(_mm_loadu_pd(weight));
    const __m256d doubled = _mm256_permute_pd(_mm256_insertf128_pd(w, _mm256_castpd256_pd128(w), 1), 0xC);
    return _mm256_mul_pd(loadPair(at), doubled);
}

// As loadMirrorConjugated, of the weighted values: the sign taken after the product, as it is of a weighted bin.
NUVEL_TARGET_AVX inline __m256d loadWeightedMirrorConjugated(const FftComplex* at, const double* weight) noexcept
{
    const __m256d mirrored = loadWeightedPair(at, weight);
    return _mm256_xor_pd(_mm256_permute2f128_pd(mirrored, mirrored, 0x01), _mm256_setr_pd(0.0, -0.0, 0.0, -0.0));
}

// Values k and k + 1 as their squared magnitudes, (re re + im im, 0) each.
NUVEL_TARGET_AVX inline __m256d loadPowerPair(const FftComplex* at) noexcept
{
    const __m256d v = loadPair(at);
    return _mm256_hadd_pd(_mm256_mul_pd(v, v), _mm256_setzero_pd());
}

NUVEL_TARGET_AVX inline __m256d loadPowerMirrorConjugated(const FftComplex* at) noexcept
{
    const __m256d mirrored = loadPowerPair(at);
    return _mm256_xor_pd(_mm256_permute2f128_pd(mirrored, mirrored, 0x01), _mm256_setr_pd(0.0, -0.0, 0.0, -0.0));
}

// weight null: no weights; power: the bins' squared magnitudes.
NUVEL_TARGET_AVX int MergePairsAvx(const FftComplex* input, const double* weight, bool power, FftComplex* scratch,
                                   int m, const FftComplex* twiddles) noexcept
{
    int k = 1;
    for (; k + 1 < m / 2; k += 2) {
        const FftComplex* mirror = input + (m - k - 1);
        const __m256d a = power ? loadPowerPair(input + k)
                                : weight != nullptr ? loadWeightedPair(input + k, weight + k) : loadPair(input + k);
        const __m256d b = power ? loadPowerMirrorConjugated(mirror)
                                : weight != nullptr ? loadWeightedMirrorConjugated(mirror, weight + (m - k - 1))
                                                    : loadMirrorConjugated(mirror);
        const __m256d sum = _mm256_add_pd(a, b);
        const __m256d d0 = _mm256_sub_pd(a, b);
        __m256d wrr, wii;
        loadTwiddles(twiddles, k, wrr, wii);
        // With wi negated: (dr0 wr - di0 wi, di0 wr + dr0 wi)
        const __m256d negWii = _mm256_xor_pd(wii, _mm256_set1_pd(-0.0));
        const __m256d d = _mm256_addsub_pd(_mm256_mul_pd(d0, wrr), _mm256_mul_pd(_mm256_permute_pd(d0, 0x5), negWii));
        const __m256d swapped = _mm256_permute_pd(d, 0x5);  // (di, dr)
        // (sr - di, si + dr)
        _mm256_storeu_pd(reinterpret_cast<double*>(scratch + k), _mm256_addsub_pd(sum, swapped));
        // (sr + di, dr - si)
        const __m256d u = _mm256_blend_pd(sum, swapped, 0xA), v = _mm256_blend_pd(swapped, sum, 0xA);
        storeMirror(scratch + (m - k - 1), _mm256_blend_pd(_mm256_add_pd(u, v), _mm256_sub_pd(u, v), 0xA));
    }
    return k;
}

// The merge of squared magnitudes taken as the real values they are: with A and B real, S = A + B and
// D = (A - B) conj(W^k) alone, Z[k] = (S - Im D, Re D) and Z[m - k] = (S + Im D, Re D).
NUVEL_TARGET_AVX int MergeRealPairsAvx(const FftComplex* input, FftComplex* scratch, int m,
                                       const FftComplex* twiddles) noexcept
{
    int k = 1;
    for (; k + 1 < m / 2; k += 2) {
        const __m256d v = loadPair(input + k), u = loadPair(input + (m - k - 1));
        // (|X[k]|^2, |X[k]|^2, |X[k + 1]|^2, |X[k + 1]|^2), and the same of m - k, m - k - 1 in that order.
        const __m256d a = _mm256_hadd_pd(_mm256_mul_pd(v, v), _mm256_mul_pd(v, v));
        const __m256d mirrored = _mm256_hadd_pd(_mm256_mul_pd(u, u), _mm256_mul_pd(u, u));
        const __m256d b = _mm256_permute2f128_pd(mirrored, mirrored, 0x01);
        const __m256d sum = _mm256_add_pd(a, b);
        // (A - B) W^k = (Re D, -Im D), then swapped to (-Im D, Re D).
        const __m256d p = _mm256_permute_pd(_mm256_mul_pd(_mm256_sub_pd(a, b), loadPair(twiddles + k)), 0x5);
        _mm256_storeu_pd(reinterpret_cast<double*>(scratch + k), _mm256_blend_pd(_mm256_add_pd(sum, p), p, 0xA));
        storeMirror(scratch + (m - k - 1), _mm256_blend_pd(_mm256_sub_pd(sum, p), p, 0xA));
    }
    return k;
}

#else

int MergeRealPairsAvx(const FftComplex*, FftComplex*, int, const FftComplex*) noexcept { return 1; }
int SplitPairsAvx(const FftComplex*, FftComplex*, int, const FftComplex*) noexcept { return 1; }
int MergePairsAvx(const FftComplex*, const double*, bool, FftComplex*, int, const FftComplex*) noexcept { return 1; }

#endif

}  // namespace

void RealFft::Forward(const FftPlan& plan, const double* input, FftComplex* output, int n,
                      FftComplex* scratch) noexcept
{
    ForwardWith(plan, input, output, n, scratch, FftPruning::None, hasAvx());
}

void RealFft::ForwardZeroUpperHalf(const FftPlan& plan, const double* input, FftComplex* output, int n,
                                   FftComplex* scratch) noexcept
{
    ForwardWith(plan, input, output, n, scratch, FftPruning::ZeroUpperInput, hasAvx());
}

void RealFft::ForwardPlain(const FftPlan& plan, const double* input, FftComplex* output, int n,
                           FftComplex* scratch) noexcept
{
    ForwardWith(plan, input, output, n, scratch, FftPruning::None, false);
}

void RealFft::ForwardWith(const FftPlan& plan, const double* input, FftComplex* output, int n, FftComplex* scratch,
                          FftPruning pruning, bool useAvx) noexcept
{
    assert(IsValidLength(plan, n));
    if (!IsValidLength(plan, n))
        return;
    const int m = n / 2;
    const FftComplex* twiddles = plan.RealTwiddles(n);
    if (m < 2 && pruning == FftPruning::ZeroUpperInput) {
        // Two samples, the second zero: the one complex value holds both, so there is no upper half to skip.
        output[0] = output[1] = FftComplex(input[0], 0.0);
        return;
    }

    // Even samples as real parts, odd samples as imaginary parts: one half-length complex transform, which takes
    // the samples as they lie (the upper half of the samples is the upper half of the values).
    plan.Transform(input, reinterpret_cast<double*>(scratch), m, false, pruning);

    const double z0r = scratch[0].real();
    const double z0i = scratch[0].imag();
    output[0] = FftComplex(z0r + z0i, 0.0);
    output[m] = FftComplex(z0r - z0i, 0.0);
    if (m < 2)
        return;

    // Bin k = E + W^k O, where E = (A + B) / 2 and O = (A - B) / 2i are the transforms of the even and odd
    // samples, A = Z[k], B = conj(Z[m - k]). Bin m - k has conj(E) and conj(O), and W^(m - k) =
    // -conj(W^k), so it is conj(E - W^k O): each pair of bins shares one product.
    auto split = [&](int k, bool isPair) {
        const double ar = scratch[k].real(), ai = scratch[k].imag();
        const double br = scratch[m - k].real(), bi = -scratch[m - k].imag();
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
        const double odr = 0.5 * (ai - bi), odi = -0.5 * (ar - br);
        const FftComplex& w = twiddles[k];
        const double wr = w.real(), wi = w.imag();
        const double pr = wr * odr - wi * odi, pi = wr * odi + wi * odr;
        output[k] = FftComplex(er + pr, ei + pi);
        if (isPair)
            output[m - k] = FftComplex(er - pr, pi - ei);
    };
    for (int k = useAvx ? SplitPairsAvx(scratch, output, m, twiddles) : 1; k < m / 2; ++k)
        split(k, true);
    split(m / 2, false);
}

void RealFft::Inverse(const FftPlan& plan, const FftComplex* input, double* output, int n,
                      FftComplex* scratch) noexcept
{
    InverseWith(plan, input, nullptr, false, output, n, scratch, FftPruning::None, hasAvx());
}

void RealFft::InversePlain(const FftPlan& plan, const FftComplex* input, double* output, int n,
                           FftComplex* scratch) noexcept
{
    InverseWith(plan, input, nullptr, false, output, n, scratch, FftPruning::None, false);
}

void RealFft::InverseWeighted(const FftPlan& plan, const FftComplex* input, const double* weight, double* output,
                              int n, FftComplex* scratch) noexcept
{
    InverseWith(plan, input, weight, false, output, n, scratch, FftPruning::None, hasAvx());
}

void RealFft::InverseWeightedPlain(const FftPlan& plan, const FftComplex* input, const double* weight,
                                   double* output, int n, FftComplex* scratch) noexcept
{
    InverseWith(plan, input, weight, false, output, n, scratch, FftPruning::None, false);
}

void RealFft::InversePower(const FftPlan& plan, const FftComplex* input, double* output, int n,
                           FftComplex* scratch) noexcept
{
    InverseWith(plan, input, nullptr, true, output, n, scratch, FftPruning::None, hasAvx());
}

void RealFft::InversePowerLowerHalf(const FftPlan& plan, const FftComplex* input, double* output, int n,
                                    FftComplex* scratch) noexcept
{
    InverseWith(plan, input, nullptr, true, output, n, scratch, FftPruning::LowerOutputOnly, hasAvx());
}

void RealFft::InversePowerLowerHalfPlain(const FftPlan& plan, const FftComplex* input, double* output, int n,
                                         FftComplex* scratch) noexcept
{
    InverseWith(plan, input, nullptr, true, output, n, scratch, FftPruning::LowerOutputOnly, false);
}

void RealFft::InversePowerPlain(const FftPlan& plan, const FftComplex* input, double* output, int n,
                                FftComplex* scratch) noexcept
{
    InverseWith(plan, input, nullptr, true, output, n, scratch, FftPruning::None, false);
}

void RealFft::InverseWith(const FftPlan& plan, const FftComplex* input, const double* weight, bool power,
                          double* output, int n, FftComplex* scratch, FftPruning pruning, bool useAvx) noexcept
{
    assert(IsValidLength(plan, n));
    if (!IsValidLength(plan, n))
        return;
    const int m = n / 2;
    const FftComplex* twiddles = plan.RealTwiddles(n);

    // Z[k] = S + i D with S = A + B, D = (A - B) conj(W^k), A = X[k], B = conj(X[m - k]): twice the packed
    // spectrum of the even and odd samples, so the inverse comes out n times the signal. For m - k the
    // same S and D give conj(S - i D).
    const auto at = [input, weight, power](int k) {
        if (power)
            return FftComplex(std::norm(input[k]), 0.0);
        return weight != nullptr ? FftComplex(input[k].real() * weight[k], input[k].imag() * weight[k]) : input[k];
    };
    auto merge = [&](int k, bool isPair) {
        const FftComplex a = at(k), b = at(m - k);
        const double ar = a.real(), ai = a.imag();
        const double br = b.real(), bi = -b.imag();
        const double sr = ar + br, si = ai + bi;
        const double dr0 = ar - br, di0 = ai - bi;
        const FftComplex& w = twiddles[k];
        const double wr = w.real(), wi = -w.imag();
        const double dr = dr0 * wr - di0 * wi;
        const double di = dr0 * wi + di0 * wr;
        scratch[k] = FftComplex(sr - di, si + dr);
        if (isPair)
            scratch[m - k] = FftComplex(sr + di, dr - si);
    };
    // Where the caller allows the sign of a zero to change, squared magnitudes are merged as the real values they
    // are, without the products and sums of their zero imaginary parts.
    auto mergeReal = [&](int k, bool isPair) {
        const double a = std::norm(input[k]), b = std::norm(input[m - k]);
        const double sr = a + b, dr0 = a - b;
        const FftComplex& w = twiddles[k];
        const double dr = dr0 * w.real(), negDi = dr0 * w.imag();
        scratch[k] = FftComplex(sr + negDi, dr);
        if (isPair)
            scratch[m - k] = FftComplex(sr - negDi, dr);
    };
    auto mergeAll = [&](auto&& mergeOne, int firstPlain) {
        mergeOne(0, false);
        for (int k = firstPlain; k < m / 2; ++k)
            mergeOne(k, true);
        if (m >= 2)
            mergeOne(m / 2, false);
    };
    if (power && pruning != FftPruning::None)
        mergeAll(mergeReal, useAvx ? MergeRealPairsAvx(input, scratch, m, twiddles) : 1);
    else
        mergeAll(merge, useAvx ? MergePairsAvx(input, weight, power, scratch, m, twiddles) : 1);
    // Value t is samples 2t and 2t + 1 as they lie in the output.
    plan.Transform(reinterpret_cast<const double*>(scratch), output, m, true, pruning);
}

}  // namespace nuvel
