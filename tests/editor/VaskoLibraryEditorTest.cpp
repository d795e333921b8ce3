// The built NuvelVasko.vst3 and NuvelVasko.clap, loaded as a host loads them: their editor in a host window of
// the test (Windows; WebView2 cannot be had here, so the editor is the text saying so, and closing leaves no
// window behind), and no editor view at all in the Linux build.
#include <string>

#include <gtest/gtest.h>

#include "kit/clap/ClapAbi.h"
#include "kit/vst3/Vst3Abi.h"
#include "platform/Platform.h"
#include "tests/clap/ClapTestSupport.h"

#if defined(_WIN32)
#include "tests/editor/WinTestSupport.h"
#endif

namespace nuvel {
namespace {

// A library for the test's life.
class Library {
public:
    // A constructor cannot use ASSERT, so a failed load is recorded and leaves the handle null.
    // Symbol then returns null, and the classes below stop early instead of calling into nothing.
    explicit Library(const char* file)
    {
        std::string error;
        mHandle = platform::OpenLibrary(platform::PathFromUtf8(file), error);
        EXPECT_NE(mHandle, nullptr) << file << ": " << error;
    }
    ~Library()
    {
        if (mHandle != nullptr)
            platform::CloseLibrary(mHandle);
    }
    // A copy would close the same handle a second time.
    Library(const Library&) = delete;
    // The cast is unchecked: the caller must name the exact type, calling convention included.
    // Null means that the library did not load or the symbol was not found.
    template <class T>
    T Symbol(const char* name) const
    {
        return mHandle != nullptr ? reinterpret_cast<T>(platform::FindLibrarySymbol(mHandle, name)) : nullptr;
    }

private:
    void* mHandle = nullptr;
};

// The VASKO controller of the built VST 3 library, created through its factory as a host does.
class Vst3Vasko {
public:
    // Goes from module entry to factory, component and controller. A step that fails returns early
    // and leaves the later pointers null, which the destructor skips and the tests notice through
    // Controller().
    Vst3Vasko() : mLibrary(NUVEL_VASKO_VST3_LIBRARY)
    {
#if defined(_WIN32)
        mEnter = mLibrary.Symbol<EnterFn>("InitDll");
        mExit = mLibrary.Symbol<ExitFn>("ExitDll");
        const bool entered = mEnter != nullptr && mEnter();
#else
        // This entry takes a pointer argument, unlike the Windows one, so it has a function type
        // of its own. The test passes null.
        const auto enter = mLibrary.Symbol<bool(NUVEL_VST3_CALL*)(void*)>("ModuleEntry");
        mExit = mLibrary.Symbol<ExitFn>("ModuleExit");
        const bool entered = enter != nullptr && enter(nullptr);
#endif
        EXPECT_TRUE(entered);
        const auto getFactory = mLibrary.Symbol<vst3::IPluginFactory*(NUVEL_VST3_CALL*)()>("GetPluginFactory");
        if (!entered || getFactory == nullptr)
            return;
        mFactory = getFactory();
        vst3::PClassInfo info{};
        // Takes the first class the factory lists; its cid is what createInstance needs next.
        if (mFactory == nullptr || mFactory->getClassInfo(0, &info) != vst3::kResultOk)
            return;
        EXPECT_STREQ(info.name, "VASKO - NUVEL");
        void* component = nullptr;
        if (mFactory->createInstance(info.cid, vst3::IComponent::iid.bytes, &component) != vst3::kResultOk)
            return;
        mComponent = static_cast<vst3::IComponent*>(component);
        void* controller = nullptr;
        // The controller is asked from the component itself, not created as a second class. A
        // successful queryInterface adds a reference, so both pointers are released separately.
        if (mComponent->queryInterface(vst3::IEditController::iid.bytes, &controller) == vst3::kResultOk)
            mController = static_cast<vst3::IEditController*>(controller);
    }
    // Objects made by the library go before its exit function runs, and the library is closed
    // after this body, when mLibrary is destroyed. Any other order would run code that is already
    // shut down or unloaded.
    ~Vst3Vasko()
    {
        if (mController != nullptr)
            mController->release();
        if (mComponent != nullptr)
            mComponent->release();
        if (mFactory != nullptr)
            mFactory->release();
        if (mExit != nullptr)
            mExit();
    }
    Vst3Vasko(const Vst3Vasko&) = delete;
    // Borrowed: the caller gets no reference of its own and must not use the pointer after this
    // object is gone. It is null when creation failed.
    vst3::IEditController* Controller() const { return mController; }

private:
    using EnterFn = bool(NUVEL_VST3_CALL*)();
    using ExitFn = bool(NUVEL_VST3_CALL*)();
    Library mLibrary;
    EnterFn mEnter = nullptr;
    ExitFn mExit = nullptr;
    vst3::IPluginFactory* mFactory = nullptr;
    vst3::IComponent* mComponent = nullptr;
    vst3::IEditController* mController = nullptr;
};

// The VASKO instance of the built CLAP library, created through its entry and factory and initialised.
class ClapVasko {
public:
    // The host is handed to the plug-in, so it must outlive this object; the tests declare it
    // first for that reason.
    explicit ClapVasko(clap::testing::ScriptedHost& host) : mLibrary(NUVEL_VASKO_CLAP_LIBRARY)
    {
        mEntry = mLibrary.Symbol<const clap::clap_plugin_entry*>("clap_entry");
        if (mEntry == nullptr || !mEntry->init(NUVEL_VASKO_CLAP_LIBRARY)) {
            ADD_FAILURE() << "no entry";
            // Forgotten so that the destructor does not call deinit after an init that failed.
            mEntry = nullptr;
            return;
        }
        const auto* factory =
            static_cast<const clap::clap_plugin_factory*>(mEntry->get_factory(clap::CLAP_PLUGIN_FACTORY_ID));
        // The library must offer exactly one plug-in, which is then found at index 0.
        if (factory == nullptr || factory->get_plugin_count(factory) != 1)
            return;
        const clap::clap_plugin_descriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
        EXPECT_STREQ(descriptor->name, "VASKO - NUVEL");
        mPlugin = factory->create_plugin(factory, host.Host(), descriptor->id);
        // A plug-in whose init failed is still owned by the host side, so it is destroyed here and
        // then forgotten. Its extensions may only be asked for after a successful init.
        if (mPlugin != nullptr && !mPlugin->init(mPlugin)) {
            mPlugin->destroy(mPlugin);
            mPlugin = nullptr;
        }
        if (mPlugin != nullptr)
            gui = clap::testing::PluginExtension<clap::clap_plugin_gui>(mPlugin, clap::CLAP_EXT_GUI);
    }
    // The plug-in goes first, then the entry is shut down, and mLibrary unloads the code last.
    ~ClapVasko()
    {
        if (mPlugin != nullptr)
            mPlugin->destroy(mPlugin);
        if (mEntry != nullptr)
            mEntry->deinit();
    }
    ClapVasko(const ClapVasko&) = delete;
    const clap::clap_plugin* Plugin() const { return mPlugin; }

