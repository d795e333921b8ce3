// nuvel-host sweep PLUGIN: what the family sweep asks of every deliverable beyond `check`, one line per check.
//
//   rates        at 44.1, 48, 88.2, 96, 176.4 and 192 kHz: the host's bypass plays the input delayed by exactly
//                the reported latency (defaults, and random values); a burst of NaN and infinity followed by a sine
//                gives finite output whose level is back within one second
//   layouts      1-1, 1-2 and 2-2 chosen as a host chooses them, the outputs of a narrower layout absent from the
//                process call: processing is finite and the bypass plays the input (mono to every output); a layout
//                the plug-in or the format refuses is a note
//   blocks       one block of twice the prepared size is refused or processed finite, and the blocks after it
//                recover; blocks of 0 frames between the blocks change nothing
//   automation   every parameter a host may set moves every block for a second: no error, finite output
//   bypass       on, then off mid-signal: nothing from before the bypass comes back (defaults, and random values)
//   presets      a fresh instance holds the first factory preset's values; every factory preset loads through the
//                page's command channel, and a state saved after it restores the same values in another instance
//   offline      the same calls give the same output bits with or without a pause of real time, and a render after
//                silence in real time the bits of a fresh instance's (SweepOffline.cpp)
//   text         every parameter's text at values across its range reads back to a value that shows the same
//                text (TextRoundTrip.h)
//   tails        at every factory preset and at random values the output falls silent (-120 dBFS) within the
//                reported tail plus the latency; an infinite tail is reported as such (TailCheck.cpp)
//   allocation   no heap allocation inside any of the plug-in's process calls above (all of them come after an
//                activation), counted by the program's counting allocator; on Windows the library's own heap
//                imports are redirected to it (tests/support/AllocationCounter.h)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/AllocationCounter.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/CheckReport.h"
#include "tools/nuvel-host/CheckSubject.h"
#include "tools/nuvel-host/CommandPage.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/PageBridge.h"
#include "tools/nuvel-host/ParamSettings.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/Rng.h"
#include "tools/nuvel-host/SweepOffline.h"
#include "tools/nuvel-host/TailCheck.h"
#include "tools/nuvel-host/Text.h"
#include "tools/nuvel-host/TextRoundTrip.h"

