// Equaliser engine speed: ns per stereo sample and the share of one core in real time for the steady
// configurations, at 48 and 192 kHz with host blocks of 64 and 1024; and the worst single host callback
// (settings snapshot + processing, as the owner runs it) during a Scale sweep, a Minimum-to-Linear switch
// and a Reset in Linear phase. Input is fixed-seed stereo noise.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/WorstBlock.h"
#include "dsp/filters/BandDesign.h"
#include "dsp/eq/EqEngine.h"

namespace nuvel {
namespace {

constexpr int kSignalFrames = 1 << 17;

struct Signal {
    std::vector<double> l, r;
    Signal() : l(kSignalFrames), r(kSignalFrames) {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<double> dist(-0.5, 0.5);
        for (int i = 0; i < kSignalFrames; ++i) {
            l[i] = dist(rng);
            r[i] = dist(rng);
        }
    }
};

const Signal& Input() {
    static const Signal signal;
    return signal;
}

EqBandSettings MakeBand(std::int32_t type, double freq, double gainDb, double q, std::int32_t slope = 1,
                        std::int32_t channel = 0) {
    EqBandSettings b;
    b.on = true;
    b.type = type;
    b.freq = freq;
    b.gain = gainDb;
    b.q = q;
    b.slope = slope;
    b.channel = channel;
    return b;
}

// The five band-editor bands at their default types, frequencies and Q, with moderate gains so that every
// one of them is heard (at 0 dB the Bells would be skipped).
EqSettings DefaultFive() {
    EqSettings s;
    s.bands[0] = MakeBand(kBandLowCut, 100.0, 0.0, 0.71);
    s.bands[1] = MakeBand(kBandBell, 350.0, -2.0, 1.0);
    s.bands[2] = MakeBand(kBandBell, 3000.0, 2.0, 1.0);
    s.bands[3] = MakeBand(kBandBell, 7000.0, -3.0, 2.0);
    s.bands[4] = MakeBand(kBandBell, 1200.0, 1.5, 1.5);
    return s;
}

// 24 bands of eight sections each: 96 dB/oct shelves and cuts spread over the spectrum.
EqSettings TwentyFourByEight(bool withMidSide = false) {
    EqSettings s;
    const std::int32_t types[4] = {kBandLowShelf, kBandHighShelf, kBandLowCut, kBandHighCut};
    for (int b = 0; b < kNumEqBands; ++b) {
        const std::int32_t type = types[b % 4];
        const double freq = type == kBandLowCut ? 15.0 + b : (type == kBandHighCut ? 21000.0 - 40.0 * b : 30.0 * std::pow(1.3, b));
        s.bands[b] = MakeBand(type, freq, (b % 2 ? 2.0 : -2.0), 0.7071, 7, withMidSide ? (b % 5) : 0);
    }
    return s;
}

EqSettings Dynamic24() {
    EqSettings s;
    for (int b = 0; b < kNumEqBands; ++b) {
        s.bands[b] = MakeBand(kBandBell, 40.0 * std::pow(1.3, b), -1.0, 2.0);
        s.bands[b].dynamic = true;
        s.bands[b].autoThresh = false;
        s.bands[b].threshold = -40.0;
        s.bands[b].range = -6.0;
    }
    return s;
}

EqSettings MidSide8() {
    EqSettings s;
    for (int b = 0; b < 8; ++b)
        s.bands[b] = MakeBand(b % 3 == 0 ? kBandHighShelf : kBandBell, 100.0 * std::pow(1.8, b), b % 2 ? 3.0 : -3.0,
                              1.0, 1, b % 2 ? 3 : 4);
    return s;
}

EqSettings Linear(int quality) {
    EqSettings s = DefaultFive();
    s.phase = 1;
    s.quality = quality;
    return s;
}

void ProcessFrom(EqEngine& engine, int& pos, int frames) {
    const Signal& in = Input();
    if (pos + frames > kSignalFrames) pos = 0;
    static std::vector<double> outL(kSignalFrames), outR(kSignalFrames);
    const double* ins[2] = {in.l.data() + pos, in.r.data() + pos};
    double* outs[2] = {outL.data() + pos, outR.data() + pos};
    engine.Process(ins, outs, 2, frames);
    pos += frames;
}

// ns per stereo sample and the share of one core that real-time processing at the rate takes.
void SetSpeedCounters(benchmark::State& state, double elapsedNs, double rate, int block) {
    const double nsPerSample = elapsedNs / (static_cast<double>(state.iterations()) * block);
    state.counters["ns/sample"] = nsPerSample;
    state.counters["core%"] = 100.0 * nsPerSample * rate * 1e-9;
}

// Steady processing after a second of warm-up (kernels loaded, dynamics settled).
void Steady(benchmark::State& state, EqSettings (*make)()) {
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    auto engine = std::make_unique<EqEngine>();
    engine->analyserEnabled = false;
    engine->ApplySettings(make());
    engine->Prepare(rate, 8192);
    int pos = 0;
    for (int done = 0; done < static_cast<int>(rate); done += block) ProcessFrom(*engine, pos, block);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) ProcessFrom(*engine, pos, block);
    const auto stop = std::chrono::steady_clock::now();
    SetSpeedCounters(state, std::chrono::duration<double, std::nano>(stop - start).count(), rate, block);
}

EqSettings AllOff() { return EqSettings{}; }
EqSettings Default5() { return DefaultFive(); }
EqSettings Bands24x8() { return TwentyFourByEight(); }
EqSettings MidSide() { return MidSide8(); }
EqSettings LinearLow() { return Linear(0); }
EqSettings LinearMedium() { return Linear(1); }
EqSettings LinearHigh() { return Linear(2); }

void SteadyArgs(benchmark::internal::Benchmark* b) {
    for (int rate : {48000, 192000})
        for (int block : {64, 1024}) b->Args({rate, block});
    b->ArgNames({"rate", "block"});
}

BENCHMARK_CAPTURE(Steady, AllOff, AllOff)->Apply(SteadyArgs);
BENCHMARK_CAPTURE(Steady, Default5, Default5)->Apply(SteadyArgs);
BENCHMARK_CAPTURE(Steady, Bands24x8, Bands24x8)->Apply(SteadyArgs);
BENCHMARK_CAPTURE(Steady, Dynamic24, Dynamic24)->Apply(SteadyArgs);
BENCHMARK_CAPTURE(Steady, MidSide, MidSide)->Apply(SteadyArgs);
BENCHMARK_CAPTURE(Steady, LinearLow, LinearLow)->Apply(SteadyArgs);
BENCHMARK_CAPTURE(Steady, LinearMedium, LinearMedium)->Apply(SteadyArgs);
BENCHMARK_CAPTURE(Steady, LinearHigh, LinearHigh)->Apply(SteadyArgs);

// Scale swept every host block over 24 bands: every band redesigns at the next control block.
void ScaleSweep(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const int phase = static_cast<int>(state.range(2));
    EqSettings s = TwentyFourByEight();
    s.phase = phase;
    auto engine = std::make_unique<EqEngine>();
    engine->ApplySettings(s);
    engine->Prepare(rate, 8192);
    int pos = 0;
    for (int done = 0; done < static_cast<int>(rate) / 2; done += block) ProcessFrom(*engine, pos, block);
    WorstBlock worst;
    int step = 0;
    for (auto _ : state) {
        s.scale = 1.0 + 0.9 * std::sin(0.05 * step++);
        worst.Time([&] {
            engine->ApplySettings(s);
            ProcessFrom(*engine, pos, block);
        });
    }
    worst.Report(state, rate, block);
}
BENCHMARK(ScaleSweep)
    ->ArgNames({"rate", "block", "phase"})
    ->Args({48000, 64, 0})
    ->Args({48000, 1024, 0})
    ->Args({192000, 1024, 0})
    ->Args({48000, 1024, 1})
    ->Args({192000, 1024, 1});

// Minimum to Linear at High quality with 24 bands on all four chains (four kernels): every callback of the
// second after the switch is timed; the band curves and kernel stages are spread over convolver blocks.
void MinimumToLinearSwitch(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    EqSettings s = TwentyFourByEight(true);
    s.quality = 2;
    WorstBlock worst;
    auto engine = std::make_unique<EqEngine>();
    for (auto _ : state) {
        state.PauseTiming();
        s.phase = 0;
        engine->ApplySettings(s);
        engine->Prepare(rate, 8192);
        int pos = 0;
        for (int done = 0; done < static_cast<int>(rate) / 4; done += block) ProcessFrom(*engine, pos, block);
        s.phase = 1;
        state.ResumeTiming();
        for (int done = 0; done < static_cast<int>(rate); done += block) {
            worst.Time([&] {
                engine->ApplySettings(s);
                ProcessFrom(*engine, pos, block);
            });
        }
    }
    worst.Report(state, rate, block);
}
BENCHMARK(MinimumToLinearSwitch)
    ->ArgNames({"rate", "block"})
    ->Args({48000, 1024})
    ->Args({192000, 1024})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Reset in Linear High, then the first block, as after an audio gap. With `changed` 0 the settings are those of the
// last reset, so the band curves are reused and the four kernels are built; with 1 every band's frequency moves
// between resets, so every band curve is designed again as well (a reset after a rate change costs the same).
void ResetInLinearHigh(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const bool isChanged = state.range(2) != 0;
    const EqSettings base = [] {
        EqSettings linear = TwentyFourByEight(true);
        linear.phase = 1;
        linear.quality = 2;
        return linear;
    }();
    EqSettings s = base;
    auto engine = std::make_unique<EqEngine>();
    engine->ApplySettings(s);
    engine->Prepare(rate, 8192);
    int pos = 0;
    int step = 0;
    WorstBlock worst;
    for (auto _ : state) {
        if (isChanged && ++step % 2)
            for (int b = 0; b < kNumEqBands; ++b) s.bands[b].freq = base.bands[b].freq * 1.001;
        else if (isChanged)
            s = base;
        worst.Time([&] {
            engine->ApplySettings(s);
            engine->Reset();
            ProcessFrom(*engine, pos, block);
        });
    }
    worst.Report(state, rate, block);
}
BENCHMARK(ResetInLinearHigh)
    ->ArgNames({"rate", "block", "changed"})
    ->Args({48000, 1024, 0})
    ->Args({192000, 1024, 0})
    ->Args({48000, 1024, 1})
    ->Args({192000, 1024, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
