/*
 * Tests the editor's container window, a child of the host's window, by driving it with Win32
 * messages and reading back window state, sink calls and log lines. The fixture puts one container
 * in an 800 x 500 host and destroys it after the test. Sent messages run the window procedure
 * before they return, so results are checked at once; the posted follow message needs a pump
 * first. The window class and the live count are shared by the process, so a container left behind
 * would upset later tests. The last test covers the message fonts kept per DPI.
 */
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorContainer.h"
#include "editor/HostLog.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WinTestSupport.h"

namespace nuvel::winview {
namespace {

using test::CapturedHostLog;
using test::ClientSize;
using test::HostWindow;

// Keeps each call's size in order, so a test can check how often the container called as well as
// what it passed.
class RecordingSink final : public ContainerSink {
public:
    void OnContainerSize(void*, int width, int height) override { sizes.push_back({width, height}); }
    void OnContainerDpiChanged(void*) override { ++dpiChanges; }
    void OnContainerTimer(void*) override { ++ticks; }
    void OnHostWindowFollowed(void*, int width, int height) override { followed.push_back({width, height}); }

    std::vector<std::pair<int, int>> sizes;
    std::vector<std::pair<int, int>> followed;
    int dpiChanges = 0;
    int ticks = 0;
};

// A container in a host window, destroyed the way CloseWindow destroys it.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = static_cast<HWND>(CreateEditorContainer(host.Handle(), 720, 420, &sink));
        ASSERT_NE(container, nullptr);
    }
    void TearDown() override { Destroy(); }
    // ClosesWithNoWindowTimerOrClassLeft calls this itself and TearDown calls it again; the null
    // handle makes the second call do nothing, so one creation is matched by one release.
    void Destroy()
    {
        if (container == nullptr)
            return;
        ::DestroyWindow(container);
        // Comes after DestroyWindow because Windows refuses to unregister a class while a window
        // of it still exists.
        ReleaseEditorContainer();
        container = nullptr;
    }
    // Sent straight to the window procedure, so a test need not wait for the real timer.
    void Tick() { ::SendMessageW(container, WM_TIMER, kContainerTimerId, 0); }

    CapturedHostLog log;
    HostWindow host{800, 500};
    // The container holds a pointer to this sink; TearDown destroys the window before the
    // fixture's members go, so the pointer stays valid for the window's whole life.
    RecordingSink sink;
    HWND container = nullptr;
};

