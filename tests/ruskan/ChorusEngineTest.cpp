// The chorus engine measured from outside: settings it accepts, its sides from a mono input, Vibrato's wet
// voice and its delay, the mix law, the layout glide, the tone filter, the In and Track crossfades, bad input,
// meters, sub-blocks and channel counts.
//
// Vibrato with depth 0 is a fixed delay of 4 ms (192 samples at 48 kHz) that bypasses the guards' gains, so
// its output is the wet path alone, linear and exact: the probe for the tone filter and the switches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SpaceTestSupport.h"
#include "plugins/ruskan/ChorusEngine.h"

namespace nuvel {
namespace {

using test::Stereo;

constexpr double kRate = 48000.0;
constexpr std::size_t kL = 144;          // the look-ahead at 48 kHz
constexpr std::size_t kVibrato = 192;    // 4 ms
constexpr std::size_t kChorusBase = 528; // 11 ms

std::unique_ptr<ChorusEngine> Make(const ChorusSettings& s, double rate = kRate) { return test::MakeEngine<ChorusEngine>(s, rate); }

Stereo RunChorus(ChorusEngine& engine, const Stereo& in, int blockFrames = 512) { return test::RunEngine(engine, in, blockFrames); }

Stereo RunChangingTo(ChorusEngine& engine, const Stereo& in, std::size_t changeAt, const ChorusSettings& after) {
    return test::RunWithChange(
        test::ProcessOf(engine), in, changeAt,
        [&] { engine.SetSettings(after); });
}

ChorusSettings FixedVibrato() {
    ChorusSettings s;
    s.mode = 2;
    s.depthNorm = 0.0;
    s.toneNorm = 0.0;
    return s;
}

// The AVX form gives the plain form's output to the bit: two engines alike, one run by each form, over noise and
// through a change of rate, depth and voices, in each mode, at two rates.
TEST(ChorusEngine, AvxFormMatchesThePlainForm) {
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    for (double rate : {44100.0, 96000.0}) {
        for (std::int32_t mode : {0, 1, 2}) {
            ChorusSettings s;
            s.mode = mode;
            s.numVoices = 3;
            ChorusSettings after = s;
            after.rateHz = 4.0;
            after.depthNorm = 0.9;
            after.numVoices = 1;
            after.toneNorm = 0.0;
            auto plain = Make(s, rate), avx = Make(s, rate);
            const Stereo in = test::Noise(static_cast<std::size_t>(rate), 0.3);
            const auto [a, b] = test::RunBothForms(*plain, &ChorusEngine::processPlain, *avx, &ChorusEngine::processAvx,
                                                   in, in.Frames() / 2,
                                                   [&](ChorusEngine& e) { e.SetSettings(after); });
            EXPECT_EQ(a.left, b.left) << rate << " mode " << mode;
            EXPECT_EQ(a.right, b.right) << rate << " mode " << mode;
            EXPECT_NE(a.left, in.left) << rate << " mode " << mode;
        }
    }
}

TEST(ChorusSettings, SanitiseClampsAndReplacesNonFiniteFields) {
    ChorusSettings low, high, bad;
    low.mode = -1;
    low.rateHz = 0.0;
    low.depthNorm = low.spreadNorm = low.toneNorm = low.mixNorm = -1.0;
    low.numVoices = 0;
    high.mode = 3;
    high.rateHz = 50.0;
    high.depthNorm = high.spreadNorm = high.toneNorm = high.mixNorm = 2.0;
    high.numVoices = 7;
    bad.rateHz = bad.depthNorm = NAN;
    bad.spreadNorm = INFINITY;
    bad.toneNorm = -INFINITY;
    bad.mixNorm = NAN;
    const ChorusSettings a = sanitizeChorusSettings(low), b = sanitizeChorusSettings(high), c = sanitizeChorusSettings(bad);
    const ChorusSettings d;
    EXPECT_EQ(a.mode, 0);
    EXPECT_EQ(a.rateHz, 0.05);
    EXPECT_EQ(a.depthNorm, 0.0);
    EXPECT_EQ(a.mixNorm, 0.0);
    EXPECT_EQ(a.numVoices, 1);
    EXPECT_EQ(b.mode, 0);
    EXPECT_EQ(b.rateHz, 10.0);
    EXPECT_EQ(b.toneNorm, 1.0);
    EXPECT_EQ(b.spreadNorm, 1.0);
    EXPECT_EQ(b.numVoices, 3);
    EXPECT_EQ(c.rateHz, d.rateHz);
    EXPECT_EQ(c.depthNorm, d.depthNorm);
    EXPECT_EQ(c.spreadNorm, d.spreadNorm);
    EXPECT_EQ(c.toneNorm, d.toneNorm);
    EXPECT_EQ(c.mixNorm, d.mixNorm);

    // Run with a bad field, the engine sounds as with its default.
    const Stereo in = test::Noise(9600, 0.3);
    const Stereo expected = RunChorus(*Make(ChorusSettings{}), in);
    const Stereo out = RunChorus(*Make(bad), in);
    EXPECT_EQ(out.left, expected.left);
    EXPECT_EQ(out.right, expected.right);
}

TEST(ChorusEngine, ToneCutoff) {
    const double rows[][2] = {{0.0, 0.0},    {-1.0, 0.0},  {1.0, 2500.0},  {2.0, 2500.0},
                              {0.5, 16000.0 * 0.3952847075210474}, {1e-9, 16000.0}};
    for (const auto& row : rows) EXPECT_NEAR(ChorusEngine::ToneCutoffHz(row[0]), row[1], 1e-3) << row[0];
}

// A mono voice fed to both inputs comes out on two different sides, told apart by the spread of the right
// side's voices; without spread the sides are the same.
TEST(ChorusEngine, MonoInputBecomesTwoSides) {
    const Stereo noise = test::Noise(24000, 0.3);
    Stereo in = noise;
    in.right = in.left;
    ChorusSettings s;
    const Stereo spread = RunChorus(*Make(s), in);
    double difference = 0.0;
    for (std::size_t n = 0; n < in.Frames(); ++n) difference = std::max(difference, std::fabs(spread.left[n] - spread.right[n]));
    EXPECT_GT(difference, 0.01);
    s.spreadNorm = 0.0;
    const Stereo same = RunChorus(*Make(s), in);
    EXPECT_EQ(same.left, same.right);

    // One channel: output 0 alone is written.
    auto engine = Make(ChorusSettings{});
    std::vector<double> out0(512, 0.0), out1(512, 9.0);
    const double* ins[1] = {in.left.data()};
    double* outs[2] = {out0.data(), out1.data()};
    engine->process(ins, outs, 1, 512);
    EXPECT_EQ(out1[100], 9.0);
    EXPECT_NEAR(out0[kL + 10], in.left[10] / std::sqrt(0.46 * 0.49 + 1.0), 1e-12);  // dry alone before the voices
}

// Vibrato is the wet voice alone at any mix, late by the look-ahead unless Track is on.
TEST(ChorusEngine, VibratoIsWetOnlyAndDelayedByTheLookAheadUnlessTrack) {
    const Stereo in = test::Noise(20000, 0.4);
    ChorusSettings s = FixedVibrato();
    const Stereo fixed = RunChorus(*Make(s), in);
    for (std::size_t n = kVibrato + kL; n < in.Frames(); ++n) {
        ASSERT_EQ(fixed.left[n], static_cast<double>(static_cast<float>(in.left[n - kVibrato - kL]))) << n;
        ASSERT_EQ(fixed.right[n], static_cast<double>(static_cast<float>(in.right[n - kVibrato - kL]))) << n;
    }
    for (std::size_t n = 0; n < kVibrato + kL; ++n) ASSERT_EQ(fixed.left[n], 0.0);

    s = ChorusSettings{};
    s.mode = 2;
    s.depthNorm = 0.8;
    s.rateHz = 3.0;
    for (double mix : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(mix);
        s.mixNorm = mix;
        s.track = false;
        const Stereo delayed = RunChorus(*Make(s), in);
        s.track = true;
        const Stereo direct = RunChorus(*Make(s), in);
        for (std::size_t n = 0; n + kL < in.Frames(); ++n) {
            ASSERT_EQ(delayed.left[n + kL], direct.left[n]) << n;
            ASSERT_EQ(delayed.right[n + kL], direct.right[n]) << n;
        }
        if (mix > 0.0) {
            s.mixNorm = 0.0;
            EXPECT_EQ(direct.left, RunChorus(*Make(s), in).left);
        }
    }
}

// Vibrato's voice on a ramp (each sample its own index) without look-ahead: the cubic read of a straight line is
// exact, so n - output is the delay heard, 4 + 2.5 depth sin(2 pi (r + phase)) ms, r = 0 on the left and spread / 4
// on the right, the phase advancing by rate / fs before each sample.
TEST(ChorusEngine, VibratoSweepsTheDelayOnTheLfoSineWithTheSpreadOnTheRight) {
    ChorusSettings s;
    s.mode = 2;
    s.depthNorm = 0.9;
    s.rateHz = 2.3;
    s.spreadNorm = 0.6;
    s.toneNorm = 0.0;
    s.track = true;
    Stereo ramp(30000);
    for (std::size_t n = 0; n < ramp.Frames(); ++n) ramp.left[n] = ramp.right[n] = static_cast<double>(n);
    // The same from an engine that ran at another rate first and was prepared again for this one.
    auto fresh = Make(s);
    auto moved = Make(s, 96000.0);
    RunChorus(*moved, ramp);
    moved->Prepare(kRate);
    for (ChorusEngine* engine : {fresh.get(), moved.get()}) {
    SCOPED_TRACE(engine == moved.get() ? "prepared again" : "fresh");
    const Stereo out = RunChorus(*engine, ramp);
    for (std::size_t n = 400; n < ramp.Frames(); ++n) {
        const double phase = std::fmod(static_cast<double>(n + 1) * s.rateHz / kRate, 1.0);
        for (int side = 0; side < 2; ++side) {
            const double r = side == 0 ? 0.0 : s.spreadNorm / 4.0;
            const double wantMs = 4.0 + 2.5 * s.depthNorm * std::sin(2.0 * std::numbers::pi * (r + phase));
            const double heard = static_cast<double>(n) - (side == 0 ? out.left[n] : out.right[n]);
            // The phase's running sum and the cubic's arithmetic on values near 3e4 leave about 1e-9 samples.
            ASSERT_NEAR(heard, wantMs * kRate / 1000.0, 1e-6) << n << " side " << side;
        }
    }
    }
}

// Chorus voices take turns around the LFO cycle: a click comes back once per voice, voice k at
// 11 + 3 depth sin(2 pi (phase + k / v)) ms (on the right spread / 4 of a cycle further), and nowhere else but the
// high-pass's small tail. Ensemble's voices sit at 8.5 + 1.6 depth sin(...) ms plus a quarter of that sweep on the
// second LFO, 7.3 times as fast. Mix 1 leaves the wet alone; Track takes the look-ahead out.
TEST(ChorusEngine, ChorusVoicesSweepEvenlySpacedAroundTheLfo) {
    struct Row {
        int mode;
        int voices;
        double spread;
        double baseMs, sweepMs;
        bool hasSecondLfo;
        double rateHz = 0.5;
        double clickShare = 0.4;  // of the largest sample near the click, at least, where a voice reads it
    };
    // At the fastest rate the second LFO turns 73 times a second: a slip in its phase shows within a few samples.
    // The delay moves fast enough there to spread a click over its neighbours, so the share it keeps is less.
    for (const Row& row : {Row{0, 2, 0.0, 11.0, 3.0, false}, Row{0, 3, 0.0, 11.0, 3.0, false},
                           Row{0, 3, 0.6, 11.0, 3.0, false}, Row{1, 2, 0.0, 8.5, 1.6, true},
                           Row{1, 3, 0.6, 8.5, 1.6, true}, Row{1, 3, 0.6, 8.5, 1.6, true, 10.0, 0.25},
                           Row{0, 3, 0.6, 11.0, 3.0, false, 10.0, 0.25}}) {
        const int voices = row.voices;
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << ", " << voices << " voices, spread " << row.spread
                                        << ", " << row.rateHz << " Hz");
        ChorusSettings s;
        s.mode = row.mode;
        s.numVoices = voices;
        s.depthNorm = 1.0;
        s.rateHz = row.rateHz;
        s.spreadNorm = row.spread;
        s.toneNorm = 0.0;
        s.mixNorm = 1.0;
        s.track = true;
        constexpr std::size_t kEvery = 2400;
        Stereo in(96000 + kEvery);
        for (std::size_t m = kEvery; m < 96000; m += kEvery) in.left[m] = in.right[m] = 0.1;
        const Stereo both = RunChorus(*Make(s), in);
        // The right side runs spread / 4 of a cycle ahead of the left.
        for (int side = 0; side < (row.spread > 0.0 ? 2 : 1); ++side)
        for (std::size_t m = kEvery; m < 96000; m += kEvery) {
            const std::vector<double>& outSide = side == 0 ? both.left : both.right;
            struct {
                const std::vector<double>& left;
            } out{outSide};
            std::vector<double> arrivals;
            for (int k = 0; k < voices; ++k) {
                // The output sample n that reads the click: n - delay(n) = m.
                double n = static_cast<double>(m) + row.baseMs * kRate / 1000.0;
                for (int pass = 0; pass < 6; ++pass) {
                    const double offset = static_cast<double>(k) / voices + (side == 1 ? row.spread / 4.0 : 0.0);
                    const double phase = (n + 1.0) * s.rateHz / kRate + offset;
                    const double second = (n + 1.0) * 7.3 * s.rateHz / kRate + offset;
                    double ms = row.baseMs + row.sweepMs * std::sin(2.0 * std::numbers::pi * phase);
                    if (row.hasSecondLfo) ms += row.sweepMs / 4.0 * std::sin(2.0 * std::numbers::pi * second);
                    n = static_cast<double>(m) + ms * kRate / 1000.0;
                }
                arrivals.push_back(n);
            }
            double height = 0.0;
            for (std::size_t n = m + 300; n < m + 800; ++n) height = std::max(height, std::fabs(out.left[n]));
            ASSERT_GT(height, 0.01) << m;
            for (double at : arrivals) {
                double near = 0.0;
                for (auto n = static_cast<std::size_t>(at) - 1; n <= static_cast<std::size_t>(at) + 2; ++n)
                    near = std::max(near, out.left[n]);
                EXPECT_GT(near, row.clickShare * height) << "click " << m << " voice at " << at;
            }
            for (std::size_t n = m + 300; n < m + 800; ++n) {
                bool isVoice = false;
                for (double at : arrivals) isVoice = isVoice || std::fabs(static_cast<double>(n) - at) < 4.0;
                if (!isVoice) {
                    ASSERT_LT(std::fabs(out.left[n]), 0.2 * height) << "click " << m << " at " << n;
                }
            }
        }
    }
}

// Dry and wet gains min(1, 2 (1 - mix)) and min(1, 2 mix), the output level 1 / sqrt(0.46 wet^2 + dry^2) capped
// at 1. With depth 0 and one voice the wet is the input 11 ms late through the 300 Hz high-pass.
TEST(ChorusEngine, MixLawSetsDryWetAndOutputLevel) {
    struct Row {
        double mixNorm;
        double dryGain, wetGain;
    };
    const Row rows[] = {{0.0, 1.0, 0.0}, {0.25, 1.0, 0.5}, {0.5, 1.0, 1.0}, {0.75, 0.5, 1.0}, {1.0, 0.0, 1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mixNorm);
        ChorusSettings s;
        s.depthNorm = 0.0;
        s.numVoices = 1;
        s.toneNorm = 0.0;
        s.mixNorm = row.mixNorm;
        const double level = std::min(1.0, 1.0 / std::sqrt(0.46 * row.wetGain * row.wetGain + row.dryGain * row.dryGain));
        const Stereo out = RunChorus(*Make(s), test::Impulse(4096));
        EXPECT_NEAR(out.left[kL], level * row.dryGain, 1e-12);
        // Well above the high-pass the wet response has the wet gain.
        const double wet = test::ResponseMagnitude(out.left, kL + kChorusBase, kL + kChorusBase + 2048, 6000.0, kRate);
        EXPECT_NEAR(wet, level * row.wetGain, 1e-3);
        for (std::size_t n = kL + 1; n < kL + kChorusBase; ++n) ASSERT_EQ(out.left[n], 0.0);
    }
    // Mix 0 is the dry signal alone, exactly.
    ChorusSettings s;
    s.mixNorm = 0.0;
    const Stereo in = test::Noise(48000, 0.5);
    const Stereo out = RunChorus(*Make(s), in);
    for (std::size_t n = kL; n < in.Frames(); ++n) ASSERT_EQ(out.left[n], in.left[n - kL]) << n;
}

// Controls glide with a 20 ms one-pole. Mix stepped 1 -> 0.75 on a running engine brings the dry in from 0 to
// 0.5 while the wet and the output level stay at 1, so the difference from an engine left at Mix 1 is the dry
// gain times the input: it covers 1 - 1/e, 1 - 1/e^2 and 1 - 1/e^3 of the step at 20, 40 and 60 ms.
TEST(ChorusEngine, ControlsGlideWithA20MillisecondTimeConstant) {
    ChorusSettings s;
    s.depthNorm = 0.0;
    s.numVoices = 1;
    s.toneNorm = 0.0;
    s.mixNorm = 1.0;
    ChorusSettings stepped = s;
    stepped.mixNorm = 0.75;
    constexpr double kInput = 0.05, kDryStep = 0.5;
    const std::size_t changeAt = 9600, frames = changeAt + 9600;
    Stereo in(frames);
    std::fill(in.left.begin(), in.left.end(), kInput);
    std::fill(in.right.begin(), in.right.end(), kInput);
    auto held = Make(s), moved = Make(s);
    const Stereo reference = RunChangingTo(*held, in, changeAt, s);
    const Stereo out = RunChangingTo(*moved, in, changeAt, stepped);
    auto dryShare = [&](double ms) {
        const auto n = static_cast<std::size_t>(static_cast<double>(changeAt + kL) + ms * kRate / 1000.0);
        return (out.left[n] - reference.left[n]) / (kInput * kDryStep);
    };
    EXPECT_NEAR(dryShare(-1.0), 0.0, 1e-12);
    for (const double tau : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(tau);
        EXPECT_NEAR(dryShare(20.0 * tau), 1.0 - std::exp(-tau), 0.01);
    }
    EXPECT_NEAR(dryShare(190.0), 1.0, 1e-3);
}

// Voices 1 -> 3 with depth 0: all voices read the same delay, so the wet grows by sqrt 3 along a raised cosine
// of 30 ms; a second change during the glide waits for it to end. A dark tone keeps the wet far under the dry
// peak, so the guard leaves it alone.
TEST(ChorusEngine, LayoutChangeGlidesOver30Milliseconds) {
    ChorusSettings s;
    s.depthNorm = 0.0;
    s.numVoices = 1;
    s.toneNorm = 1.0;
    s.mixNorm = 1.0;
    const std::size_t changeAt = 9600, secondAt = changeAt + 480, frames = 20000;
    const Stereo in = test::Sine(frames, 5000.0, 0.5, kRate);
    auto engine = Make(s);
    Stereo out(frames);
    {
        ChorusSettings three = s, two = s;
        three.numVoices = 3;
        two.numVoices = 2;
        std::size_t pos = 0;
        for (const auto& [end, next] : {std::pair{changeAt, three}, std::pair{secondAt, two}, std::pair{frames, two}}) {
            for (; pos < end; pos += std::min<std::size_t>(64, end - pos)) {
                const int n = static_cast<int>(std::min<std::size_t>(64, end - pos));
                const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
                double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
                engine->process(ins, outs, 2, n);
            }
            engine->SetSettings(next);
        }
    }
    // 5 kHz: 48 samples hold five periods.
    auto amplitude = [&](std::size_t at) { return test::ToneAmplitude(out.left, at, at + 48, 5000.0, kRate); };
    const double one = amplitude(changeAt + kL - 200);
    const std::size_t glide = 1440;
    EXPECT_NEAR(amplitude(changeAt + kL + glide / 2 - 24) / one, (1.0 + std::sqrt(3.0)) / 2.0, 0.02);
    EXPECT_NEAR(amplitude(changeAt + kL + glide + 60) / one, std::sqrt(3.0), 0.01);
    EXPECT_NEAR(amplitude(changeAt + kL + 2 * glide + 100) / one, std::sqrt(2.0), 0.01);
    for (std::size_t n = changeAt + kL + 1; n < changeAt + kL + glide; ++n)
        ASSERT_LT(std::fabs(out.left[n] - out.left[n - 1]), 2.0 * one);  // no step
}

// With dry and wet both heard (Mix 0.5), a layout change glides only the wet: the level moves from the one voice's
// to the three voices' (3 % apart here) without leaving the span between them, so the dry part never swells.
TEST(ChorusEngine, LayoutChangeKeepsTheDryPartSteady) {
    // 11 ms of wet delay hold 55.5 periods: wet and dry, a half period apart in time, add in phase here.
    constexpr double kHz = 5045.454545454545;
    ChorusSettings s;
    s.depthNorm = 0.0;
    s.numVoices = 1;
    s.toneNorm = 1.0;
    s.mixNorm = 0.5;
    const std::size_t changeAt = 9600, frames = 16000;
    const Stereo in = test::Sine(frames, kHz, 0.5, kRate);
    auto engine = Make(s);
    ChorusSettings three = s;
    three.numVoices = 3;
    const Stereo out = test::RunWithChange(test::ProcessOf(*engine), in, changeAt, [&] { engine->SetSettings(three); });
    auto amplitude = [&](std::size_t at) { return test::ToneAmplitude(out.left, at, at + 48, kHz, kRate); };
    const double before = amplitude(changeAt + kL - 200), after = amplitude(changeAt + kL + 3000);
    for (std::size_t at = changeAt + kL; at < changeAt + kL + 1500; at += 24) {
        EXPECT_GT(amplitude(at), std::min(before, after) * 0.98) << at;
        EXPECT_LT(amplitude(at), std::max(before, after) * 1.02) << at;
    }
}

TEST(ChorusEngine, ToneFilterCutoffAndFade) {
    struct Row {
        double rate;
        double toneNorm;
        double probeHz;
    };
    const Row rows[] = {
        {48000.0, 1.0, 2500.0},                      // 2.5 kHz at tone 1
        {48000.0, 0.5, 16000.0 * 0.3952847075210474},
        {8000.0, 0.05, 0.49 * 8000.0},               // limited to 0.49 of the rate
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.toneNorm << " at " << row.rate);
        const std::size_t frames = static_cast<std::size_t>(row.rate);
        const Stereo in = test::Sine(frames, row.probeHz, 0.5, row.rate);
        ChorusSettings s = FixedVibrato();
        const Stereo open = RunChorus(*Make(s, row.rate), in);
        s.toneNorm = row.toneNorm;
        const Stereo dark = RunChorus(*Make(s, row.rate), in);
        const std::size_t begin = frames / 2, end = frames;  // whole periods over half a second
        const double ratio = test::ToneAmplitude(dark.left, begin, end, row.probeHz, row.rate) /
                             test::ToneAmplitude(open.left, begin, end, row.probeHz, row.rate);
        EXPECT_NEAR(test::Db(ratio), -3.0103, 0.02);  // a Butterworth's corner
    }
    // Tone 0 fades the filter out over 30 ms.
    ChorusSettings s = FixedVibrato();
    s.toneNorm = 1.0;
    auto engine = Make(s);
    const Stereo in = test::Sine(20000, 5000.0, 0.5, kRate);
    ChorusSettings off = s;
    off.toneNorm = 0.0;
    const Stereo out = RunChangingTo(*engine, in, 9600, off);
    const std::size_t done = 9600 + kL + 1440;
    for (std::size_t n = done; n < in.Frames(); ++n)
        ASSERT_NEAR(out.left[n], static_cast<float>(in.left[n - kVibrato - kL]), 1e-12) << n;
    EXPECT_GT(std::fabs(out.left[done - 700] - static_cast<float>(in.left[done - 700 - kVibrato - kL])), 1e-3);
}

