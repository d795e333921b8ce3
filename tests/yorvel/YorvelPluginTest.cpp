// The YORVEL plug-in driven as a host and its page drive it: its parameters, audio passed bit for bit in every
// state, the KeyView message, Hold and On, Start over, trying a neighbour key, the key link file it writes, the
// worker thread and an instance that gets no thread.
#include "plugins/yorvel/NuvelYorvel.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/yorvel/KeyProgression.h"
#include "tests/support/PluginTestKit.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace nuvel::yorvel::test {
namespace {

namespace fs = std::filesystem;
using nuvel::test::AMinorProgression;
using nuvel::test::ControlMessage;
using nuvel::test::ProcessMonoToStereo;
using nuvel::test::ProcessStereo;
using nuvel::test::RecordedPage;
using nuvel::test::ScopedEnv;
using nuvel::test::SetParam;
using nuvel::test::TempFolder;
using nuvel::test::WithTag;

// While alive, new instances get no worker: the test steps their analyser itself.
struct ManualWorker {
    ManualWorker()
    {
        NuvelYorvel::SetWorkerLauncher([](NuvelYorvel&) { return std::thread(); });
    }
    ~ManualWorker() { NuvelYorvel::SetWorkerLauncher(nullptr); }
};

std::unique_ptr<NuvelYorvel> MakePrepared()
{
    auto plugin = std::make_unique<NuvelYorvel>();
    EXPECT_TRUE(plugin->PrepareProcessing(48000.0, 512));
    return plugin;
}

// A page, a key file of the test's own, and an instance whose analyser the test steps.
struct Bench {
    ManualWorker manual;
    TempFolder folder{"nuvel-yorvel-plugin"};
    fs::path file = folder / "key.json";
    ScopedEnv env{"NUVEL_KEY_FILE", platform::PathToUtf8(file).c_str()};
    RecordedPage<NuvelYorvel> page{MakePrepared()};