namespace nuvel::host {

namespace {

using Channels = std::vector<std::vector<double>>; // [channel][frame]

constexpr double kRatesHz[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
constexpr double kRateHz = 48000.0; // where a check does not loop over the rates
constexpr int kBlockFrames = 512;
constexpr double kLevel = 0.5;
constexpr double kSineHz = 997.0; // prime: no block holds a whole number of periods
constexpr uint64_t kNoiseSeed = 0x5357454550ull;
constexpr uint64_t kParamSeed = 0x56414C554553ull;
constexpr uint64_t kAutomationSeed = 0x4155544Full;
// The dry path copies samples; only a sample-size conversion may differ, far below this.
constexpr double kCopyTolerance = 1.0e-6;
// How far from the reported latency the input is looked for, to say where it came out instead.
constexpr int64_t kDelaySearchFrames = 4096;
constexpr int kDelayMatchFrames = 64;
constexpr double kBypassSeconds = 0.5;
constexpr int kBurstFrames = 256;
constexpr double kBeforeBurstSeconds = 0.25;
// Recovered: over the last 100 ms of the first second after the burst (and the latency), every output channel's
// level is within 3 dB of a twin instance's that never saw the burst. An engine that clears its state on a bad
// sample rebuilds a steady sine's response well within that (a reverb of 20 s decay reaches -3 dB of its steady
// level after 1 s).
constexpr double kRecoverySeconds = 1.0;
constexpr double kLevelWindowSeconds = 0.1;
constexpr double kLevelToleranceDb = 3.0;
constexpr double kSilentRms = 1.0e-9;
// After the bypass ends with silence in, anything above -100 dBFS that a twin which only ever heard silence does
// not give came from before the bypass.
constexpr double kLeftoverTolerance = 1.0e-5;
constexpr double kBeforeBypassSeconds = 1.0;
constexpr double kBypassMarginSeconds = 0.25;
constexpr double kAfterBypassSeconds = 1.0;
constexpr double kAutomationSeconds = 1.0;
constexpr double kZeroFrameSeconds = 0.5;
// Blocks of 0 frames deliver nothing new: the output is the same, to rounding.
constexpr double kSameOutputTolerance = 1.0e-9;

std::string Rate(double hz) { return FormatForDisplay(hz / 1000.0) + " kHz"; }
std::string Ms(int64_t frames, double rateHz) { return FormatForDisplay(std::round(1e4 * frames / rateHz) / 10.0) + " ms"; }

int MainChannels(const std::vector<BusDescription>& buses) { return buses.empty() ? 0 : buses[0].numChannels; }

Channels MakeNoise(int numChannels, int64_t frames, uint64_t seed)
{
    Rng rng(seed);
    Channels out(static_cast<size_t>(numChannels), std::vector<double>(static_cast<size_t>(frames)));
    for (auto& ch : out)
        for (double& s : ch) s = kLevel * rng.NextSigned();
    return out;
}

Channels MakeSine(int numChannels, int64_t frames, double rateHz)
{
    Channels out(static_cast<size_t>(numChannels), std::vector<double>(static_cast<size_t>(frames)));
    for (size_t ch = 0; ch < out.size(); ++ch)
        for (size_t i = 0; i < out[ch].size(); ++i)
            out[ch][i] = kLevel * std::sin(2.0 * std::numbers::pi * kSineHz * static_cast<double>(i) / rateHz + ch);
    return out;
}

double Rms(const std::vector<double>& x, int64_t from, int64_t to)
{
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i) sum += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

const ParamDescription* BypassParam(const PluginInstance& plugin)
{
    for (const auto& p : plugin.Params())
        if (p.isBypass) return &p;
    return nullptr;
}

// How a signal goes through: one block size, or another for some blocks; something done before each block;
// blocks that the check lets the plug-in refuse; blocks of 0 frames after each block.
struct RunPlan {
    int maxFrames = kBlockFrames; // the buffers' size
    std::function<int(int64_t start)> framesAt;
    std::function<void(int64_t start)> beforeBlock;
    std::function<bool(int64_t start)> mayRefuse;
    bool hasZeroFrameBlocks = false;
};

// Feeds `input` (the main input bus's channels; other buses silent) through an active plug-in and returns its
// main output bus. False with a reason when a block failed.
bool RunSignal(PluginInstance& plugin, const Channels& input, int64_t numFrames, Channels& output, std::string& error,
               const RunPlan& plan = {})
{
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), plan.maxFrames);
    const int numIn = buffers.NumBuses(true) > 0 ? buffers.NumChannels(true, 0) : 0;
    const int numOut = buffers.NumBuses(false) > 0 ? buffers.NumChannels(false, 0) : 0;
    output.assign(static_cast<size_t>(numOut), std::vector<double>(static_cast<size_t>(numFrames), 0.0));
    int64_t start = 0;
    while (start < numFrames) {
        const int wanted = plan.framesAt ? plan.framesAt(start) : kBlockFrames;
        const int n = static_cast<int>(std::min<int64_t>(wanted, numFrames - start));
        if (plan.beforeBlock) plan.beforeBlock(start);
        buffers.ClearInputs(plan.maxFrames);
        for (int ch = 0; ch < numIn && ch < static_cast<int>(input.size()); ++ch)
            buffers.SetInput(0, ch, input[static_cast<size_t>(ch)].data() + start, n);
        buffers.ClearOutputs();
        if (!plugin.Process(buffers, n)) {
            if (!plan.mayRefuse || !plan.mayRefuse(start)) {
                error = "process returned an error at frame " + std::to_string(start);
                return false;
            }
        } else {
            for (int ch = 0; ch < numOut; ++ch)
                for (int i = 0; i < n; ++i) output[static_cast<size_t>(ch)][static_cast<size_t>(start + i)] = buffers.Output(0, ch, i);
        }
        if (plan.hasZeroFrameBlocks && !plugin.Process(buffers, 0)) {
            error = "a block of 0 frames returned an error after frame " + std::to_string(start);
            return false;
        }
        start += n;
    }
    return true;
}

// The first sample that is not finite at or after `from`, as a problem; "" when there is none.
std::string FirstNonFinite(const Channels& output, int64_t from, double rateHz)
{
    for (size_t ch = 0; ch < output.size(); ++ch)
        for (size_t i = static_cast<size_t>(std::max<int64_t>(0, from)); i < output[ch].size(); ++i)
            if (!std::isfinite(output[ch][i]))
                return std::string(std::isnan(output[ch][i]) ? "NaN" : "infinity") + " in output channel " +
                       std::to_string(ch) + " at " + Ms(static_cast<int64_t>(i), rateHz);
    return {};
}

// Every output channel's level over [from, to) against the twin's; "" when within kLevelToleranceDb.
std::string LevelDifference(const Channels& got, const Channels& twin, int64_t from, int64_t to)
{
    for (size_t ch = 0; ch < got.size() && ch < twin.size(); ++ch) {
        const double g = Rms(got[ch], from, to), w = Rms(twin[ch], from, to);
        if (w < kSilentRms && g < kSilentRms) continue;
        const double db = 20.0 * std::log10(std::max(g, kSilentRms) / std::max(w, kSilentRms));
        if (!(std::abs(db) <= kLevelToleranceDb))
            return "output channel " + std::to_string(ch) + " is " + FormatForDisplay(std::round(10.0 * db) / 10.0) +
                   " dB against a twin instance's";
    }
    return {};
}

// Where the input's frames near `at` came out instead: the delay within kDelaySearchFrames of `latency` at which
// a stretch of the input matches exactly, or nothing.
std::optional<int64_t> FindDelay(const std::vector<double>& in, const std::vector<double>& out, int64_t at, int64_t latency)
{
    const auto total = static_cast<int64_t>(out.size());
    for (int64_t d = std::max<int64_t>(0, latency - kDelaySearchFrames); d <= latency + kDelaySearchFrames; ++d) {
        const int64_t from = std::max(at, d);
        if (from + kDelayMatchFrames > total) break;
        bool matches = true;
        for (int64_t i = from; i < from + kDelayMatchFrames && matches; ++i)
            matches = std::abs(out[static_cast<size_t>(i)] - in[static_cast<size_t>(i - d)]) <= kCopyTolerance;
        if (matches) return d;
    }
    return std::nullopt;
}

// The host's bypass on an instance whose values are set and which is not active: noise in, the output must be the
// input (the last input channel for outputs beyond the inputs) exactly `latency` samples later.
void ExpectBypassDelay(CheckReport& report, PluginInstance& plugin, uint32_t bypassId, double rateHz)
{
    std::string error;
    plugin.SetParam(bypassId, 1.0);
    if (!StartProcessing(plugin, rateHz, kBlockFrames, error)) {
        report.Fail(error);
        return;
    }
    const auto latency = static_cast<int64_t>(plugin.LatencySamples());
    const int numIn = MainChannels(plugin.InputBuses());
    const int64_t total = latency + static_cast<int64_t>(kBypassSeconds * rateHz);
    const Channels in = MakeNoise(numIn, total, kNoiseSeed);
    Channels out;
    if (!RunSignal(plugin, in, total, out, error)) report.Fail(error);
    plugin.Deactivate();
    for (size_t ch = 0; ch < out.size() && !report.HasFailed(); ++ch) {
        const auto& source = in[std::min(ch, in.size() - 1)];
        for (int64_t i = latency; i < total; ++i) {
            const double want = source[static_cast<size_t>(i - latency)];
            const double got = out[ch][static_cast<size_t>(i)];
            if (std::abs(got - want) <= kCopyTolerance) continue;
            const std::optional<int64_t> delay = FindDelay(source, out[ch], i, latency);
            report.Fail("output channel " + std::to_string(ch) + " at frame " + std::to_string(i) + " is " +
                        FormatNumber(got) + ", not the input " + std::to_string(latency) + " samples earlier (the " +
                        "reported latency); " +
                        (delay ? "the input comes out " + std::to_string(*delay) + " samples later"
                               : "no delay within " + std::to_string(kDelaySearchFrames) + " samples of it fits"));
            break;
        }
    }
}

// Finite output for noise, then a sine, at the instance's values; activates and deactivates.
void ExpectFiniteRun(CheckReport& report, PluginInstance& plugin, double rateHz)
{
    std::string error;
    if (!StartProcessing(plugin, rateHz, kBlockFrames, error)) {
        report.Fail(error);
        return;
    }
    const int numIn = MainChannels(plugin.InputBuses());
    const auto half = static_cast<int64_t>(0.25 * rateHz);
    Channels in = MakeNoise(numIn, 2 * half, kNoiseSeed);
    const Channels sine = MakeSine(numIn, 2 * half, rateHz);
    for (size_t ch = 0; ch < in.size(); ++ch) std::copy(sine[ch].begin() + half, sine[ch].end(), in[ch].begin() + half);
    Channels out;
    if (!RunSignal(plugin, in, 2 * half, out, error)) report.Fail(error);
    else if (const std::string problem = FirstNonFinite(out, 0, rateHz); !problem.empty()) report.Fail(problem);
    plugin.Deactivate();
}

// ---------------------------------------------------------------------------------------------------------------

// Counts the heap allocations inside the plug-in's process calls, and remembers in which check the first was.
class AllocationWatch final : public ProcessWatch {
public:
    void Enter() noexcept override { test::AllocationCounter::Start(); }
    void Leave() noexcept override
    {
        test::AllocationCounter::Stop();
        const int64_t n = test::AllocationCounter::Count();
        ++mNumCalls;
        if (n == 0) return;
        if (mNumAllocations == 0) mFirstCheck = mCurrentCheck;
        mNumAllocations += n;
        ++mNumCallsAllocating;
    }
    void SetCheck(size_t index) noexcept { mCurrentCheck = index; }
    int64_t NumAllocations() const noexcept { return mNumAllocations; }
    int64_t NumCalls() const noexcept { return mNumCalls; }
    int64_t NumCallsAllocating() const noexcept { return mNumCallsAllocating; }
    size_t FirstCheck() const noexcept { return mFirstCheck; }

private:
    size_t mCurrentCheck = 0;
    size_t mFirstCheck = 0;
    int64_t mNumAllocations = 0;
    int64_t mNumCalls = 0;
    int64_t mNumCallsAllocating = 0;
};

class Sweep {
public:
    Sweep(PluginModule& module, size_t classIndex, CheckReport& report)
        : mModule(module), mClassIndex(classIndex), mReport(report)
    {
    }

