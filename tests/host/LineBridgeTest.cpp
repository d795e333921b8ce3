// The page side a test host opens: the kit's line bridge on a plug-in's delegate, and the VST 3 extension
// INuvelPageBridge driven in-process through the component, as nuvel-host drives it through the library.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/LineBridgeWebView.h"
#include "kit/vst3/IPlugVST3.h"
#include "kit/vst3/Vst3PageBridge.h"

namespace nuvel {
namespace {

using namespace vst3;

// Answers every page message of its own (tag 5) with the same bytes, and tells its idle ticks to the page.
class PagePlugin final : public IPlugVST3 {
public:
    // Only this tag is echoed. For other tags OnMessage returns false and sends nothing.
    static constexpr int kEchoMsgTag = 5;
    static constexpr int kIdleCtrlTag = 9;

    PagePlugin()
        : IPlugVST3(Config())
    {
        GetParam(0)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB");
        // Index 1 of three entries is 1 / 2 = 0.5 normalized, so both parameters start the page
        // with the same value.
        GetParam(1)->InitEnum("Mode", 1, {"A", "B", "C"});
        // Counts how often opening a page side runs the editor's init function.
        SetEditorInitFunc([this] { ++editorInits; });
    }

    bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
    {
        if (msgTag != kEchoMsgTag)
            return false;
        SendArbitraryMsgFromDelegate(msgTag, dataSize, data);
        return true;
    }
    // The tick is counted before the send and whether or not a page is open, so tests can use
    // idleTicks to see if idle got through.
    void OnIdle() override { SendControlValueFromDelegate(kIdleCtrlTag, ++idleTicks); }
    void OnUIClose() override { ++uiCloses; }

