#include "plugins/morret/NoteChooser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nuvel {
namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kCMajor = 2741;
constexpr std::uint32_t kChromatic = 4095;

PitchEstimate frameAt(double midi, double confidence = 0.95, bool voiced = true)
{
    PitchEstimate e;
    e.f0Hz = voiced ? 440.0 * std::exp2((midi - 69.0) / 12.0) : 0.0;
    e.confidence = confidence;
    e.voiced = voiced;
    return e;
}

// One frame every 64 samples.
std::int64_t at(int frame) { return 64 * static_cast<std::int64_t>(frame); }

TEST(NoteChooser, NoteDeviationAndMargin)
{
    struct Row {
        double midi;
        std::uint32_t mask;
        int note;
        double deviationCents, marginCents;
    };
    const Row rows[] = {
        {61.4, kCMajor, 62, 60.0, 40.0},     // D is 0.6 away, C 1.4; C# is not allowed, C is: 2 x 50 - 60
        {61.4, kChromatic, 61, -40.0, 10.0},  // above C#: the next note up is D
        {64.2, kCMajor, 64, -20.0, 30.0},     // above E, F is allowed one step up
        {69.0, kCMajor, 69, 0.0, 100.0},   // on A: A# is not allowed, B is two steps up
        {70.6, kCMajor, 71, 40.0, 60.0},      // below B, A# not allowed, A is two steps down
        {59.6, kCMajor, 60, 40.0, 10.0},      // below C, the next note down is B, across the octave
    };
    for (const Row& row : rows) {
        NoteChooser chooser(0.75);
        const NoteChoice r = chooser.chooseNote(frameAt(row.midi), 0, row.mask, 440.0, kRate, -20.0);
        EXPECT_TRUE(r.valid);
        EXPECT_EQ(r.note, row.note) << row.midi;
        EXPECT_NEAR(r.deviation, row.deviationCents, 1e-9) << row.midi;
        EXPECT_NEAR(r.margin, row.marginCents, 1e-9) << row.midi;
    }
}

TEST(NoteChooser, EngageRule)
{
    struct Row {
        double centsFlat;
        double confidence;
        bool decisive;
        double firstCorrection, secondCorrection;
    };
    const Row rows[] = {
        {2.0, 0.95, false, 0.0, 0.0},    // in tune: counting frames keep resetting the count
        {25.0, 0.95, false, 0.0, 25.0},  // two confident frames engage
        {15.0, 0.80, false, 0.0, 0.0},   // under 0.85 and near the note: does not count
        {15.0, 0.90, false, 0.0, 15.0},
        {25.0, 0.60, true, 25.0, 25.0},  // Decisive: every frame counts, one engages
    };
    for (const Row& row : rows) {
        NoteChooser chooser(0.75);
        chooser.decisive = row.decisive;
        const double midi = 69.0 - row.centsFlat / 100.0;
        const NoteChoice a = chooser.chooseNote(frameAt(midi, row.confidence), at(0), kChromatic, 440.0, kRate, -20.0);
        const NoteChoice b = chooser.chooseNote(frameAt(midi, row.confidence), at(1), kChromatic, 440.0, kRate, -20.0);
        EXPECT_NEAR(a.correction, row.firstCorrection, 1e-9) << row.centsFlat;
        EXPECT_NEAR(b.correction, row.secondCorrection, 1e-9) << row.centsFlat;
    }
}

