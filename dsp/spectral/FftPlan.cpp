#include "dsp/spectral/FftPlan.h"

#include <cassert>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "dsp/core/CpuFeatures.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace nuvel {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Largest power of two an int32 size holds; a larger request would never end the doubling.
constexpr int32_t kMaxPlanSize = int32_t{1} << 30;

bool IsPowerOfTwo(int n) noexcept { return n > 0 && (n & (n - 1)) == 0; }

int Log2(int n) noexcept
{
    int p = 0;
    while ((1 << p) < n)
        ++p;
    return p;
}

// Complex data is handled as (re, im) pairs of doubles written lane by lane, which the compiler keeps in one
// vector register per value; std::complex's operator* would also call the NaN-checking library multiply.
struct Pair {
    double re, im;
};

inline Pair operator+(Pair a, Pair b) noexcept { return {a.re + b.re, a.im + b.im}; }
inline Pair operator-(Pair a, Pair b) noexcept { return {a.re - b.re, a.im - b.im}; }
inline Pair operator*(Pair a, Pair b) noexcept { return {a.re * b.re, a.im * b.im}; }
inline Pair operator*(Pair a, double k) noexcept { return {a.re * k, a.im * k}; }
inline Pair Swap(Pair a) noexcept { return {a.im, a.re}; }
inline Pair Load(const double* p) noexcept { return {p[0], p[1]}; }
inline void Store(double* p, Pair v) noexcept
{
    p[0] = v.re;
    p[1] = v.im;
}

// -i x for the forward transform, +i x for the inverse.
template <bool kInverse>
inline Pair RotateQuarter(Pair x) noexcept
{
    if constexpr (kInverse)
        return {-x.im, x.re};
    else
        return {x.im, -x.re};
}

// x w (forward) or x conj(w) (inverse), w = (wr, wi) at w, taken as wrr = (wr, wr) and wii = (-wi, wi).
template <bool kInverse>
inline Pair MulTwiddle(Pair x, const double* w) noexcept
{
    const Pair wrr = {w[0], w[0]}, wii = {-w[1], w[1]};
    if constexpr (kInverse)
        return x * wrr - Swap(x) * wii;
    else
        return x * wrr + Swap(x) * wii;
}

// 4- and 8-point DFTs of v[0 ..] in natural order, written to out (interleaved) in natural order. kZeroUpper: the
// upper half of v is zero and not read; its butterflies' sums and differences are copies of the other operand.
template <bool kInverse, bool kZeroUpper>
inline void Dft4(const Pair* v, double* out) noexcept
{
    const Pair s0 = kZeroUpper ? v[0] : v[0] + v[2], s1 = kZeroUpper ? v[0] : v[0] - v[2];
    const Pair s2 = kZeroUpper ? v[1] : v[1] + v[3];
    const Pair s3 = RotateQuarter<kInverse>(kZeroUpper ? v[1] : v[1] - v[3]);
    Store(out, s0 + s2);
    Store(out + 2, s1 + s3);
    Store(out + 4, s0 - s2);
    Store(out + 6, s1 - s3);
}

template <bool kInverse, bool kZeroUpper>
inline void Dft8(const Pair* v, double* out) noexcept
{
    constexpr double kHalfSqrt2 = 0.70710678118654752440;
    const Pair a0 = kZeroUpper ? v[0] : v[0] + v[4], a1 = kZeroUpper ? v[0] : v[0] - v[4];
    const Pair a2 = kZeroUpper ? v[2] : v[2] + v[6], a3 = RotateQuarter<kInverse>(kZeroUpper ? v[2] : v[2] - v[6]);
    const Pair e0 = a0 + a2, e1 = a1 + a3, e2 = a0 - a2, e3 = a1 - a3;
    const Pair b0 = kZeroUpper ? v[1] : v[1] + v[5], b1 = kZeroUpper ? v[1] : v[1] - v[5];
    const Pair b2 = kZeroUpper ? v[3] : v[3] + v[7], b3 = RotateQuarter<kInverse>(kZeroUpper ? v[3] : v[3] - v[7]);
    const Pair o0 = b0 + b2, o1 = b1 + b3, o2 = b0 - b2, o3 = b1 - b3;
    // W8 = (1 -+ i) / sqrt 2, W8^2 = -+i, W8^3 = -+i W8.
    const Pair w1 = (o1 + RotateQuarter<kInverse>(o1)) * kHalfSqrt2;
    const Pair w2 = RotateQuarter<kInverse>(o2);
    const Pair w3 = (RotateQuarter<kInverse>(o3) - o3) * kHalfSqrt2;
    Store(out, e0 + o0);
    Store(out + 2, e1 + w1);
    Store(out + 4, e2 + w2);
    Store(out + 6, e3 + w3);
    Store(out + 8, e0 - o0);
    Store(out + 10, e1 - w1);
    Store(out + 12, e2 - w2);
    Store(out + 14, e3 - w3);
}

