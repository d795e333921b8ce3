#include "dsp/voice/VoiceShifter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/Noise.h"
#include "tests/support/VoiceTestSupport.h"

namespace nuvel {
namespace {

VoiceShifterSettings withMode(std::int32_t handoverMode, double handoverCents = 100.0)
{
    VoiceShifterSettings s;
    s.handoverMode = handoverMode;
    s.handoverCents = handoverCents;
    return s;
}

// Runs a mono signal through the shifter in blocks with one control value per sample (null: none).
std::vector<double> run(VoiceShifter& shifter, const std::vector<double>& x, const std::vector<double>* ratio,
                        const std::vector<double>* target = nullptr, int block = 64)
{
    std::vector<double> out(x.size());
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), x.size() - at));
        const double* in[1] = {x.data() + at};
        double* o[1] = {out.data() + at};
        shifter.Process(in, o, 1, n, ratio ? ratio->data() + at : nullptr, target ? target->data() + at : nullptr);
    }
    return out;
}

std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }

TEST(VoiceShifter, AnalysisLatencyFigures)
{
    struct Row {
        std::int32_t quality;
        bool track;
        double rate;
        std::int32_t inputType, samples;
    };
    const Row rows[] = {
        {0, false, 48000.0, 1, 480}, {0, true, 48000.0, 1, 480},   {1, true, 48000.0, 1, 480},
        {0, false, 48000.0, 2, 240}, {1, true, 48000.0, 2, 240},   {1, false, 48000.0, 1, 1408},
        {1, false, 48000.0, 2, 1408}, {1, false, 96000.0, 1, 2816}, {0, false, 44100.0, 0, 441},
        {0, false, 0.0, 1, 480},     {1, false, 192000.0, 1, 5632}, {0, false, 1e6, 1, 1920},
    };
    for (const Row& row : rows)
        EXPECT_EQ(analysisLatency(row.quality, row.track, row.rate, row.inputType), row.samples)
            << row.quality << " " << row.track << " " << row.rate << " " << row.inputType;

    VoiceShifterSettings s;
    s.fixedLatencyMs = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(shifterLatency(s, 48000.0), 480);
    s.fixedLatencyMs = 100.0;
    EXPECT_EQ(shifterLatency(s, 48000.0), 2400);
    s.fixedLatencyMs = 0.0;
    EXPECT_EQ(shifterLatency(s, 48000.0), 96);
    s.lookaheadSamples = 5000;
    EXPECT_EQ(shifterLatency(s, 96000.0), 4800);
    s.lookaheadSamples = 10;
    EXPECT_EQ(shifterLatency(s, 48000.0), 96);
}

TEST(VoiceShifter, IdentityAfterResetIsTheDelayedInputBitExact)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (std::int32_t mode : {0, 1, 2})
            for (int block : {1, 64, 511}) {
                SCOPED_TRACE(testing::Message() << rate << " mode " << mode << " block " << block);
                auto shifter = std::make_unique<VoiceShifter>();
                shifter->Prepare(rate, withMode(mode));
                const std::vector<double> x = test::vowel(rate, static_cast<int>(0.15 * rate), 180.0);
                const std::vector<double> out = run(*shifter, x, nullptr, nullptr, block);
                const int latency = shifter->Latency();
                int mismatches = 0;
                for (size_t i = 0; i < x.size(); ++i) {
                    const double expected = i < static_cast<size_t>(latency) ? 0.0 : x[i - latency];
                    mismatches += out[i] != expected ? 1 : 0;
                }
                EXPECT_EQ(mismatches, 0);
            }
}

TEST(VoiceShifter, ReturnsToTheDryInputWithinOneMillisecond)
{
    for (std::int32_t mode : {0, 2}) {
        auto shifter = std::make_unique<VoiceShifter>();
        shifter->Prepare(48000.0, withMode(mode));
        const std::vector<double> x = test::vowel(48000.0, 24000, 200.0);
        std::vector<double> ratio = constant(x.size(), 1.5);
        std::fill(ratio.begin() + 12000, ratio.end(), 1.0);
        const std::vector<double> out = run(*shifter, x, &ratio);
        const int latency = shifter->Latency();
        bool shifted = false;
        for (int i = 6000; i < 12000; ++i) shifted |= out[i] != x[i - latency];
        EXPECT_TRUE(shifted);
        for (size_t i = 12000 + 48; i < x.size(); ++i) ASSERT_EQ(out[i], x[i - latency]) << "mode " << mode << " at " << i;
    }
}

