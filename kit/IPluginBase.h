#pragma once
// The plug-in's identity, its parameter hooks and serialisation, and the kit's preset slots.
//
// Parameter serialisation: every parameter's value in its own units as a little-endian 64-bit float, in
// index order (8 x NParams bytes). Reading refuses data too short for all of them (nothing changes, -1);
// otherwise each value is constrained and set, and OnParamReset(kPresetRecall) runs once at the end.
//
// Preset slots: the configuration declares numPresets empty slots. MakePresetFromChunk fills the first
// empty one with a name and a state chunk, PruneUninitializedPresets drops those left empty, and
// RestorePreset(idx) runs UnserializeState on slot idx's chunk from position 0; when that succeeds the slot
// becomes the current preset and OnRestoreState runs.
#include <atomic>
#include <string>
#include <vector>

#include "kit/IByteChunk.h"
#include "kit/PluginConfig.h"
#include "kit/WebViewEditorDelegate.h"

namespace nuvel {

class IPluginBase : public WebViewEditorDelegate {
public:
    explicit IPluginBase(const PluginConfig& config);
    ~IPluginBase() override;

    // ---- Identity ----
    const char* GetPluginName() const { return mPluginName.c_str(); }
    const char* GetProductName() const { return mProductName.c_str(); }
    const char* GetMakerName() const { return mMakerName.c_str(); }
    uint32_t GetPluginVersion() const { return mVersion; }
    // "v" then major.minor.patch ("v1.2.3").
    std::string GetPluginVersionStr() const;
    uint32_t GetPluginCode() const { return mPluginCode; }
    uint32_t GetMakerCode() const { return mMakerCode; }
    bool DoesMidiIn() const { return mHasMidiIn; }
    bool DoesMidiOut() const { return mHasMidiOut; }

    // ---- Hooks ----
    // A parameter changed. sampleOffset is the position in the coming block for host automation, else -1
    // (an override repeats the default so two-argument calls keep working). Runs on whichever thread
    // delivered the change (the audio thread for host automation): no allocation or lock in an override
    // that host changes can reach.
    virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1) {}
    // Many parameters changed at once. The default calls OnParamChange and OnParamChangeUI for every
    // parameter, in index order, with the source.
    virtual void OnParamReset(EParamSource source);
    // Every 20 ms on the UI thread (the kit's idle timer, or the host's timer through the API layer).
    virtual void OnIdle() {}
    // After a host state restore or a preset recall. The default sends every parameter's value to the page
    // (UI thread only, like every sender).
    virtual void OnRestoreState();
    // The plug-in's state: the default is the parameter block. Called where the host asks (UI or worker
    // thread); allocates. SerializeState appends and returns true on success; UnserializeState reads from
    // startPos and returns the position after what it used, or a negative number on failure.
    virtual bool SerializeState(IByteChunk& chunk) { return SerializeParams(chunk); }
    virtual int UnserializeState(const IByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }

    // ---- Parameter block ----
    // Appends every value (8 bytes each). False when the chunk cannot grow.
    bool SerializeParams(IByteChunk& chunk) const;
    // Reads NParams values at startPos (see top); returns the position after them or -1.
    int UnserializeParams(const IByteChunk& chunk, int startPos);
    // Sets every parameter to its default, then OnParamReset(source).
    void DefaultParamValues(EParamSource source = kReset);

    // ---- Preset slots (UI thread unless noted) ----
    int NPresets() const { return int(mPresets.size()); }
    // Fills the first empty slot; false (nothing kept) when none is left. Allocates.
    bool MakePresetFromChunk(const char* name, const IByteChunk& chunk);
    // Removes the slots no preset was made in; the current index is clamped to the remaining slots.
    void PruneUninitializedPresets();
    // Restores slot idx (see top). False for an index out of range, an empty slot or a failed restore.
    // Runs where the caller runs; the page update is OnRestoreState's.
    bool RestorePreset(int idx);
    // Restores the first slot of this name.
    bool RestorePreset(const char* name);
    // Empty for an index out of range.
    const char* GetPresetName(int idx) const;
    // The slot's chunk, or null.
    const IByteChunk* GetPresetChunk(int idx) const;
    int GetCurrentPresetIdx() const { return mCurrentPresetIdx.load(std::memory_order_relaxed); }
    // Ignored for an index outside the slots. Any thread.
    void SetCurrentPresetIdx(int idx);

private:
    struct PresetSlot {
        bool initialized = false;
        std::string name;
        IByteChunk chunk;
    };

    std::string mPluginName;
    std::string mProductName;
    std::string mMakerName;
    uint32_t mVersion = 0;
    uint32_t mPluginCode = 0;
    uint32_t mMakerCode = 0;
    bool mHasMidiIn = false;
    bool mHasMidiOut = false;
    std::vector<PresetSlot> mPresets;
    std::atomic<int> mCurrentPresetIdx{0};
};

} // namespace nuvel
