// Every plug-in of the build as a host runs it, through the test host's processing path (nuvel-host's loaders):
// each deliverable found in the build's out folder (the family table's plug-ins and the fixture, .vst3 and .clap)
// at 48 kHz stereo in host blocks of 64 and 512 frames, for its defaults ("default") and for its named worst case
// ("worst", the settings of its row in bench/worst-cases.txt). One row per case:
//   x_realtime      audio seconds processed per second of processing (1 = exactly real time on one core)
//   mean_of_block   the mean callback as a fraction of the block's duration (1 / x_realtime)
//   worst_of_block  the slowest single callback as a fraction of the block's duration
// Timed: 5 s of audio after a warm-up of 1 s (smoothers settled, kernels built, dynamics working), each callback
// alone. Input: fixed-seed stereo noise at -12 dBFS RMS with a slow level swing, so dynamics keep working.
//   nuvel_family_bench [--out=DIR] [--cases=FILE] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/FamilyTable.h"
#include "tools/nuvel-host/ParamSettings.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/Rng.h"
#include "tools/nuvel-host/SettingsTable.h"

namespace nuvel::host {
namespace {

constexpr double kRateHz = 48000.0;
constexpr int kBlockSizes[] = {64, 512};
constexpr double kWarmUpSeconds = 1.0;
constexpr double kTimedSeconds = 5.0;
constexpr int kSignalFrames = 1 << 17;
constexpr uint64_t kSignalSeed = 1234;
// -12 dBFS RMS: uniform noise of peak a has RMS a / sqrt(3).
constexpr double kNoisePeak = 0.251 * 1.7320508;
constexpr double kSwingHz = 1.5;

std::vector<std::vector<double>> MakeInput()
{
    Rng rng(kSignalSeed);
    std::vector<std::vector<double>> channels(2, std::vector<double>(kSignalFrames));
    for (int i = 0; i < kSignalFrames; ++i) {
        const double swing = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * kSwingHz * i / kRateHz);
        for (auto& ch : channels) ch[static_cast<size_t>(i)] = swing * kNoisePeak * rng.NextSigned();
    }
    return channels;
}

struct Case {
    PluginModule* module = nullptr;
    std::filesystem::path file;
    std::vector<std::string> settings; // empty: the defaults
    int blockFrames = 0;
};

void RunCase(benchmark::State& state, const Case& c)
{
    std::string error;
    const int classIndex = c.module->FirstAudioClass();
    auto plugin = classIndex >= 0 ? c.module->CreateInstance(static_cast<size_t>(classIndex), error) : nullptr;
    if (!plugin) {
        state.SkipWithError(error.empty() ? "no audio class" : error.c_str());
        return;
    }
    for (const std::string& setting : c.settings) {
        std::string shown;
        if (!ApplyParamSetting(*plugin, nuvel::platform::PathToUtf8(c.file), setting, shown, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    if (!StartProcessing(*plugin, kRateHz, c.blockFrames, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    static const std::vector<std::vector<double>> input = MakeInput();
    AudioBuffers buffers(plugin->InputBuses(), plugin->OutputBuses(), c.blockFrames);
    const int numIn = buffers.NumBuses(true) > 0 ? buffers.NumChannels(true, 0) : 0;
    size_t pos = 0;
    bool failed = false;
    const auto callback = [&] {
        if (pos + static_cast<size_t>(c.blockFrames) > input[0].size()) pos = 0;
        for (int ch = 0; ch < numIn; ++ch) buffers.SetInput(0, ch, input[static_cast<size_t>(std::min(ch, 1))].data() + pos, c.blockFrames);
        const auto start = std::chrono::steady_clock::now();
        failed |= !plugin->Process(buffers, c.blockFrames);
        pos += static_cast<size_t>(c.blockFrames);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (int done = 0; done < static_cast<int>(kWarmUpSeconds * kRateHz); done += c.blockFrames) callback();

    double totalSeconds = 0.0, worstSeconds = 0.0;
    int64_t numBlocks = 0;
    for (auto _ : state) {
        const double seconds = callback();
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        worstSeconds = std::max(worstSeconds, seconds);
        ++numBlocks;
    }
    if (failed) {
        state.SkipWithError("a process call returned an error");
        return;
    }
    const double blockSeconds = c.blockFrames / kRateHz;
    const double meanSeconds = numBlocks > 0 ? totalSeconds / static_cast<double>(numBlocks) : 0.0;
    state.counters["x_realtime"] = meanSeconds > 0.0 ? blockSeconds / meanSeconds : 0.0;
    state.counters["mean_of_block"] = meanSeconds / blockSeconds;
    state.counters["worst_of_block"] = worstSeconds / blockSeconds;
}

std::string OptionValue(int& argc, char** argv, const char* name, const char* fallback)
{
    std::string value = fallback;
    const size_t n = std::strlen(name);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') value = argv[i] + n + 1;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    return value;
}

} // namespace
} // namespace nuvel::host

int main(int argc, char** argv)
{
    using namespace nuvel::host;
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path out = nuvel::platform::PathFromUtf8(OptionValue(argc, argv, "--out", NUVEL_BENCH_OUT));
    const std::string casesFile = OptionValue(argc, argv, "--cases", NUVEL_BENCH_CASES);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    std::string text, error;
    std::vector<SettingsRow> rows;
    if (!nuvel::platform::ReadFileCapped(nuvel::platform::PathFromUtf8(casesFile), kMaxSettingsTableBytes, text, error) ||
        !ParseSettingsTable(text, rows, error)) {
        std::fprintf(stderr, "nuvel_family_bench: %s: %s\n", casesFile.c_str(), error.c_str());
        return 2;
    }
    std::vector<std::string> products;
    for (const FamilyMember& m : FamilyMembers()) products.push_back(m.product);
    products.push_back("NuvelFixture");

    // Modules stay loaded for the whole run and are unloaded before the program's own statics go (a library's
    // statics are destroyed at exit before ones made earlier, and its deinit would find them gone).
    std::map<std::filesystem::path, std::unique_ptr<PluginModule>> modules;
    std::vector<Case> cases; // the registered benchmarks keep pointers into it
    for (const std::string& product : products) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const SettingsRow& r) { return r.className == product; });
        for (const char* ext : {".vst3", ".clap"}) {
            const std::filesystem::path file = out / (product + ext);
            std::error_code ec;
            if (!std::filesystem::exists(file, ec)) continue;
            auto& module = modules[file];
            module = OpenPluginModule(file, error);
            if (!module) {
                std::fprintf(stderr, "nuvel_family_bench: %s\n", error.c_str());
                return 2;
            }
            for (int block : kBlockSizes) {
                cases.push_back({module.get(), file, {}, block});
                if (row != rows.end()) cases.push_back({module.get(), file, row->settings, block});
            }
        }
    }
    if (cases.empty()) {
        std::fprintf(stderr, "nuvel_family_bench: no deliverable in %s\n", nuvel::platform::PathToUtf8(out).c_str());
        return 2;
    }
    const int64_t timedBlocks64 = static_cast<int64_t>(kTimedSeconds * kRateHz / 64);
    for (const Case& c : cases) {
        const std::string name = nuvel::platform::PathToUtf8(c.file.filename()) + "/" +
                                 (c.settings.empty() ? "default" : "worst") + "/block:" + std::to_string(c.blockFrames);
        benchmark::RegisterBenchmark(name.c_str(), [&c](benchmark::State& state) { RunCase(state, c); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(timedBlocks64 * 64 / c.blockFrames);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cases.clear();
    modules.clear();
    return 0;
}
