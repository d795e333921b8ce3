/*
 * Provides a plug-in that turns hook calls and host notifications into entries of one vector, so a
 * test can compare a whole sequence with an expected list. RecordingPlugin sits between a test and
 * IPlugAPIBase: some overrides just record, while parameter reset, state reading and editor
 * resizing record first and then pass on to the base. Idle ticks and messages go to members of
 * their own and so do not show up in an event comparison.
 */
#pragma once
// A plug-in on the kit's API base that records every hook and every host call, in order.
#include <string>
#include <vector>

#include "kit/Kit.h"

namespace nuvel::test {

// Fields left out keep their defaults, so {"begin", 1} stands for source -1, value 0.0 and extra
// 0. What a field holds depends on the kind of event: "editorResize" puts the width in index and
// the height in source. The defaulted == compares all fields, and value exactly.
struct Event {
    std::string what; // "change", "changeUI", "reset", "restore", "unserialize", "begin", "inform", "end", ...
    int index = -1;
    int source = -1;
    double value = 0.0;
    int extra = 0;
    bool operator==(const Event&) const = default;
};

inline PluginConfig MakeConfig(int numParams, int numPresets = 0, const char* channelIO = "2-2")
{
    PluginConfig config;
    config.numParams = numParams;
    config.numPresets = numPresets;
    config.channelIO = channelIO;
    config.pluginName = "TEST - NUVEL";
    config.makerName = "NUVEL";
    config.version = MakeVersion(1, 2, 3);
    config.pluginCode = FourCC("NvTe");
    config.makerCode = FourCC("Nvel");
    config.hasEditor = true;
    config.editorWidth = 720;
    config.editorHeight = 420;
    return config;
}

class RecordingPlugin : public IPlugAPIBase {
public:
    explicit RecordingPlugin(const PluginConfig& config, EAPI api = kAPIUnknown)
        : IPlugAPIBase(config, api)
    {
    }

    void OnParamChange(int paramIdx, EParamSource source, int sampleOffset) override
    {
        // The value is read from the parameter when the hook runs, so it is the plain value in
        // force at that moment; extra takes the sample offset.
        events.push_back({"change", paramIdx, source, GetParam(paramIdx)->Value(), sampleOffset});
    }
    void OnParamChangeUI(int paramIdx, EParamSource source) override
    {
        events.push_back({"changeUI", paramIdx, source});
    }
    void OnParamReset(EParamSource source) override
    {
        // Recorded before the base call, so that "reset" stands ahead of the change events the
        // base call raises.
        events.push_back({"reset", -1, source});
        IPlugAPIBase::OnParamReset(source);
    }
    void OnRestoreState() override { events.push_back({"restore", GetCurrentPresetIdx()}); }
    int UnserializeState(const IByteChunk& chunk, int startPos) override
    {
        // The preset index is noted before the base reads the chunk, which shows the slot that was
        // current at that moment.
        events.push_back({"unserialize", GetCurrentPresetIdx()});
        return IPlugAPIBase::UnserializeState(chunk, startPos);
    }
    void OnIdle() override { ++idleTicks; }
    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // With null data the length becomes 0, so the range is empty whatever dataSize says.
        messages.push_back({msgTag, ctrlTag, std::vector<uint8_t>(bytes, bytes + (data ? dataSize : 0))});
        return true;
    }
    bool OnKeyDown(const IKeyPress& key) override
    {
        // The modifiers are packed as bits, shift 1, ctrl 2 and alt 4, so shift with alt gives 5.
        events.push_back({"keyDown", key.keyCode, key.shift + 2 * key.ctrl + 4 * key.alt});
        return true;
    }
    bool OnKeyUp(const IKeyPress& key) override
    {
        events.push_back({"keyUp", key.keyCode, key.shift + 2 * key.ctrl + 4 * key.alt});
        return true;
    }
    void SendMidiMsgFromUI(const IMidiMsg& msg) override
    {
        events.push_back({"midi", msg.status, msg.data1, double(msg.data2)});
    }
    bool EditorResize(int width, int height) override
    {
        events.push_back({"editorResize", width, height});
        return IPlugAPIBase::EditorResize(width, height);
    }

    // Host side.
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override
    {
        // Here value is normalised, while a "change" event carries the plain value.
        events.push_back({"inform", paramIdx, -1, normalizedValue});
    }
    void BeginInformHostOfParamChange(int paramIdx) override { events.push_back({"begin", paramIdx}); }
    void EndInformHostOfParamChange(int paramIdx) override { events.push_back({"end", paramIdx}); }
    void InformHostOfLatencyChange(int latencySamples) override { events.push_back({"latency", latencySamples}); }

    struct Message {
        int msgTag;
        int ctrlTag;
        std::vector<uint8_t> bytes;
    };

    std::vector<Event> events;
    std::vector<Message> messages;
    int idleTicks = 0;
};

} // namespace nuvel::test
