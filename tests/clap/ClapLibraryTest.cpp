// A built CLAP library (NuvelClapTest.clap) as a host sees it: its exported symbols by name, the entry and the
// factory, and one instance's life through the binary interface only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "tests/clap/ClapTestSupport.h"

#ifndef NUVEL_CLAP_TEST_LIBRARY
#error "the build gives the path of the test library"
#endif

namespace nuvel::clap {
namespace {

using namespace testing;

// Loads the built module at run time and drives it through function pointers alone, from symbol
// lookup to destroyed instance. Each test opens its own Library, resolves clap_entry, calls init,
// takes the factory from get_factory and makes instances from that. The entry, factory,
// descriptors and instances all live in the loaded module, so Library is the first local in each
// test and is unloaded last. Between init and deinit the factory answers; after deinit its pointer
// can still be called but gives no descriptors.
class Library {
public:
    Library()
    {
#if defined(_WIN32)
        mHandle = LoadLibraryA(NUVEL_CLAP_TEST_LIBRARY);
#else
        // RTLD_NOW resolves undefined functions at load, so a missing one shows up in IsLoaded and
        // not in the middle of a test. RTLD_LOCAL keeps the module's symbols from satisfying
        // lookups by other libraries.
        mHandle = dlopen(NUVEL_CLAP_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~Library()
    {
#if defined(_WIN32)
        if (mHandle != nullptr)
            FreeLibrary(static_cast<HMODULE>(mHandle));
#else
        if (mHandle != nullptr)
            dlclose(mHandle);
#endif
    }
    // A copy would hold the same handle and release it a second time.
    Library(const Library&) = delete;

    bool IsLoaded() const { return mHandle != nullptr; }
    // Gives null for a name that is not exported. Check IsLoaded first: where RTLD_DEFAULT is a
    // null pointer, dlsym on a null handle searches the whole process instead of failing.
    const void* Symbol(const char* name) const
    {
#if defined(_WIN32)
        return reinterpret_cast<const void*>(GetProcAddress(static_cast<HMODULE>(mHandle), name));
#else
        return dlsym(mHandle, name);
#endif
    }

private:
    void* mHandle = nullptr;
};

constexpr char kId[] = "com.nuvel.claptest.NuvelClapTest";

TEST(ClapLibrary, ExportsEntryAndFactoryUndecorated)
{
    Library library;
    ASSERT_TRUE(library.IsLoaded()) << NUVEL_CLAP_TEST_LIBRARY;
    const auto* entry = static_cast<const clap_plugin_entry*>(library.Symbol("clap_entry"));
    const auto* exported = static_cast<const clap_plugin_factory*>(library.Symbol("clap_factory"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 11u);
    // The Itanium-mangled name of nuvel::clap::ClapModule::Init(const char*), probed as a sample
    // of the internal symbols.
    EXPECT_EQ(library.Symbol("_ZN5nuvel4clap10ClapModule4InitEPKc"), nullptr) << "nothing else is exported";

    ASSERT_TRUE(entry->init(NUVEL_CLAP_TEST_LIBRARY));
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // Compares addresses: the exported symbol and the one returned by get_factory must be the same
    // object, not two equal tables.
    EXPECT_EQ(factory, exported);
    // Differs from the real id only at its end, so a prefix comparison would be caught.
    EXPECT_EQ(entry->get_factory("clap.plugin-factory-2"), nullptr);
    EXPECT_EQ(entry->get_factory(nullptr), nullptr);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    const clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->id, kId);
    EXPECT_STREQ(descriptor->name, "CLAPTEST - NUVEL");
    // With a count of 1, index 1 is the first one out of range.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    entry->deinit();
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 0), nullptr);
}

// Host faults get the failure value, never a crash.
TEST(ClapLibrary, NullArgumentsToTheFactoryGiveNull)
{
    Library library;
    ASSERT_TRUE(library.IsLoaded());
    const auto* entry = static_cast<const clap_plugin_entry*>(library.Symbol("clap_entry"));
    ASSERT_NE(entry, nullptr);
    // A null path must not make init fail.
    ASSERT_TRUE(entry->init(nullptr));
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    ScriptedHost host;
    EXPECT_EQ(factory->get_plugin_count(nullptr), 0u);
    EXPECT_EQ(factory->get_plugin_descriptor(nullptr, 0), nullptr);
    EXPECT_EQ(factory->create_plugin(nullptr, host.Host(), kId), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, nullptr, kId), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.Host(), nullptr), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.Host(), "com.nuvel.kethra.NuvelKethra"), nullptr);
    // The valid id plus one letter: ids have to match over their full length.
    EXPECT_EQ(factory->create_plugin(factory, host.Host(), "com.nuvel.claptest.NuvelClapTestX"), nullptr);
    entry->deinit();
}

// Plain pointers without ownership: the test destroys the plugin itself. The two extension tables
// stay null when creation or init fails.
struct MemoryHostInstance {
    const clap_plugin* plugin;
    const clap_plugin_params* params;
    const clap_plugin_state* state;
};

