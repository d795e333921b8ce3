// Retune engine speed at 48 kHz stereo: ns per stereo sample and the share of one core for the Fast and the
// Studio chain on a steady vowel, and the worst single host callback in the heaviest case (Studio with a
// Fast-to-Studio switch, Clean Breaks on, a vibrato voice) with blocks of 64 and 512. The hand-over test
// by FFT correlation and its direct reference are timed side by side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "bench/VibratoVoice.h"
#include "bench/WorstBlock.h"
#include "plugins/morret/RetuneEngine.h"
#include "dsp/voice/VoiceShifter.h"

namespace nuvel {
namespace {

constexpr double kRate = 48000.0;
constexpr int kSignalFrames = 1 << 18;

const std::vector<double>& Voice() { return VibratoVoice(); }

void ProcessFrom(RetuneEngine& engine, int& pos, int frames)
{
    const std::vector<double>& in = Voice();
    if (pos + frames > kSignalFrames) pos = 0;
    static std::vector<double> outL(kSignalFrames), outR(kSignalFrames);
    const double* ins[2] = {in.data() + pos, in.data() + pos};
    double* outs[2] = {outL.data() + pos, outR.data() + pos};
    engine.process(ins, outs, 2, frames);
    pos += frames;
}

RetuneSettings Character(std::int32_t quality)
{
    RetuneSettings s;
    s.scale = 1;
    s.quality = quality;
    s.retuneSpeedMs = 20.0;
    s.humanize = 30.0;
    s.naturalVibrato = 4.0;
    return s;
}

// Steady processing after a second of warm-up.
void Steady(benchmark::State& state)
{
    const auto quality = static_cast<std::int32_t>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    auto engine = std::make_unique<RetuneEngine>();
    engine->applySettings(Character(quality));
    engine->prepare(kRate, block);
    int pos = 0;
    for (int done = 0; done < static_cast<int>(kRate); done += block) ProcessFrom(*engine, pos, block);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) ProcessFrom(*engine, pos, block);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double perSample = ns / (static_cast<double>(state.iterations()) * block);
    state.counters["ns/sample"] = perSample;
    state.counters["core%"] = 100.0 * perSample * kRate * 1e-9;
}
BENCHMARK(Steady)->ArgNames({"quality", "block"})->Args({0, 64})->Args({0, 512})->Args({1, 64})->Args({1, 512});

// Worst callback: every iteration runs 0.5 s of Fast, asks for Studio with Clean Breaks on and runs until
// the Fast chain has stopped; the worst block of all of them is reported.
void WorstCase(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    auto engine = std::make_unique<RetuneEngine>();
    int pos = 0;
    WorstBlock worst;
    std::int64_t samples = 0;
    for (auto _ : state) {
        RetuneSettings s = Character(0);
        s.cleanBreaks = true;
        engine->applySettings(s);
        engine->prepare(kRate, block);
        for (int done = 0; done < static_cast<int>(kRate / 2); done += block) ProcessFrom(*engine, pos, block);
        s.quality = 1;
        engine->applySettings(s);
        for (int done = 0; done < static_cast<int>(0.3 * kRate); done += block) {
            worst.Time([&] { ProcessFrom(*engine, pos, block); });
            samples += block;
        }
    }
    worst.Report(state, kRate, block);
    state.counters["core%"] = 100.0 * worst.totalUs * 1e3 / samples * kRate * 1e-9;
}
BENCHMARK(WorstCase)->ArgNames({"block"})->Arg(64)->Arg(512)->Iterations(8)->Unit(benchmark::kMillisecond);

// The hand-over test's periodicity stage on a window that reaches it (correlation between 0.3 and 0.8).
template <bool kFft>
void HandOverTest(benchmark::State& state)
{
    auto shifter = std::make_unique<VoiceShifter>();
    std::vector<double> x(48000), out(48000);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 83.0 * i / kRate) * 0.1 + 0.2 * noise(rng);
    const double* in[1] = {x.data()};
    double* o[1] = {out.data()};
    shifter->Process(in, o, 1, 48000, nullptr, nullptr);
    const std::int64_t now = shifter->SampleCount() - 1;
    double a = static_cast<double>(now - 5000);
    int falses = 0;
    for (auto _ : state) {
        const bool r = kFft ? shifter->CanHandOver(a, a - 7.0, now) : shifter->CanHandOverReference(a, a - 7.0, now);
        falses += r ? 0 : 1;
        benchmark::DoNotOptimize(r);
    }
    state.counters["false"] = falses;
}
BENCHMARK_TEMPLATE(HandOverTest, true)->Name("CanHandOver/fft");
BENCHMARK_TEMPLATE(HandOverTest, false)->Name("CanHandOver/reference");

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
