// The multiband engine measured from outside: flat band sums, look-ahead, guarded input, channel routing,
// the switch timelines, listen, disabled, sub-blocks, resets, the published readings, the manual attack and
// release times and auto release.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "MultibandTestSupport.h"
#include "dsp/core/DenormalGuard.h"
#include "tests/support/DynamicsTestSupport.h"

namespace nuvel {
namespace {

using test::MakeEngine;
using test::RunAll;
using test::Signal;

constexpr double kRate = 48000.0;
constexpr int kFade = 1440;  // 30 ms at 48 kHz
constexpr int kHold = 4800;  // 100 ms at 48 kHz

// Every mode, and whether it takes the linear-phase engine.
constexpr struct {
    int mode;
    bool isLinear;
} kEveryMode[] = {{kDynamicsCrossover, false}, {kDynamicsBell, false}, {kDynamicsBand, true}, {kDynamicsLinearBand, true}};

// Plays the whole input with `first`, `second` from sample `from` and `first` again from sample `to`.
Signal RunSwitchedBetween(DynamicsEngine& engine, const Signal& in, const DynamicsSettings& first,
                          const DynamicsSettings& second, int from, int to)
{
    const int end = int(in[0].size());
    Signal out(in.size(), std::vector<double>(size_t(end), 0.0));
    test::RunRange(engine, in, out, 0, from);
    engine.ApplySettings(second);
    test::RunRange(engine, in, out, from, to);
    engine.ApplySettings(first);
    test::RunRange(engine, in, out, to, end);
    return out;
}

DynamicsSettings Disabled(DynamicsSettings s)
{
    s.enabled = false;
    return s;
}

DynamicsSettings Compressing(int mode)
{
    DynamicsSettings s;
    s.mode = mode;
    s.bandCount = 4;
    const double edges[5] = {20, 250, 1500, 6000, 20000};
    for (int j = 0; j < 4; ++j) {
        DynamicsBandSettings& b = s.bands[j];
        b.lowHz = edges[j];
        b.highHz = edges[j + 1];
        b.curveA = {kCurveCompress, -30.0, 4.0, -12.0};
        b.curveB = {kCurveCompress, -50.0, 2.0, 6.0};
        b.attackMs = 2.0;
        b.releaseMs = 40.0;
        b.makeupDb = j == 1 ? 3.0 : 0.0;
    }
    return s;
}

// A clearly non-neutral setting whose output differs from its input in every topology: makeup on band 1.
DynamicsSettings Coloured(int mode, int gentle = 0, double q = 0.70710678)
{
    DynamicsSettings s;
    s.mode = mode;
    s.gentleCrossover = gentle;
    s.crossoverQ = q;
    s.bandCount = 3;
    s.crossoverHz = {300, 3000, 10000, 12000, 15000};
    s.bands[0].lowHz = 40;
    s.bands[0].highHz = 300;
    s.bands[1].lowHz = 300;
    s.bands[1].highHz = 3000;
    s.bands[1].makeupDb = 6.0;
    s.bands[2].lowHz = 3000;
    s.bands[2].highHz = 16000;
    return s;
}

double ImpulseMagnitudeSpread(const DynamicsSettings& s)
{
    auto engine = MakeEngine(s, kRate);
    Signal in(1, std::vector<double>(16384, 0.0));
    in[0][0] = 1.0;
    const Signal out = RunAll(*engine, in);
    double worst = 0.0;
    for (double hz = 20.0; hz < 21000.0; hz *= 1.15)
        worst = std::max(worst, std::fabs(test::MagnitudeAt(out[0], hz, kRate) - 1.0));
    return worst;
}

TEST(DynamicsEngine, CrossoverBandsSumFlat)
{
    const struct {
        int gentle;
        double q;
        int bandCount;
    } rows[] = {{0, 0.7071, 4}, {0, 0.7071, 6}, {1, 0.5, 4}, {1, 0.70710678, 4}, {1, 1.0, 4}, {1, 1.0, 6}, {0, 0.7071, 1}};
    for (const auto& row : rows) {
        DynamicsSettings s;
        s.gentleCrossover = row.gentle;
        s.crossoverQ = row.q;
        s.bandCount = row.bandCount;
        // The bands sum to the all-pass cascade: magnitude 1 everywhere (rounding and the truncated tail only).
        EXPECT_LT(ImpulseMagnitudeSpread(s), 1e-9) << "gentle " << row.gentle << " q " << row.q << " bands " << row.bandCount;
    }
}

TEST(DynamicsEngine, CrossoverSplitsAtItsFrequency)
{
    // Listening to the lowest of two bands: a sine at the crossover comes out 6.02 dB down (Steep, LR4) or
    // 3.01 dB down (Gentle: its low-pass is -3 dB there at every Q; the prewarping is exact only at Q 0.7071,
    // elsewhere the bilinear map moves the -3 dB point by about 0.01 dB at 1 kHz). A crossover moved while the
    // engine runs splits at its new frequency once it has glided there. A crossover asked below 24 Hz splits at
    // 24 Hz; one at 27 Hz stays there.
    const struct {
        int gentle;
        double q, expectedDb, preparedHz, askedHz, sineHz;
    } rows[] = {{0, 0.7071, -6.0206, 1000, 1000, 1000}, {1, 0.5, -3.0103, 1000, 1000, 1000},
                {1, 0.7071, -3.0103, 1000, 1000, 1000}, {1, 1.0, -3.0103, 1000, 1000, 1000},
                {0, 0.7071, -6.0206, 250, 1000, 1000},  {1, 0.7071, -3.0103, 250, 1000, 1000},
                {0, 0.7071, -6.0206, 10, 10, 24},       {0, 0.7071, -6.0206, 27, 27, 27}};
    for (const auto& row : rows) {
        DynamicsSettings s;
        s.bandCount = 2;
        s.crossoverHz[0] = row.preparedHz;
        s.gentleCrossover = row.gentle;
        s.crossoverQ = row.q;
        s.bands[0].listen = true;
        auto engine = MakeEngine(s, kRate);
        s.crossoverHz[0] = row.askedHz;
        engine->ApplySettings(s);
        // Whole periods of 24 and 27 Hz in the second second.
        const Signal in = test::Sine(1, 96000, row.sineHz, 1.0, kRate);
        const Signal out = RunAll(*engine, in);
        const double db = 20.0 * std::log10(test::Rms(out[0], 48000, 96000) / test::Rms(in[0], 48000, 96000));
        EXPECT_NEAR(db, row.expectedDb, 0.02) << row.gentle << " " << row.q << " from " << row.preparedHz << " to "
                                              << row.askedHz;
    }
}

TEST(DynamicsEngine, UnityBellWithLookAheadIsTheDelayedInputExactly)
{
    for (int channels : {1, 2}) {
        DynamicsSettings s;
        s.mode = kDynamicsBell;
        s.lookAheadMs = 5.0;
        auto engine = MakeEngine(s, kRate);
        EXPECT_EQ(engine->LatencySamples(), 240);
        const Signal in = test::Noise(channels, 6000, 0.8);
        const Signal out = RunAll(*engine, in, 333);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 6000; ++i) ASSERT_EQ(out[ch][i], i < 240 ? 0.0 : in[ch][i - 240]) << ch << " " << i;
    }
}

// With no curve at work the engine is linear: in every mode an engine with In Level or Output at -6 dB gives that
// gain times what one at 0 dB gives, sample for sample.
TEST(DynamicsEngine, InputAndOutputGainsScaleTheWholeOutput)
{
    const double gain = std::pow(10.0, -6.0 / 20.0);
    const Signal in = test::Noise(2, 8000, 0.8);
    for (const auto& row : kEveryMode) {
        DynamicsSettings s = Coloured(row.mode);
        const Signal plain = RunAll(*MakeEngine(s, kRate, row.isLinear), in);
        for (double DynamicsSettings::*field : {&DynamicsSettings::inputGainDb, &DynamicsSettings::outputGainDb}) {
            DynamicsSettings lowered = s;
            lowered.*field = -6.0;
            const Signal out = RunAll(*MakeEngine(lowered, kRate, row.isLinear), in);
            const char* what = field == &DynamicsSettings::inputGainDb ? "input" : "output";
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 8000; ++i)
                    ASSERT_NEAR(out[ch][i], gain * plain[ch][i], 1e-12) << what << ", mode " << row.mode << " " << i;
        }
    }
}