    int editorInits = 0;
    int idleTicks = 0;
    int uiCloses = 0;

private:
    // Static because the base constructor needs the result before this object's members exist.
    static PluginConfig Config()
    {
        PluginConfig config;
        config.numParams = 2;
        config.channelIO = "2-2";
        config.pluginName = "PAGE - NUVEL";
        config.pluginCode = FourCC("NvPg");
        config.makerCode = FourCC("Nvel");
        return config;
    }
};

// The page's start for PagePlugin: "params", then both values.
void ExpectPageStart(const std::vector<std::string>& scripts)
{
    // A failed ASSERT returns from this helper only; the calling test goes on with its own checks.
    ASSERT_EQ(scripts.size(), 3u);
    // rfind with position 0 tests for a prefix. The rest of the script, the parameter data, is not
    // compared here.
    EXPECT_EQ(scripts[0].rfind("SAMFD(-1, ", 0), 0u) << scripts[0];
    EXPECT_EQ(scripts[1], "SPVFD(0, 0.500000)");
    EXPECT_EQ(scripts[2], "SPVFD(1, 0.500000)");
}

// The instance is reference-counted, so the smart pointer gives back its one reference instead of
// calling delete.
struct PluginDeleter {
    void operator()(PagePlugin* plugin) const { plugin->GetVst3Unknown()->release(); }
};
using PluginPtr = std::unique_ptr<PagePlugin, PluginDeleter>;

PluginPtr MakePlugin()
{
    PagePlugin* plugin = CreatePluginInstance<PagePlugin>();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions that
    // return void.
    EXPECT_NE(plugin, nullptr);
    return PluginPtr(plugin);
}

// ---- The kit's line bridge ---------------------------------------------------------------------------------

TEST(LineBridge, OpenPlaysThePageStartAndCloseTakesItDown)
{
    // The page start runs inside OpenLineBridge, so its three scripts are already recorded when
    // the call returns.
    PluginPtr plugin = MakePlugin();
    std::vector<std::string> scripts;
    ASSERT_TRUE(OpenLineBridge(*plugin, [&](std::string_view s) { scripts.emplace_back(s); }));
    EXPECT_TRUE(HasLineBridge(*plugin));
    EXPECT_EQ(plugin->editorInits, 1);
    ExpectPageStart(scripts);

    // Scripts pass through byte for byte, in order.
    const std::string odd("a\0b\n'c'", 7);
    // The script holds a zero byte in the middle, hence the explicit length 7 above. It arrives
    // whole only if the length travels with the text.
    plugin->EvaluateScript(odd);
    plugin->SendControlValueFromDelegate(3, -0.5);
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_EQ(scripts[3], odd);
    EXPECT_EQ(scripts[4], "SCVFD(3, -0.500000)");

    // A second bridge is refused while one is attached, and sends nothing.
    int secondSinkCalls = 0;
    EXPECT_FALSE(OpenLineBridge(*plugin, [&](std::string_view) { ++secondSinkCalls; }));
    EXPECT_EQ(secondSinkCalls, 0);
    EXPECT_FALSE(OpenLineBridge(*plugin, nullptr));

    ASSERT_TRUE(CloseLineBridge(*plugin));
    EXPECT_EQ(plugin->uiCloses, 1);
    EXPECT_FALSE(HasLineBridge(*plugin));
    plugin->SendParameterValueFromDelegate(0, 1.0, true);
    // After the close, the value sent above goes nowhere: the count stays at 3 scripts from the
    // start plus 2 sent by hand.
    EXPECT_EQ(scripts.size(), 5u);
    // Closing twice is refused, and the second try must not run OnUIClose again.
    EXPECT_FALSE(CloseLineBridge(*plugin));
    EXPECT_EQ(plugin->uiCloses, 1);
}

// A plug-in has one web view slot, shared by the editor and the line bridge. Open must not replace
// a view that is already attached, and close must only remove a line bridge, or a test host could
// tear down a live editor.
TEST(LineBridge, LeavesAnEditorsWebViewAlone)
{
    PluginPtr plugin = MakePlugin();
    auto editorView = std::make_shared<RecordingWebView>();
    plugin->AttachWebView(editorView);
    int sinkCalls = 0;
    EXPECT_FALSE(OpenLineBridge(*plugin, [&](std::string_view) { ++sinkCalls; }));
    EXPECT_FALSE(CloseLineBridge(*plugin));
    EXPECT_EQ(plugin->GetWebView(), editorView.get());
    EXPECT_EQ(sinkCalls, 0);
    EXPECT_EQ(plugin->uiCloses, 0);
    EXPECT_TRUE(editorView->scripts.empty());
}

TEST(LineBridge, RefusedOffTheUserInterfaceThread)
{
    PluginPtr plugin = MakePlugin();
    // Starts as true, so only a real refusal from the other thread turns it false. The join makes
    // the result ready to read.
    bool opened = true;
    std::thread([&] { opened = OpenLineBridge(*plugin, [](std::string_view) {}); }).join();
    EXPECT_FALSE(opened);
    EXPECT_EQ(plugin->GetWebView(), nullptr);

    // The same call succeeds on the test's own thread, so it was the thread that caused the
    // refusal above. The close is then tried from another thread and must leave the bridge
    // attached.
    ASSERT_TRUE(OpenLineBridge(*plugin, [](std::string_view) {}));
    bool closed = true;
    std::thread([&] { closed = CloseLineBridge(*plugin); }).join();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(HasLineBridge(*plugin));
}

// ---- INuvelPageBridge --------------------------------------------------------------------------------------

// The host's sink: keeps every script; optionally calls back into the bridge from inside, as a faulty host might.
class RecordingSink final : public INuvelPageSink {
public:
    // Follows the COM rules: the output is cleared before the id is checked, so a failed query
    // leaves null, and a successful one adds a reference that the caller must release.
    tresult NUVEL_VST3_CALL queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (!FUnknown::iid.Matches(iid) && !INuvelPageSink::iid.Matches(iid)) return kNoInterface;
        addRef();
        *obj = static_cast<INuvelPageSink*>(this);
        return kResultOk;
    }
    // The count is only recorded. Sinks live on the stack, so release must not delete at 0.
    uint32 NUVEL_VST3_CALL addRef() override { return ++refs; }
    uint32 NUVEL_VST3_CALL release() override { return --refs; }
    tresult NUVEL_VST3_CALL evaluateScript(const char8* text, int64 numBytes) override
    {
        scripts.emplace_back(text, static_cast<size_t>(numBytes));
        // Tries all three calls from inside the sink for each script, and stores the answers for
        // the test to check.
        if (reenter != nullptr) {
            const char8 message[] = R"({"msg":"SPVFUI","paramIdx":0,"value":1})";
            reentryResults.push_back(reenter->deliverMessage(message, sizeof message - 1));
            reentryResults.push_back(reenter->idle());
            reentryResults.push_back(reenter->closePage());
        }
        return kResultOk;
    }

