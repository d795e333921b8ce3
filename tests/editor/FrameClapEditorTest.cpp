// The frame's CLAP build as a plug-in class stands on it: the host's reset reaches the engine, and (Windows)
// the gui extension's size handshake runs over the editor host, its container and the host log in a real host
// window, with a played browser panel and with the production "no runtime" panel.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorSize.h"
#include "frame/NuvelPlugin.h"
#include "kit/InstanceAllocation.h"
#include "tests/clap/ClapTestSupport.h"

#if defined(_WIN32)
#include "editor/EditorContainer.h"
#include "editor/WindowUnits.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WinTestSupport.h"
#endif

namespace nuvel {
namespace {

using namespace clap;
using namespace clap::testing;

constexpr clap_plugin_descriptor kDescriptor{kClapVersion, "com.nuvel.wiretest.NuvelWireTest", "WIRE TEST - NUVEL",
                                             "NUVEL", "", "", "", "1.0.0", "", nullptr};

PluginConfig WireConfig()
{
    PluginConfig config;
    config.numParams = 1;
    config.numPresets = 1;
    config.channelIO = "2-2";
    config.pluginName = "WIRE TEST - NUVEL";
    config.productName = "WIRE TEST";
    config.makerName = "NUVEL";
    config.pluginCode = FourCC("NvWt");
    config.makerCode = FourCC("Nvel");
    config.hasEditor = true;
    config.hostResize = true;
    config.editorWidth = 720;
    config.editorHeight = 470;
    return config;
}

// A plug-in class with the hooks every plug-in fills for its editor (the 720 x 470 / 570 layouts) and an engine
// that only counts its resets.
class WirePlugin final : public NuvelPlugin {
public:
    explicit WirePlugin(const InstanceInfo& info) : NuvelPlugin(info, WireConfig())
    {
        GetParam(0)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB");
        SetEditorInitFunc([this] { LoadPageFile(); });
        InitFactoryPresets({{"Init", {}, {}, {}}});
    }
    void AdoptSettings(EngineStep step) noexcept override
    {
        if (step == EngineStep::kReset)
            engineResets.fetch_add(1, std::memory_order_relaxed);
    }
    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
    {
        return HandleEditorResizeMessage(*this, kEditorSizes470, msgTag, dataSize, data);
    }
    bool ConstrainEditorResize(int& width, int& height) override
    {
        return ConstrainToEditorSize(width, height, kEditorSizes470);
    }

    std::atomic<int> engineResets{0};
};

// One instance, created and initialised as the factory and the host do; destroyed through the interface.
struct Instance {
    explicit Instance(ScriptedHost& host)
        : plugin(CreatePluginInstance<WirePlugin>(InstanceInfo{&kDescriptor, host.Host()}))
    {
        clap = plugin->GetClapPlugin();
        EXPECT_TRUE(clap->init(clap));
        gui = PluginExtension<clap_plugin_gui>(clap, CLAP_EXT_GUI);
    }
    ~Instance() { clap->destroy(clap); }
    Instance(const Instance&) = delete;

    // One stereo block of silence.
    void Process(uint32_t frames = 64)
    {
        std::vector<float> buffers[4];
        float* ins[2];
        float* outs[2];
        for (int ch = 0; ch < 2; ++ch) {
            buffers[ch].assign(frames, 0.0f);
            buffers[2 + ch].assign(frames, 0.0f);
            ins[ch] = buffers[ch].data();
            outs[ch] = buffers[2 + ch].data();
        }
        clap_audio_buffer in{};
        clap_audio_buffer out{};
        in.data32 = ins;
        in.channel_count = 2;
        out.data32 = outs;
        out.channel_count = 2;
        clap_process process{};
        process.frames_count = frames;
        process.steady_time = -1;
        process.audio_inputs = &in;
        process.audio_outputs = &out;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        ASSERT_EQ(clap->process(clap, &process), CLAP_PROCESS_CONTINUE);
    }

