#include "plugins/urvane/UrvaneEngine.h"

#include "dsp/dynamics/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "tests/support/DynamicsTestSupport.h"
#include "tests/support/SaturationTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

using test::concat;
using test::render;
using test::Stereo;
using test::stereoOf;

constexpr double kRate = 48000.0;
constexpr double kSpeed = 13.416407864998739;

std::unique_ptr<UrvaneEngine> engineWith(const UrvaneSettings& s, double rate = kRate, int maxFrames = 512)
{
    return test::preparedEngine<UrvaneEngine>(s, rate, maxFrames);
}

std::vector<double> sineAtRms(double rmsDb, int length)
{
    return test::sine(length, 1000.0, kRate, std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0));
}

// The meter frames written while the signal runs through in blocks of 192 samples.
std::vector<UrvaneMeterFrame> framesOf(UrvaneEngine& e, const std::vector<double>& x)
{
    std::vector<UrvaneMeterFrame> frames;
    std::vector<double> out(192);
    for (size_t at = 0; at + 192 <= x.size(); at += 192) {
        const double* ins[2] = {x.data() + at, x.data() + at};
        std::vector<double> other(192);
        double* outs[2] = {out.data(), other.data()};
        e.Process(ins, outs, 2, 192);
        UrvaneMeterFrame f;
        while (e.Meters().Pop(f)) frames.push_back(f);
    }
    return frames;
}

// The rider the Auto Level tests use: no side-chain filter, the target at -24 (where the loudness correction is
// 0 dB), 12 dB each way.
UrvaneSettings autoLevelRider(bool autoLevel = true)
{
    UrvaneSettings s;
    s.scHpf = 0;
    s.targetDb = -24.0;
    s.rangeUpDb = s.rangeDownDb = 12.0;
    s.autoLevel = autoLevel;
    return s;
}

// A steady sine off the target: the fader moves toward target - level, no faster than the speed upward and
// twice that downward, slowing over its last 1.5 dB, and stops within 0.25 dB of the wanted value (or at the
// range).
TEST(UrvaneEngine, FaderRidesTowardTheTargetAtItsSpeed)
{
    struct Row {
        double inDb, rangeUpDb, rangeDownDb, wantDb, rateDbPerSecond;
    };
    const Row rows[] = {
        {-24.0, 12.0, 12.0, 6.0, kSpeed},         // 6 dB under the target: up at the speed
        {-12.0, 12.0, 12.0, -6.0, 2.0 * kSpeed},  // 6 dB over: down twice as fast
        {-24.0, 3.0, 12.0, 3.0, kSpeed},          // held by the range
        {-24.0, 0.0, 12.0, 0.0, 0.0},             // never rises
        {-12.0, 12.0, 0.0, 0.0, 0.0},             // never falls
    };
    for (const Row& r : rows) {
        UrvaneSettings s;
        s.scHpf = 0;
        s.rangeUpDb = r.rangeUpDb;
        s.rangeDownDb = r.rangeDownDb;
        auto e = engineWith(s);
        const std::vector<UrvaneMeterFrame> frames = framesOf(*e, sineAtRms(r.inDb, static_cast<int>(3 * kRate)));
        ASSERT_EQ(frames.size(), 750u);
        double fastest = 0.0;
        for (size_t k = 1; k < frames.size(); ++k) {
            const double moved = std::fabs(frames[k].faderDb - frames[k - 1].faderDb) / 0.004;
            ASSERT_LE(moved, r.rateDbPerSecond * (1.0 + 1e-5) + 1e-3) << r.inDb << " " << k;
            // Within 1.75 dB of the wanted value it slows down in proportion to the distance past the dead band.
            const double past = std::fabs(r.wantDb - frames[k - 1].faderDb) - 0.25;
            ASSERT_LE(moved, r.rateDbPerSecond * std::clamp((past + 0.02) / 1.5, 0.0, 1.0) * (1.0 + 1e-5) + 1e-3)
                << r.inDb << " " << k;
            fastest = std::max(fastest, moved);
        }
        EXPECT_NEAR(fastest, r.rateDbPerSecond, 1e-3 * r.rateDbPerSecond + 1e-3) << r.inDb;
        const double settled = frames.back().faderDb;
        EXPECT_LE(std::fabs(settled - r.wantDb), 0.25 + 1e-3) << r.inDb;
        EXPECT_EQ(settled == 0.0, r.wantDb == 0.0);
        EXPECT_NEAR(frames.back().phraseDb, r.inDb, 0.01);
        EXPECT_EQ(frames.back().aboveFloor, 1.0f);
    }
}

