/*
 * Opens, sizes and closes the windows of one plug-in editor. OpenWindow ends with either a plain
 * failure text or a container around the web view, and mOpenFailureText and mContainer tell the
 * later calls which of the two is up. Size reports go through mSink and come back to
 * OnContainerSize, which sets the web view's bounds, while the container's timer drives the probe
 * and the watchdog. The kit holds the web view; here it is a weak pointer, locked before use. Each
 * OpenWindow needs its CloseWindow, which also balances COM.
 */
#include "editor/EditorHost.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <string>

#include "editor/EditorContainer.h"
#include "editor/HostLog.h"
#include "editor/HostName.h"
#include "editor/PanelWebView.h"
#include "editor/WebView2UserDataFolder.h"
#include "editor/WindowDescriptions.h"
#include "editor/WindowSystem.h"
#include "editor/WindowUnits.h"

namespace nuvel::winview {
namespace {

constexpr size_t kMaxNameChars = 127;

HWND AsWindow(void* handle) { return static_cast<HWND>(handle); }

std::wstring WideName(const char* utf8)
{
    if (utf8 == nullptr || utf8[0] == '\0')
        return {};
    // The length of -1 makes the count include the terminating null: "VASKO" gives 6, and the
    // resize below drops it to 5. A count of 0 is a failed conversion and 1 an empty name; both
    // give an empty string.
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (needed <= 1)
        return {};
    std::wstring name(size_t(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, name.data(), needed);
    name.resize(size_t(needed - 1));
    if (name.size() > kMaxNameChars)
        name.resize(kMaxNameChars);
    return name;
}

std::wstring FilesText(const std::wstring& name)
{
    return name + L" could not write its panel files to %LOCALAPPDATA%\\NUVEL\\WebUI."
                  L"\r\n\r\nCheck that the folder is writable and open this window again."
                  L"\r\n\r\nAudio processing and host automation are unaffected.";
}

std::wstring RuntimeText(const std::wstring& name)
{
    return name + L" needs the Microsoft Edge WebView2 Runtime to show its panel."
                  L"\r\n\r\nIt is part of Windows 11 and of most Windows 10 installs, but it is missing on this computer."
                  L"\r\nInstall the \"Evergreen\" runtime from https://developer.microsoft.com/microsoft-edge/webview2/"
                  L" and open this window again."
                  L"\r\n\r\nAudio processing and host automation work without it.";
}

std::wstring WatchdogTextFor(const std::wstring& name)
{
    return name + L" could not start its panel."
                  L"\r\n\r\nClose this window and open it again. If it stays empty, restart the host."
                  L"\r\n\r\nAudio processing and host automation are unaffected.";
}

// Makes a centred static text as a child of parent, with text beyond maxChars cut off. WM_SETFONT
// is sent without a redraw, so the window is invalidated and painted at once in the new font.
// Returns null when the window cannot be made.
HWND MakeText(HWND parent, std::wstring text, size_t maxChars, int x, int y, int width, int height)
{
    if (text.size() > maxChars)
        text.resize(maxChars);
    const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE));
    HWND window = ::CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, x, y, width, height,
                                    parent, nullptr, instance, nullptr);
    if (window != nullptr) {
        ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(MessageFont(parent)), FALSE);
        ::InvalidateRect(window, nullptr, TRUE);
        ::UpdateWindow(window);
    }
    return window;
}

const char* ComResultText(HRESULT result)
{
    if (result == S_OK)
        return "was not initialised: now STA";
    if (result == S_FALSE)
        return "STA already";
    if (result == RPC_E_CHANGED_MODE)
        return "MULTITHREADED - WebView2 cannot be made here";
    return "other";
}

} // namespace

EditorHost::EditorHost(IPlugAPIBase& plugin, ContainerSink& sink)
    : mPlugin(plugin)
    , mSink(sink)
    , mRuntime(MissingWebPanelRuntime())
{
}

EditorHost::~EditorHost()
{
    // A host that lets the instance go with its editor still open: the windows must not outlive the sink
    // their procedure calls.
    if (mContainer != nullptr) {
        ::SetWindowLongPtrW(AsWindow(mContainer), GWLP_USERDATA, 0);
        if (::DestroyWindow(AsWindow(mContainer)))
            ReleaseEditorContainer();
    }
    if (mOpenFailureText != nullptr)
        ::DestroyWindow(AsWindow(mOpenFailureText));
}

