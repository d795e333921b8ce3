// VASKO as a host runs it: the whole processing callback (dry path, settings snapshot of 423 parameters, engine,
// output flush) at 48 kHz stereo with host blocks of 64 and 1024 frames, for the "Default" preset, all 24 bands
// dynamic, and Linear phase at Quality High. Reported per case:
//   x_realtime  audio seconds processed per second of processing (1 = exactly real time on one core)
//   worst_us    the slowest single callback after a one-second warm-up, against budget_us, the block's duration
// Input: fixed-seed stereo noise at -12 dBFS RMS with a slow level swing, so the dynamic bands keep working.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "plugins/vasko/NuvelVasko.h"

namespace nuvel::vasko {
namespace {

constexpr double kRate = 48000.0;
constexpr int kSignalFrames = 1 << 17;

struct Signal {
    std::vector<double> l, r;
    Signal() : l(kSignalFrames), r(kSignalFrames)
    {
        std::mt19937 rng(1234);
        std::normal_distribution<double> noise(0.0, 0.25);
        for (int i = 0; i < kSignalFrames; ++i) {
            const double swing = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * 1.5 * i / kRate);
            l[size_t(i)] = swing * noise(rng);
            r[size_t(i)] = swing * noise(rng);
        }
    }
};

const Signal& Input()
{
    static const Signal signal;
    return signal;
}

void Set(NuvelVasko& p, int index, double value)
{
    p.SetParameterValueFromHost(index, p.GetParam(index)->ToNormalized(value));
}

enum Case { kDefaultPreset, kAllBandsDynamic, kLinearHigh };

void Configure(NuvelVasko& p, Case c)
{
    switch (c) {
    case kDefaultPreset: break; // a fresh instance holds "Default"
    case kAllBandsDynamic:
        // Bells spread from 40 Hz to 16 kHz, alternately cutting and boosting, each cut back above -30 dB.
        for (int b = 0; b < kNumBands; ++b) {
            Set(p, BandParam(b, kBandOn), 1);
            Set(p, BandParam(b, kBandType), kTypeBell);
            Set(p, BandParam(b, kBandFreq), 40.0 * std::pow(400.0, b / 23.0));
            Set(p, BandParam(b, kBandGain), b % 2 == 0 ? 3.0 : -3.0);
            Set(p, BandParam(b, kBandDynamic), 1);
            Set(p, BandParam(b, kBandAutoThresh), 0);
            Set(p, BandParam(b, kBandThreshold), -30);
        }
        break;
    case kLinearHigh:
        Set(p, kPhase, 1);
        Set(p, kQuality, 2);
        break;
    }
}

void BM_Vasko(benchmark::State& state)
{
    const Case c = Case(state.range(0));
    const int block = int(state.range(1));
    auto plugin = std::make_unique<NuvelVasko>();
    Configure(*plugin, c);
    if (!plugin->PrepareProcessing(kRate, block)) {
        state.SkipWithError("prepare failed");
        return;
    }
    const Signal& in = Input();
    std::vector<double> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    size_t pos = 0;
    auto callback = [&] {
        if (pos + size_t(block) > in.l.size())
            pos = 0;
        double* ins[2] = {const_cast<double*>(in.l.data() + pos), const_cast<double*>(in.r.data() + pos)};
        double* outs[2] = {outL.data(), outR.data()};
        plugin->ProcessBuffers(ins, 2, outs, 2, block);
        pos += size_t(block);
    };
    for (int done = 0; done < int(kRate); done += block)
        callback(); // warm-up: smoothers settled, kernels loaded, dynamics working

    double totalSeconds = 0.0, worstSeconds = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        callback();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        worstSeconds = std::max(worstSeconds, seconds);
        frames += block;
        benchmark::DoNotOptimize(outL.data());
    }
    state.counters["x_realtime"] = totalSeconds > 0.0 ? (double(frames) / kRate) / totalSeconds : 0.0;
    state.counters["worst_us"] = worstSeconds * 1e6;
    state.counters["budget_us"] = block / kRate * 1e6;
}

void Cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"case", "block"});
    for (int c : {kDefaultPreset, kAllBandsDynamic, kLinearHigh})
        for (int block : {64, 1024})
            b->Args({c, block});
}

BENCHMARK(BM_Vasko)->Apply(Cases)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace nuvel::vasko

BENCHMARK_MAIN();