TEST(NoteChooser, BreakHoldThroughAGap)
{
    // 320 ms of voice at -20 dB, its first frames at onsetDb, then a 60 ms gap of unvoiced frames.
    struct Row {
        bool holds;  // Clean Breaks on
        double gapLevelDb;
        bool held;
        double onsetDb = -20.0;
    };
    const Row rows[] = {
        {true, -25.0, true},    // within 10 dB of the last voiced level
        {true, -15.0, true},    // above it, but by less than the rise limit
        {true, -30.0, true},    // exactly the fall limit under it: still held through the long hold
        {true, -45.0, false},   // more than the fall limit under it, past the short hold
        {false, -25.0, false},  // no hold: released at the first unvoiced frame
        {true, -25.0, true, 0.0},  // a loud onset 20 dB over the gap has decayed by 60 dB/s
    };
    constexpr int kVoiced = 240;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.gapLevelDb << " dB gap, onset " << row.onsetDb << " dB");
        NoteChooser chooser(0.75);
        if (row.holds) chooser.hold = {20.0, 120.0, 10.0, 10.0, 20.0};
        for (int k = 0; k < kVoiced; ++k)
            chooser.chooseNote(frameAt(68.7), at(k), kChromatic, 440.0, kRate, k < 5 ? row.onsetDb : -20.0);
        ASSERT_TRUE(chooser.IsEngaged());
        NoteChoice last;
        for (int k = kVoiced; k < kVoiced + 45; ++k)
            last = chooser.chooseNote(frameAt(0.0, 0.0, false), at(k), kChromatic, 440.0, kRate, row.gapLevelDb);
        EXPECT_EQ(last.held, row.held);
        EXPECT_EQ(last.valid, row.held);
        if (row.held) {
            EXPECT_EQ(last.note, 69);
            EXPECT_NEAR(last.correction, 30.0, 1e-9);
        }
    }
}

TEST(NoteChooser, LowConfidenceKeepsOrReleasesTheNote)
{
    // 40 cents from the note: the correction stays for 50 ms and fades to 0 by 70 ms; 55 cents releases.
    struct Row {
        double centsAway, ms, correction;
        int note;
    };
    const Row rows[] = {
        {40.0, 40.0, 30.0, 69}, {40.0, 60.0, 15.0, 69}, {40.0, 75.0, 0.0, -1}, {55.0, 10.0, 0.0, -1},
    };
    for (const Row& row : rows) {
        NoteChooser chooser(0.75);
        for (int k = 0; k < 4; ++k) chooser.chooseNote(frameAt(68.7), at(k), kChromatic, 440.0, kRate, -20.0);
        const std::int64_t t = at(3) + static_cast<std::int64_t>(row.ms * kRate / 1000.0);
        const NoteChoice r = chooser.chooseNote(frameAt(69.0 + row.centsAway / 100.0, 0.4), t, kChromatic, 440.0, kRate, -20.0);
        EXPECT_NEAR(r.correction, row.correction, 1e-6) << row.centsAway << " cents, " << row.ms << " ms";
        EXPECT_EQ(r.note, row.note) << row.centsAway << " cents, " << row.ms << " ms";
    }
}

TEST(NoteChooser, SwitchMarginForUnsureFrames)
{
    // In C major from A (69) towards B, a whole tone up, in frames of confidence 0.6: the voice switches once
    // it stands 60 cents past the midpoint (10 with Decisive).
    struct Row {
        bool decisive;
        double pastMidpointCents;
        int note;
    };
    const Row rows[] = {{false, 55.0, 69}, {false, 61.0, 71}, {true, 8.0, 69}, {true, 11.0, 71}};
    for (const Row& row : rows) {
        NoteChooser chooser(0.75);
        chooser.decisive = row.decisive;
        chooser.chooseNote(frameAt(69.0), at(0), kCMajor, 440.0, kRate, -20.0);
        const double p = 70.0 + row.pastMidpointCents / 100.0;
        const NoteChoice r = chooser.chooseNote(frameAt(p, 0.6), at(1), kCMajor, 440.0, kRate, -20.0);
        EXPECT_EQ(r.note, row.note) << row.decisive << " " << row.pastMidpointCents;
    }
}