TEST(DynamicsEngine, BandChainAtUnityIsAnAllPass)
{
    DynamicsSettings s = Coloured(kDynamicsBand);
    s.bands[1].makeupDb = 0.0;
    auto engine = MakeEngine(s, kRate, true);
    Signal in(1, std::vector<double>(16384, 0.0));
    in[0][0] = 1.0;
    const Signal out = RunAll(*engine, in);
    double worst = 0.0;
    for (double hz = 20.0; hz < 21000.0; hz *= 1.15)
        worst = std::max(worst, std::fabs(test::MagnitudeAt(out[0], hz, kRate) - 1.0));
    EXPECT_LT(worst, 1e-9);
}

TEST(DynamicsEngine, NonFiniteInputActsAsZero)
{
    for (const auto& row : kEveryMode) {
        DynamicsSettings s = Compressing(row.mode);
        s.lookAheadMs = 2.0;
        s.autoLevel = true;
        Signal zeroed = test::Noise(2, 12000, 0.7);
        Signal poisoned = zeroed;
        const double bad[3] = {std::nan(""), INFINITY, -INFINITY};
        for (int i = 100; i < 12000; i += 997) {
            zeroed[i % 2][i] = 0.0;
            poisoned[i % 2][i] = bad[i % 3];
        }
        auto a = MakeEngine(s, kRate, row.isLinear);
        auto b = MakeEngine(s, kRate, row.isLinear);
        const Signal outZero = RunAll(*a, zeroed);
        const Signal outPoison = RunAll(*b, poisoned);
        EXPECT_EQ(outZero, outPoison) << "mode " << row.mode;
        for (double y : outPoison[0]) ASSERT_TRUE(std::isfinite(y));
    }
}

TEST(DynamicsEngine, ChannelsBeyondEightPassUnchanged)
{
    auto engine = MakeEngine(Compressing(kDynamicsCrossover), kRate);
    const Signal in = test::Noise(10, 4000, 0.9);
    const Signal out = RunAll(*engine, in, 256);
    EXPECT_EQ(out[8], in[8]);
    EXPECT_EQ(out[9], in[9]);
    EXPECT_NE(out[7], in[7]);
}

TEST(DynamicsEngine, LookAheadChangeCrossfadesFromTheOldDelayToTheNew)
{
    // The linear-phase path reads both sides of the crossfade a further latency back.
    const struct {
        int mode;
        bool isLinear;
        int latency;
        double fromMs;
        int fromDelay;
    } rows[] = {{kDynamicsBell, false, 0, 0, 0}, {kDynamicsLinearBand, true, 2304, 2, 96}};
    const int start = 3000, total = 9000;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode);
        DynamicsSettings s;
        s.mode = row.mode;
        s.lookAheadMs = row.fromMs;
        auto engine = MakeEngine(s, kRate, row.isLinear);
        const Signal in = test::Noise(1, total, 0.5);
        Signal out(1, std::vector<double>(total, 0.0));
        test::RunRange(*engine, in, out, 0, start);
        s.lookAheadMs = 5.0;
        engine->ApplySettings(s);
        test::RunRange(*engine, in, out, start, total);
        auto delayed = [&](int i, int delay) { return i >= delay ? in[0][i - delay] : 0.0; };
        const int now = row.latency + row.fromDelay, later = row.latency + 240;
        for (int i = 0; i < start; ++i) ASSERT_EQ(out[0][i], delayed(i, now)) << i;
        EXPECT_EQ(out[0][start], delayed(start, now));  // the crossfade starts at the old delay
        for (int i = start; i < start + kFade; ++i) {
            const double lo = std::min(delayed(i, now), delayed(i, later)), hi = std::max(delayed(i, now), delayed(i, later));
            ASSERT_GE(out[0][i], lo - 1e-15) << i;  // between the two reads: no click
            ASSERT_LE(out[0][i], hi + 1e-15) << i;
        }
        for (int i = start + kFade + 1; i < total; ++i) ASSERT_EQ(out[0][i], delayed(i, later)) << i;
    }
}

TEST(DynamicsEngine, TopologySwitchFadesToDryHoldsThenFadesIn)
{
    auto engine = MakeEngine(Coloured(kDynamicsCrossover), kRate);
    auto bellReference = MakeEngine(Coloured(kDynamicsBell), kRate);
    const int total = 20000, start = 3000;
    const Signal in = test::Noise(2, total, 0.5);
    Signal out(2, std::vector<double>(total, 0.0));
    test::RunRange(*engine, in, out, 0, start);
    engine->ApplySettings(Coloured(kDynamicsBell));
    test::RunRange(*engine, in, out, start, total, 100);
    const Signal bell = RunAll(*bellReference, in);

    EXPECT_NE(out[0][start + 10], in[0][start + 10]);  // still fading out
    for (int i = start + kFade + 2; i < start + kFade + kHold; ++i)
        for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(out[ch][i], in[ch][i]) << i;
    // Faded in again from cleared states: the Bell topology's output once its filters have settled.
    for (int i = start + 2 * kFade + kHold + 3000; i < total; ++i) ASSERT_NEAR(out[0][i], bell[0][i], 1e-9) << i;
    EXPECT_GT(test::Rms(out[0], total - 4000, total), 1.1 * test::Rms(in[0], total - 4000, total));
}

// Runs the switch from `from` to `to` at sample `start` and checks the timeline against engines that ran each
// setting from the beginning: exactly the old output during the hold, the new one after the crossfade.
void ExpectHoldThenCrossfade(const DynamicsSettings& from, const DynamicsSettings& to, bool isLinear, int hold,
                             int delay, const char* what)
{
    const int start = 4096, total = start + hold + kFade + 12000;
    const Signal in = test::Noise(2, total, 0.5, 5);
    auto engine = MakeEngine(from, kRate, isLinear);
    auto oldReference = MakeEngine(from, kRate, isLinear);
    auto newReference = MakeEngine(to, kRate, isLinear);
    Signal out(2, std::vector<double>(total, 0.0));
    test::RunRange(*engine, in, out, 0, start);
    engine->ApplySettings(to);
    test::RunRange(*engine, in, out, start, total, 64);
    const Signal oldOut = RunAll(*oldReference, in);
    const Signal newOut = RunAll(*newReference, in);
    for (int i = start; i < start + hold; ++i) ASSERT_EQ(out[0][i], oldOut[0][i]) << what << " " << i;
    // A blend of the two all through the crossfade (the new path's states, cleared at the switch, have settled
    // within the hold up to far less than the margin).
    for (int i = start + hold; i < start + hold + kFade + 2; ++i) {
        const double lo = std::min(oldOut[0][i], newOut[0][i]), hi = std::max(oldOut[0][i], newOut[0][i]);
        ASSERT_GE(out[0][i], lo - 1e-6) << what << " " << i;
        ASSERT_LE(out[0][i], hi + 1e-6) << what << " " << i;
    }
    bool isBetween = false;
    const int mid = start + hold + kFade / 2;
    isBetween = std::fabs(out[0][mid] - oldOut[0][mid]) > 1e-6 && std::fabs(out[0][mid] - newOut[0][mid]) > 1e-6;
    EXPECT_TRUE(isBetween) << what;
    for (int i = start + hold + kFade + delay + 4000; i < total; ++i)
        ASSERT_NEAR(out[0][i], newOut[0][i], 1e-9) << what << " " << i;
}

TEST(DynamicsEngine, SlopeSwitchHoldsWithBothNetworksThenCrossfades)
{
    ExpectHoldThenCrossfade(Coloured(kDynamicsCrossover, 0), Coloured(kDynamicsCrossover, 1, 1.0), false, kHold, 0,
                            "steep to gentle");
    // Same Q: a new Q would glide in the running Gentle network during the hold.
    ExpectHoldThenCrossfade(Coloured(kDynamicsCrossover, 1, 0.5), Coloured(kDynamicsCrossover, 0, 0.5), false, kHold,
                            0, "gentle to steep");
}

TEST(DynamicsEngine, PhaseModeSwitchHoldsThenCrossfades)
{
    ExpectHoldThenCrossfade(Coloured(kDynamicsBell), Coloured(kDynamicsBand), true, kHold, 0, "bell to band");
    ExpectHoldThenCrossfade(Coloured(kDynamicsBand), Coloured(kDynamicsBell), true, kHold, 0, "band to bell");
    // Into the linear path the hold is N + 8B (4096 + 2048 at 48 kHz): kernels and pipeline fill first.
    ExpectHoldThenCrossfade(Coloured(kDynamicsBell), Coloured(kDynamicsLinearBand), true, 6144, 2304,
                            "bell to linear");
}

