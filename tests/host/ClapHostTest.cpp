// The test host's CLAP loader on the fixture's .clap (and VASKO's, when it is built): what it refuses to load, how
// host values and page edits travel between host and plug-in, the state's bytes, and the restart a latency change
// asks for.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tools/nuvel-host/AudioBuffers.h"
#include "tools/nuvel-host/CommandLine.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/PageBridge.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/Vst3Plugin.h"

namespace nuvel::host {
namespace {

namespace fs = std::filesystem;

constexpr int kBlockFrames = 64;

fs::path TempPath(const std::string& name)
{
    return platform::TempFolder() / ("nuvel-host-clap-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
}

struct Loaded {
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<PluginInstance> plugin;
    std::string error;
};

Loaded Load(const std::string& path)
{
    Loaded loaded;
    loaded.module = OpenPluginModule(platform::PathFromUtf8(path), loaded.error);
    if (loaded.module && loaded.module->FirstAudioClass() >= 0)
        loaded.plugin = loaded.module->CreateInstance(static_cast<size_t>(loaded.module->FirstAudioClass()), loaded.error);
    return loaded;
}

uint32_t IdOf(const PluginInstance& plugin, const std::string& name)
{
    for (const auto& p : plugin.Params())
        if (p.name == name) return p.id;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

bool ProcessBlock(PluginInstance& plugin)
{
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), kBlockFrames);
    buffers.ClearInputs(kBlockFrames);
    return plugin.Process(buffers, kBlockFrames);
}

TEST(ClapLoader, RefusesWhatIsNoClapLibrary)
{
    // A real library without the entry: the fixture's VST 3 binary under a .clap name.
    const fs::path noEntry = TempPath("NoEntry.clap");
    const fs::path text = TempPath("Text.clap");
    const fs::path folder = TempPath("Folder.clap");
    std::error_code ec;
    fs::copy_file(Vst3BinaryPath(NUVEL_FIXTURE_BUNDLE), noEntry, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(platform::WriteFileAtomically(text, "not a library"));
    ASSERT_TRUE(fs::create_directories(folder, ec) || fs::is_directory(folder));

    struct Case {
        const char* what;
        fs::path path;
        const char* reason; // part of the error
    };
    const Case cases[] = {
        {"a library without clap_entry", noEntry, "does not export clap_entry"},
        {"a file that is no library", text, ""},
        {"a folder", folder, "not a file"},
        {"a missing file", TempPath("None.clap"), "no such file"},
        {"neither .clap nor .vst3", text.parent_path() / "Plugin.dll", "expected a .vst3 bundle or a .clap file"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(OpenPluginModule(c.path, error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // The commands end with the status of a plug-in that cannot be loaded.
    CommandLine cmd;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"info", platform::PathToUtf8(noEntry)}, {}, cmd, error));
    EXPECT_EQ(RunInfo(cmd), 2);
    fs::remove(noEntry);
    fs::remove(text);
    fs::remove(folder);
}

TEST(ClapHost, HostValuesArrivePlainAndSteppedOnes)
{
    Loaded loaded = Load(NUVEL_FIXTURE_CLAP);
    ASSERT_TRUE(loaded.plugin) << loaded.error;
    PluginInstance& plugin = *loaded.plugin;
    const uint32_t gain = IdOf(plugin, "Gain");   // -24 .. 24 dB
    const uint32_t mode = IdOf(plugin, "Mode");   // Clean, Warm, Bright
    const uint32_t steps = IdOf(plugin, "Steps"); // 1 .. 8

    // Inactive, a value reaches the plug-in at once; stepped ones land on a whole step.
    plugin.SetParam(mode, 0.3);
    EXPECT_DOUBLE_EQ(plugin.ParamNormalized(mode), 0.5);
    plugin.SetParam(steps, 0.5); // 4.5 rounds to 5
    EXPECT_DOUBLE_EQ(plugin.ParamNormalized(steps), 4.0 / 7.0);
    EXPECT_EQ(plugin.ParamText(gain, 0.75), "12.0 dB");
    EXPECT_EQ(plugin.ParamText(mode, 1.0), "Bright");
    EXPECT_EQ(plugin.ParamFromText(mode, "Warm"), 0.5);
    EXPECT_DOUBLE_EQ(plugin.NormalizedToPlain(gain, 0.25), -12.0);

    // Active, it travels with the next block.
    std::string error;
    ASSERT_TRUE(plugin.Activate(48000.0, kBlockFrames, false, error)) << error;
    plugin.SetParam(gain, 0.25);
    EXPECT_DOUBLE_EQ(plugin.ParamNormalized(gain), 0.5);
    ASSERT_TRUE(ProcessBlock(plugin));
    EXPECT_DOUBLE_EQ(plugin.ParamNormalized(gain), 0.25);
    // So does one given with a zero-frame block.
    plugin.SetParam(gain, 0.625);
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), kBlockFrames);
    ASSERT_TRUE(plugin.Process(buffers, 0));
    EXPECT_DOUBLE_EQ(plugin.ParamNormalized(gain), 0.625);
}

TEST(ClapHost, APageEditReachesTheHostAsAGestureAndComesBackWhenTheHostPlaysIt)
{
    Loaded loaded = Load(NUVEL_FIXTURE_CLAP);
    ASSERT_TRUE(loaded.plugin) << loaded.error;
    PluginInstance& plugin = *loaded.plugin;
    std::string error;
    ASSERT_TRUE(plugin.Activate(48000.0, kBlockFrames, false, error)) << error;
    std::vector<std::string> scripts;
    auto page = plugin.OpenPage([&scripts](std::string_view script) { scripts.emplace_back(script); }, error);
    ASSERT_TRUE(page) << error;
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.front().rfind("SAMFD(-1, ", 0), 0u);
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "SPVFD(0, 0.500000)"), 1); // the page's start
    plugin.TakeReportedEdits();
    scripts.clear();

    for (const char* message : {R"({"msg":"BPCFUI","paramIdx":0})", R"({"msg":"SPVFUI","paramIdx":0,"value":0.25})",
                                R"({"msg":"EPCFUI","paramIdx":0})"})
        EXPECT_TRUE(page->Deliver(message)) << message;
    page->Tick(); // the flush the plug-in asked for
    const auto edits = plugin.TakeReportedEdits();
    ASSERT_TRUE(edits);
    ASSERT_EQ(edits->size(), 3u);
    EXPECT_EQ((*edits)[0].kind, ReportedEdit::Kind::kGestureBegin);
    EXPECT_EQ((*edits)[1].kind, ReportedEdit::Kind::kValue);
    EXPECT_EQ((*edits)[2].kind, ReportedEdit::Kind::kGestureEnd);
    for (const ReportedEdit& e : *edits) EXPECT_EQ(e.id, 0u);
    EXPECT_DOUBLE_EQ((*edits)[1].normalized, 0.25);
    EXPECT_DOUBLE_EQ(plugin.ParamNormalized(0), 0.25);
    // A CLAP host does not echo the plug-in's own edit: the page shows it already.
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "SPVFD(0, 0.250000)"), 0);

    // The host plays the recorded value back (as automation): it reaches the page once.
    plugin.SetParam((*edits)[1].id, (*edits)[1].normalized);
    ASSERT_TRUE(ProcessBlock(plugin));
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "SPVFD(0, 0.250000)"), 1);
    EXPECT_TRUE(plugin.TakeReportedEdits()->empty()); // and is not reported back as an edit
}

