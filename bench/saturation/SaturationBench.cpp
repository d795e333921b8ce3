// Saturation blocks' speed: the 16x FIR round trip per base-rate sample (per-sample calls against the block
// calls over two channels), the anti-aliased clipper's fast path (three sub-samples on one linear piece) and
// slow path (the knee), and OBRALE's engine at its defaults at 48 kHz stereo in host blocks of 64 and 512:
// ns per stereo sample, share of one core, and the worst single callback, steady and with Gain and Track
// moving. Inputs are fixed-seed noise and sines.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "dsp/Oversampler.h"
#include "dsp/SoftKneeClipper.h"
#include "plugins/obrale/ObraleEngine.h"

namespace nuvel {
namespace {

constexpr int kSignalFrames = 1 << 16;

const std::vector<double>& Noise()
{
    static const std::vector<double> signal = [] {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<double> dist(-0.5, 0.5);
        std::vector<double> x(kSignalFrames);
        for (double& v : x) v = dist(rng);
        return x;
    }();
    return signal;
}

void RoundTripPerSample(benchmark::State& state)
{
    Oversampler os;
    const std::vector<double>& x = Noise();
    double sub[16];
    int pos = 0;
    double sink = 0.0;
    for (auto _ : state) {
        os.UpSample16(x[pos], sub);
        sink += os.DownSample16(sub);
        pos = (pos + 1) & (kSignalFrames - 1);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RoundTripPerSample);

// Two channels, 16 base-rate samples per call; items are channel samples.
void RoundTripBlock(benchmark::State& state)
{
    Oversampler a, b;
    const std::vector<double>& x = Noise();
    double up0[256], up1[256], down0[16], down1[16];
    int pos = 0;
    for (auto _ : state) {
        Oversampler::UpSampleBlock(a, b, 16, x.data() + pos, x.data() + pos + 16, up0, up1);
        Oversampler::DownSampleBlock(a, b, 16, up0, up1, down0, down1, state.range(0) != 0);
        benchmark::DoNotOptimize(down0[0] + down1[0]);
        pos = (pos + 32) & (kSignalFrames - 64);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(RoundTripBlock)->Arg(0)->Arg(1)->ArgName("partialSums");

// Per sub-sample. Fast: a slow sine well inside the linear piece. Slow: the same sine living in the knee.
void Clipper(benchmark::State& state)
{
    const bool inKnee = state.range(0) != 0;
    const KneeShape shape{0.35, 0.8, 0.0};
    std::vector<double> x(4096);
    for (size_t n = 0; n < x.size(); ++n) x[n] = (inKnee ? 1.0 : 0.2) + 0.1 * std::sin(0.01 * n);
    AdaaClipperState st;
    size_t pos = 0;
    double sink = 0.0;
    for (auto _ : state) {
        sink += AdaaClipper::Process(st, x[pos], shape);
        pos = (pos + 1) & 4095;
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Clipper)->Arg(0)->Arg(1)->ArgName("knee");

struct WorstBlock {
    double worstUs = 0.0;
    template <typename F>
    void Time(F&& callback)
    {
        const auto t0 = std::chrono::steady_clock::now();
        callback();
        const auto t1 = std::chrono::steady_clock::now();
        worstUs = std::max(worstUs, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
};

// moving: 0 steady; 1 Gain swept every block (the make-up is recomputed each time); 2 Track toggled every
// 100 ms (both paths run through each fade).
void Engine(benchmark::State& state)
{
    constexpr double kRate = 48000.0;
    const int block = static_cast<int>(state.range(0));
    const int moving = static_cast<int>(state.range(1));
    auto engine = std::make_unique<ObraleEngine>();
    engine->Prepare(kRate, block);
    PedalParams p;
    engine->SetParams(p);
    const std::vector<double>& x = Noise();
    std::vector<double> outL(block), outR(block);
    int pos = 0;
    auto processOne = [&] {
        if (pos + block > kSignalFrames) pos = 0;
        const double* ins[2] = {x.data() + pos, x.data() + (kSignalFrames - block - pos)};
        double* outs[2] = {outL.data(), outR.data()};
        engine->Process(ins, outs, 2, block);
        pos += block;
    };
    for (int done = 0; done < kRate; done += block) processOne();  // one second of warm-up

    WorstBlock worst;
    int step = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        worst.Time([&] {
            if (moving == 1) {
                p.gainDb = 30.0 + 25.0 * std::sin(0.05 * step);
                engine->SetParams(p);
            } else if (moving == 2 && step % std::max(1, static_cast<int>(0.1 * kRate) / block) == 0) {
                p.track = !p.track;
                engine->SetParams(p);
            }
            processOne();
        });
        ++step;
    }
    const auto stop = std::chrono::steady_clock::now();
    const double nsPerSample = std::chrono::duration<double, std::nano>(stop - start).count() /
                               (static_cast<double>(state.iterations()) * block);
    state.counters["ns/sample"] = nsPerSample;
    state.counters["core%"] = 100.0 * nsPerSample * kRate * 1e-9;
    state.counters["worst_us"] = worst.worstUs;
    state.counters["worst%block"] = 100.0 * worst.worstUs / (1e6 * block / kRate);
}
BENCHMARK(Engine)
    ->Args({64, 0})
    ->Args({512, 0})
    ->Args({64, 1})
    ->Args({512, 1})
    ->Args({64, 2})
    ->Args({512, 2})
    ->ArgNames({"block", "moving"});

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