// Each topology with a 5 ms look-ahead and what it then delays the input by.
constexpr struct {
    int mode;
    bool isLinear;
    int delay;
} kDelayedRows[] = {{kDynamicsCrossover, false, 240}, {kDynamicsBell, false, 240}, {kDynamicsBand, true, 240},
                    {kDynamicsLinearBand, true, 240 + 2304}};

TEST(DynamicsEngine, DisabledGivesTheDelayedInputAndNoReduction)
{
    for (const auto& row : kDelayedRows) {
        DynamicsSettings s = Compressing(row.mode);
        s.lookAheadMs = 5.0;
        auto engine = MakeEngine(s, kRate, row.isLinear);
        const Signal in = test::Noise(2, 16000, 0.9);
        Signal out(2, std::vector<double>(16000, 0.0));
        test::RunRange(*engine, in, out, 0, 6000);
        s.enabled = false;
        engine->ApplySettings(s);
        test::RunRange(*engine, in, out, 6000, 16000);
        EXPECT_NE(out[0][5990], in[0][5990 - row.delay]) << row.mode;
        for (int i = 6000 + kFade + 1; i < 16000; ++i)
            for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(out[ch][i], in[ch][i - row.delay]) << row.mode << " " << i;
        MeterBatch frames;
        const int count = engine->Meters().Drain(frames);
        ASSERT_GT(count, 0);
        EXPECT_EQ(frames[count - 1].gainReductionDb, 0.0f) << row.mode;
        // The level meters still read the noise (at most 0.9 peak), not full scale.
        const float peakDb = float(20.0 * std::log10(0.9));
        for (float db : {frames[count - 1].inputPeakDb, frames[count - 1].outputPeakDb}) {
            EXPECT_LE(db, peakDb + 1e-4f) << row.mode;
            EXPECT_GT(db, peakDb - 6.0f) << row.mode;
        }
    }
}

// Switched off, its fades done, the engine stops its detectors and filters (it costs nothing then): the band
// readings fall to -120 dB and 0 dB and no reduction is taken; switched on again they read the signal.
TEST(DynamicsEngine, SwitchedOffItsBandsRestAndComeBack)
{
    const struct {
        const char* name;
        int mode;
        bool isLinear;
        int gentle;
    } rows[] = {{"crossover, steep", kDynamicsCrossover, false, 0}, {"crossover, gentle", kDynamicsCrossover, false, 1},
                {"bell", kDynamicsBell, false, 0}, {"band", kDynamicsBand, true, 0},
                {"linear band", kDynamicsLinearBand, true, 0}};
    for (const auto& row : rows) {
        DynamicsSettings s = Compressing(row.mode);
        s.gentleCrossover = row.gentle;
        auto engine = MakeEngine(s, kRate, row.isLinear);
        const Signal in = test::Noise(2, 9600, 0.9);
        RunAll(*engine, in);
        for (int band = 0; band < s.bandCount; ++band) {
            EXPECT_GT(engine->BandLevel(band).levelDb, -60.0f) << row.name << " band " << band;
            engine->TakeBandReduction(band);
        }
        engine->ApplySettings(Disabled(s));
        RunAll(*engine, in);  // 200 ms: the fade and every hold are done
        for (int band = 0; band < s.bandCount; ++band) engine->TakeBandReduction(band);
        RunAll(*engine, in);
        for (int band = 0; band < s.bandCount; ++band) {
            EXPECT_EQ(engine->BandLevel(band).levelDb, -120.0f) << row.name << " band " << band;
            EXPECT_EQ(engine->BandLevel(band).gainDb, 0.0f) << row.name << " band " << band;
            EXPECT_EQ(engine->TakeBandReduction(band), 0.0f) << row.name << " band " << band;
        }
        engine->ApplySettings(s);
        RunAll(*engine, in);
        for (int band = 0; band < s.bandCount; ++band)
            EXPECT_GT(engine->BandLevel(band).levelDb, -60.0f) << row.name << " band " << band << ", on again";
    }
}

TEST(DynamicsEngine, TheInputMetersReadTheSignalWhileWorking)
{
    // Every 4 ms frame's input peak is the frame's largest input sample (noise of at most 0.5), in every mode.
    for (const auto& row : kEveryMode) {
        auto engine = MakeEngine(Compressing(row.mode), kRate, row.isLinear);
        RunAll(*engine, test::Noise(2, 9600, 0.5));
        MeterBatch frames;
        const int count = engine->Meters().Drain(frames);
        ASSERT_EQ(count, 9600 / 192) << row.mode;
        for (int k = 0; k < count; ++k) {
            EXPECT_LE(frames[k].inputPeakDb, float(20.0 * std::log10(0.5)) + 1e-4f) << row.mode << " " << k;
            EXPECT_GT(frames[k].inputPeakDb, float(20.0 * std::log10(0.5)) - 1.0f) << row.mode << " " << k;
        }
    }
}

// Switched off, the engine plays the delayed input; back on, it comes in without a click (the output stays
// between the delayed input and what an engine never switched off gives, as a crossfade of the two, but for the
// little the detectors and filters starting from rest still differ: at most 2 % of the sine) and soon is the
// latter.
TEST(DynamicsEngine, SwitchedBackOnComesInWithoutAClick)
{
    constexpr int kOff = 6000, kOn = 20000, kSettled = kOn + 24000, kEnd = 60000;
    for (const auto& row : kDelayedRows) {
        SCOPED_TRACE(row.mode);
        DynamicsSettings s = Compressing(row.mode);
        s.lookAheadMs = 5.0;
        auto engine = MakeEngine(s, kRate, row.isLinear);
        auto reference = MakeEngine(s, kRate, row.isLinear);
        const Signal in = test::Sine(2, kEnd, 150.0, 0.5, kRate);
        const Signal expected = RunAll(*reference, in);
        const Signal out = RunSwitchedBetween(*engine, in, s, Disabled(s), kOff, kOn);
        for (int i = kOff + kFade + 1; i < kOn; ++i) ASSERT_EQ(out[1][i], in[1][i - row.delay]) << i;
        double worst = 0.0;
        for (int i = kOn; i < kEnd; ++i) {
            const double delayed = in[0][i - row.delay];
            worst = std::max(worst, std::max(std::min(delayed, expected[0][i]) - out[0][i],
                                             out[0][i] - std::max(delayed, expected[0][i])));
        }
        EXPECT_LE(worst, 0.01);
        for (int i = kSettled; i < kEnd; ++i) ASSERT_NEAR(out[0][i], expected[0][i], 1e-6) << i;
    }
}

// Back on after idling, the engine sounds as one never switched off soon after: its processing fades in at once
// from states at rest, as the never-idling engine's would rise over detectors that kept running. Per 10 ms
// window from T on the level is within 0.5 dB of the never-off engine's, and no sample steps further than the
// input or the never-off engine's output do (1 % for the gains settling from rest; a click is many times that).
// The linear path first holds until its pipeline has a whole kernel of new input behind its output (96 ms),
// hence its later T.
TEST(DynamicsEngine, SwitchedBackOnSoonSoundsAsNeverSwitchedOff)
{
    constexpr int kOff = 6000, kOn = kOff + 28800, kWindow = 480, kEnd = kOn + 24000;
    constexpr struct {
        int mode;
        bool isLinear;
        int withinMs;
    } kRows[] = {{kDynamicsCrossover, false, 40}, {kDynamicsBell, false, 40}, {kDynamicsBand, true, 40},
                 {kDynamicsLinearBand, true, 130}};
    Signal in(2, std::vector<double>(kEnd));
    for (int i = 0; i < kEnd; ++i)
        for (auto& ch : in) {
            ch[i] = 0.0;
            for (double hz : {100.0, 900.0, 3100.0}) ch[i] += 0.25 * std::sin(2.0 * std::numbers::pi * hz * i / kRate);
        }
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.mode);
        DynamicsSettings s = Compressing(row.mode);
        s.lookAheadMs = 5.0;
        auto engine = MakeEngine(s, kRate, row.isLinear);
        auto reference = MakeEngine(s, kRate, row.isLinear);
        const Signal expected = RunAll(*reference, in);
        const Signal out = RunSwitchedBetween(*engine, in, s, Disabled(s), kOff, kOn);
        double worstDb = 0.0;
        int worstMs = 0;
        for (int from = kOn + row.withinMs * 48; from + kWindow <= kEnd; from += kWindow) {
            const double db = 20.0 * std::log10(test::Rms(out[0], from, from + kWindow) /
                                                 test::Rms(expected[0], from, from + kWindow));
            if (std::fabs(db) > std::fabs(worstDb)) {
                worstDb = db;
                worstMs = (from - kOn) / 48;
            }
        }
        EXPECT_LE(std::fabs(worstDb), 0.5) << "in the window from " << worstMs << " ms after the return";
        double step = 0.0, ownStep = 0.0;
        for (int i = kOn; i < kEnd; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                step = std::max(step, std::fabs(out[ch][i] - out[ch][i - 1]));
                ownStep = std::max({ownStep, std::fabs(in[ch][i] - in[ch][i - 1]),
                                    std::fabs(expected[ch][i] - expected[ch][i - 1])});
            }
        EXPECT_LE(step, 1.01 * ownStep);
    }
}

