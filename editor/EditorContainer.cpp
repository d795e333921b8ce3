/*
 * Puts a child window between the host's window and the editor, forwards its size, timer and DPI
 * messages to a sink, and keeps it as large as the host's client area when that changes. Creation
 * registers a window class on demand, makes the window, then attaches the sink, the parent's size
 * as window properties, and a timer. The timer and a posted message both lead to FollowHostWindow,
 * which compares the parent with those properties. A count of live containers decides when the
 * class is unregistered, so each successful creation needs one release. The count and the font
 * cache belong to the UI thread.
 */
#include "editor/EditorContainer.h"

#include <windows.h>

#include <cwchar>

#include "editor/DpiApi.h"
#include "editor/HostLog.h"
#include "editor/WindowDescriptions.h"
#include "editor/WindowUnits.h"

#ifndef WM_DPICHANGED_AFTERPARENT
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif

namespace nuvel::winview {
namespace {

constexpr const wchar_t* kParentWidthProp = L"NuvelPW";
constexpr const wchar_t* kParentHeightProp = L"NuvelPH";

// Raised by a successful creation and lowered by ReleaseEditorContainer, not by WM_DESTROY, so
// destroying the window alone leaves the class registered.
int gLiveContainers = 0; // UI thread

LRESULT CALLBACK EditorContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

HMODULE ThisModule()
{
    // Looking the module up by an address in this code gives the library itself, not the host's
    // executable. The reference count stays unchanged, so the handle must not be freed.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&EditorContainerProc)), &module);
    return module;
}

ContainerSink* SinkOf(HWND window)
{
    return reinterpret_cast<ContainerSink*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

COLORREF Background() { return RGB(238, 240, 243); }

void Fill(HDC dc, const RECT& rect)
{
    HBRUSH brush = ::CreateSolidBrush(Background());
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

LRESULT CALLBACK EditorContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null while CreateWindowExW is still running, because the sink is stored after it returns,
    // and null again after WM_DESTROY. Messages in those phases are handled without a sink.
    ContainerSink* sink = SinkOf(window);
    switch (message) {
    case WM_SIZE: {
        const int width = LOWORD(lParam);
        const int height = HIWORD(lParam);
        HostLog("container WM_SIZE %d x %d", width, height);
        if (sink != nullptr && wParam != SIZE_MINIMIZED)
            sink->OnContainerSize(window, width, height);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // BeginPaint and EndPaint are needed even if nothing is drawn: they validate the update
        // region, and without them Windows would keep sending WM_PAINT.
        HDC dc = ::BeginPaint(window, &paint);
        if (dc != nullptr)
            Fill(dc, paint.rcPaint);
        ::EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT client{};
        ::GetClientRect(window, &client);
        Fill(reinterpret_cast<HDC>(wParam), client);
        // Nonzero tells Windows the background is done. The class has no background brush, so the
        // default handling would not fill it.
        return 1;
    }
    case WM_TIMER:
        if (wParam != kContainerTimerId)
            break;
        if (sink != nullptr)
            sink->OnContainerTimer(window);
        // A child gets no message when only its parent is resized, so the timer polls for it. The
        // sink's own timer work comes first.
        FollowHostWindow(window, sink);
        return 0;
    case WM_DPICHANGED_AFTERPARENT:
        HostLog("container WM_DPICHANGED_AFTERPARENT: %s", DescribeWindow(window).c_str());
        if (sink != nullptr)
            sink->OnContainerDpiChanged(window);
        return 0;
    case kContainerFollowMsg:
        FollowHostWindow(window, sink);
        return 0;
    // Properties must be removed before the window is gone. Clearing the user data keeps later
    // messages, such as WM_NCDESTROY, from reaching the sink.
    case WM_DESTROY:
        ::KillTimer(window, kContainerTimerId);
        ::RemovePropW(window, kParentWidthProp);
        ::RemovePropW(window, kParentHeightProp);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool EnsureClass(HMODULE module)
{
    const std::wstring& name = EditorContainerClassName();
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (::GetClassInfoExW(module, name.c_str(), &existing)) {
        // A class that already uses this procedure is shared by further containers; one with
        // another procedure is dropped and registered anew below.
        if (existing.lpfnWndProc == &EditorContainerProc)
            return true;
        ::UnregisterClassW(name.c_str(), module);
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &EditorContainerProc;
    windowClass.hInstance = module;
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = name.c_str();
    if (::RegisterClassExW(&windowClass) == 0) {
        HostLog("container: RegisterClassExW failed (%lu)", static_cast<unsigned long>(::GetLastError()));
        return false;
    }
    return true;
}

} // namespace

const std::wstring& EditorContainerClassName()
{
    // Built once, so registration, creation and unregistering all use the same name. Module
    // address, tick count and process id keep it apart from the class of another loaded copy.
    static const std::wstring name = [] {
        const unsigned long long stamp =
            static_cast<unsigned long long>(::GetTickCount64()) ^ (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32);
        wchar_t text[80] = {};
        std::swprintf(text, 80, L"NuvelEditorContainer_%p_%llx", static_cast<void*>(ThisModule()), stamp);
        return std::wstring(text);
    }();
    return name;
}

void* CreateEditorContainer(void* parentHandle, int width, int height, ContainerSink* sink)
{
    const HWND parent = static_cast<HWND>(parentHandle);
    const HMODULE module = ThisModule();
    if (!EnsureClass(module))
        return nullptr;
    const HWND container = ::CreateWindowExW(0, EditorContainerClassName().c_str(), L"",
                                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, width,
                                             height, parent, nullptr, module, nullptr);
    if (container == nullptr) {
        // With other containers alive the class is still in use and must stay; otherwise nobody
        // would release it after this failure.
        if (gLiveContainers == 0)
            ::UnregisterClassW(EditorContainerClassName().c_str(), module);
        return nullptr;
    }
    ++gLiveContainers;
    // The parent's size is recorded, not the container's own, so a container created at a
    // different size keeps it until the parent changes.
    RECT parentClient{};
    ::GetClientRect(parent, &parentClient);
    ::SetPropW(container, kParentWidthProp, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(parentClient.right)));
    ::SetPropW(container, kParentHeightProp, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(parentClient.bottom)));
    ::SetWindowLongPtrW(container, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sink));
    ::SetTimer(container, kContainerTimerId, kContainerTimerPeriodMs, nullptr);
    return container;
}

void ReleaseEditorContainer()
{
    if (gLiveContainers <= 0)
        return;
    // Windows refuses to unregister a class that still has windows, so the last container must be
    // destroyed before this call.
    if (--gLiveContainers == 0)
        ::UnregisterClassW(EditorContainerClassName().c_str(), ThisModule());
}

int LiveEditorContainers() { return gLiveContainers; }

void FollowHostWindow(void* containerHandle, ContainerSink* sink)
{
    const HWND container = static_cast<HWND>(containerHandle);
    const HWND parent = ::GetParent(container);
    RECT parentClient{};
    RECT ownClient{};
    if (parent == nullptr || !::GetClientRect(parent, &parentClient) || !::GetClientRect(container, &ownClient))
        return;
    const long parentWidth = parentClient.right - parentClient.left;
    const long parentHeight = parentClient.bottom - parentClient.top;
    const long followedWidth = long(reinterpret_cast<INT_PTR>(::GetPropW(container, kParentWidthProp)));
    const long followedHeight = long(reinterpret_cast<INT_PTR>(::GetPropW(container, kParentHeightProp)));
    // The test is against the last followed size. With 800 x 600 recorded, a 640 x 480 container
    // is left alone; once the parent becomes 900 x 600 the container takes that size. An empty
    // parent, as when minimized, is ignored and not recorded.
    if ((parentWidth == followedWidth && parentHeight == followedHeight) || parentWidth <= 0 || parentHeight <= 0)
        return;
    ::SetPropW(container, kParentWidthProp, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(parentWidth)));
    ::SetPropW(container, kParentHeightProp, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(parentHeight)));
    const long ownWidth = ownClient.right - ownClient.left;
    const long ownHeight = ownClient.bottom - ownClient.top;
    // SetWindowPos delivers WM_SIZE before it returns, so the sink hears OnContainerSize first and
    // OnHostWindowFollowed after it. The latter also comes when the size already matched.
    if (ownWidth != parentWidth || ownHeight != parentHeight) {
        HostLog("container follows the host's window: %ld x %ld -> %ld x %ld", ownWidth, ownHeight, parentWidth,
                parentHeight);
        ::SetWindowPos(container, nullptr, 0, 0, int(parentWidth), int(parentHeight),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (sink != nullptr)
        sink->OnHostWindowFollowed(container, int(parentWidth), int(parentHeight));
}

bool PostContainerFollow(void* container)
{
    // Only queues the request: the resize happens later, on the container's own thread. True means
    // queued, not done.
    return container != nullptr && ::PostMessageW(static_cast<HWND>(container), kContainerFollowMsg, 0, 0) != 0;
}

void* MessageFontForDpi(unsigned dpi)
{
    struct Slot {
        HFONT font = nullptr;
        unsigned dpi = 0;
    };
    // Eight DPI values can be cached. A ninth, or a failed creation, gets the stock font, so
    // callers must not delete what they receive.
    static Slot slots[8]; // UI thread; the fonts live as long as the library
    for (const Slot& slot : slots)
        if (slot.font != nullptr && slot.dpi == dpi)
            return slot.font;
    for (Slot& slot : slots) {
        if (slot.font != nullptr)
            continue;
        // Ten points in pixels: 96 dpi gives 13.3, so -13, and 144 dpi gives -20. Negative asks
        // for character height rather than cell height.
        const int height = -RoundToInt(10.0 * dpi / 72.0);
        HFONT font = ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FF_SWISS, L"Segoe UI");
        if (font == nullptr)
            break;
        slot.font = font;
        slot.dpi = dpi;
        return font;
    }
    return ::GetStockObject(DEFAULT_GUI_FONT);
}

void* MessageFont(void* window)
{
    // Looked up once, on its own.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const GetDpiForWindowFn getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = 0;
    if (getDpiForWindow != nullptr && window != nullptr)
        dpi = getDpiForWindow(static_cast<HWND>(window));
    return MessageFontForDpi(dpi != 0 ? dpi : 96);
}

} // namespace nuvel::winview
