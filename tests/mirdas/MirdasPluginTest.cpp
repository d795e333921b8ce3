// The MIRDAS plug-in: its parameters, no latency ever, the macros moving their targets, the factory presets, the
// response curve's resend rules and its dips, the spectrum only when new input came, and the mono layout.
#include <algorithm>
#include <cmath>

#include "plugins/mirdas/MirdasPresets.h"
#include "plugins/mirdas/NuvelMirdas.h"
#include "tests/support/SaturationTestKit.h"

namespace nuvel::mirdas::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::MacroStep;
using nuvel::test::ParamRowExpected;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

std::unique_ptr<NuvelMirdas> MakeMirdas() { return std::make_unique<NuvelMirdas>(); }

TEST(MirdasPlugin, ParametersInIndexOrder)
{
    constexpr auto kDouble = IParam::kTypeDouble;
    constexpr auto kBool = IParam::kTypeBool;
    const ParamRowExpected rows[] = {
        {"Low Shelf", kDouble, -6, 12, 1.68, 0.01, false, "dB"},
        {"Body", kDouble, -6, 12, 4.12, 0.01, false, "dB"},
        {"Low-Mid Dip", kDouble, -12, 0, -3.93, 0.01, false, "dB"},
        {"Presence Dip", kDouble, -12, 0, -3.74, 0.01, false, "dB"},
        {"High Shelf", kDouble, -6, 6, 2.34, 0.01, false, "dB"},
        {"Dips Follow", kBool, 0, 1, 1, 1, false, ""},
        {"EQ Amount", kDouble, 0, 100, 100, 1, false, "%"},
        {"Comp 1 Threshold", kDouble, -60, 0, -20, 0.01, false, "dB"},
        {"Comp 1 Ratio", kDouble, 1, 10, 1.53, 0.01, true, ":1"},
        {"Comp 1 Attack", kDouble, 0.1, 300, 53.59, 0.01, true, "ms"},
        {"Comp 1 Release", kDouble, 5, 5000, 169.34, 0.1, true, "ms"},
        {"Comp 1 Blend", kDouble, 0, 100, 100, 1, false, "%"},
        {"Comp 2 Threshold", kDouble, -60, 0, -20.33, 0.01, false, "dB"},
        {"Comp 2 Ratio", kDouble, 1, 30, 7.33, 0.01, true, ":1"},
        {"Comp 2 Attack", kDouble, 0.1, 300, 0.74, 0.01, true, "ms"},
        {"Comp 2 Release", kDouble, 5, 5000, 2750.84, 0.1, true, "ms"},
        {"Comp 2 Blend", kDouble, 0, 100, 80, 1, false, "%"},
        {"Output", kDouble, -12, 12, 0.61, 0.01, false, "dB"},
        {"Mix", kDouble, 0, 100, 100, 1, false, "%"},
        {"In", kBool, 0, 1, 1, 1, false, ""},
        {"Mirdas", kDouble, 0, 100, 100, 1, false, "%"},
        {"Depth", kDouble, 0, 100, 50, 1, false, "%"},
        {"Clarity", kDouble, 0, 100, 50, 1, false, "%"},
        {"Track", kBool, 0, 1, 0, 1, false, ""},
        {"Auto Level", kBool, 0, 1, 0, 1, false, ""},
    };
    auto plugin = MakeMirdas();
    nuvel::test::ExpectParamRows(*plugin, rows);
    nuvel::test::ExpectShownValues(*plugin, {{kFollow, 1, "On"}, {kFollow, 0, "Off"}, {kIn, 0, "off"},
                                             {kTrack, 1, "on"}, {kAutoLevel, 0.6, "on"}});
}

TEST(MirdasPlugin, LatencyIsAlwaysZero)
{
    auto plugin = MakeMirdas();
    EXPECT_EQ(plugin->GetLatency(), 0);
    for (const double rate : {44100.0, 96000.0}) {
        ASSERT_TRUE(plugin->PrepareProcessing(rate, 256));
        for (const double track : {1.0, 0.0}) {
            SetParam(*plugin, kTrack, track);
            plugin->OnIdleTick();
            EXPECT_EQ(plugin->GetLatency(), 0) << rate << " Hz, Track " << track;
        }
    }
}