// A band switched off plays, once its fade is done, as one never on; back on, it comes in without a click (the
// output between those of the band never on and always on). In the crossover, where the band's signal still
// sums, and in the bells.
TEST(DynamicsEngine, BandSwitchedOffPlaysAsNeverOnAndComesBackWithoutAClick)
{
    constexpr int kOff = 6000, kOn = 20000, kEnd = 40000;
    for (const auto& row : kEveryMode) {
        const int mode = row.mode;
        SCOPED_TRACE(mode);
        DynamicsSettings s = Compressing(mode);
        DynamicsSettings off = s;
        off.bands[1].on = false;
        auto engine = MakeEngine(s, kRate, row.isLinear);
        auto neverOn = MakeEngine(off, kRate, row.isLinear);
        auto alwaysOn = MakeEngine(s, kRate, row.isLinear);
        const Signal in = test::Sine(2, kEnd, 400.0, 0.5, kRate);
        const Signal expected = RunAll(*neverOn, in);
        const Signal on = RunAll(*alwaysOn, in);
        const Signal out = RunSwitchedBetween(*engine, in, s, off, kOff, kOn);
        // The crossover's other bands never saw the switch; the bells after it carry its trace a little longer.
        const int from = mode == kDynamicsCrossover ? kOff + kFade + 1 : kOff + kFade + kHold;
        for (int i = from; i < kOn; ++i) ASSERT_NEAR(out[0][i], expected[0][i], mode == kDynamicsCrossover ? 0.0 : 1e-12) << i;
        double worst = 0.0;
        for (int i = kOn; i < kEnd; ++i)
            worst = std::max(worst, std::max(std::min(on[0][i], expected[0][i]) - out[0][i],
                                             out[0][i] - std::max(on[0][i], expected[0][i])));
        // Its detector starts from rest with the fade: the gain it finds lies off the always-on one for a moment.
        // The Band topology's steep band filters also start from rest under the fade.
        EXPECT_LE(worst, mode == kDynamicsBand ? 0.08 : 0.02);
    }
}

TEST(DynamicsEngine, FewerBandsMidRunPlayLikeAnEngineStartedWithThem)
{
    // Only the bands below the band count sum to the output: four crossover bands cut to three while running
    // sound, once the filters have forgotten the fourth (0.25 s), like three from the start, with either slope.
    for (int gentle : {0, 1}) {
        DynamicsSettings s;
        s.gentleCrossover = gentle;
        auto engine = MakeEngine(s, kRate);
        const Signal in = test::Noise(2, 36000, 0.5);
        Signal out(2, std::vector<double>(36000, 0.0));
        test::RunRange(*engine, in, out, 0, 12000);
        s.bandCount = 3;
        engine->ApplySettings(s);
        test::RunRange(*engine, in, out, 12000, 36000);
        const Signal reference = RunAll(*MakeEngine(s, kRate), in);
        double worst = 0.0;
        for (int i = 24000; i < 36000; ++i) worst = std::max(worst, std::fabs(out[0][i] - reference[0][i]));
        EXPECT_LT(worst, 1e-6) << gentle;
    }
}

TEST(DynamicsEngine, ListenedBandsSumToTheWholeOutput)
{
    // In the Crossover topology each listened band is its delayed signal times its gain, so listening to
    // each band alone and adding the results gives the full output.
    const DynamicsSettings base = Compressing(kDynamicsCrossover);
    const Signal in = test::Noise(2, 12000, 0.6);
    auto whole = MakeEngine(base, kRate);
    const Signal full = RunAll(*whole, in);
    Signal sum(2, std::vector<double>(12000, 0.0));
    for (int j = 0; j < 4; ++j) {
        DynamicsSettings s = base;
        s.bands[j].listen = true;
        auto engine = MakeEngine(s, kRate);
        const Signal out = RunAll(*engine, in);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 12000; ++i) sum[ch][i] += out[ch][i];
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 12000; ++i) ASSERT_NEAR(sum[ch][i], full[ch][i], 1e-12) << i;
}

// Every channel has its own band filters feeding the linked detector: a signal on one, two or three channels
// alike is detected and listened to alike, and a channel fed silence listens to silence while the others play.
TEST(DynamicsEngine, EachChannelListensToItsOwnBand)
{
    for (const auto& row : kEveryMode) {
        DynamicsSettings s = Compressing(row.mode);
        s.bands[1].listen = true;
        const Signal mono = test::Noise(1, 6000, 0.6);
        auto single = MakeEngine(s, kRate, row.isLinear);
        const Signal reference = RunAll(*single, mono);
        for (int channels : {2, 3}) {
            if (row.mode == kDynamicsLinearBand && channels > LinearPhaseSplitter::kNumChannels) continue;
            auto engine = MakeEngine(s, kRate, row.isLinear);
            const Signal out = RunAll(*engine, Signal(channels, mono[0]));
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 6000; ++i)
                    ASSERT_NEAR(out[ch][i], reference[0][i], 1e-9) << "mode " << row.mode << " channel " << ch << " at " << i;
        }
        Signal leftOnly(2, mono[0]);
        std::fill(leftOnly[1].begin(), leftOnly[1].end(), 0.0);
        auto engine = MakeEngine(s, kRate, row.isLinear);
        const Signal out = RunAll(*engine, leftOnly);
        EXPECT_GT(test::Rms(out[0], 3000, 6000), 0.01) << "mode " << row.mode;
        EXPECT_LT(test::Rms(out[1], 3000, 6000), 1e-9) << "mode " << row.mode;
    }
}

TEST(DynamicsEngine, EachChannelFiltersOnlyItsOwnSignal)
{
    // Under a held gain (make-up alone) the engine is a linear filter per channel: each output channel is what
    // the engine gives for that channel's signal with the others silent, to the bit, in every topology. Three
    // channels: a pair and one on its own.
    for (const auto& mode : kEveryMode) {
        const DynamicsSettings s = Coloured(mode.mode);
        const Signal in = test::Noise(3, 6000, 0.5);
        auto engine = MakeEngine(s, kRate, mode.isLinear);
        const Signal out = RunAll(*engine, in);
        for (int ch = 0; ch < 3; ++ch) {
            Signal alone(3, std::vector<double>(in[0].size(), 0.0));
            alone[ch] = in[ch];
            auto single = MakeEngine(s, kRate, mode.isLinear);
            EXPECT_EQ(RunAll(*single, alone)[ch], out[ch]) << "mode " << mode.mode << ", channel " << ch;
        }
    }
}

TEST(DynamicsEngine, ListenReachesTheSoloThroughACrossfade)
{
    DynamicsSettings s = Compressing(kDynamicsCrossover);
    auto engine = MakeEngine(s, kRate);
    s.bands[2].listen = true;
    auto solo = MakeEngine(s, kRate);
    const Signal in = test::Noise(2, 10000, 0.6);
    Signal out(2, std::vector<double>(10000, 0.0));
    test::RunRange(*engine, in, out, 0, 3000);
    engine->ApplySettings(s);
    test::RunRange(*engine, in, out, 3000, 10000);
    const Signal reference = RunAll(*solo, in);
    EXPECT_NE(out[0][3000 + kFade / 2], reference[0][3000 + kFade / 2]);
    for (int i = 3000 + kFade + 1; i < 10000; ++i) ASSERT_EQ(out[0][i], reference[0][i]) << i;
    // Band 2 spans 1500..6000 Hz: the solo is much quieter than the broadband input.
    EXPECT_LT(test::Rms(reference[0], 5000, 10000), 0.7 * test::Rms(in[0], 5000, 10000));
}

