// Multiband engine speed, stereo: ns per stereo sample, the share of one core in real time and the worst single
// callback (settings + processing, as the plug-in runs it) for
//   - ARDISH's default sound (its "Default" preset: two zones in the Bell topology, Auto Level on),
//   - the same in the linear-phase mode at 48 and 192 kHz,
//   - the worst callback of a Reset in the linear-phase mode (six kernels built on the audio thread),
//   - the worst callback while the topology switches back and forth,
// and the engine's memory at 192 kHz with the linear-phase path (all of it allocated at construction).
// Input: fixed-seed noise bursts of 150 ms every 400 ms at about -12 dBFS.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/WorstBlock.h"
#include "dsp/dynamics/DynamicsEngine.h"

namespace nuvel {
namespace {

constexpr int kSignalFrames = 1 << 18;

struct Signal {
    std::vector<double> l, r;
    Signal() : l(kSignalFrames), r(kSignalFrames)
    {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<double> dist(-0.5, 0.5);
        const int burst = 7200, period = 19200;
        for (int i = 0; i < kSignalFrames; ++i) {
            const bool isOn = i % period < burst;
            l[i] = isOn ? dist(rng) : 0.0;
            r[i] = isOn ? dist(rng) : 0.0;
        }
    }
};

const Signal& Input()
{
    static const Signal signal;
    return signal;
}

// One ARDISH zone as its plug-in maps it: Width octaves around Freq, Speed scaling attack and release.
void SetZone(DynamicsBandSettings& b, double hz, double widthOct, double lineDb, double rangeDb, double strength,
             double speed)
{
    const double h = std::pow(2.0, std::max(widthOct, 0.2) / 2.0);
    const double s = std::pow(4.0, (50.0 - speed) / 50.0);
    b.on = true;
    b.lowHz = hz / h;
    b.highHz = hz * h;
    b.curveA = {kCurveCompress, lineDb, std::max(strength, 1.0), rangeDb};
    b.kneeDb = 6.0;
    b.attackMs = s * 10.0;
    b.releaseMs = s * 120.0;
}

// ARDISH's "Default" preset: the mud and harsh shapes, Auto Level (moving the floor too), Output +0.25 dB.
DynamicsSettings ArdishDefault(int mode)
{
    DynamicsSettings s;
    s.mode = mode;
    s.bandCount = 6;
    const double freqs[6] = {250, 500, 1000, 2500, 4000, 7000};
    for (int j = 0; j < 6; ++j) {
        DynamicsBandSettings& b = s.bands[j];
        b.on = false;
        b.lowHz = freqs[j] / std::sqrt(2.0);
        b.highHz = freqs[j] * std::sqrt(2.0);
        b.curveA = {kCurveOff, -24.0, 3.0, -6.0};
    }
    SetZone(s.bands[0], 300.0, 1.2, -35.0, -3.0, 2.5, 50.0);
    SetZone(s.bands[1], 3500.0, 1.0, -38.0, -3.0, 2.5, 70.0);
    s.outputGainDb = 0.25;
    s.autoLevel = true;
    s.autoLevelFloor = true;
    return s;
}

struct Runner {
    std::unique_ptr<DynamicsEngine> engine = std::make_unique<DynamicsEngine>();
    std::vector<double> outL = std::vector<double>(kSignalFrames), outR = std::vector<double>(kSignalFrames);
    int pos = 0;

