// The bridge's live audio on the fixture: blocks at the pace of real time, no burst after falling behind, the
// source looped past its end, and sources that cannot be played refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/nuvel-host/BridgeAudio.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

class CountingWatch final : public ProcessWatch {
public:
    void Enter() noexcept override { ++numCalls; }
    void Leave() noexcept override {}
    int numCalls = 0;
};

struct Fixture {
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<PluginInstance> plugin;
};

// The fixture with the test voice started through it.
Fixture Start(BridgeAudio& audio)
{
    Fixture f;
    std::string error;
    f.module = OpenPluginModule(NUVEL_FIXTURE_BUNDLE, error);
    EXPECT_NE(f.module, nullptr) << error;
    if (f.module) f.plugin = f.module->CreateInstance(static_cast<size_t>(f.module->FirstAudioClass()), error);
    EXPECT_NE(f.plugin, nullptr) << error;
    EXPECT_TRUE(audio.Open(kTestVoiceSource, error)) << error;
    if (f.plugin && !audio.Start(*f.plugin, error)) {
        ADD_FAILURE() << error;
        f.plugin.reset();
    }
    return f;
}

TEST(BridgeAudio, PlaysTheBlocksThatAreDueAndSkipsABacklog)
{
    BridgeAudio audio;
    Fixture f = Start(audio);
    ASSERT_TRUE(f.plugin);
    ASSERT_TRUE(f.plugin->IsActive());
    std::string error;
    CountingWatch watch; // from the first block of audio on
    f.plugin->SetProcessWatch(&watch);
    const auto period = std::chrono::duration_cast<BridgeAudio::Clock::duration>(
        std::chrono::duration<double>(BridgeAudio::kBlockFrames / kTestVoiceSampleRateHz));

    const auto first = audio.NextBlockDue();
    ASSERT_TRUE(audio.Pump(first - period, error)) << error;
    EXPECT_EQ(watch.numCalls, 0) << "nothing is due before the first block";
    ASSERT_TRUE(audio.Pump(first + 2 * period, error)) << error;
    EXPECT_EQ(watch.numCalls, 3);
    EXPECT_EQ(audio.NextBlockDue(), first + 3 * period);

    // Far behind: one block now, then the pace again from here.
    const auto late = audio.NextBlockDue() + 100 * period;
    ASSERT_TRUE(audio.Pump(late, error)) << error;
    EXPECT_EQ(watch.numCalls, 4);
    EXPECT_EQ(audio.NextBlockDue(), late + period);
}

TEST(BridgeAudio, LoopsTheSourcePastItsEnd)
{
    BridgeAudio audio;
    Fixture f = Start(audio);
    ASSERT_TRUE(f.plugin);
    std::string error;
    const int blocksOfTwoLoops = static_cast<int>(2 * kTestVoiceSeconds * kTestVoiceSampleRateHz / BridgeAudio::kBlockFrames) + 1;
    for (int i = 0; i < blocksOfTwoLoops; ++i) ASSERT_TRUE(audio.Pump(audio.NextBlockDue(), error)) << i << ": " << error;
}

TEST(BridgeAudio, RefusesSourcesItCannotPlay)
{
    BridgeAudio audio;
    std::string error;
    EXPECT_FALSE(audio.Open("no-such-file.wav", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace nuvel::host
