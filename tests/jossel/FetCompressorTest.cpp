#include "plugins/jossel/FetCompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/DynamicsTestSupport.h"
#include "tests/support/SaturationTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/dsp/core/DspBlocksTestSupport.h"

namespace nuvel {
namespace {

using test::render;
using test::Stereo;

std::unique_ptr<FetCompressor> engineWith(const JosselSettings& s, double rate)
{
    auto e = std::make_unique<FetCompressor>();
    e->SetParams(s);
    e->Prepare(rate);
    return e;
}

TEST(FetDetector, TaperTable)
{
    struct Row {
        double knob, attackUs, releaseMs;
    };
    const Row rows[] = {
        {1.0, 800.0, 1100.0}, {3.0, 260.0, 420.0}, {5.0, 70.0, 140.0}, {7.0, 20.0, 50.0},
        {3.5, std::sqrt(260.0 * 130.0), std::sqrt(420.0 * 250.0)},
        {0.0, 800.0, 1100.0},  // clamped to the ends
        {9.0, 20.0, 50.0},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(attackSeconds(r.knob) * 1e6, r.attackUs, 1e-9 * r.attackUs) << r.knob;
        EXPECT_NEAR(releaseSeconds(r.knob) * 1e3, r.releaseMs, 1e-9 * r.releaseMs) << r.knob;
    }
}

TEST(FetDetector, AllThresholdFallsAboveItsPivot)
{
    const FetRatioSetting all = ratioSetting(4);
    struct Row {
        double levelDb, thresholdDb;
    };
    const Row rows[] = {{-40.0, -22.0}, {-8.0, -22.0}, {-6.0, -22.079}, {0.0, -22.948}, {10.0, -24.528}};
    for (const Row& r : rows) EXPECT_NEAR(fetThresholdDb(all, r.levelDb), r.thresholdDb, 1e-9) << r.levelDb;
    // Above -4 dB the threshold falls by 0.158 dB per dB of level.
    EXPECT_NEAR(fetThresholdDb(all, -2.0) - fetThresholdDb(all, -3.0), -0.158, 1e-12);
    // The fixed ratios keep -18 dB at any level.
    for (int i : {0, 1, 2, 3, 9}) EXPECT_EQ(fetThresholdDb(ratioSetting(i), 12.0), -18.0) << i;
}

TEST(FetDetector, BigOvershootsShortenTheAttack)
{
    struct Row {
        double overshootDb, factor;
    };
    const Row rows[] = {{0.0, 1.0}, {24.0, 1.0}, {34.0, 1.0 / 1.5}, {44.0, 0.5}, {80.0, 0.5}};
    for (const Row& r : rows) EXPECT_NEAR(fetAttackFactor(r.overshootDb), r.factor, 1e-12) << r.overshootDb;
}

// A steady level above the knee settles where the feedback curve gives (R - 1) (L - G - thr) = G.
TEST(FetDetector, GainComputerSettlesOnTheFeedbackCurve)
{
    for (int index : {0, 1, 2, 3}) {
        const FetRatioSetting s = ratioSetting(index);
        double state = 0.0;
        for (int n = 0; n < 20000; ++n)
            state = fetGainComputer(s.thresholdDb + 40.0, s.thresholdDb, s.ratio, s.kneeDb, 0.99, 0.999, state)
                        .reductionDb;
        EXPECT_NEAR(state, (s.ratio - 1.0) / s.ratio * 40.0, 1e-6) << index;
    }
    // Below the knee nothing is taken off, and the result never exceeds 60 dB.
    EXPECT_EQ(fetGainComputer(-40.0, -18.0, 4.0, 6.0, 0.5, 0.5, 0.0).reductionDb, 0.0);
    EXPECT_EQ(fetGainComputer(200.0, -18.0, 20.0, 2.0, 0.0, 0.0, 0.0).reductionDb, 60.0);
}

// Seconds without compression take the programme back down with a 1.5 s time constant, so the release, which
// runs with (0.35 + 0.65 programme) times the knob's time, speeds up along that curve. A heavy passage, then
// silence of two lengths 1.5 s apart, then a hit just over the threshold at 20:1 (under 2 dB of reduction, too
// little to move the programme): the release from 1.6 to 0.8 dB takes ln 2 times the release time, and the
// excess of that time over 0.35 of the knob's shrinks by e over the extra 1.5 s.
// The AVX form gives the plain form's gains to the bit: two detectors alike, one stepped by each form, over a
// swelling two-channel tone with a side-chain filter change, at each ratio setting (the pivoting "All" included).
TEST(FetDetector, AvxFormMatchesThePlainForm)
{
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    constexpr double kHostRate = 44100.0;
    for (int index = 0; index < 5; ++index) {
        const FetRatioSetting s = ratioSetting(index);
        FetDetector plain, avx;
        plain.Prepare(2.0 * kHostRate);
        avx.Prepare(2.0 * kHostRate);
        for (int n = 0; n < 30000; ++n) {
            if (n == 12000) {
                plain.SetSidechainFilter(2, true);
                avx.SetSidechainFilter(2, true);
            }
            const double swell = 0.8 * std::sin(std::numbers::pi * n / 30000.0);
            const double x[2] = {swell * std::sin(0.071 * n), 0.6 * swell * std::sin(0.013 * n + 1.0)};
            const FetGains a = plain.ProcessPlain(s, x, 2, attackSeconds(5.0), releaseSeconds(3.0));
            const FetGains b = avx.ProcessAvx(s, x, 2, attackSeconds(5.0), releaseSeconds(3.0));
            ASSERT_EQ(a.first, b.first) << index << " at " << n;
            ASSERT_EQ(a.second, b.second) << index << " at " << n;
        }
        EXPECT_GT(plain.GainReductionDb(), 0.0) << index;
    }
}

// The run form is the sample-by-sample one to the bit, at run lengths around its inner runs, for one and two
// channels, through heavy compression, its release and a setting that moves with the sample.
TEST(FetDetector, RunFormIsSampleBySample)
{
    constexpr double kHostRate = 48000.0;
    constexpr int kLength = 9000;
    std::vector<double> left(kLength), right(kLength), attack(kLength), release(kLength);
    std::vector<FetRatioSetting> settings(kLength);
    for (int n = 0; n < kLength; ++n) {
        const double swell = n < 5000 ? 0.9 : 0.02;
        left[n] = swell * std::sin(0.071 * n);
        right[n] = 0.6 * swell * std::sin(0.013 * n + 1.0);
        attack[n] = attackSeconds(4.0 + n / 3000.0);
        release[n] = releaseSeconds(3.0);
        settings[n] = ratioSetting(n < 4000 ? 1 : 3);
    }
    for (int channels : {1, 2}) {
        FetDetector bySample;
        bySample.Prepare(2.0 * kHostRate);
        std::vector<double> first(kLength), second(kLength), reduction(kLength);
        for (int n = 0; n < kLength; ++n) {
            const double x[2] = {left[n], right[n]};
            const FetGains g = bySample.Process(settings[n], x, channels, attack[n], release[n]);
            first[n] = g.first;
            second[n] = g.second;
            reduction[n] = bySample.GainReductionDb();
        }
        for (int run : {1, 7, 32, 64, 65, 200}) {
            FetDetector byRun;
            byRun.Prepare(2.0 * kHostRate);
            std::vector<double> runFirst(kLength), runSecond(kLength), runReduction(kLength);
            for (int at = 0; at < kLength; at += run) {
                const int n = std::min(run, kLength - at);
                const double* const driven[2] = {left.data() + at, right.data() + at};
                byRun.ProcessRun(settings.data() + at, driven, channels, attack.data() + at, release.data() + at, n,
                                 runFirst.data() + at, runSecond.data() + at, runReduction.data() + at);
            }
            EXPECT_EQ(runFirst, first) << channels << " channels, runs of " << run;
            EXPECT_EQ(runSecond, second) << channels << " channels, runs of " << run;
            EXPECT_EQ(runReduction, reduction) << channels << " channels, runs of " << run;
        }
        EXPECT_GT(*std::max_element(reduction.begin(), reduction.end()), 6.0) << channels;
    }
}

TEST(FetDetector, ProgrammeFallsWithOneAndAHalfSeconds)
{
    constexpr double kHostRate = 48000.0, kKnobSeconds = 0.05;
    const FetRatioSetting s = ratioSetting(3);
    auto releaseSecondsAfter = [&](double restSeconds) {
        FetDetector d;
        d.Prepare(2.0 * kHostRate);
        auto run = [&](double amplitude, double seconds, double* fromSeconds = nullptr) {
            const int length = static_cast<int>(seconds * kHostRate);
            double high = -1.0, low = -1.0;
            for (int n = 0; n < length; ++n) {
                const double x = amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * n / kHostRate);
                const double before = d.GainReductionDb();
                d.Process(s, &x, 1, attackSeconds(7.0), kKnobSeconds);
                const double after = d.GainReductionDb();
                // Crossings, placed between the two samples.
                if (high < 0.0 && before >= 1.6 && after < 1.6) high = n + (before - 1.6) / (before - after);
                if (low < 0.0 && before >= 0.8 && after < 0.8) low = n + (before - 0.8) / (before - after);
            }
            if (fromSeconds) *fromSeconds = (low - high) / kHostRate;
            return d.GainReductionDb();
        };
        run(0.5, 2.0);
        EXPECT_LT(run(0.0, restSeconds), 0.01);
        const double hitDb = run(std::pow(10.0, -16.6 / 20.0), 0.1);
        EXPECT_GT(hitDb, 1.65);
        EXPECT_LT(hitDb, 1.95);
        double seconds = 0.0;
        run(0.0, 0.5, &seconds);
        return seconds / std::numbers::ln2;
    };
    const double early = releaseSecondsAfter(0.5), late = releaseSecondsAfter(2.0);
    EXPECT_GT(early, late);
    EXPECT_NEAR((early - 0.35 * kKnobSeconds) / (late - 0.35 * kKnobSeconds), std::numbers::e, 0.05 * std::numbers::e);
}

// 4:1, a 1 kHz sine driven 40 dB over the -18 dB threshold: 30 dB of reduction, on the meter and in the audio.
// The colour's two-channel form gives the per-sample calls' outputs and states bit for bit, with and without an
// output: channels of different levels (below the clamp and past it), lows, a drive that moves across 1, and runs
// of any length.
TEST(FetColour, BothChannelFormEqualsThePerSampleCalls)
{
    constexpr double kRate = 96000.0;
    struct Row {
        const char* name;
        std::vector<double> left, right;
    };
    const Row rows[] = {
        {"loud and quiet", test::sine(3000, 1000.0, kRate, 0.9), test::sine(3000, 250.0, kRate, 0.01)},
        {"past the clamp and lows", test::sine(3000, 700.0, kRate, 2.6), test::sine(3000, 50.0, kRate, 1.8)},
    };
    for (const Row& row : rows)
        for (bool hasOutput : {true, false}) {
            SCOPED_TRACE(testing::Message() << row.name << (hasOutput ? ", output" : ", detectors only"));
            std::vector<double> drive(row.left.size());
            for (size_t n = 0; n < drive.size(); ++n) drive[n] = n % 700 < 350 ? 1.0 : 2.5;
            HarmonicsStage single, both;
            prepareHarmonicsStage(single, kRate, 90.0);
            prepareHarmonicsStage(both, kRate, 90.0);
            std::vector<double> y0(drive.size()), y1(drive.size());
            test::inRuns(drive.size(), {0, 1, 6, 64, 401}, [&](size_t at, int n) {
                fetColourBoth(both, n, &row.left[at], &row.right[at], &drive[at], hasOutput ? &y0[at] : nullptr,
                              hasOutput ? &y1[at] : nullptr);
            });
            for (size_t n = 0; n < drive.size(); ++n) {
                if (hasOutput) {
                    ASSERT_EQ(y0[n], fetColour(single, 0, row.left[n], drive[n])) << n;
                    ASSERT_EQ(y1[n], fetColour(single, 1, row.right[n], drive[n])) << n;
                } else {
                    advanceFetColour(single, 0, row.left[n]);
                    advanceFetColour(single, 1, row.right[n]);
                }
            }
            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(both.channels[c].inputMeanSquare, single.channels[c].inputMeanSquare) << c;
                EXPECT_EQ(both.channels[c].shapeMeanSquare, single.channels[c].shapeMeanSquare) << c;
                EXPECT_EQ(both.channels[c].lowpassState, single.channels[c].lowpassState) << c;
            }
        }
}

