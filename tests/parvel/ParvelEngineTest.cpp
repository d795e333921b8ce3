#include "plugins/parvel/ParvelEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/DynamicsTestSupport.h"
#include "tests/support/SaturationTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

using test::render;
using test::Stereo;
using test::stereoOf;

constexpr double kRate = 48000.0;

std::unique_ptr<ParvelEngine> engineWith(const ParvelSettings& s, double rate = kRate, int maxFrames = 512)
{
    return test::preparedEngine<ParvelEngine>(s, rate, maxFrames);
}

// A sine of the given RMS level in dBFS.
std::vector<double> sineAtRms(double rmsDb, int length, double hz = 1000.0)
{
    return test::sine(length, hz, kRate, std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0));
}

double rmsDb(const std::vector<double>& x, int from)
{
    return 20.0 * std::log10(test::rms(x.data() + from, static_cast<int>(x.size()) - from));
}

Stereo noise(int length, double sigma, unsigned seed) { return test::correlatedNoise(length, sigma, seed); }

// Steady sines through the RMS detector: the settled output level is the input level less the curve's
// reduction (threshold -20).
TEST(ParvelEngine, StaticCurveOfSteadySines)
{
    struct Row {
        double ratio, kneeDb, widerKneeDb, inDb, outDb;
    };
    const Row rows[] = {
        {4.0, 6.0, 0.0, -10.0, -17.5},                  // 7.5 dB above the knee
        {100.0, 6.0, 0.0, -10.0, -20.0},                // infinite ratio: held at the threshold
        {100.0, 6.0, 0.0, 0.0, -20.0},
        {4.0, 6.0, 0.0, -20.0, -20.0 - 0.75 * 6.0 / 8.0},  // at the threshold inside the knee
        {4.0, 6.0, 0.0, -23.5, -23.5},                  // below the knee
        {4.0, 0.0, 0.0, -20.0, -20.0},                  // hard knee: nothing at the threshold
        {4.0, 0.0, 0.0, -19.0, -19.75},
        {4.0, 0.0, 12.0, -20.0, -20.0 - 0.75 * 12.0 / 8.0},  // the wider knee adds to the knee
        {1.0, 6.0, 0.0, -5.0, -5.0},
    };
    for (const Row& r : rows) {
        ParvelSettings s;
        s.ratio = r.ratio;
        s.kneeDb = r.kneeDb;
        s.widerKneeDb = r.widerKneeDb;
        s.rmsWindowMs = 50.0;
        auto e = engineWith(s);
        const Stereo out = render(*e, stereoOf(sineAtRms(r.inDb, 96000, 2400.0)), 512);
        EXPECT_NEAR(rmsDb(out.left, 72000), r.outDb, 0.02) << r.ratio << " " << r.kneeDb << " " << r.inDb;
    }
}

// The RMS detector averages over its window plus the longer RMS: a tone's onset is reduced as it rises through
// that time, the same for 50 ms made of 10 + 40 as for 50 alone, and sooner with 10 alone.
TEST(ParvelEngine, LongerRmsAddsToTheRmsWindow)
{
    struct Row {
        double windowMs, longerMs;
    };
    auto onsetOf = [](const Row& r) {
        ParvelSettings s;
        s.rmsWindowMs = r.windowMs;
        s.longerRmsMs = r.longerMs;
        s.attackMs = 0.1;
        auto e = engineWith(s);
        return render(*e, stereoOf(sineAtRms(-5.0, 9600, 2400.0)), 512).left;
    };
    const std::vector<double> fifty = onsetOf({50.0, 0.0}), sum = onsetOf({10.0, 40.0}), ten = onsetOf({10.0, 0.0});
    for (size_t n = 0; n < fifty.size(); ++n) ASSERT_NEAR(sum[n], fifty[n], 1e-12) << n;
    // 20 ms in, the 10 ms detector has nearly caught up with the tone and cuts it more than the 50 ms one.
    EXPECT_LT(rmsDb(std::vector<double>(ten.begin(), ten.begin() + 1200), 960),
              rmsDb(std::vector<double>(fifty.begin(), fifty.begin() + 1200), 960) - 1.0);
}

