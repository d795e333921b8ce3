#pragma once
// Where a plug-in keeps its user presets and how a preset's name becomes a file name.
//
//   <SharedDataFolder>/<preset plug-in name>/<stem>.json      (SharedDataFolder: <roaming data>/NUVEL)
//
// Names are cleaned with SanitizeName (frame/PresetName.h) before they are stored or compared; two names are the
// same preset when they differ at most in the case of ASCII letters, so that case-insensitive file systems hold one
// file per name. The page's preset script applies the same two rules. UI thread; these allocate.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace nuvel {

// A folder of preset files and the plug-in name its files must carry in "plugin". The user presets have one; each
// pack folder is another with the same pluginName.
struct PresetLibrary {
    std::filesystem::path folder;
    std::string pluginName;
};

inline constexpr uint64_t kMaxPresetFileBytes = 1048576;

// Names Windows gives to devices in every folder and with any extension; compared in upper case.
inline constexpr std::array<std::string_view, 22> kReservedDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// SharedDataFolder() joined with the plug-in's preset name; empty when there is no roaming data folder or no name.
std::filesystem::path UserPresetFolder(std::string_view pluginName);

// Same length and byte-equal once A-Z are mapped to a-z; every other byte must match exactly.
bool SameName(std::string_view a, std::string_view b) noexcept;

// The file name without ".json" for a preset name: cleaned, characters no file system takes replaced by '_', a
// leading dot and a trailing dot or space replaced, a reserved device name prefixed with '_'. Empty when the name
// cleans to nothing.
std::string PresetFileStem(std::string_view name);

// <folder>/<stem>.json
std::filesystem::path PresetFilePath(const std::filesystem::path& folder, std::string_view stem);

// The whole file, at most kMaxPresetFileBytes (a file that grows past the cap while it is read is refused too). On
// false out is untouched.
bool ReadFileText(const std::filesystem::path& path, std::string& out);

} // namespace nuvel
