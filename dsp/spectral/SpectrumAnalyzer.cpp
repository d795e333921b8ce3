#include "dsp/spectral/SpectrumAnalyzer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace nuvel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRingMask = SpectrumAnalyzer::kWindowSize - 1;
constexpr int kNumBins = SpectrumAnalyzer::kWindowSize / 2 + 1;  // 0 .. Nyquist
constexpr double kFallbackSampleRate = 48000.0;
constexpr double kFinestResolution = 1.0 / 48.0;
constexpr double kCoarsestResolution = 1.0;
// A band never spans fewer than four bins: the Hann main lobe is four bins wide.
constexpr double kMinBandBins = 4.0;

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer() noexcept
    : plan(kWindowSize),
      ringA(kWindowSize, 0.0f),
      ringB(kWindowSize, 0.0f),
      work(kWindowSize),
      cumulativePower(kNumBins + 1, 0.0),
      window(kWindowSize)
{
    for (int i = 0; i < kWindowSize; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / kWindowSize);
        window[static_cast<size_t>(i)] = w;
        windowEnergy += w * w;
    }
}

void SpectrumAnalyzer::Push(float a, float b) noexcept
{
    ringA[static_cast<size_t>(writePos)] = a;
    ringB[static_cast<size_t>(writePos)] = b;
    writePos = (writePos + 1) & kRingMask;
}

void SpectrumAnalyzer::Analyze(const std::vector<float>& ring, double sampleRate, double resolution,
                               float* out) noexcept
{
    assert(ring.size() == static_cast<size_t>(kWindowSize));
    if (!(sampleRate > 0.0))
        sampleRate = kFallbackSampleRate;

    for (int k = 0; k < kWindowSize; ++k) {
        const double x = ring[static_cast<size_t>((writePos + k) & kRingMask)];
        work[static_cast<size_t>(k)] = FftComplex(x * window[static_cast<size_t>(k)], 0.0);
    }
    plan.Transform(work.data(), kWindowSize, false);

    cumulativePower[0] = 0.0;
    for (int j = 0; j < kNumBins; ++j) {
        const FftComplex& v = work[static_cast<size_t>(j)];
        cumulativePower[static_cast<size_t>(j) + 1] =
            cumulativePower[static_cast<size_t>(j)] + v.real() * v.real() + v.imag() * v.imag();
    }

    // Written so that a NaN resolution takes the finest band rather than reaching the bin arithmetic.
    double r = resolution;
    if (r > kCoarsestResolution)
        r = kCoarsestResolution;
    else if (!(r >= kFinestResolution))
        r = kFinestResolution;

    const double binHz = sampleRate / kWindowSize;
    // By Parseval a windowed sine of amplitude A has A^2 / 4 x windowEnergy x N of power in the positive
    // bins, so this divisor reads a full-scale sine as 0 dB.
    const double normaliser = windowEnergy * kWindowSize * 0.25;
    const double halfBand = std::pow(2.0, r * 0.5);
    const double nyquistHz = sampleRate * 0.5;

    // Bin j covers positions [j - 0.5, j + 0.5): the half-bin shift puts its power there.
    auto powerBelow = [this](double edgeBins) {
        const double x = std::clamp(edgeBins + 0.5, 0.0, static_cast<double>(kNumBins));
        const int k = static_cast<int>(x);
        double p = cumulativePower[static_cast<size_t>(k)];
        if (k < kNumBins)
            p += (cumulativePower[static_cast<size_t>(k) + 1] - cumulativePower[static_cast<size_t>(k)]) * (x - k);
        return p;
    };

    for (int i = 0; i < kNumPoints; ++i) {
        // The 3000 base and the 511 divisor make point 511 exactly 30 kHz.
        const double f =
            kFirstPointHz * std::pow(kLastPointHz / kFirstPointHz, i / static_cast<double>(kNumPoints - 1));
        if (f >= nyquistHz) {
            out[i] = kSilenceDb;
            continue;
        }
        double hi = f * halfBand / binHz;
        double lo = f / halfBand / binHz;
        if (hi - lo < kMinBandBins) {
            const double centre = (hi + lo) * 0.5;
            hi = centre + kMinBandBins * 0.5;
            lo = centre - kMinBandBins * 0.5;
        }
        const double p = std::max(0.0, powerBelow(hi) - powerBelow(lo));
        out[i] = p > 0.0 ? static_cast<float>(std::max(-200.0, 10.0 * std::log10(p / normaliser))) : kSilenceDb;
    }
}

SpectrumBlock::SpectrumBlock(int numSpectra) noexcept : numSpectra(std::clamp(numSpectra, 1, kMaxSpectra))
{
    floats[0] = static_cast<float>(SpectrumAnalyzer::kNumPoints);
    floats[1] = static_cast<float>(SpectrumAnalyzer::kFirstPointHz);
    floats[2] = static_cast<float>(SpectrumAnalyzer::kLastPointHz);
    std::fill(floats.begin() + kHeaderFloats, floats.end(), SpectrumAnalyzer::kSilenceDb);
}

}  // namespace nuvel
