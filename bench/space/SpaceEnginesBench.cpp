// Speed of the space and modulation engines at 48 kHz stereo, host blocks of 64 and 512: ns per stereo sample,
// the share of one core in real time and the worst single callback (settings snapshot + processing, as the
// owner runs it). Scenarios: the delay in tape mode with drive and wow while the note changes every half
// second (the read glides most of the time); the chorus in Ensemble with three voices a side; the doubler with
// four voices and humanize; each of them through 30 s of silence after a burst. Input: the bursts of BurstInput.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/BurstInput.h"
#include "bench/WorstBlock.h"
#include "plugins/ruskan/ChorusEngine.h"
#include "plugins/gastril/DelayEngine.h"
#include "plugins/tivarn/DoublerEngine.h"

namespace nuvel {
namespace {

constexpr double kRate = BurstInput::kRate;
constexpr int kSignalFrames = BurstInput::kFrames;

// Feeds one engine the input in host blocks.
template <typename Engine>
struct Runner {
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    std::vector<double> outL = std::vector<double>(kSignalFrames), outR = std::vector<double>(kSignalFrames);
    int pos = 0;

    template <typename Process>
    void Block(int frames, Process&& process, bool isSilent = false) {
        static const std::vector<double> silence(kSignalFrames, 0.0);
        if (pos + frames > kSignalFrames) pos = 0;
        const BurstInput& in = BurstInput::Get();
        const double* ins[2] = {(isSilent ? silence : in.left).data() + pos, (isSilent ? silence : in.right).data() + pos};
        double* outs[2] = {outL.data() + pos, outR.data() + pos};
        process(*engine, ins, outs, frames);
        pos += frames;
    }
};

DelaySettings TapeDriveWow() {
    DelaySettings s;
    s.timeChange = 1;
    s.driveNorm = 0.6;
    s.wowNorm = 0.5;
    s.feedbackNorm = 0.6;
    s.duckNorm = 0.3;
    return s;
}

ChorusSettings EnsembleThreeVoices() {
    ChorusSettings s;
    s.mode = 1;
    s.numVoices = 3;
    s.depthNorm = 0.6;
    s.mixNorm = 0.5;
    return s;
}

DoublerSettings FourVoicesHumanize() {
    DoublerSettings s;
    s.numVoices = 4;
    s.humanizeNorm = 0.6;
    return s;
}

void DelayTapeDriveWow(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    Runner<DelayEngine> run;
    DelaySettings s = TapeDriveWow();
    run.engine->ApplySettings(s);
    run.engine->Prepare(kRate, block);
    long done = 0;
    const int notes[] = {10, 7, 8, 6};
    TimeBlocks(state, kRate, block, 1.0, [&] {
        s.note = notes[(done / static_cast<long>(0.5 * kRate)) % 4];
        run.engine->ApplySettings(s);
        run.Block(block, [](DelayEngine& e, const double* const* i, double* const* o, int n) { e.Process(i, o, 2, n); });
        done += block;
    });
}
BENCHMARK(DelayTapeDriveWow)->ArgNames({"block"})->Arg(64)->Arg(512);

void ChorusEnsembleThreeVoices(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    Runner<ChorusEngine> run;
    const ChorusSettings s = EnsembleThreeVoices();
    run.engine->SetSettings(s);
    run.engine->Prepare(kRate);
    TimeBlocks(state, kRate, block, 1.0, [&] {
        run.engine->SetSettings(s);
        run.Block(block, [](ChorusEngine& e, const double* const* i, double* const* o, int n) { e.process(i, o, 2, n); });
    });
}
BENCHMARK(ChorusEnsembleThreeVoices)->ArgNames({"block"})->Arg(64)->Arg(512);

void DoublerFourVoicesHumanize(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    Runner<DoublerEngine> run;
    const DoublerSettings s = FourVoicesHumanize();
    run.engine->SetSettings(s);
    run.engine->Prepare(kRate);
    TimeBlocks(state, kRate, block, 1.0, [&] {
        run.engine->SetSettings(s);
        run.Block(block, [](DoublerEngine& e, const double* const* i, double* const* o, int n) { e.process(i, o, 2, n); });
    });
}
BENCHMARK(DoublerFourVoicesHumanize)->ArgNames({"block"})->Arg(64)->Arg(512);

// Each scenario's engine after a 2 s burst, then 30 s of silence: the feedback loop, the voices and the guards'
// followers decay toward zero and must not get slower on the way (denormals).
constexpr int kSilenceBlock = 512;

template <typename Engine, typename Settings, typename Process>
void SilenceAfterBurst(benchmark::State& state, const Settings& settings, Process process) {
    TimeSilenceAfterBurst(
        state, kRate, kSilenceBlock,
        [&] {
            auto run = std::make_unique<Runner<Engine>>();
            if constexpr (requires { run->engine->ApplySettings(settings); }) {
                run->engine->ApplySettings(settings);
                run->engine->Prepare(kRate, kSilenceBlock);
            } else {
                run->engine->SetSettings(settings);
                run->engine->Prepare(kRate);
            }
            return run;
        },
        [&](Runner<Engine>& run) {
            for (int b = 0; b < 2 * static_cast<int>(kRate) / kSilenceBlock; ++b) run.Block(kSilenceBlock, process);
        },
        [&](Runner<Engine>& run) { run.Block(kSilenceBlock, process, true); });
}

void DelaySilenceAfterBurst(benchmark::State& state) {
    SilenceAfterBurst<DelayEngine>(state, TapeDriveWow(),
        [](DelayEngine& e, const double* const* i, double* const* o, int n) { e.Process(i, o, 2, n); });
}
void ChorusSilenceAfterBurst(benchmark::State& state) {
    SilenceAfterBurst<ChorusEngine>(state, EnsembleThreeVoices(),
        [](ChorusEngine& e, const double* const* i, double* const* o, int n) { e.process(i, o, 2, n); });
}
void DoublerSilenceAfterBurst(benchmark::State& state) {
    SilenceAfterBurst<DoublerEngine>(state, FourVoicesHumanize(),
        [](DoublerEngine& e, const double* const* i, double* const* o, int n) { e.process(i, o, 2, n); });
}
BENCHMARK(DelaySilenceAfterBurst)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ChorusSilenceAfterBurst)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DoublerSilenceAfterBurst)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace nuvel

BENCHMARK_MAIN();
