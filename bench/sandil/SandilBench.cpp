// SANDIL as a host runs it: the whole processing callback (dry path, settings snapshot, formant engine, output
// flush) at 48 kHz stereo with host blocks of 64 and 512 frames, on a vibrato voice moved by Formant +4
// semitones (SANDIL 25) and Pitch +7, so both the formant ratio and the per-sample pitch ratio work. Cases: Fast and
// Studio, steady after a second of warm-up. Reported per case (bench/WorstBlock.h): ns/sample, core% (the share of
// one core in real time) and the worst callback against the block's duration.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/VibratoVoice.h"
#include "bench/WorstBlock.h"
#include "plugins/sandil/NuvelSandil.h"

namespace nuvel::sandil {
namespace {

constexpr double kRate = 48000.0;

void SetValue(NuvelSandil& plugin, int index, double value)
{
    plugin.SetParameterValueFromHost(index, plugin.GetParam(index)->ToNormalized(value));
}

void BM_Sandil(benchmark::State& state)
{
    const bool isStudio = state.range(0) == 1;
    const int block = int(state.range(1));
    auto plugin = std::make_unique<NuvelSandil>();
    SetValue(*plugin, kFormant, 4.0);
    SetValue(*plugin, kPitch, 7.0);
    SetValue(*plugin, kQuality, isStudio ? 1 : 0);
    if (!plugin->PrepareProcessing(kRate, block)) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::vector<double>& voice = VibratoVoice();
    std::vector<double> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    size_t pos = 0;
    TimeBlocks(state, kRate, block, 1.0, [&] {
        if (pos + size_t(block) > voice.size())
            pos = 0;
        double* ins[2] = {const_cast<double*>(voice.data() + pos), const_cast<double*>(voice.data() + pos)};
        double* outs[2] = {outL.data(), outR.data()};
        plugin->ProcessBuffers(ins, 2, outs, 2, block);
        pos += size_t(block);
        benchmark::DoNotOptimize(outL.data());
    });
}

BENCHMARK(BM_Sandil)
    ->ArgNames({"studio", "block"})
    ->ArgsProduct({{0, 1}, {64, 512}})
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace nuvel::sandil

BENCHMARK_MAIN();