// The low numBits bits of value in reverse order: all 32 reversed by swapping halves, then the top numBits kept.
int ReverseBits(int value, int numBits) noexcept
{
    if (numBits <= 0) return 0;
    std::uint32_t v = static_cast<std::uint32_t>(value);
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    v = (v >> 16) | (v << 16);
    return static_cast<int>(v >> (32 - numBits));
}

// The bit-reversal permutation and the first pass of 2^q-point DFTs in one sweep. An index splits into
// top, middle and bottom bits (q, p - 2q, q); reversal maps (t, m, u) to (rev u, rev m, rev t). So the
// first-pass group (rev u, rev m, .) is the plain DFT over t of the elements (t, m, u): rows of
// contiguous elements of one tile, and tile m exchanges with tile rev m. Both tiles are read before either
// is written, a few kilobytes that stay in the first-level cache, where a pairwise swap over the whole
// array misses it.
// `source` may be `x` itself (in place) or an array that does not overlap it. kZeroUpper: the upper half of the
// data (rows t >= kQ / 2) is zero and not read.
template <int kLog2Q, bool kInverse, bool kZeroUpper>
void PermuteWithFirstPass(const double* source, double* x, int p) noexcept
{
    constexpr int kQ = 1 << kLog2Q;
    static_assert(kQ == 4 || kQ == 8);
    const int middleBits = p - 2 * kLog2Q;
    const int topShift = p - kLog2Q;
    Pair tile[2][kQ][kQ];  // [tile][column u][row t]
    for (int m = 0; m < (1 << middleBits); ++m) {
        const int mr = ReverseBits(m, middleBits);
        if (mr < m)
            continue;
        const int middles[2] = {m, mr};
        const int numTiles = mr == m ? 1 : 2;
        for (int i = 0; i < numTiles; ++i) {
            for (int t = 0; t < (kZeroUpper ? kQ / 2 : kQ); ++t) {
                const double* row = source + 2 * ((static_cast<size_t>(t) << topShift) |
                                                  (static_cast<size_t>(middles[i]) << kLog2Q));
                for (int u = 0; u < kQ; ++u)
                    tile[i][u][t] = Load(row + 2 * u);
            }
        }
        for (int i = 0; i < numTiles; ++i) {
            const int target = middles[numTiles - 1 - i];
            for (int u = 0; u < kQ; ++u) {
                double* out = x + 2 * ((static_cast<size_t>(ReverseBits(u, kLog2Q)) << topShift) |
                                       (static_cast<size_t>(target) << kLog2Q));
                if constexpr (kQ == 4)
                    Dft4<kInverse, kZeroUpper>(tile[i][u], out);
                else
                    Dft8<kInverse, kZeroUpper>(tile[i][u], out);
            }
        }
    }
}

// Radix-4 DIT stage of length L over blocks of M = L/4 in bit-reversed order: a holds the sub-transform of
// the residues 0 mod 4, b of 2, c of 1, d of 3. Writes X[k], X[k + M], X[k + 2M], X[k + 3M] back in place.
// The twiddles of k come in pairs (k even, k + 1): see the plan's stageTwiddles. kLowerHalf: only X[k] and
// X[k + M] are wanted (the last stage of a transform whose upper half of output is not read).
template <bool kInverse, bool kLowerHalf>
inline void Butterfly4(double* a, double* b, double* c, double* d, const double* w) noexcept
{
    const Pair t1 = MulTwiddle<kInverse>(Load(c), w);
    const Pair t2 = MulTwiddle<kInverse>(Load(b), w + 4);
    const Pair t3 = MulTwiddle<kInverse>(Load(d), w + 8);
    const Pair f0 = Load(a);
    const Pair s0 = f0 + t2, s1 = f0 - t2;
    const Pair s2 = t1 + t3, s3 = RotateQuarter<kInverse>(t1 - t3);
    Store(a, s0 + s2);
    Store(b, s1 + s3);
    if constexpr (!kLowerHalf) {
        Store(c, s0 - s2);
        Store(d, s1 - s3);
    }
}

