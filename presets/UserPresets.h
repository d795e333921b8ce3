#pragma once
// The preset files of one PresetLibrary (the user presets, or a pack folder): list, find, read, save, delete, and
// the saved state a load restores. Nothing is cached: every operation scans and parses the folder again, so files
// changed by another instance or by hand are seen at once. UI thread; these allocate and touch the disk.
//
// Listed are the regular files "<stem>.json" (extension in this letter case, stem not beginning with '.') that hold
// a NUVEL preset of the library's plug-in (or of no named plug-in), under their cleaned "name" or, without one,
// their cleaned stem; sorted by PresetEntryLess. A save's temporary file ends in ".tmp", so no scan lists it.
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel {

class ParamAccess;

struct PresetEntry {
    std::string name;                 // display name, cleaned, never empty
    std::string stem;                 // file name without ".json", UTF-8
    std::vector<std::string> aliases; // former names from the file, cleaned, empty ones left out
};

// A-Z mapped to a-z, bytes compared unsigned over the shorter length, then the shorter name first
// ("Bass" < "bass2" < "Bassline").
bool PresetEntryLess(const PresetEntry& a, const PresetEntry& b) noexcept;

std::vector<PresetEntry> ScanPresetFolder(const PresetLibrary& library);

// The first listed entry whose name is SameName with name (name not cleaned); else, when a file exists under the
// stem the name would have, that file (so saving over an unlisted file still needs "overwrite").
bool FindUserPreset(const PresetLibrary& library, std::string_view name, PresetEntry& entry);

// False with "not found" or "cannot read".
bool ReadUserPresetFile(const PresetLibrary& library, std::string_view name, std::string& text, std::string& error);

// Writes text as the preset name (cleaned); an existing preset of that name is rewritten in its own file. existed
// tells whether one was there. Errors: "invalid name", "no preset folder", "exists" (existed and not overwrite),
// "cannot create the preset folder", "cannot write". The file is replaced atomically through a temporary unique to
// the writer (process, thread, counter); on failure an existing file is untouched. path receives the written file
// in UTF-8.
bool SaveUserPreset(const PresetLibrary& library, std::string_view name, std::string_view text, bool overwrite,
                    bool& existed, std::string& error, std::string* path = nullptr);

// False with "not found" or "cannot delete".
bool DeleteUserPreset(const PresetLibrary& library, std::string_view name, std::string& error);

// What a user preset load hands to the plug-in's state restore.
struct UserPresetState {
    std::string state;          // every parameter's final value (little-endian doubles), then the frame's block
    std::string name;           // the name the preset is loaded under
    std::vector<int32_t> kept;  // the parameters the file's "keep" names, once each, in order
};

// Each value stepped (stepped parameters only) and clamped; "Track" (trackParamIndex), keptParams and the
// parameters named exactly by data.keep take their current values. The block names the preset (data.name, else
// the cleaned requested name) as a user preset, unmodified, with no kept or named entries.
UserPresetState BuildUserPresetState(const PresetData& data, std::string_view requestedName,
                                     const ParamAccess& params, int32_t trackParamIndex,
                                     const std::vector<int32_t>& keptParams);

} // namespace nuvel
