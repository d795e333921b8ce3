/*
 * Drives the editor through its life in a real host window, with a test runtime standing in for
 * WebView2. Opening sets up COM, looks for the runtime, writes the page files, makes the container
 * and requests the panel; the panel exists only once the test calls Start. Time moves by Tick,
 * which triggers the watchdog, the size probe and the following of the host's size. The fixture
 * checks after each of its tests that closing left no window, no container and no COM
 * initialisation behind. What can't be seen in windows is read from the captured log.
 */
#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/DpiApi.h"
#include "editor/EditorContainer.h"
#include "editor/HostLog.h"
#include "editor/WebUiBundle.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WinTestSupport.h"

namespace nuvel::winview {
namespace {

namespace fs = std::filesystem;
using test::CapturedHostLog;
using test::ClientSize;
using test::Descendants;
using test::EditorPlugin;
using test::HostWindow;
using test::TextOf;

std::string ThreadId() { return std::to_string(::GetCurrentThreadId()); }

fs::path InstalledFolder() { return WebUiTargetFolder(GetWebUiBundle(), platform::LocalDataFolder() / "NUVEL" / "WebUI"); }

// Whether COM is initialised on this thread (and leaves it as it was).
bool ComIsInitialised()
{
    // CoInitializeEx gives S_OK only when this call is the first on the thread. S_FALSE means an
    // STA was there already, and a failure means a multithreaded apartment. Both successes add to
    // COM's count and need one CoUninitialize, while a failure must not get one.
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(result))
        ::CoUninitialize();
    return result != S_OK;
}

std::wstring Variable()
{
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", value, 1024);
    // For a value that does not fit, the function returns the size it needs, 1024 or more here,
    // and leaves the buffer unusable. Such a value, an empty one and a missing one all read as
    // "(unset)".
    return length > 0 && length < 1024 ? std::wstring(value, length) : L"(unset)";
}

// Records what the editor asks of the host and resizes nothing itself, so a container that changes
// size in these tests was resized by the plug-in's side.
class FakeView final : public HostSizedView {
public:
    void ResizeView(int width, int height) override { asked.push_back({width, height}); }
    void RecheckScale(const char* reason) override { rechecks.push_back(reason); }
    std::vector<std::pair<int, int>> asked;
    std::vector<std::string> rechecks;
};

// A plug-in and a host window; the host's user-data folder variable is the host's own value.
class EditorHostTest : public ::testing::Test {
protected:
    // COM is checked before anything is opened, because TearDown compares against the same state:
    // an initialisation left by an earlier test would otherwise be blamed on this one.
    void SetUp() override
    {
        ASSERT_FALSE(ComIsInitialised()) << "the test thread starts without COM";
        ::SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\HostsOwnFolder");
    }
    // Closes even when the test has closed already, so CloseWindow has to stand a second call. The
    // checks come after it, as the windows and the COM initialisation are held until the close.
    void TearDown() override
    {
        plugin->CloseWindow();
        EXPECT_TRUE(Descendants(host.Handle()).empty()) << "no window of the editor is left";
        EXPECT_EQ(LiveEditorContainers(), 0);
        EXPECT_FALSE(ComIsInitialised()) << "COM is undone";
        ::SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
    }
    // Gives back what the host would receive: the container, the window with the failure text, or
    // null. Container() tells the cases apart.
    HWND Open() { return static_cast<HWND>(plugin->OpenWindow(host.Handle())); }
    HWND Container() const { return static_cast<HWND>(plugin->editor.Container()); }

