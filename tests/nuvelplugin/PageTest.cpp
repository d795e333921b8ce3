// The page senders, the idle hook's deferred work, the routing of page messages, the meter block and the list
// display. A recording web view stands in for the page; "other thread" is a std::thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "kit/Base64.h"
#include "kit/LineBridgeWebView.h"
#include "tests/kit/LocaleGuard.h"
#include "tests/nuvelplugin/TestSupport.h"

namespace nuvel::test {
namespace {

// Attaches a recording view to the plug-in, so every script sent to the page lands in a list. Take
// hands that list over and leaves an empty one, so each call returns only what was sent since the
// previous call. Tests use this to discard start-up messages before the part they check.
struct Page {
    explicit Page(TestPlugin& plugin) : view(std::make_shared<RecordingWebView>()) { plugin.AttachWebView(view); }
    std::vector<std::string> Take() { return std::exchange(view->scripts, {}); }
    std::shared_ptr<RecordingWebView> view;
};

// Keeps the parameter-value messages in their sending order and drops the rest, because an idle
// tick also sends other messages that these tests don't compare.
std::vector<std::string> OnlyParamValues(const std::vector<std::string>& scripts)
{
    std::vector<std::string> values;
    for (const std::string& s : scripts)
        if (s.rfind("SPVFD(", 0) == 0)
            values.push_back(s);
    return values;
}

// Builds the messages a full resend must produce: one per parameter in index order, with the
// normalised value to six decimals. snprintf follows the C locale, so this needs a locale with a
// decimal point.
std::vector<std::string> AllParamValueTexts(TestPlugin& plugin)
{
    std::vector<std::string> texts;
    for (int i = 0; i < plugin.NParams(); ++i) {
        char text[64];
        std::snprintf(text, sizeof(text), "SPVFD(%d, %.6f)", i, plugin.GetParam(i)->GetNormalized());
        texts.push_back(text);
    }
    return texts;
}

// Joins before returning, so the work is finished and its effects are visible to the test's own
// thread when the checks run.
void OnOtherThread(const std::function<void()>& work)
{
    std::thread thread(work);
    thread.join();
}

TEST(PageSenders, MessageTexts)
{
    auto plugin = MakePlugin();
    Page page(*plugin);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    struct Row {
        std::function<void()> send;
        const char* expected;
    };
    // The last argument of the parameter sender tells whether the value is already normalised:
    // 0.25 with true goes out unchanged, while a Gain of 12 with false is converted to 0.75.
    const Row rows[] = {
        {[&] { plugin->SendParameterValueFromDelegate(kMacro, 0.25, true); }, "SPVFD(6, 0.250000)"},
        {[&] { plugin->SendParameterValueFromDelegate(kGain, 12.0, false); }, "SPVFD(0, 0.750000)"},
        {[&] { plugin->SendControlValueFromDelegate(101, 1.0); }, "SCVFD(101, 1.000000)"},
        // 5 bytes: size field 5, eight characters of base64 ending in one "=".
        {[&] { plugin->SendControlMsgFromDelegate(3, 4, 5, five); }, "SCMFD(3, 4, 5, 'AQIDBAU=')"},
        // The arbitrary message's size counts the base64 text and its terminator: 8 + 1.
        {[&] { plugin->SendArbitraryMsgFromDelegate(2, 5, five); }, "SAMFD(2, 9, 'AQIDBAU=')"},
        {[&] { plugin->SendArbitraryMsgFromDelegate(2, 0, nullptr); }, "SAMFD(2, 0, '')"},
    };
    CommaLocale comma; // numbers must not follow the host's locale
    for (const Row& row : rows) {
        row.send();
        EXPECT_EQ(page.Take(), std::vector<std::string>{row.expected});
    }
}

TEST(PageSenders, LongMessageIsSentWhole)
{
    auto plugin = MakePlugin();
    Page page(*plugin);
    ASSERT_EQ(plugin->GetMaxScriptLength(), 8192);
    // 20000 bytes make 6667 base64 groups of four characters, 26668 in all, and the terminator
    // brings the announced size to 26669. That is well over the 8192 limit checked above, and the
    // text must still arrive as one uncut script.
    const std::vector<uint8_t> data(20000, 0x5A);
    plugin->SendArbitraryMsgFromDelegate(-1, int(data.size()), data.data());
    const auto scripts = page.Take();
    ASSERT_EQ(scripts.size(), 1u);
    const std::string expected = "SAMFD(-1, 26669, '" + Base64Encode(data.data(), data.size()) + "')";
    EXPECT_EQ(scripts[0].size(), expected.size());
    EXPECT_EQ(scripts[0], expected);
}

TEST(PageSenders, OffThreadNothingIsSentThenTheIdleTickResendsEveryValue)
{
    auto plugin = MakePlugin();
    Page page(*plugin);
    plugin->OnIdle(); // the first tick's own messages (macro links, settings) out of the way
    page.Take();

    MeterFeed feed;
    feed.Prepare(48000.0);
    // Fills one whole meter frame (192 samples at 48 kHz), so the feed has something to send and
    // silence on the page can't come from an empty feed.
    for (int i = 0; i < 192; ++i)
        feed.Push(0.0, 0.0, 0.0);
    const uint8_t byte = 7;
    OnOtherThread([&] {
        plugin->GetParam(kMix)->Set(50.0);
        plugin->SendParameterValueFromDelegate(kMix, 0.5, true);
        plugin->SendControlValueFromDelegate(1, 1.0);
        plugin->SendControlMsgFromDelegate(0, 0, 1, &byte);
        plugin->SendArbitraryMsgFromDelegate(0, 1, &byte);
        plugin->SendMeterFrames(feed);
        plugin->SendAllParamValues();
    });
    EXPECT_TRUE(page.Take().empty());

    plugin->OnIdle();
    // The individual messages are not replayed. The tick sends the current value of every
    // parameter instead, which includes the Mix set on the other thread.
    EXPECT_EQ(OnlyParamValues(page.Take()), AllParamValueTexts(*plugin));
    plugin->OnIdle();
    EXPECT_TRUE(OnlyParamValues(page.Take()).empty()) << "the resend is done once";
}

TEST(PageSenders, InstanceDrivenFromAnotherThreadSendsNothingThere)
{
    auto plugin = MakePlugin();
    Page page(*plugin);
    // Restoring, a host automation write, a preset recall and a latency change all run on a thread
    // that is not the page's. Unlike the test above, no idle tick follows: only the silence during
    // the calls is checked.
    OnOtherThread([&] {
        plugin->OnRestoreState();
        plugin->SetParameterValueFromHost(kGain, 0.9);
        plugin->OnParamReset(kPresetRecall);
        plugin->ApplyLowLatencyAll(true);
    });
    EXPECT_TRUE(page.Take().empty());
}

TEST(IdleHook, RestoreOnAWorkerThreadIsFinishedOnTheNextTick)
{
    auto source = MakePlugin();
    source->GetParam(kSteps)->Set(7.0);
    IByteChunk state;
    ASSERT_TRUE(source->SerializeState(state));

    auto plugin = MakePlugin();
    Page page(*plugin);
    OnOtherThread([&] {
        for (int k = 0; k < 2; ++k) { // two restores before the tick: one resend
            ASSERT_GE(plugin->UnserializeState(state, 0), 0);
            plugin->OnRestoreState();
        }
    });
    EXPECT_TRUE(page.Take().empty());
    EXPECT_EQ(plugin->numLatencyUpdates, 0);
    // The values themselves are restored on the worker thread at once. Only the page messages and
    // the latency update wait for the tick.
    EXPECT_EQ(plugin->GetParam(kSteps)->Value(), 7.0);

    // The tick finishes the restore (one latency update) and then checks the latency as every tick does.
    plugin->OnIdle();
    EXPECT_EQ(OnlyParamValues(page.Take()), AllParamValueTexts(*plugin));
    EXPECT_EQ(plugin->numLatencyUpdates, 2);

    // On the user-interface thread the restore is finished at once.
    ASSERT_GE(plugin->UnserializeState(state, 0), 0);
    plugin->OnRestoreState();
    EXPECT_EQ(OnlyParamValues(page.Take()), AllParamValueTexts(*plugin));
    // Two updates from the earlier tick plus one from this restore. The tick that follows must not
    // resend the values, since nothing was deferred.
    EXPECT_EQ(plugin->numLatencyUpdates, 3);
    plugin->OnIdle();
    EXPECT_TRUE(OnlyParamValues(page.Take()).empty());
}

TEST(PageMessages, CommandTagGoesToTheCommandChannelOnly)
{
    auto plugin = MakePlugin();
    const char text[] = "{\"cmd\":\"refresh\"}";
    // The length leaves out the string's terminator, so the command channel gets exactly the JSON
    // text.
    plugin->SendArbitraryMsgFromUI(NuvelPlugin::kCommandMsgTag, -1, int(sizeof(text) - 1), text);
    EXPECT_TRUE(plugin->messageTags.empty());
    const int32_t size[2] = {800, 500};
    plugin->SendArbitraryMsgFromUI(1, -1, 8, size);
    EXPECT_EQ(plugin->messageTags, std::vector<int>{1});
}

TEST(MeterFeedSending, MeterBlockOnControlTagZero)
{
    auto plugin = MakePlugin();
    Page page(*plugin);
    ASSERT_TRUE(plugin->PrepareProcessing(48000.0, 64));
    ITimeInfo time;
    time.transportIsRunning = true;
    plugin->SetTimeInfo(time);
    RunBlock(*plugin, 64);

    MeterFeed feed;
    feed.Prepare(48000.0); // 192 samples a frame
    // Three full frames at once, to show that a single send packs all waiting frames into one
    // message.
    for (int i = 0; i < 3 * 192; ++i)
        feed.Push(2.0, 1.0, 0.01);
    EXPECT_EQ(plugin->SendMeterFrames(feed), 3);
    const auto scripts = page.Take();
    ASSERT_EQ(scripts.size(), 1u);
    const std::string prefix = "SCMFD(0, 0, 72, '";
    ASSERT_EQ(scripts[0].rfind(prefix, 0), 0u) << scripts[0];
    std::vector<uint8_t> bytes;
    // Cuts off the prefix and the two closing characters, the quote and the bracket, leaving just
    // the base64 text.
    ASSERT_TRUE(Base64Decode(scripts[0].substr(prefix.size(), scripts[0].size() - prefix.size() - 2), bytes));
    ASSERT_EQ(bytes.size(), 72u);
    // The block is 3 leading floats and then 5 floats per frame: 3 + 3 * 5 = 18 floats, or 72
    // bytes.
    float values[18];
    std::memcpy(values, bytes.data(), 72);
    // The first float matches the frame length in milliseconds, 192 / 48000 s = 4 ms, and the
    // second is the number of frames. From index 3 the first frame follows: the pushed 2.0 appears
    // unchanged, while 1.0 and 0.01 appear as ten times their base-ten logarithm, 0 and -20.
    EXPECT_EQ(values[0], 4.0f);
    EXPECT_EQ(values[1], 3.0f);
    EXPECT_EQ(values[2], 1.0f) << "the transport ran in the last block";
    EXPECT_EQ(values[3], 2.0f);
    EXPECT_NEAR(values[4], 0.0f, 1e-6);
    EXPECT_NEAR(values[5], -20.0f, 1e-5);
    // Sending consumes the frames, so a second call finds none, returns 0 and sends no empty
    // block.
    EXPECT_EQ(plugin->SendMeterFrames(feed), 0);
    EXPECT_TRUE(page.Take().empty());
}

// Every idle tick drains the meter feed the plug-in named and runs its macro step, which reports the links on
// the control tag the plug-in gave.
TEST(IdleTick, DrainsTheMeterFeedAndReportsTheMacroLinks)
{
    auto plugin = MakePlugin();
    Page page(*plugin);
    MeterFeed feed;
    feed.Prepare(48000.0);
    plugin->UseMeterFeed(feed);
    for (int i = 0; i < 2 * 192; ++i)
        feed.Push(0.0, 0.5, 0.5);
    plugin->OnIdle();
    const auto scripts = page.Take();
    // Matches only the start of a script, because the payload after the tag and size is not what
    // this test checks.
    auto has = [&](const std::string& start) {
        return std::any_of(scripts.begin(), scripts.end(), [&](const std::string& s) { return s.rfind(start, 0) == 0; });
    };
    // Two frames give 3 + 2 * 5 = 13 floats, which is 52 bytes.
    EXPECT_TRUE(has("SCMFD(0, 0, 52, '")) << "two meter frames";
    EXPECT_TRUE(has("SCVFD(102, ")) << "the macro links on the plug-in's tag";
    EXPECT_EQ(plugin->numIdleTicks, 1);
    EXPECT_EQ(plugin->numLatencyUpdates, 1);
    MeterBatch batch;
    EXPECT_EQ(feed.Drain(batch), 0) << "the feed was drained";
}

// The editor-open flag follows the editor and the loaded page, and the engine flags gated by it follow too: the
// host's window closing and a test host's page side closing (no window) both end it, so no page feed runs for a
// page that is gone.
TEST(EditorOpenFlag, FollowsThePageAndGatesEngineFlags)
{
    // Each row pairs a way of opening the page with its matching way of closing it, and runs on a
    // plug-in of its own so no state carries over between rows.
    struct Row {
        const char* name;
        void (*open)(TestPlugin&);
        void (*close)(TestPlugin&);
    };
    const Row rows[] = {
        {"a loaded page, then the window's close", [](TestPlugin& p) { p.OnUIOpen(); },
         [](TestPlugin& p) { p.CloseWindow(); }},
        {"a page side opened and closed", [](TestPlugin& p) { ASSERT_TRUE(OpenLineBridge(p, [](std::string_view) {})); },
         [](TestPlugin& p) { ASSERT_TRUE(CloseLineBridge(p)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto plugin = MakePlugin();
        // Starts as true while the editor is closed, so the false expected below can only come
        // from registering the gate.
        std::atomic<bool> analyser{true};
        plugin->GateWithEditor(analyser);
        EXPECT_FALSE(plugin->IsEditorOpen());
        EXPECT_FALSE(analyser.load()) << "a gate starts in the editor's state";
        row.open(*plugin);
        EXPECT_TRUE(plugin->IsEditorOpen());
        EXPECT_TRUE(analyser.load());
        row.close(*plugin);
        EXPECT_FALSE(plugin->IsEditorOpen());
        EXPECT_FALSE(analyser.load());
    }
}

TEST(ListTextDisplay, RoundedValueTextOrNumber)
{
    auto plugin = MakePlugin();
    IParam& mode = *plugin->GetParam(kMode);
    IParam& track = *plugin->GetParam(kTrack);
    IParam blank;
    blank.InitEnum("Blank", 0, 3);
    blank.SetDisplayText(1.0, "");
    blank.SetDisplayText(2.0, "Two");
    blank.SetDisplayFunc(ListTextDisplay);
    struct Row {
        const IParam& param;
        double value;
        const char* expected;
    };
    // The value is rounded to the nearest entry, halves away from zero: 1.4 gives entry 1, 1.5
    // gives entry 2, and -0.5 gives -1. A rounded value without a text of its own is shown as a
    // whole number, as 2.5 becomes "3" for Mode.
    const Row rows[] = {
        {mode, 1.4, "Warm"},   {mode, 1.5, "Bright"}, {mode, 2.5, "3"},    {mode, -0.5, "-1"},
        {track, 0.49, "off"},  {track, 0.5, "on"},    {blank, 1.0, "1"},   {blank, 2.2, "Two"},
        {blank, 0.0, "0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.param.GetDisplay(row.value), row.expected) << row.value;
}

} // namespace
} // namespace nuvel::test
