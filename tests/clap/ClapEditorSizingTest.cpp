// The CLAP editor's size handshake, driven through the gui extension by scripted hosts, with scripted editor
// windows (parent DPI, a container that exists while the editor is open, the host log).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/InstanceAllocation.h"
#include "tests/clap/ClapTestSupport.h"

namespace nuvel::clap {
namespace {

using namespace testing;
using Size = std::pair<uint32_t, uint32_t>;
using PhysicalSize = std::pair<int, int>;

constexpr clap_plugin_descriptor kDescriptor{kClapVersion, "com.nuvel.claptest.NuvelClapTest", "CLAPTEST - NUVEL",
                                             "NUVEL", "", "", "", "1.0.0", "", nullptr};

class Editor {
public:
    explicit Editor(std::optional<double> parentScale, bool hasEditor = true)
    {
        windows.parentScale = parentScale;
        plugin = CreatePluginInstance<SizingTestPlugin>(InstanceInfo{&kDescriptor, host.Host()}, windows, hasEditor);
        clap = plugin->GetClapPlugin();
        clap->init(clap);
        gui = PluginExtension<clap_plugin_gui>(clap, CLAP_EXT_GUI);
        parent.api = CLAP_WINDOW_API_WIN32;
        parent.win32 = reinterpret_cast<void*>(uintptr_t(0x5150));
    }
    ~Editor() { clap->destroy(clap); }
    Editor(const Editor&) = delete;

    Size GetSize()
    {
        Size size{0, 0};
        EXPECT_TRUE(gui->get_size(clap, &size.first, &size.second));
        return size;
    }
    Size AdjustSize(uint32_t width, uint32_t height)
    {
        EXPECT_TRUE(gui->adjust_size(clap, &width, &height));
        return {width, height};
    }
    // The host's window comes out at this size and the container follows it (what the posted message does).
    void HostWindowIs(int width, int height) { plugin->ContainerFollows(width, height); }
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        log.swap(windows.log);
        return log;
    }