    NuvelYorvel& Plugin() { return *page.plugin; }
    // Plays the mono signal in host blocks and lets the analyser catch up every second of audio.
    void Play(const std::vector<double>& mono)
    {
        for (size_t pos = 0; pos < mono.size(); pos += 48000) {
            const size_t end = std::min(mono.size(), pos + 48000);
            page.Play(std::vector<double>(mono.begin() + std::ptrdiff_t(pos), mono.begin() + std::ptrdiff_t(end)));
            Plugin().Analyzer().Step();
        }
    }
    // The views one idle tick sends.
    std::vector<ControlMessage> Views()
    {
        std::vector<ControlMessage> views;
        for (ControlMessage& m : WithTag(page.Tick(), NuvelYorvel::kViewCtrlTag))
            if (m.msgTag == NuvelYorvel::kViewMsgTag)
                views.push_back(std::move(m));
        return views;
    }
    bool Send(int tag, const void* data, int size) { return Plugin().OnMessage(tag, -1, size, data); }
    bool TryKey(int32_t root, int32_t minor)
    {
        const int32_t payload[2] = {root, minor};
        return Send(NuvelYorvel::kTryKeyMsgTag, payload, 8);
    }
    KeyLinkRecord FileRecord()
    {
        std::string text;
        KeyLinkRecord record;
        EXPECT_TRUE(readKeyLinkText(file, text));
        EXPECT_TRUE(readKeyLink(text, record)) << text;
        return record;
    }
    std::string FileText()
    {
        std::string text;
        readKeyLinkText(file, text);
        return text;
    }
};

TEST(YorvelPlugin, ParameterTable)
{
    using P = IParam;
    const nuvel::test::ParamRowExpected rows[] = {
        {"Memory", P::kTypeEnum, 0, 1, 0, 1, false, ""},    {"Sensitivity", P::kTypeDouble, 0, 100, 50, 1, false, "%"},
        {"Hold", P::kTypeBool, 0, 1, 0, 1, false, ""},      {"On", P::kTypeBool, 0, 1, 1, 1, false, ""},
        {"Track", P::kTypeBool, 0, 1, 0, 1, false, ""},     {"Name it", P::kTypeEnum, 0, 2, 0, 1, false, ""},
    };
    ManualWorker manual;
    NuvelYorvel plugin;
    nuvel::test::ExpectParamRows(plugin, rows);
    nuvel::test::ExpectShownValues(plugin, {{kMemory, 0, "Whole song"},
                                            {kMemory, 1, "Last 30 seconds"},
                                            {kHold, 0, "off"},
                                            {kHold, 1, "on"},
                                            {kPower, 0, "Off"},
                                            {kPower, 1, "On"},
                                            {kTrack, 1, "on"},
                                            {kNaming, 0, "Minor first"},
                                            {kNaming, 1, "Major first"},
                                            {kNaming, 2, "Strongest"}});
    EXPECT_EQ(plugin.NPresets(), 0);
    EXPECT_EQ(plugin.GetPresetPluginName(), "");
    // Without a preset name there is no user preset folder: never the shared folder, where the key file lies.
    EXPECT_TRUE(plugin.GetPresetLibrary().folder.empty());
    EXPECT_EQ(plugin.GetLatency(), 0);
}

// Whatever the state, the host gets back what it sent, bit for bit, the smallest and the non-finite values too.
TEST(YorvelPlugin, AudioPassesBitForBitInEveryState)
{
    struct State {
        const char* name;
        double on, hold;
        bool isBypassed;
    };
    const State states[] = {
        {"On", 1, 0, false}, {"Off", 0, 0, false}, {"Hold", 1, 1, false}, {"bypassed", 1, 0, true}};
    std::vector<double> left = AMinorProgression(1.0, 440.0), right(left.size());
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = -0.5 * left[(i * 7) % left.size()];
    left[100] = 1e-35;
    right[200] = -3e-310;
    left[300] = std::numeric_limits<double>::quiet_NaN();
    ManualWorker manual;
    for (const State& s : states) {
        SCOPED_TRACE(s.name);
        auto plugin = MakePrepared();
        SetParam(*plugin, kPower, s.on);
        SetParam(*plugin, kHold, s.hold);
        plugin->SetBypassed(s.isBypassed);
        std::vector<double> l = left, r = right;
        ProcessStereo(*plugin, l, r, 333);
        EXPECT_EQ(std::memcmp(l.data(), left.data(), l.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(r.data(), right.data(), r.size() * sizeof(double)), 0);
        // A mono track in a stereo slot: its signal on both outputs.
        std::vector<double> outL, outR;
        ProcessMonoToStereo(*plugin, right, outL, outR, 512);
        EXPECT_EQ(std::memcmp(outL.data(), right.data(), right.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(outR.data(), right.data(), right.size() * sizeof(double)), 0);
    }
}

// No input connected: the outputs are silent and the analyser hears silence, not whatever an input pointer held.
TEST(YorvelPlugin, WithoutAnInputTheOutputsAreSilent)
{
    Bench b;
    const size_t frames = 48000;
    std::vector<double> left(frames, 0.7), right(frames, -0.7);
    for (size_t pos = 0; pos < frames; pos += 480) {
        double* outs[2] = {left.data() + pos, right.data() + pos};
        ASSERT_TRUE(b.Plugin().ProcessBuffers(static_cast<double* const*>(nullptr), 0, outs, 2, 480));
    }
    EXPECT_EQ(left, std::vector<double>(frames, 0.0));
    EXPECT_EQ(right, std::vector<double>(frames, 0.0));
    b.Plugin().Analyzer().Step();
    EXPECT_GT(b.Plugin().Analyzer().FrameCounter(), 0) << "silence was analysed";
    EXPECT_EQ(b.Plugin().Analyzer().MusicSeconds(), 0.0);
}

TEST(YorvelPlugin, OffAnalysesNothing)
{
    Bench b;
    SetParam(b.Plugin(), kPower, 0.0);
    b.Play(AMinorProgression(3.0, 440.0));
    EXPECT_EQ(b.Plugin().Analyzer().FrameCounter(), 0);
    SetParam(b.Plugin(), kPower, 1.0);
    b.Play(AMinorProgression(3.0, 440.0));
    EXPECT_GT(b.Plugin().Analyzer().FrameCounter(), 60);
}

// Memory "Last 30 seconds" lets the evidence fade with a 30 s time constant: after 20 s of music the chroma
// holds 30 (1 - e^(-20/30)) / 20 = 0.73 of what "Whole song" holds.
TEST(YorvelPlugin, MemoryOfTheLast30SecondsFadesTheEvidence)
{
    double held[2] = {};
    for (int memory : {0, 1}) {
        Bench b;
        SetParam(b.Plugin(), kMemory, memory);
        b.Play(AMinorProgression(20.0, 440.0));
        const std::vector<double>& chroma = b.Plugin().Analyzer().ChromaHistogram();
        held[memory] = std::accumulate(chroma.begin(), chroma.end(), 0.0);
    }
    ASSERT_GT(held[0], 0.0);
    EXPECT_NEAR(held[1] / held[0], 30.0 * (1.0 - std::exp(-20.0 / 30.0)) / 20.0, 0.03);
}

TEST(YorvelPlugin, KeyViewOfAFoundKey)
{
    Bench b;
    b.page.Open();
    const auto first = b.Views();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].numBytes, 140);
    EXPECT_EQ(first[0].floats[0], 0.0f); // listening
    EXPECT_EQ(first[0].floats[7], 8.5f); // seconds to go at the default Sensitivity
    EXPECT_EQ(first[0].floats[10], 1.0f);
    EXPECT_TRUE(b.Views().empty()) << "an unchanged view is not sent again";
    b.Plugin().CloseWindow();
    b.page.Open();
    EXPECT_EQ(b.Views().size(), 1u) << "a page opened again gets the view at once";

    b.Play(AMinorProgression(20.0, 438.9));
    const auto views = b.Views();
    ASSERT_EQ(views.size(), 1u);
    const std::vector<float>& v = views[0].floats;
    ASSERT_EQ(v.size(), size_t(NuvelYorvel::kViewFloats));
    const KeyResult r = b.Plugin().DisplayedResult();
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[1], 9.0f);  // A
    EXPECT_EQ(v[2], 1.0f);  // minor
    EXPECT_EQ(v[3], 0.0f);  // C major
    EXPECT_NEAR(v[4], 438.9f, 0.3f);
    EXPECT_NEAR(v[5], -4.3f, 1.0f);
    EXPECT_EQ(v[6], float(r.musicSeconds));
    EXPECT_EQ(v[7], 0.0f);
    EXPECT_EQ(v[8], float(r.margin));
    EXPECT_EQ(v[9], 0.0f);
    EXPECT_EQ(v[10], 1.0f);
    EXPECT_EQ(v[11], float(r.frames));
    EXPECT_EQ(*std::max_element(v.begin() + 12, v.begin() + 24), 1.0f);
    EXPECT_EQ(v[25], 0.0f); // 4.3 cents off 440
    EXPECT_EQ(v[26], float(r.nextRoot));
    EXPECT_EQ(v[27], float(r.nextMinor));
    EXPECT_EQ(v[28], float(r.sure));
    EXPECT_EQ(v[29], float(r.percussiveShare));
    EXPECT_EQ(v[30], float(r.lead));
    EXPECT_EQ(v[31], 0.0f);
    EXPECT_EQ(v[34], 0.0f);
}

