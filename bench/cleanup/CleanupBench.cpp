// Vocal clean-up engines in real time, stereo, host blocks of 64: ns per stereo sample, the share of one core
// and the worst single callback (settings handed over, then the block processed, as the owner runs it). OPHRAN
// (noise reduction) at 48, 96 and 192 kHz, with the noise learned first so that the whole gain rule runs; its
// worst callback is the one that holds a hop's spectral work, so the callbacks that hold a hop's analysis and those
// that hold its resynthesis are also reported apart (median and 99th percentile), clear of the machine's stalls. NOSTEL (level balancer) at 48 kHz. KALVIR
// (de-esser) at 48 kHz with its defaults ("Single Vocal", Wide; the classifier's frame every hop) and in Split
// with Audition at a threshold of -10 dB (the shelf runs every sample). Input: noise
// at -60 dBFS with a voiced phrase (ten harmonics of 200 Hz at about -20 dBFS) of 0.5 s every 2 s.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "bench/WorstBlock.h"
#include "plugins/nostel/MultibandCompressor.h"
#include "plugins/kalvir/DeEsserEngine.h"
#include "plugins/ophran/NoiseReductionEngine.h"

namespace nuvel {
namespace {

constexpr int kBlock = 64;

struct Signal {
    std::vector<double> l, r;
    explicit Signal(double rate) {
        const int length = static_cast<int>(8.0 * rate);
        l.resize(length);
        r.resize(length);
        std::mt19937 rng(99);
        std::normal_distribution<double> dist(0.0, 1e-3);
        const int period = static_cast<int>(2.0 * rate), phrase = static_cast<int>(0.5 * rate);
        for (int n = 0; n < length; ++n) {
            double voice = 0.0;
            if (n % period >= period - phrase)
                for (int h = 1; h <= 10; ++h)
                    voice += 0.1 * std::pow(10.0, -h / 20.0) * std::sin(2.0 * std::numbers::pi * 200.0 * h * n / rate);
            l[n] = dist(rng) + voice;
            r[n] = dist(rng) + voice;
        }
    }
};

// The timed callbacks; `calls`, when given, counts every callback since Prepare, the warm-up's included.
template <class Engine, class Settings>
WorstBlock Run(benchmark::State& state, Engine& engine, const Settings& settings, double rate, long* calls = nullptr) {
    const Signal in(rate);
    std::vector<double> outL(kBlock), outR(kBlock);
    const int length = static_cast<int>(in.l.size());
    int pos = 0;
    auto block = [&] {
        if (pos + kBlock > length) pos = 0;
        const double* ins[2] = {in.l.data() + pos, in.r.data() + pos};
        double* outs[2] = {outL.data(), outR.data()};
        engine.ApplySettings(settings);
        engine.Process(ins, outs, 2, kBlock);
        pos += kBlock;
        if (calls != nullptr) ++*calls;
    };
    // Four seconds of warm-up, so that OPHRAN has learned its noise.
    return TimeBlocks(state, rate, kBlock, 4.0, block);
}

// A hop of whole blocks, counted from Prepare, ends with a block: its analysis runs at the end of that callback and
// its resynthesis at the start of the next.
void ReportHopCallbacks(benchmark::State& state, const WorstBlock& worst, long calls, int hop, double rate) {
    if (hop % kBlock != 0) {
        state.SkipWithError("a hop that is not whole blocks");
        return;
    }
    const long firstTimed = calls - worst.numCalls;
    std::vector<double> analyse, finish;
    for (long j = 0; j < worst.numCalls; ++j) {
        const long start = (firstTimed + j) * kBlock;  // frames processed before the callback
        if ((start + kBlock) % hop == 0) analyse.push_back(worst.cpuUs[j]);
        else if (start > 0 && start % hop == 0) finish.push_back(worst.cpuUs[j]);
    }
    const double percentOfBlock = 100.0 * rate / (1e6 * kBlock);
    state.counters["analyse_p50_cpu%block"] = percentOfBlock * quantileOf(analyse, 0.5);
    state.counters["analyse_p99_cpu%block"] = percentOfBlock * quantileOf(analyse, 0.99);
    state.counters["finish_p50_cpu%block"] = percentOfBlock * quantileOf(finish, 0.5);
    state.counters["finish_p99_cpu%block"] = percentOfBlock * quantileOf(finish, 0.99);
}

void Ophran(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    auto engine = std::make_unique<NoiseReductionEngine>();
    const OphranSettings settings;
    engine->ApplySettings(settings);
    engine->Prepare(rate, 8192);
    long calls = 0;
    const WorstBlock worst = Run(state, *engine, settings, rate, &calls);
    ReportHopCallbacks(state, worst, calls, engine->HopSamples(), rate);
    if (!engine->IsLearned()) state.SkipWithError("the noise was not learned");
}
BENCHMARK(Ophran)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void Nostel(benchmark::State& state) {
    auto engine = std::make_unique<MultibandCompressor>();
    const NostelSettings settings;
    engine->ApplySettings(settings);
    engine->Prepare(48000.0, 8192);
    Run(state, *engine, settings, 48000.0);
}
BENCHMARK(Nostel)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void Kalvir(benchmark::State& state) {
    auto engine = std::make_unique<DeEsserEngine>();
    const KalvirSettings settings;
    engine->ApplySettings(settings);
    engine->Prepare(48000.0, 8192);
    Run(state, *engine, settings, 48000.0);
}
BENCHMARK(Kalvir)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void KalvirSplitAudition(benchmark::State& state) {
    auto engine = std::make_unique<DeEsserEngine>();
    KalvirSettings settings;
    settings.mode = 1;
    settings.audition = true;
    settings.threshold = -10.0;
    engine->ApplySettings(settings);
    engine->Prepare(48000.0, 8192);
    Run(state, *engine, settings, 48000.0);
}
BENCHMARK(KalvirSplitAudition)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
