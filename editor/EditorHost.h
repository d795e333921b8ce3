#pragma once
// The editor host of one plug-in instance: puts the plug-in's page into the window a host gives it, keeps
// it in step with the host's sizes and DPI, and takes it down again. NuvelPlugin owns one and forwards its
// kit overrides and its ContainerSink operations to it (Windows build).
//
// Opening, in this order: the host log's header and request lines; COM on this thread as a single-threaded
// apartment; the browser panel's runtime; the page files (installWebUi of the library's bundle). When any
// of these fails the host window shows a plain text saying why (runtime missing, files not written) instead
// of an empty panel. Otherwise an EditorContainer is made at the host window's client size, and the kit's
// web view (a PanelWebView) is made inside it with WEBVIEW2_USER_DATA_FOLDER pointing at our data folder.
//
//   Closed --OpenWindow--> FailureText                  (the text is the editor)
//          --OpenWindow--> Starting --OnWebViewReady--> Ready (page loaded from pagePath, layout done)
//   Starting for 10 s: the watchdog's could-not-start text inside the container (removed by a late ready)
//   CloseWindow: back to Closed from every state, COM initialisation undone.
// When the container cannot be made, the kit's web view goes straight into the host window.
//
// The 200 ms container timer drives the host log's descendant list (first 15 s), the page-size probe (after
// each layout, 400 ms; after a load, 300 ms) and the watchdog. Audio and automation never depend on any of
// it. Windows are opaque handles (HWND). UI thread; allocates.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editor/EditorViewLink.h"
#include "editor/WebPanel.h"
#include "editor/WebUiBundle.h"
#include "frame/ContainerSink.h"
#include "kit/IPlugAPIBase.h"

namespace nuvel::winview {

class PanelWebView;

class EditorHost final : public EditorViewLink {
public:
    using TickSource = std::function<uint64_t()>; // milliseconds, the system's tick count by default

    inline static constexpr uint64_t kWatchdogDelayMs = 10000;
    inline static constexpr uint64_t kChildListWindowMs = 15000;
    inline static constexpr uint64_t kProbeDelayAfterLayoutMs = 400;
    inline static constexpr uint64_t kProbeDelayAfterLoadMs = 300;
    inline static constexpr const char* kProbeScript =
        "JSON.stringify({w: window.innerWidth, h: window.innerHeight, dpr: window.devicePixelRatio, "
        "sw: document.documentElement.scrollWidth, sh: document.documentElement.scrollHeight})";

    // plugin: the kit side of the instance (editor size, name, host, the kit's web-view operations);
    // sink: where the container reports (the same NuvelPlugin).
    EditorHost(IPlugAPIBase& plugin, ContainerSink& sink);
    ~EditorHost() override;
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // ---- What the host and the kit call (NuvelPlugin forwards its overrides) ----
    void* OpenWindow(void* parent);
    void CloseWindow();
    void OnParentWindowResize(int width, int height);
    void OnWebViewReady();
    void OnWebContentLoaded();
    // The VST 3 build's EditorResize (logical pixels): asks the host through the current view when the size
    // changed, stores it as the kit's editor size and resizes the container. Always true.
    bool EditorResize(int width, int height);
    // The editor-init function: loads pagePath into the web view (installed with SetEditorInitFunc).
    void LoadPageFile();

    // ---- ContainerSink (NuvelPlugin forwards) ----
    void OnContainerSize(void* container, int width, int height);
    void OnContainerDpiChanged(void* container);
    void OnContainerTimer(void* container);

    // ---- EditorViewLink ----
    void ResizeEditorWindows(int width, int height) override;
    void SetCurrentView(HostSizedView* view) override { mCurrentView = view; }
    HostSizedView* GetCurrentView() const override { return mCurrentView; }
    WindowSystem& Windows() override;

    // ---- Editor state, read-only ----
    const std::string& PagePath() const { return mPagePath; }
    void* OpenFailureText() const { return mOpenFailureText; }
    void* Container() const { return mContainer; }
    void* WatchdogText() const { return mWatchdogText; }
    bool IsWebViewReady() const { return mWebViewReady; }
    bool IsComInitialised() const { return mComInitialised; }
    uint64_t ProbeDueAt() const { return mProbeDueAt; }

    // ---- What tests replace ----
    void SetPanelRuntime(std::shared_ptr<WebPanelRuntime> runtime);
    void SetTickSource(TickSource ticks);
    void SetWebUiBundle(const WebUiBundle* bundle); // null: the library's own
    void SetWindowSystem(WindowSystem* system);     // null: the system's own

private:
    void* OpenKitWebView(void* parent);
    void* ShowFailureText(void* parent, int width, int height, bool runtimePresent);
    void ShowWatchdogText(void* container);
    uint64_t Now() const;

    IPlugAPIBase& mPlugin;
    ContainerSink& mSink;
    std::shared_ptr<WebPanelRuntime> mRuntime;
    TickSource mTicks;
    const WebUiBundle* mBundle = nullptr;
    WindowSystem* mWindowSystem = nullptr;
    std::weak_ptr<PanelWebView> mWebView; // the kit holds it; kept to set bounds with zoom and run the probe

    std::string mPagePath;
    void* mOpenFailureText = nullptr;
    void* mContainer = nullptr;
    void* mWatchdogText = nullptr;
    uint64_t mContainerOpenedAt = 0;
    uint64_t mProbeDueAt = 0;
    std::string mLastChildList;
    bool mWebViewReady = false;
    bool mComInitialised = false;
    HostSizedView* mCurrentView = nullptr;
};

} // namespace nuvel::winview
