// The ESKARI engine: the flat network and its curve, EQ In off and mix 0 giving the input delayed by exactly the
// latency (none with Track), the Track path's harmonics matching the oversampled path's, a gliding control
// reaching its design through crossfades without a coefficient jump, settings out of range playing and gliding as
// their limits, channels beyond two, non-finite input, the analyser ring and the curve's rules.
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/eskari/EskariEngine.h"
#include "tests/support/Noise.h"

namespace nuvel {
namespace {

using eskari::NetworkCoefficients;

std::vector<double> Play(EskariEngine& engine, const std::vector<double>& in, int block = 100)
{
    std::vector<double> left = in, right = in;
    for (size_t pos = 0; pos < in.size(); pos += size_t(block)) {
        const int n = int(std::min(in.size() - pos, size_t(block)));
        const double* ins[2] = {left.data() + pos, right.data() + pos};
        double* outs[2] = {left.data() + pos, right.data() + pos};
        engine.Process(ins, outs, 2, n);
    }
    return left;
}

std::unique_ptr<EskariEngine> Prepared(const EskariSettings& s, double rate = 48000)
{
    auto engine = std::make_unique<EskariEngine>();
    engine->SetParams(s);
    engine->Prepare(rate, 512);
    return engine;
}

// Where only the dry signal is heard it is the input as received, delayed by the latency (none with Track): bit
// for bit, a NaN and an infinity included; after switches while playing, from the end of the last one's 30 ms on.
TEST(EskariEngine, DryPathsGiveTheInputDelayedExactly)
{
    struct Case {
        const char* what;
        EskariSettings settings;
        int delay;
        std::vector<EskariSettings> before; // played in turn, 4000 samples each, before the settings
    };
    EskariSettings boosted;
    boosted.lowBoost = 8;
    boosted.highBoost = 6;
    EskariSettings off = boosted, offTrack = boosted, mix0 = boosted, offHalf = boosted;
    off.eqIn = false;
    offTrack.eqIn = false;
    offTrack.track = true;
    mix0.mix = 0.0;
    offHalf.eqIn = false;
    offHalf.mix = 0.5;
    const Case cases[] = {
        {"EQ In off", off, 68, {}},
        {"EQ In off with Track", offTrack, 0, {}},
        {"EQ In off at mix 50%", offHalf, 68, {}},
        {"mix 0", mix0, 68, {}},
        {"EQ In switched off while playing", off, 68, {boosted}},
        {"Track switched on and off again with EQ In off", off, 68, {off, offTrack}},
    };
    std::vector<double> in = nuvel::test::RealNoise(20000, 3);
    in[5000] = NAN;
    in[5001] = -INFINITY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = Prepared(c.before.empty() ? c.settings : c.before[0]);
        for (size_t k = 1; k <= c.before.size(); ++k) {
            Play(*engine, std::vector<double>(in.begin(), in.begin() + 4000));
            engine->SetParams(k < c.before.size() ? c.before[k] : c.settings);
        }
        const std::vector<double> out = Play(*engine, in);
        const size_t from = c.before.empty() ? 0 : 1440 + 64;
        for (size_t i = from + size_t(c.delay); i < in.size(); ++i)
            ASSERT_EQ(std::memcmp(&out[i], &in[i - size_t(c.delay)], sizeof(double)), 0)
                << "sample " << i << ": " << out[i] << " for " << in[i - size_t(c.delay)];
    }
}

TEST(EskariEngine, FlatNetworkAndItsCurve)
{
    EskariSettings flat;
    flat.highBandwidth = 9;
    flat.highFreqIndex = 6;
    auto engine = Prepared(flat);
    const NetworkCoefficients identity = NetworkCoefficients::Identity();
    EXPECT_TRUE(std::equal(std::begin(identity.c), std::end(identity.c), std::begin(engine->ActiveCoefficients().c)));
    float curve[256];
    computeEskariCurve(flat, 48000, curve, 256, 20, 20000);
    for (float db : curve)
        EXPECT_EQ(db, 0.0f);
    // The harmonics stage still shapes a loud signal.
    const std::vector<double> in = nuvel::test::RealNoise(9600, 4);
    const std::vector<double> out = Play(*engine, in);
    double diff = 0.0;
    for (size_t i = 68; i < in.size(); ++i)
        diff = std::max(diff, std::fabs(out[i] - in[i - 68]));
    EXPECT_GT(diff, 1e-6);
}

// The Track path runs the harmonics at the sample rate, the normal path at twice the rate: with the same time
// constants and the same 100 Hz low-frequency band, both add the same harmonics to a loud tone that fades in,
// its detectors building up and the low-frequency third harmonic included.
TEST(EskariEngine, TrackPathAddsTheHarmonicsOfTheOversampledPath)
{
    const int n = 14400;
    std::vector<double> in(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double fade = i < 480 ? 0.5 - 0.5 * std::cos(std::numbers::pi * i / 480.0) : 1.0;
        in[size_t(i)] = fade * (0.6 * std::sin(2.0 * std::numbers::pi * 60.0 * i / 48000.0) +
                                0.3 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    }
    EskariSettings normal, track;
    track.track = true;
    const std::vector<double> late = Play(*Prepared(normal), in), now = Play(*Prepared(track), in);
    double added = 0.0, mismatch = 0.0;
    for (int i = 0; i + 68 < n; ++i) {
        added = std::max(added, std::fabs(late[size_t(i + 68)] - in[size_t(i)]));
        mismatch = std::max(mismatch, std::fabs(late[size_t(i + 68)] - now[size_t(i)]));
    }
    // Measured: 0.2 % of the added harmonics (the paths' filters); a stage prepared for another rate misses by
    // several per cent.
    EXPECT_GT(added, 1e-3);
    EXPECT_LT(mismatch, 0.02 * added);
}

TEST(EskariEngine, CurveFollowsMixTrimAndEqIn)
{
    EskariSettings s;
    s.lowBoost = 10;
    s.lowFreqIndex = 2; // 60 Hz
    float curve[256];
    computeEskariCurve(s, 48000, curve, 256, 20, 20000);
    EXPECT_NEAR(curve[0], 20 * std::log10(5.80), 0.05) << "the network's boost at 20 Hz";
    EXPECT_NEAR(curve[255], 0.0, 0.05);
    s.outputTrimDb = -6;
    s.mix = 1;
    float trimmed[256];
    computeEskariCurve(s, 48000, trimmed, 256, 20, 20000);
    EXPECT_NEAR(trimmed[255], -6.0, 0.05);
    s.eqIn = false;
    computeEskariCurve(s, 48000, trimmed, 256, 20, 20000);
    for (float db : trimmed)
        EXPECT_EQ(db, 0.0f);
    s.eqIn = true;
    s.mix = 0;
    computeEskariCurve(s, 48000, trimmed, 256, 20, 20000);
    for (float db : trimmed)
        EXPECT_NEAR(db, 0.0f, 1e-6f);
    // Each amount alone, however small, shapes the curve its way: boosts lift and attenuations lower their band
    // (a low boost of 0.5 by a thousandth of a decibel at 20 Hz; the flat network is 0 dB exactly).
    const struct {
        const char* what;
        double EskariSettings::*amount;
        double hz;
        double sign;
    } alone[] = {{"low boost", &EskariSettings::lowBoost, 20, 1},
                 {"low attenuation", &EskariSettings::lowAtten, 20, -1},
                 {"high boost", &EskariSettings::highBoost, 8000, 1},
                 {"high attenuation", &EskariSettings::highAtten, 16000, -1}};
    for (const auto& row : alone) {
        for (const double amount : {0.5, 3.0}) {
            EskariSettings one;
            one.*row.amount = amount;
            float at = 0.0f;
            computeEskariCurve(one, 48000, &at, 1, row.hz, row.hz);
            EXPECT_GT(row.sign * at, 0.0) << row.what << " " << amount << " at " << row.hz << " Hz";
        }
    }
    // The points spread evenly in log frequency from fMin to fMax: each is what a one-point curve (at fMin) draws
    // at its frequency, on a slope of the response.
    EskariSettings sloped;
    sloped.highBoost = 8;
    sloped.highFreqIndex = 1; // 4 kHz
    sloped.highAtten = 6;
    float spread[5];
    computeEskariCurve(sloped, 48000, spread, 5, 1000, 16000);
    const double spreadHz[5] = {1000, 2000, 4000, 8000, 16000};
    for (int i = 0; i < 5; ++i) {
        float at = 0.0f;
        computeEskariCurve(sloped, 48000, &at, 1, spreadHz[i], 20000);
        EXPECT_NEAR(spread[i], at, 1e-4) << spreadHz[i] << " Hz";
    }
    EXPECT_GT(std::fabs(spread[4] - spread[3]), 1.0) << "the points lie on a slope";
    // One point sits at fMin; no point leaves values untouched.
    float one = 99.0f;
    computeEskariCurve(s, 48000, &one, 0, 20, 20000);
    EXPECT_EQ(one, 99.0f);
}

// A step of the low frequency from 20 to 100 Hz glides: designs every 32 samples, each reached by a crossfade,
// so no coefficient ever jumps; the end is the settled design exactly.
TEST(EskariEngine, AGlideCrossfadesItsDesigns)
{
    EskariSettings s;
    s.lowBoost = 10;
    s.lowAtten = 4;
    s.lowFreqIndex = 0;
    auto engine = Prepared(s);
    const NetworkCoefficients before = engine->ActiveCoefficients();
    s.lowFreqIndex = 3;
    engine->SetParams(s);
    const NetworkCoefficients after = Prepared(s)->ActiveCoefficients();
    double largestTotal = 0.0;
    for (int k = 0; k < 18; ++k)
        largestTotal = std::max(largestTotal, std::fabs(after.c[k] - before.c[k]));
    ASSERT_GT(largestTotal, 1e-3);
    NetworkCoefficients previous = before;
    double largestStep = 0.0;
    double x = 0.1;
    for (int i = 0; i < 48000; ++i) {
        const double* in[1] = {&x};
        double y;
        double* out[1] = {&y};
        engine->Process(in, out, 1, 1);
        const NetworkCoefficients& now = engine->ActiveCoefficients();
        for (int k = 0; k < 18; ++k)
            largestStep = std::max(largestStep, std::fabs(now.c[k] - previous.c[k]));
        previous = now;
    }
    EXPECT_LT(largestStep, 0.05 * largestTotal) << "no coefficient jumps";
    for (int k = 0; k < 18; ++k)
        EXPECT_NEAR(previous.c[k], after.c[k], 1e-9 * std::max(1.0, std::fabs(after.c[k]))) << k;
}

TEST(EskariEngine, ChannelsBeyondTwoPassAndNonFiniteInputStaysOnTheDryPath)
{
    EskariSettings s;
    s.lowBoost = 5;
    auto engine = Prepared(s);
    const std::vector<double> noise = nuvel::test::RealNoise(1000, 9);
    std::vector<std::vector<double>> in(4, noise), out(4, std::vector<double>(noise.size()));
    in[2][500] = NAN;
    in[3][10] = INFINITY;
    const double* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    double* outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    engine->Process(ins, outs, 4, int(noise.size()));
    for (int c = 2; c < 4; ++c)
        for (size_t i = 0; i < noise.size(); ++i)
            ASSERT_EQ(std::memcmp(&out[c][i], &in[c][i], sizeof(double)), 0) << c << " / " << i;

    // The wet path gets 0 for a NaN; the dry NaN is heard only where the dry signal is mixed in: 68 samples late
    // on the oversampled path, at once with Track, nowhere at full mix.
    const struct {
        double mix;
        bool track;
        int heardAt; // -1: nowhere
    } rows[] = {{1.0, false, -1}, {0.5, false, 100 + EskariEngine::kLatency}, {1.0, true, -1}, {0.5, true, 100}};
    std::vector<double> burst = nuvel::test::RealNoise(4800, 10);
    burst[100] = NAN;
    burst[101] = -INFINITY;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "mix " << row.mix << (row.track ? " with Track" : ""));
        EskariSettings t = s;
        t.mix = row.mix;
        t.track = row.track;
        auto played = Prepared(t);
        const std::vector<double> y = Play(*played, burst);
        for (int i = 0; i < int(y.size()); ++i)
            ASSERT_EQ(std::isfinite(y[size_t(i)]), row.heardAt < 0 || (i != row.heardAt && i != row.heardAt + 1))
                << "sample " << i;
    }
}

