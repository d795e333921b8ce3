// The CLAP page bridge extension "nuvel.page-bridge" driven in-process through the plug-in's C tables, as a CLAP
// test host drives it: the same operations and answers as the VST 3 extension.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/InstanceAllocation.h"
#include "kit/clap/ClapPageBridge.h"
#include "kit/clap/IPlugCLAP.h"

namespace nuvel {
namespace {

using namespace clap;

// Answers its own message tag with the same bytes and tells its idle ticks to the page.
class ClapPagePlugin final : public IPlugCLAP {
public:
    ClapPagePlugin()
        : IPlugCLAP(InstanceInfo{}, Config())
    {
        GetParam(0)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB");
    }
    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
    {
        SendArbitraryMsgFromDelegate(msgTag, dataSize, data);
        return true;
    }
    void OnIdle() override { SendControlValueFromDelegate(9, ++idleTicks); }
    void OnUIClose() override { ++(*uiCloses); }

    int idleTicks = 0;
    std::shared_ptr<int> uiCloses = std::make_shared<int>(0); // outlives the instance

private:
    // Static because its result is an argument to the base constructor, which runs before this
    // class has any members to use.
    static PluginConfig Config()
    {
        PluginConfig config;
        config.numParams = 1;
        config.channelIO = "2-2";
        config.pluginName = "PAGE - NUVEL";
        return config;
    }
};

// The C table carries a pointer to its own Sink, and Evaluate gets back to the object through it.
// Don't copy or move a Sink: the copied table would still point at the old object.
struct Sink {
    nuvel_page_sink table{this, &Sink::Evaluate};
    std::vector<std::string> scripts;
    const clap_plugin* reenterPlugin = nullptr;
    const nuvel_plugin_page_bridge* reenterBridge = nullptr;
    std::vector<bool> reentryResults;

    static void Evaluate(const nuvel_page_sink* sink, const char* text, uint64_t size)
    {
        Sink& self = *static_cast<Sink*>(sink->host_data);
        // The text is taken by its size, so it needs no terminating zero.
        self.scripts.emplace_back(text, static_cast<size_t>(size));
        // When re-entry is switched on, each script triggers two calls back into the bridge, one
        // deliver and one close, and both answers are kept in order.
        if (self.reenterBridge != nullptr) {
            const char message[] = R"({"msg":"SPVFUI","paramIdx":0,"value":1})";
            self.reentryResults.push_back(self.reenterBridge->deliver_message(self.reenterPlugin, message,
                                                                              sizeof message - 1));
            self.reentryResults.push_back(self.reenterBridge->close_page(self.reenterPlugin));
        }
    }
};

// Runs the CLAP life cycle: init comes before get_extension, as CLAP requires, and destroy ends
// the instance. The raw pointers are valid only until then, while the shared counter can still be
// read afterwards.
struct Hosted {
    Hosted()
    {
        instance = CreatePluginInstance<ClapPagePlugin>();
        plugin = instance->GetClapPlugin();
        plugin->init(plugin);
        uiCloses = instance->uiCloses;
        bridge = static_cast<const nuvel_plugin_page_bridge*>(plugin->get_extension(plugin, NUVEL_EXT_PAGE_BRIDGE));
    }
    ~Hosted()
    {
        if (plugin != nullptr) plugin->destroy(plugin);
    }
    bool Deliver(const std::string& json) { return bridge->deliver_message(plugin, json.data(), json.size()); }