// From the fresh instance (Default: the macros at 100, 50, 50): each write of a macro, the idle tick's step, then
// one of its targets.
TEST(MirdasPlugin, MacrosMoveTheirTargets)
{
    auto plugin = MakeMirdas();
    plugin->OnIdleTick();
    const MacroStep steps[] = {
        {kMirdas, 50, kEqAmount, 50},    {kMirdas, 50, kComp1Blend, 50},  {kMirdas, 50, kComp2Blend, 40},
        {kMirdas, 50, kOutputDb, 0.31},  // halfway, to the curve's hundredths
        {kMirdas, 0, kOutputDb, 0},      {kMirdas, 100, kEqAmount, 100},
        {kClarity, 0, kHighShelf, 0},    {kClarity, 0, kDip1, -1.57},     {kClarity, 0, kDip2, -1.5},
        {kClarity, 100, kHighShelf, 3.74}, {kClarity, 100, kDip1, -6.29}, {kClarity, 100, kDip2, -5.98},
        {kDepth, 0, kLowShelf, 0},       {kDepth, 100, kLowShelf, 3.36},  {kDepth, 100, kBody, 8.24},
    };
    nuvel::test::ExpectMacroSteps(*plugin, steps);
}

TEST(MirdasPlugin, FactoryPresets)
{
    auto plugin = MakeMirdas();
    const char* names[] = {"Default",         "Lift Light",  "Lift Medium",     "Lift Heavy",
                           "Quick Demo Fix",  "Singer Lift", "Rap Lift",        "Thin Voice Body",
                           "Dark Voice Lift", "Bright Voice Lift", "Clarity Only"};
    ASSERT_EQ(plugin->NPresets(), kNumFactoryPresets);
    ASSERT_EQ(int(std::size(names)), kNumFactoryPresets);
    auto value = [&](int index) { return plugin->GetParam(index)->Value(); };
    SetParam(*plugin, kTrack, 1);
    // Every row: the compressors' ratios and times as fitted, the dips following, full mix, In and Auto Level.
    for (int k = 0; k < kNumFactoryPresets; ++k) {
        SCOPED_TRACE(names[k]);
        ASSERT_STREQ(plugin->GetPresetName(k), names[k]);
        SetParam(*plugin, kAutoLevel, 0);
        SetParam(*plugin, kComp2Ratio, 20);
        ASSERT_TRUE(plugin->RestorePreset(k));
        EXPECT_EQ(value(kAutoLevel), 1);
        EXPECT_EQ(value(kFollow), 1);
        EXPECT_EQ(value(kIn), 1);
        EXPECT_EQ(value(kMix), 100);
        EXPECT_NEAR(value(kComp1Ratio), 1.53, 1e-9);
        EXPECT_NEAR(value(kComp1Attack), 53.59, 1e-9);
        EXPECT_NEAR(value(kComp1Release), 169.34, 1e-9);
        EXPECT_NEAR(value(kComp2Ratio), 7.33, 1e-9);
        EXPECT_NEAR(value(kComp2Attack), 0.74, 1e-9);
        EXPECT_NEAR(value(kComp2Release), 2750.84, 1e-9);
        EXPECT_EQ(value(kTrack), 1) << "Track keeps its value";
    }
    struct Row {
        int preset;
        double mirdas, depth, clarity, comp1Db, comp2Db;
    };
    const Row rows[] = {{0, 100, 50, 50, -23, -23.33}, {1, 50, 50, 50, -23.5, -23.83}, {3, 100, 60, 60, -26, -24},
                        {6, 100, 40, 60, -23.5, -22.5}, {10, 100, 0, 60, -22, -22.33}};
    for (const Row& r : rows) {
        SCOPED_TRACE(names[r.preset]);
        ASSERT_TRUE(plugin->RestorePreset(r.preset));
        EXPECT_EQ(value(kMirdas), r.mirdas);
        EXPECT_EQ(value(kDepth), r.depth);
        EXPECT_EQ(value(kClarity), r.clarity);
        EXPECT_NEAR(value(kComp1Threshold), r.comp1Db, 1e-9);
        EXPECT_NEAR(value(kComp2Threshold), r.comp2Db, 1e-9);
    }
    // The targets as the curves give them: Default's are the fitted defaults, Lift Light's blend and output half.
    ASSERT_TRUE(plugin->RestorePreset(0));
    const std::pair<int, double> defaults[] = {{kEqAmount, 100}, {kComp1Blend, 100}, {kComp2Blend, 80},
                                               {kOutputDb, 0.61}, {kLowShelf, 1.68}, {kBody, 4.12},
                                               {kHighShelf, 2.34}, {kDip1, -3.93},  {kDip2, -3.74}};
    for (const auto& [index, expected] : defaults)
        EXPECT_NEAR(value(index), expected, 1e-9) << plugin->GetParam(index)->GetName();
    ASSERT_TRUE(plugin->RestorePreset(1));
    EXPECT_NEAR(value(kComp2Blend), 40, 1e-9);
    EXPECT_NEAR(value(kOutputDb), 0.31, 1e-9);

    // A fresh instance holds "Default".
    auto fresh = MakeMirdas();
    ASSERT_TRUE(plugin->RestorePreset(0));
    SetParam(*plugin, kTrack, 0);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(fresh->GetParam(i)->Value(), plugin->GetParam(i)->Value()) << fresh->GetParam(i)->GetName();
}

