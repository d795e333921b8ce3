// Saturation blocks' speed: the 16x FIR round trip per base-rate sample (per-sample calls against the block
// calls over two channels, in their SSE2 and AVX2 forms), the anti-aliased clipper's fast path (three
// sub-samples on one linear piece) and slow path (the knee), per sub-sample and in runs of 16, and OBRALE's
// engine at its defaults at 48 kHz stereo in host blocks of 64 and 512: ns per stereo sample, share of one core,
// and the worst single callback (wall clock, and the thread's CPU time, which a loaded machine leaves alone),
// steady and with Gain and Track moving; KETHRA at its defaults and with Limit on, its limiter alone, LUVIAN at
// its defaults and with Drive swept. Inputs are fixed-seed noise and sines.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

#include "dsp/saturation/Oversampler.h"
#include "dsp/saturation/SoftKneeClipper.h"
#include "bench/WorstBlock.h"
#include "plugins/kethra/KethraEngine.h"
#include "plugins/kethra/KethraLimiter.h"
#include "plugins/luvian/LuvianEngine.h"
#include "plugins/obrale/ObraleEngine.h"

namespace nuvel {
namespace {

constexpr int kSignalFrames = 1 << 16;

// The calling thread's CPU time in microseconds.
double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec * 1e-3;
}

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
    Oversampler::AllowAvx2(state.range(1) != 0);
    for (auto _ : state) {
        Oversampler::UpSampleBlock(a, b, 16, x.data() + pos, x.data() + pos + 16, up0, up1);
        Oversampler::DownSampleBlock(a, b, 16, up0, up1, down0, down1, state.range(0) != 0);
        benchmark::DoNotOptimize(down0[0] + down1[0]);
        pos = (pos + 32) & (kSignalFrames - 64);
    }
    Oversampler::AllowAvx2(true);
    state.SetItemsProcessed(state.iterations() * 32);
}
// avx2 0: the SSE2 group forms; 1: AVX2 where the processor has it. RoundTripPerSample is the plain form.
BENCHMARK(RoundTripBlock)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->ArgNames({"partialSums", "avx2"});

// Fast: a slow sine well inside the linear piece. Slow: the same sine living in the knee.
std::vector<double> clipperSignal(bool inKnee)
{
    std::vector<double> x(4096);
    for (size_t n = 0; n < x.size(); ++n) x[n] = (inKnee ? 1.0 : 0.2) + 0.1 * std::sin(0.01 * n);
    return x;
}

