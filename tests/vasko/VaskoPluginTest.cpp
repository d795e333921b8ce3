// The VASKO plug-in driven as a host drives it: reported latency against where an impulse comes out, state
// carried from one instance to another, the macro bands and the mono layout.
#include <algorithm>
#include <random>

#include "tests/vasko/VaskoTestKit.h"

namespace nuvel::vasko::test {
namespace {

size_t PeakIndex(const std::vector<double>& x)
{
    size_t best = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best]))
            best = i;
    return best;
}

TEST(VaskoPlugin, ReportedLatencyIsWhereAnImpulseComesOut)
{
    struct Case {
        int phase, quality;
        bool isTrack;
        double rate;
        int latency;
    };
    const Case cases[] = {
        {0, 2, false, 48000, 0},     {1, 0, false, 44100, 2176},  {1, 1, false, 48000, 4352},
        {1, 2, false, 48000, 8704},  {1, 2, true, 48000, 0},      {1, 0, false, 96000, 4352},
        {1, 2, false, 96000, 17408}, {1, 2, false, 192000, 34816},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " quality " << c.quality << " track " << c.isTrack
                                        << " at " << c.rate);
        auto plugin = MakeVasko();
        MakeFlat(*plugin);
        SetParam(*plugin, kPhase, c.phase);
        SetParam(*plugin, kQuality, c.quality);
        SetParam(*plugin, kTrack, c.isTrack ? 1 : 0);
        ASSERT_TRUE(plugin->PrepareProcessing(c.rate, 512));
        EXPECT_EQ(plugin->GetLatency(), c.latency);

        std::vector<double> left(size_t(c.latency) + 4096, 0.0), right = left;
        left[100] = right[100] = 0.5;
        ProcessStereo(*plugin, left, right, 512);
        EXPECT_EQ(PeakIndex(left), size_t(100 + c.latency));
        EXPECT_NEAR(left[size_t(100 + c.latency)], 0.5, 1e-6); // flat: the impulse passes at its height
    }
}

// A Phase or Quality change reaches the host at the next idle tick, without a reset.
TEST(VaskoPlugin, LatencyFollowsPhaseAndQualityOnTheIdleTick)
{
    auto plugin = MakeVasko();
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 256));
    struct Step {
        int index;
        double value;
        int latency;
    };
    const Step steps[] = {{kPhase, 1, 4352}, {kQuality, 0, 2176}, {kQuality, 2, 8704}, {kTrack, 1, 0},
                          {kTrack, 0, 8704}, {kPhase, 0, 0}};
    for (const Step& s : steps) {
        SetParam(*plugin, s.index, s.value);
        plugin->OnIdleTick();
        EXPECT_EQ(plugin->GetLatency(), s.latency) << plugin->GetParam(s.index)->GetName() << " = " << s.value;
    }
}

// Every parameter, the current preset and its modified mark travel with the saved state.
TEST(VaskoPlugin, StateRestoresInAnotherInstance)
{
    std::mt19937 rng(7);
    for (const bool isModified : {false, true}) {
        SCOPED_TRACE(isModified ? "modified preset" : "preset as loaded");
        auto source = MakeVasko();
        ASSERT_TRUE(source->RestorePreset(5));
        if (isModified) {
            // Move every parameter to a random value in its range (switches and lists to whole items).
            for (int i = 0; i < source->NParams(); ++i)
                source->SetParameterValueFromHost(i, std::uniform_real_distribution<double>(0.0, 1.0)(rng));
        }
        IByteChunk chunk;
        ASSERT_TRUE(source->SerializeState(chunk));

        auto target = MakeVasko();
        ASSERT_GE(target->UnserializeState(chunk, 0), 0);
        for (int i = 0; i < source->NParams(); ++i)
            EXPECT_EQ(target->GetParam(i)->Value(), source->GetParam(i)->Value()) << source->GetParam(i)->GetName();
        const auto was = source->CurrentPresetInForce();
        const auto now = target->CurrentPresetInForce();
        EXPECT_EQ(now.name, "Less Nasal");
        EXPECT_EQ(now.kind, kPresetFactory);
        EXPECT_EQ(now.index, 5);
        EXPECT_EQ(was.isModified, isModified);
        EXPECT_EQ(now.isModified, isModified);
    }
}