// A voice coming back from a held break is "recent" for 30 ms: an unsure frame then needs only the small margin,
// but the same candidate twice in a row. Here 3.5 cents past the midpoint from A towards B in C major, confidence 0.6:
// the second such frame switches while recent, and nothing switches once 30 ms have passed, without a break, or
// when a reset came during the break (it forgets the break; the voice starts again on A). Frame times may start
// below 0 (a chain's first estimates describe samples before its start), so a voice may come back at time 0.
TEST(NoteChooser, AResumedVoiceSwitchesOnTheSmallMarginWhileRecent)
{
    struct Row {
        bool heldBreak;
        double secondAfterMs;
        int first, second;
        bool resetInBreak = false;
        int firstFrame = 0;
    };
    const Row rows[] = {{true, 1.3, 69, 71},        {true, 33.0, 69, 69},           {false, 1.3, 69, 69},
                        {true, 1.3, 69, 69, true}, {true, 1.3, 69, 71, false, -40}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.heldBreak << " " << row.secondAfterMs << " " << row.resetInBreak << " "
                                        << row.firstFrame);
        NoteChooser chooser(0.75);
        chooser.hold = {20.0, 120.0, 10.0, 10.0, 20.0};
        int k = row.firstFrame;
        for (; k < row.firstFrame + 30; ++k) chooser.chooseNote(frameAt(69.0), at(k), kCMajor, 440.0, kRate, -20.0);
        if (row.heldBreak)
            for (; k < row.firstFrame + 40; ++k) {
                const NoteChoice gap = chooser.chooseNote(frameAt(0.0, 0.0, false), at(k), kCMajor, 440.0, kRate, -25.0);
                ASSERT_TRUE(gap.held);
            }
        if (row.resetInBreak) {
            chooser.Reset();
            chooser.chooseNote(frameAt(69.0), at(k++), kCMajor, 440.0, kRate, -20.0);
        }
        const double p = 70.035;
        EXPECT_EQ(chooser.chooseNote(frameAt(p, 0.6), at(k), kCMajor, 440.0, kRate, -20.0).note, row.first);
        const std::int64_t t = at(k) + static_cast<std::int64_t>(row.secondAfterMs * kRate / 1000.0);
        EXPECT_EQ(chooser.chooseNote(frameAt(p, 0.6), t, kCMajor, 440.0, kRate, -20.0).note, row.second);
    }
}

TEST(NoteChooser, SpeedMapping)
{
    auto timeConstantMs = [](double coef) { return -1000.0 / (kRate * std::log(1.0 - coef)); };
    const RetuneSpeed s100 = retuneSpeedFor(100.0, kRate);
    EXPECT_NEAR(timeConstantMs(s100.sustainCoef), 150.0, 1e-6);
    EXPECT_NEAR(timeConstantMs(s100.arrivalCoef), 128.9, 1e-6);
    EXPECT_NEAR(timeConstantMs(s100.attackCoef), 2.0, 1e-9);
    EXPECT_NEAR(s100.attackWindowMs, 58.0, 1e-12);
    EXPECT_NEAR(s100.attackScale, 1.0 / (1.0 + 100.0 / 15.0), 1e-12);
    EXPECT_NEAR(s100.arrivalEndMs, 5.0 * 128.9 + 58.0, 1e-9);
    EXPECT_NEAR(s100.boundaryEasing, 0.2, 1e-12);
    const RetuneSpeed s0 = retuneSpeedFor(0.0, kRate);
    EXPECT_EQ(s0.sustainCoef, 1.0);
    EXPECT_EQ(s0.arrivalCoef, 1.0);
    EXPECT_EQ(s0.attackWindowMs, 0.0);
    EXPECT_EQ(s0.attackScale, 1.0);
    EXPECT_EQ(s0.arrivalEndMs, 0.0);
    EXPECT_EQ(s0.boundaryEasing, 0.0);
    const RetuneSpeed s5 = retuneSpeedFor(5.0, kRate);
    EXPECT_NEAR(timeConstantMs(s5.arrivalCoef), 2.9 * 0.5 + 6.3, 1e-6);
}

}  // namespace
}  // namespace nuvel