    ScriptedHost host;
    FakeEditorWindows windows;
    SizingTestPlugin* plugin = nullptr;
    const clap_plugin* clap = nullptr;
    const clap_plugin_gui* gui = nullptr;
    clap_window parent{};
};

// At 200 % a host that multiplies the sizes it is given: get_size reports physical pixels, the host hands back
// twice that before the parent exists; set_parent detects the factor and asks again in the host's units.
TEST(ClapEditorSizing, HostThatMultipliesByTwoIsAskedInItsUnits)
{
    Editor e(2.0);
    EXPECT_TRUE(e.gui->is_api_supported(e.clap, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(e.gui->is_api_supported(e.clap, CLAP_WINDOW_API_WIN32, true));
    EXPECT_FALSE(e.gui->is_api_supported(e.clap, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false));
    ASSERT_TRUE(e.gui->set_scale(e.clap, 2.0));
    EXPECT_TRUE(e.gui->can_resize(e.clap));
    EXPECT_EQ(e.GetSize(), Size(1440, 940));
    ASSERT_TRUE(e.gui->set_size(e.clap, 2880, 1880));
    EXPECT_TRUE(e.windows.resizes.empty()) << "deferred until the parent exists";
    ASSERT_TRUE(e.gui->set_parent(e.clap, &e.parent));
    ASSERT_TRUE(e.gui->show(e.clap));

    EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 2.0);
    EXPECT_EQ(e.host.resizeRequests, (std::vector<Size>{{720, 470}}));
    EXPECT_TRUE(e.windows.resizes.empty()) << "the deferred size was not applied";
    EXPECT_EQ(e.plugin->openedIn, std::vector<void*>{e.parent.win32});
    EXPECT_EQ(e.windows.followPosts, 2) << "once for the size reported, once for the size asked";
    EXPECT_EQ(e.windows.headers, std::vector<std::string>{"CLAPTEST - NUVEL | nuvel-host | 2.5.1"});
    EXPECT_EQ(e.TakeLog(), (std::vector<std::string>{
                               "clap gui create (win32, embedded)",
                               "clap set_scale 2.000 (no parent yet)",
                               "clap get_size -> 1440 x 940 (logical 720 x 470, scale 2.000, host x 1.000)",
                               "clap set_size 2880 x 1880 (no parent yet)",
                               "clap set_parent: parent host window; thread awareness 2",
                               "clap: the host multiplied our size by 2.000: asking in its units",
                               "clap show (open)",
                           }));

    // The host's window becomes 1440 x 940 physical pixels: what was asked for, so nothing more happens.
    e.HostWindowIs(1440, 940);
    EXPECT_EQ(e.host.resizeRequests.size(), 1u);
    EXPECT_TRUE(e.TakeLog().empty());

    // The host speaks in its units from now on: get_size and set_size agree with its window.
    EXPECT_EQ(e.GetSize(), Size(720, 470));
    ASSERT_TRUE(e.gui->set_size(e.clap, 720, 470));
    EXPECT_EQ(e.windows.resizes.back(), PhysicalSize(1440, 940));
}

// The editor opened at scale 2 by a host that then sets the size it got times the factor, as the one above does.
void OpenInAMultiplyingHost(Editor& e)
{
    e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
    e.gui->set_scale(e.clap, 2.0);
    e.GetSize();
    e.gui->set_size(e.clap, 2880, 1880);
    e.gui->set_parent(e.clap, &e.parent);
}

// Dragging the window in that host: every proposal comes back snapped, in the host's units, and stays put
// when proposed again (the editor does not shrink by the factor on every drag).
TEST(ClapEditorSizing, DraggingInAMultiplyingHostKeepsTheSize)
{
    Editor e(2.0);
    OpenInAMultiplyingHost(e);
    ASSERT_EQ(e.plugin->sizing.HostSizeFactor(), 2.0);
    e.TakeLog();

    // 800 host units are 1600 physical pixels, 800 logical at 200 %: the 570 layout's aspect is nearest.
    Size size = e.AdjustSize(800, 600);
    EXPECT_EQ(size, Size(800, 633));
    for (int drag = 0; drag < 5; ++drag)
        EXPECT_EQ(e.AdjustSize(size.first, size.second), size) << "drag " << drag;
    EXPECT_EQ(e.plugin->sizing.PendingHostSize(), (ClapEditorSizing::HostSize{800, 633, true}));
    EXPECT_EQ(e.TakeLog().front(), "clap adjust_size 800 x 600 -> 800 x 633 (host x 2.000)");
    ASSERT_TRUE(e.gui->set_size(e.clap, size.first, size.second));
    EXPECT_EQ(e.windows.resizes.back(), PhysicalSize(1600, 1266));
}

// At 150 % a host that does not scale: it hands back the reported size; nothing is adopted and the deferred
// size is applied as it is.
TEST(ClapEditorSizing, HostThatDoesNotScaleKeepsFactorOne)
{
    Editor e(1.5);
    ASSERT_TRUE(e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false));
    ASSERT_TRUE(e.gui->set_scale(e.clap, 1.5));
    EXPECT_EQ(e.GetSize(), Size(1080, 705));
    ASSERT_TRUE(e.gui->set_size(e.clap, 1080, 705));
    ASSERT_TRUE(e.gui->set_parent(e.clap, &e.parent));
    EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 1.0);
    EXPECT_EQ(e.windows.resizes, (std::vector<PhysicalSize>{{1080, 705}}));
    EXPECT_TRUE(e.host.resizeRequests.empty());
    e.HostWindowIs(1080, 705);
    EXPECT_TRUE(e.host.resizeRequests.empty());
    EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 1.0);
}

TEST(ClapEditorSizing, BelowScaleOnePointZeroFiveNoFactorIsAdopted)
{
    for (double scale : {1.0, 1.04}) {
        SCOPED_TRACE(scale);
        Editor e(scale);
        e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
        e.gui->set_scale(e.clap, scale);
        const Size reported = e.GetSize();
        e.gui->set_size(e.clap, reported.first * 2, reported.second * 2);
        e.gui->set_parent(e.clap, &e.parent);
        EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 1.0);
        EXPECT_EQ(e.windows.resizes.back(), PhysicalSize(int(reported.first * 2), int(reported.second * 2)));
        e.GetSize();
        e.HostWindowIs(int(reported.first * 2), int(reported.second * 2));
        EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 1.0);
        EXPECT_TRUE(e.host.resizeRequests.empty());
    }
}

