#include "plugins/lormen/LormenEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/saturation/Fir2xChannel.h"
#include "tests/support/DynamicsTestSupport.h"
#include "tests/support/SaturationTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

using test::render;
using test::Stereo;

std::unique_ptr<LormenEngine> engineWith(const LormenSettings& s, double rate)
{
    return test::preparedEngine<LormenEngine>(s, rate, 512);
}

Stereo noise(int length, double sigma, unsigned seed) { return test::correlatedNoise(length, sigma, seed); }

// ---- The cell -------------------------------------------------------------------------------------------

// A steady level far above the knee: both states settle on the curve, GR = (R - 1)(L - T) / R.
TEST(OptoCell, SteadyLevelSettlesOnTheFeedbackCurve)
{
    struct Row {
        bool limit;
        double levelDb, reductionDb;
    };
    const Row rows[] = {{false, 0.0, 40.0 / 3.0}, {true, 0.0, 18.0}, {false, 10.0, 20.0}, {true, 10.0, 27.0}};
    for (const Row& r : rows) {
        const OptoCurve curve = optoCurveFor(r.limit);
        OptoCell cell;
        double gr = 0.0;
        for (int n = 0; n < 200000; ++n) gr = cell.Step(r.levelDb, curve, 0.99, 0.999, 0.9999);
        EXPECT_NEAR(gr, r.reductionDb, 1e-6) << r.limit << " " << r.levelDb;
        EXPECT_NEAR(cell.x, cell.y, 1e-6);
    }
}

TEST(OptoCell, AttackFactorCases)
{
    const OptoCurve compress = optoCurveFor(false);
    const OptoCell rest;
    struct Row {
        double overshootDb;
        bool fastCatch;
        double factor, tolerance;
    };
    const Row rows[] = {
        {0.0, false, 1.5, 1e-12},         // at the threshold: 1.5 times slower
        {3.0, false, 1.25, 1e-12},
        {10.0, false, 1.0, 1e-12},
        {30.0, false, 1.0 / 1.5, 1e-12},  // a 30 dB jump: faster
        {60.0, false, 0.5, 1e-12},        // at most twice as fast
        {30.0, true, 1.0 / (1.0 + 54.5 / 9.6), 1e-12},  // Fast Catch: target 60 dB over a cell at rest
        {200.0, true, 0.087, 1e-12},                     // never below 0.087
    };
    for (const Row& r : rows)
        EXPECT_NEAR(optoAttackFactor(compress.thresholdDb + r.overshootDb, compress, rest, r.fastCatch), r.factor,
                    r.tolerance)
            << r.overshootDb << " " << r.fastCatch;
}

TEST(OptoCell, KneeEdgeIsContinuous)
{
    for (bool limit : {false, true}) {
        const OptoCurve c = optoCurveFor(limit);
        OptoCell below, above;
        // One step from rest with coefficients 0: the cell lands on the static solution at once.
        const double edge = c.thresholdDb + c.kneeDb / 2.0;
        const double a = below.Step(edge - 1e-9, c, 0.0, 0.0, 0.0);
        const double b = above.Step(edge + 1e-9, c, 0.0, 0.0, 0.0);
        EXPECT_NEAR(a, b, 1e-7) << limit;
    }
}

// ---- The engine: reductions and memory ------------------------------------------------------------------