TEST(ParvelEngine, RatioParameterFromAlmostOneHundredIsInfinite)
{
    const double rows[][2] = {{1.0, 1.0}, {4.0, 4.0}, {99.99, 99.99}, {99.995, 100.0}, {100.0, 100.0}};
    for (const auto& r : rows) EXPECT_EQ(parvelRatioFromParameter(r[0]), r[1]) << r[0];
}

// Below the knee only the make-up acts: automatic make-up is what the curve takes from -18 dB, 0 with adaptive
// make-up on; the fixed make-up adds.
TEST(ParvelEngine, AutomaticMakeup)
{
    struct Row {
        bool autoMakeup, adaptive;
        double makeupDb, thresholdDb, gainDb;
    };
    const Row rows[] = {
        {true, false, 0.0, -20.0, 1.5625},    // -18 inside the knee: 0.75 x 25 / 12
        {true, false, 2.0, -20.0, 3.5625},
        {true, false, 0.0, -30.0, 9.0},       // 12 dB over: 0.75 x 12
        {false, false, 0.0, -20.0, 0.0},
    };
    for (const Row& r : rows) {
        ParvelSettings s;
        s.autoMakeup = r.autoMakeup;
        s.adaptiveMakeup = r.adaptive;
        s.makeupDb = r.makeupDb;
        s.thresholdDb = r.thresholdDb;
        auto e = engineWith(s);
        const Stereo out = render(*e, stereoOf(sineAtRms(-50.0, 24000)), 512);
        EXPECT_NEAR(rmsDb(out.left, 12000) + 50.0, r.gainDb, 1e-6) << r.thresholdDb << " " << r.makeupDb;
    }
}

// Look-ahead on: the audio path is 96 samples late at 48 kHz and the limiter window 97; Track or look-ahead
// off: no delay, window 1.
TEST(ParvelEngine, LookaheadDelayAndLimiterWindow)
{
    struct Row {
        bool lookahead, track;
        double rate;
        int delay, window;
    };
    const Row rows[] = {{true, false, 48000.0, 96, 97}, {true, true, 48000.0, 0, 1}, {false, false, 48000.0, 0, 1},
                        {true, false, 96000.0, 192, 193}, {true, false, 44100.0, 88, 89},
                        {true, false, 384000.0, 511, 512}};
    for (const Row& r : rows) {
        ParvelSettings s;
        s.lookahead = r.lookahead;
        s.track = r.track;
        auto e = engineWith(s, r.rate);
        EXPECT_EQ(e->LimiterWindowSamples(), r.window);
        EXPECT_EQ(e->LookaheadSamples(), std::min(511, static_cast<int>(std::lround(0.002 * r.rate))));
        const std::vector<double> y = test::impulseThrough(*e, 1024, 10, 100);
        for (int n = 0; n < 1024; ++n)
            ASSERT_EQ(y[n], n == 10 + r.delay ? 1.0 : 0.0) << r.rate << " " << r.lookahead << " " << n;
    }
    EXPECT_EQ(engineWith(ParvelSettings{}, 0.0)->LookaheadSamples(), 96);  // no rate: 48 kHz
    EXPECT_EQ(engineWith(ParvelSettings{}, 0.5)->LookaheadSamples(), 1);   // any rate above 0 as given
}

