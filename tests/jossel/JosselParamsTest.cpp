// JOSSEL's parameters as a host sees them (names, ranges, defaults, units, automation, display texts), the Jossel
// and Speed macros moving their targets at the idle tick, their re-anchoring, the macro home command and links,
// and the editor's snapped sizes.
#include <cmath>
#include <string>
#include <thread>

#include "tests/jossel/JosselTestKit.h"

namespace nuvel::jossel::test {
namespace {

TEST(JosselParams, EveryParameterAsTheHostSeesIt)
{
    nuvel::test::ExpectParamFacts(*MakeJossel(), {
        {kInputGain, "Input", -20, 40, 0, "dB", true, -12.3, "-12.3"},
        {kOutputGain, "Output", -30, 20, 0, "dB", true, -15.54, "-15.5"},
        {kAttack, "Attack", 1, 7, 3, "", true, 3, "3.00 (260 us)"},
        {kRelease, "Release", 1, 7, 5, "", true, 5, "5.00 (140 ms)"},
        {kRatio, "Ratio", 0, 4, 0, "", true, 4, "All"},
        {kMeter, "Meter", 0, 2, 0, "", false, 2, "+8"},
        {kScHpf, "SC HPF", 0, 2, 0, "", true, 1, "60 Hz"},
        {kMix, "Mix", 0, 100, 100, "%", true, 50, "50"},
        {kTrack, "Track", 0, 1, 0, "", true, 1, "on"},
        {kJossel, "Jossel", 0, 100, 15, "%", true, 15, "15"},
        {kSpeed, "Speed", 0, 100, 45, "%", true, 45, "45"},
        {kMakeup, "Make-up", -24, 24, 0, "dB", true, 5.23, "5.23"},
        {kPower, "On", 0, 1, 1, "", true, 0, "off"},
        {kHeadroom, "Headroom", 0, 30, 0, "dB", true, 20, "20.00"},
        {kWideGain, "Wide Gain", 0, 1, 0, "", true, 1, "on"},
        {kVoicing, "Voicing", 0, 1, 0, "", true, 1, "Vintage"},
        {kAutoLevel, "Auto Level", 0, 1, 0, "", true, 0, "off"},
    });
}

// The lists show the text of every item; a value between items shows the nearer one.
TEST(JosselParams, ListTextsOfEveryItem)
{
    nuvel::test::ExpectListTexts(*MakeJossel(), {
        {kRatio, {"4:1", "8:1", "12:1", "20:1", "All"}}, {kMeter, {"GR", "+4", "+8"}},
        {kScHpf, {"Off", "60 Hz", "120 Hz"}},            {kTrack, {"off", "on"}},
        {kPower, {"off", "on"}},                         {kWideGain, {"off", "on"}},
        {kVoicing, {"Open", "Vintage"}},                 {kAutoLevel, {"off", "on"}},
    });
}

// Attack and Release show the position to 0.01 and its time, geometric between the table's positions.
TEST(JosselParams, KnobTextsCarryTheirTimes)
{
    struct Row {
        int index;
        double position;
        const char* display;
    };
    const Row rows[] = {
        {kAttack, 1, "1.00 (800 us)"},   {kAttack, 3.5, "3.50 (184 us)"}, {kAttack, 7, "7.00 (20 us)"},
        {kAttack, 3.204, "3.20 (226 us)"},
        {kRelease, 1, "1.00 (1100 ms)"}, {kRelease, 4.25, "4.25 (216 ms)"}, {kRelease, 7, "7.00 (50 ms)"},
    };
    auto plugin = MakeJossel();
    for (const Row& r : rows)
        EXPECT_EQ(plugin->GetParam(r.index)->GetDisplay(r.position), r.display) << r.position;
}

struct MacroCase {
    const char* what;
    int preset;    // loaded first
    int edited;    // a parameter set by hand before the macros move, or -1
    double editedValue;
    double jossel, speed;
    double inputDb, makeupDb, ratio, attack, release;
};

// The macros move their targets by the curves' difference from where they stood at the last anchor; the
// targets reach the parameters at the next idle tick.
TEST(JosselMacros, MoveTheirTargetsAtTheIdleTick)
{
    const MacroCase cases[] = {
        {"Default, Jossel 15 to 50", 0, -1, 0, 50, 45, 8.01, 2.38, 0, 3.2, 4.25},
        {"Default, Jossel 15 to 30", 0, -1, 0, 30, 45, 3.61, 3.79, 0, 3.2, 4.25},
        {"Default, Jossel 15 to 5: the first segment", 0, -1, 0, 5, 45, -3.31, 6.66, 0, 3.2, 4.25},
        {"Default, Speed 45 to 100", 0, -1, 0, 15, 100, -0.15, 5.23, 0, 1, 7},
        {"Default, Speed 45 to 0", 0, -1, 0, 15, 0, -0.15, 5.23, 0, 5, 2},
        {"Default, Jossel to 60: 8:1", 0, -1, 0, 60, 45, 8.27, 3.65, 1, 3.2, 4.25},
        // Input by hand: the move adds the curve's difference, 3 + (8.01 - -0.15).
        {"Input set by hand", 0, kInputGain, 3, 50, 45, 11.16, 2.38, 0, 3.2, 4.25},
        // 20:1 by hand at Jossel 15: to 100 adds two steps, clamped to "All".
        {"Ratio set by hand", 0, kRatio, 3, 100, 45, 14.36, 2.98, 4, 3.2, 4.25},
        // "In Your Face" sits at Jossel 85, 12:1: its own step edge; 90 keeps 12:1, 80 is back on 8:1.
        {"In Your Face, Jossel 85 to 90", 8, -1, 0, 90, 60, 12.77, 3.21, 2, 2.6, 5},
        {"In Your Face, Jossel 85 to 80", 8, -1, 0, 80, 60, 11.75, 2.88, 1, 2.6, 5},
        // "Whisper Up Close" at 75 holds the rounded half 10.9; back on a breakpoint the curve is exact again.
        {"Whisper Up Close, Jossel 75 to 70", 9, -1, 0, 70, 70, 10.04, 3.24, 1, 2.2, 5.5},
    };
    for (const MacroCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = MakeJossel();
        ASSERT_TRUE(plugin->RestorePreset(c.preset));
        plugin->OnIdleTick();
        if (c.edited >= 0) {
            SetParam(*plugin, c.edited, c.editedValue);
            plugin->OnIdleTick();
        }
        const double inputBefore = plugin->GetParam(kInputGain)->Value();
        SetParam(*plugin, kJossel, c.jossel);
        SetParam(*plugin, kSpeed, c.speed);
        EXPECT_EQ(plugin->GetParam(kInputGain)->Value(), inputBefore) << "not before the tick";
        plugin->OnIdleTick();
        EXPECT_NEAR(plugin->GetParam(kInputGain)->Value(), c.inputDb, 1e-9);
        EXPECT_NEAR(plugin->GetParam(kMakeup)->Value(), c.makeupDb, 1e-9);
        EXPECT_EQ(plugin->GetParam(kRatio)->Value(), c.ratio);
        EXPECT_NEAR(plugin->GetParam(kAttack)->Value(), c.attack, 1e-9);
        EXPECT_NEAR(plugin->GetParam(kRelease)->Value(), c.release, 1e-9);
    }
}

// The audio takes the macros' values at once: an instance whose Jossel moved 15 to 50 since the last tick sounds
// as one whose parameters the tick has already written.
TEST(JosselMacros, MappedValuesReachTheAudioBeforeTheTick)
{
    auto moved = MakeJossel();
    auto written = MakeJossel();
    for (NuvelJossel* plugin : {moved.get(), written.get()}) {
        SetParam(*plugin, kAutoLevel, 0);
        plugin->OnIdleTick();
        SetParam(*plugin, kJossel, 50);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    }
    written->OnIdleTick();
    ASSERT_NEAR(written->GetParam(kInputGain)->Value(), 8.01, 1e-9);
    ASSERT_NEAR(moved->GetParam(kInputGain)->Value(), -0.15, 1e-9);
    std::vector<double> left = nuvel::test::sine(24000, 1000.0, 48000, 0.5), right = left;
    std::vector<double> left2 = left, right2 = right;
    ProcessStereo(*moved, left, right, 512);
    ProcessStereo(*written, left2, right2, 512);
    EXPECT_EQ(left, left2);
    EXPECT_EQ(right, right2);
}

// Host automation of a target on the audio thread asks for a new anchor; the block that follows leaves it to the
// user-interface thread (it opens no write window), whose next idle tick anchors at the automated value.
TEST(JosselMacros, OnlyTheUserInterfaceThreadAnchors)
{
    auto plugin = MakeJossel();
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
    plugin->OnIdleTick();
    std::thread automation([&] { SetParam(*plugin, kInputGain, 3); });
    automation.join();
    const uint32_t counter = plugin->SeqLock().Load();
    std::vector<double> left(512, 0.1), right(512, 0.1);
    std::thread audio([&] { ProcessStereo(*plugin, left, right, 512); });
    audio.join();
    EXPECT_EQ(plugin->SeqLock().Load(), counter) << "the audio thread wrote a snapshot";
    plugin->OnIdleTick();
    EXPECT_NEAR(plugin->GetParam(kInputGain)->Value(), 3.0, 1e-9);
    SetParam(*plugin, kJossel, 50);
    plugin->OnIdleTick();
    EXPECT_NEAR(plugin->GetParam(kInputGain)->Value(), 3.0 + 8.01 + 0.15, 1e-9) << "anchored at Input 3";
}

// "macroHome" returns a macro to its anchored position; for any other parameter the frame says "not a macro".
// The links value, always both macros, goes out on the first tick and then every 60th.
TEST(JosselMacros, HomeCommandAndLinks)
{
    RecordedPage<NuvelJossel> page(MakeJossel());
    page.Open();
    auto linksIn = [&](int ticks) {
        int sent = 0;
        for (int k = 0; k < ticks; ++k) {
            page.view->scripts.clear();
            page.plugin->OnIdleTick();
            for (const std::string& script : page.view->scripts)
                if (script.rfind("SCVFD(1, ", 0) == 0) {
                    EXPECT_EQ(script, "SCVFD(1, 1.000000)");
                    ++sent;
                }
        }
        return sent;
    };
    EXPECT_EQ(linksIn(1), 1);
    EXPECT_EQ(linksIn(59), 0);
    EXPECT_EQ(linksIn(1), 1);

    auto home = [&](int index) {
        page.view->scripts.clear();
        const std::string command = R"({"cmd":"macroHome","idx":)" + std::to_string(index) + "}";
        page.plugin->SendArbitraryMsgFromUI(NuvelPlugin::kCommandMsgTag, 0, int(command.size()), command.data());
        std::string all;
        for (const std::string& text : nuvel::test::ArbitraryMessages(*page.view))
            all += text;
        return all;
    };
    SetParam(*page.plugin, kJossel, 70);
    page.plugin->OnIdleTick();
    EXPECT_NE(home(kJossel).find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(page.plugin->GetParam(kJossel)->Value(), 15.0);
    page.plugin->OnIdleTick();
    EXPECT_NEAR(page.plugin->GetParam(kInputGain)->Value(), -0.15, 1e-9);
    EXPECT_NE(home(kRatio).find("not a macro"), std::string::npos);
}

// The page asks for a size; the editor takes the nearer of its two layouts within 504 to 1440 wide.
TEST(JosselEditor, ResizeSnapsToTheLayouts)
{
    const nuvel::test::EditorSnap rows[] = {
        {720, 520, 720, 520}, {600, 400, 600, 433}, {600, 300, 600, 350},
        {2000, 2000, 1440, 1040}, {300, 100, 504, 294}, {720, 420, 720, 420},
    };
    nuvel::test::ExpectEditorSnaps(*MakeJossel(), rows);
}

} // namespace
} // namespace nuvel::jossel::test
