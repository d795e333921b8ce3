// Speed of the spectral repair engines, stereo, host blocks of 512 (and 64): ns per stereo sample and the
// share of one core in real time, and the worst single callback.
//   BirselSteady     the resonance suppressor at each Quality, 48 and 96 kHz, settings still
//   BirselSwitch     Quality toggled between Medium and High every 0.5 s: the callback that starts a switch
//                    runs the new size's pre-roll (several full frames) inside one sample
//   BirselSwitchCallback  the dearest callback of each switch (median over switches), at 48, 96 and 192 kHz
//   HembraCuts       the cut engine with all eight cuts on (four "Fixed", four "Sticks out"), Normal and High
// Input: a fixed-seed sung tone (glide and vibrato, harmonics to 10 kHz, a fixed resonance at 3 kHz) with breath
// noise. HEMBRA's timed blocks include draining its meter and Find rings (a copy, small beside the block).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "bench/WorstBlock.h"
#include "plugins/birsel/ResonanceSuppressor.h"
#include "plugins/hembra/HembraEngine.h"
#include "tests/birsel/BirselTestSupport.h"

namespace nuvel {
namespace {

constexpr int kSignalFrames = 1 << 18;

// A resonant voice on the left; on the right the same voice with its own breath noise, so that the two channels
// differ and are analysed separately.
struct Signal {
    std::vector<double> l, r;
    explicit Signal(double rate) : l(test::ResonantVoice(kSignalFrames, rate, 3000.0, 12.0)), r(l)
    {
        std::mt19937 rng(99);
        std::normal_distribution<double> breath(0.0, 0.003);
        for (double& v : r) v += breath(rng);
    }
};

const Signal& Input(double rate)
{
    static const Signal s48(48000.0), s96(96000.0);
    return rate > 50000.0 ? s96 : s48;
}

template <class Engine>
struct Runner {
    Engine& engine;
    const Signal& in;
    std::vector<double> outL = std::vector<double>(kSignalFrames), outR = std::vector<double>(kSignalFrames);
    int pos = 0;

    void Block(int frames)
    {
        if (pos + frames > kSignalFrames) pos = 0;
        const double* ins[2] = {in.l.data() + pos, in.r.data() + pos};
        double* outs[2] = {outL.data() + pos, outR.data() + pos};
        engine.Process(ins, outs, 2, frames);
        pos += frames;
    }
};

// A suppressor prepared at rate with settings s, picture frames off.
std::unique_ptr<ResonanceSuppressor> MakeSuppressor(const ResonanceSettings& s, double rate)
{
    auto engine = std::make_unique<ResonanceSuppressor>();
    engine->ApplySettings(s);
    engine->Prepare(rate);
    engine->SetDisplayEnabled(false);
    return engine;
}

void BirselSteady(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    ResonanceSettings s;
    s.quality = quality;
    auto engine = MakeSuppressor(s, rate);
    Runner<ResonanceSuppressor> run{*engine, Input(rate)};
    TimeBlocks(state, rate, block, 2.0, [&] {
        engine->ApplySettings(s);
        run.Block(block);
    });
}
BENCHMARK(BirselSteady)
    ->ArgNames({"quality", "rate", "block"})
    ->ArgsProduct({{0, 1, 2}, {48000, 96000}, {512}})
    ->Args({1, 48000, 64});

void BirselSwitch(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    ResonanceSettings s;
    auto engine = MakeSuppressor(s, rate);
    Runner<ResonanceSuppressor> run{*engine, Input(rate)};
    const int blocksPerToggle = static_cast<int>(0.5 * rate / block);
    long count = 0;
    TimeBlocks(state, rate, block, 2.0, [&] {
        if (++count % blocksPerToggle == 0) s.quality = s.quality == 1 ? 2 : 1;
        engine->ApplySettings(s);
        run.Block(block);
    });
}
BENCHMARK(BirselSwitch)->ArgNames({"rate", "block"})->ArgsProduct({{48000, 96000}, {512}});

// Each iteration: Quality toggled between Medium and High, then blocks until the switch has faded over, the dearest
// of them timed in the thread's CPU time (a loaded machine preempts callbacks; that time is not the callback's
// work). Reported: the median of those dearest callbacks over the iterations, as a share of the block's duration.
void BirselSwitchCallback(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    ResonanceSettings s;
    auto engine = MakeSuppressor(s, rate);
    Runner<ResonanceSuppressor> run{*engine, Input(rate)};
    for (double done = 0.0; done < 0.5 * rate; done += block) run.Block(block);
    std::vector<double> dearestUs;
    for (auto _ : state) {
        s.quality = s.quality == 1 ? 2 : 1;
        engine->ApplySettings(s);
        double dearest = 0.0;
        do {
            const double t0 = threadCpuUs();
            run.Block(block);
            dearest = std::max(dearest, threadCpuUs() - t0);
        } while (engine->IsSwitching());
        dearestUs.push_back(dearest);
        state.PauseTiming();
        for (double done = 0.0; done < 0.2 * rate; done += block) run.Block(block);
        state.ResumeTiming();
    }
    std::sort(dearestUs.begin(), dearestUs.end());
    const double median = dearestUs.empty() ? 0.0 : dearestUs[dearestUs.size() / 2];
    state.counters["switch_us"] = median;
    state.counters["switch%block"] = 100.0 * median / (1e6 * block / rate);
}
BENCHMARK(BirselSwitchCallback)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{48000, 96000, 192000}, {512}})
    ->Iterations(40);

void HembraCuts(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    constexpr double kRate = 48000.0;
    auto engine = std::make_unique<HembraEngine>();
    HembraSettings s;
    s.quality = quality;
    static const double kFreqs[8] = {1900, 3400, 560, 2600, 1200, 4800, 800, 6500};
    for (int c = 0; c < 8; ++c) {
        s.cuts[c].on = true;
        s.cuts[c].frequencyHz = kFreqs[c];
        s.cuts[c].lineMode = c % 2;
        s.cuts[c].levelDb = -40.0;
        s.cuts[c].aboveDb = 3.0;
    }
    engine->ApplySettings(s);
    engine->Prepare(kRate, 8192);
    Runner<HembraEngine> run{*engine, Input(kRate)};
    TimeBlocks(state, kRate, block, 2.0, [&] {
        engine->ApplySettings(s);
        run.Block(block);
        engine->DrainFindRing([](float) {});
        MeterBatch frames;
        engine->Meter().Drain(frames);
    });
}
BENCHMARK(HembraCuts)->ArgNames({"quality", "block"})->ArgsProduct({{0, 1}, {64, 512}});

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
