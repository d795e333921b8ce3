#pragma once
// The editor delegate for a web-page editor: script calls towards the page, the page's messages back.
//
// Towards the page, each message is one script call evaluated in the web view (UI thread only; from any
// other thread nothing is sent; without a web view the text is dropped):
//   SendParameterValueFromDelegate  "SPVFD(%i, %f)"            parameter index, normalised value
//   SendControlValueFromDelegate    "SCVFD(%i, %f)"            control tag, value
//   SendControlMsgFromDelegate      "SCMFD(%i, %i, %i, '%s')"  control tag, message tag, byte count, base64
//   SendArbitraryMsgFromDelegate    "SAMFD(%i, %i, '%s')"      message tag, base64 length + 1, base64
// (no data: byte count / size 0 and ''). %f is six decimals with "." whatever the process locale; a value
// that is not finite is written NaN, Infinity or -Infinity so the script stays valid. The maximum script
// length only sizes the reusable text buffer: a longer message is sent whole, never cut.
//
// From the page, OnMessageFromWebView takes one JSON object whose "msg" is
//   "SPVFUI" {paramIdx, value}   -> SendParameterValueFromUI (value clamped to 0..1)
//   "BPCFUI" {paramIdx}          -> BeginInformHostOfParamChangeFromUI
//   "EPCFUI" {paramIdx}          -> EndInformHostOfParamChangeFromUI
//   "SAMFUI" {msgTag, ctrlTag, data: base64 text or 0} -> SendArbitraryMsgFromUI with the decoded bytes
//   "SMMFUI" {statusByte, dataByte1, dataByte2}        -> SendMidiMsgFromUI
//   "SKPFUI" {keyCode, utf8, shift, ctrl, alt, isUp}   -> OnKeyDown / OnKeyUp
// Anything malformed (not JSON, wrong types, an unknown parameter, bad base64) is dropped.
//
// When the page has loaded (OnWebContentLoaded) the delegate sends the "params" message, SAMFD with
// message tag -1 carrying {"id":"params","params":[{"id","name","type","min","max","default",
// "display_type","rate"}...]}, then runs OnUIOpen, which sends every parameter's value.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/IEditorDelegate.h"
#include "kit/IWebView.h"

namespace nuvel {

class WebViewEditorDelegate : public IEditorDelegate {
public:
    static constexpr int kDefaultMaxScriptLength = 8192;
    // Page messages above this many bytes are dropped unread.
    static constexpr size_t kMaxPageMessageBytes = size_t(64) << 20;

    explicit WebViewEditorDelegate(const PluginConfig& config);
    ~WebViewEditorDelegate() override;

    // ---- The web view (UI thread) ----
    // Attaches the view that receives every later script call (replacing any earlier one); null detaches.
    void AttachWebView(std::shared_ptr<IWebView> webView);
    void DetachWebView() { AttachWebView(nullptr); }
    IWebView* GetWebView() const { return mWebView.get(); }
    // Makes the web view for OpenWindow. The default makes none (no panel on this platform).
    virtual std::shared_ptr<IWebView> CreateWebView(void* parent) { return nullptr; }

    // The longest message the text buffer holds without growing. UI thread; allocates.
    void SetMaxScriptLength(int length);
    int GetMaxScriptLength() const { return mMaxScriptLength; }

    // The function run by OnWebViewReady (it usually loads the page file). Constructing thread.
    void SetEditorInitFunc(std::function<void()> func) { mEditorInitFunc = std::move(func); }
    // Loads a page file into the web view. UI thread. False without a web view.
    bool LoadFile(const std::string& utf8Path, const char* bundleId = nullptr);

    // Evaluates a script in the web view: only on the UI thread and only with a web view; true when it was
    // handed over. UI thread.
    bool EvaluateScript(std::string_view script);

    // ---- Editor operations ----
    // Makes the web view with CreateWebView, attaches it and returns its window (null when none was made).
    void* OpenWindow(void* parent) override;
    // Detaches the web view and runs OnUIClose.
    void CloseWindow() override;
    // Gives the web view the parent's size.
    void OnParentWindowResize(int width, int height) override;
    // The page asks for a new size: the web view takes the bounds 0, 0, width, height, then EditorResize.
    void ResizeFromPage(int width, int height);

    // ---- Web view callbacks (UI thread) ----
    // The panel exists: runs the editor-init function.
    virtual void OnWebViewReady();
    // The page has loaded: sends the "params" message, then OnUIOpen.
    virtual void OnWebContentLoaded();
    // One message from the page (JSON text). True when it was understood and passed on.
    bool OnMessageFromWebView(std::string_view json);

    // ---- Senders (see above) ----
    void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;
    void SendControlValueFromDelegate(int ctrlTag, double value) override;
    void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data) override;
    void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data) override;

    // The "params" message text (JSON) for the current parameter list. Any thread; allocates.
    std::string MakeParamsMessage() const;

private:
    void Evaluate(); // evaluates mScript

    std::shared_ptr<IWebView> mWebView;
    std::function<void()> mEditorInitFunc;
    int mMaxScriptLength = kDefaultMaxScriptLength;
    std::string mScript; // reused text buffer, UI thread
};

} // namespace nuvel