TEST(FetCompressor, FourToOneTakesThirtyDbFromFortyOver)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        JosselSettings s;
        s.inputDb = 22.0;
        auto e = engineWith(s, rate);
        const int length = static_cast<int>(rate);
        const Stereo in = test::stereoOf(test::sine(length, 1000.0, rate, 1.0));
        Stereo out;
        // The meter's reading: the envelope sits within 0.1 dB of the sine's peak.
        EXPECT_NEAR(test::renderReadingReduction(*e, in, 512, out), 30.0, 0.05) << rate;
        // The audio: 22 dB of drive and 30 dB of reduction leave the sine 8 dB lower; the colour's odd terms take
        // a further 0.23 dB off the fundamental at this level.
        const int tail = length / 5;
        const double changeDb = test::toDb(test::rms(out.left.data() + length - tail, tail) /
                                           test::rms(in.left.data() + length - tail, tail));
        EXPECT_NEAR(changeDb, -8.23, 0.1) << rate;
    }
}

// The side-chain high-pass (off, 60 Hz, 120 Hz) keeps lows from driving the detector: a 40 Hz sine is held down
// less at each step up, a 1 kHz sine alike by all three.
TEST(FetCompressor, SidechainFilterSparesTheLows)
{
    constexpr double kRate = 48000.0;
    for (double hz : {40.0, 1000.0}) {
        double reductionDb[3];
        for (int choice = 0; choice < 3; ++choice) {
            JosselSettings s;
            s.inputDb = 22.0;
            s.sidechainFilter = choice;
            auto e = engineWith(s, kRate);
            Stereo out;
            reductionDb[choice] =
                test::renderReadingReduction(*e, test::stereoOf(test::sine(48000, hz, kRate, 1.0)), 512, out);
        }
        for (int choice = 1; choice < 3; ++choice) {
            if (hz < 100.0)
                EXPECT_LT(reductionDb[choice], reductionDb[choice - 1] - 3.0) << choice;
            else
                EXPECT_NEAR(reductionDb[choice], reductionDb[0], 0.2) << choice;
        }
    }
}

