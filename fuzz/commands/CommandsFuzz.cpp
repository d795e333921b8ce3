// Feeds arbitrary bytes to the command channel of a plug-in built on NuvelPlugin, as the page's message tag 7001
// would. A JSON object is answered by exactly one "presets" message whose "result" says ok or why not; anything
// else is not answered at all. Nothing may throw, crash or leave the plug-in's parameters out of range.
//
// The preset folder and the settings file live in a temporary folder of this process; the folder is emptied
// whenever saves have filled it, and holds one preset "Seed" so that loads and deletes find something.
#include "frame/NuvelPlugin.h"
#include "kit/Base64.h"
#include "kit/IWebView.h"
#include "kit/InstanceAllocation.h"
#include "platform/Platform.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

enum { kGain = 0, kSteps, kTrack, kMode, kNumParams };

class FuzzPlugin final : public nuvel::NuvelPlugin {
public:
    FuzzPlugin() : NuvelPlugin(Config())
    {
        GetParam(kGain)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB");
        GetParam(kSteps)->InitInt("Steps", 4, 1, 8);
        GetParam(kTrack)->InitBool("Track", false);
        GetParam(kMode)->InitEnum("Mode", 0, {"A", "B", "C"});
        MacroAccess().SetMacroHomeHandler([](int idx) { return idx == kMode; });
        InitFactoryPresets({{"Init", {}, {}, {}}, {"Loud", {{kGain, 12.0}}, {}, {}}});
    }
    std::string GetPresetPluginName() override { return "NuvelFuzz"; }

private:
    static nuvel::PluginConfig Config()
    {
        nuvel::PluginConfig config;
        config.numParams = kNumParams;
        config.numPresets = 2;
        config.pluginName = "FUZZ - NUVEL";
        config.pluginCode = nuvel::FourCC("NvFz");
        config.makerCode = nuvel::FourCC("Nvel");
        return config;
    }
};

struct Harness {
    fs::path root;
    fs::path folder;
    FuzzPlugin* plugin = nullptr;
    std::shared_ptr<nuvel::RecordingWebView> page = std::make_shared<nuvel::RecordingWebView>();
};

Harness& TheHarness()
{
    static Harness harness;
    return harness;
}

void SeedFolder(const Harness& h)
{
    std::error_code ec;
    fs::remove_all(h.folder, ec);
    fs::create_directories(h.folder, ec);
    std::ofstream(h.folder / "Seed.json", std::ios::binary)
        << nuvel::WritePresetJson("NuvelFuzz", "v1.0.0", "Seed", {3.0, 2.0, 1.0, 1.0}, {});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Harness& h = TheHarness();
    h.root = nuvel::platform::TempFolder() / ("nuvel-fuzz-commands-" + std::to_string(nuvel::platform::CurrentProcessId()));
    std::error_code ec;
    fs::create_directories(h.root, ec);
    ::setenv("XDG_DATA_HOME", h.root.c_str(), 1);
    ::setenv("NUVEL_SETTINGS_FILE", (h.root / "settings.json").c_str(), 1);
    h.folder = nuvel::UserPresetFolder("NuvelFuzz");
    SeedFolder(h);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(TheHarness().root, ignored);
    });
    h.plugin = nuvel::CreatePluginInstance<FuzzPlugin>();
    h.plugin->AttachWebView(h.page);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = TheHarness();
    h.page->scripts.clear();
    h.plugin->SendArbitraryMsgFromUI(nuvel::NuvelPlugin::kCommandMsgTag, -1, int(size), data);

    const Json request = Json::parse(data, data + size, nullptr, false);
    int numResults = 0;
    for (const std::string& script : h.page->scripts) {
        if (script.rfind("SAMFD(-1, ", 0) != 0)
            continue;
        const size_t open = script.find('\'');
        const size_t close = script.rfind('\'');
        Check(open != std::string::npos && close > open);
        std::vector<uint8_t> bytes;
        Check(nuvel::Base64Decode(std::string_view(script).substr(open + 1, close - open - 1), bytes));
        const Json message = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        Check(message.is_object() && message.value("id", "") == "presets");
        Check(message["current"].is_object() && message["user"].is_array() && message["factory"].size() == 2);
        if (const auto result = message.find("result"); result != message.end()) {
            ++numResults;
            Check(result->is_object() && (*result)["cmd"].is_string() && (*result)["ok"].is_boolean());
            Check((*result)["ok"].get<bool>() != result->contains("error"));
        }
    }
    Check(numResults == (request.is_object() ? 1 : 0));
    for (int i = 0; i < kNumParams; ++i) {
        const nuvel::IParam* param = h.plugin->GetParam(i);
        Check(param->Value() >= param->GetMin() && param->Value() <= param->GetMax());
    }

    std::error_code ec;
    size_t numFiles = 0;
    for (fs::directory_iterator it(h.folder, ec), end; !ec && it != end; it.increment(ec))
        ++numFiles;
    if (numFiles != 1)
        SeedFolder(h);
    return 0;
}
