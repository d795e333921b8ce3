// Auto Level after silence, through every plug-in of the family that has an "Auto Level" switch, loaded from its
// built VST 3 bundle as a host loads it: the test voice played after silence of several lengths, and after the
// host's transport stopped and started again, sounds as the voice played from a fresh start, every 50 ms window
// of the output within 0.5 dB. In a session a plug-in nearly always runs on silence before the first phrase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/FamilyTable.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

using Channels = std::vector<std::vector<double>>;

constexpr double kRate = kTestVoiceSampleRateHz;
constexpr int kBlockFrames = 512;
constexpr int64_t kWindowFrames = 2400;  // 50 ms
constexpr double kToleranceDb = 0.5;
// Windows of the fresh render this far below its loudest window carry only tails and the voice's own gaps.
constexpr double kQuietBelowPeakDb = 50.0;

// What the instance hears before the voice: silence with the transport playing, then optionally silence with the
// transport stopped and more silence after it starts again.
struct Lead {
    const char* name;
    double playingSeconds;
    double stoppedSeconds = 0.0;
    double restartedSeconds = 0.0;
};

const Lead kLeads[] = {
    {"0.1 s of silence", 0.1},
    {"1 s of silence", 1.0},
    // The voice's start falls mid-way through the meter's 100 ms blocks.
    {"1.07 s of silence", 1.07},
    {"1.19 s of silence", 1.19},
    {"60 s of silence", 60.0},
    {"a transport stop", 1.0, 0.6, 0.25},
};

struct Opened {
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<PluginInstance> instance;
    uint32_t autoLevelId = 0;
};

std::filesystem::path BundleOf(const FamilyMember& member)
{
    return std::filesystem::path(NUVEL_PLUGIN_DIR) / (member.product + ".vst3");
}

// A fresh instance with Auto Level on and processing started; no instance when the plug-in has no "Auto Level".
Opened Open(const FamilyMember& member)
{
    Opened o;
    std::string error;
    o.module = OpenPluginModule(BundleOf(member), error);
    EXPECT_TRUE(o.module) << member.product << ": " << error;
    if (!o.module)
        return o;
    const int classIndex = o.module->FirstAudioClass();
    EXPECT_GE(classIndex, 0) << member.product;
    if (classIndex < 0)
        return o;
    auto instance = o.module->CreateInstance(size_t(classIndex), error);
    EXPECT_TRUE(instance) << member.product << ": " << error;
    if (!instance)
        return o;
    const auto& params = instance->Params();
    const auto it = std::find_if(params.begin(), params.end(), [](const ParamDescription& p) { return p.name == "Auto Level"; });
    if (it == params.end())
        return o;
    o.autoLevelId = it->id;
    instance->SetParam(o.autoLevelId, 1.0);
    EXPECT_TRUE(StartProcessing(*instance, kRate, kBlockFrames, error)) << member.product << ": " << error;
    o.instance = std::move(instance);
    return o;
}

// Feeds numFrames of the signal (silence when null) in blocks with the transport as given; appends the output's
// main bus to `out` when it is not null.
void Play(PluginInstance& plugin, AudioBuffers& buffers, const Channels* signal, int64_t numFrames, bool isPlaying,
          Channels* out)
{
    Transport transport;
    transport.isPlaying = isPlaying;
    plugin.SetTransport(transport);
    const int numIn = buffers.NumBuses(true) > 0 ? buffers.NumChannels(true, 0) : 0;
    const int numOut = buffers.NumBuses(false) > 0 ? buffers.NumChannels(false, 0) : 0;
    if (out)
        out->resize(size_t(numOut));
    for (int64_t start = 0; start < numFrames; start += kBlockFrames) {
        const int n = int(std::min<int64_t>(kBlockFrames, numFrames - start));
        buffers.ClearInputs(kBlockFrames);
        if (signal)
            for (int ch = 0; ch < numIn; ++ch) {
                const auto& source = (*signal)[size_t(std::min(ch, int(signal->size()) - 1))];
                buffers.SetInput(0, ch, source.data() + start, n);
            }
        buffers.ClearOutputs();
        ASSERT_TRUE(plugin.Process(buffers, n)) << "block at " << start;
        if (out)
            for (int ch = 0; ch < numOut; ++ch)
                for (int i = 0; i < n; ++i)
                    (*out)[size_t(ch)].push_back(buffers.Output(0, ch, i));
    }
}

