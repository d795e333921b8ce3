#pragma once
// Factory presets: each product's table of records, and what the frame builds from it once, at construction: the
// four lists beside the kit's preset slots and one saved-state chunk per preset (values, then the frame's block).
// Recalling a slot restores its chunk through UnserializeState like any saved state.
#include "frame/ParamAccess.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel {

struct MacroDef;

struct FactoryParamValue {
    int32_t index;
    double value; // in the parameter's own units
};

struct FactoryPreset {
    std::string name;                      // cleaned when loaded; "Preset <k+1>" when it cleans to nothing
    std::vector<FactoryParamValue> params; // parameters not listed take their defaults
    std::vector<std::string> aliases;      // former names, so that saved projects still find it
    std::vector<int32_t> kept;             // keep their value on recall, besides "Track" and presetKeptParams
};

using FactoryPresetTable = std::vector<FactoryPreset>;

// A table with one preset per row of a plug-in's own preset rows, made by makePreset(row), in row order.
template <class Row, size_t N, class MakePreset>
FactoryPresetTable FactoryPresetsFromRows(const Row (&rows)[N], MakePreset makePreset)
{
    FactoryPresetTable table;
    table.reserve(N);
    for (const Row& row : rows)
        table.push_back(makePreset(row));
    return table;
}

// The lists NuvelPlugin keeps, one element per record, in table order.
struct FactoryPresetLists {
    std::vector<std::string> factoryPresetNames;
    std::vector<std::vector<double>> factoryPresetValues; // every parameter, stepped and clamped
    std::vector<std::vector<std::string>> factoryPresetAliases; // cleaned; one that cleans to nothing stays as ""
    std::vector<std::vector<int32_t>> factoryPresetKept;
};

struct BuiltFactoryPresets {
    FactoryPresetLists lists;
    std::vector<std::string> chunks; // per record: the kit slot's state (values as doubles, then the block)
};

// Appends each of the numMacros macros of table at its percentage (percents[k]: the macro parameter, position x
// 100) and each of its targets at the value the target's curve gives there, so that the preset leaves the macro
// anchor on the curves.
void AppendMacroPositions(FactoryPreset& preset, const MacroDef* table, int numMacros, const double* percents);

// Every parameter's current value, and its default, in index order.
std::vector<double> GetParamValues(const ParamAccess& params);
std::vector<double> GetParamDefaults(const ParamAccess& params);

// The first parameter whose declared name is exactly name; -1 when none ("Track": trackParamIndex).
int32_t FindParamByName(const ParamAccess& params, std::string_view name) noexcept;

// InitFactoryPresets' pure part (construction thread). The caller then fills the kit's slots from the chunks,
// prunes the free ones, sets the parameters to the first preset's values, makes it the current preset and raises
// the end-of-initialisation flag.
BuiltFactoryPresets BuildFactoryPresets(const FactoryPresetTable& table, const ParamAccess& params,
                                        int32_t trackParamIndex, const std::vector<int32_t>& presetKeptParams);

// A saved factory preset by its saved index and name: the saved index when that preset's name or an alias equals
// the name exactly, else the first preset, in table order, whose name or an alias does; -1 when none.
int32_t FindFactoryPreset(const FactoryPresetLists& lists, int32_t savedIndex, std::string_view savedName) noexcept;

} // namespace nuvel