    // Belongs to the plug-in and is not freed here. It stays null when no plug-in was made or it
    // lacks the extension.
    const clap::clap_plugin_gui* gui = nullptr;

private:
    Library mLibrary;
    const clap::clap_plugin_entry* mEntry = nullptr;
    const clap::clap_plugin* mPlugin = nullptr;
};

#if defined(_WIN32)

using test::Descendants;
using test::HostWindow;

// The one window the editor shows without the runtime: the explanation, at the host window's client size.
void ExpectTheRuntimeText(HWND host)
{
    const auto children = Descendants(host);
    // The ASSERT leaves only this helper, not the calling test, but it protects the children[0]
    // accesses below.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(test::ClassOf(children[0]), L"Static");
    // rfind with position 0 can only match at the start, so this is a prefix check and the rest of
    // the text is free to change.
    EXPECT_EQ(test::TextOf(children[0]).rfind(L"VASKO - NUVEL needs the Microsoft Edge WebView2 Runtime", 0), 0u);
    EXPECT_EQ(test::ClientSize(children[0]).cx, test::ClientSize(host).cx);
    EXPECT_EQ(test::ClientSize(children[0]).cy, test::ClientSize(host).cy);
}

TEST(VaskoLibraryEditor, TheVst3ViewShowsItsEditorInTheHostWindowAndClosesCleanly)
{
    HostWindow host(720, 420);
    Vst3Vasko vasko;
    ASSERT_NE(vasko.Controller(), nullptr);
    vst3::IPlugView* view = vasko.Controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), vst3::kResultTrue);
    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultTrue);
    // The host window takes the size the view reports before attaching, as the text is later
    // compared with the client area.
    host.SetClientSize(size.right - size.left, size.bottom - size.top);
    ASSERT_EQ(view->attached(host.Handle(), "HWND"), vst3::kResultTrue);
    ExpectTheRuntimeText(host.Handle());
    EXPECT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_TRUE(Descendants(host.Handle()).empty());
    // Zero shows that neither attaching nor removing left a reference to the view behind.
    EXPECT_EQ(view->release(), 0u);
}