TEST(VoiceShifter, ControlsAreClampedAndNonFiniteOnesFallBack)
{
    const std::vector<double> x = test::vowel(48000.0, 9600, 220.0);
    auto outputFor = [&](double ratioValue, double targetValue) {
        auto shifter = std::make_unique<VoiceShifter>();
        const std::vector<double> ratio = constant(x.size(), ratioValue);
        const std::vector<double> target = constant(x.size(), targetValue);
        return run(*shifter, x, &ratio, &target);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(outputFor(0.0, 0.0), outputFor(0.25, 0.0));
    EXPECT_EQ(outputFor(-1.0, 0.0), outputFor(0.25, 0.0));
    EXPECT_EQ(outputFor(10.0, 0.0), outputFor(4.0, 0.0));
    EXPECT_EQ(outputFor(nan, 0.0), outputFor(1.0, 0.0));
    EXPECT_EQ(outputFor(1.3, nan), outputFor(1.3, 0.0));
    EXPECT_EQ(outputFor(1.3, -5.0), outputFor(1.3, 0.0));
    EXPECT_NE(outputFor(1.3, 0.0), outputFor(1.0, 0.0));

    auto shifter = std::make_unique<VoiceShifter>();
    const double rows[][2] = {{3.0, 2.0}, {0.1, 0.5}, {nan, 1.0}, {1.2, 1.2}};
    for (const auto& row : rows) {
        shifter->SetFormantRatio(row[0]);
        EXPECT_EQ(shifter->FormantRatio(), row[1]);
    }
}

TEST(VoiceShifter, ChannelsBeyondTwoAndEmptyCalls)
{
    auto shifter = std::make_unique<VoiceShifter>();
    const std::vector<double> x = test::vowel(48000.0, 2000, 220.0);
    std::vector<double> o0(x.size()), o1(x.size()), o2(x.size(), 7.0);
    const double* in[3] = {x.data(), x.data(), x.data()};
    double* out[3] = {o0.data(), o1.data(), o2.data()};
    shifter->Process(in, out, 3, 0, nullptr, nullptr);
    EXPECT_EQ(shifter->SampleCount(), 0);
    shifter->Process(in, out, 3, static_cast<int>(x.size()), nullptr, nullptr);
    EXPECT_EQ(shifter->SampleCount(), static_cast<std::int64_t>(x.size()));
    EXPECT_EQ(o0, o1);
    EXPECT_EQ(o2, std::vector<double>(x.size(), 7.0));
}

TEST(VoiceShifter, ResetChangesTheLatencyAndKeepsTheMarks)
{
    auto shifter = std::make_unique<VoiceShifter>();
    const std::vector<double> x = test::vowel(48000.0, 24000, 200.0);
    const std::vector<double> ratio = constant(x.size(), 1.2);
    run(*shifter, x, &ratio);
    const PitchMark newest = shifter->GetMark(0);
    const std::int32_t count = shifter->MarkCount();
    ASSERT_TRUE(newest.voiced);
    shifter->Reset(5.0);
    EXPECT_EQ(shifter->Latency(), 240);
    EXPECT_EQ(shifter->MarkCount(), count);
    EXPECT_EQ(shifter->GetMark(0).position, newest.position);
    EXPECT_EQ(shifter->NextGrainTime(), static_cast<double>(shifter->SampleCount()));
    shifter->Reset(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(shifter->Latency(), 480);
}

TEST(VoiceShifter, SilenceGivesUnvoicedMarksFiveMillisecondsApart)
{
    auto shifter = std::make_unique<VoiceShifter>();
    run(*shifter, constant(48000, 0.0), nullptr);
    ASSERT_EQ(shifter->MarkCount(), 200);  // 0 .. 199 x 240: the reset's mark and one per 5 ms
    for (int i = 0; i < shifter->MarkCount(); ++i) {
        const PitchMark m = shifter->GetMark(i);
        EXPECT_FALSE(m.voiced);
        EXPECT_EQ(m.fraction, 0.0);
        EXPECT_EQ(m.position, 240 * (shifter->MarkCount() - 1 - i));
    }
    // The ring keeps the newest 256; beyond them a mark of zeros.
    run(*shifter, constant(48000, 0.0), nullptr);
    EXPECT_EQ(shifter->MarkCount(), 256);
    const PitchMark none = shifter->GetMark(256);
    EXPECT_EQ(none.position, 0);
    EXPECT_EQ(none.interval, 0.0);
    EXPECT_TRUE(none.correlated);
    EXPECT_EQ(shifter->GetMark(0).position - shifter->GetMark(255).position, 255 * 240);
}

// The voiced marks of a signal in placement order, read back from the ring after each block.
std::vector<PitchMark> voicedMarks(VoiceShifter& shifter, const std::vector<double>& x)
{
    std::vector<PitchMark> marks;
    std::int64_t last = -1;
    for (size_t at = 0; at < x.size(); at += 64) {
        const double* in[1] = {x.data() + at};
        double out[64];
        double* o[1] = {out};
        shifter.Process(in, o, 1, 64, nullptr, nullptr);
        std::vector<PitchMark> fresh;
        for (int i = 0; i < shifter.MarkCount() && shifter.GetMark(i).position > last; ++i) fresh.push_back(shifter.GetMark(i));
        for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
            if (it->voiced) marks.push_back(*it);
        if (!fresh.empty()) last = fresh.front().position;
    }
    return marks;
}

TEST(VoiceShifter, MarksFollowThePeriodsAndRefineAfterTheFirstThree)
{
    auto shifter = std::make_unique<VoiceShifter>();
    const std::vector<double> x = test::vowel(48000.0, 19200, 160.0);
    const std::vector<PitchMark> marks = voicedMarks(*shifter, x);
    ASSERT_GT(marks.size(), 40u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(marks[i].fraction, 0.0) << i;
    int refined = 0;
    for (size_t i = 3; i < marks.size(); ++i) {
        EXPECT_GE(marks[i].fraction, -0.5);
        EXPECT_LE(marks[i].fraction, 0.5);
        refined += marks[i].correlated ? 1 : 0;
        if (i + 1 < marks.size()) {
            EXPECT_NEAR(marks[i].interval, 300.0, 1.0) << i;  // 48000 / 160
        }
    }
    EXPECT_EQ(refined, static_cast<int>(marks.size()) - 3);
}

// 0.3 s of a vowel at one pitch, then 0.3 s at another.
std::vector<double> twoNotes(double firstHz, double secondHz)
{
    std::vector<double> x = test::vowel(48000.0, 14400, firstHz);
    const std::vector<double> second = test::vowel(48000.0, 14400, secondHz);
    x.insert(x.end(), second.begin(), second.end());
    return x;
}

TEST(VoiceShifter, AnOctaveJumpReacquiresAtTheNewPeriod)
{
    auto shifter = std::make_unique<VoiceShifter>();
    const std::vector<PitchMark> marks = voicedMarks(*shifter, twoNotes(150.0, 300.0));
    int low = 0, highCount = 0;
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        if (marks[i].position < 12000 && std::fabs(marks[i].interval - 320.0) < 2.0) ++low;
        if (marks[i].position > 19000 && std::fabs(marks[i].interval - 160.0) < 2.0) ++highCount;
    }
    EXPECT_GT(low, 25);
    EXPECT_GT(highCount, 40);
    EXPECT_TRUE(shifter->IsTracking());
}

// A resume gives way only to unvoiced marks: when the voice falls an octave, the marks go on from the newest one the
// higher voice left, and every voiced mark placed stays in the ring.
TEST(VoiceShifter, AnOctaveFallResumesFromTheNewestVoicedMark)
{
    auto shifter = std::make_unique<VoiceShifter>();
    const std::vector<PitchMark> placed = voicedMarks(*shifter, twoNotes(300.0, 150.0));
    std::vector<std::int64_t> kept;
    for (int i = 0; i < shifter->MarkCount(); ++i) kept.push_back(shifter->GetMark(i).position);
    ASSERT_LT(shifter->MarkCount(), 256) << "the ring still holds the first marks";
    for (const PitchMark& m : placed)
        EXPECT_NE(std::find(kept.begin(), kept.end(), m.position), kept.end()) << "mark at " << m.position;
}

// At a voicing onset the first voiced mark lies at least half of its own period after the mark before it, with and
// without the catch-up, wherever the voice starts against the 5 ms grid of the unvoiced marks.
TEST(VoiceShifter, AnOnsetMarkComesHalfAPeriodAfterTheMarkBefore)
{
    for (const bool catchUp : {false, true})
        for (const double f0 : {110.0, 150.0, 220.0})
            for (int offset = 0; offset < 240; offset += 32) {
                SCOPED_TRACE(testing::Message() << f0 << " Hz from " << offset << " samples into the grid, catch-up "
                                                << catchUp);
                std::vector<double> x(static_cast<size_t>(4800 + offset), 0.0);
                const std::vector<double> v = test::vowel(48000.0, 9600, f0);
                x.insert(x.end(), v.begin(), v.end());
                auto shifter = std::make_unique<VoiceShifter>();
                VoiceShifterSettings s = withMode(2, 150.0);
                s.onsetCatchUp = catchUp;
                shifter->Prepare(48000.0, s);
                const std::vector<double> ratio(x.size(), 1.03);
                run(*shifter, x, &ratio);
                int first = -1;
                for (int i = shifter->MarkCount() - 1; i >= 0 && first < 0; --i)
                    if (shifter->GetMark(i).voiced) first = i;
                ASSERT_GE(first, 0);
                ASSERT_LT(first + 1, shifter->MarkCount());
                const PitchMark mark = shifter->GetMark(first), before = shifter->GetMark(first + 1);
                EXPECT_GE(static_cast<double>(mark.position - before.position), std::ceil(mark.period / 2.0));
            }
}

// A resume reaches back at most 2.2 periods: after a short break in the voice, the marks go on from a voiced mark only
// when it lies that close behind the present sample (else the voice starts again as an onset). Sample by sample,
// marks that give way to a resume show which mark it went on from.
TEST(VoiceShifter, AResumeReachesBackAtMostTwoPointTwoPeriods)
{
    bool resumed = false;
    for (const double f0 : {110.0, 150.0, 220.0})
        for (int gapMs = 0; gapMs <= 12; ++gapMs) {
            SCOPED_TRACE(testing::Message() << f0 << " Hz, a break of " << gapMs << " ms");
            std::vector<double> x = test::vowel(48000.0, 14400, f0);
            x.insert(x.end(), static_cast<size_t>(48 * gapMs), 0.0);
            const std::vector<double> again = test::vowel(48000.0, 4800, f0);
            x.insert(x.end(), again.begin(), again.end());
            auto shifter = std::make_unique<VoiceShifter>();
            shifter->Prepare(48000.0, withMode(2, 150.0));
            const double period = 48000.0 / f0, ratio = 1.03;
            auto newest = [&](int count) {
                std::vector<std::int64_t> positions;
                for (int k = 0; k < std::min(count, shifter->MarkCount()); ++k) positions.push_back(shifter->GetMark(k).position);
                return positions;
            };
            std::vector<std::int64_t> before = newest(8);
            double furthest = 0.0;
            for (size_t i = 0; i < x.size(); ++i) {
                const double* in[1] = {x.data() + i};
                double y = 0.0;
                double* out[1] = {&y};
                shifter->Process(in, out, 1, 1, &ratio, nullptr);
                const std::vector<std::int64_t> now = newest(16);
                const bool gaveWay = std::any_of(before.begin(), before.end(), [&](std::int64_t p) {
                    return p > now.back() && std::find(now.begin(), now.end(), p) == now.end();
                });
                if (gaveWay) {
                    const auto from = std::find_if(now.begin(), now.end(), [&](std::int64_t p) {
                        return std::find(before.begin(), before.end(), p) != before.end();
                    });
                    ASSERT_NE(from, now.end());
                    furthest = std::max(furthest, (static_cast<double>(i) - static_cast<double>(*from)) / period);
                    resumed = true;
                }
                before = newest(8);
            }
            EXPECT_LE(furthest, 2.2 * 1.02) << "periods back";
        }
    EXPECT_TRUE(resumed) << "the shortest breaks go on from the marks before them";
}

// Starts of new grains (sample index) and their gains under a constant ratio.
struct GrainStarts {
    std::vector<std::int64_t> at;
    std::vector<double> gain;
    std::vector<double> delay;  // output sample minus the source sample the grain starts reading
};
GrainStarts grainStarts(VoiceShifter& shifter, const std::vector<double>& x, double ratioValue, std::vector<double>& out)
{
    GrainStarts starts;
    out.assign(x.size(), 0.0);
    std::int64_t last = -1;
    for (size_t i = 0; i < x.size(); ++i) {
        const double* in[1] = {x.data() + i};
        double* o[1] = {out.data() + i};
        shifter.Process(in, o, 1, 1, &ratioValue, nullptr);
        if (shifter.LastGrainStart() != last) {
            last = shifter.LastGrainStart();
            starts.at.push_back(last);
            starts.gain.push_back(shifter.GrainAt(shifter.CurrentGrain()).gain);
            starts.delay.push_back(static_cast<double>(i) - shifter.GrainAt(shifter.CurrentGrain()).readPos);
        }
    }
    return starts;
}

TEST(VoiceShifter, GrainSpacingFollowsTheRatio)
{
    struct Row {
        double ratio, spacing, gain;
    };
    for (const Row row : {Row{2.0, 240.0, 1.0 / std::sqrt(2.0)}, Row{0.5, 960.0, std::sqrt(2.0)}}) {
        auto shifter = std::make_unique<VoiceShifter>();
        const std::vector<double> x = test::vowel(48000.0, 48000, 100.0);
        std::vector<double> out;
        const GrainStarts starts = grainStarts(*shifter, x, row.ratio, out);
        std::vector<double> gaps;
        for (size_t k = 1; k < starts.at.size(); ++k)
            if (starts.at[k] > 24000) {
                gaps.push_back(static_cast<double>(starts.at[k] - starts.at[k - 1]));
                EXPECT_DOUBLE_EQ(starts.gain[k], row.gain);
            }
        ASSERT_GT(gaps.size(), 10u);
        EXPECT_NEAR(test::median(gaps), row.spacing, 1.0) << row.ratio;
        if (row.ratio == 0.5) {
            // Grains are not stretched: about half of every output period is silent.
            int silent = 0;
            for (size_t i = 24000; i < out.size(); ++i) silent += out[i] == 0.0 ? 1 : 0;
            EXPECT_GT(silent, 8000);
        }
    }
}

// Each grain is cut at the mark whose distance behind the grain's time lies nearest the latency: marks are a period
// apart, so the grains of a steady vowel start reading, in the median, within half a period of the latency, shifting
// up or down.
TEST(VoiceShifter, GrainsAreCutAtTheMarkNearestTheLatency)
{
    for (const double f0 : {100.0, 160.0})
        for (const double ratio : {0.5, 0.75, 1.3, 2.0}) {
            SCOPED_TRACE(testing::Message() << f0 << " Hz shifted by " << ratio);
            auto shifter = std::make_unique<VoiceShifter>();
            const std::vector<double> x = test::vowel(48000.0, 24000, f0);
            std::vector<double> out;
            const GrainStarts starts = grainStarts(*shifter, x, ratio, out);
            std::vector<double> delays;
            for (size_t k = 0; k < starts.at.size(); ++k)
                if (starts.at[k] > 12000) delays.push_back(starts.delay[k]);
            ASSERT_GT(delays.size(), 5u);
            EXPECT_LE(std::fabs(test::median(delays) - shifter->Latency()), 0.5 * 48000.0 / f0);
        }
}

TEST(VoiceShifter, AShiftedVowelComesOutAtTheShiftedPitch)
{
    struct Row {
        double f0, ratio, targetHz;
        std::int32_t mode;
        double expected;
    };
    const Row rows[] = {
        {196.0, 2.0, 0.0, 0, 392.0},     {196.0, 2.0, 0.0, 2, 392.0},     {196.0, 0.0, 246.94, 2, 246.94},
        {220.0, 0.8, 0.0, 0, 176.0},     {220.0, 1.05, 0.0, 1, 231.0},    {220.0, 1.05, 0.0, 2, 231.0},
        {200.0, 0.0, 440.0, 0, 220.0},  // the target folds to the voice's octave
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.f0 << " Hz, ratio " << row.ratio << ", target " << row.targetHz << ", mode " << row.mode);
        auto shifter = std::make_unique<VoiceShifter>();
        shifter->Prepare(48000.0, withMode(row.mode));
        const std::vector<double> x = test::vowel(48000.0, 48000, row.f0);
        const std::vector<double> ratio = constant(x.size(), row.ratio == 0.0 ? 1.0 : row.ratio);
        const std::vector<double> target = constant(x.size(), row.targetHz);
        const std::vector<double> out = run(*shifter, x, &ratio, &target);
        std::vector<double> f0;
        for (int start = 9600; start + 2400 + 1000 < 48000; start += 1200)
            f0.push_back(test::measureF0(out, start, 2400, 48000.0));
        EXPECT_NEAR(test::centsBetween(test::median(f0), row.expected), 0.0, 5.0);
    }
}

// A grain read between samples is a smooth interpolation: a low voice whose formants are moved by a ratio that
// puts every read off the sample grid comes out with nothing near the image of the sample rate the grid would
// leave (a read error repeats every four samples at a ratio of 1.25, so it lands around 12 kHz).
TEST(VoiceShifter, AFormantShiftedLowVoiceGainsNothingHighUp)
{
    constexpr double kRate = 48000.0;
    std::vector<double> x(48000);
    for (size_t i = 0; i < x.size(); ++i)
        for (int k = 1; k <= 3; ++k) x[i] += 0.3 / k * std::sin(2.0 * std::numbers::pi * 200.0 * k * static_cast<double>(i) / kRate);
    for (const double formantRatio : {1.25, 0.75}) {
        SCOPED_TRACE(formantRatio);
        auto shifter = std::make_unique<VoiceShifter>();
        shifter->Prepare(kRate, withMode(0));
        shifter->SetFormantRatio(formantRatio);
        const std::vector<double> ratio = constant(x.size(), 1.0);
        const std::vector<double> out = run(*shifter, x, &ratio);
        double voice = 0.0, high = 0.0;
        for (int k = 1; k <= 4; ++k) voice = std::max(voice, test::dftMagnitude(out, 24000, 9600, 200.0 * k, kRate));
        for (double hz = 8000.0; hz < 16000.0; hz += 50.0) high = std::max(high, test::dftMagnitude(out, 24000, 9600, hz, kRate));
        ASSERT_GT(voice, 0.05);
        EXPECT_LT(20.0 * std::log10(high / voice), -60.0);
    }
}

TEST(VoiceShifter, ContinuousHeadReadsAtTheLatencyForUnity)
{
    auto shifter = std::make_unique<VoiceShifter>();
    shifter->Prepare(48000.0, withMode(1));
    EXPECT_EQ(shifter->AltMix(), 1.0);
    const std::vector<double> x = test::vowel(48000.0, 9600, 210.0);
    std::vector<double> ratio = constant(x.size(), 1.0);
    ratio[100] = 1.001;  // one non-identity sample leaves the dry path for the continuous head
    const std::vector<double> out = run(*shifter, x, &ratio);
    for (size_t i = 2000; i < x.size(); ++i) ASSERT_EQ(out[i], x[i - 480]) << i;
    EXPECT_EQ(shifter->ReadPos(), static_cast<double>(shifter->SampleCount() - 480));
}

// Runs x through the continuous head sample by sample at ratio r; calls onJump(i, head before, jump back) for every
// jump after the first 100 ms, and returns how many there were.
template <class OnJump>
int headJumps(VoiceShifter& shifter, const std::vector<double>& x, double r, OnJump&& onJump)
{
    int jumps = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double before = shifter.ReadPos();
        const double* in[1] = {x.data() + i};
        double o = 0.0;
        double* out[1] = {&o};
        shifter.Process(in, out, 1, 1, &r, nullptr);
        const double jump = r - (shifter.ReadPos() - before);
        if (i > 4800 && jump > 100.0) {
            ++jumps;
            onJump(i, before, jump);
        }
    }
    return jumps;
}

