// The command channel and the "presets" page message on a small plug-in built on NuvelPlugin (VST 3 build): every
// command's reply, the user preset round trip through page messages, and what the page and the host are told.
#include "frame/NuvelPlugin.h"

#include "kit/Base64.h"
#include "kit/IWebView.h"
#include "kit/InstanceAllocation.h"
#include "platform/Platform.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolder.h"
#include "tests/presets/TempFolder.h"
#include "tests/vst3/HostObjects.h"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace nuvel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Sets a variable for this process, replacing any earlier value: the 1 passed to setenv asks for
// that, and _putenv_s does so by itself.
void SetEnv(const char* name, const std::string& value)
{
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnv(const char* name)
{
#if defined(_WIN32)
    // The Windows C runtime has no unsetenv; giving _putenv_s an empty value removes the variable.
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// Unique per process, so that the Windows build (whose roaming folder no variable redirects) works in a folder of
// its own beside any real plug-in's.
std::string TestPluginName() { return "NuvelPresetsTest" + std::to_string(platform::CurrentProcessId()); }

// The order is the parameter index. The hand-written preset file refers to it by number and the
// save test lists its values and names in it, so a new entry belongs before kNumParams and needs
// its own Init call in the constructor.
enum { kGain = 0, kSteps, kTrack, kGlobal, kMode, kNumParams };

// "Init" names no values, "Bright" sets Gain to 6 and Mode to 2 (choice "C"). The tests rely on
// "Init" being at index 0, as that is the current preset of a fresh instance.
FactoryPresetTable TwoPresets()
{
    return {{"Init", {}, {}, {}}, {"Bright", {{kGain, 6.0}, {kMode, 2.0}}, {}, {}}};
}

// The smallest plug-in that reaches each branch of the channel: it answers a few extra commands in
// different ways, can add a field to the state message, and counts the calls of its hooks so that
// tests can tell whether the frame made them.
class PresetPlugin final : public NuvelPlugin {
public:
    // The table and numPresets are independent on purpose: a table longer than numPresets leaves
    // presets that are listed but have no slot to load from.
    explicit PresetPlugin(const FactoryPresetTable& table = TwoPresets(), int numPresets = 8, bool hasPacks = false)
        : NuvelPlugin(Config(numPresets)), mHasPacks(hasPacks)
    {
        // The ranges and steps matter to the load tests: a file value of 99 ends at 24 here, and
        // 7.4 for the integer Steps ends at 7.
        GetParam(kGain)->InitDouble("Gain", 0.0, -24.0, 24.0, 0.1, "dB");
        GetParam(kSteps)->InitInt("Steps", 4, 1, 8);
        GetParam(kTrack)->InitBool("Track", false);
        GetParam(kGlobal)->InitDouble("Global", 5.0, 0.0, 10.0, 0.01);
        GetParam(kMode)->InitEnum("Mode", 0, {"A", "B", "C"});
        // A preset load leaves Global alone, whatever value the file holds for it.
        KeptParams({kGlobal});
        InitFactoryPresets(table);
    }

    // The name picks the user preset folder and is also the "plugin" field of the preset files, so
    // files written by the tests must carry the same name to be accepted.
    std::string GetPresetPluginName() override { return TestPluginName(); }

    // Returning true means the command was recognised; it then succeeds unless error was filled,
    // which turns the reply into ok false with that text. Returning false leaves the frame to
    // answer "unknown command". Every call is recorded first, so a test can also prove that a
    // command did not come here.
    bool HandleExtraCommand(const std::string& cmd, const Json& request, Json& reply, std::string& error) override
    {
        extraCommands.push_back(cmd);
        if (cmd == "echo") {
            reply["echo"] = request.value("text", "");
            return true;
        }
        if (cmd == "fail") {
            error = "failed on purpose";
            return true;
        }
        if (cmd == "replace") {
            // Puts an array where the frame's reply object was. The test expects cmd, seq and ok
            // in the answer all the same, so the frame must cope with a handler that spoils the
            // reply.
            reply = Json::array();
            return true;
        }
        return false;
    }

    // With hasPacks false the key is absent altogether, not an empty list; the two cases look
    // different to the page.
    void AddPresetStateFields(Json& message) override
    {
        if (mHasPacks)
            message["packs"] = Json::array();
    }

    // Runs once for a factory load that succeeds; refused loads must leave the count as it was.
    void AfterFactoryPresetLoad() override { ++factoryLoads; }

    double Value(int idx) const { return GetParam(idx)->Value(); }
    void SetValue(int idx, double value) { GetParam(idx)->Set(value); }

    std::vector<std::string> extraCommands;
    int factoryLoads = 0;

private:
    // Static because it runs to build the argument of the base constructor, before any member of
    // this class exists.
    static PluginConfig Config(int numPresets)
    {
        PluginConfig config;
        config.numParams = kNumParams;
        config.numPresets = numPresets;
        config.channelIO = "2-2";
        config.pluginName = "PRESETS TEST - NUVEL";
        // Preset files saved by this instance show this as "v1.2.3".
        config.version = MakeVersion(1, 2, 3);
        config.pluginCode = FourCC("NvPt");
        config.makerCode = FourCC("Nvel");
        return config;
    }

    bool mHasPacks;
};

// The page side of one instance: it records what the plug-in sends and delivers commands as the page does.
class PresetChannel : public ::testing::Test {
protected:
    // The environment has to be redirected before the folder is looked up and before an instance
    // exists, since both depend on it. Otherwise the tests would work on the user's own presets
    // and settings.
    void SetUp() override
    {
        savedDataHome = platform::GetEnv("XDG_DATA_HOME");
        SetEnv("XDG_DATA_HOME", platform::PathToUtf8(temp.Path()));
        SetEnv("NUVEL_SETTINGS_FILE", platform::PathToUtf8(temp.Path() / "settings.json"));
        folder = UserPresetFolder(TestPluginName());
        ASSERT_FALSE(folder.empty());
        // On Windows the folder lies outside the temporary one and process ids are reused, so an
        // earlier run that died may have left files here.
        fs::remove_all(folder);
        Create();
    }

    // The instance goes first, while its folder and variables are still in place. The removals
    // take an error code, so a folder that is missing or not empty does not throw out of the
    // teardown.
    void TearDown() override
    {
        Destroy();
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::remove(folder.parent_path(), ec); // the shared folder, when this test made it and it is empty
        UnsetEnv("NUVEL_SETTINGS_FILE");
        // Puts back what SetUp found, keeping apart a variable that was unset and one that had a
        // value.
        if (savedDataHome)
            SetEnv("XDG_DATA_HOME", *savedDataHome);
        else
            UnsetEnv("XDG_DATA_HOME");
    }

    // Replaces the current instance with a fresh one, so a test can call it again with another
    // table. Handler and page are connected last, which means that a test sees restarts and
    // scripts from this instance alone.
    void Create(const FactoryPresetTable& table = TwoPresets(), int numPresets = 8, bool hasPacks = false)
    {
        Destroy();
        plugin = CreatePluginInstance<PresetPlugin>(table, numPresets, hasPacks);
        ASSERT_NE(plugin, nullptr);
        void* obj = nullptr;
        // queryInterface adds a reference of its own, so the instance is now held twice: by the
        // creation reference and by controller. Destroy gives back both.
        ASSERT_EQ(plugin->GetVst3Unknown()->queryInterface(vst3::IEditController::iid.bytes, &obj), vst3::kResultOk);
        controller = static_cast<vst3::IEditController*>(obj);
        controller->setComponentHandler(&handler);
        page = std::make_shared<RecordingWebView>();
        plugin->AttachWebView(page);
    }

    // Does nothing without an instance, so Create can call it first and TearDown can call it after
    // a failed set-up. The handler is taken off before the references go, and the restarts are
    // cleared so that the next instance starts with none.
    void Destroy()
    {
        if (plugin == nullptr)
            return;
        controller->setComponentHandler(nullptr);
        controller->release();
        plugin->GetVst3Unknown()->release(); // the creation reference: the instance goes
        plugin = nullptr;
        handler.restarts.clear();
    }

    // Every "presets" message among the scripts sent since the last call, decoded.
    std::vector<Json> TakePresetMessages()
    {
        std::vector<Json> messages;
        for (const std::string& script : page->scripts) {
            // Other scripts sent to the page are passed over; only this call carries arbitrary
            // messages, with -1 as its tag.
            if (script.rfind("SAMFD(-1, ", 0) != 0)
                continue;
            // The payload stands between the first and the last single quote. Base64 contains no
            // quote, so the two ends cannot be mistaken.
            const size_t open = script.find('\'');
            const size_t close = script.rfind('\'');
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(open != std::string::npos && close > open &&
                        Base64Decode(std::string_view(script).substr(open + 1, close - open - 1), bytes))
                << script.substr(0, 80);
            // With exceptions off, bytes that are not JSON give a discarded value, which is no
            // object and is dropped by the next test.
            Json message = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
            if (message.is_object() && message.value("id", "") == "presets")
                messages.push_back(std::move(message));
        }
        // Clearing makes each call return just what came since the one before; several tests call
        // it for this effect alone.
        page->scripts.clear();
        return messages;
    }

    // The length travels beside the pointer, so the text needs no terminating zero and an empty
    // text arrives as size 0.
    void SendText(std::string_view text)
    {
        plugin->SendArbitraryMsgFromUI(NuvelPlugin::kCommandMsgTag, -1, int(text.size()), text.data());
    }

    // Sends one command and returns the last "presets" message it caused (the one with the reply).
    Json Command(const Json& request)
    {
        // Empties the record first, so that a message still waiting from an earlier step is not
        // taken for the answer.
        TakePresetMessages();
        SendText(request.dump());
        std::vector<Json> messages = TakePresetMessages();
        if (messages.empty()) {
            ADD_FAILURE() << "no presets message for " << request.dump();
            // The failure is recorded without ending the test; an empty object lets Result look up
            // its key without throwing.
            return Json::object();
        }
        EXPECT_TRUE(messages.back().contains("result")) << request.dump();
        return messages.back();
    }

    Json Result(const Json& request) { return Command(request).value("result", Json::object()); }

    // The name is UTF-8 and includes the extension; nothing is normalised here.
    fs::path File(std::string_view fileName) const { return folder / platform::PathFromUtf8(fileName); }

    test::TempFolder temp;
    std::optional<std::string> savedDataHome;
    fs::path folder;
    // Not an owning pointer: the object lives by its reference count, and the last release in
    // Destroy ends it.
    PresetPlugin* plugin = nullptr;
    // A counted reference to the same object as plugin, through its controller interface.
    vst3::IEditController* controller = nullptr;
    vst3::testing::RecordingHandler handler;
    // Shared with the plug-in, so the recorded scripts stay readable here whatever the instance
    // does with its own share.
    std::shared_ptr<RecordingWebView> page;
};

TEST_F(PresetChannel, ReplyTravelsInsideACompletePresetsMessage)
{
    const Json message = Command({{"cmd", "refresh"}, {"seq", 7}});
    std::vector<std::string> keys;
    // The JSON library keeps object keys sorted, so the expected list is alphabetical and says
    // nothing about the order of writing. Comparing the whole list also catches an extra field.
    for (const auto& item : message.items())
        keys.push_back(item.key());
    // A product without packs sends no "packs".
    EXPECT_EQ(keys, (std::vector<std::string>{"current", "dir", "factory", "id", "lowLatencyAll", "result", "user"}));
    EXPECT_EQ(message["id"], "presets");
    EXPECT_EQ(message["factory"], Json::array({"Init", "Bright"}));
    EXPECT_EQ(message["user"], Json::array());
    EXPECT_EQ(message["current"], Json({{"name", "Init"}, {"kind", "factory"}, {"index", 0}, {"modified", false}}));
    EXPECT_EQ(message["dir"], platform::PathToUtf8(folder));
    EXPECT_EQ(message["lowLatencyAll"], false);
    EXPECT_EQ(message["result"], Json({{"cmd", "refresh"}, {"seq", 7}, {"ok", true}}));

#if !defined(_WIN32)
    // Once found, the folder stays the instance's for its life.
    SetEnv("XDG_DATA_HOME", platform::PathToUtf8(temp.Path() / "elsewhere"));
    EXPECT_EQ(Command({{"cmd", "refresh"}})["dir"], platform::PathToUtf8(folder));
#endif

    Create(TwoPresets(), 8, /*hasPacks=*/true);
    EXPECT_EQ(Command({{"cmd", "refresh"}})["packs"], Json::array());
}

TEST_F(PresetChannel, SeqIsCopiedOnlyWhenItIsAnInteger)
{
    struct Row {
        const char* request;
        const char* reply;
    };
    // Integers of either sign are copied, up to 18446744073709551615, the largest unsigned 64-bit
    // value, which must not pass through a signed or floating type on its way. A string, a
    // fraction or a boolean is left out, and the command still runs.
    const Row rows[] = {
        {R"({"cmd":"refresh","seq":7})", R"({"cmd":"refresh","seq":7,"ok":true})"},
        {R"({"cmd":"refresh","seq":-3})", R"({"cmd":"refresh","seq":-3,"ok":true})"},
        {R"({"cmd":"refresh","seq":18446744073709551615})",
         R"({"cmd":"refresh","seq":18446744073709551615,"ok":true})"},
        {R"({"cmd":"refresh","seq":"7"})", R"({"cmd":"refresh","ok":true})"},
        {R"({"cmd":"refresh","seq":7.5})", R"({"cmd":"refresh","ok":true})"},
        {R"({"cmd":"refresh","seq":true})", R"({"cmd":"refresh","ok":true})"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Result(Json::parse(row.request)), Json::parse(row.reply)) << row.request;
}

TEST_F(PresetChannel, MalformedMessagesGetNoAnswer)
{
    // Valid JSON that is no object, text that is no JSON, a cut-off object, and objects followed
    // by a comma or a comment: the parser must accept nothing beyond one strict object.
    const char* texts[] = {"[1, 2]", "7", "\"refresh\"", "not json", "{\"cmd\": \"refresh\"", "{\"cmd\":\"refresh\"},",
                           "{\"cmd\":\"refresh\"} /* */", ""};
    TakePresetMessages();
    for (const char* text : texts) {
        SendText(text);
        EXPECT_TRUE(page->scripts.empty()) << text;
        page->scripts.clear();
    }
    // The size decides, not the pointer: size 0 with readable text behind it, then size 2 with no
    // text at all. Neither may be answered.
    plugin->SendArbitraryMsgFromUI(NuvelPlugin::kCommandMsgTag, -1, 0, "{}");
    plugin->SendArbitraryMsgFromUI(NuvelPlugin::kCommandMsgTag, -1, 2, nullptr);
    EXPECT_TRUE(page->scripts.empty());
    // A command from another thread is dropped unread: nothing is saved, nothing is sent.
    const std::string save = R"({"cmd":"save","name":"Elsewhere"})";
    // Joined before the checks, so the command has been dealt with by the time they look.
    std::thread([&] { SendText(save); }).join();
    EXPECT_TRUE(page->scripts.empty());
    EXPECT_FALSE(fs::exists(File("Elsewhere.json")));
}

TEST_F(PresetChannel, UnknownCommandsGoToThePluginFirst)
{
    struct Row {
        const char* request;
        const char* reply;
    };
    // A cmd that is missing or no string counts as the empty name, and names are compared with
    // case. A "load" whose kind the frame does not know is offered to the plug-in as well, which
    // declines it here; the last three rows are the plug-in's own answers.
    const Row rows[] = {
        {R"({"cmd":"nope","seq":1})", R"({"cmd":"nope","seq":1,"ok":false,"error":"unknown command"})"},
        {R"({})", R"({"cmd":"","ok":false,"error":"unknown command"})"},
        {R"({"cmd":5})", R"({"cmd":"","ok":false,"error":"unknown command"})"},
        {R"({"cmd":"Refresh"})", R"({"cmd":"Refresh","ok":false,"error":"unknown command"})"},
        {R"({"cmd":"load","kind":"pack","pack":"x","name":"y"})",
         R"({"cmd":"load","ok":false,"error":"unknown command"})"},
        {R"({"cmd":"load"})", R"({"cmd":"load","ok":false,"error":"unknown command"})"},
        {R"({"cmd":"load","kind":1,"index":0})", R"({"cmd":"load","ok":false,"error":"unknown command"})"},
        {R"({"cmd":"echo","text":"hi","seq":2})", R"({"cmd":"echo","seq":2,"echo":"hi","ok":true})"},
        {R"({"cmd":"fail"})", R"({"cmd":"fail","ok":false,"error":"failed on purpose"})"},
        {R"({"cmd":"replace","seq":3})", R"({"cmd":"replace","seq":3,"ok":true})"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Result(Json::parse(row.request)), Json::parse(row.reply)) << row.request;
    // The frame's own commands never reach the plug-in's handler.
    plugin->extraCommands.clear();
    Result({{"cmd", "refresh"}});
    // No such preset exists, but the kind is one the frame handles, so even this failing load must
    // not be passed on.
    Result({{"cmd", "load"}, {"kind", "user"}, {"name", "x"}});
    EXPECT_TRUE(plugin->extraCommands.empty());
}

TEST_F(PresetChannel, SaveListLoadDeleteThroughPageMessages)
{
    plugin->SetValue(kGain, 3.3);
    plugin->SetValue(kSteps, 6);
    // The name is tidied before use: outer spaces go and inner runs shrink to one, giving "Warm
    // Pad" in the reply, the file name and the list.
    const Json saved = Command({{"cmd", "save"}, {"name", "  Warm   Pad "}, {"seq", 1}});
    EXPECT_EQ(saved["result"], Json({{"cmd", "save"},
                                     {"seq", 1},
                                     {"name", "Warm Pad"},
                                     {"exists", false},
                                     {"path", platform::PathToUtf8(File("Warm Pad.json"))},
                                     {"ok", true}}));
    EXPECT_EQ(saved["user"], Json::array({"Warm Pad"}));
    EXPECT_EQ(saved["current"], Json({{"name", "Warm Pad"}, {"kind", "user"}, {"index", 0}, {"modified", false}}));
    // Compared byte for byte. All five values are stored in index order, including Track and
    // Global, although a load does not apply those two.
    EXPECT_EQ(test::ReadBytes(File("Warm Pad.json")),
              WritePresetJson(TestPluginName(), "v1.2.3", "Warm Pad", {3.3, 6.0, 0.0, 5.0, 0.0},
                              {"Gain", "Steps", "Track", "Global", "Mode"}));

    // Saving the same name again needs overwrite; the preset file is left as it was.
    plugin->SetValue(kGain, 1.0);
    // Names clash without regard to case, so "warm pad" meets "Warm Pad". The reply repeats the
    // name as it was asked for.
    EXPECT_EQ(Result({{"cmd", "save"}, {"name", "warm pad"}}),
              Json({{"cmd", "save"}, {"name", "warm pad"}, {"exists", true}, {"ok", false}, {"error", "exists"}}));
    // Only the JSON value true permits overwriting; a string such as "yes" counts as no
    // permission.
    EXPECT_EQ(Result({{"cmd", "save"}, {"name", "warm pad"}, {"overwrite", "yes"}})["error"], "exists");
    // Gain was moved to 1.0 to show that a refused save writes nothing of it. It goes back to 3.3
    // so that the overwrite stores the value the load below expects.
    plugin->SetValue(kGain, 3.3);
    const Json overwritten = Result({{"cmd", "save"}, {"name", "Warm Pad"}, {"overwrite", true}});
    EXPECT_EQ(overwritten["ok"], true);
    EXPECT_EQ(overwritten["exists"], true);

    // Away from the preset, then back through "load".
    plugin->SetValue(kGain, -5.0);
    plugin->SetValue(kSteps, 2);
    handler.restarts.clear();
    // Found without regard to case, but answered with the spelling stored in the preset. Delete,
    // further down, repeats the request's spelling instead.
    const Json loaded = Command({{"cmd", "load"}, {"kind", "user"}, {"name", "WARM PAD"}});
    EXPECT_EQ(loaded["result"], Json({{"cmd", "load"}, {"name", "Warm Pad"}, {"ok", true}}));
    EXPECT_EQ(plugin->Value(kGain), 3.3);
    EXPECT_EQ(plugin->Value(kSteps), 6.0);
    EXPECT_EQ(loaded["current"], Json({{"name", "Warm Pad"}, {"kind", "user"}, {"index", 0}, {"modified", false}}));
    // The VST 3 host is asked once to re-read every value.
    EXPECT_EQ(handler.restarts, (std::vector<vst3::int32>{vst3::RestartFlags::kParamValuesChanged}));

    const Json deleted = Command({{"cmd", "delete"}, {"name", "warm pad"}});
    EXPECT_EQ(deleted["result"], Json({{"cmd", "delete"}, {"name", "warm pad"}, {"ok", true}}));
    EXPECT_EQ(deleted["user"], Json::array());
    // The current preset keeps its name but is no user preset any more.
    EXPECT_EQ(deleted["current"], Json({{"name", "Warm Pad"}, {"kind", "none"}, {"index", -1}, {"modified", false}}));
    EXPECT_FALSE(fs::exists(File("Warm Pad.json")));
    EXPECT_EQ(Result({{"cmd", "delete"}, {"name", "warm pad"}})["error"], "not found");
    EXPECT_EQ(Result({{"cmd", "load"}, {"kind", "user"}, {"name", "warm pad"}})["error"], "not found");
}

TEST_F(PresetChannel, LoadStepsClampsAndKeeps)
{
    // No save has run yet, so the folder may not exist and the file written next needs it.
    fs::create_directories(folder);
    // The file is called Hand.json but is loaded as "hand made": the name inside the file counts,
    // not the file name. Each value is chosen to differ from what the parameter must hold
    // afterwards.
    test::WriteBytes(File("Hand.json"), R"({"format": "NUVEL preset", "plugin": ")" + TestPluginName() + R"(",
        "name": "Hand Made", "keep": ["Mode"],
        "params": [{"index": 0, "value": 99}, {"index": 1, "value": 7.4}, {"index": 2, "value": 1},
                   {"index": 3, "value": 9}, {"index": 4, "value": 1}]})");
    // Global and Mode get values other than the file's 9 and 1, so a load that wrongly set them
    // would show.
    plugin->SetValue(kGlobal, 2.5);
    plugin->SetValue(kMode, 2.0);
    const Json loaded = Command({{"cmd", "load"}, {"kind", "user"}, {"name", "hand made"}});
    ASSERT_EQ(loaded["result"]["ok"], true) << loaded.dump();
    EXPECT_EQ(loaded["result"]["name"], "Hand Made");
    EXPECT_EQ(plugin->Value(kGain), 24.0);   // clamped
    EXPECT_EQ(plugin->Value(kSteps), 7.0);   // stepped
    EXPECT_EQ(plugin->Value(kTrack), 0.0);   // "Track" is never set by a preset
    EXPECT_EQ(plugin->Value(kGlobal), 2.5);  // the plug-in's kept parameter
    EXPECT_EQ(plugin->Value(kMode), 2.0);    // the file's "keep"

    // A kept parameter moving leaves the preset unmodified; any other marks it at the next idle tick. (The first
    // tick reads the shared settings and owes the page a message: drained first.)
    plugin->OnIdle();
    TakePresetMessages();
    // Mode is kept by this file's "keep" list, not by the plug-in, so the check for changes must
    // honour the loaded preset's own list too.
    plugin->SetValue(kMode, 0.0);
    plugin->OnIdle();
    EXPECT_TRUE(TakePresetMessages().empty());
    plugin->SetValue(kSteps, 3.0);
    plugin->OnIdle();
    const std::vector<Json> messages = TakePresetMessages();
    ASSERT_EQ(messages.size(), 1u);
    // No command caused this message, so it carries the state alone.
    EXPECT_FALSE(messages[0].contains("result"));
    EXPECT_EQ(messages[0]["current"]["modified"], true);
}

TEST_F(PresetChannel, FailedLoadChangesNothingAndRescans)
{
    fs::create_directories(folder);
    test::WriteBytes(File("Bad.json"), "{\"format\": \"NUVEL preset\",");
    test::WriteBytes(File("Foreign.json"), R"({"format": "NUVEL preset", "plugin": "NuvelOther"})");
    // Lower case on purpose: the format marker is compared exactly.
    test::WriteBytes(File("Wrong.json"), R"({"format": "nuvel preset"})");
    // One byte over the limit and nothing but spaces. The expected error is "cannot read" rather
    // than "not JSON", which shows that the size is refused before any parsing.
    test::WriteBytes(File("Huge.json"), std::string(kMaxPresetFileBytes + 1, ' '));
    EXPECT_EQ(Command({{"cmd", "refresh"}})["user"], Json::array());
    // Written after the refresh, so the list does not know it yet. "Later" turning up in the
    // answer to a failed load proves that the folder was scanned again.
    test::WriteBytes(File("Later.json"), WritePresetJson(TestPluginName(), "v1", "Later", {}, {}));

    plugin->SetValue(kGain, -7.0);
    const std::pair<const char*, const char*> rows[] = {{"Bad", "not JSON"},
                                                        {"Foreign", "preset of another plugin"},
                                                        {"Wrong", "not a NUVEL preset"},
                                                        {"Huge", "cannot read"},
                                                        {"Missing", "not found"},
                                                        {"", "not found"}};
    for (const auto& [name, error] : rows) {
        handler.restarts.clear();
        const Json message = Command({{"cmd", "load"}, {"kind", "user"}, {"name", name}});
        EXPECT_EQ(message["result"], Json({{"cmd", "load"}, {"ok", false}, {"error", error}})) << name;
        EXPECT_EQ(message["user"], Json::array({"Later"})) << name;
        EXPECT_EQ(message["current"]["name"], "Init") << name;
        EXPECT_EQ(plugin->Value(kGain), -7.0) << name;
        EXPECT_TRUE(handler.restarts.empty()) << name;
    }
}

TEST_F(PresetChannel, SaveErrors)
{
    // Spaces and a tab tidy down to an empty name, which is refused; the reply shows the name as
    // tidied.
    EXPECT_EQ(Result({{"cmd", "save"}, {"name", " \t "}}),
              Json({{"cmd", "save"}, {"name", ""}, {"exists", false}, {"ok", false}, {"error", "invalid name"}}));
    EXPECT_EQ(Result({{"cmd", "save"}})["error"], "invalid name");
    // A file where the preset folder belongs.
    fs::create_directories(folder.parent_path());
    test::WriteBytes(folder, "in the way");
    const Json blocked = Command({{"cmd", "save"}, {"name", "Pad"}});
    EXPECT_EQ(blocked["result"],
              Json({{"cmd", "save"}, {"name", "Pad"}, {"exists", false}, {"ok", false},
                    {"error", "cannot create the preset folder"}}));
    EXPECT_EQ(blocked["current"]["name"], "Init");
    fs::remove(folder);
}

TEST_F(PresetChannel, FactoryLoadByIndex)
{
    handler.restarts.clear();
    const Json loaded = Command({{"cmd", "load"}, {"kind", "factory"}, {"index", 1}, {"seq", 4}});
    EXPECT_EQ(loaded["result"], Json({{"cmd", "load"}, {"seq", 4}, {"name", "Bright"}, {"ok", true}}));
    EXPECT_EQ(loaded["current"], Json({{"name", "Bright"}, {"kind", "factory"}, {"index", 1}, {"modified", false}}));
    EXPECT_EQ(plugin->Value(kGain), 6.0);
    EXPECT_EQ(plugin->Value(kMode), 2.0);
    EXPECT_EQ(plugin->factoryLoads, 1);
    EXPECT_EQ(handler.restarts, (std::vector<vst3::int32>{vst3::RestartFlags::kParamValuesChanged}));

    handler.restarts.clear();
    // Below the range, one past its end, then values of the wrong type: 1.0 is refused although it
    // equals a valid index. The last value would become -1 if cut down to an int, so it has to be
    // checked before any conversion.
    for (const Json& index : {Json(-1), Json(2), Json(2.5), Json(1.0), Json("1"), Json(nullptr),
                              Json(18446744073709551615ull)}) {
        EXPECT_EQ(Result({{"cmd", "load"}, {"kind", "factory"}, {"index", index}}),
                  Json({{"cmd", "load"}, {"ok", false}, {"error", "no such factory preset"}}))
            << index.dump();
    }
    EXPECT_EQ(Result({{"cmd", "load"}, {"kind", "factory"}})["error"], "no such factory preset");
    EXPECT_EQ(plugin->Value(kGain), 6.0);
    EXPECT_EQ(plugin->factoryLoads, 1);
    EXPECT_TRUE(handler.restarts.empty());

    // Three presets in two kit slots: all are listed, the third cannot be loaded.
    Create({{"A", {}, {}, {}}, {"B", {}, {}, {}}, {"C", {}, {}, {}}}, 2);
    const Json third = Command({{"cmd", "load"}, {"kind", "factory"}, {"index", 2}});
    EXPECT_EQ(third["factory"], Json::array({"A", "B", "C"}));
    EXPECT_EQ(third["result"]["error"], "no such factory preset");
}

TEST_F(PresetChannel, LowLatencyAll)
{
    const fs::path settings = temp.Path() / "settings.json";
    EXPECT_EQ(Result({{"cmd", "lowLatencyAll"}}),
              Json({{"cmd", "lowLatencyAll"}, {"ok", false}, {"error", "no value"}}));
    // The number 1 is not taken for true; without a boolean nothing is changed and no settings
    // file appears.
    EXPECT_EQ(Result({{"cmd", "lowLatencyAll"}, {"on", 1}})["error"], "no value");
    EXPECT_FALSE(fs::exists(settings));

    const Json on = Command({{"cmd", "lowLatencyAll"}, {"on", true}});
    EXPECT_EQ(on["result"], Json({{"cmd", "lowLatencyAll"}, {"lowLatencyAll", true}, {"ok", true}}));
    EXPECT_EQ(on["lowLatencyAll"], true);
    // The shared switch acts on this instance at once by moving its Track parameter, without
    // waiting for an idle tick.
    EXPECT_EQ(plugin->Value(kTrack), 1.0);
    const std::optional<SharedSettingsValue> written = ReadSharedSettings(settings);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->lowLatencyAll);

    // The file cannot be written: the answer says so, and the value still applies here.
    SetEnv("NUVEL_SETTINGS_FILE", platform::PathToUtf8(settings / "below-a-file.json"));
    const Json off = Command({{"cmd", "lowLatencyAll"}, {"on", false}});
    EXPECT_EQ(off["result"], Json({{"cmd", "lowLatencyAll"},
                                   {"lowLatencyAll", false},
                                   {"ok", false},
                                   {"error", "cannot write the settings file"}}));
    EXPECT_EQ(plugin->Value(kTrack), 0.0);
}

TEST_F(PresetChannel, MacroHome)
{
    // No handler is set yet, so no index can be a macro.
    EXPECT_EQ(Result({{"cmd", "macroHome"}, {"idx", 3}}),
              Json({{"cmd", "macroHome"}, {"ok", false}, {"error", "not a macro"}}));
    std::vector<int> homed;
    // Records each index that gets through and accepts 3 alone, so the test can tell a request
    // refused by the frame from one the handler declined.
    plugin->MacroAccess().SetMacroHomeHandler([&](int idx) {
        homed.push_back(idx);
        return idx == 3;
    });
    EXPECT_EQ(Result({{"cmd", "macroHome"}, {"idx", 3}}), Json({{"cmd", "macroHome"}, {"ok", true}}));
    // Only 2 is an integer that fits and reaches the handler, which declines it. 4294967299 is
    // 2^32 + 3 and would turn into the valid 3 if cut to 32 bits. The recorded list {3, 2}
    // confirms that the others were stopped earlier.
    for (const Json& idx : {Json(2), Json("3"), Json(3.0), Json(4294967299ll), Json(nullptr)})
        EXPECT_EQ(Result({{"cmd", "macroHome"}, {"idx", idx}})["error"], "not a macro") << idx.dump();
    EXPECT_EQ(Result({{"cmd", "macroHome"}})["error"], "not a macro");
    EXPECT_EQ(homed, (std::vector<int>{3, 2}));
}

TEST_F(PresetChannel, IdleSendsTheOwedStateWithoutResult)
{
    plugin->OnIdle();
    std::vector<Json> messages = TakePresetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].contains("result"));
    // No preset command has looked for the folder yet.
    EXPECT_EQ(messages[0]["dir"], "");
    // The debt was paid by the first tick; a second one with nothing changed stays silent.
    plugin->OnIdle();
    EXPECT_TRUE(TakePresetMessages().empty());

    // Off the user-interface thread nothing is sent; the next idle tick sends it.
    std::thread([&] { plugin->SendPresetState(nullptr); }).join();
    EXPECT_TRUE(page->scripts.empty());
    plugin->OnIdle();
    EXPECT_EQ(TakePresetMessages().size(), 1u);
}

TEST_F(PresetChannel, LongMessagesArriveWhole)
{
    FactoryPresetTable table;
    // The names alone come to 13690 characters, and Base64 makes the message a third longer again.
    for (int k = 0; k < 300; ++k)
        table.push_back({"Preset number " + std::to_string(k) + " with a long descriptive name", {}, {}, {}});
    // As many slots as presets, so that each entry of the table has one.
    Create(table, 300);
    const Json message = Command({{"cmd", "refresh"}});
    ASSERT_EQ(message["factory"].size(), 300u);
    EXPECT_EQ(message["factory"][299], "Preset number 299 with a long descriptive name");
    // The limit is still the default, so the message arrived whole without the limit having been
    // raised for it.
    EXPECT_EQ(plugin->GetMaxScriptLength(), WebViewEditorDelegate::kDefaultMaxScriptLength);
}

} // namespace
} // namespace nuvel