TEST(YorvelPlugin, HoldAndOffFreezeTheShownResult)
{
    struct Case {
        const char* name;
        int param;
        double freeze, release;
    };
    for (const Case& c : {Case{"Hold", kHold, 1.0, 0.0}, Case{"On", kPower, 0.0, 1.0}}) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.Play(AMinorProgression(4.0, 440.0));
        b.page.Tick();
        const KeyResult before = b.Plugin().DisplayedResult();
        ASSERT_GT(before.musicSeconds, 3.0);
        SetParam(b.Plugin(), c.param, c.freeze);
        const auto frozenView = b.Views();
        ASSERT_EQ(frozenView.size(), 1u) << "the switch is shown at once";
        EXPECT_EQ(frozenView[0].floats[c.param == kHold ? 9 : 10], float(c.param == kHold));
        // Hold keeps listening; Off stops the input too.
        const int64_t frames = b.Plugin().Analyzer().FrameCounter();
        b.Play(AMinorProgression(2.0, 440.0));
        b.page.Tick();
        EXPECT_EQ(b.Plugin().DisplayedResult().musicSeconds, before.musicSeconds);
        EXPECT_EQ(b.Plugin().Analyzer().FrameCounter() > frames, c.param == kHold);
        SetParam(b.Plugin(), c.param, c.release);
        b.page.Tick();
        EXPECT_EQ(b.Plugin().DisplayedResult().musicSeconds, b.Plugin().Analyzer().Snapshot().musicSeconds);
    }
}

