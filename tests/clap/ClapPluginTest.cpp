// IPlugCLAP through its binary interface: extensions, parameters and events both ways, state, latency,
// audio ports and processing, the main-thread queue and the host timer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/InstanceAllocation.h"
#include "tests/clap/ClapTestSupport.h"

namespace nuvel::clap {
namespace {

using namespace testing;

// Lives at namespace scope because instances are handed its address and must be able to read it
// until they are destroyed. The tests here create plug-ins directly, without a module, so it need
// not match a row of the family table.
constexpr clap_plugin_descriptor kDescriptor{kClapVersion, "com.nuvel.claptest.NuvelClapTest", "CLAPTEST - NUVEL",
                                             "NUVEL", "", "", "", "1.0.0", "", nullptr};

// One instance, created as the factory creates it and initialised; destroyed through the interface.
template <class T = ClapTestPlugin>
class Instance {
public:
    // Further arguments go on to the plug-in's constructor after the instance info, as with
    // TestConfig(true) in the note ports test.
    template <class... Args>
    explicit Instance(ScriptedHost& host, Args&&... args)
        : mPlugin(CreatePluginInstance<T>(InstanceInfo{&kDescriptor, host.Host()}, std::forward<Args>(args)...))
    {
        // Throws because GoogleTest's ASSERT macros return from the function and cannot be used in
        // a constructor. An exception that leaves the test body is reported as a failure of that
        // test.
        if (mPlugin == nullptr)
            throw std::runtime_error("no instance");
        clap = mPlugin->GetClapPlugin();
        if (!clap->init(clap))
            throw std::runtime_error("init failed");
        // The extension tables are looked up after init and kept, so that tests can call them
        // directly. A null entry would mean that the plug-in does not offer the extension.
        params = PluginExtension<clap_plugin_params>(clap, CLAP_EXT_PARAMS);
        state = PluginExtension<clap_plugin_state>(clap, CLAP_EXT_STATE);
        latency = PluginExtension<clap_plugin_latency>(clap, CLAP_EXT_LATENCY);
        ports = PluginExtension<clap_plugin_audio_ports>(clap, CLAP_EXT_AUDIO_PORTS);
        // The host answers the callback init asks for (its values rescan), so that every test starts from a
        // settled instance.
        for (; host.callbacks > 0; --host.callbacks)
            clap->on_main_thread(clap);
        // Drops the rescan that answering the callback has just caused, so that tests can compare
        // the list with exactly what they trigger themselves.
        host.rescans.clear();
    }
    ~Instance()
    {
        // The plug-in object goes with this call, so mPlugin is not deleted separately. It also
        // means that the host has to outlive the instance, which is why tests declare the host
        // first.
        if (clap != nullptr)
            clap->destroy(clap);
    }
    // A copy would call destroy on the same plug-in a second time.
    Instance(const Instance&) = delete;

    // The arrow reaches the C++ object and the dot reaches the binary interface:
    // plugin->SetLatency is the plug-in's own side, plugin.clap->process is the host's.
    T* operator->() const { return mPlugin; }
    T& operator*() const { return *mPlugin; }

    // Returns the result instead of checking it, because one test expects a second activation to
    // be refused.
    bool Activate(double rate = 48000.0, uint32_t maxFrames = 512) { return clap->activate(clap, rate, 1, maxFrames); }

    std::vector<uint8_t> Save()
    {
        OutStream out;
        // EXPECT and not ASSERT, since ASSERT cannot leave a function that returns a value. After
        // a failure the bytes written so far are still returned.
        EXPECT_TRUE(state->save(clap, &out.stream));
        return out.bytes;
    }