TEST(ChorusEngine, InAndTrackCrossfadeWithin30Milliseconds) {
    const Stereo in = test::Noise(30000, 0.4);
    const std::size_t changeAt = 9600, fade = 1440;
    struct Row {
        const char* what;
        ChorusSettings before, after;
        std::size_t delayAfter;  // the output after the fade is the input this much later
    };
    ChorusSettings off;
    off.isOn = false;
    ChorusSettings offTrack = off;
    offTrack.track = true;
    ChorusSettings vibratoTrack = FixedVibrato();
    vibratoTrack.track = true;
    const Row rows[] = {
        {"In off: the dry signal as late as the processed", ChorusSettings{}, off, kL},
        {"In off with Track: the dry signal at once", ChorusSettings{}, offTrack, 0},
        {"Track on: the direct path", FixedVibrato(), vibratoTrack, kVibrato},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto engine = Make(row.before);
        const Stereo out = RunChangingTo(*engine, in, changeAt, row.after);
        const bool isVibrato = row.after.mode == 2;
        for (std::size_t n = changeAt + fade; n < in.Frames(); ++n) {
            const double x = in.left[n - row.delayAfter];
            ASSERT_EQ(out.left[n], isVibrato ? static_cast<double>(static_cast<float>(x)) : x) << n;
        }
        const double x = in.left[changeAt + fade / 2 - row.delayAfter];
        EXPECT_NE(out.left[changeAt + fade / 2], isVibrato ? static_cast<double>(static_cast<float>(x)) : x);
    }
}