    // The order matters: members are destroyed in reverse, so the plug-in goes while its parent
    // window still exists, and the log stays redirected until both are gone.
    CapturedHostLog log;
    HostWindow host{720, 420};
    std::unique_ptr<EditorPlugin> plugin = std::make_unique<EditorPlugin>();
};

TEST_F(EditorHostTest, WithoutTheRuntimeTheHostWindowSaysWhy)
{
    plugin->editor.SetPanelRuntime(nullptr); // this build's own runtime
    // Earlier runs may have installed the page here. Without removing it first, the check below
    // that the folder does not exist would say nothing about this opening.
    std::error_code ec;
    fs::remove_all(InstalledFolder(), ec);

    const HWND shown = Open();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, plugin->editor.OpenFailureText());
    EXPECT_EQ(::GetParent(shown), host.Handle());
    EXPECT_EQ(test::ClassOf(shown), L"Static");
    EXPECT_EQ(Descendants(host.Handle()), std::vector<HWND>{shown}) << "no container, no panel";
    const std::wstring text = TextOf(shown);
    EXPECT_EQ(text.rfind(L"EDITOR TEST - NUVEL needs the Microsoft Edge WebView2 Runtime to show its panel.\r\n\r\n"
                         L"It is part of Windows 11 and of most Windows 10 installs, but it is missing on this computer.\r\n"
                         L"Install the \"Evergreen\" runtime from ",
                         0),
              0u);
    EXPECT_NE(text.find(L" and open this window again.\r\n\r\nAudio processing and host automation work without it."),
              std::wstring::npos);
    EXPECT_EQ(ClientSize(shown).cx, 720);
    EXPECT_EQ(ClientSize(shown).cy, 420);
    EXPECT_FALSE(fs::exists(InstalledFolder())) << "nothing is written without a runtime";
    // COM stays initialised although only a text is shown; CloseWindow gives it back, which
    // TearDown checks.
    EXPECT_TRUE(plugin->editor.IsComInitialised());
    EXPECT_TRUE(log.HasPrefix("OpenWindow: editor 720 x 420 (logical); parent hwnd "));
    EXPECT_TRUE(log.Has("COM on this thread (" + ThreadId() + "): was not initialised: now STA"));
    EXPECT_TRUE(log.Has("WebView2 runtime MISSING; the page NOT WRITTEN"));

    // The text window takes over the container's duty of filling the host's window, so a host
    // resize has to reach it too. CloseWindow must then destroy it and forget its handle.
    plugin->OnParentWindowResize(800, 467);
    EXPECT_EQ(ClientSize(shown).cx, 800);
    EXPECT_TRUE(log.Has("OnParentWindowResize 800 x 467"));

    plugin->CloseWindow();
    EXPECT_FALSE(::IsWindow(shown));
    EXPECT_EQ(plugin->editor.OpenFailureText(), nullptr);
    EXPECT_TRUE(log.Has("CloseWindow"));
}

TEST_F(EditorHostTest, AnApartmentThatIsAlreadyStaIsUndoneOnce)
{
    // COM counts initialisations per thread. This call makes the count 1, Open makes it 2 and
    // CloseWindow brings it back to 1. A second undo by the editor would take away the apartment
    // the host still uses.
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    plugin->editor.SetPanelRuntime(nullptr);
    Open();
    EXPECT_TRUE(log.Has("COM on this thread (" + ThreadId() + "): STA already"));
    EXPECT_TRUE(plugin->editor.IsComInitialised());
    plugin->CloseWindow();
    EXPECT_FALSE(plugin->editor.IsComInitialised());
    EXPECT_TRUE(ComIsInitialised()) << "the host's own initialisation stays";
    ::CoUninitialize();
}

TEST_F(EditorHostTest, AMultithreadedApartmentGetsTheText)
{
    // An apartment belongs to a thread, so the multithreaded one needs a thread of its own. The
    // window is made, used and destroyed there as well, since Windows lets only the creating
    // thread destroy a window. ThreadId() is called inside the lambda and therefore names this
    // thread in the expected log line.
    std::thread hostThread([&] {
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        HostWindow mtaHost(720, 420, true); // a window of that thread
        const HWND shown = static_cast<HWND>(plugin->OpenWindow(mtaHost.Handle()));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(TextOf(shown).rfind(L"EDITOR TEST - NUVEL could not write its panel files to %LOCALAPPDATA%\\NUVEL\\WebUI."
                                      L"\r\n\r\nCheck that the folder is writable and open this window again."
                                      L"\r\n\r\nAudio processing and host automation are unaffected.",
                                      0),
                  0u);
        // The editor's request for an STA fails here, and a failed CoInitializeEx must not be
        // balanced. The flag has to stay false, or closing would undo the host's own
        // initialisation.
        EXPECT_FALSE(plugin->editor.IsComInitialised());
        EXPECT_EQ(plugin->editor.Container(), nullptr);
        EXPECT_TRUE(plugin->editor.PagePath().empty());
        EXPECT_TRUE(log.Has("COM on this thread (" + ThreadId() + "): MULTITHREADED - WebView2 cannot be made here"));
        EXPECT_TRUE(log.HasPrefix("WebView2 runtime 120.0.2210.91; the page ")) << "the files were written, then refused";
        plugin->CloseWindow();
        EXPECT_FALSE(::IsWindow(shown));
        ::CoUninitialize();
    });
    // Joined before the test ends, because TearDown uses the same plug-in and log from the main
    // thread.
    hostThread.join();
}