void EditorHost::SetPanelRuntime(std::shared_ptr<WebPanelRuntime> runtime)
{
    // OpenWindow calls mRuntime without a null check, so a null argument is replaced by the
    // missing runtime.
    mRuntime = runtime ? std::move(runtime) : MissingWebPanelRuntime();
}

void EditorHost::SetTickSource(TickSource ticks) { mTicks = std::move(ticks); }

void EditorHost::SetWebUiBundle(const WebUiBundle* bundle) { mBundle = bundle; }

void EditorHost::SetWindowSystem(WindowSystem* system) { mWindowSystem = system; }

WindowSystem& EditorHost::Windows() { return mWindowSystem != nullptr ? *mWindowSystem : DefaultWindowSystem(); }

uint64_t EditorHost::Now() const { return mTicks ? mTicks() : uint64_t(::GetTickCount64()); }

// The local shared pointer keeps the view alive until its handle is returned; after that the
// member here is only a weak reference.
void* EditorHost::OpenKitWebView(void* parent)
{
    std::shared_ptr<PanelWebView> view = PanelWebView::Create(mPlugin, parent, Windows());
    mWebView = view;
    mPlugin.AttachWebView(view);
    view->Start(*mRuntime);
    return view->GetWindowHandle();
}

// Returns the window that serves as the editor: the failure text or the web view's window. The
// runtime, the page files and the COM apartment are all settled before a container is made, so a
// failure in them leaves no container to undo.
void* EditorHost::OpenWindow(void* parent)
{
    LogHostHeader(Windows(), mPlugin.GetPluginName(), HostNameFromId(mPlugin.GetHost()), mPlugin.GetHostVersion());
    HostLog("OpenWindow: editor %d x %d (logical); parent %s", mPlugin.GetEditorWidth(), mPlugin.GetEditorHeight(),
            Windows().DescribeWindow(parent).c_str());

    // The editor size is logical, window sizes are physical: 800 x 500 at scale 1.5 makes a window
    // of 1200 x 750.
    const double scale = ScaleOfWindow(Windows(), parent);
    const int width = RoundToInt(mPlugin.GetEditorWidth() * scale);
    const int height = RoundToInt(mPlugin.GetEditorHeight() * scale);

    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_OK and S_FALSE both count as success and both need a CoUninitialize later.
    // RPC_E_CHANGED_MODE is a failure and must not be balanced, so the flag stays false.
    mComInitialised = SUCCEEDED(com);
    const bool isMultithreaded = com == RPC_E_CHANGED_MODE;
    HostLog("COM on this thread (%lu): %s", static_cast<unsigned long>(::GetCurrentThreadId()), ComResultText(com));

    std::string version;
    const bool hasRuntime = mRuntime->GetAvailableVersion(version) && !version.empty();
    mPagePath.clear();
    if (hasRuntime) {
        // An exception must not reach the host; it leaves the path empty, which leads to the
        // failure text.
        try {
            mPagePath = installWebUi(mBundle != nullptr ? *mBundle : GetWebUiBundle(), {});
        } catch (...) {
            HostLog("OpenWindow: an exception while preparing the panel");
            mPagePath.clear();
        }
    }
    HostLog("WebView2 runtime %s; the page %s", hasRuntime ? version.c_str() : "MISSING",
            mPagePath.empty() ? "NOT WRITTEN" : mPagePath.c_str());
    // An empty path selects the failure branch below. It is cleared after the log line, so the log
    // still shows whether the page was written.
    if (isMultithreaded)
        mPagePath.clear();

    if (mPagePath.empty())
        return ShowFailureText(parent, width, height, hasRuntime);

    const HWND container = AsWindow(CreateEditorContainer(parent, width, height, &mSink));
    // mContainer stays null on this path, so later host resizes go to the kit's own handling.
    if (container == nullptr)
        return OpenKitWebView(parent);
    mContainer = container;
    // State of an earlier opening is reset here. The opening time starts both the 10 s watchdog
    // and the 15 s child list.
    mWebViewReady = false;
    mWatchdogText = nullptr;
    mContainerOpenedAt = Now();
    mLastChildList.clear();

    void* opened = nullptr;
    try {
        // Lives to the end of the try block, so the data folder setting covers the making of the
        // web view.
        WebView2UserDataFolder dataFolder(container);
        opened = OpenKitWebView(container);
        HostLog("WebView requested (iPlug2's OpenWindow returned %p)", opened);
    } catch (...) {
        HostLog("OpenWindow: an exception while making the WebView");
        // The container stays up although null is returned: its timer can still bring up the
        // watchdog text, and CloseWindow destroys it.
        mSink.OnContainerSize(container, width, height);
        return nullptr;
    }
    mSink.OnContainerSize(container, width, height);
    return opened;
}