template <bool kInverse, bool kLowerHalf>
void Radix4Stage(double* x, int count, int length, const double* tw) noexcept
{
    const int m = length / 4;
    for (int g = 0; g < count; g += length) {
        double* a = x + 2 * static_cast<size_t>(g);
        double* b = a + 2 * m;
        double* c = b + 2 * m;
        double* d = c + 2 * m;
        const double* w = tw;
        for (int k = 0; k < m; k += 2, a += 4, b += 4, c += 4, d += 4, w += 12) {
            Butterfly4<kInverse, kLowerHalf>(a, b, c, d, w);
            Butterfly4<kInverse, kLowerHalf>(a + 2, b + 2, c + 2, d + 2, w + 2);
        }
    }
}

#if NUVEL_HAS_AVX2_KERNELS

// The same stage two values of k at a time, one complex pair per 256-bit register.
template <bool kInverse>
NUVEL_TARGET_AVX2 inline __m256d MulTwiddleAvx2(__m256d x, const double* w) noexcept
{
    // (wr, wi) of k and k + 1 as (wr, wr) and (-wi, wi) pairs: the negation is a sign flip, exact as the stored
    // negated values were.
    const __m256d v = _mm256_loadu_pd(w);
    const __m256d wrr = _mm256_movedup_pd(v);
    const __m256d wii = _mm256_xor_pd(_mm256_permute_pd(v, 0xF), _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0));
    const __m256d swapped = _mm256_mul_pd(_mm256_permute_pd(x, 0x5), wii);
    if constexpr (kInverse)
        return _mm256_fmsub_pd(x, wrr, swapped);
    else
        return _mm256_fmadd_pd(x, wrr, swapped);
}

template <bool kInverse>
NUVEL_TARGET_AVX2 inline __m256d RotateQuarterAvx2(__m256d x) noexcept
{
    // -i x = (im, -re) forward, i x = (-im, re) inverse.
    const __m256d sign = kInverse ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    return _mm256_xor_pd(_mm256_permute_pd(x, 0x5), sign);
}

// One radix-4 butterfly of Radix4Stage, two values of k at a time, in registers.
template <bool kInverse>
NUVEL_TARGET_AVX2 inline void Butterfly4Avx2(__m256d& a, __m256d& b, __m256d& c, __m256d& d, const double* w) noexcept
{
    const __m256d t1 = MulTwiddleAvx2<kInverse>(c, w);
    const __m256d t2 = MulTwiddleAvx2<kInverse>(b, w + 4);
    const __m256d t3 = MulTwiddleAvx2<kInverse>(d, w + 8);
    const __m256d s0 = _mm256_add_pd(a, t2), s1 = _mm256_sub_pd(a, t2);
    const __m256d s2 = _mm256_add_pd(t1, t3), s3 = RotateQuarterAvx2<kInverse>(_mm256_sub_pd(t1, t3));
    a = _mm256_add_pd(s0, s2);
    b = _mm256_add_pd(s1, s3);
    c = _mm256_sub_pd(s0, s2);
    d = _mm256_sub_pd(s1, s3);
}

template <bool kInverse, bool kLowerHalf>
NUVEL_TARGET_AVX2 void Radix4StageAvx2(double* x, int count, int length, const double* tw) noexcept
{
    const int m = length / 4;
    for (int g = 0; g < count; g += length) {
        double* a = x + 2 * static_cast<size_t>(g);
        double* b = a + 2 * m;
        double* c = b + 2 * m;
        double* d = c + 2 * m;
        const double* w = tw;
        for (int k = 0; k < m; k += 2, a += 4, b += 4, c += 4, d += 4, w += 12) {
            __m256d va = _mm256_loadu_pd(a), vb = _mm256_loadu_pd(b), vc = _mm256_loadu_pd(c), vd = _mm256_loadu_pd(d);
            Butterfly4Avx2<kInverse>(va, vb, vc, vd, w);
            _mm256_storeu_pd(a, va);
            _mm256_storeu_pd(b, vb);
            if constexpr (!kLowerHalf) {  // the values not stored are not computed either
                _mm256_storeu_pd(c, vc);
                _mm256_storeu_pd(d, vd);
            }
        }
    }
}

