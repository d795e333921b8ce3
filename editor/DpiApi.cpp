/*
 * Resolves the newer Windows DPI calls at run time and answers DPI questions through the resulting
 * table. The table is filled once and then only read. Each query tests the pointers it needs
 * before calling: a missing one gives -1 for an awareness and 0 for a DPI, while the system scale
 * falls back to the screen's device context and finally to 1.0.
 */
#include "editor/DpiApi.h"

#include "editor/WindowUnits.h"

namespace nuvel::winview {
namespace {

template <class F>
void Find(F& entry, HMODULE module, const char* name)
{
    // A null module leaves the entry null, just like a name it does not export, so callers need
    // one test.
    entry = module != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

DpiFunctions LookUp()
{
    DpiFunctions api;
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    Find(api.getDpiForWindow, user32, "GetDpiForWindow");
    Find(api.getDpiForSystem, user32, "GetDpiForSystem");
    Find(api.getThreadDpiAwarenessContext, user32, "GetThreadDpiAwarenessContext");
    Find(api.getWindowDpiAwarenessContext, user32, "GetWindowDpiAwarenessContext");
    Find(api.getAwarenessFromDpiAwarenessContext, user32, "GetAwarenessFromDpiAwarenessContext");
    const HMODULE shcore = ::LoadLibraryW(L"shcore.dll");
    Find(api.getDpiForMonitor, shcore, "GetDpiForMonitor");
    return api;
}

constexpr int kMonitorDpiEffective = 0; // MDT_EFFECTIVE_DPI

} // namespace

const DpiFunctions& DpiApi()
{
    static const DpiFunctions api = LookUp();
    return api;
}

double SystemScale(const DpiFunctions& api)
{
    // 0 covers both a missing function and one that reports no DPI; either way the device context
    // below is asked instead.
    const UINT systemDpi = api.getDpiForSystem != nullptr ? api.getDpiForSystem() : 0;
    if (systemDpi != 0)
        return SystemScaleFrom(systemDpi, 0);
    HDC screen = ::GetDC(nullptr);
    if (screen == nullptr)
        return 1.0;
    const int pixelsPerInch = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return SystemScaleFrom(0, pixelsPerInch);
}

int ThreadDpiAwareness(const DpiFunctions& api)
{
    // The context is an opaque handle that only the second function turns into a number, so both
    // must be present.
    if (api.getThreadDpiAwarenessContext == nullptr || api.getAwarenessFromDpiAwarenessContext == nullptr)
        return -1;
    return api.getAwarenessFromDpiAwarenessContext(api.getThreadDpiAwarenessContext());
}

int WindowDpiAwareness(HWND window, const DpiFunctions& api)
{
    if (window == nullptr || api.getWindowDpiAwarenessContext == nullptr ||
        api.getAwarenessFromDpiAwarenessContext == nullptr)
        return -1;
    return api.getAwarenessFromDpiAwarenessContext(api.getWindowDpiAwarenessContext(window));
}

UINT WindowDpi(HWND window, const DpiFunctions& api)
{
    if (window == nullptr || api.getDpiForWindow == nullptr)
        return 0;
    return api.getDpiForWindow(window);
}

UINT MonitorDpi(HWND window, const DpiFunctions& api)
{
    if (api.getDpiForMonitor == nullptr)
        return 0;
    const HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (monitor == nullptr || FAILED(api.getDpiForMonitor(monitor, kMonitorDpiEffective, &dpiX, &dpiY)))
        return 0;
    return dpiX;
}

} // namespace nuvel::winview