int64_t gNowNs = 0;
int64_t SteppedClock() noexcept { return gNowNs; }

// The key file is written at most once a second, by the plug-in's own clock: a song whose tuning moves half a
// second after a write reaches the file only when a whole second has passed since that write.
TEST(YorvelPlugin, KeyFileWritesComeAtMostOnceASecond)
{
    Bench b;
    gNowNs = 5'000'000'000;
    b.Plugin().SetMonotonicClock(&SteppedClock);
    b.page.Open();
    b.Play(AMinorProgression(12.0, 440.0));
    b.page.Tick();
    ASSERT_EQ(b.Plugin().DisplayedResult().state, 2);
    const std::string first = b.FileText();
    ASSERT_FALSE(first.empty());
    gNowNs += 500'000'000;
    b.Play(AMinorProgression(12.0, 452.0));
    b.page.Tick();
    EXPECT_EQ(b.FileText(), first) << "half a second after the write";
    gNowNs += 499'000'000;
    b.page.Tick();
    EXPECT_EQ(b.FileText(), first) << "999 ms after the write";
    gNowNs += 1'000'000;
    b.page.Tick();
    EXPECT_NE(b.FileText(), first) << "a second after the write";
    EXPECT_EQ(b.FileRecord().root, "A");
}

TEST(YorvelPlugin, StartOverWithHoldReleasesHoldAndRemovesItsFile)
{
    Bench b;
    b.page.Open();
    b.Play(AMinorProgression(12.0, 440.0));
    b.page.Tick();
    ASSERT_EQ(b.Plugin().DisplayedResult().state, 2);
    ASSERT_TRUE(fs::exists(b.file));
    const int64_t stamp = b.Plugin().Publisher().LastStamp();
    SetParam(b.Plugin(), kHold, 1.0);
    b.page.Tick();

    b.page.view->scripts.clear();
    EXPECT_TRUE(b.Send(NuvelYorvel::kStartOverMsgTag, nullptr, 0));
    EXPECT_EQ(b.Plugin().GetParam(kHold)->Value(), 0.0);
    bool isSentToPage = false;
    for (const std::string& script : b.page.view->scripts)
        isSentToPage = isSentToPage || script.rfind("SPVFD(2, 0", 0) == 0;
    EXPECT_TRUE(isSentToPage);
    EXPECT_FALSE(fs::exists(b.file)) << "its own file is removed";
    EXPECT_EQ(b.Plugin().DisplayedResult().state, 0);
    const auto views = b.Views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].floats[0], 0.0f);
    EXPECT_EQ(views[0].floats[9], 0.0f);

    // The old key does not come back; the next one found is written at once under a newer stamp.
    b.Play(AMinorProgression(4.0, 440.0));
    b.page.Tick();
    EXPECT_EQ(b.Plugin().DisplayedResult().state, 0);
    EXPECT_FALSE(fs::exists(b.file));
    b.Play(AMinorProgression(8.0, 440.0));
    b.page.Tick();
    ASSERT_EQ(b.Plugin().DisplayedResult().state, 2);
    EXPECT_GT(b.FileRecord().updated, stamp);
}

