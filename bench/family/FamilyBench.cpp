// Every plug-in of the build as a host runs it, through the test host's processing path (nuvel-host's loaders):
// each deliverable found in the build's out folder (the family table's plug-ins and the fixture, .vst3 and .clap)
// in stereo, host blocks of 64 and 512 frames, for its defaults ("default", at 48 kHz) and for each case its class
// has in bench/worst-cases.txt (named there; "worst" when unnamed), at the rates the row gives (48 kHz when none).
// A row named "default" gives the defaults' rates instead. One row per case, rate and block:
//   x_realtime         audio seconds processed per second of processing (1 = exactly real time on one core)
//   mean_of_block      the mean callback as a fraction of the block's duration (1 / x_realtime)
//   worst_of_block     the slowest single callback as a fraction of the block's duration
//   cpu_mean_of_block  cpu_worst_of_block  the same in the thread's own CPU time, which leaves out the time a loaded
//                      machine kept the thread waiting for a core; cpu% = 100 x cpu_mean_of_block, the share of one core
//   cpu_p999_of_block  the slowest callback but for the dearest 0.1 % (a stall of the crowded machine's clock is
//                      left out, a recurring dear callback such as a frame's work every few blocks is not)
//   cpu_own_worst_of_block  the slowest callback when each is taken at its cheapest of kOwnRenders renders of the
//                      case alike (fresh instances, the same input and moves): the virtual machine charges a stall
//                      of tens of microseconds to whatever runs a few hundred times a second, which at 192 kHz hits
//                      one callback in a few; a stall falls on the same callback of every render only by rare chance,
//                      a callback's own work is the same in every render
// A callback is the plug-in's own process call (the host's bookkeeping and its idle ticks around it are not timed).
//
// The family row ("family.vst3/first-preset", 48 kHz, block 64) runs every plug-in of the family table as a VST 3
// in one process, each at its first factory preset (loaded through the page's command channel before processing
// starts, as a user loads it; the defaults where a plug-in lists none), in series as a track's insert chain: the
// first takes the input, each after it the one before's output, all in the same host callback. Its callback is the
// sum of the 28 process calls of a block, which is what a host's callback must fit; cpu% is the set's share of one
// core. A chain rather than 28 copies of the input, because a session's chain feeds each plug-in what the one
// before made (a gate or a limiter upstream changes what the dynamics downstream do).
// A setting "NAME=~FROM..TO" moves the parameter as host automation does, written before every block: from FROM to
// TO and back once a second, linearly in its normalised value (a list steps through the entries in between).
// Timed: 5 s of audio after a warm-up of 1 s (smoothers settled, kernels built, dynamics working), each callback
// alone. Input: fixed-seed stereo noise at -12 dBFS RMS with a slow level swing, so dynamics keep working.
//
// The idle rows ("idle", one per deliverable with a page bridge) time the user-interface thread instead: the page
// open (the editor-open flag set), 20 ms of audio processed in blocks of 64 at 48 kHz, then one idle tick of the
// host's 20 ms timer (the frame's idle work, meters, and the plug-in's page feeds and analyses), 250 ticks after
// 50 untimed ones, at the defaults or the settings of the class's row named "idle":
//   tick_mean_us  tick_worst_us          wall-clock time per tick
//   cpu_tick_mean_us  cpu_tick_worst_us  the thread's CPU time per tick; ui_cpu% = the mean against the 20 ms period
//   page_bytes_per_tick                  what the tick sent to the page (scripts), on average
//   nuvel_family_bench [--out=DIR] [--cases=FILE] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/WorstBlock.h"
#include "platform/Platform.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/CommandPage.h"
#include "tools/nuvel-host/FamilyTable.h"
#include "tools/nuvel-host/ParamSettings.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/Rng.h"
#include "tools/nuvel-host/SettingsTable.h"

