// What the host hears when the plug-in changes its own values: after a factory, a user and a pack preset load
// from the page, and once a fresh instance knows its host. One source, built once per binary interface: a
// scripted CLAP host counts its rescans with their flags; a VST 3 component handler records its restarts and
// edits.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "frame/NuvelPlugin.h"
#include "frame/NuvelPluginPacks.h"
#include "platform/Platform.h"
#include "presets/PackFolders.h"

#if NUVEL_API_CLAP
#include "kit/InstanceAllocation.h"
#include "tests/clap/ClapTestSupport.h"
#else
#include "tests/vst3/HostObjects.h"
#endif

namespace nuvel {
namespace {

namespace fs = std::filesystem;

enum NoticeParam { kGain = 0, kFreq, kNumNoticeParams };

PluginConfig NoticeConfig()
{
    PluginConfig config;
    config.numParams = kNumNoticeParams;
    config.numPresets = 2;
    config.channelIO = "1-2 2-2";
    config.pluginName = "NOTICE - NUVEL";
    config.productName = "NOTICE";
    config.makerName = "NUVEL";
    config.pluginCode = FourCC("NvNo");
    config.makerCode = FourCC("Nvel");
    return config;
}

// A plug-in with packs whose first factory preset moves both parameters away from their defaults, as VASKO's
// does.
class NoticePlugin final : public NuvelPlugin {
public:
#if NUVEL_API_CLAP
    explicit NoticePlugin(const InstanceInfo& info) : NuvelPlugin(info, NoticeConfig()) { Declare(); }
#else
    NoticePlugin() : NuvelPlugin(NoticeConfig()) { Declare(); }
#endif

    bool HandleExtraCommand(const std::string& cmd, const nlohmann::json& request, nlohmann::json& reply,
                            std::string& error) override
    {
        return mPacks.HandleCommand(*this, cmd, request, reply, error);
    }
    void AddPresetStateFields(nlohmann::json& message) override { mPacks.AddFields(message); }

    void UsePresetFolder(const fs::path& folder)
    {
        presetLibrary.folder = folder;
        presetLibrary.pluginName = GetPresetPluginName();
    }
    void Command(const nlohmann::json& request)
    {
        const std::string text = request.dump();
        SendArbitraryMsgFromUI(kCommandMsgTag, -1, int(text.size()), text.data());
    }
    double Gain() const { return GetParam(kGain)->Value(); }

private:
    void Declare()
    {
        GetParam(kGain)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB");
        GetParam(kFreq)->InitDouble("Freq", 100.0, 20.0, 20000.0, 1.0, "Hz", 0, "", IParam::kShapeExp);
        InitFactoryPresets({{"First", {{kGain, 0.16}, {kFreq, 60.0}}, {}, {}}, {"Loud", {{kGain, 6.0}}, {}, {}}});
    }

    PluginPacks mPacks;
};

// The notices a host type hears, written the same way for both: "values" for a request to re-read every
// parameter value (a CLAP values rescan, a VST 3 parameter-values restart), "other <flags>" for any other
// rescan or restart, "edit <id>" for a VST 3 edit.
#if NUVEL_API_CLAP
using namespace clap;
using namespace clap::testing;

constexpr clap_plugin_descriptor kDescriptor{kClapVersion, "com.nuvel.noticetest.NuvelNoticeTest", "NOTICE - NUVEL",
                                             "NUVEL", "", "", "", "1.0.0", "", nullptr};

class HostedPlugin {
public:
    HostedPlugin() : mPlugin(CreatePluginInstance<NoticePlugin>(InstanceInfo{&kDescriptor, mHost.Host()}))
    {
        mClap = mPlugin->GetClapPlugin();
        EXPECT_TRUE(mClap->init(mClap));
    }
    ~HostedPlugin() { mClap->destroy(mClap); }
    HostedPlugin(const HostedPlugin&) = delete;

    NoticePlugin& Plugin() { return *mPlugin; }
    // What the host does when the plug-in asked for a main-thread callback.
    void RunMainThreadCallbacks()
    {
        for (; mHost.callbacks > 0; --mHost.callbacks)
            mClap->on_main_thread(mClap);
    }
    std::vector<std::string> TakeNotices()
    {
        std::vector<std::string> notices;
        for (uint32_t flags : mHost.rescans)
            notices.push_back(flags == CLAP_PARAM_RESCAN_VALUES ? "values" : "other " + std::to_string(flags));
        mHost.rescans.clear();
        return notices;
    }
    // The value the host reads for a parameter.
    double HostValue(int paramIdx)
    {
        const auto* params = PluginExtension<clap_plugin_params>(mClap, CLAP_EXT_PARAMS);
        double value = -1.0;
        EXPECT_TRUE(params->get_value(mClap, clap_id(paramIdx), &value));
        return value;
    }

private:
    ScriptedHost mHost;
    NoticePlugin* mPlugin;
    const clap_plugin* mClap = nullptr;
};
#else
using namespace vst3;
using namespace vst3::testing;

class HostedPlugin {
public:
    HostedPlugin() : mPlugin(std::make_unique<NoticePlugin>())
    {
        void* controller = nullptr;
        EXPECT_EQ(mPlugin->GetVst3Unknown()->queryInterface(IEditController::iid.bytes, &controller), kResultOk);
        mController = static_cast<IEditController*>(controller);
        EXPECT_EQ(mPlugin->GetVst3Component()->initialize(nullptr), kResultOk);
        EXPECT_EQ(mController->setComponentHandler(&mHandler), kResultOk);
    }
    ~HostedPlugin()
    {
        mPlugin->GetVst3Component()->terminate();
        mController->release();
    }
    HostedPlugin(const HostedPlugin&) = delete;