// Auto Level moves the target with the input's loudness (0 dB correction at -24 LUFS): with the target at -24,
// a steady voice at any recording level is then left where it is, where without it the fader rides it to the
// target (within the 12 dB ranges). The correction follows at once only for the first ten seconds of signal,
// then with 120 s: a voice that jumps from -36 to -12 dBFS after twelve seconds is ridden down as if Auto Level
// were off. A 1 kHz sine reads its RMS level in LUFS to within a few hundredths.
TEST(UrvaneEngine, AutoLevelMovesTheTargetWithTheLoudness)
{
    struct Row {
        double inDb, firstSeconds, thenDb;
        bool autoLevel;
        double wantDb;
    };
    const Row rows[] = {
        {-12.0, 5.0, -12.0, false, -12.0}, {-36.0, 5.0, -36.0, false, 12.0}, {-12.0, 5.0, -12.0, true, 0.0},
        {-36.0, 5.0, -36.0, true, 0.0},    {-36.0, 12.0, -12.0, true, -12.0},
    };
    for (const Row& r : rows) {
        const UrvaneSettings s = autoLevelRider(r.autoLevel);
        auto e = engineWith(s);
        const std::vector<UrvaneMeterFrame> frames =
            framesOf(*e, concat(sineAtRms(r.inDb, static_cast<int>(r.firstSeconds * kRate)),
                                sineAtRms(r.thenDb, static_cast<int>(4 * kRate))));
        EXPECT_NEAR(frames.back().faderDb, r.wantDb, 0.3) << r.inDb << " " << r.thenDb << " " << r.autoLevel;
    }
}

// The side-chain high-pass, chosen while the rider runs: the higher its corner, the less of a 70 Hz voice the
// detector hears, so the further the fader lifts it (off, 80 Hz, 160 Hz: each at least 1 dB above the last).
TEST(UrvaneEngine, SidechainFilterChangeHidesTheLows)
{
    double settledDb[3];
    for (int choice = 0; choice < 3; ++choice) {
        UrvaneSettings s;
        s.scHpf = choice == 0 ? 2 : 0;
        s.rangeUpDb = 12.0;
        auto e = engineWith(s);
        const std::vector<double> voice = test::sine(static_cast<int>(4 * kRate), 70.0, kRate, 0.09);
        framesOf(*e, voice);
        s.scHpf = choice;
        e->SetParams(s);
        settledDb[choice] = framesOf(*e, voice).back().faderDb;
    }
    EXPECT_GT(settledDb[1], settledDb[0] + 1.0);
    EXPECT_GT(settledDb[2], settledDb[1] + 1.0);
}

// After the first ten seconds Auto Level still follows, slowly: a minute after the voice rises from -36 to -24 the
// target has come part of the way up with it, so the fader, which rode the new level down the full 12 dB at first,
// has let go of some of that.
TEST(UrvaneEngine, AutoLevelFollowsSlowlyAfterTenSeconds)
{
    const UrvaneSettings s = autoLevelRider();
    auto e = engineWith(s);
    const std::vector<UrvaneMeterFrame> frames = framesOf(
        *e, concat(sineAtRms(-36.0, static_cast<int>(12 * kRate)), sineAtRms(-24.0, static_cast<int>(60 * kRate))));
    const size_t jump = static_cast<size_t>(12 * kRate / 192);
    EXPECT_NEAR(frames[jump + 250].faderDb, -12.0, 0.3);
    EXPECT_GT(frames.back().faderDb, -10.0);
    EXPECT_LT(frames.back().faderDb, -1.0);
}

