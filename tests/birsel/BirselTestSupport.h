#pragma once
// Running the resonance suppressor over whole signals, and the signals that exercise it: noise, a sung voice
// with a fixed resonance, and a DFT level probe.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/spectral/RealFft.h"
#include "plugins/birsel/ResonanceSuppressor.h"

namespace nuvel::test {

struct Stereo {
    std::vector<double> left, right;
    explicit Stereo(size_t frames = 0) : left(frames, 0.0), right(frames, 0.0) {}
    size_t Frames() const { return left.size(); }
};

inline std::unique_ptr<ResonanceSuppressor> MakeSuppressor(const ResonanceSettings& s, double rate)
{
    auto engine = std::make_unique<ResonanceSuppressor>();
    engine->ApplySettings(s);
    engine->Prepare(rate);
    return engine;
}

// Processes in blocks of blockFrames; channels 1 uses the left buffers only.
inline Stereo Run(ResonanceSuppressor& engine, const Stereo& in, int blockFrames = 512, int channels = 2)
{
    Stereo out(in.Frames());
    for (size_t pos = 0; pos < in.Frames(); pos += blockFrames) {
        const int n = static_cast<int>(std::min<size_t>(blockFrames, in.Frames() - pos));
        const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
        double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        engine.Process(ins, outs, channels, n);
    }
    return out;
}

inline Stereo Noise(size_t frames, double amplitude, unsigned seed = 7)
{
    Stereo s(frames);
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, amplitude);
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = dist(rng);
        s.right[i] = dist(rng);
    }
    return s;
}

// A peaking biquad (RBJ) run forward over x: the fixed resonance of a voice recorded in a ringing room.
inline void ApplyPeak(std::vector<double>& x, double hz, double gainDb, double q, double rate)
{
    const double a = std::pow(10.0, gainDb / 40.0), w0 = 2.0 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    const double b0 = (1.0 + alpha * a) / a0, b1 = -2.0 * std::cos(w0) / a0, b2 = (1.0 - alpha * a) / a0;
    const double a1 = b1, a2 = (1.0 - alpha / a) / a0;
    double s1 = 0.0, s2 = 0.0;
    for (double& v : x) {
        const double y = b0 * v + s1;
        s1 = b1 * v - a1 * y + s2;
        s2 = b2 * v - a2 * y;
        v = y;
    }
}

// A sung voice: a pulse-like tone whose pitch glides between 180 and 260 Hz with vibrato (harmonics up to
// 10 kHz falling 6 dB per octave), a little breath noise, then a fixed resonance that does not move with it.
inline std::vector<double> ResonantVoice(size_t frames, double rate, double resonanceHz, double resonanceDb)
{
    std::vector<double> x(frames, 0.0);
    std::mt19937 rng(11);
    std::normal_distribution<double> breath(0.0, 0.002);
    double phase = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = i / rate;
        const double f0 = 220.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 0.35 * t) +
                          4.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t);
        phase += 2.0 * std::numbers::pi * f0 / rate;
        double v = 0.0;
        for (int k = 1; k * f0 < 10000.0; ++k) v += std::sin(k * phase) / k;
        x[i] = 0.05 * v + breath(rng);
    }
    ApplyPeak(x, resonanceHz, resonanceDb, 8.0, rate);
    return x;
}

// The power spectrum of x[from .. from + count) under a Hann window (count a power of two), and the power of
// a band of it in dB.
inline std::vector<double> PowerSpectrum(const std::vector<double>& x, size_t from, int count)
{
    const FftPlan plan(count);
    std::vector<double> windowed(count);
    for (int j = 0; j < count; ++j)
        windowed[j] = x[from + j] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / count));
    std::vector<FftComplex> bins(count / 2 + 1), scratch(count / 2);
    RealFft::Forward(plan, windowed.data(), bins.data(), count, scratch.data());
    std::vector<double> power(bins.size());
    for (size_t k = 0; k < bins.size(); ++k) power[k] = std::norm(bins[k]);
    return power;
}

inline double BandDb(const std::vector<double>& power, double lowHz, double highHz, double rate)
{
    const double binHz = rate / (2.0 * (power.size() - 1));
    double sum = 0.0;
    for (int k = static_cast<int>(std::ceil(lowHz / binHz)); k <= static_cast<int>(std::floor(highHz / binHz)); ++k)
        sum += power[k];
    return 10.0 * std::log10(sum + 1e-30);
}

}  // namespace nuvel::test
