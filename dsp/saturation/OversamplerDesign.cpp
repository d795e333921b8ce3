/*
 * Computes the coefficients for the resamplers: Kaiser-windowed FIR taps and the allpass
 * coefficients of a polyphase IIR half-band. The FIR designers multiply an ideal sinc by the
 * window, then scale the result for unity gain at DC. Each table function runs its designer once,
 * on its first call, and from then on returns a pointer to the same static array, so callers share
 * the taps and must not free them. The IIR design keeps no table and writes into the caller's
 * array each time.
 */
#include "dsp/saturation/OversamplerDesign.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <numbers>

#include "dsp/core/PortableMath.h"

namespace nuvel {

// Power series of the modified Bessel function: term k is ((x/2)^k / k!)^2, built from the
// previous one, so no factorial can overflow. For x = 2 the terms run 1, 1, 0.25.
double besselI0(double x) noexcept
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 63; ++k) {
        const double ratio = x / (2.0 * k);
        term *= ratio * ratio;
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

namespace {

// Kaiser window at distance c from the centre of a filter whose half-length is m.
double kaiserWindow(double c, double m, double beta, double i0Beta) noexcept
{
    const double q = c / m;
    double r = 1.0 - q * q;
    // Rounding at the window's edge could leave r just below zero, and the square root would then
    // give NaN.
    if (!(r >= 0.0)) r = 0.0;
    return besselI0(beta * std::sqrt(r)) / i0Beta;
}

}  // namespace

void designKaiserHalfband(int numTaps, double beta, double* taps) noexcept
{
    // This makes m odd, so c below is odd at every even i and never zero in the division. With 19
    // taps, m = 9 and c runs -9, -7, ..., 9, giving 10 stored taps.
    assert(numTaps % 4 == 3);
    const int m = (numTaps - 1) / 2;
    const double i0Beta = besselI0(beta);
    // Only the taps of even filter index (odd distance from the centre) are kept; the others are the exact
    // centre and zeros of the half-band.
    double sum = 0.0;
    for (int i = 0; i < numTaps; i += 2) {
        const double c = i - m;
        const double ideal = std::sin(c * std::numbers::pi / 2.0) / (c * std::numbers::pi);
        const double tap = ideal * kaiserWindow(c, m, beta, i0Beta);
        taps[i / 2] = tap;
        sum += tap;
    }
    const int stored = (numTaps + 1) / 2;
    // The stored taps end up summing to 0.5; the centre tap of 0.5, which is not stored, brings
    // the DC gain to 1.
    for (int k = 0; k < stored; ++k) taps[k] /= 2.0 * sum;
}

void designKaiserLowpass179(double* taps) noexcept
{
    constexpr int kM = 89;
    constexpr double kBeta = 11.0;
    constexpr double kCutoff = 0.46;
    const double i0Beta = besselI0(kBeta);
    std::array<double, kLowpass179Taps> full{};
    double sum = 0.0;
    for (int i = 0; i < kLowpass179Taps; ++i) {
        const double c = i - kM;
        // At the centre the quotient would be 0/0, so its limit, the cutoff itself, is used.
        const double ideal = c == 0.0 ? kCutoff : std::sin(kCutoff * std::numbers::pi * c) / (std::numbers::pi * c);
        full[i] = ideal * kaiserWindow(c, kM, kBeta, i0Beta);
        sum += full[i];
    }
    int out = 0;
    // The output is in polyphase order: 90 even-index taps, then 89 odd-index ones. The centre,
    // index 89, lands at position 134.
    for (int i = 0; i < kLowpass179Taps; i += 2) taps[out++] = full[i] / sum;
    for (int i = 1; i < kLowpass179Taps; i += 2) taps[out++] = full[i] / sum;
}

namespace {

template <int N>
struct HalfbandTable {
    std::array<double, (N + 1) / 2> taps{};
    explicit HalfbandTable(double beta) { designKaiserHalfband(N, beta, taps.data()); }
};

}  // namespace

// Function-local statics: the language's one-time initialisation makes concurrent first callers wait.
const double* halfbandTable95() noexcept
{
    static const HalfbandTable<95> table(11.0);
    return table.taps.data();
}

const double* halfbandTable35() noexcept
{
    static const HalfbandTable<35> table(13.25);
    return table.taps.data();
}

const double* halfbandTable23() noexcept
{
    static const HalfbandTable<23> table(13.0);
    return table.taps.data();
}

const double* halfbandTable19() noexcept
{
    static const HalfbandTable<19> table(11.5);
    return table.taps.data();
}

const double* lowpassTable179() noexcept
{
    static const auto table = [] {
        std::array<double, kLowpass179Taps> taps{};
        designKaiserLowpass179(taps.data());
        return taps;
    }();
    return table.data();
}

void designPolyphaseIirHalfband(double transition, int count, double* coefficients) noexcept
{
    // std::clamp would let NaN through, so it is replaced first.
    double t = std::isnan(transition) ? 0.0001 : transition;
    t = std::clamp(t, 0.0001, 0.45);
    // The runtimes' tangents differ here in the last bit, and a delay's repeats carry that into their output at
    // -94 dB of its peak: the design must give the same coefficients in every build.
    const double root = portableTan((1.0 - 2.0 * t) * std::numbers::pi / 4.0);
    // For t = 0.25 the root is about 0.4142, k about 0.1716 and q about 0.00187.
    const double k = root * root;
    const double kPrime = std::pow(1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - kPrime) / (1.0 + kPrime);
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    if (count <= 0) return;

    const int order = 2 * count + 1;
    const double qQuarter = std::pow(q, 0.25);
    for (int j = 0; j < count; ++j) {
        const int c = j + 1;
        double numerator = 0.0;
        for (int i = 0; i < 100; ++i) {
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            // The exponents grow as 0, 2, 6, 12, so few terms are needed.
            const double term = sign * std::pow(q, i * (i + 1.0)) * std::sin((2.0 * i + 1.0) * c * std::numbers::pi / order);
            numerator += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        double denominator = 0.0;
        for (int i = 1; i <= 99; ++i) {
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            const double term = sign * std::pow(q, static_cast<double>(i) * i) * std::cos(2.0 * i * c * std::numbers::pi / order);
            denominator += term;
            if (std::fabs(term) <= 1e-100) break;
        }
        // The 0.5 is half the denominator series' leading 1; the factor 2 is cancelled from both
        // series.
        const double ww = qQuarter * numerator / (denominator + 0.5);
        const double w2 = ww * ww;
        const double x = std::sqrt((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        // Order matters: IirHalfbandStage gives even j to its even branch and odd j to its odd
        // one.
        coefficients[j] = (1.0 - x) / (1.0 + x);
    }
}

}  // namespace nuvel
