// The saved state: the kit's parameter block, then the frame's block (frame/StateChunk.h), then in the VST 3
// build the wrapper's bypass word. Restoring gives the block the last word: parameters are matched by name and
// alias rather than by position, the parameters a preset keeps are left alone, and the current preset comes back.
// The same operations serve host state, the kit's factory preset slots and user preset loads.
#include "frame/NuvelPlugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace nuvel {
namespace {

std::vector<bool> KeptMask(const std::vector<int32_t>& kept, int numParams)
{
    std::vector<bool> mask(size_t(std::max(numParams, 0)), false);
    for (int32_t idx : kept)
        if (idx >= 0 && idx < numParams)
            mask[size_t(idx)] = true;
    return mask;
}

} // namespace

bool NuvelPlugin::SerializeState(IByteChunk& chunk)
{
    if (!SerializeParams(chunk))
        return false;
    StateChunkRecord record;
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        SnapshotCurrentPreset(currentPreset, IsPresetModified(), record);
    }
    record.extra = SerializeExtraState();
    record.named.reserve(size_t(NParams()));
    for (int i = 0; i < NParams(); ++i) {
        const IParam* param = GetParam(i);
        record.named.push_back({param->GetName(), param->Value()});
    }
    const std::string block = WriteStateChunk(record);
    if (block.size() > size_t(INT_MAX))
        return false;
    return chunk.PutBytes(block.data(), int(block.size())) >= 0;
}

int NuvelPlugin::UnserializeState(const IByteChunk& chunk, int startPos)
{
    const uint64_t size = uint64_t(std::max(chunk.Size(), 0));
    if (startPos < 0 || uint64_t(startPos) > size)
        return -1;
    StateChunkRecord record;
    uint64_t blockSize = 0;
    StateChunkLocation where;
    // The block where this version writes it, after every value and ending the data (or the VST 3 bypass word),
    // is taken first: parameter values can spell a valid block header further up (a denormal Gain or Mix does),
    // and the search from the start would take the first one.
    const uint64_t ownBlockAt = uint64_t(startPos) + 8 * uint64_t(NParams());
    if (ownBlockAt <= size) {
        StateChunkRecord own;
        const uint64_t found = ReadStateChunk(chunk.GetData() + ownBlockAt, size - ownBlockAt, own).size;
        if (found > 0 && (size - ownBlockAt == found || size - ownBlockAt == found + 4)) {
            where = {uint64_t(NParams()), true, ownBlockAt + found};
            blockSize = found;
            record = std::move(own);
        }
    }
    if (blockSize == 0) {
        where = nuvel::FindStateChunk(chunk.GetData(), size, uint64_t(startPos), NParams());
        if (where.isFound) {
            const uint64_t blockAt = uint64_t(startPos) + 8 * where.numValues;
            blockSize = ReadStateChunk(chunk.GetData() + blockAt, size - blockAt, record).size;
        }
    }
    const bool hasBlock = blockSize > 0;
    // Neither the frame's block nor a value for every parameter: not a state of this plug-in (a cut-off one, most
    // likely). Refused before anything is written, so a failed restore changes nothing.
    if (!hasBlock && where.numValues < uint64_t(NParams()))
        return -1;

    // One window over the whole restore: the audio thread never runs on the positional values alone, which
    // belong to other parameters when a later version reordered them.
    WriteWindow window(mParamSeqLock);
    static const std::vector<int32_t> kNoneKept;
    const int pos = RestoreParamsKeeping(chunk, startPos, where.numValues, hasBlock ? record.kept : kNoneKept);
    if (pos < 0 || !hasBlock) {
        RestoreCurrentPreset(nullptr);
        return pos;
    }
    if (!record.named.empty()) {
        ApplyNamedValues(record.named, record.kept);
        OnStateRestored();
    }
    RestoreCurrentPreset(&record);
    // Empty text too: a state saved with nothing extra must not keep what an earlier session left.
    UnserializeExtraState(record.extra);
    return int(int64_t(pos) + int64_t(blockSize));
}