// The head jumps back by the voice's period, to a fiftieth of a sample also where the period is not whole.
TEST(VoiceShifter, ContinuousHeadJumpsBackByAPeriod)
{
    for (const double f0 : {200.0, 210.0, 190.0}) {
        SCOPED_TRACE(f0);
        auto shifter = std::make_unique<VoiceShifter>();
        shifter->Prepare(48000.0, withMode(1));
        const double period = 48000.0 / f0;
        const std::vector<double> x = test::vowel(48000.0, 24000, f0);
        const int jumps = headJumps(*shifter, x, 1.05, [&](size_t i, double before, double jump) {
            EXPECT_NEAR(jump, period, 0.02) << i;  // the similarity peak refined by a parabola
            EXPECT_EQ(shifter->SpliceLen(), 96);  // max(16, round(min(96, period / 2)))
            const double drift = static_cast<double>(shifter->SampleCount()) - before - 1.05;
            EXPECT_LT(drift, 480.0 - 0.6 * period + 2.0);
        });
        // The drift shrinks by 0.05 per sample: one jump every period / 0.05 samples.
        EXPECT_GE(jumps, 3);
        EXPECT_LE(jumps, 5);
    }
}

// On a glide the period the last mark measured is already stale: the head jumps by the voice's own period over the
// stretch it jumps across (the similarity peak), to a tenth of a sample, rising or falling.
TEST(VoiceShifter, ContinuousHeadJumpsByThePeriodItJumpsAcrossOnAGlide)
{
    for (const double semitonesPerSecond : {6.0, -6.0, 12.0}) {
        SCOPED_TRACE(semitonesPerSecond);
        auto shifter = std::make_unique<VoiceShifter>();
        shifter->Prepare(48000.0, withMode(1));
        const auto f0At = [&](double i) { return 200.0 * std::exp2(semitonesPerSecond / 12.0 * i / 48000.0); };
        const std::vector<double> x = test::vowel(48000.0, 48000, [&](int i) { return f0At(i); });
        const int jumps = headJumps(*shifter, x, 1.05, [&](size_t i, double before, double jump) {
            EXPECT_NEAR(jump, 48000.0 / f0At(before - jump / 2.0), 0.1) << i;
        });
        EXPECT_GE(jumps, 5);
    }
}