// Gain in dB of a steady tone through a flat instance that `configure` then changes.
template <class Configure>
double ToneGainDb(double hz, Configure&& configure)
{
    auto plugin = MakeVasko();
    MakeFlat(*plugin);
    configure(*plugin);
    EXPECT_TRUE(plugin->PrepareProcessing(48000, 512));
    auto left = Sine(hz, 0.25, 48000, 48000), right = left;
    const double inDb = RmsDb(left, 24000);
    ProcessStereo(*plugin, left, right, 512);
    return RmsDb(left, 24000) - inDb;
}

// The settings snapshot is kept while nothing it is built from moves: a change between blocks still reaches the
// engine, by host automation, a macro dial, a state restore or a preset recall. The running instance, changed after
// a second of tone, passes the tone as a fresh instance made with the same change does.
TEST(VaskoPlugin, ChangesBetweenBlocksReachTheEngine)
{
    IByteChunk cutState;
    {
        auto source = MakeVasko();
        MakeFlat(*source);
        SetParam(*source, BandParam(6, kBandOn), 1);
        SetParam(*source, BandParam(6, kBandFreq), 1000.0);
        SetParam(*source, BandParam(6, kBandGain), -9.0);
        ASSERT_TRUE(source->SerializeState(cutState));
    }
    auto boost = [](NuvelVasko& p) {
        SetParam(p, BandParam(6, kBandOn), 1);
        SetParam(p, BandParam(6, kBandFreq), 1000.0);
        SetParam(p, BandParam(6, kBandGain), 6.0);
    };
    const struct {
        const char* path;
        double hz;
        std::function<void(TestVasko&)> change;
    } changes[] = {
        {"host automation", 1000.0, [](TestVasko& p) { SetParam(p, BandParam(6, kBandGain), -4.0); }},
        {"Body dial", 220.0, [](TestVasko& p) { SetParam(p, kBody, 90.0); }},
        {"state restore", 1000.0, [&](TestVasko& p) { ASSERT_GE(p.UnserializeState(cutState, 0), 0); }},
        {"preset recall", 1000.0, [](TestVasko& p) { ASSERT_TRUE(p.RestorePreset(3)); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.path);
        auto gainDb = [&](bool isChangedWhileRunning) {
            auto plugin = MakeVasko();
            MakeFlat(*plugin);
            boost(*plugin);
            if (!isChangedWhileRunning)
                c.change(*plugin);
            EXPECT_TRUE(plugin->PrepareProcessing(48000, 512));
            auto left = Sine(c.hz, 0.25, 48000, 48000), right = left;
            ProcessStereo(*plugin, left, right, 512);
            if (isChangedWhileRunning)
                c.change(*plugin);
            left = Sine(c.hz, 0.25, 48000, 48000);
            right = left;
            const double inDb = RmsDb(left, 24000);
            ProcessStereo(*plugin, left, right, 512);
            return RmsDb(left, 24000) - inDb;
        };
        const double changed = gainDb(true), fresh = gainDb(false);
        EXPECT_NEAR(changed, fresh, 0.01);
        // The change was heard: the boost alone gives another gain.
        EXPECT_GT(std::fabs(changed - ToneGainDb(c.hz, boost)), 0.5);
    }
}

// BODY is a 0.7-Q bell at 220 Hz (or "Body at" once B23 On is set), -8 .. +8 dB across the dial, whatever the
// band's own type, Q and switches say; at 50 % it is silent.
TEST(VaskoPlugin, BodyDialDrivesABellAtItsFrequency)
{
    struct Case {
        double bodyPercent;
        bool isBandOn;
        double centreHz;
    };
    const Case cases[] = {{0, false, 220}, {50, false, 220}, {100, false, 220}, {75, false, 220}, {0, true, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Body " << c.bodyPercent << " %, B23 On " << c.isBandOn);
        auto body = [&](NuvelVasko& p) {
            SetParam(p, BandParam(kBodyBand, kBandType), kTypeLowCut); // ignored: BODY is always a bell
            SetParam(p, BandParam(kBodyBand, kBandQ), 10.0);           // ignored: BODY's Q is 0.7
            SetParam(p, BandParam(kBodyBand, kBandDynamic), 1);        // ignored
            SetParam(p, BandParam(kBodyBand, kBandFreq), 500.0);
            SetParam(p, BandParam(kBodyBand, kBandOn), c.isBandOn ? 1 : 0);
            SetParam(p, kBody, c.bodyPercent);
        };
        const double gainDb = -8.0 + 0.16 * c.bodyPercent;
        // The same bell made with an ordinary band.
        auto bell = [&](NuvelVasko& p) {
            SetParam(p, BandParam(6, kBandOn), 1);
            SetParam(p, BandParam(6, kBandFreq), c.centreHz);
            SetParam(p, BandParam(6, kBandQ), 0.7);
            SetParam(p, BandParam(6, kBandGain), gainDb);
        };
        // 0.05 dB: the design's error at the centre and the RMS of a finite tone.
        EXPECT_NEAR(ToneGainDb(c.centreHz, body), gainDb, 0.05);
        // An octave up the bell's skirt shows its Q.
        EXPECT_NEAR(ToneGainDb(2 * c.centreHz, body), ToneGainDb(2 * c.centreHz, bell), 0.01);
    }
}

// Moving "Air from" as the host does switches B24 On at the next idle tick, where the host sees the edit.
TEST(VaskoPlugin, MovingAirFromSwitchesItsBandOn)
{
    auto plugin = MakeVasko();
    MakeFlat(*plugin);
    plugin->OnIdleTick();
    ASSERT_EQ(plugin->GetParam(BandParam(kAirBand, kBandOn))->Value(), 0.0);
    SetParam(*plugin, BandParam(kAirBand, kBandFreq), 6000.0);
    plugin->OnIdleTick();
    EXPECT_EQ(plugin->GetParam(BandParam(kAirBand, kBandOn))->Value(), 1.0);

    // A preset recall that moves it does not.
    SetParam(*plugin, BandParam(kAirBand, kBandOn), 0.0);
    plugin->OnIdleTick();
    IByteChunk chunk;
    ASSERT_TRUE(plugin->SerializeState(chunk));
    auto other = MakeVasko();
    MakeFlat(*other);
    other->OnIdleTick();
    ASSERT_GE(other->UnserializeState(chunk, 0), 0);
    other->OnIdleTick();
    EXPECT_EQ(other->GetParam(BandParam(kAirBand, kBandOn))->Value(), 0.0);
}

// One input, two outputs: the engine sees two equal channels, so a Left band changes only the left output and
// a Side band finds nothing to work on.
TEST(VaskoPlugin, MonoInputIsProcessedAsTwoEqualChannels)
{
    struct Case {
        int channel;
        double leftGainDb;
    };
    const Case cases[] = {{1, 12.0}, {4, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel == 1 ? "Left band" : "Side band");
        auto plugin = MakeVasko();
        MakeFlat(*plugin);
        SetParam(*plugin, BandParam(5, kBandOn), 1);
        SetParam(*plugin, BandParam(5, kBandGain), 12);
        SetParam(*plugin, BandParam(5, kBandChannel), c.channel);
        ASSERT_TRUE(plugin->PrepareProcessing(48000, 512));
        std::vector<double> in = Sine(1000, 0.1, 48000, 24000);
        std::vector<double> left, right;
        ASSERT_NO_FATAL_FAILURE(nuvel::test::ProcessMonoToStereo(*plugin, in, left, right, 512));
        EXPECT_NEAR(RmsDb(left, 12000) - RmsDb(in, 12000), c.leftGainDb, 0.1);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(right[i], in[i]) << "frame " << i;
        if (c.leftGainDb == 0.0) {
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ(left[i], in[i]) << "frame " << i;
        }
    }
}

// Output below 1e-30 in magnitude is written as exact zeros; anything larger passes a flat instance unchanged.
TEST(VaskoPlugin, DenormalRangeOutputBecomesZero)
{
    auto plugin = MakeVasko();
    MakeFlat(*plugin);
    ASSERT_TRUE(plugin->PrepareProcessing(48000, 64));
    std::vector<double> left = {1e-31, -5e-31, 2e-30, -1e-29, 0.25}, right = {9e-31, 1e-300, -1.5e-30, 0.0, -0.25};
    const std::vector<double> expectedLeft = {0.0, 0.0, 2e-30, -1e-29, 0.25}, expectedRight = {0.0, 0.0, -1.5e-30, 0.0, -0.25};
    ProcessStereo(*plugin, left, right, 64);
    EXPECT_EQ(left, expectedLeft);
    EXPECT_EQ(right, expectedRight);
}

} // namespace
} // namespace nuvel::vasko::test