namespace nuvel::host {
namespace {

constexpr double kDefaultRateHz = 48000.0;
constexpr int kBlockSizes[] = {64, 512};
constexpr double kWarmUpSeconds = 1.0;
constexpr double kTimedSeconds = 5.0;
constexpr double kGlidePeriodSeconds = 1.0;
constexpr int kSignalFrames = 1 << 17;
constexpr uint64_t kSignalSeed = 1234;
// -12 dBFS RMS: uniform noise of peak a has RMS a / sqrt(3).
constexpr double kNoisePeak = 0.251 * 1.7320508;
constexpr double kSwingHz = 1.5;
constexpr char kIdleCaseName[] = "idle";
constexpr char kDefaultsCaseName[] = "default";
constexpr int kIdleBlockFrames = 64;
constexpr double kIdleTickSeconds = 0.02;
constexpr int kIdleWarmUpTicks = 50;
constexpr int kIdleTimedTicks = 250;
constexpr int kOwnRenders = 4;
constexpr char kFamilyLabel[] = "family.vst3";
constexpr char kFamilyCaseName[] = "first-preset";
constexpr int kFamilyBlockFrames = 64;

// The swing is slow against every rate benchmarked, so one signal (made at 48 kHz) serves them all.
const std::vector<std::vector<double>>& Input()
{
    static const std::vector<std::vector<double>> channels = [] {
        Rng rng(kSignalSeed);
        std::vector<std::vector<double>> made(2, std::vector<double>(kSignalFrames));
        for (int i = 0; i < kSignalFrames; ++i) {
            const double swing = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * kSwingHz * i / kDefaultRateHz);
            for (auto& ch : made) ch[static_cast<size_t>(i)] = swing * kNoisePeak * rng.NextSigned();
        }
        return made;
    }();
    return channels;
}

// One plug-in of a case.
struct Stage {
    PluginModule* module = nullptr;
    std::filesystem::path file;
    std::vector<std::string> settings; // empty: the defaults (or the first preset)
    bool firstPreset = false;          // the first factory preset loaded before the settings
};

struct Case {
    std::string label; // the deliverable's file name, or the family row's
    std::string name;
    std::vector<Stage> stages; // in series, each fed the output of the one before
    std::vector<std::string> missing; // deliverables the case wants that the build lacks
    double rateHz = kDefaultRateHz;
    int blockFrames = 0;
    bool isIdle = false;
};

// A parameter moved before every block: a triangle between two normalised values.
struct Glide {
    uint32_t id = 0;
    double from = 0.0, to = 0.0;

