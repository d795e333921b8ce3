/*
 * Checks a fixed-capacity queue whose Push refuses when full and whose Pop refuses when empty,
 * with running counts of writes and reads. Single-threaded tests pin exact counts; the threaded
 * one can only compare totals, since how many pushes are refused varies from run to run.
 */
#include "dsp/core/SpscRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

namespace nuvel {
namespace {

struct Record {
    std::uint64_t sequence = 0;
    float value = 0.0f;
};

TEST(SpscRing, FullRingDropsNewEntriesAndKeepsTheQueuedOnes)
{
    for (size_t capacity : {size_t(1), size_t(8), size_t(1024)}) {
        SpscRing<Record> ring(capacity);
        EXPECT_EQ(ring.Capacity(), capacity);
        for (std::uint64_t i = 0; i < capacity + 5; ++i)
            EXPECT_EQ(ring.Push({i, static_cast<float>(i)}), i < capacity) << capacity << " " << i;
        // Refused pushes do not count: at capacity 8, 13 are tried and the count stays 8.
        EXPECT_EQ(ring.WriteCount(), capacity);
        EXPECT_EQ(ring.Size(), capacity);
        Record r;
        for (std::uint64_t i = 0; i < capacity; ++i) {
            ASSERT_TRUE(ring.Pop(r));
            EXPECT_EQ(r.sequence, i);
        }
        EXPECT_FALSE(ring.Pop(r));
        // Room again after draining.
        EXPECT_TRUE(ring.Push({99, 0.0f}));
        ASSERT_TRUE(ring.Pop(r));
        EXPECT_EQ(r.sequence, 99u);
        EXPECT_EQ(ring.ReadCount(), capacity + 1);
    }
}

TEST(SpscRing, CountersRunPast32BitsAndEvenPast64)
{
    // Counters started just below 2^32 and just below 2^64: order, fullness and emptiness stay right.
    for (std::uint64_t start : {std::uint64_t(0xFFFFFFFFu) - 5, std::numeric_limits<std::uint64_t>::max() - 5}) {
        SpscRing<Record> ring(4);
        ring.StartCountersAt(start);
        std::uint64_t next = 0, expected = 0;
        Record r;
        // The first round stores 4 and each later one 3, so 19 go in. The sixth push crosses the
        // boundary while older entries are still queued, so Size must hold with only the write
        // counter wrapped.
        for (int round = 0; round < 6; ++round) {
            while (ring.Push({next, 0.0f})) ++next;
            EXPECT_EQ(ring.Size(), 4u);
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(ring.Pop(r));
                EXPECT_EQ(r.sequence, expected++);
            }
        }
        while (ring.Pop(r)) EXPECT_EQ(r.sequence, expected++);
        EXPECT_EQ(expected, next);
        // The sum wraps like the counter: from 2^64 - 6, 19 pushes end at 13.
        EXPECT_EQ(ring.WriteCount(), start + next);
        if (start < 0x100000000u) {
            EXPECT_GT(ring.WriteCount(), 0xFFFFFFFFu);
        }
    }
}

TEST(SpscRing, UnpreparedRingHoldsNothing)
{
    SpscRing<Record> ring;
    Record r;
    EXPECT_FALSE(ring.Push({1, 0.0f}));
    EXPECT_FALSE(ring.Pop(r));
    EXPECT_EQ(ring.Capacity(), 0u);
}

// One producer and one consumer at full speed: every record taken is one that was stored, once and in order;
// the producer's refusals account for the rest.
TEST(SpscRing, ConcurrentProducerAndConsumerLoseNothingStored)
{
    constexpr std::uint64_t kRecords = 300000;
    SpscRing<Record> ring(64);
    // A plain integer is enough: only the producer writes it, and it is read after the join.
    std::uint64_t accepted = 0;
    std::atomic<bool> isDone{false};
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < kRecords; ++i)
            if (ring.Push({i, static_cast<float>(i & 1023)})) ++accepted;
        isDone.store(true, std::memory_order_release);
    });
    std::uint64_t taken = 0, last = 0;
    bool isOrdered = true, isIntact = true;
    auto take = [&](const Record& r) {
        // Refused pushes leave gaps in the sequence, so it must rise but not by exactly one.
        isOrdered &= taken == 0 || r.sequence > last;
        isIntact &= r.value == static_cast<float>(r.sequence & 1023);
        last = r.sequence;
        ++taken;
    };
    Record r;
    // An empty ring does not mean the end. Records may arrive between the failed Pop and the load
    // of isDone, so once the flag is seen the ring is drained again.
    for (;;) {
        if (ring.Pop(r)) {
            take(r);
        } else if (isDone.load(std::memory_order_acquire)) {
            while (ring.Pop(r)) take(r);
            break;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(isOrdered);
    EXPECT_TRUE(isIntact);
    EXPECT_EQ(taken, accepted);
    EXPECT_EQ(ring.WriteCount(), accepted);
    // Without this, a run that stored nothing would pass.
    EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace nuvel