// Settings beyond their ranges act as their ends, also in the glide to the next setting (the defaults with
// mix 0.5, look-ahead, limiter and adaptive make-up on).
TEST(ParvelEngine, SettingsOutsideTheirRangesActAsTheirEnds)
{
    using Row = test::OutOfRangeRow<ParvelSettings>;
    const Row rows[] = {
        {"threshold", [](ParvelSettings& s, double v) { s.thresholdDb = v; }, -80.0, -60.0},
        {"threshold", [](ParvelSettings& s, double v) { s.thresholdDb = v; }, 6.0, 0.0},
        {"ratio", [](ParvelSettings& s, double v) { s.ratio = v; }, 0.5, 1.0},
        {"ratio", [](ParvelSettings& s, double v) { s.ratio = v; }, 300.0, 100.0},
        {"knee", [](ParvelSettings& s, double v) { s.kneeDb = v; }, 30.0, 24.0},
        {"attack", [](ParvelSettings& s, double v) { s.attackMs = v; }, 0.01, 0.1},
        {"attack", [](ParvelSettings& s, double v) { s.attackMs = v; }, 500.0, 300.0},
        {"release", [](ParvelSettings& s, double v) { s.releaseMs = v; }, 5.0, 10.0},
        {"release", [](ParvelSettings& s, double v) { s.releaseMs = v; }, 5000.0, 3000.0},
        {"makeup", [](ParvelSettings& s, double v) { s.makeupDb = v; }, 30.0, 24.0},
        {"makeup", [](ParvelSettings& s, double v) { s.makeupDb = v; }, -20.0, -12.0},
        {"rms window", [](ParvelSettings& s, double v) { s.rmsWindowMs = v; }, 80.0, 50.0},
        {"rms window", [](ParvelSettings& s, double v) { s.rmsWindowMs = v; }, 0.5, 1.0},
        {"mix", [](ParvelSettings& s, double v) { s.mix = v; }, 1.5, 1.0},
        {"adaptive time", [](ParvelSettings& s, double v) { s.adaptiveTimeMs = v; }, 9000.0, 5000.0},
        {"adaptive time", [](ParvelSettings& s, double v) { s.adaptiveTimeMs = v; }, 20.0, 50.0},
        {"longer rms", [](ParvelSettings& s, double v) { s.longerRmsMs = v; }, 600.0, 450.0},
        {"wider knee", [](ParvelSettings& s, double v) { s.widerKneeDb = v; }, 60.0, 48.0},
        {"ceiling", [](ParvelSettings& s, double v) { s.ceilingDb = v; }, 3.0, 0.0},
        {"ceiling", [](ParvelSettings& s, double v) { s.ceilingDb = v; }, -40.0, -30.0},
        {"limiter release", [](ParvelSettings& s, double v) { s.limiterReleaseMs = v; }, 2000.0, 1000.0},
        {"limiter release", [](ParvelSettings& s, double v) { s.limiterReleaseMs = v; }, 0.5, 1.0},
        {"level offset", [](ParvelSettings& s, double v) { s.levelOffsetDb = v; }, 30.0, 24.0},
        {"level offset", [](ParvelSettings& s, double v) { s.levelOffsetDb = v; }, -30.0, -24.0},
    };
    ParvelSettings base;
    base.limiter = true;
    base.adaptiveMakeup = true;
    ParvelSettings then = base;
    then.mix = 0.5;
    then.lookahead = true;
    const std::vector<double> x = test::concat(sineAtRms(-40.0, 12000), sineAtRms(-3.0, 12000));
    test::expectOutOfRangeActsAsItsEnd<ParvelEngine>(rows, base, then, test::concat(x, x), kRate);
}

// Track switched on with the look-ahead on: the delay fades out within 30 ms.
TEST(ParvelEngine, TrackFadesTheLookaheadOut)
{
    ParvelSettings s;
    s.lookahead = true;
    auto e = engineWith(s);
    // Far below the threshold.
    test::expectDelayFadesOutIn30Ms(*e, [&] { s.track = true; e->SetParams(s); }, 96, 1e-6);
}

// With the limiter on no settled output sample exceeds the ceiling, with and without the look-ahead.
TEST(ParvelEngine, LimiterHoldsTheCeiling)
{
    for (bool lookahead : {true, false}) {
        ParvelSettings s;
        s.limiter = true;
        s.ceilingDb = -6.0;
        s.makeupDb = 12.0;
        s.ratio = 2.0;
        s.lookahead = lookahead;
        auto e = engineWith(s);
        Stereo in = noise(48000, 0.3, 3);
        for (int n = 0; n < 48000; n += 4000) in.left[n] = 1.0;  // isolated peaks
        const Stereo out = render(*e, in, 97);
        double peak = 0.0;
        for (int n = 1440; n < 48000; ++n) peak = std::max({peak, std::fabs(out.left[n]), std::fabs(out.right[n])});
        EXPECT_LE(peak, 0.50119) << lookahead;
        EXPECT_GT(peak, 0.45) << lookahead;
    }
}