void* EditorHost::ShowFailureText(void* parent, int width, int height, bool runtimePresent)
{
    const std::wstring name = WideName(mPlugin.GetPluginName());
    mOpenFailureText = MakeText(AsWindow(parent), runtimePresent ? FilesText(name) : RuntimeText(name), 1023, 0, 0,
                                width, height);
    return mOpenFailureText;
}

// Spans the full width from one third down, half the client height tall: in 900 x 600 it sits at y
// 200 and is 300 high. If the window cannot be made, mWatchdogText stays null and the next timer
// tick tries again.
void EditorHost::ShowWatchdogText(void* containerHandle)
{
    const HWND container = AsWindow(containerHandle);
    RECT client{};
    ::GetClientRect(container, &client);
    const std::wstring name = WideName(mPlugin.GetPluginName());
    mWatchdogText = MakeText(container, WatchdogTextFor(name), 511, 0, client.bottom / 3, client.right,
                             client.bottom / 2);
}

void EditorHost::CloseWindow()
{
    HostLog("CloseWindow");
    // With the failure text up no web view was made, so the kit's CloseWindow is skipped and only
    // the text and COM are undone.
    if (mOpenFailureText != nullptr) {
        ::DestroyWindow(AsWindow(mOpenFailureText));
        mOpenFailureText = nullptr;
        if (mComInitialised) {
            ::CoUninitialize();
            mComInitialised = false;
        }
        return;
    }
    // The kit closes its web view first, while the parent container still exists. COM comes last,
    // after the windows that depend on it.
    mPlugin.WebViewEditorDelegate::CloseWindow();
    if (mContainer != nullptr) {
        ::DestroyWindow(AsWindow(mContainer));
        ReleaseEditorContainer();
        mContainer = nullptr;
        // The text was a child of the container and was destroyed with it; only the stale handle
        // is left to clear.
        mWatchdogText = nullptr;
    }
    if (mComInitialised) {
        ::CoUninitialize();
        mComInitialised = false;
    }
}

void EditorHost::OnParentWindowResize(int width, int height)
{
    HostLog("OnParentWindowResize %d x %d", width, height);
    if (mOpenFailureText != nullptr || mContainer != nullptr)
        ResizeEditorWindows(width, height);
    else
        mPlugin.WebViewEditorDelegate::OnParentWindowResize(width, height);
}

void EditorHost::OnWebViewReady()
{
    mWebViewReady = true;
    // The web view can become ready after the watchdog has spoken; its text would otherwise cover
    // the page.
    if (mWatchdogText != nullptr) {
        ::DestroyWindow(AsWindow(mWatchdogText));
        mWatchdogText = nullptr;
    }
    mPlugin.WebViewEditorDelegate::OnWebViewReady();
    if (mContainer != nullptr) {
        HostLog("WebView ready: container %s", Windows().DescribeWindow(mContainer).c_str());
        // Reports the client size as it is now, since the container may have been resized after
        // opening.
        RECT client{};
        ::GetClientRect(AsWindow(mContainer), &client);
        mSink.OnContainerSize(mContainer, client.right - client.left, client.bottom - client.top);
    }
}

void EditorHost::OnWebContentLoaded()
{
    mPlugin.WebViewEditorDelegate::OnWebContentLoaded();
    if (HostLogOn()) {
        HostLog("page loaded");
        // One due time serves both triggers, and the latest wins: a layout at 1000 sets 1400, a
        // load at 1050 moves it to 1350.
        mProbeDueAt = Now() + kProbeDelayAfterLoadMs;
    }
}

