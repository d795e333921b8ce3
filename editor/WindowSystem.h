#pragma once
// What the editor host asks of the windowing system: DPI of windows and of the system, the calling thread's
// DPI awareness, the host executable and window descriptions for the host log. The Win32 implementation
// (DefaultWindowSystem, Windows build only) looks every newer DPI function up by name and falls back when it
// is missing; tests bring their own. Windows are opaque handles. UI thread.
#include <string>

namespace nuvel::winview {

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // GetDpiForWindow of the window; 0 when there is no window, the function is missing or it answers 0.
    virtual unsigned WindowDpi(void* window) = 0;
    // GetDpiForSystem; 0 when the function is missing.
    virtual unsigned SystemDpi() = 0;
    // The system's scale (SystemScale): the system DPI / 96, else the screen's logical pixels per inch / 96,
    // else 1.
    virtual double SystemScale() = 0;
    // The calling thread's DPI awareness: 0 unaware, 1 system aware, 2 per-monitor aware, -1 when it cannot
    // be asked.
    virtual int ThreadDpiAwareness() = 0;
    // Full path of the process's main module, UTF-8.
    virtual std::string HostExecutablePath() = 0;
    // One-line description of a window for the host log: "(none)" for no window, "" while the log is off.
    virtual std::string DescribeWindow(void* window) = 0;
};

// The system's own (Windows build only).
WindowSystem& DefaultWindowSystem();

} // namespace nuvel::winview