DynamicsSettings firstBandAt(int mode, int bandCount, double lowHz, double highHz)
{
    DynamicsSettings s;
    s.mode = mode;
    s.bandCount = bandCount;
    s.bands[0].lowHz = lowHz;
    s.bands[0].highHz = highHz;
    return s;
}

// Output over input in dB over the second half of a stereo sine of `length` samples through a fresh engine.
double gainOfSineDb(const DynamicsSettings& s, bool isLinear, double hz, double amplitude, int length)
{
    auto engine = MakeEngine(s, kRate, isLinear);
    const Signal in = test::Sine(2, length, hz, amplitude, kRate);
    const Signal out = RunAll(*engine, in);
    return 20.0 * std::log10(test::Rms(out[0], length / 2, length) / test::Rms(in[0], length / 2, length));
}

TEST(DynamicsEngine, ListenInTheBandTopologiesHearsTheBandAlone)
{
    // In Bell, Band and Linear Band a listened band is heard as its own band-pass signal times its gain: with one
    // band of 250..1500 Hz listened, a tone in its middle comes through, one two octaves over its top is gone.
    struct Row {
        double hz, lowestDb, highestDb;
    };
    const Row tones[] = {{612.0, -1.0, 0.5}, {6000.0, -300.0, -30.0}};
    for (const auto& mode : kEveryMode) {
        if (mode.mode == kDynamicsCrossover) continue;  // its listen sums are held above
        for (const Row& tone : tones) {
            DynamicsSettings s = firstBandAt(mode.mode, 2, 250.0, 1500.0);
            s.bands[1].lowHz = 2000.0;
            s.bands[1].highHz = 8000.0;
            s.bands[0].listen = true;
            const double db = gainOfSineDb(s, mode.isLinear, tone.hz, 0.5, 24000);
            EXPECT_GE(db, tone.lowestDb) << "mode " << mode.mode << " " << tone.hz << " Hz";
            EXPECT_LE(db, tone.highestDb) << "mode " << mode.mode << " " << tone.hz << " Hz";
        }
    }
}

TEST(DynamicsEngine, EveryTopologyCompressesASineInItsBandToTheRange)
{
    // One band of 100..10000 Hz: a full-scale 1 kHz sine in its middle reads about 0 dB; line -24, ratio 4 asks
    // -18, the range bounds it at -12 dB, which the output shows in every topology (the band filters' own
    // response at 1 kHz is within a few hundredths of a dB).
    for (const auto& mode : kEveryMode) {
        DynamicsSettings s = firstBandAt(mode.mode, 1, 100.0, 10000.0);
        s.bands[0].curveA = {kCurveCompress, -24.0, 4.0, -12.0};
        s.bands[0].kneeDb = 0.0;
        EXPECT_NEAR(gainOfSineDb(s, mode.isLinear, 1000.0, 1.0, 48000), -12.0, 0.1) << "mode " << mode.mode;
    }
}

TEST(DynamicsEngine, BothCurvesOfABandAddTheirLaws)
{
    // A sine in the middle of the band is held at the sum of its two curves' laws at its level (a full-scale sine
    // reads 0 dB), with either curve alone or both acting, in every topology.
    const struct {
        const char* name;
        DynamicsCurve a, b;
        double amplitude;
    } rows[] = {
        {"cut and upward expansion", {kCurveCompress, -24.0, 4.0, -12.0}, {kCurveExpand, -6.0, 2.0, 6.0}, 1.0},
        {"second curve alone", {kCurveOff, 0.0, 1.0, 0.0}, {kCurveCompress, -30.0, 4.0, -12.0}, 1.0},
        {"downward expansion and cut", {kCurveExpand, 0.0, 2.0, -20.0}, {kCurveCompress, -24.0, 3.0, -6.0}, 0.5},
    };
    for (const auto& mode : kEveryMode) {
        for (const auto& row : rows) {
            DynamicsSettings s = firstBandAt(mode.mode, 1, 100.0, 10000.0);
            s.bands[0].curveA = row.a;
            s.bands[0].curveB = row.b;
            s.bands[0].kneeDb = 0.0;
            const double levelDb = 20.0 * std::log10(row.amplitude);
            const double expectedDb =
                computeBandGain(row.a, levelDb, 0.0, -110.0) + computeBandGain(row.b, levelDb, 0.0, -110.0);
            EXPECT_NEAR(gainOfSineDb(s, mode.isLinear, 1000.0, row.amplitude, 48000), expectedDb, 0.1)
                << row.name << ", mode " << mode.mode;
        }
    }
}

TEST(DynamicsEngine, ABandGetsTheSameGainsBesideANeighbourAsAlone)
{
    // Outside the crossover a band's detector and law are its own: beside a second band its published gains are
    // those it gets alone, over loud and quiet stretches (attacks, releases, the auto release's hold) with lines
    // following the loudness, for every kind of curve and knee.
    const struct {
        const char* name;
        DynamicsCurve a, b;
        double kneeDb;
        bool autoRelease;
    } rows[] = {
        {"cut, auto release", {kCurveCompress, -30.0, 4.0, -12.0}, {kCurveOff, 0.0, 1.0, 0.0}, 6.0, true},
        {"cut and lift, sharp knee", {kCurveCompress, -20.0, 3.0, -10.0}, {kCurveCompress, -50.0, 2.0, 6.0}, 0.0, false},
        {"expansions, auto release", {kCurveExpand, -40.0, 2.0, -20.0}, {kCurveExpand, -10.0, 1.5, 6.0}, 4.0, true},
    };
    Signal in = test::Noise(2, 48000, 0.5);
    for (auto& channel : in)
        for (int i = 0; i < 48000; ++i) channel[i] *= (i / 8000) % 2 == 0 ? 1.0 : 0.03;
    for (const auto& row : rows) {
        DynamicsSettings pair;
        pair.mode = kDynamicsBell;
        pair.bandCount = 2;
        pair.autoLevel = true;
        pair.autoRelease = row.autoRelease;
        const double edges[3] = {100.0, 1000.0, 8000.0};
        for (int j = 0; j < 2; ++j) {
            DynamicsBandSettings& band = pair.bands[j];
            band.lowHz = edges[j];
            band.highHz = edges[j + 1];
            band.curveA = row.a;
            band.curveB = row.b;
            band.curveA.lineDb += 6.0 * j;
            band.kneeDb = row.kneeDb;
            band.attackMs = 1.0;
            band.releaseMs = 30.0;
        }
        const auto gainsOf = [&](const DynamicsSettings& s, int band) {
            auto engine = MakeEngine(s, kRate);
            Signal out(2, std::vector<double>(48000, 0.0));
            std::vector<float> gains;
            for (int from = 0; from < 48000; from += 64) {
                test::RunRange(*engine, in, out, from, from + 64, 64);
                gains.push_back(engine->BandLevel(band).gainDb);
            }
            return gains;
        };
        for (int j = 0; j < 2; ++j) {
            DynamicsSettings alone = pair;
            alone.bandCount = 1;
            alone.bands[0] = pair.bands[j];
            const std::vector<float> gains = gainsOf(alone, 0);
            EXPECT_EQ(gainsOf(pair, j), gains) << row.name << ", band " << j;
            const auto [least, most] = std::minmax_element(gains.begin(), gains.end());
            EXPECT_GT(*most - *least, 1.0f) << row.name << ", band " << j;  // the gains move
        }
    }
}

