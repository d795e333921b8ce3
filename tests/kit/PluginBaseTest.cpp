/*
 * Exercises the plug-in base through a small recording plug-in with three parameters: writing and
 * reading parameter values as bytes, preset slots, edits arriving from the page or the host,
 * latency notices, identity and reset. Tests usually drive one entry point and then compare two
 * things, the parameter values and the ordered list of recorded events. Where earlier steps may
 * have left events behind, the list is cleared first, so the comparison covers just the step under
 * test.
 */
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kit/KitTestPlugin.h"

namespace nuvel {
namespace {

using test::Event;
using test::MakeConfig;
using test::RecordingPlugin;

// Three parameters of three kinds: a gain, a stepped int and a logarithmic frequency.
class ThreeParams : public RecordingPlugin {
public:
    // The configuration must announce three parameters before indices 0 to 2 are declared in the
    // body. The tests rely on the defaults 0, 2 and 1000 and on the ranges given here.
    explicit ThreeParams(int numPresets = 0)
        : RecordingPlugin(MakeConfig(3, numPresets))
    {
        GetParam(0)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.01, "dB");
        GetParam(1)->InitInt("Voices", 2, 1, 8);
        GetParam(2)->InitDouble("Freq", 1000.0, 20.0, 20000.0, 0.1, "Hz", 0, "", IParam::kShapeExp);
    }
};

// Packs the values as bare 8-byte doubles in parameter order, the layout SerializeParams writes.
// Three values make the 24 bytes ThreeParams needs; fewer make a chunk that is too short on
// purpose.
IByteChunk ChunkOf(std::initializer_list<double> values)
{
    IByteChunk chunk;
    for (double v : values)
        chunk.Put(&v);
    return chunk;
}

std::vector<double> Values(const IPluginBase& plugin)
{
    std::vector<double> values;
    for (int i = 0; i < plugin.NParams(); ++i)
        values.push_back(plugin.GetParam(i)->Value());
    return values;
}

TEST(ParamSerialisation, WritesEveryValueAsLittleEndianDouble)
{
    ThreeParams plugin;
    plugin.GetParam(0)->Set(1.5);
    plugin.GetParam(1)->Set(5);
    plugin.GetParam(2)->Set(440.0);
    IByteChunk chunk;
    // The byte put in front shows that SerializeParams appends to the chunk instead of replacing
    // its content: 1 + 3 * 8 = 25 bytes in the end.
    const uint8_t prefix = 0xEE;
    chunk.PutBytes(&prefix, 1);
    ASSERT_TRUE(plugin.SerializeParams(chunk));
    // 1.5 is 0x3FF8000000000000 as a double, and its lowest byte comes first. Stored data depends
    // on this layout, so a change here would make existing state unreadable.
    const std::vector<uint8_t> expected = {
        0xEE,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, // 1.5
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x40, // 5.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x7B, 0x40, // 440.0
    };
    EXPECT_EQ(std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()), expected);
}

