// The saved state: its bytes after the parameter block, restore by name and alias with kept parameters, states of
// versions with fewer and more parameters, the VST 3 bypass word, the current preset a state brings back, and
// refusal of cut-off states.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "tests/nuvelplugin/TestSupport.h"

namespace nuvel::test {
namespace {

// The smallest setup with one parameter that counts for the modified check and one that does not,
// so that a whole saved state can be written out by hand.
TestPluginSetup TwoParams()
{
    TestPluginSetup setup;
    setup.params = {{ParamDef::kDouble, "Gain", 0.0, -24.0, 24.0, 0.1}, {ParamDef::kBool, "Track", 0.0, 0.0, 1.0, 1.0}};
    setup.presets = {{"Init", {}, {}, {}}};
    setup.hasMacro = false;
    return setup;
}

// Pins the format byte for byte, so a change in field order, width or count fails here even if
// saving and loading still agree with each other. Each row changes one thing in a new plug-in and
// gives the payload it expects.
TEST(SavedState, BytesAfterTheParameterBlock)
{
    struct Row {
        const char* what;
        std::function<void(TestPlugin&)> setUp;
        std::string expectedPayload;
    };
    // Builds the part that ends the payload: each parameter's name followed by its current value.
    // It is what lets a restore place values by name when the positions no longer fit.
    const auto named = [](double gain, double track) {
        return Bytes().Text("NVSV").I32(2).I32(2).Sized("Gain").F64(gain).Sized("Track").F64(track).data;
    };
    // After the preset name come its kind, its index and the modified flag. An unmodified preset
    // then has -1. A modified one has the number of values and the preset's own values: with Gain
    // moved to 1.5 they are still 0.0 and 0.0, while 1.5 stands in the named part. The plug-in's
    // text follows, an empty one being a bare length of 0.
    const Row rows[] = {
        {"at the first factory preset",
         [](TestPlugin&) {},
         Bytes().Sized("Init").I32(1).I32(0).I32(0).I32(-1).I32(0).I32(0).data + named(0.0, 0.0)},
        {"a moved parameter marks the preset modified and carries its values",
         [](TestPlugin& p) { p.GetParam(0)->Set(1.5); },
         Bytes().Sized("Init").I32(1).I32(0).I32(1).I32(2).F64(0.0).F64(0.0).I32(0).I32(0).data + named(1.5, 0.0)},
        {"Track never marks the preset modified",
         [](TestPlugin& p) { p.GetParam(1)->Set(1.0); },
         Bytes().Sized("Init").I32(1).I32(0).I32(0).I32(-1).I32(0).I32(0).data + named(0.0, 1.0)},
        {"the plug-in's own text",
         [](TestPlugin& p) { p.extraState = "abc"; },
         Bytes().Sized("Init").I32(1).I32(0).I32(0).I32(-1).Sized("abc").I32(0).data + named(0.0, 0.0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto plugin = MakePlugin(TwoParams());
        row.setUp(*plugin);
        IByteChunk chunk;
        ASSERT_TRUE(plugin->SerializeState(chunk));
        // The values by position come first, without names, then the block header with its payload
        // length. That length lets a reader find the end of the block and whatever follows it.
        const std::string expected = ParamBlock({plugin->GetParam(0)->Value(), plugin->GetParam(1)->Value()}) +
                                     Bytes().Text("NVPS").I32(2).I32(int32_t(row.expectedPayload.size())).data +
                                     row.expectedPayload;
        EXPECT_EQ(FromChunk(chunk), expected);
    }
}

// The bypass word lies outside the block, so loading it depends on UnserializeState returning the
// exact position where the block ends.
TEST(SavedState, Vst3StateEndsWithTheBypassWord)
{
    for (const bool isBypassed : {false, true}) {
        auto plugin = MakePlugin(TwoParams());
        plugin->SetBypassed(isBypassed);
        IByteChunk chunk;
        ASSERT_TRUE(plugin->SerializeState(chunk));
        const std::string host = SaveHostState(*plugin);
        EXPECT_EQ(host, FromChunk(chunk) + Bytes().I32(isBypassed ? 1 : 0).data);

        auto fresh = MakePlugin(TwoParams());
        ASSERT_TRUE(LoadHostState(*fresh, host));
        EXPECT_EQ(fresh->GetBypassed(), isBypassed);
        EXPECT_EQ(SaveHostState(*fresh), host) << "save, load, save gives the same bytes";
    }
}

std::vector<ParamDef> Renamed(std::vector<ParamDef> defs, int idx, const char* name)
{
    defs[size_t(idx)].name = name;
    return defs;
}

std::vector<ParamDef> Reversed(std::vector<ParamDef> defs)
{
    std::reverse(defs.begin(), defs.end());
    return defs;
}

// Gives Gain, Freq, Dup, Dup: a name alone cannot tell the last two apart, only their order can.
std::vector<ParamDef> WithDuplicate()
{
    std::vector<ParamDef> defs = BaseParams();
    defs.resize(2);
    defs.push_back({ParamDef::kDouble, "Dup", 0.0, 0.0, 1.0, 0.01});
    defs.push_back({ParamDef::kDouble, "Dup", 0.0, 0.0, 1.0, 0.01});
    return defs;
}

// Saves from one parameter list and restores into another. Restoring by position would put values
// on the wrong parameters in each row, so the expected lists can only come from matching names.
TEST(SavedState, RestoreByNameAndAlias)
{
    struct Row {
        const char* what;
        std::vector<ParamDef> sourceParams;
        std::vector<double> sourceValues;
        std::vector<ParamDef> targetParams;
        std::vector<ParamAlias> aliases;
        std::vector<double> expected;
    };
    // One value for each base parameter, all different, so that a swapped pair cannot go
    // unnoticed.
    const std::vector<double> values = {5.0, 2000.0, 1.0, 2.0, 3.0, 40.0, 0.7};
    // An alias pairs the former name with the present one, here "Freq" with "Cutoff". In the last
    // row the reversed target begins with both Dups, and the first of them takes the first saved
    // entry: 0.2 then 0.8, not the mirrored 0.8 then 0.2.
    const Row rows[] = {
        {"reordered parameters are matched by name", BaseParams(), values, Reversed(BaseParams()), {},
         {0.7, 40.0, 3.0, 2.0, 1.0, 2000.0, 5.0}},
        {"a renamed and moved parameter finds its value under the former name", BaseParams(), values,
         Reversed(Renamed(BaseParams(), kFreq, "Cutoff")), {{"Freq", "Cutoff"}}, {0.7, 40.0, 3.0, 2.0, 1.0, 2000.0, 5.0}},
        {"two parameters of one name take two entries in order", WithDuplicate(), {1.0, 30.0, 0.2, 0.8},
         Reversed(WithDuplicate()), {}, {0.2, 0.8, 30.0, 1.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestPluginSetup sourceSetup;
        sourceSetup.params = row.sourceParams;
        // Preset tables address parameters by index, and an index means another parameter once the
        // list is reversed or shortened, so both sides go without presets.
        sourceSetup.presets = {};
        sourceSetup.hasMacro = false;
        auto source = MakePlugin(sourceSetup);
        for (size_t i = 0; i < row.sourceValues.size(); ++i)
            source->GetParam(int(i))->Set(row.sourceValues[i]);
        IByteChunk state;
        ASSERT_TRUE(source->SerializeState(state));

        TestPluginSetup targetSetup;
        targetSetup.params = row.targetParams;
        targetSetup.presets = {};
        targetSetup.aliases = row.aliases;
        targetSetup.hasMacro = false;
        auto target = MakePlugin(targetSetup);
        // The returned position is the end of the state, which shows that the block was read and
        // not left over as unknown bytes.
        EXPECT_EQ(target->UnserializeState(state, 0), state.Size());
        EXPECT_EQ(target->GetParamValues(), row.expected);
        EXPECT_EQ(target->numStateRestored, 1);
    }
}

// A state built by hand: values, then a block carrying record.
std::string HandMadeState(const std::vector<double>& values, const StateChunkRecord& record)
{
    // Nothing makes the two parts agree. Tests use this to give a parameter one value by position
    // and another by name, and see which one wins.
    return ParamBlock(values) + WriteStateChunk(record);
}

// Shows the order of precedence: a kept parameter holds its present value, then a value by name is
// used, then the value by position. Gain takes 4.0 by name over 3.0 by position, and Freq, which
// has no name entry, takes 500 by position. Track and Mode stay at 1.0 although both parts offer
// something else.
TEST(SavedState, KeptParametersKeepTheirValues)
{
    auto plugin = MakePlugin();
    plugin->GetParam(kTrack)->Set(1.0);
    plugin->GetParam(kMode)->Set(1.0);
    StateChunkRecord record;
    // The indices -1 and 99 match no parameter and must be ignored without spoiling the valid
    // ones.
    record.kept = {kTrack, kMode, -1, 99};
    record.named = {{"Mode", 2.0}, {"Track", 0.0}, {"Gain", 4.0}};
    const std::vector<double> values = {3.0, 500.0, 0.0, 2.0, 2.0, 10.0, 0.2};
    const IByteChunk state = ToChunk(HandMadeState(values, record));
    EXPECT_EQ(plugin->UnserializeState(state, 0), state.Size());
    EXPECT_EQ(plugin->GetParamValues(), (std::vector<double>{4.0, 500.0, 1.0, 1.0, 2.0, 10.0, 0.2}));
}

// Track 0.7 becomes 1, Mode 1.6 becomes 2 and Steps 3.4 becomes 3, while Gain, Freq and Mix come
// back exactly. The NaN is not taken over: Macro reads 0.5, its default and also its value by
// position. Track is restored here since the record does not list it as kept; its exemption from
// preset recalls does not cover states.
TEST(SavedState, RestoreRoundsOnlySteppedParameters)
{
    auto plugin = MakePlugin();
    StateChunkRecord record;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    record.named = {{"Gain", 1.23456}, {"Freq", 1234.5678}, {"Track", 0.7}, {"Mode", 1.6},
                    {"Steps", 3.4},    {"Mix", 33.3},       {"Macro", nan}};
    const IByteChunk state = ToChunk(HandMadeState(plugin->GetParamDefaults(), record));
    ASSERT_GE(plugin->UnserializeState(state, 0), 0);
    EXPECT_EQ(plugin->GetParamValues(), (std::vector<double>{1.23456, 1234.5678, 1.0, 2.0, 3.0, 33.3, 0.5}));
}

TEST(SavedState, StateOfAVersionWithFewerParameters)
{
    auto source = MakePlugin(SetupWithParams(ParamsWithExtras(10)));
    ASSERT_TRUE(source->RestorePreset(1));
    // Moves the last of the ten parameters off the preset, so that the state must also bring back
    // the modified flag.
    source->GetParam(kNumBaseParams + 2)->Set(0.3);
    IByteChunk state;
    ASSERT_TRUE(source->SerializeState(state));

    auto target = MakePlugin(SetupWithParams(ParamsWithExtras(12)));
    // Both parameters unknown to the state are moved away from 0 first. Otherwise, leaving them
    // alone would look the same as resetting them to their defaults.
    target->GetParam(10)->Set(0.9);
    target->GetParam(11)->Set(0.8);
    EXPECT_EQ(target->UnserializeState(state, 0), state.Size());
    std::vector<double> expected = source->GetParamValues();
    expected.push_back(0.0); // the new parameters take their defaults
    expected.push_back(0.0);
    EXPECT_EQ(target->GetParamValues(), expected);
    const auto current = target->Current();
    EXPECT_EQ(current.name, "Warm Lift");
    EXPECT_EQ(current.kind, kPresetFactory);
    EXPECT_EQ(current.index, 1);
    EXPECT_TRUE(current.isModified);
    EXPECT_EQ(target->GetCurrentPresetIdx(), 1);
}

// The target has ten parameters and must find the block behind twelve values. Taking the block to
// start after its own ten would misread the values as a header and lose the bypass word as well.
TEST(SavedState, StateOfAVersionWithMoreParameters)
{
    auto source = MakePlugin(SetupWithParams(ParamsWithExtras(12)));
    ASSERT_TRUE(source->RestorePreset(1));
    // Gives the five extras 0.1 to 0.5, so each can be told apart. The target should end with 0.2
    // and 0.1 in its swapped places, then 0.3, and drop 0.4 and 0.5.
    for (int i = kNumBaseParams; i < 12; ++i)
        source->GetParam(i)->Set(0.1 * (i - kNumBaseParams + 1));
    source->SetBypassed(true);
    const std::string host = SaveHostState(*source);

    // The older version also lists "Extra 1" and "Extra 2" the other way round: only names can place them.
    std::vector<ParamDef> older = ParamsWithExtras(10);
    std::swap(older[kNumBaseParams], older[kNumBaseParams + 1]);
    auto target = MakePlugin(SetupWithParams(older));
    ASSERT_TRUE(LoadHostState(*target, host));
    EXPECT_TRUE(target->GetBypassed()) << "the bypass word is read right after the block";
    std::vector<double> expected = source->GetParamValues();
    expected.resize(10);
    std::swap(expected[kNumBaseParams], expected[kNumBaseParams + 1]);
    EXPECT_EQ(target->GetParamValues(), expected);
    const auto current = target->Current();
    EXPECT_EQ(current.name, "Warm Lift");
    EXPECT_EQ(current.index, 1);
    EXPECT_TRUE(current.isModified);
}

// The saved name decides, then a former name, and the saved index is corrected to fit: "Bright"
// saved at 0 comes back at 2. A factory preset that neither kind of name finds leaves a
// placeholder. A user preset keeps its name but has no index.
TEST(SavedState, CurrentPresetFromTheBlock)
{
    struct Row {
        std::string savedName;
        int32_t savedKind;
        int32_t savedIndex;
        std::string name;
        int32_t kind;
        int32_t index;
    };
    const Row rows[] = {
        {"Warm Lift", 1, 1, "Warm Lift", kPresetFactory, 1},
        {"Warm", 1, 5, "Warm Lift", kPresetFactory, 1}, // a former name, and an index that no longer exists
        {"Warm", 1, 2, "Warm Lift", kPresetFactory, 1}, // the saved index names another preset now
        {"Bright", 1, 0, "Bright", kPresetFactory, 2},
        {"Init", 1, 0, "Init", kPresetFactory, 0},
        {"Gone", 1, 0, "(removed preset)", kPresetNone, -1},
        {"My Sound", 2, 3, "My Sound", kPresetUser, -1},
        {"", 0, -1, "", kPresetNone, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.savedName);
        auto plugin = MakePlugin();
        ASSERT_TRUE(plugin->RestorePreset(2)); // the kit's own preset index must follow the restored state
        StateChunkRecord record;
        record.name = row.savedName;
        record.kind = row.savedKind;
        record.index = row.savedIndex;
        // The values are those of "Bright" in each row, yet the record's preset is the one that
        // comes back. Recognition by values is therefore not used when there is a block, not even
        // for "Gone".
        const IByteChunk state = ToChunk(HandMadeState(plugin->GetParamValues(), record));
        // Clears what the recall above left pending, so that the last check of the loop sees only
        // what the restore raised.
        plugin->TakePresetStatePending();
        ASSERT_EQ(plugin->UnserializeState(state, 0), state.Size());
        const auto current = plugin->Current();
        EXPECT_EQ(current.name, row.name);
        EXPECT_EQ(current.kind, row.kind);
        EXPECT_EQ(current.index, row.index);
        if (row.index >= 0) {
            EXPECT_EQ(plugin->GetCurrentPresetIdx(), row.index);
        }
        EXPECT_EQ(plugin->RemovedPresetName(), row.kind == kPresetNone && !row.savedName.empty() ? "Gone" : "");
        EXPECT_TRUE(plugin->TakePresetStatePending());
    }
}

// After a restore, a factory preset that was not found is offered to the plug-in by the next poll.
// Only a reply that is an object with a text under "name" is accepted, and the preset then comes
// back as a user preset. Any other reply leaves the placeholder in force.
TEST(SavedState, RemovedPresetIsOfferedToThePluginOnce)
{
    struct Row {
        const char* what;
        std::optional<nlohmann::json> reply;
        std::string name; // the current preset after the offer: empty keeps the placeholder
    };
    const Row rows[] = {
        {"the plug-in does not know the command", std::nullopt, ""},
        {"no pack holds it", nlohmann::json::object(), ""},
        {"a name that is not text", nlohmann::json{{"name", 5}}, ""},
        {"a reply that is not an object", nlohmann::json::array({"Gone (pack)"}), ""},
        {"a pack holds it", nlohmann::json{{"name", "Gone (pack)"}, {"pack", "p1"}}, "Gone (pack)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto plugin = MakePlugin();
        plugin->resolveRemovedReply = row.reply;
        StateChunkRecord record;
        record.name = "Gone";
        record.kind = kPresetFactory;
        record.index = 1;
        ASSERT_GE(plugin->UnserializeState(ToChunk(HandMadeState(plugin->GetParamValues(), record)), 0), 0);
        // The restore itself leaves a state pending. Taking it here means that the later check
        // shows whether the poll raised a new one, which it does only when the preset was
        // resolved.
        plugin->TakePresetStatePending();
        plugin->PollRemovedPreset();
        EXPECT_EQ(plugin->askedToResolve, row.reply ? "Gone" : "");
        // The name is dropped whatever the answer was, so even a plug-in that does not know the
        // command is not asked again.
        EXPECT_EQ(plugin->RemovedPresetName(), "");
        const auto current = plugin->Current();
        const bool isResolved = !row.name.empty();
        EXPECT_EQ(current.name, isResolved ? row.name : "(removed preset)");
        EXPECT_EQ(current.kind, isResolved ? kPresetUser : kPresetNone);
        EXPECT_EQ(plugin->TakePresetStatePending(), isResolved);
        plugin->askedToResolve.clear();
        plugin->PollRemovedPreset();
        EXPECT_EQ(plugin->askedToResolve, "") << "offered once";
    }
}

// A state of bare values still gets its preset back if the values fit one within the modified
// check's tolerance. For Mix that is 0.0001, so 0.00005 below the preset passes, whereas Steps 5
// instead of 4 leaves no preset in force.
TEST(SavedState, StateWithoutBlockIsRecognisedByItsValues)
{
    auto reference = MakePlugin();
    ASSERT_TRUE(reference->RestorePreset(2));
    std::vector<double> bright = reference->GetParamValues();
    struct Row {
        const char* what;
        int paramIdx;
        double value;
        std::string name;
        int32_t index;
    };
    const Row rows[] = {
        {"the values of a preset", kGain, bright[kGain], "Bright", 2},
        {"Track is ignored", kTrack, 1.0, "Bright", 2},
        {"within the tolerance", kMix, bright[kMix] - 0.00005, "Bright", 2},
        {"another value: no preset", kSteps, 5.0, "", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<double> values = bright;
        values[size_t(row.paramIdx)] = row.value;
        auto plugin = MakePlugin();
        const IByteChunk state = ToChunk(ParamBlock(values));
        EXPECT_EQ(plugin->UnserializeState(state, 0), state.Size());
        const auto current = plugin->Current();
        EXPECT_EQ(current.name, row.name);
        EXPECT_EQ(current.index, row.index);
        EXPECT_EQ(current.kind, row.index >= 0 ? kPresetFactory : kPresetNone);
        // The count goes up for a state with a block, as the restore by name shows, but not for
        // bare values.
        EXPECT_EQ(plugin->numStateRestored, 0);
    }
}

// Tries each length short of the full state, including those that lack just part of the bypass
// word. Comparing the complete saved state after each attempt shows that a refusal comes before
// anything is written, not halfway through.
TEST(SavedState, CutOffStatesAreRefusedAndChangeNothing)
{
    auto source = MakePlugin();
    // Values unlike those of the plug-in under test, so that a partly applied state would change
    // what it saves.
    source->GetParam(kGain)->Set(-7.0);
    source->GetParam(kSteps)->Set(2.0);
    const std::string host = SaveHostState(*source);

    auto plugin = MakePlugin();
    plugin->GetParam(kMix)->Set(12.0);
    const std::string before = SaveHostState(*plugin);
    for (size_t n = 0; n < host.size(); ++n) {
        ASSERT_FALSE(LoadHostState(*plugin, host.substr(0, n))) << n << " of " << host.size() << " bytes";
        ASSERT_EQ(SaveHostState(*plugin), before) << n;
    }
    // Fewer values than parameters and no block: not a state of this plug-in.
    const std::vector<double> saved = plugin->GetParamValues();
    const IByteChunk shortState = ToChunk(ParamBlock({1.0, 2.0, 3.0}));
    EXPECT_LT(plugin->UnserializeState(shortState, 0), 0);
    EXPECT_EQ(plugin->GetParamValues(), saved);
    EXPECT_EQ(plugin->Current().name, "Init");
    // A start position before the first byte or past the last is refused with a negative result,
    // like a state that is too short.
    EXPECT_LT(plugin->UnserializeState(shortState, -1), 0);
    EXPECT_LT(plugin->UnserializeState(shortState, shortState.Size() + 1), 0);
}

TEST(SavedState, ValuesThatSpellABlockHeaderStillRestore)
{
    // Mix's bytes read "NVPS", version 2; Macro's a payload length of 52 and an empty name: with the real block's
    // first bytes after them, a valid block seems to start at the sixth value.
    auto source = MakePlugin();
    // Both bit patterns are tiny positive numbers within range, and Mix and Macro are not stepped,
    // so the parameters store them unrounded and the bytes reach the state as they are.
    source->GetParam(kMix)->Set(std::bit_cast<double>(uint64_t(0x000000025350564E)));
    source->GetParam(kMacro)->Set(std::bit_cast<double>(uint64_t(52)));
    IByteChunk state;
    ASSERT_TRUE(source->SerializeState(state));
    // Makes sure the trap works: a search on its own stops at the false block and reports 5 values
    // instead of 7. Without this, the restore below could succeed without ever meeting the case.
    ASSERT_EQ(FindStateChunk(state.GetData(), uint64_t(state.Size()), 0, source->NParams()).numValues, 5u);

    auto target = MakePlugin();
    EXPECT_EQ(target->UnserializeState(state, 0), state.Size());
    EXPECT_EQ(target->GetParamValues(), source->GetParamValues());
}

TEST(SavedState, PluginTextRoundTrips)
{
    auto source = MakePlugin();
    // The explicit length of 8 is needed, since a string built from the literal alone would end at
    // the zero after "line". The text must be stored by length for the zero and "two" to survive.
    source->extraState = std::string("line\0two", 8);
    IByteChunk state;
    ASSERT_TRUE(source->SerializeState(state));
    auto target = MakePlugin();
    ASSERT_EQ(target->UnserializeState(state, 0), state.Size());
    EXPECT_EQ(target->restoredExtra, source->extraState);
}

} // namespace
} // namespace nuvel::test