// The meter's reduction counts the limiter's on top of the compressor's: at ratio 1 (no compression) a steady
// 0 dBFS sine against a -6 dB ceiling reads 6 dB, and 9 dB with 3 dB of make-up before the limiter.
TEST(ParvelEngine, MeterCountsTheLimitersReduction)
{
    for (double makeupDb : {0.0, 3.0}) {
        ParvelSettings s;
        s.ratio = 1.0;
        s.limiter = true;
        s.ceilingDb = -6.0;
        s.makeupDb = makeupDb;
        auto e = engineWith(s);
        render(*e, stereoOf(sineAtRms(-3.0103, 48000)), 256);
        MeterBatch batch;
        MeterFrame last;
        for (int count = e->Meters().Drain(batch); count > 0; count = e->Meters().Drain(batch)) last = batch[count - 1];
        EXPECT_NEAR(last.gainReductionDb, 6.0 + makeupDb, 0.05) << makeupDb;
    }
}

// What stays under the ceiling passes the limiter untouched; with the look-ahead it starts early: an isolated
// peak over the ceiling is already held down in the 2 ms before it arrives, the gain gliding down from unity over
// them rather than dropping at once; without the look-ahead the gain falls only at the peak.
TEST(ParvelEngine, LimiterActsOnlyAroundPeaksOverTheCeiling)
{
    for (bool lookahead : {true, false}) {
        ParvelSettings s;
        s.ceilingDb = -6.0;
        s.thresholdDb = 0.0;
        s.lookahead = lookahead;
        Stereo in = stereoOf(sineAtRms(-20.0, 24000));
        constexpr int kPeak = 12000;
        in.left[kPeak] = in.right[kPeak] = 1.0;
        Stereo out[2];
        for (bool limiter : {false, true}) {
            s.limiter = limiter;
            auto e = engineWith(s);
            out[limiter] = render(*e, in, 512);
        }
        const int late = lookahead ? 96 : 0;
        const auto ratioAt = [&](int n) { return out[1].left[n + late] / out[0].left[n + late]; };
        for (int n : {2000, 8000, kPeak - 200})
            EXPECT_NEAR(ratioAt(n), 1.0, 1e-9) << lookahead << " " << n;
        EXPECT_LE(std::fabs(out[1].left[kPeak + late]), 0.50119) << lookahead;
        if (lookahead) {
            EXPECT_GT(ratioAt(kPeak - 96), 0.95);
            EXPECT_LT(ratioAt(kPeak - 48), 0.9);
        } else
            EXPECT_NEAR(ratioAt(kPeak - 48), 1.0, 1e-9);
    }
}

// In off: after 30 ms the output is the input delayed as the audio path is, and the meter shows no reduction.
TEST(ParvelEngine, EffectInOffGivesTheAlignedDry)
{
    for (bool lookahead : {true, false}) {
        ParvelSettings s;
        s.thresholdDb = -40.0;
        s.ratio = 10.0;
        s.lookahead = lookahead;
        auto e = engineWith(s);
        const Stereo in = noise(9600, 0.3, 4);
        render(*e, Stereo{std::vector<double>(in.left.begin(), in.left.begin() + 2400),
                          std::vector<double>(in.right.begin(), in.right.begin() + 2400)},
               256);
        s.effectIn = false;
        e->SetParams(s);
        const Stereo tail{std::vector<double>(in.left.begin() + 2400, in.left.end()),
                          std::vector<double>(in.right.begin() + 2400, in.right.end())};
        Stereo out;
        const double reduction = test::renderReadingReduction(*e, tail, 192, out);
        const int delay = lookahead ? 96 : 0;
        for (int n = 1440; n < 7200; ++n) {
            ASSERT_EQ(out.left[n], in.left[2400 + n - delay]) << n;
            ASSERT_EQ(out.right[n], in.right[2400 + n - delay]) << n;
        }
        EXPECT_EQ(reduction, 0.0);
    }
}

