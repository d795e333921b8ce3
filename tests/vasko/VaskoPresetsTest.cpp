// VASKO's factory presets as an instance holds them: the 21 names in order, each preset's 36 values, every
// other parameter at its default, and a fresh instance starting on "Default".
#include <cmath>
#include <map>

#include "tests/vasko/VaskoTestKit.h"

namespace nuvel::vasko::test {
namespace {

// An editor band as a preset states it.
struct Band {
    double freqHz, gainDb, q;
};

// One preset with every one of its settings spelled out (what the list leaves unsaid is the common start:
// Body at 220 Hz, Air from 10 kHz, Rumble on at 60 Hz 18 dB/oct, Mud 350/0/1, Presence 3000/0/1, Harsh 7000/0/2,
// Nasal off at 1200/0/1.5).
struct Expected {
    const char* name;
    double body, air, outputDb, bodyAtHz, airFromHz;
    bool isRumbleOn;
    double rumbleHz;
    int rumbleSlope;
    Band mud, presence, harsh;
    bool isNasalOn;
    Band nasal;
};

constexpr Band kMud{350, 0, 1}, kPresence{3000, 0, 1}, kHarsh{7000, 0, 2}, kNasal{1200, 0, 1.5};

const Expected kPresets[] = {
    {"Default", 50, 56, 0.16, 220, 8000, true, 60, 2, {300, -1, 1}, kPresence, kHarsh, false, kNasal},
    {"Vocal Clarity", 50, 60, 0, 220, 10000, true, 60, 2, {300, -2.5, 1}, {3500, 2.5, 1}, kHarsh, false, kNasal},
    {"Low Cut Only", 50, 50, 0, 220, 10000, true, 100, 2, kMud, kPresence, kHarsh, false, kNasal},
    {"Remove Mud", 50, 50, 0.46, 220, 10000, false, 60, 2, {300, -4.5, 1.4}, kPresence, kHarsh, false, kNasal},
    {"Remove Boxiness", 50, 50, 1.53, 220, 10000, false, 60, 2, {550, -4.5, 1.4}, kPresence, kHarsh, false, kNasal},
    {"Less Nasal", 50, 50, 1.67, 220, 10000, false, 60, 2, kMud, kPresence, kHarsh, true, {1100, -4, 1.5}},
    {"Less Harsh", 50, 50, 0.39, 220, 10000, false, 60, 2, kMud, kPresence, {3800, -4.5, 1.2}, false, kNasal},
    {"Presence Forward", 50, 50, -0.72, 220, 10000, false, 60, 2, kMud, {3200, 3.5, 0.9}, kHarsh, false, kNasal},
    {"Air And Shine", 50, 74, 0, 220, 9000, false, 60, 2, kMud, kPresence, kHarsh, false, kNasal},
    {"Warm Body", 66, 45, -0.34, 200, 10000, false, 60, 2, kMud, kPresence, kHarsh, false, kNasal},
    {"Tilt Brighter", 38, 66, 0, 180, 6000, false, 60, 2, {400, -1, 0.5}, {3000, 1.5, 0.5}, kHarsh, false, kNasal},
    {"Tilt Darker", 66, 36, -0.6, 200, 5000, false, 60, 2, {400, 0.5, 0.5}, kPresence, kHarsh, false, kNasal},
    {"Thicken Thin Voice", 64, 50, -0.57, 180, 10000, false, 60, 2, {400, 1, 1}, kPresence, kHarsh, false, kNasal},
    {"Brighten Dark Mic", 50, 72, -0.18, 220, 8000, false, 60, 2, {300, -1.5, 1}, {4000, 2.5, 0.8}, kHarsh, false,
     kNasal},
    {"Soften Bright Mic", 50, 36, 0.31, 220, 8000, false, 60, 2, kMud, kPresence, {5000, -3, 0.8}, false, kNasal},
    {"Proximity Fix", 30, 50, 0.44, 150, 10000, true, 90, 2, {250, -2, 1}, kPresence, kHarsh, false, kNasal},
    {"Rap Lead Cut-Through", 50, 62, -0.29, 220, 10000, true, 90, 2, {280, -2.5, 1}, {3000, 3, 1}, kHarsh, false,
     kNasal},
    {"Soft Singer Silk", 55, 70, 0, 220, 12000, false, 60, 2, kMud, kPresence, {4500, -2, 1}, false, kNasal},
    {"Backing Vocals Tuck", 40, 58, 0.77, 150, 10000, true, 150, 1, kMud, {3000, -3, 0.8}, kHarsh, false, kNasal},
    {"Radio", 30, 15, -0.09, 180, 5000, true, 130, 1, kMud, kPresence, {10000, -10, 0.6}, true, {1800, 2, 0.9}},
    {"Telephone", 0, 0, 2.38, 180, 4000, true, 320, 3, kMud, {12000, -15, 0.7}, {7000, -20, 0.5}, true,
     {1500, 3, 0.9}},
};

// The 36 values a preset sets, by index. The macro band gains follow the dials at 0.16 dB per percent from
// -8 dB at 0 %.
std::map<int, double> ListedValues(const Expected& e)
{
    auto macroGain = [](double percent) { return std::round((-8.0 + 0.16 * percent) * 100.0) / 100.0; };
    std::map<int, double> v = {
        {kBody, e.body}, {388, macroGain(e.body)}, {kAir, e.air}, {405, macroGain(e.air)},
        {kOutputGain, e.outputDb}, {kScale, 100}, {kEqIn, 1}, {kAnalyzer, 3},
        {385, 1}, {386, 0}, {387, e.bodyAtHz}, {389, 0.7},
        {402, 1}, {403, 2}, {404, e.airFromHz}, {406, 0.7},
        {11, e.isRumbleOn ? 1.0 : 0.0}, {13, e.rumbleHz}, {17, double(e.rumbleSlope)}, {15, 0.71},
    };
    const std::pair<int, const Band*> bands[] = {{28, &e.mud}, {45, &e.presence}, {62, &e.harsh}, {79, &e.nasal}};
    for (const auto& [on, band] : bands) {
        v[on] = on == 79 ? (e.isNasalOn ? 1.0 : 0.0) : 1.0;
        v[on + 2] = band->freqHz;
        v[on + 3] = band->gainDb;
        v[on + 4] = band->q;
    }
    return v;
}

void ExpectPresetValues(NuvelVasko& plugin, const Expected& e)
{
    const std::map<int, double> listed = ListedValues(e);
    ASSERT_EQ(listed.size(), 36u);
    for (int i = 0; i < plugin.NParams(); ++i) {
        const IParam& p = *plugin.GetParam(i);
        const auto it = listed.find(i);
        const double expected = it != listed.end() ? it->second : p.GetDefault();
        // Values are stored exactly as listed; 1e-9 only absorbs the printing of the decimal figures.
        EXPECT_NEAR(p.Value(), expected, 1e-9) << e.name << ": " << p.GetName();
    }
}

TEST(VaskoPresets, AFreshInstanceHoldsDefault)
{
    auto plugin = MakeVasko();
    const auto preset = plugin->CurrentPresetInForce();
    EXPECT_EQ(preset.name, "Default");
    EXPECT_EQ(preset.kind, kPresetFactory);
    EXPECT_EQ(preset.index, 0);
    EXPECT_FALSE(preset.isModified);
    ExpectPresetValues(*plugin, kPresets[0]);
    // The figures the list states for it.
    EXPECT_DOUBLE_EQ(plugin->GetParam(388)->Value(), 0.0);
    EXPECT_DOUBLE_EQ(plugin->GetParam(405)->Value(), 0.96);
}

TEST(VaskoPresets, TheListHasTheNamesInOrder)
{
    auto plugin = MakeVasko();
    const auto& names = plugin->FactoryLists().factoryPresetNames;
    ASSERT_EQ(names.size(), std::size(kPresets));
    ASSERT_EQ(plugin->NPresets(), int(std::size(kPresets)));
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(names[k], kPresets[k].name);
        EXPECT_STREQ(plugin->GetPresetName(int(k)), kPresets[k].name);
    }
}

// The page's "load" command for factory preset k, as the command channel receives it.
void LoadFactoryFromPage(NuvelVasko& plugin, size_t k)
{
    const std::string command = R"({"cmd":"load","kind":"factory","index":)" + std::to_string(k) + "}";
    plugin.SendArbitraryMsgFromUI(NuvelPlugin::kCommandMsgTag, 0, int(command.size()), command.data());
}

// A load sets what the preset lists and every other parameter to its default, keeps Track, and makes the
// preset the current one, unmodified until a parameter moves.
TEST(VaskoPresets, LoadingEachPresetFromThePageGivesItsValues)
{
    auto plugin = MakeVasko();
    for (size_t k = 0; k < std::size(kPresets); ++k) {
        SCOPED_TRACE(kPresets[k].name);
        SetParam(*plugin, kPhase, 1);
        SetParam(*plugin, kQuality, 2);
        SetParam(*plugin, kMix, 40);
        SetParam(*plugin, BandParam(9, kBandOn), 1);
        SetParam(*plugin, kTrack, 1);
        LoadFactoryFromPage(*plugin, k);
        EXPECT_EQ(plugin->GetParam(kTrack)->Value(), 1.0) << "Track is kept";
        SetParam(*plugin, kTrack, 0);
        ExpectPresetValues(*plugin, kPresets[k]);
        auto preset = plugin->CurrentPresetInForce();
        EXPECT_EQ(preset.name, kPresets[k].name);
        EXPECT_EQ(preset.index, int(k));
        EXPECT_FALSE(preset.isModified);
        SetParam(*plugin, BandParam(2, kBandGain), 4.0);
        EXPECT_TRUE(plugin->CurrentPresetInForce().isModified);
    }
}

} // namespace
} // namespace nuvel::vasko::test
