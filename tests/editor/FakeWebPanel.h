#pragma once
// A browser panel the tests play: it records what the editor asks of it (user-data folder, parent window,
// bounds, navigations, scripts, posted messages) and lets the test complete each asynchronous step and send
// the panel's events. Windows tests.
#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/WebPanel.h"

namespace nuvel::test {

class FakePanel final : public winview::WebPanel {
public:
    struct Script {
        std::string text;
        ScriptCompletion completion;
    };

    void SetHandlers(winview::WebPanelHandlers h) override { handlers = std::move(h); }
    void SetBoundsAndZoom(const winview::PanelBounds& b, double zoom) override
    {
        bounds.push_back(b);
        zooms.push_back(zoom);
    }
    bool NavigateToFile(const std::string& utf8Path) override
    {
        navigations.push_back(utf8Path);
        return true;
    }
    void ExecuteScript(std::string_view script, ScriptCompletion completion) override
    {
        scripts.push_back({std::string(script), std::move(completion)});
    }
    void PostWebMessageAsJson(std::string_view json) override { posted.emplace_back(json); }
    void Close() override
    {
        ++closes;
        handlers = {};
    }

    // ---- The panel's events ----
    void CompleteNavigation(bool succeeded)
    {
        if (handlers.navigationCompleted)
            handlers.navigationCompleted(succeeded);
    }
    void MessageFromPage(const std::string& json)
    {
        if (handlers.webMessage)
            handlers.webMessage(json);
    }
    void FailProcess()
    {
        if (handlers.processFailed)
            handlers.processFailed();
    }
    // Answers the last script that starts with prefix; false when there is none.
    bool AnswerScript(const std::string& prefix, bool succeeded, const std::string& json)
    {
        for (auto it = scripts.rbegin(); it != scripts.rend(); ++it)
            if (it->text.rfind(prefix, 0) == 0) {
                if (it->completion)
                    it->completion(succeeded, json);
                return true;
            }
        return false;
    }
    int CountScripts(const std::string& prefix) const
    {
        int count = 0;
        for (const Script& s : scripts)
            count += s.text.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    winview::WebPanelHandlers handlers;
    std::vector<winview::PanelBounds> bounds;
    std::vector<double> zooms;
    std::vector<std::string> navigations;
    std::vector<Script> scripts;
    std::vector<std::string> posted;
    int closes = 0;
};

class FakeEnvironment final : public winview::WebPanelEnvironment {
public:
    void CreatePanel(void* parentWindow, PanelCompletion completion) override
    {
        parent = parentWindow;
        pending = std::move(completion);
    }
    void* parent = nullptr;
    PanelCompletion pending;
};

class FakeRuntime final : public winview::WebPanelRuntime {
public:
    bool GetAvailableVersion(std::string& v) override
    {
        v = version;
        return !version.empty();
    }
    void CreateEnvironment(const std::filesystem::path& userDataFolder, EnvironmentCompletion completion) override
    {
        ++environmentsAsked;
        if (throwsOnCreate)
            throw std::runtime_error("the panel cannot be made");
        // What the engine reads at this moment when no folder is given.
        wchar_t value[1024] = {};
        const DWORD length = ::GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", value, 1024);
        userDataFolderSeen = length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
        pendingEnvironment = std::move(completion);
    }

    // Completes the environment, then the panel; returns the panel (null when either step was not asked).
    std::shared_ptr<FakePanel> Start()
    {
        if (!pendingEnvironment)
            return nullptr;
        environment = std::make_shared<FakeEnvironment>();
        auto complete = std::move(pendingEnvironment);
        pendingEnvironment = nullptr;
        complete(environment);
        if (!environment->pending)
            return nullptr;
        panel = std::make_shared<FakePanel>();
        auto created = std::move(environment->pending);
        environment->pending = nullptr;
        created(panel);
        return panel;
    }

    // The environment cannot be made.
    void FailEnvironment()
    {
        if (!pendingEnvironment)
            return;
        auto complete = std::move(pendingEnvironment);
        pendingEnvironment = nullptr;
        complete(nullptr);
    }

    std::string version = "120.0.2210.91";
    bool throwsOnCreate = false;
    int environmentsAsked = 0;
    std::wstring userDataFolderSeen;
    EnvironmentCompletion pendingEnvironment;
    std::shared_ptr<FakeEnvironment> environment;
    std::shared_ptr<FakePanel> panel;
};

} // namespace nuvel::test
