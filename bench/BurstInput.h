#pragma once
// The input of the space benchmarks: fixed-seed stereo noise in bursts of 150 ms every 400 ms at about -12 dBFS
// (48 kHz), so that detectors, duckers and guards switch as on a voice.

#include <random>
#include <vector>

namespace nuvel {

struct BurstInput {
    static constexpr int kFrames = 1 << 17;
    static constexpr double kRate = 48000.0;
    std::vector<double> left, right;

    BurstInput() : left(kFrames), right(kFrames) {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<double> dist(-0.5, 0.5);
        const int burst = static_cast<int>(0.15 * kRate), period = static_cast<int>(0.4 * kRate);
        for (int i = 0; i < kFrames; ++i) {
            const bool isOn = i % period < burst;
            left[i] = isOn ? dist(rng) : 0.0;
            right[i] = isOn ? dist(rng) : 0.0;
        }
    }
    static const BurstInput& Get() {
        static const BurstInput input;
        return input;
    }
};

}  // namespace nuvel