// The stages of length L and 4L in one sweep over the data: for each k < L/4 the sixteen values k + j L/4 + i L
// of a 4L group, first the butterflies of stage L (over j, one per block i, all with the twiddles of k), then
// those of stage 4L (over i, for k + j L/4). Each value goes through the operations of the two sweeps in the
// same order, so the results are theirs bit for bit, with half the loads and stores of the data and the twiddles
// of k loaded once for four butterflies. (With the sixteen 256-bit registers of AVX2 a few values wait on the
// stack; it is still the cheaper.) kLowerHalf: the stage of 4L is the last one and only the lower half of its
// output (blocks i = 0, 1 of the group) is wanted.
template <bool kInverse, bool kLowerHalf>
NUVEL_TARGET_AVX2 void Radix4StagePairAvx2(double* x, int count, int length, const double* tw,
                                           const double* twNext) noexcept
{
    const int m = length / 4;
    const size_t quarter = 2 * static_cast<size_t>(m);  // doubles from one j to the next
    for (int g = 0; g < count; g += 4 * length) {
        double* r0 = x + 2 * static_cast<size_t>(g);
        double* r1 = r0 + 2 * static_cast<size_t>(length);
        double* r2 = r1 + 2 * static_cast<size_t>(length);
        double* r3 = r2 + 2 * static_cast<size_t>(length);
        for (int k = 0; k < m; k += 2, r0 += 4, r1 += 4, r2 += 4, r3 += 4) {
            __m256d a0 = _mm256_loadu_pd(r0), b0 = _mm256_loadu_pd(r0 + quarter);
            __m256d c0 = _mm256_loadu_pd(r0 + 2 * quarter), d0 = _mm256_loadu_pd(r0 + 3 * quarter);
            __m256d a1 = _mm256_loadu_pd(r1), b1 = _mm256_loadu_pd(r1 + quarter);
            __m256d c1 = _mm256_loadu_pd(r1 + 2 * quarter), d1 = _mm256_loadu_pd(r1 + 3 * quarter);
            __m256d a2 = _mm256_loadu_pd(r2), b2 = _mm256_loadu_pd(r2 + quarter);
            __m256d c2 = _mm256_loadu_pd(r2 + 2 * quarter), d2 = _mm256_loadu_pd(r2 + 3 * quarter);
            __m256d a3 = _mm256_loadu_pd(r3), b3 = _mm256_loadu_pd(r3 + quarter);
            __m256d c3 = _mm256_loadu_pd(r3 + 2 * quarter), d3 = _mm256_loadu_pd(r3 + 3 * quarter);
            const double* w = tw + 6 * static_cast<size_t>(k);
            Butterfly4Avx2<kInverse>(a0, b0, c0, d0, w);
            Butterfly4Avx2<kInverse>(a1, b1, c1, d1, w);
            Butterfly4Avx2<kInverse>(a2, b2, c2, d2, w);
            Butterfly4Avx2<kInverse>(a3, b3, c3, d3, w);
            const double* wn = twNext + 6 * static_cast<size_t>(k);
            const size_t wq = 6 * static_cast<size_t>(m);
            Butterfly4Avx2<kInverse>(a0, a1, a2, a3, wn);
            _mm256_storeu_pd(r0, a0);
            _mm256_storeu_pd(r1, a1);
            if constexpr (!kLowerHalf) {
                _mm256_storeu_pd(r2, a2);
                _mm256_storeu_pd(r3, a3);
            }
            Butterfly4Avx2<kInverse>(b0, b1, b2, b3, wn + wq);
            _mm256_storeu_pd(r0 + quarter, b0);
            _mm256_storeu_pd(r1 + quarter, b1);
            if constexpr (!kLowerHalf) {
                _mm256_storeu_pd(r2 + quarter, b2);
                _mm256_storeu_pd(r3 + quarter, b3);
            }
            Butterfly4Avx2<kInverse>(c0, c1, c2, c3, wn + 2 * wq);
            _mm256_storeu_pd(r0 + 2 * quarter, c0);
            _mm256_storeu_pd(r1 + 2 * quarter, c1);
            if constexpr (!kLowerHalf) {
                _mm256_storeu_pd(r2 + 2 * quarter, c2);
                _mm256_storeu_pd(r3 + 2 * quarter, c3);
            }
            Butterfly4Avx2<kInverse>(d0, d1, d2, d3, wn + 3 * wq);
            _mm256_storeu_pd(r0 + 3 * quarter, d0);
            _mm256_storeu_pd(r1 + 3 * quarter, d1);
            if constexpr (!kLowerHalf) {
                _mm256_storeu_pd(r2 + 3 * quarter, d2);
                _mm256_storeu_pd(r3 + 3 * quarter, d3);
            }
        }
    }
}

