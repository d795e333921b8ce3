#include "dsp/filters/MinimumPhaseFir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace nuvel {
namespace {

constexpr int kBins = MinimumPhaseFir::kNumBins;
constexpr int kTaps = MinimumPhaseFir::kNumTaps;

// ln|H| at the 257 bins of a 512-point FFT (w = pi i / 256), by a direct DFT.
std::vector<double> LogMagnitudeOf(const std::vector<double>& h)
{
    std::vector<double> out(kBins);
    for (int i = 0; i < kBins; ++i) {
        const double w = std::numbers::pi * i / 256.0;
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < h.size(); ++t)
            sum += h[t] * std::polar(1.0, -w * static_cast<double>(t));
        out[i] = std::log(std::abs(sum));
    }
    return out;
}

std::vector<double> Design(const std::vector<double>& logMagnitude)
{
    MinimumPhaseFir fir;
    std::vector<double> taps(kTaps, -99.0);
    fir.Design(logMagnitude.data(), taps.data());
    return taps;
}

// Filters whose minimum-phase form is known: the design from their magnitude alone must give exactly
// that form. A zero outside the unit circle (1 - 2 z^-1) has the magnitude of 2 (1 - 0.5 z^-1), whose
// zero is inside: the design picks the latter.
struct KnownCase {
    const char* name;
    std::vector<double> response;  // the filter whose magnitude is the target
    std::vector<double> minimum;   // its minimum-phase form
};

std::vector<double> OnePole(double pole, int length)
{
    std::vector<double> h(length);
    double v = 1.0;
    for (int i = 0; i < length; ++i, v *= pole)
        h[i] = v;
    return h;
}

TEST(MinimumPhaseFirTest, KnownMinimumPhaseFiltersAreRecovered)
{
    const KnownCase cases[] = {
        {"unit impulse", {1.0}, {1.0}},
        {"gain", {0.25}, {0.25}},
        {"zero inside", {1.0, -0.5}, {1.0, -0.5}},
        {"zero outside", {1.0, -2.0}, {2.0, -1.0}},
        {"two zeros, one outside", {1.0, -2.5, 1.0}, {2.0, -2.0, 0.5}},  // (1 - 2z^-1)(1 - 0.5z^-1)
        {"one pole 0.9", OnePole(0.9, 400), OnePole(0.9, kTaps)},
        {"one pole -0.7", OnePole(-0.7, 400), OnePole(-0.7, kTaps)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::vector<double> taps = Design(LogMagnitudeOf(tc.response));
        // The cepstra of these filters decay as r^n / n (r <= 0.9), so the 512-point aliasing is below
        // 1e-11; the one-pole target is itself measured from 400 taps (0.9^400 ~ 5e-19).
        for (int i = 0; i < kTaps; ++i) {
            const double want = i < static_cast<int>(tc.minimum.size()) ? tc.minimum[i] : 0.0;
            ASSERT_NEAR(taps[i], want, 1e-9) << "tap " << i;
        }
    }
}

TEST(MinimumPhaseFirTest, ZeroCurveGivesUnitImpulse)
{
    const std::vector<double> taps = Design(std::vector<double>(kBins, 0.0));
    EXPECT_NEAR(taps[0], 1.0, 1e-14);
    for (int i = 1; i < kTaps; ++i)
        EXPECT_NEAR(taps[i], 0.0, 1e-14) << "tap " << i;
}

// Residual-like curves: the 128 taps reproduce the target magnitude, and their energy comes first: every
// partial energy is at least that of the same taps reversed (which have exactly the same magnitude) and of
// the linear-phase filter with this magnitude.
struct CurveCase {
    const char* name;
    double (*logMagnitude)(double x);  // x = bin / 256, 0..1 (0 Hz .. Nyquist)
    double tolNepers;
};

TEST(MinimumPhaseFirTest, MagnitudeMatchesAndEnergyComesFirst)
{
    const CurveCase cases[] = {
        // A bell residual near Nyquist, as the sections' cramping leaves it (+6 dB = 0.69 Np).
        {"bell near Nyquist", [](double x) { return 0.69 * std::exp(-std::pow((x - 0.85) / 0.08, 2.0)); }, 2e-3},
        // A shelf-like step of -0.5 Np.
        {"soft step", [](double x) { return -0.25 * (1.0 + std::tanh((x - 0.6) / 0.05)); }, 2e-3},
        // A gentle tilt.
        {"tilt", [](double x) { return 0.3 * x - 0.1; }, 2e-3},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<double> target(kBins);
        for (int i = 0; i < kBins; ++i)
            target[i] = tc.logMagnitude(i / 256.0);
        const std::vector<double> taps = Design(target);

        // Truncation to 128 of 512 taps: these smooth curves have minimum-phase responses that decay well
        // within 128 taps, so the magnitude is met to about 1e-3 Np (0.01 dB).
        const std::vector<double> got = LogMagnitudeOf(taps);
        for (int i = 0; i < kBins; ++i)
            ASSERT_NEAR(got[i], target[i], tc.tolNepers) << "bin " << i;

        // Linear-phase filter of the same magnitude: real zero-phase spectrum, 512-point inverse DFT,
        // centred at tap 256.
        std::vector<double> linear(512, 0.0);
        for (int t = 0; t < 512; ++t) {
            double sum = std::exp(target[0]) + std::exp(target[256]) * ((t - 256) % 2 == 0 ? 1.0 : -1.0);
            for (int i = 1; i < 256; ++i)
                sum += 2.0 * std::exp(target[i]) * std::cos(std::numbers::pi * i * (t - 256) / 256.0);
            linear[t] = sum / 512.0;
        }

        double eMin = 0.0, eRev = 0.0, eLin = 0.0;
        for (int m = 0; m < kTaps; ++m) {
            eMin += taps[m] * taps[m];
            eRev += taps[kTaps - 1 - m] * taps[kTaps - 1 - m];
            eLin += linear[m] * linear[m];
            // Both comparison filters have (nearly) the same total energy; a small slack covers truncation.
            ASSERT_GE(eMin + 1e-9, eRev) << "partial energy to tap " << m;
            ASSERT_GE(eMin + 1e-6, eLin) << "partial energy to tap " << m;
        }
        // Most of the energy within the first few taps (the curves deviate little from flat).
        double e4 = 0.0;
        for (int m = 0; m < 4; ++m)
            e4 += taps[m] * taps[m];
        EXPECT_GT(e4 / eMin, 0.9);
    }
}

// The design keeps no state between calls.
TEST(MinimumPhaseFirTest, DesignsAreIndependentOfEarlierCalls)
{
    std::vector<double> a(kBins), b(kBins);
    for (int i = 0; i < kBins; ++i) {
        a[i] = 0.4 * std::sin(i * 0.05);
        b[i] = -0.3 * std::cos(i * 0.02);
    }
    MinimumPhaseFir fir;
    std::vector<double> first(kTaps), again(kTaps), scratch(kTaps);
    fir.Design(a.data(), first.data());
    fir.Design(b.data(), scratch.data());
    fir.Design(a.data(), again.data());
    EXPECT_EQ(first, again);
}

}  // namespace
}  // namespace nuvel
