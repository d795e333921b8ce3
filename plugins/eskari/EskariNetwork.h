#pragma once
// ESKARI's equaliser as the passive network it models: eight controls become resistor, capacitor and inductor
// values; the network's response comes from its impedances; its transfer function is a ratio of two fifth-order
// polynomials whose zeros and poles are found numerically and grouped for a second- and a third-order digital
// section. Pure functions in double precision, no allocation (the engine redesigns on the audio thread).
//
//   input --[200][(1-b) 10k][b 10k || (Rbw + L + C)][Rla || Cla]--+-- output
//                                                                  |
//                  [(1-a) 1.5k][a 1.5k || (200 + Ca)][Rlb || Clb] -+- 1 M load -- ground
//
// Every response is divided by the flat divider's gain H0, so the network with every control at 0 has gain 1.
#include <complex>

namespace nuvel::eskari {

// The flat network's divider: (1500 || 1 M) / (10200 + 1500 || 1 M).
inline constexpr double kFlatGain = 0.12803769429720108;
// A zero or pole that does not exist, in rad/s.
inline constexpr double kMissingRoot = -1e30;

// The eight controls in physical units.
struct NetworkSetup {
    double lowBoost = 0.0;      // 0 .. 10
    double lowAtten = 0.0;      // 0 .. 10
    double lowFreqHz = 60.0;
    double highBandwidth = 0.0; // 0 .. 10
    double highBoost = 0.0;     // 0 .. 10
    double highFreqHz = 8000.0;
    double highAtten = 0.0;     // 0 .. 10
    double attenFreqHz = 10000.0;
};

// Ohms, farads, henries; the two pot positions as fractions.
struct NetworkElements {
    double rLowBoost;
    double rLowAtten;
    double cLowBoost;
    double cLowAtten;
    double boostFraction;
    double attenFraction;
    double rBandwidth;
    double lHigh;
    double cHigh;
    double cAtten;
};

// Zeros and poles in rad/s; poles 0 and 1 form the second-order section, 2 to 4 the third-order one. gain is the
// network's gain at 0 Hz over H0.
struct AnalogPrototype {
    std::complex<double> zeros[5];
    std::complex<double> poles[5];
    double gain = 1.0;
};

NetworkElements networkElementValues(const NetworkSetup& setup) noexcept;

// The network's voltage transfer at frequencyHz (not divided by H0).
std::complex<double> analogNetworkResponse(const NetworkElements& elements, double frequencyHz) noexcept;

AnalogPrototype networkPrototype(const NetworkSetup& setup) noexcept;

// The transfer function's polynomials in S = s / (2 pi 1000), constant term first: H(S) = num(S) / den(S).
struct NetworkPolynomials {
    double num[6] = {};
    double den[6] = {};
};
NetworkPolynomials networkPolynomials(const NetworkElements& elements) noexcept;

} // namespace nuvel::eskari
