#pragma once
// Running the multiband engine over whole multichannel signals, in blocks, and building inputs.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/dynamics/DynamicsEngine.h"

namespace nuvel::test {

using Signal = std::vector<std::vector<double>>;  // [channel][frame]

inline Signal Noise(int channels, int frames, double amplitude, uint32_t seed = 11)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    Signal s(channels, std::vector<double>(frames));
    for (auto& ch : s)
        for (double& x : ch) x = dist(rng);
    return s;
}

inline Signal Sine(int channels, int frames, double hz, double amplitude, double rate)
{
    Signal s(channels, std::vector<double>(frames));
    for (int i = 0; i < frames; ++i)
        for (auto& ch : s) ch[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    return s;
}

// A fresh engine (heap: it is large) prepared at the rate with the settings in force from the first sample.
inline std::unique_ptr<DynamicsEngine> MakeEngine(const DynamicsSettings& settings, double rate, bool isLinear = false)
{
    auto engine = std::make_unique<DynamicsEngine>();
    if (isLinear) engine->EnableLinearPhase();
    engine->ApplySettings(settings);
    engine->Prepare(rate, 8192);
    return engine;
}

// Frames [from, to) of the signal through the engine in blocks; out must have as many channels as in.
inline void RunRange(DynamicsEngine& engine, const Signal& in, Signal& out, int from, int to, int block = 512)
{
    const int channels = static_cast<int>(in.size());
    std::vector<const double*> ins(channels);
    std::vector<double*> outs(channels);
    for (int pos = from; pos < to; pos += block) {
        const int n = std::min(block, to - pos);
        for (int ch = 0; ch < channels; ++ch) {
            ins[ch] = in[ch].data() + pos;
            outs[ch] = out[ch].data() + pos;
        }
        engine.Process(ins.data(), outs.data(), channels, n);
    }
}

inline Signal RunAll(DynamicsEngine& engine, const Signal& in, int block = 512)
{
    Signal out(in.size(), std::vector<double>(in.empty() ? 0 : in[0].size(), 0.0));
    RunRange(engine, in, out, 0, static_cast<int>(out.empty() ? 0 : out[0].size()), block);
    return out;
}

// |DFT| of x at hz.
inline double MagnitudeAt(const std::vector<double>& x, double hz, double rate)
{
    std::complex<double> sum;
    const double w = -2.0 * std::numbers::pi * hz / rate;
    for (size_t i = 0; i < x.size(); ++i) sum += x[i] * std::polar(1.0, w * static_cast<double>(i));
    return std::abs(sum);
}

inline double Rms(const std::vector<double>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i) sum += x[i] * x[i];
    return std::sqrt(sum / std::max(1, to - from));
}

}  // namespace nuvel::test