TEST(DynamicsEngine, CompressesASineToItsRange)
{
    // One band: the band is the input. A full-scale sine reads 0 dB; line -24, ratio 4 asks -18, the range
    // bounds it at -12 dB.
    DynamicsSettings s;
    s.bandCount = 1;
    s.bands[0].curveA = {kCurveCompress, -24.0, 4.0, -12.0};
    s.bands[0].kneeDb = 0.0;
    auto engine = MakeEngine(s, kRate);
    const Signal in = test::Sine(2, 48000, 1000.0, 1.0, kRate);
    const Signal out = RunAll(*engine, in);
    const double db = 20.0 * std::log10(test::Rms(out[0], 24000, 48000) / test::Rms(in[0], 24000, 48000));
    EXPECT_NEAR(db, -12.0, 0.05);  // detector ripple at 2 kHz through a 5 ms average
    EXPECT_NEAR(engine->TakeBandReduction(0), -12.0f, 0.05f);
    EXPECT_EQ(engine->TakeBandReduction(0), 0.0f);  // taken and cleared
    MeterBatch frames;
    const int count = engine->Meters().Drain(frames);
    ASSERT_GT(count, 0);
    EXPECT_NEAR(frames[count - 1].gainReductionDb, 12.0f, 0.05f);  // the meter shows the cut as a positive reduction
    const DynamicsEngine::BandReading reading = engine->BandLevel(0);
    EXPECT_NEAR(reading.levelDb, 0.0f, 0.1f);
    EXPECT_NEAR(reading.gainDb, -12.0f, 0.05f);
}

TEST(DynamicsEngine, CurveModeChangeFadesTheOldGainOutThenTheNewLawIn)
{
    // One band on a steady full-scale sine (level 0 dB) with gains that follow at once: Compress line -24,
    // ratio 4 gives -12 dB (its range); Expand line +3, ratio 3 gives -6 dB.
    DynamicsSettings s;
    s.bandCount = 1;
    s.bands[0].kneeDb = 0.0;
    s.bands[0].attackMs = s.bands[0].releaseMs = 0.05;
    s.bands[0].curveA = {kCurveCompress, -24.0, 4.0, -12.0};
    auto engine = MakeEngine(s, kRate);
    constexpr int kSwitch = 9600, kEnd = kSwitch + 6000;
    const Signal in = test::Sine(2, kEnd, 1000.0, 1.0, kRate);
    Signal out(2, std::vector<double>(kEnd, 0.0));
    test::RunRange(*engine, in, out, 0, kSwitch);
    s.bands[0].curveA = {kCurveExpand, 3.0, 3.0, -20.0};
    engine->ApplySettings(s);
    test::RunRange(*engine, in, out, kSwitch, kEnd, 64);
    // The gain in dB over the 1 ms (one cycle) around `ms` after the switch.
    const auto gainDbAt = [&](double ms) {
        const int mid = kSwitch + static_cast<int>(ms * 48.0);
        return 20.0 * std::log10(test::Rms(out[0], mid - 24, mid + 24) / test::Rms(in[0], mid - 24, mid + 24));
    };
    EXPECT_NEAR(gainDbAt(-5.0), -12.0, 0.1);
    // Out: the old law (its line, range and ratio gliding to the new values meanwhile) times a falling weight.
    double previous = -12.1;
    for (double ms = 0.0; ms <= 30.0; ms += 2.5) {
        const double g = gainDbAt(ms);
        EXPECT_GE(g, previous - 0.05) << ms;
        previous = g;
    }
    EXPECT_LT(gainDbAt(5.0), -9.0);
    EXPECT_NEAR(gainDbAt(30.0), 0.0, 0.3);
    // In: the new law from its jumped values, linearly in dB over the next 30 ms.
    EXPECT_NEAR(gainDbAt(45.0), -3.0, 0.3);
    EXPECT_NEAR(gainDbAt(100.0), -6.0, 0.1);
}

TEST(DynamicsEngine, PublishesTheBandLevelOnEverySixtyFourthSampleOfABlock)
{
    // The band readings are taken on samples 0, 64, 128 ... of each host block: a single block of silence whose
    // last 29 samples are a full-scale tone reads the tone when it is 129 samples long (taken at sample 128), and
    // still the silence when it is 128 long (taken at 64).
    for (const int length : {128, 129}) {
        DynamicsSettings s;
        s.bandCount = 1;
        auto engine = MakeEngine(s, kRate);
        Signal in = test::Sine(2, length, 1000.0, 1.0, kRate);
        for (auto& channel : in) std::fill(channel.begin(), channel.end() - 29, 0.0);
        RunAll(*engine, in, length);
        const float levelDb = engine->BandLevel(0).levelDb;
        if (length == 129)
            EXPECT_GT(levelDb, -40.0f);
        else
            EXPECT_LT(levelDb, -100.0f);
    }
}

TEST(DynamicsEngine, PublishesOnlyWhileAskedAndAnswersOutOfRangeBands)
{
    auto engine = MakeEngine(Compressing(kDynamicsCrossover), kRate);
    EXPECT_EQ(engine->BandLevel(6).levelDb, -120.0f);
    EXPECT_EQ(engine->BandLevel(6).gainDb, 0.0f);
    EXPECT_EQ(engine->BandLevel(-1).levelDb, -120.0f);
    EXPECT_EQ(engine->TakeBandReduction(-1), 0.0f);
    EXPECT_EQ(engine->TakeBandReduction(6), 0.0f);

    engine->SetPublishMeters(false);
    const Signal in = test::Noise(2, 4800, 0.9);
    RunAll(*engine, in);
    DynamicsEngine::AnalyzerPair pair;
    EXPECT_FALSE(engine->Analyzer().Pop(pair));
    EXPECT_EQ(engine->TakeBandReduction(1), 0.0f);
    EXPECT_EQ(engine->BandLevel(1).levelDb, -120.0f);
    MeterBatch frames;
    EXPECT_EQ(engine->Meters().Drain(frames), 4800 / 192);  // meter frames go on: 4 ms each

    engine->SetPublishMeters(true);
    const Signal out = RunAll(*engine, in);
    // The analyser gets each frame's channel mean of the input and of the output.
    int pairs = 0;
    while (engine->Analyzer().Pop(pair)) {
        ASSERT_LT(pairs, 4800);
        ASSERT_FLOAT_EQ(pair.input, static_cast<float>(0.5 * (in[0][pairs] + in[1][pairs]))) << pairs;
        ASSERT_FLOAT_EQ(pair.output, static_cast<float>(0.5 * (out[0][pairs] + out[1][pairs]))) << pairs;
        ++pairs;
    }
    EXPECT_EQ(pairs, 4800);
    EXPECT_LT(engine->TakeBandReduction(1), -1.0f);
    EXPECT_GT(engine->BandLevel(1).levelDb, -60.0f);
}

TEST(DynamicsEngine, SubBlocksGiveTheSameOutput)
{
    for (const auto& row : kEveryMode) {
        DynamicsSettings s = Compressing(row.mode);
        s.lookAheadMs = 3.0;
        s.autoRelease = true;
        const Signal in = test::Noise(2, 9000, 0.7);
        auto whole = MakeEngine(s, kRate, row.isLinear);
        const Signal reference = RunAll(*whole, in, 9000);
        for (int block : {1, 3, 64, 511}) {
            auto engine = MakeEngine(s, kRate, row.isLinear);
            EXPECT_EQ(RunAll(*engine, in, block), reference) << "mode " << row.mode << " block " << block;
        }
    }
}

