#pragma once
// A plug-in class as a host runs it in a benchmark: the whole processing callback (dry path, settings snapshot,
// engine, output flush) on fixed-seed stereo noise at -12 dBFS RMS, host blocks of `block` frames, an optional
// automation step before each block, a one-second warm-up, then one timed callback per benchmark iteration.
// Reports
//   x_realtime  audio seconds processed per second of processing (1 = exactly real time on one core)
//   worst_us    the slowest single callback; worst%block against the block's duration

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/WorstBlock.h"

namespace nuvel {

// 2^17 frames of uniform noise of RMS 0.434 / sqrt(3) (-12 dBFS); one signal per seed parity, made once.
inline const std::vector<double>& HostNoise(uint32_t seed)
{
    static std::vector<double> signals[2];
    std::vector<double>& x = signals[seed & 1];
    if (x.empty()) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> dist(-0.434, 0.434);
        x.resize(size_t(1) << 17);
        for (double& v : x) v = dist(rng);
    }
    return x;
}

// automate(blockIndex) runs before every callback (host parameter writes); the plug-in is prepared by the caller.
template <class Plugin, class Automate>
void TimeHostCallbacks(benchmark::State& state, Plugin& plugin, double rate, int block, Automate automate)
{
    const std::vector<double>& left = HostNoise(1);
    const std::vector<double>& right = HostNoise(2);
    std::vector<double> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    size_t pos = 0;
    int64_t blocks = 0;
    auto callback = [&] {
        automate(blocks);
        if (pos + size_t(block) > left.size()) pos = 0;
        double* ins[2] = {const_cast<double*>(left.data() + pos), const_cast<double*>(right.data() + pos)};
        double* outs[2] = {outL.data(), outR.data()};
        plugin.ProcessBuffers(ins, 2, outs, 2, block);
        pos += size_t(block);
        ++blocks;
    };
    for (int done = 0; done < int(rate); done += block) callback();  // smoothers settled, meters filled

    WorstBlock worst;
    int64_t frames = 0;
    for (auto _ : state) {
        const double before = worst.totalUs;
        worst.Time(callback);
        state.SetIterationTime((worst.totalUs - before) * 1e-6);
        frames += block;
        benchmark::DoNotOptimize(outL.data());
    }
    state.counters["x_realtime"] = worst.totalUs > 0.0 ? (double(frames) / rate) / (worst.totalUs * 1e-6) : 0.0;
    worst.Report(state, rate, block);
}

}  // namespace nuvel
