// NOLVEA as a host runs it: the whole processing callback (dry path, settings snapshot, engine, output flush) at
// 48 kHz stereo with host blocks of 64 and 512 frames, for a fresh instance (the first preset), with Track switched
// every 100 ms (each switch warms the starting path up over 127 input samples inside one sample, then both paths
// run through the 30 ms crossfade), and with Mid From and High From gliding under automation (a new value every
// block, the filters redesigned every 16 samples). Reported per case (bench/WorstBlock.h): ns per sample frame, the
// share of one core in real time, and the slowest single callback after a one-second warm-up (worst_us, and
// worst%block against the block's duration).
// Input: fixed-seed stereo noise at -12 dBFS RMS.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/WorstBlock.h"
#include "plugins/nolvea/NuvelNolvea.h"

namespace nuvel::nolvea {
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

enum Case { kDefaultPreset, kTrackToggled, kFrequenciesGliding };

void BM_Nolvea(benchmark::State& state)
{
    const Case c = Case(state.range(0));
    const int block = int(state.range(1));
    auto plugin = std::make_unique<NuvelNolvea>();
    if (!plugin->PrepareProcessing(kRate, block)) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::vector<double>& left = Noise(1);
    const std::vector<double>& right = Noise(2);
    std::vector<double> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    size_t pos = 0;
    int64_t frames = 0;
    const int64_t toggleFrames = int64_t(0.1 * kRate);
    auto callback = [&] {
        if (c == kTrackToggled && frames % toggleFrames < block) {
            plugin->SetParameterValueFromHost(kTrack, (frames / toggleFrames) % 2 == 0 ? 1.0 : 0.0);
        } else if (c == kFrequenciesGliding) {
            // Both corners sweep their whole ranges twice a second, a new position every block.
            const double phase = 2.0 * 3.141592653589793 * 2.0 * double(frames) / kRate;
            plugin->SetParameterValueFromHost(kMidFrom, 0.5 + 0.5 * std::sin(phase));
            plugin->SetParameterValueFromHost(kHighFrom, 0.5 + 0.5 * std::cos(phase));
        }
        if (pos + size_t(block) > left.size())
            pos = 0;
        double* ins[2] = {const_cast<double*>(left.data() + pos), const_cast<double*>(right.data() + pos)};
        double* outs[2] = {outL.data(), outR.data()};
        plugin->ProcessBuffers(ins, 2, outs, 2, block);
        pos += size_t(block);
        frames += block;
    };
    // A second's warm-up first: smoothers settled, the loudness meter filled.
    TimeBlocks(state, kRate, block, 1.0, callback);
}

void Cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"case", "block"});
    for (int c : {kDefaultPreset, kTrackToggled, kFrequenciesGliding})
        for (int block : {64, 512})
            b->Args({c, block});
}

BENCHMARK(BM_Nolvea)->Apply(Cases)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace nuvel::nolvea

BENCHMARK_MAIN();
