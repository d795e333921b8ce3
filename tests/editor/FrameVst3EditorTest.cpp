// VASKO's editor as the frame wires it in the VST 3 build: the page's resize request and the size check with
// VASKO's table, and (Windows) the host's view attached to a real host window, with a played browser panel and
// with the production "no runtime" panel. The program carries a page bundle of its own, installed for real.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorSize.h"
#include "kit/InstanceAllocation.h"
#include "plugins/vasko/NuvelVasko.h"

#if defined(_WIN32)
#include "editor/EditorContainer.h"
#include "editor/WindowUnits.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WinTestSupport.h"
#endif

namespace nuvel {
namespace {

// What the page sends: message tag 1, two little-endian int32 (width, height).
void SendResizeRequest(NuvelVasko& plugin, int32_t width, int32_t height, int dataSize = 8)
{
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = uint8_t(uint32_t(width) >> (8 * i));
        bytes[4 + i] = uint8_t(uint32_t(height) >> (8 * i));
    }
    plugin.SendArbitraryMsgFromUI(kEditorResizeMsgTag, -1, dataSize, bytes);
}

struct Vasko {
    Vasko() : plugin(CreatePluginInstance<NuvelVasko>()) {}
    ~Vasko() { plugin->GetVst3Unknown()->release(); }
    Vasko(const Vasko&) = delete;
    NuvelVasko* plugin;
};

TEST(VaskoEditorHooks, ThePagesResizeRequestTakesVaskosLayouts)
{
    struct Case {
        int32_t width, height;
        int expectedWidth, expectedHeight;
    };
    // VASKO's table is 720 wide, 420 simple and 520 Advanced, widths 504 .. 1440.
    const Case cases[] = {
        {1000, 730, 1000, 722}, // nearer the Advanced aspect
        {900, 650, 900, 650},   // the Advanced aspect, already on it
        {300, 100, 504, 294},   // narrower than allowed
        {2000, 2000, 1440, 1040},
        {720, 470, 720, 420},   // exactly between the aspects: the simple one
    };
    Vasko vasko;
    for (const Case& c : cases) {
        SendResizeRequest(*vasko.plugin, c.width, c.height);
        EXPECT_EQ(vasko.plugin->GetEditorWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(vasko.plugin->GetEditorHeight(), c.expectedHeight) << c.width << " x " << c.height;
    }
    EXPECT_FALSE(vasko.plugin->OnMessage(kEditorResizeMsgTag, -1, 4, "abcd")) << "a short message is refused";
    SendResizeRequest(*vasko.plugin, 1000, 730, 7);
    EXPECT_EQ(vasko.plugin->GetEditorWidth(), 720) << "and changes nothing";
    EXPECT_EQ(vasko.plugin->GetEditorHeight(), 420);
}

TEST(VaskoEditorHooks, TheSizeCheckSnapsToVaskosLayouts)
{
    Vasko vasko;
    int width = 2000, height = 2000;
    EXPECT_FALSE(vasko.plugin->ConstrainEditorResize(width, height));
    EXPECT_EQ(width, 1440);
    EXPECT_EQ(height, 1040);
    width = 1080;
    height = 780;
    EXPECT_TRUE(vasko.plugin->ConstrainEditorResize(width, height)) << "on the Advanced layout at 1.5 times";
    EXPECT_EQ(width, 1080);
    EXPECT_EQ(height, 780);
    EXPECT_TRUE(vasko.plugin->SupportsViewConfiguration(1080, 780));
}

#if defined(_WIN32)

using namespace vst3;
using test::ClientSize;
using test::Descendants;
using test::HostWindow;
using test::ResizingFrame;
using winview::RoundToInt;

// The host's side: VASKO as a host creates it, the view of its controller, a window of the host's own.
class VaskoViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(vasko.plugin, nullptr);
        void* controller = nullptr;
        ASSERT_EQ(vasko.plugin->GetVst3Unknown()->queryInterface(IEditController::iid.bytes, &controller), kResultOk);
        view = static_cast<IEditController*>(controller)->createView("editor");
        static_cast<IEditController*>(controller)->release();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        if (view != nullptr) {
            view->setFrame(nullptr);
            view->release();
        }
        EXPECT_TRUE(Descendants(host.Handle()).empty()) << "no window of the editor is left";
        EXPECT_EQ(winview::LiveEditorContainers(), 0);
        EXPECT_EQ(vasko.plugin->Editor().Container(), nullptr);
    }
    double Scale() { return winview::ScaleOfWindow(vasko.plugin->Editor().Windows(), host.Handle()); }

