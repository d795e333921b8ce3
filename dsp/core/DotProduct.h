#pragma once
// dotProduct: the FIR kernels' inner product over a fixed length in four interleaved partial sums: four
// independent add chains instead of one (the adds' latency, not their count, bounds a single running sum), and
// a shape the compiler turns into vector arithmetic. The sum's order differs from one running sum only by
// rounding. Pure; no allocation.

namespace nuvel {

// Sum of taps[k] x[k] over k < N.
template <int N>
inline double dotProduct(const double* taps, const double* x) noexcept
{
    constexpr int kWhole = N - N % 4;
    double acc[4] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < kWhole; k += 4)
        for (int lane = 0; lane < 4; ++lane) acc[lane] += taps[k + lane] * x[k + lane];
    for (int lane = 0; lane < N % 4; ++lane) acc[lane] += taps[kWhole + lane] * x[kWhole + lane];
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

}  // namespace nuvel