std::vector<ControlMessage> Responses(const std::vector<ControlMessage>& sent)
{
    return WithTag(sent, NuvelMirdas::kResponseCtrlTag);
}

// The response's value at 900 Hz (the low-mid dip's centre).
float At900Hz(const ControlMessage& response)
{
    const int i = int(std::lround(255.0 * std::log(900.0 / 20.0) / std::log(1000.0)));
    return response.floats[size_t(3 + i)];
}

TEST(MirdasPlugin, ResponseIsResentOnChangeOnly)
{
    auto page = nuvel::test::PreparedPage<NuvelMirdas>();
    NuvelMirdas& plugin = *page->plugin;
    EXPECT_TRUE(Responses(page->Tick()).empty()) << "nothing while the editor is closed";
    page->Open();
    std::vector<ControlMessage> sent = Responses(page->Tick());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].msgTag, NuvelMirdas::kResponseMsgTag);
    ASSERT_EQ(sent[0].numBytes, 1036);
    EXPECT_EQ(sent[0].floats[0], 256);
    EXPECT_EQ(sent[0].floats[1], 20);
    EXPECT_EQ(sent[0].floats[2], 20000);
    EXPECT_TRUE(Responses(page->Tick()).empty()) << "no change, no dip moved";

    // Every parameter one step from where it is (or the other way at its top) resends at the next tick.
    for (int i = 0; i < kNumParams; ++i) {
        const IParam& p = *plugin.GetParam(i);
        const double from = p.Value();
        const double step = p.GetStep();
        SetParam(plugin, i, from + step <= p.GetMax() ? from + step : from - step);
        EXPECT_EQ(Responses(page->Tick()).size(), 1u) << p.GetName();
        SetParam(plugin, i, from);
        page->Tick();
    }
    EXPECT_TRUE(Responses(page->Tick()).empty());
    // A page that opens again gets the curve again.
    page->Open();
    EXPECT_EQ(Responses(page->Tick()).size(), 1u);
}

// Voice-like noise puts the low-mid band above its threshold: the following dip deepens and the curve is redrawn
// with it; with Dips Follow off the curve keeps the static dip whatever plays.
TEST(MirdasPlugin, ResponseDrawsLiveDipsOnlyWhileTheyFollow)
{
    const std::vector<double> voice = nuvel::test::RealNoise(24000, 31);
    float silentAt900[2] = {};
    for (const bool isFollowing : {true, false}) {
        SCOPED_TRACE(isFollowing ? "following" : "static");
        auto page = nuvel::test::PreparedPage<NuvelMirdas>();
        NuvelMirdas& plugin = *page->plugin;
        SetParam(plugin, kFollow, isFollowing ? 1 : 0);
        SetParam(plugin, kAutoLevel, 0);
        page->Open();
        page->Play(std::vector<double>(96000, 0.0)); // two seconds: the presence dip settles too
        const std::vector<ControlMessage> before = Responses(page->Tick());
        ASSERT_EQ(before.size(), 1u);
        silentAt900[isFollowing ? 0 : 1] = At900Hz(before[0]);
        page->Play(voice);
        const std::vector<ControlMessage> after = Responses(page->Tick());
        if (isFollowing) {
            ASSERT_EQ(after.size(), 1u) << "the dip moved by more than 0.05 dB";
            EXPECT_LT(At900Hz(after[0]), At900Hz(before[0]) - 1.0f);
        } else {
            EXPECT_TRUE(after.empty() || At900Hz(after[0]) == At900Hz(before[0]));
        }
    }
    // In silence a following low-mid dip rests near 0 dB; a static one is drawn at its full 3.29 dB.
    EXPECT_NEAR(silentAt900[1] - silentAt900[0], -3.93f * 0.837195f, 0.01f);
}

