// YORVEL's two costs. The audio thread's: the whole processing callback (dry path, snapshot, copy, mono mix into
// the analyser's ring) at 48 kHz stereo in host blocks of 64 and 512 frames, while its worker analyses. The
// worker's catch-up rate: the analyser alone on a synthetic song in A minor, a ring's worth of audio at a time,
// as seconds of audio analysed per second of the thread's own CPU time. Reported:
//   core%, worst%block  the callback's share of one core in real time and its slowest call against the block
//   worst_cpu%block     the slowest call in the thread's own CPU time (on a loaded machine the wall-clock worst
//                       is mostly the wait for a core)
//   x_realtime          the worker's audio seconds analysed per second of its thread's CPU time
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/WorstBlock.h"
#include "plugins/yorvel/NuvelYorvel.h"
#include "tests/yorvel/KeyProgression.h"

namespace nuvel {
namespace {

constexpr double kRate = 48000.0;

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

const std::vector<double>& Song()
{
    static const std::vector<double> song = test::AMinorProgression(20.0, 438.9, kRate);
    return song;
}

void BM_YorvelCallback(benchmark::State& state)
{
    const int block = int(state.range(0));
    auto plugin = std::make_unique<NuvelYorvel>();
    if (!plugin->PrepareProcessing(kRate, block)) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::vector<double>& song = Song();
    std::vector<double> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    size_t pos = 0;
    double worstCpu = 0.0;
    int64_t calls = 0;
    const int64_t warmUpCalls = int64_t(kRate) / block + 1; // TimeBlocks' untimed second
    TimeBlocks(state, kRate, block, 1.0, [&] {
        const double cpu0 = ThreadCpuSeconds();
        if (pos + size_t(block) > song.size())
            pos = 0;
        double* ins[2] = {const_cast<double*>(song.data() + pos), const_cast<double*>(song.data() + pos)};
        double* outs[2] = {outL.data(), outR.data()};
        plugin->ProcessBuffers(ins, 2, outs, 2, block);
        pos += size_t(block);
        if (++calls > warmUpCalls)
            worstCpu = std::max(worstCpu, ThreadCpuSeconds() - cpu0);
    });
    state.counters["worst_cpu%block"] = 100.0 * worstCpu * kRate / double(block);
}
BENCHMARK(BM_YorvelCallback)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_YorvelWorkerCatchUp(benchmark::State& state)
{
    auto analyzer = std::make_unique<KeyAnalyzer>();
    const std::vector<double>& song = Song();
    const size_t chunk = size_t(4.0 * kRate); // under the ring's 5.46 s
    double cpu = 0.0, audio = 0.0;
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + chunk > song.size())
            pos = 0;
        const double* ch[1] = {song.data() + pos};
        analyzer->PushSamples(ch, 1, int(chunk));
        const double t0 = ThreadCpuSeconds();
        analyzer->Step();
        cpu += ThreadCpuSeconds() - t0;
        audio += double(chunk) / kRate;
        pos += chunk;
    }
    state.counters["x_realtime"] = cpu > 0.0 ? audio / cpu : 0.0;
}
BENCHMARK(BM_YorvelWorkerCatchUp)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nuvel

BENCHMARK_MAIN();
