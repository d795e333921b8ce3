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

// A burst, then 30 s of silence in host blocks of `block` frames: the cost of the first and of the last second of
// silence and their ratio (1 when nothing slows down as the tails decay, as denormals would make them).
// makeRunner() builds a fresh, prepared owner for every iteration; burst(runner) plays the burst, untimed;
// silent(runner) plays one silent block.
template <typename MakeRunner, typename Burst, typename Silent>
void TimeSilenceAfterBurst(benchmark::State& state, double rate, int block, MakeRunner&& makeRunner, Burst&& burst,
                           Silent&& silent) {
    const int blocksPerSecond = static_cast<int>(rate) / block;
    double firstNs = 0.0, lastNs = 0.0, iterations = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto runner = makeRunner();
        burst(*runner);
        state.ResumeTiming();
        for (int second = 0; second < 30; ++second) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int b = 0; b < blocksPerSecond; ++b) silent(*runner);
            const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            if (second == 0) firstNs += ns;
            if (second == 29) lastNs += ns;
        }
        iterations += 1.0;
    }
    const double frames = iterations * blocksPerSecond * block;
    state.counters["first_s_ns/sample"] = firstNs / frames;
    state.counters["last_s_ns/sample"] = lastNs / frames;
    state.counters["last/first"] = lastNs / firstNs;
}

}  // namespace nuvel