    double At(double seconds) const
    {
        const double phase = std::fmod(seconds / kGlidePeriodSeconds, 1.0);
        return from + (to - from) * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
    }
};

// Applies a stage's settings to a fresh instance; "NAME=~FROM..TO" becomes a glide. False with a reason.
bool ApplySettings(PluginInstance& plugin, const Stage& stage, std::vector<Glide>& glides, std::string& error)
{
    const std::string path = nuvel::platform::PathToUtf8(stage.file);
    for (const std::string& setting : stage.settings) {
        const size_t eq = setting.find('=');
        if (eq != std::string::npos && eq + 1 < setting.size() && setting[eq + 1] == '~') {
            const std::string name = setting.substr(0, eq), range = setting.substr(eq + 2);
            const size_t dots = range.find("..");
            const ParamDescription* param = nullptr;
            Glide glide;
            if (dots == std::string::npos) {
                error = "\"" + setting + "\" is not NAME=~FROM..TO";
                return false;
            }
            if (!ResolveParamSetting(plugin, path, name + "=" + range.substr(0, dots), param, glide.from, error) ||
                !ResolveParamSetting(plugin, path, name + "=" + range.substr(dots + 2), param, glide.to, error))
                return false;
            glide.id = param->id;
            plugin.SetParam(glide.id, glide.from);
            glides.push_back(glide);
            continue;
        }
        std::string shown;
        if (!ApplyParamSetting(plugin, path, setting, shown, error)) return false;
    }
    return true;
}

// Sums the plug-ins' own process calls of one host block; EndBlock records them as one callback.
class CallbackTimer final : public ProcessWatch {
public:
    void Enter() noexcept override
    {
        mCpu0 = threadCpuUs();
        mStart = std::chrono::steady_clock::now();
    }
    void Leave() noexcept override
    {
        const auto end = std::chrono::steady_clock::now();
        mCpuUs += threadCpuUs() - mCpu0;
        mUs += std::chrono::duration<double, std::micro>(end - mStart).count();
    }
    void EndBlock(WorstBlock& record)
    {
        record.Add(mUs, mCpuUs);
        mUs = mCpuUs = 0.0;
    }

private:
    double mCpu0 = 0.0, mUs = 0.0, mCpuUs = 0.0;
    std::chrono::steady_clock::time_point mStart;
};

// The first factory preset, loaded through the page's command channel as the page loads it (the control thread,
// before processing starts); a plug-in that lists none stays at its defaults. False with a reason.
bool LoadFirstPreset(PluginInstance& plugin, std::string& error)
{
    CommandPage page(plugin, error);
    if (!page.IsOpen()) return false;
    const auto reply = page.Send({{"cmd", "load"}, {"kind", "factory"}, {"index", 0}}, error);
    if (!reply) return false;
    if ((*reply)["result"].value("ok", false) || reply->value("factory", nlohmann::json::array()).empty()) return true;
    error = "the first factory preset did not load: " + (*reply)["result"].dump();
    return false;
}

// A case's fresh instances, set up and processing at its rate and block, fed the fixed input block by block in
// series (each stage takes the one before's output), their glides moved first.
class Rig {
public:
    // Reports a failure through SkipWithError; Ok() tells.
    Rig(benchmark::State& state, const Case& c) : mCase(c)
    {
        std::string error = c.missing.empty() ? "" : "missing from the build: " + c.missing.front();
        for (const Stage& stage : c.stages) {
            if (!error.empty()) break;
            const int classIndex = stage.module->FirstAudioClass();
            auto plugin = classIndex >= 0 ? stage.module->CreateInstance(static_cast<size_t>(classIndex), error) : nullptr;
            if (!plugin) {
                if (error.empty()) error = "no audio class";
                break;
            }
            std::vector<Glide> glides;
            if ((stage.firstPreset && !LoadFirstPreset(*plugin, error)) || !ApplySettings(*plugin, stage, glides, error) ||
                !StartProcessing(*plugin, c.rateHz, c.blockFrames, error))
                break;
            AudioBuffers buffers(plugin->InputBuses(), plugin->OutputBuses(), c.blockFrames);
            mStages.push_back({std::move(plugin), std::move(glides), std::move(buffers)});
        }
        if (mStages.size() != c.stages.size() || c.stages.empty()) {
            state.SkipWithError(error.c_str());
            mStages.clear();
        }
    }

    bool Ok() const { return !mStages.empty(); }
    PluginInstance& First() { return *mStages.front().plugin; }

    // Records every block's process calls in record from now on (null: no longer).
    void TimeInto(WorstBlock* record)
    {
        mRecord = record;
        for (auto& s : mStages) s.plugin->SetProcessWatch(record ? &mTimer : nullptr);
    }

