// The OBRALE plug-in driven as a host drives it: the parameter texts, the factory presets and the macros, the
// latency and the dry alignment of both paths, the fades, and what the modes, the speaker, Crush and Auto Gain
// do to rendered audio.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "frame/NuvelMacros.h"
#include "plugins/obrale/ObralePresets.h"
#include "tests/obrale/ObraleTestKit.h"

namespace nuvel::obrale::test {
namespace {

constexpr double kRate = 48000.0;

std::vector<double> Noise(size_t frames, uint32_t seed, double amplitude = 0.25)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<double> out(frames);
    for (double& x : out)
        x = dist(rng);
    return out;
}

// Plays mono through both channels in blocks of 512; the left output.
std::vector<double> Play(NuvelObrale& plugin, const std::vector<double>& mono)
{
    std::vector<double> left = mono, right = mono;
    ProcessStereo(plugin, left, right, 512);
    return left;
}

TEST(ObraleParams, DisplayTexts)
{
    struct Case {
        int index;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {kFocus, 20, "Off"},         {kFocus, 20.05, "Off"},      {kFocus, 21, "21 Hz"},
        {kFocus, 500, "500 Hz"},     {kTone, 12000, "Open"},      {kTone, 11999.5, "Open"},
        {kTone, 11999, "11999 Hz"},  {kTone, 1000, "1000 Hz"},    {kMode, 0, "Drive"},
        {kMode, 1, "Dist"},          {kMode, 2, "Fuzz"},          {kStyle, 0, "Fuzz"},
        {kStyle, 1, "Crunch"},       {kStyle, 2, "Fold"},         {kStyle, 3, "Crush"},
        {kPedalIn, 0, "Out"},        {kPedalIn, 1, "In"},         {kAutoGain, 0, "off"},
        {kAutoGain, 1, "on"},        {kTrack, 1, "on"},           {kAutoLevel, 0, "off"},
    };
    auto plugin = MakeObrale();
    for (const Case& c : cases) {
        const IParam& p = *plugin->GetParam(c.index);
        EXPECT_EQ(p.GetDisplay(c.value), c.text) << p.GetName() << " at " << c.value;
    }
    // Gain and Output show their value with the unit.
    EXPECT_EQ(plugin->GetParam(kGain)->GetDisplayWithLabel(18.0), "18.0 dB");
    EXPECT_EQ(plugin->GetParam(kOutputTrim)->GetDisplayWithLabel(-1.45), "-1.4 dB");
    // The ends' words are also display texts, so a host that types them sets the end.
    double value = 0.0;
    EXPECT_TRUE(plugin->GetParam(kFocus)->StringToValue("Off", value));
    EXPECT_EQ(value, 20.0);
    EXPECT_TRUE(plugin->GetParam(kTone)->StringToValue("Open", value));
    EXPECT_EQ(value, 12000.0);
}

TEST(ObralePresets, FreshInstanceHoldsTheFirstPreset)
{
    auto plugin = MakeObrale();
    const ParamValue expected[] = {{kGain, 18},    {kMode, 1},        {kFocus, 80},     {kTone, 6600},
                                   {kSag, 0},      {kSpeaker, 30},    {kMix, 50},       {kOutputTrim, 0.34},
                                   {kAutoGain, 1}, {kPedalIn, 1},     {kTrack, 0},      {kObrale, 30},
                                   {kBite, 55},    {kStyle, 1},       {kHeavy, 0},      {kAutoLevel, 1}};
    static_assert(std::size(expected) == kNumParams);
    for (const ParamValue& e : expected)
        EXPECT_DOUBLE_EQ(plugin->GetParam(e.index)->Value(), e.value) << plugin->GetParam(e.index)->GetName();
    EXPECT_STREQ(plugin->GetPresetName(0), "Default");
}

// Every preset: its macros and their targets agree, Sag 0, Auto Gain, Pedal In and Auto Level on, Heavy at its
// default and Track left as it was; the spot rows carry their documented figures.
TEST(ObralePresets, EveryPresetLoadsAgreeingMacrosAndTargets)
{
    auto plugin = MakeObrale();
    ASSERT_EQ(plugin->NPresets(), kNumFactoryPresets);
    const char* names[] = {"Default",       "Light Edge",      "Parallel Dirt", "Hook Bite",
                           "Crunch Lead",   "Bright Crunch",   "Rock Shout",    "Whisper Growl",
                           "Radio Overdrive", "Megaphone",     "Telephone Dirt", "Dark Fuzz",
                           "Fuzz Scream",   "Fold Madness",    "Crushed Lo-fi", "Ad-lib Destroy"};
    const MacroEngine& macros = *plugin->MacroEngineInUse();
    SetParam(*plugin, kTrack, 1);
    SetParam(*plugin, kHeavy, 40);
    for (int k = 0; k < kNumFactoryPresets; ++k) {
        SCOPED_TRACE(names[k]);
        ASSERT_TRUE(plugin->RestorePreset(k));
        EXPECT_STREQ(plugin->GetPresetName(k), names[k]);
        auto value = [&](int index) { return plugin->GetParam(index)->Value(); };
        for (int m = 0; m < macros.NumMacros(); ++m) {
            const MacroDef& macro = macros.Table()[m];
            const MacroTarget& target = macro.targets[0];
            EXPECT_NEAR(value(target.paramIdx), MacroCurveValue(target, plugin->GetParam(macro.paramIdx)->GetNormalized()),
                        1e-9)
                << plugin->GetParam(target.paramIdx)->GetName();
        }
        EXPECT_EQ(value(kSag), 0.0);
        EXPECT_EQ(value(kAutoGain), 1.0);
        EXPECT_EQ(value(kPedalIn), 1.0);
        EXPECT_EQ(value(kAutoLevel), 1.0);
        EXPECT_EQ(value(kHeavy), 0.0);
        EXPECT_EQ(value(kTrack), 1.0) << "Track keeps its value across preset loads";
    }
    struct Spot {
        int preset;
        ParamValue values[7];
    };
    const Spot spots[] = {
        {5, {{kGain, 21}, {kTone, 12000}, {kMode, 1}, {kFocus, 120}, {kSpeaker, 0}, {kMix, 75}, {kOutputTrim, 0.02}}},
        {12, {{kGain, 37.5}, {kTone, 7200}, {kMode, 2}, {kFocus, 80}, {kSpeaker, 35}, {kMix, 75}, {kOutputTrim, -3.58}}},
        {14, {{kGain, 30}, {kTone, 6000}, {kStyle, 3}, {kFocus, 80}, {kSpeaker, 35}, {kMix, 75}, {kOutputTrim, -1.57}}},
        {15, {{kGain, 50}, {kTone, 8400}, {kMode, 2}, {kFocus, 100}, {kSpeaker, 25}, {kMix, 100}, {kOutputTrim, -4.64}}},
    };
    for (const Spot& s : spots) {
        ASSERT_TRUE(plugin->RestorePreset(s.preset));
        for (const ParamValue& v : s.values)
            EXPECT_DOUBLE_EQ(plugin->GetParam(v.index)->Value(), v.value)
                << names[s.preset] << ": " << plugin->GetParam(v.index)->GetName();
    }
}

// Each control reaches the engine in the engine's own units: the plug-in with one control moved plays what an
// engine given those settings directly plays (Sag, Speaker, Mix and Heavy as shares of 100, Style's Fold and Crush
// as the engine's own stages, Crunch and Fuzz as none).
TEST(ObraleParams, EachControlReachesTheEngineInItsUnits)
{
    struct Case {
        const char* name;
        std::vector<ParamValue> settings;
        PedalParams engine;
    };
    // The neutral pedal of MakeNeutral at 30 dB of Distortion, as the engine's settings.
    PedalParams neutral;
    neutral.gainDb = 30.0;
    neutral.mode = kModeDistortion;
    neutral.focusHz = 20.0;
    neutral.toneHz = 12000.0;
    neutral.speaker = 0.0;
    neutral.autoGain = false;
    auto with = [&](auto change) {
        PedalParams p = neutral;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"Sag 40 in Fuzz", {{kStyle, kStyleFuzz}, {kMode, kModeFuzz}, {kSag, 40}},
         with([](PedalParams& p) { p.mode = kModeFuzz, p.sag = 0.4; })},
        {"Style Fold", {{kStyle, kStyleFold}}, with([](PedalParams& p) { p.style = 1; })},
        {"Style Crush", {{kStyle, kStyleCrush}}, with([](PedalParams& p) { p.style = 2; })},
        {"Style Crunch", {{kStyle, kStyleCrunch}}, neutral},
        {"Heavy 40", {{kHeavy, 40}}, with([](PedalParams& p) { p.heavy = 0.4; })},
        {"Speaker 60", {{kSpeaker, 60}}, with([](PedalParams& p) { p.speaker = 0.6; })},
        {"Mix 30", {{kMix, 30}}, with([](PedalParams& p) { p.mix = 0.3; })},
        {"Focus 200 Hz, Output -6 dB", {{kFocus, 200}, {kOutputTrim, -6}},
         with([](PedalParams& p) { p.focusHz = 200.0, p.outputTrimDb = -6.0; })},
    };
    const std::vector<double> input = Noise(9600, 8, 0.3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = MakeObrale();
        MakeNeutral(*plugin);
        Apply(*plugin, {{kStyle, kStyleCrunch}, {kMode, kModeDistortion}, {kObrale, 50}, {kGain, 30}});
        for (const ParamValue& s : c.settings)
            SetParam(*plugin, s.index, s.value);
        ASSERT_TRUE(plugin->PrepareProcessing(kRate, 512));
        const std::vector<double> played = Play(*plugin, input);

        ObraleEngine engine;
        engine.Prepare(kRate, 512);
        engine.SetParams(c.engine);
        engine.SnapAll();
        std::vector<double> left = input, right = input;
        for (size_t at = 0; at < input.size(); at += 512) {
            double* channels[2] = {left.data() + at, right.data() + at};
            engine.Process(channels, channels, 2, int(std::min<size_t>(512, input.size() - at)));
        }
        double largest = 0.0, peak = 0.0;
        for (size_t i = 0; i < input.size(); ++i) {
            largest = std::max(largest, std::fabs(played[i] - left[i]));
            peak = std::max(peak, std::fabs(left[i]));
        }
        EXPECT_GT(peak, 0.01);
        EXPECT_LT(largest, 1e-9 * peak);
    }
}

