// Reverb engine speed at 48 kHz stereo, host blocks of 64 and 512: ns per stereo sample and the share of one
// core in real time for each algorithm (one tank), with Size automated every host block (two tanks run while
// it moves), and the worst single callback (settings snapshot + processing, as the owner runs it). A burst
// followed by 30 s of silence shows whether decaying tails get slower (denormals). Input: fixed-seed noise
// bursts of 150 ms every 400 ms at about -12 dBFS.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/BurstInput.h"
#include "bench/WorstBlock.h"
#include "plugins/irvolt/ReverbEngine.h"

namespace nuvel {
namespace {

constexpr double kRate = 48000.0;
constexpr int kSignalFrames = BurstInput::kFrames;

const BurstInput& Input() { return BurstInput::Get(); }

struct Runner {
    std::unique_ptr<ReverbEngine> engine = std::make_unique<ReverbEngine>();
    std::vector<double> outL = std::vector<double>(kSignalFrames), outR = std::vector<double>(kSignalFrames);
    int pos = 0;

    void Block(int frames, bool isSilent = false) {
        static const std::vector<double> silence(kSignalFrames, 0.0);
        if (pos + frames > kSignalFrames) pos = 0;
        const double* ins[2] = {(isSilent ? silence : Input().left).data() + pos, (isSilent ? silence : Input().right).data() + pos};
        double* outs[2] = {outL.data() + pos, outR.data() + pos};
        engine->Process(ins, outs, 2, frames);
        pos += frames;
    }
};

ReverbSettings ForAlgorithm(int algorithm) {
    ReverbSettings s;
    s.algorithm = algorithm;
    s.duckNorm = 0.3;  // the detector and the gain run every sample
    return s;
}

// One algorithm, settings still, after a second of warm-up.
void Steady(benchmark::State& state) {
    const int algorithm = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    Runner run;
    run.engine->ApplySettings(ForAlgorithm(algorithm));
    run.engine->Prepare(kRate, block);
    TimeBlocks(state, kRate, block, 1.0, [&] { run.Block(block); });
}
BENCHMARK(Steady)
    ->ArgNames({"algorithm", "block"})
    ->ArgsProduct({{0, 1, 2}, {64, 512}});

// Size swept every host block, as automation does: the engine switches tanks again and again, so two run
// most of the time, and each switch builds a tank on the audio thread.
void SizeAutomated(benchmark::State& state) {
    const int algorithm = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    Runner run;
    ReverbSettings s = ForAlgorithm(algorithm);
    run.engine->ApplySettings(s);
    run.engine->Prepare(kRate, block);
    long step = 0;
    TimeBlocks(state, kRate, block, 1.0, [&] {
        // One sweep from 0.2 to 0.8 and back every 4 s of audio.
        s.sizeNorm = 0.5 + 0.3 * std::sin(2.0 * 3.141592653589793 * step++ * block / (4.0 * kRate));
        run.engine->ApplySettings(s);
        run.Block(block);
    });
}
BENCHMARK(SizeAutomated)
    ->ArgNames({"algorithm", "block"})
    ->ArgsProduct({{0, 1, 2}, {64, 512}});

// A 2 s burst at the longest decay the defaults allow to fade far, then 30 s of silence in 512-frame blocks:
// the cost of the first and of the last second of silence, and their ratio (1 when nothing slows down).
void SilenceAfterBurst(benchmark::State& state) {
    const int algorithm = static_cast<int>(state.range(0));
    constexpr int kBlock = 512;
    TimeSilenceAfterBurst(
        state, kRate, kBlock,
        [&] {
            auto run = std::make_unique<Runner>();
            run->engine->ApplySettings(ForAlgorithm(algorithm));
            run->engine->Prepare(kRate, kBlock);
            return run;
        },
        [](Runner& run) {
            for (int b = 0; b < 2 * static_cast<int>(kRate) / kBlock; ++b) run.Block(kBlock);
        },
        [](Runner& run) { run.Block(kBlock, true); });
}
BENCHMARK(SilenceAfterBurst)->ArgNames({"algorithm"})->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