TEST_F(EditorHostTest, WithTheRuntimeThePanelStartsInTheContainer)
{
    const HWND opened = Open();
    const HWND container = Container();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(opened, container) << "the kit's web view lives in the container";
    EXPECT_EQ(::GetParent(container), host.Handle());
    EXPECT_EQ(test::ClassOf(container), EditorContainerClassName());

    // The page files, for real, in the user's local data folder.
    const fs::path index = InstalledFolder() / "index.html";
    // PagePath is UTF-8 and is the very string the panel is later told to navigate to.
    EXPECT_EQ(plugin->editor.PagePath(), platform::PathToUtf8(index));
    EXPECT_TRUE(fs::is_regular_file(index));
    EXPECT_TRUE(fs::is_regular_file(InstalledFolder() / ".complete"));
    EXPECT_TRUE(log.Has("WebView2 runtime 120.0.2210.91; the page " + plugin->editor.PagePath()));

    // The panel's data folder is ours only while the panel is made.
    const int awareness = WindowDpiAwareness(container);
    // The folder's last part follows the container's DPI awareness: 2 gives "per-monitor", 1 gives
    // "system", and anything else, including the -1 of an unknown awareness, gives "unaware".
    const wchar_t* word = awareness == 2 ? L"per-monitor" : awareness == 1 ? L"system" : L"unaware";
    const fs::path dataFolder = platform::LocalDataFolder() / "NUVEL" / "WebView2" / word;
    // The runtime noted the variable at the moment it was asked for an environment. Together with
    // the check of Variable() below, this shows that the value was changed for the request and
    // then restored.
    EXPECT_EQ(fs::path(plugin->runtime->userDataFolderSeen), dataFolder);
    EXPECT_TRUE(fs::is_directory(dataFolder));
    EXPECT_EQ(Variable(), L"C:\\HostsOwnFolder") << "the host's value is back right after";
    EXPECT_TRUE(log.Has("WebView2 user data folder: awareness " + std::to_string(awareness)));
    EXPECT_TRUE(log.HasPrefix("WebView requested (iPlug2's OpenWindow returned "));
    ASSERT_FALSE(plugin->containerSizes.empty());
    EXPECT_EQ(plugin->containerSizes.back(), std::make_pair(720, 420));
    // Opening has only requested the panel; the container already has its layout of 720 x 420, but
    // nothing is ready until Start.
    EXPECT_FALSE(plugin->editor.IsWebViewReady());

    // The panel is made: the page is loaded and laid out (719.17 logical pixels plus the kit's pixel).
    const auto panel = plugin->runtime->Start();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(plugin->runtime->environment->parent, container);
    EXPECT_TRUE(plugin->editor.IsWebViewReady());
    EXPECT_EQ(panel->navigations, std::vector<std::string>{plugin->editor.PagePath()});
    ASSERT_FALSE(panel->bounds.empty());
    EXPECT_EQ(panel->bounds.back().left, 0);
    EXPECT_EQ(panel->bounds.back().right, 720);
    EXPECT_EQ(panel->bounds.back().bottom, 420);
    EXPECT_EQ(panel->zooms.back(), 1.0);
    EXPECT_TRUE(log.HasPrefix("WebView ready: container hwnd "));
    EXPECT_TRUE(log.Has("WebView bounds 720 x 420 (scale 1.000)"));

    // The page has loaded: the kit sends the parameter list and the values; the size probe follows.
    plugin->ticks = 5000;
    panel->CompleteNavigation(true);
    EXPECT_EQ(panel->CountScripts("SAMFD(-1, "), 1);
    EXPECT_EQ(panel->CountScripts("SPVFD(0, 0.500000)"), 1);
    EXPECT_TRUE(log.Has("page loaded"));
    // The probe is due 300 ticks after the load, 5000 + 300 = 5300. Tick 5299 must therefore send
    // nothing, and tick 5300 sends the script once and sets the due time back to 0, which means
    // disarmed.
    EXPECT_EQ(plugin->editor.ProbeDueAt(), 5300u);
    plugin->Tick(5299);
    EXPECT_EQ(panel->CountScripts("JSON.stringify"), 0);
    plugin->Tick(5300);
    ASSERT_EQ(panel->CountScripts(EditorHost::kProbeScript), 1);
    EXPECT_EQ(plugin->editor.ProbeDueAt(), 0u);
    // A script's result arrives as JSON. The script itself returns a string, so the answer is
    // quoted and escaped once more, and that layer must be gone in the log line.
    panel->AnswerScript("JSON.stringify", true, "\"{\\\"w\\\":720,\\\"h\\\":420,\\\"dpr\\\":1}\"");
    EXPECT_TRUE(log.Has("page {\"w\":720,\"h\":420,\"dpr\":1}"));

    // The page's messages reach the plug-in.
    panel->MessageFromPage(R"({"msg":"SPVFUI","paramIdx":0,"value":0.75})");
    // The page sends a normalised value, 0.75, and the plug-in sees it converted to the
    // parameter's own range as 12.
    EXPECT_EQ(plugin->pageChanges, std::vector<double>{12.0});

    // The host enlarges its window: the next tick follows it and lays the panel out again.
    host.SetClientSize(1000, 583);
    // No resize call is made here; the tick has to notice the new client size by itself. The
    // height keeps the simple layout's aspect: 1000 x 420 / 720 = 583.3, so 583.
    plugin->Tick(5400);
    EXPECT_EQ(ClientSize(container).cx, 1000);
    EXPECT_EQ(panel->bounds.back().right, 1000);
    EXPECT_EQ(panel->bounds.back().bottom, 583);
    EXPECT_EQ(plugin->followed, (std::vector<std::pair<int, int>>{{1000, 583}}));

    plugin->CloseWindow();
    EXPECT_FALSE(::IsWindow(container));
    // One close exactly: the panel is closed along with the container, and the plug-in lets go of
    // its web view.
    EXPECT_EQ(panel->closes, 1);
    EXPECT_EQ(plugin->GetWebView(), nullptr);
}