TEST(ClapEditorSizing, AdjustSizeSnapsToTheEditorTableAndMarksItPending)
{
    Editor e(1.0);
    e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
    e.gui->set_parent(e.clap, &e.parent);
    e.TakeLog();
    EXPECT_EQ(e.AdjustSize(1000, 600), Size(1000, 653));
    EXPECT_EQ(e.plugin->sizing.PendingHostSize(), (ClapEditorSizing::HostSize{1000, 653, true}));
    EXPECT_EQ(e.TakeLog(), std::vector<std::string>{"clap adjust_size 1000 x 600 -> 1000 x 653 (host x 1.000)"});
    EXPECT_EQ(e.windows.followPosts, 1);
    EXPECT_EQ(e.plugin->GetEditorWidth(), 720) << "adjust_size does not resize";
}

// A host window 1.5 times the asked size at 150 % (no deferred set_size): the factor is found on the next
// follow and the size asked again; a factor that then proves wrong is dropped; two corrections at most.
TEST(ClapEditorSizing, HostWindowCheckCorrectsTwiceAtMost)
{
    Editor e(1.5);
    e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
    e.gui->set_scale(e.clap, 1.5);
    EXPECT_EQ(e.GetSize(), Size(1080, 705));
    e.gui->set_parent(e.clap, &e.parent);
    e.TakeLog();

    e.HostWindowIs(1620, 1058); // 1080 x 705 times 1.5
    EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 1.5);
    EXPECT_EQ(e.host.resizeRequests, (std::vector<Size>{{720, 470}}));
    EXPECT_EQ(e.TakeLog(), (std::vector<std::string>{
                               "clap: the host's window is 1620 x 1058 for our 1080 x 705 - it multiplies the sizes "
                               "we give by 1.500 (thought 1.000): asking again in its units",
                               "clap request_resize 720 x 470 (logical 720 x 470)",
                               "clap request_resize: the host accepted",
                           }));

    // The host now makes its window exactly the asked 720 x 470: the factor was wrong and is dropped.
    e.host.acceptResize = false;
    e.HostWindowIs(720, 470);
    EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 1.0);
    EXPECT_EQ(e.host.resizeRequests.back(), Size(1080, 705));
    EXPECT_EQ(e.TakeLog().back(), "clap request_resize: the host refused");
    EXPECT_EQ(e.plugin->sizing.ReRequestCount(), 2);

    // A third mismatch within the same parent is left alone, silently.
    e.HostWindowIs(1620, 1058);
    EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 1.0);
    EXPECT_EQ(e.host.resizeRequests.size(), 2u);
    EXPECT_TRUE(e.TakeLog().empty());

    // A new parent allows corrections again.
    e.gui->destroy(e.clap);
    e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
    e.gui->set_parent(e.clap, &e.parent);
    EXPECT_EQ(e.plugin->sizing.ReRequestCount(), 0);
    e.GetSize();
    e.HostWindowIs(1620, 1058);
    EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 1.5);
}

TEST(ClapEditorSizing, MatchToleranceIsOneAndAHalfPixels)
{
    struct Row {
        double scale;
        int logicalWidth, logicalHeight;
        int hostWidth, hostHeight;
        bool adopts;
        const char* why;
    } rows[] = {
        {1.5, 721, 470, 1623, 1059, true, "1082 x 705 times 1.5 is 1623 x 1057.5: 1.5 px off still matches"},
        {1.2, 718, 470, 1036, 677, false, "862 x 564 times 1.2 is 1034.4 x 676.8: 1.6 px off does not"},
        {1.2, 718, 470, 1035, 677, true, "0.6 px off matches"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Editor e(row.scale);
        e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
        e.gui->set_parent(e.clap, &e.parent);
        e.plugin->SetEditorSize(row.logicalWidth, row.logicalHeight);
        e.GetSize();
        e.HostWindowIs(row.hostWidth, row.hostHeight);
        EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), row.adopts ? row.scale : 1.0);
        EXPECT_EQ(e.host.resizeRequests.size(), row.adopts ? 1u : 0u);
    }
}

