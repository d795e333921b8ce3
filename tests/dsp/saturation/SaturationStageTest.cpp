// The saturation stage from outside: silence, the exact 81-sample FIR latency and the IIR path's delay
// (impulse responses below the knee), a low sine through both paths over rates, the gain-reduction reading, the
// dead zone's level followers, path switching without stale history, the block forms against per-sample
// processing, the knee override, non-finite input, Reset, and the shape functions (curve, table, RMS gain against
// measured noise).

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/SaturationTestSupport.h"
#include "dsp/saturation/SaturationStage.h"

namespace nuvel {
namespace {

using namespace nuvel::test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One channel's results for an input, fed to channel 0 and (negated) channel 1, per sample.
std::vector<SampleResult> run(SaturationStage& st, const std::vector<double>& x, double mix = 1.0)
{
    std::vector<SampleResult> out(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        st.AdvanceSmoothing(mix);
        out[n] = st.ProcessSample(0, x[n], x[n]);
        st.ProcessSample(1, -x[n], -x[n]);
    }
    return out;
}

std::vector<double> field(const std::vector<SampleResult>& r, double SampleResult::*member)
{
    std::vector<double> v;
    for (const SampleResult& s : r) v.push_back(s.*member);
    return v;
}

TEST(SaturationStage, SilenceGivesSilence)
{
    SaturationStage st;
    for (const SampleResult& r : run(st, std::vector<double>(300, 0.0))) {
        EXPECT_EQ(r.firWet, 0.0);
        EXPECT_EQ(r.iirWet, 0.0);
        EXPECT_EQ(r.dry81, 0.0);
        EXPECT_EQ(r.dry10, 0.0);
        EXPECT_EQ(r.gainReductionDb, 0.0);
    }
}

// Far below the knee the stage is linear, so an impulse response is its transfer function.
TEST(SaturationStage, PathDelaysBelowTheKnee)
{
    SaturationStage st;
    const std::vector<SampleResult> r = run(st, [] {
        // Long enough for the DC blocker's tail (a time constant of 1528 samples) to end.
        std::vector<double> x = impulse(1 << 16, 0);
        x[0] = 0.01;
        return x;
    }());
    std::vector<double> fir = field(r, &SampleResult::firWet), iir = field(r, &SampleResult::iirWet);
    for (double& v : fir) v *= 100.0;
    for (double& v : iir) v *= 100.0;
    // The 5 Hz DC blocker adds 5 / (2 pi f^2) seconds: 0.007 samples at 0.05 fs, less above.
    for (double f : {0.05, 0.1, 0.2, 0.3, 0.4}) EXPECT_NEAR(groupDelay(fir, f), 81.0, 0.01) << f;
    struct Row {
        double freqNorm, delay, tolerance;
    };
    // The cascade with its allpass equaliser (9.25, 9.13..9.26 up to 0.27, 9.5 at 0.3, 12.0 at 0.4) plus three
    // sub-samples at 4x in the clipper (0.75).
    const Row rows[] = {{0.05, 10.0, 0.02}, {0.15, 9.95, 0.08}, {0.27, 9.95, 0.08}, {0.3, 10.25, 0.05}, {0.4, 12.75, 0.1}};
    for (const Row& row : rows) EXPECT_NEAR(groupDelay(iir, row.freqNorm), row.delay, row.tolerance) << row.freqNorm;
    EXPECT_EQ(r[81].dry81, 0.01);
    EXPECT_EQ(r[10].dry10, 0.01);
    EXPECT_EQ(r[80].dry81, 0.0);
    EXPECT_EQ(r[9].dry10, 0.0);
}

TEST(SaturationStage, LowSineComesOutDelayedOverRates)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SaturationStage st;
        st.Prepare(rate, 20.0);
        const std::vector<double> x = sine(8192, 2000.0, rate, 0.1);
        const std::vector<SampleResult> r = run(st, x);
        double worst = 0.0, worstReading = 0.0;
        for (size_t n = 4000; n < x.size(); ++n) {
            worst = std::max(worst, std::fabs(r[n].firWet - x[n - 81]));
            worstReading = std::max(worstReading, r[n].gainReductionDb);
        }
        // Passband ripple, the anti-aliasing step's slight top-end roll-off and the DC blocker's phase (5 / 2000
        // rad); one sample off would be 0.26 of the amplitude.
        EXPECT_LT(worst, 4e-3 * 0.1) << rate;
        EXPECT_EQ(worstReading, 0.0) << rate;
        const double iirAmplitude = amplitudeAt(field(r, &SampleResult::iirWet).data() + 4000, 4000, 2000.0, rate);
        EXPECT_NEAR(iirAmplitude, 0.1, 1e-3) << rate;
    }
}

