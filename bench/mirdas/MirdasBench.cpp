// MIRDAS as a host runs it (bench/HostCallbacks.h) at 48 kHz stereo with host blocks of 64 and 512 frames: a fresh
// instance (the "Default" preset, Auto Level on), and the gains automated: Low Shelf, Body, High Shelf and Output
// written by the host every block, so the three curve gains are always gliding and their shelves and bell are
// redesigned on every sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "bench/HostCallbacks.h"
#include "plugins/mirdas/NuvelMirdas.h"

namespace nuvel::mirdas {
namespace {

constexpr double kRate = 48000.0;

enum Case { kDefaultPreset, kGainsAutomated };

void BM_Mirdas(benchmark::State& state)
{
    const Case c = Case(state.range(0));
    const int block = int(state.range(1));
    auto plugin = std::make_unique<NuvelMirdas>();
    if (!plugin->PrepareProcessing(kRate, block)) {
        state.SkipWithError("prepare failed");
        return;
    }
    TimeHostCallbacks(state, *plugin, kRate, block, [&](int64_t blocks) {
        if (c != kGainsAutomated)
            return;
        // Slow sweeps over the whole ranges, a new value every block, as host automation arrives.
        const double t = double(blocks) * block / kRate;
        const double sweep = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 0.25 * t);
        plugin->SetParameterValueFromHost(kLowShelf, sweep);
        plugin->SetParameterValueFromHost(kBody, 1.0 - sweep);
        plugin->SetParameterValueFromHost(kHighShelf, sweep);
        plugin->SetParameterValueFromHost(kOutputDb, 0.25 + 0.5 * sweep);
    });
}

void Cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"case", "block"});
    for (int c : {kDefaultPreset, kGainsAutomated})
        for (int block : {64, 512})
            b->Args({c, block});
}

BENCHMARK(BM_Mirdas)->Apply(Cases)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace nuvel::mirdas

BENCHMARK_MAIN();