    void Block(int frames)
    {
        if (pos + frames > kSignalFrames) pos = 0;
        const double* ins[2] = {Input().l.data() + pos, Input().r.data() + pos};
        double* outs[2] = {outL.data() + pos, outR.data() + pos};
        engine->Process(ins, outs, 2, frames);
        pos += frames;
    }
};

template <typename F>
void TimeBlocks(benchmark::State& state, double rate, int block, F&& perBlock)
{
    for (int done = 0; done < static_cast<int>(rate); done += block) perBlock();
    WorstBlock worst;
    for (auto _ : state) worst.Time(perBlock);
    const double nsPerSample = worst.totalUs * 1000.0 / (static_cast<double>(state.iterations()) * block);
    state.counters["ns/sample"] = nsPerSample;
    state.counters["core%"] = 100.0 * nsPerSample * rate * 1e-9;
    worst.Report(state, rate, block);
}

// Settings applied every block, as the plug-in does.
void Steady(benchmark::State& state, int mode, double rate, bool isLinear)
{
    const int block = static_cast<int>(state.range(0));
    Runner run;
    if (isLinear) run.engine->EnableLinearPhase();
    const DynamicsSettings s = ArdishDefault(mode);
    run.engine->ApplySettings(s);
    run.engine->Prepare(rate, 8192);
    TimeBlocks(state, rate, block, [&] {
        run.engine->ApplySettings(s);
        run.Block(block);
    });
}

void ArdishDefaultBell48k(benchmark::State& state) { Steady(state, kDynamicsBell, 48000.0, true); }
void ArdishClassicBand48k(benchmark::State& state) { Steady(state, kDynamicsBand, 48000.0, true); }
void ArdishLinear48k(benchmark::State& state) { Steady(state, kDynamicsLinearBand, 48000.0, true); }
void ArdishLinear192k(benchmark::State& state) { Steady(state, kDynamicsLinearBand, 192000.0, true); }
void TolvenLikeCrossover48k(benchmark::State& state)
{
    // Four crossover bands, all compressing: the Crossover topology's cost.
    const int block = static_cast<int>(state.range(0));
    Runner run;
    DynamicsSettings s;
    for (auto& b : s.bands) b.curveA = {kCurveCompress, -30.0, 3.0, -9.0};
    run.engine->ApplySettings(s);
    run.engine->Prepare(48000.0, 8192);
    TimeBlocks(state, 48000.0, block, [&] {
        run.engine->ApplySettings(s);
        run.Block(block);
    });
}
BENCHMARK(ArdishDefaultBell48k)->ArgName("block")->Arg(64)->Arg(512);
BENCHMARK(ArdishClassicBand48k)->ArgName("block")->Arg(64)->Arg(512);
BENCHMARK(ArdishLinear48k)->ArgName("block")->Arg(64)->Arg(512);
BENCHMARK(ArdishLinear192k)->ArgName("block")->Arg(512)->Arg(2048);
BENCHMARK(TolvenLikeCrossover48k)->ArgName("block")->Arg(64)->Arg(512);

// A full Reset in the linear-phase mode builds all six kernels on the audio thread: the callback that runs it
// (reset + one block of 1024), against the 21.3 ms of a 1024 block at 48 kHz.
void LinearResetCallback(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    constexpr int kBlock = 1024;
    Runner run;
    run.engine->EnableLinearPhase();
    const DynamicsSettings s = ArdishDefault(kDynamicsLinearBand);
    run.engine->ApplySettings(s);
    run.engine->Prepare(rate, 8192);
    for (int i = 0; i < 50; ++i) run.Block(kBlock);
    WorstBlock worst;
    for (auto _ : state) {
        worst.Time([&] {
            run.engine->ApplySettings(s);
            run.engine->Reset();
            run.Block(kBlock);
        });
    }
    worst.Report(state, rate, kBlock);
    state.counters["mean_us"] = worst.totalUs / static_cast<double>(state.iterations());
}
BENCHMARK(LinearResetCallback)->ArgName("rate")->Arg(48000)->Arg(192000);

// Topology toggled between Crossover and Bell every 200 ms: fades, cleared states and redesigns.
void TopologySwitching(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    Runner run;
    run.engine->EnableLinearPhase();
    DynamicsSettings s = ArdishDefault(kDynamicsBell);
    run.engine->ApplySettings(s);
    run.engine->Prepare(48000.0, 8192);
    long blocks = 0;
    const long period = std::max(1L, 9600L / block);
    TimeBlocks(state, 48000.0, block, [&] {
        s.mode = (blocks++ / period) % 2 == 0 ? kDynamicsBell : kDynamicsCrossover;
        run.engine->ApplySettings(s);
        run.Block(block);
    });
}
BENCHMARK(TopologySwitching)->ArgName("block")->Arg(64)->Arg(512);

// Heap and object size of one engine with the linear-phase path, prepared at 192 kHz; nothing allocates later.
void EngineMemory192k(benchmark::State& state)
{
    double bytes = 0.0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto engine = std::make_unique<DynamicsEngine>();
        engine->EnableLinearPhase();
        engine->ApplySettings(ArdishDefault(kDynamicsLinearBand));
        engine->Prepare(192000.0, 8192);
        bytes = static_cast<double>(mallinfo2().uordblks - before);
        benchmark::DoNotOptimize(engine.get());
    }
    state.counters["MiB"] = bytes / (1024.0 * 1024.0);
    state.counters["object_KiB"] = sizeof(DynamicsEngine) / 1024.0;
}
BENCHMARK(EngineMemory192k)->Iterations(1);

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
