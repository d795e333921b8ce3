// The BIRSEL plug-in driven as a host drives it: the latency for each Quality, rate and Track and its report at
// the idle tick, the passing paths, Delta, the guarded Track path, the display texts, the macro, the presets, the
// mono layout, the gap reset, the picture message and the tail.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>

#include "plugins/birsel/BirselPresets.h"
#include "plugins/birsel/NuvelBirsel.h"
#include "tests/birsel/BirselTestSupport.h"
#include "tests/support/TailKit.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::birsel::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::ProcessStereo;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelBirsel> MakeBirsel() { return std::make_unique<NuvelBirsel>(); }

// The engine working at its plain settings: no auto level, the effect in, the full mix, no Delta, no Track.
void MakePlain(NuvelBirsel& plugin)
{
    SetParam(plugin, kAutoLevel, 0);
    SetParam(plugin, kResIn, 1);
    SetParam(plugin, kMix, 100);
    SetParam(plugin, kDelta, 0);
    SetParam(plugin, kTrack, 0);
}

// A voice with a fixed resonance at 3 kHz, the same on both channels.
std::vector<double> Voice(size_t frames, double rate) { return nuvel::test::ResonantVoice(frames, rate, 3000.0, 15.0); }

TEST(BirselPlugin, LatencyIsTheFrameSizeOfQualityAndRate)
{
    struct Case {
        double rate;
        int quality;
        bool isTrackOn;
        int latency;
    };
    const Case cases[] = {
        {48000, 0, false, 1024},  {48000, 1, false, 2048},  {44100, 2, false, 4096}, {96000, 1, false, 4096},
        {192000, 2, false, 16384}, {22050, 2, false, 2048}, {48000, 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " track " << c.isTrackOn << " at " << c.rate);
        auto plugin = MakeBirsel();
        MakePlain(*plugin);
        SetParam(*plugin, kQuality, c.quality);
        SetParam(*plugin, kTrack, c.isTrackOn ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);
    }
}

// The tail a host reads, against the ring measured at the output (tests/support/TailKit.h): the sound ends within the
// latency plus the tail, and the report is not far beyond it. At the defaults the sound ends with the frame (the
// latency), so the short report is all margin; the deepest, fastest cuts ring longest (0.032 s at this writing) and
// hold it close.
TEST(BirselPlugin, ReportedTailCoversTheRingAndIsNotFarBeyondIt)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> settings;
        double maxOverFactor, slackSeconds;
    };
    const Case cases[] = {
        {"the defaults", {}, 1.75, 0.06},
        {"Quality 0", {{kQuality, 0}}, 1.75, 0.06},
        {"Quality 2", {{kQuality, 2}}, 1.75, 0.06},
        {"the deepest, fastest cuts", {{kDepth, 24}, {kSpeed, 100}, {kSelectivity, 0}}, 1.75, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nuvel::test::ExpectTailCoversTheRing(
            [&] {
                auto plugin = MakeBirsel();
                MakePlain(*plugin);
                for (const auto& [index, value] : c.settings)
                    SetParam(*plugin, index, value);
                EXPECT_TRUE(plugin->PrepareProcessing(48000, 512));
                return plugin;
            },
            48000, c.maxOverFactor, c.slackSeconds);
    }
}

// The host hears of a Quality or Track change at the next idle tick, while the audio switches over.
TEST(BirselPlugin, LatencyChangesReachTheHostAtTheIdleTick)
{
    auto plugin = MakeBirsel();
    EXPECT_EQ(plugin->GetLatency(), 2048) << "before any reset";
    MakePlain(*plugin);
    ASSERT_TRUE(plugin->PrepareProcessing(96000, 512));
    EXPECT_EQ(plugin->GetLatency(), 4096);
    struct Step {
        int index;
        double value;
        int latency;
    };
    const Step steps[] = {{kQuality, 2, 8192}, {kTrack, 1, 0}, {kQuality, 0, 0}, {kTrack, 0, 2048}};
    std::vector<double> left(512, 0.0), right(512, 0.0);
    for (const Step& s : steps) {
        SetParam(*plugin, s.index, s.value);
        ProcessStereo(*plugin, left, right, 512);
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), s.latency) << plugin->GetParam(s.index)->GetName() << " = " << s.value;
    }
}