// Peak Reduction 50 (0 dB drive), a full-scale 1 kHz sine, no emphasis: 20 dB over the threshold. Peak
// Reduction 100 and a -20 dBFS sine: 30 dB over. The reduction is read from the rendered audio.
TEST(LormenEngine, CompressAndLimitReductions)
{
    struct Row {
        bool limit;
        double peakReduction, amplitude, reductionDb;
    };
    const Row rows[] = {
        {false, 50.0, 1.0, 40.0 / 3.0}, {true, 50.0, 1.0, 18.0}, {false, 100.0, 0.1, 20.0}, {true, 100.0, 0.1, 27.0},
        {false, 150.0, 0.1, 20.0},  // Peak Reduction stops at 100
    };
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (bool track : {false, true})
            for (const Row& r : rows) {
                LormenSettings s;
                s.limitMode = r.limit;
                s.peakReduction = r.peakReduction;
                s.emphasisDb = 0.0;
                s.track = track;
                auto e = engineWith(s, rate);
                const int length = static_cast<int>(2.0 * rate);
                const Stereo in = test::stereoOf(test::sine(length, 1000.0, rate, r.amplitude));
                Stereo out;
                const double meteredDb = test::renderReadingReduction(*e, in, 512, out);
                const int tail = static_cast<int>(rate / 10.0);
                const double outAmp = test::amplitudeAt(out.left.data() + length - tail, tail, 1000.0, rate);
                // The colour changes the fundamental by a few hundredths of a dB at these levels.
                EXPECT_NEAR(-test::toDb(outAmp / r.amplitude), r.reductionDb, 0.1)
                    << rate << " " << track << " " << r.limit << " " << r.peakReduction;
                EXPECT_NEAR(meteredDb, r.reductionDb, 0.02);
            }
}

// After the signal stops the reduction returns to 0 and the output dies away.
TEST(LormenEngine, SilenceReleasesTheCell)
{
    constexpr double kRate = 48000.0;
    LormenSettings s;
    s.peakReduction = 80.0;
    auto e = engineWith(s, kRate);
    // Half a second 36 dB over the threshold charges the memory to about 0.22: the slow state then releases with
    // about 1.5 s, so twelve seconds take it from 24 dB to far below 0.01 dB.
    std::vector<double> x = test::sine(24000, 300.0, kRate, 0.8);
    x.resize(24000 + 12 * 48000, 0.0);
    Stereo out;
    EXPECT_LT(test::renderReadingReduction(*e, test::stereoOf(x), 512, out), 0.01);
    for (size_t n = out.left.size() - 48000; n < out.left.size(); ++n) ASSERT_LT(std::fabs(out.left[n]), 1e-12) << n;
}

// The cell's slow state remembers how long and how hard it has held: after a short hold it lets go with about half
// a second, after seconds of holding 12 dB or more with close to 5 s, after seconds of 6 dB with about 2.75 s.
// Measured on a -60 dBFS probe tone that follows a hold 36 dB over the threshold (24 dB of reduction) or at 6 dB
// of reduction, between 0.5 s and 1.5 s after it (the fast state is gone by then).
TEST(LormenEngine, LongHeavyHoldingSlowsTheRelease)
{
    constexpr double kRate = 48000.0;
    struct Row {
        double holdSeconds, amplitude, shortestTau, longestTau;
    };
    const Row rows[] = {{0.05, 0.8, 0.5, 0.8}, {8.0, 0.8, 4.5, 5.0}, {8.0, 0.0335, 2.5, 2.9}};
    for (const Row& r : rows) {
        LormenSettings s;
        s.peakReduction = 80.0;
        s.emphasisDb = 0.0;
        s.track = true;
        auto e = engineWith(s, kRate);
        const int hold = static_cast<int>(r.holdSeconds * kRate);
        const Stereo in = test::stereoOf(
            test::concat(test::sine(hold, 1000.0, kRate, r.amplitude), test::sine(static_cast<int>(2 * kRate), 1000.0, kRate, 0.001)));
        const Stereo out = render(*e, in, 512);
        auto reductionDbAt = [&](double seconds) {
            const int at = hold + static_cast<int>(seconds * kRate);
            return test::toDb(0.001 / test::amplitudeAt(out.left.data() + at, 4800, 1000.0, kRate));
        };
        const double early = reductionDbAt(0.45), late = reductionDbAt(1.45);
        ASSERT_GT(late, 0.05) << r.holdSeconds;
        const double tau = 1.0 / std::log(early / late);
        EXPECT_GE(tau, r.shortestTau) << r.holdSeconds;
        EXPECT_LE(tau, r.longestTau) << r.holdSeconds;
    }
}