    // The 1 is the test's own reference, so an open page shows as 2 and a bridge that has let go
    // as 1.
    uint32 refs = 1;
    std::vector<std::string> scripts;
    INuvelPageBridge* reenter = nullptr;
    std::vector<tresult> reentryResults;
};

// Records the edits the plug-in reports to the host.
class RecordingHandler final : public IComponentHandler {
public:
    tresult NUVEL_VST3_CALL queryInterface(const TUID iid, void** obj) override
    {
        if (obj != nullptr) *obj = nullptr;
        return kNoInterface;
    }
    // Fixed answers, because the handler lives on the stack and its lifetime does not depend on
    // references.
    uint32 NUVEL_VST3_CALL addRef() override { return 2; }
    uint32 NUVEL_VST3_CALL release() override { return 1; }
    tresult NUVEL_VST3_CALL beginEdit(ParamID id) override
    {
        events.push_back("begin " + std::to_string(id));
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL performEdit(ParamID id, ParamValue value) override
    {
        // std::to_string prints six decimals, so 0.25 is recorded as "0.250000".
        events.push_back("perform " + std::to_string(id) + " " + std::to_string(value));
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL endEdit(ParamID id) override
    {
        events.push_back("end " + std::to_string(id));
        return kResultOk;
    }
    tresult NUVEL_VST3_CALL restartComponent(int32 flags) override { return kResultOk; }

    std::vector<std::string> events;
};

// Returns the interface with a reference the caller must release, or null if the object does not
// offer it. The cast from void* is valid only because queryInterface stores a pointer of exactly
// type I.
template <class I>
I* Query(FUnknown* object)
{
    void* out = nullptr;
    if (object->queryInterface(I::iid.bytes, &out) != kResultOk) return nullptr;
    return static_cast<I*>(out);
}

tresult Deliver(INuvelPageBridge* bridge, const std::string& json)
{
    return bridge->deliverMessage(json.data(), static_cast<int64>(json.size()));
}

// The plug-in through its interfaces only, as a host holds it.
struct HostedPlugin {
    // Creation gives one reference. The component query adds a second and the release drops the
    // first, so from here the instance lives through its interfaces alone. The plugin pointer owns
    // nothing.
    HostedPlugin()
    {
        plugin = CreatePluginInstance<PagePlugin>();
        component = Query<IComponent>(plugin->GetVst3Unknown());
        plugin->GetVst3Unknown()->release();
        component->initialize(nullptr);
        bridge = Query<INuvelPageBridge>(component);
        controller = Query<IEditController>(component);
    }
    // The component goes last, since terminate still needs the instance. After its release the
    // instance may be gone, so nothing here may be used any more.
    ~HostedPlugin()
    {
        controller->release();
        bridge->release();
        component->terminate();
        component->release();
    }

    PagePlugin* plugin = nullptr; // for looking inside
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    INuvelPageBridge* bridge = nullptr;
};

TEST(PageBridgeInterface, AnsweredByEveryInterfaceOfTheInstance)
{
    HostedPlugin host;
    ASSERT_NE(host.bridge, nullptr);
    // Each successful Query adds a reference, even when it returns a pointer already held, so each
    // needs its own release.
    INuvelPageBridge* viaController = Query<INuvelPageBridge>(host.controller);
    EXPECT_EQ(viaController, host.bridge);
    viaController->release();
    // Asked back from the bridge, the instance's identity is the component's.
    FUnknown* identity = Query<FUnknown>(host.bridge);
    // COM identity rule: asking any interface of one object for FUnknown must give the same
    // pointer, since that is how hosts tell whether two interfaces belong together.
    EXPECT_EQ(identity, static_cast<FUnknown*>(host.component));
    identity->release();
}

TEST(PageBridgeInterface, MessagesReachThePluginAndItsAnswersTheSink)
{
    RecordingSink sink;
    HostedPlugin host;
    // Declared after the host and so destroyed before it. That is why the test takes the handler
    // off the controller at its end; otherwise the plug-in would keep a pointer to a dead object
    // while it shuts down.
    RecordingHandler handler;
    host.controller->setComponentHandler(&handler);

    EXPECT_EQ(Deliver(host.bridge, R"({"msg":"SPVFUI","paramIdx":0,"value":0.25})"), kResultFalse); // not open
    EXPECT_EQ(host.bridge->openPage(nullptr), kInvalidArgument);
    ASSERT_EQ(host.bridge->openPage(&sink), kResultOk);
    // The bridge holds one reference of its own for as long as the page is open: 1 + 1 = 2.
    EXPECT_EQ(sink.refs, 2u);
    ExpectPageStart(sink.scripts);
    // Refused although it is the same sink; a page side has to be closed before it can be opened
    // again.
    EXPECT_EQ(host.bridge->openPage(&sink), kResultFalse);
    sink.scripts.clear();

    // A gesture on the page reaches the host as a gesture, and the parameter moves.
    EXPECT_EQ(Deliver(host.bridge, R"({"msg":"BPCFUI","paramIdx":0})"), kResultOk);
    EXPECT_EQ(Deliver(host.bridge, R"({"msg":"SPVFUI","paramIdx":0,"value":0.25})"), kResultOk);
    EXPECT_EQ(Deliver(host.bridge, R"({"msg":"EPCFUI","paramIdx":0})"), kResultOk);
    // The controller's handler sees the edit between its begin and end, which lets a host record
    // the whole movement as one gesture.
    EXPECT_EQ(handler.events, (std::vector<std::string>{"begin 0", "perform 0 0.250000", "end 0"}));
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(0), 0.25);

    // The plug-in's answer to a message of its own: the same 3 bytes, base64 "AQID", size field 4 + 1.
    EXPECT_EQ(Deliver(host.bridge, R"({"msg":"SAMFUI","msgTag":5,"ctrlTag":-1,"data":"AQID"})"), kResultOk);
    EXPECT_EQ(sink.scripts, (std::vector<std::string>{"SAMFD(5, 5, 'AQID')"}));

    EXPECT_EQ(host.bridge->idle(), kResultOk);
    EXPECT_EQ(host.bridge->idle(), kResultOk);
    // Two idle calls, so the plug-in's own counter reads 2.
    EXPECT_EQ(sink.scripts.back(), "SCVFD(9, 2.000000)");

    // A host's value reaches the page through the open bridge.
    EXPECT_EQ(host.controller->setParamNormalized(1, 1.0), kResultOk);
    EXPECT_EQ(sink.scripts.back(), "SPVFD(1, 1.000000)");

    ASSERT_EQ(host.bridge->closePage(), kResultOk);
    // Closing gives the reference back, after which the sink may be destroyed.
    EXPECT_EQ(sink.refs, 1u);
    EXPECT_EQ(host.plugin->uiCloses, 1);
    EXPECT_EQ(host.bridge->closePage(), kResultFalse);
    EXPECT_EQ(Deliver(host.bridge, R"({"msg":"SPVFUI","paramIdx":0,"value":0.75})"), kResultFalse);
    // Still the 0.25 from the gesture: the 0.75 sent after the close was not applied.
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(0), 0.25);
    EXPECT_EQ(host.bridge->idle(), kResultOk); // ticks go on without a page
    host.controller->setComponentHandler(nullptr);
}

TEST(PageBridgeInterface, DropsWhatThePageCouldNotHaveSent)
{
    RecordingSink sink; // outlives the plug-in's reference
    HostedPlugin host;
    ASSERT_EQ(host.bridge->openPage(&sink), kResultOk);
    sink.scripts.clear();
    // The rows cover text that is no JSON object, a missing or unknown "msg", indices outside 0
    // and 1, values of the wrong type, broken base64, a missing tag and a missing closing brace.
    const char* const dropped[] = {
        "",
        "not json",
        "[1,2]",
        R"({"paramIdx":0,"value":0.5})",
        R"({"msg":"NOPE"})",
        R"({"msg":"SPVFUI","paramIdx":2,"value":0.5})",
        R"({"msg":"SPVFUI","paramIdx":-1,"value":0.5})",
        R"({"msg":"SPVFUI","paramIdx":0,"value":"0.5"})",
        R"({"msg":"SPVFUI","paramIdx":"0","value":0.5})",
        R"({"msg":"SAMFUI","msgTag":5,"ctrlTag":-1,"data":"A*=="})",
        R"({"msg":"SAMFUI","ctrlTag":-1,"data":"AQID"})",
        R"({"msg":"SPVFUI","paramIdx":0,"value":0.5)",
    };
    for (const char* message : dropped) EXPECT_EQ(Deliver(host.bridge, message), kResultFalse) << message;
    // Null with size 0 is merely an empty message and is dropped like the others. Null with a size
    // of 4, or a negative size, is a wrong call and gets kInvalidArgument.
    EXPECT_EQ(host.bridge->deliverMessage(nullptr, 0), kResultFalse);
    EXPECT_EQ(host.bridge->deliverMessage(nullptr, 4), kInvalidArgument);
    EXPECT_EQ(host.bridge->deliverMessage("{}", -1), kInvalidArgument);
    EXPECT_TRUE(sink.scripts.empty());
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(0), 0.5);
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(1), 0.5);
}