TEST(ParamSerialisation, ReadingConstrainsAndEndsWithPresetRecallReset)
{
    struct Row {
        const char* what;
        std::vector<double> stored;
        std::vector<double> expected;
    };
    const Row rows[] = {
        {"in range, continuous not rounded", {1.23456, 3, 440.123}, {1.23456, 3, 440.123}},
        {"stepped rounded, continuous clamped", {100.0, 7.4, 5.0}, {24.0, 7.0, 20.0}},
        {"not a number gives the default", {std::nan(""), std::nan(""), -1e300}, {0.0, 2.0, 20.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ThreeParams plugin;
        IByteChunk chunk;
        // Four bytes ahead of the values, so reading has to begin at 4. The result is the position
        // after the last value read, 4 + 3 * 8 = 28, from which a caller can go on reading.
        const int32_t header = 42;
        chunk.Put(&header);
        for (double v : row.stored)
            chunk.Put(&v);
        EXPECT_EQ(plugin.UnserializeParams(chunk, 4), 28);
        EXPECT_EQ(Values(plugin), row.expected);
        // One reset with the preset-recall source, which reaches every parameter's hooks.
        std::vector<Event> expected = {{"reset", -1, kPresetRecall}};
        for (int i = 0; i < 3; ++i) {
            // The change event carries the constrained value, not the stored one: a stored 100.0
            // is reported as 24.0. The offset is -1, as the change belongs to no sample position.
            expected.push_back({"change", i, kPresetRecall, row.expected[size_t(i)], -1});
            expected.push_back({"changeUI", i, kPresetRecall});
        }
        EXPECT_EQ(plugin.events, expected);
    }
}

TEST(ParamSerialisation, ShortDataIsRefusedAndChangesNothing)
{
    // No data, one whole value, and one byte less than the 24 needed. The size 8 case matters
    // most: the first value is complete, yet it must not be applied. The stored numbers differ
    // from the defaults, so a partial read would show.
    for (int size : {0, 8, 23}) {
        SCOPED_TRACE(size);
        ThreeParams plugin;
        IByteChunk chunk = ChunkOf({5.0, 5.0, 500.0});
        chunk.Resize(size);
        const std::vector<double> before = Values(plugin);
        EXPECT_EQ(plugin.UnserializeParams(chunk, 0), -1);
        EXPECT_EQ(Values(plugin), before);
        EXPECT_TRUE(plugin.events.empty());
    }
    ThreeParams plugin;
    const IByteChunk full = ChunkOf({5.0, 5.0, 500.0});
    // A negative start is refused, and a start of 1 leaves 23 of the 24 bytes.
    EXPECT_EQ(plugin.UnserializeParams(full, -1), -1);
    EXPECT_EQ(plugin.UnserializeParams(full, 1), -1);
}

TEST(ParamSerialisation, StateRoundTrips)
{
    ThreeParams a, b;
    a.GetParam(0)->Set(-3.21);
    a.GetParam(1)->Set(8);
    // Not a multiple of the display step 0.1, so the value would come back changed if saving or
    // loading rounded to the step.
    a.GetParam(2)->Set(12345.6789);
    IByteChunk state;
    ASSERT_TRUE(a.SerializeState(state));
    EXPECT_EQ(b.UnserializeState(state, 0), state.Size());
    EXPECT_EQ(Values(b), Values(a));
    IByteChunk again;
    ASSERT_TRUE(b.SerializeState(again));
    // Equal bytes show that a load followed by a save loses nothing, which comparing the values
    // alone would not prove for the rest of the state.
    EXPECT_TRUE(again.IsEqual(state));
}

TEST(PresetSlots, MakePruneAndRestoreInOrder)
{
    ThreeParams plugin(4);
    EXPECT_EQ(plugin.NPresets(), 4);
    ASSERT_TRUE(plugin.MakePresetFromChunk("Warm", ChunkOf({3.0, 4.0, 300.0})));
    ASSERT_TRUE(plugin.MakePresetFromChunk("Bright", ChunkOf({-3.0, 6.0, 8000.0})));
    // Four slots with two filled become two. It has to run after the presets are made, because it
    // takes away the empty slots that MakePresetFromChunk fills; that is why "Third" is turned
    // down below.
    plugin.PruneUninitializedPresets();
    ASSERT_EQ(plugin.NPresets(), 2);
    EXPECT_STREQ(plugin.GetPresetName(1), "Bright");
    // Index 2 is now past the end, and the name is an empty string rather than null.
    EXPECT_STREQ(plugin.GetPresetName(2), "");
    EXPECT_FALSE(plugin.MakePresetFromChunk("Third", ChunkOf({0, 1, 100})));
    EXPECT_EQ(plugin.GetCurrentPresetIdx(), 0);

    plugin.events.clear();
    ASSERT_TRUE(plugin.RestorePreset(1));
    EXPECT_EQ(Values(plugin), (std::vector<double>{-3.0, 6.0, 8000.0}));
    // UnserializeState first (while preset 0 is still current), then the slot becomes current, then
    // OnRestoreState.
    std::vector<Event> order;
    // The change and changeUI events are left out, since just the order of the three stages
    // matters here.
    for (const Event& e : plugin.events)
        if (e.what == "unserialize" || e.what == "restore" || e.what == "reset")
            order.push_back(e);
    EXPECT_EQ(order, (std::vector<Event>{{"unserialize", 0}, {"reset", -1, kPresetRecall}, {"restore", 1}}));
    EXPECT_EQ(plugin.GetCurrentPresetIdx(), 1);

    ASSERT_TRUE(plugin.RestorePreset("Warm"));
    EXPECT_EQ(plugin.GetCurrentPresetIdx(), 0);
    EXPECT_EQ(Values(plugin), (std::vector<double>{3.0, 4.0, 300.0}));
}

TEST(PresetSlots, FailedRestoresChangeNothing)
{
    ThreeParams plugin(3);
    ASSERT_TRUE(plugin.MakePresetFromChunk("Good", ChunkOf({1.0, 3.0, 100.0})));
    // A chunk of 8 bytes is accepted when the preset is made; its length is first checked when the
    // preset is restored, further down.
    ASSERT_TRUE(plugin.MakePresetFromChunk("Short", ChunkOf({1.0})));
    plugin.events.clear();
    for (int idx : {-1, 2, 3}) // out of range, then an empty slot, then past the slots
        EXPECT_FALSE(plugin.RestorePreset(idx)) << idx;
    EXPECT_FALSE(plugin.RestorePreset("Nope"));
    EXPECT_FALSE(plugin.RestorePreset(1)); // UnserializeState refuses the short chunk
    EXPECT_EQ(plugin.GetCurrentPresetIdx(), 0);
    for (const Event& e : plugin.events)
        EXPECT_NE(e.what, "restore");
    // An index past the slots is ignored and the current one stays. Index 2 is accepted although
    // its slot is empty, so being current does not mean that a slot can be restored.
    plugin.SetCurrentPresetIdx(7);
    EXPECT_EQ(plugin.GetCurrentPresetIdx(), 0);
    plugin.SetCurrentPresetIdx(2);
    EXPECT_EQ(plugin.GetCurrentPresetIdx(), 2);
}

TEST(HostGestures, PageEditReachesHostAndHooksWithSourceUI)
{
    ThreeParams plugin;
    ASSERT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"BPCFUI","paramIdx":1})"));
    // The int runs from 1 to 8, so 6 lies at (6 - 1) / 7 = 0.714285... in normalised form.
    ASSERT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":1,"value":0.7142857142857143})"));
    ASSERT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"EPCFUI","paramIdx":1})"));
    // The host hears of the edit before the hooks run, and both happen between begin and end. The
    // host gets the normalised value and the hook the plain one, 6.0.
    const std::vector<Event> expected = {
        {"begin", 1},
        {"inform", 1, -1, 0.7142857142857143},
        {"change", 1, kUI, 6.0, -1},
        {"changeUI", 1, kUI},
        {"end", 1},
    };
    ASSERT_EQ(plugin.events.size(), expected.size());
    // Compared field by field to allow the value a tolerance, which the == of Event does not have.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plugin.events[i].what, expected[i].what);
        EXPECT_EQ(plugin.events[i].index, expected[i].index);
        EXPECT_EQ(plugin.events[i].source, expected[i].source);
        EXPECT_NEAR(plugin.events[i].value, expected[i].value, 1e-12);
    }
    EXPECT_EQ(plugin.GetParam(1)->Value(), 6.0);
}

