/*
 * Drives the VST 3 view through its interface with no real window, checking sizes, scales,
 * references, keys and log lines. Fakes surround the view: the plug-in records windows and keys,
 * the link records the sizes meant for the editor and the current view, and the frame records what
 * the host is asked for. Sizes go from logical pixels times scale, divided by a factor for hosts
 * that multiply on their own. Most size tests follow a host's order: getSize, perhaps onSize,
 * attached, removed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorSize.h"
#include "editor/vst3/NuvelVst3ViewWin.h"
#include "kit/IPlugAPIBase.h"
#include "tests/editor/EditorTestSupport.h"

namespace nuvel::winview {
namespace {

using namespace vst3;
using test::CapturedHostLog;
using test::FakeWindowSystem;

int kHostWindow; // its address stands for the host's window

// The base for the expected numbers below: 720 x 420 logical is 1080 x 630 at scale 1.5 and 1440 x
// 840 at scale 2.
PluginConfig ViewConfig(bool hasEditor = true)
{
    PluginConfig config;
    config.pluginName = "VIEW - NUVEL";
    config.hasEditor = hasEditor;
    config.hostResize = true;
    config.editorWidth = 720;
    config.editorHeight = 420;
    return config;
}

class ViewPlugin : public IPlugAPIBase {
public:
    explicit ViewPlugin(bool hasEditor = true)
        : IPlugAPIBase(ViewConfig(hasEditor), kAPIVST3)
    {
    }
    // Hands the parent back as the opened window, so a test gets a non-null result without
    // creating one.
    void* OpenWindow(void* parent) override
    {
        opened.push_back(parent);
        return parent;
    }
    void CloseWindow() override { ++closed; }
    // Limits sizes through the 420 table; with it 2000 x 2000 comes out as 1440 x 1040, the figure
    // several tests rely on.
    bool ConstrainEditorResize(int& width, int& height) override
    {
        return ConstrainToEditorSize(width, height, kEditorSizes420);
    }
    // Returning true marks the key as used, so a kResultFalse from the view means that the view
    // itself held the key back.
    bool OnKeyDown(const IKeyPress& key) override
    {
        keys.push_back(key);
        return true;
    }
    bool OnKeyUp(const IKeyPress& key) override
    {
        keys.push_back(key);
        return true;
    }

    std::vector<void*> opened;
    int closed = 0;
    std::vector<IKeyPress> keys;
};

// Stands for the plug-in's FUnknown: counts the references the view takes and gives back.
class CountedRef final : public FUnknown {
public:
    tresult NUVEL_VST3_CALL queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 NUVEL_VST3_CALL addRef() override { return uint32(++count); }
    uint32 NUVEL_VST3_CALL release() override { return uint32(--count); }
    // Starts at the test's own reference. Nothing is deleted at zero, because the object lives on
    // the stack, so a wrong count shows up as a failed check and not as a crash.
    int count = 1;
};

// Plays the editor host: it keeps the sizes the view passes on and the view that registered itself
// last. Its window system supplies the DPI and scale values that tests set.
class FakeLink final : public EditorViewLink {
public:
    void ResizeEditorWindows(int width, int height) override { resized.push_back({width, height}); }
    void SetCurrentView(HostSizedView* view) override { current = view; }
    HostSizedView* GetCurrentView() const override { return current; }
    WindowSystem& Windows() override { return system; }

    FakeWindowSystem system;
    std::vector<std::pair<int, int>> resized;
    HostSizedView* current = nullptr;
};

class FakeFrame final : public IPlugFrame {
public:
    tresult NUVEL_VST3_CALL queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 NUVEL_VST3_CALL addRef() override { return uint32(++refs); }
    uint32 NUVEL_VST3_CALL release() override { return uint32(--refs); }
    // The rectangle is stored before the host answers. With answersWithOnSize the view is entered
    // again while its own request is still running, and it has to cope with that.
    tresult NUVEL_VST3_CALL resizeView(IPlugView* view, ViewRect* newSize) override
    {
        asked.push_back(*newSize);
        if (answersWithOnSize)
            view->onSize(newSize); // what most hosts do from inside the call
        return kResultOk;
    }
    // One for the test itself; the fixture's setFrame brings it to two.
    int refs = 1;
    bool answersWithOnSize = false;
    std::vector<ViewRect> asked;
};

// Rectangles from the host need not start at 0,0, so sizes are compared as differences of edges.
int Width(const ViewRect& r) { return r.right - r.left; }
int Height(const ViewRect& r) { return r.bottom - r.top; }

// A plug-in, its view and a host frame, as a host holds them.
class ViewTest : public ::testing::Test {
protected:
    // Creating the view takes a reference to ref and makes the view the link's current one;
    // setFrame takes a reference to the frame.
    void SetUp() override
    {
        view = static_cast<NuvelVst3ViewWin*>(CreateNuvelVst3View(plugin, &ref, link, "editor"));
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
    }
    // The frame is dropped before the last release. The fakes are members of the fixture and still
    // exist here, so their counts can be checked after the view is gone.
    void TearDown() override
    {
        if (view != nullptr) {
            view->setFrame(nullptr);
            EXPECT_EQ(view->release(), 0u);
        }
        EXPECT_EQ(ref.count, 1) << "the plug-in reference is given back";
        EXPECT_EQ(frame.refs, 1) << "the frame reference is given back";
        EXPECT_EQ(link.current, nullptr) << "the editor host forgets the view";
    }
    // More than a reader: the view remembers the size it reports and compares it later with what
    // the host gives, so calling this or not changes what attached does.
    ViewRect GetSize()
    {
        ViewRect rect{};
        EXPECT_EQ(view->getSize(&rect), kResultTrue);
        return rect;
    }

    CapturedHostLog log;
    ViewPlugin plugin;
    CountedRef ref;
    FakeLink link;
    FakeFrame frame;
    NuvelVst3ViewWin* view = nullptr;
};

TEST(CreateView, EditorNamesOnly)
{
    CapturedHostLog log;
    ViewPlugin plugin;
    CountedRef ref;
    FakeLink link;
    struct Case {
        const char* name;
        bool makesView;
    };
    // Case does not matter, and an empty or null name also means the editor. "edit" and "editors"
    // show that the whole name has to match.
    const Case cases[] = {{"editor", true}, {"Editor", true}, {"EDITOR", true}, {"", true},     {nullptr, true},
                          {"other", false}, {"edit", false},  {"editors", false}};
    for (const Case& c : cases) {
        IPlugView* view = CreateNuvelVst3View(plugin, &ref, link, c.name);
        EXPECT_EQ(view != nullptr, c.makesView) << (c.name ? c.name : "(null)");
        if (view == nullptr)
            continue;
        // The view registers itself on creation and takes one reference to the plug-in; the
        // release below must undo both.
        EXPECT_EQ(link.current, static_cast<HostSizedView*>(static_cast<NuvelVst3ViewWin*>(view)));
        EXPECT_EQ(ref.count, 2);
        view->release();
        EXPECT_EQ(link.current, nullptr);
    }
    EXPECT_EQ(ref.count, 1);
    EXPECT_TRUE(log.Has("VST3 createView \"Editor\""));
    EXPECT_TRUE(log.Has("VST3 createView \"(null)\""));
    EXPECT_TRUE(log.HasPrefix("---- VIEW - NUVEL in ")) << "the header comes with the first view";

    // A plug-in without an editor gets no view even for the right name.
    ViewPlugin noEditor(false);
    EXPECT_EQ(CreateNuvelVst3View(noEditor, &ref, link, "editor"), nullptr);
}

TEST_F(ViewTest, AnswersForItsOwnInterfacesOnly)
{
    void* obj = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IPlugViewContentScaleSupport*>(view));
    // A successful query adds a reference, so each one is paired with a release; otherwise the
    // final count in TearDown would not reach zero.
    static_cast<IPlugViewContentScaleSupport*>(obj)->release();
    ASSERT_EQ(view->queryInterface(FUnknown::iid.bytes, &obj), kResultOk);
    // The view inherits FUnknown through more than one interface, so a fixed one, IPlugView, has
    // to answer for it.
    EXPECT_EQ(obj, static_cast<IPlugView*>(view));
    static_cast<FUnknown*>(obj)->release();
    // obj still holds the pointer from the query before, so the null check proves that a refused
    // query clears it.
    EXPECT_EQ(view->queryInterface(IPlugFrame::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(ViewTest, OnlyTheWindowsPlatformTypeIsSupported)
{
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
    // The type is compared with case, unlike the view's name.
    EXPECT_EQ(view->isPlatformTypeSupported("hwnd"), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_TRUE(log.Has("isPlatformTypeSupported \"HWND\" -> yes"));
    EXPECT_TRUE(log.Has("isPlatformTypeSupported \"hwnd\" -> no"));
    EXPECT_TRUE(log.Has("isPlatformTypeSupported \"(null)\" -> no"));
}

// attached with another platform type opens no window, so it must not report success.
TEST_F(ViewTest, AttachedRefusesAWindowItCannotOpen)
{
    EXPECT_EQ(view->attached(&kHostWindow, "X11EmbedWindowID"), kInvalidArgument);
    EXPECT_EQ(view->attached(&kHostWindow, nullptr), kInvalidArgument);
    EXPECT_TRUE(plugin.opened.empty());
    EXPECT_EQ(view->Scale().parentWindow, nullptr) << "the view stays unattached";
    EXPECT_TRUE(log.Has("attached (?): parent window; thread awareness 2"));

    // The refusals above must not block a later attach with the right type.
    EXPECT_EQ(view->attached(&kHostWindow, "HWND"), kResultTrue);
    ASSERT_EQ(plugin.opened.size(), 1u);
    EXPECT_EQ(plugin.opened[0], &kHostWindow);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(plugin.closed, 1);
    EXPECT_EQ(view->Scale().parentWindow, nullptr);
}

TEST_F(ViewTest, HostThatMultipliesOurSizeIsAskedInItsUnits)
{
    link.system.systemScale = 1.5;
    // 144 / 96 = 1.5, the same as the thread scale, so any difference in size comes from the host
    // alone.
    link.system.windowDpis[&kHostWindow] = 144;
    const ViewRect reported = GetSize();
    EXPECT_EQ(Width(reported), 1080);
    EXPECT_EQ(Height(reported), 630);
    EXPECT_TRUE(log.Has("getSize -> 1080 x 630 (logical 720 x 420, scale 1.500, host x 1.000, thread scale)"));

    // This host scales what it was told: 1080 * 1.5 = 1620 and 630 * 1.5 = 945. The size arrives
    // before a parent window is known, so the view keeps it as pending and judges it in attached.
    ViewRect given{0, 0, 1620, 945};
    EXPECT_EQ(view->onSize(&given), kResultTrue);
    EXPECT_TRUE(view->IsSizePending());
    EXPECT_TRUE(link.resized.empty()) << "before attached the size is only kept";

    EXPECT_EQ(view->attached(&kHostWindow, "HWND"), kResultTrue);
    // 1620 / 1080 equals the window's scale, which gives the multiplying host away. From here on
    // sizes are divided by the factor, so the view asks for 1080 / 1.5 = 720 and lets the host
    // multiply.
    EXPECT_DOUBLE_EQ(view->Scale().hostSizeFactor, 1.5);
    EXPECT_TRUE(log.Has("the host multiplied our size by 1.500 (asked 1080 x 630, given 1620 x 945): asking in its units"));
    EXPECT_TRUE(log.Has("attached: scale -1.000 -> 1.500, asking for the size again"));
    ASSERT_EQ(frame.asked.size(), 1u);
    EXPECT_EQ(Width(frame.asked[0]), 720);
    EXPECT_EQ(Height(frame.asked[0]), 420);
    EXPECT_TRUE(link.resized.empty()) << "the host's multiplied size is not taken";

    const ViewRect again = GetSize();
    EXPECT_EQ(Width(again), 720) << "host units are logical pixels for this host";
    // Scale and host factor cancel out, so the limits apply to the logical size directly. The top
    // left corner stays and the right edge moves to 10 + 1440.
    ViewRect asked{10, 20, 10 + 2000, 20 + 2000};
    EXPECT_EQ(view->checkSizeConstraint(&asked), kResultTrue);
    EXPECT_EQ(asked.left, 10);
    EXPECT_EQ(Width(asked), 1440);
    EXPECT_EQ(Height(asked), 1040);
    view->removed();
}

TEST_F(ViewTest, SizeNearTheScaleButNotOnItIsTakenAsIs)
{
    link.system.systemScale = 1.5;
    link.system.windowDpis[&kHostWindow] = 144;
    GetSize();
    ViewRect given{0, 0, 1100, 640}; // about 1.017 of what was asked
    view->onSize(&given);
    view->attached(&kHostWindow, "HWND");
    // 1100 / 1080 and 640 / 630 are far from 1.5, so this counts as the host's own choice of size.
    // The factor stays 1, and the pending size goes to the editor once, during attached.
    EXPECT_DOUBLE_EQ(view->Scale().hostSizeFactor, 1.0);
    ASSERT_EQ(link.resized.size(), 1u);
    EXPECT_EQ(link.resized[0], std::make_pair(1100, 640));
    EXPECT_TRUE(frame.asked.empty()) << "the scale did not change: the host is asked nothing";
    view->removed();
}

TEST_F(ViewTest, ParentScaleWinsOverTheHostContentScale)
{
    // 96 DPI is scale 1, set against the content scale of 2 that the host announces next.
    link.system.windowDpis[&kHostWindow] = 96;
    EXPECT_EQ(view->setContentScaleFactor(2.0f), kResultTrue);
    EXPECT_TRUE(log.Has("setContentScaleFactor 2.000 (not attached; window scale 0.000)"));
    // No parent window is known yet, so the host's content scale is the one used: 720 * 2 = 1440.
    const ViewRect before = GetSize();
    EXPECT_EQ(Width(before), 1440);
    EXPECT_TRUE(log.Has("getSize -> 1440 x 840 (logical 720 x 420, scale 2.000, host x 1.000, host content scale)"));

    // The parent window now supplies scale 1. The size reported earlier is wrong for it, so the
    // host is asked again for 720 x 420.
    view->attached(&kHostWindow, "HWND");
    EXPECT_TRUE(log.Has("attached: scale 2.000 -> 1.000, asking for the size again"));
    ASSERT_EQ(frame.asked.size(), 1u);
    EXPECT_EQ(Width(frame.asked[0]), 720);
    const ViewRect after = GetSize();
    EXPECT_EQ(Width(after), 720);
    EXPECT_EQ(Height(after), 420);
    EXPECT_TRUE(log.Has("getSize -> 720 x 420 (logical 720 x 420, scale 1.000, host x 1.000, attached)"));

    view->setContentScaleFactor(2.0f);
    EXPECT_TRUE(log.Has("setContentScaleFactor 2.000 (attached; window scale 1.000)"));
    EXPECT_EQ(frame.asked.size(), 1u) << "a content scale while attached changes nothing";
    view->removed();
}

TEST_F(ViewTest, DpiChangeAsksTheHostAgainOnlyWhenTheScaleMoved)
{
    // Only the window's DPI is set, so the view starts at scale 1 and learns of 1.5 when it is
    // attached.
    link.system.windowDpis[&kHostWindow] = 144;
    frame.answersWithOnSize = true;
    view->attached(&kHostWindow, "HWND");
    ASSERT_EQ(frame.asked.size(), 1u) << "1.000 -> 1.500 at attached";
    EXPECT_EQ(Width(frame.asked[0]), 1080);
    ASSERT_EQ(link.resized.size(), 1u) << "the host's onSize from inside resizeView";
    EXPECT_EQ(link.resized[0], std::make_pair(1080, 630));

    link.system.windowDpis[&kHostWindow] = 144;
    // The DPI is the same as before, so neither a request nor a log line may follow.
    view->RecheckScale("dpi changed");
    EXPECT_EQ(frame.asked.size(), 1u);
    EXPECT_FALSE(log.HasPrefix("dpi changed"));

    // 192 / 96 = 2, so the request becomes 1440 x 840. AskedHostWidth must then return that newest
    // request.
    link.system.windowDpis[&kHostWindow] = 192;
    view->RecheckScale("dpi changed");
    EXPECT_TRUE(log.Has("dpi changed: scale 1.500 -> 2.000, asking for the size again"));
    EXPECT_TRUE(log.Has("resizeView 1440 x 840 (logical 720 x 420, scale 2.000, host x 1.000)"));
    ASSERT_EQ(frame.asked.size(), 2u);
    EXPECT_EQ(view->AskedHostWidth(), 1440);
    view->removed();
}

TEST_F(ViewTest, SizesFromTheHost)
{
    // Null rectangles are refused in all three calls.
    EXPECT_EQ(view->getSize(nullptr), kResultFalse);
    EXPECT_EQ(view->onSize(nullptr), kResultFalse);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kResultFalse);

    // Not attached yet and at scale 1, so the limits apply to the numbers as they are.
    ViewRect asked{0, 0, 2000, 2000};
    EXPECT_EQ(view->checkSizeConstraint(&asked), kResultTrue) << "true also when the rectangle changed";
    EXPECT_EQ(Width(asked), 1440);
    EXPECT_EQ(Height(asked), 1040);
    EXPECT_TRUE(log.Has("checkSizeConstraint 2000 x 2000 -> 1440 x 1040"));

    view->attached(&kHostWindow, "HWND");
    ViewRect given{0, 0, 800, 467};
    // Once attached, a size goes straight to the editor windows instead of being kept as pending.
    EXPECT_EQ(view->onSize(&given), kResultTrue);
    EXPECT_EQ(link.resized.back(), std::make_pair(800, 467));
    EXPECT_TRUE(log.Has("onSize 800 x 467 at 0,0 (attached)"));
    EXPECT_EQ(view->canResize(), kResultTrue);
    view->removed();
}

// With host resizing off, onSize is refused even before attached, and nothing is kept that
// attached could apply later.
TEST(ViewWithoutHostResize, RefusesTheHostsSizes)
{
    CapturedHostLog log;
    PluginConfig config = ViewConfig();
    config.hostResize = false;
    class FixedPlugin : public IPlugAPIBase {
    public:
        explicit FixedPlugin(const PluginConfig& c)
            : IPlugAPIBase(c, kAPIVST3)
        {
        }
    } plugin(config);
    CountedRef ref;
    FakeLink link;
    IPlugView* view = CreateNuvelVst3View(plugin, &ref, link, "editor");
    ASSERT_NE(view, nullptr);
    ViewRect given{0, 0, 1000, 700};
    EXPECT_EQ(view->onSize(&given), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_FALSE(static_cast<NuvelVst3ViewWin*>(view)->IsSizePending());
    view->release();
}

TEST_F(ViewTest, FrameReferencesAreKeptAndGivenBack)
{
    // One reference is the test's own, the other was taken by setFrame in SetUp.
    EXPECT_EQ(frame.refs, 2);
    EXPECT_EQ(view->setFrame(&frame), kResultTrue);
    EXPECT_EQ(frame.refs, 2) << "the same frame again takes no second reference";
    FakeFrame other;
    view->setFrame(&other);
    EXPECT_EQ(frame.refs, 1);
    EXPECT_EQ(other.refs, 2);
    // Puts the fixture's frame back before the local one goes out of scope, since the view would
    // otherwise keep a pointer to a dead object. TearDown also counts on this frame being set.
    view->setFrame(&frame);
    EXPECT_EQ(other.refs, 1);
}

TEST_F(ViewTest, KeystrokesReachThePlugin)
{
    // The key code is the upper-case letter while the text keeps the character as typed.
    EXPECT_EQ(view->onKeyDown(u'a', 0, 4), kResultTrue);
    ASSERT_EQ(plugin.keys.size(), 1u);
    EXPECT_EQ(plugin.keys[0].keyCode, 'A');
    EXPECT_EQ(plugin.keys[0].utf8, "a");
    EXPECT_TRUE(plugin.keys[0].ctrl) << "the command modifier is the control key on Windows";
    // No character this time: key code 4 alone arrives as 0x0D, and modifier 1 as shift.
    EXPECT_EQ(view->onKeyUp(0, 4, 1), kResultTrue);
    EXPECT_EQ(plugin.keys[1].keyCode, 0x0D);
    EXPECT_TRUE(plugin.keys[1].shift);

    // For this host the letter is refused before it reaches the plug-in, but the spacebar still
    // gets through. That is why four keys are recorded: two from before, then space down and space
    // up.
    plugin.SetHost("REAPER", 7);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse) << "this host keeps its shortcuts";
    EXPECT_EQ(view->onKeyDown(u' ', 7, 0), kResultTrue);
    EXPECT_EQ(view->onKeyUp(0, 7, 0), kResultTrue) << "the spacebar by its key code alone";
    ASSERT_EQ(plugin.keys.size(), 4u);
    EXPECT_EQ(plugin.keys[2].keyCode, 0x20);
    // Wheel and focus calls are reported as not handled.
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    EXPECT_EQ(view->onFocus(1), kResultFalse);
}

} // namespace
} // namespace nuvel::winview