// Where the voice stops (breath after a vowel moved to a target) the head reads at rate 1 and re-aligns to the
// latency with a 2 ms crossfade: the output is the delayed input again exactly 2 ms after the re-alignment starts.
TEST(VoiceShifter, ContinuousHeadReAlignsWithATwoMillisecondCrossfade)
{
    for (const double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        auto shifter = std::make_unique<VoiceShifter>();
        shifter->Prepare(rate, withMode(1));
        const int voiced = static_cast<int>(0.25 * rate);
        std::vector<double> x = test::vowel(rate, voiced, 200.0);
        const std::vector<double> breath = test::RealNoise(static_cast<int>(0.2 * rate), 5);
        for (double v : breath) x.push_back(0.05 * v);
        const std::int32_t latency = shifter->Latency();
        const std::int32_t fade = static_cast<std::int32_t>(std::lround(0.002 * rate));
        std::vector<double> out(x.size());
        std::int64_t start = -1;
        const double r = 1.0, target = 210.0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double* in[1] = {x.data() + i};
            double* o[1] = {out.data() + i};
            shifter->Process(in, o, 1, 1, &r, &target);
            // The last re-alignment (the head may re-align again while it still leaves the vowel's marks).
            if (static_cast<int>(i) > voiced && shifter->SpliceCount() == 0 &&
                shifter->ReadPos() == static_cast<double>(shifter->SampleCount() - latency))
                start = static_cast<std::int64_t>(i) + 1;  // the first sample of the crossfade
        }
        ASSERT_GT(start, 0) << "the head re-aligned";
        EXPECT_EQ(shifter->SpliceLen(), fade);
        std::int64_t last = -1;  // the last sample that is not the delayed input
        for (std::int64_t i = start - 8; i < start + 4 * fade; ++i)
            if (out[static_cast<size_t>(i)] != x[static_cast<size_t>(i - latency)]) last = i;
        EXPECT_EQ(last, start + fade - 1);
    }
}