TEST(HostGestures, HostValuesReachOnParamChangeWithSourceHost)
{
    ThreeParams plugin;
    auto recorder = std::make_shared<RecordingWebView>();
    plugin.AttachWebView(recorder);

    ASSERT_TRUE(plugin.SetParameterValueFromHost(0, 0.75, 17));
    // 0.75 of the range from -24 to 24 is -24 + 36 = 12. The script sent to the page carries the
    // normalised value with six decimals instead.
    EXPECT_EQ(plugin.GetParam(0)->Value(), 12.0);
    EXPECT_EQ(plugin.events, (std::vector<Event>{{"change", 0, kHost, 12.0, 17}, {"changeUI", 0, kHost}}));
    EXPECT_EQ(recorder->scripts, (std::vector<std::string>{"SPVFD(0, 0.750000)"}));

    // From the audio thread: the hook runs with the offset, nothing UI-side happens.
    plugin.events.clear();
    recorder->scripts.clear();
    // The plug-in was built on the test's own thread, so this one is not its UI thread. The join
    // must come before the events are read, because the vector has no lock.
    std::thread audio([&] { plugin.SetParameterValueFromHost(2, 0.5, 3); });
    audio.join();
    ASSERT_EQ(plugin.events.size(), 1u);
    EXPECT_EQ(plugin.events[0].what, "change");
    EXPECT_EQ(plugin.events[0].source, kHost);
    EXPECT_EQ(plugin.events[0].extra, 3);
    EXPECT_NEAR(plugin.GetParam(2)->Value(), 632.45553203, 1e-6);
    EXPECT_TRUE(recorder->scripts.empty());

    plugin.events.clear();
    // Index 3 is past the three parameters. A NaN from the host is refused outright, unlike one
    // read from stored data, which turns into the default.
    EXPECT_FALSE(plugin.SetParameterValueFromHost(3, 0.5));
    EXPECT_FALSE(plugin.SetParameterValueFromHost(0, std::nan("")));
    EXPECT_TRUE(plugin.events.empty());
}

