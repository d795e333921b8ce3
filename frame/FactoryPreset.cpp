/*
 * Turns a preset table into parallel lists and saved-state chunks, and later finds a preset again
 * from a saved index and name. Each record starts from the parameter defaults, takes its listed
 * values through Constrain, and is serialised together with its kept list. Element k of every list
 * and of the chunks belongs to table record k, which the lookup relies on when it returns an
 * index. The macro helper works on a record before the build, adding pairs that the build then
 * constrains like the others.
 */
#include "frame/FactoryPreset.h"

#include "frame/NuvelMacros.h"
#include "frame/PresetName.h"
#include "frame/StateChunk.h"

#include <algorithm>
#include <cstring>

namespace nuvel {
namespace {

// Emits the bit pattern lowest byte first through shifts, so the result doesn't depend on the
// machine's byte order: 1.0 gives six zero bytes, then F0 and 3F.
void AppendDouble(std::string& out, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int k = 0; k < 8; ++k)
        out += static_cast<char>((bits >> (8 * k)) & 0xFF);
}

// An index of -1, as when there is no track parameter, is dropped by the range test, so callers
// needn't check first.
void AddOnce(std::vector<int32_t>& list, int32_t index, int numParams)
{
    if (index >= 0 && index < numParams && std::find(list.begin(), list.end(), index) == list.end())
        list.push_back(index);
}

// k must be below the size of both the name and the alias list; nothing is checked here.
bool NamesPreset(const FactoryPresetLists& lists, size_t k, std::string_view name)
{
    if (lists.factoryPresetNames[k] == name)
        return true;
    const auto& aliases = lists.factoryPresetAliases[k];
    return std::find(aliases.begin(), aliases.end(), name) != aliases.end();
}

} // namespace

std::vector<double> GetParamValues(const ParamAccess& params)
{
    std::vector<double> values(static_cast<size_t>(std::max(params.NumParams(), 0)));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = params.GetValue(static_cast<int>(i));
    return values;
}

std::vector<double> GetParamDefaults(const ParamAccess& params)
{
    std::vector<double> values(static_cast<size_t>(std::max(params.NumParams(), 0)));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = params.GetDefault(static_cast<int>(i));
    return values;
}

int32_t FindParamByName(const ParamAccess& params, std::string_view name) noexcept
{
    for (int i = 0; i < params.NumParams(); ++i)
        if (params.GetName(i) == name)
            return i;
    return -1;
}

BuiltFactoryPresets BuildFactoryPresets(const FactoryPresetTable& table, const ParamAccess& params,
                                        int32_t trackParamIndex, const std::vector<int32_t>& presetKeptParams)
{
    const int numParams = params.NumParams();
    BuiltFactoryPresets built;
    for (size_t k = 0; k < table.size(); ++k) {
        const FactoryPreset& preset = table[k];
        std::string name = SanitizeName(preset.name);
        if (name.empty())
            name = "Preset " + std::to_string(k + 1);

        std::vector<double> values = GetParamDefaults(params);
        for (const FactoryParamValue& pair : preset.params) // a later pair for the same index wins
            if (pair.index >= 0 && pair.index < numParams)
                values[static_cast<size_t>(pair.index)] = params.Constrain(pair.index, pair.value);

        std::vector<int32_t> kept;
        for (int32_t index : preset.kept)
            AddOnce(kept, index, numParams);
        AddOnce(kept, trackParamIndex, numParams);
        for (int32_t index : presetKeptParams)
            AddOnce(kept, index, numParams);

        StateChunkRecord record;
        record.name = name;
        // Must stay equal to kPresetFactory, the kind PresetExcludedParams tests before it uses a
        // factory kept list.
        record.kind = 1;
        record.index = static_cast<int32_t>(k);
        record.kept = kept;
        std::string chunk;
        chunk.reserve(8 * values.size() + 64);
        for (double v : values)
            AppendDouble(chunk, v);
        // The values must come first and the block after them, the order the saved state has.
        chunk += WriteStateChunk(record);

        std::vector<std::string> aliases;
        aliases.reserve(preset.aliases.size());
        for (const std::string& alias : preset.aliases)
            aliases.push_back(SanitizeName(alias));

        // The moves come last because the record and the chunk are built from these locals.
        built.chunks.push_back(std::move(chunk));
        built.lists.factoryPresetNames.push_back(std::move(name));
        built.lists.factoryPresetValues.push_back(std::move(values));
        built.lists.factoryPresetAliases.push_back(std::move(aliases));
        built.lists.factoryPresetKept.push_back(std::move(kept));
    }
    return built;
}

int32_t FindFactoryPreset(const FactoryPresetLists& lists, int32_t savedIndex, std::string_view savedName) noexcept
{
    const size_t count = std::min(lists.factoryPresetNames.size(), lists.factoryPresetAliases.size());
    // The saved index is tried first so that, of two presets sharing a name, the saved one is
    // found. If a preset saved at 3 now sits at 5, the name test fails at 3 and the loop returns
    // 5.
    if (savedIndex >= 0 && static_cast<size_t>(savedIndex) < count && NamesPreset(lists, savedIndex, savedName))
        return savedIndex;
    for (size_t k = 0; k < count; ++k)
        if (NamesPreset(lists, k, savedName))
            return static_cast<int32_t>(k);
    return -1;
}

// percents must hold at least numMacros entries. At 50 percent the macro parameter gets 50, while
// each target's curve is evaluated at 0.5. Pairs are appended, and the build lets later pairs win,
// so these override earlier ones for the same parameter, and a target shared by two macros follows
// the later macro.
void AppendMacroPositions(FactoryPreset& preset, const MacroDef* table, int numMacros, const double* percents)
{
    for (int k = 0; k < numMacros; ++k) {
        const MacroDef& macro = table[k];
        preset.params.push_back({macro.paramIdx, percents[k]});
        for (int t = 0; t < macro.numTargets; ++t)
            preset.params.push_back(
                {macro.targets[t].paramIdx, MacroCurveValue(macro.targets[t], percents[k] / 100.0)});
    }
}

} // namespace nuvel