// The attack: a step 12 dB over the threshold at 4:1 reaches 1 - 1/e of its reduction in the Attack knob's time;
// a step 44 dB over it in half that. All runs its times at 0.6 of the knob's: against 20:1, the same ratio, its
// attack takes about 0.6 as long at any drive (read to the 21 us of a sample, so within 0.15).
TEST(FetCompressor, AttackFollowsTheKnobAndBigOvershoots)
{
    struct Row {
        double attackKnob, inputDb, attackUs;
    };
    const Row rows[] = {{1.0, 0.0, 800.0}, {3.0, 0.0, 260.0}, {1.0, 32.0, 400.0}};
    const auto attackUs = [](double knob, double inputDb, int32_t ratioIndex) {
        JosselSettings s;
        s.attackKnob = knob;
        s.inputDb = inputDb;
        s.outputDb = -inputDb;
        s.ratioIndex = ratioIndex;
        s.track = true;
        auto e = engineWith(s, 48000.0);
        return test::attackSeconds(*e, 0.5) * 1e6;
    };
    for (const Row& r : rows)
        EXPECT_NEAR(attackUs(r.attackKnob, r.inputDb, 0), r.attackUs, 80.0) << r.attackKnob << " " << r.inputDb;
    for (double inputDb : {-12.0, 0.0, 12.0})
        EXPECT_NEAR(attackUs(1.0, inputDb, 4) / attackUs(1.0, inputDb, 3), 0.6, 0.15) << inputDb;
}

