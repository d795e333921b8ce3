// The ESKARI engine: the flat network and its curve, EQ In off and mix 0 giving the input delayed by exactly the
// latency (none with Track), a gliding control reaching its design through crossfades without a coefficient jump,
// channels beyond two, non-finite input, the analyser ring and the curve's rules.
#include <cmath>
#include <cstring>
#include <memory>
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

TEST(EskariEngine, DryPathsGiveTheInputDelayedExactly)
{
    struct Case {
        const char* what;
        EskariSettings settings;
        int delay;
        bool isSwitchedLater;
    };
    EskariSettings boosted;
    boosted.lowBoost = 8;
    boosted.highBoost = 6;
    EskariSettings off = boosted, offTrack = boosted, mix0 = boosted;
    off.eqIn = false;
    offTrack.eqIn = false;
    offTrack.track = true;
    mix0.mix = 0.0;
    const Case cases[] = {
        {"EQ In off", off, 68, false},
        {"EQ In off with Track", offTrack, 0, false},
        {"mix 0", mix0, 68, false},
        {"EQ In switched off while playing, after its 30 ms", off, 68, true},
    };
    const std::vector<double> in = nuvel::test::RealNoise(20000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EskariSettings start = c.settings;
        if (c.isSwitchedLater)
            start.eqIn = true;
        auto engine = Prepared(start);
        std::vector<double> out;
        if (c.isSwitchedLater) {
            Play(*engine, std::vector<double>(in.begin(), in.begin() + 4000));
            engine->SetParams(c.settings);
            out = Play(*engine, in);
        } else {
            out = Play(*engine, in);
        }
        const size_t from = c.isSwitchedLater ? 1440 + 64 : 0;
        for (size_t i = from + size_t(c.delay); i < in.size(); ++i)
            ASSERT_EQ(out[i], in[i - size_t(c.delay)]) << "sample " << i;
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

    // A NaN at full mix: the wet path got 0 for it, and the delayed dry NaN is not heard.
    std::vector<double> burst = nuvel::test::RealNoise(4800, 10);
    burst[100] = NAN;
    burst[101] = -INFINITY;
    const std::vector<double> y = Play(*engine, burst);
    for (double v : y)
        ASSERT_TRUE(std::isfinite(v));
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