TEST(ApiBase, LatencyNoticeOnlyOnChange)
{
    RecordingPlugin plugin(MakeConfig(0));
    plugin.SetLatency(64);
    plugin.SetLatency(64);
    plugin.SetLatency(0);
    // The qualified name picks the IPlugProcessor version and bypasses the one that notifies, so
    // the list keeps two entries while GetLatency gives 32.
    plugin.IPlugProcessor::SetLatency(32); // stored without notice
    EXPECT_EQ(plugin.events, (std::vector<Event>{{"latency", 64}, {"latency", 0}}));
    EXPECT_EQ(plugin.GetLatency(), 32);
}

TEST(ApiBase, IdentityAndHost)
{
    RecordingPlugin plugin(MakeConfig(0), kAPIVST3);
    EXPECT_EQ(plugin.GetAPI(), kAPIVST3);
    EXPECT_EQ(plugin.GetPluginVersionStr(), "v1.2.3");
    EXPECT_STREQ(plugin.GetPluginName(), "TEST - NUVEL");
    // The four characters of "NvTe" are packed with the first in the highest byte: N is 0x4E, v
    // 0x76, T 0x54, e 0x65.
    EXPECT_EQ(plugin.GetPluginCode(), 0x4E765465u);
    EXPECT_EQ(plugin.GetHost(), kHostUninit);

    // An empty or unrecognised name gives kHostUnknown, which differs from kHostUninit, the state
    // before SetHost was called. One instance goes through all rows, so each call has to replace
    // the host set before.
    const std::pair<const char*, EHost> hosts[] = {
        {"REAPER", kHostReaper}, {"Ardour", kHostArdour}, {"Mixbus32C", kHostMixbus},
        {"Bitwig Studio", kHostBitwig}, {"", kHostUnknown}, {"Something", kHostUnknown},
    };
    for (const auto& [name, host] : hosts) {
        plugin.SetHost(name, 7);
        EXPECT_EQ(plugin.GetHost(), host) << name;
    }
    EXPECT_EQ(plugin.GetHostVersion(), 7);

    plugin.OnIdleTick();
    EXPECT_EQ(plugin.idleTicks, 1);
}

TEST(ApiBase, DefaultParamValuesResetsWithSource)
{
    ThreeParams plugin;
    plugin.GetParam(0)->Set(5.0);
    plugin.DefaultParamValues();
    EXPECT_EQ(Values(plugin), (std::vector<double>{0.0, 2.0, 1000.0}));
    ASSERT_FALSE(plugin.events.empty());
    // The source is kReset here, where reading stored parameters reports kPresetRecall, so a hook
    // can tell the two apart.
    EXPECT_EQ(plugin.events[0], (Event{"reset", -1, kReset}));
}

} // namespace
} // namespace nuvel