    // bypassId: the plug-in's bypass parameter; without one the checks of the host's bypass are left out.
    void Run(std::optional<uint32_t> bypassId);

private:
    void Begin(const std::string& name)
    {
        mWatch.SetCheck(mCheckNames.size());
        mCheckNames.push_back(name);
        mReport.Begin(name);
    }
    // A new instance under the watch; null after failing the running check.
    std::unique_ptr<PluginInstance> NewInstance()
    {
        std::string error;
        auto instance = mModule.CreateInstance(mClassIndex, error);
        if (!instance) {
            mReport.Fail("cannot make an instance: " + error);
            return nullptr;
        }
        instance->SetProcessWatch(&mWatch);
        return instance;
    }

    // The plug-in and a twin to hold its output against, both processing at rateHz in blocks of kBlockFrames;
    // false after failing and ending the running check.
    bool StartTwins(double rateHz, std::unique_ptr<PluginInstance>& plugin, std::unique_ptr<PluginInstance>& twin)
    {
        plugin = NewInstance();
        twin = plugin ? NewInstance() : nullptr;
        std::string error;
        if (twin && (!StartProcessing(*plugin, rateHz, kBlockFrames, error) ||
                     !StartProcessing(*twin, rateHz, kBlockFrames, error)))
            mReport.Fail(error);
        if (mReport.HasFailed()) {
            mReport.End();
            return false;
        }
        return true;
    }