    WirePlugin* plugin;
    const clap_plugin* clap = nullptr;
    const clap_plugin_gui* gui = nullptr;
};

TEST(FrameClap, TheHostsResetResetsTheEngineAtTheNextBlock)
{
    ScriptedHost host;
    Instance instance(host);
    ASSERT_TRUE(instance.clap->activate(instance.clap, 48000.0, 1, 512));
    ASSERT_TRUE(instance.clap->start_processing(instance.clap));
    instance.Process();
    instance.Process();
    EXPECT_EQ(instance.plugin->engineResets.load(), 1) << "the first block after activation only";
    instance.clap->reset(instance.clap);
    instance.Process();
    instance.Process();
    EXPECT_EQ(instance.plugin->engineResets.load(), 2);
    instance.clap->stop_processing(instance.clap);
    instance.clap->deactivate(instance.clap);
}

#if defined(_WIN32)

using nuvel::test::ClientSize;
using nuvel::test::Descendants;
using nuvel::test::HostWindow;
using winview::RoundToInt;

class FrameClapGuiTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(Descendants(window.Handle()).empty()) << "no window of the editor is left";
        EXPECT_EQ(winview::LiveEditorContainers(), 0);
    }
    double Scale() { return winview::ScaleOfWindow(instance.plugin->Editor().Windows(), window.Handle()); }
    bool SetParent()
    {
        clap_window parent{};
        parent.api = CLAP_WINDOW_API_WIN32;
        parent.win32 = window.Handle();
        return instance.gui->set_parent(instance.clap, &parent);
    }
    HWND Container() const { return static_cast<HWND>(instance.plugin->Editor().Container()); }

    nuvel::test::CapturedHostLog log;
    HostWindow window{720, 470};
    ScriptedHost host;
    Instance instance{host};
};

TEST_F(FrameClapGuiTest, TheHostWindowGetsTheContainerAndFollowsTheHandshake)
{
    const auto runtime = std::make_shared<nuvel::test::FakeRuntime>();
    instance.plugin->Editor().SetPanelRuntime(runtime);
    ASSERT_TRUE(instance.gui->create(instance.clap, CLAP_WINDOW_API_WIN32, false));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(instance.gui->get_size(instance.clap, &width, &height));
    EXPECT_EQ(width, uint32_t(RoundToInt(720 * Scale())));
    EXPECT_EQ(height, uint32_t(RoundToInt(470 * Scale())));
    ASSERT_TRUE(SetParent());

    const auto children = Descendants(window.Handle());
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(children[0], Container());
    EXPECT_EQ(nuvel::test::ClassOf(Container()), winview::EditorContainerClassName());
    EXPECT_EQ(ClientSize(Container()).cx, LONG(width));
    EXPECT_EQ(ClientSize(Container()).cy, LONG(height));
    EXPECT_TRUE(log.HasPrefix("---- WIRE TEST - NUVEL in ")) << "the header, through the editor's host log";
    EXPECT_TRUE(log.Has("clap gui create (win32, embedded)"));
    EXPECT_TRUE(log.HasPrefix("clap set_parent: parent hwnd "));

    const auto panel = runtime->Start();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->navigations, std::vector<std::string>{instance.plugin->Editor().PagePath()})
        << "the page loader of the plug-in class";

    // The host resizes the editor: the container takes the size.
    ASSERT_TRUE(instance.gui->set_size(instance.clap, 900, 588));
    EXPECT_EQ(ClientSize(Container()).cx, 900);
    EXPECT_EQ(ClientSize(Container()).cy, 588);

    // The host's window changes on its own; the next size query posts the follow message to the container.
    window.SetClientSize(1000, 653);
    ASSERT_TRUE(instance.gui->get_size(instance.clap, &width, &height));
    nuvel::test::PumpMessages();
    EXPECT_EQ(ClientSize(Container()).cx, 1000);
    EXPECT_EQ(ClientSize(Container()).cy, 653);

    // A host drag is held to the plug-in's layouts (at the window's scale, in host units).
    width = uint32_t(RoundToInt(1000 * Scale()));
    height = uint32_t(RoundToInt(600 * Scale()));
    ASSERT_TRUE(instance.gui->adjust_size(instance.clap, &width, &height));
    EXPECT_EQ(width, uint32_t(RoundToInt(1000 * Scale())));
    EXPECT_EQ(height, uint32_t(RoundToInt(653 * Scale())));

    // The page asks for a new size: snapped, asked of the host in its units, and the container follows.
    const uint8_t request[8] = {0xE8, 0x03, 0, 0, 0x58, 0x02, 0, 0}; // 1000 x 600
    instance.plugin->SendArbitraryMsgFromUI(kEditorResizeMsgTag, -1, 8, request);
    EXPECT_EQ(instance.plugin->GetEditorWidth(), 1000);
    EXPECT_EQ(instance.plugin->GetEditorHeight(), 653);
    ASSERT_FALSE(host.resizeRequests.empty());
    EXPECT_EQ(host.resizeRequests.back(),
              std::make_pair(uint32_t(RoundToInt(1000 * Scale())), uint32_t(RoundToInt(653 * Scale()))));
    EXPECT_EQ(ClientSize(Container()).cx, RoundToInt(1000 * Scale()));

    // Hide closes, show opens again in the same parent, destroy closes.
    ASSERT_TRUE(instance.gui->hide(instance.clap));
    EXPECT_TRUE(Descendants(window.Handle()).empty());
    ASSERT_TRUE(instance.gui->show(instance.clap));
    EXPECT_NE(Container(), nullptr);
    EXPECT_EQ(::GetParent(Container()), window.Handle());
    instance.gui->destroy(instance.clap);
    EXPECT_EQ(Container(), nullptr);
    EXPECT_TRUE(log.Has("clap gui destroy"));
}

