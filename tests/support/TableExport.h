#pragma once
// A plug-in's parameter, preset and macro tables as JSON, read from a constructed instance of its VST 3 build, so
// that the page's own tables can be compared with them (tests/web/tables.test.js). nuvel_add_plugin builds one
// exporter per plug-in and runs it after every native build into tables/<name>.json.
//
//   {"plugin": "NuvelVasko", "name": "VASKO - NUVEL",
//    "params":  [{"name", "type": "bool" | "int" | "enum" | "double", "min", "max", "default", "step", "unit",
//                 "texts": [...]}]                                   (index order)
//    "presets": [{"name", "values": [...], "normalized": [...]}]     (factory order, every parameter)
//    "macros":  [{"param", "targets": [{"param", "points": [[x, y]...], "whole", "stairs"}]}]}
#include <fstream>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "frame/NuvelPlugin.h"

namespace nuvel::test {

inline nlohmann::json ParamTable(const NuvelPlugin& plugin)
{
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < plugin.NParams(); ++i) {
        const IParam& p = *plugin.GetParam(i);
        nlohmann::json texts = nlohmann::json::array();
        for (int t = 0; t < p.NDisplayTexts(); ++t)
            texts.push_back(p.GetDisplayTextAtIdx(t));
        const char* type = p.Type() == IParam::kTypeBool  ? "bool"
                           : p.Type() == IParam::kTypeInt ? "int"
                           : p.Type() == IParam::kTypeEnum ? "enum"
                                                           : "double";
        params.push_back({{"name", p.GetName()}, {"type", type},          {"min", p.GetMin()},
                          {"max", p.GetMax()},   {"default", p.GetDefault()}, {"step", p.GetStep()},
                          {"unit", p.GetLabel()}, {"texts", texts}});
    }
    return params;
}

// Loads every factory preset in turn (UI thread); the instance is left on the last one.
inline nlohmann::json PresetTable(NuvelPlugin& plugin)
{
    nlohmann::json presets = nlohmann::json::array();
    for (int k = 0; k < plugin.NPresets(); ++k) {
        if (!plugin.RestorePreset(k))
            continue;
        nlohmann::json values = nlohmann::json::array(), normalized = nlohmann::json::array();
        for (int i = 0; i < plugin.NParams(); ++i) {
            values.push_back(plugin.GetParam(i)->Value());
            normalized.push_back(plugin.GetParam(i)->GetNormalized());
        }
        presets.push_back({{"name", plugin.GetPresetName(k)}, {"values", values}, {"normalized", normalized}});
    }
    return presets;
}

inline nlohmann::json MacroTable(const NuvelPlugin& plugin)
{
    nlohmann::json macros = nlohmann::json::array();
    const MacroEngine* engine = plugin.MacroEngineInUse();
    for (int m = 0; engine != nullptr && m < engine->NumMacros(); ++m) {
        const MacroDef& macro = engine->Table()[m];
        nlohmann::json targets = nlohmann::json::array();
        for (int t = 0; t < macro.numTargets; ++t) {
            const MacroTarget& target = macro.targets[t];
            nlohmann::json points = nlohmann::json::array();
            for (int k = 0; k < target.numPoints; ++k)
                points.push_back({target.points[k].x, target.points[k].y});
            targets.push_back({{"param", target.paramIdx}, {"points", points}, {"whole", target.isWhole},
                               {"stairs", target.isStairs}});
        }
        macros.push_back({{"param", macro.paramIdx}, {"targets", targets}});
    }
    return macros;
}

// main of an exporter: writes the tables of a new Plugin to the file named by the one argument.
template <class Plugin>
int ExportTables(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.json\n";
        return 2;
    }
    auto plugin = std::make_unique<Plugin>();
    nlohmann::json tables = {{"plugin", Plugin::kFamilyRow.className},
                             {"name", Plugin::kFamilyRow.name},
                             {"params", ParamTable(*plugin)},
                             {"macros", MacroTable(*plugin)}};
    tables["presets"] = PresetTable(*plugin);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << tables.dump(1) << '\n';
    if (!out) {
        std::cerr << argv[0] << ": cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}

} // namespace nuvel::test