TEST(YorvelPlugin, TryingANeighbourKey)
{
    Bench b;
    // Before a key is found a try changes nothing.
    EXPECT_TRUE(b.TryKey(2, 1));
    EXPECT_FALSE(b.Plugin().IsTrying());
    b.Play(AMinorProgression(12.0, 440.0));
    b.page.Tick();
    ASSERT_EQ(b.Plugin().DisplayedResult().state, 2);
    const int64_t stamp = b.FileRecord().updated;

    struct Step {
        const char* name;
        int32_t root, minor;
        bool isTrying;
    };
    const Step steps[] = {
        {"D minor", 2, 1, true},        {"back with root -1", -1, 0, false}, {"E minor", 4, 1, true},
        {"the found key", 9, 1, false}, {"F major", 5, 0, true},             {"the relative", 0, 0, false},
        {"G major", 7, 0, true},        {"root 12", 12, 1, false},           {"C minor, on root 0", 0, 1, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        b.page.view->scripts.clear();
        EXPECT_TRUE(b.TryKey(s.root, s.minor));
        EXPECT_EQ(b.Plugin().IsTrying(), s.isTrying);
        const auto views = WithTag(nuvel::test::ControlMessages(*b.page.view), NuvelYorvel::kViewCtrlTag);
        ASSERT_EQ(views.size(), 1u) << "sent at once";
        EXPECT_EQ(views[0].floats[31], float(s.isTrying));
        const KeyLinkRecord record = b.FileRecord();
        EXPECT_EQ(record.suggested, s.isTrying);
        if (s.isTrying) {
            EXPECT_EQ(record.root, kKeyNoteNames[s.root]);
            EXPECT_EQ(record.mode, s.minor ? "minor" : "major");
            EXPECT_EQ(record.found, "A minor");
            EXPECT_FALSE(record.sure);
            EXPECT_EQ(views[0].floats[32], float(s.root));
            EXPECT_EQ(views[0].floats[33], float(s.minor));
            EXPECT_GT(record.updated, stamp);
        } else {
            EXPECT_EQ(record.root, "A");
        }
    }
    const int32_t shortPayload = 2;
    EXPECT_FALSE(b.Send(NuvelYorvel::kTryKeyMsgTag, &shortPayload, 4)) << "a try is 8 bytes";
    EXPECT_FALSE(b.Send(9, nullptr, 0)) << "not a message of YORVEL's";
}

TEST(YorvelPlugin, ATryEndsWhenTheFoundKeyIsLost)
{
    Bench b;
    b.Play(AMinorProgression(12.0, 440.0));
    b.page.Tick();
    ASSERT_TRUE(b.TryKey(2, 1));
    ASSERT_TRUE(b.Plugin().IsTrying());
    b.Plugin().Analyzer().RequestRate(48000.0); // a host reset: nothing is found any more
    b.Plugin().Analyzer().Step();
    b.page.Tick();
    EXPECT_FALSE(b.Plugin().IsTrying());
}

// The file as the Part's example shows it, through the plug-in: 2-space indent, sorted keys, the stamp last.
TEST(YorvelPlugin, KeyFileOfAFoundKeyNear440)
{
    Bench b;
    b.Play(AMinorProgression(20.0, 439.6));
    b.page.Tick();
    ASSERT_EQ(b.Plugin().DisplayedResult().state, 2);
    const KeyLinkRecord record = b.FileRecord();
    ASSERT_GT(record.updated, 0);
    const std::string expected = "{\n"
                                 "  \"a4_hz\": 440.0,\n"
                                 "  \"cents\": 0.0,\n"
                                 "  \"held\": false,\n"
                                 "  \"measured_hz\": " +
                                 nlohmann::json(record.measuredHz).dump() +
                                 ",\n"
                                 "  \"mode\": \"minor\",\n"
                                 "  \"project\": \"\",\n"
                                 "  \"relative\": \"C major\",\n"
                                 "  \"root\": \"A\",\n"
                                 "  \"source\": \"YORVEL\",\n"
                                 "  \"suggested\": false,\n"
                                 "  \"sure\": " +
                                 std::string(record.sure ? "true" : "false") +
                                 ",\n"
                                 "  \"updated\": " +
                                 std::to_string(record.updated) + "\n}";
    EXPECT_EQ(b.FileText(), expected);
    EXPECT_NEAR(record.measuredHz, 439.6, 0.3);

    // Name it renames at once, held or not, under the same stamp.
    SetParam(b.Plugin(), kHold, 1.0);
    b.page.Tick();
    SetParam(b.Plugin(), kNaming, 1.0);
    b.page.Tick();
    const KeyLinkRecord renamed = b.FileRecord();
    EXPECT_EQ(renamed.root, "C");
    EXPECT_EQ(renamed.mode, "major");
    EXPECT_EQ(renamed.relative, "A minor");
    EXPECT_TRUE(renamed.held);
    EXPECT_EQ(renamed.updated, record.updated);
}

TEST(YorvelPlugin, DestroyedInstanceRemovesOnlyItsOwnFile)
{
    Bench b;
    {
        auto other = MakePrepared();
        std::vector<double> song = AMinorProgression(12.0, 440.0), copy = song;
        for (size_t pos = 0; pos < song.size(); pos += 48000) {
            const int n = int(std::min(song.size() - pos, size_t(48000)));
            double* io[2] = {song.data() + pos, copy.data() + pos};
            ASSERT_TRUE(other->ProcessBuffers(io, 2, io, 2, n));
            other->Analyzer().Step();
        }
        other->OnIdleTick();
        ASSERT_TRUE(fs::exists(b.file));
    }
    EXPECT_FALSE(fs::exists(b.file)) << "its own file goes with it";

    b.Play(AMinorProgression(12.0, 440.0));
    b.page.Tick();
    ASSERT_TRUE(fs::exists(b.file));
    {
        auto other = MakePrepared();
        // Another writer's file stays when this one goes.
    }
    EXPECT_TRUE(fs::exists(b.file));
}

TEST(YorvelPlugin, WithoutAThreadTheAudioStillPasses)
{
    NuvelYorvel::SetWorkerLauncher(
        [](NuvelYorvel&) -> std::thread { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); });
    auto plugin = MakePrepared();
    NuvelYorvel::SetWorkerLauncher(nullptr);
    EXPECT_FALSE(plugin->IsAnalysing());
    std::vector<double> left = AMinorProgression(2.0, 440.0), right = left;
    ProcessStereo(*plugin, left, right, 512);
    EXPECT_EQ(left, AMinorProgression(2.0, 440.0));
    EXPECT_EQ(plugin->Analyzer().Unread(), 0u);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->DisplayedResult().state, 0);
}

