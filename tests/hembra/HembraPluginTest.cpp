// The HEMBRA plug-in driven as a host drives it: the parameter table and latency, a fixed line's cut, Find on a
// ringing tone as the idle tick runs it, "Find For Me" and a restored project, presets that keep Find and Listen,
// the mono layout, the resize table and the page's state and spectrum messages.
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>

#include "kit/IByteChunk.h"
#include "plugins/hembra/HembraPresets.h"
#include "plugins/hembra/NuvelHembra.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::hembra::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::ProcessStereo;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelHembra> MakeHembra() { return std::make_unique<NuvelHembra>(); }

constexpr double kRate = 48000.0;
constexpr int kTickFrames = 960; // 20 ms: one idle tick's worth of audio

std::atomic<int64_t> gClockNs{int64_t(1) << 40};
int64_t FakeClock() noexcept { return gClockNs.load(); }

// A tone of amplitude `amplitude` over noise of standard deviation `noise`, fixed seed.
std::vector<double> ToneInNoise(double hz, double amplitude, double noise, size_t frames)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> dist(0.0, noise);
    std::vector<double> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = dist(rng) + amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate);
    return x;
}

// Plays the signal 20 ms at a time, the clock moving with the audio and an idle tick after each piece; stops
// early when `until` holds. The ticks played.
int PlayWithTicks(NuvelHembra& plugin, const std::vector<double>& signal, const std::function<bool()>& until = {})
{
    int ticks = 0;
    for (size_t pos = 0; pos + kTickFrames <= signal.size(); pos += kTickFrames) {
        std::vector<double> left(signal.begin() + long(pos), signal.begin() + long(pos + kTickFrames)), right = left;
        ProcessStereo(plugin, left, right, kTickFrames);
        gClockNs += int64_t(20) * 1000 * 1000;
        plugin.OnIdleTick();
        ++ticks;
        if (until && until())
            break;
    }
    return ticks;
}

TEST(HembraPlugin, ParameterTable)
{
    auto plugin = MakeHembra();
    ASSERT_EQ(plugin->NParams(), 58);
    const char* const fields[] = {"On", "Freq", "Width", "Line", "Level", "Above"};
    for (int c = 0; c < 8; ++c)
        for (int f = 0; f < 6; ++f) {
            const IParam& p = *plugin->GetParam(CutParam(c, CutField(f)));
            const std::string number = std::to_string(c + 1);
            EXPECT_EQ(p.GetName(), "S" + number + " " + fields[f]);
            EXPECT_EQ(p.GetGroup(), "Hembra " + number);
        }
    const double freqs[] = {1900, 3400, 560, 2600, 1200, 4800, 800, 6500};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(plugin->GetParam(CutParam(c, HembraFindParams::kFreq))->GetDefault(), freqs[c]);
    EXPECT_EQ(std::string(plugin->GetParam(kTrack)->GetName()), "Track");
    EXPECT_FALSE(plugin->GetParam(kFind)->GetCanAutomate());
    EXPECT_FALSE(plugin->GetParam(kListen)->GetCanAutomate());
    EXPECT_TRUE(plugin->GetParam(kIn)->GetCanAutomate());
    EXPECT_EQ(plugin->GetParam(CutParam(0, HembraFindParams::kLine))->GetDisplay(1.0), "Sticks out");
    EXPECT_EQ(plugin->GetParam(CutParam(0, HembraFindParams::kOn))->GetDisplay(1.0), "On");
    EXPECT_EQ(plugin->GetParam(kQuality)->GetDisplay(1.0), "High");
}

TEST(HembraPlugin, LatencyFollowsRateAndTrack)
{
    auto plugin = MakeHembra();
    EXPECT_EQ(plugin->GetLatency(), 144) << "before any reset";
    // Before any reset no rate is known yet: the idle tick works the latency out at 48 kHz.
    SetParam(*plugin, kTrack, 1);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 0) << "Track before any reset";
    SetParam(*plugin, kTrack, 0);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 144) << "Track off again before any reset";
    ASSERT_TRUE(plugin->PrepareProcessing(44100, 512));
    EXPECT_EQ(plugin->GetLatency(), 132);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 1024));
    EXPECT_EQ(plugin->GetLatency(), 144);
    SetParam(*plugin, kTrack, 1);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 0);
    SetParam(*plugin, kTrack, 0);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 144);
}