// A macro moves its target relative to where both stood: from the parameter defaults (the macros at 50 % with
// Gain 30 and Tone 6000) for OBRALE and BITE; from a fresh instance (the first preset: Crunch over Distortion)
// for STYLE, since the defaults' Crunch sits over Mode Drive.
TEST(ObraleMacros, MacroMovesItsTarget)
{
    struct Case {
        bool isFromDefaults;
        int macro;
        double position;
        int target;
        double value;
    };
    const Case cases[] = {
        {true, kObrale, 30, kGain, 18},   {true, kObrale, 100, kGain, 55},   {true, kObrale, 0, kGain, 0},
        {true, kBite, 55, kTone, 6600},   {true, kBite, 0, kTone, 1800},     {true, kBite, 100, kTone, 12000},
        {false, kStyle, kStyleFuzz, kMode, kModeFuzz},   {false, kStyle, kStyleFold, kMode, kModeDistortion},
        {false, kStyle, kStyleCrush, kMode, kModeDistortion},
        {false, kObrale, 60, kGain, 35},  {false, kBite, 100, kTone, 12000},
    };
    for (const Case& c : cases) {
        auto plugin = MakeObrale();
        SCOPED_TRACE(testing::Message() << (c.isFromDefaults ? "defaults, " : "fresh, ")
                                        << plugin->GetParam(c.macro)->GetName() << " at " << c.position);
        if (c.isFromDefaults) {
            // The macros first: a target written afterwards anchors them where they then stand.
            for (const int i : {kObrale, kBite, kStyle})
                SetParam(*plugin, i, plugin->GetParam(i)->GetDefault());
            for (int i = 0; i < kNumParams; ++i)
                SetParam(*plugin, i, plugin->GetParam(i)->GetDefault());
        }
        plugin->OnIdleTick();
        SetParam(*plugin, c.macro, c.position);
        plugin->OnIdleTick();
        EXPECT_DOUBLE_EQ(plugin->GetParam(c.target)->Value(), c.value);
    }
}