// The fast phase counts only signal within 20 dB of the gated loudness. A voice at -30 dBFS for 2.5 s, then
// 9 s of a quieter one just inside (counted: the ten seconds are over, so a jump to -18 dBFS is then ridden down
// the full range) or just outside those 20 dB (not counted: the fast phase goes on, and Auto Level takes the jump
// as the new level, less what the first voice still weighs in the gated loudness: the fader moves a little).
TEST(UrvaneEngine, AutoLevelFastPhaseCountsOnlySignalNearTheLoudness)
{
    const std::vector<double> first = sineAtRms(-30.0, static_cast<int>(2.5 * kRate));
    LoudnessMeter meter;
    meter.Prepare(kRate);
    for (double v : first) {
        const double frame[2] = {v, v};
        meter.Push(frame, 2);
    }
    ASSERT_TRUE(meter.hasResult);
    const double gatedDb = 10.0 * std::log10(meter.integratedPower + 1e-30) - 0.691;
    struct Row {
        double fromEdgeDb;  // the quiet voice's level over gated loudness - 20 dB
        double lowDb, highDb;  // where the fader ends
    };
    const Row rows[] = {{0.3, -12.0, -11.5}, {-0.3, -4.0, 0.0}};
    for (const Row& r : rows) {
        UrvaneSettings s = autoLevelRider();
        s.floorDb = -60.0;
        auto e = engineWith(s);
        const std::vector<double> x = concat(concat(first, sineAtRms(gatedDb - 20.0 + r.fromEdgeDb, static_cast<int>(9 * kRate))),
                                             sineAtRms(-18.0, static_cast<int>(4 * kRate)));
        const double fader = framesOf(*e, x).back().faderDb;
        EXPECT_GE(fader, r.lowDb) << r.fromEdgeDb;
        EXPECT_LE(fader, r.highDb) << r.fromEdgeDb;
    }
}

// Auto Level moves the floor with the target: after a loud voice (-12 dBFS, the correction near +12 dB with the
// target at -24) a quiet one at -38 dBFS lies under the moved floor (-45 + 12 dB): after 200 ms under it the
// phrase is forgotten; 10 dB louder it is ridden; without Auto Level the plain -45 dB floor lets -38 through,
// and a floor at either end of its range (-30, -60) parts what is 3 dB under it from what is 3 dB over.
TEST(UrvaneEngine, FloorFollowsAutoLevelAndReachesItsEnds)
{
    struct Row {
        bool autoLevel;
        double quietDb;
        bool isAbove;
        double floorDb = -45.0;
    };
    const Row rows[] = {
        {true, -38.0, false}, {true, -28.0, true}, {false, -38.0, true},
        {false, -33.0, false, -30.0}, {false, -27.0, true, -30.0},  // the ends of the floor's range
        {false, -63.0, false, -60.0}, {false, -57.0, true, -60.0},
    };
    for (const Row& r : rows) {
        UrvaneSettings s = autoLevelRider(r.autoLevel);
        s.floorDb = r.floorDb;
        auto e = engineWith(s);
        const std::vector<UrvaneMeterFrame> frames =
            framesOf(*e, concat(sineAtRms(-12.0, static_cast<int>(5 * kRate)), sineAtRms(r.quietDb, static_cast<int>(2 * kRate))));
        EXPECT_EQ(frames.back().aboveFloor, r.isAbove ? 1.0f : 0.0f) << r.autoLevel << " " << r.quietDb << " " << r.floorDb;
        EXPECT_EQ(frames.back().phraseDb == -120.0f, !r.isAbove) << r.autoLevel << " " << r.quietDb;
    }
}