// Settings out of their ranges play, glide and draw as their limits; a number that is not a number as the lower
// one. The glide shows the clamp on the smoothers' targets: past 10 an amount's network is that of 10, but a
// smoother heading further would reach it sooner.
TEST(EskariEngine, OutOfRangeSettingsPlayAsTheirLimits)
{
    using Edit = void (*)(EskariSettings&);
    const struct {
        const char* what;
        Edit outside, limit;
    } rows[] = {
        {"low frequency below the list", [](EskariSettings& s) { s.lowFreqIndex = -3; },
         [](EskariSettings& s) { s.lowFreqIndex = 0; }},
        {"low frequency above the list", [](EskariSettings& s) { s.lowFreqIndex = 9; },
         [](EskariSettings& s) { s.lowFreqIndex = 3; }},
        {"high frequency below the list", [](EskariSettings& s) { s.highFreqIndex = -1; },
         [](EskariSettings& s) { s.highFreqIndex = 0; }},
        {"high frequency above the list", [](EskariSettings& s) { s.highFreqIndex = 20; },
         [](EskariSettings& s) { s.highFreqIndex = 6; }},
        {"attenuation frequency below the list", [](EskariSettings& s) { s.attenFreqIndex = -2; },
         [](EskariSettings& s) { s.attenFreqIndex = 0; }},
        {"attenuation frequency above the list", [](EskariSettings& s) { s.attenFreqIndex = 5; },
         [](EskariSettings& s) { s.attenFreqIndex = 2; }},
        {"output above +12 dB", [](EskariSettings& s) { s.outputTrimDb = 20; },
         [](EskariSettings& s) { s.outputTrimDb = 12; }},
        {"output below -12 dB", [](EskariSettings& s) { s.outputTrimDb = -30; },
         [](EskariSettings& s) { s.outputTrimDb = -12; }},
        {"low boost above 10", [](EskariSettings& s) { s.lowBoost = 14; }, [](EskariSettings& s) { s.lowBoost = 10; }},
        {"low attenuation above 10", [](EskariSettings& s) { s.lowAtten = 11; },
         [](EskariSettings& s) { s.lowAtten = 10; }},
        {"high boost above 10", [](EskariSettings& s) { s.highBoost = 30; },
         [](EskariSettings& s) { s.highBoost = 10; }},
        {"high attenuation above 10", [](EskariSettings& s) { s.highAtten = 11; },
         [](EskariSettings& s) { s.highAtten = 10; }},
        {"bandwidth above 10", [](EskariSettings& s) { s.highBandwidth = 25; },
         [](EskariSettings& s) { s.highBandwidth = 10; }},
        {"high attenuation not a number", [](EskariSettings& s) { s.highAtten = NAN; },
         [](EskariSettings& s) { s.highAtten = 0; }},
        {"bandwidth below 0", [](EskariSettings& s) { s.highBandwidth = -1; },
         [](EskariSettings& s) { s.highBandwidth = 0; }},
        {"mix above 1", [](EskariSettings& s) { s.mix = 1.5; }, [](EskariSettings& s) { s.mix = 1; }},
    };
    EskariSettings base;
    base.lowBoost = 6;
    base.lowAtten = 2;
    base.highBoost = 5;
    base.highAtten = 4;
    base.mix = 0.8;
    base.outputTrimDb = -2;
    const std::vector<double> in = nuvel::test::RealNoise(4000, 13);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EskariSettings outside = base, limit = base;
        row.outside(outside);
        row.limit(limit);
        auto a = Prepared(outside), b = Prepared(limit);
        EXPECT_EQ(Play(*a, in), Play(*b, in));
        // From the base, the change made while playing.
        auto gliding = Prepared(base), toLimit = Prepared(base);
        Play(*gliding, in);
        Play(*toLimit, in);
        gliding->SetParams(outside);
        toLimit->SetParams(limit);
        EXPECT_EQ(Play(*gliding, in), Play(*toLimit, in));
        float drawn[64], expected[64];
        computeEskariCurve(outside, 48000, drawn, 64, 20, 20000);
        computeEskariCurve(limit, 48000, expected, 64, 20, 20000);
        EXPECT_TRUE(std::equal(std::begin(drawn), std::end(drawn), std::begin(expected)));
    }
}

