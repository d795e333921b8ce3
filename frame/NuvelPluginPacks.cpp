/*
 * Runs a preset pack command against the plug-in's own preset library and pack list, handing any
 * preset load back to the plug-in.
 */
#include "frame/NuvelPluginPacks.h"

#include "frame/NuvelPlugin.h"

namespace nuvel {

bool PluginPacks::HandleCommand(NuvelPlugin& plugin, const std::string& cmd, const nlohmann::json& request,
                                nlohmann::json& reply, std::string& error)
{
    // The loader holds the plug-in by reference, so the context must not outlive it.
    PackCommandContext context{plugin.GetPresetLibrary(),
                               [&plugin](const PresetLibrary& library, const std::string& name,
                                         std::string& loadError, std::string& loadedName) {
                                   return plugin.LoadUserPreset(library, name, loadError, loadedName);
                               }};
    context.chooseFile = chooseFile;
    return HandlePackCommand(context, mPackList, cmd, request, reply, error);
}

} // namespace nuvel
