/*
 * Builds the parameter list and gives the editor hooks their default behaviour. The constructor
 * ties each parameter to a shared value array and write counter, so readers can take values in
 * bulk without touching the parameter objects. On opening, the current normalised values go out
 * through a virtual sender that does nothing here.
 */
#include "kit/IEditorDelegate.h"

#include <algorithm>

#include "platform/Platform.h"

namespace nuvel {

IEditorDelegate::IEditorDelegate(const PluginConfig& config)
    : mUIThreadId(platform::CurrentThreadId())
    , mHasUI(config.hasEditor)
    , mHostResize(config.hostResize)
    , mEditorWidth(config.editorWidth)
    , mEditorHeight(config.editorHeight)
    , mMinEditorWidth(config.minEditorWidth)
    , mMinEditorHeight(config.minEditorHeight)
    , mMaxEditorWidth(config.maxEditorWidth)
    , mMaxEditorHeight(config.maxEditorHeight)
{
    // A negative count becomes 0; cast straight to size_t it would ask for a huge array.
    const size_t numParams = size_t(std::max(0, config.numParams));
    // The array is never reallocated, so the slot pointers handed out below stay valid.
    mParamValues = std::make_unique<std::atomic<double>[]>(numParams);
    mParams.reserve(numParams);
    for (size_t i = 0; i < numParams; ++i) {
        mParams.push_back(std::make_unique<IParam>());
        mParams.back()->SetValueSlot(&mParamValues[i]);
        mParams.back()->SetWriteCounter(&mParamWrites);
    }
}

bool IEditorDelegate::IsOnUIThread() const { return platform::CurrentThreadId() == mUIThreadId; }

void IEditorDelegate::OnUIOpen()
{
    for (int i = 0; i < NParams(); ++i)
        SendParameterValueFromDelegate(i, mParams[size_t(i)]->GetNormalized(), true);
}

void IEditorDelegate::SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize, const void* data)
{
    OnMessage(msgTag, ctrlTag, dataSize, data);
}

void IEditorDelegate::SetEditorSize(int width, int height)
{
    mEditorWidth = width;
    mEditorHeight = height;
}

bool IEditorDelegate::EditorResize(int width, int height)
{
    SetEditorSize(width, height);
    return true;
}

} // namespace nuvel
