// Speed of the 8192-point complex FFT, ours (as the processor runs it, and its baseline x86-64 form) against the
// plain radix-2 reference and against FFTW (FFTW_MEASURE plan, in place, the same noise), forward and inverse.
// The *VersusFftw cases time both transforms in one run on freshly copied data and report the ratio ours / FFTW
// as a counter. Built without FFTW (NUVEL_HAVE_FFTW unset), the FFTW rows are skipped with that reason.

#include <benchmark/benchmark.h>
#if NUVEL_HAVE_FFTW
#include <fftw3.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/spectral/FftPlan.h"
#include "dsp/spectral/RealFft.h"
#include "dsp/spectral/SpectrumAnalyzer.h"

namespace {

using nuvel::FftComplex;
using nuvel::FftPlan;

constexpr int kSize = 8192;

std::vector<FftComplex> Noise(int n)
{
    std::mt19937 rng(20240521u);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<FftComplex> v(static_cast<size_t>(n));
    for (auto& c : v)
        c = FftComplex(dist(rng), dist(rng));
    return v;
}

#if NUVEL_HAVE_FFTW

// Owns an in-place FFTW plan and its aligned buffer.
class FftwTransform {
public:
    FftwTransform(int n, bool inverse) : mSize(n)
    {
        mData = fftw_alloc_complex(static_cast<size_t>(n));
        // FFTW_MEASURE overwrites the buffer while planning, so data is copied in afterwards.
        mPlan = fftw_plan_dft_1d(n, mData, mData, inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_MEASURE);
    }
    ~FftwTransform()
    {
        fftw_destroy_plan(mPlan);
        fftw_free(mData);
    }
    FftwTransform(const FftwTransform&) = delete;
    FftwTransform& operator=(const FftwTransform&) = delete;

    void Load(const std::vector<FftComplex>& source)
    {
        std::memcpy(mData, source.data(), sizeof(fftw_complex) * static_cast<size_t>(mSize));
    }
    void Run() { fftw_execute(mPlan); }
    const fftw_complex* Data() const { return mData; }

private:
    int mSize;
    fftw_complex* mData = nullptr;
    fftw_plan mPlan = nullptr;
};

#endif

// Repeated unscaled transforms of noise grow by sqrt(8192) = 2^6.5 per call: reloading the input every
// 64 calls (2^416 at most) keeps the values finite at a cost spread thinly over the loop.
constexpr int kReloadEvery = 64;

// One transform of the plan, timed alone: Transform as the processor runs it, its baseline x86-64 form, and
// the plain radix-2 reference.
void TimePath(benchmark::State& state, void (FftPlan::*transform)(FftComplex*, int, bool) const noexcept)
{
    const bool inverse = state.range(0) != 0;
    const FftPlan plan(kSize);
    const std::vector<FftComplex> source = Noise(kSize);
    std::vector<FftComplex> data = source;
    int n = 0;
    for (auto _ : state) {
        (plan.*transform)(data.data(), kSize, inverse);
        benchmark::DoNotOptimize(data.data());
        if (++n % kReloadEvery == 0)
            data = source;
    }
    state.SetItemsProcessed(state.iterations() * kSize);
}

void BM_Ours(benchmark::State& state) { TimePath(state, &FftPlan::Transform); }
void BM_Baseline(benchmark::State& state) { TimePath(state, &FftPlan::TransformBaseline); }
void BM_Reference(benchmark::State& state) { TimePath(state, &FftPlan::TransformReference); }

#if NUVEL_HAVE_FFTW

void BM_Fftw(benchmark::State& state)
{
    const bool inverse = state.range(0) != 0;
    FftwTransform fftw(kSize, inverse);
    const std::vector<FftComplex> source = Noise(kSize);
    fftw.Load(source);
    int n = 0;
    for (auto _ : state) {
        fftw.Run();
        benchmark::DoNotOptimize(fftw.Data());
        if (++n % kReloadEvery == 0)
            fftw.Load(source);
    }
    state.SetItemsProcessed(state.iterations() * kSize);
}

// Both transforms per iteration on the same freshly copied input; the copies are outside the timed spans.
void BM_VersusFftw(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const bool inverse = state.range(0) != 0;
    const FftPlan plan(kSize);
    FftwTransform fftw(kSize, inverse);
    const std::vector<FftComplex> source = Noise(kSize);
    std::vector<FftComplex> ours(source.size());
    double oursSeconds = 0.0, fftwSeconds = 0.0;
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), ours.begin());
        fftw.Load(source);
        const auto t0 = Clock::now();
        plan.Transform(ours.data(), kSize, inverse);
        benchmark::DoNotOptimize(ours.data());
        const auto t1 = Clock::now();
        fftw.Run();
        benchmark::DoNotOptimize(fftw.Data());
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        oursSeconds += a;
        fftwSeconds += b;
        state.SetIterationTime(a + b);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ours_us"] = oursSeconds / iterations * 1e6;
    state.counters["fftw_us"] = fftwSeconds / iterations * 1e6;
    state.counters["ratio"] = fftwSeconds > 0.0 ? oursSeconds / fftwSeconds : 0.0;
}