TEST_F(EditorHostTest, APanelThatNeverStartsIsExplainedAfterTenSeconds)
{
    Open();
    const HWND container = Container();
    ASSERT_NE(container, nullptr);
    plugin->runtime->FailEnvironment();
    // The period is 10 s and the editor opened at tick 1000, so 10999 is the last tick without the
    // text and 11000 the first with it.
    plugin->Tick(10999);
    EXPECT_EQ(plugin->editor.WatchdogText(), nullptr);
    plugin->Tick(11000);
    const HWND text = static_cast<HWND>(plugin->editor.WatchdogText());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(::GetParent(text), container);
    EXPECT_EQ(TextOf(text), L"EDITOR TEST - NUVEL could not start its panel.\r\n\r\nClose this window and open it again. "
                            L"If it stays empty, restart the host.\r\n\r\nAudio processing and host automation are "
                            L"unaffected.");
    // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points from the
    // desktop to the container makes it comparable with the layout: top 420 / 3 = 140, height 420
    // / 2 = 210.
    RECT placed{};
    ::GetWindowRect(text, &placed);
    ::MapWindowPoints(nullptr, container, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 140) << "a third of the container's height";
    EXPECT_EQ(placed.right, 720);
    EXPECT_EQ(placed.bottom - placed.top, 210) << "half its height tall";
    // The panel is still missing at this later tick, so a watchdog that did not remember having
    // fired would add a second text and a second log line.
    plugin->Tick(12000);
    EXPECT_EQ(Descendants(container), std::vector<HWND>{text}) << "shown once";
    int watchdogLines = 0;
    for (const std::string& line : log.Texts())
        watchdogLines += line == "watchdog: the WebView did not start within 10 s" ? 1 : 0;
    EXPECT_EQ(watchdogLines, 1);
    EXPECT_TRUE(log.Has("container children: Static 720x210 at 0,140"));
}

TEST_F(EditorHostTest, ALateReadyRemovesTheWatchdogText)
{
    Open();
    plugin->Tick(11000);
    const HWND text = static_cast<HWND>(plugin->editor.WatchdogText());
    ASSERT_NE(text, nullptr);
    // The watchdog only explains the delay and does not cancel the request, so the panel can still
    // arrive. Its text must then go, as it would lie in the same container as the panel, and tick
    // 30000 must not bring it back.
    const auto panel = plugin->runtime->Start();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(::IsWindow(text));
    EXPECT_EQ(plugin->editor.WatchdogText(), nullptr);
    EXPECT_FALSE(panel->bounds.empty()) << "the panel is laid out";
    plugin->Tick(30000);
    EXPECT_EQ(plugin->editor.WatchdogText(), nullptr);
}