// Per sub-sample.
void Clipper(benchmark::State& state)
{
    const KneeShape shape{0.35, 0.8, 0.0};
    const std::vector<double> x = clipperSignal(state.range(0) != 0);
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

// The run form over `length` sub-samples per call (16: the FIR path's, 4: the IIR path's), the same signals: per
// sub-sample.
void ClipperRun(benchmark::State& state)
{
    const KneeShape shape{0.35, 0.8, 0.0};
    const std::vector<double> x = clipperSignal(state.range(0) != 0);
    const int length = static_cast<int>(state.range(1));
    AdaaClipperState st;
    size_t pos = 0;
    double y[16];
    double sink = 0.0;
    for (auto _ : state) {
        AdaaClipper::ProcessRun(st, x.data() + pos, y, length, shape);
        sink += y[length - 1];
        pos = (pos + length) & 4095;
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(ClipperRun)->Args({0, 16})->Args({1, 16})->Args({0, 4})->Args({1, 4})->ArgNames({"knee", "length"});

// An engine at 48 kHz stereo in host blocks of `block` frames over fixed-seed noise: ns per stereo sample,
// share of one core and the worst single callback, after one second of warm-up. move(step) may change the
// settings before a block.
template <class Engine, class Move>
void RunEngine(benchmark::State& state, Engine& engine, int block, Move&& move)
{
    constexpr double kRate = 48000.0;
    const std::vector<double>& x = Noise();
    std::vector<double> outL(block), outR(block);
    int pos = 0;
    auto processOne = [&] {
        if (pos + block > kSignalFrames) pos = 0;
        const double* ins[2] = {x.data() + pos, x.data() + (kSignalFrames - block - pos)};
        double* outs[2] = {outL.data(), outR.data()};
        engine.Process(ins, outs, 2, block);
        pos += block;
    };
    for (int done = 0; done < kRate; done += block) processOne();

    WorstBlock worst;
    double cpuTotalUs = 0.0, cpuWorstUs = 0.0;
    int step = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const double cpuBefore = threadCpuUs();
        worst.Time([&] {
            move(step);
            processOne();
        });
        const double cpuUs = threadCpuUs() - cpuBefore;
        cpuTotalUs += cpuUs;
        cpuWorstUs = std::max(cpuWorstUs, cpuUs);
        ++step;
    }
    const auto stop = std::chrono::steady_clock::now();
    const double samples = static_cast<double>(state.iterations()) * block;
    const double nsPerSample = std::chrono::duration<double, std::nano>(stop - start).count() / samples;
    state.counters["ns/sample"] = nsPerSample;
    state.counters["core%"] = 100.0 * nsPerSample * kRate * 1e-9;
    worst.Report(state, kRate, block);
    // The same from the thread's own CPU time: what the code costs, without the waits of a loaded machine.
    state.counters["cpu_core%"] = 100.0 * cpuTotalUs * 1e-6 / (samples / kRate);
    state.counters["cpu_worst%block"] = 100.0 * cpuWorstUs / (1e6 * block / kRate);
}

// moving: 0 steady; 1 Gain swept every block (the make-up is recomputed each time); 2 Track toggled every
// 100 ms (both paths run through each fade).
void Engine(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const int moving = static_cast<int>(state.range(1));
    auto engine = std::make_unique<ObraleEngine>();
    engine->Prepare(48000.0, block);
    PedalParams p;
    engine->SetParams(p);
    RunEngine(state, *engine, block, [&](int step) {
        if (moving == 1) {
            p.gainDb = 30.0 + 25.0 * std::sin(0.05 * step);
            engine->SetParams(p);
        } else if (moving == 2 && step % std::max(1, 4800 / block) == 0) {
            p.track = !p.track;
            engine->SetParams(p);
        }
    });
}
BENCHMARK(Engine)
    ->Args({64, 0})
    ->Args({512, 0})
    ->Args({64, 1})
    ->Args({512, 1})
    ->Args({64, 2})
    ->Args({512, 2})
    ->ArgNames({"block", "moving"});

// KETHRA at its defaults (limit 0) and with the limiter on (limit 1); drive 0 dB or 12 dB into the clipper.
void Kethra(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    auto engine = std::make_unique<KethraEngine>();
    KethraSettings s;
    s.limit = state.range(1) != 0;
    s.driveDb = static_cast<double>(state.range(2));
    engine->SetParams(s);
    engine->Prepare(48000.0, block);
    RunEngine(state, *engine, block, [](int) {});
}
BENCHMARK(Kethra)
    ->Args({64, 0, 0})
    ->Args({512, 0, 0})
    ->Args({64, 1, 0})
    ->Args({512, 1, 0})
    ->Args({512, 0, 12})
    ->Args({512, 1, 12})
    ->ArgNames({"block", "limit", "driveDb"});

// The limiter alone, stereo with two side streams, over loud noise (it limits), in runs of 16 frames as KETHRA's
// engine gives them; one run per iteration, the figures per frame.
void KethraLimiterAlone(benchmark::State& state)
{
    constexpr int kRun = 16;
    KethraLimiter limiter;
    limiter.Configure(48000.0);
    const std::vector<double>& x = Noise();
    int pos = 0;
    double in[2][kRun], out[2][kRun], sideOut[4][kRun], ceilings[kRun], gains[kRun], sink = 0.0;
    std::fill(std::begin(ceilings), std::end(ceilings), 0.7);
    const double* inRows[2] = {in[0], in[1]};
    double* outRows[2] = {out[0], out[1]};
    const double* sideInRows[4] = {in[0], in[1], in[0], in[1]};
    double* sideOutRows[4] = {sideOut[0], sideOut[1], sideOut[2], sideOut[3]};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kRun; ++i) {
            in[0][i] = 2.0 * x[pos];
            in[1][i] = 2.0 * x[(pos + 777) & (kSignalFrames - 1)];
            pos = (pos + 1) & (kSignalFrames - 1);
        }
        limiter.ProcessRun(inRows, outRows, 2, ceilings, sideInRows, sideOutRows, 2, gains, kRun);
        sink += gains[kRun - 1];
    }
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sink);
    const double frames = kRun * static_cast<double>(state.iterations());
    const double nsPerFrame = std::chrono::duration<double, std::nano>(stop - start).count() / frames;
    state.counters["ns/frame"] = nsPerFrame;
    state.counters["core%"] = 100.0 * nsPerFrame * 48000.0 * 1e-9;
}
BENCHMARK(KethraLimiterAlone);

// LUVIAN at its defaults (moving 0) and with Drive swept every block (1): the make-up gain is recomputed on the
// audio thread at each change.
void Luvian(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const bool isMoving = state.range(1) != 0;
    auto engine = std::make_unique<LuvianEngine>();
    engine->Prepare(48000.0, block);
    LuvianSettings s;
    RunEngine(state, *engine, block, [&](int step) {
        if (!isMoving) return;
        s.drive = 12.0 + 12.0 * std::sin(0.05 * step);
        engine->SetParams(s);
    });
}
BENCHMARK(Luvian)->Args({64, 0})->Args({512, 0})->Args({64, 1})->Args({512, 1})->ArgNames({"block", "moving"});

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