// A new sample rate keeps the Auto Level phase: a fast phase under way keeps the share of its ten seconds that
// is left, and one that is over stays over, also when the offset lags the correction then. A voice at -36 dBFS
// (then, in the last row, 20 s at -24 dBFS), a rate change to 96 kHz, more of it, then a jump: taken at once
// as the new level while the ten seconds last (the fader stays near 0 dB), ridden once they are over (down the
// full 12 dB, or by what the 120 s law has not yet followed).
TEST(UrvaneEngine, AutoLevelPhaseSurvivesARateChange)
{
    struct Row {
        double beforeSeconds, laterSeconds, afterSeconds, jumpDb, wantDb;
    };
    const Row rows[] = {
        {12.0, 0.0, 0.0, -24.0, -12.0},   // over before the change
        {5.0, 0.0, 3.0, -12.0, 0.0},      // under way: about 7 s of the ten counted at the jump
        {5.0, 0.0, 7.0, -12.0, -12.0},    // over after the change
        {12.0, 20.0, 0.0, -24.0, -10.0},  // over, the offset some 10 dB behind the correction at the change
    };
    for (const Row& r : rows) {
        auto e = engineWith(autoLevelRider());
        framesOf(*e, concat(sineAtRms(-36.0, static_cast<int>(r.beforeSeconds * kRate)),
                            sineAtRms(-24.0, static_cast<int>(r.laterSeconds * kRate))));
        e->Prepare(2.0 * kRate, 512);
        auto at96k = [](double rmsDb, double seconds) {
            return test::sine(static_cast<int>(seconds * 2.0 * kRate), 1000.0, 2.0 * kRate,
                              std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0));
        };
        const std::vector<UrvaneMeterFrame> frames = framesOf(*e, concat(at96k(-36.0, r.afterSeconds), at96k(r.jumpDb, 4.0)));
        EXPECT_NEAR(frames.back().faderDb, r.wantDb, 1.0) << r.beforeSeconds << " " << r.laterSeconds << " " << r.afterSeconds;
    }
}

// A range made smaller pulls the fader inside it at once (with the range's 20 ms glide), also while the fader
// holds: under the floor in the first 200 ms, or inside the 0.25 dB dead band.
TEST(UrvaneEngine, SmallerRangePullsTheFaderIn)
{
    struct Row {
        double phraseDb, thenDb;  // the voice, then what follows it when the range changes
        double rangeUpDb, rangeDownDb;
        double lowDb, highDb;  // where the fader must be 150 to 190 ms after the change
    };
    const Row rows[] = {
        {-24.0, -70.0, 2.0, 6.0, 1.99, 2.01},     // ridden up, then under the floor: holding
        {-12.0, -70.0, 6.0, 2.0, -2.01, -1.99},   // ridden down, then under the floor
        {-24.0, -24.0, 5.6, 6.0, 5.59, 5.61},     // within the dead band: it stopped at +5.75
        {-24.0, -70.0, 0.0, 6.0, 0.0, 0.01},
    };
    for (const Row& r : rows) {
        UrvaneSettings s;
        s.scHpf = 0;
        auto e = engineWith(s);
        const std::vector<UrvaneMeterFrame> before = framesOf(*e, sineAtRms(r.phraseDb, static_cast<int>(2 * kRate)));
        ASSERT_NEAR(std::fabs(before.back().faderDb), 6.0, 0.26) << r.phraseDb;
        s.rangeUpDb = r.rangeUpDb;
        s.rangeDownDb = r.rangeDownDb;
        e->SetParams(s);
        const std::vector<UrvaneMeterFrame> after = framesOf(*e, sineAtRms(r.thenDb, static_cast<int>(0.2 * kRate)));
        for (size_t k = 38; k < 48; ++k) {
            ASSERT_GE(after[k].faderDb, r.lowDb) << r.phraseDb << " " << r.thenDb << " " << k;
            ASSERT_LE(after[k].faderDb, r.highDb) << r.phraseDb << " " << r.thenDb << " " << k;
        }
    }
}

