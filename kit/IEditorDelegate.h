#pragma once
// The editor side of a plug-in: the parameter list, the hooks the editor drives, the senders towards the
// editor, and the editor's size. The user-interface thread is the thread that constructed the instance;
// every sender checks the caller against it and sends nothing from any other thread.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/IParam.h"
#include "kit/KitTypes.h"
#include "kit/PluginConfig.h"

namespace nuvel {

class IEditorDelegate {
public:
    // Creates numParams undeclared parameters and records the calling thread as the UI thread.
    IEditorDelegate(const PluginConfig& config);
    virtual ~IEditorDelegate() = default;
    IEditorDelegate(const IEditorDelegate&) = delete;
    IEditorDelegate& operator=(const IEditorDelegate&) = delete;

    // ---- Parameters ----
    int NParams() const { return int(mParams.size()); }
    // Null for an index out of range. Any thread.
    IParam* GetParam(int paramIdx) { return ValidParamIdx(paramIdx) ? mParams[size_t(paramIdx)].get() : nullptr; }
    const IParam* GetParam(int paramIdx) const
    {
        return ValidParamIdx(paramIdx) ? mParams[size_t(paramIdx)].get() : nullptr;
    }
    bool ValidParamIdx(int paramIdx) const { return paramIdx >= 0 && paramIdx < NParams(); }
    // How many times any parameter's value was set (wrapping at 2^32): while it stands, every value does. Acquire:
    // the values read after it are at least as new as the writes it counts. Any thread.
    uint32_t ParamWriteCount() const { return mParamWrites.load(std::memory_order_acquire); }
    // GetParam(paramIdx)->Value(), 0 out of range, read from the values' own array. Any thread.
    double ParamValue(int paramIdx) const
    {
        return ValidParamIdx(paramIdx) ? mParamValues[size_t(paramIdx)].load(std::memory_order_relaxed) : 0.0;
    }
    // The values of count parameters from first on, as ParamValue gives them: the settings snapshots take every
    // parameter each host block. Any thread.
    void ReadParamValues(int first, int count, double* out) const
    {
        const int end = std::min(count, NParams() - first);
        int i = 0;
        for (; i < count && first + i < 0; ++i) out[i] = 0.0;
        for (; i < end; ++i) out[i] = mParamValues[size_t(first + i)].load(std::memory_order_relaxed);
        for (; i < count; ++i) out[i] = 0.0;
    }

    // ---- Thread ----
    uint32_t GetUIThreadId() const { return mUIThreadId; }
    bool IsOnUIThread() const;

    // ---- Hooks the editor side drives (all UI thread) ----
    // A parameter changed; refresh what the editor derives from it. Also called by OnParamReset.
    virtual void OnParamChangeUI(int paramIdx, EParamSource source) {}
    // The page is open and loaded. The default sends every parameter's normalised value to the page.
    virtual void OnUIOpen();
    virtual void OnUIClose() {}
    // Opens the editor inside the host's parent window; returns the window that shows it, or null.
    virtual void* OpenWindow(void* parent) { return nullptr; }
    virtual void CloseWindow() {}
    // The host resized the parent window (physical pixels).
    virtual void OnParentWindowResize(int width, int height) {}
    // A message from the editor that is not a parameter edit. True when handled. Never allocates in the kit.
    virtual bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) { return false; }
    virtual bool OnKeyDown(const IKeyPress& key) { return false; }
    virtual bool OnKeyUp(const IKeyPress& key) { return false; }
    // A MIDI message from the editor. The kit does nothing with it.
    virtual void SendMidiMsgFromUI(const IMidiMsg& msg) {}

    // ---- Senders towards the editor (UI thread only: from any other thread they send nothing) ----
    // value is normalised when normalized is true, else in the parameter's units (converted by its shape).
    virtual void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {}
    virtual void SendControlValueFromDelegate(int ctrlTag, double value) {}
    virtual void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data) {}
    virtual void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data) {}

    // ---- Edits from the editor (UI thread) ----
    // Gesture start / end; the API base tells the host.
    virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) {}
    virtual void EndInformHostOfParamChangeFromUI(int paramIdx) {}
    // A new normalised value from the editor; the API base sets it, tells the host and calls the hooks with
    // source kUI.
    virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) {}
    // An arbitrary message from the editor. The default passes it to OnMessage unchanged.
    virtual void SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize, const void* data);

    // ---- Editor size (logical pixels; UI thread) ----
    bool HasUI() const { return mHasUI; }
    bool GetHostResizeEnabled() const { return mHostResize; }
    int GetEditorWidth() const { return mEditorWidth; }
    int GetEditorHeight() const { return mEditorHeight; }
    int GetMinEditorWidth() const { return mMinEditorWidth; }
    int GetMinEditorHeight() const { return mMinEditorHeight; }
    int GetMaxEditorWidth() const { return mMaxEditorWidth; }
    int GetMaxEditorHeight() const { return mMaxEditorHeight; }
    // Stores the size without telling anyone.
    void SetEditorSize(int width, int height);
    // The kit's resize operation: the editor wants this size. The default stores it; the API layer and the
    // plug-in override it to ask the host. Returns true when the size was taken.
    virtual bool EditorResize(int width, int height);
    // The size check: adjusts width and height in place to a size the editor accepts; true when they
    // already fitted. The default accepts every size.
    virtual bool ConstrainEditorResize(int& width, int& height) { return true; }
    // The host asks whether the editor supports a view configuration of this size. The default answers true
    // only for a zero size.
    virtual bool SupportsViewConfiguration(int width, int height) { return width == 0 && height == 0; }

private:
    std::atomic<uint32_t> mParamWrites{0};
    // Every parameter's value side by side (each parameter keeps its own in its slot): a block's settings snapshot
    // reads a few cache lines, not one per parameter object. Declared first, so it outlives the parameters.
    std::unique_ptr<std::atomic<double>[]> mParamValues;
    std::vector<std::unique_ptr<IParam>> mParams;
    uint32_t mUIThreadId = 0;
    bool mHasUI = false;
    bool mHostResize = false;
    int mEditorWidth = 0;
    int mEditorHeight = 0;
    int mMinEditorWidth = 0;
    int mMinEditorHeight = 0;
    int mMaxEditorWidth = 0;
    int mMaxEditorHeight = 0;
};

} // namespace nuvel
