/*
 * Computes the zeros, pole pairs and gain of an elliptic low-pass. The elliptic functions reduce
 * to a plain sine or cosine at a vanishing modulus: landenModuli supplies the chain of moduli,
 * ascend climbs it back to k, and inverseJacobiSn walks it downwards. Brickwall first finds k1,
 * then the pole shift nu, then one zero and one pole pair per u[i].
 */
#include "dsp/filters/BrickwallPrototype.h"

#include <cmath>
#include <numbers>

namespace nuvel {

namespace {

using Complex = std::complex<double>;

// Ascending Landen recursion shared by cd and sn: w <- (1 + k_n) w / (1 + k_n w^2), n = 10 .. 1.
Complex ascend(Complex w, const std::array<double, kLandenSteps>& moduli) noexcept {
    for (int n = kLandenSteps; n >= 1; --n) {
        const double kn = moduli[n - 1];
        w = (1.0 + kn) * w / (1.0 + kn * w * w);
    }
    return w;
}

}  // namespace

std::array<double, kLandenSteps> landenModuli(double k) noexcept {
    std::array<double, kLandenSteps> moduli{};
    double previous = k;
    for (int n = 0; n < kLandenSteps; ++n) {
        // Needs 0 <= k < 1. The moduli shrink roughly quadratically: 0.891 gives 0.375, then
        // 0.038. Adding the root avoids the cancellation of the equal form (1 - k') / (1 + k').
        const double ratio = previous / (1.0 + std::sqrt(1.0 - previous * previous));
        moduli[n] = ratio * ratio;
        previous = moduli[n];
    }
    return moduli;
}

std::complex<double> jacobiCd(std::complex<double> u, double k) noexcept {
    const double halfPi = 0.5 * std::numbers::pi;
    const double alpha = u.real() * halfPi, beta = u.imag() * halfPi;
    const Complex w(std::cos(alpha) * std::cosh(beta), -std::sin(alpha) * std::sinh(beta));
    return ascend(w, landenModuli(k));
}

std::complex<double> jacobiSn(std::complex<double> u, double k) noexcept {
    const double halfPi = 0.5 * std::numbers::pi;
    const double alpha = u.real() * halfPi, beta = u.imag() * halfPi;
    const Complex w(std::sin(alpha) * std::cosh(beta), std::cos(alpha) * std::sinh(beta));
    return ascend(w, landenModuli(k));
}

std::complex<double> inverseJacobiSn(std::complex<double> w, double k) noexcept {
    const auto moduli = landenModuli(k);
    double previous = k;
    for (int n = 0; n < kLandenSteps; ++n) {
        const Complex kw = previous * w;
        // Undoes one step of ascend, so it runs from the largest modulus down; previous is the
        // modulus before moduli[n].
        w = 2.0 * w / ((1.0 + moduli[n]) * (1.0 + std::sqrt(1.0 - kw * kw)));
        previous = moduli[n];
    }
    return (2.0 / std::numbers::pi) * std::asin(w);
}

BrickwallPrototype Brickwall() noexcept {
    constexpr int kPairs = 5;
    constexpr int kOrder = 2 * kPairs;
    const double k = std::pow(2.0, -1.0 / 6.0);
    const double epsilonP = std::sqrt(std::pow(10.0, 0.01) - 1.0);  // 0.1 dB ripple

    double u[kPairs];
    for (int i = 0; i < kPairs; ++i) u[i] = (2.0 * (i + 1) - 1.0) / kOrder;

    // Degree equation: discrimination modulus from the selectivity.
    double snProduct = 1.0;
    for (int i = 0; i < kPairs; ++i) snProduct *= jacobiSn(Complex(u[i], 0.0), k).real();
    const double k1 = std::pow(k, kOrder) * std::pow(snProduct, 4);

    // The inverse is imaginary here, so the factor -j makes nu real.
    const Complex nu = Complex(0.0, -1.0) * inverseJacobiSn(Complex(0.0, 1.0 / epsilonP), k1) / double(kOrder);

    BrickwallPrototype proto;
    double product = 1.0;
    for (int i = 0; i < kPairs; ++i) {
        const double zeta = 1.0 / (k * jacobiCd(Complex(u[i], 0.0), k).real());
        proto.z[i] = zeta * zeta;
        // Subtracting j nu puts the pole in the left half-plane, so a[i] comes out positive.
        const Complex pole = Complex(0.0, 1.0) * jacobiCd(Complex(u[i], 0.0) - Complex(0.0, 1.0) * nu, k);
        proto.a[i] = -2.0 * pole.real();
        proto.b[i] = pole.real() * pole.real() + pole.imag() * pole.imag();
        product *= proto.b[i] / proto.z[i];
    }
    // At u = 0 the sections multiply to 1 / product, so H(0) is 1 / sqrt(1 + epsilonP^2), or -0.1
    // dB: an even order starts at the bottom of its ripple and peaks at 0 dB.
    proto.K = product / std::sqrt(1.0 + epsilonP * epsilonP);
    return proto;
}

}  // namespace nuvel
