#pragma once

// PortableMath: sine, cosine, tangent and exponentials that give the same bits in every build. The C runtimes
// round their own last bits differently (glibc's and mingw-w64's cos, exp and pow, msvcrt's tan, by an ulp or a
// few), and a render that must match between the Linux and the Windows build cannot take them where a stage
// carries such a bit into the sound (a filter design that a feedback loop amplifies, the test voice every render
// starts from). These use only the basic operations, which round the same everywhere, and no fused multiply-add.
//
// Accuracy: within 2 ulp of the correctly rounded result (4 for tan) for |x| < 1e6 (sin, cos, tan) and for
// every x whose result is normal (exp, exp2); beyond 1e6 the reduction by pi/2 loses bits, the result is still the same in
// every build. NaN gives NaN, an infinity gives NaN (trigonometric) or the limit (exponentials). No state, no
// allocation; any thread. Not for per-sample hot paths: a runtime call is faster where its bits do not matter.

#include <bit>
#include <cmath>
#include <cstdint>

namespace nuvel {

namespace portable_math_detail {

// pi/2 in three parts: the first two have their low mantissa bits clear, so k times each is exact for
// |k| < 2^28 (Cody and Waite's reduction); the third is pi/2 less the double nearest to it.
inline constexpr double kHalfPiHigh = 1.5707963109016418;
inline constexpr double kHalfPiMiddle = 1.5893254712295857e-08;
inline constexpr double kHalfPiLow = 6.123233995736766e-17;
inline constexpr double kTwoOverPi = 0.6366197723675814;
// ln 2 the same way.
inline constexpr double kLn2High = 0.6931471526622772;
inline constexpr double kLn2Middle = 2.7897668064547076e-08;
inline constexpr double kLn2Low = 2.3190468138462996e-17;
inline constexpr double kLog2E = 1.4426950408889634;
inline constexpr double kLn2 = 0.6931471805599453;

// Taylor coefficients 1/n! (the compiler rounds them once, the same for every target).
inline constexpr double inverseFactorial(int n)
{
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    return 1.0 / f;
}

// sin r and cos r for |r| <= pi/4 (a little beyond after rounding): the series to r^19 and r^20, whose next
// terms are below 1e-21.
inline double sinReduced(double r)
{
    const double r2 = r * r;
    double p = -inverseFactorial(19);
    for (int n = 17; n >= 3; n -= 2) p = (n % 4 == 3 ? -inverseFactorial(n) : inverseFactorial(n)) + r2 * p;
    return r + r * (r2 * p);
}

inline double cosReduced(double r)
{
    const double r2 = r * r;
    double p = inverseFactorial(20);
    for (int n = 18; n >= 4; n -= 2) p = (n % 4 == 2 ? -inverseFactorial(n) : inverseFactorial(n)) + r2 * p;
    return (1.0 - 0.5 * r2) + r2 * (r2 * p);
}

// x = k pi/2 + r; returns r, k in quadrant (k mod 4, 0..3).
inline double reduceHalfPi(double x, int& quadrant)
{
    const double k = std::floor(x * kTwoOverPi + 0.5);
    const double r = ((x - k * kHalfPiHigh) - k * kHalfPiMiddle) - k * kHalfPiLow;
    const double kMod4 = k - 4.0 * std::floor(k * 0.25);
    quadrant = std::isfinite(kMod4) ? static_cast<int>(kMod4) : 0;
    return r;
}

// sin(r + quadrant pi/2), quadrant 0..3.
inline double sinOfQuadrant(double r, int quadrant)
{
    switch (quadrant) {
    case 0: return sinReduced(r);
    case 1: return cosReduced(r);
    case 2: return -sinReduced(r);
    default: return -cosReduced(r);
    }
}

// 2^k for an integral k in -1022 .. 1023, made from its bits.
inline double powerOfTwo(int k) { return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52); }

// e^r for |r| <= ln2 / 2 (a little beyond after rounding): the series to r^14, whose next term is below 1e-17
// of the result.
inline double expReduced(double r)
{
    double p = inverseFactorial(14);
    for (int n = 13; n >= 2; --n) p = inverseFactorial(n) + r * p;
    return 1.0 + (r + r * (r * p));
}

// e 2^k for an integral k in -1077 .. 1024 (the callers' ranges): beyond the exponents of normal doubles the
// scaling takes two steps, the result being infinite or subnormal.
inline double scaleByPowerOfTwo(double e, double k)
{
    const int n = static_cast<int>(k);
    if (n > 1023) return e * powerOfTwo(1023) * powerOfTwo(n - 1023);
    if (n < -1022) return e * powerOfTwo(-1022) * powerOfTwo(n + 1022);
    return e * powerOfTwo(n);
}

}  // namespace portable_math_detail

inline double portableSin(double x)
{
    using namespace portable_math_detail;
    int quadrant = 0;
    const double r = reduceHalfPi(x, quadrant);
    return sinOfQuadrant(r, quadrant);
}

// cos x = sin(x + pi/2): a quadrant on.
inline double portableCos(double x)
{
    using namespace portable_math_detail;
    int quadrant = 0;
    const double r = reduceHalfPi(x, quadrant);
    return sinOfQuadrant(r, (quadrant + 1) % 4);
}

inline double portableTan(double x)
{
    using namespace portable_math_detail;
    int quadrant = 0;
    const double r = reduceHalfPi(x, quadrant);
    const double s = sinReduced(r), c = cosReduced(r);
    return quadrant % 2 == 0 ? s / c : -c / s;
}

inline double portableExp(double x)
{
    using namespace portable_math_detail;
    if (std::isnan(x)) return x;
    if (x > 710.0) return HUGE_VAL;
    if (x < -746.0) return 0.0;
    const double k = std::floor(x * kLog2E + 0.5);
    const double r = ((x - k * kLn2High) - k * kLn2Middle) - k * kLn2Low;
    return scaleByPowerOfTwo(expReduced(r), k);
}

inline double portableExp2(double x)
{
    using namespace portable_math_detail;
    if (std::isnan(x)) return x;
    if (x > 1025.0) return HUGE_VAL;
    if (x < -1076.0) return 0.0;
    const double k = std::floor(x + 0.5);
    return scaleByPowerOfTwo(expReduced((x - k) * kLn2), k);
}

}  // namespace nuvel
