// Told that it renders offline, a plug-in's output follows the host's calls alone, not how long the machine took
// between them: a bounce on a loaded machine is the bounce on an idle one. Two instances render the test voice
// in blocks of 512 at 48 kHz with a host reset after the first second (a quick one, which a VST 3 plug-in may
// defer to the next pause in its audio); one of them waits 300 ms of real time after the reset, as a machine
// under load may. Their outputs must be the same bits. And an offline render that follows a second of silence
// played in real time, as a host idles before a bounce, gives the bits of a fresh instance's offline render: the
// bounce does not depend on how long the host idled.
#include "tools/nuvel-host/SweepOffline.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/TestVoice.h"
#include "tools/nuvel-host/Text.h"

namespace nuvel::host {
namespace {

using Channels = std::vector<std::vector<double>>; // [channel][frame]

constexpr int kBlockFrames = 512;
constexpr int64_t kResetAtFrame = 94 * kBlockFrames; // about a second in
// Longer than the 200 ms after which a deferred reset is caught up in real time.
constexpr auto kPause = std::chrono::milliseconds(300);

// Plays the input through an active plug-in block by block; beforeBlock(start) runs first at every block (false:
// give up, with error set). output: the main output bus, when wanted.
bool Play(PluginInstance& plugin, const Channels& input, Channels* output, std::string& error,
          const std::function<bool(int64_t start)>& beforeBlock = {})
{
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), kBlockFrames);
    const int numIn = buffers.NumBuses(true) > 0 ? buffers.NumChannels(true, 0) : 0;
    const int numOut = buffers.NumBuses(false) > 0 ? buffers.NumChannels(false, 0) : 0;
    const auto total = static_cast<int64_t>(input[0].size());
    if (output) output->assign(static_cast<size_t>(numOut), std::vector<double>(static_cast<size_t>(total), 0.0));
    for (int64_t start = 0; start < total; start += kBlockFrames) {
        if (beforeBlock && !beforeBlock(start)) return false;
        const int n = static_cast<int>(std::min<int64_t>(kBlockFrames, total - start));
        buffers.ClearInputs(kBlockFrames);
        for (int ch = 0; ch < numIn; ++ch)
            buffers.SetInput(0, ch, input[std::min<size_t>(static_cast<size_t>(ch), input.size() - 1)].data() + start, n);
        buffers.ClearOutputs();
        if (!plugin.Process(buffers, n)) {
            error = "process returned an error at frame " + std::to_string(start);
            return false;
        }
        for (int ch = 0; output && ch < numOut; ++ch)
            for (int i = 0; i < n; ++i)
                (*output)[static_cast<size_t>(ch)][static_cast<size_t>(start + i)] = buffers.Output(0, ch, i);
    }
    return true;
}

bool StartOffline(PluginInstance& plugin, bool offline, std::string& error)
{
    if (!plugin.SetOfflineRendering(offline)) {
        error = "the plug-in cannot be told how it renders";
        return false;
    }
    return StartProcessing(plugin, kTestVoiceSampleRateHz, kBlockFrames, error);
}

bool RenderAroundReset(PluginInstance& plugin, const Channels& voice, bool pauses, Channels& output, std::string& error)
{
    if (!StartOffline(plugin, true, error)) return false;
    return Play(plugin, voice, &output, error, [&](int64_t start) {
        if (start != kResetAtFrame) return true;
        plugin.Deactivate();
        if (!plugin.Activate(kTestVoiceSampleRateHz, kBlockFrames, false, error)) return false;
        if (pauses) std::this_thread::sleep_for(kPause);
        return true;
    });
}

// The first sample where the two differ, as a problem; "" when they are the same bits.
std::string FirstDifference(const Channels& got, const Channels& want, const std::string& gotName,
                            const std::string& wantName)
{
    for (size_t ch = 0; ch < got.size(); ++ch)
        for (size_t i = 0; i < got[ch].size(); ++i)
            if (got[ch][i] != want[ch][i])
                return "output channel " + std::to_string(ch) + " at frame " + std::to_string(i) + " is " +
                       FormatNumber(got[ch][i]) + " " + gotName + ", " + FormatNumber(want[ch][i]) + " " + wantName;
    return "";
}

} // namespace

void CheckOfflineRepeatable(CheckReport& report, const std::function<std::unique_ptr<PluginInstance>()>& newInstance)
{
    auto plugin = newInstance();
    auto twin = plugin ? newInstance() : nullptr;
    const Channels voice = MakeTestVoice();
    Channels paused, straight;
    std::string error;
    if (twin && (!RenderAroundReset(*plugin, voice, true, paused, error) ||
                 !RenderAroundReset(*twin, voice, false, straight, error)))
        report.Fail(error);
    else if (twin)
        if (const std::string problem = FirstDifference(paused, straight, "after the pause", "without it"); !problem.empty())
            report.Fail(problem);
    report.End();
}

void CheckOfflineStart(CheckReport& report, const std::function<std::unique_ptr<PluginInstance>()>& newInstance)
{
    auto plugin = newInstance();
    auto fresh = plugin ? newInstance() : nullptr;
    const Channels voice = MakeTestVoice();
    const Channels idle(voice.size(), std::vector<double>(size_t(kTestVoiceSampleRateHz), 0.0));
    Channels after, first;
    std::string error;
    // As Ardour exports: the blocks turn offline while the plug-in runs, without a new activation.
    const bool rendered = fresh && StartOffline(*plugin, false, error) && Play(*plugin, idle, nullptr, error) &&
                          plugin->SetOfflineRendering(true) && Play(*plugin, voice, &after, error) &&
                          StartOffline(*fresh, true, error) && Play(*fresh, voice, &first, error);
    if (fresh && !rendered)
        report.Fail(error.empty() ? "the plug-in cannot be told how it renders" : error);
    else if (fresh)
        if (const std::string problem = FirstDifference(after, first, "after real time", "from a fresh start"); !problem.empty())
            report.Fail(problem);
    report.End();
}

} // namespace nuvel::host
