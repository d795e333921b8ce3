/*
 * Runs the VST 3 view against real windows: a plug-in instance creates its view, the view is
 * attached to a host window, and the container inside must follow size changes from the host, the
 * page and the window itself. The fixture makes the instance and view before a test and releases
 * them afterwards, then checks that no child window or container is left. A test that attaches
 * also calls removed before the view is released.
 */
#include <windows.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorContainer.h"
#include "editor/vst3/NuvelVst3ViewWin.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WinTestSupport.h"

namespace nuvel::winview {
namespace {

using namespace vst3;
using test::ClientSize;
using test::Descendants;
using test::EditorPlugin;
using test::HostWindow;
using test::ResizingFrame;

// The host's side: the instance as a host creates it, its controller's view, a window of the host's own.
class Vst3AttachTest : public ::testing::Test {
protected:
    // queryInterface adds a reference to the controller, which is given back as soon as the view
    // exists. The plug-in's own reference keeps the instance alive until TearDown.
    void SetUp() override
    {
        plugin = CreatePluginInstance<EditorPlugin>();
        ASSERT_NE(plugin, nullptr);
        void* controller = nullptr;
        ASSERT_EQ(plugin->GetVst3Unknown()->queryInterface(IEditController::iid.bytes, &controller), kResultOk);
        view = static_cast<IEditController*>(controller)->createView("editor");
        static_cast<IEditController*>(controller)->release();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        // Null when the test has already released the view or SetUp never got one. The view goes
        // before the plug-in that made it.
        if (view != nullptr)
            view->release();
        plugin->GetVst3Unknown()->release();
        EXPECT_TRUE(Descendants(host.Handle()).empty());
        EXPECT_EQ(LiveEditorContainers(), 0);
    }

    test::CapturedHostLog log;
    HostWindow host{720, 420};
    EditorPlugin* plugin = nullptr;
    IPlugView* view = nullptr;
};

TEST_F(Vst3AttachTest, TheHostWindowGetsTheContainerAndItFollowsTheHost)
{
    ResizingFrame frame(host);
    view->setFrame(&frame);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    ASSERT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
    ASSERT_EQ(view->attached(host.Handle(), "HWND"), kResultTrue);

    const HWND container = static_cast<HWND>(plugin->editor.Container());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(::GetParent(container), host.Handle());
    EXPECT_EQ(ClientSize(container).cx, size.right) << "at the size the view reported";
    EXPECT_EQ(ClientSize(container).cy, size.bottom);
    // The cast goes down to the full class and up again, because the two interfaces are separate
    // bases and may have different addresses within one object.
    EXPECT_EQ(plugin->editor.GetCurrentView(), static_cast<HostSizedView*>(static_cast<NuvelVst3ViewWin*>(view)));

    // The host resizes the view.
    ViewRect bigger{0, 0, 1000, 583};
    host.SetClientSize(1000, 583);
    EXPECT_EQ(view->onSize(&bigger), kResultTrue);
    EXPECT_EQ(ClientSize(container).cx, 1000);
    EXPECT_EQ(ClientSize(container).cy, 583);

    // The page asks for a new size: the host is asked in its units and answers with onSize.
    ASSERT_TRUE(plugin->EditorResize(1200, 867));
    // Guards back(), which must not be called on an empty vector. The host's units are logical
    // pixels times the window's scale, so at 1.5 a width of 1200 is asked as 1800.
    ASSERT_FALSE(frame.asked.empty());
    const double scale = ScaleOfWindow(plugin->editor.Windows(), host.Handle());
    EXPECT_EQ(frame.asked.back().right, RoundToInt(1200 * scale));
    EXPECT_EQ(frame.asked.back().bottom, RoundToInt(867 * scale));
    EXPECT_EQ(ClientSize(container).cx, frame.asked.back().right);
    EXPECT_EQ(ClientSize(host.Handle()).cx, frame.asked.back().right);

    // The host window changes on its own: the container follows at the next tick.
    host.SetClientSize(800, 467);
    plugin->Tick(2000);
    EXPECT_EQ(ClientSize(container).cx, 800);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(::IsWindow(container));
    // The frame lives on this test's stack while the view lives on until TearDown, so the view has
    // to drop it here.
    view->setFrame(nullptr);
}

TEST_F(Vst3AttachTest, WithoutTheRuntimeTheHostWindowGetsTheText)
{
    // Must come before attached, which decides between container and text.
    plugin->editor.SetPanelRuntime(nullptr);
    ASSERT_EQ(view->attached(host.Handle(), "HWND"), kResultTrue);
    const auto children = Descendants(host.Handle());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(test::ClassOf(children[0]), L"Static");
    EXPECT_EQ(test::TextOf(children[0]).rfind(L"EDITOR TEST - NUVEL needs the Microsoft Edge WebView2 Runtime", 0), 0u);
    ViewRect bigger{0, 0, 900, 525};
    view->onSize(&bigger);
    EXPECT_EQ(ClientSize(children[0]).cx, 900);
    // The handle copied into children outlives the window, so IsWindow can tell that it was
    // destroyed.
    view->removed();
    EXPECT_FALSE(::IsWindow(children[0]));
}

TEST_F(Vst3AttachTest, ReleasingTheViewClearsTheCurrentView)
{
    EXPECT_NE(plugin->editor.GetCurrentView(), nullptr);
    view->release();
    // Keeps TearDown from releasing the view a second time.
    view = nullptr;
    EXPECT_EQ(plugin->editor.GetCurrentView(), nullptr);
}

} // namespace
} // namespace nuvel::winview