// The engine hears a macro's target in the very block the macro moves, before the idle tick writes the target.
TEST(ObraleMacros, MacroActsInTheBlockItMoves)
{
    const std::vector<double> input = Sine(440, 0.3, kRate, 9600);
    auto render = [&](std::initializer_list<ParamValue> settings) {
        auto plugin = MakeObrale();
        MakeNeutral(*plugin);
        Apply(*plugin, {{kObrale, 50}, {kGain, 30}});
        EXPECT_TRUE(plugin->PrepareProcessing(kRate, 512));
        Play(*plugin, Sine(440, 0.3, kRate, 2048));
        Apply(*plugin, settings);
        return Play(*plugin, input);
    };
    const std::vector<double> byMacro = render({{kObrale, 30}});
    const std::vector<double> byTarget = render({{kObrale, 30}, {kGain, 18}});
    const std::vector<double> unmoved = render({});
    EXPECT_EQ(byMacro, byTarget);
    double largest = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
        largest = std::max(largest, std::fabs(byMacro[i] - unmoved[i]));
    EXPECT_GT(largest, 0.01) << "12 dB less drive is heard";
}

// With the wet share at 0 or the pedal out, the output is the input delayed by exactly the reported latency.
TEST(ObraleLatency, DryPathIsTheInputDelayedByTheReportedLatency)
{
    struct Case {
        bool isTrack, isPedalIn;
        double mixPercent;
        int latency;
    };
    const Case cases[] = {{false, true, 0, 81}, {true, true, 0, 10}, {false, false, 100, 81}, {true, false, 100, 10}};
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, Track " << c.isTrack << ", Pedal In " << c.isPedalIn
                                            << ", Mix " << c.mixPercent);
            auto plugin = MakeObrale();
            Apply(*plugin, {{kTrack, double(c.isTrack)}, {kPedalIn, double(c.isPedalIn)}, {kMix, c.mixPercent}});
            ASSERT_TRUE(plugin->PrepareProcessing(rate, 512));
            EXPECT_EQ(plugin->GetLatency(), c.latency);
            const std::vector<double> input = Noise(4096, 3);
            const std::vector<double> output = Play(*plugin, input);
            for (size_t i = 0; i + size_t(c.latency) < input.size(); ++i)
                ASSERT_EQ(output[i + size_t(c.latency)], input[i]) << "frame " << i;
        }
    }
}

