// Factory presets as the plug-in installs and recalls them, and the current preset's modified check.
#include <gtest/gtest.h>

#include "tests/nuvelplugin/TestSupport.h"

namespace nuvel::test {
namespace {

// Construction alone puts the preset at index 0 in force; no recall comes before the checks. The
// second plug-in, led by a preset with values of its own, shows that these reach the parameters
// too and do not count as a modification.
TEST(FactoryPresets, AfterConstructionTheFirstPresetIsInForce)
{
    auto plugin = MakePlugin();
    const auto current = plugin->Current();
    EXPECT_EQ(current.name, "Init");
    EXPECT_EQ(current.kind, kPresetFactory);
    EXPECT_EQ(current.index, 0);
    EXPECT_FALSE(current.isModified);
    EXPECT_EQ(plugin->NPresets(), 3);
    EXPECT_EQ(plugin->TrackIndex(), kTrack);
    const FactoryPresetLists& lists = plugin->FactoryLists();
    EXPECT_EQ(lists.factoryPresetNames, (std::vector<std::string>{"Init", "Warm Lift", "Bright"}));
    EXPECT_EQ(lists.factoryPresetAliases[1], std::vector<std::string>{"Warm"});
    // "Track" is kept by every preset, after the preset's own kept list.
    EXPECT_EQ(lists.factoryPresetKept, (std::vector<std::vector<int32_t>>{{kTrack}, {kMix, kTrack}, {kTrack}}));

    // A plug-in whose first preset sets values starts with them.
    TestPluginSetup setup;
    // Moves "Init" to the end, giving "Warm Lift", "Bright", "Init", so index 0 now stands for
    // Gain 3 and Steps 6.
    std::rotate(setup.presets.begin(), setup.presets.begin() + 1, setup.presets.end());
    auto warm = MakePlugin(setup);
    EXPECT_EQ(warm->GetParam(kGain)->Value(), 3.0);
    EXPECT_EQ(warm->GetParam(kSteps)->Value(), 6.0);
    EXPECT_EQ(warm->Current().name, "Warm Lift");
    EXPECT_FALSE(warm->Current().isModified);
}

// A table with odd entries is installed as far as it can be, not refused: entries that name no
// parameter drop out and blank names get a substitute. No preset is removed or merged, because a
// recall goes by index and the positions must hold.
TEST(FactoryPresets, TableEdgeCases)
{
    TestPluginSetup setup;
    // The pairs for -1 and kNumBaseParams lie just outside the parameter range and are skipped. A
    // name that is empty or only spaces becomes "Preset" and its position counted from 1, so index
    // 1 is "Preset 2".
    setup.presets = {
        {"Odd", {{-1, 5.0}, {kNumBaseParams, 5.0}, {kSteps, 7.4}, {kGain, 99.0}, {kMix, 33.3333}}, {},
         {kSteps, kSteps, -1, 50}},
        {"   ", {}, {}, {}},
        {"", {}, {}, {}},
        {"Odd", {{kMode, 2.0}, {kMode, 1.0}}, {}, {}},
    };
    // Four slots hold the whole table. With three, the name list still has four entries, but
    // NPresets gives 3 and a recall of index 3 fails.
    for (const int numSlots : {4, 3}) {
        SCOPED_TRACE(testing::Message() << numSlots << " preset slots");
        setup.numPresetSlots = numSlots;
        auto plugin = MakePlugin(setup);
        const FactoryPresetLists& lists = plugin->FactoryLists();
        EXPECT_EQ(lists.factoryPresetNames, (std::vector<std::string>{"Odd", "Preset 2", "Preset 3", "Odd"}));
        EXPECT_EQ(plugin->NPresets(), numSlots);
        // Stepped values are rounded to the step, every value clamped; a continuous value is kept exactly.
        EXPECT_EQ(plugin->GetParam(kSteps)->Value(), 7.0);
        EXPECT_EQ(plugin->GetParam(kGain)->Value(), 24.0);
        EXPECT_EQ(plugin->GetParam(kMix)->Value(), 33.3333);
        // The second kSteps, -1 and 50 are dropped, then "Track" is added. Keeping Steps did not
        // hold back construction, which set it to 7 above.
        EXPECT_EQ(lists.factoryPresetKept[0], (std::vector<int32_t>{kSteps, kTrack}));

        EXPECT_EQ(plugin->RestorePreset(3), numSlots == 4) << "the second preset of the same name, by index";
        if (numSlots == 4) {
            EXPECT_EQ(plugin->GetParam(kMode)->Value(), 1.0) << "the later pair wins";
            EXPECT_EQ(plugin->Current().index, 3);
        }
        ASSERT_TRUE(plugin->RestorePreset(1));
        EXPECT_EQ(plugin->Current().name, "Preset 2");
        EXPECT_EQ(plugin->Current().index, 1);
    }

    TestPluginSetup empty;
    // An empty table is valid: the presets count as installed while none is in force.
    empty.presets = {};
    auto none = MakePlugin(empty);
    EXPECT_EQ(none->Current().kind, kPresetNone);
    EXPECT_EQ(none->NPresets(), 0);
    EXPECT_TRUE(none->FactoryPresetsInstalled());
}

// Covers the three ways a parameter is exempt from a recall: the plug-in's keep list (Macro), the
// preset's own list (Mix under "Warm Lift") and being "Track". All three are moved first, so that
// an overwrite would show.
TEST(FactoryPresets, RecallLeavesKeptParametersAndTrack)
{
    TestPluginSetup setup;
    setup.keptParams = {kMacro};
    auto plugin = MakePlugin(setup);
    plugin->GetParam(kTrack)->Set(1.0);
    plugin->GetParam(kMix)->Set(20.0);
    plugin->GetParam(kMacro)->Set(0.9);

    ASSERT_TRUE(plugin->RestorePreset(1));
    EXPECT_EQ(plugin->GetParamValues(), (std::vector<double>{3.0, 1000.0, 1.0, 1.0, 6.0, 20.0, 0.9}));
    auto current = plugin->Current();
    EXPECT_EQ(current.name, "Warm Lift");
    EXPECT_EQ(current.index, 1);
    EXPECT_FALSE(current.isModified);
    EXPECT_EQ(plugin->GetCurrentPresetIdx(), 1);

    ASSERT_TRUE(plugin->RestorePreset(2));
    // "Bright" does not keep Mix, so the 20 that survived the first recall now becomes 100, while
    // Track 1.0 and Macro 0.9 outlast both recalls.
    EXPECT_EQ(plugin->GetParamValues(), (std::vector<double>{-2.5, 4000.0, 1.0, 2.0, 4.0, 100.0, 0.9}));
    EXPECT_EQ(plugin->Current().name, "Bright");
}

TEST(CurrentPreset, ModifiedCheck)
{
    struct Row {
        const char* what;
        int preset;
        int paramIdx;
        // Added to the value the recall left. The Mix rows go downwards because "Bright" puts Mix
        // at 100, the top of its range.
        double delta;
        bool isModified;
    };
    // Tolerance: range x 1e-6; Mix 0..100 gives 1e-4, Gain -24..24 gives 4.8e-5.
    const Row rows[] = {
        {"Mix by 0.00005", 0, kMix, -0.00005, false},
        {"Mix by 0.0002", 0, kMix, -0.0002, true},
        {"Gain by 0.00004", 0, kGain, 0.00004, false},
        {"Gain by 0.0001", 0, kGain, 0.0001, true},
        {"Track", 0, kTrack, 1.0, false},
        {"a parameter of the plug-in's keep list", 0, kMacro, 0.3, false},
        {"a parameter the preset keeps", 1, kMix, -50.0, false},
        {"the same parameter under a preset that does not keep it", 2, kMix, -50.0, true},
        {"a list parameter", 2, kMode, -1.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestPluginSetup setup;
        setup.keptParams = {kMacro};
        auto plugin = MakePlugin(setup);
        ASSERT_TRUE(plugin->RestorePreset(row.preset));
        // Without this check, a preset that already reads as modified after its recall would let
        // the rows expecting true pass for the wrong reason.
        ASSERT_FALSE(plugin->Current().isModified);
        IParam& param = *plugin->GetParam(row.paramIdx);
        param.Set(param.Value() + row.delta);
        EXPECT_EQ(plugin->Current().isModified, row.isModified);
    }

    // No preset in force: never modified.
    auto plugin = MakePlugin();
    std::vector<double> values = plugin->GetParamValues();
    // Steps 8 fits none of the presets, so this state of bare values brings no preset back. With
    // the values left as they were, "Init" could be recognised from them.
    values[kSteps] = 8.0;
    ASSERT_GE(plugin->UnserializeState(ToChunk(ParamBlock(values)), 0), 0);
    ASSERT_EQ(plugin->Current().kind, kPresetNone);
    plugin->GetParam(kGain)->Set(12.0);
    EXPECT_FALSE(plugin->Current().isModified);
}

} // namespace
} // namespace nuvel::test
