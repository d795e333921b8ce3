#pragma once
// The input of the space benchmarks and their timing loop. The input is fixed-seed stereo noise in bursts of
// 150 ms every 400 ms at about -12 dBFS (48 kHz), so that detectors, duckers and guards switch as on a voice.
// The loop runs a second of host blocks as warm-up, then times every block: ns per stereo sample, the share of
// one core in real time and the worst single callback.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/WorstBlock.h"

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

// perBlock applies the settings and processes one host block of `block` frames at `rate`.
template <typename F>
void TimeHostBlocks(benchmark::State& state, double rate, int block, F&& perBlock) {
    for (int done = 0; done < static_cast<int>(rate); done += block) perBlock();
    WorstBlock worst;
    for (auto _ : state) worst.Time(perBlock);
    const double nsPerSample = worst.totalUs * 1000.0 / (static_cast<double>(state.iterations()) * block);
    state.counters["ns/sample"] = nsPerSample;
    state.counters["core%"] = 100.0 * nsPerSample * rate * 1e-9;
    worst.Report(state, rate, block);
}

}  // namespace nuvel