TEST(PageBridgeInterface, RefusesCallsFromInsideTheSinkAndFromOtherThreads)
{
    RecordingSink sink;
    RecordingSink other;
    HostedPlugin host;
    // Set before openPage, so the page start is already sent to a sink that calls back.
    sink.reenter = host.bridge;
    ASSERT_EQ(host.bridge->openPage(&sink), kResultOk);
    // Three attempts for each script: a page start of three scripts gives nine answers.
    ASSERT_EQ(sink.reentryResults.size(), 3 * sink.scripts.size());
    for (tresult r : sink.reentryResults) EXPECT_EQ(r, kResultFalse);
    // The re-entrant message asked for 1, so 0.5 shows that it was not applied.
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(0), 0.5);
    sink.reenter = nullptr;

    // The array starts at 0, the value of kResultOk, so a call that did not run would fail the
    // check below.
    tresult fromThread[4] = {};
    std::thread([&] {
        fromThread[0] = host.bridge->openPage(&other);
        fromThread[1] = Deliver(host.bridge, R"({"msg":"SPVFUI","paramIdx":0,"value":1})");
        fromThread[2] = host.bridge->idle();
        fromThread[3] = host.bridge->closePage();
    }).join();
    for (tresult r : fromThread) EXPECT_EQ(r, kResultFalse);
    // Still only its own reference: the refused openPage did not keep the second sink.
    EXPECT_EQ(other.refs, 1u);
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(0), 0.5);
    // Covers both kinds of refusal: neither the idle calls from the sink nor the one from the
    // thread reached OnIdle.
    EXPECT_EQ(host.plugin->idleTicks, 0);
    // The page survived all the refused closePage calls and still closes normally from here.
    EXPECT_EQ(host.bridge->closePage(), kResultOk);
}

