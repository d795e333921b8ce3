#pragma once
// The newer DPI functions of Windows, looked up by name once per library: each entry may be missing on an
// older system, and every rule that uses one has a fallback. user32.dll is already loaded in every process
// with windows (looked up by its module handle, not loaded); shcore.dll is loaded for GetDpiForMonitor and
// never freed. Windows build only.
#include <windows.h>

namespace nuvel::winview {

struct DpiFunctions {
    UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;
    UINT(WINAPI* getDpiForSystem)() = nullptr;
    DPI_AWARENESS_CONTEXT(WINAPI* getThreadDpiAwarenessContext)() = nullptr;
    DPI_AWARENESS_CONTEXT(WINAPI* getWindowDpiAwarenessContext)(HWND) = nullptr;
    int(WINAPI* getAwarenessFromDpiAwarenessContext)(DPI_AWARENESS_CONTEXT) = nullptr;
    HRESULT(WINAPI* getDpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;
};

// The library's table, filled on first use (thread-safe).
const DpiFunctions& DpiApi();

// The rules of the editor host over a table (the library's by default; tests pass one with entries missing).
double SystemScale(const DpiFunctions& api = DpiApi());
int ThreadDpiAwareness(const DpiFunctions& api = DpiApi());
// The window's awareness: 0, 1, 2, or -1 for no window or when either function is missing.
int WindowDpiAwareness(HWND window, const DpiFunctions& api = DpiApi());
// GetDpiForWindow, 0 for no window or when missing.
UINT WindowDpi(HWND window, const DpiFunctions& api = DpiApi());
// GetDpiForMonitor of the monitor nearest the window (effective DPI, horizontal), 0 when missing.
UINT MonitorDpi(HWND window, const DpiFunctions& api = DpiApi());

} // namespace nuvel::winview
