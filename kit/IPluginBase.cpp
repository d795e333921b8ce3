/*
 * Keeps the plug-in's identity, moves parameter values to and from byte chunks, and manages a list
 * of preset slots. Bulk changes work in two steps: all values are set first, then OnParamReset
 * announces them, so a hook sees the complete new set. Recalling a preset goes through the virtual
 * UnserializeState, then updates the current index, then calls OnRestoreState to refresh the page.
 * The slot list is sized in the constructor and can only shrink.
 */
#include "kit/IPluginBase.h"

#include <algorithm>
#include <cstring>

#include "kit/TextFormat.h"

namespace nuvel {

IPluginBase::IPluginBase(const PluginConfig& config)
    : WebViewEditorDelegate(config)
    , mPluginName(config.pluginName)
    , mProductName(config.productName)
    , mMakerName(config.makerName)
    , mVersion(config.version)
    , mPluginCode(config.pluginCode)
    , mMakerCode(config.makerCode)
    , mHasMidiIn(config.hasMidiIn)
    , mHasMidiOut(config.hasMidiOut)
{
    mPresets.resize(size_t(std::max(0, config.numPresets)));
}

IPluginBase::~IPluginBase() = default;

std::string IPluginBase::GetPluginVersionStr() const
{
    // Major is the upper 16 bits, minor and patch one byte each: 0x00012A05 gives "v1.42.5".
    std::string text = "v";
    text::AppendInt(text, (mVersion >> 16) & 0xFFFF);
    text += '.';
    text::AppendInt(text, (mVersion >> 8) & 0xFF);
    text += '.';
    text::AppendInt(text, mVersion & 0xFF);
    return text;
}

void IPluginBase::OnParamReset(EParamSource source)
{
    for (int i = 0; i < NParams(); ++i) {
        OnParamChange(i, source);
        OnParamChangeUI(i, source);
    }
}

void IPluginBase::OnRestoreState()
{
    for (int i = 0; i < NParams(); ++i)
        if (const IParam* param = GetParam(i))
            SendParameterValueFromDelegate(i, param->GetNormalized(), true);
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const
{
    // Computed in 64 bits so that the sum cannot overflow before it is compared with the limit.
    const int64_t needed = int64_t(chunk.Size()) + 8 * int64_t(NParams());
    if (needed > IByteChunk::kMaxSize)
        return false;
    chunk.Reserve(int(needed));
    for (int i = 0; i < NParams(); ++i) {
        const IParam* param = GetParam(i);
        // A missing parameter still writes 8 bytes, so each later value stays at 8 times its index
        // from the block's start.
        const double value = param ? param->Value() : 0.0;
        if (chunk.Put(&value) < 0)
            return false;
    }
    return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos)
{
    // The whole block is checked before any value is set: 3 parameters from position 4 need a
    // chunk of at least 28 bytes.
    const int64_t end = int64_t(startPos) + 8 * int64_t(NParams());
    if (startPos < 0 || end > int64_t(chunk.Size()))
        return -1;
    int pos = startPos;
    for (int i = 0; i < NParams(); ++i) {
        double value = 0.0;
        // Read even when the parameter is missing, to keep the position in step with the index.
        pos = chunk.Get(&value, pos);
        if (IParam* param = GetParam(i))
            param->Set(value);
    }
    OnParamReset(kPresetRecall);
    return pos;
}

void IPluginBase::DefaultParamValues(EParamSource source)
{
    for (int i = 0; i < NParams(); ++i)
        if (IParam* param = GetParam(i))
            param->SetToDefault();
    OnParamReset(source);
}

bool IPluginBase::MakePresetFromChunk(const char* name, const IByteChunk& chunk)
{
    for (PresetSlot& slot : mPresets) {
        if (!slot.initialized) {
            slot.name = name ? name : "";
            slot.chunk.Clear();
            if (slot.chunk.PutChunk(chunk) < 0)
                return false;
            // Set only after the copy succeeded; a failed copy leaves the slot free, and the next
            // call overwrites its name and chunk.
            slot.initialized = true;
            return true;
        }
    }
    return false;
}

void IPluginBase::PruneUninitializedPresets()
{
    // The remaining slots keep their order but move down, so indices and pointers obtained earlier
    // may no longer refer to the same preset.
    mPresets.erase(std::remove_if(mPresets.begin(), mPresets.end(),
                                  [](const PresetSlot& slot) { return !slot.initialized; }),
                   mPresets.end());
    const int current = GetCurrentPresetIdx();
    // Index 5 with 3 slots left becomes 2. With none left it becomes 0, which SetCurrentPresetIdx
    // would ignore, hence the direct store.
    if (current >= NPresets())
        mCurrentPresetIdx.store(std::max(0, NPresets() - 1), std::memory_order_relaxed);
}

bool IPluginBase::RestorePreset(int idx)
{
    if (idx < 0 || idx >= NPresets())
        return false;
    const PresetSlot& slot = mPresets[size_t(idx)];
    if (!slot.initialized)
        return false;
    // On failure the current index stays as it was. In the default path OnParamReset runs inside
    // this call, so its hooks still see the previous index, while OnRestoreState sees the new one.
    if (UnserializeState(slot.chunk, 0) < 0)
        return false;
    SetCurrentPresetIdx(idx);
    OnRestoreState();
    return true;
}

bool IPluginBase::RestorePreset(const char* name)
{
    if (name == nullptr)
        return false;
    // The comparison is exact, including letter case. If the first match fails to restore, later
    // slots of the same name are not tried.
    for (int i = 0; i < NPresets(); ++i)
        if (mPresets[size_t(i)].initialized && mPresets[size_t(i)].name == name)
            return RestorePreset(i);
    return false;
}

const char* IPluginBase::GetPresetName(int idx) const
{
    if (idx < 0 || idx >= NPresets())
        return "";
    return mPresets[size_t(idx)].name.c_str();
}

const IByteChunk* IPluginBase::GetPresetChunk(int idx) const
{
    if (idx < 0 || idx >= NPresets() || !mPresets[size_t(idx)].initialized)
        return nullptr;
    // Points into the slot itself, so it must not be kept across PruneUninitializedPresets.
    return &mPresets[size_t(idx)].chunk;
}

void IPluginBase::SetCurrentPresetIdx(int idx)
{
    if (idx >= 0 && idx < NPresets())
        mCurrentPresetIdx.store(idx, std::memory_order_relaxed);
}

} // namespace nuvel