// One host session: create, init, activate, process with events both ways, save, load into a second instance,
// save again (byte-identical), and a deinit before the last destroy.
TEST(ClapLibrary, InstanceLivesThroughTheBinaryInterface)
{
    Library library;
    ASSERT_TRUE(library.IsLoaded());
    const auto* entry = static_cast<const clap_plugin_entry*>(library.Symbol("clap_entry"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->init(NUVEL_CLAP_TEST_LIBRARY));
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ScriptedHost host;

    // Extensions are queried only after init has succeeded, the order CLAP requires.
    auto make = [&]() {
        MemoryHostInstance out{};
        out.plugin = factory->create_plugin(factory, host.Host(), kId);
        if (out.plugin == nullptr || !out.plugin->init(out.plugin))
            return out;
        out.params = PluginExtension<clap_plugin_params>(out.plugin, CLAP_EXT_PARAMS);
        out.state = PluginExtension<clap_plugin_state>(out.plugin, CLAP_EXT_STATE);
        return out;
    };
    MemoryHostInstance a = make();
    ASSERT_NE(a.plugin, nullptr);
    ASSERT_NE(a.params, nullptr);
    ASSERT_NE(a.state, nullptr);
    EXPECT_STREQ(a.plugin->desc->id, kId);
    // Blocks may be 1 to 128 frames long; the process calls below use the maximum.
    ASSERT_TRUE(a.plugin->activate(a.plugin, 48000.0, 1, 128));
    ASSERT_TRUE(a.plugin->start_processing(a.plugin));

    // In: a gain of -12 dB at frame 5. Out: nothing yet.
    std::vector<float> inL(128, 0.5f), inR(128, -0.25f), outL(128), outR(128);
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    clap_audio_buffer inBus{};
    inBus.data32 = ins;
    inBus.channel_count = 2;
    clap_audio_buffer outBus{};
    outBus.data32 = outs;
    outBus.channel_count = 2;
    InputEvents in;
    in.AddValue(kTestGain, -12.0, 5);
    OutputEvents out;
    clap_process process{};
    process.frames_count = 128;
    process.steady_time = 0;
    process.audio_inputs = &inBus;
    process.audio_outputs = &outBus;
    process.audio_inputs_count = process.audio_outputs_count = 1;
    process.in_events = &in.list;
    process.out_events = &out.list;
    ASSERT_EQ(a.plugin->process(a.plugin, &process), CLAP_PROCESS_CONTINUE);
    // -12 dB is a factor of 10^(-0.6), about 0.2512, so 0.5 becomes about 0.1256 and -0.25 about
    // -0.0628. Frame 64 is well past the event at frame 5.
    EXPECT_NEAR(outL[64], 0.5 * std::pow(10.0, -12.0 / 20.0), 1e-6);
    EXPECT_NEAR(outR[64], -0.25 * std::pow(10.0, -12.0 / 20.0), 1e-6);
    EXPECT_TRUE(out.events.empty());
    double value = 0.0;
    ASSERT_TRUE(a.params->get_value(a.plugin, kTestGain, &value));
    EXPECT_EQ(value, -12.0);

    // The instance's own edit (as its page makes it) leaves with the next block.
    auto* instance = static_cast<IPlugCLAP*>(a.plugin->plugin_data);
    instance->BeginInformHostOfParamChangeFromUI(kTestMix);
    // The page sends a normalized value: 0.4 here leaves as the plain value 40.0 in the event
    // checked below.
    instance->SendParameterValueFromUI(kTestMix, 0.4);
    instance->EndInformHostOfParamChangeFromUI(kTestMix);
    // Without this the second block would receive the gain event again.
    in.Clear();
    ASSERT_EQ(a.plugin->process(a.plugin, &process), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.events.size(), 3u);
    EXPECT_EQ(out.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.events[1].value, 40.0);
    EXPECT_EQ(out.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(host.flushRequests, 3);

    OutStream saved;
    ASSERT_TRUE(a.state->save(a.plugin, &saved.stream));
    MemoryHostInstance b = make();
    ASSERT_NE(b.plugin, nullptr);
    InStream load(saved.bytes);
    // A CLAP stream may deliver fewer bytes than asked for, so load has to keep reading until the
    // state is complete.
    load.shortReads = true;
    ASSERT_TRUE(b.state->load(b.plugin, &load.stream));
    OutStream again;
    ASSERT_TRUE(b.state->save(b.plugin, &again.stream));
    EXPECT_EQ(again.bytes, saved.bytes);
    // The second instance never saw the edit, so 40.0 can only have come from the loaded state.
    ASSERT_TRUE(b.params->get_value(b.plugin, kTestMix, &value));
    EXPECT_EQ(value, 40.0);

    // Teardown mirrors activate and start_processing in reverse. The second instance was never
    // activated, so it needs only destroy.
    a.plugin->stop_processing(a.plugin);
    a.plugin->deactivate(a.plugin);
    a.plugin->destroy(a.plugin);
    // A host that ends the module before its last instance: that instance keeps a valid descriptor.
    entry->deinit();
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 0), nullptr);
    EXPECT_STREQ(b.plugin->desc->name, "CLAPTEST - NUVEL");
    b.plugin->destroy(b.plugin);
}

} // namespace
} // namespace nuvel::clap