    void CheckRate(double rateHz);
    void CheckLayouts();
    void CheckOversizedBlock();
    void CheckZeroFrameBlocks();
    void CheckAutomation();
    void CheckBypassLeftover(bool hasRandomValues);
    void CheckPresets();
    void CheckOffline();
    void CheckAllocations();

    PluginModule& mModule;
    size_t mClassIndex;
    CheckReport& mReport;
    std::optional<uint32_t> mBypassId;
    AllocationWatch mWatch;
    std::vector<std::string> mCheckNames;
};

void Sweep::CheckRate(double rateHz)
{
    for (const bool hasRandomValues : {false, true}) {
        if (!mBypassId) break;
        Begin("bypass at " + Rate(rateHz) + " plays the input delayed by exactly the reported latency (" +
              (hasRandomValues ? "random values" : "defaults") + ")");
        if (auto plugin = NewInstance()) {
            if (hasRandomValues) {
                Rng rng(kParamSeed);
                SetRandomValues(*plugin, rng);
            }
            ExpectBypassDelay(mReport, *plugin, *mBypassId, rateHz);
        }
        mReport.End();
    }

    Begin("non-finite input at " + Rate(rateHz) + ": after a burst of NaN and infinity a sine comes out finite and at "
          "its level within one second");
    std::unique_ptr<PluginInstance> plugin, twin;
    if (!StartTwins(rateHz, plugin, twin))
        return;
    std::string error;
    const auto latency = static_cast<int64_t>(plugin->LatencySamples());
    const auto burstAt = static_cast<int64_t>(kBeforeBurstSeconds * rateHz);
    const int64_t recoveredAt = burstAt + kBurstFrames + latency + static_cast<int64_t>(kRecoverySeconds * rateHz);
    const int64_t total = recoveredAt;
    const Channels sine = MakeSine(MainChannels(plugin->InputBuses()), total, rateHz);
    Channels burst = sine;
    constexpr double kBad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    for (auto& ch : burst)
        for (int i = 0; i < kBurstFrames; ++i) ch[static_cast<size_t>(burstAt + i)] = kBad[i % 3];
    Channels got, want;
    if (!RunSignal(*plugin, burst, total, got, error) || !RunSignal(*twin, sine, total, want, error)) {
        mReport.Fail(error);
    } else if (const std::string problem = FirstNonFinite(got, burstAt + kBurstFrames + latency, rateHz); !problem.empty()) {
        mReport.Fail(problem + ", after the burst ended at " + Ms(burstAt + kBurstFrames, rateHz) + " (latency " +
                     std::to_string(latency) + ")");
    } else {
        const auto window = static_cast<int64_t>(kLevelWindowSeconds * rateHz);
        if (const std::string problem = LevelDifference(got, want, recoveredAt - window, recoveredAt); !problem.empty())
            mReport.Fail("one second after the burst " + problem + " that never saw it");
    }
    mReport.End();
}

void Sweep::CheckLayouts()
{
    constexpr int kLayouts[][2] = {{1, 1}, {1, 2}, {2, 2}};
    for (const auto& layout : kLayouts) {
        const std::string name = std::to_string(layout[0]) + "-" + std::to_string(layout[1]);
        std::string error;
        auto plugin = mModule.CreateInstance(mClassIndex, error);
        if (!plugin || !plugin->SelectLayout(layout[0], layout[1], error)) {
            mReport.Note("layout " + name + ": not taken: " + error);
            continue;
        }
        plugin->SetProcessWatch(&mWatch);
        Begin("layout " + name + ": processing is finite" +
              (mBypassId ? " and the bypass plays the input delayed by the latency" : "") +
              ", the outputs of the layout only");
        if (MainChannels(plugin->InputBuses()) != layout[0] || MainChannels(plugin->OutputBuses()) != layout[1])
            mReport.Fail("the buses show " + std::to_string(MainChannels(plugin->InputBuses())) + "-" +
                         std::to_string(MainChannels(plugin->OutputBuses())));
        else
            ExpectFiniteRun(mReport, *plugin, kRateHz);
        if (!mReport.HasFailed() && mBypassId) ExpectBypassDelay(mReport, *plugin, *mBypassId, kRateHz);
        mReport.End();
    }
}

void Sweep::CheckOversizedBlock()
{
    Begin("a block of twice the prepared size is refused or processed finite, and the blocks after it recover");
    std::unique_ptr<PluginInstance> plugin, twin;
    if (!StartTwins(kRateHz, plugin, twin))
        return;
    std::string error;
    plugin->AllowOversizedBlocks(true);
    const auto latency = static_cast<int64_t>(plugin->LatencySamples());
    const int64_t longAt = 32 * kBlockFrames;
    const int64_t total = longAt + latency + static_cast<int64_t>(kRecoverySeconds * kRateHz);
    const Channels sine = MakeSine(MainChannels(plugin->InputBuses()), total, kRateHz);
    RunPlan plan;
    plan.maxFrames = 2 * kBlockFrames;
    plan.framesAt = [longAt](int64_t start) { return start == longAt ? 2 * kBlockFrames : kBlockFrames; };
    plan.mayRefuse = [longAt](int64_t start) { return start == longAt; };
    Channels got, want;
    if (!RunSignal(*plugin, sine, total, got, error, plan) || !RunSignal(*twin, sine, total, want, error)) {
        mReport.Fail(error);
    } else if (const std::string problem = FirstNonFinite(got, 0, kRateHz); !problem.empty()) {
        mReport.Fail(problem + " (the long block starts at " + Ms(longAt, kRateHz) + ")");
    } else {
        const auto window = static_cast<int64_t>(kLevelWindowSeconds * kRateHz);
        if (const std::string problem = LevelDifference(got, want, total - window, total); !problem.empty())
            mReport.Fail("one second after the long block " + problem + " that got none");
    }
    mReport.End();
}

void Sweep::CheckZeroFrameBlocks()
{
    Begin("blocks of 0 frames between the blocks change nothing");
    std::unique_ptr<PluginInstance> plugin, twin;
    if (!StartTwins(kRateHz, plugin, twin))
        return;
    std::string error;
    const auto total = static_cast<int64_t>(kZeroFrameSeconds * kRateHz);
    const Channels noise = MakeNoise(MainChannels(plugin->InputBuses()), total, kNoiseSeed);
    RunPlan plan;
    plan.hasZeroFrameBlocks = true;
    Channels got, want;
    if (!RunSignal(*plugin, noise, total, got, error, plan) || !RunSignal(*twin, noise, total, want, error)) {
        mReport.Fail(error);
    } else {
        for (size_t ch = 0; ch < got.size() && !mReport.HasFailed(); ++ch)
            for (size_t i = 0; i < got[ch].size(); ++i)
                if (!(std::abs(got[ch][i] - want[ch][i]) <= kSameOutputTolerance)) {
                    mReport.Fail("output channel " + std::to_string(ch) + " at frame " + std::to_string(i) + " is " +
                                 FormatNumber(got[ch][i]) + ", without the 0-frame blocks " + FormatNumber(want[ch][i]));
                    break;
                }
    }
    mReport.End();
}

void Sweep::CheckAutomation()
{
    Begin("automation: every parameter a host may set moves every block for a second: no error, finite output");
    auto plugin = NewInstance();
    std::string error;
    if (plugin && !StartProcessing(*plugin, kRateHz, kBlockFrames, error)) mReport.Fail(error);
    if (mReport.HasFailed()) {
        mReport.End();
        return;
    }
    const auto total = static_cast<int64_t>(kAutomationSeconds * kRateHz);
    const Channels noise = MakeNoise(MainChannels(plugin->InputBuses()), total, kNoiseSeed);
    Rng rng(kAutomationSeed);
    RunPlan plan;
    plan.beforeBlock = [&](int64_t) { SetRandomValues(*plugin, rng); };
    Channels out;
    if (!RunSignal(*plugin, noise, total, out, error, plan)) mReport.Fail(error);
    else if (const std::string problem = FirstNonFinite(out, 0, kRateHz); !problem.empty()) mReport.Fail(problem);
    mReport.End();
}

void Sweep::CheckBypassLeftover(bool hasRandomValues)
{
    Begin(std::string("bypass on, then off mid-signal: nothing from before the bypass comes back (") +
          (hasRandomValues ? "random values" : "defaults") + ")");
    auto plugin = NewInstance();
    auto twin = plugin ? NewInstance() : nullptr;
    if (!twin) {
        mReport.End();
        return;
    }
    if (hasRandomValues) {
        Rng rng(kParamSeed), same(kParamSeed);
        SetRandomValues(*plugin, rng);
        SetRandomValues(*twin, same);
    }
    std::string error;
    if (!StartProcessing(*plugin, kRateHz, kBlockFrames, error) || !StartProcessing(*twin, kRateHz, kBlockFrames, error)) {
        mReport.Fail(error);
        mReport.End();
        return;
    }
    const auto latency = static_cast<int64_t>(plugin->LatencySamples());
    const auto onBlock = [](double seconds) {
        return static_cast<int64_t>(std::ceil(seconds * kRateHz / kBlockFrames)) * kBlockFrames;
    };
    // The bypass outlasts the latency, so that when it ends the dry path holds only silence too.
    const int64_t onAt = onBlock(kBeforeBypassSeconds);
    const int64_t offAt = onAt + onBlock(static_cast<double>(latency) / kRateHz + kBypassMarginSeconds);
    const int64_t total = offAt + latency + static_cast<int64_t>(kAfterBypassSeconds * kRateHz);
    const int numIn = MainChannels(plugin->InputBuses());
    Channels signal = MakeNoise(numIn, total, kNoiseSeed);
    for (auto& ch : signal) std::fill(ch.begin() + onAt, ch.end(), 0.0);
    const Channels silence(static_cast<size_t>(numIn), std::vector<double>(static_cast<size_t>(total), 0.0));
    const auto plan = [&](PluginInstance& instance) {
        RunPlan p;
        p.beforeBlock = [&instance, onAt, offAt, this](int64_t start) {
            if (start == onAt) instance.SetParam(*mBypassId, 1.0);
            if (start == offAt) instance.SetParam(*mBypassId, 0.0);
        };
        return p;
    };
    Channels got, want;
    if (!RunSignal(*plugin, signal, total, got, error, plan(*plugin)) || !RunSignal(*twin, silence, total, want, error, plan(*twin))) {
        mReport.Fail(error);
    } else {
        for (size_t ch = 0; ch < got.size() && !mReport.HasFailed(); ++ch)
            for (int64_t i = offAt; i < total; ++i) {
                const double g = got[ch][static_cast<size_t>(i)], w = want[ch][static_cast<size_t>(i)];
                if (std::abs(g - w) <= kLeftoverTolerance) continue;
                mReport.Fail("output channel " + std::to_string(ch) + " " + Ms(i - offAt, kRateHz) + " after the bypass "
                             "ended is " + FormatNumber(g) + "; a twin instance that only ever heard silence gives " +
                             FormatNumber(w));
                break;
            }
    }
    mReport.End();
}

void Sweep::CheckPresets()
{
    Begin("factory presets: a fresh instance holds the first, each loads through the command channel, and a state "
          "saved after it restores the same values");
    auto plugin = NewInstance();
    auto other = plugin ? NewInstance() : nullptr;
    if (!other) {
        mReport.End();
        return;
    }
    // What a plug-in is measured and first heard at is a fresh instance: it must be the first preset, not whatever
    // the parameters' declared defaults make.
    std::vector<double> fresh;
    for (const auto& p : other->Params()) fresh.push_back(other->ParamNormalized(p.id));
    std::string error;
    CommandPage page(*plugin, error);
    std::optional<nlohmann::json> state;
    if (!page.IsOpen() || !(state = page.Send({{"cmd", "refresh"}}, error))) {
        mReport.Fail(error);
        mReport.End();
        return;
    }
    const nlohmann::json names = state->value("factory", nlohmann::json::array());
    if (!names.is_array() || names.empty()) {
        mReport.Cancel();
        mReport.Note("factory presets: the plug-in lists none");
        return;
    }
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string name = names[k].is_string() ? names[k].get<std::string>() : std::string();
        const std::string what = "\"" + name + "\" (" + std::to_string(k) + ")";
        const auto reply = page.Send({{"cmd", "load"}, {"kind", "factory"}, {"index", k}}, error);
        if (!reply) {
            mReport.Fail(what + ": " + error);
            continue;
        }
        const nlohmann::json& result = (*reply)["result"];
        const nlohmann::json current = reply->value("current", nlohmann::json::object());
        if (!result.value("ok", false)) {
            mReport.Fail(what + ": the load answered " + result.dump());
            continue;
        }
        if (current.value("kind", "") != "factory" || current.value("index", -1) != static_cast<int>(k) ||
            current.value("modified", true)) {
            mReport.Fail(what + ": afterwards the current preset reads " + current.dump());
            continue;
        }
        if (k == 0)
            for (size_t i = 0; i < plugin->Params().size(); ++i) {
                const auto& p = plugin->Params()[i];
                const double loaded = plugin->ParamNormalized(p.id);
                if (!(std::abs(loaded - fresh[i]) <= 1e-9)) {
                    mReport.Fail("a fresh instance reads \"" + p.name + "\" " + FormatNumber(fresh[i]) + ", the first preset " +
                                 what + " sets " + FormatNumber(loaded));
                    break;
                }
            }
        std::string bytes;
        if (!plugin->SaveState(bytes) || !other->LoadState(bytes)) {
            mReport.Fail(what + ": the state saved after it does not load into another instance");
            continue;
        }
        for (const auto& p : plugin->Params()) {
            const double want = plugin->ParamNormalized(p.id), got = other->ParamNormalized(p.id);
            // A session switch no host automates may come back at its default from a restored project (a search
            // that never reopens running).
            const bool isSessionReset = !p.canAutomate && std::abs(got - p.defaultNormalized) <= 1e-9;
            if (!(std::abs(want - got) <= 1e-9) && !isSessionReset) {
                mReport.Fail(what + ": after the state's restore \"" + p.name + "\" reads " + FormatNumber(got) +
                             ", the preset set " + FormatNumber(want));
                break;
            }
        }
    }
    mReport.End();
}