// The release after a short heavy burst: the fast part of the cell (0.6 of the reduction) lets go in 33 ms, in
// 13.2 ms with Fast Catch; the slow part, measured 200 to 300 ms in and drawn back, is taken off first.
TEST(LormenEngine, FastPartOfTheReleaseFollowsFastCatch)
{
    constexpr double kRate = 48000.0;
    struct Row {
        bool fastCatch;
        double tauMs;
    };
    for (const Row& r : {Row{false, 33.0}, Row{true, 13.2}}) {
        auto e = engineWith(LormenSettings{}, kRate);
        const OptoCurve curve = optoCurveFor(false);
        const auto step = [&](double v) { return e->DetectAndComputeGain(&v, 1, 0.0, 1.0, r.fastCatch, curve); };
        for (int n = 0; n < static_cast<int>(0.3 * kRate); ++n)
            step(std::sin(2.0 * std::numbers::pi * 1000.0 * n / kRate));
        std::vector<double> reductionDb(static_cast<int>(0.3 * kRate) + 1);
        for (double& gr : reductionDb) gr = step(0.0);
        const auto at = [&](double ms) { return reductionDb[static_cast<int>(ms * 0.001 * kRate)]; };
        const double slowPerMs = std::log(at(200.0) / at(300.0)) / 100.0;
        const auto fastAt = [&](double ms) { return at(ms) - at(200.0) * std::exp(slowPerMs * (200.0 - ms)); };
        const double tauMs = 20.0 / std::log(fastAt(10.0) / fastAt(30.0));
        EXPECT_NEAR(tauMs, r.tauMs, 0.05 * r.tauMs) << r.fastCatch;
    }
}

// The attack: in Compress a step 20 dB over the threshold reaches 1 - 1/e of its reduction in 10 ms, one 40 dB
// over it in half that.
TEST(LormenEngine, AttackIsTenMillisecondsFasterForBigOvershoots)
{
    struct Row {
        double peakReduction, attackMs, toleranceMs;
    };
    // The 6 kHz tone at 0.5 reads -6 dB, plus 0.6 x Peak Reduction - 30 of drive, against the -20 dB threshold.
    const Row rows[] = {{60.0, 10.0, 1.0}, {93.3, 5.0, 0.5}};
    for (const Row& r : rows) {
        LormenSettings s;
        s.peakReduction = r.peakReduction;
        s.emphasisDb = 0.0;
        s.track = true;
        auto e = engineWith(s, 48000.0);
        EXPECT_NEAR(test::attackSeconds(*e, 0.5) * 1e3, r.attackMs, r.toleranceMs) << r.peakReduction;
    }
}

TEST(LormenEngine, SilenceFromResetIsExactlySilentWithoutAllocating)
{
    for (bool track : {false, true}) {
        LormenSettings s;
        s.track = track;
        s.openVoicing = true;
        auto e = engineWith(s, 48000.0);
        const Stereo in = test::stereoOf(std::vector<double>(4096, 0.0));
        Stereo out = in;
        test::ScopedAllocationCount allocations;
        for (int at = 0; at < 4096; at += 512) {
            const double* ins[2] = {in.left.data() + at, in.right.data() + at};
            double* outs[2] = {out.left.data() + at, out.right.data() + at};
            e->Process(ins, outs, 2, 512);
        }
        EXPECT_EQ(allocations.Count(), 0);
        for (int n = 0; n < 4096; ++n) ASSERT_EQ(out.left[n], 0.0) << n;
    }
}

// ---- Paths, latency and the Track switch ----------------------------------------------------------------

TEST(LormenEngine, MixZeroGivesTheLatencyMatchedDry)
{
    test::expectMixZeroIsTheLatencyMatchedDry(
        [](double rate, bool track) {
            LormenSettings s;
            s.mix = 0.0;
            s.track = track;
            s.peakReduction = 100.0;
            return engineWith(s, rate);
        },
        7);
}