    test::CapturedHostLog log;
    HostWindow host{720, 420};
    Vasko vasko;
    IPlugView* view = nullptr;
};

TEST_F(VaskoViewTest, TheHostWindowGetsTheContainerAndThePageLoads)
{
    const auto runtime = std::make_shared<test::FakeRuntime>();
    vasko.plugin->Editor().SetPanelRuntime(runtime);
    ResizingFrame frame(host);
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_EQ(size.right, RoundToInt(720 * Scale()));
    EXPECT_EQ(size.bottom, RoundToInt(420 * Scale()));
    ASSERT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
    ASSERT_EQ(view->attached(host.Handle(), "HWND"), kResultTrue);

    const auto children = Descendants(host.Handle());
    ASSERT_EQ(children.size(), 1u) << "the container, and the panel waits for its runtime";
    const HWND container = children[0];
    EXPECT_EQ(container, vasko.plugin->Editor().Container());
    EXPECT_EQ(test::ClassOf(container), winview::EditorContainerClassName());
    EXPECT_EQ(::GetParent(container), host.Handle());
    EXPECT_EQ(ClientSize(container).cx, size.right);
    EXPECT_EQ(ClientSize(container).cy, size.bottom);

    // The panel starts: VASKO's page loader asks it for the installed page.
    const auto panel = runtime->Start();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(vasko.plugin->Editor().IsWebViewReady());
    const std::string pagePath = vasko.plugin->Editor().PagePath();
    EXPECT_NE(pagePath.find("NuvelFrameEditorTest-"), std::string::npos) << pagePath;
    EXPECT_EQ(pagePath.substr(pagePath.size() - 10), "index.html");
    EXPECT_EQ(panel->navigations, std::vector<std::string>{pagePath});

    // The page asks for a new size: VASKO snaps it, the host is asked and the container takes its answer.
    SendResizeRequest(*vasko.plugin, 1000, 730);
    EXPECT_EQ(vasko.plugin->GetEditorWidth(), 1000);
    EXPECT_EQ(vasko.plugin->GetEditorHeight(), 722);
    ASSERT_EQ(frame.asked.size(), 1u);
    EXPECT_EQ(frame.asked[0].right, RoundToInt(1000 * Scale()));
    EXPECT_EQ(frame.asked[0].bottom, RoundToInt(722 * Scale()));
    EXPECT_EQ(ClientSize(container).cx, frame.asked[0].right);
    EXPECT_EQ(ClientSize(container).cy, frame.asked[0].bottom);

    // A host drag is held to VASKO's layouts.
    ViewRect drag{0, 0, RoundToInt(2000 * Scale()), RoundToInt(2000 * Scale())};
    EXPECT_EQ(view->checkSizeConstraint(&drag), kResultTrue);
    EXPECT_EQ(drag.right, RoundToInt(1440 * Scale()));
    EXPECT_EQ(drag.bottom, RoundToInt(1040 * Scale()));

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(::IsWindow(container));
    EXPECT_EQ(panel->closes, 1);
}

TEST_F(VaskoViewTest, WithoutTheRuntimeTheHostWindowSaysWhy)
{
    ASSERT_EQ(view->attached(host.Handle(), "HWND"), kResultTrue);
    const auto children = Descendants(host.Handle());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(test::ClassOf(children[0]), L"Static");
    EXPECT_EQ(test::TextOf(children[0]).rfind(L"VASKO - NUVEL needs the Microsoft Edge WebView2 Runtime", 0), 0u);
    EXPECT_EQ(ClientSize(children[0]).cx, RoundToInt(720 * Scale()));
    EXPECT_TRUE(log.Has("WebView2 runtime MISSING; the page NOT WRITTEN"));
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(::IsWindow(children[0]));
}

#endif

} // namespace
} // namespace nuvel
