#pragma once
// The page's command channel as `sweep` and `render` use it: commands go out as the page sends them, replies come
// back inside the "presets" message, matched by their "seq".
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/nuvel-host/PageBridge.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

class CommandPage {
public:
    // Idle ticks after each command, for its answer.
    static constexpr int kCommandTicks = 3;

    explicit CommandPage(PluginInstance& plugin, std::string& error)
    {
        mPage = plugin.OpenPage([this](std::string_view script) { Take(script); }, error);
    }
    bool IsOpen() const { return mPage != nullptr; }

    // The "presets" message that answers the command, or a reason.
    std::optional<nlohmann::json> Send(nlohmann::json command, std::string& error)
    {
        const int seq = ++mSeq;
        command["seq"] = seq;
        mMessages.clear();
        if (!mPage->Deliver(MakeCommandMessage(command.dump()))) {
            error = "the plug-in dropped the command " + command.dump();
            return std::nullopt;
        }
        for (int t = 0; t < kCommandTicks; ++t) mPage->Tick();
        for (const auto& message : mMessages) {
            const auto result = message.find("result");
            if (result != message.end() && result->is_object() && result->value("seq", -1) == seq) return message;
        }
        error = "no answer to " + command.dump();
        return std::nullopt;
    }

private:
    // SAMFD(msgTag, size, 'base64'): the "presets" messages.
    void Take(std::string_view script)
    {
        if (script.substr(0, 6) != "SAMFD(") return;
        const size_t open = script.find('\''), close = script.rfind('\'');
        std::string bytes;
        if (open == std::string_view::npos || close <= open || !DecodeBase64(script.substr(open + 1, close - open - 1), bytes))
            return;
        auto message = nlohmann::json::parse(bytes, nullptr, false);
        if (message.is_object() && message.value("id", "") == "presets") mMessages.push_back(std::move(message));
    }

    std::unique_ptr<PageSide> mPage;
    std::vector<nlohmann::json> mMessages;
    int mSeq = 0;
};

} // namespace nuvel::host
