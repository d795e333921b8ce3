// The 4 ms meter-record ring: frame length per rate, order, dropping when full, and the level formula's
// floor; one producer and one consumer thread see every record in order.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "dsp/fx/MeterRecordRing.h"

namespace nuvel {
namespace {

using Ring = MeterRecordRing<2>;

TEST(MeterRecordRing, FrameIsFourMillisecondsRounded) {
    struct Row {
        double sampleRate;
        int expectedFrames;
    };
    // 44100 Hz gives 176.4 samples, hence 176. At 100 Hz the 0.4 would round to an empty frame, so
    // it is raised to 1.
    const Row rows[] = {
        {44100.0, 176}, {48000.0, 192}, {96000.0, 384}, {192000.0, 768}, {22050.0, 88},  // 88.2 rounds down
        {0.0, 192},     {-1.0, 192},    {NAN, 192},                                      // not a rate: 48 kHz
        {100.0, 1},                                                                      // never below one sample
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sampleRate);
        auto ring = std::make_unique<Ring>();
        ring->Prepare(row.sampleRate);
        EXPECT_EQ(ring->FrameLength(), row.expectedFrames);
        // Starts at 1 because the call that returns true also counts a sample, while the loop adds
        // one only for each false. A 192-sample frame gives 191 false results, then true.
        int samples = 1;
        while (!ring->CountSample()) ++samples;
        EXPECT_EQ(samples, row.expectedFrames);
    }
}

TEST(MeterRecordRing, KeepsOrderAndDropsWhatNoLongerFits) {
    auto ring = std::make_unique<Ring>();
    // Every one of the kCapacity slots must be usable, with none kept empty to tell full from
    // empty.
    for (int i = 0; i < Ring::kCapacity; ++i) EXPECT_TRUE(ring->Push({static_cast<float>(i), 0.0f}));
    EXPECT_FALSE(ring->Push({-1.0f, 0.0f}));  // full: dropped, nothing overwritten
    Ring::Record record;
    ASSERT_TRUE(ring->Pop(record));
    EXPECT_EQ(record[0], 0.0f);
    EXPECT_TRUE(ring->Push({5000.0f, 0.0f}));  // one slot free again
    // Record 0 is already out, so the rest follow from 1, and the late push must come after all of
    // them.
    for (int i = 1; i < Ring::kCapacity; ++i) {
        ASSERT_TRUE(ring->Pop(record));
        EXPECT_EQ(record[0], static_cast<float>(i));
    }
    ASSERT_TRUE(ring->Pop(record));
    EXPECT_EQ(record[0], 5000.0f);
    EXPECT_FALSE(ring->Pop(record));
}

TEST(MeterRecordRing, LevelIsTheFrameMeanInDecibelsWithAFloor) {
    // The first argument is the sum of squares over the frame: 1.92 / 192 is a mean of 0.01, which
    // is -20 dB.
    EXPECT_FLOAT_EQ(Ring::LevelDb(192.0 * 0.01, 192), -20.0f);
    EXPECT_FLOAT_EQ(Ring::LevelDb(192.0, 192), 0.0f);
    EXPECT_EQ(Ring::LevelDb(192.0 * 1e-12, 192), -120.0f);  // at the floor
    // Silence must read as the floor, not as the minus infinity of log10(0).
    EXPECT_EQ(Ring::LevelDb(0.0, 192), -120.0f);
    // A mean of 2e-12 is about -117 dB, just above the floor, so it must not be clamped.
    EXPECT_GT(Ring::LevelDb(192.0 * 2e-12, 192), -120.0f);
}

TEST(MeterRecordRing, ConsumerThreadSeesEveryRecordInOrder) {
    auto ring = std::make_unique<Ring>();
    constexpr int kCount = 200000;
    std::thread producer([&] {
        // The index advances only when Push succeeds, so a full ring makes the producer retry and
        // no record is lost.
        for (int i = 0; i < kCount;)
            if (ring->Push({static_cast<float>(i % 4096), static_cast<float>(i / 4096)})) ++i;
    });
    int expected = 0;
    Ring::Record record;
    while (expected < kCount) {
        if (!ring->Pop(record)) continue;
        // The two channels together encode the index, so a record mixing halves of two pushes
        // would show up. The last one, 199999, is {3391, 48}.
        ASSERT_EQ(record[0], static_cast<float>(expected % 4096));
        ASSERT_EQ(record[1], static_cast<float>(expected / 4096));
        ++expected;
    }
    producer.join();
    // With the producer joined nothing more can arrive, so a successful Pop here would mean a
    // duplicated record.
    EXPECT_FALSE(ring->Pop(record));
}

}  // namespace
}  // namespace nuvel
