// The engine plug-ins' settings snapshot (frame/EnginePlugin.h): kept while nothing it is built from moved, read
// again after a parameter write, a change of the host's tempo or a reset, and handed to the engine once when read,
// and again with a reset or a transport start.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "frame/EnginePlugin.h"

namespace nuvel::test {
namespace {

struct ProbeSettings {
    double gainDb = 0.0;
    double tempoBpm = 0.0;
};

struct ProbeEngine {
    ProbeSettings adopted;
    int numAdopted = 0;

    void SetParams(const ProbeSettings& settings)
    {
        adopted = settings;
        ++numAdopted;
    }
    void SoftReset() {}
    void Reset() {}
    void Prepare(double) {}
    void Process(const double* const* inputs, double* const* outputs, int numChannels, int numFrames)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy(inputs[ch], inputs[ch] + numFrames, outputs[ch]);
    }
};

PluginConfig ProbeConfig()
{
    PluginConfig config;
    config.numParams = 1;
    config.numPresets = 1;
    config.channelIO = "2-2";
    config.pluginName = "PROBE - NUVEL";
    config.productName = "PROBE";
    config.makerName = "NUVEL";
    config.pluginCode = FourCC("NvPr");
    config.makerCode = FourCC("Nvel");
    return config;
}

class ProbePlugin final : public TempoEnginePlugin<ProbeEngine, ProbeSettings> {
public:
    ProbePlugin() : TempoEnginePlugin(nullptr, 0, ProbeConfig())
    {
        GetParam(0)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1);
        StartEngine();
        InitFactoryPresets({{"Init", {}, {}, {}}});
    }
    void ResetEngine() override { PrepareEngine(); }

    const ProbeEngine& Engine() const { return mEngine; }
    int numReads = 0;

protected:
    ProbeSettings ReadSettingsAt(double tempoBpm) override
    {
        ++numReads;
        return {GetParam(0)->Value(), tempoBpm};
    }
};

// One block of 64 frames on a thread of its own, as a host's audio thread runs it.
void RunBlock(ProbePlugin& plugin)
{
    std::vector<double> in(64, 0.25), left(64), right(64);
    double* inputs[] = {in.data(), in.data()};
    double* outputs[] = {left.data(), right.data()};
    std::thread audio([&] { plugin.ProcessBuffers(inputs, 2, outputs, 2, 64); });
    audio.join();
}

TEST(EngineSnapshot, ReadAgainOnlyWhenItsSourcesMoveAndAdoptedOnceOrOnARestart)
{
    struct Row {
        const char* move;
        std::function<void(ProbePlugin&)> run;
        double gainDb, tempoBpm;
        bool isRead;
        bool isAdopted;
    };
    auto timeAt = [](double tempoBpm, bool isRunning) {
        ITimeInfo time;
        time.tempo = tempoBpm;
        time.transportIsRunning = isRunning;
        return time;
    };
    const Row rows[] = {
        {"nothing", [](ProbePlugin&) {}, 0.0, 120.0, false, false},
        {"a parameter written", [](ProbePlugin& p) { p.GetParam(0)->Set(6.0); }, 6.0, 120.0, true, true},
        {"nothing again", [](ProbePlugin&) {}, 6.0, 120.0, false, false},
        {"the host's tempo", [&](ProbePlugin& p) { p.SetTimeInfo(timeAt(90.0, false)); }, 6.0, 90.0, true, true},
        {"the transport started", [&](ProbePlugin& p) { p.SetTimeInfo(timeAt(90.0, true)); }, 6.0, 90.0, false,
         true},
        {"still playing", [](ProbePlugin&) {}, 6.0, 90.0, false, false},
        // A reset to another rate (one that changes nothing may be skipped) hands the engine settings of its own,
        // which may depend on the rate: the block after it reads and hands them again.
        {"a reset", [](ProbePlugin& p) { ASSERT_TRUE(p.PrepareProcessing(96000.0, 64)); }, 6.0, 90.0, true, true},
        {"nothing after the reset", [](ProbePlugin&) {}, 6.0, 90.0, false, false},
    };
    ProbePlugin plugin;
    ASSERT_TRUE(plugin.PrepareProcessing(48000.0, 64));
    RunBlock(plugin);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.move);
        row.run(plugin);
        const int readsBefore = plugin.numReads;
        const int adoptedBefore = plugin.Engine().numAdopted;
        RunBlock(plugin);
        EXPECT_EQ(plugin.Engine().adopted.gainDb, row.gainDb);
        EXPECT_EQ(plugin.Engine().adopted.tempoBpm, row.tempoBpm);
        EXPECT_EQ(plugin.numReads > readsBefore, row.isRead);
        EXPECT_EQ(plugin.Engine().numAdopted, adoptedBefore + (row.isAdopted ? 1 : 0));
    }
}

} // namespace
} // namespace nuvel::test
