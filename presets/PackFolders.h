#pragma once
// Preset packs on disk: folders of user preset files under two Packs roots, each with an optional pack.json that
// gives the pack a name, an author, a description and a preset order.
//
//   <user preset folder>/Packs/<folder>/      own root: pack id "<folder>"
//   <user preset folder>/../Packs/<folder>/   shared root (every plug-in): pack id "*<folder>"
//
//   pack.json: {"name": "...", "author": "...", "info": "...", "steps": [{"preset": "..."}, ...]}
//
// Presets of several plug-ins may share a pack folder; each plug-in lists only the files its preset scan accepts.
// Nothing is cached: every listing reads the folders again. UI thread; these allocate and touch the disk.
#include "presets/PresetFolder.h"
#include "presets/UserPresets.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace nuvel {

struct CommunityPack {
    std::string folder;               // the pack id: the folder's name, "*" first for the shared root
    std::string name;                 // pack.json's usable "name", else the folder's name
    std::string author;
    std::string info;                 // shown as text, never as markup
    std::vector<PresetEntry> presets; // this plug-in's presets, in pack order
};

std::filesystem::path ownPacksRoot(const std::filesystem::path& userPresetFolder);
std::filesystem::path sharedPacksRoot(const std::filesystem::path& userPresetFolder);
// The folder an id names: "*" + name in the shared root, any other id in the own root. Check the id first
// (IsUsablePackId).
std::filesystem::path communityPackFolder(const std::filesystem::path& userPresetFolder, std::string_view packId);

// An id the commands may turn into a folder: after one leading "*" it is not empty, holds no "/", "\", ":" or
// control character, and is not made only of dots and spaces (".", "..", "...", " "), so it always names a folder
// directly inside a root.
bool IsUsablePackId(std::string_view packId) noexcept;

// Both roots' packs for this plug-in, sorted by name in unsigned byte order (capitals first, a prefix before the
// longer name). Packs without a preset of this plug-in, and folders no id could name, are left out.
std::vector<CommunityPack> listCommunityPacks(const std::filesystem::path& userPresetFolder,
                                              std::string_view pluginName);

// The first pack preset, in list and pack order, whose name or an alias is SameName with query; on true the outs
// hold the pack id and the preset's name (not the alias), on false they are untouched.
bool findPackPreset(const std::filesystem::path& userPresetFolder, std::string_view pluginName,
                    std::string_view query, std::string& packId, std::string& presetName);

// pack.json's "name" (when it cleans to something) and "author" (cleaned, may be empty) into name and author;
// malformed text, or a value of another type, leaves them as they were.
void readPackInfo(std::string_view text, std::string& name, std::string& author);

// A whole file of at most kMaxPresetFileBytes; false when it cannot be read or is larger.
bool readFileBytes(const std::filesystem::path& path, std::string& out);

// A preset's place in the pack's order: the first step naming it exactly (case counts), else steps.size().
size_t stepIndex(const std::vector<std::string>& steps, const PresetEntry& entry) noexcept;

// The "packs" array of the "presets" message: {"folder", "name", "author", "info", "presets": [names]} per pack,
// in list order, replacing any earlier "packs".
void AppendPacksJson(const std::vector<CommunityPack>& packList, nlohmann::json& message);

} // namespace nuvel