void Sweep::CheckOffline()
{
    Begin(kOfflineRuleName);
    CheckOfflineRepeatable(mReport, [this] { return NewInstance(); });
    Begin(kOfflineStartRuleName);
    CheckOfflineStart(mReport, [this] { return NewInstance(); });
}

void Sweep::CheckAllocations()
{
    std::string problem;
    if (mWatch.NumAllocations() > 0)
        problem = std::to_string(mWatch.NumAllocations()) + " allocations in " + std::to_string(mWatch.NumCallsAllocating()) +
                  " of " + std::to_string(mWatch.NumCalls()) + " process calls, the first in \"" +
                  mCheckNames[mWatch.FirstCheck()] + "\"";
    mReport.Expect("no heap allocation inside the plug-in's process calls after activation (" +
                       std::to_string(mWatch.NumCalls()) + " calls above)",
                   mWatch.NumAllocations() == 0 && mWatch.NumCalls() > 0, problem.empty() ? "no process call was watched" : problem);
}

void Sweep::Run(std::optional<uint32_t> bypassId)
{
    mBypassId = bypassId;
    for (double rate : kRatesHz) CheckRate(rate);
    CheckLayouts();
    CheckOversizedBlock();
    CheckZeroFrameBlocks();
    CheckAutomation();
    if (mBypassId) {
        CheckBypassLeftover(false);
        CheckBypassLeftover(true);
    }
    CheckPresets();
    CheckOffline();
    CheckTextRoundTrip(mReport, mModule, mClassIndex);
    CheckTails(mReport, mModule, mClassIndex, mWatch);
    CheckAllocations();
}

} // namespace