TEST_F(ContainerTest, IsAChildOfTheHostWindowOfItsOwnClass)
{
    EXPECT_EQ(::GetParent(container), host.Handle());
    EXPECT_EQ(test::Descendants(host.Handle()), std::vector<HWND>{container});
    const std::wstring className = test::ClassOf(container);
    EXPECT_EQ(className, EditorContainerClassName());
    EXPECT_EQ(className.rfind(L"NuvelEditorContainer_", 0), 0u);
    EXPECT_LE(className.size(), 79u);
    const LONG_PTR style = ::GetWindowLongPtrW(container, GWL_STYLE);
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
              LONG_PTR(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    EXPECT_EQ(ClientSize(container).cx, 720);
    EXPECT_EQ(ClientSize(container).cy, 420);
    // The property holds a plain number in place of a handle, hence the cast back to an integer.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(::GetPropW(container, L"NuvelPW")), 800) << "the parent's size, followed";
    EXPECT_EQ(reinterpret_cast<INT_PTR>(::GetPropW(container, L"NuvelPH")), 500);
    EXPECT_EQ(LiveEditorContainers(), 1);
    EXPECT_TRUE(sink.sizes.empty()) << "the first WM_SIZE comes before the sink is set";
}

TEST_F(ContainerTest, FollowsTheHostWindowOnItsTimer)
{
    host.SetClientSize(1000, 600);
    Tick();
    EXPECT_EQ(sink.ticks, 1);
    EXPECT_EQ(ClientSize(container).cx, 1000);
    EXPECT_EQ(ClientSize(container).cy, 600);
    ASSERT_EQ(sink.sizes.size(), 1u) << "its WM_SIZE lays the web view out";
    EXPECT_EQ(sink.sizes[0], std::make_pair(1000, 600));
    ASSERT_EQ(sink.followed.size(), 1u);
    EXPECT_EQ(sink.followed[0], std::make_pair(1000, 600));
    // The old size in the log is the container's own 720 x 420, not the host's earlier 800 x 500.
    EXPECT_TRUE(log.Has("container follows the host's window: 720 x 420 -> 1000 x 600"));

    Tick();
    EXPECT_EQ(sink.followed.size(), 1u) << "a tick with no change calls nothing";
    EXPECT_EQ(sink.sizes.size(), 1u);

    // A size the plug-in gave the container stays while the host's window keeps its size.
    ::SetWindowPos(container, nullptr, 0, 0, 504, 294, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Tick();
    EXPECT_EQ(ClientSize(container).cx, 504);

    // The container is 504 wide and the host 1000 at this point, so a width still at 504 shows
    // that the tick neither shrank it to nothing nor went back to the host's last size.
    host.SetClientSize(0, 0);
    Tick();
    EXPECT_EQ(sink.followed.size(), 1u) << "an empty host window is not followed";
    EXPECT_EQ(ClientSize(container).cx, 504);
}

TEST_F(ContainerTest, FollowMessageIsPostedNotSent)
{
    host.SetClientSize(900, 525);
    ASSERT_TRUE(PostContainerFollow(container));
    EXPECT_EQ(ClientSize(container).cx, 720) << "nothing happens inside the caller";
    MSG queued{};
    // PM_NOREMOVE leaves the message queued, so that PumpMessages below can still dispatch it.
    ASSERT_TRUE(::PeekMessageW(&queued, container, kContainerFollowMsg, kContainerFollowMsg, PM_NOREMOVE));
    // The literal pins the message number: the filter above uses the constant, so only this line
    // notices if its value changes.
    EXPECT_EQ(queued.message, 0x81C1u);
    EXPECT_EQ(queued.wParam, 0u);
    EXPECT_EQ(queued.lParam, 0);
    test::PumpMessages();
    EXPECT_EQ(ClientSize(container).cx, 900);
    ASSERT_EQ(sink.followed.size(), 1u);
    EXPECT_EQ(sink.followed[0], std::make_pair(900, 525));
    EXPECT_FALSE(PostContainerFollow(nullptr));
}

TEST_F(ContainerTest, SizeAndDpiMessagesReachTheSink)
{
    ::SendMessageW(container, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    EXPECT_TRUE(sink.sizes.empty()) << "a minimise does not touch the web view";
    ::SendMessageW(container, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 373));
    // The size comes from the message's lParam, as the window itself was not resized and is still
    // 720 x 420.
    ASSERT_EQ(sink.sizes.size(), 1u);
    EXPECT_EQ(sink.sizes[0], std::make_pair(640, 373));
    EXPECT_TRUE(log.Has("container WM_SIZE 640 x 373"));

    EXPECT_EQ(::SendMessageW(container, 0x02E3 /* WM_DPICHANGED_AFTERPARENT */, 0, 0), 0);
    EXPECT_EQ(sink.dpiChanges, 1);
    EXPECT_TRUE(log.HasPrefix("container WM_DPICHANGED_AFTERPARENT: hwnd "));

    ::SendMessageW(container, WM_TIMER, kContainerTimerId + 1, 0);
    EXPECT_EQ(sink.ticks, 0) << "other timers are not the container's";
}

TEST_F(ContainerTest, PaintsTheNeutralBackground)
{
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose the colour.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 720, 420);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    RECT all{0, 0, 720, 420};
    // Black differs from the expected colour, so a pixel that the erase handler misses fails the
    // check.
    HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    ::FillRect(memory, &all, black);

    EXPECT_EQ(::SendMessageW(container, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0), 1);
    // Two opposite corners and the centre; 719, 419 is the last pixel of a 720 x 420 area.
    for (POINT p : {POINT{0, 0}, POINT{360, 210}, POINT{719, 419}})
        EXPECT_EQ(::GetPixel(memory, p.x, p.y), RGB(238, 240, 243)) << p.x << "," << p.y;

    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

TEST_F(ContainerTest, ClosesWithNoWindowTimerOrClassLeft)
{
    // Destroy sets the member to null, so the handle is copied first for the checks below.
    const HWND closed = container;
    Destroy();
    EXPECT_FALSE(::IsWindow(closed));
    EXPECT_TRUE(test::Descendants(host.Handle()).empty());
    MSG stray{};
    EXPECT_FALSE(::PeekMessageW(&stray, closed, WM_TIMER, WM_TIMER, PM_NOREMOVE)) << "no tick is left queued";
    EXPECT_FALSE(::KillTimer(closed, kContainerTimerId));
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    const HMODULE module = ::GetModuleHandleW(nullptr); // the editor is linked into this program
    EXPECT_FALSE(::GetClassInfoExW(module, EditorContainerClassName().c_str(), &info)) << "the last one unregisters";
    EXPECT_EQ(LiveEditorContainers(), 0);
}

TEST(ContainerClass, TakenBackFromAnotherProcedure)
{
    HostWindow host(720, 420);
    const HMODULE module = ::GetModuleHandleW(nullptr); // the editor is linked into this program
    WNDCLASSEXW foreign{};
    foreign.cbSize = sizeof(foreign);
    foreign.lpfnWndProc = ::DefWindowProcW;
    foreign.hInstance = module;
    // Same name and module as the container's class, but DefWindowProcW would ignore the tick, so
    // a count of 1 proves that the class was replaced.
    foreign.lpszClassName = EditorContainerClassName().c_str();
    ASSERT_NE(::RegisterClassExW(&foreign), 0);

    RecordingSink sink;
    HWND container = static_cast<HWND>(CreateEditorContainer(host.Handle(), 720, 420, &sink));
    ASSERT_NE(container, nullptr);
    ::SendMessageW(container, WM_TIMER, kContainerTimerId, 0);
    EXPECT_EQ(sink.ticks, 1) << "the container's own procedure runs";
    ::DestroyWindow(container);
    ReleaseEditorContainer();
}

TEST(ContainerClass, FailedCreationLeavesNoClass)
{
    RecordingSink sink;
    // This value is meant to name no window, so creation fails. ReleaseEditorContainer is not
    // called afterwards: the failed call itself must leave the count at zero and the class
    // unregistered.
    HWND invalidParent = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FFF0001));
    EXPECT_EQ(CreateEditorContainer(invalidParent, 720, 420, &sink), nullptr);
    EXPECT_EQ(LiveEditorContainers(), 0);
    const HMODULE module = ::GetModuleHandleW(nullptr); // the editor is linked into this program
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    EXPECT_FALSE(::GetClassInfoExW(module, EditorContainerClassName().c_str(), &info));
}

