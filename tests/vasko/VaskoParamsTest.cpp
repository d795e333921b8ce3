// VASKO's parameter list as hosts and presets see it: 423 parameters in a fixed order with unique names, valid
// ranges and defaults, units, groups and texts.
#include <set>
#include <string>

#include "tests/vasko/VaskoTestKit.h"

namespace nuvel::vasko::test {
namespace {

// Four independent tests each build a plug-in of their own with MakeVasko and query its IParam
// objects, so no state passes between them and they can run in any order. The first two walk the
// whole list by index and check rules that hold for each entry, the second splitting stepped from
// continuous parameters. The third compares chosen indices with a table of exact values, which
// pins the layout that saved indices rely on. The last asks for texts at fractional values to pin
// the rounding.
TEST(VaskoParams, EveryParameterHasAUniqueNameAValidRangeAndDefault)
{
    auto plugin = MakeVasko();
    // The count is asserted before the walk: 11 leading entries, 24 bands of 17 and 4 closing
    // entries give 11 + 408 + 4 = 423, so the last index is 422.
    ASSERT_EQ(plugin->NParams(), 423);
    std::set<std::string> names;
    for (int i = 0; i < plugin->NParams(); ++i) {
        const IParam& p = *plugin->GetParam(i);
        SCOPED_TRACE(p.GetName());
        EXPECT_NE(p.Type(), IParam::kTypeNone) << "index " << i << " was never declared";
        // insert() returns false in second when the name is already in the set, so the later of
        // two equal names is the one reported.
        EXPECT_TRUE(names.insert(p.GetName()).second) << "duplicate name";
        // The range must have some width, while the default may sit on either end: Analyzer
        // defaults to 3, which is also its maximum.
        EXPECT_LT(p.GetMin(), p.GetMax());
        EXPECT_GE(p.GetDefault(), p.GetMin());
        EXPECT_LE(p.GetDefault(), p.GetMax());
    }
}

// Every continuous value carries its unit; only Q is a plain number. Switches and lists show texts instead.
TEST(VaskoParams, ContinuousValuesCarryTheirUnit)
{
    auto plugin = MakeVasko();
    struct Unit {
        // Matched against the end of the parameter name, so one entry serves the same setting in
        // each band: "Freq" covers "B1 Freq" as well as "B24 Freq".
        const char* nameEnd;
        const char* label;
    };
    // No ending here is itself the end of another, so a name matches one entry at most and the
    // order is free. Keep that true when adding one, because the search below runs on after a
    // match and the last hit would win.
    const Unit units[] = {{"Output", "dB"}, {"Gain", "dB"}, {"Threshold", "dB"}, {"Range", "dB"}, {"Freq", "Hz"},
                          {"Attack", "ms"}, {"Release", "ms"}, {"Scale", "%"},  {"Body", "%"},  {"Air", "%"},
                          {"Mix", "%"},     {" Q", ""}};
    auto endsWith = [](const std::string& s, const std::string& end) {
        // The length test must come first: the sizes are unsigned, so for "Air" against "Output" 3
        // - 6 would wrap to a huge position and compare() would throw.
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    for (int i = 0; i < plugin->NParams(); ++i) {
        const IParam& p = *plugin->GetParam(i);
        SCOPED_TRACE(p.GetName());
        // Stepped parameters have to leave before the lookup, since some of their names end like a
        // continuous one: "Auto Gain", "Display Range" and "B1 Prop Q" would otherwise be expected
        // to carry dB or no unit by accident.
        if (p.GetStepped()) {
            EXPECT_STREQ(p.GetLabel(), "");
            EXPECT_GE(p.NDisplayTexts(), 2);
            continue;
        }
        const Unit* unit = nullptr;
        for (const Unit& u : units)
            if (endsWith(p.GetName(), u.nameEnd))
                unit = &u;
        // Being an assertion, this ends the test before the null pointer is read below. A new
        // continuous parameter whose name has another ending needs its own entry in units.
        ASSERT_NE(unit, nullptr) << "a continuous parameter without a known unit";
        EXPECT_STREQ(p.GetLabel(), unit->label);
    }
}

// Adding, removing or moving a parameter shifts the indices after it and fails here, even if each
// entry is still valid by itself.
TEST(VaskoParams, RowsStandAtTheirIndices)
{
    auto plugin = MakeVasko();
    using T = IParam;
    struct Row {
        int index;
        const char* name;
        T::EParamType type;
        double minValue, maxValue, defaultValue, step;
        bool isExp;
        bool isAutomatable;
        // Empty for parameters that belong to no band.
        const char* group;
        double textValue; // a value and its text (for switches and lists)
        const char* text;
    };
    // Band n starts at 11 + 17 * (n - 1), so band 23 starts at 11 + 374 = 385 and its Freq, two
    // places on, is 387. The rows are a sample: bands 7 to 22 and indices 19 to 21 are covered
    // only by the two walks above. Defaults differ between bands, so a row can't be copied to
    // another band by index alone.
    const Row rows[] = {
        {0, "Output", T::kTypeDouble, -24, 24, 0, 0.01, false, true, "", 0, nullptr},
        {1, "Scale", T::kTypeDouble, 0, 200, 100, 1, false, true, "", 0, nullptr},
        {2, "Auto Gain", T::kTypeBool, 0, 1, 0, 1, false, true, "", 1, "on"},
        {3, "Phase", T::kTypeEnum, 0, 1, 0, 1, false, true, "", 1, "Linear"},
        {4, "Quality", T::kTypeEnum, 0, 2, 1, 1, false, true, "", 2, "High"},
        {5, "EQ In", T::kTypeBool, 0, 1, 1, 1, false, true, "", 0, "Out"},
        {6, "Analyzer", T::kTypeEnum, 0, 3, 3, 1, false, false, "", 3, "Pre+Post"},
        {7, "Resolution", T::kTypeEnum, 0, 4, 2, 1, false, false, "", 4, "1/48 oct"},
        {8, "Peak Hold", T::kTypeBool, 0, 1, 0, 1, false, false, "", 0, "off"},
        {9, "Freeze", T::kTypeBool, 0, 1, 0, 1, false, false, "", 1, "on"},
        {10, "Display Range", T::kTypeEnum, 0, 3, 2, 1, false, false, "", 3, "30 dB"},
        {11, "B1 On", T::kTypeBool, 0, 1, 1, 1, false, true, "Band 1", 1, "On"},
        {12, "B1 Type", T::kTypeEnum, 0, 7, 6, 1, false, true, "Band 1", 7, "High Cut"},
        {13, "B1 Freq", T::kTypeDouble, 10, 30000, 100, 0.1, true, true, "Band 1", 0, nullptr},
        {14, "B1 Gain", T::kTypeDouble, -30, 30, 0, 0.01, false, true, "Band 1", 0, nullptr},
        {15, "B1 Q", T::kTypeDouble, 0.1, 40, 0.71, 0.001, true, true, "Band 1", 0, nullptr},
        {16, "B1 Prop Q", T::kTypeBool, 0, 1, 0, 1, false, true, "Band 1", 1, "on"},
        {17, "B1 Slope", T::kTypeEnum, 0, 8, 1, 1, false, true, "Band 1", 8, "Brickwall"},
        {18, "B1 Channel", T::kTypeEnum, 0, 4, 0, 1, false, true, "Band 1", 4, "Side"},
        {22, "B1 Auto Thresh", T::kTypeBool, 0, 1, 1, 1, false, true, "Band 1", 0, "Manual"},
        {23, "B1 Threshold", T::kTypeDouble, -60, 12, 0, 0.01, false, true, "Band 1", 0, nullptr},
        {24, "B1 Range", T::kTypeDouble, -30, 30, -6, 0.01, false, true, "Band 1", 0, nullptr},
        {25, "B1 Auto Times", T::kTypeBool, 0, 1, 1, 1, false, true, "Band 1", 1, "Auto"},
        {26, "B1 Attack", T::kTypeDouble, 0.5, 100, 5, 0.01, true, true, "Band 1", 0, nullptr},
        {27, "B1 Release", T::kTypeDouble, 5, 2000, 120, 0.1, true, true, "Band 1", 0, nullptr},
        {28, "B2 On", T::kTypeBool, 0, 1, 1, 1, false, true, "Band 2", 0, "Off"},
        {29, "B2 Type", T::kTypeEnum, 0, 7, 0, 1, false, true, "Band 2", 0, "Bell"},
        {30, "B2 Freq", T::kTypeDouble, 10, 30000, 350, 0.1, true, true, "Band 2", 0, nullptr},
        {32, "B2 Q", T::kTypeDouble, 0.1, 40, 1, 0.001, true, true, "Band 2", 0, nullptr},
        {47, "B3 Freq", T::kTypeDouble, 10, 30000, 3000, 0.1, true, true, "Band 3", 0, nullptr},
        {62, "B4 On", T::kTypeBool, 0, 1, 1, 1, false, true, "Band 4", 1, "On"},
        {64, "B4 Freq", T::kTypeDouble, 10, 30000, 7000, 0.1, true, true, "Band 4", 0, nullptr},
        {66, "B4 Q", T::kTypeDouble, 0.1, 40, 2, 0.001, true, true, "Band 4", 0, nullptr},
        {79, "B5 On", T::kTypeBool, 0, 1, 0, 1, false, true, "Band 5", 0, "Off"},
        {81, "B5 Freq", T::kTypeDouble, 10, 30000, 1200, 0.1, true, true, "Band 5", 0, nullptr},
        {83, "B5 Q", T::kTypeDouble, 0.1, 40, 1.5, 0.001, true, true, "Band 5", 0, nullptr},
        {96, "B6 On", T::kTypeBool, 0, 1, 0, 1, false, true, "Band 6", 1, "On"},
        {98, "B6 Freq", T::kTypeDouble, 10, 30000, 1000, 0.1, true, true, "Band 6", 0, nullptr},
        {103, "B6 Channel", T::kTypeEnum, 0, 4, 0, 1, false, true, "Band 6", 3, "Mid"},
        {385, "B23 On", T::kTypeBool, 0, 1, 0, 1, false, true, "Band 23", 1, "On"},
        {386, "B23 Type", T::kTypeEnum, 0, 7, 0, 1, false, true, "Band 23", 5, "Band Pass"},
        {387, "B23 Freq", T::kTypeDouble, 10, 30000, 220, 0.1, true, true, "Band 23", 0, nullptr},
        {388, "B23 Gain", T::kTypeDouble, -30, 30, 0, 0.01, false, true, "Band 23", 0, nullptr},
        {389, "B23 Q", T::kTypeDouble, 0.1, 40, 0.7, 0.001, true, true, "Band 23", 0, nullptr},
        {402, "B24 On", T::kTypeBool, 0, 1, 0, 1, false, true, "Band 24", 0, "Off"},
        {403, "B24 Type", T::kTypeEnum, 0, 7, 2, 1, false, true, "Band 24", 2, "High Shelf"},
        {404, "B24 Freq", T::kTypeDouble, 10, 30000, 10000, 0.1, true, true, "Band 24", 0, nullptr},
        {405, "B24 Gain", T::kTypeDouble, -30, 30, 0, 0.01, false, true, "Band 24", 0, nullptr},
        {406, "B24 Q", T::kTypeDouble, 0.1, 40, 0.7, 0.001, true, true, "Band 24", 0, nullptr},
        {418, "B24 Release", T::kTypeDouble, 5, 2000, 120, 0.1, true, true, "Band 24", 0, nullptr},
        {419, "Track", T::kTypeBool, 0, 1, 0, 1, false, true, "", 1, "on"},
        {420, "Body", T::kTypeDouble, 0, 100, 50, 1, false, true, "", 0, nullptr},
        {421, "Air", T::kTypeDouble, 0, 100, 50, 1, false, true, "", 0, nullptr},
        {422, "Mix", T::kTypeDouble, 0, 100, 100, 1, false, true, "", 0, nullptr},
    };
    for (const Row& r : rows) {
        // The trace gives the index and not the name, because the name is itself under test and
        // would mislead if the list had shifted.
        SCOPED_TRACE(r.index);
        const IParam& p = *plugin->GetParam(r.index);
        EXPECT_STREQ(p.GetName(), r.name);
        EXPECT_EQ(p.Type(), r.type);
        // The numbers are compared exactly, without a tolerance, so the table must use the same
        // decimal figures as the declaration.
        EXPECT_EQ(p.GetMin(), r.minValue);
        EXPECT_EQ(p.GetMax(), r.maxValue);
        EXPECT_EQ(p.GetDefault(), r.defaultValue);
        EXPECT_EQ(p.GetStep(), r.step);
        EXPECT_EQ(p.IsExponential(), r.isExp);
        EXPECT_EQ(p.GetCanAutomate(), r.isAutomatable);
        EXPECT_STREQ(p.GetGroup(), r.group);
        // A null text marks a row whose text isn't checked, and its textValue is then unused.
        // Otherwise the text is asked for the given value, not the current one: "EQ In" defaults
        // to 1 but is checked at 0 for "Out".
        if (r.text != nullptr) {
            EXPECT_EQ(p.GetDisplay(r.textValue), r.text);
        }
    }
}

// Halfway values show the text of the nearest item, as the shared list display does.
TEST(VaskoParams, SwitchesAndListsShowTheNearestItemsText)
{
    auto plugin = MakeVasko();
    struct Case {
        int index;
        double value;
        const char* text;
    };
    // The cases sit close to the halfway point, which goes to the upper item: on Quality 1.4 stays
    // at item 1 and 1.5 moves to item 2, and a switch turns at 0.5 but not at 0.49. The slope at
    // 6.6 shows item 7, one below "Brickwall" at 8.
    const Case cases[] = {
        {kQuality, 1.4, "Medium"}, {kQuality, 1.5, "High"}, {BandParam(6, kBandSlope), 6.6, "96 dB/oct"},
        {kEqIn, 0.5, "In"},        {kEqIn, 0.49, "Out"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin->GetParam(c.index)->GetDisplay(c.value), c.text) << c.index << " at " << c.value;
}

} // namespace
} // namespace nuvel::vasko::test