TEST(ChorusEngine, NonFiniteInputCountsAsSilence) {
    Stereo in = test::Noise(20000, 0.3), zeroed = in;
    for (std::size_t n : {5u, 700u, 12000u}) {
        in.left[n] = NAN;
        in.right[n] = INFINITY;
        in.left[n + 1] = -INFINITY;
        zeroed.left[n] = zeroed.right[n] = zeroed.left[n + 1] = 0.0;
    }
    ChorusSettings s;
    s.mode = 1;
    s.numVoices = 3;
    const Stereo out = RunChorus(*Make(s), in);
    const Stereo expected = RunChorus(*Make(s), zeroed);
    ASSERT_EQ(out.left, expected.left);
    ASSERT_EQ(out.right, expected.right);
}

TEST(ChorusEngine, SubBlocksResetAndExtraChannels) {
    ChorusSettings s;
    s.mode = 1;
    s.numVoices = 3;
    s.rateHz = 2.0;
    const Stereo in = test::Noise(30000, 0.4);
    const Stereo whole = RunChorus(*Make(s), in, 1 << 20);
    auto engine = Make(s);
    const Stereo pieces = test::RunRandomBlocks(
        test::ProcessOf(*engine), in, 9, 300);
    ASSERT_EQ(pieces.left, whole.left);
    ASSERT_EQ(pieces.right, whole.right);

    // After a reset the engine sounds as a fresh one.
    engine->Reset();
    const Stereo again = RunChorus(*engine, in);
    EXPECT_EQ(again.left, whole.left);

    std::vector<double> a(64, 0.1), b(64, 0.2), c(64, 0.3), oa(64), ob(64), oc(64);
    const double* ins[3] = {a.data(), b.data(), c.data()};
    double* outs[3] = {oa.data(), ob.data(), oc.data()};
    engine->process(ins, outs, 3, 64);
    EXPECT_EQ(oc, c);
}