// A sine 10 dB over a fixed line is cut by 10 dB once the followers settle; 20 dB over, by the 12 dB Depth Limit.
TEST(HembraPlugin, FixedLineCutsTheExcessUpToTheDepthLimit)
{
    struct Case {
        double overDb, cutDb;
    };
    for (const Case& c : {Case{10, 10}, Case{20, 12}}) {
        SCOPED_TRACE(c.overDb);
        auto plugin = MakeHembra();
        SetParam(*plugin, CutParam(0, HembraFindParams::kOn), 1);
        SetParam(*plugin, CutParam(0, HembraFindParams::kFreq), 1000);
        SetParam(*plugin, CutParam(0, HembraFindParams::kLevel), -30);
        SetParam(*plugin, kDepthLimit, 12);
        ASSERT_TRUE(plugin->PrepareProcessing(kRate, 512));
        // A sine of peak amplitude 1 reads 0 dB.
        const std::vector<double> in = nuvel::test::Sine(1000, std::pow(10.0, (-30 + c.overDb) / 20.0), kRate, 48000);
        std::vector<double> left = in, right = in;
        ProcessStereo(*plugin, left, right, 512);
        // The followers settle well within half a second; the output is the input delayed by 144 samples.
        const double change = nuvel::test::RmsDb(left, 24000) - nuvel::test::RmsDb(in, 24000);
        EXPECT_NEAR(change, -c.cutDb, 0.3);
    }
}

// Find on a 3 kHz tone well over a noise floor: within about a second one cut sits near 3 kHz with width 0.25,
// switched on as the plug-in's own edit, and the state message says "marked".
TEST(HembraPlugin, FindPlacesACutOnARingingTone)
{
    auto page = nuvel::test::PreparedPage<NuvelHembra>();
    NuvelHembra& plugin = *page->plugin;
    plugin.SetMonotonicClock(&FakeClock);
    SetParam(plugin, kFind, 1);
    auto isPlaced = [&] { return plugin.Finder().Record(0).isPlaced; };
    const int ticks = PlayWithTicks(plugin, ToneInNoise(3000, 0.1, 0.003, size_t(3 * kRate)), isPlaced);
    ASSERT_TRUE(isPlaced());
    EXPECT_LE(ticks, 60) << "placed within about a second (30 counted spectra, then the next choose)";
    EXPECT_EQ(plugin.GetParam(CutParam(0, HembraFindParams::kOn))->Value(), 1.0);
    EXPECT_NEAR(std::log2(plugin.GetParam(CutParam(0, HembraFindParams::kFreq))->Value() / 3000.0), 0.0, 1.0 / 24.0);
    EXPECT_EQ(plugin.GetParam(CutParam(0, HembraFindParams::kWidth))->Value(), 0.25);
    // Set from the plug-in side, the frequency lands on the parameter's 0.1 Hz step as a gesture would.
    const double tenths = plugin.GetParam(CutParam(0, HembraFindParams::kFreq))->Value() * 10.0;
    EXPECT_NEAR(tenths, std::round(tenths), 1e-6);
    // The tone is marked once; what else Find marks are peaks of the noise itself.
    int numPlaced = 0;
    for (int c = 0; c < 8; ++c) {
        const bool isOn = plugin.GetParam(CutParam(c, HembraFindParams::kOn))->Value() >= 0.5;
        EXPECT_EQ(isOn, plugin.Finder().Record(c).isPlaced) << "cut " << c + 1;
        numPlaced += isOn;
        if (c > 0 && isOn) {
            EXPECT_GT(std::fabs(std::log2(plugin.GetParam(CutParam(c, HembraFindParams::kFreq))->Value() / 3000.0)),
                      1.0 / 6.0);
        }
    }
    EXPECT_LE(numPlaced, 3) << "at most three new cuts at the default sensitivity";

    page->Open();
    std::vector<double> more = ToneInNoise(3000, 0.1, 0.003, kTickFrames);
    page->Play(more);
    gClockNs += int64_t(20) * 1000 * 1000;
    const auto messages = page->Tick();
    const auto states = WithTag(messages, NuvelHembra::kStateCtrlTag);
    ASSERT_EQ(states.size(), 1u);
    ASSERT_EQ(states[0].floats.size(), 34u);
    EXPECT_EQ(states[0].msgTag, NuvelHembra::kStateMsgTag);
    EXPECT_EQ(states[0].floats[0], 2.0f) << "marked";
    EXPECT_EQ(states[0].floats[1], float(numPlaced)) << "the cuts Find holds";
    EXPECT_GT(states[0].floats[2], 0.0f) << "the cut is cutting";
    const auto spectra = WithTag(messages, SpectrumBlock::kCtrlTag);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].floats.size(), 515u);
    EXPECT_EQ(spectra[0].floats[0], 512.0f);
}

