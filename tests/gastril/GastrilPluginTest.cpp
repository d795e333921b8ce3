// The GASTRIL plug-in driven as a host drives it: the echoes at the times the host's tempo gives, the repeats
// message the page draws (and when it is sent again), the meter message, and the mono layout.
#include <cmath>
#include <memory>
#include <vector>

#include "plugins/gastril/NuvelGastril.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::gastril::test {
namespace {

using nuvel::test::ControlMessage;
using nuvel::test::ExpectMonoIsAnIdenticalStereoPair;
using nuvel::test::ProcessStereoAtTempo;
using nuvel::test::RecordedPage;
using nuvel::test::SetParam;
using nuvel::test::Sine;
using nuvel::test::WithTag;

constexpr double kRate = 48000;

// The loop untouched: no cuts, no drive, no wow, no duck, straight; only the echoes (Mix 50 with Send: the echoes
// at full level, no dry voice).
void SetCleanEchoes(NuvelGastril& plugin, int note, double feedbackPercent)
{
    const std::pair<int, double> settings[] = {
        {kTimeMode, 1}, {kNote, double(note)}, {kFeedback, feedbackPercent}, {kMix, 50}, {kSend, 1},
        {kLowCut, 20},  {kHighCut, 20000},     {kDrive, 0},                  {kWow, 0},  {kDuck, 0},
        {kWidth, 100},  {kPingPong, 0},        {kHalfTime, 0},               {kTimeChange, 0}, {kIn, 1}};
    nuvel::test::SetParams(plugin, settings);
}

// An impulse at 0 through the clean loop at the host's tempo; the left output.
std::vector<double> ImpulseResponse(int note, double feedbackPercent, double tempoBpm, size_t frames)
{
    NuvelGastril plugin;
    SetCleanEchoes(plugin, note, feedbackPercent);
    EXPECT_TRUE(plugin.PrepareProcessing(kRate, 512));
    std::vector<double> left(frames, 0.0), right = left;
    left[0] = right[0] = 1.0;
    ProcessStereoAtTempo(plugin, left, right, 512, tempoBpm);
    for (size_t i = 0; i < frames; ++i)
        EXPECT_EQ(left[i], right[i]) << i;
    return left;
}

// Where the echoes of an impulse land and how loud: exactly on the sample the note gives at the host's tempo, and
// nothing between them.
TEST(GastrilPlugin, EchoesLandWhereTheHostTempoPutsThem)
{
    struct Row {
        const char* what;
        int note;
        double feedbackPercent;
        double tempoBpm;
        std::vector<std::pair<size_t, double>> echoes; // sample, amplitude
    };
    const Row rows[] = {
        {"1/4 at 120 BPM, feedback 50 %", 10, 50, 120, {{24000, 1.0}, {48000, 0.5}, {72000, 0.25}}},
        {"1/4 at 90 BPM", 10, 0, 90, {{32000, 1.0}}},
        {"no tempo from the host counts as 120", 10, 0, 0, {{24000, 1.0}}},
        {"1/1D at 60 BPM is 6 s, clamped to 5 s", 17, 0, 60, {{240000, 1.0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const size_t frames = r.echoes.back().first + 2000;
        const std::vector<double> out = ImpulseResponse(r.note, r.feedbackPercent, r.tempoBpm, frames);
        size_t next = 0;
        for (size_t i = 0; i < frames; ++i) {
            if (next < r.echoes.size() && i == r.echoes[next].first) {
                EXPECT_EQ(out[i], r.echoes[next].second) << "echo " << next << " at " << i;
                ++next;
            } else {
                ASSERT_LT(std::fabs(out[i]), 1e-9) << "between the echoes, sample " << i;
            }
        }
    }
}

// 1/16 at 999 BPM is 15.015 ms = 720.72 samples: the echo falls between two samples and is shared by its
// neighbours. A host tempo above 999 counts as 999.
TEST(GastrilPlugin, FractionalDelaySplitsTheEchoAndTheTempoStopsAt999)
{
    const std::vector<double> out = ImpulseResponse(4, 0, 999, 3000);
    EXPECT_GT(out[721], out[720]);
    EXPECT_GT(out[720], 0.2);
    EXPECT_NEAR(out[719] + out[720] + out[721] + out[722], 1.0, 0.02);
    EXPECT_EQ(ImpulseResponse(4, 0, 1500, 3000), out);
}

// One repeats message: [n, delay ms, tempo, then n x (ms, dB, side)], 12 + 12 n bytes.
struct Repeats {
    int count = 0;
    double delayMs = 0, tempoBpm = 0;
    std::vector<double> timesMs, levelsDb, sides;
};

std::vector<Repeats> RepeatsIn(const std::vector<ControlMessage>& messages)
{
    std::vector<Repeats> out;
    for (const ControlMessage& m : WithTag(messages, NuvelGastril::kRepeatsCtrlTag)) {
        EXPECT_EQ(m.msgTag, NuvelGastril::kRepeatsMsgTag);
        Repeats r;
        r.count = int(m.floats.at(0));
        EXPECT_EQ(m.numBytes, 12 + 12 * r.count);
        r.delayMs = m.floats[1];
        r.tempoBpm = m.floats[2];
        for (int i = 0; i < r.count; ++i) {
            r.timesMs.push_back(m.floats[size_t(3 + 3 * i)]);
            r.levelsDb.push_back(m.floats[size_t(4 + 3 * i)]);
            r.sides.push_back(m.floats[size_t(5 + 3 * i)]);
        }
        out.push_back(r);
    }
    return out;
}

struct GastrilPage : RecordedPage<NuvelGastril> {
    GastrilPage() : RecordedPage(std::make_unique<NuvelGastril>(), 480)
    {
        EXPECT_TRUE(plugin->PrepareProcessing(kRate, 480));
        Open();
    }
    // A block of silence at the host's tempo.
    void PlayAt(double tempoBpm)
    {
        std::vector<double> left(480, 0.0), right = left;
        ProcessStereoAtTempo(*plugin, left, right, 480, tempoBpm);
    }
};

// "Default": 1/8 at 120 BPM, Feedback 30 % through cuts at 200 Hz and 6 kHz. Each repeat one step quieter than
// the last, none under -60 dB, all on both sides.
TEST(GastrilPlugin, RepeatsMessageAtTheFirstPreset)
{
    GastrilPage page;
    const auto all = RepeatsIn(page.Tick());
    ASSERT_EQ(all.size(), 1u);
    const Repeats& r = all[0];
    EXPECT_EQ(r.delayMs, 250.0);
    EXPECT_EQ(r.tempoBpm, 120.0);
    ASSERT_GE(r.count, 5);
    // The loop's cuts cost 0.01 dB at 1 kHz; Feedback 30 % is -10.46 dB a repeat.
    EXPECT_NEAR(r.levelsDb[0], -0.01, 0.01);
    for (int i = 0; i < r.count; ++i) {
        EXPECT_FLOAT_EQ(r.timesMs[size_t(i)], float(250.0 * (i + 1)));
        EXPECT_EQ(r.sides[size_t(i)], 2.0);
        EXPECT_GE(r.levelsDb[size_t(i)], -60.0);
        if (i > 0) {
            EXPECT_NEAR(r.levelsDb[size_t(i)] - r.levelsDb[size_t(i - 1)], 20.0 * std::log10(0.3) - 0.01, 0.005);
        }
    }
    EXPECT_LT(r.levelsDb.back() + 20.0 * std::log10(0.3), -60.0) << "the next one would be under -60 dB";
    EXPECT_TRUE(RepeatsIn(page.Tick()).empty()) << "nothing changed, nothing sent";
}

// Feedback 110 % never falls: 48 repeats at 0 dB, bouncing left, right, left ... with Ping-Pong.
TEST(GastrilPlugin, RepeatsMessageHoldsAtMost48AlternatingSides)
{
    GastrilPage page;
    page.Tick();
    SetParam(*page.plugin, kFeedback, 110);
    SetParam(*page.plugin, kLowCut, 20);
    SetParam(*page.plugin, kHighCut, 20000);
    SetParam(*page.plugin, kPingPong, 1);
    const auto all = RepeatsIn(page.Tick());
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].count, NuvelGastril::kMaxRepeats);
    for (int i = 0; i < all[0].count; ++i) {
        EXPECT_EQ(all[0].sides[size_t(i)], double(i % 2)) << i;
        EXPECT_EQ(all[0].levelsDb[size_t(i)], 0.0) << i;
    }
}

// The message goes again when the tempo the audio thread saw changed, when a parameter moved, when the page
// opened again and after a state came; otherwise it stays quiet.
TEST(GastrilPlugin, RepeatsMessageFollowsTempoParametersAndPage)
{
    GastrilPage page;
    page.Tick();
    page.PlayAt(120);
    EXPECT_TRUE(RepeatsIn(page.Tick()).empty()) << "the same tempo";

    page.PlayAt(90);
    auto all = RepeatsIn(page.Tick());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].tempoBpm, 90.0);
    EXPECT_NEAR(all[0].delayMs, 1000.0 / 3.0, 1e-4) << "1/8 at 90 BPM";

