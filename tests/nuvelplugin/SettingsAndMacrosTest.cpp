// The shared low-latency setting as the idle hook applies it to "Track", and the macro engine's hand-off: which
// thread writes the anchor, re-anchoring after a restore, the home handler and the engine's own target writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "tests/nuvelplugin/TestSupport.h"

namespace nuvel::test {
namespace {

void SetEnvVar(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// The tests never read the user's own settings file: until a test names one, the path is a missing file.
const bool kIsSettingsFileIsolated = [] {
    SetEnvVar("NUVEL_SETTINGS_FILE",
              platform::PathToUtf8(platform::TempFolder() / "nuvel-frame-no-settings" / "settings.json"));
    return true;
}();

// Every instance of this program reads and writes a settings file of its own.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override
    {
        folder = platform::TempFolder() / ("nuvel-frame-settings-" + std::to_string(platform::CurrentProcessId()));
        std::filesystem::create_directories(folder);
        path = folder / "settings.json";
        std::filesystem::remove(path);
        SetEnvVar("NUVEL_SETTINGS_FILE", platform::PathToUtf8(path));
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void Write(const std::string& text)
    {
        if (text.empty()) {
            std::filesystem::remove(path);
            return;
        }
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path folder;
    std::filesystem::path path;
};

constexpr const char* kOn = R"({"source":"NUVEL","low_latency_all":true})";
constexpr const char* kOff = R"({"source":"NUVEL","low_latency_all":false,"updated":1700000000})";

TEST_F(SettingsFile, LowLatencyForAllDrivesTrack)
{
    struct Step {
        const char* what;
        const char* file;    // nullptr: unchanged; "": removed
        int userTrack;       // -1: untouched; else the user sets Track
        int64_t afterMs;     // clock advance before the tick
        double track;        // Track after the tick
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"on: switched on at every read, once a second",
         {{"first tick reads the file", kOn, -1, 0, 1.0},
          {"a user turns Track off", nullptr, 0, 500, 0.0},
          {"the next read switches it on again", nullptr, -1, 500, 1.0},
          {"off: switched off once", kOff, -1, 1000, 0.0},
          {"then never touched", nullptr, 1, 1000, 1.0},
          {"still untouched", nullptr, -1, 1000, 1.0}}},
        {"off from the start: never touched",
         {{"first tick", kOff, 1, 0, 1.0}, {"next read", nullptr, 0, 1000, 0.0}}},
        {"invalid files count as off",
         {{"no file", "", 1, 0, 1.0},
          {"another source", R"({"source":"nuvel","low_latency_all":true})", -1, 1000, 1.0},
          {"not a boolean", R"({"source":"NUVEL","low_latency_all":1})", -1, 1000, 1.0},
          {"not JSON", "low_latency_all: true", -1, 1000, 1.0},
          {"valid at last", kOn, 0, 1000, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHandler host;
        auto plugin = MakePlugin();
        host.AttachTo(*plugin);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            if (step.file != nullptr)
                Write(step.file);
            if (step.userTrack >= 0)
                plugin->GetParam(kTrack)->Set(step.userTrack);
            AdvanceClockMs(step.afterMs);
            plugin->OnIdle();
            EXPECT_EQ(plugin->GetParam(kTrack)->Value(), step.track);
        }
        AdvanceClockMs(5000);
    }
}

TEST_F(SettingsFile, TrackIsSwitchedAsAHostGestureAndSentToThePage)
{
    RecordingHandler host;
    auto plugin = MakePlugin();
    host.AttachTo(*plugin);
    auto view = std::make_shared<RecordingWebView>();
    plugin->AttachWebView(view);
    plugin->TakePresetStatePending();
    plugin->ApplyLowLatencyAll(true);
    EXPECT_EQ(host.edits, (std::vector<std::string>{"begin 2", "perform 2 1.000", "end 2"}));
    EXPECT_NE(std::find(view->scripts.begin(), view->scripts.end(), "SPVFD(2, 1.000000)"), view->scripts.end());
    EXPECT_TRUE(plugin->LowLatencyAll());
    EXPECT_TRUE(plugin->TakePresetStatePending()) << "the page is owed the new value";

    // Applied again while on: Track is switched on again, the page is owed nothing new.
    plugin->GetParam(kTrack)->Set(0.0);
    plugin->ApplyLowLatencyAll(true);
    EXPECT_EQ(plugin->GetParam(kTrack)->Value(), 1.0);
    EXPECT_FALSE(plugin->TakePresetStatePending());
    plugin->ApplyLowLatencyAll(false);
    EXPECT_EQ(plugin->GetParam(kTrack)->Value(), 0.0);
    EXPECT_TRUE(plugin->TakePresetStatePending());

    // A plug-in without "Track" is never touched.
    TestPluginSetup setup;
    setup.params[kTrack].name = "Tracking";
    auto other = MakePlugin(setup);
    EXPECT_EQ(other->TrackIndex(), -1);
    other->ApplyLowLatencyAll(true);
    EXPECT_EQ(other->GetParam(kTrack)->Value(), 0.0);
}

// The snapshot's bulk read gives what the reads one by one give, an index past the last parameter or before the
// first 0 as well.
TEST(ParamAccessValues, BulkReadEqualsOneByOne)
{
    auto plugin = MakePlugin();
    MacroHost& access = plugin->MacroAccess();
    const int n = access.NumParams();
    for (int i = 0; i < n; ++i)
        plugin->GetParam(i)->SetNormalized(0.1 + 0.8 * i / n);
    std::vector<double> all(size_t(n) + 1, -1.0);
    access.GetValues(0, n + 1, all.data());
    for (int i = 0; i <= n; ++i)
        EXPECT_EQ(all[size_t(i)], access.GetValue(i)) << "parameter " << i;
    // What the reads give is what the parameters themselves hold, after every way of writing them.
    plugin->GetParam(n - 1)->SetToDefault();
    plugin->GetParam(0)->Set(plugin->GetParam(0)->GetMax());
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(access.GetValue(i), plugin->GetParam(i)->Value()) << "parameter " << i;
    access.GetValues(0, n + 1, all.data());
    EXPECT_EQ(all[0], plugin->GetParam(0)->GetMax());
    EXPECT_EQ(all[size_t(n) - 1], plugin->GetParam(n - 1)->GetDefault());
    EXPECT_EQ(all[size_t(n)], 0.0);
    double tail[2] = {-1.0, -1.0};
    access.GetValues(n - 2, 2, tail);
    EXPECT_EQ(tail[0], access.GetValue(n - 2));
    EXPECT_EQ(tail[1], access.GetValue(n - 1));
    double head[4] = {-1.0, -1.0, -1.0, -1.0};
    access.GetValues(-2, 4, head);
    EXPECT_EQ(head[0], 0.0);
    EXPECT_EQ(head[1], 0.0);
    EXPECT_EQ(head[2], access.GetValue(0));
    EXPECT_EQ(head[3], access.GetValue(1));
}

// Every way a value is written counts on the instance's write count, which a settings snapshot compares to know
// that no value moved, the same value written again too; reading counts nothing.
TEST(ParamAccessValues, EveryWriteIsCounted)
{
    auto plugin = MakePlugin();
    IParam* param = plugin->GetParam(0);
    const struct {
        const char* path;
        std::function<void()> write;
    } writes[] = {
        {"Set", [&] { param->Set(param->GetMin()); }},
        {"Set to the same value", [&] { param->Set(param->GetMin()); }},
        {"SetNormalized", [&] { param->SetNormalized(1.0); }},
        {"SetToDefault", [&] { param->SetToDefault(); }},
        {"from the host", [&] { plugin->SetParameterValueFromHost(0, 0.5); }},
    };
    for (const auto& w : writes) {
        const uint32_t before = plugin->ParamWriteCount();
        w.write();
        EXPECT_GT(plugin->ParamWriteCount(), before) << w.path;
    }
    const uint32_t before = plugin->ParamWriteCount();
    double values[4];
    plugin->MacroAccess().GetValues(0, 4, values);
    EXPECT_EQ(param->Value(), values[0]);
    EXPECT_EQ(plugin->ParamWriteCount(), before);
}

// ---- Macros ----

double GainNormalized(double gainDb) { return (gainDb + 24.0) / 48.0; }

TEST(MacroHandOff, AnchorIsWrittenOnTheUserInterfaceThreadOnly)
{
    auto plugin = MakePlugin();
    plugin->OnIdle(); // first anchor: Gain 0 at Macro 0.5
    plugin->GetParam(kMacro)->Set(1.0);
    EXPECT_EQ(plugin->MacroGain(), 8.0);

    double seenThere = 0.0;
    std::thread host([&] {
        plugin->SetParameterValueFromHost(kGain, GainNormalized(2.0), 17);
        seenThere = plugin->MacroGain();
    });
    host.join();
    EXPECT_DOUBLE_EQ(seenThere, 2.0) << "until the idle step re-anchors, the target gives its own value";

    plugin->OnIdle();
    EXPECT_DOUBLE_EQ(plugin->MacroGain(), 2.0) << "Gain 2 is the new anchor, at Macro 1";
    plugin->GetParam(kMacro)->Set(0.5);
    EXPECT_DOUBLE_EQ(plugin->MacroGain(), -6.0);
}

TEST(MacroHandOff, RestoreReAnchorsAtTheLoadedValues)
{
    auto source = MakePlugin();
    source->GetParam(kGain)->Set(3.0);
    source->GetParam(kMacro)->Set(0.75);
    IByteChunk state;
    ASSERT_TRUE(source->SerializeState(state));

    auto plugin = MakePlugin();
    plugin->OnIdle();
    ASSERT_GE(plugin->UnserializeState(state, 0), 0);
    EXPECT_EQ(plugin->MacroGain(), 3.0) << "the loaded macro position is the macro's home";
    plugin->GetParam(kMacro)->Set(1.0);
    EXPECT_EQ(plugin->MacroGain(), 7.0);
    EXPECT_TRUE(plugin->GoMacroHome(kMacro));
    EXPECT_EQ(plugin->GetParam(kMacro)->Value(), 0.75);
    EXPECT_EQ(plugin->MacroGain(), 3.0);
    EXPECT_FALSE(plugin->GoMacroHome(kGain)) << "not a macro";
}

TEST(MacroHandOff, IdleStepWritesTargetsWithoutReAnchoring)
{
    RecordingHandler host;
    auto plugin = MakePlugin();
    host.AttachTo(*plugin);
    EXPECT_FALSE(plugin->GoMacroHome(kMacro)) << "the home handler comes with the first macro step";
    plugin->OnIdle();
    host.edits.clear();

    plugin->SendParameterValueFromUI(kMacro, 1.0); // the page moves the macro
    plugin->OnIdle();
    EXPECT_DOUBLE_EQ(plugin->GetParam(kGain)->Value(), 8.0);
    EXPECT_NE(std::find(host.edits.begin(), host.edits.end(), "perform 0 0.667"), host.edits.end());
    plugin->SendParameterValueFromUI(kMacro, 0.5);
    EXPECT_EQ(plugin->MacroGain(), 0.0) << "the engine's own write left the anchor alone";

    // A user's edit of the target becomes the new anchor at once on this thread.
    plugin->SendParameterValueFromUI(kGain, GainNormalized(-3.0));
    EXPECT_DOUBLE_EQ(plugin->MacroGain(), -3.0);
}

} // namespace
} // namespace nuvel::test