// The continuous head moves the formants with the pitch; formant correction filters them back towards the input's.
// Measured by how far, in dB rms over the harmonics below 4 kHz (the mean level taken out), the output's harmonic
// levels lie from the input's envelope: with correction never more than 0.5 dB further than without it.
TEST(VoiceShifter, FormantCorrectionKeepsTheEnvelopeNoFurtherFromTheInput)
{
    const double rate = 48000.0, f0 = 200.0;
    const std::vector<double> x = test::vowel(rate, 48000, f0);
    for (const double ratio : {1.25, 0.8}) {
        SCOPED_TRACE(ratio);
        double distance[2] = {0.0, 0.0};
        for (const bool correct : {false, true}) {
            auto shifter = std::make_unique<VoiceShifter>();
            VoiceShifterSettings s = withMode(1);
            s.formantCorrection = correct;
            shifter->Prepare(rate, s);
            const std::vector<double> r = constant(x.size(), ratio);
            const std::vector<double> out = run(*shifter, x, &r);
            std::vector<double> off;
            for (int k = 1; k * f0 * ratio < 4000.0; ++k) {
                const double hz = k * f0 * ratio;
                off.push_back(20.0 * std::log10(test::dftMagnitude(out, 24000, 9600, hz, rate) / test::vowelEnvelope(hz)));
            }
            double mean = 0.0, sum = 0.0;
            for (double v : off) mean += v / static_cast<double>(off.size());
            for (double v : off) sum += (v - mean) * (v - mean);
            distance[correct ? 1 : 0] = std::sqrt(sum / static_cast<double>(off.size()));
        }
        EXPECT_GT(distance[0], 3.0);  // the uncorrected head does move them
        EXPECT_LT(distance[1], distance[0] + 0.5);
    }
}

