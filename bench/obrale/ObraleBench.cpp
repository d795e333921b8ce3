// OBRALE as a host runs it (bench/HostCallbacks.h) at 48 kHz stereo with host blocks of 64 and 512 frames, for a
// fresh instance (the first preset), and with the OBRALE macro automated every block (each block a new Gain, so the
// engine recomputes its make-up gain on the audio thread).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/HostCallbacks.h"
#include "plugins/obrale/NuvelObrale.h"

namespace nuvel::obrale {
namespace {

constexpr double kRate = 48000.0;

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
    TimeHostCallbacks(state, *plugin, kRate, block, [&](int64_t blocks) {
        if (c != kMacroAutomated)
            return;
        // A slow sweep of the whole dial, a new position every block, as host automation arrives.
        const double position = 0.5 + 0.5 * std::sin(2.0 * 3.141592653589793 * 0.25 * double(blocks) * block / kRate);
        plugin->SetParameterValueFromHost(kObrale, position);
    });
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