TEST_F(EditorHostTest, AFailedPanelProcessGetsNoMoreScripts)
{
    Open();
    const auto panel = plugin->runtime->Start();
    ASSERT_NE(panel, nullptr);
    // The page is loaded first so that the plug-in has begun sending scripts; the unchanged count
    // after the failure then comes from the failure and not from a page that was never ready.
    panel->CompleteNavigation(true);
    const size_t scripts = panel->scripts.size();
    panel->FailProcess();
    EXPECT_EQ(panel->closes, 1);
    plugin->SendParameterValueFromDelegate(0, 0.25, true);
    EXPECT_EQ(panel->scripts.size(), scripts);
}

TEST_F(EditorHostTest, AnExceptionWhileMakingThePanelLeavesTheEmptyContainer)
{
    plugin->runtime->throwsOnCreate = true;
    // The host gets null although the container exists. The container is kept so that the watchdog
    // has a place for its text later on.
    EXPECT_EQ(Open(), nullptr);
    ASSERT_NE(Container(), nullptr);
    EXPECT_TRUE(log.Has("OpenWindow: an exception while making the WebView"));
    // The variable belongs to the whole host process, so it has to be restored on the exception's
    // path as well.
    EXPECT_EQ(Variable(), L"C:\\HostsOwnFolder");
    EXPECT_FALSE(plugin->containerSizes.empty()) << "the container is laid out all the same";
    plugin->Tick(11000);
    EXPECT_NE(plugin->editor.WatchdogText(), nullptr);
}

TEST_F(EditorHostTest, UnwritablePageFilesGetTheFilesText)
{
    // The second entry needs a folder named a.txt where the first has just put a file, so writing
    // fails whatever the folder's permissions are. The data is static because the editor is handed
    // a pointer to the bundle and is closed in TearDown, after this function has returned.
    static const unsigned char kByte[] = {'x'};
    static const WebUiFile kFiles[] = {{"a.txt", kByte, 1}, {"a.txt/b.txt", kByte, 1}};
    static const WebUiBundle kBroken{"NuvelEditorBrokenTest", "00000000000000ff", kFiles, 2};
    plugin->editor.SetWebUiBundle(&kBroken);
    const HWND shown = Open();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(TextOf(shown).rfind(L"EDITOR TEST - NUVEL could not write its panel files", 0), 0u);
    EXPECT_TRUE(log.Has("WebView2 runtime 120.0.2210.91; the page NOT WRITTEN"));
    EXPECT_EQ(plugin->runtime->environmentsAsked, 0);
}

TEST_F(EditorHostTest, NoParentMeansNoContainer)
{
    // Without a parent there is nothing to hold a container, but the web view is still requested,
    // with the host's own data folder left in place.
    EXPECT_EQ(plugin->OpenWindow(nullptr), nullptr);
    EXPECT_TRUE(log.Has("OpenWindow: editor 720 x 420 (logical); parent (none)"));
    EXPECT_EQ(Container(), nullptr);
    EXPECT_NE(plugin->GetWebView(), nullptr) << "the kit's web view without a container";
    EXPECT_EQ(plugin->runtime->environmentsAsked, 1);
    EXPECT_EQ(plugin->runtime->userDataFolderSeen, L"C:\\HostsOwnFolder") << "and without our data folder";
}