// The two hosts of the handshake at a display scale of 150 % (the host window's DPI comes from a window system
// of the test; the windows are real, and the virtual screen holds none as wide as 200 % of the editor): one
// multiplies the sizes it is given by its scale, the other does not.
TEST_F(FrameClapGuiTest, AtAHighScaleTheHandshakeSizesTheRealContainer)
{
    struct Case {
        const char* host;
        unsigned dpi;
        double hostScale;
        uint32_t setSizeWidth, setSizeHeight; // sent before set_parent, the host window's client size too
        double multiplier;                    // the host's window for a requested size, per host unit
        std::vector<std::pair<uint32_t, uint32_t>> requests;
        int containerWidth, containerHeight;
    };
    const Case cases[] = {
        {"multiplies", 144, 1.5, 1620, 1058, 1.5, {{720, 470}}, 1080, 705}, // the reported 1080 x 705, times 1.5
        {"does not multiply", 144, 1.5, 1080, 705, 1.0, {}, 1080, 705},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        nuvel::test::FakeWindowSystem system;
        system.windowDpis[window.Handle()] = c.dpi;
        ScriptedHost clapHost;
        Instance editor(clapHost);
        editor.plugin->Editor().SetWindowSystem(&system);
        editor.plugin->Editor().SetPanelRuntime(std::make_shared<nuvel::test::FakeRuntime>());
        window.SetClientSize(int(c.setSizeWidth), int(c.setSizeHeight));

        ASSERT_TRUE(editor.gui->create(editor.clap, CLAP_WINDOW_API_WIN32, false));
        ASSERT_TRUE(editor.gui->set_scale(editor.clap, c.hostScale));
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(editor.gui->get_size(editor.clap, &width, &height));
        EXPECT_EQ(width, uint32_t(RoundToInt(720 * c.hostScale)));
        EXPECT_EQ(height, uint32_t(RoundToInt(470 * c.hostScale)));
        ASSERT_TRUE(editor.gui->set_size(editor.clap, c.setSizeWidth, c.setSizeHeight));
        clap_window parent{};
        parent.api = CLAP_WINDOW_API_WIN32;
        parent.win32 = window.Handle();
        ASSERT_TRUE(editor.gui->set_parent(editor.clap, &parent));
        EXPECT_EQ(clapHost.resizeRequests, c.requests);
        for (const auto& [w, h] : clapHost.resizeRequests)
            window.SetClientSize(RoundToInt(w * c.multiplier), RoundToInt(h * c.multiplier));
        nuvel::test::PumpMessages();

        const HWND container = static_cast<HWND>(editor.plugin->Editor().Container());
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(ClientSize(container).cx, c.containerWidth);
        EXPECT_EQ(ClientSize(container).cy, c.containerHeight);
        EXPECT_EQ(clapHost.resizeRequests, c.requests) << "the host window matches: nothing asked again";
        EXPECT_EQ(log.Has("clap: the host multiplied our size by 1.500: asking in its units"), !c.requests.empty());
        editor.gui->destroy(editor.clap);
        log.Clear();
    }
}

TEST_F(FrameClapGuiTest, WithoutTheRuntimeTheHostWindowSaysWhy)
{
    ASSERT_TRUE(instance.gui->create(instance.clap, CLAP_WINDOW_API_WIN32, false));
    ASSERT_TRUE(SetParent());
    const auto children = Descendants(window.Handle());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(nuvel::test::ClassOf(children[0]), L"Static");
    EXPECT_EQ(nuvel::test::TextOf(children[0]).rfind(L"WIRE TEST - NUVEL needs the Microsoft Edge WebView2 Runtime", 0),
              0u);
    ASSERT_TRUE(instance.gui->set_size(instance.clap, 900, 588));
    EXPECT_EQ(ClientSize(children[0]).cx, 900) << "the text follows the host's size";
    EXPECT_EQ(ClientSize(children[0]).cy, 588);
    instance.gui->destroy(instance.clap);
    EXPECT_FALSE(::IsWindow(children[0]));
}

#endif

} // namespace
} // namespace nuvel