// Over steady stretches the engine runs the detectors of several samples ahead of their gains; a block of one
// frame allows no run. Whatever it runs ahead must give exactly what one frame at a time gives: through the
// loudness offsets, silences (detectors at rest), a setting moved mid-stream and the fades and glides it starts
// (the look-ahead's crossfade and the processing fade-in among them, both stepping inside runs).
TEST(DynamicsEngine, RunsAheadGiveWhatOneFrameAtATimeGives)
{
    // Auto level off, the filter designs due every 16 frames fall anywhere in a run; three bands spread one
    // frame's values over vector groups shared with the next.
    const struct {
        const char* name;
        int mode;
        bool isLinear;
        int channels, bands;
        bool autoLevel;
        void (*then)(DynamicsSettings&);
        void (*first)(DynamicsSettings&) = nullptr;  // before the start
        double rate = kRate;
    } rows[] = {
        {"crossover, band off", kDynamicsCrossover, false, 2, 4, true, [](DynamicsSettings& s) { s.bands[1].on = false; }},
        {"crossover, glide", kDynamicsCrossover, false, 2, 3, false, [](DynamicsSettings& s) { s.crossoverHz[0] = 400.0; }},
        {"crossover, gentle", kDynamicsCrossover, false, 2, 4, true, [](DynamicsSettings& s) { s.gentleCrossover = 1; }},
        {"bell, band off, mono", kDynamicsBell, false, 1, 3, true, [](DynamicsSettings& s) { s.bands[2].on = false; }},
        {"bell, glide", kDynamicsBell, false, 2, 3, false, [](DynamicsSettings& s) { s.bands[1].highHz = 2500.0; }},
        {"bell, listen", kDynamicsBell, false, 2, 4, true, [](DynamicsSettings& s) { s.bands[0].listen = true; }},
        {"band, makeup", kDynamicsBand, true, 2, 3, true, [](DynamicsSettings& s) { s.bands[2].makeupDb = 4.0; }},
        {"linear, glide", kDynamicsLinearBand, true, 2, 3, false, [](DynamicsSettings& s) { s.bands[0].highHz = 400.0; }},
        {"linear, to bell", kDynamicsLinearBand, true, 2, 4, true, [](DynamicsSettings& s) { s.mode = kDynamicsBell; }},
        {"bell, disabled", kDynamicsBell, false, 3, 4, true, [](DynamicsSettings& s) { s.enabled = false; }},
        {"bell, look-ahead", kDynamicsBell, false, 3, 3, true, [](DynamicsSettings& s) { s.lookAheadMs = 7.0; }},
        {"crossover, look-ahead", kDynamicsCrossover, false, 2, 3, false,
         [](DynamicsSettings& s) { s.lookAheadMs = 0.5; }},
        {"bell, enabled", kDynamicsBell, false, 2, 3, true, [](DynamicsSettings& s) { s.enabled = true; },
         [](DynamicsSettings& s) { s.enabled = false; }},
        {"crossover, enabled", kDynamicsCrossover, false, 3, 4, true, [](DynamicsSettings& s) { s.enabled = true; },
         [](DynamicsSettings& s) { s.enabled = false; }},
        // The longest look-ahead the rings hold, a band listened to through it.
        {"bell, longest look-ahead", kDynamicsBell, false, 3, 3, true, [](DynamicsSettings& s) { s.mix = 0.7; },
         [](DynamicsSettings& s) {
             s.lookAheadMs = 10.0;
             s.bands[1].listen = true;
         },
         192000.0},
    };
    constexpr int kFrames = 22000, kChange = 16000;
    for (const auto& row : rows) {
        DynamicsSettings s = Compressing(row.mode);
        s.bandCount = row.bands;
        s.autoLevel = row.autoLevel;
        s.autoRelease = true;
        s.lookAheadMs = 2.0;
        if (row.first) row.first(s);
        DynamicsSettings then = s;
        row.then(then);
        Signal in = test::Noise(row.channels, kFrames, 0.5);
        for (auto& channel : in)
            for (int i = 1000; i < 15000; ++i) channel[i] = 0.0;  // long enough for the detectors to reach 0
        const auto render = [&](int block) {
            auto engine = MakeEngine(s, row.rate, row.isLinear);
            Signal out(in.size(), std::vector<double>(kFrames, 0.0));
            test::RunRange(*engine, in, out, 0, kChange, block);
            engine->ApplySettings(then);
            test::RunRange(*engine, in, out, kChange, kFrames, block);
            return out;
        };
        const Signal reference = render(1);
        for (int block : {64, 100, 4096}) EXPECT_EQ(render(block), reference) << row.name << ", block " << block;
    }
}

TEST(DynamicsEngine, ResetGivesTheFirstRunAgain)
{
    for (int mode : {kDynamicsCrossover, kDynamicsBell, kDynamicsBand, kDynamicsLinearBand}) {
        auto engine = MakeEngine(Compressing(mode), kRate, true);
        const Signal in = test::Noise(2, 8000, 0.7);
        const Signal first = RunAll(*engine, in);
        engine->Reset();
        EXPECT_EQ(RunAll(*engine, in), first) << mode;
    }
}

TEST(DynamicsEngine, SoftResetKeepsTheSignalContinuous)
{
    const DynamicsSettings s = Compressing(kDynamicsCrossover);
    auto engine = MakeEngine(s, kRate);
    auto reference = MakeEngine(s, kRate);
    const Signal in = test::Noise(2, 8000, 0.7);
    Signal out(2, std::vector<double>(8000, 0.0));
    test::RunRange(*engine, in, out, 0, 4000);
    engine->SoftReset();  // settings unchanged: nothing cleared
    test::RunRange(*engine, in, out, 4000, 8000);
    EXPECT_EQ(out, RunAll(*reference, in));
}

TEST(DynamicsEngine, RateZeroActsAs48k)
{
    const DynamicsSettings s = Compressing(kDynamicsBell);
    auto zero = MakeEngine(s, 0.0);
    auto standard = MakeEngine(s, 48000.0);
    const Signal in = test::Noise(2, 4000, 0.7);
    EXPECT_EQ(RunAll(*zero, in), RunAll(*standard, in));
}

TEST(DynamicsEngine, ZeroFramesWriteNothingAndRestoreTheFloatingPointMode)
{
#if NUVEL_HAS_MXCSR
    auto engine = MakeEngine(Compressing(kDynamicsCrossover), kRate);
    double sample = 0.25, output = 7.0;
    const double* ins[1] = {&sample};
    double* outs[1] = {&output};
    const unsigned before = _mm_getcsr();
    engine->Process(ins, outs, 1, 0);
    EXPECT_EQ(_mm_getcsr(), before);
    EXPECT_EQ(output, 7.0);
    engine->Process(ins, outs, 1, 1);
    EXPECT_EQ(_mm_getcsr(), before);
#endif
}

// One band (the band is the input) held down by up to 12 dB: a -6 dBFS 1 kHz tone asks for the whole range.
DynamicsSettings HoldingOneBand(bool isAuto, double releaseMs)
{
    DynamicsSettings s;
    s.bandCount = 1;
    s.bands[0].curveA = {kCurveCompress, -30.0, 4.0, -12.0};
    s.bands[0].kneeDb = 0.0;
    s.bands[0].attackMs = 10.0;
    s.bands[0].releaseMs = releaseMs;
    s.autoRelease = isAuto;
    return s;
}

// The tone at -6 dBFS for holdFrames, then at -60 dBFS (far under the line) for a second; mono.
Signal HoldThenQuiet(int holdFrames)
{
    Signal in = test::Sine(1, holdFrames + 48000, 1000.0, 0.5, kRate);
    for (size_t i = size_t(holdFrames); i < in[0].size(); ++i) in[0][i] *= 0.002;
    return in;
}

// The gain over the millisecond (48 frames, one period of the tone) from frame `at`, dB.
double GainDbAt(const Signal& in, const Signal& out, int at)
{
    return 20.0 * std::log10(test::Rms(out[0], at, at + 48) / test::Rms(in[0], at, at + 48));
}

// A curve moved mid-stream, its ratio or its mode, settles where the same curve set from the start holds a steady
// tone: the gain law follows the ratio and the mode it has now, not those it started with.
TEST(DynamicsEngine, MovedCurveHoldsWhatTheSameCurveHoldsFromTheStart)
{
    // Both curves' lines gliding at once, each to its own place, as well as a curve changed in other ways.
    const DynamicsCurve off{kCurveOff, 0.0, 1.0, 0.0};
    const struct {
        const char* name;
        DynamicsCurve from, to, fromB, toB;
    } rows[] = {
        {"ratio 2 to 8", {kCurveCompress, -30.0, 2.0, -40.0}, {kCurveCompress, -30.0, 8.0, -40.0}, off, off},
        {"compress to expand", {kCurveCompress, -30.0, 2.0, -40.0}, {kCurveExpand, -30.0, 2.0, 40.0}, off, off},
        {"both lines", {kCurveCompress, -30.0, 4.0, -40.0}, {kCurveCompress, -20.0, 4.0, -40.0},
         {kCurveExpand, -12.0, 2.0, 10.0}, {kCurveExpand, -9.0, 2.0, 10.0}},
    };
    constexpr int kSecond = 48000;
    const Signal in = test::Sine(1, kSecond, 1000.0, 0.5, kRate);
    for (const auto& row : rows) {
        DynamicsSettings from = HoldingOneBand(false, 50.0), to = from;
        from.bands[0].curveA = row.from;
        to.bands[0].curveA = row.to;
        from.bands[0].curveB = row.fromB;
        to.bands[0].curveB = row.toB;
        auto moved = MakeEngine(from, kRate);
        Signal out(1, std::vector<double>(kSecond, 0.0));
        test::RunRange(*moved, in, out, 0, kSecond / 2);
        moved->ApplySettings(to);
        test::RunRange(*moved, in, out, kSecond / 2, kSecond);
        auto fresh = MakeEngine(to, kRate);
        const Signal reference = RunAll(*fresh, in);
        const int at = kSecond - 4800;
        EXPECT_NEAR(GainDbAt(in, out, at), GainDbAt(in, reference, at), 0.01) << row.name;
        EXPECT_GT(std::fabs(GainDbAt(in, reference, at)), 3.0) << row.name;  // the law is at work
    }
}