// The factor outlives destroy; a later deferred set_size in the host's units is applied times the factor,
// like any other set_size.
TEST(ClapEditorSizing, FactorOutlivesDestroyAndAppliesToALaterDeferredSize)
{
    Editor e(2.0);
    OpenInAMultiplyingHost(e);
    ASSERT_EQ(e.plugin->sizing.HostSizeFactor(), 2.0);

    e.gui->destroy(e.clap);
    EXPECT_EQ(e.plugin->closes, 1);
    EXPECT_FALSE(e.plugin->sizing.IsGuiOpen());
    EXPECT_EQ(e.plugin->sizing.GuiParent(), nullptr);
    EXPECT_EQ(e.plugin->sizing.PendingHostSize(), ClapEditorSizing::HostSize{});
    EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 2.0);
    EXPECT_EQ(e.plugin->sizing.HostScale(), 2.0);

    e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
    EXPECT_EQ(e.GetSize(), Size(720, 470));
    e.gui->set_size(e.clap, 720, 470);
    e.gui->set_parent(e.clap, &e.parent);
    EXPECT_EQ(e.plugin->sizing.HostSizeFactor(), 2.0);
    EXPECT_EQ(e.windows.resizes.back(), PhysicalSize(1440, 940));
    EXPECT_EQ(e.host.resizeRequests.size(), 1u) << "nothing asked again";
}

TEST(ClapEditorSizing, PageResizeAsksTheHostInItsUnitsAndResizesTheWindows)
{
    Editor e(2.0);
    OpenInAMultiplyingHost(e);
    e.HostWindowIs(1440, 940);
    e.TakeLog();
    const size_t requestsBefore = e.host.resizeRequests.size();

    ASSERT_TRUE(e.plugin->EditorResize(800, 522));
    EXPECT_EQ(e.host.resizeRequests.back(), Size(800, 522));
    EXPECT_EQ(e.plugin->GetEditorWidth(), 800);
    EXPECT_EQ(e.windows.resizes.back(), PhysicalSize(1600, 1044));
    EXPECT_EQ(e.plugin->sizing.PendingHostSize(), (ClapEditorSizing::HostSize{800, 522, true}));
    EXPECT_EQ(e.TakeLog(), std::vector<std::string>{"clap request_resize 800 x 522 (logical 800 x 522)"});

    ASSERT_TRUE(e.plugin->EditorResize(800, 522)); // unchanged: only the windows
    EXPECT_EQ(e.host.resizeRequests.size(), requestsBefore + 1);
    EXPECT_TRUE(e.TakeLog().empty());
}

TEST(ClapEditorSizing, ScaleOfZeroOrLessIsStoredButNotUsed)
{
    Editor e(std::nullopt);
    e.windows.systemScale = 1.25;
    e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
    for (double scale : {0.0, -2.0}) {
        ASSERT_TRUE(e.gui->set_scale(e.clap, scale));
        EXPECT_EQ(e.plugin->sizing.HostScale(), scale);
        EXPECT_EQ(e.GetSize(), Size(900, 588)) << "the system scale";
    }
    // A parent whose DPI cannot be read: the system scale as well.
    e.gui->set_parent(e.clap, &e.parent);
    EXPECT_EQ(e.plugin->sizing.WindowScale(), 1.25);
}

TEST(ClapEditorSizing, ShowHideAndDestroyOpenAndCloseTheEditor)
{
    Editor e(1.0);
    e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
    EXPECT_TRUE(e.gui->show(e.clap)) << "no parent yet: nothing to open";
    EXPECT_TRUE(e.plugin->openedIn.empty());
    e.gui->set_parent(e.clap, &e.parent);
    EXPECT_TRUE(e.gui->hide(e.clap));
    EXPECT_EQ(e.plugin->closes, 1);
    EXPECT_TRUE(e.gui->show(e.clap));
    EXPECT_EQ(e.plugin->openedIn.size(), 2u);
    EXPECT_TRUE(e.gui->show(e.clap));
    EXPECT_EQ(e.plugin->openedIn.size(), 2u) << "already open";
    e.gui->destroy(e.clap);
    EXPECT_EQ(e.plugin->closes, 2);
    EXPECT_EQ(e.TakeLog(), (std::vector<std::string>{
                               "clap gui create (win32, embedded)",
                               "clap show (closed)",
                               "clap set_parent: parent host window; thread awareness 2",
                               "clap hide",
                               "clap show (closed)",
                               "clap show (open)",
                               "clap gui destroy",
                           }));
}