int NuvelPlugin::RestoreParamsKeeping(const IByteChunk& chunk, int startPos, uint64_t numValues,
                                      const std::vector<int32_t>& kept)
{
    WriteWindow window(mParamSeqLock);
    const int numParams = NParams();
    const int64_t size = chunk.Size();
    // A state saved with more parameters: the values beyond this version's parameters are skipped.
    const int64_t end = int64_t(startPos) + 8 * int64_t(numValues);
    if (startPos < 0 || end > size)
        return -1;

    if (numValues >= uint64_t(numParams) && kept.empty()) {
        if (UnserializeParams(chunk, startPos) < 0)
            return -1;
        return int(end);
    }
    const std::vector<bool> isKept = KeptMask(kept, numParams);
    int64_t pos = startPos;
    for (int i = 0; i < numParams; ++i) {
        IParam* param = GetParam(i);
        if (uint64_t(i) < numValues) {
            double value = 0.0;
            chunk.Get(&value, int(pos));
            pos += 8;
            if (!isKept[size_t(i)])
                param->Set(value);
        } else if (!isKept[size_t(i)]) {
            param->SetToDefault();
        }
    }
    OnParamReset(kPresetRecall);
    return int(end);
}

bool NuvelPlugin::ApplyNamedValues(const std::vector<StateChunkRecord::NamedValue>& named,
                                   const std::vector<int32_t>& kept)
{
    WriteWindow window(mParamSeqLock);
    const std::vector<ParamAlias> aliases = GetParamAliases();
    const int numParams = NParams();
    const std::vector<bool> isKept = KeptMask(kept, numParams);

    // Entries by name, in saved order; two parameters of one name take two entries of that name, in order.
    std::unordered_map<std::string_view, std::vector<size_t>> byName;
    byName.reserve(named.size());
    for (size_t k = 0; k < named.size(); ++k)
        byName[named[k].name].push_back(k);
    std::vector<bool> isTaken(named.size(), false);
    const auto firstFree = [&](std::string_view name) -> int64_t {
        const auto it = byName.find(name);
        if (it == byName.end())
            return -1;
        for (size_t k : it->second)
            if (!isTaken[k])
                return int64_t(k);
        return -1;
    };

    bool isChanged = false;
    for (int i = 0; i < numParams; ++i) {
        if (isKept[size_t(i)])
            continue;
        IParam* param = GetParam(i);
        const std::string_view name = param->GetName();
        int64_t entry = firstFree(name);
        if (entry < 0) {
            // The first free entry, in saved order, stored under any former name of this parameter.
            for (const ParamAlias& alias : aliases) {
                if (alias.currentName != name)
                    continue;
                const int64_t candidate = firstFree(alias.formerName);
                if (candidate >= 0 && (entry < 0 || candidate < entry))
                    entry = candidate;
            }
        }
        if (entry < 0)
            continue;
        isTaken[size_t(entry)] = true;
        const double saved = named[size_t(entry)].value;
        const double before = param->Value();
        if (saved != before || std::isnan(saved) || std::isnan(before)) {
            param->Set(saved);
            isChanged = isChanged || param->Value() != before;
        }
    }
    if (isChanged)
        OnParamReset(kPresetRecall);
    return isChanged;
}

void NuvelPlugin::RestoreCurrentPreset(const StateChunkRecord* record)
{
    const std::vector<double> values = nuvel::GetParamValues(mAccess);
    int32_t index = -1;
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        currentPreset.values = values;
        currentPreset.index = -1;
        userPresetKept.clear();
        removedPresetName.clear();
        if (record != nullptr) {
            currentPreset.name = record->name;
            currentPreset.kind = record->kind;
            if (record->kind == kPresetFactory) {
                const int32_t found = FindFactoryPreset(factoryPresets, record->index, record->name);
                if (found >= 0) {
                    currentPreset.index = found;
                    currentPreset.name = factoryPresets.factoryPresetNames[size_t(found)];
                } else {
                    currentPreset.kind = kPresetNone;
                    currentPreset.name = kRemovedPresetName;
                    removedPresetName = record->name;
                }
            }
            if (record->hasValues) {
                const size_t count = std::min(record->values.size(), currentPreset.values.size());
                std::copy_n(record->values.begin(), count, currentPreset.values.begin());
            }
        } else {
            currentPreset.kind = kPresetNone;
            currentPreset.name.clear();
            std::vector<int32_t> excluded = presetKeptParams;
            if (trackParamIndex >= 0)
                excluded.push_back(trackParamIndex);
            const int32_t found = MatchFactoryPresetByValues(factoryPresets, mAccess, values, excluded);
            if (found >= 0) {
                currentPreset.kind = kPresetFactory;
                currentPreset.index = found;
                currentPreset.name = factoryPresets.factoryPresetNames[size_t(found)];
            }
        }
        index = currentPreset.index;
    }
    if (index >= 0 && index < NPresets())
        SetCurrentPresetIdx(index);
    presetStatePending.store(true, std::memory_order_release);
}

} // namespace nuvel