TEST(ClapHost, StateIsTheVst3StateWithoutTheBypassWord)
{
    Loaded clap = Load(NUVEL_FIXTURE_CLAP);
    Loaded vst3 = Load(NUVEL_FIXTURE_BUNDLE);
    ASSERT_TRUE(clap.plugin) << clap.error;
    ASSERT_TRUE(vst3.plugin) << vst3.error;
    std::string clapState, vst3State;
    ASSERT_TRUE(clap.plugin->SaveState(clapState));
    ASSERT_TRUE(vst3.plugin->SaveState(vst3State));
    ASSERT_EQ(clapState.size() + 4, vst3State.size());
    EXPECT_EQ(clapState, vst3State.substr(0, clapState.size()));
    EXPECT_EQ(vst3State.substr(clapState.size()), std::string(4, '\0')); // bypass off
}

TEST(ClapHost, PageCommandLoadsAStateIntoTheClapPlugin)
{
    Loaded loaded = Load(NUVEL_FIXTURE_CLAP);
    ASSERT_TRUE(loaded.plugin) << loaded.error;
    loaded.plugin->SetParam(0, 0.8);
    std::string state;
    ASSERT_TRUE(loaded.plugin->SaveState(state));
    const fs::path stateFile = TempPath("state.bin");
    ASSERT_TRUE(platform::WriteFileAtomically(stateFile, state));

    CommandLine cmd;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"page", NUVEL_FIXTURE_CLAP, "--state", platform::PathToUtf8(stateFile), "--tick", "0"},
                                 {"state", "tick", "command"}, cmd, error));
    std::ostringstream out;
    EXPECT_EQ(RunPage(cmd, out), 0);
    fs::remove(stateFile);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u) << out.str();
    EXPECT_EQ(lines[0], "# open");
    EXPECT_EQ(lines[1].rfind("SAMFD(-1, ", 0), 0u);
    EXPECT_EQ(lines[2], "SPVFD(0, 0.800000)");
    EXPECT_EQ(lines.back(), "# close");
}

#if defined(NUVEL_VASKO_CLAP)
// Linear phase at Medium quality and 48 kHz: a 8192-tap kernel, latency 8192 / 2 + 8192 / 32 = 4352 samples;
// High quality doubles the kernel: 8704.
TEST(ClapHost, ALatencyChangeWhileActiveAsksForARestart)
{
    Loaded loaded = Load(NUVEL_VASKO_CLAP);
    ASSERT_TRUE(loaded.plugin) << loaded.error;
    PluginInstance& plugin = *loaded.plugin;
    const uint32_t phase = IdOf(plugin, "Phase");
    const uint32_t quality = IdOf(plugin, "Quality");
    std::string error;
    ASSERT_TRUE(plugin.Activate(48000.0, 512, false, error)) << error;
    EXPECT_EQ(plugin.LatencySamples(), 0u);
    EXPECT_FALSE(plugin.TakeLatencyChanged());

    plugin.SetParam(phase, 1.0);
    AudioBuffers buffers(plugin.InputBuses(), plugin.OutputBuses(), 512);
    ASSERT_TRUE(plugin.Process(buffers, 0)); // delivers the value, then idles
    EXPECT_TRUE(plugin.TakeLatencyChanged());
    EXPECT_FALSE(plugin.TakeLatencyChanged());
    ASSERT_TRUE(plugin.Activate(48000.0, 512, false, error)) << error;
    EXPECT_EQ(plugin.LatencySamples(), 4352u);

    // Inactive, the new latency is only stored; the next activation reports it.
    plugin.Deactivate();
    plugin.SetParam(quality, 1.0);
    plugin.Idle();
    EXPECT_FALSE(plugin.TakeLatencyChanged());
    ASSERT_TRUE(plugin.Activate(48000.0, 512, false, error)) << error;
    EXPECT_EQ(plugin.LatencySamples(), 8704u);
}
#endif

} // namespace
} // namespace nuvel::host