TEST(ClapEditorSizing, WithoutAnEditorEveryEntryButDestroyAnswersFalse)
{
    Editor e(1.0, false);
    EXPECT_FALSE(e.gui->is_api_supported(e.clap, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(e.gui->create(e.clap, nullptr, true));
    EXPECT_FALSE(e.gui->set_scale(e.clap, 1.0));
    EXPECT_FALSE(e.gui->show(e.clap));
    EXPECT_FALSE(e.gui->hide(e.clap));
    uint32_t w = 10, h = 10;
    EXPECT_FALSE(e.gui->get_size(e.clap, &w, &h));
    EXPECT_FALSE(e.gui->adjust_size(e.clap, &w, &h));
    EXPECT_EQ(w, 10u);
    EXPECT_FALSE(e.gui->set_size(e.clap, 100, 100));
    EXPECT_FALSE(e.gui->set_parent(e.clap, &e.parent));
    EXPECT_FALSE(e.gui->can_resize(e.clap));
    EXPECT_TRUE(e.plugin->EditorResize(800, 500));
    e.gui->destroy(e.clap);
    EXPECT_TRUE(e.plugin->openedIn.empty());
    EXPECT_TRUE(e.host.resizeRequests.empty());
    EXPECT_EQ(e.TakeLog(), (std::vector<std::string>{
                               "clap gui create (?, floating)",
                               "clap set_scale 1.000 (no parent yet)",
                               "clap show (closed)",
                               "clap hide",
                               "clap set_size 100 x 100 (no parent yet)",
                               "clap set_parent: parent host window; thread awareness 2",
                               "clap gui destroy",
                           }));
}

TEST(ClapEditorSizing, MissingPointersAndWindowsAreRefused)
{
    Editor e(1.0);
    e.gui->create(e.clap, CLAP_WINDOW_API_WIN32, false);
    e.TakeLog();
    uint32_t w = 0;
    EXPECT_FALSE(e.gui->get_size(e.clap, &w, nullptr));
    EXPECT_FALSE(e.gui->adjust_size(e.clap, nullptr, &w));
    EXPECT_TRUE(e.TakeLog().empty()) << "nothing logged";
    EXPECT_FALSE(e.gui->set_parent(e.clap, nullptr));
    clap_window empty{};
    empty.api = CLAP_WINDOW_API_WIN32;
    EXPECT_FALSE(e.gui->set_parent(e.clap, &empty));
    EXPECT_TRUE(e.plugin->openedIn.empty());
    EXPECT_EQ(e.TakeLog(), (std::vector<std::string>{"clap set_parent: parent (none); thread awareness 2",
                                                     "clap set_parent: parent (none); thread awareness 2"}));
    const char* api = nullptr;
    bool floating = true;
#if defined(_WIN32)
    EXPECT_TRUE(e.gui->get_preferred_api(e.clap, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE(floating);
#else
    EXPECT_FALSE(e.gui->get_preferred_api(e.clap, &api, &floating)) << "no editor window here";
#endif
    clap_gui_resize_hints hints{};
    EXPECT_FALSE(e.gui->get_resize_hints(e.clap, &hints));
    EXPECT_FALSE(e.gui->set_transient(e.clap, &e.parent));
}

// The kit's own entries, for a plug-in that adds no handshake: plain sizes, the parent opens the editor.
TEST(ClapKitGui, DefaultsForwardToTheEditor)
{
    ScriptedHost host;
    auto* plugin = CreatePluginInstance<ClapTestPlugin>(InstanceInfo{&kDescriptor, host.Host()});
    const clap_plugin* clap = plugin->GetClapPlugin();
    clap->init(clap);
    const auto* gui = PluginExtension<clap_plugin_gui>(clap, CLAP_EXT_GUI);
    clap_window parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = reinterpret_cast<void*>(uintptr_t(0x77));
    ASSERT_TRUE(gui->create(clap, CLAP_WINDOW_API_WIN32, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(clap, &w, &h));
    EXPECT_EQ(Size(w, h), Size(720, 470));
    w = 1000, h = 600;
    ASSERT_TRUE(gui->adjust_size(clap, &w, &h));
    EXPECT_EQ(Size(w, h), Size(1000, 653));
    ASSERT_TRUE(gui->set_parent(clap, &parent));
    EXPECT_EQ(plugin->openedIn, std::vector<void*>{parent.win32});
    ASSERT_TRUE(gui->set_size(clap, 800, 600));
    EXPECT_EQ(plugin->parentResizes, (std::vector<std::pair<int, int>>{{800, 600}}));
    ASSERT_TRUE(plugin->EditorResize(800, 522));
    EXPECT_EQ(host.resizeRequests, (std::vector<Size>{{800, 522}}));
    gui->destroy(clap);
    EXPECT_EQ(plugin->closes, 1);
    clap->destroy(clap);
}

} // namespace
} // namespace nuvel::clap