    const clap_plugin* clap = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_latency* latency = nullptr;
    const clap_plugin_audio_ports* ports = nullptr;

private:
    T* mPlugin = nullptr;
};

// Stereo buffers for one process call, 32- or 64-bit.
template <class S>
struct StereoBlock {
    // Outputs start at 9, a value the processing here does not produce. Samples that were never
    // written can so be told from silence and from processed audio.
    explicit StereoBlock(uint32_t frames) : in(2, std::vector<S>(frames)), out(2, std::vector<S>(frames, S(9)))
    {
        for (int ch = 0; ch < 2; ++ch) {
            // These pointers, and the ones set below, lead into this object's own members. A copy
            // of the block would still point at the buffers of the original, so blocks are used in
            // place.
            inPtrs[ch] = in[size_t(ch)].data();
            outPtrs[ch] = out[size_t(ch)].data();
            for (uint32_t i = 0; i < frames; ++i)
                in[size_t(ch)][i] = S(0.25 * std::sin(0.01 * i + ch));
        }
        // The two channels carry the same sine shifted by one radian, so swapped or merged
        // channels give different samples.
        inBus.channel_count = outBus.channel_count = 2;
        // Only the pointer of the block's own sample size is set and the other stays null, which
        // is how a host tells the plug-in whether samples are 32- or 64-bit.
        if constexpr (sizeof(S) == 8) {
            inBus.data64 = inPtrs;
            outBus.data64 = outPtrs;
        } else {
            inBus.data32 = inPtrs;
            outBus.data32 = outPtrs;
        }
        // Claims that every output channel is constant. The plug-in has to clear the mask when it
        // writes real audio, and starting from zero would not show whether it did.
        outBus.constant_mask = ~uint64_t(0);
        process.frames_count = frames;
        // In CLAP -1 says that the host has no steady sample counter.
        process.steady_time = -1;
        process.audio_inputs = &inBus;
        process.audio_outputs = &outBus;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
    }
    std::vector<std::vector<S>> in, out;
    S* inPtrs[2];
    S* outPtrs[2];
    clap_audio_buffer inBus{};
    clap_audio_buffer outBus{};
    clap_process process{};
};

// ---- Extensions ---------------------------------------------------------------------------------------------

TEST(ClapPlugin, OffersTheEffectExtensionsAndNothingElse)
{
    ScriptedHost host;
    Instance<> plugin(host);
    for (const char* id : {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS_CONFIG,
                           CLAP_EXT_LATENCY, CLAP_EXT_TAIL, CLAP_EXT_RENDER, CLAP_EXT_GUI})
        EXPECT_NE(plugin.clap->get_extension(plugin.clap, id), nullptr) << id;
    // Ids that must stay unanswered. Note ports are missing because the default configuration has
    // no MIDI, and "clap.param" is one letter short of a real id, so the lookup may not match
    // prefixes.
    for (const char* id : {CLAP_EXT_NOTE_PORTS, "clap.audio-ports-config-info/1", "clap.state-context/2", "clap.param",
                           CLAP_EXT_POSIX_FD_SUPPORT, ""})
        EXPECT_EQ(plugin.clap->get_extension(plugin.clap, id), nullptr) << id;
    EXPECT_EQ(plugin.clap->get_extension(plugin.clap, nullptr), nullptr);
#if defined(_WIN32)
    EXPECT_EQ(plugin.clap->get_extension(plugin.clap, CLAP_EXT_TIMER_SUPPORT), nullptr) << "the kit's own timer";
#else
    EXPECT_NE(plugin.clap->get_extension(plugin.clap, CLAP_EXT_TIMER_SUPPORT), nullptr);
#endif
    EXPECT_EQ(PluginExtension<clap_plugin_tail>(plugin.clap, CLAP_EXT_TAIL)->get(plugin.clap), 0u);
    const auto* render = PluginExtension<clap_plugin_render>(plugin.clap, CLAP_EXT_RENDER);
    EXPECT_FALSE(render->has_hard_realtime_requirement(plugin.clap));
    EXPECT_TRUE(render->set(plugin.clap, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(plugin->IsRenderingOffline());
    // Mode 7 is neither realtime nor offline, so it has to be refused instead of being taken for
    // one of them.
    EXPECT_FALSE(render->set(plugin.clap, 7));
    EXPECT_TRUE(render->set(plugin.clap, CLAP_RENDER_REALTIME));
    EXPECT_FALSE(plugin->IsRenderingOffline());
}

TEST(ClapPlugin, NotePortsOnlyWithMidiInTheConfiguration)
{
    ScriptedHost host;
    Instance<> plugin(host, TestConfig(true));
    const auto* notes = PluginExtension<clap_plugin_note_ports>(plugin.clap, CLAP_EXT_NOTE_PORTS);
    ASSERT_NE(notes, nullptr);
    // MIDI gives one note port on the input side and none on the output side; the get calls below
    // have to agree with these counts.
    EXPECT_EQ(notes->count(plugin.clap, true), 1u);
    EXPECT_EQ(notes->count(plugin.clap, false), 0u);
    clap_note_port_info info{};
    ASSERT_TRUE(notes->get(plugin.clap, 0, true, &info));
    // Tests only the MIDI bit, so further dialects in the mask would not fail the test.
    EXPECT_NE(info.supported_dialects & CLAP_NOTE_DIALECT_MIDI, 0u);
    EXPECT_FALSE(notes->get(plugin.clap, 0, false, &info));
    EXPECT_FALSE(notes->get(plugin.clap, 0, true, nullptr));
}

TEST(ClapPlugin, AudioPortsFollowTheWidestChannelLayout)
{
    ScriptedHost host;
    Instance<> plugin(host); // "1-1 1-2 2-2"
    for (bool isInput : {true, false}) {
        SCOPED_TRACE(isInput ? "input" : "output");
        ASSERT_EQ(plugin.ports->count(plugin.clap, isInput), 1u);
        clap_audio_port_info info{};
        ASSERT_TRUE(plugin.ports->get(plugin.clap, 0, isInput, &info));
        EXPECT_EQ(info.id, 0u);
        // Before any selection the port has the widest count found in the layouts: of "1-1 1-2
        // 2-2" that is 2 on each side.
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        EXPECT_STREQ(info.name, isInput ? "Input" : "Output");
        EXPECT_NE(info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_NE(info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS, 0u);
        // The invalid id tells the host that input and output cannot share a buffer, so it has to
        // pass separate ones.
        EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
        // There is one port a side, so index 1 is the first past the end.
        EXPECT_FALSE(plugin.ports->get(plugin.clap, 1, isInput, &info));
        EXPECT_FALSE(plugin.ports->get(plugin.clap, 0, isInput, nullptr));
    }
}

TEST(ClapPlugin, OneConfigurationPerChannelLayoutAndThePortsFollowTheSelection)
{
    ScriptedHost host;
    Instance<> plugin(host); // "1-1 1-2 2-2"
    const auto* configs = PluginExtension<clap_plugin_audio_ports_config>(plugin.clap, CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE(configs, nullptr);
    struct Row {
        const char* name;
        uint32_t in, out;
        const char *inType, *outType;
    } rows[] = {
        {"Mono", 1, 1, CLAP_PORT_MONO, CLAP_PORT_MONO},
        {"Mono In, Stereo Out", 1, 2, CLAP_PORT_MONO, CLAP_PORT_STEREO},
        {"Stereo", 2, 2, CLAP_PORT_STEREO, CLAP_PORT_STEREO},
    };
    ASSERT_EQ(configs->count(plugin.clap), std::size(rows));
    // Reads port 0 as it stands at the moment of the call, so the same lambda shows the effect of
    // each selection. A null port type becomes an empty text, because a std::string may not be
    // built from null.
    auto portWidth = [&](bool isInput) {
        clap_audio_port_info info{};
        EXPECT_TRUE(plugin.ports->get(plugin.clap, 0, isInput, &info));
        return std::make_pair(info.channel_count, std::string(info.port_type != nullptr ? info.port_type : ""));
    };
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        clap_audio_ports_config config{};
        ASSERT_TRUE(configs->get(plugin.clap, i, &config));
        EXPECT_EQ(config.id, i);
        EXPECT_STREQ(config.name, row.name);
        EXPECT_EQ(config.input_port_count, 1u);
        EXPECT_EQ(config.output_port_count, 1u);
        EXPECT_TRUE(config.has_main_input);
        EXPECT_TRUE(config.has_main_output);
        EXPECT_EQ(config.main_input_channel_count, row.in);
        EXPECT_EQ(config.main_output_channel_count, row.out);
        EXPECT_STREQ(config.main_input_port_type, row.inType);
        EXPECT_STREQ(config.main_output_port_type, row.outType);

        // While the plug-in is inactive, a selection shows at once in what the audio ports
        // extension reports.
        ASSERT_TRUE(configs->select(plugin.clap, config.id));
        EXPECT_EQ(portWidth(true), std::make_pair(row.in, std::string(row.inType)));
        EXPECT_EQ(portWidth(false), std::make_pair(row.out, std::string(row.outType)));
    }
    clap_audio_ports_config config{};
    EXPECT_FALSE(configs->get(plugin.clap, 3, &config));
    EXPECT_FALSE(configs->get(plugin.clap, 0, nullptr));
    EXPECT_FALSE(configs->select(plugin.clap, 3)) << "unknown id";

    // Mono in, stereo out, and processing with it; no selection while active.
    ASSERT_TRUE(configs->select(plugin.clap, 1));
    ASSERT_TRUE(plugin.Activate());
    EXPECT_EQ(plugin->NInChansConnected(), 1);
    // Refused while active, because the host has already set up its buffers for the current ports.
    // The width check after it shows that the refusal changed nothing.
    EXPECT_FALSE(configs->select(plugin.clap, 2));
    EXPECT_EQ(portWidth(true).first, 1u);
    // Built by hand because StereoBlock has two channels on both sides, and this layout has one in
    // and two out.
    std::vector<float> in(64, 0.5f), left(64), right(64);
    float* inPtrs[] = {in.data()};
    float* outPtrs[] = {left.data(), right.data()};
    clap_audio_buffer inBus{};
    inBus.data32 = inPtrs;
    inBus.channel_count = 1;
    clap_audio_buffer outBus{};
    outBus.data32 = outPtrs;
    outBus.channel_count = 2;
    clap_process process{};
    process.frames_count = 64;
    process.steady_time = -1;
    process.audio_inputs = &inBus;
    process.audio_outputs = &outBus;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    ASSERT_TRUE(plugin.clap->start_processing(plugin.clap));
    EXPECT_EQ(plugin.clap->process(plugin.clap, &process), CLAP_PROCESS_CONTINUE);
    // An exact compare is possible because the gain is at its default of 0 dB, a factor of 1. The
    // one input channel has to arrive unchanged in both outputs.
    EXPECT_EQ(left, in);
    EXPECT_EQ(right, in);
    plugin.clap->stop_processing(plugin.clap);
    plugin.clap->deactivate(plugin.clap);
    // The same selection that was refused above succeeds once the plug-in is deactivated.
    EXPECT_TRUE(configs->select(plugin.clap, 2));
    EXPECT_EQ(portWidth(true).first, 2u);
}

// ---- Parameters ---------------------------------------------------------------------------------------------

TEST(ClapParams, InfoReportsPlainRangesAndKinds)
{
    ScriptedHost host;
    Instance<> plugin(host);
    ASSERT_EQ(plugin.params->count(plugin.clap), uint32_t(kNumTestParams));
    // Values are in plain units, not normalized from 0 to 1. Mode, for example, runs from 0 to 2
    // for its three entries, and Steps is the one row a host may not automate.
    struct Row {
        int index;
        const char* name;
        const char* module;
        double minValue, maxValue, defaultValue;
        uint32_t flags;
    } rows[] = {
        {kTestGain, "Gain", "Output", -24.0, 24.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE},
        {kTestFrequency, "Frequency", "", 20.0, 20000.0, 1000.0, CLAP_PARAM_IS_AUTOMATABLE},
        {kTestActive, "Active", "", 0.0, 1.0, 1.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED},
        {kTestMode, "Mode", "", 0.0, 2.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM},
        {kTestSteps, "Steps", "", 1.0, 8.0, 4.0, CLAP_PARAM_IS_STEPPED},
        {kTestMix, "Mix", "", 0.0, 100.0, 100.0, CLAP_PARAM_IS_AUTOMATABLE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clap_param_info info;
        // Fills the struct with junk first, so that a field get_info forgets to write is seen.
        // From a zeroed struct a missing cookie or an empty module name would pass by luck.
        std::memset(&info, 0xAB, sizeof(info));
        ASSERT_TRUE(plugin.params->get_info(plugin.clap, uint32_t(row.index), &info));
        EXPECT_EQ(info.id, uint32_t(row.index));
        EXPECT_STREQ(info.name, row.name);
        EXPECT_STREQ(info.module, row.module);
        EXPECT_EQ(info.min_value, row.minValue);
        EXPECT_EQ(info.max_value, row.maxValue);
        EXPECT_EQ(info.default_value, row.defaultValue);
        // The whole mask is compared, so an extra flag fails the test as much as a missing one.
        EXPECT_EQ(info.flags, row.flags);
        // Without a cookie the host has nothing to hand back in its events, so the plug-in has to
        // find the parameter by its id.
        EXPECT_EQ(info.cookie, nullptr);
        double value = -1.0;
        ASSERT_TRUE(plugin.params->get_value(plugin.clap, info.id, &value));
        EXPECT_EQ(value, row.defaultValue);
    }
    clap_param_info info{};
    // Indices run from 0 to the count minus one, so the count itself is the first that has to be
    // refused.
    EXPECT_FALSE(plugin.params->get_info(plugin.clap, kNumTestParams, &info));
    EXPECT_FALSE(plugin.params->get_info(plugin.clap, 0, nullptr));
    double value = 0.0;
    EXPECT_FALSE(plugin.params->get_value(plugin.clap, kNumTestParams, &value));
    EXPECT_FALSE(plugin.params->get_value(plugin.clap, 0, nullptr));
}

TEST(ClapParams, TextsUseTheParameterDisplayBothWays)
{
    ScriptedHost host;
    Instance<> plugin(host);
    char text[64];
    // -3.25 lies exactly halfway between two texts with one decimal, and the expected text takes
    // the even digit, -3.2 and not -3.3.
    ASSERT_TRUE(plugin.params->value_to_text(plugin.clap, kTestGain, -3.25, text, sizeof(text)));
    EXPECT_STREQ(text, "-3.2 dB");
    ASSERT_TRUE(plugin.params->value_to_text(plugin.clap, kTestMode, 2.0, text, sizeof(text)));
    EXPECT_STREQ(text, "Bright");
    ASSERT_TRUE(plugin.params->value_to_text(plugin.clap, kTestActive, 0.0, text, sizeof(text)));
    EXPECT_STREQ(text, "off");
    // A short buffer gets a cut, terminated text.
    ASSERT_TRUE(plugin.params->value_to_text(plugin.clap, kTestMode, 1.0, text, 3));
    EXPECT_STREQ(text, "Wa");
    // Refused one by one: a value that is not a number, a buffer without room, a null buffer and
    // an unknown id.
    EXPECT_FALSE(plugin.params->value_to_text(plugin.clap, kTestGain, NAN, text, sizeof(text)));
    EXPECT_FALSE(plugin.params->value_to_text(plugin.clap, kTestGain, 1.0, text, 0));
    EXPECT_FALSE(plugin.params->value_to_text(plugin.clap, kTestGain, 1.0, nullptr, 8));
    EXPECT_FALSE(plugin.params->value_to_text(plugin.clap, 99, 1.0, text, sizeof(text)));

    double value = 0.0;
    ASSERT_TRUE(plugin.params->text_to_value(plugin.clap, kTestMode, "Warm", &value));
    EXPECT_EQ(value, 1.0);
    // The unit may be there, as in the displayed text, or be left out, as in the "100" below.
    ASSERT_TRUE(plugin.params->text_to_value(plugin.clap, kTestGain, "-6.5 dB", &value));
    EXPECT_EQ(value, -6.5);
    ASSERT_TRUE(plugin.params->text_to_value(plugin.clap, kTestGain, "100", &value));
    EXPECT_EQ(value, 24.0) << "constrained to the range";
    // A text without a number has to be reported as a failure, not read as zero.
    EXPECT_FALSE(plugin.params->text_to_value(plugin.clap, kTestGain, "loud", &value));
    EXPECT_FALSE(plugin.params->text_to_value(plugin.clap, kTestGain, nullptr, &value));
    EXPECT_FALSE(plugin.params->text_to_value(plugin.clap, kTestGain, "1", nullptr));
    EXPECT_FALSE(plugin.params->text_to_value(plugin.clap, 99, "1", &value));
}

TEST(ClapParams, HostEventsReachTheHookInOrderWithTheirOffsetsAndExactValues)
{
    ScriptedHost host;
    Instance<> plugin(host);
    ASSERT_TRUE(plugin.Activate());
    StereoBlock<float> block(64);
    InputEvents in;
    in.AddValue(kTestFrequency, 1234.5678, 0);
    in.AddValue(kTestGain, -6.0, 17);
    in.AddValue(kTestMode, 1.6, 40);  // stepped: rounded
    in.AddValue(kTestGain, 3.0, 200); // past the block: the last frame
    in.AddValue(99, 1.0, 3);          // no such parameter
    in.AddValue(kTestMix, NAN, 5);    // not a value
    // Has the type number of a value event but belongs to event space 7. Type numbers only have a
    // meaning within their space, so the space has to be checked too; otherwise parameter 0 would
    // be set to 1.
    clap_event_param_value wrongSpace{};
    wrongSpace.header = {sizeof(wrongSpace), 1, 7, CLAP_EVENT_PARAM_VALUE, 0};
    wrongSpace.value = 1.0;
    in.Add(wrongSpace);
    // Modulation is an offset that must not change the stored value. The plug-in does not declare
    // any parameter as modulatable, so it drops the event.
    clap_event_param_mod mod{};
    mod.header = {sizeof(mod), 2, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    mod.param_id = kTestMix;
    mod.amount = 10.0;
    in.Add(mod);
    clap_event_midi midi{};
    midi.header = {sizeof(midi), 3, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    in.Add(midi);
    clap_event_param_gesture truncated{}; // claims to be a value but is too short for one
    // The size in the header is the only sign of how much may be read. A gesture has no value
    // field, so reading one from it would go past the end of the event.
    truncated.header = {sizeof(truncated), 4, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    truncated.param_id = kTestMix;
    in.Add(truncated);
    block.process.in_events = &in.list;

    ASSERT_EQ(plugin.clap->process(plugin.clap, &block.process), CLAP_PROCESS_CONTINUE);
    // Four of the ten events come through, in the order of the list. Offset 200 becomes 63, the
    // last frame of 64, and 1.6 becomes 2 because Mode is stepped.
    const std::vector<ParamChange> expected = {
        {kTestFrequency, kHost, 0, 1234.5678},
        {kTestGain, kHost, 17, -6.0},
        {kTestMode, kHost, 40, 2.0},
        {kTestGain, kHost, 63, 3.0},
    };
    EXPECT_EQ(plugin->hostChanges, expected);
    // The not-a-number value, the modulation and the truncated event all named this parameter, so
    // its default shows that none of them got through.
    EXPECT_EQ(plugin->GetParam(kTestMix)->Value(), 100.0);
    // The whole block was processed with the value that held at its end.
    EXPECT_NEAR(block.out[0][10], block.in[0][10] * std::pow(10.0, 3.0 / 20.0), 1e-6);
}

TEST(ClapParams, FlushAppliesEventsWithoutAudioAndOutsideActivation)
{
    ScriptedHost host;
    Instance<> plugin(host);
    InputEvents in;
    in.AddValue(kTestSteps, 6.0, 12);
    plugin.params->flush(plugin.clap, &in.list, nullptr);
    ASSERT_EQ(plugin->hostChanges.size(), 1u);
    // A flush has no block for an offset to count in, so the hook gets -1 instead of the event's
    // time of 12.
    EXPECT_EQ(plugin->hostChanges[0], (ParamChange{kTestSteps, kHost, -1, 6.0}));
    plugin.params->flush(plugin.clap, nullptr, nullptr); // nothing to do, no crash
}

// Gestures and values made on the plug-in's side leave in order as output events of the next process.
TEST(ClapParams, EditsFromThePageReachTheHostAsGestureAndValueEvents)
{
    ScriptedHost host;
    Instance<> plugin(host);
    ASSERT_TRUE(plugin.Activate());
    IParam& gain = *plugin->GetParam(kTestGain);
    plugin->BeginInformHostOfParamChangeFromUI(kTestGain);
    // The page speaks in normalized values, while the host is told plain ones. The conversion here
    // is undone by the plug-in, so the event has to carry -4.5 again.
    plugin->SendParameterValueFromUI(kTestGain, gain.ToNormalized(-4.5));
    plugin->SendParameterValueFromUI(kTestGain, gain.ToNormalized(-5.0));
    plugin->EndInformHostOfParamChangeFromUI(kTestGain);
    plugin->SendParameterValueFromUI(kTestFrequency, 0.5); // a macro's write: a value without a gesture
    // Begin, two values, end and the single value make five edits, and each of them asks. The two
    // writes to the gain are not merged either.
    EXPECT_EQ(host.flushRequests, 5) << "the host is asked to flush for each edit";
    EXPECT_EQ(gain.Value(), -5.0) << "the plug-in applies its own edit";

    StereoBlock<double> block(32);
    OutputEvents out;
    block.process.out_events = &out.list;
    ASSERT_EQ(plugin.clap->process(plugin.clap, &block.process), CLAP_PROCESS_CONTINUE);
    // Read back for the exact compare, since the value is the result of a curve. Whether it is the
    // right one is checked separately below: the square root of 20 times 20000 is about 632.46.
    const double frequency = plugin->GetParam(kTestFrequency)->Value();
    // Gesture events carry no value, so those fields are expected as zero. In value events the
    // four -1 entries are CLAP's wildcards: the change is meant for the whole plug-in and not for
    // single notes.
    const std::vector<OutEvent> expected = {
        {CLAP_EVENT_PARAM_GESTURE_BEGIN, sizeof(clap_event_param_gesture), 0, 0, kTestGain, 0.0, 0, 0, 0, 0},
        {CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value), 0, 0, kTestGain, -4.5, -1, -1, -1, -1},
        {CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value), 0, 0, kTestGain, -5.0, -1, -1, -1, -1},
        {CLAP_EVENT_PARAM_GESTURE_END, sizeof(clap_event_param_gesture), 0, 0, kTestGain, 0.0, 0, 0, 0, 0},
        {CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value), 0, 0, kTestFrequency, frequency, -1, -1, -1, -1},
    };
    EXPECT_EQ(out.events, expected);
    EXPECT_NEAR(frequency, std::sqrt(20.0 * 20000.0), 1e-9) << "plain value of the exponential middle";
    EXPECT_TRUE(plugin->hostChanges.empty()) << "the host does not echo, and the plug-in does not hear itself";

    // Delivered once only.
    out.events.clear();
    // The same block and output list again: an event left in the queue would be sent a second
    // time.
    ASSERT_EQ(plugin.clap->process(plugin.clap, &block.process), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(out.events.empty());
}

TEST(ClapParams, EditsWhileInactiveLeaveThroughFlush)
{
    ScriptedHost host;
    Instance<> plugin(host);
    plugin->SendParameterValueFromUI(kTestMode, 1.0);
    OutputEvents refusing;
    // A host list that turns down everything it is offered. Both queued edits have to be tried,
    // since stopping at the first refusal would leave one attempt.
    refusing.refuseAll = true;
    plugin->SendParameterValueFromUI(kTestSteps, 0.0);
    plugin.params->flush(plugin.clap, nullptr, &refusing.list);
    EXPECT_EQ(refusing.attempts, 2) << "a refused event does not stop the others";

    // Mode runs from 0 to 2, so the normalized 0.5 is the plain value 1 expected below.
    plugin->SendParameterValueFromUI(kTestMode, 0.5);
    OutputEvents out;
    plugin.params->flush(plugin.clap, nullptr, &out.list);
    // Only the new edit arrives. The two that were refused were taken from the queue by the
    // earlier flush and are not offered again.
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].paramId, uint32_t(kTestMode));
    EXPECT_EQ(out.events[0].value, 1.0);
}

TEST(ClapParams, EditsFromAnotherThreadAskForTheFlushFromTheMainThread)
{
    ScriptedHost host;
    Instance<> plugin(host);
    // Joined at once, so the host's counters can be read without a race while the edit still comes
    // from a thread that is not the main one.
    std::thread([&] { plugin->InformHostOfParamChange(kTestMix, 0.25); }).join();
    EXPECT_EQ(host.flushRequests, 0);
    EXPECT_EQ(host.callbacks, 1);
    // The other thread only asked the host for a callback. The flush request itself is made here,
    // when the host answers on its main thread.
    plugin.clap->on_main_thread(plugin.clap);
    EXPECT_EQ(host.flushRequests, 1);
    OutputEvents out;
    plugin.params->flush(plugin.clap, nullptr, &out.list);
    ASSERT_EQ(out.events.size(), 1u);
    // The normalized 0.25 on a range from 0 to 100 is 25 in plain units.
    EXPECT_EQ(out.events[0].value, 25.0);
}

TEST(ClapParams, QueueKeepsTheOldestEditsWhenTheHostNeverDrainsIt)
{
    ParamEventQueue queue(4);
    // With room for four, pushes 0 to 3 succeed and 4 and 5 are refused. A full queue turns down
    // the new record and does not overwrite an old one, so the pops below give 0 to 3 in order.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(queue.Push({ParamEventRecord::kValue, i, double(i)}), i < 4) << i;
    ParamEventRecord record;
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(queue.Pop(record));
        EXPECT_EQ(record.paramId, i);
    }
    // An empty queue answers false, which is how a caller that drains it knows when to stop.
    EXPECT_FALSE(queue.Pop(record));
    EXPECT_TRUE(queue.Push({ParamEventRecord::kValue, 9, 9.0})) << "room again after draining";
}

// ---- Rescan ------------------------------------------------------------------------------------------------

TEST(ClapNotices, ParamValuesRescanReachesOnlyAHostWithTheParamsExtension)
{
    struct Case {
        HostOptions options;
        std::vector<uint32_t> expected;
    } cases[] = {
        {HostOptions{}, {CLAP_PARAM_RESCAN_VALUES}},
        {HostOptions{.params = false}, {}},
        {HostOptions{.paramsRescan = false}, {}},
    };
    for (const Case& c : cases) {
        ScriptedHost host(c.options);
        Instance<> plugin(host);
        // Taken after init and the settling callback, which may have queries of their own, so only
        // the one made by the call below is counted.
        const size_t queriesBefore = host.extensionQueries.size();
        plugin->notifyHostParamValuesChanged();
        EXPECT_EQ(host.rescans, c.expected);
        EXPECT_EQ(host.extensionQueries.size(), queriesBefore + 1) << "asked anew on every call";
        // The counters do not go below zero, so a sum of zero means that each of them is zero.
        EXPECT_EQ(host.restarts + host.callbacks + host.flushRequests, 0) << "no other host call";
    }
}

TEST(ClapNotices, FirstMainThreadChanceAfterInitRescansTheValuesOnce)
{
    // The pending rescan can be carried out at either of two moments, the requested callback or a
    // timer tick, and each row takes one of them.
    struct Case {
        const char* chance;
        std::function<void(const clap_plugin*, ScriptedHost&)> take;
    } cases[] = {
        {"on_main_thread", [](const clap_plugin* clap, ScriptedHost&) { clap->on_main_thread(clap); }},
        {"host timer",
         [](const clap_plugin* clap, ScriptedHost& host) {
             // Where the kit has its own timer the extension is null, and the row falls back to
             // the callback so that the test still runs on that platform.
             const auto* timers = PluginExtension<clap_plugin_timer_support>(clap, CLAP_EXT_TIMER_SUPPORT);
             if (timers != nullptr) // the kit's own timer on Windows
                 timers->on_timer(clap, host.nextTimerId - 1);
             else
                 clap->on_main_thread(clap);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chance);
        ScriptedHost host;
        // Created by hand because the Instance helper answers the callback in its constructor, and
        // that is the very moment examined here.
        ClapTestPlugin* plugin = CreatePluginInstance<ClapTestPlugin>(InstanceInfo{&kDescriptor, host.Host()});
        ASSERT_NE(plugin, nullptr);
        const clap_plugin* clap = plugin->GetClapPlugin();
        EXPECT_EQ(host.callbacks, 0) << "no host call before init";
        ASSERT_TRUE(clap->init(clap));
        // Init only asks for a callback. The rescan has to wait for it, as the next check shows.
        EXPECT_EQ(host.callbacks, 1);
        EXPECT_TRUE(host.rescans.empty()) << "not inside init";
        c.take(clap, host);
        EXPECT_EQ(host.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES});
        // Whichever chance comes first uses up the pending rescan, so the further ones, of the
        // same or the other kind, must not repeat it.
        c.take(clap, host);
        clap->on_main_thread(clap);
        EXPECT_EQ(host.rescans.size(), 1u) << "once";
        clap->destroy(clap);
    }
}

// ---- Latency ------------------------------------------------------------------------------------------------

TEST(ClapLatency, InactiveChangesAreStoredAndAnnouncedDuringActivate)
{
    ScriptedHost host;
    Instance<> plugin(host);
    plugin->SetLatency(81);
    EXPECT_EQ(host.restarts + host.callbacks + host.latencyChanged, 0) << "inactive: only stored";
    ASSERT_TRUE(plugin.Activate());
    // CLAP lets the latency change only within activate, so a value stored while inactive is
    // announced there.
    EXPECT_EQ(host.latencyChanged, 1);
    // This read matters for the rest of the test: the host now knows 81, so the next activation
    // has nothing new to tell it.
    EXPECT_EQ(plugin.latency->get(plugin.clap), 81u);
    plugin.clap->deactivate(plugin.clap);
    ASSERT_TRUE(plugin.Activate());
    EXPECT_EQ(host.latencyChanged, 1) << "unchanged since the host read it";
    EXPECT_EQ(host.restarts, 0);
}

TEST(ClapLatency, ActiveChangeAsksForOneRestartAndTheNewValueAfterIt)
{
    ScriptedHost host;
    Instance<> plugin(host);
    ASSERT_TRUE(plugin.Activate());
    // Remembered so that the checks below count only changes made after this point, whether or not
    // the first activation announced one.
    const int changedAtActivate = host.latencyChanged;
    EXPECT_EQ(plugin.latency->get(plugin.clap), 0u);
    plugin->SetLatency(10);
    // An active plug-in may not announce a new latency directly. It asks for a restart, and the
    // announcement follows in the next activate.
    EXPECT_EQ(host.restarts, 1);
    plugin->SetLatency(10); // the same latency again: nothing
    EXPECT_EQ(host.restarts, 1);
    EXPECT_EQ(host.latencyChanged, changedAtActivate) << "changed is only for activate";
    // The host restarts.
    plugin.clap->deactivate(plugin.clap);
    ASSERT_TRUE(plugin.Activate());
    EXPECT_EQ(host.latencyChanged, changedAtActivate + 1);
    EXPECT_EQ(plugin.latency->get(plugin.clap), 10u);
}

TEST(ClapLatency, ChangeOffTheMainThreadIsQueuedToIt)
{
    ScriptedHost host;
    Instance<> plugin(host);
    ASSERT_TRUE(plugin.Activate());
    std::thread([&] { plugin->SetLatency(68); }).join();
    // From another thread the plug-in only asks for a callback; the restart request is made on the
    // main thread, in the call below.
    EXPECT_EQ(host.restarts, 0);
    EXPECT_EQ(host.callbacks, 1);
    plugin.clap->on_main_thread(plugin.clap);
    EXPECT_EQ(host.restarts, 1);
    plugin.clap->on_main_thread(plugin.clap);
    EXPECT_EQ(host.restarts, 1) << "one request per change";
}

TEST(ClapLatency, HostWithoutTheLatencyExtensionIsNotAskedToRestart)
{
    ScriptedHost host(HostOptions{.latency = false});
    Instance<> plugin(host);
    ASSERT_TRUE(plugin.Activate());
    plugin->SetLatency(34);
    // A restart would serve no purpose for a host that cannot be told about latency, but the
    // plug-in's own extension still reports the new value.
    EXPECT_EQ(host.restarts + host.callbacks, 0);
    EXPECT_EQ(plugin.latency->get(plugin.clap), 34u);
}

// ---- State --------------------------------------------------------------------------------------------------

void SetSomeValues(ClapTestPlugin& plugin)
{
    // Every value differs from its default (0, 1000, 1, 0, 4 and 100 in this order), so a load
    // that skips a parameter or does nothing cannot pass for a good one.
    plugin.GetParam(kTestGain)->Set(-7.3);
    plugin.GetParam(kTestFrequency)->Set(1234.5678);
    plugin.GetParam(kTestActive)->Set(0.0);
    plugin.GetParam(kTestMode)->Set(2.0);
    plugin.GetParam(kTestSteps)->Set(7.0);
    plugin.GetParam(kTestMix)->Set(33.3);
}

std::vector<double> Values(const ClapTestPlugin& plugin)
{
    // Values in index order, so two instances can be compared with a single vector compare.
    std::vector<double> values;
    for (int i = 0; i < plugin.NParams(); ++i)
        values.push_back(plugin.GetParam(i)->Value());
    return values;
}

TEST(ClapState, SaveWritesExactlyTheSerializedStateWithoutABypassWord)
{
    ScriptedHost host;
    Instance<> plugin(host);
    SetSomeValues(*plugin);
    IByteChunk chunk;
    ASSERT_TRUE(plugin->SerializeState(chunk));
    // The bytes of the kit's own serialization are the reference: the stream has to hold these and
    // nothing before or after them.
    const std::vector<uint8_t> expected(chunk.GetData(), chunk.GetData() + chunk.Size());
    EXPECT_EQ(plugin.Save(), expected);
    // Eight bytes for each parameter and four more at the end; six parameters would give 52 bytes.
    EXPECT_EQ(expected.size(), size_t(8 * kNumTestParams + 4));
}

// save -> load into a second instance -> save gives the same bytes, however the host's streams split them.
TEST(ClapState, RoundTripIsByteIdenticalThroughSplitWritesAndShortReads)
{
    ScriptedHost host;
    Instance<> source(host);
    SetSomeValues(*source);
    OutStream split;
    // At most five bytes are taken at a time, so the writer has to go on from where the stream
    // stopped. Five does not divide eight, so the cuts also fall inside values.
    split.maxPerWrite = 5;
    ASSERT_TRUE(source.state->save(source.clap, &split.stream));
    ASSERT_EQ(split.bytes, source.Save());

    for (bool shortReads : {false, true}) {
        SCOPED_TRACE(shortReads ? "short reads" : "whole reads");
        // A new target for each pass, so the second one cannot succeed on values that the first
        // one restored.
        Instance<> target(host);
        InStream in(split.bytes);
        in.shortReads = shortReads;
        ASSERT_TRUE(target.state->load(target.clap, &in.stream));
        // The size asked for stays the same even after a short read, so the reader has to collect
        // pieces of whatever length it gets.
        for (uint64_t asked : in.asked)
            EXPECT_EQ(asked, 256u) << "read in pieces of 256 bytes";
        // The restore hook has to run once for a load, not once for each piece read.
        EXPECT_EQ(target->restores, 1);
        EXPECT_EQ(Values(*target), Values(*source));
        EXPECT_EQ(target.Save(), split.bytes);
    }
}

TEST(ClapState, FailedLoadsRestoreNothing)
{
    ScriptedHost host;
    Instance<> source(host);
    SetSomeValues(*source);
    const std::vector<uint8_t> good = source.Save();
    // Two of the last four bytes are missing, so all the parameter values can be read and the
    // error only comes afterwards. The load then has to put the old values back.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 2); // the parameters, but not the marker
    std::vector<uint8_t> longer = good;
    // Starts with a good state and is one byte over the limit, so the size alone has to make the
    // load fail.
    longer.resize(size_t(IPlugCLAP::kMaxStateBytes) + 1, 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t errorAtByte;
        bool overRead;
    } cases[] = {
        {"read error at the start", good, 0, false},
        {"read error part-way", good, 300 < int64_t(good.size()) ? 300 : 20, false},
        {"a read that claims more than asked", good, -1, true},
        {"a state that fails after applying its parameters", truncated, -1, false},
        {"empty", {}, -1, false},
        {"larger than any state", longer, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance<> target(host);
        // A fresh target still has its defaults, and the source differs from them in every
        // parameter, so even a partly applied load would change these bytes.
        const std::vector<uint8_t> before = target.Save();
        InStream in(c.bytes);
        in.errorAtByte = c.errorAtByte;
        in.overRead = c.overRead;
        EXPECT_FALSE(target.state->load(target.clap, &in.stream));
        EXPECT_EQ(target->restores, 0);
        EXPECT_EQ(target.Save(), before);
    }
    Instance<> target(host);
    EXPECT_FALSE(target.state->load(target.clap, nullptr));
}

TEST(ClapState, SaveFailsOnAStreamThatErrorsOrWritesNothing)
{
    ScriptedHost host;
    Instance<> plugin(host);
    OutStream failing;
    failing.maxPerWrite = 8;
    // Two pieces of eight bytes get through before the error, so a save that fails half-way has to
    // be reported like one that fails at once.
    failing.failAfterBytes = 16;
    EXPECT_FALSE(plugin.state->save(plugin.clap, &failing.stream));
    OutStream stuck;
    // A stream that takes zero bytes makes no progress. Unless the writer treats that as an error
    // it would repeat the same write for ever.
    stuck.writeNothing = true;
    EXPECT_FALSE(plugin.state->save(plugin.clap, &stuck.stream));
    EXPECT_EQ(stuck.asked.size(), 1u) << "not asked again and again";
    EXPECT_FALSE(plugin.state->save(plugin.clap, nullptr));
}

// ---- Processing ---------------------------------------------------------------------------------------------

template <class S>
void ExpectGainApplied(const StereoBlock<S>& block, double gainDb, uint32_t frames)
{
    // Decibels to a linear factor: -6 dB gives 10 to the power of -0.3, about 0.501.
    const double gainLin = std::pow(10.0, gainDb / 20.0);
    // The tolerance depends on the sample size. At 1e-12 the 64-bit case would fail if its samples
    // passed through 32-bit floats on the way. A failed ASSERT leaves this helper but not the test
    // that called it.
    for (int ch = 0; ch < 2; ++ch)
        for (uint32_t i = 0; i < frames; ++i)
            ASSERT_NEAR(block.out[size_t(ch)][i], block.in[size_t(ch)][i] * gainLin, sizeof(S) == 8 ? 1e-12 : 1e-6)
                << "channel " << ch << " frame " << i;
}

TEST(ClapProcess, ThirtyTwoAndSixtyFourBitBlocksAreProcessed)
{
    ScriptedHost host;
    Instance<> plugin(host);
    plugin->GetParam(kTestGain)->Set(-6.0);
    ASSERT_TRUE(plugin.Activate(44100.0, 256));
    EXPECT_EQ(plugin->GetSampleRate(), 44100.0);
    EXPECT_EQ(plugin->GetBlockSize(), 256);
    ASSERT_TRUE(plugin.clap->start_processing(plugin.clap));
    // A single frame, an odd count that does not fill a vector register, and the full block
    // announced at activation.
    for (uint32_t frames : {1u, 7u, 256u}) {
        StereoBlock<float> block32(frames);
        ASSERT_EQ(plugin.clap->process(plugin.clap, &block32.process), CLAP_PROCESS_CONTINUE);
        ExpectGainApplied(block32, -6.0, frames);
        EXPECT_EQ(block32.outBus.constant_mask, 0u);
        // The same active instance takes the other sample size next, so the format has to be read
        // from each block and not fixed at activation.
        StereoBlock<double> block64(frames);
        ASSERT_EQ(plugin.clap->process(plugin.clap, &block64.process), CLAP_PROCESS_CONTINUE);
        ExpectGainApplied(block64, -6.0, frames);
    }
    plugin.clap->stop_processing(plugin.clap);
}

TEST(ClapProcess, RefusesWhatItCannotProcessAndSilencesUndeclaredPorts)
{
    ScriptedHost host;
    Instance<> plugin(host);
    StereoBlock<float> block(16);
    EXPECT_EQ(plugin.clap->process(plugin.clap, &block.process), CLAP_PROCESS_ERROR) << "before activate";
    EXPECT_EQ(plugin.clap->process(plugin.clap, nullptr), CLAP_PROCESS_ERROR);
    // A rate of zero, a rate that is not a number and a maximum of no frames are refused. The
    // plug-in stays inactive after them, or the good activation below would fail.
    EXPECT_FALSE(plugin.clap->activate(plugin.clap, 0.0, 1, 512));
    EXPECT_FALSE(plugin.clap->activate(plugin.clap, NAN, 1, 512));
    EXPECT_FALSE(plugin.clap->activate(plugin.clap, 48000.0, 1, 0));
    ASSERT_TRUE(plugin.Activate());
    EXPECT_FALSE(plugin.Activate()) << "already active";

    // Mixed sample sizes on the two sides.
    StereoBlock<double> mixed(16);
    // The input now has only 32-bit pointers and the output only 64-bit ones, so there is no
    // single format to process the block in.
    mixed.process.audio_inputs = &block.inBus;
    EXPECT_EQ(plugin.clap->process(plugin.clap, &mixed.process), CLAP_PROCESS_ERROR);

    // A second output port the plug-in does not declare carries silence.
    StereoBlock<float> main(16), extra(16);
    // These are copies of the bus structs. Their channel pointers still lead to the buffers of
    // main and extra, but a mask the plug-in writes lands in the copy, so it is read from outs[1]
    // below.
    clap_audio_buffer outs[2] = {main.outBus, extra.outBus};
    main.process.audio_outputs = outs;
    main.process.audio_outputs_count = 2;
    ASSERT_EQ(plugin.clap->process(plugin.clap, &main.process), CLAP_PROCESS_CONTINUE);
    // The samples were 9 before the call, so zeros show that the plug-in wrote the silence itself.
    for (int ch = 0; ch < 2; ++ch)
        for (float v : extra.out[size_t(ch)])
            ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(outs[1].constant_mask, 0u);

    // A block of no frames only delivers events.
    StereoBlock<float> empty(16);
    empty.process.frames_count = 0;
    EXPECT_EQ(plugin.clap->process(plugin.clap, &empty.process), CLAP_PROCESS_CONTINUE);
    // The first sample still has its starting value of 9, so nothing was written, not even
    // silence.
    EXPECT_EQ(empty.out[0][0], 9.0f) << "outputs untouched";
}

TEST(ClapProcess, MonoInputFeedsBothOutputsAndTransportReachesTheKit)
{
    ScriptedHost host;
    Instance<> plugin(host);
    ASSERT_TRUE(plugin.Activate(48000.0, 64));
    StereoBlock<double> block(64);
    // The second pointer is still there, but the host declares one channel, so only the first may
    // be read. The second channel holds a shifted sine, so reading it would fail the compare
    // below.
    block.inBus.channel_count = 1;
    clap_event_transport transport{};
    transport.header = {sizeof(transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                      CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    transport.tempo = 96.0;
    // CLAP gives positions as fixed-point integers, so whole beats and seconds are multiplied by
    // their factor here, and the plug-in has to divide it out again.
    transport.song_pos_beats = 6 * CLAP_BEATTIME_FACTOR;
    transport.song_pos_seconds = 2 * CLAP_SECTIME_FACTOR;
    transport.bar_start = 4 * CLAP_BEATTIME_FACTOR;
    transport.tsig_num = 3;
    transport.tsig_denom = 8;
    block.process.transport = &transport;
    ASSERT_EQ(plugin.clap->process(plugin.clap, &block.process), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(block.out[1][5], block.in[0][5]);
    const ITimeInfo& time = plugin->GetTimeInfo();
    EXPECT_TRUE(time.transportIsRunning);
    EXPECT_EQ(time.tempo, 96.0);
    EXPECT_EQ(time.ppqPos, 6.0);
    EXPECT_EQ(time.lastBar, 4.0);
    // The sample position comes from the seconds timeline: 2 seconds at 48000 samples a second are
    // 96000.
    EXPECT_EQ(time.samplePos, 96000.0);
    EXPECT_EQ(time.numerator, 3);
    EXPECT_EQ(time.denominator, 8);

    block.process.transport = nullptr; // a free-running host
    ASSERT_EQ(plugin.clap->process(plugin.clap, &block.process), CLAP_PROCESS_CONTINUE);
    // Without a transport the plug-in must not go on reporting the running state of the block
    // before.
    EXPECT_FALSE(plugin->GetTimeInfo().transportIsRunning);
}

TEST(ClapProcess, ActivatePreparesAndResetReachesTheHook)
{
    ScriptedHost host;
    Instance<> plugin(host);
    // A reset before activation has nothing to clear, so it does not reach the hook.
    plugin.clap->reset(plugin.clap);
    EXPECT_EQ(plugin->hostResets, 0) << "inactive";
    // About a million frames (1048576) as the maximum, far more than the scratch buffers are sized
    // for, so the block size the plug-in sees has to be capped.
    ASSERT_TRUE(plugin.Activate(96000.0, 1u << 20));
    EXPECT_EQ(plugin->resets, 1);
    EXPECT_EQ(plugin->GetBlockSize(), IPlugProcessor::kMaxScratchFrames) << "huge host blocks run in pieces";
    plugin.clap->reset(plugin.clap);
    EXPECT_EQ(plugin->hostResets, 1);
    EXPECT_EQ(plugin->resets, 1) << "reset does not prepare (it runs on the audio thread)";
}

// ---- Idle and teardown ----------------------------------------------------------------------------------------

TEST(ClapIdle, HostTimerDrivesTheIdleTickWhereTheKitHasNoTimer)
{
    ScriptedHost host;
    {
        // Kept in an inner scope so that the plug-in is destroyed while the host still exists and
        // its record of unregistered timers can be read afterwards.
        Instance<> plugin(host);
        const auto* timers = PluginExtension<clap_plugin_timer_support>(plugin.clap, CLAP_EXT_TIMER_SUPPORT);
#if defined(_WIN32)
        EXPECT_TRUE(host.timerPeriods.empty()) << "the kit's own timer ticks";
        EXPECT_EQ(timers, nullptr);
#else
        // One timer with a period of 20 milliseconds. The scripted host gave it the id 7, so the
        // two ticks with 7 count and the one with 8 does not.
        ASSERT_EQ(host.timerPeriods, std::vector<uint32_t>{20});
        ASSERT_NE(timers, nullptr);
        timers->on_timer(plugin.clap, 7);
        timers->on_timer(plugin.clap, 7);
        timers->on_timer(plugin.clap, 8); // not ours
        EXPECT_EQ(plugin->idleTicks, 2);
#endif
        // Left active on purpose, with no deactivate call, so destroy has to cope with that state
        // by itself.
        ASSERT_TRUE(plugin.Activate());
    } // destroyed while active
#if !defined(_WIN32)
    // The timer has to be given back on destroy. A host that kept it would go on calling a plug-in
    // that no longer exists.
    EXPECT_EQ(host.unregisteredTimers, std::vector<clap_id>{7});
#endif
}

TEST(ClapPlugin, NullPluginArgumentsAreRefused)
{
    ScriptedHost host;
    Instance<> plugin(host);
    // The function tables come from a live plug-in and only the argument is null, so each call has
    // to check it before reading plugin_data.
    const clap_plugin* none = nullptr;
    EXPECT_FALSE(plugin.clap->init(none));
    EXPECT_FALSE(plugin.clap->activate(none, 48000.0, 1, 64));
    EXPECT_EQ(plugin.clap->get_extension(none, CLAP_EXT_PARAMS), nullptr);
    EXPECT_EQ(plugin.params->count(none), 0u);
    EXPECT_FALSE(plugin.state->save(none, nullptr));
    // These three return nothing, so getting past them without a crash is the whole check. The
    // real instance is untouched and is destroyed by its helper at the end of the test.
    plugin.clap->deactivate(none);
    plugin.clap->on_main_thread(none);
    plugin.clap->destroy(none);
}

} // namespace
} // namespace nuvel::clap