TEST(MessageFont, OneFontPerDpiThenTheStockFont)
{
    HFONT at96 = static_cast<HFONT>(MessageFontForDpi(96));
    EXPECT_EQ(MessageFontForDpi(96), at96);
    LOGFONTW font{};
    ASSERT_NE(::GetObjectW(at96, sizeof(font), &font), 0);
    // 10 x 96 / 72 = 13.3, rounded to 13; the minus sign asks for character height rather than
    // cell height.
    EXPECT_EQ(font.lfHeight, -13) << "10 points at 96 DPI";
    EXPECT_STREQ(font.lfFaceName, L"Segoe UI");
    EXPECT_EQ(MessageFont(nullptr), at96) << "no window counts as 96 DPI";

    HGDIOBJ stock = ::GetStockObject(DEFAULT_GUI_FONT);
    int made = 0;
    // Sixteen new DPI values exceed the limit. 200 is asked for first and gets a font of its own,
    // while 215 comes last and falls back to the stock font.
    for (unsigned dpi = 200; dpi < 216; ++dpi)
        made += MessageFontForDpi(dpi) != stock ? 1 : 0;
    EXPECT_LE(made, 7) << "eight fonts at most, one of them for 96 DPI";
    EXPECT_EQ(MessageFontForDpi(215), stock);
    LOGFONTW big{};
    ::GetObjectW(static_cast<HFONT>(MessageFontForDpi(200)), sizeof(big), &big);
    // Rounded to nearest; cutting off the fraction would give -27.
    EXPECT_EQ(big.lfHeight, -28) << "10 x 200 / 72 = 27.8";
}

} // namespace
} // namespace nuvel::winview
