#pragma once
// The page's pack commands: "packs", "import", "resolve-removed" and "load" with kind "pack". A plug-in with
// presets keeps its pack list and forwards two hooks here:
//
//   bool NuvelX::HandleExtraCommand(const std::string& cmd, const nlohmann::json& request, nlohmann::json& reply,
//                                   std::string& error) override
//   {
//       const PackCommandContext context{GetPresetLibrary(),
//           [this](const PresetLibrary& library, const std::string& name, std::string& loadError,
//                  std::string& loadedName) { return LoadUserPreset(library, name, loadError, loadedName); }};
//       return HandlePackCommand(context, packList, cmd, request, reply, error);
//   }
//   void NuvelX::AddPresetStateFields(nlohmann::json& message) override { AppendPacksJson(packList, message); }
//
// The current-preset poll asks "resolve-removed" through the same hook. UI thread; "import" is modal.
#include "presets/PackDialog.h"
#include "presets/PackFolders.h"
#include "presets/PresetFolder.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nuvel {

struct PackCommandContext {
    // The plug-in's user preset library: both Packs roots derive from its folder, and its pluginName selects the
    // preset files of a pack that belong to this plug-in.
    PresetLibrary userLibrary;
    // The plug-in's user preset load (NuvelPlugin::LoadUserPreset), called with a pack folder's library.
    std::function<bool(const PresetLibrary& library, const std::string& name, std::string& error,
                       std::string& loadedName)>
        loadUserPreset;
    // The import dialog; tests give their own.
    bool (*chooseFile)(std::filesystem::path& path) = &chooseCommunityPackFile;
};

// True when cmd is one of the four pack commands (whatever their outcome), false for any other command. Adds the
// command's reply fields and sets error ("cancelled", "no such pack", the import's and the load's texts);
// "packs" and "import" replace packList.
bool HandlePackCommand(const PackCommandContext& context, std::vector<CommunityPack>& packList,
                       const std::string& cmd, const nlohmann::json& request, nlohmann::json& reply,
                       std::string& error);

} // namespace nuvel
