/*
 * Answers the editor's questions about DPI, the host executable and windows by way of Win32, and
 * turns window geometry into text for the host log. The WindowSystem object forwards to free
 * functions and is shared by all callers of DefaultWindowSystem. Child windows are described by a
 * callback that appends to the caller's string, one piece per window.
 */
#include <windows.h>

#include <string>

#include "editor/DpiApi.h"
#include "editor/HostLog.h"
#include "editor/WindowDescriptions.h"
#include "editor/WindowSystem.h"

namespace nuvel::winview {
namespace {

// Converts length UTF-16 units. A result longer than maxBytes makes the conversion fail and gives
// an empty string, not a cut one, so callers pass three bytes per unit, the most one unit can
// need: 260 x 3 = 780 for a path, 63 x 3 = 189 for a class name.
std::string Utf8(const wchar_t* text, int length, int maxBytes)
{
    if (length <= 0)
        return {};
    std::string out(size_t(maxBytes), '\0');
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), maxBytes, nullptr, nullptr);
    out.resize(written > 0 ? size_t(written) : 0);
    return out;
}

class Win32WindowSystem final : public WindowSystem {
public:
    // The qualified name reaches the free function; a plain WindowDpi would find this method and
    // call itself without end.
    unsigned WindowDpi(void* window) override { return winview::WindowDpi(static_cast<HWND>(window)); }
    unsigned SystemDpi() override
    {
        const DpiFunctions& api = DpiApi();
        return api.getDpiForSystem != nullptr ? api.getDpiForSystem() : 0;
    }
    double SystemScale() override { return winview::SystemScale(); }
    int ThreadDpiAwareness() override { return winview::ThreadDpiAwareness(); }
    std::string HostExecutablePath() override
    {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        return Utf8(path, int(length < MAX_PATH ? length : MAX_PATH), 780);
    }
    std::string DescribeWindow(void* window) override { return winview::DescribeWindow(window); }
};

struct ChildList {
    std::string* text;
};

BOOL CALLBACK AppendChild(HWND child, LPARAM param)
{
    std::string& text = *reinterpret_cast<ChildList*>(param)->text;
    wchar_t className[64] = {};
    const int classLength = ::GetClassNameW(child, className, 64);
    RECT rect{};
    ::GetWindowRect(child, &rect);
    // GetWindowRect answers in screen coordinates; mapping from the null window turns the corner
    // into the parent's client coordinates.
    POINT topLeft{rect.left, rect.top};
    ::MapWindowPoints(nullptr, ::GetParent(child), &topLeft, 1);
    // The separator depends on the text so far, so a string that already has content gets "; "
    // before the first child too.
    const std::string piece = FormatLogTextV(159, "%s%s %ldx%ld at %ld,%ld%s", text.empty() ? "" : "; ",
                                             Utf8(className, classLength, 189).c_str(), long(rect.right - rect.left),
                                             long(rect.bottom - rect.top), long(topLeft.x), long(topLeft.y),
                                             ::IsWindowVisible(child) ? "" : " (hidden)");
    text += piece;
    return TRUE; // never stopped early
}

} // namespace

WindowSystem& DefaultWindowSystem()
{
    static Win32WindowSystem system;
    return system;
}

std::string DescribeWindow(void* windowHandle)
{
    if (windowHandle == nullptr)
        return "(none)";
    if (!HostLogOn())
        return {};
    const HWND window = static_cast<HWND>(windowHandle);
    RECT client{};
    RECT frame{};
    ::GetClientRect(window, &client);
    ::GetWindowRect(window, &frame);
    const UINT monitorDpi = MonitorDpi(window);
    const int awareness = WindowDpiAwareness(window);
    const UINT dpi = WindowDpi(window);
    // A DPI of 0 means unknown and takes the system's scale instead; 144 gives 1.5.
    const double scale = dpi != 0 ? dpi / 96.0 : SystemScale();
    return FormatLogTextV(319, "hwnd %p client %ld x %ld window %ld x %ld at %ld,%ld dpi %u (scale %.3f) awareness %d monitor dpi %u",
                          windowHandle, long(client.right - client.left), long(client.bottom - client.top),
                          long(frame.right - frame.left), long(frame.bottom - frame.top), long(frame.left),
                          long(frame.top), dpi, scale, awareness, monitorDpi);
}

void ListChildWindows(void* window, std::string& text)
{
    if (window == nullptr)
        return;
    // The list can live on the stack because EnumChildWindows returns only after the last
    // callback.
    ChildList list{&text};
    ::EnumChildWindows(static_cast<HWND>(window), AppendChild, reinterpret_cast<LPARAM>(&list));
}

} // namespace nuvel::winview