// A quiet signal (no reduction, make-up 0 dB, the colour's residue below 1e-10 of it): while Track is held on the
// over-sampled path rests; switched off, it restarts from cleared histories, and the output crossfades over
// 30 ms from the Track result into that fresh over-sampled result with 0.5 - 0.5 cos(pi k / 1440).
TEST(LormenEngine, TrackOffRestartsTheOversampledPathClear)
{
    constexpr double kRate = 48000.0;
    constexpr int kSwitch = 2048;
    constexpr int kLength = 6000;
    const Stereo in = noise(kLength, 1e-6, 9);
    LormenSettings s;
    s.track = true;
    auto switching = engineWith(s, kRate);
    auto trackOnly = engineWith(s, kRate);
    const Stereo head{{in.left.begin(), in.left.begin() + kSwitch}, {in.right.begin(), in.right.begin() + kSwitch}};
    const Stereo tail{{in.left.begin() + kSwitch, in.left.end()}, {in.right.begin() + kSwitch, in.right.end()}};
    render(*switching, head, 64);
    const Stereo trackHead = render(*trackOnly, head, 64);
    for (int n = 0; n < kSwitch; ++n) ASSERT_NEAR(trackHead.left[n], in.left[n], 1e-16);
    s.track = false;
    switching->SetParams(s);
    const Stereo got = render(*switching, tail, 64);
    const Stereo trackTail = render(*trackOnly, tail, 64);

    // What a cleared 2x path makes of the signal from the switch on.
    auto fresh = std::make_unique<Fir2xChannel>();
    std::vector<double> first(kLength - kSwitch), second(kLength - kSwitch), oversampled(kLength - kSwitch);
    fresh->Up(tail.left.data(), kLength - kSwitch, first.data(), second.data());
    fresh->Down(first.data(), second.data(), kLength - kSwitch, oversampled.data(), true);
    for (int k = 0; k < kLength - kSwitch; ++k) {
        const double w = k + 1 >= 1440 ? 0.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * (k + 1) / 1440.0);
        ASSERT_NEAR(got.left[k], w * trackTail.left[k] + (1.0 - w) * oversampled[k], 1e-16) << k;
    }
}

// Mix 0, a ramp input: switching Track on moves the output from x[n - 68] to x[n] along the raised cosine.
TEST(LormenEngine, TrackOnCrossfadesOver30Ms)
{
    LormenSettings s;
    s.mix = 0.0;
    auto e = engineWith(s, 48000.0);
    test::expectTrackSwitchIsRaisedCosine(*e, [&] {
        s.track = true;
        e->SetParams(s);
    }, 100, 1440);
}

// ---- Robustness and block independence ------------------------------------------------------------------

// A non-finite sample is processed as 0 on every path: at any mix the output stays finite and equals the
// output for 0 in its place.
TEST(LormenEngine, NonFiniteInputActsAsSilence)
{
    for (bool track : {false, true})
        for (double mix : {1.0, 0.5})
            for (double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
                LormenSettings s;
                s.track = track;
                s.mix = mix;
                s.peakReduction = 70.0;
                auto e = engineWith(s, 48000.0);
                auto reference = engineWith(s, 48000.0);
                test::expectNonFiniteActsAsZero(*e, *reference, noise(3000, 0.3, 1), 1, bad);
            }
}