TEST(PageBridgeInterface, TerminateAndDestructionLetGoOfTheSink)
{
    // Both sinks are declared outside the inner scopes, so their counts can be read once the
    // plug-in is gone.
    RecordingSink sink;
    {
        HostedPlugin host;
        ASSERT_EQ(host.bridge->openPage(&sink), kResultOk);
        // Closes the page side as closePage would. The destructor of HostedPlugin calls terminate
        // a second time, so a repeated call has to be harmless.
        host.component->terminate();
        EXPECT_EQ(sink.refs, 1u);
        EXPECT_EQ(host.plugin->uiCloses, 1);
        EXPECT_EQ(host.bridge->closePage(), kResultFalse);
    }
    RecordingSink second;
    {
        // This instance is neither initialized nor terminated, which leaves destruction as the
        // only way the sink can be let go. The sink holds no reference to the plug-in, so no cycle
        // keeps the instance alive.
        PagePlugin* plugin = CreatePluginInstance<PagePlugin>();
        INuvelPageBridge* bridge = Query<INuvelPageBridge>(plugin->GetVst3Unknown());
        plugin->GetVst3Unknown()->release();
        ASSERT_EQ(bridge->openPage(&second), kResultOk);
        bridge->release(); // the last reference, with the page side still open
    }
    EXPECT_EQ(second.refs, 1u);
}

} // namespace
} // namespace nuvel