// A ratio chosen while a tone runs crossfades to the new setting and ends where an engine set to it from the
// start settles: near the threshold, where the knee counts, and at -2 dBFS, also driven 12 dB higher, where All's
// threshold falls with the level. Measured 100 ms after the change (the crossfade takes 30 ms) and at the end.
TEST(FetCompressor, RatioChangeEndsAtTheNewSetting)
{
    constexpr double kRate = 48000.0;
    struct Row {
        int32_t from, to;
    };
    const Row rows[] = {{0, 3}, {4, 0}, {0, 4}, {3, 1}};
    for (const Row& r : rows)
        for (const auto& [peakDb, inputDb] : {std::pair{-14.0, 0.0}, std::pair{-2.0, 0.0}, std::pair{-2.0, 12.0}}) {
            JosselSettings s;
            s.inputDb = inputDb;
            s.attackKnob = 7.0;
            s.releaseKnob = 7.0;
            s.track = true;
            const std::vector<double> x = test::sine(static_cast<int>(1.5 * kRate), 1000.0, kRate, std::pow(10.0, peakDb / 20.0));
            s.ratioIndex = r.to;
            const Stereo settled = render(*engineWith(s, kRate), test::stereoOf(x), 240);
            s.ratioIndex = r.from;
            auto e = engineWith(s, kRate);
            const int change = static_cast<int>(0.5 * kRate);
            const std::vector<double> head(x.begin(), x.begin() + change), tail(x.begin() + change, x.end());
            render(*e, test::stereoOf(head), 240);
            s.ratioIndex = r.to;
            e->SetParams(s);
            const Stereo out = render(*e, test::stereoOf(tail), 240);
            for (int at : {4800, static_cast<int>(tail.size()) - 4800}) {
                const double got = test::amplitudeAt(out.left.data() + at, 4800, 1000.0, kRate);
                const double want = test::amplitudeAt(settled.left.data() + change + at, 4800, 1000.0, kRate);
                EXPECT_NEAR(test::toDb(got / want), 0.0, 0.05)
                    << r.from << " to " << r.to << " at " << peakDb << " dBFS driven " << inputDb << " dB";
            }
        }
}

// The release follows the programme: after a long heavy passage the reduction falls with the Release knob's time
// constant (times 0.6 for All), after a short hit with little more than a third of it, and seconds without
// compression bring it back there. Measured on a -40 dBFS probe tone that follows the -6 dBFS burst (9 dB of
// reduction at 4:1): the time for the reduction to fall to 1/e of its value.
TEST(FetCompressor, ReleaseLengthensWithHeavyProgramme)
{
    constexpr double kRate = 48000.0;
    struct Row {
        double heavySeconds, restSeconds;  // an earlier heavy passage and the light signal after it
        double burstSeconds;
        int32_t ratioIndex;
        double lowest, highest;  // the time constant as a share of the knob's 1.1 s
    };
    const Row rows[] = {
        {0.0, 0.0, 0.03, 0, 0.35, 0.5},
        {0.0, 0.0, 3.0, 0, 0.95, 1.05},
        {0.0, 0.0, 3.0, 4, 0.57, 0.63},
        {3.0, 8.0, 0.03, 0, 0.35, 0.5},
    };
    for (const Row& r : rows) {
        JosselSettings s;
        s.attackKnob = 7.0;
        s.releaseKnob = 1.0;
        s.ratioIndex = r.ratioIndex;
        s.track = true;
        auto e = engineWith(s, kRate);
        std::vector<double> x = test::concat(test::sine(static_cast<int>(r.heavySeconds * kRate), 1000.0, kRate, 0.5),
                                             test::sine(static_cast<int>(r.restSeconds * kRate), 1000.0, kRate, 0.01));
        const int burstEnd = static_cast<int>(x.size()) + static_cast<int>(r.burstSeconds * kRate);
        x = test::concat(test::concat(x, test::sine(static_cast<int>(r.burstSeconds * kRate), 1000.0, kRate, 0.5)),
                         test::sine(static_cast<int>(4.0 * kRate), 1000.0, kRate, 0.01));
        const Stereo out = render(*e, test::stereoOf(x), 256);
        // 10 ms windows (ten periods) from 20 ms after the burst.
        constexpr int kWindow = 480;
        auto reductionAt = [&](int window) {
            const int at = burstEnd + 960 + window * kWindow;
            return test::toDb(0.01 / test::amplitudeAt(out.left.data() + at, kWindow, 1000.0, kRate));
        };
        const double startDb = reductionAt(0);
        ASSERT_GT(startDb, 6.0) << r.burstSeconds;
        int window = 1;
        while (window < 390 && reductionAt(window) > startDb / std::numbers::e) ++window;
        const double tau = window * kWindow / kRate;
        EXPECT_GE(tau, r.lowest * 1.1) << r.heavySeconds << " " << r.burstSeconds << " " << r.ratioIndex;
        EXPECT_LE(tau, r.highest * 1.1) << r.heavySeconds << " " << r.burstSeconds << " " << r.ratioIndex;
    }
}

// Auto Level shifts the drive against the input's loudness and the output back by as much: inputs 12 dB apart
// are compressed alike and still leave 12 dB apart; without it the hotter one is held down harder.
TEST(FetCompressor, AutoLevelTakesTheDriveDownForAHotterInput)
{
    constexpr double kRate = 48000.0;
    for (bool autoLevel : {true, false}) {
        double reductionDb[2], outputDb[2];
        for (int k = 0; k < 2; ++k) {
            JosselSettings s;
            s.inputDb = 20.0;
            s.autoLevel = autoLevel;
            auto e = engineWith(s, kRate);
            const double amplitude = k == 0 ? 0.05 : 0.2;
            const int length = static_cast<int>(5.0 * kRate);
            const Stereo in = test::stereoOf(test::sine(length, 1000.0, kRate, amplitude));
            Stereo out;
            reductionDb[k] = test::renderReadingReduction(*e, in, 512, out);
            outputDb[k] = test::toDb(test::amplitudeAt(out.left.data() + length - 4800, 4800, 1000.0, kRate));
        }
        if (autoLevel) {
            EXPECT_NEAR(reductionDb[1], reductionDb[0], 0.1);
            EXPECT_NEAR(outputDb[1] - outputDb[0], 12.04, 0.1);
        } else {
            EXPECT_NEAR(reductionDb[1] - reductionDb[0], 9.0, 0.2);
        }
    }
}

