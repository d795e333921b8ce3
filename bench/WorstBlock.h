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

}  // namespace nuvel