// Settings beyond their ranges act as their ends, also in the glide to the next setting (mix 0.5).
TEST(UrvaneEngine, SettingsOutsideTheirRangesActAsTheirEnds)
{
    using Row = test::OutOfRangeRow<UrvaneSettings>;
    const Row rows[] = {
        {"target", [](UrvaneSettings& s, double v) { s.targetDb = v; }, -40.0, -30.0},
        {"target", [](UrvaneSettings& s, double v) { s.targetDb = v; }, 0.0, -6.0},
        {"range up", [](UrvaneSettings& s, double v) { s.rangeUpDb = v; }, 20.0, 12.0},
        {"range down", [](UrvaneSettings& s, double v) { s.rangeDownDb = v; }, -3.0, 0.0},
        {"range down", [](UrvaneSettings& s, double v) { s.rangeDownDb = v; }, 20.0, 12.0},
        {"speed", [](UrvaneSettings& s, double v) { s.speedDbPerSecond = v; }, 100.0, 60.0},
        {"speed", [](UrvaneSettings& s, double v) { s.speedDbPerSecond = v; }, 1.0, 3.0},
        {"floor", [](UrvaneSettings& s, double v) { s.floorDb = v; }, -20.0, -30.0},
        {"sc hpf", [](UrvaneSettings& s, double v) { s.scHpf = static_cast<int32_t>(v); }, 5.0, 2.0},
        {"output", [](UrvaneSettings& s, double v) { s.outputDb = v; }, 20.0, 12.0},
        {"mix", [](UrvaneSettings& s, double v) { s.mix = v; }, 1.5, 1.0},
        {"mix", [](UrvaneSettings& s, double v) { s.mix = v; }, -0.5, 0.0},
    };
    // Fast enough to reach the ranges' ends: a quiet voice ridden up, then a loud one ridden down.
    UrvaneSettings base;
    base.speedDbPerSecond = 60.0;
    UrvaneSettings then = base;
    then.mix = 0.5;
    test::expectOutOfRangeActsAsItsEnd<UrvaneEngine>(
        rows, base, then, concat(concat(sineAtRms(-36.0, 24000), sineAtRms(-3.0, 24000)), sineAtRms(-30.0, 24000)), kRate);
}

// After the ten seconds the offset follows the loudness correction with a 120 s time constant: a voice at
// -36 dBFS for 12 s, then at -24 dBFS for a minute; the offset is followed alongside from a meter of the same
// input, at once until ten seconds of signal after the meter's first result, then with 120 s. The fader, which
// rides toward the offset (target and voice both at -24), ends within the 0.25 dB dead band of it.
TEST(UrvaneEngine, AutoLevelFollowsTheCorrectionWith120Seconds)
{
    const UrvaneSettings s = autoLevelRider();
    auto e = engineWith(s);
    const std::vector<double> x =
        concat(sineAtRms(-36.0, static_cast<int>(12 * kRate)), sineAtRms(-24.0, static_cast<int>(60 * kRate)));
    LoudnessMeter meter;
    meter.Prepare(kRate);
    double offsetDb = 0.0;
    int64_t fast = static_cast<int64_t>(10 * kRate);
    const double slow = 1.0 - std::exp(-1.0 / (120.0 * kRate));
    for (double v : x) {
        const double frame[2] = {v, v};
        meter.Push(frame, 2);
        if (!meter.hasResult) continue;
        if (fast > 0) {
            offsetDb = meter.smoothedDb;
            --fast;
        } else {
            offsetDb += (meter.smoothedDb - offsetDb) * slow;
        }
    }
    ASSERT_LT(offsetDb, -5.0);  // well on the way from -12 dB, not there
    ASSERT_GT(offsetDb, -9.0);
    EXPECT_NEAR(framesOf(*e, x).back().faderDb, offsetDb, 0.3);
}

// A breath more than 12 dB under the phrase does not lift the fader; the word going on does.
TEST(UrvaneEngine, NoLiftInABreath)
{
    const std::vector<double> word = sineAtRms(-27.0, 7200);
    auto fadersAfter = [&](const std::vector<double>& next) {
        UrvaneSettings s;
        s.scHpf = 0;
        s.rangeUpDb = 12.0;
        auto e = engineWith(s);
        const std::vector<UrvaneMeterFrame> frames = framesOf(*e, concat(word, next));
        return std::vector<UrvaneMeterFrame>(frames.begin() + 7200 / 192, frames.end());
    };
    const std::vector<UrvaneMeterFrame> breath = fadersAfter(sineAtRms(-44.0, 9600));
    const std::vector<UrvaneMeterFrame> wordGoesOn = fadersAfter(sineAtRms(-27.0, 9600));
    for (size_t k = 10; k < breath.size(); ++k) ASSERT_EQ(breath[k].faderDb, breath[9].faderDb) << k;
    EXPECT_GT(breath[9].faderDb, 0.5);
    EXPECT_EQ(breath.back().aboveFloor, 1.0f);
    EXPECT_GT(wordGoesOn.back().faderDb, breath.back().faderDb + 2.0);
}

