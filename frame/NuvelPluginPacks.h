#pragma once
// Preset packs for a plug-in with presets: the pack list it keeps and the two hooks that reach the pack
// commands. The frame holds one for every plug-in with packs (all but YORVEL) and forwards to it by default:
//   HandleExtraCommand(cmd, request, reply, error)  ->  HandleCommand(plugin, cmd, request, reply, error)
//   AddPresetStateFields(message)                  ->  AddFields(message)
#include "presets/PackCommands.h"

#include <vector>

namespace nuvel {

class NuvelPlugin;

class PluginPacks {
public:
    // The pack commands ("packs", "import", "resolve-removed", "load" kind "pack"); false for any other
    // command. UI thread; "import" shows the file dialog.
    bool HandleCommand(NuvelPlugin& plugin, const std::string& cmd, const nlohmann::json& request,
                       nlohmann::json& reply, std::string& error);
    // The "packs" array of every "presets" message.
    void AddFields(nlohmann::json& message) const { AppendPacksJson(mPackList, message); }

    // The import dialog; test fixtures replace it.
    bool (*chooseFile)(std::filesystem::path& path) = &chooseCommunityPackFile;

private:
    std::vector<CommunityPack> mPackList;
};

} // namespace nuvel
