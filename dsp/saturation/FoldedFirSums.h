#pragma once
// Sums of the decimating FIRs whose taps read the same from either end (the half-bands' stored taps, and each
// branch of the 179-tap low-pass): the two samples a tap meets are added before its one multiply, half the
// multiplies and tap loads. The sums differ from the unfolded filters' only by rounding.
//
// T is double (one output) or one of the compiler's vectors (neighbouring outputs in its lanes, every lane the
// operations of the double form, so all forms agree bit for bit); R registers of outputs side by side. A caller
// compiled for AVX or AVX2 gets the same bits as long as it does not fuse multiplies and adds. Pure; no state.

#include "dsp/saturation/OversamplerDesign.h"

namespace nuvel::folded {

using Lanes2 = double __attribute__((vector_size(2 * sizeof(double))));
using Lanes4 = double __attribute__((vector_size(4 * sizeof(double))));

// acc += tap (p[0..W) + q[0..W)), and with q null acc += tap p[0..W). Vectors go by reference only: by value
// they would change the calling convention between the forms compiled for AVX and the others.
template <class T>
[[gnu::always_inline]] inline void addTerm(T& acc, double tap, const double* p, const double* q) noexcept
{
    T a;
    __builtin_memcpy(&a, p, sizeof a);
    if (q != nullptr) {
        T b;
        __builtin_memcpy(&b, q, sizeof b);
        a += b;
    }
    acc += tap * a;
}

// acc[c][v] += taps[k] (x[k + v W] + x[N - 1 - k + v W]) over k < N / 2, term k in chain k % C (W: lanes of T);
// an odd N's centre tap last, in its own chain.
template <class T, int N, int C, int R>
[[gnu::always_inline]] inline void addFoldedBranch(const double* taps, const double* x, T (&acc)[C][R]) noexcept
{
    constexpr int kW = sizeof(T) / sizeof(double), kHalf = N / 2, kWhole = kHalf - kHalf % C;
    // For a long filter each register's samples go through a pointer of its own that the compiler cannot relate
    // to the others: it would otherwise keep a load that another register needs again some steps later, in a
    // register copied along every step. A short one is unrolled whole, where sharing those loads is a gain.
    const double* xv[R];
    for (int v = 0; v < R; ++v) {
        xv[v] = x + kW * v;
        if constexpr (N > 32) asm("" : "+r"(xv[v]));
    }
    for (int k = 0; k < kWhole; k += C)
        for (int c = 0; c < C; ++c)
            for (int v = 0; v < R; ++v) addTerm(acc[c][v], taps[k + c], xv[v] + k + c, xv[v] + N - 1 - k - c);
    for (int c = 0; c < kHalf % C; ++c)
        for (int v = 0; v < R; ++v)
            addTerm(acc[c][v], taps[kWhole + c], xv[v] + kWhole + c, xv[v] + N - 1 - kWhole - c);
    if constexpr (N % 2 == 1)
        for (int v = 0; v < R; ++v) addTerm(acc[kHalf % C][v], taps[kHalf], xv[v] + kHalf, nullptr);
}

// The 179-tap low-pass (lowpassTable179) over the 90 earlier samples from e and the 89 later samples from l, for
// R W outputs: sums[L] over e + L and l + L. Either window may run oldest or newest first (the taps are
// symmetric). isPartial: four partial sums (alternate terms of each branch), shorter dependency chains; else one
// running sum over e then l.
template <class T, bool kIsPartial, int R>
[[gnu::always_inline]] inline void lowpassFolded(const double* taps, const double* e, const double* l,
                                                 double* sums) noexcept
{
    constexpr int kW = sizeof(T) / sizeof(double);
    const double* odd = taps + kLowpass179EvenTaps;
    if constexpr (kIsPartial) {
        T even[2][R] = {}, late[2][R] = {};
        addFoldedBranch<T, kLowpass179EvenTaps, 2, R>(taps, e, even);
        addFoldedBranch<T, kLowpass179OddTaps, 2, R>(odd, l, late);
        for (int v = 0; v < R; ++v) {
            const T s = (even[0][v] + even[1][v]) + (late[0][v] + late[1][v]);
            __builtin_memcpy(sums + kW * v, &s, sizeof s);
        }
    } else {
        T acc[1][R] = {};
        addFoldedBranch<T, kLowpass179EvenTaps, 1, R>(taps, e, acc);
        addFoldedBranch<T, kLowpass179OddTaps, 1, R>(odd, l, acc);
        __builtin_memcpy(sums, acc[0], sizeof acc[0]);
    }
}

// One output of lowpassFolded.
template <bool kIsPartial>
inline double lowpassSum(const double* taps, const double* e, const double* l) noexcept
{
    double y;
    lowpassFolded<double, kIsPartial, 1>(taps, e, l, &y);
    return y;
}

}  // namespace nuvel::folded