void EditorHost::LoadPageFile() { mPlugin.LoadFile(mPagePath); }

bool EditorHost::EditorResize(int width, int height)
{
    if (!mPlugin.HasUI())
        return true;
    // Compared before SetEditorSize stores the new size; in the other order the sizes would always
    // match and the host would never be asked.
    if ((width != mPlugin.GetEditorWidth() || height != mPlugin.GetEditorHeight()) && mCurrentView != nullptr)
        mCurrentView->ResizeView(width, height);
    mPlugin.SetEditorSize(width, height);
    if (mContainer != nullptr) {
        const double scale = ScaleOfWindow(Windows(), mContainer);
        ResizeEditorWindows(RoundToInt(width * scale), RoundToInt(height * scale));
    }
    return true;
}

void EditorHost::OnContainerSize(void* container, int width, int height)
{
    // Converts physical client pixels to logical bounds: 1200 wide at scale 1.5 gives 1198.75 /
    // 1.5, about 799.17. The max with 0 keeps a container under two pixels from giving a negative
    // size.
    const double scale = ScaleOfWindow(Windows(), container);
    if (std::shared_ptr<PanelWebView> view = mWebView.lock()) {
        // 1.25 physical pixels less than the client: the kit rounds and adds one pixel right and below.
        view->SetBoundsAndZoom(0.0, 0.0, std::max(0.0, (width - 1.25) / scale), std::max(0.0, (height - 1.25) / scale),
                               1.0);
    }
    HostLog("WebView bounds %d x %d (scale %.3f)", width, height, scale);
    // Each layout pushes the probe back, so during a continuous resize it waits until the sizes
    // have settled.
    mProbeDueAt = Now() + kProbeDelayAfterLayoutMs;
}

void EditorHost::OnContainerDpiChanged(void* container)
{
    RECT client{};
    ::GetClientRect(AsWindow(container), &client);
    // The bounds depend on the scale, so they must be set again even when the client's pixel size
    // is unchanged.
    mSink.OnContainerSize(container, client.right - client.left, client.bottom - client.top);
    if (mCurrentView != nullptr)
        mCurrentView->RecheckScale("dpi changed");
}

void EditorHost::OnContainerTimer(void* container)
{
    const uint64_t now = Now();
    // The list is logged only when it differs from the last one, not on each tick.
    if (HostLogOn() && now - mContainerOpenedAt < kChildListWindowMs) {
        std::string children;
        ListChildWindows(container, children);
        if (children != mLastChildList) {
            mLastChildList = children;
            HostLog("container children: %s", children.empty() ? "(none)" : children.c_str());
        }
    }
    // A due probe waits until the web view is ready. The due time is cleared first, so each arming
    // runs the script at most once.
    if (mProbeDueAt != 0 && now >= mProbeDueAt && mWebViewReady) {
        mProbeDueAt = 0;
        if (HostLogOn())
            if (std::shared_ptr<PanelWebView> view = mWebView.lock())
                view->EvaluateScript(kProbeScript, [](bool succeeded, const std::string& json) {
                    LogScriptResult(succeeded && !json.empty() ? json.c_str() : nullptr);
                });
    }
    // Opened at 5000, the text comes on the first tick at or after 15000, and not again while it
    // is up.
    if (mWebViewReady || mWatchdogText != nullptr || now - mContainerOpenedAt < kWatchdogDelayMs)
        return;
    HostLog("watchdog: the WebView did not start within 10 s");
    ShowWatchdogText(container);
}

void EditorHost::ResizeEditorWindows(int width, int height)
{
    if (mOpenFailureText != nullptr) {
        ::MoveWindow(AsWindow(mOpenFailureText), 0, 0, width, height, TRUE);
        ::InvalidateRect(AsWindow(mOpenFailureText), nullptr, TRUE);
    }
    // Only the container is sized here; the web view follows through the container's size report
    // and OnContainerSize.
    if (mContainer != nullptr)
        ::SetWindowPos(AsWindow(mContainer), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace nuvel::winview
