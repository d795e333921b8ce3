/*
 * Checks the DPI queries and the window descriptions built on them against real windows. The DPI
 * half passes an empty function table to force the fallbacks, then compares the real table with
 * direct calls. The description half depends on the shared host log, because a window is described
 * only while that log has a file.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "editor/DpiApi.h"
#include "editor/HostLog.h"
#include "editor/WindowDescriptions.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WinTestSupport.h"

namespace nuvel::winview {
namespace {

// A system older than the per-window DPI functions: every rule takes its fallback.
TEST(DpiApi, EveryRuleHasItsFallback)
{
    test::HostWindow host(640, 400);
    // Empty braces leave every function pointer null, so an unknown DPI reads 0 and an unknown
    // awareness -1.
    const DpiFunctions missing{};
    EXPECT_EQ(WindowDpi(host.Handle(), missing), 0u);
    EXPECT_EQ(MonitorDpi(host.Handle(), missing), 0u) << "described with a monitor DPI of 0";
    EXPECT_EQ(ThreadDpiAwareness(missing), -1);
    EXPECT_EQ(WindowDpiAwareness(host.Handle(), missing), -1);
    HDC screen = ::GetDC(nullptr);
    // The expected scale comes from the screen itself, so the test holds at any setting: 120
    // pixels per inch gives 1.25.
    const int pixelsPerInch = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    EXPECT_DOUBLE_EQ(SystemScale(missing), pixelsPerInch / 96.0) << "the screen's pixels per inch";

    const DpiFunctions& api = DpiApi();
    EXPECT_EQ(&api, &DpiApi()) << "one table per library";
    if (api.getDpiForWindow != nullptr) {
        EXPECT_EQ(WindowDpi(host.Handle()), api.getDpiForWindow(host.Handle()));
    }
    EXPECT_EQ(WindowDpi(nullptr), 0u);
    EXPECT_EQ(WindowDpiAwareness(nullptr), -1);
}

TEST(WindowDescriptions, NothingIsAskedWhileTheLogIsOff)
{
    // An empty path turns the log off; a null window is still named.
    HostLogInstance().RedirectForTesting({}, &test::FakeClock);
    test::HostWindow host(640, 400);
    EXPECT_EQ(DescribeWindow(host.Handle()), "");
    EXPECT_EQ(DescribeWindow(nullptr), "(none)");
}

TEST(WindowDescriptions, DescribeAndListWindows)
{
    test::CapturedHostLog log;
    test::HostWindow host(640, 400);
    const std::string description = DescribeWindow(host.Handle());
    const UINT dpi = WindowDpi(host.Handle());
    const std::string expectedStart = FormatLogTextV(100, "hwnd %p client 640 x 400 window ", static_cast<void*>(host.Handle()));
    EXPECT_EQ(description.rfind(expectedStart, 0), 0u) << description;
    EXPECT_NE(description.find(FormatLogTextV(100, " dpi %u (scale %.3f) awareness ", dpi, dpi ? dpi / 96.0 : SystemScale())),
              std::string::npos)
        << description;
    EXPECT_NE(description.find(" monitor dpi "), std::string::npos);

    HWND shown = ::CreateWindowExW(0, L"STATIC", L"a", WS_CHILD | WS_VISIBLE, 10, 20, 100, 50, host.Handle(), nullptr,
                                   nullptr, nullptr);
    // Created without WS_VISIBLE, hence "(hidden)"; 3,4 counts from the Static, not from the host
    // window.
    HWND inner = ::CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD, 3, 4, 30, 20, shown, nullptr, nullptr, nullptr);
    std::string list;
    ListChildWindows(host.Handle(), list);
    EXPECT_EQ(list, "Static 100x50 at 10,20; Button 30x20 at 3,4 (hidden)") << "children of children, in parent coordinates";
    ::DestroyWindow(inner);
    ::DestroyWindow(shown);
}

} // namespace
} // namespace nuvel::winview