// Under the threshold the colour alone shapes the sound, and on the lows its odd terms round the peaks off as a
// soft clip does (x - k x^3 adds +k/4 sin 3wt to sin wt): a 20 Hz sine gains a third harmonic within 45 degrees of
// that phase, turned only by the low-pass that picks the lows; on the low-latency path, which adds no delay.
TEST(FetCompressor, ColourRoundsTheLowsPeaksOff)
{
    constexpr double kRate = 48000.0, kHz = 20.0;
    JosselSettings s;
    s.inputDb = -20.0;
    s.track = true;
    auto e = engineWith(s, kRate);
    const int length = static_cast<int>(2.0 * kRate);
    const Stereo out = render(*e, test::stereoOf(test::sine(length, kHz, kRate, 0.5)), 512);
    double sinPart = 0.0, cosPart = 0.0;
    const int from = length / 2;  // 20 whole cycles
    for (int n = from; n < length; ++n) {
        const double w = 2.0 * std::numbers::pi * 3.0 * kHz * n / kRate;
        sinPart += out.left[n] * std::sin(w);
        cosPart += out.left[n] * std::cos(w);
    }
    EXPECT_GT(sinPart, std::fabs(cosPart));
}

// The colour's even term grows with the square of the input times its level relative to -18 dBFS, which stops
// at twice that level (-12 dBFS RMS): the second harmonic of a 1 kHz sine, against the sine, rises 12 dB for
// 6 dB more input under that level and only 6 dB above it.
TEST(FetCompressor, ColourLevelStopsGrowingAtTwiceMinus18Db)
{
    constexpr double kRate = 96000.0;
    const auto secondHarmonicDb = [&](double rmsDb) {
        HarmonicsStage stage;
        prepareHarmonicsStage(stage, kRate, 90.0);
        const int length = static_cast<int>(kRate);
        const std::vector<double> x = test::sine(length, 1000.0, kRate, std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0));
        std::vector<double> y(length);
        for (int n = 0; n < length; ++n) y[n] = fetColour(stage, 0, x[n], 1.0);
        const int from = length / 2;
        return test::toDb(test::amplitudeAt(y.data() + from, length - from, 2000.0, kRate) /
                          test::amplitudeAt(x.data() + from, length - from, 1000.0, kRate));
    };
    struct Row {
        double fromDb, toDb, riseDb;
    };
    const Row rows[] = {{-24.0, -18.0, 12.0}, {-18.0, -12.0, 12.0}, {-12.0, -6.0, 6.0}, {-9.0, -3.0, 6.0}};
    for (const Row& r : rows)
        EXPECT_NEAR(secondHarmonicDb(r.toDb) - secondHarmonicDb(r.fromDb), r.riseDb, 0.1) << r.fromDb << " " << r.toDb;
}

// Under every threshold the ratio choice changes only the colour's drive: 4, 8, 12 and 20 colour alike, All
// drives it harder, its third harmonic well above theirs.
TEST(FetCompressor, OnlyAllDrivesTheColourHarder)
{
    constexpr double kRate = 48000.0;
    const auto thirdHarmonic = [&](int32_t ratioIndex) {
        JosselSettings s;
        s.inputDb = -20.0;
        s.ratioIndex = ratioIndex;
        auto e = engineWith(s, kRate);
        const Stereo out = render(*e, test::stereoOf(test::sine(48000, 1000.0, kRate, 0.5)), 512);
        return test::amplitudeAt(out.left.data() + 24000, 24000, 3000.0, kRate);
    };
    const double fourToOne = thirdHarmonic(0);
    for (int32_t ratioIndex : {1, 2, 3}) EXPECT_NEAR(thirdHarmonic(ratioIndex) / fourToOne, 1.0, 1e-6) << ratioIndex;
    EXPECT_GT(thirdHarmonic(4) / fourToOne, 1.5);
}

// The dry path alone: mix 0 still runs the compressor, and the output is the input 68 samples late (at once
// with Track).
TEST(FetCompressor, MixZeroGivesTheLatencyMatchedDry)
{
    test::expectMixZeroIsTheLatencyMatchedDry(
        [](double rate, bool track) {
            JosselSettings s;
            s.mix = 0.0;
            s.track = track;
            s.inputDb = 30.0;
            return engineWith(s, rate);
        },
        5);
}

// Switching Track on crossfades the 68-sample-late dry into the undelayed one with 0.5 - 0.5 cos(pi k / 1440).
TEST(FetCompressor, TrackSwitchIsA30MsRaisedCosine)
{
    constexpr double kRate = 48000.0;
    JosselSettings s;
    s.mix = 0.0;
    auto e = engineWith(s, kRate);
    test::expectTrackSwitchIsRaisedCosine(*e, [&] {
        s.track = true;
        e->SetParams(s);
    }, 64, 1440);
}

// How far the taps h are from a scaled least-squares fit of the Vintage target: the target is a third-order
// Butterworth magnitude drawn at 88.2 kHz with its corner at 15450 Hz (0 from 44055.9 Hz on) delayed by 7 us, fitted
// over 512 frequencies from 0 to half the rate, weighted 1 up to 20 kHz and 0.02 above, with 5.12e-7 on the
// diagonal. A fit divided by its sum leaves the normal equations' residual A h - b along b; this is the part of it
// across b, relative to |b|.
double vintageFitResidualAcross(const std::vector<double>& h, double rate)
{
    const int n = static_cast<int>(h.size());
    const double corner = std::tan(std::numbers::pi * 15450.0 / 88200.0);
    std::vector<double> a(n * n, 0.0), b(n, 0.0);
    for (int v = 0; v < 512; ++v) {
        const double f = v * (rate / 2.0) / 511.0;
        const double weight = f <= 20000.0 ? 1.0 : 0.02;
        const double r = std::tan(std::numbers::pi * f / 88200.0) / corner;
        const double target = f < 44055.9 ? 1.0 / std::sqrt(1.0 + std::pow(r, 6.0)) : 0.0;
        const double w = 2.0 * std::numbers::pi * f / rate;
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < n; ++k) a[i * n + k] += weight * std::cos((i - k) * w);
            b[i] += weight * target * std::cos((i - 7e-6 * rate) * w);
        }
    }
    std::vector<double> residual(n);
    double along = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i) {
        residual[i] = 5.12e-7 * h[i] - b[i];
        for (int k = 0; k < n; ++k) residual[i] += a[i * n + k] * h[k];
        along += residual[i] * b[i];
        bb += b[i] * b[i];
    }
    double across = 0.0;
    for (int i = 0; i < n; ++i) across += std::pow(residual[i] - along / bb * b[i], 2.0);
    return std::sqrt(across / bb);
}

