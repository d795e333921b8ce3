/*
 * Builds a browser panel in two asynchronous steps, environment then panel, and passes calls
 * between it and the kit's delegate. The callbacks hold only weak references, so a pending
 * creation neither keeps the view alive nor touches it once it is gone. Whether mPanel is set
 * decides if scripts, loads and bounds go anywhere; bounds set earlier are stored and applied when
 * the panel arrives.
 */
#include "editor/PanelWebView.h"

#include "editor/WindowUnits.h"
#include "kit/WebViewEditorDelegate.h"

namespace nuvel::winview {
namespace {

class MissingRuntime final : public WebPanelRuntime {
public:
    bool GetAvailableVersion(std::string& version) override
    {
        version.clear();
        return false;
    }
    void CreateEnvironment(const std::filesystem::path&, EnvironmentCompletion completion) override
    {
        // Completes before returning, with null; Start's callback ignores that and the view stays
        // without a panel.
        if (completion)
            completion(nullptr);
    }
};

} // namespace

std::shared_ptr<WebPanelRuntime> MissingWebPanelRuntime()
{
    static const std::shared_ptr<WebPanelRuntime> runtime = std::make_shared<MissingRuntime>();
    return runtime;
}

PanelWebView::PanelWebView(WebViewEditorDelegate& delegate, void* parentWindow, WindowSystem& system)
    : mDelegate(delegate)
    , mParent(parentWindow)
    , mSystem(system)
{
}

std::shared_ptr<PanelWebView> PanelWebView::Create(WebViewEditorDelegate& delegate, void* parentWindow,
                                                   WindowSystem& system)
{
    // weak_from_this works only on an object owned by a shared_ptr; on any other, Start's
    // callbacks would find no view and stop.
    return std::make_shared<PanelWebView>(delegate, parentWindow, system);
}

PanelWebView::~PanelWebView()
{
    if (mPanel)
        mPanel->Close();
}

void PanelWebView::Start(WebPanelRuntime& runtime)
{
    std::weak_ptr<PanelWebView> weak = weak_from_this();
    runtime.CreateEnvironment({}, [weak](std::shared_ptr<WebPanelEnvironment> environment) {
        auto self = weak.lock();
        if (!self || !environment)
            return;
        self->mEnvironment = environment;
        // The view may have gone while the panel was being made. Its destructor could not close a
        // panel it never received, so the callback does.
        environment->CreatePanel(self->mParent, [weak](std::shared_ptr<WebPanel> panel) {
            if (auto view = weak.lock())
                view->OnPanelCreated(std::move(panel));
            else if (panel)
                panel->Close();
        });
    });
}

void PanelWebView::OnPanelCreated(std::shared_ptr<WebPanel> panel)
{
    if (!panel)
        return;
    mPanel = std::move(panel);
    std::weak_ptr<PanelWebView> weak = weak_from_this();
    WebPanelHandlers handlers;
    handlers.webMessage = [weak](const std::string& json) {
        if (auto self = weak.lock())
            self->mDelegate.OnMessageFromWebView(json);
    };
    handlers.navigationCompleted = [weak](bool succeeded) {
        if (auto self = weak.lock(); self && succeeded)
            self->mDelegate.OnWebContentLoaded();
    };
    handlers.processFailed = [weak] {
        if (auto self = weak.lock(); self && self->mPanel) {
            // Moved out first, so that mPanel is already null if Close leads back into this view,
            // while the local keeps its reference until Close returns.
            std::shared_ptr<WebPanel> gone = std::move(self->mPanel);
            gone->Close();
        }
    };
    // Handlers and bounds come before OnWebViewReady, because the delegate may load a page or run
    // scripts from inside that call.
    mPanel->SetHandlers(std::move(handlers));
    ApplyBounds();
    mDelegate.OnWebViewReady();
}

void PanelWebView::EvaluateScript(std::string_view script)
{
    if (mPanel)
        mPanel->ExecuteScript(script, {});
}

void PanelWebView::EvaluateScript(std::string_view script, WebPanel::ScriptCompletion completion)
{
    if (mPanel)
        mPanel->ExecuteScript(script, std::move(completion));
}

bool PanelWebView::LoadFile(const std::string& utf8Path)
{
    return mPanel && !utf8Path.empty() && mPanel->NavigateToFile(utf8Path);
}

void PanelWebView::SetBounds(int x, int y, int width, int height) { SetBoundsAndZoom(x, y, width, height, 1.0); }

void PanelWebView::SetBoundsAndZoom(double x, double y, double width, double height, double zoom)
{
    mHasBounds = true;
    mX = x;
    mY = y;
    mWidth = width;
    mHeight = height;
    mZoom = zoom;
    ApplyBounds();
}

void PanelWebView::ApplyBounds()
{
    if (!mPanel || !mHasBounds)
        return;
    const double scale = ScaleOfWindow(mSystem, mParent);
    PanelBounds bounds;
    // Each edge is rounded from its own position, not from a rounded width: x 10 and width 100 at
    // scale 1.5 give left 15 and right 165 + 1 = 166.
    bounds.left = RoundToInt(mX * scale);
    bounds.top = RoundToInt(mY * scale);
    // One pixel further right and down, so that rounding never leaves a background line at the edge.
    bounds.right = RoundToInt((mX + mWidth) * scale) + 1;
    bounds.bottom = RoundToInt((mY + mHeight) * scale) + 1;
    mPanel->SetBoundsAndZoom(bounds, mZoom);
}

} // namespace nuvel::winview