// Res In off and Mix 0 give the input delayed by the latency exactly, Track the input itself; Depth 0 gives the
// input delayed within the transform's rounding.
TEST(BirselPlugin, PassingPathsGiveTheInputAtTheLatency)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> settings;
        double tolerance; // 0: sample for sample
    };
    const Case cases[] = {
        {"Res In off", {{kResIn, 0}}, 0.0},
        {"Mix 0", {{kMix, 0}}, 0.0},
        {"Track", {{kTrack, 1}}, 0.0},
        {"Depth 0", {{kBirsel, 50}, {kDepth, 0}}, 1e-12},
    };
    const std::vector<double> in = Voice(48000, 48000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = MakeBirsel();
        MakePlain(*plugin);
        for (const auto& [index, value] : c.settings)
            SetParam(*plugin, index, value);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        const int latency = plugin->GetLatency();
        std::vector<double> left = in, right = in;
        ProcessStereo(*plugin, left, right, 512);
        // The first 2N samples run the overlap-add in.
        for (size_t i = 2 * 2048; i + size_t(latency) < in.size(); ++i) {
            ASSERT_NEAR(left[i + size_t(latency)], in[i], c.tolerance) << "frame " << i;
            ASSERT_EQ(right[i + size_t(latency)], left[i + size_t(latency)]) << "frame " << i;
        }
    }
}