int64_t Frames(double seconds) { return std::llround(seconds * kRate); }

// The voice and a second of what follows it (the release of compressors and the meters' tails), after the lead.
Channels Render(PluginInstance& plugin, const Lead* lead)
{
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), kBlockFrames);
    if (lead) {
        Play(plugin, buffers, nullptr, Frames(lead->playingSeconds), true, nullptr);
        if (lead->stoppedSeconds > 0.0) {
            Play(plugin, buffers, nullptr, Frames(lead->stoppedSeconds), false, nullptr);
            Play(plugin, buffers, nullptr, Frames(lead->restartedSeconds), true, nullptr);
        }
    }
    Channels voice = MakeTestVoice();
    for (auto& ch : voice)
        ch.resize(ch.size() + size_t(kRate), 0.0);
    Channels out;
    Play(plugin, buffers, &voice, int64_t(voice[0].size()), true, &out);
    return out;
}

// Level of each 50 ms window over all channels, dB.
std::vector<double> WindowLevelsDb(const Channels& out)
{
    std::vector<double> levels;
    const int64_t frames = out.empty() ? 0 : int64_t(out[0].size());
    for (int64_t w = 0; w + kWindowFrames <= frames; w += kWindowFrames) {
        double sum = 0.0;
        for (const auto& ch : out)
            for (int64_t i = w; i < w + kWindowFrames; ++i)
                sum += ch[size_t(i)] * ch[size_t(i)];
        levels.push_back(10.0 * std::log10(sum / double(kWindowFrames * int64_t(out.size())) + 1e-30));
    }
    return levels;
}

TEST(AutoLevel, PhraseAfterSilenceSoundsAsFromAFreshStart)
{
    std::vector<std::string> tried;
    for (const FamilyMember& member : FamilyMembers()) {
        if (!std::filesystem::exists(BundleOf(member)))
            continue;
        Opened fresh = Open(member);
        if (!fresh.instance)
            continue;
        tried.push_back(member.product);
        SCOPED_TRACE(member.product);
        const std::vector<double> reference = WindowLevelsDb(Render(*fresh.instance, nullptr));
        ASSERT_FALSE(reference.empty());
        const double loudest = *std::max_element(reference.begin(), reference.end());
        for (const Lead& lead : kLeads) {
            SCOPED_TRACE(lead.name);
            Opened after = Open(member);
            ASSERT_TRUE(after.instance);
            const std::vector<double> levels = WindowLevelsDb(Render(*after.instance, &lead));
            ASSERT_EQ(levels.size(), reference.size());
            double worstDb = 0.0;
            size_t worstWindow = 0;
            for (size_t w = 0; w < levels.size(); ++w) {
                if (reference[w] < loudest - kQuietBelowPeakDb)
                    continue;
                const double d = std::fabs(levels[w] - reference[w]);
                if (d > worstDb) {
                    worstDb = d;
                    worstWindow = w;
                }
            }
            std::printf("%-12s after %-18s worst window %5.2f dB (at %lld ms)\n", member.product.c_str(), lead.name,
                        worstDb, static_cast<long long>(50 * worstWindow));
            EXPECT_LE(worstDb, kToleranceDb) << "the window at " << 50 * worstWindow << " ms reads "
                                             << levels[worstWindow] << " dB, from a fresh start "
                                             << reference[worstWindow] << " dB";
        }
    }
    // The plug-ins whose first preset turns Auto Level on are among those tried, so the check cannot pass on none.
    for (const char* product : {"NuvelJossel", "NuvelParvel", "NuvelFarnic", "NuvelMirdas"})
        EXPECT_NE(std::find(tried.begin(), tried.end(), product), tried.end()) << product << " was not tried";
    std::string names;
    for (const std::string& t : tried)
        names += " " + t;
    std::printf("tried:%s\n", names.c_str());
}

} // namespace
} // namespace nuvel::host
