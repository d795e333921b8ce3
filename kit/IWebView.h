#pragma once
// The web view the editor delegate talks to: it evaluates the plug-in's script calls in the page. Every
// call is made on the user-interface thread. The page's own messages travel the other way, into
// WebViewEditorDelegate::OnMessageFromWebView, and the view reports its readiness through
// OnWebViewReady / OnWebContentLoaded.
//
// Implementations here: NullWebView (discards everything) and RecordingWebView (keeps every call, for
// tests). The editor and the test host bring their own (the WebView2 panel, the line bridge).
#include <string>
#include <string_view>
#include <vector>

namespace nuvel {

class IWebView {
public:
    virtual ~IWebView() = default;
    // Evaluates one script text in the page. UI thread.
    virtual void EvaluateScript(std::string_view script) = 0;
    // Loads a page file (UTF-8 path). UI thread. False when the view cannot.
    virtual bool LoadFile(const std::string& utf8Path) { return false; }
    // Places the view inside its parent, in logical pixels. UI thread.
    virtual void SetBounds(int x, int y, int width, int height) {}
    // The native window that shows the view, or null. UI thread.
    virtual void* GetWindowHandle() { return nullptr; }
};

class NullWebView final : public IWebView {
public:
    void EvaluateScript(std::string_view) override {}
};

class RecordingWebView final : public IWebView {
public:
    struct Bounds {
        int x = 0, y = 0, width = 0, height = 0;
    };

    void EvaluateScript(std::string_view script) override { scripts.emplace_back(script); }
    bool LoadFile(const std::string& utf8Path) override
    {
        loadedFiles.push_back(utf8Path);
        return true;
    }
    void SetBounds(int x, int y, int width, int height) override
    {
        bounds.push_back({x, y, width, height});
    }

    std::vector<std::string> scripts;
    std::vector<std::string> loadedFiles;
    std::vector<Bounds> bounds;
};

} // namespace nuvel
