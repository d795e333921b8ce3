// Factory presets and the current preset: the kit's preset slots filled from the plug-in's table, the lists the
// state restore and the page read, the modified check and the resolution of a preset that disappeared.
#include "frame/NuvelPlugin.h"

#include <cassert>
#include <mutex>

namespace nuvel {

// Presets are built against the parameters as they stand, so all of them must exist by now. Where
// the assert is compiled out, a second call changes nothing.
void NuvelPlugin::InitFactoryPresets(const FactoryPresetTable& table)
{
    assert(!mFactoryPresetsInstalled && "InitFactoryPresets runs once, at the end of construction");
    if (mFactoryPresetsInstalled)
        return;
    // A negative index means no track parameter was set beforehand; the lookup precedes the build,
    // which takes the index as an argument.
    if (trackParamIndex < 0)
        trackParamIndex = FindParamByName(mAccess, "Track");
    BuiltFactoryPresets built = BuildFactoryPresets(table, mAccess, trackParamIndex, presetKeptParams);
    for (size_t k = 0; k < built.chunks.size(); ++k) {
        IByteChunk chunk;
        const std::string& bytes = built.chunks[k];
        // Without a free slot the kit keeps nothing; the lists below still list the preset.
        if (bytes.size() <= size_t(IByteChunk::kMaxSize) && chunk.PutBytes(bytes.data(), int(bytes.size())) >= 0)
            MakePresetFromChunk(built.lists.factoryPresetNames[k].c_str(), chunk);
    }
    PruneUninitializedPresets();
    factoryPresets = std::move(built.lists);

    if (!factoryPresets.factoryPresetValues.empty()) {
        const std::vector<double>& first = factoryPresets.factoryPresetValues.front();
        // Stops at the shorter of the two: with 10 parameters and 8 values, the last two
        // parameters stay as they were.
        for (int i = 0; i < NParams() && size_t(i) < first.size(); ++i)
            GetParam(i)->Set(first[size_t(i)]);
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        currentPreset.name = factoryPresets.factoryPresetNames.front();
        currentPreset.kind = kPresetFactory;
        currentPreset.index = 0;
        currentPreset.values = first;
    }
    mFactoryPresetsInstalled = true;
}

// Takes no lock itself: the caller holds currentPreset.mutex, as SendPresetStateIfChanged does,
// and locking again here would deadlock it.
bool NuvelPlugin::IsPresetModified() const
{
    const std::vector<int32_t> excluded = PresetExcludedParams(currentPreset.kind, currentPreset.index, factoryPresets,
                                                               userPresetKept, trackParamIndex, presetKeptParams);
    return nuvel::IsPresetModified(currentPreset, mAccess, excluded);
}

bool NuvelPlugin::ParamValuesMatch(const std::vector<double>& current, const std::vector<double>& reference,
                                   const std::vector<int32_t>& excluded) const
{
    return nuvel::ParamValuesMatch(mAccess, current, reference, excluded);
}

std::vector<double> NuvelPlugin::GetParamValues() const { return nuvel::GetParamValues(mAccess); }

std::vector<double> NuvelPlugin::GetParamDefaults() const { return nuvel::GetParamDefaults(mAccess); }

// Asks the plug-in about a factory preset that a restored state named but the table lacks; a
// returned name turns the placeholder into a user preset.
void NuvelPlugin::PollRemovedPreset()
{
    std::string lostName;
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        // The lost name counts only while the placeholder is still current; a preset chosen since
        // the restore makes it obsolete.
        const bool isUnresolved = !removedPresetName.empty() && currentPreset.kind == kPresetNone &&
                                  currentPreset.name == kRemovedPresetName;
        if (isUnresolved)
            lostName = std::move(removedPresetName);
        // Clearing under the lock limits this to one attempt per restore and gives the moved-from
        // string a definite value.
        removedPresetName.clear();
        if (!isUnresolved)
            return;
    }
    // The mutex is free again: the plug-in's answer may take it.
    if (!IsOnUIThread())
        return;
    const nlohmann::json request = {{"name", lostName}};
    nlohmann::json reply = nlohmann::json::object();
    std::string error;
    if (!HandleExtraCommand("resolve-removed", request, reply, error) || !reply.is_object())
        return;
    const auto name = reply.find("name");
    if (name == reply.end() || !name->is_string())
        return;
    // The mutex was free during the command, so another preset may have become current; the answer
    // is then dropped.
    std::lock_guard<std::mutex> lock(currentPreset.mutex);
    if (currentPreset.kind == kPresetNone && currentPreset.name == kRemovedPresetName) {
        currentPreset.kind = kPresetUser;
        currentPreset.name = name->get<std::string>();
        presetStatePending.store(true, std::memory_order_release);
    }
}

void NuvelPlugin::SendPresetStateIfChanged()
{
    bool isModified = false;
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        isModified = IsPresetModified();
    }
    // The exchange stands first so that it runs on every call: a pending request is consumed even
    // when the modified flag changed too, and one message covers both.
    if (presetStatePending.exchange(false, std::memory_order_acq_rel) || isModified != lastSentModified)
        SendPresetState(nullptr);
}

} // namespace nuvel