// Auto release: a short peak lets go at 0.3 x Release; a long hold lets go fast only to about half its cut and then
// at 3 x Release, so the longer the band was held down, the slower it comes back.
TEST(DynamicsEngine, AutoReleaseLetsGoSlowerAfterALongHold)
{
    // 150 ms Release: the fast release is Manual's at 45 ms, the slow envelope follows with 450 ms. The detector
    // (5 ms) takes about 30 ms to fall under the line.
    auto gainsAfter = [](int holdFrames, bool isAuto, double releaseMs) {
        const Signal in = HoldThenQuiet(holdFrames);
        auto engine = MakeEngine(HoldingOneBand(isAuto, releaseMs), kRate);
        const Signal out = RunAll(*engine, in);
        return std::array<double, 3>{GainDbAt(in, out, holdFrames - 480), GainDbAt(in, out, holdFrames + 4800),
                                     GainDbAt(in, out, holdFrames + 14400)};
    };
    const auto shortPeak = gainsAfter(2400, true, 150.0);
    const auto longHold = gainsAfter(144000, true, 150.0);
    const auto manualShort = gainsAfter(2400, false, 45.0);
    const auto manualLong = gainsAfter(144000, false, 45.0);
    SCOPED_TRACE(testing::Message() << "short " << shortPeak[1] << ", " << shortPeak[2] << "; long " << longHold[1]
                                    << ", " << longHold[2]);
    // Both holds reach the whole cut (the detector's ripple keeps it 0.2 dB short).
    EXPECT_NEAR(shortPeak[0], -12.0, 0.3);
    EXPECT_NEAR(longHold[0], -12.0, 0.3);
    // After 50 ms the slow envelope holds a tenth of the cut, under the fast release: the band lets go as Manual at
    // 45 ms, down to half that tenth (-0.6 dB), which then goes with the slow envelope.
    EXPECT_NEAR(shortPeak[1], manualShort[1], 0.2);
    EXPECT_GT(shortPeak[2], -0.6);
    // After 3 s it holds the whole cut: 100 ms after the hold the band sits near half of it (the slow envelope has
    // let go of a sixth meanwhile), 300 ms after still under -2.5 dB, where Manual at 45 ms is back at 0.
    EXPECT_NEAR(longHold[1], -5.0, 1.0);
    EXPECT_LT(longHold[2], -2.5);
    EXPECT_GT(manualLong[2], -0.3);
    EXPECT_LT(longHold[1], shortPeak[1] - 2.5);
}

// Auto release leaves the attack alone: at Release R its fast release is Manual's at 0.3 R, and the two hold the
// tone down alike, sample for sample, from the first sample to the end of a 3 s hold. After a long hold and a
// pause the next note is caught at the attack's pace, never sooner than Manual catches it.
TEST(DynamicsEngine, AutoReleaseLeavesTheAttackAlone)
{
    const Signal in = HoldThenQuiet(144000);
    auto automatic = MakeEngine(HoldingOneBand(true, 150.0), kRate);
    auto manual = MakeEngine(HoldingOneBand(false, 45.0), kRate);
    const Signal autoOut = RunAll(*automatic, in);
    const Signal manualOut = RunAll(*manual, in);
    for (int i = 0; i < 144000; ++i) ASSERT_EQ(autoOut[0][i], manualOut[0][i]) << i;

    // A softer note after a 300 ms pause, at -22 dBFS: it asks for -6 dB, where the slow envelope still holds about
    // -6.6 dB. Frames until the gain has gone 63 % of the way from where the release left it to where it settles
    // (the detector's rise included), against Manual's from its own start: both follow the 10 ms attack.
    // Auto's release left the band near -3.3 dB, so its attack starts a little later, once the rising detector
    // asks for more than that; it is never quicker than Manual's.
    auto framesToCatch = [](bool isAuto, double releaseMs) {
        const int onset = 144000 + 14400;
        Signal again = HoldThenQuiet(144000);
        for (size_t i = size_t(onset); i < again[0].size(); ++i) again[0][i] *= std::pow(10.0, -22.0 / 20.0) / 0.001;
        auto engine = MakeEngine(HoldingOneBand(isAuto, releaseMs), kRate);
        const Signal out = RunAll(*engine, again);
        const double startDb = GainDbAt(again, out, onset - 48);
        const double settledDb = GainDbAt(again, out, onset + 9600);
        const double goalDb = startDb + (1.0 - std::exp(-1.0)) * (settledDb - startDb);
        for (int at = onset; at < onset + 9600; at += 12)
            if (GainDbAt(again, out, at) <= goalDb) return at - onset;
        return 9600;
    };
    const int autoFrames = framesToCatch(true, 150.0);
    const int manualFrames = framesToCatch(false, 45.0);
    SCOPED_TRACE(testing::Message() << "Auto " << autoFrames << " frames, Manual " << manualFrames);
    // Manual about 14 ms, Auto about 17 ms; a tenth is the 1 ms gain window's reach.
    EXPECT_GE(autoFrames, manualFrames - manualFrames / 10);
    EXPECT_LE(autoFrames, manualFrames * 3 / 2);
}

// Manual times from outside: the gain moves toward its target as a one-pole in dB, at the attack while the cut
// deepens and at the release while it lets go. Each time constant is read off the decay of the distance to the
// target between two moments after the detector has crossed the line (a few ms), so the detector's own
// averaging stays out of it.
TEST(DynamicsEngine, ManualAttackAndReleaseAreTheGainsTimeConstants)
{
    struct Row {
        double attackMs, releaseMs;
    };
    const Row rows[] = {{10.0, 100.0}, {40.0, 250.0}, {3.0, 30.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "attack " << r.attackMs << " ms, release " << r.releaseMs << " ms");
        const int hold = 48000;
        const Signal in = HoldThenQuiet(hold);
        DynamicsSettings s = HoldingOneBand(false, r.releaseMs);
        s.bands[0].attackMs = r.attackMs;
        auto engine = MakeEngine(s, kRate);
        const Signal out = RunAll(*engine, in);
        const auto msAt = [](double ms) { return static_cast<int>(std::lround(ms * 48.0)); };
        // The tone asks for the whole -12 dB range from about 1 ms on; it lets go from -12 dB to 0 by about 30 ms
        // after the drop to -60 dBFS.
        const double settledDb = GainDbAt(in, out, hold - 480);
        ASSERT_NEAR(settledDb, -12.0, 0.05);
        const auto timeConstantMs = [&](int from, double t1Ms, double t2Ms, double targetDb) {
            const double d1 = GainDbAt(in, out, from + msAt(t1Ms)) - targetDb;
            const double d2 = GainDbAt(in, out, from + msAt(t2Ms)) - targetDb;
            return (t2Ms - t1Ms) / std::log(d1 / d2);
        };
        const double attackStart = 2.0, releaseStart = 35.0;
        EXPECT_NEAR(timeConstantMs(0, attackStart, attackStart + 2.0 * r.attackMs, settledDb), r.attackMs,
                    0.01 * r.attackMs);
        EXPECT_NEAR(timeConstantMs(hold, releaseStart, releaseStart + 2.0 * r.releaseMs, 0.0), r.releaseMs,
                    0.01 * r.releaseMs);
    }
}

TEST(DynamicsEngine, SilenceGivesSilenceWithoutDenormals)
{
    for (int mode : {kDynamicsCrossover, kDynamicsBell, kDynamicsBand, kDynamicsLinearBand}) {
        auto engine = MakeEngine(Compressing(mode), kRate, true);
        Signal in = test::Noise(2, 48000, 0.5);
        for (int ch = 0; ch < 2; ++ch) std::fill(in[ch].begin() + 2000, in[ch].end(), 0.0);
        const Signal out = RunAll(*engine, in);
        for (int i = 46000; i < 48000; ++i)
            ASSERT_TRUE(out[0][i] == 0.0 || std::fabs(out[0][i]) >= 2.2250738585072014e-308) << mode << " " << i;
    }
}

}  // namespace
}  // namespace nuvel