// Track on: the next idle tick reports 10 samples, and the output crosses from the 81-sample dry to the
// 10-sample dry along a raised cosine of 30 ms; Track off again reports 81.
TEST(ObraleLatency, TrackCrossfadesAndReportsOnTheIdleTick)
{
    auto plugin = MakeObrale();
    SetParam(*plugin, kMix, 0);
    ASSERT_TRUE(plugin->PrepareProcessing(kRate, 480));
    const std::vector<double> input = Noise(9600, 4);
    std::vector<double> left = input, right = input;
    ProcessStereo(*plugin, left, right, 480);
    ASSERT_EQ(plugin->GetLatency(), 81);

    SetParam(*plugin, kTrack, 1);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 10);
    std::vector<double> next = Noise(4800, 5), nextRight = next;
    std::vector<double> out = next;
    ProcessStereo(*plugin, out, nextRight, 480);
    // Input as one stream: the last block's tail, then the new block.
    auto in = [&](long t) { return t < 0 ? input[size_t(long(input.size()) + t)] : next[size_t(t)]; };
    const long fade = 1440; // 30 ms
    int checked = 0;
    for (long t = 0; t < 2 * fade; ++t) {
        const double late = in(t - 81), early = in(t - 10);
        const double shaped = t + 1 >= fade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * double(t + 1) / double(fade));
        ASSERT_NEAR(out[size_t(t)], late * (1.0 - shaped) + early * shaped, 1e-12) << "frame " << t;
        ++checked;
    }
    EXPECT_EQ(checked, 2 * fade);

    SetParam(*plugin, kTrack, 0);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetLatency(), 81);
}