TEST(LormenEngine, SubBlocksAndResetGiveTheSameOutput)
{
    constexpr double kRate = 44100.0;
    LormenSettings s;
    s.peakReduction = 75.0;
    s.openVoicing = true;
    s.fastCatch = true;
    s.scHpf = 1;
    s.autoLevel = true;
    const Stereo in = noise(9000, 0.25, 6);
    auto whole = engineWith(s, kRate);
    const Stereo expected = render(*whole, in, 9000);
    for (int block : {1, 3, 64, 511}) {
        auto split = engineWith(s, kRate);
        const Stereo got = render(*split, in, block);
        EXPECT_EQ(got.left, expected.left) << block;
        EXPECT_EQ(got.right, expected.right) << block;
    }
    // Reset forgets everything but the loudness meter's learnt level, so it is compared without Auto Level.
    s.autoLevel = false;
    auto again = engineWith(s, kRate);
    const Stereo first = render(*again, in, 700);
    again->Reset();
    EXPECT_EQ(render(*again, in, 700).left, first.left);
}

// A new rate leaves nothing of the old one behind: prepared again after a run at 44.1 kHz, the engine gives at
// 96 kHz what a fresh one gives (the cell's time constants are the new rate's from the first sample).
TEST(LormenEngine, PreparedAgainAtANewRateActsAsAFreshEngine)
{
    // A tone 1 dB under the threshold, inside the knee: the cell attacks, and the attack's factor rests on one
    // value from the first sample at either rate; then 6 dB quieter, so that both states release with the
    // memory at rest.
    LormenSettings s;
    s.peakReduction = 50.0;
    std::vector<double> tone(6000);
    for (int i = 0; i < 6000; ++i) tone[i] = (i < 3000 ? 0.0891 : 0.0447) * std::sin(0.05 * i);
    const Stereo in = test::stereoOf(tone);
    auto moved = engineWith(s, 44100.0);
    render(*moved, in, 256);
    moved->Prepare(96000.0, 512);
    auto fresh = engineWith(s, 96000.0);
    const Stereo expected = render(*fresh, in, 256);
    const Stereo got = render(*moved, in, 256);
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.right, expected.right);
}

// One processed channel uses that channel alone: it gives what a stereo pair of two copies gives.
TEST(LormenEngine, OneChannelEqualsTwoIdenticalOnes)
{
    LormenSettings s;
    s.peakReduction = 65.0;
    const Stereo in = test::stereoOf(noise(4000, 0.3, 12).left);
    auto stereo = engineWith(s, 48000.0);
    auto mono = engineWith(s, 48000.0);
    const Stereo expected = render(*stereo, in, 256);
    std::vector<double> out(4000);
    for (int at = 0; at < 4000; at += 256) {
        const double* ins[1] = {in.left.data() + at};
        double* outs[1] = {out.data() + at};
        mono->Process(ins, outs, 1, std::min(256, 4000 - at));
    }
    EXPECT_EQ(out, expected.left);
    EXPECT_EQ(expected.left, expected.right);
}

TEST(LormenEngine, ChannelsPastTheSecondAreCopied)
{
    auto e = engineWith(LormenSettings{}, 48000.0);
    test::expectThirdChannelCopied(*e);
}

// Auto Level with a steady input: once the loudness meter has settled, the drive falls by its correction and
// the reduction with it.
TEST(LormenEngine, AutoLevelMovesTheDriveByTheLoudness)
{
    constexpr double kRate = 48000.0;
    auto reductionAfter = [&](bool autoLevel) {
        LormenSettings s;
        s.peakReduction = 100.0;
        s.emphasisDb = 0.0;
        s.autoLevel = autoLevel;
        auto e = engineWith(s, kRate);
        Stereo out;
        return test::renderReadingReduction(*e, test::stereoOf(test::sine(static_cast<int>(12 * kRate), 1000.0, kRate, 0.5)),
                                            512, out);
    };
    // A 1 kHz sine of peak 0.5 reads about -9.7 LUFS (K-weighting adds about 0.7 dB at 1 kHz); its correction is
    // about -14.3 dB, which raises the drive by 14.3 dB: far into the 3:1 curve, 2/3 of it more reduction.
    const double plain = reductionAfter(false);
    const double levelled = reductionAfter(true);
    EXPECT_NEAR(levelled - plain, -2.0 / 3.0 * 14.3, 0.5);
}

}  // namespace
}  // namespace nuvel