// The state message's first float: 1 in the first tick after Find goes on, 0 while it is off. With Find off and
// the editor closed nothing is made for the page; with it open a spectrum goes out every tick.
TEST(HembraPlugin, StateAndSpectrumMessages)
{
    auto page = nuvel::test::PreparedPage<NuvelHembra>();
    NuvelHembra& plugin = *page->plugin;
    const std::vector<double> noise = ToneInNoise(1000, 0.0, 0.05, kTickFrames);
    page->Play(noise);
    auto messages = page->Tick();
    EXPECT_TRUE(WithTag(messages, NuvelHembra::kStateCtrlTag).empty()) << "the editor is closed";
    EXPECT_TRUE(WithTag(messages, SpectrumBlock::kCtrlTag).empty()) << "the editor is closed";
    page->Open();
    page->Play(noise);
    messages = page->Tick();
    ASSERT_EQ(WithTag(messages, NuvelHembra::kStateCtrlTag).size(), 1u);
    EXPECT_EQ(WithTag(messages, NuvelHembra::kStateCtrlTag)[0].floats[0], 0.0f);
    EXPECT_EQ(WithTag(messages, SpectrumBlock::kCtrlTag).size(), 1u);
    SetParam(plugin, kFind, 1);
    page->Play(noise);
    messages = page->Tick();
    ASSERT_EQ(WithTag(messages, NuvelHembra::kStateCtrlTag).size(), 1u);
    EXPECT_EQ(WithTag(messages, NuvelHembra::kStateCtrlTag)[0].floats[0], 1.0f);
}

// Loading "Find For Me" switches Find on in the host within the load; a project saved while Find was on comes back
// with Find off, and the host is told from the user-interface thread.
TEST(HembraPlugin, FindForMeAndARestoredProject)
{
    auto plugin = MakeHembra();
    ASSERT_TRUE(plugin->RestorePreset(kFindForMePreset));
    EXPECT_EQ(plugin->GetParam(kFind)->Value(), 1.0);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->Finder().FindState(), 1) << "the run started";

    // Loaded again while Find runs, it starts the run over.
    plugin->SetMonotonicClock(&FakeClock);
    ASSERT_TRUE(plugin->PrepareProcessing(kRate, 512));
    PlayWithTicks(*plugin, ToneInNoise(3000, 0.0, 0.2, 10 * kTickFrames));
    EXPECT_GE(plugin->Finder().CountedFrames(), 5);
    ASSERT_TRUE(plugin->RestorePreset(kFindForMePreset));
    PlayWithTicks(*plugin, ToneInNoise(3000, 0.0, 0.2, kTickFrames));
    EXPECT_EQ(plugin->Finder().CountedFrames(), 1);

    IByteChunk project;
    ASSERT_TRUE(plugin->SerializeState(project));
    auto reopened = MakeHembra();
    ASSERT_GE(reopened->UnserializeState(project, 0), 0);
    EXPECT_EQ(reopened->GetParam(kFind)->Value(), 0.0);
    reopened->OnIdleTick();
    EXPECT_EQ(reopened->GetParam(kFind)->Value(), 0.0) << "the preset record does not arm Find again";

    // Its alias names it in a saved preset record.
    struct Exposed : NuvelHembra {
        using NuvelHembra::factoryPresets;
    };
    const auto exposed = std::make_unique<Exposed>();
    EXPECT_EQ(FindFactoryPreset(exposed->factoryPresets, -1, "Start Empty"), 1);
    EXPECT_EQ(FindFactoryPreset(exposed->factoryPresets, -1, kFindForMePreset), 1);
}

