#pragma once
// The worst single callback of a benchmark scenario, in microseconds and as a share of the block's real-time
// length. Wall-clock time: on a loaded machine a preempted callback counts too, so compare runs made alike.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace nuvel {

struct WorstBlock {
    double worstUs = 0.0;
    double totalUs = 0.0;  // all timed callbacks together

    template <typename F>
    void Time(F&& callback) {
        const auto t0 = std::chrono::steady_clock::now();
        callback();
        const auto t1 = std::chrono::steady_clock::now();
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        worstUs = std::max(worstUs, us);
        totalUs += us;
    }
    void Report(benchmark::State& state, double rate, int block) const {
        state.counters["worst_us"] = worstUs;
        state.counters["worst%block"] = 100.0 * worstUs / (1e6 * block / rate);
    }
};

// Runs perBlock (one host block of `block` frames) for warmUpSeconds untimed, then times it on every benchmark
// iteration: ns per sample frame, the share of one core in real time and the worst callback.
template <typename F>
void TimeBlocks(benchmark::State& state, double rate, int block, double warmUpSeconds, F&& perBlock) {
    for (double done = 0.0; done < warmUpSeconds * rate; done += block) perBlock();
    WorstBlock worst;
    for (auto _ : state) worst.Time(perBlock);
    const double nsPerSample = worst.totalUs * 1000.0 / (static_cast<double>(state.iterations()) * block);
    state.counters["ns/sample"] = nsPerSample;
    state.counters["core%"] = 100.0 * nsPerSample * rate * 1e-9;
    worst.Report(state, rate, block);
}

}  // namespace nuvel