// EQ Amount scales every EQ move in decibels: with the compressors out and only the low shelf raised, a sine far
// below its corner rises by the shelf's full lift times the amount.
TEST(MirdasPlugin, EqAmountScalesTheEqInDecibels)
{
    const double hz = 25.0;
    auto liftAt = [&](double amount) {
        auto plugin = MakeMirdas();
        for (const auto& [index, value] :
             {std::pair{kComp1Blend, 0.0}, std::pair{kComp2Blend, 0.0}, std::pair{kFollow, 0.0}, std::pair{kAutoLevel, 0.0},
              std::pair{kOutputDb, 0.0}, std::pair{kLowShelf, 6.0}, std::pair{kBody, 0.0}, std::pair{kDip1, 0.0},
              std::pair{kDip2, 0.0}, std::pair{kHighShelf, 0.0}, std::pair{kEqAmount, amount}})
            SetParam(*plugin, index, value);
        EXPECT_TRUE(plugin->PrepareProcessing(48000, 512));
        plugin->OnIdleTick();
        std::vector<double> left = nuvel::test::Sine(hz, 0.05, 48000, 24000), right = left;
        const std::vector<double> in = left;
        nuvel::test::ProcessStereo(*plugin, left, right, 512);
        return nuvel::test::RmsDb(left, 12000) - nuvel::test::RmsDb(in, 12000);
    };
    const double full = liftAt(100);
    ASSERT_GT(full, 3.0);
    for (const double amount : {0.0, 25.0, 50.0, 75.0})
        EXPECT_NEAR(liftAt(amount), full * amount / 100.0, 0.05) << amount << " %";
}

// Point i of the response sits at 20 x 1000^(i / 255) Hz: with the compressors out and the dips static, a sine
// there changes level by what the curve draws. Checked where the curve is steepest (the deep presence dip's
// flanks), where a point drawn at another frequency shows.
TEST(MirdasPlugin, ResponsePointsSitOnTheirFrequencies)
{
    auto page = nuvel::test::PreparedPage<NuvelMirdas>();
    NuvelMirdas& plugin = *page->plugin;
    for (const auto& [index, value] : {std::pair{kComp1Blend, 0.0}, std::pair{kComp2Blend, 0.0}, std::pair{kFollow, 0.0},
                                       std::pair{kAutoLevel, 0.0}, std::pair{kOutputDb, 0.0}, std::pair{kDip2, -12.0},
                                       std::pair{kHighShelf, 6.0}})
        SetParam(plugin, index, value);
    page->Open();
    const std::vector<ControlMessage> sent = Responses(page->Tick());
    ASSERT_EQ(sent.size(), 1u);
    const float* drawn = sent[0].floats.data() + 3;
    // The steepest falling and rising points.
    int points[2] = {1, 1};
    for (int i = 1; i < 254; ++i) {
        const float rise = drawn[i + 1] - drawn[i - 1];
        if (rise < drawn[points[0] + 1] - drawn[points[0] - 1])
            points[0] = i;
        if (rise > drawn[points[1] + 1] - drawn[points[1] - 1])
            points[1] = i;
    }
    for (const int i : points) {
        const double hz = 20.0 * std::pow(1000.0, i / 255.0);
        SCOPED_TRACE(testing::Message() << "point " << i << ", " << hz << " Hz");
        std::vector<double> left = nuvel::test::Sine(hz, 0.05, 48000, 24000), right = left;
        const std::vector<double> in = left;
        nuvel::test::ProcessStereo(plugin, left, right, 512);
        EXPECT_NEAR(nuvel::test::RmsDb(left, 12000) - nuvel::test::RmsDb(in, 12000), drawn[i], 0.05);
    }
}

TEST(MirdasPlugin, SpectrumOnlyWhenNewInputCame)
{
    auto page = nuvel::test::PreparedPage<NuvelMirdas>();
    page->Open();
    page->Tick();
    EXPECT_TRUE(WithTag(page->Tick(), SpectrumBlock::kCtrlTag).empty()) << "a silent host sends no spectrum";
    page->Play(nuvel::test::RealNoise(2048, 4));
    const std::vector<ControlMessage> spectra = WithTag(page->Tick(), SpectrumBlock::kCtrlTag);
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].msgTag, SpectrumBlock::kMsgTag);
    EXPECT_EQ(spectra[0].numBytes, 2060);
    EXPECT_EQ(spectra[0].floats[0], 512);
    EXPECT_GT(spectra[0].floats[3 + 300], -150.0f) << "the noise shows";
    EXPECT_TRUE(WithTag(page->Tick(), SpectrumBlock::kCtrlTag).empty());
}

TEST(MirdasPlugin, MonoInputFeedsBothOutputs)
{
    auto mono = MakeMirdas();
    auto stereo = MakeMirdas();
    for (NuvelMirdas* p : {mono.get(), stereo.get()})
        ASSERT_TRUE(p->PrepareProcessing(48000, 512));
    nuvel::test::ExpectMonoFeedsBothOutputs(*mono, *stereo, nuvel::test::RealNoise(20000, 5));
}

} // namespace
} // namespace nuvel::mirdas::test