// Delta plays what the processing removed: added to the processed output it gives back the delayed input.
TEST(BirselPlugin, DeltaAndTheProcessedOutputSumToTheInput)
{
    const std::vector<double> in = Voice(3 * 48000, 48000);
    std::vector<double> outputs[2];
    for (const bool isDelta : {false, true}) {
        auto plugin = MakeBirsel();
        MakePlain(*plugin);
        SetParam(*plugin, kBirsel, 80);
        SetParam(*plugin, kDelta, isDelta ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        std::vector<double> left = in, right = in;
        ProcessStereo(*plugin, left, right, 512);
        outputs[isDelta] = left;
    }
    double removedEnergy = 0.0;
    for (size_t i = 0; i + 2048 < in.size(); ++i) {
        ASSERT_NEAR(outputs[0][i + 2048] + outputs[1][i + 2048], in[i], 1e-12) << "frame " << i;
        removedEnergy += outputs[1][i] * outputs[1][i];
    }
    EXPECT_GT(removedEnergy, 1e-3) << "the resonance was cut";
}

// A NaN or infinite input sample is heard as 0 on every path, the fully faded-in Track path too.
TEST(BirselPlugin, NonFiniteInputIsHeardAsZeroWithAndWithoutTrack)
{
    for (const bool isTrackOn : {false, true}) {
        SCOPED_TRACE(isTrackOn ? "Track" : "spectral");
        std::vector<double> clean = Voice(24000, 48000), bad = clean;
        for (size_t i = 10000; i < 10010; ++i) {
            clean[i] = 0.0;
            bad[i] = i % 2 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
        }
        std::vector<double> outputs[2];
        for (int k = 0; k < 2; ++k) {
            auto plugin = MakeBirsel();
            MakePlain(*plugin);
            SetParam(*plugin, kTrack, isTrackOn ? 1 : 0);
            ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
            std::vector<double> left = k ? bad : clean, right = left;
            ProcessStereo(*plugin, left, right, 512);
            outputs[k] = left;
        }
        for (size_t i = 0; i < clean.size(); ++i)
            ASSERT_EQ(outputs[1][i], outputs[0][i]) << "frame " << i;
    }
}

TEST(BirselPlugin, DisplayTexts)
{
    struct Case {
        int index;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {kSharpness, 60, "60.0 (0.80 oct)"},   {kSharpness, 0, "0.0 (3.00 oct)"},
        {kSharpness, 100, "100.0 (0.33 oct)"}, {kSpeed, 50, "50.0 (4.5 / 224 ms)"},
        {kSpeed, 0, "0.0 (20.0 / 1000 ms)"},   {kSpeed, 100, "100.0 (1.0 / 50 ms)"},
        {kThreshold, -80, "-80.0 (Off)"},       {kThreshold, -30, "-30.0"},
        // A value that shows as -80.0 is the Off end, as typing that text in would set it.
        {kThreshold, -79.96, "-80.0 (Off)"},    {kThreshold, -79.94, "-79.9"},
        {kQuality, 2, "High"},                  {kStereoMode, 2, "Mid/Side"},
        {kResIn, 0, "Out"},                     {kLowEdgeSlope, 3, "48 dB/oct"},
        {kPressMode, 1, "Hard"},                {kMode, 1, "Smooth"},
    };
    auto plugin = MakeBirsel();
    for (const Case& c : cases)
        EXPECT_EQ(plugin->GetParam(c.index)->GetDisplay(c.value), c.text) << plugin->GetParam(c.index)->GetName();
}

// After "Default" (Birsel 45 %: Depth 5.6, Selectivity 7.3 dB) the macro moves its targets by its curves' change
// (Depth 2 .. 6 .. 14 dB, Selectivity 10 .. 7 .. 3.5 dB over 0 .. 50 .. 100 %); a hand edit becomes the base.
TEST(BirselPlugin, MacroDrivesDepthAndSelectivity)
{
    auto plugin = MakeBirsel();
    plugin->OnIdleTick();
    struct Step {
        int index;
        double value;
        double depth, selectivity;
    };
    const Step steps[] = {
        {kBirsel, 100, 14.0, 3.5},
        {kBirsel, 0, 2.0, 10.0},
        {kBirsel, 75, 10.0, 5.25},
        {kDepth, 8, 8.0, 5.25},
        {kBirsel, 50, 8.0 + 6.0 - 10.0, 7.0},
    };
    for (const Step& s : steps) {
        SetParam(*plugin, s.index, s.value);
        plugin->OnIdleTick();
        SCOPED_TRACE(testing::Message() << plugin->GetParam(s.index)->GetName() << " = " << s.value);
        EXPECT_NEAR(plugin->GetParam(kDepth)->Value(), s.depth, 1e-9);
        EXPECT_NEAR(plugin->GetParam(kSelectivity)->Value(), s.selectivity, 1e-9);
    }
}

// The tabled presets carry their values; every other row loads with the pattern all rows share.
TEST(BirselPlugin, FactoryPresets)
{
    struct Row {
        const char* name;
        std::vector<std::pair<int, double>> values;
    };
    const Row tabled[] = {
        {"Default",
         {{kBirsel, 45}, {kDepth, 5.6}, {kSelectivity, 7.3}, {kSharpness, 60}, {kSpeed, 50}, {kFocusLow, 1000},
          {kFocusHigh, 10000}, {kPersistence, 40}}},
        {"Pinpoint Rings", {{kBirsel, 60}, {kDepth, 7.6}, {kSelectivity, 6.3}, {kSharpness, 95}, {kPersistence, 25}}},
        {"Mud",
         {{kBirsel, 30}, {kDepth, 4.4}, {kSelectivity, 8.2}, {kSharpness, 20}, {kSpeed, 40}, {kFocusLow, 150},
          {kFocusHigh, 1000}, {kPersistence, 40}, {kThreshold, -28}, {kPress, 1.5}, {kPressMode, 1}, {kLowEdge, 160},
          {kLowEdgeSlope, 2}, {kHighEdge, 450}, {kHighEdgeSlope, 3}, {kOutputDb, 0.05}}},
        {"Belts Only",
         {{kBirsel, 60}, {kDepth, 7.6}, {kSelectivity, 6.3}, {kSpeed, 80}, {kPersistence, 30}, {kFocusLow, 2000},
          {kFocusHigh, 8000}, {kThreshold, -32}, {kSeparateTimes, 1}, {kAttack, 2}, {kRelease, 15}}},
        {"Heavy Smooth",
         {{kBirsel, 50}, {kDepth, 6}, {kSelectivity, 7}, {kSpeed, 85}, {kFocusLow, 1000}, {kFocusHigh, 8000},
          {kThreshold, -28}, {kPress, 4}, {kPressMode, 1}, {NodeFreq(3), 6500}, {NodeSens(3), 6}, {NodeQ(3), 0.7},
          {kLowEdge, 3000}, {kLowEdgeSlope, 2}, {kHighEdge, 9000}, {kHighEdgeSlope, 3}, {kOutputDb, 0.1}}},
    };
    const char* const names[] = {"Default",         "Light Touch",      "Harshness",         "Full Range Smooth",
                                 "Honk",            "Bright Mic Smooth", "Sibilance Assist", "Broad And Gentle",
                                 "Pinpoint Rings",  "Whistle Catch",    "Whisper Safe",      "Mud",
                                 "Belts Only",      "Heavy Smooth"};
    auto plugin = MakeBirsel();
    ASSERT_EQ(plugin->NPresets(), int(std::size(names)));
    SetParam(*plugin, kTrack, 1); // no preset touches Track
    for (int k = 0; k < plugin->NPresets(); ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_EQ(std::string(plugin->GetPresetName(k)), names[k]);
        ASSERT_TRUE(plugin->RestorePreset(k));
        const double position = plugin->GetParam(kBirsel)->Value() / 100.0;
        EXPECT_GE(position, 0.30);
        EXPECT_LE(position, 0.65);
        EXPECT_NEAR(plugin->GetParam(kDepth)->Value(), MacroCurveValue(kBirselMacros[0].targets[0], position), 1e-9);
        EXPECT_NEAR(plugin->GetParam(kSelectivity)->Value(), MacroCurveValue(kBirselMacros[0].targets[1], position),
                    1e-9);
        const std::pair<int, double> shared[] = {{kMode, 0}, {kMix, 100}, {kDelta, 0}, {kResIn, 1},
                                                 {kAutoLevel, 1}, {kTrack, 1}};
        for (const auto& [index, value] : shared)
            EXPECT_EQ(plugin->GetParam(index)->Value(), value) << plugin->GetParam(index)->GetName();
        EXPECT_LT(plugin->GetParam(kFocusLow)->Value(), plugin->GetParam(kFocusHigh)->Value());
        for (const Row& row : tabled) {
            if (std::string(row.name) != names[k])
                continue;
            for (const auto& [index, value] : row.values)
                EXPECT_NEAR(plugin->GetParam(index)->Value(), value, 1e-9) << plugin->GetParam(index)->GetName();
        }
    }
}

// One input, two outputs: both outputs are what a stereo pair of the input gives.
TEST(BirselPlugin, MonoInputFeedsBothOutputs)
{
    auto mono = MakeBirsel();
    auto stereo = MakeBirsel();
    for (NuvelBirsel* p : {mono.get(), stereo.get()}) {
        MakePlain(*p);
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    }
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, Voice(3 * 48000, 48000));
}

