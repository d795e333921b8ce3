// HEMBRA through its built libraries, as a host drives them: `nuvel-host render` gives the test voice back aligned
// by the reported latency while every cut rests; Find, switched on by the host, places a cut on a ringing tone and
// the host is told of the cut's values; a project saved with Find on comes back with Find off, and the host hears
// of it.
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::unique_ptr<PluginInstance> Open(const char* library, std::unique_ptr<PluginModule>& module)
{
    std::string error;
    module = OpenPluginModule(library, error);
    EXPECT_TRUE(module) << error;
    if (!module || module->FirstAudioClass() < 0)
        return nullptr;
    auto plugin = module->CreateInstance(size_t(module->FirstAudioClass()), error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

uint32_t IdOf(PluginInstance& plugin, const std::string& name)
{
    for (const ParamDescription& p : plugin.Params())
        if (p.name == name)
            return p.id;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// The last value the host was told for id since the previous call; none when it was told nothing.
std::optional<double> ToldValue(PluginInstance& plugin, uint32_t id)
{
    std::optional<double> told;
    if (auto edits = plugin.TakeReportedEdits())
        for (const ReportedEdit& e : *edits)
            if (e.kind == ReportedEdit::Kind::kValue && e.id == id)
                told = e.normalized;
    return told;
}

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(HembraRender, RestingCutsGiveTheVoiceDelayedByTheReportedLatency)
{
    for (const char* track : {"Track=off", "Track=on"}) {
        SCOPED_TRACE(track);
        const auto out = test::RenderThroughHost(NUVEL_HEMBRA_BUNDLE, "test-voice", std::string("hembra-") + track,
                                                 {track});
        // A 32-bit file: rounding only.
        EXPECT_LT(test::WorstDifferenceFromVoice(out), 1e-6);
    }
}

// Find runs on the plug-in's idle tick against its monotonic clock: the audio plays at about real time until the
// first cut turns on (or 20 s pass), as in a host. The cut sits at the tone, and the host was told.
void ExpectFindMarksTheTone(const char* library)
{
    std::unique_ptr<PluginModule> module;
    auto plugin = Open(library, module);
    ASSERT_TRUE(plugin);
    const uint32_t find = IdOf(*plugin, "Find"), on = IdOf(*plugin, "S1 On"), freq = IdOf(*plugin, "S1 Freq");
    plugin->SetParam(find, 1.0);
    std::string error;
    ASSERT_TRUE(StartProcessing(*plugin, kRate, kBlock, error)) << error;
    (void)plugin->TakeReportedEdits();

    AudioBuffers buffers(plugin->InputBuses(), plugin->OutputBuses(), kBlock);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.003);
    std::vector<double> block(kBlock);
    std::optional<double> toldOn;
    int64_t frame = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (plugin->ParamNormalized(on) < 0.5 && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < kBlock; ++i, ++frame)
            block[size_t(i)] = noise(rng) + 0.3 * std::sin(2.0 * std::numbers::pi * 3000.0 * double(frame) / kRate);
        buffers.ClearInputs(kBlock);
        for (const int ch : {0, 1})
            buffers.SetInput(0, ch, block.data(), kBlock);
        ASSERT_TRUE(plugin->Process(buffers, kBlock));
        if (const auto told = ToldValue(*plugin, on))
            toldOn = told;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(plugin->ParamNormalized(on), 0.5) << "no cut was placed";
    // A CLAP plug-in hands its edits to the host with the next process call.
    ASSERT_TRUE(plugin->Process(buffers, kBlock));
    if (const auto told = ToldValue(*plugin, on))
        toldOn = told;
    EXPECT_NEAR(std::log2(plugin->NormalizedToPlain(freq, plugin->ParamNormalized(freq)) / 3000.0), 0.0, 1.0 / 24.0);
    ASSERT_TRUE(toldOn.has_value()) << "the host was not told the cut went on";
    EXPECT_EQ(*toldOn, 1.0);
    plugin->Deactivate();
}

TEST(HembraRender, FindMarksARingingToneThroughTheVst3Library) { ExpectFindMarksTheTone(NUVEL_HEMBRA_BUNDLE); }

#ifdef NUVEL_HEMBRA_CLAP
TEST(HembraRender, FindMarksARingingToneThroughTheClapLibrary) { ExpectFindMarksTheTone(NUVEL_HEMBRA_CLAP); }
#endif

// A project saved while Find was on loads with Find off, and the next idle tick tells the host so.
TEST(HembraRender, ARestoredProjectComesBackWithFindOff)
{
    std::unique_ptr<PluginModule> module;
    auto saved = Open(NUVEL_HEMBRA_BUNDLE, module);
    ASSERT_TRUE(saved);
    const uint32_t find = IdOf(*saved, "Find");
    saved->SetParam(find, 1.0);
    saved->Idle();
    ASSERT_EQ(saved->ParamNormalized(find), 1.0);
    std::string project;
    ASSERT_TRUE(saved->SaveState(project));

    std::string error;
    auto reopened = module->CreateInstance(size_t(module->FirstAudioClass()), error);
    ASSERT_TRUE(reopened) << error;
    (void)reopened->TakeReportedEdits();
    ASSERT_TRUE(reopened->LoadState(project));
    reopened->Idle();
    EXPECT_EQ(reopened->ParamNormalized(find), 0.0);
    const auto edits = reopened->TakeReportedEdits();
    ASSERT_TRUE(edits.has_value()) << "the VST 3 loader records the plug-in's edits";
    bool isTold = false;
    for (const ReportedEdit& e : *edits)
        isTold = isTold || (e.kind == ReportedEdit::Kind::kValue && e.id == find && e.normalized == 0.0);
    EXPECT_TRUE(isTold) << "the host still believes Find is on";
}

} // namespace
} // namespace nuvel::host