// The real worker finds the key as the audio arrives, and stops at once when the instance goes.
TEST(YorvelPlugin, WorkerThreadFindsTheKey)
{
    TempFolder folder("nuvel-yorvel-plugin");
    ScopedEnv env("NUVEL_KEY_FILE", platform::PathToUtf8(folder / "key.json").c_str());
    auto plugin = MakePrepared();
    ASSERT_TRUE(plugin->IsAnalysing());
    const std::vector<double> song = AMinorProgression(20.0, 440.0);
    for (size_t pos = 0; pos < song.size(); pos += 512) {
        std::vector<double> l(song.begin() + std::ptrdiff_t(pos),
                              song.begin() + std::ptrdiff_t(std::min(song.size(), pos + 512))),
            r = l;
        ProcessStereo(*plugin, l, r, 512);
        // Faster than real time, but never more than the ring holds ahead of the worker.
        while (plugin->Analyzer().Unread() > 200000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Generous: the worker runs every 20 ms on a loaded machine.
    for (int i = 0; i < 6000 && plugin->Analyzer().Snapshot().frames < 460; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    plugin->OnIdleTick();
    const KeyResult r = plugin->DisplayedResult();
    EXPECT_EQ(r.state, 2);
    EXPECT_EQ(r.root, 9);
    EXPECT_TRUE(r.minor);
    EXPECT_TRUE(fs::exists(folder / "key.json"));
}

} // namespace
} // namespace nuvel::yorvel::test
