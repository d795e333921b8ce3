// MORRET as a host runs it: the whole processing callback (dry path, settings snapshot, retune engine, output
// flush) at 48 kHz stereo with host blocks of 64 and 512 frames, on a vibrato voice with Morret 100 in C major.
// Cases: Fast and Studio steady after a second of warm-up; and the worst case, Studio asked for while Fast plays
// (both chains run through the 120 ms warm-up and the 30 ms crossfade) with Clean Breaks on, so the continuous
// read head's hand-over test runs on the vibrato. Reported per case:
//   x_realtime  audio seconds processed per second of processing (1 = exactly real time on one core)
//   core%       the share of one core in real time (100 / x_realtime)
//   worst_us    the slowest single callback; worst%block against the block's duration
//   worst_cpu%block  the slowest callback in the thread's own CPU time against the block's duration: on a loaded
//                    machine the wall-clock worst is mostly the time the thread waited for a core
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/VibratoVoice.h"
#include "bench/WorstBlock.h"
#include "plugins/morret/NuvelMorret.h"

namespace nuvel::morret {
namespace {

constexpr double kRate = 48000.0;

enum Case { kFast, kStudio, kSwitchToStudio };

void SetValue(NuvelMorret& plugin, int index, double value)
{
    plugin.SetParameterValueFromHost(index, plugin.GetParam(index)->ToNormalized(value));
}

void BM_Morret(benchmark::State& state)
{
    const Case c = Case(state.range(0));
    const int block = int(state.range(1));
    auto plugin = std::make_unique<NuvelMorret>();
    SetValue(*plugin, kMorret, 100);
    SetValue(*plugin, kScale, 1);
    SetValue(*plugin, kQuality, c == kStudio ? 1 : 0);
    SetValue(*plugin, kCleanBreaks, c == kSwitchToStudio ? 1 : 0);
    if (!plugin->PrepareProcessing(kRate, block)) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::vector<double>& voice = VibratoVoice();
    std::vector<double> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    size_t pos = 0;
    auto callback = [&] {
        if (pos + size_t(block) > voice.size())
            pos = 0;
        double* ins[2] = {const_cast<double*>(voice.data() + pos), const_cast<double*>(voice.data() + pos)};
        double* outs[2] = {outL.data(), outR.data()};
        plugin->ProcessBuffers(ins, 2, outs, 2, block);
        pos += size_t(block);
    };
    auto run = [&](double seconds) {
        for (int done = 0; done < int(seconds * kRate); done += block)
            callback();
    };
    run(1.0); // warm-up: trackers settled, notes engaged

    WorstBlock worst;
    auto timed = [&] { worst.Time(callback); };
    int64_t frames = 0;
    for (auto _ : state) {
        const double before = worst.totalUs;
        if (c == kSwitchToStudio) {
            // Each iteration: Fast heard, then Studio asked for and timed until the Fast chain has stopped.
            state.PauseTiming();
            SetValue(*plugin, kQuality, 0);
            run(0.5);
            SetValue(*plugin, kQuality, 1);
            state.ResumeTiming();
            for (int done = 0; done < int(0.3 * kRate); done += block) {
                timed();
                frames += block;
            }
        } else {
            timed();
            frames += block;
        }
        state.SetIterationTime((worst.totalUs - before) * 1e-6);
        benchmark::DoNotOptimize(outL.data());
    }
    const double realtime = worst.totalUs > 0.0 ? (double(frames) / kRate) / (worst.totalUs * 1e-6) : 0.0;
    state.counters["x_realtime"] = realtime;
    state.counters["core%"] = realtime > 0.0 ? 100.0 / realtime : 0.0;
    worst.Report(state, kRate, block);
}

void Cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"case", "block"});
    for (int c : {kFast, kStudio})
        for (int block : {64, 512})
            b->Args({c, block});
}

BENCHMARK(BM_Morret)->Apply(Cases)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Morret)
    ->Name("BM_Morret/switch_to_studio")
    ->ArgNames({"case", "block"})
    ->Args({kSwitchToStudio, 64})
    ->Args({kSwitchToStudio, 512})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace nuvel::morret

BENCHMARK_MAIN();