// Pedal In off mid-stream: after 30 ms the output is the raw input, delayed 81 (or 10 with Track).
TEST(ObraleFades, PedalOutGivesTheRawInputAfter30Ms)
{
    for (const bool isTrack : {false, true}) {
        SCOPED_TRACE(isTrack ? "Track" : "16x path");
        auto plugin = MakeObrale();
        SetParam(*plugin, kTrack, isTrack);
        ASSERT_TRUE(plugin->PrepareProcessing(kRate, 512));
        Play(*plugin, Noise(4096, 6));
        SetParam(*plugin, kPedalIn, 0);
        const std::vector<double> input = Noise(8192, 7);
        const std::vector<double> output = Play(*plugin, input);
        const size_t latency = isTrack ? 10 : 81;
        EXPECT_GT(std::fabs(output[720] - input[720 - latency]), 1e-6) << "halfway through the fade both are heard";
        for (size_t i = 1440; i < input.size(); ++i)
            ASSERT_EQ(output[i], input[i - latency]) << "frame " << i;
    }
}

// Harmonic content of a 1 kHz sine through each mode: clean at 0 dB of gain (the stage's mix is 0), driven at
// 30 dB; Drive keeps a low tone near unity where Distortion and Fuzz drive it in full.
TEST(ObraleModes, GainDrivesEachMode)
{
    auto distortion = [](int style, int mode, double gainDb, double hz, double amplitude) {
        auto plugin = MakeObrale();
        MakeNeutral(*plugin);
        Apply(*plugin, {{kStyle, double(style)}, {kMode, double(mode)}, {kObrale, 50}, {kGain, gainDb}});
        EXPECT_TRUE(plugin->PrepareProcessing(kRate, 512));
        const std::vector<double> out = Play(*plugin, Sine(hz, amplitude, kRate, 3 * 48000));
        const size_t from = 48000, count = 96000;
        const double fundamental = Amplitude(out, from, count, hz, kRate);
        double harmonics = 0.0;
        for (int h = 2; h <= 9; ++h)
            harmonics += std::pow(Amplitude(out, from, count, h * hz, kRate), 2.0);
        return std::pair{Db(fundamental / amplitude), Db(std::sqrt(harmonics) / fundamental)};
    };
    struct Case {
        const char* name;
        int style, mode;
        double gainDb;
        double maxDistortionDb, minDistortionDb;
    };
    const Case cases[] = {
        {"Drive at 0 dB", kStyleCrunch, kModeDrive, 0, -100, -400},
        {"Distortion at 0 dB", kStyleCrunch, kModeDistortion, 0, -100, -400},
        {"Fuzz at 0 dB", kStyleFuzz, kModeFuzz, 0, -100, -400},
        {"Drive at 30 dB", kStyleCrunch, kModeDrive, 30, 0, -20},
        {"Distortion at 30 dB", kStyleCrunch, kModeDistortion, 30, 0, -20},
        {"Fuzz at 30 dB", kStyleFuzz, kModeFuzz, 30, 0, -20},
    };
    for (const Case& c : cases) {
        const auto [gainDb, thdDb] = distortion(c.style, c.mode, c.gainDb, 1000, 0.25);
        EXPECT_LE(thdDb, c.maxDistortionDb) << c.name;
        EXPECT_GE(thdDb, c.minDistortionDb) << c.name;
        if (c.gainDb == 0) {
            EXPECT_NEAR(gainDb, 0.0, 0.01) << c.name << ": the clean path at unity";
        }
    }
    // 100 Hz at -40 dBFS: Drive lifts only what lies above 720 Hz, Distortion drives the band-passed tone by 30 dB.
    const double driveLow = distortion(kStyleCrunch, kModeDrive, 30, 100, 0.01).first;
    const double distortionLow = distortion(kStyleCrunch, kModeDistortion, 30, 100, 0.01).first;
    EXPECT_LT(driveLow, 15.0);
    EXPECT_GT(distortionLow, driveLow + 6.0);
}

