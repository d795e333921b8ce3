/*
 * Lets a text sink stand in for the editor's page. OpenLineBridge takes it by move and attaches it
 * as the delegate's view, and CloseLineBridge undoes that only for a view of this type.
 */
#include "kit/LineBridgeWebView.h"

#include <memory>

namespace nuvel {

void LineBridgeWebView::EvaluateScript(std::string_view script) { mSink(script); }

bool OpenLineBridge(WebViewEditorDelegate& delegate, LineBridgeWebView::ScriptSink sink)
{
    if (!sink || !delegate.IsOnUIThread() || delegate.GetWebView() != nullptr)
        return false;
    // Attached first, since the delegate drops scripts while it has no view.
    delegate.AttachWebView(std::make_shared<LineBridgeWebView>(std::move(sink)));
    delegate.OnWebViewReady();
    delegate.OnWebContentLoaded();
    return true;
}

bool HasLineBridge(const WebViewEditorDelegate& delegate)
{
    return dynamic_cast<const LineBridgeWebView*>(delegate.GetWebView()) != nullptr;
}

bool CloseLineBridge(WebViewEditorDelegate& delegate)
{
    if (!delegate.IsOnUIThread() || !HasLineBridge(delegate))
        return false;
    delegate.DetachWebView();
    delegate.OnUIClose();
    return true;
}

} // namespace nuvel