// Channels 0..7 are processed alike; the ninth and tenth pass unchanged.
TEST(ParvelEngine, EightChannelsProcessedTheRestCopied)
{
    ParvelSettings s;
    s.thresholdDb = -30.0;
    auto e = engineWith(s);
    const std::vector<double> x = sineAtRms(-10.0, 4800);
    std::vector<double> other = test::sine(4800, 300.0, kRate, 0.9);
    std::vector<std::vector<double>> outs(10, std::vector<double>(4800, -1.0));
    const double* ins[10];
    double* outPtrs[10];
    for (int c = 0; c < 10; ++c) {
        ins[c] = c < 8 ? x.data() : other.data();
        outPtrs[c] = outs[c].data();
    }
    e->Process(ins, outPtrs, 10, 4800);
    EXPECT_LT(rmsDb(outs[0], 2400), -14.0);
    for (int c = 1; c < 8; ++c) EXPECT_EQ(outs[c], outs[0]) << c;
    EXPECT_EQ(outs[8], other);
    EXPECT_EQ(outs[9], other);
}

// A block with no channels changes nothing: what follows sounds as from an engine that never had it.
TEST(ParvelEngine, BlockWithoutChannelsChangesNothing)
{
    ParvelSettings s;
    s.adaptiveMakeup = true;
    s.autoLevel = true;
    const Stereo in = noise(9600, 0.1, 12);
    const Stereo expected = render(*engineWith(s), in, 256);
    auto e = engineWith(s);
    e->Process(nullptr, nullptr, 0, 512);
    const Stereo out = render(*e, in, 256);
    EXPECT_EQ(out.left, expected.left);
    EXPECT_EQ(out.right, expected.right);
}

// Auto release: a fast envelope lets go in a tenth of the release time, a slow one that charges in half of it
// lets go in the release time, and the larger holds. A short burst barely charges the slow one, so it is let go
// fast; a long one holds the release time, as without auto release. Peak detector, a hard infinite ratio 34 dB
// over for a DC burst, release 500 ms, read 100 ms after the burst.
TEST(ParvelEngine, AutoReleaseLetsShortBurstsGoFasterThanLongOnes)
{
    struct Row {
        bool autoRelease;
        int burstMs;
        double reductionDb;
    };
    const double over = 20.0 * std::log10(0.5) + 40.0;
    const Row rows[] = {
        {true, 2, over * std::exp(-100.0 / 50.0)},  // the fast envelope's: the slow one holds only 0.2 dB
        {true, 250, over * (1.0 - std::exp(-250.0 / 250.0)) * std::exp(-100.0 / 500.0)},
        {true, 2000, over * (1.0 - std::exp(-2000.0 / 250.0)) * std::exp(-100.0 / 500.0)},
        {false, 2, over * std::exp(-100.0 / 500.0)},
        {false, 2000, over * std::exp(-100.0 / 500.0)},
    };
    for (const Row& r : rows) {
        ParvelSettings s;
        s.detector = 0;
        s.autoRelease = r.autoRelease;
        s.thresholdDb = -40.0;
        s.ratio = 100.0;
        s.kneeDb = 0.0;
        s.attackMs = 0.1;
        s.releaseMs = 500.0;
        auto e = engineWith(s);
        constexpr double kQuiet = 1e-3;  // -60 dB: under the threshold
        render(*e, stereoOf(std::vector<double>(r.burstMs * 48, 0.5)), 480);
        const Stereo after = render(*e, stereoOf(std::vector<double>(4800, kQuiet)), 480);
        EXPECT_NEAR(-20.0 * std::log10(after.left[4799] / kQuiet), r.reductionDb, 0.1)
            << r.autoRelease << " " << r.burstMs;
    }
}