TEST(SaturationStage, GainReductionReading)
{
    // An input ten times the ceiling, which the curve brings to the ceiling: the reading is of the blend the mix
    // makes of the clipped and the linear signal, the mix taken as 0..1.
    struct MixRow {
        double mix, wantDb;
    };
    const MixRow mixes[] = {{1.0, 20.0},
                            {0.5, 20.0 * std::log10(10.0 / 5.5)},
                            {0.2, 20.0 * std::log10(10.0 / 8.2)},
                            {0.0, 0.0},
                            {2.5, 20.0},
                            {-1.0, 0.0}};
    for (const MixRow& row : mixes) {
        SaturationStage st;
        for (const SampleResult& r : run(st, std::vector<double>(50, 5.0), row.mix))
            EXPECT_NEAR(r.gainReductionDb, row.wantDb, 1e-9) << row.mix;
    }

    // A dead zone of 0.6 times the envelope: a sine's samples below 0.6 of its peak give 0, read as 60 dB.
    SaturationShape gated;
    gated.deadZone = 1.0;
    SaturationStage g;
    g.SetParams(gated);
    g.SnapSmoothing();
    const std::vector<double> x = sine(24000, 100.0, 48000.0, 0.1);
    const std::vector<SampleResult> r = run(g, x);
    int inside = 0;
    for (size_t n = 19200; n < x.size(); ++n)  // once the 40 ms follower has settled
        if (std::fabs(x[n]) > 1e-3 && std::fabs(x[n]) < 0.04) {
            EXPECT_EQ(r[n].gainReductionDb, 60.0) << n;
            ++inside;
        }
    EXPECT_GT(inside, 100);
    // The envelope is the sine's peak over the ceiling (0.1 / 0.5), so the dead zone opened is 0.6 x 0.2 (the
    // followers' ripple is 0.2 %).
    EXPECT_NEAR(g.CurrentKneeShape(0).deadZone, 0.12, 0.002);
    // Inside that dead zone, samples just above the reading's floor (1e-9 of the ceiling) read 60 dB, those at
    // or below it 0.
    for (const auto& [v, wantDb] : {std::pair{0.55e-9, 60.0}, std::pair{-0.55e-9, 60.0}, std::pair{0.45e-9, 0.0}})
        EXPECT_EQ(run(g, {v}).back().gainReductionDb, wantDb) << v;

    // Inside the linear pieces nothing is reduced, on the scaled negative side too.
    SaturationShape lopsided;
    lopsided.asymmetry = 0.53;
    SaturationStage linear;
    linear.SetParams(lopsided);
    linear.SnapSmoothing();
    for (double v : {0.0123, -0.0123, 0.17, -0.17, 0.3, -0.21})
        for (const SampleResult& s : run(linear, std::vector<double>(8, v))) EXPECT_EQ(s.gainReductionDb, 0.0) << v;

    // The reading switch off reads 0.
    SaturationStage off;
    off.isReadingOn = false;
    for (const SampleResult& s : run(off, std::vector<double>(50, 5.0))) EXPECT_EQ(s.gainReductionDb, 0.0);
}