// Vintage on the low-latency path: a tiny impulse (no compression, no colour to speak of) comes out as the
// roll-off's taps, 3, 3, 5, 5, 9 and 10 by rate and at most 16 (at 384 kHz), summing to 1, and they are the
// least-squares fit of the roll-off (a fit of another curve leaves about 1e-2 across).
TEST(FetCompressor, VintageTapsPerRateWithUnityDcGain)
{
    struct Row {
        double rate;
        int taps;
    };
    const Row rows[] = {{44100.0, 3},  {48000.0, 3},   {88200.0, 5},
                        {96000.0, 5},  {176400.0, 9},  {192000.0, 10}, {384000.0, 16}};
    constexpr double kAmplitude = 1e-4;
    for (const Row& r : rows) {
        JosselSettings s;
        s.track = true;
        s.voicing = 1;
        auto e = engineWith(s, r.rate);
        std::vector<double> x = test::impulse(64, 10);
        x[10] = kAmplitude;
        const Stereo out = render(*e, test::stereoOf(x), 64);
        int significant = 0;
        double sum = 0.0;
        for (double y : out.left) {
            if (std::fabs(y) > 1e-6 * kAmplitude) ++significant;  // the colour's residue is below 1e-10 of it
            sum += y;
        }
        EXPECT_EQ(significant, r.taps) << r.rate;
        EXPECT_NEAR(sum / kAmplitude, 1.0, 1e-6) << r.rate;
        std::vector<double> h(r.taps);
        for (int k = 0; k < r.taps; ++k) h[k] = out.left[10 + k] / kAmplitude;
        EXPECT_LT(vintageFitResidualAcross(h, r.rate), 1e-6) << r.rate;
        double taps[kVintageMaxTaps];
        EXPECT_EQ(designVintageFir(r.rate, taps), r.taps);
    }
}

// Vintage rolls the top off as a third-order Butterworth low-pass with its corner at 15450 Hz (drawn at 88.2 kHz)
// does, within what a FIR of a few taps can follow: 15 kHz some 2.5 dB down, 1 kHz untouched, at either rate.
TEST(FetCompressor, VintageRollsOffTheTop)
{
    const auto butterworthDb = [](double hz) {
        const double r = std::tan(std::numbers::pi * hz / 88200.0) / std::tan(std::numbers::pi * 15450.0 / 88200.0);
        return test::toDb(1.0 / std::sqrt(1.0 + std::pow(r, 6.0)));
    };
    struct Case {
        double rate, hz, toleranceDb;
    };
    for (const Case& c : {Case{48000.0, 1000.0, 0.1}, Case{96000.0, 1000.0, 0.1}, Case{48000.0, 15000.0, 0.6},
                          Case{96000.0, 15000.0, 0.6}}) {
        const auto levelDb = [&](int voicing) {
            JosselSettings s;
            s.track = true;
            s.voicing = voicing;
            auto e = engineWith(s, c.rate);
            const int length = static_cast<int>(0.2 * c.rate);
            const Stereo out = render(*e, test::stereoOf(test::sine(length, c.hz, c.rate, 0.01)), 512);
            return test::toDb(test::amplitudeAt(out.left.data() + length / 2, length / 2, c.hz, c.rate));
        };
        EXPECT_NEAR(levelDb(1) - levelDb(0), butterworthDb(c.hz), c.toleranceDb) << c.rate << " " << c.hz;
    }
}

Stereo programLike(int length, double rate, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 0.2);
    Stereo s{std::vector<double>(length), std::vector<double>(length)};
    for (int n = 0; n < length; ++n) {
        const double burst = (n / 2400) % 3 == 0 ? 1.0 : 0.15;
        s.left[n] = burst * (0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * n / rate) + noise(gen));
        s.right[n] = s.left[n];
    }
    return s;
}

// Switching to Vintage crossfades the two voicings: a 1 kHz tone, which both pass alike, keeps its level through
// the switch on either path.
TEST(FetCompressor, VoicingSwitchKeepsALowToneLevel)
{
    constexpr double kRate = 48000.0;
    for (bool track : {true, false}) {
        JosselSettings s;
        s.track = track;
        auto e = engineWith(s, kRate);
        const Stereo in = test::stereoOf(test::sine(9600, 1000.0, kRate, 0.01));
        Stereo out{std::vector<double>(9600), std::vector<double>(9600)};
        for (int at = 0; at < 9600; at += 480) {
            if (at == 4800) {
                s.voicing = 1;
                e->SetParams(s);
            }
            const double* ins[2] = {in.left.data() + at, in.right.data() + at};
            double* outs[2] = {out.left.data() + at, out.right.data() + at};
            e->Process(ins, outs, 2, 480);
        }
        const double before = test::amplitudeAt(out.left.data() + 3840, 960, 1000.0, kRate);
        for (int at = 4800; at < 9600; at += 480)
            EXPECT_NEAR(test::amplitudeAt(out.left.data() + at, 480, 1000.0, kRate) / before, 1.0, 0.02)
                << track << " " << at;
    }
}

