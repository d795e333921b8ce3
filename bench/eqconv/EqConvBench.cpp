// Audio-thread costs of the linear-phase path and its helpers: the partitioned convolver per sample at
// every kernel size (its block-end work amortised over the block), the two kernel-load steps that the
// engine takes once per block while a new set is built, a band's log-magnitude curve (one per convolver
// block during a rebuild), the short FIR, the minimum-phase design and the dynamic-band detector.
// Inputs: fixed-seed noise, 512-frame host blocks, stereo.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "dsp/eq/DynamicBand.h"
#include "dsp/filters/LinearPhaseMagnitudes.h"
#include "dsp/filters/MinimumPhaseFir.h"
#include "dsp/filters/PartitionedConvolver.h"
#include "dsp/filters/ShortFir.h"

namespace nuvel {
namespace {

constexpr int kHostBlock = 512;

std::vector<double> Noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

std::unique_ptr<PartitionedConvolver> LoadedConvolver(int quality, double rate, bool hasCross)
{
    auto c = std::make_unique<PartitionedConvolver>();
    c->Configure(quality, rate);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> dist(0.5, 1.5);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i <= c->KernelSize() / 2; ++i)
            c->Magnitudes(k)[i] = dist(rng);
    c->BeginKernelLoad(hasCross);
    while (!c->LoadKernelStep()) {
    }
    c->SetRunning(true);
    return c;
}

// Args: quality, sample rate, cross kernels.
void BM_ConvolverProcess(benchmark::State& state)
{
    auto c = LoadedConvolver(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)), state.range(2) != 0);
    const std::vector<double> inL = Noise(kHostBlock, 2), inR = Noise(kHostBlock, 3);
    std::vector<double> outL(kHostBlock), outR(kHostBlock);
    // Warm-up: fill the history.
    for (int b = 0; b < 2 * c->KernelSize() / kHostBlock + 2; ++b)
        for (int i = 0; i < kHostBlock; ++i)
            c->ProcessSample(inL[i], inR[i], outL[i], outR[i]);
    for (auto _ : state) {
        for (int i = 0; i < kHostBlock; ++i) {
            c->SetRunning(true);
            c->ProcessSample(inL[i], inR[i], outL[i], outR[i]);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHostBlock,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["N"] = c->KernelSize();
    state.counters["P"] = c->PartitionSize();
}

// One load step, alternating design (N-point inverse FFT) and partitioning (32 forward 2P-point FFTs):
// the extra work one block carries while a new set is built. Reported per step.
void BM_ConvolverLoadStep(benchmark::State& state)
{
    auto c = LoadedConvolver(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)), false);
    for (auto _ : state) {
        if (!c->IsLoading()) {
            state.PauseTiming();
            c->Reset();  // nothing plays: the next load goes straight in, with no swap to wait for
            c->BeginKernelLoad(true);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(c->LoadKernelStep());
    }
    state.counters["N"] = c->KernelSize();
}

void ConvolverConfigs(benchmark::internal::Benchmark* b)
{
    for (auto [quality, rate] : {std::pair{0, 44100}, {1, 48000}, {2, 48000}, {1, 96000}, {2, 96000}, {2, 192000}})
        for (int cross : {0, 1})
            b->Args({quality, rate, cross});
}

void LoadConfigs(benchmark::internal::Benchmark* b)
{
    for (auto [quality, rate] : {std::pair{0, 44100}, {1, 48000}, {2, 48000}, {2, 96000}, {2, 192000}})
        b->Args({quality, rate});
}

BENCHMARK(BM_ConvolverProcess)->Apply(ConvolverConfigs);
BENCHMARK(BM_ConvolverLoadStep)->Apply(LoadConfigs);

// One band's curve on N/2 + 1 bins (arg: bins), a bell and an 8-section brickwall cut.
void BM_BandLogMagnitude(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const BandShape shape = state.range(1) ? BandShape{kBandLowCut, 80.0, 0.0, 0.7071, 7}
                                           : BandShape{kBandBell, 1000.0, 6.0, 1.0, 1};
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        bandLogMagnitude(shape, 48000.0, n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BandLogMagnitude)->Args({4097, 0})->Args({4097, 1})->Args({32769, 0})->Args({32769, 1});

// Short FIR per sample, static kernel and gliding (arg 1).
void BM_ShortFir(benchmark::State& state)
{
    auto fir = std::make_unique<ShortFir>();
    fir->Reset();
    fir->Activate();
    const std::vector<double> taps = Noise(ShortFir::kNumTaps, 4);
    std::copy(taps.begin(), taps.end(), fir->target);
    fir->SnapToTarget();
    std::vector<double> block = Noise(64, 5);
    for (auto _ : state) {
        if (state.range(0))
            fir->GlideToTarget(64);
        fir->Process(block.data(), 64);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShortFir)->Arg(0)->Arg(1);

void BM_MinimumPhaseDesign(benchmark::State& state)
{
    MinimumPhaseFir fir;
    const std::vector<double> curve = Noise(MinimumPhaseFir::kNumBins, 6);
    std::vector<double> taps(MinimumPhaseFir::kNumTaps);
    for (auto _ : state) {
        fir.Design(curve.data(), taps.data());
        benchmark::DoNotOptimize(taps.data());
    }
}
BENCHMARK(BM_MinimumPhaseDesign);

// One band's detector per sample (Stereo, Auto Thresh and Auto Times on: both logarithms every sample).
void BM_DetectBand(benchmark::State& state)
{
    DynamicDetectorParams p;
    p.Prepare(48000.0);
    EqBandSettings band;
    band.on = true;
    band.dynamic = true;
    band.threshold = -20.0;
    DynamicBand s;
    setDetectorFilter(s, 1000.0, 1.0, 48000.0);
    const std::vector<double> l = Noise(kHostBlock, 7), r = Noise(kHostBlock, 8);
    for (auto _ : state) {
        for (int i = 0; i < kHostBlock; ++i)
            detectBand(p, band, s, true, l[i], r[i]);
        benchmark::DoNotOptimize(s.dynamicGainDb);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHostBlock,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectBand);

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
