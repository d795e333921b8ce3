#pragma once
// The user preset file: one small JSON document per preset, every parameter's value by index with its name beside
// it for people reading the file. Preset packs carry the same documents.
//
//   {
//     "format": "NUVEL preset",
//     "formatVersion": 1,
//     "plugin": "NuvelVasko",
//     "pluginVersion": "v1.0.0",
//     "name": "Warm Vocal",
//     "params": [
//       {
//         "index": 0,
//         "name": "Gain",
//         "value": -3.5
//       },
//       ...
//     ]
//   }
//
// Files from elsewhere may add "keep" (parameter names that keep their value on load) and "aliases" (former names
// of the preset). UTF-8 without a byte order mark, line feeds only, one final line feed. Any thread; allocates.
#include <string>
#include <string_view>
#include <vector>

namespace nuvel {

struct PresetData {
    std::string name;                 // cleaned; empty when the file has none
    std::vector<double> values;       // the defaults, overwritten by "params"
    std::vector<std::string> keep;    // exactly as written
    std::vector<std::string> aliases; // cleaned, empty ones left out
};

// The exact text of a saved preset. A name element is left out for indices beyond paramNames. Bad UTF-8 in any
// text becomes U+FFFD; the writer does not fail.
std::string WritePresetJson(std::string_view pluginName, std::string_view pluginVersion, std::string_view name,
                            const std::vector<double>& values, const std::vector<std::string>& paramNames);

// Reads a preset document for the plug-in pluginName with one default per parameter. False with error "not JSON",
// "not a NUVEL preset" or "preset of another plugin"; data is then untouched. Bad entries of "params", "keep" and
// "aliases" are skipped, never failing the read.
bool ParsePresetJson(std::string_view text, std::string_view pluginName, const std::vector<double>& defaults,
                     PresetData& data, std::string& error);

} // namespace nuvel