// The first pass above two columns u, u + 1 at a time, one complex value of each in a 256-bit register, in exactly
// its operations (no fused forms, AVX only), so every value rounds as there. A row's two columns are one load;
// the outputs of column u are a contiguous row of the destination, so the results of k and k + 1 are regrouped
// by column before the stores. A tile's results wait in `staged` until the tile they overwrite has been read.
template <bool kInverse>
NUVEL_TARGET_AVX inline __m256d RotateQuarterAvx(__m256d x) noexcept
{
    const __m256d sign = kInverse ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    return _mm256_xor_pd(_mm256_permute_pd(x, 0x5), sign);
}

template <bool kInverse, bool kZeroUpper>
NUVEL_TARGET_AVX inline void Dft4Avx(const __m256d* v, __m256d* r) noexcept
{
    const __m256d s0 = kZeroUpper ? v[0] : _mm256_add_pd(v[0], v[2]);
    const __m256d s1 = kZeroUpper ? v[0] : _mm256_sub_pd(v[0], v[2]);
    const __m256d s2 = kZeroUpper ? v[1] : _mm256_add_pd(v[1], v[3]);
    const __m256d s3 = RotateQuarterAvx<kInverse>(kZeroUpper ? v[1] : _mm256_sub_pd(v[1], v[3]));
    r[0] = _mm256_add_pd(s0, s2);
    r[1] = _mm256_add_pd(s1, s3);
    r[2] = _mm256_sub_pd(s0, s2);
    r[3] = _mm256_sub_pd(s1, s3);
}

template <bool kInverse, bool kZeroUpper>
NUVEL_TARGET_AVX inline void Dft8Avx(const __m256d* v, __m256d* r) noexcept
{
    const __m256d h = _mm256_set1_pd(0.70710678118654752440);
    const __m256d a0 = kZeroUpper ? v[0] : _mm256_add_pd(v[0], v[4]);
    const __m256d a1 = kZeroUpper ? v[0] : _mm256_sub_pd(v[0], v[4]);
    const __m256d a2 = kZeroUpper ? v[2] : _mm256_add_pd(v[2], v[6]);
    const __m256d a3 = RotateQuarterAvx<kInverse>(kZeroUpper ? v[2] : _mm256_sub_pd(v[2], v[6]));
    const __m256d e0 = _mm256_add_pd(a0, a2), e1 = _mm256_add_pd(a1, a3);
    const __m256d e2 = _mm256_sub_pd(a0, a2), e3 = _mm256_sub_pd(a1, a3);
    const __m256d b0 = kZeroUpper ? v[1] : _mm256_add_pd(v[1], v[5]);
    const __m256d b1 = kZeroUpper ? v[1] : _mm256_sub_pd(v[1], v[5]);
    const __m256d b2 = kZeroUpper ? v[3] : _mm256_add_pd(v[3], v[7]);
    const __m256d b3 = RotateQuarterAvx<kInverse>(kZeroUpper ? v[3] : _mm256_sub_pd(v[3], v[7]));
    const __m256d o0 = _mm256_add_pd(b0, b2), o1 = _mm256_add_pd(b1, b3);
    const __m256d o2 = _mm256_sub_pd(b0, b2), o3 = _mm256_sub_pd(b1, b3);
    const __m256d w1 = _mm256_mul_pd(_mm256_add_pd(o1, RotateQuarterAvx<kInverse>(o1)), h);
    const __m256d w2 = RotateQuarterAvx<kInverse>(o2);
    const __m256d w3 = _mm256_mul_pd(_mm256_sub_pd(RotateQuarterAvx<kInverse>(o3), o3), h);
    r[0] = _mm256_add_pd(e0, o0);
    r[1] = _mm256_add_pd(e1, w1);
    r[2] = _mm256_add_pd(e2, w2);
    r[3] = _mm256_add_pd(e3, w3);
    r[4] = _mm256_sub_pd(e0, o0);
    r[5] = _mm256_sub_pd(e1, w1);
    r[6] = _mm256_sub_pd(e2, w2);
    r[7] = _mm256_sub_pd(e3, w3);
}

