/*
 * Finds packs by walking the two Packs roots and turns each usable folder into a CommunityPack.
 * ListRoot does the work for one root: it filters folder names, reads pack.json through
 * ReadPackJsonInto, scans the presets and orders them by the pack's steps. listCommunityPacks
 * joins and sorts both roots, and findPackPreset searches a fresh listing. An id made here, with
 * "*" for the shared root, is turned back into a path by communityPackFolder, so the two must
 * agree on that prefix.
 */
#include "presets/PackFolders.h"

#include "frame/PresetName.h"
#include "platform/Platform.h"

#include <algorithm>
#include <system_error>

namespace nuvel {
namespace {

namespace fs = std::filesystem;

struct PackJson {
    std::string name;
    std::string author;
    std::string info;
    std::vector<std::string> steps;
};

// Overwrites only the fields the document gives with the right type, so the caller fills pack with
// its defaults first. A name that cleans to nothing is ignored, while such an author does replace
// the earlier one.
void ReadPackJsonInto(const nlohmann::json& document, PackJson& pack)
{
    if (!document.is_object())
        return;
    if (const auto name = document.find("name"); name != document.end() && name->is_string()) {
        std::string clean = SanitizeName(name->get_ref<const std::string&>());
        if (!clean.empty())
            pack.name = std::move(clean);
    }
    if (const auto author = document.find("author"); author != document.end() && author->is_string())
        pack.author = SanitizeName(author->get_ref<const std::string&>());
    if (const auto info = document.find("info"); info != document.end() && info->is_string())
        pack.info = info->get<std::string>();
    if (const auto steps = document.find("steps"); steps != document.end() && steps->is_array()) {
        for (const nlohmann::json& step : *steps) {
            if (!step.is_object())
                continue;
            // Cleaned like the pack's name, since stepIndex compares steps with preset names byte
            // for byte.
            const auto preset = step.find("preset");
            if (preset != step.end() && preset->is_string())
                pack.steps.push_back(SanitizeName(preset->get_ref<const std::string&>()));
        }
    }
}

// "Presets/Yorvel/" has no file name, and its parent_path is "Presets/Yorvel". Without this step
// sharedPacksRoot would strip only the separator and return the own root.
fs::path WithoutTrailingSeparator(const fs::path& folder) { return folder.has_filename() ? folder : folder.parent_path(); }

void ListRoot(const fs::path& root, std::string_view prefix, std::string_view pluginName,
              std::vector<CommunityPack>& packs)
{
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec))
        return;
    fs::directory_iterator it(root, ec);
    if (ec)
        return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return;
        std::error_code statusError;
        if (!it->is_directory(statusError))
            continue;
        const fs::path folder = it->path();
        const std::string folderName = platform::PathToUtf8(folder.filename());
        // Only folders that their id names again: "load" would refuse the others, and an own-root folder "*x"
        // would name the shared pack "x".
        if (folderName.empty() || folderName.front() == '*' || !IsUsablePackId(folderName))
            continue;
        CommunityPack pack;
        pack.folder = std::string(prefix) + folderName;
        PackJson info;
        info.name = folderName;
        // Parsing with exceptions off yields a discarded value for malformed text; it is not an
        // object, so the folder name set above stays.
        if (std::string text; readFileBytes(folder / "pack.json", text))
            ReadPackJsonInto(nlohmann::json::parse(text, nullptr, false), info);
        pack.name = std::move(info.name);
        pack.author = std::move(info.author);
        pack.info = std::move(info.info);
        pack.presets = ScanPresetFolder(PresetLibrary{folder, std::string(pluginName)});
        if (pack.presets.empty())
            continue;
        if (!info.steps.empty()) {
            std::vector<std::pair<size_t, PresetEntry>> keyed;
            keyed.reserve(pack.presets.size());
            for (PresetEntry& entry : pack.presets) {
                // The key is taken before the move, which may empty the entry's name. Steps {"B",
                // "A"} with presets A, B, C give keys 1, 0, 2 and the order B, A, C; presets in no
                // step share the key steps.size(), so the stable sort keeps them last in scan
                // order.
                const size_t key = stepIndex(info.steps, entry);
                keyed.emplace_back(key, std::move(entry));
            }
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 0; i < keyed.size(); ++i)
                pack.presets[i] = std::move(keyed[i].second);
        }
        packs.push_back(std::move(pack));
    }
}

} // namespace

