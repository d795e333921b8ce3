#pragma once
// Windows tests: a host's editor window, message pumping, child lists, and a plug-in that forwards its kit
// overrides and container reports to an EditorHost exactly as NuvelPlugin does.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/EditorHost.h"
#include "editor/EditorSize.h"
#include "editor/vst3/NuvelVst3ViewWin.h"
#include "frame/ContainerSink.h"
#include "kit/vst3/IPlugVST3.h"
#include "tests/editor/FakeWebPanel.h"

namespace nuvel::test {

// A top-level window with a client area of the given size, as a host's editor window. The tests share one
// visible window and lease it out: under Xvfb without a window manager every unmap of a window costs Wine
// two seconds. A lease starts with the given client size and ends with no child left in it.
class HostWindow {
public:
    HostWindow(int clientWidth, int clientHeight, bool ownWindow = false)
        : mOwn(ownWindow)
    {
        static const wchar_t* kClass = L"NuvelEditorTestHost";
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        ::RegisterClassExW(&windowClass); // a second registration fails harmlessly
        auto make = [] {
            HWND window = ::CreateWindowExW(0, kClass, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40, 400, 300,
                                            nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
            ::ShowWindow(window, SW_SHOWNOACTIVATE);
            return window;
        };
        if (mOwn) {
            mWindow = make();
        } else {
            static const HWND shared = make();
            mWindow = shared;
        }
        SetClientSize(clientWidth, clientHeight);
    }
    ~HostWindow()
    {
        if (mOwn) {
            ::DestroyWindow(mWindow);
            return;
        }
        for (HWND child = ::GetWindow(mWindow, GW_CHILD); child != nullptr; child = ::GetWindow(mWindow, GW_CHILD))
            ::DestroyWindow(child);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return mWindow; }
    // Gives the window a new client size, as a host resizing its editor window.
    void SetClientSize(int width, int height)
    {
        RECT rect{0, 0, width, height};
        ::AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
        ::SetWindowPos(mWindow, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

private:
    HWND mWindow = nullptr;
    bool mOwn = false;
};

inline void PumpMessages()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

inline std::vector<HWND> Descendants(HWND window)
{
    std::vector<HWND> children;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

inline std::wstring ClassOf(HWND window)
{
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    return name;
}

inline std::wstring TextOf(HWND window)
{
    std::wstring text(size_t(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(::GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

inline SIZE ClientSize(HWND window)
{
    RECT rect{};
    ::GetClientRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

inline PluginConfig EditorPluginConfig()
{
    PluginConfig config;
    config.numParams = 1;
    config.pluginName = "EDITOR TEST - NUVEL";
    config.productName = "EDITOR TEST";
    config.makerName = "NUVEL";
    config.pluginCode = FourCC("NvEt");
    config.makerCode = FourCC("Nvel");
    config.hasEditor = true;
    config.hostResize = true;
    config.editorWidth = 720;
    config.editorHeight = 420;
    return config;
}

// The forwarding NuvelPlugin does, on the VST 3 wrapper, with a played panel and a clock the test moves.
class EditorPlugin final : public IPlugVST3, public winview::ContainerSink {
public:
    EditorPlugin()
        : IPlugVST3(EditorPluginConfig())
        , editor(*this, *this)
    {
        GetParam(0)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB");
        SetEditorInitFunc([this] { editor.LoadPageFile(); });
        editor.SetPanelRuntime(runtime);
        editor.SetTickSource([this] { return ticks; });
    }

    // Kit overrides
    void* OpenWindow(void* parent) override { return editor.OpenWindow(parent); }
    void CloseWindow() override { editor.CloseWindow(); }
    void OnParentWindowResize(int width, int height) override { editor.OnParentWindowResize(width, height); }
    void OnWebViewReady() override { editor.OnWebViewReady(); }
    void OnWebContentLoaded() override { editor.OnWebContentLoaded(); }
    bool EditorResize(int width, int height) override { return editor.EditorResize(width, height); }
    bool ConstrainEditorResize(int& width, int& height) override
    {
        return ConstrainToEditorSize(width, height, kEditorSizes420);
    }
    vst3::IPlugView* CreateView(const char* name) override;
    void OnParamChange(int paramIdx, EParamSource source, int) override
    {
        if (source == kUI)
            pageChanges.push_back(GetParam(paramIdx)->Value());
    }

    // ContainerSink
    void OnContainerSize(void* container, int width, int height) override
    {
        containerSizes.push_back({width, height});
        editor.OnContainerSize(container, width, height);
    }
    void OnContainerDpiChanged(void* container) override
    {
        ++dpiChanges;
        editor.OnContainerDpiChanged(container);
    }
    void OnContainerTimer(void* container) override
    {
        ++timerTicks;
        editor.OnContainerTimer(container);
    }
    void OnHostWindowFollowed(void* container, int width, int height) override { followed.push_back({width, height}); }

    // Runs one tick of the container's timer at the test's clock.
    void Tick(uint64_t atMs)
    {
        ticks = atMs;
        ::SendMessageW(static_cast<HWND>(editor.Container()), WM_TIMER, 61888, 0);
    }

    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
    uint64_t ticks = 1000;
    winview::EditorHost editor;
    std::vector<std::pair<int, int>> containerSizes;
    std::vector<std::pair<int, int>> followed;
    std::vector<double> pageChanges;
    int dpiChanges = 0;
    int timerTicks = 0;
};

inline vst3::IPlugView* EditorPlugin::CreateView(const char* name)
{
    return winview::CreateNuvelVst3View(*this, GetVst3Unknown(), editor, name);
}

// A host frame that resizes its window to what the view asks and answers with onSize.
class ResizingFrame final : public vst3::IPlugFrame {
public:
    explicit ResizingFrame(HostWindow& window) : mWindow(window) {}
    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID, void** obj) override
    {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return 2; }
    vst3::uint32 NUVEL_VST3_CALL release() override { return 1; }
    vst3::tresult NUVEL_VST3_CALL resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override
    {
        asked.push_back(*newSize);
        mWindow.SetClientSize(newSize->right - newSize->left, newSize->bottom - newSize->top);
        return view->onSize(newSize);
    }
    std::vector<vst3::ViewRect> asked;

private:
    HostWindow& mWindow;
};

} // namespace nuvel::test
