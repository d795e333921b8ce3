// OBRALE as a host runs it: the whole processing callback (dry path, settings snapshot, engine, output flush) at
// 48 kHz stereo with host blocks of 64 and 512 frames, for a fresh instance (the first preset), and with the
// OBRALE macro automated every block (each block a new Gain, so the engine recomputes its make-up gain on the
// audio thread). Reported per case:
//   x_realtime  audio seconds processed per second of processing (1 = exactly real time on one core)
//   worst_us    the slowest single callback after a one-second warm-up; worst%block against the block's duration
// Input: fixed-seed stereo noise at -12 dBFS RMS.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/WorstBlock.h"
#include "plugins/obrale/NuvelObrale.h"

namespace nuvel::obrale {
namespace {

constexpr double kRate = 48000.0;
constexpr int kSignalFrames = 1 << 17;

const std::vector<double>& Noise(uint32_t seed)
{
    static std::vector<double> signals[2];
    std::vector<double>& x = signals[seed & 1];
    if (x.empty()) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> dist(-0.434, 0.434); // RMS 0.434 / sqrt(3): -12 dBFS
        x.resize(kSignalFrames);
        for (double& v : x) v = dist(rng);
    }
    return x;
}

enum Case { kDefaultPreset, kMacroAutomated };

void BM_Obrale(benchmark::State& state)
{
    const Case c = Case(state.range(0));
    const int block = int(state.range(1));
    auto plugin = std::make_unique<NuvelObrale>();
    if (!plugin->PrepareProcessing(kRate, block)) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::vector<double>& left = Noise(1);
    const std::vector<double>& right = Noise(2);
    std::vector<double> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    size_t pos = 0;
    int64_t blocks = 0;
    auto callback = [&] {
        if (c == kMacroAutomated) {
            // A slow sweep of the whole dial, a new position every block, as host automation arrives.
            const double position = 0.5 + 0.5 * std::sin(2.0 * 3.141592653589793 * 0.25 * double(blocks) * block / kRate);
            plugin->SetParameterValueFromHost(kObrale, position);
        }
        if (pos + size_t(block) > left.size())
            pos = 0;
        double* ins[2] = {const_cast<double*>(left.data() + pos), const_cast<double*>(right.data() + pos)};
        double* outs[2] = {outL.data(), outR.data()};
        plugin->ProcessBuffers(ins, 2, outs, 2, block);
        pos += size_t(block);
        ++blocks;
    };
    for (int done = 0; done < int(kRate); done += block)
        callback(); // warm-up: smoothers settled, the loudness meter filled

    WorstBlock worst;
    int64_t frames = 0;
    for (auto _ : state) {
        const double before = worst.totalUs;
        worst.Time(callback);
        state.SetIterationTime((worst.totalUs - before) * 1e-6);
        frames += block;
        benchmark::DoNotOptimize(outL.data());
    }
    state.counters["x_realtime"] = worst.totalUs > 0.0 ? (double(frames) / kRate) / (worst.totalUs * 1e-6) : 0.0;
    worst.Report(state, kRate, block);
}

void Cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"case", "block"});
    for (int c : {kDefaultPreset, kMacroAutomated})
        for (int block : {64, 512})
            b->Args({c, block});
}

BENCHMARK(BM_Obrale)->Apply(Cases)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace nuvel::obrale

BENCHMARK_MAIN();
