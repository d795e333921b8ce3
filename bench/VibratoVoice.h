#pragma once
// The input of the voice benchmarks: a vibrato vowel (5.5 Hz, +-50 cents around MIDI 61.4, a sawtooth-like series
// to 5 kHz) with a breath of noise, 2^18 samples at 48 kHz in fixed-seed phases.

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace nuvel {

inline const std::vector<double>& VibratoVoice()
{
    static const std::vector<double> signal = [] {
        constexpr double kRate = 48000.0;
        std::vector<double> x(1 << 18);
        std::mt19937 rng(42);
        std::normal_distribution<double> noise(0.0, 0.01);
        double cycle = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double vibrato = 0.5 * std::sin(2.0 * std::numbers::pi * 5.5 * double(i) / kRate);
            const double f0 = 440.0 * std::exp2((61.4 - 69.0 + vibrato) / 12.0);
            double v = 0.0;
            for (int k = 1; k * f0 < 5000.0; ++k) v += std::sin(2.0 * std::numbers::pi * k * cycle) / k;
            x[i] = 0.3 * v + noise(rng);
            cycle += f0 / kRate;
            cycle -= std::floor(cycle);
        }
        return x;
    }();
    return signal;
}

}  // namespace nuvel
