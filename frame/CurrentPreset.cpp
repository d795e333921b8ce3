/*
 * Tells whether the live parameters still equal a preset's stored values, and hands the answer to
 * the state writer. The exclusion list is built first, the modified test compares against it, and
 * the result decides what the saved record holds; the search for a factory preset by values shares
 * the same comparison. No function here takes a lock.
 */
#include "frame/CurrentPreset.h"

#include <algorithm>
#include <cmath>

namespace nuvel {

std::string_view PresetKindText(int32_t kind) noexcept
{
    switch (kind) {
    case kPresetFactory:
        return "factory";
    case kPresetUser:
        return "user";
    default:
        return "none";
    }
}

bool ParamValuesMatch(const ParamAccess& params, const std::vector<double>& current,
                      const std::vector<double>& reference, const std::vector<int32_t>& excluded)
{
    // The shortest of the three lengths bounds the loop, so parameters beyond a short reference go
    // unchecked, and an empty reference matches.
    const size_t count = std::min({current.size(), reference.size(), static_cast<size_t>(std::max(params.NumParams(), 0))});
    for (size_t i = 0; i < count; ++i) {
        if (std::find(excluded.begin(), excluded.end(), static_cast<int32_t>(i)) != excluded.end())
            continue;
        const int idx = static_cast<int>(i);
        const double range = std::abs(params.GetMax(idx) - params.GetMin(idx));
        // A range of 0 to 100 gives a tolerance of 0.0001; a range of zero falls back to 1e-9,
        // which gives 1e-15.
        const double tolerance = std::max(range, 1e-9) * 1e-6;
        // The negated form matters: a plain less-than test would let a NaN difference pass as a
        // match.
        if (!(tolerance >= std::abs(current[i] - reference[i])))
            return false;
    }
    return true;
}

std::vector<int32_t> PresetExcludedParams(int32_t kind, int32_t index, const FactoryPresetLists& factory,
                                          const std::vector<int32_t>& userPresetKept, int32_t trackParamIndex,
                                          const std::vector<int32_t>& presetKeptParams)
{
    std::vector<int32_t> excluded;
    if (kind == kPresetFactory && index >= 0 && static_cast<size_t>(index) < factory.factoryPresetKept.size())
        excluded = factory.factoryPresetKept[static_cast<size_t>(index)];
    if (kind == kPresetUser)
        excluded.insert(excluded.end(), userPresetKept.begin(), userPresetKept.end());
    if (trackParamIndex >= 0)
        excluded.push_back(trackParamIndex);
    // Duplicates can arise here, since a factory kept list may already hold these indices; they
    // are harmless because the list is only searched.
    excluded.insert(excluded.end(), presetKeptParams.begin(), presetKeptParams.end());
    return excluded;
}

bool IsPresetModified(const CurrentPreset& preset, const ParamAccess& params, const std::vector<int32_t>& excluded)
{
    if (preset.kind == kPresetNone)
        return false;
    return !ParamValuesMatch(params, GetParamValues(params), preset.values, excluded);
}

int32_t MatchFactoryPresetByValues(const FactoryPresetLists& lists, const ParamAccess& params,
                                   const std::vector<double>& current, const std::vector<int32_t>& excluded)
{
    for (size_t k = 0; k < lists.factoryPresetValues.size(); ++k)
        if (ParamValuesMatch(params, current, lists.factoryPresetValues[k], excluded))
            return static_cast<int32_t>(k);
    return -1;
}

void SnapshotCurrentPreset(const CurrentPreset& preset, bool isModified, StateChunkRecord& out)
{
    out.name = preset.name;
    out.kind = preset.kind;
    out.index = preset.index;
    out.modified = isModified;
    out.hasValues = isModified;
    // Clearing keeps a reused record from carrying an earlier preset's values.
    if (isModified)
        out.values = preset.values;
    else
        out.values.clear();
}

} // namespace nuvel