// Adaptive make-up matches the output's loudness to the input's, whatever the reduction and the mix.
TEST(ParvelEngine, AdaptiveMakeupMatchesTheInputLevel)
{
    struct Row {
        double thresholdDb, ratio, mix;
    };
    const Row rows[] = {{-20.0, 4.0, 1.0}, {-30.0, 8.0, 1.0}, {-20.0, 4.0, 0.5}, {-30.0, 100.0, 0.25}};
    for (const Row& r : rows) {
        ParvelSettings s;
        s.adaptiveMakeup = true;
        s.autoMakeup = true;  // no effect while adaptive make-up is on
        s.thresholdDb = r.thresholdDb;
        s.ratio = r.ratio;
        s.mix = r.mix;
        auto e = engineWith(s);
        const Stereo out = render(*e, stereoOf(sineAtRms(-10.0, 144000)), 512);
        EXPECT_NEAR(rmsDb(out.left, 120000), -10.0, 0.05) << r.thresholdDb << " " << r.ratio << " " << r.mix;
        s.adaptiveMakeup = false;
        s.autoMakeup = false;
        const Stereo plain = render(*engineWith(s), stereoOf(sineAtRms(-10.0, 144000)), 512);
        EXPECT_LT(rmsDb(plain.left, 120000), -11.0) << "the case compresses";
    }
}

// Auto release switched off continues from the reduction it reached: no jump of the gain.
TEST(ParvelEngine, AutoReleaseOffContinuesFromTheLastReduction)
{
    ParvelSettings s;
    s.detector = 0;
    s.autoRelease = true;
    s.thresholdDb = -40.0;
    s.ratio = 100.0;
    s.kneeDb = 0.0;
    s.releaseMs = 1000.0;
    auto e = engineWith(s);
    // A loud burst, then a quiet DC: the fast envelope lets go at once, the slow one holds.
    std::vector<double> burst(4800, 0.5), quiet(2400, 1e-3);
    render(*e, stereoOf(burst), 480);
    const Stereo before = render(*e, stereoOf(quiet), 480);
    s.autoRelease = false;
    e->SetParams(s);
    const Stereo after = render(*e, stereoOf(quiet), 480);
    const double lastGain = before.left.back() / 1e-3, nextGain = after.left.front() / 1e-3;
    EXPECT_LT(lastGain, 0.1);  // still held down well below unity
    EXPECT_NEAR(20.0 * std::log10(nextGain / lastGain), 0.0, 0.01);
}

// A new side-chain high-pass fades in over 20 ms; the same choice again changes nothing.
TEST(ParvelEngine, SidechainFilterChangeCrossfades)
{
    ParvelSettings s;
    s.detector = 0;
    s.thresholdDb = -30.0;
    s.ratio = 100.0;
    s.kneeDb = 0.0;
    s.attackMs = 0.1;
    s.releaseMs = 10.0;
    const std::vector<double> dc(4800, 0.25);
    auto run = [&](int repeatAt, bool softReset) {
        auto e = engineWith(s);
        render(*e, stereoOf(dc), 480);
        ParvelSettings t = s;
        t.scHpf = 3;
        e->SetParams(t);
        if (softReset) e->SoftReset();
        std::vector<double> gains;
        for (int at = 0; at < 4800; at += 48) {
            if (at == repeatAt) e->SetParams(t);
            const Stereo out = render(*e, stereoOf(std::vector<double>(dc.begin(), dc.begin() + 48)), 48);
            gains.push_back(out.left.back() / 0.25);
        }
        return gains;
    };
    const std::vector<double> faded = run(-1, false), again = run(480, false), hard = run(-1, true);
    EXPECT_EQ(faded, again);
    // Halfway through the fade the detector still sees half the DC; without the fade it sees almost none.
    EXPECT_LT(faded[9], hard[9] * 0.7);
    EXPECT_LT(faded[9], 0.3);
    EXPECT_NEAR(faded.back(), 1.0, 1e-3);
    EXPECT_NEAR(hard.back(), 1.0, 1e-3);
}