    bool Block()
    {
        const auto& input = Input();
        const int n = mCase.blockFrames;
        if (mPos + static_cast<size_t>(n) > input[0].size()) mPos = 0;
        bool ok = true;
        for (size_t k = 0; k < mStages.size(); ++k) {
            Running& s = mStages[k];
            for (const Glide& glide : s.glides) s.plugin->SetParam(glide.id, glide.At(static_cast<double>(mFrames) / mCase.rateHz));
            const int numIn = s.buffers.NumBuses(true) > 0 ? s.buffers.NumChannels(true, 0) : 0;
            for (int ch = 0; ch < numIn; ++ch) {
                if (k == 0) {
                    s.buffers.SetInput(0, ch, input[static_cast<size_t>(std::min(ch, 1))].data() + mPos, n);
                    continue;
                }
                const AudioBuffers& before = mStages[k - 1].buffers;
                const int from = std::min(ch, before.NumChannels(false, 0) - 1);
                for (int i = 0; i < n; ++i) mLink[static_cast<size_t>(i)] = before.Output(0, from, i);
                s.buffers.SetInput(0, ch, mLink.data(), n);
            }
            ok &= s.plugin->Process(s.buffers, n);
        }
        if (mRecord) mTimer.EndBlock(*mRecord);
        mPos += static_cast<size_t>(n);
        mFrames += n;
        return ok;
    }

private:
    struct Running {
        std::unique_ptr<PluginInstance> plugin;
        std::vector<Glide> glides;
        AudioBuffers buffers;
    };
    const Case& mCase;
    std::vector<Running> mStages;
    std::vector<double> mLink = std::vector<double>(static_cast<size_t>(mCase.blockFrames));
    CallbackTimer mTimer;
    WorstBlock* mRecord = nullptr;
    size_t mPos = 0;
    int64_t mFrames = 0;
};

void WarmUp(Rig& rig, const Case& c, bool& failed)
{
    for (int done = 0; done < static_cast<int>(kWarmUpSeconds * c.rateHz); done += c.blockFrames) failed |= !rig.Block();
}

// Renders the case again on fresh instances, lowering each timed callback's CPU time in cheapest (in order) to
// what the same callback took there when less.
void TimeOwnCost(benchmark::State& state, const Case& c, std::vector<double>& cheapest, bool& failed)
{
    for (int r = 1; r < kOwnRenders && !failed; ++r) {
        Rig rig(state, c);
        if (!rig.Ok()) return;
        WarmUp(rig, c, failed);
        WorstBlock record;
        record.cpuUs.reserve(cheapest.size());
        rig.TimeInto(&record);
        while (record.cpuUs.size() < cheapest.size() && !failed) failed |= !rig.Block();
        rig.TimeInto(nullptr);
        for (size_t i = 0; i < record.cpuUs.size(); ++i) cheapest[i] = std::min(cheapest[i], record.cpuUs[i]);
    }
}

void RunAudioCase(benchmark::State& state, const Case& c)
{
    WorstBlock record;
    bool failed = false;
    {
        Rig rig(state, c);
        if (!rig.Ok()) return;
        WarmUp(rig, c, failed);
        rig.TimeInto(&record);
        for (auto _ : state) {
            const double before = record.totalUs;
            failed |= !rig.Block();
            state.SetIterationTime((record.totalUs - before) * 1e-6);
        }
        rig.TimeInto(nullptr);
    }
    std::vector<double> cheapest = record.cpuUs;
    TimeOwnCost(state, c, cheapest, failed);
    if (failed) {
        state.SkipWithError("a process call returned an error");
        return;
    }
    const double blockUs = 1e6 * c.blockFrames / c.rateHz;
    const double calls = std::max<double>(1.0, static_cast<double>(record.numCalls));
    const double meanUs = record.totalUs / calls, cpuMeanUs = record.totalCpuUs / calls;
    state.counters["x_realtime"] = meanUs > 0.0 ? blockUs / meanUs : 0.0;
    state.counters["mean_of_block"] = meanUs / blockUs;
    state.counters["worst_of_block"] = record.worstUs / blockUs;
    state.counters["cpu_mean_of_block"] = cpuMeanUs / blockUs;
    state.counters["cpu_worst_of_block"] = record.worstCpuUs / blockUs;
    state.counters["cpu_p999_of_block"] = record.CpuQuantileUs(0.999) / blockUs;
    state.counters["cpu_own_worst_of_block"] =
        (cheapest.empty() ? 0.0 : *std::max_element(cheapest.begin(), cheapest.end())) / blockUs;
    state.counters["cpu%"] = 100.0 * cpuMeanUs / blockUs;
}

void RunIdleCase(benchmark::State& state, const Case& c)
{
    Rig rig(state, c);
    if (!rig.Ok()) return;
    size_t pageBytes = 0;
    std::string error;
    auto page = rig.First().OpenPage([&pageBytes](std::string_view script) { pageBytes += script.size(); }, error);
    if (!page) {
        state.SkipWithError(error.c_str());
        return;
    }
    rig.First().PaceIdleWithAudio(false);
    const int blocksPerTick = static_cast<int>(std::lround(kIdleTickSeconds * c.rateHz / c.blockFrames));
    bool failed = false;
    const auto tickAfterAudio = [&](WorstBlock* record) {
        for (int b = 0; b < blocksPerTick; ++b) failed |= !rig.Block();
        if (record)
            record->Time([&] { page->Tick(); });
        else
            page->Tick();
    };
    for (int t = 0; t < kIdleWarmUpTicks; ++t) tickAfterAudio(nullptr);

    WorstBlock record;
    const size_t bytesBefore = pageBytes;
    for (auto _ : state) {
        const double before = record.totalUs;
        tickAfterAudio(&record);
        state.SetIterationTime((record.totalUs - before) * 1e-6);
    }
    page.reset();
    if (failed) {
        state.SkipWithError("a process call returned an error");
        return;
    }
    const double ticks = std::max<double>(1.0, static_cast<double>(record.numCalls));
    state.counters["tick_mean_us"] = record.totalUs / ticks;
    state.counters["tick_worst_us"] = record.worstUs;
    state.counters["cpu_tick_mean_us"] = record.totalCpuUs / ticks;
    state.counters["cpu_tick_worst_us"] = record.worstCpuUs;
    state.counters["ui_cpu%"] = 100.0 * record.totalCpuUs / ticks / (1e6 * kIdleTickSeconds);
    state.counters["page_bytes_per_tick"] = static_cast<double>(pageBytes - bytesBefore) / ticks;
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

std::string RateText(double rateHz) { return std::to_string(static_cast<long>(std::lround(rateHz))); }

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
        std::vector<SettingsRow> classRows;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(classRows),
                     [&](const SettingsRow& r) { return r.className == product; });
        const auto named = [&](const char* caseName) {
            return std::find_if(classRows.begin(), classRows.end(), [&](const SettingsRow& r) { return r.caseName == caseName; });
        };
        if (named(kDefaultsCaseName) == classRows.end()) {
            SettingsRow defaults;
            defaults.caseName = kDefaultsCaseName;
            classRows.insert(classRows.begin(), defaults);
        }
        const auto idleRow = named(kIdleCaseName);
        for (const char* ext : {".vst3", ".clap"}) {
            const std::filesystem::path file = out / (product + ext);
            std::error_code ec;
            if (!std::filesystem::exists(file, ec)) continue;
            const std::string label = nuvel::platform::PathToUtf8(file.filename());
            auto& module = modules[file];
            module = OpenPluginModule(file, error);
            if (!module) {
                std::fprintf(stderr, "nuvel_family_bench: %s\n", error.c_str());
                return 2;
            }
            for (const SettingsRow& row : classRows) {
                if (row.caseName == kIdleCaseName) continue;
                const std::vector<double> rates = row.ratesHz.empty() ? std::vector<double>{kDefaultRateHz} : row.ratesHz;
                for (double rate : rates)
                    for (int block : kBlockSizes)
                        cases.push_back({label, row.caseName, {{module.get(), file, row.settings}}, {}, rate, block, false});
            }
            cases.push_back({label, kIdleCaseName,
                             {{module.get(), file, idleRow == classRows.end() ? std::vector<std::string>{} : idleRow->settings}},
                             {}, kDefaultRateHz, kIdleBlockFrames, true});
        }
    }
    if (cases.empty()) {
        std::fprintf(stderr, "nuvel_family_bench: no deliverable in %s\n", nuvel::platform::PathToUtf8(out).c_str());
        return 2;
    }
    Case family{kFamilyLabel, kFamilyCaseName, {}, {}, kDefaultRateHz, kFamilyBlockFrames, false};
    for (const FamilyMember& m : FamilyMembers()) {
        const auto found = modules.find(out / (m.product + ".vst3"));
        if (found == modules.end()) family.missing.push_back(m.product + ".vst3");
        else family.stages.push_back({found->second.get(), found->first, {}, true});
    }
    cases.push_back(std::move(family));
    for (const Case& c : cases) {
        const std::string head = c.label + "/" + c.name;
        if (c.isIdle) {
            benchmark::RegisterBenchmark(head.c_str(), [&c](benchmark::State& state) { RunIdleCase(state, c); })
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(kIdleTimedTicks);
            continue;
        }
        const std::string name = head + "/rate:" + RateText(c.rateHz) + "/block:" + std::to_string(c.blockFrames);
        const int64_t timedBlocks = static_cast<int64_t>(kTimedSeconds * c.rateHz / c.blockFrames);
        benchmark::RegisterBenchmark(name.c_str(), [&c](benchmark::State& state) { RunAudioCase(state, c); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(timedBlocks);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cases.clear();
    modules.clear();
    return 0;
}