// Under the floor (a tone 15 dB below it) the fader holds for 200 ms, then drifts back to 0 dB (downward at twice
// the speed).
TEST(UrvaneEngine, BelowTheFloorTheFaderHoldsThenReturns)
{
    UrvaneSettings s;
    s.scHpf = 0;
    auto e = engineWith(s);
    const std::vector<UrvaneMeterFrame> frames =
        framesOf(*e, concat(sineAtRms(-24.0, static_cast<int>(1.5 * kRate)), sineAtRms(-60.0, 48000)));
    const size_t end = static_cast<size_t>(1.5 * kRate / 192);
    const double held = frames[end - 1].faderDb;
    EXPECT_GT(held, 5.5);
    // 30 ms for the level to fall under the floor, then 200 ms.
    for (size_t k = end + 10; k < end + 55; ++k) ASSERT_EQ(frames[k].faderDb, frames[end + 10].faderDb) << k - end;
    EXPECT_LT(frames[end + 65].faderDb, held - 0.3);  // by 260 ms it has begun to return
    EXPECT_NEAR(frames[end + 10].faderDb, held, 1e-3);
    EXPECT_EQ(frames[end + 20].aboveFloor, 0.0f);
    double fastest = 0.0;
    for (size_t k = end + 1; k < frames.size(); ++k)
        fastest = std::max(fastest, (frames[k - 1].faderDb - frames[k].faderDb) / 0.004);
    EXPECT_NEAR(fastest, 2.0 * kSpeed, 1e-3);
    EXPECT_NEAR(frames.back().faderDb, 0.0, 1e-3);
    // After the 200 ms the phrase is forgotten, and what stays under the floor joins no new one: the phrase level
    // shows the meter's bottom, not the quiet tone, from the moment it is forgotten.
    EXPECT_EQ(frames[end + 65].phraseDb, -120.0f);
    EXPECT_EQ(frames.back().phraseDb, -120.0f);
}

// The audio path: look-ahead delay, Track, mix 0, In off.
TEST(UrvaneEngine, AudioPathDelaysAndBlends)
{
    struct Row {
        bool lookahead, track, riderIn;
        double mix, outputDb;
        int delay;
        double gain;
    };
    const Row rows[] = {
        {true, false, true, 0.0, 6.0, 480, 1.0},    // mix 0: unity, without the trim
        {true, true, true, 0.0, 6.0, 0, 1.0},       // Track: no delay
        {false, false, true, 0.0, 6.0, 0, 1.0},
        {true, false, true, 1.0, 6.0, 480, std::pow(10.0, 6.0 / 20.0)},  // the trim with the fader at 0 dB
        {true, false, false, 1.0, 6.0, 480, 1.0},   // In off: the aligned input
    };
    for (const Row& r : rows) {
        UrvaneSettings s;
        s.lookahead = r.lookahead;
        s.track = r.track;
        s.riderIn = r.riderIn;
        s.mix = r.mix;
        s.outputDb = r.outputDb;
        auto e = engineWith(s);
        EXPECT_EQ(e->LookaheadSamples(), 480);
        std::vector<double> x(2048, 0.0);
        x[100] = 1e-3;  // far under the floor: the fader stays at 0 dB
        const Stereo y = render(*e, stereoOf(x), 256);
        for (int n = 0; n < 2048; ++n)
            ASSERT_NEAR(y.left[n], n == 100 + r.delay ? 1e-3 * r.gain : 0.0, 1e-15) << r.lookahead << r.track << " " << n;
    }
    EXPECT_EQ(engineWith(UrvaneSettings{}, 96000.0)->LookaheadSamples(), 960);
    EXPECT_EQ(engineWith(UrvaneSettings{}, 384000.0)->LookaheadSamples(), 2047);
    EXPECT_EQ(engineWith(UrvaneSettings{}, 0.5)->LookaheadSamples(), 0);  // any rate above 0 is taken as given
    EXPECT_EQ(engineWith(UrvaneSettings{}, 0.0)->LookaheadSamples(), 480);
}

