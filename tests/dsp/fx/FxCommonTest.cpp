// The note tables, the tempo rule of synced times and the random draws the space engines share.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "dsp/fx/FxCommon.h"

namespace nuvel {
namespace {

// Beats are quarter notes, so "1/4" is 1. A T row lasts two thirds of the plain note and a D row
// one and a half times it: 1/8 is 0.5, 1/8T is 1/3, 1/8D is 0.75.
struct NoteRow {
    const char* name;
    double beats;
};

TEST(FxCommon, PreDelayNotesAreTheDocumentedRows) {
    // The header's count sizes the array. A smaller count would not compile, and a larger one
    // leaves null names that fail the name comparison.
    const NoteRow expected[kNumPreDelayNotes] = {
        {"1/64", 0.0625}, {"1/32T", 1.0 / 12}, {"1/32", 0.125}, {"1/32D", 0.1875}, {"1/16T", 1.0 / 6}, {"1/16", 0.25},
        {"1/16D", 0.375}, {"1/8T", 1.0 / 3}, {"1/8", 0.5}, {"1/8D", 0.75}, {"1/4", 1.0},
    };
    for (int i = 0; i < kNumPreDelayNotes; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(kPreDelayNotes[i].name, expected[i].name);
        EXPECT_DOUBLE_EQ(kPreDelayNotes[i].beats, expected[i].beats);
    }
}

TEST(FxCommon, DelayNotesAreTheDocumentedRows) {
    const NoteRow expected[kNumDelayNotes] = {
        {"1/32T", 1.0 / 12}, {"1/32", 0.125}, {"1/32D", 0.1875}, {"1/16T", 1.0 / 6}, {"1/16", 0.25},
        {"1/16D", 0.375}, {"1/8T", 1.0 / 3}, {"1/8", 0.5}, {"1/8D", 0.75}, {"1/4T", 2.0 / 3},
        {"1/4", 1.0}, {"1/4D", 1.5}, {"1/2T", 4.0 / 3}, {"1/2", 2.0}, {"1/2D", 3.0},
        {"1/1T", 8.0 / 3}, {"1/1", 4.0}, {"1/1D", 6.0},
    };
    for (int i = 0; i < kNumDelayNotes; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(kDelayNotes[i].name, expected[i].name);
        EXPECT_DOUBLE_EQ(kDelayNotes[i].beats, expected[i].beats);
    }
}

TEST(FxCommon, SyncTempoFollowsTheTempoRule) {
    struct Row {
        double tempoBpm;
        double expectedBpm;
    };
    // Zero, negative and NaN mean no tempo and give 120, while infinity is treated as too fast and
    // stops at 999.
    const Row rows[] = {
        {120.0, 120.0}, {20.0, 20.0}, {19.99, 20.0}, {10.0, 20.0}, {0.001, 20.0},  // slow but given: 20
        {0.0, 120.0},   {-5.0, 120.0}, {NAN, 120.0},                               // no tempo: 120
        {999.0, 999.0}, {1000.0, 999.0}, {INFINITY, 999.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tempoBpm);
        EXPECT_EQ(syncTempoBpm(row.tempoBpm), row.expectedBpm);
    }
}

TEST(FxCommon, NoteLengthIsBeatsAtTheSyncTempo) {
    struct Row {
        double beats;
        double tempoBpm;
        double expectedMs;
    };
    // The length is beats x 60000 / tempo, after the tempo rule has been applied. 0.0625 beats at
    // 10 BPM is therefore counted at 20 BPM: 0.0625 x 3000 = 187.5 ms.
    const Row rows[] = {
        {1.0, 120.0, 500.0}, {0.25, 0.0, 125.0}, {0.0625, 10.0, 187.5}, {6.0, 60.0, 6000.0}, {1.0, 2000.0, 60000.0 / 999.0},
    };
    for (const Row& row : rows) EXPECT_DOUBLE_EQ(noteLengthMs(row.beats, row.tempoBpm), row.expectedMs);
}

TEST(FxCommon, SplitMixFinaliserMatchesTheReferenceSequence) {
    // The first outputs of the SplitMix64 generator seeded with 0: the finaliser of k x the golden gamma.
    constexpr std::uint64_t kGamma = 0x9e3779b97f4a7c15ull;
    // The generator adds the gamma to its state before each output, so the caller passes the
    // stepped state and splitMix64 must not add it again. The multiples wrap modulo 2^64, as the
    // state does.
    EXPECT_EQ(splitMix64(kGamma), 0xe220a8397b1dcdafull);
    EXPECT_EQ(splitMix64(2 * kGamma), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ(splitMix64(3 * kGamma), 0x06c45d188009454full);
}

// Both mixers must scatter: one flipped input bit flips about half of the output bits, for either of them.
TEST(FxCommon, MixersFlipHalfTheBitsForOneInputBit) {
    using Mixer = std::uint64_t (*)(std::uint64_t);
    const Mixer mixers[] = {[](std::uint64_t z) { return mixBits64(z); }, [](std::uint64_t z) { return splitMix64(z); }};
    for (Mixer mix : mixers) {
        long flipped = 0, trials = 0;
        // 64 inputs with 64 flipped bits each make 4096 trials. For an ideal mixer the count per
        // trial has a standard deviation of 4, so the mean strays by about 0.06 and the 0.5 bound
        // is wide.
        for (std::uint64_t k = 1; k <= 64; ++k) {
            const std::uint64_t z = k * 0x9e3779b97f4a7c15ull;
            for (int bit = 0; bit < 64; ++bit) {
                flipped += std::popcount(mix(z) ^ mix(z ^ (1ull << bit)));
                ++trials;
            }
        }
        EXPECT_NEAR(static_cast<double>(flipped) / trials, 32.0, 0.5);
    }
    // The loop above would also pass if both names led to the same function.
    EXPECT_NE(mixBits64(12345), splitMix64(12345));
}

TEST(FxCommon, UnitDrawCoversMinusOneToOne) {
    EXPECT_EQ(signedUnitDraw(0), -1.0);
    // The top draw stays one step of 2^-52 under 1, which keeps the range half open. Scaling all
    // 64 bits as a double would round this input up to exactly 1.
    EXPECT_EQ(signedUnitDraw(~0ull), 1.0 - 0x1p-52);
    EXPECT_EQ(signedUnitDraw(1ull << 63), 0.0);
    // Drawn from a mixed counter the values spread evenly: mean near 0, variance near 1/3.
    double sum = 0.0, sumSquares = 0.0;
    const int n = 100000;
    for (int k = 0; k < n; ++k) {
        const double u = signedUnitDraw(mixBits64(static_cast<std::uint64_t>(k) * 0x9e3779b97f4a7c15ull));
        ASSERT_GE(u, -1.0);
        ASSERT_LT(u, 1.0);
        sum += u;
        sumSquares += u * u;
    }
    // The counter is fixed, so the result is the same on every run. The expected sampling error of
    // the mean is about 0.002, well inside the bound.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sumSquares / n, 1.0 / 3.0, 0.01);
}

TEST(FxCommon, NonFiniteSettingTakesTheDefault) {
    const double values[] = {NAN, INFINITY, -INFINITY};
    for (double v : values) EXPECT_EQ(finiteOr(v, 0.7), 0.7);
    EXPECT_EQ(finiteOr(-3.5, 0.7), -3.5);
    // Only finiteness is tested, not size: a huge but finite value passes through unchanged.
    EXPECT_EQ(finiteOr(1e308, 0.7), 1e308);
}

}  // namespace
}  // namespace nuvel
