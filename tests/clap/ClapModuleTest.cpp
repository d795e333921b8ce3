// The module surface: the family's descriptor table, the factory id compare, descriptor lifetime across
// init / deinit / destroy, and instance creation.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clap/ClapDescriptors.h"
#include "clap/ClapModule.h"
#include "kit/vst3/Vst3ClassIds.h"
#include "tests/clap/ClapTestSupport.h"

namespace nuvel::clap {
namespace {

using testing::ClapTestPlugin;
using testing::ScriptedHost;

// Copies the names in list order and stops at the null entry or after 64 names. A result of 64
// therefore means that no null was found among the first 64 entries, which the caller's check for
// fewer than 64 turns into a failure.
std::vector<std::string> FeatureList(const char* const* features)
{
    std::vector<std::string> out;
    for (size_t i = 0; features[i] != nullptr && i < 64; ++i)
        out.emplace_back(features[i]);
    return out;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Standard feature names of the interface.
const std::set<std::string> kStandardFeatures = {
    "instrument", "audio-effect", "note-effect", "note-detector", "analyzer", "synthesizer", "sampler", "drum",
    "drum-machine", "filter", "phaser", "equalizer", "de-esser", "phase-vocoder", "granular", "frequency-shifter",
    "pitch-shifter", "distortion", "transient-shaper", "compressor", "expander", "gate", "limiter", "flanger",
    "chorus", "delay", "reverb", "tremolo", "glitch", "utility", "pitch-correction", "restoration",
    "multi-effects", "mixing", "mastering", "mono", "stereo", "surround", "ambisonic"};

const clap_plugin_factory kSomeFactory{}; // stands for the library's exported factory

// A plain function, so that its address can be a constant in the module's table entry. The
// template argument decides which plug-in class the module builds.
IPlugCLAP* CreateTestInstance(const InstanceInfo& info) noexcept { return CreateClapInstance<ClapTestPlugin>(info); }
// Stands in for a creator that gives no instance. The descriptor test uses it because it never
// creates anything, and the failure test because null is the result it wants to see handled.
IPlugCLAP* FailToCreate(const InstanceInfo&) noexcept { return nullptr; }

// Takes a real row of the family table, so the tests below have to ask for
// "com.nuvel.obrale.NuvelObrale" although the object created is the test plug-in.
constexpr ModulePlugin kTestModulePlugin{FamilyDescriptor("NvOb"), &CreateTestInstance};

// Every row's descriptor, as a module built for it publishes it: the table's texts in the published fields,
// the shared vendor, version and empty links, the id and name patterns, standard features from
// "audio-effect" to "stereo", and the same identity the VST 3 build gives the plug-in code.
TEST(ClapDescriptors, EveryFamilyRowIsPublishedAsItsDescriptor)
{
    // Both sets collect one entry a row. A duplicate would not add an entry, so comparing their
    // sizes with the table at the end proves that ids and codes are unique.
    std::set<std::string> ids, codes;
    for (const DescriptorText& row : kFamilyDescriptors) {
        SCOPED_TRACE(row.className);
        // A fresh module for each row, so that no init count or descriptor carries over from the
        // row before.
        ClapModule module({row, &FailToCreate}, &kSomeFactory);
        ASSERT_TRUE(module.Init("/any/path/Nuvel.clap"));
        const clap_plugin_descriptor* d = module.GetPluginDescriptor(0);
        ASSERT_NE(d, nullptr);

        EXPECT_EQ(d->clap_version.major, 1u);
        EXPECT_EQ(d->clap_version.minor, 2u);
        EXPECT_EQ(d->clap_version.revision, 11u);
        EXPECT_STREQ(d->id, row.id);
        EXPECT_STREQ(d->name, row.name);
        EXPECT_STREQ(d->vendor, "NUVEL");
        EXPECT_STREQ(d->url, "");
        EXPECT_STREQ(d->manual_url, "");
        EXPECT_STREQ(d->support_url, "");
        EXPECT_STREQ(d->version, "1.0.0");
        EXPECT_STREQ(d->description, row.description);
        // Compares the pointers, not the texts: the descriptor has to publish the table's own
        // feature list.
        EXPECT_EQ(d->features, row.features);

        const std::string className = row.className;
        // rfind with position 0 can only match at the start, so this is a prefix test. It must
        // hold before the five letters are cut off below: "NuvelObrale" gives "Obrale", from which
        // follow the id "com.nuvel.obrale.NuvelObrale" and the name "OBRALE - NUVEL".
        ASSERT_EQ(className.rfind("Nuvel", 0), 0u);
        const std::string brand = className.substr(5);
        EXPECT_EQ(std::string(d->id), "com.nuvel." + Lower(brand) + "." + className);
        EXPECT_EQ(std::string(d->name), Upper(brand) + " - NUVEL");
        EXPECT_EQ(std::string(d->description).rfind(brand + " ", 0), 0u) << "the description names the plug-in";
        EXPECT_EQ(std::string(d->description).find('\n'), std::string::npos);

        const std::vector<std::string> features = FeatureList(d->features);
        ASSERT_GE(features.size(), 2u);
        EXPECT_LT(features.size(), 64u) << "the list is null-terminated";
        EXPECT_EQ(features.front(), "audio-effect");
        EXPECT_EQ(features.back(), "stereo");
        for (const std::string& feature : features)
            EXPECT_TRUE(kStandardFeatures.count(feature)) << feature;
        // A set drops repeats, so equal sizes mean that no feature is listed twice.
        EXPECT_EQ(std::set<std::string>(features.begin(), features.end()).size(), features.size());

        const vst3::ClassIdentity* vst3Row = vst3::FindClassIdentity(row.pluginCode);
        ASSERT_NE(vst3Row, nullptr) << "the code is one the VST 3 build knows";
        EXPECT_EQ(std::string(vst3Row->displayName) + vst3::kClassNameSuffix, row.name);

        ids.insert(row.id);
        // The four bytes of the code serve as a key just as they lie in memory. Byte order does
        // not matter here, because the keys are only compared with each other.
        codes.insert(std::string(reinterpret_cast<const char*>(&row.pluginCode), 4));
    }
    EXPECT_EQ(ids.size(), std::size(kFamilyDescriptors));
    EXPECT_EQ(codes.size(), std::size(kFamilyDescriptors));
    // Equal row counts catch a plug-in that was added to one format's table but not to the
    // other's.
    EXPECT_EQ(std::size(kFamilyDescriptors), std::size(vst3::kFamilyClasses));
}

TEST(ClapModule, GetFactoryComparesTheIdExactly)
{
    ClapModule module(kTestModulePlugin, &kSomeFactory);
    ASSERT_TRUE(module.Init(nullptr));
    EXPECT_EQ(module.GetFactory("clap.plugin-factory"), &kSomeFactory);
    // Near misses of the right id: other case, longer, one letter short, empty, and the id of a
    // different interface. A compare that ignored case or looked only at a prefix would accept one
    // of them.
    for (const char* id : {"CLAP.PLUGIN-FACTORY", "clap.plugin-factory.2", "clap.plugin-factor", "", "clap.state"})
        EXPECT_EQ(module.GetFactory(id), nullptr) << '"' << id << '"';
    EXPECT_EQ(module.GetFactory(nullptr), nullptr);
    module.Deinit();
}

TEST(ClapModule, OneDescriptorAtIndexZeroWhileInitialised)
{
    ClapModule module(kTestModulePlugin, &kSomeFactory);
    // The count is one even before init, while the descriptor itself is only given out between
    // init and the matching deinit.
    EXPECT_EQ(module.GetPluginCount(), 1u);
    EXPECT_EQ(module.GetPluginDescriptor(0), nullptr) << "before init";
    ASSERT_TRUE(module.Init(nullptr));
    const clap_plugin_descriptor* first = module.GetPluginDescriptor(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(module.GetPluginDescriptor(1), nullptr);
    EXPECT_EQ(module.GetPluginDescriptor(UINT32_MAX), nullptr);

    // A second init keeps one descriptor with the same contents; it takes two deinits to end it.
    ASSERT_TRUE(module.Init(nullptr));
    // The same pointer is required, not just the same contents, because a host may still hold the
    // one it got after the first init.
    EXPECT_EQ(module.GetPluginDescriptor(0), first);
    EXPECT_STREQ(module.GetPluginDescriptor(0)->id, "com.nuvel.obrale.NuvelObrale");
    module.Deinit();
    EXPECT_EQ(module.GetPluginDescriptor(0), first);
    module.Deinit();
    EXPECT_EQ(module.GetPluginDescriptor(0), nullptr) << "after deinit";
    EXPECT_FALSE(module.HasDescriptor());
    module.Deinit(); // unbalanced: ignored
    // Shows that the extra deinit did not take the count below zero. From -1 this init would only
    // get back to 0, and no descriptor would be given out.
    ASSERT_TRUE(module.Init(nullptr));
    EXPECT_NE(module.GetPluginDescriptor(0), nullptr);
    module.Deinit();
}

TEST(ClapModule, CreatePluginRefusesEveryOtherIdAndCreatesNothing)
{
    ScriptedHost host;
    ClapModule module(kTestModulePlugin, &kSomeFactory);
    EXPECT_EQ(module.CreatePlugin(host.Host(), "com.nuvel.obrale.NuvelObrale"), nullptr) << "before init";
    ASSERT_TRUE(module.Init(nullptr));
    struct Case {
        const char* id;
        const char* why;
    } cases[] = {
        {"com.nuvel.kethra.NuvelKethra", "another plug-in of the family"},
        {"com.nuvel.obrale.NuvelObrale2", "longer"},
        {"com.nuvel.obrale.NuvelObral", "shorter"},
        {"COM.NUVEL.OBRALE.NUVELOBRALE", "capitals"},
        {"", "empty"},
        {nullptr, "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(module.CreatePlugin(host.Host(), c.id), nullptr) << c.why;
    // The id is the right one here, so the null host alone has to cause the refusal.
    EXPECT_EQ(module.CreatePlugin(nullptr, "com.nuvel.obrale.NuvelObrale"), nullptr) << "null host";
    EXPECT_EQ(module.NumLiveInstances(), 0);
    EXPECT_EQ(ClapTestPlugin::sConstructing.load(), 0);
    module.Deinit();
    EXPECT_EQ(module.CreatePlugin(host.Host(), "com.nuvel.obrale.NuvelObrale"), nullptr) << "after deinit";
}

TEST(ClapModule, FailedConstructionReturnsNullAndReleasesTheDescriptor)
{
    ScriptedHost host;
    ClapModule module({FamilyDescriptor("NvOb"), &FailToCreate}, &kSomeFactory);
    ASSERT_TRUE(module.Init(nullptr));
    EXPECT_EQ(module.CreatePlugin(host.Host(), "com.nuvel.obrale.NuvelObrale"), nullptr);
    // The failed attempt must not stay counted as a live instance, since a live instance keeps the
    // descriptor past deinit and the last check would then fail.
    EXPECT_EQ(module.NumLiveInstances(), 0);
    module.Deinit();
    EXPECT_FALSE(module.HasDescriptor());
}

TEST(ClapModule, InstanceGetsItsDescriptorAndHostAndKeepsTheDescriptorPastDeinit)
{
    ScriptedHost host;
    ClapModule module(kTestModulePlugin, &kSomeFactory);
    ASSERT_TRUE(module.Init(nullptr));
    const clap_plugin* plugin = module.CreatePlugin(host.Host(), "com.nuvel.obrale.NuvelObrale");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plugin->plugin_data) % 64, 0u) << "64-byte aligned object";
    // plugin_data is an untyped pointer, so the cast has to name the type the plug-in stored
    // there, which is the base class and not the test class.
    auto* instance = static_cast<IPlugCLAP*>(plugin->plugin_data);
    EXPECT_EQ(instance->GetClapHost(), host.Host());
    EXPECT_EQ(plugin->desc, module.GetPluginDescriptor(0));
    EXPECT_EQ(instance->GetAPI(), kAPICLAP);
    EXPECT_EQ(instance->GetHost(), kHostNuvelHost);
    // CLAP forbids a plug-in to query host extensions before its init is called, so construction
    // must leave the host alone.
    EXPECT_TRUE(host.extensionQueries.empty()) << "no host call before init";

    // A host that ends the module before the instance: the instance's descriptor stays readable.
    module.Deinit();
    EXPECT_EQ(module.GetPluginDescriptor(0), nullptr);
    // Two different questions: the module no longer gives the descriptor out after deinit, yet it
    // still holds it for the instance that points to it.
    ASSERT_TRUE(module.HasDescriptor());
    EXPECT_STREQ(plugin->desc->id, "com.nuvel.obrale.NuvelObrale");
    EXPECT_STREQ(plugin->desc->features[0], "audio-effect");
    EXPECT_EQ(module.NumLiveInstances(), 1);
    // This ends the last use of the descriptor, so it goes now and not at deinit. Neither plugin
    // nor plugin->desc may be read after this call.
    plugin->destroy(plugin);
    EXPECT_EQ(module.NumLiveInstances(), 0);
    EXPECT_FALSE(module.HasDescriptor());
}

TEST(ClapModule, ConcurrentCreationGivesSeparateCompleteInstancesOneConstructorAtATime)
{
    ScriptedHost host;
    ClapModule module(kTestModulePlugin, &kSomeFactory);
    ASSERT_TRUE(module.Init(nullptr));
    // The counter is static and shared by the tests of this program, so a maximum left by an
    // earlier one has to be cleared.
    ClapTestPlugin::sMostConstructing = 0;
    constexpr int kThreads = 4;
    // Each thread writes only its own slot, and the slots are read after the joins, so the array
    // needs no lock.
    const clap_plugin* plugins[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { plugins[t] = module.CreatePlugin(host.Host(), "com.nuvel.obrale.NuvelObrale"); });
    for (std::thread& thread : threads)
        thread.join();
    // The highest number of constructors seen running together. One means that the module let the
    // four threads through in turn.
    EXPECT_EQ(ClapTestPlugin::sMostConstructing.load(), 1);
    std::set<const void*> distinct;
    for (const clap_plugin* plugin : plugins) {
        ASSERT_NE(plugin, nullptr);
        distinct.insert(plugin->plugin_data);
        const auto* instance = static_cast<const IPlugCLAP*>(plugin->plugin_data);
        // The parameters exist only once the constructor has done its work, so a half-built
        // instance handed out early would show here.
        EXPECT_EQ(instance->NParams(), testing::kNumTestParams);
        EXPECT_STREQ(instance->GetParam(testing::kTestMode)->GetName(), "Mode");
    }
    EXPECT_EQ(distinct.size(), size_t(kThreads));
    EXPECT_EQ(module.NumLiveInstances(), kThreads);
    // The usual order, instances first and the module last; the test before this one covers the
    // reverse.
    for (const clap_plugin* plugin : plugins)
        plugin->destroy(plugin);
    module.Deinit();
    EXPECT_FALSE(module.HasDescriptor());
}

} // namespace
} // namespace nuvel::clap
