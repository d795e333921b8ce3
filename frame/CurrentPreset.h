#pragma once
// The preset in force (a factory preset by index, a user or pack preset by name, or none) and the test whether
// the parameters have moved away from it.
#include "frame/FactoryPreset.h"
#include "frame/ParamAccess.h"
#include "frame/StateChunk.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel {

enum PresetKind : int32_t { kPresetNone = 0, kPresetFactory = 1, kPresetUser = 2 };

// As the page message writes a kind: "none", "factory", "user".
std::string_view PresetKindText(int32_t kind) noexcept;

inline constexpr std::string_view kRemovedPresetName = "(removed preset)";

struct CurrentPreset {
    // Plain, not recursive: nothing that takes it may be called while holding it. Also guards NuvelPlugin's
    // userPresetKept and removedPresetName.
    std::mutex mutex;
    std::string name;           // display name; kRemovedPresetName while a lost preset is unresolved
    int32_t kind = kPresetNone;
    int32_t index = -1;         // the factory preset's index for kind factory, else -1
    std::vector<double> values; // the reference of the modified test, own units, index order
};

// Each compared parameter i (below the shorter vector, not excluded) matches when
// max(|max - min|, 1e-9) x 1e-6 >= |current[i] - reference[i]|; a NaN difference fails.
bool ParamValuesMatch(const ParamAccess& params, const std::vector<double>& current,
                      const std::vector<double>& reference, const std::vector<int32_t>& excluded);

// The parameters the modified test ignores: a factory preset's kept list, or for a user preset its kept list;
// then "Track" and presetKeptParams.
std::vector<int32_t> PresetExcludedParams(int32_t kind, int32_t index, const FactoryPresetLists& factory,
                                          const std::vector<int32_t>& userPresetKept, int32_t trackParamIndex,
                                          const std::vector<int32_t>& presetKeptParams);

// IsPresetModified; the caller holds preset.mutex. Kind none is never modified.
bool IsPresetModified(const CurrentPreset& preset, const ParamAccess& params, const std::vector<int32_t>& excluded);

// A state restored without a preset block: the first factory preset whose stored values all match the current
// ones (ignoring excluded: the plug-in's keep list and "Track"); -1 when none.
int32_t MatchFactoryPresetByValues(const FactoryPresetLists& lists, const ParamAccess& params,
                                   const std::vector<double>& current, const std::vector<int32_t>& excluded);

// The state writer's preset fields; the caller holds preset.mutex and passes IsPresetModified's answer.
void SnapshotCurrentPreset(const CurrentPreset& preset, bool isModified, StateChunkRecord& out);

} // namespace nuvel