// One tile's first-pass DFTs: rows t of `in` (kQ values each, `rowStride` doubles apart) to the kQ rows of `out`
// that column u's results fill, in natural order. kZeroUpper: rows t >= kQ / 2 are zero and not read.
template <int kLog2Q, bool kInverse, bool kZeroUpper>
NUVEL_TARGET_AVX inline void TileFirstPassAvx(const double* in, size_t rowStride, double* const* out) noexcept
{
    constexpr int kQ = 1 << kLog2Q;
    for (int u = 0; u < kQ; u += 2) {
        __m256d v[kQ], r[kQ];
        for (int t = 0; t < (kZeroUpper ? kQ / 2 : kQ); ++t)
            v[t] = _mm256_loadu_pd(in + t * rowStride + 2 * u);
        if constexpr (kQ == 4)
            Dft4Avx<kInverse, kZeroUpper>(v, r);
        else
            Dft8Avx<kInverse, kZeroUpper>(v, r);
        for (int k = 0; k < kQ; k += 2) {
            _mm256_storeu_pd(out[u] + 2 * k, _mm256_permute2f128_pd(r[k], r[k + 1], 0x20));
            _mm256_storeu_pd(out[u + 1] + 2 * k, _mm256_permute2f128_pd(r[k], r[k + 1], 0x31));
        }
    }
}

template <int kLog2Q, bool kInverse, bool kZeroUpper>
NUVEL_TARGET_AVX void PermuteWithFirstPassAvx(const double* source, double* x, int p) noexcept
{
    constexpr int kQ = 1 << kLog2Q;
    static_assert(kQ == 4 || kQ == 8);
    const int middleBits = p - 2 * kLog2Q;
    const int topShift = p - kLog2Q;
    const size_t rowStride = size_t{2} << topShift;
    alignas(32) double staged[kQ][2 * kQ];
    double* stagedRows[kQ];
    for (int u = 0; u < kQ; ++u)
        stagedRows[u] = staged[u];
    for (int m = 0; m < (1 << middleBits); ++m) {
        const int mr = ReverseBits(m, middleBits);
        if (mr < m)
            continue;
        // Row u of the tile at middle bits `mid` in the destination layout: rev(u) on top.
        auto rowsAt = [&](int mid, double** rows) {
            for (int u = 0; u < kQ; ++u)
                rows[u] = x + 2 * ((static_cast<size_t>(ReverseBits(u, kLog2Q)) << topShift) |
                                   (static_cast<size_t>(mid) << kLog2Q));
        };
        double* rowsM[kQ];
        double* rowsMr[kQ];
        rowsAt(m, rowsM);
        rowsAt(mr, rowsMr);
        const double* tileM = source + 2 * (static_cast<size_t>(m) << kLog2Q);
        const double* tileMr = source + 2 * (static_cast<size_t>(mr) << kLog2Q);
        if (source != x) {
            TileFirstPassAvx<kLog2Q, kInverse, kZeroUpper>(tileM, rowStride, rowsMr);
            if (mr != m)
                TileFirstPassAvx<kLog2Q, kInverse, kZeroUpper>(tileMr, rowStride, rowsM);
            continue;
        }
        // In place, tile m's results belong where tile mr is; tile mr's where tile m is, already read by then.
        TileFirstPassAvx<kLog2Q, kInverse, kZeroUpper>(tileM, rowStride, stagedRows);
        if (mr != m)
            TileFirstPassAvx<kLog2Q, kInverse, kZeroUpper>(tileMr, rowStride, rowsM);
        for (int u = 0; u < kQ; ++u)
            for (int k = 0; k < kQ; k += 2)
                _mm256_storeu_pd(rowsMr[u] + 2 * k, _mm256_load_pd(staged[u] + 2 * k));
    }
}

#endif

// Lengths whose bits do not split into the tiles above (2, 4, 8, 32) take the plain loop.
bool HasFastPath(int log2Count) noexcept { return log2Count == 4 || log2Count >= 6; }

template <bool kInverse, bool kAvx2, bool kZeroUpper>
void RunFirstPass(const double* source, double* x, int log2Count) noexcept
{
    const bool isEven = log2Count % 2 == 0;
#if NUVEL_HAS_AVX2_KERNELS
    if constexpr (kAvx2) {
        isEven ? PermuteWithFirstPassAvx<2, kInverse, kZeroUpper>(source, x, log2Count)
               : PermuteWithFirstPassAvx<3, kInverse, kZeroUpper>(source, x, log2Count);
        return;
    }
#endif
    isEven ? PermuteWithFirstPass<2, kInverse, kZeroUpper>(source, x, log2Count)
           : PermuteWithFirstPass<3, kInverse, kZeroUpper>(source, x, log2Count);
}