TEST(UrvaneEngine, TrackFadesTheDelayOutIn30Ms)
{
    UrvaneSettings s;
    s.mix = 0.0;
    auto e = engineWith(s);
    test::expectDelayFadesOutIn30Ms(*e, [&] { s.track = true; e->SetParams(s); }, 480, 1e-7);
}

// Frames every 192 samples at 48 kHz; levels of the larger channel (a mono call leaves the second at 0); the
// page order moves the phrase level to the fourth place.
TEST(UrvaneEngine, MeterFrames)
{
    UrvaneSettings s;
    s.scHpf = 0;
    s.mix = 0.0;
    auto e = engineWith(s);
    const std::vector<double> x = sineAtRms(-20.0, 192 * 10);
    std::vector<double> out(x.size());
    const double* ins[1] = {x.data()};
    double* outs[1] = {out.data()};
    e->Process(ins, outs, 1, 192 * 10 - 1);
    UrvaneMeterFrame f, last;
    int count = 0;
    while (e->Meters().Pop(f)) {
        last = f;
        ++count;
    }
    EXPECT_EQ(count, 9);
    EXPECT_NEAR(last.inputRmsDb, -20.0, 0.01);
    EXPECT_NEAR(last.outputRmsDb, -20.0, 0.01);  // the look-ahead is full by the last frame
    EXPECT_NEAR(last.phraseDb, -20.0, 0.01);
    EXPECT_EQ(last.aboveFloor, 1.0f);
    const UrvaneMeterFrame probe{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    EXPECT_EQ(probe.PageOrder(), (std::array<float, 5>{1.0f, 3.0f, 4.0f, 2.0f, 5.0f}));
    // An empty start: the ring's frames read {0, -120, -120, -120, 0}.
    const UrvaneMeterFrame rest;
    EXPECT_EQ(rest.PageOrder(), (std::array<float, 5>{0.0f, -120.0f, -120.0f, -120.0f, 0.0f}));
    // Silence reads the same bottom of -120 dB in every level.
    const std::vector<UrvaneMeterFrame> quiet = framesOf(*engineWith(s), std::vector<double>(192 * 4, 0.0));
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(quiet.back().PageOrder(), rest.PageOrder());
}

TEST(UrvaneEngine, NonFiniteInputActsAsSilence)
{
    for (bool lookahead : {true, false}) {
        UrvaneSettings s;
        s.lookahead = lookahead;
        test::expectNonFiniteInputIsSilence([&] { return engineWith(s); }, test::correlatedNoise(3000, 0.1, 2), 1);
    }
}

// One block, ragged blocks and the mono entry with a block twice the prepared size give the same output; a
// third channel is copied; Process allocates nothing.
TEST(UrvaneEngine, BlockSizesAndMonoInputGiveTheSameOutput)
{
    UrvaneSettings s;
    s.scHpf = 2;
    const std::vector<double> x = concat(sineAtRms(-30.0, 4000), sineAtRms(-10.0, 4192));
    auto whole = engineWith(s, kRate, 4096);
    const Stereo expected = render(*whole, stereoOf(x), 8192);
    auto ragged = engineWith(s, kRate, 4096);
    int64_t allocations = -1;
    const Stereo pieces = test::renderRagged(*ragged, stereoOf(x), allocations);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(pieces.left, expected.left);
    auto mono = engineWith(s, kRate, 4096);
    std::vector<double> left = x, right(x.size(), -1.0);
    double* outs[2] = {left.data(), right.data()};
    mono->ProcessMono(left.data(), outs, 8192);
    EXPECT_EQ(left, expected.left);
    EXPECT_EQ(right, expected.right);
    test::expectThirdChannelCopied(*engineWith(s));
}

}  // namespace
}  // namespace nuvel