// No preset changes Find or Listen, and each loads with the pattern every row shares.
TEST(HembraPlugin, PresetsKeepFindAndListen)
{
    const char* const names[] = {"Default",        "Find For Me",      "Harsh Belt 3k",     "Two Rings",
                                 "Nasal Ring 1k",  "Boxy Note 500",    "Chest Ring 250",    "Boom Note 200",
                                 "Whistle 6k",     "Sibilant Ring 8k", "Bright Mic Triple", "Gentle Sticks Out",
                                 "Strict Sticks Out", "Tight Fixed Line"};
    struct Tabled {
        const char* name;
        double speed, depthLimit;
        std::vector<std::array<double, 4>> cuts; // frequency, line, Level or Above, width
    };
    const Tabled tabled[] = {
        {"Default", 60, 12, {}},
        {"Find For Me", 60, 12, {}},
        {"Harsh Belt 3k", 70, 12, {{3000, 1, 3, 0.25}}},
        {"Two Rings", 70, 12, {{3000, 1, 4, 0.25}, {6000, 1, 4, 0.2}}},
        {"Bright Mic Triple", 70, 12, {{4500, 1, 5, 0.25}, {7000, 1, 5, 0.25}, {10000, 1, 5, 0.3}}},
        {"Strict Sticks Out", 80, 18, {{2800, 1, 2, 0.3}}},
        {"Tight Fixed Line", 70, 9, {{3000, 0, -36, 0.3}}},
    };
    auto plugin = MakeHembra();
    ASSERT_EQ(plugin->NPresets(), int(std::size(names)));
    for (int k = 0; k < plugin->NPresets(); ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_EQ(std::string(plugin->GetPresetName(k)), names[k]);
        SetParam(*plugin, kFind, 1);
        SetParam(*plugin, kListen, 1);
        ASSERT_TRUE(plugin->RestorePreset(k));
        EXPECT_EQ(plugin->GetParam(kFind)->Value(), 1.0);
        EXPECT_EQ(plugin->GetParam(kListen)->Value(), 1.0);
        const std::pair<int, double> shared[] = {{kFindSensitivity, 50}, {kQuality, 0}, {kMix, 100}, {kOutputDb, 0},
                                                 {kIn, 1}};
        for (const auto& [index, value] : shared)
            EXPECT_EQ(plugin->GetParam(index)->Value(), value) << plugin->GetParam(index)->GetName();
        int numOn = 0;
        for (int c = 0; c < 8; ++c)
            numOn += plugin->Params().GetValue(CutParam(c, HembraFindParams::kOn)) >= 0.5;
        EXPECT_LE(numOn, 3);
        for (const Tabled& t : tabled) {
            if (std::string(t.name) != names[k])
                continue;
            EXPECT_EQ(plugin->GetParam(kSpeed)->Value(), t.speed);
            EXPECT_EQ(plugin->GetParam(kDepthLimit)->Value(), t.depthLimit);
            EXPECT_EQ(numOn, int(t.cuts.size()));
            for (size_t c = 0; c < t.cuts.size(); ++c) {
                const auto value = [&](HembraFindParams::CutField f) {
                    return plugin->GetParam(CutParam(int(c), f))->Value();
                };
                EXPECT_NEAR(value(HembraFindParams::kFreq), t.cuts[c][0], 1e-9);
                EXPECT_EQ(value(HembraFindParams::kLine), t.cuts[c][1]);
                EXPECT_NEAR(value(t.cuts[c][1] == 1 ? HembraFindParams::kAbove : HembraFindParams::kLevel),
                            t.cuts[c][2], 1e-9);
                EXPECT_NEAR(value(HembraFindParams::kWidth), t.cuts[c][3], 1e-9);
            }
        }
    }
}

// One input, two outputs: both carry what a stereo pair of the input gives.
TEST(HembraPlugin, MonoInputFeedsBothOutputs)
{
    auto mono = MakeHembra();
    auto stereo = MakeHembra();
    for (NuvelHembra* p : {mono.get(), stereo.get()}) {
        ASSERT_TRUE(p->RestorePreset("Two Rings"));
        ASSERT_TRUE(p->PrepareProcessing(kRate, 512));
    }
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, ToneInNoise(3000, 0.5, 0.1, size_t(2 * kRate)));
}

// The page's resize request: width 504 .. 1440, the height of the layout whose aspect is nearer (540 or 640 high
// at 720 wide), up to 1280.
TEST(HembraPlugin, ResizeRequestsSnapToTheLayouts)
{
    struct Case {
        int32_t width, height, snappedWidth, snappedHeight;
    };
    const Case cases[] = {{2000, 1500, 1440, 1080}, {2000, 1800, 1440, 1280}, {600, 540, 600, 533}, {300, 200, 504, 378}};
    auto plugin = MakeHembra();
    EXPECT_EQ(plugin->GetMaxEditorHeight(), 1280);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const int32_t request[2] = {c.width, c.height};
        EXPECT_TRUE(plugin->OnMessage(1, -1, int(sizeof(request)), request));
        EXPECT_EQ(plugin->GetEditorWidth(), c.snappedWidth);
        EXPECT_EQ(plugin->GetEditorHeight(), c.snappedHeight);
    }
}

} // namespace
} // namespace nuvel::hembra::test