// The radix-4 stages from `length` on; the last one (length == count) writes only the lower half when asked.
template <bool kInverse, bool kAvx2>
void RunStages(double* x, int count, int length, bool lowerHalf, const double* stageTwiddles,
               const int64_t* stageOffsets) noexcept
{
    for (int s = Log2(length); length <= count; length *= 4, s += 2) {
        const bool last = lowerHalf && length * (kAvx2 && 4 * length <= count ? 4 : 1) == count;
#if NUVEL_HAS_AVX2_KERNELS
        if constexpr (kAvx2) {
            const double* tw = stageTwiddles + stageOffsets[s];
            if (4 * length <= count) {
                const double* twNext = stageTwiddles + stageOffsets[s + 2];
                last ? Radix4StagePairAvx2<kInverse, true>(x, count, length, tw, twNext)
                     : Radix4StagePairAvx2<kInverse, false>(x, count, length, tw, twNext);
                length *= 4;
                s += 2;
            } else {
                last ? Radix4StageAvx2<kInverse, true>(x, count, length, tw)
                     : Radix4StageAvx2<kInverse, false>(x, count, length, tw);
            }
            continue;
        }
#endif
        last ? Radix4Stage<kInverse, true>(x, count, length, stageTwiddles + stageOffsets[s])
             : Radix4Stage<kInverse, false>(x, count, length, stageTwiddles + stageOffsets[s]);
    }
}

template <bool kInverse, bool kAvx2>
void RunTransform(const double* source, double* x, int count, int log2Count, FftPruning pruning,
                  const double* stageTwiddles, const int64_t* stageOffsets) noexcept
{
    if (pruning == FftPruning::ZeroUpperInput)
        RunFirstPass<kInverse, kAvx2, true>(source, x, log2Count);
    else
        RunFirstPass<kInverse, kAvx2, false>(source, x, log2Count);
    RunStages<kInverse, kAvx2>(x, count, log2Count % 2 == 0 ? 16 : 32, pruning == FftPruning::LowerOutputOnly,
                               stageTwiddles, stageOffsets);
}

}  // namespace

FftPlan::FftPlan(int requested)
{
    while (size < requested && size < kMaxPlanSize) {
        size *= 2;
        ++log2Size;
    }

    const int half = size / 2;
    twiddles.resize(static_cast<size_t>(half));
    for (int k = 0; k < half; ++k) {
        const double angle = static_cast<double>(k) * (-2.0 * kPi) / static_cast<double>(size);
        twiddles[static_cast<size_t>(k)] = FftComplex(std::cos(angle), std::sin(angle));
    }

    // W^(j k) of a stage of length L is twiddle j k size / L; past the table's half circle it is the
    // negated entry half a turn back (e^(-i pi) = -1 exactly).
    auto twiddleAt = [&](int64_t index) {
        return index < half ? twiddles[static_cast<size_t>(index)] : -twiddles[static_cast<size_t>(index - half)];
    };
    stageOffsets.assign(static_cast<size_t>(log2Size) + 2, 0);
    int64_t total = 0;
    for (int s = 0; s <= log2Size; ++s) {
        stageOffsets[static_cast<size_t>(s)] = total;
        if (s >= 4)
            total += 6 * ((int64_t{1} << s) / 4);
    }
    stageOffsets[static_cast<size_t>(log2Size) + 1] = total;
    stageTwiddles.resize(static_cast<size_t>(total));
    for (int s = 4; s <= log2Size; ++s) {
        const int64_t length = int64_t{1} << s;
        const int64_t stride = size / length;
        double* row = stageTwiddles.data() + stageOffsets[static_cast<size_t>(s)];
        for (int64_t k = 0; k < length / 4; k += 2, row += 12) {
            for (int64_t j = 1; j <= 3; ++j) {
                for (int64_t lane = 0; lane < 2; ++lane) {
                    const FftComplex w = twiddleAt(j * (k + lane) * stride);
                    double* at = row + 4 * (j - 1) + 2 * lane;
                    at[0] = w.real();
                    at[1] = w.imag();
                }
            }
        }
    }

    realOffsets.assign(static_cast<size_t>(log2Size) + 1, 0);
    int64_t realTotal = 0;
    for (int s = 1; s < log2Size; ++s) {
        realOffsets[static_cast<size_t>(s)] = realTotal;
        realTotal += (int64_t{1} << s) / 4 + 1;
    }
    realTwiddles.resize(static_cast<size_t>(realTotal));
    for (int s = 1; s < log2Size; ++s) {
        const int64_t length = int64_t{1} << s;
        const int64_t stride = size / length;
        FftComplex* row = realTwiddles.data() + realOffsets[static_cast<size_t>(s)];
        for (int64_t k = 0; k <= length / 4; ++k) row[k] = twiddles[static_cast<size_t>(k * stride)];
    }
}