TEST(VoiceShifter, HandOverThresholdsOfModeTwo)
{
    // From grains a shift switches when it is at most 90 cents, from the continuous head back when above 110.
    const double in85 = std::exp2(85.0 / 1200.0), in95 = std::exp2(95.0 / 1200.0), in105 = std::exp2(105.0 / 1200.0),
                 in115 = std::exp2(115.0 / 1200.0);
    struct Row {
        double first, second, formantRatio;
        double mixAfterFirst, mixAfterSecond;
    };
    const Row rows[] = {
        {in85, in105, 1.0, 1.0, 1.0},   // continuous, kept inside the hysteresis
        {in115, in95, 1.0, 0.0, 0.0},   // grains, kept inside the hysteresis
        {in85, in115, 1.0, 1.0, 0.0},
        {in115, in85, 1.0, 0.0, 1.0},
        {in85, in85, 1.2, 0.0, 0.0},    // a formant shift always takes grains
        {1.25, 1.25, 1.0, 0.0, 0.0},    // a major third (386 cents) is far beyond a small shift
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.first << " then " << row.second << ", formant " << row.formantRatio);
        auto shifter = std::make_unique<VoiceShifter>();
        shifter->Prepare(48000.0, withMode(2));
        shifter->SetFormantRatio(row.formantRatio);
        const std::vector<double> x = test::vowel(48000.0, 24000, 200.0);
        std::vector<double> ratio = constant(x.size(), row.first);
        std::fill(ratio.begin() + 12000, ratio.end(), row.second);
        std::vector<double> a(x.begin(), x.begin() + 12000), b(x.begin() + 12000, x.end());
        std::vector<double> ra(ratio.begin(), ratio.begin() + 12000), rb(ratio.begin() + 12000, ratio.end());
        run(*shifter, a, &ra);
        EXPECT_EQ(shifter->AltMix(), row.mixAfterFirst);
        run(*shifter, b, &rb);
        EXPECT_EQ(shifter->AltMix(), row.mixAfterSecond);
    }
}

// Mode 2 going from the continuous head (a shift of 1.04) to grains (a large shift up or down) and back every
// 0.2 s: over the 50 ms after each change, the level of every two output periods stays within 2 dB of the level
// the new path settles at (a late or early first grain after the hand-over leaves a gap or a doubled period).
TEST(VoiceShifter, HandOverToGrainsKeepsThePeriodLevel)
{
    const double rate = 48000.0;
    for (const double f0 : {200.0, 173.0, 251.0})
        for (const double large : {1.6, 0.7}) {
            SCOPED_TRACE(testing::Message() << f0 << " Hz, 1.04 and " << large);
            auto shifter = std::make_unique<VoiceShifter>();
            shifter->Prepare(rate, withMode(2, 150.0));
            const int n = static_cast<int>(1.8 * rate), segment = static_cast<int>(0.2 * rate);
            const std::vector<double> x = test::vowel(rate, n, f0);
            std::vector<double> ratio(x.size());
            for (int i = 0; i < n; ++i) ratio[static_cast<size_t>(i)] = (i / segment) % 2 ? large : 1.04;
            const std::vector<double> out = run(*shifter, x, &ratio);
            const int latency = shifter->Latency();
            for (int change = segment; change + segment < n; change += segment) {  // each with a settled stretch after it
                const int w = static_cast<int>(std::lround(2.0 * rate / (f0 * ratio[static_cast<size_t>(change)])));
                auto level = [&](int at) {
                    double e = 0.0;
                    for (int k = at; k < at + w; ++k) e += out[static_cast<size_t>(k)] * out[static_cast<size_t>(k)];
                    return std::sqrt(e / w);
                };
                double settled = 0.0;
                int count = 0;
                for (int at = change + latency + static_cast<int>(0.1 * rate); at < change + latency + static_cast<int>(0.18 * rate); at += w, ++count)
                    settled += level(at);
                settled /= count;
                double worst = 0.0;
                for (int at = change + latency; at < change + latency + static_cast<int>(0.05 * rate); at += 8)
                    worst = std::max(worst, std::fabs(20.0 * std::log10(std::max(1e-9, level(at)) / settled)));
                EXPECT_LT(worst, 2.0) << "change at " << change;
            }
        }
}

TEST(VoiceShifter, ARatioThatNeverSettlesIsNotActedOn)
{
    auto shifter = std::make_unique<VoiceShifter>();
    shifter->Prepare(48000.0, withMode(2));
    const std::vector<double> x = test::vowel(48000.0, 12000, 200.0);
    std::vector<double> ratio(x.size());
    for (size_t i = 0; i < ratio.size(); ++i) ratio[i] = i % 40 < 20 ? std::exp2(50.0 / 1200.0) : std::exp2(51.0 / 1200.0);
    run(*shifter, x, &ratio);
    EXPECT_EQ(shifter->AltMix(), 0.0);  // changes every 20 samples, under the 48 of one millisecond
}