// The dead zone follows the level through a 40 ms mean square and a 5 ms envelope of its root: over a sine the
// zone's ripple at twice the sine's frequency is what the two one-poles leave of the power's, half of it for the
// root.
TEST(SaturationStage, DeadZoneFollowersTimeConstants)
{
    const double fs = 48000.0;
    const auto onePole = [&](double seconds, double hz) {
        const double c = std::exp(-1.0 / (seconds * fs));
        return (1.0 - c) / std::abs(1.0 - c * std::polar(1.0, -2.0 * std::numbers::pi * hz / fs));
    };
    for (double hz : {25.0, 50.0, 200.0}) {
        SaturationShape gated;
        gated.deadZone = 1.0;
        SaturationStage st;
        st.SetParams(gated);
        st.SnapSmoothing();
        const int settle = 48000, length = 48000;  // a second of both: whole periods of every frequency
        const std::vector<double> x = sine(settle + length, hz, fs, 0.1);
        std::vector<double> zone;
        for (int n = 0; n < settle + length; ++n) {
            run(st, {x[n]});
            if (n >= settle) zone.push_back(st.CurrentKneeShape(0).deadZone);
        }
        double mean = 0.0;
        for (double v : zone) mean += v / length;
        const double ripple = amplitudeAt(zone.data(), length, 2.0 * hz, fs) / mean;
        EXPECT_NEAR(ripple, 0.5 * onePole(0.04, 2.0 * hz) * onePole(0.005, 2.0 * hz), 0.02 * ripple) << hz;
    }
}

// A path switched off and on again starts from cleared filters and the running path's DC estimate: in silence
// after the switch its wet is the same decaying DC tail as the other path's, and nothing of the loud history
// before the switch comes back.
TEST(SaturationStage, PathsRestartCleared)
{
    for (bool switchFir : {true, false}) {
        SaturationStage st;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> noise(-0.8, 0.8);
        std::vector<double> loud(300);
        for (double& v : loud) v = 0.3 + noise(rng);
        run(st, loud);
        (switchFir ? st.isFirOn : st.isIirOn) = false;
        run(st, std::vector<double>(400, 0.0));
        (switchFir ? st.isFirOn : st.isIirOn) = true;
        const std::vector<SampleResult> after = run(st, std::vector<double>(100, 0.0));
        // The IIR path takes the FIR path's estimate after the FIR path has stepped it for the sample, so it runs
        // one step ahead; the FIR path takes the IIR path's estimate of the sample before.
        for (size_t n = 0; n + 1 < after.size(); ++n) {
            if (switchFir)
                EXPECT_NEAR(after[n].firWet, after[n].iirWet, 1e-12) << n;
            else
                EXPECT_NEAR(after[n + 1].firWet, after[n].iirWet, 1e-12) << n;
        }
        EXPECT_GT(std::fabs(after[0].firWet), 1e-3);  // the tail is there to compare
    }
}