// Identical channels take the shortcut; the result is the full stereo computation's, also after the channels
// start to differ.
TEST(FetCompressor, MonoShortcutEqualsTheStereoPath)
{
    constexpr double kRate = 48000.0;
    for (bool track : {false, true}) {
        JosselSettings s;
        s.inputDb = 18.0;
        s.ratioIndex = 4;
        s.voicing = 1;
        s.track = track;
        Stereo in = programLike(12000, kRate, 3);
        for (int n = 6000; n < 12000; ++n) in.right[n] += 0.05 * std::sin(0.01 * n);
        auto shortcut = engineWith(s, kRate);
        auto full = engineWith(s, kRate);
        full->SetMonoShortcutEnabled(false);
        full->Reset();
        const Stereo a = render(*shortcut, in, 256);
        const Stereo b = render(*full, in, 256);
        for (int n = 0; n < 12000; ++n) {
            ASSERT_EQ(a.left[n], b.left[n]) << n;
            ASSERT_EQ(a.right[n], b.right[n]) << n;
            if (n < 6000) {
                ASSERT_EQ(a.left[n], a.right[n]) << n;
            }
        }
    }
}

// Track switched on after a second off, and off again: the output is the raised-cosine blend of what an engine
// with Track always off and one with Track always on give, to rounding: the unheard path's colour keeps its
// state, with Open and with Vintage voicing.
TEST(FetCompressor, TrackSwitchBlendsThePathsAsIfBothRan)
{
    constexpr double kRate = 48000.0;
    constexpr int kSwitch = 750 * 64, kBack = 940 * 64, kLength = 1125 * 64, kRamp = 1440;
    const Stereo in = programLike(kLength, kRate, 7);
    for (int voicing : {0, 1}) {
        JosselSettings s;
        s.inputDb = 20.0;
        s.voicing = voicing;
        auto off = engineWith(s, kRate);
        auto switched = engineWith(s, kRate);
        s.track = true;
        auto on = engineWith(s, kRate);
        const Stereo p = render(*off, in, 64);
        const Stereo q = render(*on, in, 64);
        Stereo y{std::vector<double>(kLength), std::vector<double>(kLength)};
        double* out[2] = {y.left.data(), y.right.data()};
        for (int n = 0; n < kLength; n += 64) {
            if (n == kSwitch || n == kBack) {
                s.track = n == kSwitch;
                switched->SetParams(s);
            }
            const double* x[2] = {in.left.data() + n, in.right.data() + n};
            double* o[2] = {out[0] + n, out[1] + n};
            switched->Process(x, o, 2, 64);
        }
        for (int n = kSwitch; n < kLength; ++n) {
            const int k = n < kBack ? n - kSwitch : n - kBack;
            const double raised = k + 1 >= kRamp ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * (k + 1) / kRamp);
            const double w = n < kBack ? raised : 1.0 - raised;
            const double expected = p.left[n] + w * (q.left[n] - p.left[n]);
            ASSERT_NEAR(y.left[n], expected, 1e-9) << "voicing " << voicing << " sample " << n;
        }
    }
}

// A rate of 0 or below is taken as 48 kHz.
TEST(FetCompressor, NoRateMeans48kHz)
{
    JosselSettings s;
    s.inputDb = 20.0;
    const Stereo in = programLike(6000, 48000.0, 5);
    const Stereo expected = render(*engineWith(s, 48000.0), in, 256);
    for (double rate : {0.0, -44100.0}) {
        const Stereo out = render(*engineWith(s, rate), in, 256);
        EXPECT_EQ(out.left, expected.left) << rate;
        EXPECT_EQ(out.right, expected.right) << rate;
    }
}

// Settings beyond their ranges act as their ends, also in the glide to the defaults with mix 0.5.
TEST(FetCompressor, SettingsOutsideTheirRangesActAsTheirEnds)
{
    using Row = test::OutOfRangeRow<JosselSettings>;
    const Row rows[] = {
        {"input", [](JosselSettings& s, double v) { s.inputDb = v; }, 50.0, 40.0},
        {"input", [](JosselSettings& s, double v) { s.inputDb = v; }, -30.0, -20.0},
        {"output", [](JosselSettings& s, double v) { s.outputDb = v; }, 30.0, 20.0},
        {"output", [](JosselSettings& s, double v) { s.outputDb = v; }, -40.0, -30.0},
        {"headroom", [](JosselSettings& s, double v) { s.headroomDb = v; }, 40.0, 30.0},
        {"attack", [](JosselSettings& s, double v) { s.attackKnob = v; }, 9.0, 7.0},
        {"release", [](JosselSettings& s, double v) { s.releaseKnob = v; }, 0.0, 1.0},
        {"mix", [](JosselSettings& s, double v) { s.mix = v; }, 1.5, 1.0},
    };
    JosselSettings then;
    then.mix = 0.5;
    test::expectOutOfRangeActsAsItsEnd<FetCompressor>(rows, JosselSettings{}, then, programLike(12000, 48000.0, 6).left,
                                                      48000.0);
}

TEST(FetCompressor, SubBlocksGiveTheWholeBlockOutput)
{
    constexpr double kRate = 44100.0;
    JosselSettings s;
    s.inputDb = 14.0;
    s.sidechainFilter = 2;
    s.autoLevel = true;
    Stereo in = programLike(9000, kRate, 11);
    for (int n = 0; n < 9000; ++n) in.right[n] *= 0.7;
    auto whole = engineWith(s, kRate);
    const Stereo expected = render(*whole, in, 9000);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> size(1, 700);
    auto split = engineWith(s, kRate);
    Stereo got{std::vector<double>(9000), std::vector<double>(9000)};
    for (int at = 0; at < 9000;) {
        const int n = std::min(size(gen), 9000 - at);
        const double* ins[2] = {in.left.data() + at, in.right.data() + at};
        double* outs[2] = {got.left.data() + at, got.right.data() + at};
        split->Process(ins, outs, 2, n);
        at += n;
    }
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.right, expected.right);
}