std::atomic<int64_t> gClockNs{int64_t(1) << 40};
int64_t FakeClock() noexcept { return gClockNs.load(); }

// A host reset the frame skipped (same rate, audio a moment ago), then a pause of 300 ms: the next block starts
// from a cleared engine, as a fresh instance does.
TEST(BirselPlugin, AGapAfterASkippedResetClearsTheEngine)
{
    const std::vector<double> first = Voice(48000, 48000);
    const std::vector<double> second = nuvel::test::RealNoise(24000, 3);
    auto plugin = MakeBirsel();
    auto fresh = MakeBirsel();
    plugin->SetMonotonicClock(&FakeClock);
    for (NuvelBirsel* p : {plugin.get(), fresh.get()}) {
        MakePlain(*p);
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    }
    std::vector<double> left = first, right = first;
    ProcessStereo(*plugin, left, right, 512);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 512)); // skipped: audio ran just now
    gClockNs += int64_t(300) * 1000 * 1000;
    std::vector<double> a = second, aRight = second, b = second, bRight = second;
    ProcessStereo(*plugin, a, aRight, 512);
    ProcessStereo(*fresh, b, bRight, 512);
    for (size_t i = 0; i < second.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << "frame " << i;
}

// Picture frames leave only while the editor is open and audio runs: 256 bands from 20 Hz to 20 kHz, their input
// levels and reductions.
TEST(BirselPlugin, PictureMessageOnlyWithAnOpenEditorAndAudio)
{
    auto page = nuvel::test::PreparedPage<NuvelBirsel>();
    MakePlain(*page->plugin);
    // Three seconds to learn the resonance while the editor is closed, then a moment with it open.
    const std::vector<double> voice = Voice(4 * 48000, 48000);
    page->Play(std::vector<double>(voice.begin(), voice.begin() + 3 * 48000));
    EXPECT_TRUE(WithTag(page->Tick(), NuvelBirsel::kDisplayCtrlTag).empty()) << "the editor is closed";
    page->Open();
    EXPECT_TRUE(WithTag(page->Tick(), NuvelBirsel::kDisplayCtrlTag).empty()) << "no audio ran";
    page->Play(std::vector<double>(voice.begin() + 3 * 48000, voice.begin() + 3 * 48000 + 9600));
    const auto frames = WithTag(page->Tick(), NuvelBirsel::kDisplayCtrlTag);
    ASSERT_EQ(frames.size(), 1u) << "the newest frame only";
    const ControlMessage& m = frames[0];
    EXPECT_EQ(m.msgTag, NuvelBirsel::kDisplayMsgTag);
    ASSERT_EQ(m.floats.size(), 515u);
    EXPECT_EQ(m.floats[0], 256.0f);
    EXPECT_EQ(m.floats[1], 20.0f);
    EXPECT_EQ(m.floats[2], 20000.0f);
    // The band of 3 kHz carries the voice and its resonance is cut there.
    const int band = int(std::lround(255.0 * std::log(3000.0 / 20.0) / std::log(1000.0)));
    EXPECT_GT(m.floats[3 + size_t(band)], -60.0f);
    float largestCut = 0.0f;
    for (int i = 0; i < 256; ++i)
        largestCut = std::max(largestCut, m.floats[3 + 256 + size_t(i)]);
    EXPECT_GT(largestCut, 0.5f);
    EXPECT_LE(largestCut, float(page->plugin->GetParam(kDepth)->Value()) + 1e-3f);
    page->plugin->CloseWindow();
    page->Play(std::vector<double>(voice.begin() + 3 * 48000 + 9600, voice.end()));
    EXPECT_TRUE(WithTag(page->Tick(), NuvelBirsel::kDisplayCtrlTag).empty()) << "closed again";

    // A lone sine at a band's centre is the loudest band of the picture, in its own place on the axis.
    auto sinePage = nuvel::test::PreparedPage<NuvelBirsel>();
    MakePlain(*sinePage->plugin);
    sinePage->Open();
    sinePage->Play(nuvel::test::Sine(20.0 * std::pow(1000.0, band / 255.0), 0.25, 48000, 24000));
    const auto sineFrames = WithTag(sinePage->Tick(), NuvelBirsel::kDisplayCtrlTag);
    ASSERT_EQ(sineFrames.size(), 1u);
    const float* levels = sineFrames[0].floats.data() + 3;
    EXPECT_EQ(std::max_element(levels, levels + 256) - levels, band);
}

