#pragma once
// Our own interface to the browser panel that shows the editor's page (in the product, a WebView2 panel).
// The editor host never talks to a browser engine in any other way, so the engine can be replaced: the
// Windows build's runtime reports that no engine is installed, and tests play a working panel.
//
//   WebPanelRuntime      runtime version query; creates an environment for a user-data folder
//   WebPanelEnvironment  creates a panel inside a window
//   WebPanel             bounds and zoom, navigate to a file, run a script with a completion, post web
//                        messages; reports web messages, navigation completed and process failure
// Creation completes asynchronously (the completion may also run before the call returns). Everything runs
// on the user-interface thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nuvel::winview {

struct PanelBounds {
    int left = 0, top = 0, right = 0, bottom = 0; // physical pixels, in the parent window
};

struct WebPanelHandlers {
    std::function<void(const std::string& json)> webMessage; // one message the page posted, as JSON text
    std::function<void(bool succeeded)> navigationCompleted;
    std::function<void()> processFailed;                      // the panel's browser process has gone
};

class WebPanel {
public:
    using ScriptCompletion = std::function<void(bool succeeded, const std::string& resultJson)>;

    virtual ~WebPanel() = default;
    virtual void SetHandlers(WebPanelHandlers handlers) = 0;
    // Bounds and zoom are applied together.
    virtual void SetBoundsAndZoom(const PanelBounds& bounds, double zoom) = 0;
    // Navigates to a local file (UTF-8 path). False when the navigation could not be started.
    virtual bool NavigateToFile(const std::string& utf8Path) = 0;
    // Runs a script in the page; the completion (may be empty) receives the result as JSON text.
    virtual void ExecuteScript(std::string_view script, ScriptCompletion completion) = 0;
    virtual void PostWebMessageAsJson(std::string_view json) = 0;
    // Takes the panel down; no handler runs afterwards.
    virtual void Close() = 0;
};

class WebPanelEnvironment {
public:
    using PanelCompletion = std::function<void(std::shared_ptr<WebPanel> panel)>; // null on failure

    virtual ~WebPanelEnvironment() = default;
    virtual void CreatePanel(void* parentWindow, PanelCompletion completion) = 0;
};

class WebPanelRuntime {
public:
    using EnvironmentCompletion = std::function<void(std::shared_ptr<WebPanelEnvironment> environment)>;

    virtual ~WebPanelRuntime() = default;
    // The installed runtime's version text (UTF-8); false when no runtime is installed.
    virtual bool GetAvailableVersion(std::string& version) = 0;
    // An environment for a user-data folder; an empty folder leaves the choice to the runtime, which then
    // reads WEBVIEW2_USER_DATA_FOLDER at this moment.
    virtual void CreateEnvironment(const std::filesystem::path& userDataFolder, EnvironmentCompletion completion) = 0;
};

// The runtime of this build: WebView2 cannot be had here, so it reports that none is installed and makes no
// environment.
std::shared_ptr<WebPanelRuntime> MissingWebPanelRuntime();

} // namespace nuvel::winview
