// A host that writes a parameter's unchanged value before every block (as some hosts do while automation reads
// back a flat line) makes every plug-in read its settings and hand them to its engine each block; a host that
// writes nothing lets the frame keep the settings the engine already holds. Both must sound the same to the bit,
// through every plug-in of the family on its built VST 3 bundle, at every factory preset (the defaults
// where it lists none): an engine whose settings call restarted a glide, a smoother or a phase would
// sound different when it is called every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/CommandPage.h"
#include "tools/nuvel-host/FamilyTable.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

using Channels = std::vector<std::vector<double>>;

constexpr double kRate = kTestVoiceSampleRateHz;
constexpr int kBlockFrames = 64;
// The voice's first half and its onset's ring: glides and smoothers that a repeated call would restart are well
// under way by then.
constexpr double kRenderSeconds = 1.5;

std::filesystem::path BundleOf(const FamilyMember& member)
{
    return std::filesystem::path(NUVEL_PLUGIN_DIR) / (member.product + ".vst3");
}

// The parameter the host re-sends: the first automatable, stepped one that is not the bypass (a stepped value
// reads back from its normalised form exactly, so the write changes nothing but the write count).
std::optional<uint32_t> ResentParam(PluginInstance& plugin)
{
    for (const ParamDescription& p : plugin.Params())
        if (p.canAutomate && !p.isReadOnly && !p.isBypass && p.stepCount > 0)
            return p.id;
    return std::nullopt;
}

// How many factory presets the plug-in lists (0 when it has no page).
int FactoryPresetCount(PluginInstance& plugin)
{
    std::string error;
    CommandPage page(plugin, error);
    if (!page.IsOpen())
        return 0;
    const auto reply = page.Send({{"cmd", "refresh"}}, error);
    return reply ? int(reply->value("factory", nlohmann::json::array()).size()) : 0;
}

// A fresh instance at factory preset `preset` (none: -1), rendering offline so that the output depends on
// nothing but the calls; the test voice's first kRenderSeconds in blocks of kBlockFrames, the parameter
// re-sent before every block when `resends`.
Channels Render(PluginModule& module, int preset, bool resends)
{
    std::string error;
    auto plugin = module.CreateInstance(size_t(module.FirstAudioClass()), error);
    EXPECT_TRUE(plugin) << error;
    if (!plugin)
        return {};
    if (preset >= 0) {
        CommandPage page(*plugin, error);
        EXPECT_TRUE(page.IsOpen()) << error;
        const auto reply = page.Send({{"cmd", "load"}, {"kind", "factory"}, {"index", preset}}, error);
        EXPECT_TRUE(reply && (*reply)["result"].value("ok", false)) << error;
    }
    const std::optional<uint32_t> resent = ResentParam(*plugin);
    EXPECT_TRUE(resent) << "no stepped automatable parameter";
    if (!resent)
        return {};
    const double value = plugin->ParamNormalized(*resent);
    // Written once in both renders, so that they differ only in the repeats.
    plugin->SetParam(*resent, value);
    EXPECT_TRUE(plugin->SetOfflineRendering(true));
    EXPECT_TRUE(StartProcessing(*plugin, kRate, kBlockFrames, error)) << error;

    AudioBuffers buffers(plugin->InputBuses(), plugin->OutputBuses(), kBlockFrames);
    const int numIn = buffers.NumBuses(true) > 0 ? buffers.NumChannels(true, 0) : 0;
    const int numOut = buffers.NumBuses(false) > 0 ? buffers.NumChannels(false, 0) : 0;
    const Channels voice = MakeTestVoice();
    const int64_t frames = std::min<int64_t>(int64_t(kRenderSeconds * kRate), int64_t(voice[0].size()));
    Channels out(static_cast<size_t>(numOut));
    for (int64_t start = 0; start < frames; start += kBlockFrames) {
        const int n = int(std::min<int64_t>(kBlockFrames, frames - start));
        if (resends && start > 0)
            plugin->SetParam(*resent, value);
        buffers.ClearInputs(kBlockFrames);
        for (int ch = 0; ch < numIn; ++ch)
            buffers.SetInput(0, ch, voice[size_t(std::min(ch, int(voice.size()) - 1))].data() + start, n);
        buffers.ClearOutputs();
        EXPECT_TRUE(plugin->Process(buffers, n)) << "block at " << start;
        for (int ch = 0; ch < numOut; ++ch)
            for (int i = 0; i < n; ++i)
                out[size_t(ch)].push_back(buffers.Output(0, ch, i));
    }
    return out;
}

TEST(ResentValues, EveryBlockSoundsAsOnce)
{
    int tried = 0;
    for (const FamilyMember& member : FamilyMembers()) {
        if (!std::filesystem::exists(BundleOf(member)))
            continue;
        SCOPED_TRACE(member.product);
        std::string error;
        const auto module = OpenPluginModule(BundleOf(member), error);
        ASSERT_TRUE(module) << error;
        ASSERT_GE(module->FirstAudioClass(), 0);
        int numPresets = 0;
        {
            auto probe = module->CreateInstance(size_t(module->FirstAudioClass()), error);
            ASSERT_TRUE(probe) << error;
            numPresets = FactoryPresetCount(*probe);
        }
        // Every factory preset: a settings call may restart something only in some modes.
        for (int preset = numPresets > 0 ? 0 : -1; preset < numPresets; ++preset) {
            SCOPED_TRACE("factory preset " + std::to_string(preset));
            const Channels once = Render(*module, preset, false);
            const Channels everyBlock = Render(*module, preset, true);
            ASSERT_FALSE(once.empty());
            ASSERT_EQ(once.size(), everyBlock.size());
            for (size_t ch = 0; ch < once.size(); ++ch) {
                const auto& a = once[ch];
                const auto& b = everyBlock[ch];
                ASSERT_EQ(a.size(), b.size());
                const auto diff = std::mismatch(a.begin(), a.end(), b.begin());
                EXPECT_EQ(diff.first, a.end()) << "channel " << ch << " differs first at frame "
                                               << (diff.first - a.begin()) << ": " << *diff.first << " against "
                                               << *diff.second;
            }
        }
        ++tried;
    }
    std::printf("plug-ins tried: %d\n", tried);
    // A run that found no bundle must not pass.
    EXPECT_GT(tried, 0);
}

} // namespace
} // namespace nuvel::host
