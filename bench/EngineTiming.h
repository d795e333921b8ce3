#pragma once
// Timing of host-sized engine callbacks for the benchmarks: the worst single callback and the counters every
// engine benchmark reports (ns per stereo sample, share of one core, worst callback in us and in % of its
// block's duration).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace nuvel::bench {

struct WorstBlock {
    double worstUs = 0.0;
    template <typename F>
    void Time(F&& callback)
    {
        const auto t0 = std::chrono::steady_clock::now();
        callback();
        const auto t1 = std::chrono::steady_clock::now();
        worstUs = std::max(worstUs, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
};

inline void reportEngineCounters(benchmark::State& state, std::chrono::steady_clock::time_point start,
                                 std::chrono::steady_clock::time_point stop, int block, double sampleRate,
                                 const WorstBlock& worst)
{
    const double nsPerSample = std::chrono::duration<double, std::nano>(stop - start).count() /
                               (static_cast<double>(state.iterations()) * block);
    state.counters["ns/sample"] = nsPerSample;
    state.counters["core%"] = 100.0 * nsPerSample * sampleRate * 1e-9;
    state.counters["worst_us"] = worst.worstUs;
    state.counters["worst%block"] = 100.0 * worst.worstUs / (1e6 * block / sampleRate);
}

}  // namespace nuvel::bench