    ClapPagePlugin* instance = nullptr;
    const clap_plugin* plugin = nullptr;
    const nuvel_plugin_page_bridge* bridge = nullptr;
    std::shared_ptr<int> uiCloses;
};

TEST(ClapPageBridge, OpenDeliverIdleClose)
{
    // Declared before the host and so destroyed after it: a page still open when the plug-in is
    // destroyed never outlives its sink.
    Sink sink;
    Hosted host;
    ASSERT_NE(host.bridge, nullptr);
    EXPECT_FALSE(host.Deliver(R"({"msg":"SPVFUI","paramIdx":0,"value":0.25})")); // not open
    EXPECT_FALSE(host.bridge->open_page(host.plugin, nullptr));
    // A table without a function is refused like a null table, and neither attempt stops the
    // proper open below.
    nuvel_page_sink noFunction{nullptr, nullptr};
    EXPECT_FALSE(host.bridge->open_page(host.plugin, &noFunction));

    ASSERT_TRUE(host.bridge->open_page(host.plugin, &sink.table));
    // One parameter gives two scripts: the parameter list, then its value. A gain of 0 in the
    // range -24 to 24 is 0.5 normalized.
    ASSERT_EQ(sink.scripts.size(), 2u);
    EXPECT_EQ(sink.scripts[0].rfind("SAMFD(-1, ", 0), 0u);
    EXPECT_EQ(sink.scripts[1], "SPVFD(0, 0.500000)");
    EXPECT_FALSE(host.bridge->open_page(host.plugin, &sink.table));
    sink.scripts.clear();

    EXPECT_TRUE(host.Deliver(R"({"msg":"SPVFUI","paramIdx":0,"value":0.25})"));
    double plain = 0.0;
    ASSERT_TRUE(static_cast<const clap_plugin_params*>(host.plugin->get_extension(host.plugin, CLAP_EXT_PARAMS))
                    ->get_value(host.plugin, 0, &plain));
    // CLAP parameter values are plain, not normalized: -24 + 0.25 * 48 = -12.
    EXPECT_DOUBLE_EQ(plain, -12.0);
    EXPECT_TRUE(host.Deliver(R"({"msg":"SAMFUI","msgTag":5,"ctrlTag":-1,"data":"AQID"})"));
    // The last entry is well-formed JSON, but index 1 does not exist in a plug-in with one
    // parameter.
    for (const char* bad : {"", "not json", R"({"msg":"NOPE"})", R"({"msg":"SPVFUI","paramIdx":1,"value":0.5})"})
        EXPECT_FALSE(host.Deliver(bad)) << bad;
    EXPECT_FALSE(host.bridge->deliver_message(host.plugin, nullptr, 3));
    host.bridge->idle(host.plugin);
    // Comparing the whole list also shows that none of the refused messages caused a script.
    EXPECT_EQ(sink.scripts, (std::vector<std::string>{"SAMFD(5, 5, 'AQID')", "SCVFD(9, 1.000000)"}));

    ASSERT_TRUE(host.bridge->close_page(host.plugin));
    EXPECT_EQ(*host.uiCloses, 1);
    EXPECT_FALSE(host.bridge->close_page(host.plugin));
    EXPECT_FALSE(host.Deliver(R"({"msg":"SPVFUI","paramIdx":0,"value":0.75})"));
    host.bridge->idle(host.plugin); // ticks go on without a page
    EXPECT_EQ(sink.scripts.size(), 2u);
}

TEST(ClapPageBridge, RefusesCallsFromInsideTheSinkAndFromOtherThreads)
{
    Sink sink;
    Hosted host;
    sink.reenterPlugin = host.plugin;
    sink.reenterBridge = host.bridge;
    ASSERT_TRUE(host.bridge->open_page(host.plugin, &sink.table));
    // Two attempts are made for each script, so this count proves that the sink really did call
    // back during open_page.
    ASSERT_EQ(sink.reentryResults.size(), 2 * sink.scripts.size());
    for (bool r : sink.reentryResults) EXPECT_FALSE(r);
    sink.reenterBridge = nullptr;

    // The results start as true, so a call that was skipped would fail the check below.
    bool results[3] = {true, true, true};
    Sink other;
    std::thread([&] {
        results[0] = host.bridge->open_page(host.plugin, &other.table);
        results[1] = host.Deliver(R"({"msg":"SPVFUI","paramIdx":0,"value":1})");
        host.bridge->idle(host.plugin);
        results[2] = host.bridge->close_page(host.plugin);
    }).join();
    for (bool r : results) EXPECT_FALSE(r);
    // idle returns nothing, so its refusal can only be seen by the tick count staying at 0.
    EXPECT_EQ(host.instance->idleTicks, 0);
    EXPECT_TRUE(other.scripts.empty());
}

// The inner scope destroys the plug-in without close_page. The count of 1 shows that destroy
// itself runs OnUIClose, once.
TEST(ClapPageBridge, DestroyClosesAnOpenPageSide)
{
    Sink sink;
    std::shared_ptr<int> uiCloses;
    {
        Hosted host;
        uiCloses = host.uiCloses;
        ASSERT_TRUE(host.bridge->open_page(host.plugin, &sink.table));
    }
    EXPECT_EQ(*uiCloses, 1);
}

} // namespace
} // namespace nuvel
