// The dynamics engines' speed at 48 kHz stereo in host blocks of 64 and 512: JOSSEL's FetCompressor, LORMEN's,
// PARVEL's (also with look-ahead and limiter), SELDRO's and URVANE's engines, each at its defaults and with
// Track, steady and with a setting moving (ratio, Peak Reduction, threshold or target changed every 50 ms), and
// FetCompressor with identical channels (its mono shortcut). Reported: ns per stereo sample, share of one core,
// and the worst single callback. Input: fixed-seed noise bursts, the two channels different (unless the
// shortcut is measured), after one second of warm-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/WorstBlock.h"
#include "plugins/jossel/FetCompressor.h"
#include "plugins/lormen/LormenEngine.h"
#include "plugins/parvel/ParvelEngine.h"
#include "plugins/seldro/SeldroEngine.h"
#include "plugins/urvane/UrvaneEngine.h"

namespace nuvel {
namespace {

constexpr int kSignalFrames = 1 << 16;
constexpr double kRate = 48000.0;

// Program-like: noise at 0.3 RMS with every third 50 ms loud, the right channel partly independent.
const std::vector<double>& Program(int channel)
{
    static const std::array<std::vector<double>, 2> signals = [] {
        std::mt19937 rng(4321);
        std::normal_distribution<double> dist(0.0, 0.3);
        std::vector<double> left(kSignalFrames), right(kSignalFrames);
        for (int n = 0; n < kSignalFrames; ++n) {
            const double level = (n / 2400) % 3 == 0 ? 1.0 : 0.2;
            left[n] = level * dist(rng);
            right[n] = 0.7 * left[n] + 0.3 * level * dist(rng);
        }
        return std::array<std::vector<double>, 2>{left, right};
    }();
    return signals[channel];
}

struct Fet {
    FetCompressor engine;
    JosselSettings settings;
    void Prepare() { engine.SetParams(settings); engine.Prepare(kRate); }
    void Move(int step) { settings.ratioIndex = step % 5; engine.SetParams(settings); }
};

struct Lormen {
    LormenEngine engine;
    LormenSettings settings;
    void Prepare() { engine.SetParams(settings); engine.Prepare(kRate, 512); }
    void Move(int step) { settings.peakReduction = 50.0 + 40.0 * std::sin(0.7 * step); engine.SetParams(settings); }
};

struct Parvel {
    ParvelEngine engine;
    ParvelSettings settings;
    void Prepare() { engine.SetParams(settings); engine.Prepare(kRate, 512); }
    void Move(int step) { settings.thresholdDb = -25.0 + 10.0 * std::sin(0.7 * step); engine.SetParams(settings); }
};

// Look-ahead and limiter on.
struct ParvelAhead : Parvel {
    ParvelAhead()
    {
        settings.lookahead = true;
        settings.limiter = true;
    }
};

struct Seldro {
    SeldroEngine engine;
    SeldroSettings settings;
    void Prepare() { engine.SetParams(settings); engine.Prepare(kRate, 512); }
    void Move(int step) { settings.thresholdDb = -40.0 + 10.0 * std::sin(0.7 * step); engine.SetParams(settings); }
};

// Look-ahead on by default.
struct Urvane {
    UrvaneEngine engine;
    UrvaneSettings settings;
    void Prepare() { engine.SetParams(settings); engine.Prepare(kRate, 512); }
    void Move(int step) { settings.targetDb = -18.0 + 6.0 * std::sin(0.7 * step); engine.SetParams(settings); }
};

// args: block, track, moving, identical channels.
template <class Subject>
void Engine(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const bool isMoving = state.range(2) != 0;
    const bool isMono = state.range(3) != 0;
    auto subject = std::make_unique<Subject>();
    subject->settings.track = state.range(1) != 0;
    subject->Prepare();
    const std::vector<double>& left = Program(0);
    const std::vector<double>& right = isMono ? Program(0) : Program(1);
    std::vector<double> outL(block), outR(block);
    int pos = 0;
    auto processOne = [&] {
        if (pos + block > kSignalFrames) pos = 0;
        const double* ins[2] = {left.data() + pos, right.data() + pos};
        double* outs[2] = {outL.data(), outR.data()};
        subject->engine.Process(ins, outs, 2, block);
        pos += block;
    };
    for (int done = 0; done < kRate; done += block) processOne();
    WorstBlock worst;
    const int movePeriod = std::max(1, static_cast<int>(0.05 * kRate) / block);
    int step = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        worst.Time([&] {
            if (isMoving && step % movePeriod == 0) subject->Move(step / movePeriod);
            processOne();
        });
        ++step;
    }
    const auto stop = std::chrono::steady_clock::now();
    const double nsPerSample = std::chrono::duration<double, std::nano>(stop - start).count() /
                               (static_cast<double>(state.iterations()) * block);
    state.counters["ns/sample"] = nsPerSample;
    state.counters["core%"] = 100.0 * nsPerSample * kRate * 1e-9;
    worst.Report(state, kRate, block);
}

void engineArgs(benchmark::internal::Benchmark* b, bool withMono)
{
    for (int block : {64, 512})
        for (int track : {0, 1})
            for (int moving : {0, 1}) b->Args({block, track, moving, 0});
    if (withMono)
        for (int block : {64, 512}) b->Args({block, 0, 0, 1});
    b->ArgNames({"block", "track", "moving", "mono"});
}

BENCHMARK_TEMPLATE(Engine, Fet)->Apply([](benchmark::internal::Benchmark* b) { engineArgs(b, true); });
BENCHMARK_TEMPLATE(Engine, Lormen)->Apply([](benchmark::internal::Benchmark* b) { engineArgs(b, false); });
BENCHMARK_TEMPLATE(Engine, Parvel)->Apply([](benchmark::internal::Benchmark* b) { engineArgs(b, false); });
BENCHMARK_TEMPLATE(Engine, ParvelAhead)->Apply([](benchmark::internal::Benchmark* b) { engineArgs(b, false); });
BENCHMARK_TEMPLATE(Engine, Seldro)->Apply([](benchmark::internal::Benchmark* b) { engineArgs(b, false); });
BENCHMARK_TEMPLATE(Engine, Urvane)->Apply([](benchmark::internal::Benchmark* b) { engineArgs(b, false); });

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
