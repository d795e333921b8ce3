/*
 * Checks the text protocol between a plug-in and its web page in both directions. Outgoing calls
 * turn into script texts, which a recording web view stores instead of running; incoming JSON
 * messages go through OnMessageFromWebView and show up as recorded events, recorded messages or
 * parameter values. Sending needs an attached view and the UI thread, so both conditions are taken
 * away in turn. The last tests follow the editor from opening through ready and resize to closing,
 * where page loads depend on a view being there.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/kit/KitTestPlugin.h"
#include "tests/kit/LocaleGuard.h"

namespace nuvel {
namespace {

using test::Event;
using test::MakeConfig;
using test::RecordingPlugin;

// A plug-in with one parameter of each kind the protocol has to describe: linear, exponential,
// enum and bool. The constructor attaches a recorder, so senders work without opening a window;
// the shared pointer kept here lets a test read the recorder even after the view is detached.
class PagePlugin : public RecordingPlugin {
public:
    PagePlugin()
        : RecordingPlugin(MakeConfig(4))
    {
        GetParam(0)->InitDouble("Output", 0.0, -24.0, 24.0, 0.01, "dB");
        GetParam(1)->InitDouble("Freq", 1000.0, 20.0, 20000.0, 0.1, "Hz", 0, "", IParam::kShapeExp);
        GetParam(2)->InitEnum("Quality", 1, {"Low", "Medium", "High"});
        GetParam(3)->InitBool("Track", false);
        recorder = std::make_shared<RecordingWebView>();
        AttachWebView(recorder);
    }

    // The view made here is not the one in recorder: a test that opens a window must reach it
    // through GetWebView.
    std::shared_ptr<IWebView> CreateWebView(void* parent) override
    {
        ++webViewsMade;
        return std::make_shared<RecordingWebView>();
    }

    std::shared_ptr<RecordingWebView> recorder;
    int webViewsMade = 0;
};

const uint8_t kFive[5] = {1, 2, 3, 4, 5};

// Each sender's exact text, with the data in base64.
TEST(Senders, ExactTexts)
{
    struct Row {
        const char* what;
        std::function<void(PagePlugin&)> send;
        const char* text;
    };
    // Values in own units are normalised before sending: -12 in -24..24 gives 12 / 48 = 0.25, and
    // 632.4555 is the geometric mean of 20 and 20000, so the exponential shape puts it at 0.5. The
    // size field differs by message: SCMFD carries the raw byte count (5), SAMFD the base64 length
    // plus one (8 + 1 = 9), or 0 when there is no data.
    const Row rows[] = {
        {"parameter, normalised", [](PagePlugin& p) { p.SendParameterValueFromDelegate(3, 0.5, true); }, "SPVFD(3, 0.500000)"},
        {"parameter in own units, log shape",
         [](PagePlugin& p) { p.SendParameterValueFromDelegate(1, 632.45553203367587, false); }, "SPVFD(1, 0.500000)"},
        {"parameter in own units, linear", [](PagePlugin& p) { p.SendParameterValueFromDelegate(0, -12.0, false); }, "SPVFD(0, 0.250000)"},
        {"six decimals, rounded", [](PagePlugin& p) { p.SendParameterValueFromDelegate(2, 2.0 / 3.0, true); }, "SPVFD(2, 0.666667)"},
        {"control value", [](PagePlugin& p) { p.SendControlValueFromDelegate(101, 1.0); }, "SCVFD(101, 1.000000)"},
        {"negative control value", [](PagePlugin& p) { p.SendControlValueFromDelegate(-1, -0.25); }, "SCVFD(-1, -0.250000)"},
        {"large value", [](PagePlugin& p) { p.SendControlValueFromDelegate(7, 123456789.125); }, "SCVFD(7, 123456789.125000)"},
        {"control message, 5 bytes: size 5, 8 characters with one '='",
         [](PagePlugin& p) { p.SendControlMsgFromDelegate(0, 0, 5, kFive); }, "SCMFD(0, 0, 5, 'AQIDBAU=')"},
        {"control message without data", [](PagePlugin& p) { p.SendControlMsgFromDelegate(2, 3, 0, nullptr); }, "SCMFD(2, 3, 0, '')"},
        {"control message, 3 bytes, no padding", [](PagePlugin& p) { p.SendControlMsgFromDelegate(4, 5, 3, kFive); }, "SCMFD(4, 5, 3, 'AQID')"},
        {"arbitrary message, 5 bytes: size 9", [](PagePlugin& p) { p.SendArbitraryMsgFromDelegate(7, 5, kFive); }, "SAMFD(7, 9, 'AQIDBAU=')"},
        {"arbitrary message, 1 byte: size 5", [](PagePlugin& p) { p.SendArbitraryMsgFromDelegate(-1, 1, kFive); }, "SAMFD(-1, 5, 'AQ==')"},
        {"arbitrary message without data", [](PagePlugin& p) { p.SendArbitraryMsgFromDelegate(7, 0, kFive); }, "SAMFD(7, 0, '')"},
        {"negative size counts as no data", [](PagePlugin& p) { p.SendArbitraryMsgFromDelegate(7, -3, kFive); }, "SAMFD(7, 0, '')"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PagePlugin plugin;
        row.send(plugin);
        // Comparing the whole list also shows that the call sent one script and no more.
        EXPECT_EQ(plugin.recorder->scripts, std::vector<std::string>{row.text});
    }
}

TEST(Senders, TextsIgnoreTheProcessLocale)
{
    // With a decimal comma 0.5 would be written 0,500000, and the script call would gain an
    // argument. Without such a locale the test would prove nothing, hence the skip.
    test::CommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no locale with a comma decimal separator on this machine";
    PagePlugin plugin;
    plugin.SendParameterValueFromDelegate(3, 0.5, true);
    plugin.SendControlValueFromDelegate(1, -1234.5);
    EXPECT_EQ(plugin.recorder->scripts, (std::vector<std::string>{"SPVFD(3, 0.500000)", "SCVFD(1, -1234.500000)"}));
}

TEST(Senders, NotFiniteValuesKeepTheScriptValid)
{
    PagePlugin plugin;
    // NaN and Infinity are the names JavaScript knows; the nan and inf that C formatting gives
    // would be undefined identifiers in the page.
    plugin.SendControlValueFromDelegate(1, std::nan(""));
    plugin.SendControlValueFromDelegate(1, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(plugin.recorder->scripts, (std::vector<std::string>{"SCVFD(1, NaN)", "SCVFD(1, -Infinity)"}));
}

// A message longer than the maximum script length is sent whole.
TEST(Senders, LongMessagesAreNeverCut)
{
    // 16 is shorter than even the 17 characters before the data, so the limit is passed at once;
    // the default limit is tried as well.
    for (int maxLength : {16, WebViewEditorDelegate::kDefaultMaxScriptLength}) {
        SCOPED_TRACE(maxLength);
        PagePlugin plugin;
        plugin.SetMaxScriptLength(maxLength);
        std::vector<uint8_t> payload(10000);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i * 31);
        plugin.SendArbitraryMsgFromDelegate(9, int(payload.size()), payload.data());
        ASSERT_EQ(plugin.recorder->scripts.size(), 1u);
        const std::string& script = plugin.recorder->scripts[0];
        // 10000 bytes make 3334 groups of three, the last one padded: 4 * 3334 = 13336 characters,
        // plus one.
        const std::string head = "SAMFD(9, 13337, '";
        ASSERT_EQ(script.substr(0, head.size()), head);
        ASSERT_EQ(script.substr(script.size() - 2), "')");
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(Base64Decode(script.substr(head.size(), script.size() - head.size() - 2), decoded));
        EXPECT_EQ(decoded, payload);
    }
}

TEST(Senders, OffTheUIThreadNothingIsSent)
{
    PagePlugin plugin;
    // Starts true, so the false seen below must come from the call on the other thread.
    bool evaluated = true;
    std::thread other([&] {
        plugin.SendParameterValueFromDelegate(0, 0.5, true);
        plugin.SendControlValueFromDelegate(1, 1.0);
        plugin.SendControlMsgFromDelegate(0, 0, 5, kFive);
        plugin.SendArbitraryMsgFromDelegate(1, 5, kFive);
        plugin.OnUIOpen();
        evaluated = plugin.EvaluateScript("x()");
    });
    // Joined before the recorder is read, so the two threads do not touch it at once.
    other.join();
    EXPECT_TRUE(plugin.recorder->scripts.empty());
    EXPECT_FALSE(evaluated);
    // The same call works on the test's own thread, so it was the thread that was refused. The
    // single recorded script shows that the earlier texts were dropped, not queued for later.
    EXPECT_TRUE(plugin.EvaluateScript("x()"));
    EXPECT_EQ(plugin.recorder->scripts, std::vector<std::string>{"x()"});
}

TEST(Senders, WithoutAWebViewTextsAreDropped)
{
    PagePlugin plugin;
    plugin.DetachWebView();
    plugin.SendParameterValueFromDelegate(0, 0.5, true);
    plugin.SendArbitraryMsgFromDelegate(1, 5, kFive);
    EXPECT_FALSE(plugin.EvaluateScript("x()"));
    EXPECT_TRUE(plugin.recorder->scripts.empty());
}

// When the page has loaded: the "params" message, then one SPVFD per parameter in index order.
TEST(PageLoad, SendsParamsThenEveryValue)
{
    PagePlugin plugin;
    // Moved off its default, so the page must get the current value, (6 + 24) / 48 = 0.625, and
    // not the 0.5 of the default.
    plugin.GetParam(0)->Set(6.0);
    plugin.OnWebContentLoaded();
    const std::vector<std::string>& scripts = plugin.recorder->scripts;
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_EQ(scripts[1], "SPVFD(0, 0.625000)");
    EXPECT_EQ(scripts[2], "SPVFD(1, 0.566323)"); // ln(50) / ln(1000)
    EXPECT_EQ(scripts[3], "SPVFD(2, 0.500000)");
    EXPECT_EQ(scripts[4], "SPVFD(3, 0.000000)");

    const std::string& samfd = scripts[0];
    const std::string head = "SAMFD(-1, ";
    ASSERT_EQ(samfd.substr(0, head.size()), head);
    const size_t quote = samfd.find('\'');
    ASSERT_NE(quote, std::string::npos);
    // The text ends in a quote and a bracket; leaving out those two and everything up to the
    // opening quote makes the count size - quote - 3.
    const std::string base64 = samfd.substr(quote + 1, samfd.size() - quote - 3);
    // stoul stops at the comma after the size field.
    EXPECT_EQ(std::stoul(samfd.substr(head.size())), base64.size() + 1);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Base64Decode(base64, bytes));
    const nlohmann::json message = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(message["id"], "params");
    const nlohmann::json expected = nlohmann::json::parse(R"([
        {"id":0,"name":"Output","type":"float","min":-24.0,"max":24.0,"default":0.0,"display_type":0,"rate":"control"},
        {"id":1,"name":"Freq","type":"float","min":20.0,"max":20000.0,"default":1000.0,"display_type":1,"rate":"control"},
        {"id":2,"name":"Quality","type":"enum","min":0.0,"max":2.0,"default":1.0,"display_type":0,"rate":"control"},
        {"id":3,"name":"Track","type":"bool","min":0.0,"max":1.0,"default":0.0,"display_type":0,"rate":"control"}
    ])");
    EXPECT_EQ(message["params"], expected);
}

TEST(PageMessages, EachKindReachesItsHook)
{
    PagePlugin plugin;
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SAMFUI","msgTag":7001,"ctrlTag":-1,"data":"AQIDBAU="})"));
    // A number in place of the data text counts as no data, whereas an array is refused in the
    // malformed rows below.
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SAMFUI","msgTag":1,"ctrlTag":-1,"data":0})"));
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SAMFUI","msgTag":2,"ctrlTag":5,"data":""})"));
    ASSERT_EQ(plugin.messages.size(), 3u);
    EXPECT_EQ(plugin.messages[0].msgTag, 7001);
    EXPECT_EQ(plugin.messages[0].ctrlTag, -1);
    EXPECT_EQ(plugin.messages[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(plugin.messages[1].bytes.empty());
    EXPECT_EQ(plugin.messages[2].ctrlTag, 5);

    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":100})"));
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","shift":true,"isUp":false})"));
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SKPFUI","keyCode":32,"ctrl":true,"isUp":true})"));
    // Shift arrives as 1 and ctrl as 2 in the last field. The list holds these three events alone,
    // so the SAMFUI messages above raised none.
    EXPECT_EQ(plugin.events,
              (std::vector<Event>{{"midi", 144, 60, 100.0}, {"keyDown", 32, 1}, {"keyUp", 32, 2}}));

    plugin.events.clear();
    EXPECT_TRUE(plugin.OnMessageFromWebView(R"({"msg":"SPVFUI","paramIdx":2.9,"value":1.7})"));
    EXPECT_EQ(plugin.GetParam(2)->Value(), 2.0); // index truncated, value clamped to 1
}

TEST(PageMessages, MalformedMessagesAreDropped)
{
    // The rows cover text that is not a JSON object, unknown or absent kinds, fields that are
    // absent or of the wrong type, and values out of range: index 4 is one past the last
    // parameter, 99999999999 does not fit 32 bits, and 300 does not fit a byte. The last row lacks
    // its closing brace.
    const char* rows[] = {
        "",
        "not json",
        "[1,2]",
        R"({"msg":42})",
        R"({"msg":"XYZFUI"})",
        R"({"paramIdx":1,"value":0.5})",
        R"({"msg":"SPVFUI","paramIdx":4,"value":0.5})",
        R"({"msg":"SPVFUI","paramIdx":-1,"value":0.5})",
        R"({"msg":"SPVFUI","paramIdx":"1","value":0.5})",
        R"({"msg":"SPVFUI","paramIdx":1})",
        R"({"msg":"SPVFUI","paramIdx":1,"value":"0.5"})",
        R"({"msg":"SPVFUI","paramIdx":99999999999,"value":0.5})",
        R"({"msg":"BPCFUI"})",
        R"({"msg":"EPCFUI","paramIdx":7})",
        R"({"msg":"SAMFUI","msgTag":1,"ctrlTag":-1,"data":"AQ!D"})",
        R"({"msg":"SAMFUI","ctrlTag":-1,"data":"AQID"})",
        R"({"msg":"SAMFUI","msgTag":1,"ctrlTag":-1,"data":[1,2]})",
        R"({"msg":"SMMFUI","statusByte":300,"dataByte1":0,"dataByte2":0})",
        R"({"msg":"SKPFUI","utf8":"a"})",
        R"({"msg":"SPVFUI","paramIdx":1,"value":0.5)",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        PagePlugin plugin;
        // Several rows aim at parameter 1 with 0.5; if one got through, Freq would move from 1000
        // to about 632.46.
        const double before = plugin.GetParam(1)->Value();
        EXPECT_FALSE(plugin.OnMessageFromWebView(row));
        EXPECT_TRUE(plugin.events.empty());
        EXPECT_TRUE(plugin.messages.empty());
        EXPECT_EQ(plugin.GetParam(1)->Value(), before);
    }
}

TEST(EditorOperations, OpenCloseReadyAndResize)
{
    PagePlugin plugin;
    // Drops the constructor's recorder, so that OpenWindow has to ask CreateWebView for a view.
    plugin.DetachWebView();
    int initRuns = 0;
    // LoadFile needs a view, so the page is loaded from this function and not before the window
    // opens.
    plugin.SetEditorInitFunc([&] {
        ++initRuns;
        plugin.LoadFile("/tmp/page/index.html");
    });
    EXPECT_EQ(plugin.OpenWindow(nullptr), nullptr); // a recorder has no native window
    EXPECT_EQ(plugin.webViewsMade, 1);
    // A borrowed pointer to a view the plug-in holds; it is read only before CloseWindow, which
    // lets go of the view.
    auto* view = dynamic_cast<RecordingWebView*>(plugin.GetWebView());
    ASSERT_NE(view, nullptr);
    plugin.OnWebViewReady();
    EXPECT_EQ(initRuns, 1);
    EXPECT_EQ(view->loadedFiles, std::vector<std::string>{"/tmp/page/index.html"});

    // One call has to reach three places: the view's bounds, the editorResize hook and the stored
    // editor size.
    plugin.ResizeFromPage(800, 467);
    ASSERT_EQ(view->bounds.size(), 1u);
    EXPECT_EQ(view->bounds[0].width, 800);
    EXPECT_EQ(view->bounds[0].height, 467);
    EXPECT_EQ(plugin.events, (std::vector<Event>{{"editorResize", 800, 467}}));
    EXPECT_EQ(plugin.GetEditorWidth(), 800);
    EXPECT_EQ(plugin.GetEditorHeight(), 467);

    plugin.CloseWindow();
    EXPECT_EQ(plugin.GetWebView(), nullptr);
    // With the view gone, the same load that worked before now reports failure.
    EXPECT_FALSE(plugin.LoadFile("/tmp/page/index.html"));
}

TEST(EditorOperations, ArbitraryMessagesFromUIGoToOnMessageUnchanged)
{
    PagePlugin plugin;
    // Raw bytes go in here, with no base64 or JSON on the way, and must come out of the hook as
    // they were.
    plugin.SendArbitraryMsgFromUI(1, -1, 5, kFive);
    ASSERT_EQ(plugin.messages.size(), 1u);
    EXPECT_EQ(plugin.messages[0].msgTag, 1);
    EXPECT_EQ(plugin.messages[0].bytes, (std::vector<uint8_t>(kFive, kFive + 5)));
}

} // namespace
} // namespace nuvel