TEST(VaskoLibraryEditor, TheClapGuiShowsItsEditorInTheHostWindowAndClosesCleanly)
{
    HostWindow host(720, 420);
    clap::testing::ScriptedHost clapHost;
    ClapVasko vasko(clapHost);
    ASSERT_NE(vasko.gui, nullptr);
    EXPECT_TRUE(vasko.gui->is_api_supported(vasko.Plugin(), clap::CLAP_WINDOW_API_WIN32, false));
    // The calls follow CLAP's order: create, get_size, set_parent, and destroy at the end.
    ASSERT_TRUE(vasko.gui->create(vasko.Plugin(), clap::CLAP_WINDOW_API_WIN32, false));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(vasko.gui->get_size(vasko.Plugin(), &width, &height));
    host.SetClientSize(int(width), int(height));
    clap::clap_window parent{};
    parent.api = clap::CLAP_WINDOW_API_WIN32;
    parent.win32 = host.Handle();
    ASSERT_TRUE(vasko.gui->set_parent(vasko.Plugin(), &parent));
    ExpectTheRuntimeText(host.Handle());
    // Hiding takes the editor's windows away altogether instead of making them invisible. show
    // must then build them again in the same parent, without another set_parent.
    ASSERT_TRUE(vasko.gui->hide(vasko.Plugin()));
    EXPECT_TRUE(Descendants(host.Handle()).empty());
    ASSERT_TRUE(vasko.gui->show(vasko.Plugin()));
    ExpectTheRuntimeText(host.Handle());
    vasko.gui->destroy(vasko.Plugin());
    EXPECT_TRUE(Descendants(host.Handle()).empty());
}

#else

TEST(VaskoLibraryEditor, TheLinuxVst3BuildHasNoEditorView)
{
    Vst3Vasko vasko;
    ASSERT_NE(vasko.Controller(), nullptr);
    // The cast gives the list a single element type, without which it would not compile. The
    // Windows view accepts these same four names, so a null here is due to the platform and not to
    // the name.
    for (const char* name : {"editor", "Editor", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(vasko.Controller()->createView(name), nullptr) << (name != nullptr ? name : "(null)");
}

// The gui extension is still there, but it refuses X11 both embedded (false) and floating (true).
TEST(VaskoLibraryEditor, TheLinuxClapBuildOffersNoWindowOfThisPlatform)
{
    clap::testing::ScriptedHost clapHost;
    ClapVasko vasko(clapHost);
    ASSERT_NE(vasko.gui, nullptr);
    EXPECT_FALSE(vasko.gui->is_api_supported(vasko.Plugin(), clap::CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(vasko.gui->is_api_supported(vasko.Plugin(), clap::CLAP_WINDOW_API_X11, true));
}

#endif

} // namespace
} // namespace nuvel
