// Told that it renders offline, a plug-in's output follows the host's calls alone, not how long the machine took
// between them: a bounce on a loaded machine is the bounce on an idle one. Two instances render the test voice
// in blocks of 512 at 48 kHz with a host reset after the first second (a quick one, which a VST 3 plug-in may
// defer to the next pause in its audio); one of them waits 300 ms of real time after the reset, as a machine
// under load may. Their outputs must be the same bits.
#include "tools/nuvel-host/SweepOffline.h"

#include <algorithm>
#include <chrono>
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

bool RenderAroundReset(PluginInstance& plugin, const Channels& voice, bool pauses, Channels& output, std::string& error)
{
    if (!plugin.SetOfflineRendering(true)) {
        error = "the plug-in cannot be told that it renders offline";
        return false;
    }
    if (!StartProcessing(plugin, kTestVoiceSampleRateHz, kBlockFrames, error)) return false;
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), kBlockFrames);
    const int numIn = buffers.NumBuses(true) > 0 ? buffers.NumChannels(true, 0) : 0;
    const int numOut = buffers.NumBuses(false) > 0 ? buffers.NumChannels(false, 0) : 0;
    const auto total = static_cast<int64_t>(voice[0].size());
    output.assign(static_cast<size_t>(numOut), std::vector<double>(static_cast<size_t>(total), 0.0));
    for (int64_t start = 0; start < total; start += kBlockFrames) {
        if (start == kResetAtFrame) {
            plugin.Deactivate();
            if (!plugin.Activate(kTestVoiceSampleRateHz, kBlockFrames, false, error)) return false;
            if (pauses) std::this_thread::sleep_for(kPause);
        }
        const int n = static_cast<int>(std::min<int64_t>(kBlockFrames, total - start));
        buffers.ClearInputs(kBlockFrames);
        for (int ch = 0; ch < numIn; ++ch)
            buffers.SetInput(0, ch, voice[std::min<size_t>(static_cast<size_t>(ch), voice.size() - 1)].data() + start, n);
        buffers.ClearOutputs();
        if (!plugin.Process(buffers, n)) {
            error = "process returned an error at frame " + std::to_string(start);
            return false;
        }
        for (int ch = 0; ch < numOut; ++ch)
            for (int i = 0; i < n; ++i)
                output[static_cast<size_t>(ch)][static_cast<size_t>(start + i)] = buffers.Output(0, ch, i);
    }
    plugin.Deactivate();
    return true;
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
    for (size_t ch = 0; ch < paused.size() && !report.HasFailed(); ++ch)
        for (size_t i = 0; i < paused[ch].size(); ++i)
            if (paused[ch][i] != straight[ch][i]) {
                report.Fail("output channel " + std::to_string(ch) + " at frame " + std::to_string(i) + " is " +
                            FormatNumber(paused[ch][i]) + " after the pause, " + FormatNumber(straight[ch][i]) +
                            " without it");
                break;
            }
    report.End();
}

} // namespace nuvel::host
