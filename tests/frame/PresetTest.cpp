/*
 * Checks the path of a preset from a table row to a state chunk and back to a recognised current
 * preset. Names are cleaned first, then table rows are resolved against the host's parameters into
 * parallel lists and one chunk per preset. The later tests start from such lists: a saved preset
 * is found again by index, name, alias or values, and the current one is compared with the host to
 * decide whether it counts as modified. The fixture's host supplies the parameter ranges on which
 * rounding, index checks and comparison tolerances depend.
 */
#include "frame/CurrentPreset.h"
#include "frame/FactoryPreset.h"
#include "frame/PresetName.h"
#include "frame/StateChunk.h"

#include "FakeHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace nuvel {
namespace {

using test::FakeHost;

TEST(PresetName, Cleaning)
{
    struct Row {
        std::string in, out;
    };
    // Names are cut at 63 bytes, so 70 letters become 63. With 62 letters before a two-byte
    // character the cut would fall inside it, so the whole character goes, and the "b" behind it
    // does not move up into the free byte.
    const std::string seventy(70, 'a');
    // A tab turns into a space, but other control characters vanish. Removal must come before
    // spaces are merged: "a \x01 b" first leaves two spaces, which then become one.
    const Row rows[] = {
        {"  Soft   Lead  ", "Soft Lead"},
        {"a\tb", "a b"},
        {"a\x01" "b", "ab"},
        {"a \x01 b", "a b"},
        {seventy, std::string(63, 'a')},
        {std::string(62, 'a') + "\xC3\xA9" "b", std::string(62, 'a')}, // a two-byte character at bytes 63 and 64
        {"ab\xE2\x82", "ab"},                                          // incomplete three-byte sequence at the end
        {"a\x80" "b", "ab"},                                           // lone continuation byte
        {"\xC0\xAF" "x", "x"},                                         // overlong
        {"\xED\xA0\x80" "x", "x"},                                     // surrogate
        {"a\xE2\x80\xA8" "b", "ab"},                                   // U+2028
        {" \xC2\xA0 \x07 ", ""},                                       // spaces, NBSP, control
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SanitizeName(row.in), row.out) << row.in;
}

// Parameter order matters, because the tests address parameters by index. "Fixed" has a range of
// zero, which exercises the tolerance where scaling by the range would give nothing.
class Presets : public ::testing::Test {
protected:
    // 0 Gain -24..24, 1 Mode 0..10 stepped, 2 Track switch, 3 Mix 0..100, 4 Fixed 5..5
    FakeHost host{{{"Gain", -24.0, 24.0, 0.0},
                   {"Mode", 0.0, 10.0, 2.0, true},
                   {"Track", 0.0, 1.0, 0.0, true},
                   {"Mix", 0.0, 100.0, 100.0},
                   {"Fixed", 5.0, 5.0, 5.0}}};
};

TEST_F(Presets, BuildsListsAndChunksFromTheTable)
{
    // In the first row 7.4 becomes 7 because "Mode" is stepped, the later 12.0 for parameter 0
    // replaces 30.0, and the indices -1 and 5 lie outside 0..4 and are ignored. The third name is
    // blank, so the preset is named after its position counted from one.
    const FactoryPresetTable table = {
        {"  Warm  ", {{1, 7.4}, {0, 30.0}, {-1, 1.0}, {5, 1.0}, {0, 12.0}}, {" Old  Warm ", "\x01"}, {3, 3, -1, 99}},
        {"Warm", {{3, 50.0}}, {}, {}},
        {"   ", {}, {}, {}},
    };
    const int32_t track = FindParamByName(host, "Track");
    ASSERT_EQ(track, 2);
    // The lookup is case-sensitive and reports a missing name as -1.
    EXPECT_EQ(FindParamByName(host, "track"), -1);
    const BuiltFactoryPresets built = BuildFactoryPresets(table, host, track, {1, 7});
    const FactoryPresetLists& lists = built.lists;

    EXPECT_EQ(lists.factoryPresetNames, (std::vector<std::string>{"Warm", "Warm", "Preset 3"}));
    EXPECT_EQ(lists.factoryPresetValues[0], (std::vector<double>{12.0, 7.0, 0.0, 100.0, 5.0}));
    EXPECT_EQ(lists.factoryPresetValues[1], (std::vector<double>{0.0, 2.0, 0.0, 50.0, 5.0}));
    EXPECT_EQ(lists.factoryPresetValues[2], GetParamDefaults(host));
    // Aliases are cleaned like names, yet the second keeps its place in the list although cleaning
    // removes its one character.
    EXPECT_EQ(lists.factoryPresetAliases[0], (std::vector<std::string>{"Old Warm", ""}));
    // The kept list joins the preset's own indices, then Track, then the common list {1, 7},
    // without duplicates or indices out of range: {3, 3, -1, 99} leaves 3, Track adds 2, and the
    // common list adds 1 but not 7.
    EXPECT_EQ(lists.factoryPresetKept[0], (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(lists.factoryPresetKept[1], (std::vector<int32_t>{2, 1}));

    ASSERT_EQ(built.chunks.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::string& chunk = built.chunks[k];
        // A chunk begins with the five parameter values as raw doubles, 5 x 8 = 40 bytes, and the
        // state block follows directly.
        const auto* data = reinterpret_cast<const uint8_t*>(chunk.data());
        for (size_t i = 0; i < 5; ++i) {
            double v = 0.0;
            std::memcpy(&v, data + 8 * i, 8); // little-endian host
            EXPECT_EQ(v, lists.factoryPresetValues[k][i]);
        }
        const StateChunkLocation where = FindStateChunk(data, chunk.size(), 0, host.NumParams());
        ASSERT_TRUE(where.isFound);
        EXPECT_EQ(where.numValues, 5u);
        EXPECT_EQ(where.chunkEnd, chunk.size());
        StateChunkRecord r;
        ASSERT_TRUE(ReadStateChunk(data + 40, chunk.size() - 40, r));
        EXPECT_EQ(r.name, lists.factoryPresetNames[k]);
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.index, static_cast<int32_t>(k));
        EXPECT_FALSE(r.modified);
        // The values already stand in front of the block, so an unmodified factory preset does not
        // store them a second time inside it.
        EXPECT_FALSE(r.hasValues);
        EXPECT_TRUE(r.extra.empty());
        EXPECT_EQ(r.kept, lists.factoryPresetKept[k]);
        EXPECT_TRUE(r.named.empty());
    }
}

TEST_F(Presets, FindsSavedFactoryPresetByNameAndAlias)
{
    FactoryPresetLists lists;
    lists.factoryPresetNames = {"Warm", "Bright", "Warm", "Air"};
    lists.factoryPresetAliases = {{}, {"Old Bright"}, {"Warm 2"}, {"Bright"}};
    struct Row {
        int32_t savedIndex;
        const char* savedName;
        int32_t found;
    };
    // The saved index is tried first, against both name and aliases, so {3, "Bright"} stays at 3
    // although preset 1 bears that name. When it does not fit, a real name goes before an alias:
    // {0, "Bright"} gives 1, not 3.
    const Row rows[] = {
        {2, "Warm", 2},       // the saved index when its name matches
        {1, "Warm", 0},       // else the first by name
        {7, "Warm", 0},       // an index out of range
        {-1, "Old Bright", 1}, // a former name
        {3, "Bright", 3},     // an alias at the saved index
        {0, "Bright", 1},
        {0, "warm", -1},      // exact bytes
        {0, "Gone", -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FindFactoryPreset(lists, row.savedIndex, row.savedName), row.found) << row.savedName << " " << row.savedIndex;
}

TEST_F(Presets, ModifiedCheckToleranceAndKeptSets)
{
    FactoryPresetLists factory;
    factory.factoryPresetKept = {{0}};
    CurrentPreset preset;
    preset.kind = kPresetFactory;
    preset.index = 0;
    preset.values = GetParamValues(host);
    const std::vector<int32_t> userKept = {1};
    const std::vector<int32_t> pluginKept = {4};
    // The excluded set is worked out anew on every call, because the test changes preset.kind
    // between calls and the kind decides which kept list applies.
    auto isModified = [&] {
        return IsPresetModified(preset, host, PresetExcludedParams(preset.kind, preset.index, factory, userKept, 2, pluginKept));
    };
    EXPECT_FALSE(isModified());

    // The tolerance is a millionth of the parameter's range, so 0.00005 passes and the 0.0002
    // below does not.
    host.Set(3, 100.0 - 0.00005); // range 100: tolerance 1e-4
    EXPECT_FALSE(isModified());
    host.Set(3, 100.0 - 0.0002);
    EXPECT_TRUE(isModified());
    host.Set(3, 100.0);

    host.Set(0, 10.0); // kept by the factory preset
    host.Set(2, 1.0);  // Track
    EXPECT_FALSE(isModified());
    preset.kind = kPresetUser; // the factory preset's kept list no longer applies, the user preset's does
    EXPECT_TRUE(isModified());
    // Gain now agrees with the host, so the next check isolates Mode, which is parameter 1 in the
    // user preset's kept list.
    preset.values[0] = 10.0;
    host.Set(1, 9.0);
    EXPECT_FALSE(isModified());
    // Without a current preset nothing counts as modified, even with Mix moved from 100 to 0.
    preset.kind = kPresetNone;
    host.Set(3, 0.0);
    EXPECT_FALSE(isModified());
}

TEST_F(Presets, ValueMatchRules)
{
    const std::vector<double> reference = GetParamValues(host);
    struct Row {
        const char* what;
        int idx;
        double delta;
        bool matches;
    };
    // Near 5.0 neighbouring doubles are about 8.9e-16 apart. Adding 5e-16 therefore lands one step
    // away, inside 1e-15, while adding 2e-15 lands two steps away, about 1.8e-15, and fails.
    const Row rows[] = {
        {"equal range: tolerance 1e-15", 4, 5e-16, true},
        {"equal range: beyond 1e-15", 4, 2e-15, false},
        {"range 48: tolerance 4.8e-5", 0, 4.7e-5, true},
        {"range 48: beyond", 0, 4.9e-5, false},
        {"not a number fails", 0, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<double> current = reference;
        current[static_cast<size_t>(row.idx)] += row.delta;
        EXPECT_EQ(ParamValuesMatch(host, current, reference, {}), row.matches);
        // An excluded index is skipped before any comparison, so even the not-a-number row
        // matches.
        EXPECT_TRUE(ParamValuesMatch(host, current, reference, {row.idx}));
    }
    std::vector<double> longer = reference;
    longer.push_back(1e9);
    std::vector<double> shorter(reference.begin(), reference.end() - 1);
    EXPECT_TRUE(ParamValuesMatch(host, longer, shorter, {})); // beyond the shorter list nothing is compared
}

TEST_F(Presets, RecognisesAFactoryPresetByItsValuesIgnoringTrack)
{
    FactoryPresetLists lists;
    lists.factoryPresetValues = {{1.0, 2.0, 0.0, 100.0, 5.0}, {3.0, 4.0, 0.0, 50.0, 5.0}, {3.0, 4.0, 0.0, 50.0, 5.0}};
    // Presets 1 and 2 hold equal values, so the first one is returned. Track differs from both,
    // 1.0 against 0.0, which is why the search without exclusions finds none.
    std::vector<double> current = {3.0, 4.0, 1.0, 50.0, 5.0};
    EXPECT_EQ(MatchFactoryPresetByValues(lists, host, current, {2}), 1);
    EXPECT_EQ(MatchFactoryPresetByValues(lists, host, current, {}), -1);
}

TEST_F(Presets, StateWriterSnapshotCarriesValuesOnlyWhenModified)
{
    CurrentPreset preset;
    preset.name = "Warm";
    preset.kind = kPresetFactory;
    preset.index = 2;
    preset.values = {1.0, 2.0};
    for (const bool isModified : {false, true}) {
        StateChunkRecord r;
        // The stale value shows that the snapshot clears what the record held before when the
        // preset is not modified.
        r.values = {9.0};
        SnapshotCurrentPreset(preset, isModified, r);
        EXPECT_EQ(r.name, "Warm");
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.index, 2);
        EXPECT_EQ(r.modified, isModified);
        EXPECT_EQ(r.hasValues, isModified);
        EXPECT_EQ(r.values, isModified ? preset.values : std::vector<double>{});
    }
    EXPECT_EQ(PresetKindText(kPresetNone), "none");
    EXPECT_EQ(PresetKindText(kPresetFactory), "factory");
    EXPECT_EQ(PresetKindText(kPresetUser), "user");
    EXPECT_EQ(kRemovedPresetName.size(), 16u);
}

} // namespace
} // namespace nuvel
