/*
 * Leads from a plug-in and preset name to a file path, and reads such a file with a size cap. An
 * empty folder or stem means there is none, and callers must test for it before building a path:
 * an empty stem would give the file name ".json". Replacing characters can bring different names
 * to one stem, as the cleaned names "a?" and "a*" both give "a_", so a stem alone does not
 * identify a preset.
 */
#include "presets/PresetFolder.h"

#include "frame/PresetName.h"
#include "frame/SharedSettings.h"
#include "platform/Platform.h"

#include <algorithm>

namespace nuvel {
namespace {

char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char UpperAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

} // namespace

std::filesystem::path UserPresetFolder(std::string_view pluginName)
{
    const std::filesystem::path shared = SharedDataFolder();
    // No name, no folder: the shared folder itself holds other files (the key link file among them).
    if (shared.empty() || pluginName.empty())
        return {};
    return shared / platform::PathFromUtf8(pluginName);
}

bool SameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

std::string PresetFileStem(std::string_view name)
{
    std::string stem = SanitizeName(name);
    if (stem.empty())
        return stem;
    for (char& c : stem) {
        switch (c) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            c = '_';
            break;
        default:
            break;
        }
    }
    // front() and back() are valid because the empty case has returned and the replacements keep
    // the length. The order handles a lone ".": the first step makes it "_" and the second leaves
    // it.
    if (stem.front() == '.')
        stem.front() = '_';
    if (stem.back() == '.' || stem.back() == ' ')
        stem.back() = '_';

    // Only the part before the first dot counts, since Windows reserves device names with any
    // extension: "nul.bak" is looked up as "NUL" and becomes "_nul.bak", while "null" is kept.
    std::string device = stem.substr(0, stem.find('.'));
    std::transform(device.begin(), device.end(), device.begin(), UpperAscii);
    if (std::find(kReservedDeviceNames.begin(), kReservedDeviceNames.end(), device) != kReservedDeviceNames.end())
        stem.insert(stem.begin(), '_');
    return stem;
}

std::filesystem::path PresetFilePath(const std::filesystem::path& folder, std::string_view stem)
{
    std::string file(stem);
    file += ".json";
    return folder / platform::PathFromUtf8(file);
}

bool ReadFileText(const std::filesystem::path& path, std::string& out)
{
    std::string error;
    return platform::ReadFileCapped(path, kMaxPresetFileBytes, out, error);
}

} // namespace nuvel