// The snapshot the engine gets: percentages as fractions, Mode and Press Mode on at exactly 1, switches from
// 0.5, the edge slopes through the order table 0, 2, 4, 8, the four nodes as they stand.
TEST(BirselPlugin, SettingsSnapshotTakesTheParametersInTheEnginesUnits)
{
    struct Case {
        double sharpness, speed, persistence, mix;
        int mode, pressMode, lowSlope, highSlope;
        double nodeOffset;  // added to every node's Sens, a tenth of it to its Q
    };
    const Case cases[] = {
        {60, 50, 40, 100, 0, 0, 0, 3, 0.0},
        {12.5, 80, 90, 35, 1, 1, 1, 2, 3.0},
        {100, 0, 0, 0, 0, 1, 2, 1, -6.0},
        {0, 100, 100, 70, 1, 0, 3, 0, 12.0},
    };
    const int32_t orders[] = {0, 2, 4, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sharpness " << c.sharpness << " slopes " << c.lowSlope << "/" << c.highSlope);
        auto plugin = MakeBirsel();
        SetParam(*plugin, kSharpness, c.sharpness);
        SetParam(*plugin, kSpeed, c.speed);
        SetParam(*plugin, kPersistence, c.persistence);
        SetParam(*plugin, kMix, c.mix);
        SetParam(*plugin, kMode, c.mode);
        SetParam(*plugin, kPressMode, c.pressMode);
        SetParam(*plugin, kLowEdgeSlope, c.lowSlope);
        SetParam(*plugin, kHighEdgeSlope, c.highSlope);
        for (int n = 0; n < 4; ++n) {
            SetParam(*plugin, NodeFreq(n), 300.0 * (n + 1) + c.nodeOffset);
            SetParam(*plugin, NodeSens(n), c.nodeOffset - n);
            SetParam(*plugin, NodeQ(n), 1.5 + 0.1 * c.nodeOffset + 0.5 * n);
        }
        MacroEngine macros(kBirselMacros, kNumMacros);
        const ResonanceSettings s = readBirselSettings(plugin->MacroAccess(), macros);
        EXPECT_NEAR(s.sharpness, c.sharpness / 100.0, 1e-12);
        EXPECT_NEAR(s.speed, c.speed / 100.0, 1e-12);
        EXPECT_NEAR(s.persistence, c.persistence / 100.0, 1e-12);
        EXPECT_NEAR(s.mix, c.mix / 100.0, 1e-12);
        EXPECT_EQ(s.smoothMode, c.mode);
        EXPECT_EQ(s.pressHard, c.pressMode);
        EXPECT_EQ(s.lowOrder, orders[c.lowSlope]);
        EXPECT_EQ(s.highOrder, orders[c.highSlope]);
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            EXPECT_NEAR(s.nodes[n].freqHz, 300.0 * (n + 1) + c.nodeOffset, 1e-9);
            EXPECT_NEAR(s.nodes[n].sensDb, c.nodeOffset - n, 1e-9);
            EXPECT_NEAR(s.nodes[n].q, 1.5 + 0.1 * c.nodeOffset + 0.5 * n, 1e-9);
        }
    }
}

} // namespace
} // namespace nuvel::birsel::test