TEST(ChorusEngine, MeterFramesCarryLevelsAndThePhase) {
    ChorusSettings s;
    s.mixNorm = 0.0;
    s.rateHz = 0.8;
    auto engine = Make(s);
    Stereo in(192 * 200);
    std::fill(in.left.begin(), in.left.end(), 0.5);
    in.right = in.left;
    RunChorus(*engine, in);
    ChorusEngine::MeterRing::Record record{};
    std::vector<ChorusEngine::MeterRing::Record> records;
    while (engine->Meters().Pop(record)) records.push_back(record);
    ASSERT_EQ(records.size(), 200u);
    EXPECT_EQ(records[0][0], static_cast<float>(10.0 * std::log10(0.25 * 48.0 / 192.0)));  // the delayed input
    for (std::size_t k = 1; k < records.size(); ++k) {
        EXPECT_NEAR(records[k][0], test::Db(0.5), 1e-4);
        EXPECT_NEAR(records[k][1], test::Db(0.5), 1e-4);
        const double phase = std::fmod(192.0 * static_cast<double>(k + 1) * 0.8 / kRate, 1.0);
        EXPECT_NEAR(records[k][2], phase, 1e-5);
    }
    RunChorus(*engine, Stereo(192 * 1100));
    int count = 0;
    while (engine->Meters().Pop(record)) ++count;
    EXPECT_EQ(count, 1024);
}

