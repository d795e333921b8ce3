#pragma once
// The kit's web view over our browser panel: what the kit's editor delegate evaluates, loads and places goes
// to the panel; the panel's readiness, loaded page and messages come back to the delegate.
//
//   Start  -> runtime.CreateEnvironment -> environment.CreatePanel(parent) -> delegate.OnWebViewReady()
//   panel navigation completed (ok)      -> delegate.OnWebContentLoaded()
//   panel web message                    -> delegate.OnMessageFromWebView(json)
//   panel process failed                 -> the panel is dropped; later scripts go nowhere
// Until the panel exists scripts are dropped, loads fail and the latest bounds are kept for it. Bounds are
// given in logical pixels and a zoom; the panel gets them times the parent window's scale, rounded, with
// right and bottom one pixel further. A late creation after the view is gone is ignored. UI thread.
#include <memory>
#include <string>
#include <string_view>

#include "editor/WebPanel.h"
#include "kit/IWebView.h"

namespace nuvel {
class WebViewEditorDelegate;
}

namespace nuvel::winview {

class WindowSystem;

class PanelWebView final : public IWebView, public std::enable_shared_from_this<PanelWebView> {
public:
    // A view for a panel inside parentWindow; Start makes the panel. The delegate should hold the view before
    // it starts, because the runtime may complete at once.
    static std::shared_ptr<PanelWebView> Create(WebViewEditorDelegate& delegate, void* parentWindow,
                                                WindowSystem& system);
    // May throw what the runtime throws.
    void Start(WebPanelRuntime& runtime);
    ~PanelWebView() override;

    // IWebView
    void EvaluateScript(std::string_view script) override;
    bool LoadFile(const std::string& utf8Path) override;
    void SetBounds(int x, int y, int width, int height) override; // logical pixels, zoom 1
    void* GetWindowHandle() override { return mParent; }

    // A script whose answer is wanted; the completion is dropped without a panel.
    void EvaluateScript(std::string_view script, WebPanel::ScriptCompletion completion);
    // Logical pixels and a zoom factor.
    void SetBoundsAndZoom(double x, double y, double width, double height, double zoom);
    bool HasPanel() const { return mPanel != nullptr; }

    PanelWebView(WebViewEditorDelegate& delegate, void* parentWindow, WindowSystem& system);

private:
    void OnPanelCreated(std::shared_ptr<WebPanel> panel);
    void ApplyBounds();

    WebViewEditorDelegate& mDelegate;
    void* mParent;
    WindowSystem& mSystem;
    std::shared_ptr<WebPanelEnvironment> mEnvironment;
    std::shared_ptr<WebPanel> mPanel;
    bool mHasBounds = false;
    double mX = 0, mY = 0, mWidth = 0, mHeight = 0, mZoom = 1.0;
};

} // namespace nuvel::winview