// The block forms against per-sample calls: ProcessBlock with the paths switched between blocks, and the caller's
// form of two channels with the paths switched per sample inside a block (runs of equal needs).
TEST(SaturationStage, BlockMatchesPerSampleCalls)
{
    SaturationShape shape;
    shape.hardness = 0.7;
    shape.asymmetry = 0.4;
    shape.ceiling = 0.3;
    shape.deadZone = 0.2;
    // Without the dead zone's followers the shape moves with the smoothers alone.
    for (bool hasDeadZone : {true, false}) {
        for (bool isByNeeds : {false, true}) {
            for (int block : {1, 3, 16, 17, 40, 511}) {
                SCOPED_TRACE(testing::Message() << "dead zone " << hasDeadZone << (isByNeeds ? ", by needs" : ""));
                SaturationStage a, b;
                for (SaturationStage* s : {&a, &b}) {
                    s->Prepare(48000, 5.0);
                    s->SetParams(shape);  // the smoothers glide during the run
                    s->hasPartialSums = true;
                    s->hasDeadZone = hasDeadZone;
                }
                const int total = 1200;
                std::vector<double> in0(total), in1(total), dry0(total), dry1(total), mix(total);
                std::vector<PathNeeds> needs(total);
                std::mt19937 rng(block);
                std::uniform_real_distribution<double> dist(-1.0, 1.0);
                for (int n = 0; n < total; ++n) {
                    in0[n] = 0.8 * std::sin(0.05 * n) + 0.2 * dist(rng);
                    in1[n] = dist(rng);
                    dry0[n] = dist(rng);
                    dry1[n] = dist(rng);
                    mix[n] = 0.5 + 0.5 * std::sin(0.01 * n);
                    // A crossfade's needs: one path, both while they cross, then the other.
                    needs[n] = {(n / 7) % 4 != 3, (n / 5) % 3 != 0};
                }
                std::vector<SampleResult> r0(total), r1(total);
                for (int n = 0; n < total; n += block) {
                    const int len = std::min(block, total - n);
                    if (isByNeeds) {
                        const double* dry[2] = {dry0.data() + n, dry1.data() + n};
                        const double* in[2] = {in0.data() + n, in1.data() + n};
                        SampleResult* results[2] = {r0.data() + n, r1.data() + n};
                        a.ProcessWithNeeds(2, len, needs.data() + n, mix.data() + n, dry, in, results);
                    } else {
                        a.isIirOn = (n / block) % 3 != 1;  // paths switch between blocks
                        a.ProcessBlock(len, mix.data() + n, dry0.data() + n, dry1.data() + n, in0.data() + n,
                                       in1.data() + n, r0.data() + n, r1.data() + n);
                    }
                    for (int i = n; i < n + len; ++i) {
                        b.AdvanceSmoothing(mix[i]);
                        b.isFirOn = isByNeeds ? needs[i].isFirNeeded : true;
                        b.isIirOn = isByNeeds ? needs[i].isIirNeeded : a.isIirOn;
                        const SampleResult s0 = b.ProcessSample(0, dry0[i], in0[i]);
                        const SampleResult s1 = b.ProcessSample(1, dry1[i], in1[i]);
                        for (const auto& [x, y] : {std::pair{r0[i], s0}, std::pair{r1[i], s1}}) {
                            // The block form sums the last 179 products in another order: rounding only.
                            EXPECT_NEAR(x.firWet, y.firWet, 1e-12) << block << " " << i;
                            EXPECT_NEAR(x.iirWet, y.iirWet, 1e-12) << block << " " << i;
                            EXPECT_EQ(x.dry81, y.dry81);
                            EXPECT_EQ(x.dry10, y.dry10);
                            EXPECT_NEAR(x.gainReductionDb, y.gainReductionDb, 1e-9);
                        }
                    }
                }
            }
        }
    }
}

// With one shape throughout a run (no dead zone, the smoothers at rest) the block form clips each channel's run
// in one call and shifts it through the output delay: the same bits as the per-sample calls, run cut anywhere.
TEST(SaturationStage, BlockOfOneShapeMatchesPerSampleCallsExactly)
{
    SaturationShape shape;
    shape.hardness = 0.7;
    shape.asymmetry = 0.4;
    shape.ceiling = 0.3;
    for (int block : {1, 5, 16, 40}) {
        SaturationStage a, b;
        for (SaturationStage* s : {&a, &b}) {
            s->SetParams(shape);
            s->SnapSmoothing();
        }
        std::mt19937 rng(block);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        const int total = 400;
        std::vector<double> in0(total), in1(total), dry(total, 0.0), mix(total, 1.0);
        for (int n = 0; n < total; ++n) {
            in0[n] = 0.5 * std::sin(0.03 * n) + 0.3 * dist(rng);
            in1[n] = dist(rng);
        }
        std::vector<SampleResult> r0(total), r1(total);
        for (int n = 0; n < total; n += block) {
            const int len = std::min(block, total - n);
            a.ProcessBlock(len, mix.data() + n, dry.data() + n, dry.data() + n, in0.data() + n, in1.data() + n,
                           r0.data() + n, r1.data() + n);
        }
        for (int i = 0; i < total; ++i) {
            b.AdvanceSmoothing(mix[i]);
            ASSERT_EQ(r0[i].firWet, b.ProcessSample(0, dry[i], in0[i]).firWet) << block << " " << i;
            ASSERT_EQ(r1[i].firWet, b.ProcessSample(1, dry[i], in1[i]).firWet) << block << " " << i;
        }
    }
}

