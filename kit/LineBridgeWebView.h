#pragma once
// The web view of a host that plays the plug-in's page itself (a test host driving the page in a browser of
// its own, or printing the traffic): every script the plug-in evaluates goes to the host's sink as text, one
// call per script, in the order sent. The page, and loading it, are the host's business.
//
// The binary-interface bridges (VST 3: kit/vst3/Vst3PageBridge.h; CLAP: "nuvel.page-bridge") open and close
// the page side through the functions below, so both play the same sequence an editor plays:
//   open:  attach the line bridge, OnWebViewReady (the editor-init function), OnWebContentLoaded ("params",
//          then every parameter's value) - all of it reaches the sink before OpenLineBridge returns;
//   close: detach it, OnUIClose.
// Everything here runs on the plug-in's user-interface thread.
#include <functional>
#include <string>
#include <string_view>

#include "kit/IWebView.h"
#include "kit/WebViewEditorDelegate.h"

namespace nuvel {

class LineBridgeWebView final : public IWebView {
public:
    using ScriptSink = std::function<void(std::string_view script)>;

    explicit LineBridgeWebView(ScriptSink sink)
        : mSink(std::move(sink))
    {
    }

    void EvaluateScript(std::string_view script) override;
    // The host shows its own copy of the page: the request is taken and nothing is loaded.
    bool LoadFile(const std::string& utf8Path) override { return true; }

private:
    ScriptSink mSink;
};

// Attaches a line bridge over sink and plays the page's start (see top). False, with nothing attached or sent,
// off the UI thread, for an empty sink, or while any web view (the plug-in's own editor, an earlier bridge) is
// attached.
bool OpenLineBridge(WebViewEditorDelegate& delegate, LineBridgeWebView::ScriptSink sink);

// True while the delegate's web view is a line bridge.
bool HasLineBridge(const WebViewEditorDelegate& delegate);

// Detaches the line bridge and runs OnUIClose. False, doing nothing, off the UI thread or when the attached
// view is not a line bridge (an editor's panel is never taken down from here).
bool CloseLineBridge(WebViewEditorDelegate& delegate);

} // namespace nuvel