fs::path ownPacksRoot(const fs::path& userPresetFolder)
{
    // An empty folder must stay empty: joined with "Packs" it would become a path relative to the
    // working directory.
    if (userPresetFolder.empty())
        return {};
    return WithoutTrailingSeparator(userPresetFolder) / "Packs";
}

fs::path sharedPacksRoot(const fs::path& userPresetFolder)
{
    if (userPresetFolder.empty())
        return {};
    // "Presets/Yorvel" gives "Presets/Packs", a sibling of the plug-in's own folder.
    return WithoutTrailingSeparator(userPresetFolder).parent_path() / "Packs";
}

fs::path communityPackFolder(const fs::path& userPresetFolder, std::string_view packId)
{
    if (!packId.empty() && packId.front() == '*')
        return sharedPacksRoot(userPresetFolder) / platform::PathFromUtf8(packId.substr(1));
    return ownPacksRoot(userPresetFolder) / platform::PathFromUtf8(packId);
}

bool IsUsablePackId(std::string_view packId) noexcept
{
    if (!packId.empty() && packId.front() == '*')
        packId.remove_prefix(1);
    if (packId.empty())
        return false;
    bool isOnlyDotsAndSpaces = true;
    for (const char c : packId) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below
        // 0x20, so accented names would be refused.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F)
            return false;
        if (c != '.' && c != ' ')
            isOnlyDotsAndSpaces = false;
    }
    return !isOnlyDotsAndSpaces;
}

std::vector<CommunityPack> listCommunityPacks(const fs::path& userPresetFolder, std::string_view pluginName)
{
    std::vector<CommunityPack> packs;
    // Own root first: the sort is stable, so of two packs with the same name the own one comes
    // first and findPackPreset meets it first.
    ListRoot(ownPacksRoot(userPresetFolder), "", pluginName, packs);
    ListRoot(sharedPacksRoot(userPresetFolder), "*", pluginName, packs);
    // std::string compares through char_traits<char>, which orders bytes as unsigned char.
    std::stable_sort(packs.begin(), packs.end(),
                     [](const CommunityPack& a, const CommunityPack& b) { return a.name < b.name; });
    return packs;
}

bool findPackPreset(const fs::path& userPresetFolder, std::string_view pluginName, std::string_view query,
                    std::string& packId, std::string& presetName)
{
    if (query.empty())
        return false;
    for (const CommunityPack& pack : listCommunityPacks(userPresetFolder, pluginName)) {
        for (const PresetEntry& entry : pack.presets) {
            const bool isMatch =
                SameName(entry.name, query) ||
                std::any_of(entry.aliases.begin(), entry.aliases.end(),
                            [&](const std::string& alias) { return SameName(alias, query); });
            if (isMatch) {
                packId = pack.folder;
                presetName = entry.name;
                return true;
            }
        }
    }
    return false;
}

void readPackInfo(std::string_view text, std::string& name, std::string& author)
{
    PackJson pack;
    // The caller's values go in as defaults and come back unchanged when text gives nothing
    // better.
    pack.name = name;
    pack.author = author;
    ReadPackJsonInto(nlohmann::json::parse(text, nullptr, false), pack);
    name = std::move(pack.name);
    author = std::move(pack.author);
}

bool readFileBytes(const fs::path& path, std::string& out) { return ReadFileText(path, out); }

size_t stepIndex(const std::vector<std::string>& steps, const PresetEntry& entry) noexcept
{
    const auto found = std::find(steps.begin(), steps.end(), entry.name);
    return static_cast<size_t>(found - steps.begin());
}

void AppendPacksJson(const std::vector<CommunityPack>& packList, nlohmann::json& message)
{
    nlohmann::json packs = nlohmann::json::array();
    for (const CommunityPack& pack : packList) {
        nlohmann::json names = nlohmann::json::array();
        for (const PresetEntry& entry : pack.presets)
            names.push_back(entry.name);
        // Each inner list is a pair that starts with a string, so nlohmann builds an object here
        // and not an array.
        packs.push_back({{"folder", pack.folder},
                         {"name", pack.name},
                         {"author", pack.author},
                         {"info", pack.info},
                         {"presets", std::move(names)}});
    }
    message["packs"] = std::move(packs);
}

} // namespace nuvel