// Speaker at 100 % against 0 %, on the clean path: a 90 Hz high-pass, +4 dB around 2500 Hz and a fourth-order
// low-pass at 4500 Hz.
TEST(ObraleSpeaker, FullSpeakerShapesTheResponse)
{
    auto level = [](double speaker, double hz) {
        auto plugin = MakeObrale();
        MakeNeutral(*plugin);
        Apply(*plugin, {{kObrale, 50}, {kGain, 0}, {kSpeaker, speaker}});
        EXPECT_TRUE(plugin->PrepareProcessing(kRate, 512));
        const std::vector<double> out = Play(*plugin, Sine(hz, 0.1, kRate, 2 * 48000));
        return Db(Amplitude(out, 48000, 48000, hz, kRate) / 0.1);
    };
    struct Case {
        double hz, changeDb, toleranceDb;
    };
    // Figures of the voicing's sections; the tolerances cover the neighbouring sections' skirts. The 4500 Hz
    // low-pass is bilinear: 10 kHz lies at tan(pi 10000 / 48000) / tan(pi 4500 / 48000) = 2.53 times its corner,
    // 8 log10(2.53) 10 = -32.3 dB for the fourth order.
    const Case cases[] = {{40, -14.3, 1.5}, {1000, 0.8, 1.0}, {2500, 4.0, 0.8}, {10000, -32.3, 1.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(level(0, c.hz), 0.0, 0.01) << c.hz << " Hz: Speaker 0 is flat";
        EXPECT_NEAR(level(100, c.hz) - level(0, c.hz), c.changeDb, c.toleranceDb) << c.hz << " Hz";
    }
}

// Crush holds the wet for a period that grows with Gain and quantises it to 2^-bits: every 4th sample and
// 2^-8 at 30 dB, every 8th and 2^-4 at 60 dB.
TEST(ObraleCrush, HoldsAndQuantises)
{
    struct Case {
        double gainDb;
        size_t period;
        double step;
    };
    for (const Case& c : {Case{30, 4, 1.0 / 256}, Case{60, 8, 1.0 / 16}}) {
        SCOPED_TRACE(testing::Message() << "Gain " << c.gainDb);
        auto plugin = MakeObrale();
        MakeNeutral(*plugin);
        Apply(*plugin, {{kStyle, kStyleCrush}, {kObrale, 50}, {kGain, c.gainDb}});
        ASSERT_TRUE(plugin->PrepareProcessing(kRate, 512));
        const std::vector<double> out = Play(*plugin, Sine(220, 0.4, kRate, 9600));
        std::vector<size_t> changesAt(c.period, 0);
        for (size_t i = 200; i < out.size(); ++i) {
            ASSERT_NEAR(out[i] / c.step, std::round(out[i] / c.step), 1e-9) << "frame " << i << " off the grid";
            if (out[i] != out[i - 1])
                ++changesAt[i % c.period];
        }
        const size_t phases = size_t(std::count_if(changesAt.begin(), changesAt.end(), [](size_t n) { return n > 0; }));
        EXPECT_EQ(phases, 1u) << "the output changes only every " << c.period << "th sample";
    }
}

// Auto Gain holds the loudness of the reference input (equal power per octave at -18 dB RMS) as the drive
// rises; without it more drive is louder. Focus is off: the make-up holds the level of the focused input.
TEST(ObraleAutoGain, HoldsTheLoudnessAsGainRises)
{
    // 64 sines at the make-up's log-spaced frequencies, random phases, -18 dB RMS in all.
    std::vector<double> input(size_t(3 * kRate), 0.0);
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    const double each = std::pow(10.0, -18.0 / 20.0) * std::sqrt(2.0 / 64.0);
    for (int k = 0; k < 64; ++k) {
        const double hz = 20.0 * std::pow(20000.0 / 20.0, (k + 0.5) / 64.0);
        const double p = phase(rng);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] += each * std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate + p);
    }
    auto change = [&](int style, int mode, double gainDb, bool isAutoGain) {
        auto plugin = MakeObrale();
        MakeNeutral(*plugin);
        Apply(*plugin, {{kStyle, double(style)}, {kMode, double(mode)}, {kObrale, 50}, {kGain, gainDb},
                        {kAutoGain, double(isAutoGain)}});
        EXPECT_TRUE(plugin->PrepareProcessing(kRate, 512));
        return RmsDb(Play(*plugin, input), 48000) - RmsDb(input, 48000);
    };
    struct Case {
        const char* name;
        int style, mode;
        double gainDb;
    };
    const Case cases[] = {{"Drive 12 dB", kStyleCrunch, kModeDrive, 12},
                          {"Drive 48 dB", kStyleCrunch, kModeDrive, 48},
                          {"Distortion 18 dB", kStyleCrunch, kModeDistortion, 18},
                          {"Distortion 42 dB", kStyleCrunch, kModeDistortion, 42},
                          {"Fuzz 30 dB", kStyleFuzz, kModeFuzz, 30}};
    for (const Case& c : cases) {
        // The make-up's Gaussian estimate and its residual table hold this input within 0.7 dB.
        EXPECT_NEAR(change(c.style, c.mode, c.gainDb, true), 0.0, 1.0) << c.name << " with Auto Gain";
    }
    EXPECT_GT(change(kStyleCrunch, kModeDistortion, 42, false), 6.0) << "without Auto Gain the drive is heard";
}

// One connected input feeds both outputs with the processed mono signal.
TEST(ObralePlugin, MonoInputReachesBothOutputs)
{
    const std::vector<double> input = Sine(300, 0.3, kRate, 6000);
    auto mono = MakeObrale();
    ASSERT_TRUE(mono->PrepareProcessing(kRate, 600));
    std::vector<double> left(input.size()), right(input.size());
    for (size_t pos = 0; pos < input.size(); pos += 600) {
        double* ins[1] = {const_cast<double*>(input.data()) + pos};
        double* outs[2] = {left.data() + pos, right.data() + pos};
        ASSERT_TRUE(mono->ProcessBuffers(ins, 1, outs, 2, 600));
    }
    auto stereo = MakeObrale();
    ASSERT_TRUE(stereo->PrepareProcessing(kRate, 600));
    std::vector<double> stereoLeft = input, stereoRight = input;
    ProcessStereo(*stereo, stereoLeft, stereoRight, 600);
    EXPECT_EQ(left, right);
    EXPECT_EQ(left, stereoLeft);
    EXPECT_GT(RmsDb(left, 1000), -40.0);
}

} // namespace
} // namespace nuvel::obrale::test
