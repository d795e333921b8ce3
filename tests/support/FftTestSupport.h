#pragma once

// Test helpers: the plain O(N^2) DFT the transforms are measured against, seeded noise and error norms.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "dsp/spectral/FftPlan.h"
#include "tests/support/GuardedArray.h"
#include "tests/support/Noise.h"

namespace nuvel::test {

using Spectrum = std::vector<FftComplex>;

// X[k] = sum over t of x[t] e^(-+2 pi i k t / N), in long double with the angle reduced exactly (k t mod N),
// so its own error is far below that of any 64-bit FFT.
inline Spectrum Dft(const Spectrum& x, bool inverse)
{
    const int64_t n = static_cast<int64_t>(x.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double sign = inverse ? 1.0L : -1.0L;
    std::vector<std::complex<long double>> roots(static_cast<size_t>(n));
    for (int64_t r = 0; r < n; ++r) {
        const long double angle = sign * 2.0L * pi * static_cast<long double>(r) / static_cast<long double>(n);
        roots[static_cast<size_t>(r)] = {std::cos(angle), std::sin(angle)};
    }
    Spectrum out(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        long double re = 0.0L, im = 0.0L;
        int64_t r = 0;  // k t mod n
        for (int64_t t = 0; t < n; ++t) {
            const std::complex<long double>& w = roots[static_cast<size_t>(r)];
            const long double xr = x[static_cast<size_t>(t)].real(), xi = x[static_cast<size_t>(t)].imag();
            re += xr * w.real() - xi * w.imag();
            im += xr * w.imag() + xi * w.real();
            r += k;
            if (r >= n)
                r -= n;
        }
        out[static_cast<size_t>(k)] = FftComplex(static_cast<double>(re), static_cast<double>(im));
    }
    return out;
}

// One bin of the DFT, for lengths where the whole O(N^2) transform is too slow.
inline FftComplex DftBin(const Spectrum& x, int64_t k, bool inverse)
{
    const int64_t n = static_cast<int64_t>(x.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double sign = inverse ? 1.0L : -1.0L;
    long double re = 0.0L, im = 0.0L;
    for (int64_t t = 0; t < n; ++t) {
        const int64_t r = (k * t) % n;
        const long double angle = sign * 2.0L * pi * static_cast<long double>(r) / static_cast<long double>(n);
        const long double c = std::cos(angle), s = std::sin(angle);
        const long double xr = x[static_cast<size_t>(t)].real(), xi = x[static_cast<size_t>(t)].imag();
        re += xr * c - xi * s;
        im += xr * s + xi * c;
    }
    return FftComplex(static_cast<double>(re), static_cast<double>(im));
}

// Seeded values of one kind, for the transforms' special-value cases: plain noise, noise with NaNs or
// infinities among it, denormal noise, or zeros of both signs.
enum class ValueKind { Noise, WithNaN, WithInfinity, Denormal, SignedZeros };

inline std::vector<double> ValuesOfKind(ValueKind kind, int count, uint32_t seed)
{
    std::vector<double> v = RealNoise(count, seed);
    for (int i = 0; i < count; ++i) {
        double& x = v[static_cast<size_t>(i)];
        switch (kind) {
        case ValueKind::Noise:
            break;
        case ValueKind::WithNaN:
            if (i % 7 == 3)
                x = std::numeric_limits<double>::quiet_NaN();
            break;
        case ValueKind::WithInfinity:
            if (i % 5 == 1)
                x = (i % 2 == 0 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
            break;
        case ValueKind::Denormal:
            x *= 1e-310;
            break;
        case ValueKind::SignedZeros:
            x = x < 0.0 ? -0.0 : 0.0;
            break;
        }
    }
    return v;
}

inline const char* KindName(ValueKind kind)
{
    constexpr const char* kNames[] = {"noise", "NaN", "infinity", "denormal", "signed zeros"};
    return kNames[static_cast<int>(kind)];
}

constexpr ValueKind kValueKinds[] = {ValueKind::Noise, ValueKind::WithNaN, ValueKind::WithInfinity,
                                     ValueKind::Denormal, ValueKind::SignedZeros};

// The same bits, or two zeros or two NaNs of either sign (which NaN operand an add passes on is the compiler's
// choice of operand order).
inline bool SameValue(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0.0 && b == 0.0) || (std::isnan(a) && std::isnan(b));
}

inline Spectrum ComplexNoise(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Spectrum v(static_cast<size_t>(n));
    for (auto& c : v)
        c = FftComplex(dist(rng), dist(rng));
    return v;
}

inline double Rms(const Spectrum& x)
{
    double sum = 0.0;
    for (const FftComplex& c : x)
        sum += std::norm(c);
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline double MaxAbsDifference(const FftComplex* a, const FftComplex* b, int n)
{
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Rounding of an FFT grows with the number of stages. Against the direct DFT the largest error measured is
// 1.1e-16 (optimised) and 1.9e-16 (radix-2 reference) x log2 N x the rms of the result for N up to 8192;
// the tolerance leaves a factor of five.
inline double FftTolerance(int n, double rmsOfResult)
{
    const double stages = std::max(1.0, std::log2(static_cast<double>(n)));
    return 1e-15 * stages * std::max(rmsOfResult, 1e-300);
}

}  // namespace nuvel::test