TEST_F(EditorHostTest, OpeningAgainStartsAfresh)
{
    Open();
    plugin->Tick(9000);
    plugin->CloseWindow();
    EXPECT_EQ(LiveEditorContainers(), 0);

    plugin->ticks = 50000;
    Open();
    ASSERT_NE(Container(), nullptr);
    EXPECT_EQ(plugin->runtime->environmentsAsked, 2);
    // The second period runs from 50000 to 60000. A start time kept from the first opening would
    // have run out long before 59999 and shown the text here. The environment count is a total
    // over both openings.
    plugin->Tick(59999);
    EXPECT_EQ(plugin->editor.WatchdogText(), nullptr) << "a new watchdog period";
    plugin->Tick(60000);
    EXPECT_NE(plugin->editor.WatchdogText(), nullptr);
    int folderChanges = 0;
    for (const std::string& line : log.Texts())
        folderChanges += line.rfind("WebView2 user data folder: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(folderChanges, 2);
}

TEST_F(EditorHostTest, EditorResizeAsksTheHostThenResizesTheContainer)
{
    FakeView view;
    plugin->editor.SetCurrentView(&view);
    Open();
    EXPECT_TRUE(plugin->EditorResize(1000, 722));
    EXPECT_EQ(view.asked, (std::vector<std::pair<int, int>>{{1000, 722}}));
    EXPECT_EQ(plugin->GetEditorWidth(), 1000);
    EXPECT_EQ(ClientSize(Container()).cx, 1000);
    EXPECT_EQ(ClientSize(Container()).cy, 722);

    ::SetWindowPos(Container(), nullptr, 0, 0, 300, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The container was shrunk behind the plug-in's back. The plug-in's own size is still 1000 x
    // 722, so the host is not asked again, yet the container has to be put back to that size.
    EXPECT_TRUE(plugin->EditorResize(1000, 722));
    EXPECT_EQ(view.asked.size(), 1u) << "the same size asks the host nothing";
    EXPECT_EQ(ClientSize(Container()).cx, 1000) << "but the container still takes it";

    // A resize from the page: snapped, bounds first, then the same path.
    unsigned char request[8] = {0xE8, 0x03, 0, 0, 0xE8, 0x03, 0, 0}; // 1000 x 1000
    // The square request is nearest the Advanced aspect: 1000 x 520 / 720 = 722.2, so the height
    // becomes 722.
    EXPECT_TRUE(HandleEditorResizeMessage(*plugin, kEditorSizes420, 1, 8, request));
    EXPECT_EQ(plugin->GetEditorHeight(), 722);
    // The view is a local and dies before TearDown closes the editor, so the editor must drop its
    // pointer first.
    plugin->editor.SetCurrentView(nullptr);
}

TEST_F(EditorHostTest, DpiChangeLaysOutAndRechecksTheScale)
{
    FakeView view;
    plugin->editor.SetCurrentView(&view);
    Open();
    // Counted first so that the message can be shown to cause exactly one more layout.
    // SendMessageW returns after the window has handled the message, so the results can be read at
    // once.
    const size_t sizes = plugin->containerSizes.size();
    ::SendMessageW(Container(), 0x02E3 /* WM_DPICHANGED_AFTERPARENT */, 0, 0);
    EXPECT_EQ(plugin->dpiChanges, 1);
    ASSERT_EQ(plugin->containerSizes.size(), sizes + 1);
    EXPECT_EQ(plugin->containerSizes.back(), std::make_pair(720, 420));
    EXPECT_EQ(view.rechecks, std::vector<std::string>{"dpi changed"});
    plugin->editor.SetCurrentView(nullptr);
}

TEST_F(EditorHostTest, WithTheLogOffTheProbeIsDisarmedUnrun)
{
    // Turns off the log that the fixture had redirected, before the editor is opened.
    HostLogInstance().RedirectForTesting({}, &test::FakeClock);
    Open();
    const auto panel = plugin->runtime->Start();
    ASSERT_NE(panel, nullptr);
    panel->CompleteNavigation(true);
    ASSERT_NE(plugin->editor.ProbeDueAt(), 0u) << "armed by the layout";
    // The probe's answer goes to the log, so without one the script is not run. Its due time must
    // still return to 0, or it would remain due on each later tick.
    plugin->Tick(100000);
    EXPECT_EQ(plugin->editor.ProbeDueAt(), 0u);
    EXPECT_EQ(panel->CountScripts("JSON.stringify"), 0);
}

} // namespace
} // namespace nuvel::winview

namespace nuvel::winview {
namespace {

// A host that releases the instance with its editor still open: no window is left to call into it.
TEST(EditorHostLifetime, AnInstanceGoneWithItsEditorOpenTakesItsWindowsAlong)
{
    // Stands outside the fixture, whose TearDown closes a living plug-in and expects COM to be
    // undone; here the plug-in is destroyed without CloseWindow.
    test::HostWindow host(720, 420);
    auto plugin = std::make_unique<test::EditorPlugin>();
    plugin->OpenWindow(host.Handle());
    const HWND container = static_cast<HWND>(plugin->editor.Container());
    ASSERT_NE(container, nullptr);
    plugin.reset();
    EXPECT_FALSE(::IsWindow(container));
    EXPECT_EQ(LiveEditorContainers(), 0);
    // Dispatches what is still queued on this thread, now that the instance is gone, so that a
    // late message into it would show up in this test.
    test::PumpMessages();
    ::CoUninitialize(); // the host's thread keeps what the editor initialised; the test gives it back
}

} // namespace
} // namespace nuvel::winview