int RunSweep(const CommandLine& cmd)
{
    CheckReport report(stdout);
    CheckSubject opened;
    if (const std::optional<int> status = StartCheckCommand(cmd, "sweep", report, opened)) return *status;
    std::string error;
    auto& module = opened.module;
    const size_t classIndex = opened.classIndex;
    const std::string& className = opened.className;

#if defined(_WIN32)
    // The library's operator new is its own: its heap imports must reach the counter, or nothing would be seen.
    const int numRedirected = test::AllocationCounter::CountLibrary(module->NativeLibraryHandle());
    if (!report.Expect("the allocation counter reaches the library's heap functions", numRedirected > 0,
                       "no import of a heap function found in the library"))
        return report.Finish(className);
#else
    test::AllocationCounter::CountLibrary(module->NativeLibraryHandle());
#endif

    auto probe = module->CreateInstance(classIndex, error);
    if (!report.Expect("an instance", probe != nullptr, error)) return report.Finish(className);
    // The VST 3 interface asks for exactly one bypass parameter; a CLAP plug-in without one is bypassed by its host.
    const ParamDescription* bypass = BypassParam(*probe);
    std::optional<uint32_t> bypassId;
    if (bypass) bypassId = bypass->id;
    if (!bypass && module->Description().format == kClapFormat)
        report.Note("bypass: the plug-in has no bypass parameter; the checks of the host's bypass are left out");
    else if (!report.Expect("the plug-in has a bypass parameter", bypass != nullptr, "no parameter is flagged as bypass"))
        return report.Finish(className);
    if (!report.Expect("the plug-in has an audio input and output",
                       MainChannels(probe->InputBuses()) > 0 && MainChannels(probe->OutputBuses()) > 0,
                       "the main buses are " + std::to_string(MainChannels(probe->InputBuses())) + "-" +
                           std::to_string(MainChannels(probe->OutputBuses()))))
        return report.Finish(className);
    probe.reset();

    Sweep(*module, classIndex, report).Run(bypassId);
    return report.Finish(className);
}

} // namespace nuvel::host
