/*
 * Maps the page's pack commands onto the folder and import functions. HandlePackCommand picks a
 * handler by command name; the handlers read request fields through TextField, put results in
 * reply and failures in error, and refresh the caller's packList where the command lists or may
 * change packs. No state is kept here: everything comes in through the context and the references.
 */
#include "presets/PackCommands.h"

#include "presets/PackImport.h"

namespace nuvel {
namespace {

// An absent field, or one of another type, reads as "".
std::string TextField(const nlohmann::json& request, const char* key)
{
    if (!request.is_object())
        return {};
    const auto field = request.find(key);
    return field != request.end() && field->is_string() ? field->get<std::string>() : std::string();
}

void ListPacks(const PackCommandContext& context, std::vector<CommunityPack>& packList)
{
    packList = listCommunityPacks(context.userLibrary.folder, context.userLibrary.pluginName);
}

void Import(const PackCommandContext& context, std::vector<CommunityPack>& packList, nlohmann::json& reply,
            std::string& error)
{
    // Without a user preset folder there is no Packs root to import into; no dialog is shown for nothing.
    if (context.userLibrary.folder.empty()) {
        // With an empty folder both roots are empty paths, so the listing below turns packList
        // into an empty list.
        error = "cannot create the pack folder";
        ListPacks(context, packList);
        return;
    }
    std::filesystem::path chosen;
    if (context.chooseFile == nullptr || !context.chooseFile(chosen)) {
        // Nothing was imported, so packList keeps its contents.
        error = "cancelled";
        return;
    }
    std::string packId;
    // A failed import leaves its text in error and no "pack" in reply; the list is read again
    // either way.
    if (importCommunityPack(chosen, context.userLibrary.folder, packId, error))
        reply["pack"] = packId;
    ListPacks(context, packList);
}

void ResolveRemoved(const PackCommandContext& context, const nlohmann::json& request, nlohmann::json& reply)
{
    std::string packId;
    std::string presetName;
    // No match is not an error: reply just stays without both fields.
    if (findPackPreset(context.userLibrary.folder, context.userLibrary.pluginName, TextField(request, "name"), packId,
                       presetName)) {
        reply["name"] = presetName;
        reply["pack"] = packId;
    }
}

void LoadPackPreset(const PackCommandContext& context, const nlohmann::json& request, nlohmann::json& reply,
                    std::string& error)
{
    const std::string packId = TextField(request, "pack");
    // communityPackFolder joins the id to a root unchecked, so it has to pass IsUsablePackId
    // first; "../x" stops here.
    if (context.userLibrary.folder.empty() || !IsUsablePackId(packId) || !context.loadUserPreset) {
        error = "no such pack";
        return;
    }
    const PresetLibrary library{communityPackFolder(context.userLibrary.folder, packId),
                                context.userLibrary.pluginName};
    std::string loadedName;
    if (context.loadUserPreset(library, TextField(request, "name"), error, loadedName))
        reply["name"] = loadedName;
}

} // namespace

bool HandlePackCommand(const PackCommandContext& context, std::vector<CommunityPack>& packList,
                       const std::string& cmd, const nlohmann::json& request, nlohmann::json& reply,
                       std::string& error)
{
    if (cmd == "packs") {
        ListPacks(context, packList);
        return true;
    }
    if (cmd == "import") {
        Import(context, packList, reply, error);
        return true;
    }
    if (cmd == "resolve-removed") {
        ResolveRemoved(context, request, reply);
        return true;
    }
    // A "load" of another kind returns false, which leaves it to the caller.
    if (cmd == "load" && TextField(request, "kind") == "pack") {
        LoadPackPreset(context, request, reply, error);
        return true;
    }
    return false;
}

} // namespace nuvel