const FftComplex* FftPlan::RealTwiddles(int n) const noexcept
{
    if (n >= size)
        return twiddles.data();
    const int s = std::countr_zero(static_cast<unsigned>(n));
    return realTwiddles.data() + realOffsets[static_cast<size_t>(s)];
}

void FftPlan::Transform(FftComplex* data, int count, bool inverse) const noexcept
{
    double* x = reinterpret_cast<double*>(data);
    Run(x, x, count, inverse, FftPruning::None, hasAvx2Fma());
}

void FftPlan::Transform(const double* source, double* destination, int count, bool inverse) const noexcept
{
    Run(source, destination, count, inverse, FftPruning::None, hasAvx2Fma());
}

void FftPlan::Transform(const double* source, double* destination, int count, bool inverse,
                        FftPruning pruning) const noexcept
{
    Run(source, destination, count, inverse, pruning, hasAvx2Fma());
}

void FftPlan::TransformBaseline(FftComplex* data, int count, bool inverse) const noexcept
{
    double* x = reinterpret_cast<double*>(data);
    Run(x, x, count, inverse, FftPruning::None, false);
}

void FftPlan::TransformBaseline(const double* source, double* destination, int count, bool inverse) const noexcept
{
    Run(source, destination, count, inverse, FftPruning::None, false);
}

void FftPlan::TransformBaseline(const double* source, double* destination, int count, bool inverse,
                                FftPruning pruning) const noexcept
{
    Run(source, destination, count, inverse, pruning, false);
}

void FftPlan::Run(const double* source, double* x, int count, bool inverse, FftPruning pruning,
                  bool useAvx2) const noexcept
{
    assert(count <= 1 || (IsPowerOfTwo(count) && count <= size));
    if (count < 1 || count > size || !IsPowerOfTwo(count))
        return;
    const size_t doubles = 2 * static_cast<size_t>(count);
    const size_t read = pruning == FftPruning::ZeroUpperInput ? 2 * static_cast<size_t>(count / 2) : doubles;
    // Arrays that overlap without being the same are taken as the in-place case on the destination.
    if (source != x && source < x + doubles && x < source + doubles) {
        std::memmove(x, source, read * sizeof(double));
        source = x;
    }
    const int p = Log2(count);
    if (!HasFastPath(p)) {
        // The plain loop reads every value: the zeros it is to take are written first.
        if (source != x)
            std::copy(source, source + read, x);
        std::fill(x + read, x + doubles, 0.0);
        TransformReference(reinterpret_cast<FftComplex*>(x), count, inverse);
        return;
    }
    const double* tw = stageTwiddles.data();
    const int64_t* offsets = stageOffsets.data();
    if (useAvx2)
        inverse ? RunTransform<true, true>(source, x, count, p, pruning, tw, offsets)
                : RunTransform<false, true>(source, x, count, p, pruning, tw, offsets);
    else
        inverse ? RunTransform<true, false>(source, x, count, p, pruning, tw, offsets)
                : RunTransform<false, false>(source, x, count, p, pruning, tw, offsets);
}

void FftPlan::TransformReference(FftComplex* data, int count, bool inverse) const noexcept
{
    assert(count <= 1 || (IsPowerOfTwo(count) && count <= size));
    if (count > size || (count > 1 && !IsPowerOfTwo(count)))
        return;

    int j = 0;
    for (int i = 1; i < count; ++i) {
        int bit = count / 2;
        while (j & bit) {
            j &= ~bit;
            bit /= 2;
        }
        j |= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    if (count <= 1)
        return;

    const double sign = inverse ? -1.0 : 1.0;
    for (int length = 2; length <= count; length *= 2) {
        const int half = length / 2;
        const int stride = size / length;
        for (int g = 0; g < count; g += length) {
            for (int i = 0; i < half; ++i) {
                const FftComplex& w = twiddles[static_cast<size_t>(i) * static_cast<size_t>(stride)];
                const double wr = w.real();
                const double wi = w.imag() * sign;
                FftComplex& lo = data[g + i];
                FftComplex& hi = data[g + i + half];
                const double tr = wr * hi.real() - wi * hi.imag();
                const double ti = wr * hi.imag() + wi * hi.real();
                hi = FftComplex(lo.real() - tr, lo.imag() - ti);
                lo = FftComplex(lo.real() + tr, lo.imag() + ti);
            }
        }
    }
}

}  // namespace nuvel
