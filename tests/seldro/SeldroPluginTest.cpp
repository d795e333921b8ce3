// The SELDRO plug-in driven as a host drives it: the gate's range on a quiet sine, "On" off as the input on the
// look-ahead's delay, the latency by rate and with Track, each "Listen" doing its own job and each kept apart by a
// saved state and a user preset, the mono layout, and the meter frames the page receives.
#include <algorithm>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Platform.h"
#include "tests/seldro/SeldroTestKit.h"

namespace nuvel::seldro::test {
namespace {

// Below the threshold the gate is closed from the reset on: a -60 dBFS sine under a -45 dB threshold comes out
// lowered by the range, 40.0 dB; at -80 by 80 dB; at Range's Mute end exactly silent. An expander 1:2 takes 15 dB
// off a sine 15 dB under its threshold (the range lower).
TEST(SeldroPlugin, ClosedGateLowersAQuietSineByTheRange)
{
    struct Case {
        const char* what;
        double rangeDb;
        int mode;
        double loweredDb; // infinity: exact silence
    };
    const double kSilent = std::numeric_limits<double>::infinity();
    const Case cases[] = {{"range -40", -40, kModeGate, 40.0},  {"range -80", -80, kModeGate, 80.0},
                          {"Mute", kRangeMute, kModeGate, kSilent}, {"Exp 1:2", -40, kModeExpand2, 15.0},
                          {"Exp 1:2, Mute", kRangeMute, kModeExpand2, 15.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plain plain;
        plain.rangeDb = c.rangeDb;
        plain.mode = c.mode;
        auto plugin = MakePrepared(plain);
        const std::vector<double> input = SineAtPeak(-60, 1000, 48000, 48000);
        std::vector<double> left = input, right = input;
        ProcessStereo(*plugin, left, right, 512);
        if (c.loweredDb == kSilent) {
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_EQ(left[i], 0.0) << "frame " << i;
            continue;
        }
        // The expander's gain follows a level read through the side-chain: a few hundredths of ripple.
        const double tolerance = c.mode == kModeGate ? 0.005 : 0.05;
        EXPECT_NEAR(RmsDb(input, 4800) - RmsDb(left, 4800), c.loweredDb, tolerance);
        EXPECT_NEAR(RmsDb(input, 4800) - RmsDb(right, 4800), c.loweredDb, tolerance);
    }
}

// "On" off: range 0 dB and both listens off, so the input comes out on the look-ahead's delay at any level, with
// Listen switches and a Mute range set; with Track undelayed.
TEST(SeldroPlugin, OffIsTheInputAtTheReportedLatency)
{
    for (const bool isTrack : {false, true}) {
        SCOPED_TRACE(isTrack ? "Track on" : "Track off");
        Plain plain;
        plain.isOn = false;
        plain.isTrack = isTrack;
        plain.rangeDb = kRangeMute;
        plain.isListenTrigger = plain.isListenRemoved = true;
        auto plugin = MakePrepared(plain);
        const int latency = plugin->GetLatency();
        EXPECT_EQ(latency, isTrack ? 0 : 48);
        std::mt19937 rng(4);
        std::normal_distribution<double> dist(0.0, 1.0);
        std::vector<double> input(24000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = dist(rng) * std::pow(10.0, (i < 12000 ? -70.0 : -6.0) / 20.0); // quiet, then loud
        std::vector<double> left = input, right = input;
        ProcessStereo(*plugin, left, right, 512);
        for (size_t i = 0; i < input.size(); ++i) {
            const double want = i < size_t(latency) ? 0.0 : input[i - size_t(latency)];
            ASSERT_EQ(left[i], want) << "frame " << i;
            ASSERT_EQ(right[i], want) << "frame " << i;
        }
    }
}

// The look-ahead is 1 ms at every rate (44, 48, 96, 192 samples), 0 with Track; a change of Track reaches the host
// at the next idle tick, a new rate at the reset.
TEST(SeldroPlugin, LatencyIsTheLookaheadByRate)
{
    struct Case {
        double rate;
        int latency;
    };
    for (const Case& c : {Case{44100, 44}, Case{48000, 48}, Case{96000, 96}, Case{192000, 192}}) {
        SCOPED_TRACE(c.rate);
        auto plugin = MakePrepared(Plain{}, c.rate);
        EXPECT_EQ(plugin->GetLatency(), c.latency);
        for (const auto& [track, latency] : {std::pair{1, 0}, std::pair{0, c.latency}}) {
            SetParam(*plugin, kTrack, track);
            plugin->OnIdleTick();
            EXPECT_EQ(plugin->GetLatency(), latency) << "Track " << track;
        }
    }
    auto plugin = MakePrepared(Plain{});
    ASSERT_TRUE(plugin->PrepareProcessing(96000, 512));
    EXPECT_EQ(plugin->GetLatency(), 96);
}

// A 40 Hz tone with Focus Low at 1 kHz: the focused side-chain hears almost nothing, so the gate stays closed.
// The side-chain listen (index 9) plays that near silence; the removed listen (index 13) plays what the gate
// takes away, nearly all of the tone; both: the side-chain; neither: the gated tone.
TEST(SeldroPlugin, EachListenDoesItsOwnJob)
{
    struct Case {
        bool isListen9, isListen13;
        double outDb; // RMS, dBFS; below -100 for "silent"
    };
    const double inDb = -23.01; // a -20 dBFS peak sine
    const Case cases[] = {{true, false, -200},
                          {false, true, inDb + 20.0 * std::log10(0.99)},
                          {true, true, -200},
                          {false, false, inDb - 40.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Listen 9 " << c.isListen9 << ", Listen 13 " << c.isListen13);
        Plain plain;
        plain.focusLowHz = 1000;
        plain.isListenTrigger = c.isListen9;
        plain.isListenRemoved = c.isListen13;
        auto plugin = MakePrepared(plain);
        std::vector<double> left = SineAtPeak(-20, 40, 48000, 48000), right = left;
        ProcessStereo(*plugin, left, right, 512);
        const double outDb = RmsDb(left, 9600);
        if (c.outDb < -100)
            EXPECT_LT(outDb, -100.0);
        else
            EXPECT_NEAR(outDb, c.outDb, 0.02);
    }
}

void SendCommand(NuvelPlugin& plugin, const nlohmann::json& request)
{
    const std::string text = request.dump();
    plugin.SendArbitraryMsgFromUI(NuvelPlugin::kCommandMsgTag, -1, int(text.size()), text.data());
}

// The two parameters named "Listen" keep their own values through a saved state (matched by name and order
// among the parameters of one name) and through a user preset, whichever of them is on.
TEST(SeldroPlugin, StateAndPresetKeepTheTwoListensApart)
{
    const std::string presetName = "Listen Apart " + std::to_string(platform::CurrentProcessId());
    for (const auto& [listen9, listen13] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "Listen 9 " << listen9 << ", Listen 13 " << listen13);
        auto source = MakeSeldro();
        SetParam(*source, kListen, listen9);
        SetParam(*source, kSeldroListen, listen13);
        IByteChunk state;
        ASSERT_TRUE(source->SerializeState(state));
        auto target = MakeSeldro();
        ASSERT_GE(target->UnserializeState(state, 0), 0);
        EXPECT_EQ(target->GetParam(kListen)->Value(), listen9) << "state";
        EXPECT_EQ(target->GetParam(kSeldroListen)->Value(), listen13) << "state";

        SendCommand(*source, {{"cmd", "save"}, {"name", presetName}, {"overwrite", true}});
        SetParam(*source, kListen, 1.0 - listen9);
        SetParam(*source, kSeldroListen, 1.0 - listen13);
        SendCommand(*source, {{"cmd", "load"}, {"kind", "user"}, {"name", presetName}});
        EXPECT_EQ(source->GetParam(kListen)->Value(), listen9) << "user preset";
        EXPECT_EQ(source->GetParam(kSeldroListen)->Value(), listen13) << "user preset";
        SendCommand(*source, {{"cmd", "delete"}, {"name", presetName}});
    }
}

// One input, two outputs: both outputs carry what a stereo input of two equal channels gives.
TEST(SeldroPlugin, MonoInputFeedsBothOutputs)
{
    Plain plain;
    plain.mode = kModeExpand4;
    std::vector<double> input = SineAtPeak(-50, 300, 48000, 24000);
    for (size_t i = 8000; i < 16000; ++i)
        input[i] *= 100.0; // opens the gate for a while
    auto stereo = MakePrepared(plain);
    std::vector<double> left = input, right = input;
    ProcessStereo(*stereo, left, right, 512);

    auto mono = MakePrepared(plain);
    std::vector<double> outLeft, outRight;
    ProcessMonoToStereo(*mono, input, outLeft, outRight, 512);
    for (size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(outLeft[i], left[i]) << "frame " << i;
        ASSERT_EQ(outRight[i], right[i]) << "frame " << i;
    }
}

// The closed gate's 40 dB show in the meter frames on control tag 0 with the input and output levels; with "On"
// off the reduction is 0 and the output level the input's.
TEST(SeldroPlugin, MeterFramesShowTheClosedGate)
{
    for (const bool isOn : {true, false}) {
        SCOPED_TRACE(isOn ? "on" : "off");
        Plain plain;
        plain.isOn = isOn;
        RecordedPage<TestSeldro> page(MakePrepared(plain));
        // The newest 128 frames of a second's 250.
        ControlMessage m;
        ASSERT_NO_FATAL_FAILURE(nuvel::test::FullMeterMessage(page, SineAtPeak(-60, 1000, 48000, 48000), m));
        const float* last = m.floats.data() + m.floats.size() - 5;
        const double reductionDb = isOn ? 40.0 : 0.0;
        EXPECT_NEAR(last[0], reductionDb, 0.01);
        EXPECT_NEAR(last[1], -63.01, 0.01);
        EXPECT_NEAR(last[2], -63.01 - reductionDb, 0.01);
        EXPECT_NEAR(last[3], -60.0, 0.01);
    }
}

} // namespace
} // namespace nuvel::seldro::test
