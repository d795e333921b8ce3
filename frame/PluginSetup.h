#pragma once
// What a plug-in class tells the frame of itself beside its family row, and the kit configuration both make:
//
//   family row (names, code, editor layouts) + PluginSetup (parameter and preset counts, layouts, latency, ring)
//       --> PluginConfig: "<NAME> - NUVEL" as plug-in and product name, maker "NUVEL" 'Nvel', version 1.0.0,
//           the editor at its design width and simple height, limits from its layouts, resizable by the host
//
// A row without an editor (design width 0) gives a configuration without one. Plain data; any thread.
#include <string>

#include "kit/FamilyTable.h"
#include "kit/PluginConfig.h"

namespace nuvel {

struct PluginSetup {
    int numParams = 0;
    int numPresets = 0;                 // the factory table's length
    std::string channelIO = "1-1 1-2 2-2";
    int latencySamples = 0;             // until the first reset computes it
    double ringSeconds = 0.0;           // the default tail: how long the fixed filters ring beyond the latency
    bool hasPresetPacks = true;         // the pack commands and the packs list (all but YORVEL)
};

inline constexpr char kMakerName[] = "NUVEL";
inline constexpr uint32_t kMakerCode = FourCC("Nvel");

inline PluginConfig MakePluginConfig(const FamilyRow& row, const PluginSetup& setup)
{
    PluginConfig config;
    config.numParams = setup.numParams;
    config.numPresets = setup.numPresets;
    config.channelIO = setup.channelIO;
    config.pluginName = row.name;
    config.productName = row.name;
    config.makerName = kMakerName;
    config.version = MakeVersion(1, 0, 0);
    config.pluginCode = row.pluginCode;
    config.makerCode = kMakerCode;
    config.latencySamples = setup.latencySamples;
    const EditorSizeTable& sizes = row.editorSizes;
    config.hasEditor = sizes.designWidth > 0;
    if (config.hasEditor) {
        const EditorLimits limits = EditorLimitsOf(sizes);
        config.editorWidth = sizes.designWidth;
        config.editorHeight = sizes.simpleHeight;
        config.minEditorWidth = limits.minWidth;
        config.minEditorHeight = limits.minHeight;
        config.maxEditorWidth = limits.maxWidth;
        config.maxEditorHeight = limits.maxHeight;
        config.hostResize = true;
    }
    return config;
}

} // namespace nuvel