TEST(ChorusEngine, SampleRateAndLatency) {
    struct Row {
        double given, used;
        int latency;
    };
    const Row rows[] = {{0.0, 48000.0, 144}, {NAN, 48000.0, 144}, {44100.0, 44100.0, 132}, {384000.0, 192000.0, 576}};
    for (const Row& row : rows) {
        ChorusEngine engine;
        engine.Prepare(row.given);
        EXPECT_EQ(engine.SampleRate(), row.used) << row.given;
        EXPECT_EQ(engine.LatencySamples(), row.latency) << row.given;
        ChorusSettings s;
        s.track = true;
        engine.SetSettings(s);
        EXPECT_EQ(engine.LatencySamples(), 0);
    }
}

TEST(SpaceAllocation, ChorusNeverAllocatesOnTheAudioThread) {
    EXPECT_EQ((test::AllocationsOfAudioThreadCalls<ChorusEngine, ChorusSettings>([](int step, ChorusSettings& s) {
                  s.mode = step % 3;
                  s.numVoices = 1 + step % 3;
                  s.toneNorm = step % 4 == 0 ? 0.0 : 0.6;
                  s.isOn = step % 5 != 0;
                  s.track = step % 2 == 0;
              })),
              0);
}

}  // namespace
}  // namespace nuvel
