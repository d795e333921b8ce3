#pragma once
// SpscRing: a ring of records from one producer thread (the audio thread) to one consumer thread (the
// user-interface thread). The write and read counters are unsigned 64-bit and only grow (at a record per
// sample, 2^64 takes millions of years), so full and empty are told apart without a spare slot and an entry
// sits at counter mod capacity. The producer stores a record and then publishes its counter (release); the
// consumer copies a record out and then publishes its own. A full ring drops the new record: what is already
// queued is never overwritten.
//
//   producer: Push --> [capacity = power of two] --> Pop: consumer
//
// The capacity is set at construction or by Prepare (allocates); Push and Pop never allocate, lock or wait.
// Each side keeps a private copy of the other's counter and reloads it only when the ring looks full (or
// empty), so a push usually touches no line the consumer writes. A ring never prepared holds nothing.

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuvel {

template <class T>
class SpscRing {
public:
    SpscRing() = default;
    // capacity: a power of two, at least 1. Allocates.
    explicit SpscRing(size_t capacity) { Prepare(capacity); }
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Empties the ring and sizes it for capacity records (a power of two, at least 1). Allocates; neither side
    // may run meanwhile.
    void Prepare(size_t capacity)
    {
        assert(capacity >= 1 && (capacity & (capacity - 1)) == 0);
        mSlots.assign(capacity, T{});
        mCapacity = static_cast<std::uint64_t>(mSlots.size());
        mMask = mCapacity - 1;
        StartCountersAt(0);
    }
    // Empties the ring with both counters at count. Neither side may run meanwhile. No allocation.
    void StartCountersAt(std::uint64_t count) noexcept
    {
        mWriteCount.store(count, std::memory_order_relaxed);
        mReadCount.store(count, std::memory_order_relaxed);
        mReadSeen = count;
        mWriteSeen = count;
    }

    // Producer. Stores the record and publishes it; false (the record dropped) when the ring is full.
    bool Push(const T& record) noexcept
    {
        const std::uint64_t written = mWriteCount.load(std::memory_order_relaxed);
        if (written - mReadSeen >= mCapacity) {
            mReadSeen = mReadCount.load(std::memory_order_acquire);  // the consumer is done with older slots
            if (written - mReadSeen >= mCapacity) return false;
        }
        mSlots[static_cast<size_t>(written & mMask)] = record;
        mWriteCount.store(written + 1, std::memory_order_release);
        return true;
    }

    // Consumer. Takes the oldest record; false when the ring is empty.
    bool Pop(T& record) noexcept
    {
        const std::uint64_t read = mReadCount.load(std::memory_order_relaxed);
        if (read == mWriteSeen) {
            mWriteSeen = mWriteCount.load(std::memory_order_acquire);
            if (read == mWriteSeen) return false;
        }
        record = mSlots[static_cast<size_t>(read & mMask)];
        mReadCount.store(read + 1, std::memory_order_release);
        return true;
    }

    size_t Capacity() const noexcept { return mSlots.size(); }
    // Records stored so far, counted from Prepare (or StartCountersAt); dropped records are not counted.
    std::uint64_t WriteCount() const noexcept { return mWriteCount.load(std::memory_order_acquire); }
    // Records taken so far, counted the same way.
    std::uint64_t ReadCount() const noexcept { return mReadCount.load(std::memory_order_acquire); }
    // Records waiting; exact on either side while the other is idle, a snapshot otherwise.
    size_t Size() const noexcept
    {
        const std::uint64_t read = mReadCount.load(std::memory_order_acquire);
        return static_cast<size_t>(mWriteCount.load(std::memory_order_acquire) - read);
    }

private:
    std::vector<T> mSlots;
    std::uint64_t mCapacity = 0;  // 0 until prepared: every push is dropped
    std::uint64_t mMask = 0;
    alignas(64) std::atomic<std::uint64_t> mWriteCount{0};  // written by the producer only
    std::uint64_t mReadSeen = 0;                              // the producer's copy of mReadCount
    alignas(64) std::atomic<std::uint64_t> mReadCount{0};   // written by the consumer only
    std::uint64_t mWriteSeen = 0;                             // the consumer's copy of mWriteCount
};

// Consumer. Empties the ring, keeping the newest N records in out, oldest first; returns how many (0 when the ring
// was empty). The newest records go round out as a circle; the oldest kept one is moved to the front at the end.
template <class T, size_t N>
int DrainNewest(SpscRing<T>& ring, std::array<T, N>& out) noexcept
{
    int count = 0;
    size_t head = 0;  // where the oldest kept record sits once the circle is full
    while (ring.Pop(out[head])) {
        head = (head + 1) % N;
        count = std::min(count + 1, static_cast<int>(N));
    }
    if (count == static_cast<int>(N) && head != 0)
        std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(head), out.end());
    return count;
}

}  // namespace nuvel
