// The sweep's tail rule. At 48 kHz, for each factory preset loaded through the page's command channel and for a
// few sets of random values (the settings between the presets), a fresh
// activation plays one second of noise at half scale and then silence; from the end of the input, the output must
// stay silent after the reported latency plus the reported tail. Silent: every output sample at or below 1e-6
// (-120 dBFS; the frame flushes below 1e-30, far under it, and a float sample keeps 1e-6 exactly enough). The
// render runs a margin of half a second beyond latency plus tail, so sound that outlasts the report shows.
//
// An infinite tail (VST 3 kInfiniteTail, CLAP UINT32_MAX and above INT32_MAX, which the loaders both read as
// 0xFFFFFFFF) is reported as such and its silence is not checked. A finite tail longer than kMaxCheckedSeconds is
// a note: rendering it would outlast the sweep.
#include "tools/nuvel-host/TailCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/CheckReport.h"
#include "tools/nuvel-host/CommandPage.h"
#include "tools/nuvel-host/ParamSettings.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/Rng.h"
#include "tools/nuvel-host/Text.h"

namespace nuvel::host {

namespace {

constexpr double kRateHz = 48000.0;
constexpr int kBlockFrames = 512;
constexpr double kDriveSeconds = 1.0;
constexpr double kDriveLevel = 0.5;
constexpr uint64_t kDriveSeed = 0x5441494Cull;
constexpr double kSilentLevel = 1.0e-6; // -120 dBFS
constexpr double kMarginSeconds = 0.5;
constexpr double kMaxCheckedSeconds = 180.0;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint64_t kValuesSeed = 0x52494E47ull;
constexpr int kNumRandomSets = 4;

std::string Seconds(int64_t frames)
{
    return FormatForDisplay(std::round(1000.0 * static_cast<double>(frames) / kRateHz) / 1000.0) + " s";
}

// Plays the drive and then silence for `afterFrames`; the number of frames after the input's end up to and
// including the last loud output sample (0: silent from the end on). False with a reason when a block failed.
bool MeasureRingOut(PluginInstance& plugin, int64_t afterFrames, int64_t& ringFrames, std::string& error)
{
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), kBlockFrames);
    const int numIn = buffers.NumBuses(true) > 0 ? buffers.NumChannels(true, 0) : 0;
    const int numOut = buffers.NumBuses(false) > 0 ? buffers.NumChannels(false, 0) : 0;
    const auto driveFrames = static_cast<int64_t>(kDriveSeconds * kRateHz);
    const int64_t total = driveFrames + afterFrames;
    Rng rng(kDriveSeed);
    std::vector<double> block(kBlockFrames);
    ringFrames = 0;
    for (int64_t start = 0; start < total; start += kBlockFrames) {
        const int n = static_cast<int>(std::min<int64_t>(kBlockFrames, total - start));
        buffers.ClearInputs(kBlockFrames);
        for (int ch = 0; ch < numIn; ++ch) {
            for (int i = 0; i < n; ++i) block[i] = start + i < driveFrames ? kDriveLevel * rng.NextSigned() : 0.0;
            buffers.SetInput(0, ch, block.data(), n);
        }
        buffers.ClearOutputs();
        if (!plugin.Process(buffers, n)) {
            error = "process returned an error at " + Seconds(start);
            return false;
        }
        for (int ch = 0; ch < numOut; ++ch)
            for (int i = 0; i < n; ++i)
                if (!(std::abs(buffers.Output(0, ch, i)) <= kSilentLevel))
                    ringFrames = std::max<int64_t>(ringFrames, start + i + 1 - driveFrames);
    }
    return true;
}

void CheckTailAtValues(CheckReport& report, PluginInstance& plugin, const std::string& what)
{
    std::string error;
    if (!StartProcessing(plugin, kRateHz, kBlockFrames, error)) {
        report.Begin(what + ": the output falls silent within the reported tail plus the latency");
        report.Fail(error);
        report.End();
        return;
    }
    const uint32_t tail = plugin.TailSamples();
    const auto latency = static_cast<int64_t>(plugin.LatencySamples());
    if (tail == kInfinite) {
        report.Expect(what + ": reports an infinite tail (its feedback holds); silence not checked", true, "");
        plugin.Deactivate();
        return;
    }
    const int64_t allowed = latency + static_cast<int64_t>(tail);
    if (static_cast<double>(allowed) > kMaxCheckedSeconds * kRateHz) {
        report.Note(what + ": the reported tail of " + Seconds(tail) + " is longer than the rule renders; silence not checked");
        plugin.Deactivate();
        return;
    }
    int64_t ringFrames = 0;
    const bool ran = MeasureRingOut(plugin, allowed + static_cast<int64_t>(kMarginSeconds * kRateHz), ringFrames, error);
    plugin.Deactivate();
    report.Begin(what + ": the output falls silent (-120 dBFS) within the reported tail (" + Seconds(tail) +
                 ") plus the latency (" + std::to_string(latency) + " samples)" +
                 (ran ? "; silent " + Seconds(ringFrames) + " after the input's end" : ""));
    if (!ran)
        report.Fail(error);
    else if (ringFrames > allowed)
        report.Fail("the output still sounds " + Seconds(ringFrames) + " after the input's end, beyond " + Seconds(allowed));
    report.End();
}

} // namespace

void CheckTails(CheckReport& report, PluginModule& module, size_t classIndex, ProcessWatch& watch)
{
    std::string error;
    auto plugin = module.CreateInstance(classIndex, error);
    if (plugin) plugin->SetProcessWatch(&watch);
    std::optional<CommandPage> page;
    std::optional<nlohmann::json> state;
    if (plugin) page.emplace(*plugin, error);
    if (!plugin || !page->IsOpen() || !(state = page->Send({{"cmd", "refresh"}}, error))) {
        report.Expect("tails: an instance with its page open", false, error);
        return;
    }
    const nlohmann::json names = state->value("factory", nlohmann::json::array());
    if (!names.is_array() || names.empty()) report.Note("tails: the plug-in lists no factory presets");
    for (size_t k = 0; names.is_array() && k < names.size(); ++k) {
        const std::string what = "tail at factory preset \"" + (names[k].is_string() ? names[k].get<std::string>() : std::string()) +
                                 "\" (" + std::to_string(k) + ")";
        const auto reply = page->Send({{"cmd", "load"}, {"kind", "factory"}, {"index", k}}, error);
        if (!reply || !(*reply)["result"].value("ok", false)) {
            report.Expect(what + ": the preset loads", false, reply ? (*reply)["result"].dump() : error);
            continue;
        }
        CheckTailAtValues(report, *plugin, what);
    }
    Rng rng(kValuesSeed);
    for (int k = 0; k < kNumRandomSets; ++k) {
        SetRandomValues(*plugin, rng);
        CheckTailAtValues(report, *plugin, "tail at random values (set " + std::to_string(k) + ")");
    }
}

} // namespace nuvel::host
