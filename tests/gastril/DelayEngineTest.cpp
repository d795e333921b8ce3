// The delay engine measured from outside: echo times from notes and tempo, feedback and its limiter, the two
// time-change modes, ping-pong, width, the loop's cuts and drive, ducking, mix and send, the on/off switch, the
// repeat prediction, meters, and its behaviour with bad input and settings, odd channel counts and sub-blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/SpaceTestSupport.h"
#include "plugins/gastril/DelayEngine.h"
#include "dsp/fx/FxCommon.h"

namespace nuvel {
namespace {

using test::Stereo;

constexpr double kRate = 48000.0;

std::size_t Samples(double seconds, double rate = kRate) { return static_cast<std::size_t>(seconds * rate); }

// The loop without colour: feedback 0, cuts, drive and wow off, only the echoes at full level.
DelaySettings Clean() {
    DelaySettings s;
    s.feedbackNorm = 0.0;
    s.lowCutHz = 20.0;
    s.highCutHz = 20000.0;
    s.driveNorm = 0.0;
    s.wowNorm = 0.0;
    s.mixNorm = 1.0;
    return s;
}

std::unique_ptr<DelayEngine> Make(const DelaySettings& s, double rate = kRate) { return test::MakeEngine<DelayEngine>(s, rate); }

Stereo RunDelay(DelayEngine& engine, const Stereo& in, int blockFrames = 512) { return test::RunEngine(engine, in, blockFrames); }

// A signal whose value is its own sample index: read at any delay d (whole or fractional, the cubic being exact
// on straight lines) it gives n - d, so the delay heard at every sample is n - output.
std::vector<double> ApparentDelay(DelayEngine& engine, std::size_t frames, std::size_t changeAt,
                                  const DelaySettings& after) {
    Stereo ramp(frames);
    for (std::size_t n = 0; n < frames; ++n) ramp.left[n] = ramp.right[n] = static_cast<double>(n);
    const Stereo out = test::RunWithChange(
        test::ProcessOf(engine), ramp, changeAt,
        [&] { engine.ApplySettings(after); });
    std::vector<double> delay(frames);
    for (std::size_t n = 0; n < frames; ++n) delay[n] = static_cast<double>(n) - out.left[n];
    return delay;
}

// ---------------------------------------------------------------------------------------------------------
// Settings and times

TEST(DelaySettings, SanitiseBringsEveryFieldIntoItsRange) {
    // With the plug-in's default for each field: a value that is not a finite number runs as that default.
    struct Row {
        double DelaySettings::*field;
        double below, lo;
        double above, hi;
        double byDefault;
    };
    const Row rows[] = {
        {&DelaySettings::timeMs, 1.0, 5.0, 9000.0, 5000.0, 375.0},
        {&DelaySettings::feedbackNorm, -1.0, 0.0, 2.0, 1.1, 0.35},
        {&DelaySettings::lowCutHz, 5.0, 20.0, 5000.0, 2000.0, 200.0},
        {&DelaySettings::highCutHz, 100.0, 1000.0, 30000.0, 20000.0, 6000.0},
        {&DelaySettings::driveNorm, -1.0, 0.0, 2.0, 1.0, 0.15},
        {&DelaySettings::wowNorm, -1.0, 0.0, 2.0, 1.0, 0.1},
        {&DelaySettings::widthNorm, -1.0, 0.0, 2.0, 1.0, 1.0},
        {&DelaySettings::duckNorm, -1.0, 0.0, 2.0, 1.0, 0.0},
        {&DelaySettings::duckReleaseMs, 1.0, 50.0, 9000.0, 2000.0, 300.0},
        {&DelaySettings::mixNorm, -1.0, 0.0, 2.0, 1.0, 0.25},
        // Not above 0 is no tempo; a fast one is kept: the tempo rule applies where the time is computed.
        {&DelaySettings::tempoBpm, -10.0, 120.0, 5000.0, 5000.0, 120.0},
    };
    DelaySettings low, high;
    for (const Row& row : rows) {
        low.*row.field = row.below;
        high.*row.field = row.above;
    }
    low.note = -3;
    high.note = 18;
    low.timeChange = -1;
    high.timeChange = 7;
    const DelaySettings a = sanitizeDelaySettings(low), b = sanitizeDelaySettings(high);
    for (const Row& row : rows) {
        EXPECT_EQ(a.*row.field, row.lo) << row.below;
        EXPECT_EQ(b.*row.field, row.hi) << row.above;
    }
    EXPECT_EQ(a.note, 0);
    EXPECT_EQ(b.note, 17);
    EXPECT_EQ(a.timeChange, 0);
    EXPECT_EQ(b.timeChange, 0);
    DelaySettings tape;
    tape.timeChange = 1;
    EXPECT_EQ(sanitizeDelaySettings(tape).timeChange, 1);
    const DelaySettings defaults;
    const DelaySettings kept = sanitizeDelaySettings(defaults);
    for (const Row& row : rows) {
        EXPECT_EQ(defaults.*row.field, row.byDefault);
        EXPECT_EQ(kept.*row.field, row.byDefault);
    }
}

// A setting that is not a finite number would poison the smoothers and the feedback loop: the engine runs as
// with that field's default.
TEST(DelaySettings, NonFiniteFieldRunsAsItsDefault) {
    double DelaySettings::*const fields[] = {
        &DelaySettings::timeMs,    &DelaySettings::tempoBpm,   &DelaySettings::feedbackNorm,
        &DelaySettings::lowCutHz,  &DelaySettings::highCutHz,  &DelaySettings::driveNorm,
        &DelaySettings::wowNorm,   &DelaySettings::widthNorm,  &DelaySettings::duckNorm,
        &DelaySettings::duckReleaseMs, &DelaySettings::mixNorm,
    };
    DelaySettings base;  // every field at its default
    base.timeMode = 0;   // the free time is heard
    const Stereo in = test::Noise(Samples(0.8), 0.3);
    const Stereo expected = RunDelay(*Make(base), in);
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        for (auto field : fields) {
            DelaySettings s = base;
            s.*field = bad;
            EXPECT_EQ(sanitizeDelaySettings(s).*field, base.*field);
            auto engine = Make(s);
            engine->ApplySettings(s);
            const Stereo out = RunDelay(*engine, in);
            ASSERT_EQ(out.left, expected.left);
            ASSERT_EQ(out.right, expected.right);
        }
    }
}

TEST(DelaySettings, DelayTimeFromTheNoteTheTempoAndHalfTime) {
    struct Row {
        int timeMode;
        int note;
        double tempoBpm;
        bool isHalfTime;
        double timeMs;
        double expectedMs;
    };
    const Row rows[] = {
        {1, 10, 120.0, false, 375.0, 500.0},           // "1/4"
        {1, 10, 120.0, true, 375.0, 1000.0},
        {1, 8, 120.0, false, 375.0, 375.0},            // "1/8D", the dotted choice
        {1, 8, 120.0, true, 375.0, 750.0},
        {1, 6, 120.0, false, 375.0, 1000.0 / 6.0},     // "1/8T"
        {1, 17, 60.0, false, 375.0, 5000.0},           // "1/1D" at 60 BPM is 6000 ms
        {1, 0, 999.0, false, 375.0, 5000.0 / 999.0},   // "1/32T" at 999 BPM
        {1, 1, 2000.0, false, 375.0, 7.5 / 0.999},     // above 999 BPM counts as 999
        {1, 10, 0.0, false, 375.0, 500.0},             // no tempo counts as 120
        {1, 10, 10.0, false, 375.0, 3000.0},           // below 20 BPM counts as 20
        {1, 30, 120.0, false, 375.0, 3000.0},          // beyond the table: its last row, "1/1D"
        {0, 10, 120.0, true, 375.0, 375.0},            // free: neither note nor half time
        {0, 10, 120.0, false, 2.0, 5.0},
        {0, 10, 120.0, false, 7000.0, 5000.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.timeMode << " note " << row.note << " at " << row.tempoBpm);
        DelaySettings s;
        s.timeMode = row.timeMode;
        s.note = row.note;
        s.tempoBpm = row.tempoBpm;
        s.isHalfTime = row.isHalfTime;
        s.timeMs = row.timeMs;
        EXPECT_NEAR(delayTimeMs(s), std::min(row.expectedMs, 5000.0), 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Echoes

TEST(DelayEngine, EchoesLandOnTheirTimeAndFeedbackScalesEachRepeat) {
    struct Row {
        int timeMode;
        int note;
        double tempoBpm;
        double timeMs;
        double feedbackNorm;
        double rate;
        std::size_t firstEcho;
    };
    const Row rows[] = {
        {1, 10, 120.0, 0.0, 0.0, 48000.0, 24000},  // "1/4" at 120 BPM: 500 ms
        {1, 10, 120.0, 0.0, 0.5, 48000.0, 24000},
        {1, 17, 60.0, 0.0, 0.0, 48000.0, 240000},  // "1/1D" at 60 BPM clamps to 5000 ms
        {1, 8, 120.0, 0.0, 0.5, 44100.0, 16538},   // 375 ms is 16537.5 samples: the centre of a cubic pair
        {0, 0, 120.0, 5.0, 0.5, 48000.0, 240},     // the shortest time
        {0, 0, 120.0, 20.0, 0.9, 192000.0, 3840},
        {0, 0, 120.0, 5000.0, 0.0, 192000.0, 960000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "echo at " << row.firstEcho << ", feedback " << row.feedbackNorm);
        DelaySettings s = Clean();
        s.timeMode = row.timeMode;
        s.note = row.note;
        s.tempoBpm = row.tempoBpm;
        s.timeMs = row.timeMs;
        s.feedbackNorm = row.feedbackNorm;
        const double delaySamples = delayTimeMs(s) * 0.001 * row.rate;
        const bool isWhole = delaySamples == std::floor(delaySamples);
        const std::size_t frames = static_cast<std::size_t>((row.feedbackNorm > 0.0 ? 3.0 : 1.0) * delaySamples) + 16;
        const Stereo out = RunDelay(*Make(s, row.rate), test::Impulse(frames), 4096);
        for (const std::vector<double>* side : {&out.left, &out.right}) {
            const std::vector<double>& y = *side;
            if (isWhole) {
                // Whole delays pass the impulse untouched: one sample per repeat.
                std::vector<std::size_t> expectedAt = {row.firstEcho};
                if (row.feedbackNorm > 0.0) expectedAt.push_back(2 * row.firstEcho);
                if (row.feedbackNorm > 0.0) expectedAt.push_back(3 * row.firstEcho);
                ASSERT_EQ(test::NonZeroAt(y, 1e-12), expectedAt);
                EXPECT_NEAR(y[row.firstEcho], 1.0, 1e-7);
                if (row.feedbackNorm > 0.0) {
                    EXPECT_NEAR(y[2 * row.firstEcho], row.feedbackNorm, 1e-7);
                    EXPECT_NEAR(y[3 * row.firstEcho], row.feedbackNorm * row.feedbackNorm, 1e-7);
                }
            } else {
                // A half-sample delay: the echo's centre of mass sits half-way between two samples.
                double sum = 0.0, moment = 0.0;
                for (std::size_t n = 0; n < static_cast<std::size_t>(1.5 * delaySamples); ++n) {
                    sum += y[n];
                    moment += y[n] * static_cast<double>(n);
                }
                EXPECT_NEAR(sum, 1.0, 1e-6);
                EXPECT_NEAR(moment / sum, delaySamples, 1e-6);
            }
        }
    }
}

// Above 100 % the echoes swell while the voice sings, the loop limiter holding the recirculating signal at full
// scale; once the voice stops the loop falls to 0.9 and the echoes die away.
TEST(DelayEngine, FeedbackAboveOneSwellsUnderTheLimiterAndDiesAfterTheVoice) {
    DelaySettings s = Clean();
    s.timeMode = 0;
    s.timeMs = 100.0;
    s.feedbackNorm = 1.1;
    auto engine = Make(s);
    const std::size_t voiceEnd = Samples(2.0), frames = Samples(8.0);
    Stereo in = test::Sine(frames, 440.0, 0.2, kRate);  // 100 ms holds whole periods
    for (std::size_t n = voiceEnd; n < frames; ++n) in.left[n] = in.right[n] = 0.0;
    const Stereo out = RunDelay(*engine, in);
    const std::size_t period = Samples(0.1);
    std::vector<double> peaks;
    for (std::size_t begin = 0; begin + period <= frames; begin += period) peaks.push_back(test::PeakAbs(out.left, begin, begin + period));
    // The echoes grow through the first repeats while the voice sings.
    EXPECT_GT(peaks[4], 1.3 * peaks[1]);
    // The loop signal stays at or under full scale; the wet adds the voice on top of it.
    for (double peak : peaks) ASSERT_LE(peak, 1.2 + 1e-6);
    EXPECT_GT(peaks[18], 0.9);
    // Two seconds after the voice the presence has gone: each repeat is 0.9 of the one before.
    for (int k = 50; k < 75; ++k) EXPECT_NEAR(peaks[k + 1] / peaks[k], 0.9, 0.01) << k;
    EXPECT_LT(peaks.back(), 0.1);
}

TEST(DelayEngine, PingPongStartsLeftAndAlternatesWidthPlacesStraightEchoes) {
    struct Row {
        bool isPingPong;
        double widthNorm;
        double inLeft, inRight;
        // The first three echoes, left and right.
        double expected[3][2];
    };
    const Row rows[] = {
        // Ping-pong: the mono sum enters the left line only, the feedback crosses sides.
        {true, 1.0, 0.0, 1.0, {{0.5, 0.0}, {0.0, 0.25}, {0.125, 0.0}}},
        {true, 1.0, 1.0, 0.0, {{0.5, 0.0}, {0.0, 0.25}, {0.125, 0.0}}},
        {true, 0.0, 1.0, 1.0, {{0.5, 0.5}, {0.25, 0.25}, {0.125, 0.125}}},
        // Straight: each side repeats itself; width folds the sides towards the middle.
        {false, 1.0, 0.0, 1.0, {{0.0, 1.0}, {0.0, 0.5}, {0.0, 0.25}}},
        {false, 0.5, 0.0, 1.0, {{0.25, 0.75}, {0.125, 0.375}, {0.0625, 0.1875}}},
        {false, 0.0, 0.0, 1.0, {{0.5, 0.5}, {0.25, 0.25}, {0.125, 0.125}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "ping-pong " << row.isPingPong << " width " << row.widthNorm << " in "
                                        << row.inLeft << "/" << row.inRight);
        DelaySettings s = Clean();
        s.timeMode = 0;
        s.timeMs = 10.0;
        s.feedbackNorm = 0.5;
        s.isPingPong = row.isPingPong;
        s.widthNorm = row.widthNorm;
        const Stereo out = RunDelay(*Make(s), test::Impulse(2000, row.inLeft, row.inRight));
        for (int k = 0; k < 3; ++k) {
            const std::size_t at = 480 * static_cast<std::size_t>(k + 1);
            EXPECT_NEAR(out.left[at], row.expected[k][0], 1e-7) << k;
            EXPECT_NEAR(out.right[at], row.expected[k][1], 1e-7) << k;
        }
    }
}

// The loop's cuts at 1 kHz are what the repeat prediction assumes, and each repeat passes them once more.
TEST(DelayEngine, CutsShapeEachRepeatAsThePredictionSays) {
    struct Row {
        double lowCutHz, highCutHz, rate;
    };
    const Row rows[] = {
        {200.0, 6000.0, 48000.0}, {1000.0, 20000.0, 48000.0}, {20.0, 1500.0, 44100.0},
        {2000.0, 2500.0, 96000.0}, {20.0, 20000.0, 48000.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.lowCutHz << " .. " << row.highCutHz << " Hz at " << row.rate);
        DelaySettings s = Clean();
        s.timeMode = 0;
        s.timeMs = 250.0;
        s.feedbackNorm = 0.5;
        s.lowCutHz = row.lowCutHz;
        s.highCutHz = row.highCutHz;
        const std::size_t period = static_cast<std::size_t>(0.25 * row.rate);
        const Stereo out = RunDelay(*Make(s, row.rate), test::Impulse(3 * period + 16));
        double times[48], levels[48];
        std::int32_t sides[48];
        const int count = DelayEngine::PredictRepeats(s, row.rate, 48, times, levels, sides);
        ASSERT_GE(count, 2);
        for (int k = 0; k < 2; ++k) {
            const std::size_t begin = period * static_cast<std::size_t>(k + 1);
            const double measured = test::Db(test::ResponseMagnitude(out.left, begin, begin + period, 1000.0, row.rate));
            EXPECT_NEAR(measured, levels[k], 0.02) << "repeat " << k + 1;
        }
    }
}

// Cuts moved on a running engine are taken up whichever of them moves: half a second on, the echoes sound as those
// of an engine that had the new cuts from the start.
TEST(DelayEngine, CutsMovedWhileRunningTakeEffect) {
    struct Row {
        double lowCutHz, highCutHz;
    };
    for (const Row& row : {Row{800.0, 20000.0}, Row{20.0, 1200.0}, Row{500.0, 3000.0}}) {
        SCOPED_TRACE(testing::Message() << row.lowCutHz << " .. " << row.highCutHz << " Hz");
        DelaySettings before = Clean();
        before.timeMode = 0;
        before.timeMs = 100.0;
        DelaySettings after = before;
        after.lowCutHz = row.lowCutHz;
        after.highCutHz = row.highCutHz;
        const Stereo in = test::Noise(Samples(1.5), 0.3);
        auto moved = Make(before);
        const Stereo a = test::RunWithChange(test::ProcessOf(*moved), in, Samples(0.5), [&] { moved->ApplySettings(after); });
        const Stereo b = RunDelay(*Make(after), in);
        double difference = 0.0, level = 0.0;
        for (std::size_t n = Samples(1.0); n < in.Frames(); ++n) {
            difference += (a.left[n] - b.left[n]) * (a.left[n] - b.left[n]);
            level += b.left[n] * b.left[n];
        }
        EXPECT_LT(10.0 * std::log10(difference / level), -60.0);
    }
}

// Drive 0 is the clean 10-sample path the read position already allowed for; driven repeats stay on time.
TEST(DelayEngine, DriveKeepsTheEchoOnTime) {
    for (double drive : {0.0, 0.05, 0.5, 1.0}) {
        SCOPED_TRACE(drive);
        DelaySettings s = Clean();
        s.timeMode = 0;
        s.timeMs = 10.0;
        s.driveNorm = drive;
        const Stereo in = test::Noise(9600, 0.3);
        const Stereo out = RunDelay(*Make(s), in);
        if (drive == 0.0) {
            for (std::size_t n = 480; n < in.Frames(); ++n) ASSERT_NEAR(out.left[n], in.left[n - 480], 1e-7) << n;
        }
        // The echo correlates best with the input one time earlier.
        int bestLag = 0;
        double best = -1e300;
        for (int lag = 470; lag <= 490; ++lag) {
            double sum = 0.0;
            for (std::size_t n = 1000; n < in.Frames(); ++n) sum += out.left[n] * in.left[n - lag];
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, 480);
    }
    // Hard driven, the repeats are clipped: a loud tone loses level.
    DelaySettings s = Clean();
    s.timeMode = 0;
    s.timeMs = 10.0;
    s.driveNorm = 1.0;
    const Stereo loud = test::Sine(4800, 1000.0, 1.5, kRate);
    const Stereo out = RunDelay(*Make(s), loud);
    // Clipped near full scale, then brought back by the drive's +6 dB.
    EXPECT_LT(test::PeakAbs(out.left, 2400, 4800), 0.6);
    EXPECT_GT(test::PeakAbs(out.left, 2400, 4800), 0.3);
}

// The drive's knee is the widest there is (1): the curve bends from zero on, so even a tone at half of full scale
// in the clipper is coloured. Its positive half is u - u^3 / 4 + u^4 / 16 there, a third harmonic of A^2 / 16 of
// the fundamental at amplitude A (A = 0.5: -36 dB), the negative half, scaled by 1 / 1.1, adding a little; a hard
// knee would leave such a tone clean. Drive 1 is +6 dB in and -6 dB out.
TEST(DelayEngine, DriveBendsQuietEchoesToo) {
    DelaySettings s = Clean();
    s.timeMode = 0;
    s.timeMs = 10.0;
    s.driveNorm = 1.0;
    const Stereo out = RunDelay(*Make(s), test::Sine(9600, 1000.0, 0.25, kRate));
    const double fundamental = test::ToneAmplitude(out.left, 4800, 9600, 1000.0, kRate);
    const double third = test::ToneAmplitude(out.left, 4800, 9600, 3000.0, kRate);
    EXPECT_NEAR(test::Db(third / fundamental), -36.0, 3.0);
}

// The drive's clipping path rests while the drive is 0 and restarts when it returns. Driven, then at 0, then
// driven again, the delay sounds as it does when the drive only drops to a value too small to hear, so that
// its path runs all along: no click where the blend starts to rise, and nothing left over from before the rest.
TEST(DelayEngine, DriveReturnsFromZeroWithoutAClick) {
    const Stereo driven = test::Noise(Samples(0.2), 0.5, 1), rest = test::Noise(Samples(0.3), 0.5, 2),
                 back = test::Noise(Samples(0.2), 0.5, 3);
    std::vector<double> outs[2];
    for (int k = 0; k < 2; ++k) {
        DelaySettings s;
        s.driveNorm = 0.6;
        auto engine = Make(s);
        RunDelay(*engine, driven);
        DelaySettings resting = s;
        resting.driveNorm = k == 0 ? 0.0 : 1e-9;
        engine->ApplySettings(resting);
        const Stereo fading = RunDelay(*engine, rest);
        engine->ApplySettings(s);
        const Stereo returned = RunDelay(*engine, back, 64);
        for (const Stereo* part : {&fading, &returned})
            for (const std::vector<double>* side : {&part->left, &part->right})
                outs[k].insert(outs[k].end(), side->begin(), side->end());
    }
    double largest = 0.0;
    for (std::size_t n = 0; n < outs[0].size(); ++n) largest = std::max(largest, std::fabs(outs[0][n] - outs[1][n]));
    // The smallest step a 24-bit file keeps; the echoes are near 0.1.
    EXPECT_LT(largest, 1.2e-7);
}

// ---------------------------------------------------------------------------------------------------------
// Time changes

TEST(DelayEngine, TapeGlidesTheReadAtMostAQuarterSamplePerSample) {
    DelaySettings s = Clean();
    s.timeChange = 1;
    auto engine = Make(s);
    DelaySettings after = s;
    after.note = 7;  // "1/4" to "1/8": 24000 to 12000 samples
    const std::size_t changeAt = 30000, frames = 240000;
    const std::vector<double> delay = ApparentDelay(*engine, frames, changeAt, after);
    EXPECT_NEAR(delay[changeAt - 1], 24000.0, 1e-6);
    double largestStep = 0.0;
    for (std::size_t n = changeAt + 20; n < frames; ++n) largestStep = std::max(largestStep, std::fabs(delay[n] - delay[n - 1]));
    EXPECT_LE(largestStep, 0.25 + 1e-6);
    EXPECT_GT(largestStep, 0.249);  // the glide did move the pitch by the largest amount
    EXPECT_NEAR(delay[frames - 1], 12000.0, 1e-6);
    // Half-way the read is between the two times, never beyond them.
    for (std::size_t n = changeAt; n < frames; ++n) ASSERT_TRUE(delay[n] >= 12000.0 - 1e-6 && delay[n] <= 24000.0 + 1e-6) << n;
}

TEST(DelayEngine, CrossfadeSwitchesTheReadOver50Milliseconds) {
    DelaySettings s = Clean();
    auto engine = Make(s);
    DelaySettings after = s;
    after.note = 7;
    const std::size_t changeAt = 30000, frames = 40000;
    const std::vector<double> delay = ApparentDelay(*engine, frames, changeAt, after);
    EXPECT_NEAR(delay[changeAt - 1], 24000.0, 1e-6);
    // The output leaves the drive stage 10 samples after the read.
    EXPECT_NEAR(delay[changeAt + 10 + 2400 - 1], 12000.0, 1e-6);  // 50 ms at 48 kHz
    EXPECT_GT(delay[changeAt + 10 + 2400 - 2], 12000.0 + 1e-3);
    EXPECT_NEAR(delay[changeAt + 10 + 1200 - 1], 18000.0, 1e-6);  // the raised cosine's middle
    for (std::size_t n = changeAt + 1; n < changeAt + 2410; ++n) ASSERT_LE(delay[n], delay[n - 1] + 1e-6) << n;
    EXPECT_NEAR(delay[frames - 1], 12000.0, 1e-6);
}

TEST(DelayEngine, ChangingTheTimeChangeModeContinuesFromTheDelayInForce) {
    DelaySettings s = Clean();
    auto engine = Make(s);
    DelaySettings tape = s;
    tape.timeChange = 1;
    // To tape and a new note at once: the glide starts from the old time.
    tape.note = 7;
    const std::vector<double> delay = ApparentDelay(*engine, 40000, 30000, tape);
    EXPECT_NEAR(delay[29999], 24000.0, 1e-6);
    EXPECT_NEAR(delay[30010], 24000.0, 4.0);
    EXPECT_LT(delay[39999], 24000.0 - 1000.0);
}

// ---------------------------------------------------------------------------------------------------------
// Output stage

TEST(DelayEngine, MixAndSendSetTheDryAndEchoLevels) {
    struct Row {
        double mixNorm;
        bool isSend;
        double dry, wet;
    };
    const Row rows[] = {
        {0.0, false, 1.0, 0.0},  {0.25, false, 1.0, 0.5}, {0.5, false, 1.0, 1.0},
        {0.75, false, 0.5, 1.0}, {1.0, false, 0.0, 1.0},  {0.25, true, 0.0, 0.5},
        {0.5, true, 0.0, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mix " << row.mixNorm << " send " << row.isSend);
        DelaySettings s = Clean();
        s.timeMode = 0;
        s.timeMs = 10.0;
        s.mixNorm = row.mixNorm;
        s.isSend = row.isSend;
        const Stereo out = RunDelay(*Make(s), test::Impulse(1000));
        EXPECT_NEAR(out.left[0], row.dry, 1e-12);
        EXPECT_NEAR(out.left[480], row.wet, 1e-7);
        EXPECT_NEAR(out.right[480], row.wet, 1e-7);
    }
    // Send switched on while running removes the dry signal over about 20 ms.
    DelaySettings s = Clean();
    s.mixNorm = 0.0;
    auto engine = Make(s);
    const Stereo ones = [] {
        Stereo t(Samples(0.2));
        std::fill(t.left.begin(), t.left.end(), 1.0);
        t.right = t.left;
        return t;
    }();
    s.isSend = true;
    engine->ApplySettings(s);
    const Stereo out = RunDelay(*engine, ones);
    EXPECT_NEAR(out.left[Samples(0.02)], std::exp(-1.0), 0.01);
    EXPECT_LT(out.left[Samples(0.15)], 1e-3);
}

TEST(DelayEngine, InOffPassesTheInputAfterA30MillisecondFade) {
    DelaySettings s;  // defaults: echoes, drive, wow
    auto engine = Make(s);
    const Stereo in = test::Noise(Samples(1.0), 0.4);
    const Stereo first = [&] {
        Stereo part(Samples(0.5));
        std::copy(in.left.begin(), in.left.begin() + part.Frames(), part.left.begin());
        std::copy(in.right.begin(), in.right.begin() + part.Frames(), part.right.begin());
        return part;
    }();
    RunDelay(*engine, first);
    s.isOn = false;
    engine->ApplySettings(s);
    Stereo second(Samples(0.5));
    std::copy(in.left.begin() + first.Frames(), in.left.end(), second.left.begin());
    std::copy(in.right.begin() + first.Frames(), in.right.end(), second.right.begin());
    const Stereo out = RunDelay(*engine, second);
    const std::size_t fade = Samples(0.03);
    EXPECT_NE(out.left[fade / 2], second.left[fade / 2]);
    for (std::size_t n = fade; n < second.Frames(); ++n) {
        ASSERT_EQ(out.left[n], second.left[n]) << n;
        ASSERT_EQ(out.right[n], second.right[n]) << n;
    }
}

TEST(DelayEngine, DuckLowersTheEchoesWhileTheVoiceSings) {
    auto echoLevel = [](double duck) {
        DelaySettings s = Clean();
        s.timeMode = 0;
        s.timeMs = 50.0;
        s.duckNorm = duck;
        const Stereo out = RunDelay(*Make(s), test::Sine(Samples(1.0), 480.0, 0.5, kRate));
        return test::Rms(out.left, Samples(0.5), Samples(1.0));
    };
    EXPECT_NEAR(test::Db(echoLevel(1.0) / echoLevel(0.0)), -24.0, 0.1);
    EXPECT_NEAR(test::Db(echoLevel(0.5) / echoLevel(0.0)), -12.0, 0.1);
}

TEST(DelayEngine, WowMovesTheReadWithinItsDepth) {
    DelaySettings s = Clean();
    s.timeMode = 0;
    s.timeMs = 100.0;
    s.wowNorm = 1.0;
    auto engine = Make(s);
    const std::vector<double> delay = ApparentDelay(*engine, Samples(4.0), Samples(0.2), s);
    double lo = 1e9, hi = -1e9, largestBend = 0.0;
    for (std::size_t n = Samples(0.2); n < delay.size(); ++n) {
        lo = std::min(lo, delay[n]);
        hi = std::max(hi, delay[n]);
        largestBend = std::max(largestBend, std::fabs(delay[n] - 2.0 * delay[n - 1] + delay[n - 2]));
    }
    // 1.2 ms of depth at full wow: 57.6 samples either way around 4800.
    EXPECT_GE(lo, 4800.0 - 57.6 - 1e-6);
    EXPECT_LE(hi, 4800.0 + 57.6 + 1e-6);
    EXPECT_GT(hi - lo, 57.6);
    // The wow is smooth: the read speeds up and slows down, never jumps to a new speed (a pitch step). A 0.55 Hz
    // sine and 1.7 Hz noise of that depth bend the delay by a few 1e-7 samples per sample squared; a kink in the
    // contour would show as one bend of about 1e-4.
    EXPECT_LT(largestBend, 1e-6);
}

// ---------------------------------------------------------------------------------------------------------
// Prediction

TEST(DelayEngine, PredictRepeatsAtTheDefaults) {
    const DelaySettings s;
    double times[48], levels[48];
    std::int32_t sides[48];
    const int count = DelayEngine::PredictRepeats(s, kRate, 48, times, levels, sides);
    const double expected[] = {-0.01, -9.1, -18.3, -27.4, -36.5, -45.6, -54.8};
    ASSERT_EQ(count, 7);
    for (int i = 0; i < count; ++i) {
        EXPECT_DOUBLE_EQ(times[i], 500.0 * (i + 1));
        EXPECT_NEAR(levels[i], expected[i], 0.06) << i;
        EXPECT_EQ(sides[i], 2);
    }
}

TEST(DelayEngine, PredictRepeatsCountsLevelsAndSides) {
    struct Row {
        double feedbackNorm;
        bool isPingPong;
        int maxCount;
        int expectedCount;
    };
    const Row rows[] = {
        {1.1, true, 48, 48},   // endless: at most the count asked for
        {1.0, false, 48, 48},
        {0.0, false, 48, 1},   // a single echo
        {0.5, true, 48, 10},   // 6 dB a repeat: the 11th is at -60.2 dB
        {0.5, false, 3, 3},
        {0.5, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "feedback " << row.feedbackNorm << " max " << row.maxCount);
        DelaySettings s;
        s.lowCutHz = 20.0;
        s.highCutHz = 20000.0;
        s.feedbackNorm = row.feedbackNorm;
        s.isPingPong = row.isPingPong;
        double times[48], levels[48];
        std::int32_t sides[48];
        const int count = DelayEngine::PredictRepeats(s, kRate, row.maxCount, times, levels, sides);
        ASSERT_EQ(count, row.expectedCount);
        for (int i = 0; i < count; ++i) {
            EXPECT_LE(levels[i], 0.0);
            EXPECT_GE(levels[i], -60.0);
            EXPECT_EQ(sides[i], row.isPingPong ? i % 2 : 2);
        }
        if (count > 0) {
            EXPECT_EQ(levels[0], 0.0);  // the cuts are off
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Robustness

TEST(DelayEngine, NonFiniteInputCountsAsSilence) {
    DelaySettings s;
    s.feedbackNorm = 0.9;
    Stereo in = test::Noise(Samples(1.2), 0.3);
    Stereo zeroed = in;
    for (std::size_t n : {100u, 5000u, 24001u, 30000u}) {
        in.left[n] = NAN;
        in.right[n + 1] = INFINITY;
        in.right[n + 2] = -INFINITY;
        zeroed.left[n] = zeroed.right[n + 1] = zeroed.right[n + 2] = 0.0;
    }
    const Stereo out = RunDelay(*Make(s), in);
    const Stereo expected = RunDelay(*Make(s), zeroed);
    ASSERT_EQ(out.left, expected.left);
    ASSERT_EQ(out.right, expected.right);
}

// Large blocks run in stretches of 16 samples (every read of a stretch taken before its writes, the drive over
// the stretch at once); one-sample blocks run sample by sample. Both give the same bits through the shortest
// time with the deepest wow, crossfades and tape glides to it and back, and the drive leaving and returning.
TEST(DelayEngine, StretchesGiveTheSampleBySampleOutput) {
    // At 4 kHz the shortest time with the wow reaches into a stretch, and the engine goes sample by sample.
    for (double rate : {48000.0, 4000.0, 192000.0}) {
        for (std::int32_t timeChange : {0, 1}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, time change " << timeChange);
            DelaySettings s;
            s.timeMode = 0;
            s.timeMs = 60.0;
            s.timeChange = timeChange;
            s.wowNorm = 1.0;
            s.driveNorm = 0.6;
            s.feedbackNorm = 0.9;
            DelaySettings shortest = s;
            shortest.timeMs = 5.0;
            shortest.driveNorm = 0.0;
            const Stereo in = test::Noise(Samples(0.4, rate), 0.5);
            Stereo outs[2];
            for (int k = 0; k < 2; ++k) {
                auto engine = Make(s, rate);
                const int block = k == 0 ? 1 : 4096;
                std::size_t pos = 0;
                outs[k] = Stereo(in.Frames());
                for (const DelaySettings* settings : {&s, &shortest, &s}) {
                    engine->ApplySettings(*settings);
                    const std::size_t end = std::min(in.Frames(), pos + Samples(0.13, rate));
                    while (pos < end) {
                        const int n = static_cast<int>(std::min<std::size_t>(block, end - pos));
                        const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
                        double* o[2] = {outs[k].left.data() + pos, outs[k].right.data() + pos};
                        engine->Process(ins, o, 2, n);
                        pos += static_cast<std::size_t>(n);
                    }
                }
            }
            ASSERT_EQ(outs[1].left, outs[0].left);
            ASSERT_EQ(outs[1].right, outs[0].right);
        }
    }
}

TEST(DelayEngine, SubBlocksMonoAndExtraChannels) {
    DelaySettings s;
    s.wowNorm = 0.5;
    s.driveNorm = 0.6;
    s.timeMode = 0;
    s.timeMs = 30.0;
    s.feedbackNorm = 0.7;
    s.duckNorm = 0.5;
    const Stereo in = test::Noise(Samples(0.5), 0.5);
    const Stereo whole = RunDelay(*Make(s), in, 1 << 20);
    auto engine = Make(s);
    const Stereo pieces = test::RunRandomBlocks(
        test::ProcessOf(*engine), in, 3, 700);
    ASSERT_EQ(pieces.left, whole.left);
    ASSERT_EQ(pieces.right, whole.right);

    // One channel: the left input feeds both sides and only output 0 is written.
    Stereo dual = in;
    dual.right = dual.left;
    const Stereo stereo = RunDelay(*Make(s), dual);
    auto mono = Make(s);
    const std::vector<double> out =
        test::RunMono(test::ProcessOf(*mono), in.left);
    ASSERT_EQ(out, stereo.left);

    // A third channel is copied through; no channels does nothing.
    std::vector<double> third(64, 0.25), thirdOut(64, 0.0), a(64, 0.1), b(64, 0.1), outA(64), outB(64);
    const double* ins[3] = {a.data(), b.data(), third.data()};
    double* outs[3] = {outA.data(), outB.data(), thirdOut.data()};
    auto engine3 = Make(s);
    engine3->Process(ins, outs, 3, 64);
    EXPECT_EQ(thirdOut, third);
    std::fill(outA.begin(), outA.end(), 7.0);
    engine3->Process(ins, outs, 0, 64);
    EXPECT_EQ(outA[0], 7.0);
}

TEST(DelayEngine, ResetClearsTheLinesSettleKeepsThem) {
    DelaySettings s = Clean();
    s.timeMode = 0;
    s.timeMs = 100.0;
    for (bool isSettle : {false, true}) {
        SCOPED_TRACE(isSettle ? "settle" : "reset");
        auto engine = Make(s);
        const Stereo first = RunDelay(*engine, test::Impulse(2400));
        (void)first;
        if (isSettle)
            engine->Settle();
        else
            engine->Reset();
        const Stereo out = RunDelay(*engine, Stereo(4800));
        EXPECT_NEAR(out.left[4800 - 2400], isSettle ? 1.0 : 0.0, 1e-7);
    }
}

TEST(DelayEngine, SampleRateIsKeptInItsRange) {
    struct Row {
        double given, used;
    };
    const Row rows[] = {{0.0, 48000.0}, {-44100.0, 48000.0}, {NAN, 48000.0}, {44100.0, 44100.0}, {384000.0, 192000.0}};
    for (const Row& row : rows) {
        DelayEngine engine;
        engine.Prepare(row.given);
        EXPECT_EQ(engine.SampleRate(), row.used) << row.given;
    }
}

TEST(DelayEngine, MeterRecordsCarryTheLevelsAndAFullRingDrops) {
    DelaySettings s = Clean();
    s.timeMode = 0;
    s.timeMs = 10.0;
    s.mixNorm = 0.5;
    s.widthNorm = 1.0;
    auto engine = Make(s);
    Stereo in(Samples(0.1));
    std::fill(in.left.begin(), in.left.end(), 0.5);  // a constant on the left only
    RunDelay(*engine, in);
    DelayEngine::MeterRing::Record record{};
    std::vector<DelayEngine::MeterRing::Record> records;
    while (engine->Meters().Pop(record)) records.push_back(record);
    ASSERT_EQ(records.size(), Samples(0.1) / 192);
    const auto& last = records.back();
    EXPECT_NEAR(last[0], test::Db(0.5), 1e-4);  // input
    EXPECT_NEAR(last[1], test::Db(1.0), 1e-4);  // dry and echo together on the left
    EXPECT_NEAR(last[2], test::Db(0.5), 1e-4);  // wet left
    EXPECT_EQ(last[3], -120.0f);                // nothing reached the right line
    EXPECT_EQ(records.front()[3], -120.0f);

    // One channel, ping-pong on (the two lines then differ): the output meter reads that one channel's output.
    DelaySettings pingPong = s;
    pingPong.isPingPong = true;
    pingPong.feedbackNorm = 0.6;
    auto mono = Make(pingPong);
    std::vector<double> monoIn(Samples(0.1), 0.5), monoOut(monoIn.size());
    for (std::size_t at = 0; at < monoIn.size(); at += 512) {
        const int n = static_cast<int>(std::min<std::size_t>(512, monoIn.size() - at));
        const double* ins[1] = {monoIn.data() + at};
        double* outs[1] = {monoOut.data() + at};
        mono->Process(ins, outs, 1, n);
    }
    std::vector<DelayEngine::MeterRing::Record> monoRecords;
    while (mono->Meters().Pop(record)) monoRecords.push_back(record);
    ASSERT_FALSE(monoRecords.empty());
    double power = 0.0;
    const std::size_t frameEnd = monoRecords.size() * 192;
    for (std::size_t n = frameEnd - 192; n < frameEnd; ++n) power += monoOut[n] * monoOut[n];
    EXPECT_NEAR(monoRecords.back()[1], 10.0 * std::log10(power / 192.0), 1e-3);

    // Unread records beyond 1024 are dropped, the oldest kept.
    RunDelay(*engine, Stereo(192 * 1100));
    int count = 0;
    while (engine->Meters().Pop(record)) ++count;
    EXPECT_EQ(count, 1024);
}

TEST(SpaceAllocation, DelayNeverAllocatesOnTheAudioThread) {
    EXPECT_EQ((test::AllocationsOfAudioThreadCalls<DelayEngine, DelaySettings>([](int step, DelaySettings& s) {
                  s.note = step % 18;
                  s.timeChange = step % 3 == 0 ? 1 : 0;
                  s.isPingPong = step % 2 == 0;
                  s.driveNorm = 0.1 * (step % 10);
                  s.duckNorm = 0.5;
                  s.feedbackNorm = step % 4 == 0 ? 1.1 : 0.5;
                  s.lowCutHz = step % 4 == 0 ? 20.0 : 300.0;
                  s.isOn = step % 5 != 0;
              })),
              0);
    // The repeat prediction runs on the user-interface thread, but allocates nothing either.
    test::ScopedAllocationCount count;
    double times[48], levels[48];
    std::int32_t sides[48];
    DelayEngine::PredictRepeats(DelaySettings{}, 48000.0, 48, times, levels, sides);
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
}  // namespace nuvel
