// Engine set-up: latency rule, control-block length and ramp time per rate, change detection of settings,
// kernel rebuild requests and the state Reset leaves in Linear phase.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/dsp/eq/EqEngineTestSupport.h"
#include "dsp/eq/EqEngine.h"

namespace nuvel {
namespace {

using namespace nuvel::test;

TEST(EqEngineSetup, LatencyTable) {
    struct Row {
        int phase, quality;
        bool track;
        double rate;
        int latency;
    };
    const Row rows[] = {
        {1, 1, false, 48000.0, 4352},   {1, 0, false, 44100.0, 2176},  {1, 2, false, 48000.0, 8704},
        {1, 2, false, 96000.0, 17408},  {1, 2, false, 192000.0, 34816}, {0, 2, false, 48000.0, 0},
        {1, 2, true, 48000.0, 0},       {1, 1, false, 50000.0, 4352},  {1, 1, false, 100000.0, 8704},
        {1, 1, false, 100001.0, 17408}, {1, 5, false, 48000.0, 8704},  {1, -3, false, 48000.0, 2176},
        {1, 1, false, 0.0, 4352},       {2, 1, false, 48000.0, 0},     {1, 1, false, -5.0, 4352},
    };
    for (const Row& r : rows)
        EXPECT_EQ(EqEngine::ComputeLatency(r.phase, r.quality, r.track, r.rate), r.latency)
            << r.phase << " " << r.quality << " " << r.track << " " << r.rate;
}

// Sample positions from..to, one mono sample of silence per call, at which the band's gain meter changed.
std::vector<int> MeterMoves(EqEngine& e, int band, int from, int to) {
    std::vector<int> moves;
    float last = e.bandGainMeters[band].load();
    const double zero = 0.0;
    double out = 0.0;
    for (int i = from; i <= to; ++i) {
        const double* ins[1] = {&zero};
        double* outs[1] = {&out};
        e.Process(ins, outs, 1, 1);
        const float meter = e.bandGainMeters[band].load();
        if (meter != last) moves.push_back(i);
        last = meter;
    }
    return moves;
}

// The band meters are published at each control-block start from the smoothers the previous block advanced,
// so after a gain change the meter moves at every following control-block start and nowhere else.
TEST(EqEngineSetup, ControlBlockLengthPerRate) {
    const struct {
        double rate;
        int controlBlock;
    } rows[] = {{0.0, 64},     {44100.0, 64},   {48000.0, 64},   {50000.0, 64},  {88200.0, 128},
                {96000.0, 128}, {100000.0, 128}, {176400.0, 256}, {192000.0, 256}};
    for (const auto& row : rows) {
        EqSettings s;
        s.bands[3] = Band(0, 1000.0, 0.0);
        auto e = MakeEngine(s, row.rate);
        // The first control block takes the band into use (its smoothers jump); the gain then glides.
        Render(*e, Silence(row.controlBlock), {row.controlBlock});
        s.bands[3].gain = 12.0;
        e->ApplySettings(s);
        const std::vector<int> moves = MeterMoves(*e, 3, row.controlBlock, 4 * row.controlBlock);
        const std::vector<int> expected = {2 * row.controlBlock, 3 * row.controlBlock, 4 * row.controlBlock};
        EXPECT_EQ(moves, expected) << row.rate;
    }
}

// Control blocks that change nothing run several at a time, also in calls that end inside one: the grid stays
// counted from the reset, so a gain change after such a call still moves the meter only at control-block starts.
TEST(EqEngineSetup, ControlBlocksAtRestKeepTheirGrid) {
    for (const double rate : {48000.0, 192000.0}) {
        EqSettings s;
        s.bands[3] = Band(kBandBell, 1000.0, 3.0);
        auto e = MakeEngine(s, rate);
        const int controlBlock = rate > 100000.0 ? 256 : 64;
        // Past the first control block the band is at rest; the second call ends 37 samples into a control block.
        const int start = 20 * controlBlock + 37;
        Render(*e, Silence(start), {controlBlock, start - controlBlock});
        s.bands[3].gain = 12.0;
        e->ApplySettings(s);
        const std::vector<int> moves = MeterMoves(*e, 3, start, 24 * controlBlock);
        const std::vector<int> expected = {22 * controlBlock, 23 * controlBlock, 24 * controlBlock};
        EXPECT_EQ(moves, expected) << rate;
    }
}

// A band that is off does no work per control block, yet its meter shows its gain times Scale (0 for a type
// without gain): every change of settings reaches it, also after the band has long been idle.
TEST(EqEngineSetup, MetersOfIdleBandsFollowTheirSettings) {
    EqSettings s;
    s.bands[0] = Band(kBandBell, 500.0, 3.0);
    s.bands[7] = Band(kBandBell, 2000.0, 6.0);
    s.bands[7].on = false;
    auto e = MakeEngine(s, 48000.0);
    const struct {
        const char* change;
        void (*apply)(EqSettings&);
        float gainMeter;
    } rows[] = {
        {"as made", [](EqSettings&) {}, 6.0f},
        {"Scale 50 %", [](EqSettings& t) { t.scale = 0.5; }, 3.0f},
        {"gain -4 dB", [](EqSettings& t) { t.bands[7].gain = -4.0; }, -2.0f},
        {"Low Cut", [](EqSettings& t) { t.bands[7].type = kBandLowCut; }, 0.0f},
        {"Bell again, Scale 100 %", [](EqSettings& t) { t.bands[7].type = kBandBell; t.scale = 1.0; }, -4.0f},
    };
    for (const auto& row : rows) {
        row.apply(s);
        e->ApplySettings(s);
        // Half a second: the gain smoother has settled and the band has been idle for many control blocks.
        Render(*e, Silence(24000), {512});
        EXPECT_NEAR(e->bandGainMeters[7].load(), row.gainMeter, 1e-6f) << row.change;
        EXPECT_EQ(e->bandDynamicMeters[7].load(), 0.0f) << row.change;
        EXPECT_NEAR(e->bandGainMeters[0].load(), 3.0f * static_cast<float>(s.scale), 1e-6f) << row.change;
    }
    // A reset snaps the smoothers: the meters show the targets at the next control block.
    s.bands[7].gain = 9.0;
    e->ApplySettings(s);
    e->Reset();
    Render(*e, Silence(64), {64});
    EXPECT_EQ(e->bandGainMeters[7].load(), 9.0f);
}

// EQ In crossfades over 30 ms: the output reaches the dry input after 0.03 x rate samples (one sample of
// slack for the rounding of the summed ramp steps); a rate of 0 is 48 kHz.
TEST(EqEngineSetup, RampTimePerRate) {
    const struct {
        double rate;
        int rampSamples;
    } rows[] = {{0.0, 1440}, {48000.0, 1440}, {44100.0, 1323}, {96000.0, 2880}};
    for (const auto& row : rows) {
        EqSettings s;
        s.outputDb = -24.0;
        auto e = MakeEngine(s, row.rate);
        s.eqIn = false;
        e->ApplySettings(s);
        Stereo in = Silence(4000);
        std::fill(in.l.begin(), in.l.end(), 1.0);
        in.r = in.l;
        const Stereo out = Render(*e, in, {100});
        int firstDry = -1;
        for (int i = 0; i < 4000 && firstDry < 0; ++i)
            if (out.l[i] == 1.0) firstDry = i;
        EXPECT_GE(firstDry, row.rampSamples - 1) << row.rate;
        EXPECT_LE(firstDry, row.rampSamples) << row.rate;
        // Half way the raised cosine weighs wet and dry equally.
        const double wet = std::pow(10.0, -24.0 / 20.0);
        EXPECT_NEAR(out.l[row.rampSamples / 2 - 1], 0.5 * (wet + 1.0), 2e-3) << row.rate;
    }
}

TEST(EqEngineSetup, ChangeDetectionAndRebuildRequests) {
    EqSettings s;
    s.phase = 1;
    s.bands[0] = Band(0, 1000.0, 6.0);
    auto e = MakeEngine(s, 48000.0);
    EXPECT_FALSE(e->IsKernelRebuildPending());

    auto settle = [&] {
        const Stereo silence = Silence(256);
        for (int i = 0; i < 200 && e->IsKernelRebuildPending(); ++i) Render(*e, silence, {256});
        return !e->IsKernelRebuildPending();
    };

    // Dynamics, solo, output, mix, EQ In and Track ask for no new kernel.
    s.bands[0].threshold = -20.0;
    s.bands[0].dynamic = true;
    s.bands[0].range = -3.0;
    s.bands[0].solo = true;
    s.outputDb = 3.0;
    s.mix = 0.7;
    s.track = true;
    s.eqIn = false;
    e->ApplySettings(s);
    EXPECT_FALSE(e->IsKernelRebuildPending());

    s.bands[0].gain = 3.0;
    e->ApplySettings(s);
    EXPECT_TRUE(e->IsKernelRebuildPending());
    ASSERT_TRUE(settle());

    e->ApplySettings(s);  // the same record again does nothing
    EXPECT_FALSE(e->IsKernelRebuildPending());

    const struct {
        const char* what;
        void (*change)(EqSettings&);
    } kernelChanges[] = {
        {"on", [](EqSettings& x) { x.bands[4].on = !x.bands[4].on; }},
        {"bypass", [](EqSettings& x) { x.bands[0].bypass = !x.bands[0].bypass; }},
        {"type", [](EqSettings& x) { x.bands[0].type = 2; }},
        {"freq", [](EqSettings& x) { x.bands[0].freq *= 1.5; }},
        {"q", [](EqSettings& x) { x.bands[0].q *= 1.5; }},
        {"propQ", [](EqSettings& x) { x.bands[0].propQ = !x.bands[0].propQ; }},
        {"slope", [](EqSettings& x) { x.bands[0].slope = 3; }},
        {"channel", [](EqSettings& x) { x.bands[0].channel = 3; }},
        {"macro", [](EqSettings& x) { x.bands[0].macro = !x.bands[0].macro; }},
        {"scale", [](EqSettings& x) { x.scale = 0.5; }},
    };
    for (const auto& row : kernelChanges) {
        row.change(s);
        e->ApplySettings(s);
        EXPECT_TRUE(e->IsKernelRebuildPending()) << row.what;
        ASSERT_TRUE(settle()) << row.what;
    }
}

TEST(EqEngineSetup, SwitchToLinearWithoutKernelRequestsOne) {
    EqSettings s;
    auto e = MakeEngine(s, 48000.0);
    s.phase = 1;
    e->ApplySettings(s);
    EXPECT_TRUE(e->IsKernelRebuildPending());
}

// Reset in Linear phase loads the kernel before the first sample: an impulse at sample 0 comes out at the
// reported latency, and with no band the linear path is a pure delay (within the 32-bit storage of the
// kernel and input spectra).
TEST(EqEngineSetup, ResetInLinearPlaysFromTheFirstSample) {
    const struct {
        int quality;
        double rate;
    } rows[] = {{0, 44100.0}, {1, 48000.0}, {2, 48000.0}, {1, 96000.0}, {0, 192000.0}};
    for (const auto& row : rows) {
        EqSettings s;
        s.phase = 1;
        s.quality = row.quality;
        auto e = MakeEngine(s, row.rate);
        EXPECT_EQ(e->LinearPathWeight(), 1.0);
        const int latency = EqEngine::ComputeLatency(1, row.quality, false, row.rate);
        const Stereo out = Render(*e, Impulse(latency + 4096), {1000});
        double worst = 0.0;
        for (int i = 0; i < latency + 4096; ++i)
            if (i != latency) worst = std::max(worst, std::fabs(out.l[i]));
        EXPECT_NEAR(out.l[latency], 1.0, 1e-5) << row.rate;
        EXPECT_LT(worst, 1e-5) << row.rate;
        EXPECT_EQ(out.l, out.r);
    }
}

// A reset keeps the band curves and the kernel set it can: after it the engine plays exactly what a fresh engine
// with the same settings plays, whether nothing changed before it (the kernel set kept), a band moved and its
// rebuild finished or was still under way (that curve designed again), the engine played Minimum phase before, or
// it ran at another rate (every curve designed again).
TEST(EqEngineSetup, ResetInLinearPlaysAsAFreshEngine) {
    enum Before { kNothing, kBandMoved, kBandMovedJustBefore, kFromMinimum, kOtherRate };
    const struct {
        Before before;
        double rate;
    } rows[] = {{kNothing, 48000.0},   {kBandMoved, 48000.0}, {kBandMovedJustBefore, 48000.0},
                {kFromMinimum, 48000.0}, {kOtherRate, 48000.0}, {kBandMoved, 96000.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "case " << row.before << " rate " << row.rate);
        EqSettings s;
        s.phase = row.before == kFromMinimum ? 0 : 1;
        s.quality = 0;
        s.bands[0] = Band(kBandLowShelf, 120.0, 4.0, 0.8);
        s.bands[1] = Band(kBandBell, 1500.0, -6.0, 2.0);
        s.bands[2] = Band(kBandHighCut, 9000.0, 0.0, 0.7071);
        s.bands[3] = Band(kBandBell, 400.0, 3.0, 1.0);
        s.bands[3].channel = 3;  // Mid: the cross kernels too
        // The same kernel size at 44.1 kHz, so only the rate tells the curves apart.
        auto e = MakeEngine(s, row.before == kOtherRate ? 44100.0 : row.rate);
        Render(*e, Noise(6000, 7u), {512});
        if (row.before == kBandMoved || row.before == kBandMovedJustBefore) {
            s.bands[1].freq = 2500.0;
            e->ApplySettings(s);
            if (row.before == kBandMoved) {
                Render(*e, Noise(3000, 8u), {512});
                EXPECT_FALSE(e->IsKernelRebuildPending());
            }
        } else if (row.before == kFromMinimum) {
            s.phase = 1;
            e->ApplySettings(s);
        } else if (row.before == kOtherRate) {
            e->Prepare(row.rate, 8192);
            Render(*e, Noise(3000, 8u), {512});
        }
        e->ApplySettings(s);
        e->Reset();
        auto fresh = MakeEngine(s, row.rate);
        const Stereo input = Noise(12000, 9u);
        const Stereo afterReset = Render(*e, input, {512});
        const Stereo fromFresh = Render(*fresh, input, {512});
        EXPECT_EQ(afterReset.l, fromFresh.l);
        EXPECT_EQ(afterReset.r, fromFresh.r);
    }
}

// A transport start in Linear phase (SnapToTargets) finishes the kernel of every band that changed at once and
// keeps the linear path heard: one partition later (the block under way and the one-block swap) the engine plays
// what an engine that had the new settings all along plays, for one band changed or several at once.
TEST(EqEngineSetup, SnapInLinearPlaysTheNewBandsAtOnce) {
    const int bandsChanged[] = {1, 3};
    for (const int changed : bandsChanged) {
        SCOPED_TRACE(testing::Message() << changed << " bands changed");
        EqSettings before;
        before.phase = 1;
        before.quality = 0;
        before.bands[0] = Band(kBandBell, 300.0, 2.0, 1.0);
        EqSettings after = before;
        after.bands[0].gain = 8.0;
        if (changed > 1) {
            after.bands[1] = Band(kBandHighShelf, 6000.0, -7.0, 0.8);
            after.bands[2] = Band(kBandLowCut, 90.0, 0.0, 0.7071);
        }
        auto e = MakeEngine(before, 48000.0);
        auto all = MakeEngine(after, 48000.0);
        const Stereo lead = Noise(5120, 21u), input = Noise(6000, 22u);
        Render(*e, lead, {512});
        Render(*all, lead, {512});
        e->ApplySettings(after);
        e->SnapToTargets();
        EXPECT_EQ(e->LinearPathWeight(), 1.0);
        const Stereo snapped = Render(*e, input, {512});
        const Stereo reference = Render(*all, input, {512});
        const int partition = 4096 / 32;
        double worst = 0.0;
        for (int i = 2 * partition; i < 6000; ++i) {
            worst = std::max(worst, std::fabs(snapped.l[i] - reference.l[i]));
            worst = std::max(worst, std::fabs(snapped.r[i] - reference.r[i]));
        }
        EXPECT_LT(worst, 1e-9);
    }
}

// A quality change reconfigures the convolver and designs every band again for the new bin count: the
// impulse then comes out at the new latency with the band's gain.
TEST(EqEngineSetup, QualityChangeRebuildsForNewKernelSize) {
    EqSettings s;
    s.phase = 1;
    s.bands[0] = Band(0, 1000.0, 6.0);
    auto e = MakeEngine(s, 48000.0);
    s.quality = 2;
    e->ApplySettings(s);
    Render(*e, Silence(30000), {512});
    EXPECT_FALSE(e->IsKernelRebuildPending());
    EXPECT_EQ(e->LinearPathWeight(), 1.0);
    const int latency = EqEngine::ComputeLatency(1, 2, false, 48000.0);
    ASSERT_EQ(latency, 8704);
    const Stereo out = Render(*e, Impulse(2 * latency + 1), {512});
    const auto peak = std::max_element(out.l.begin(), out.l.end(), [](double a, double b) {
        return std::fabs(a) < std::fabs(b);
    });
    EXPECT_EQ(peak - out.l.begin(), latency);
    EXPECT_NEAR(DftDb(out.l, 1000.0, 48000.0), 6.0, 0.02);
}

}  // namespace
}  // namespace nuvel