TEST(VoiceShifter, CanHandOverCases)
{
    const double rate = 48000.0;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.2);
    struct Row {
        const char* name;
        std::vector<double> signal;
        double offset;  // b = a - offset
        bool expected;
    };
    std::vector<double> sine(24000), white(24000);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 200.0 * i / rate);
    for (double& v : white) v = noise(rng);
    const Row rows[] = {
        {"silence", std::vector<double>(24000, 0.0), 1000.0, true},
        {"identical periods", sine, 240.0, true},
        {"uncorrelated noise", white, 3000.0, true},
        {"periodic, correlation 0.5", sine, 40.0, false},
        {"periodic, correlation -0.5", sine, 80.0, false},
    };
    for (const Row& row : rows) {
        auto shifter = std::make_unique<VoiceShifter>();
        run(*shifter, row.signal, nullptr);
        const std::int64_t now = shifter->SampleCount() - 1;
        const double a = static_cast<double>(now - 2000);
        EXPECT_EQ(shifter->CanHandOver(a, a - row.offset, now), row.expected) << row.name;
        EXPECT_EQ(shifter->CanHandOverReference(a, a - row.offset, now), row.expected) << row.name;
    }
    // At 192 kHz the periodicity test still fits the scratch buffer.
    auto shifter = std::make_unique<VoiceShifter>();
    shifter->Prepare(192000.0, VoiceShifterSettings{});
    std::vector<double> loud(40000);
    for (double& v : loud) v = noise(rng);
    run(*shifter, loud, nullptr);
    const std::int64_t now = shifter->SampleCount() - 1;
    EXPECT_TRUE(shifter->CanHandOver(static_cast<double>(now - 10000), static_cast<double>(now - 20000), now));
}

TEST(VoiceShifter, CanHandOverByFftDecidesAsTheDirectSums)
{
    // Mixtures of a periodic voice and noise around the decision thresholds, at every supported rate.
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        auto shifter = std::make_unique<VoiceShifter>();
        shifter->Prepare(rate, VoiceShifterSettings{});
        std::mt19937 rng(9);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::vector<double> x = test::vowel(rate, static_cast<int>(rate / 2), 170.0);
        for (size_t i = 0; i < x.size(); ++i) x[i] = x[i] * (0.5 + 0.5 * std::sin(i * 0.0003)) + 0.05 * noise(rng);
        run(*shifter, x, nullptr);
        const std::int64_t now = shifter->SampleCount() - 1;
        std::uniform_real_distribution<double> pick(0.0, rate / 3.0);
        int disagreements = 0, falses = 0;
        for (int k = 0; k < 200; ++k) {
            const double a = static_cast<double>(now) - pick(rng), b = static_cast<double>(now) - pick(rng);
            const bool fast = shifter->CanHandOver(a, b, now);
            disagreements += fast != shifter->CanHandOverReference(a, b, now) ? 1 : 0;
            falses += fast ? 0 : 1;
        }
        EXPECT_EQ(disagreements, 0) << rate;
        EXPECT_GT(falses, 0) << rate;
    }
}

// A voice with a flat spectrum (equal partials up to 4 kHz, random phases): its level does not move when its
// partials do, so any change of the shifted level is the shifter's.
template <class F0>
std::vector<double> flatVoice(double rate, int frames, F0&& f0At, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    std::vector<double> phases(40);
    for (double& v : phases) v = phase(rng);
    std::vector<double> out(static_cast<size_t>(frames));
    double cycle = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double f0 = f0At(i);
        const int partials = std::min(40, static_cast<int>(4000.0 / f0));
        double v = 0.0;
        for (int k = 1; k <= partials; ++k) v += std::sin(2.0 * std::numbers::pi * k * cycle + phases[static_cast<size_t>(k - 1)]);
        out[static_cast<size_t>(i)] = 0.1 * v / std::sqrt(static_cast<double>(partials));
        cycle += f0 / rate;
        cycle -= std::floor(cycle);
    }
    return out;
}

// A sung phrase for the shifter: onsets from silence, a stretch of breath between two voiced parts, a glide.
struct ShifterPhrase {
    std::vector<double> x;
    std::vector<double> f0;  // 0 outside the voiced parts
};
ShifterPhrase shifterPhrase(double rate)
{
    ShifterPhrase p;
    auto add = [&](const std::vector<double>& v, auto f0At) {
        for (size_t i = 0; i < v.size(); ++i) {
            p.x.push_back(v[i]);
            p.f0.push_back(f0At(static_cast<int>(i)));
        }
    };
    const auto n = [rate](double s) { return static_cast<int>(s * rate); };
    const auto none = [](int) { return 0.0; };
    add(std::vector<double>(static_cast<size_t>(n(0.1)), 0.0), none);
    add(flatVoice(rate, n(0.5), [](int) { return 200.0; }, 7), [](int) { return 200.0; });
    std::vector<double> breath = test::RealNoise(n(0.15), 5);
    for (double& v : breath) v *= 0.03;
    add(breath, none);
    const auto glide = [rate](int i) { return 250.0 * std::exp2(-0.5 * i / (0.5 * rate)); };
    add(flatVoice(rate, n(0.5), glide, 8), glide);
    add(std::vector<double>(static_cast<size_t>(n(0.1)), 0.0), none);
    add(flatVoice(rate, n(0.4), [](int) { return 330.0; }, 9), [](int) { return 330.0; });
    return p;
}

// Level of a shifted phrase over its voiced parts, 40 ms away from their edges: the worst deviation in dB of the
// 20 ms level of the output from that of the delayed input, hand-overs and changes of the ratio included.
struct Continuity {
    double levelDb = 0.0;
};
Continuity continuity(const ShifterPhrase& p, const std::vector<double>& out, std::int32_t latency, double rate)
{
    Continuity c;
    const int ten = static_cast<int>(0.02 * rate), one = static_cast<int>(0.001 * rate), edge = static_cast<int>(0.04 * rate);
    auto rms = [](const std::vector<double>& v, int from, int len) {
        double e = 0.0;
        for (int i = from; i < from + len; ++i) e += v[static_cast<size_t>(i)] * v[static_cast<size_t>(i)];
        return std::sqrt(e / len);
    };
    const int size = static_cast<int>(p.x.size());
    for (int at = edge; at + ten + edge < size; at += one) {
        bool steady = true;
        for (int k = at - edge; k < at + ten + edge && steady; k += one) steady = p.f0[static_cast<size_t>(k)] > 0.0;
        if (!steady || at + latency + ten >= size) continue;
        const double in = rms(p.x, at, ten), o = rms(out, at + latency, ten);
        c.levelDb = std::max(c.levelDb, std::fabs(20.0 * std::log10(o / in)));
    }
    return c;
}