// A stage told its shape never opens a dead zone (its followers stand still) gives what one that follows the level
// gives, for shapes without a dead zone, every field of every sample; and opens none where its shape asks.
TEST(SaturationStage, WithoutDeadZoneMatchesTheFollowingStage)
{
    struct Row {
        const char* name;
        double hardness, asymmetry, knee;
    };
    const Row rows[] = {{"default", 0.3, 0.0, -1.0}, {"lopsided", 0.8, 0.4, -1.0}, {"knee set", 0.0, 0.06, 0.4}};
    for (const Row& row : rows) {
        SaturationShape shape;
        shape.hardness = row.hardness;
        shape.asymmetry = row.asymmetry;
        shape.knee = row.knee;
        SaturationStage following, still;
        still.hasDeadZone = false;
        for (SaturationStage* s : {&following, &still}) {
            s->isIirOn = true;
            s->SetParams(shape);
            s->SnapSmoothing();
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        const int total = 300;
        std::vector<double> in0(total), in1(total), mix(total, 1.0);
        for (int n = 0; n < total; ++n) {
            in0[n] = 0.6 * std::sin(0.02 * n) + 0.2 * dist(rng);
            in1[n] = 0.9 * dist(rng);
        }
        std::vector<SampleResult> f0(total), f1(total), s0(total), s1(total);
        following.ProcessBlock(total, mix.data(), in0.data(), in1.data(), in0.data(), in1.data(), f0.data(), f1.data());
        still.ProcessBlock(total, mix.data(), in0.data(), in1.data(), in0.data(), in1.data(), s0.data(), s1.data());
        for (int n = 0; n < total; ++n)
            for (const auto& [f, s] : {std::pair{f0[n], s0[n]}, std::pair{f1[n], s1[n]}}) {
                ASSERT_EQ(f.firWet, s.firWet) << row.name << " " << n;
                ASSERT_EQ(f.iirWet, s.iirWet) << row.name << " " << n;
                ASSERT_EQ(f.gainReductionDb, s.gainReductionDb) << row.name << " " << n;
            }
    }
    SaturationShape gated;
    gated.deadZone = 1.0;
    SaturationStage still;
    still.hasDeadZone = false;
    still.SetParams(gated);
    still.SnapSmoothing();
    run(still, sine(4800, 100.0, 48000.0, 0.3));
    EXPECT_EQ(still.CurrentKneeShape(0).deadZone, 0.0);
}

// The IIR path in runs (the delay's drive) against per-sample calls with the FIR path and the reading off: the
// same bits, whether the shape glides (a dead zone and moving smoothers: the clipper called per sample) or
// holds (one call per run), through runs of any length and, while it holds, stretches that only pass the dry
// signal.
TEST(SaturationStage, IirRunMatchesPerSampleCallsExactly)
{
    for (bool isGliding : {true, false}) {
        SaturationShape shape;
        shape.hardness = 0.6;
        shape.asymmetry = 0.3;
        shape.ceiling = isGliding ? 0.4 : 1.0;
        shape.deadZone = isGliding ? 0.3 : 0.0;
        for (int run : {1, 5, 16}) {
            SCOPED_TRACE(testing::Message() << (isGliding ? "gliding" : "holding") << ", runs of " << run);
            SaturationStage a, b;
            for (SaturationStage* st : {&a, &b}) {
                st->Prepare(48000, 5.0);
                if (!isGliding) st->SnapSmoothing();
                st->SetParams(shape);
                if (!isGliding) st->SnapSmoothing();
                st->isFirOn = false;
                st->isReadingOn = false;
            }
            const int total = 1500;
            std::mt19937 rng(run);
            std::uniform_real_distribution<double> dist(-1.0, 1.0);
            std::vector<double> in[2], dry[2], mix(total);
            for (int c = 0; c < 2; ++c) {
                in[c].resize(total);
                dry[c].resize(total);
                for (int n = 0; n < total; ++n) {
                    in[c][n] = 0.9 * std::sin(0.02 * n + c) + 0.3 * dist(rng);
                    dry[c][n] = dist(rng);
                }
            }
            for (int n = 0; n < total; ++n) mix[n] = 0.5 + 0.5 * std::sin(0.004 * n);
            for (int n = 0; n < total; n += run) {
                const int len = std::min(run, total - n);
                // Without a dead zone every fifth run passes the dry signal alone (the followers hold, which only the
                // dead zone hears); the path restarts cleared after it.
                const bool isPassing = !isGliding && (n / run) % 5 == 4;
                double wet[2][SaturationStage::kRun], dry10[2][SaturationStage::kRun];
                if (isPassing) {
                    for (int i = 0; i < len; ++i) {
                        a.AdvanceSmoothing(mix[n + i]);
                        for (int c = 0; c < 2; ++c) dry10[c][i] = a.PassDry(c, dry[c][n + i]);
                    }
                } else {
                    const double* d[2] = {dry[0].data() + n, dry[1].data() + n};
                    const double* x[2] = {in[0].data() + n, in[1].data() + n};
                    double* w[2] = {wet[0], wet[1]};
                    double* t[2] = {dry10[0], dry10[1]};
                    a.ProcessIirRun(len, mix.data() + n, d, x, w, t);
                }
                b.isIirOn = !isPassing;
                for (int i = 0; i < len; ++i) {
                    b.AdvanceSmoothing(mix[n + i]);
                    for (int c = 0; c < 2; ++c) {
                        const SampleResult r = b.ProcessSample(c, dry[c][n + i], in[c][n + i]);
                        ASSERT_EQ(dry10[c][i], r.dry10) << n + i;
                        if (!isPassing) {
                            ASSERT_EQ(wet[c][i], r.iirWet) << n + i;
                        }
                    }
                }
            }
        }
    }
}

TEST(SaturationStage, KneeOverride)
{
    SaturationStage st;
    SaturationShape shape;
    st.SetParams(shape);
    st.SnapSmoothing();
    EXPECT_NEAR(st.CurrentKneeShape(0).knee, std::pow(0.03, 0.3), 1e-12);

    shape.knee = 0.2;
    st.SetParams(shape);
    st.AdvanceSmoothing(1.0);
    // Switched at once, gliding up from the override's previous value (0).
    const double first = st.CurrentKneeShape(0).knee;
    EXPECT_GT(first, 0.0);
    EXPECT_LT(first, 0.01);
    for (int i = 0; i < 48000; ++i) st.AdvanceSmoothing(1.0);
    EXPECT_EQ(st.CurrentKneeShape(1).knee, 0.2);

    shape.knee = 0.0;
    st.SetParams(shape);
    st.SnapSmoothing();
    EXPECT_EQ(st.CurrentKneeShape(0).knee, 0.0);
    // Hard clip: a steady input at 1.5 times the ceiling comes out at the ceiling.
    const std::vector<SampleResult> r = run(st, std::vector<double>(400, 0.75));
    // No knee: 0.9 of the ceiling passes unreduced, where the default knee would bend it.
    EXPECT_EQ(run(st, std::vector<double>(10, 0.45)).back().gainReductionDb, 0.0);
    EXPECT_GT(run(*std::make_unique<SaturationStage>(), std::vector<double>(10, 0.45)).back().gainReductionDb, 0.1);
    EXPECT_NEAR(r[399].gainReductionDb, 20.0 * std::log10(1.5), 1e-9);
}

TEST(SaturationStage, NonFiniteInputLeavesStateFinite)
{
    SaturationStage st;
    std::vector<double> x = sine(600, 1000.0, 48000.0, 0.9);
    x[100] = kNaN;
    x[101] = kInf;
    x[250] = -kInf;
    const std::vector<SampleResult> r = run(st, x);
    for (size_t n = 300; n < x.size(); ++n) {
        EXPECT_TRUE(std::isfinite(r[n].firWet)) << n;
        EXPECT_TRUE(std::isfinite(r[n].iirWet)) << n;
        EXPECT_TRUE(std::isfinite(r[n].gainReductionDb)) << n;
    }
    EXPECT_TRUE(std::isfinite(st.CurrentKneeShape(0).deadZone));
}

TEST(SaturationStage, ResetGivesTheFirstRunAgain)
{
    SaturationStage st;
    const std::vector<double> x = sine(500, 3000.0, 48000.0, 0.7);
    const std::vector<SampleResult> first = run(st, x);
    st.Reset();
    const std::vector<SampleResult> second = run(st, x);
    for (size_t n = 0; n < x.size(); ++n) {
        EXPECT_EQ(first[n].firWet, second[n].firWet);
        EXPECT_EQ(first[n].iirWet, second[n].iirWet);
    }
}

TEST(SaturationShape, CurveAndTable)
{
    SaturationShape s;  // knee 0.349, ceiling 0.5
    EXPECT_EQ(s.Curve(0.0), 0.0);
    EXPECT_NEAR(s.Curve(0.1), 0.1, 1e-15);
    EXPECT_EQ(s.Curve(10.0), 0.5);
    s.asymmetry = 1.0;
    EXPECT_EQ(s.Curve(-10.0), -0.25);
    s.mix = 0.0;
    EXPECT_NEAR(s.Curve(3.0), 3.0, 1e-15);
    // Far above it the curve stays at the clip level, the ceiling taken as 0.001..4.
    for (const auto& [ceiling, level] :
         {std::pair{0.0002, 0.001}, std::pair{0.001, 0.001}, std::pair{0.0011, 0.0011}, std::pair{4.0, 4.0},
          std::pair{9.0, 4.0}}) {
        SaturationShape c;
        c.ceiling = ceiling;
        EXPECT_EQ(c.Curve(50.0), level) << ceiling;
        EXPECT_EQ(c.Curve(-50.0), -level) << ceiling;
    }

    float one = -1.0f;
    SaturationShape{}.CurveTable(2.0, &one, 1);
    EXPECT_EQ(one, 0.0f);
    float ends[2];
    SaturationShape{}.CurveTable(2.0, ends, 2);
    EXPECT_EQ(ends[0], -0.5f);
    EXPECT_EQ(ends[1], 0.5f);
    float table[5];
    SaturationShape{}.CurveTable(2.0, table, 5);
    const float expected[5] = {-0.5f, static_cast<float>(SaturationShape{}.Curve(-1.0)), 0.0f,
                               static_cast<float>(SaturationShape{}.Curve(1.0)), 0.5f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table[i], expected[i]) << i;
}

// Against the RMS ratio of Gaussian noise measured through the static curve (with the dead zone the stage
// would open for that RMS).
TEST(SaturationShape, RmsGainMatchesMeasuredNoise)
{
    SaturationShape s;
    s.hardness = 0.55;
    s.asymmetry = 0.3;
    s.deadZone = 0.4;
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> z(200000);
    for (double& v : z) v = gauss(rng);
    for (double r : {0.05, 0.3, 1.0, 4.0}) {
        KneeShape k = s.Knee();
        const double f = r / s.ceiling;
        k.deadZone = s.deadZone * 0.6 * std::sqrt(2.0) * f;
        double in = 0.0, out = 0.0;
        for (double v : z) {
            const double y = clipperCurve(v * f, k);
            in += v * f * v * f;
            out += y * y;
        }
        EXPECT_NEAR(s.RmsGain(r), std::sqrt(out / in), 0.01 * std::sqrt(out / in)) << r;
    }

    SaturationShape plain;
    EXPECT_EQ(plain.RmsGain(1e-14), 1.0);
    plain.mix = 0.0;
    EXPECT_EQ(plain.RmsGain(2.0), 1.0);
    plain.mix = 1.0;
    EXPECT_NEAR(plain.RmsGain(0.005), 1.0, 1e-6);  // linear below the knee
    // Far above the ceiling the output is a square of the ceiling: the gain falls as 1/f.
    for (double r : {50.0, 500.0}) EXPECT_NEAR(plain.RmsGain(r) * r / plain.ceiling, 1.0, 0.02) << r;
}

}  // namespace
}  // namespace nuvel
