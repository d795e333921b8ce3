#pragma once
// Elliptic (Cauer) low-pass prototype behind the "Brickwall" slope of the Low Cut and High Cut bands:
// order 10, pass band ending at 1 rad/s with 0.1 dB ripple, stop band from 1/6 octave above the edge
// (selectivity 2^(-1/6)), which gives at least 72.77 dB of stop-band attenuation.
//
//   H(u) = K x prod_{i=1..5} (u^2 + z_i) / (u^2 + a_i u + b_i)
//
// Designed the textbook way: the degree equation gives the discrimination modulus, the Jacobi elliptic
// functions cd and sn and the inverse of sn are evaluated by ten descending Landen transformations.
// Pure and stateless; BandDesign computes it once and keeps it.

#include <array>
#include <complex>

namespace nuvel {

struct BrickwallPrototype {
    double z[5] = {};  // squared zero frequencies: zeros at u = +-j sqrt(z_i)
    double a[5] = {};  // pole pairs u^2 + a_i u + b_i
    double b[5] = {};
    double K = 1.0;    // overall gain
};

inline constexpr int kLandenSteps = 10;

// The descending moduli k1..k10 of k.
std::array<double, kLandenSteps> landenModuli(double k) noexcept;

// cd(u K(k), k) and sn(u K(k), k), u in units of the quarter period K(k).
std::complex<double> jacobiCd(std::complex<double> u, double k) noexcept;
std::complex<double> jacobiSn(std::complex<double> u, double k) noexcept;

// The u, in units of K(k), with sn(u K(k), k) = w (principal branch).
std::complex<double> inverseJacobiSn(std::complex<double> w, double k) noexcept;

BrickwallPrototype Brickwall() noexcept;

}  // namespace nuvel