// Auto Level: the threshold rises by the loudness correction (+6 dB for an input reading -18 LUFS).
TEST(ParvelEngine, AutoLevelRaisesTheThresholdByTheCorrection)
{
    const int length = static_cast<int>(4 * kRate);
    // A 1 kHz sine scaled so that the meter reads -18 LUFS.
    auto correctionOf = [&](const std::vector<double>& x) {
        LoudnessMeter meter;
        meter.Prepare(kRate);
        for (double v : x) {
            const double frame[2] = {v, v};
            meter.Push(frame, 2);
        }
        return meter.smoothedDb;
    };
    std::vector<double> x = sineAtRms(-20.0, length);
    const double scale = std::pow(10.0, (6.0 - correctionOf(x)) / 20.0);
    for (double& v : x) v *= scale;
    ASSERT_NEAR(correctionOf(x), 6.0, 0.01);
    for (bool autoLevel : {false, true}) {
        ParvelSettings s;
        s.thresholdDb = -30.0;
        s.ratio = 100.0;
        s.kneeDb = 0.0;
        s.rmsWindowMs = 50.0;
        s.autoLevel = autoLevel;
        auto e = engineWith(s);
        const Stereo out = render(*e, stereoOf(x), 512);
        EXPECT_NEAR(rmsDb(out.left, length - 48000), autoLevel ? -24.0 : -30.0, 0.05) << autoLevel;
    }
}

// A non-finite input sample is silence on every path, the dry one included, and leaves no trace.
TEST(ParvelEngine, NonFiniteInputActsAsSilence)
{
    for (bool lookahead : {false, true})
        for (bool effectIn : {true, false}) {
            ParvelSettings s;
            s.lookahead = lookahead;
            s.effectIn = effectIn;
            s.limiter = true;
            s.adaptiveMakeup = true;
            test::expectNonFiniteInputIsSilence([&] { return engineWith(s); }, noise(3000, 0.3, 1), 0);
        }
}

// The same input in one block, in ragged blocks, and through the mono entry with a block twice the prepared
// size gives the same output; Process allocates nothing.
TEST(ParvelEngine, BlockSizesAndMonoInputGiveTheSameOutput)
{
    ParvelSettings s;
    s.lookahead = true;
    s.limiter = true;
    s.autoRelease = true;
    s.thresholdDb = -30.0;
    const Stereo in = noise(2048, 0.3, 5);
    const Stereo mono{in.left, in.left};
    auto whole = engineWith(s, kRate, 1024);
    const Stereo expected = render(*whole, mono, 2048);
    auto ragged = engineWith(s, kRate, 1024);
    int64_t allocations = -1;
    const Stereo pieces = test::renderRagged(*ragged, mono, allocations);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(pieces.left, expected.left);
    auto monoEngine = engineWith(s, kRate, 1024);
    std::vector<double> left = in.left, right(2048, -1.0);  // in place on the first channel
    double* outs[2] = {left.data(), right.data()};
    monoEngine->ProcessMono(left.data(), outs, 2048);
    EXPECT_EQ(left, expected.left);
    EXPECT_EQ(right, expected.right);
}

// Ragged blocks give the whole block's output to the bit with every stage that carries state from sample to
// sample at work: auto level moving the threshold while it runs, adaptive makeup, peak and RMS detection, a mix.
TEST(ParvelEngine, BlockSizesGiveTheSameOutputWithEveryStageAtWork)
{
    for (const int detector : {0, 1}) {
        ParvelSettings s;
        s.detector = detector;
        s.autoLevel = true;
        s.adaptiveMakeup = true;
        s.mix = 0.7;
        s.limiter = true;
        s.thresholdDb = -30.0;
        const Stereo in = noise(24000, 0.3, 6);
        auto whole = engineWith(s, kRate, 24000);
        const Stereo expected = render(*whole, in, 24000);
        auto ragged = engineWith(s, kRate, 24000);
        int64_t allocations = -1;
        const Stereo pieces = test::renderRagged(*ragged, in, allocations);
        EXPECT_EQ(pieces.left, expected.left) << "detector " << detector;
        EXPECT_EQ(pieces.right, expected.right) << "detector " << detector;
    }
}

}  // namespace
}  // namespace nuvel