TEST(VoiceShifter, PhraseLevelStaysSteadyThroughGrainsAndHandOvers)
{
    struct Row {
        const char* name;
        std::int32_t mode;
        double ratioA, ratioB;  // alternating every 0.25 s of input
        double formant;
    };
    const Row rows[] = {
        {"grains up", 0, 1.3, 1.3, 1.0}, {"grains down", 0, 0.75, 0.75, 1.0}, {"grains, formants up", 0, 1.0, 1.0, 1.2},
        {"continuous head", 1, 0.97, 1.04, 1.0}, {"hand-overs", 2, 1.04, 1.6, 1.0}, {"hand-overs to unity", 2, 1.0, 1.03, 1.0},
    };
    const double rate = 48000.0;
    const ShifterPhrase p = shifterPhrase(rate);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto shifter = std::make_unique<VoiceShifter>();
        VoiceShifterSettings s = withMode(row.mode, row.mode == 2 ? 150.0 : 100.0);
        s.unvoicedAtUnity = s.onsetCatchUp = row.mode == 0;
        shifter->Prepare(rate, s);
        shifter->SetFormantRatio(row.formant);
        shifter->dryHandover = row.mode == 2;
        std::vector<double> ratio(p.x.size());
        const size_t quarter = static_cast<size_t>(0.25 * rate);
        for (size_t i = 0; i < ratio.size(); ++i) ratio[i] = (i / quarter) % 2 ? row.ratioB : row.ratioA;
        const std::vector<double> out = run(*shifter, p.x, &ratio);
        const Continuity c = continuity(p, out, shifter->Latency(), rate);
        EXPECT_LT(c.levelDb, 3.0);
    }
}

TEST(VoiceShifter, SubBlocksGiveTheSameOutputAsOneBlock)
{
    const std::vector<double> x = test::vowel(48000.0, 9600, 190.0);
    std::vector<double> ratio(x.size());
    for (size_t i = 0; i < ratio.size(); ++i) ratio[i] = 1.0 + 0.3 * std::sin(i * 0.001);
    for (std::int32_t mode : {0, 2}) {
        auto whole = std::make_unique<VoiceShifter>();
        auto pieces = std::make_unique<VoiceShifter>();
        whole->Prepare(48000.0, withMode(mode));
        pieces->Prepare(48000.0, withMode(mode));
        EXPECT_EQ(run(*whole, x, &ratio, nullptr, 9600), run(*pieces, x, &ratio, nullptr, 37)) << mode;
    }
}

TEST(VoiceShifter, NonFiniteInputNeverReachesTheOutput)
{
    for (std::int32_t mode : {0, 1, 2}) {
        auto shifter = std::make_unique<VoiceShifter>();
        shifter->Prepare(48000.0, withMode(mode));
        std::vector<double> x = test::vowel(48000.0, 24000, 230.0);
        for (size_t i = 5000; i < 6000; ++i) x[i] = i % 3 ? std::numeric_limits<double>::infinity() : std::nan("");
        const std::vector<double> ratio = constant(x.size(), 1.3);
        const std::vector<double> out = run(*shifter, x, &ratio);
        for (double v : out) ASSERT_TRUE(std::isfinite(v));
        std::vector<double> f0;
        for (int start = 14400; start + 3400 < 24000; start += 1200) f0.push_back(test::measureF0(out, start, 2400, 48000.0));
        EXPECT_NEAR(test::centsBetween(test::median(f0), 230.0 * 1.3), 0.0, 5.0) << mode;
    }
}

// The mark at a position is asked for again and again as the read head moves; the answer kept between questions must
// be the one a search of every mark gives: positions moving on by parts of a sample and by whole ones, landing
// exactly on a mark and just short of it, jumping back, before the oldest mark, and after new marks came in.
TEST(VoiceShifter, TheMarkAtAPositionIsTheNewestAtOrBeforeIt)
{
    auto shifter = std::make_unique<VoiceShifter>();
    auto search = [&](double t) {
        for (std::int32_t i = 0; i < shifter->MarkCount(); ++i) {
            const PitchMark m = shifter->GetMark(i);
            if (static_cast<double>(m.position) + m.fraction <= t) return i;
        }
        return -1;
    };
    const std::vector<double> x = test::vowel(48000.0, 48000, 173.0);
    for (size_t at = 0; at + 4800 <= x.size(); at += 4800) {
        run(*shifter, std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(at), x.begin() + static_cast<std::ptrdiff_t>(at) + 4800), nullptr);
        ASSERT_GT(shifter->MarkCount(), 8);
        const PitchMark oldest = shifter->GetMark(std::min(shifter->MarkCount() - 1, 20));
        const double from = static_cast<double>(oldest.position) + oldest.fraction - 3.0;
        const double to = static_cast<double>(shifter->SampleCount());
        std::vector<double> asks;
        for (double t = from; t < to; t += 0.37) asks.push_back(t);
        for (double t = std::floor(from); t < to; t += 1.0) asks.push_back(t);
        for (std::int32_t i = 0; i < std::min(shifter->MarkCount(), 20); ++i) {
            const PitchMark m = shifter->GetMark(i);
            const double on = static_cast<double>(m.position) + m.fraction;
            asks.insert(asks.end(), {std::nextafter(on, -1e300), on, on + 0.25});
        }
        for (double t = to; t > from; t -= 57.5) asks.push_back(t);
        asks.push_back(from - 1000.0);
        for (const double t : asks) ASSERT_EQ(shifter->MarkAt(t), search(t)) << "position " << t;
    }
}

}  // namespace
}  // namespace nuvel
