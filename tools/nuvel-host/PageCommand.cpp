// nuvel-host page PLUGIN [--state FILE] [--save-state FILE] [--tick N] [--command JSON]... MESSAGE-JSON...
// nuvel-host bridge PLUGIN [--input test-voice|FILE.wav|none] [--clock real|steps]
//
// Both make an instance of the plug-in's first audio class on this thread, which becomes the plug-in's
// user-interface thread, and play its page traffic through its page bridge (PageBridge.h). `page` loads a state
// first when given one; the messages go out in command-line order, --command ones among the others; with
// --save-state the plug-in's state after the session is written to a file (a factory preset loaded through the
// command channel, for `render --state`).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tools/nuvel-host/BridgeAudio.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/PageBridge.h"
#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/Text.h"

namespace nuvel::host {
namespace {

constexpr uint64_t kMaxStateBytes = uint64_t{64} << 20;
constexpr char kNoAudio[] = "none";

struct LoadedPlugin {
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<PluginInstance> instance;
};

// The instance, or the exit status: 2 when the plug-in cannot be loaded, 1 when no instance can be made.
std::optional<LoadedPlugin> Load(const std::string& pluginPath, int& status)
{
    std::string error;
    LoadedPlugin loaded;
    loaded.module = OpenPluginModule(platform::PathFromUtf8(pluginPath), error);
    if (!loaded.module) {
        std::fprintf(stderr, "nuvel-host: %s\n", error.c_str());
        status = 2;
        return std::nullopt;
    }
    const int classIndex = loaded.module->FirstAudioClass();
    if (classIndex < 0) {
        std::fprintf(stderr, "nuvel-host: %s has no audio module class\n", pluginPath.c_str());
        status = 2;
        return std::nullopt;
    }
    loaded.instance = loaded.module->CreateInstance(static_cast<size_t>(classIndex), error);
    if (!loaded.instance) {
        std::fprintf(stderr, "nuvel-host: cannot create the plug-in: %s\n", error.c_str());
        status = 1;
        return std::nullopt;
    }
    return loaded;
}

std::optional<int> TickOption(const CommandLine& cmd)
{
    const auto text = cmd.Last("tick");
    if (!text) return kDefaultPageTicks;
    const auto value = ParseNumber(*text);
    if (!value || *value != std::floor(*value) || *value < 0 || *value > kMaxPageTicks) return std::nullopt;
    return static_cast<int>(*value);
}

// The page messages in command-line order: positional ones after PLUGIN, and --command ones where they stood.
std::vector<std::string> PageMessages(const CommandLine& cmd)
{
    std::vector<std::string> messages;
    size_t nextOption = 0;
    auto takeCommandsBefore = [&](size_t positionalIndex) {
        for (; nextOption < cmd.options.size() && cmd.optionPositions[nextOption] <= positionalIndex; ++nextOption)
            if (cmd.options[nextOption].first == "command")
                messages.push_back(MakeCommandMessage(cmd.options[nextOption].second));
    };
    for (size_t p = 1; p < cmd.positional.size(); ++p) {
        takeCommandsBefore(p);
        messages.push_back(cmd.positional[p]);
    }
    takeCommandsBefore(cmd.positional.size());
    return messages;
}

} // namespace

int RunPage(const CommandLine& cmd, std::ostream& out)
{
    const auto ticks = TickOption(cmd);
    if (cmd.positional.empty() || !ticks) {
        std::fprintf(stderr, "usage: nuvel-host page PLUGIN [--state FILE] [--save-state FILE] [--tick N (0 .. %d)] "
                             "[--command JSON]... "
                             "MESSAGE-JSON...\n",
                     kMaxPageTicks);
        return 2;
    }
    int status = 0;
    auto plugin = Load(cmd.positional[0], status);
    if (!plugin) return status;

    std::string error;
    if (const auto stateFile = cmd.Last("state")) {
        std::string bytes;
        if (!platform::ReadFileCapped(platform::PathFromUtf8(*stateFile), kMaxStateBytes, bytes, error)) {
            std::fprintf(stderr, "nuvel-host: cannot read %s: %s\n", stateFile->c_str(), error.c_str());
            return 1;
        }
        if (!plugin->instance->LoadState(bytes)) {
            std::fprintf(stderr, "nuvel-host: the plug-in refused the state in %s\n", stateFile->c_str());
            return 1;
        }
    }
    if (!RunPageSession(*plugin->instance, PageMessages(cmd), *ticks, out, error)) {
        std::fprintf(stderr, "nuvel-host: %s\n", error.c_str());
        return 2;
    }
    if (const auto saveFile = cmd.Last("save-state")) {
        std::string bytes;
        if (!plugin->instance->SaveState(bytes)) {
            std::fprintf(stderr, "nuvel-host: the plug-in saved no state\n");
            return 1;
        }
        if (!platform::WriteFileAtomically(platform::PathFromUtf8(*saveFile), bytes)) {
            std::fprintf(stderr, "nuvel-host: cannot write %s\n", saveFile->c_str());
            return 1;
        }
    }
    return 0;
}

int RunBridge(const CommandLine& cmd, std::istream& in, std::ostream& out)
{
    const bool hasOnlyInput = std::all_of(cmd.options.begin(), cmd.options.end(),
                                          [](const auto& o) { return o.first == "input" || o.first == "clock"; });
    const std::string clock = cmd.Last("clock").value_or("real");
    if (cmd.positional.size() != 1 || !hasOnlyInput || (clock != "real" && clock != "steps")) {
        std::fprintf(stderr, "usage: nuvel-host bridge PLUGIN [--input %s|FILE.wav|none] [--clock real|steps]\n",
                     kTestVoiceSource);
        return 2;
    }
    const std::string source = cmd.Last("input").value_or(kTestVoiceSource);
    std::string error;
    BridgeAudio audio;
    if (source != kNoAudio && !audio.Open(source, error)) {
        std::fprintf(stderr, "nuvel-host: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    auto plugin = Load(cmd.positional[0], status);
    if (!plugin) return status;
    if (!RunBridgeLoop(*plugin->instance, in, out, std::cerr, error, source != kNoAudio ? &audio : nullptr,
                       clock == "steps")) {
        std::fprintf(stderr, "nuvel-host: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

} // namespace nuvel::host