    SetParam(*page.plugin, kHalfTime, 1);
    all = RepeatsIn(page.Tick());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NEAR(all[0].delayMs, 2000.0 / 3.0, 1e-4);

    page.plugin->CloseWindow();
    page.Tick();
    page.Open();
    EXPECT_EQ(RepeatsIn(page.Tick()).size(), 1u) << "the page opened again";

    IByteChunk state;
    ASSERT_TRUE(page.plugin->SerializeState(state));
    ASSERT_GE(page.plugin->UnserializeState(state, 0), 0);
    page.plugin->OnRestoreState(); // as the host's state call ends
    EXPECT_EQ(RepeatsIn(page.Tick()).size(), 1u) << "a state came";
    EXPECT_TRUE(RepeatsIn(page.Tick()).empty());
}

// The meter message: [4, n, then n records {input, output, wet left, wet right dB}], 8 + 16 n bytes, only while
// the page is open; the records are drained while it is closed.
TEST(GastrilPlugin, MeterMessageCarriesTheLevels)
{
    GastrilPage page;
    SetParam(*page.plugin, kDuck, 0);
    page.Tick();
    page.Play(Sine(500, 0.5, kRate, 9600)); // 50 records of 4 ms: -9.03 dB RMS in
    const auto meters = WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag);
    ASSERT_EQ(meters.size(), 1u);
    const ControlMessage& m = meters[0];
    EXPECT_EQ(m.msgTag, NuvelPlugin::kMeterMsgTag);
    ASSERT_EQ(m.floats[1], 50.0f);
    EXPECT_EQ(m.numBytes, 8 + 16 * 50);
    EXPECT_EQ(m.floats[0], 4.0f);
    for (int r = 0; r < 50; ++r)
        EXPECT_NEAR(m.floats[size_t(2 + 4 * r)], -9.03, 0.05) << r;
    // The first echo (250 ms) has not come yet: the output is the dry voice, the wet is silent.
    EXPECT_NEAR(m.floats[2 + 4 * 40 + 1], -9.03, 0.05);
    EXPECT_LT(m.floats[2 + 4 * 40 + 2], -100.0f);

    page.plugin->CloseWindow();
    page.Play(Sine(500, 0.5, kRate, 9600));
    EXPECT_TRUE(WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag).empty());
    page.Open();
    page.Play(Sine(500, 0.5, kRate, 1920));
    const auto reopened = WithTag(page.Tick(), NuvelPlugin::kMeterCtrlTag);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_EQ(reopened[0].floats[1], 10.0f) << "only what came since the page opened";
}

// A mono input is the stereo pair of two identical channels, into a stereo output; Ping-Pong still starts on the
// left and answers on the right.
TEST(GastrilPlugin, MonoInputIsAnIdenticalStereoPair)
{
    NuvelGastril mono, stereo;
    for (NuvelGastril* plugin : {&mono, &stereo}) {
        SetParam(*plugin, kPingPong, 1);
        SetParam(*plugin, kMix, 50);
        ASSERT_TRUE(plugin->PrepareProcessing(kRate, 480));
    }
    std::vector<double> voice = Sine(330, 0.4, kRate, 4800);
    voice.resize(48000, 0.0);
    const double sideEnergy = ExpectMonoIsAnIdenticalStereoPair(mono, stereo, voice, 480);
    EXPECT_GT(sideEnergy, 1.0) << "the repeats bounce from side to side";
}

} // namespace
} // namespace nuvel::gastril::test