    NoticePlugin& Plugin() { return *mPlugin; }
    // The host's idle: without a run loop of the host's the kit's own timer delivers deferred notices.
    void RunMainThreadCallbacks() { mPlugin->ServiceHostNotices(); }
    std::vector<std::string> TakeNotices()
    {
        std::vector<std::string> notices;
        for (int32 flags : mHandler.restarts)
            notices.push_back(flags == RestartFlags::kParamValuesChanged ? "values" : "other " + std::to_string(flags));
        for (const RecordingHandler::Edit& edit : mHandler.edits)
            notices.push_back("edit " + std::to_string(edit.id));
        mHandler.restarts.clear();
        mHandler.edits.clear();
        return notices;
    }
    double HostValue(int paramIdx)
    {
        return mPlugin->GetParam(paramIdx)->FromNormalized(mController->getParamNormalized(ParamID(paramIdx)));
    }

private:
    std::unique_ptr<NoticePlugin> mPlugin;
    IEditController* mController = nullptr;
    RecordingHandler mHandler;
};
#endif

// A preset folder of the test's own, removed at the end.
class PresetFolderScope {
public:
    PresetFolderScope()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mFolder = platform::TempFolder() /
                  ("nuvel-notices-" + std::to_string(platform::CurrentProcessId()) + "-" + info->name()) / "Notice";
        fs::remove_all(mFolder.parent_path());
        EXPECT_TRUE(platform::CreateFolders(mFolder));
    }
    ~PresetFolderScope()
    {
        std::error_code ec;
        fs::remove_all(mFolder.parent_path(), ec);
    }
    const fs::path& Folder() const { return mFolder; }

private:
    fs::path mFolder;
};

using Notices = std::vector<std::string>;
// A VST 3 host reads normalised values; the way back to plain units costs a few ulps.
constexpr double kValueTolerance = 1e-9;
const Notices kValuesChanged{"values"};

TEST(HostNotices, AFreshInstanceTellsItsHostOnceThatItsFirstPresetMovedTheValues)
{
    HostedPlugin hosted;
    EXPECT_EQ(hosted.TakeNotices(), Notices{}) << "not while the host is still setting the instance up";
    hosted.RunMainThreadCallbacks();
    EXPECT_EQ(hosted.TakeNotices(), kValuesChanged);
    EXPECT_NEAR(hosted.HostValue(kGain), 0.16, kValueTolerance);
    EXPECT_NEAR(hosted.HostValue(kFreq), 60.0, kValueTolerance);
    hosted.RunMainThreadCallbacks();
    EXPECT_EQ(hosted.TakeNotices(), Notices{}) << "once";
}

TEST(HostNotices, EveryPresetLoadFromThePageAsksTheHostToRereadTheValues)
{
    PresetFolderScope folder;
    HostedPlugin hosted;
    NoticePlugin& plugin = hosted.Plugin();
    plugin.UsePresetFolder(folder.Folder());
    hosted.RunMainThreadCallbacks();
    hosted.TakeNotices();

    // A user preset of "Loud", and the same file as the only preset of a pack.
    plugin.Command({{"cmd", "load"}, {"kind", "factory"}, {"index", 1}});
    EXPECT_EQ(hosted.TakeNotices(), kValuesChanged) << "factory";
    EXPECT_DOUBLE_EQ(plugin.Gain(), 6.0);
    plugin.Command({{"cmd", "save"}, {"name", "Mine"}});
    EXPECT_EQ(hosted.TakeNotices(), Notices{}) << "a save changes no value";
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(folder.Folder()))
        if (entry.is_regular_file())
            saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    const fs::path pack = ownPacksRoot(folder.Folder()) / "Kit";
    ASSERT_TRUE(platform::CreateFolders(pack));
    fs::copy_file(saved[0], pack / saved[0].filename());

    plugin.Command({{"cmd", "load"}, {"kind", "factory"}, {"index", 0}});
    EXPECT_EQ(hosted.TakeNotices(), kValuesChanged) << "factory";
    EXPECT_NEAR(hosted.HostValue(kGain), 0.16, kValueTolerance);

    plugin.Command({{"cmd", "load"}, {"kind", "user"}, {"name", "Mine"}});
    EXPECT_EQ(hosted.TakeNotices(), kValuesChanged) << "user";
    EXPECT_NEAR(hosted.HostValue(kGain), 6.0, kValueTolerance);

    plugin.Command({{"cmd", "load"}, {"kind", "factory"}, {"index", 0}});
    hosted.TakeNotices();
    plugin.Command({{"cmd", "packs"}});
    plugin.Command({{"cmd", "load"}, {"kind", "pack"}, {"pack", "Kit"}, {"name", "Mine"}});
    EXPECT_EQ(hosted.TakeNotices(), kValuesChanged) << "pack";
    EXPECT_NEAR(hosted.HostValue(kGain), 6.0, kValueTolerance);

    // Loads that fail change nothing and tell the host nothing.
    plugin.Command({{"cmd", "load"}, {"kind", "factory"}, {"index", 7}});
    plugin.Command({{"cmd", "load"}, {"kind", "user"}, {"name", "Missing"}});
    plugin.Command({{"cmd", "load"}, {"kind", "pack"}, {"pack", "Kit"}, {"name", "Missing"}});
    EXPECT_EQ(hosted.TakeNotices(), Notices{});
    EXPECT_DOUBLE_EQ(plugin.Gain(), 6.0);
}

} // namespace
} // namespace nuvel
