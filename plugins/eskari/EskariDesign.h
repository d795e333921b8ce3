#pragma once
// The passive network turned into the digital filter ESKARI runs: the prototype's zeros and poles mapped by the
// matched z-transform into a second- and a third-order section, then a four-tap minimum-phase correction fitted
// by weighted least squares so the cascade's magnitude follows the network's, the whole scaled to the network's
// gain at 0 Hz. Also the per-channel filter that runs a set, the crossfade between sets and the response for the
// page's curve. Double precision; no allocation (the engine designs on the audio thread).
#include <complex>
#include <cstdint>

#include "plugins/eskari/EskariNetwork.h"

namespace nuvel::eskari {

// b0 b1 b2 a0 a1 a2 (second-order section), n0..n3 d0..d3 (third-order section), g0..g3 (correction taps).
struct NetworkCoefficients {
    double c[18];

    // Passes the signal unchanged, bit for bit.
    static constexpr NetworkCoefficients Identity() noexcept
    {
        return {{1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};
    }
};

// The frequencies the correction is fitted at, with their weights and unit-circle values.
struct FitGrid {
    static constexpr int kCapacity = 64;
    int32_t count = 0;
    double sampleRate = 0.0;
    double frequency[kCapacity] = {};
    double omega[kCapacity] = {};
    double weight[kCapacity] = {};
    std::complex<double> e1[kCapacity] = {};
    std::complex<double> e2[kCapacity] = {};
    std::complex<double> e3[kCapacity] = {};

    void Clear() noexcept;
    void AddPoint(double frequencyHz, double pointWeight) noexcept;
};

// 0 Hz (weight 10), 32 logarithmic points up to min(0.98 Nyquist, 20.5 kHz), and five light points up to Nyquist.
void buildFitGrid(FitGrid& grid, double sampleRate) noexcept;

// Writes out with the design of setup; leaves it unchanged when the design is not finite. A flat setup or an
// unbuilt grid gives the identity set.
void buildNetworkSections(const NetworkSetup& setup, const FitGrid& grid, NetworkCoefficients& out) noexcept;

// Least squares of rows x 4 (row by row) against rhs by Householder QR; both are overwritten.
bool solveLeastSquares4(double* matrix, double* rhs, int rows, double* solution) noexcept;

void crossfadeCoefficients(const NetworkCoefficients& from, const NetworkCoefficients& to, double x,
                           NetworkCoefficients& out) noexcept;

// One channel's state: both sections in transposed direct form II, then the correction taps.
struct NetworkFilter {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    double h1 = 0.0, h2 = 0.0, h3 = 0.0;

    void Reset() noexcept { *this = NetworkFilter{}; }
    double ProcessSample(const NetworkCoefficients& coefficients, double x) noexcept;
    // n samples with fixed coefficients; output may be input.
    void ProcessBlock(const NetworkCoefficients& coefficients, const double* input, double* output, int n) noexcept;
};

// The set's response at frequencyHz (above Nyquist: at Nyquist).
std::complex<double> networkResponseAt(const NetworkCoefficients& coefficients, double frequencyHz,
                                       double sampleRate) noexcept;

} // namespace nuvel::eskari