TEST(EskariEngine, AnalyserRingTakesTheMonoInputWhileTheFeedIsOn)
{
    auto engine = Prepared({});
    engine->feedOn.store(false);
    Play(*engine, std::vector<double>(1000, 0.25));
    EXPECT_EQ(engine->analyserRing.Size(), 0u);
    engine->feedOn.store(true);
    std::vector<double> left(300, 0.5), right(300, -0.25);
    right[7] = NAN;
    const double* ins[2] = {left.data(), right.data()};
    std::vector<double> o1(300), o2(300);
    double* outs[2] = {o1.data(), o2.data()};
    engine->Process(ins, outs, 2, 300);
    ASSERT_EQ(engine->analyserRing.Size(), 300u);
    float v = 0.0f;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(engine->analyserRing.Pop(v));
        EXPECT_EQ(v, i == 7 ? 0.25f : 0.125f) << i;
    }
    // Never drained, the ring fills and stops.
    Play(*engine, std::vector<double>(40000, 0.1));
    EXPECT_EQ(engine->analyserRing.Size(), size_t(EskariEngine::kAnalyserCapacity));
}

TEST(EskariEngine, PrepareAtZeroIsPrepareAt48k)
{
    EskariSettings s;
    s.highBoost = 7;
    auto zero = Prepared(s, 0);
    auto normal = Prepared(s, 48000);
    const std::vector<double> in = nuvel::test::RealNoise(3000, 12);
    EXPECT_EQ(Play(*zero, in), Play(*normal, in));
}

} // namespace
} // namespace nuvel
