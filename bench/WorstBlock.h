#pragma once
// The worst single callback of a benchmark scenario, in microseconds and as a share of the block's real-time
// length, in wall-clock time and in the thread's own CPU time. On a loaded machine a preempted callback counts in
// the wall-clock figures (compare runs made alike); the CPU figures leave out the time the thread waited for a
// core, so they are the ones to compare across runs. Even the CPU clock of a crowded virtual machine now and then
// charges a callback for far more than its work, so beside the slowest callback the slowest but for the dearest
// 0.1 % is reported: a callback that recurs (a frame's work every few blocks) stays in that figure, a rare stall
// does not.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace nuvel {

// The calling thread's CPU time so far, microseconds (POSIX; the benchmarks are native only).
inline double threadCpuUs() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// The value that the share q of `values` stays at or under (0 when there are none).
inline double quantileOf(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

struct WorstBlock {
    double worstUs = 0.0;
    double totalUs = 0.0;  // all timed callbacks together
    double worstCpuUs = 0.0;
    double totalCpuUs = 0.0;
    long numCalls = 0;
    std::vector<double> cpuUs;  // every timed callback's CPU time

    template <typename F>
    void Time(F&& callback) {
        const double cpu0 = threadCpuUs();
        const auto t0 = std::chrono::steady_clock::now();
        callback();
        const auto t1 = std::chrono::steady_clock::now();
        Add(std::chrono::duration<double, std::micro>(t1 - t0).count(), threadCpuUs() - cpu0);
    }
    // One callback timed elsewhere: its wall-clock and CPU microseconds.
    void Add(double us, double callCpuUs) {
        worstUs = std::max(worstUs, us);
        totalUs += us;
        worstCpuUs = std::max(worstCpuUs, callCpuUs);
        totalCpuUs += callCpuUs;
        ++numCalls;
        cpuUs.push_back(callCpuUs);
    }
    // The CPU time that the share q of the timed callbacks stays at or under.
    double CpuQuantileUs(double q) const { return quantileOf(cpuUs, q); }
    void Report(benchmark::State& state, double rate, int block) const {
        const double blockUs = 1e6 * block / rate;
        state.counters["worst_us"] = worstUs;
        state.counters["worst%block"] = 100.0 * worstUs / blockUs;
        state.counters["worst_cpu%block"] = 100.0 * worstCpuUs / blockUs;
        state.counters["p999_cpu%block"] = 100.0 * CpuQuantileUs(0.999) / blockUs;
        if (numCalls > 0) state.counters["cpu_core%"] = 100.0 * totalCpuUs / (static_cast<double>(numCalls) * blockUs);
    }
};

// Runs perBlock (one host block of `block` frames) for warmUpSeconds untimed, then times it on every benchmark
// iteration: ns per sample frame, the share of one core in real time and the worst callback. Returns the timed
// callbacks, for figures of a case's own.
template <typename F>
WorstBlock TimeBlocks(benchmark::State& state, double rate, int block, double warmUpSeconds, F&& perBlock) {
    for (double done = 0.0; done < warmUpSeconds * rate; done += block) perBlock();
    WorstBlock worst;
    for (auto _ : state) worst.Time(perBlock);
    const double nsPerSample = worst.totalUs * 1000.0 / (static_cast<double>(state.iterations()) * block);
    state.counters["ns/sample"] = nsPerSample;
    state.counters["core%"] = 100.0 * nsPerSample * rate * 1e-9;
    worst.Report(state, rate, block);
    return worst;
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