#else

void SkipWithoutFftw(benchmark::State& state)
{
    state.SkipWithError("FFTW not installed (libfftw3-dev, scripts/setup.sh): no comparison");
    for (auto _ : state) {
    }
}
void BM_Fftw(benchmark::State& state) { SkipWithoutFftw(state); }
void BM_VersusFftw(benchmark::State& state) { SkipWithoutFftw(state); }

#endif

void BM_RealForward(benchmark::State& state)
{
    const FftPlan plan(kSize);
    std::vector<double> input(kSize);
    const std::vector<FftComplex> noise = Noise(kSize);
    for (int i = 0; i < kSize; ++i)
        input[static_cast<size_t>(i)] = noise[static_cast<size_t>(i)].real();
    std::vector<FftComplex> output(kSize / 2 + 1), scratch(kSize / 2);
    for (auto _ : state) {
        nuvel::RealFft::Forward(plan, input.data(), output.data(), kSize, scratch.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize);
}

// The real pair at a spectral engine's frame length (OPHRAN's 4096 at 192 kHz): each row is one transform, forward
// then inverse in turn, so the inverse's input stays a bounded spectrum.
void BM_RealPair(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const FftPlan plan(n);
    std::vector<double> input(static_cast<size_t>(n)), output(static_cast<size_t>(n));
    const std::vector<FftComplex> noise = Noise(n);
    for (int i = 0; i < n; ++i)
        input[static_cast<size_t>(i)] = noise[static_cast<size_t>(i)].real();
    std::vector<FftComplex> spectrum(static_cast<size_t>(n / 2 + 1)), scratch(static_cast<size_t>(n / 2));
    for (auto _ : state) {
        nuvel::RealFft::Forward(plan, input.data(), spectrum.data(), n, scratch.data());
        benchmark::DoNotOptimize(spectrum.data());
        nuvel::RealFft::Inverse(plan, spectrum.data(), output.data(), n, scratch.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
}

void BM_Analyze(benchmark::State& state)
{
    nuvel::SpectrumAnalyzer analyzer;
    const std::vector<FftComplex> noise = Noise(kSize);
    for (const FftComplex& c : noise)
        analyzer.Push(static_cast<float>(c.real()), static_cast<float>(c.imag()));
    float out[nuvel::SpectrumAnalyzer::kNumPoints];
    for (auto _ : state) {
        analyzer.Analyze(analyzer.ringA, 48000.0, 1.0 / 24.0, out);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

BENCHMARK(BM_Ours)->ArgName("inverse")->Arg(0)->Arg(1);
BENCHMARK(BM_Baseline)->ArgName("inverse")->Arg(0)->Arg(1);
BENCHMARK(BM_Reference)->ArgName("inverse")->Arg(0)->Arg(1);
BENCHMARK(BM_Fftw)->ArgName("inverse")->Arg(0)->Arg(1);
BENCHMARK(BM_VersusFftw)->ArgName("inverse")->Arg(0)->Arg(1)->UseManualTime()->Repetitions(3);
BENCHMARK(BM_RealForward);
BENCHMARK(BM_RealPair)->ArgName("n")->Arg(1024)->Arg(4096);
BENCHMARK(BM_Analyze);

BENCHMARK_MAIN();