TEST(FetCompressor, ResetGivesTheFirstRunAgain)
{
    JosselSettings s;
    s.inputDb = 20.0;
    auto e = engineWith(s, 48000.0);
    const Stereo in = programLike(5000, 48000.0, 8);
    const Stereo first = render(*e, in, 128);
    e->Reset();
    const Stereo second = render(*e, in, 128);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
}

// A non-finite sample is processed as 0 on every path: at full mix the output stays finite and equals the
// output for 0 in its place.
TEST(FetCompressor, NonFiniteInputActsAsSilence)
{
    for (bool track : {false, true})
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
            JosselSettings s;
            s.inputDb = 10.0;
            s.track = track;
            auto e = engineWith(s, 48000.0);
            auto reference = engineWith(s, 48000.0);
            test::expectNonFiniteActsAsZero(*e, *reference, programLike(3000, 48000.0, 2), 0, bad);
        }
}

TEST(FetCompressor, SilenceGivesExactSilenceWithoutAllocating)
{
    auto e = engineWith(JosselSettings{}, 48000.0);
    const Stereo in = test::stereoOf(std::vector<double>(4096, 0.0));
    Stereo out = in;
    const double* ins[2] = {in.left.data(), in.right.data()};
    double* outs[2] = {out.left.data(), out.right.data()};
    test::ScopedAllocationCount allocations;
    for (int at = 0; at < 4096; at += 512) {
        const double* i2[2] = {ins[0] + at, ins[1] + at};
        double* o2[2] = {outs[0] + at, outs[1] + at};
        e->Process(i2, o2, 2, 512);
    }
    EXPECT_EQ(allocations.Count(), 0);
    for (int n = 0; n < 4096; ++n) ASSERT_EQ(out.left[n], 0.0) << n;
}

TEST(FetCompressor, ChannelsPastTheSecondAreCopied)
{
    auto e = engineWith(JosselSettings{}, 48000.0);
    test::expectThirdChannelCopied(*e);
}

// The detectors' side-chain choices: off, a Butterworth high-pass at 60 Hz, one at 120 Hz, and any other choice
// off (the signal untouched): half power at the corner, 12.3 dB down an octave below, flat three octaves above.
// A rate not above 0 designs for 48 kHz.
TEST(SidechainFilter, ChoicesAreOffSixtyAndOneHundredTwentyHertz)
{
    struct Row {
        int choice;
        double cornerHz;  // 0: off
    };
    struct Rate {
        double given, designed;
    };
    for (const Rate rate : {Rate{44100.0, 44100.0}, Rate{96000.0, 96000.0}, Rate{0.0, 48000.0}, Rate{-1.0, 48000.0}}) {
        for (const Row r : {Row{0, 0.0}, Row{1, 60.0}, Row{2, 120.0}, Row{3, 0.0}, Row{-1, 0.0}}) {
            SCOPED_TRACE(testing::Message() << "choice " << r.choice << " at " << rate.given);
            SidechainFilter f;
            f.Design(sidechainCornerHz(r.choice), rate.given, false);
            const std::vector<double> h =
                test::ImpulseResponse(static_cast<int>(rate.designed), [&](double x) { return f.Process(x); });
            if (r.cornerHz == 0.0) {
                EXPECT_EQ(h[0], 1.0);
                EXPECT_EQ(*std::max_element(h.begin() + 1, h.end()), 0.0);
                EXPECT_EQ(*std::min_element(h.begin() + 1, h.end()), 0.0);
                continue;
            }
            EXPECT_NEAR(test::ResponseDb(h, r.cornerHz, rate.designed), -3.0103, 1e-3);
            EXPECT_NEAR(test::ResponseDb(h, r.cornerHz / 2.0, rate.designed), -12.304, 0.01);
            EXPECT_NEAR(test::ResponseDb(h, r.cornerHz * 8.0, rate.designed), 0.0, 0.01);
        }
    }
}

// The side-chain filter's change fades linearly from the old filter's output to the new one's over 20 ms. From
// off the old side is the unfiltered signal, also when the filter ran as a high-pass before it was switched off.
TEST(SidechainFilter, ChangeCrossfadesOver20Ms)
{
    constexpr double kRate = 96000.0;
    const std::vector<double> x = programLike(6000, kRate, 4).left;
    struct Row {
        double earlierHz, fromHz, toHz;
    };
    for (const Row& r : {Row{60.0, 60.0, 120.0}, Row{0.0, 0.0, 60.0}, Row{120.0, 120.0, 0.0}, Row{60.0, 0.0, 120.0}}) {
        SidechainFilter moving, from, to;
        for (SidechainFilter* f : {&moving, &from, &to}) f->Design(r.earlierHz, kRate, false);
        for (int n = 0; n < 2000; ++n) {
            if (n == 1000)
                for (SidechainFilter* f : {&moving, &from, &to}) f->Design(r.fromHz, kRate, false);
            moving.Process(x[n]);
            from.Process(x[n]);
            to.Process(x[n]);
        }
        to = from;  // the new filter carries the running states on
        to.Design(r.toHz, kRate, false);
        moving.Design(r.toHz, kRate, true);
        const int length = 1920;
        for (int k = 0; k < 4000; ++k) {
            const double a = from.Process(x[2000 + k]);
            const double b = to.Process(x[2000 + k]);
            const double w = k + 1 >= length ? 1.0 : (k + 1.0) / length;
            ASSERT_NEAR(moving.Process(x[2000 + k]), a + w * (b - a), 1e-12) << r.fromHz << " " << r.toHz << " " << k;
        }
    }
}

}  // namespace
}  // namespace nuvel
