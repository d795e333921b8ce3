#pragma once
// The parameter sequence counter: how the audio thread takes a consistent settings snapshot while other threads
// write parameters, without a lock on the audio thread.
//
//   writer:  counter even -> odd (open) ... parameter writes ... odd -> even (close)
//   reader:  c = counter; c even? build snapshot; counter still c? use it : keep the previous settings
//
// Two writers may run at once (host automation on the audio thread, a state restore or a macro step on the
// user-interface thread). An odd counter alone cannot tell "my own window is open" from "another thread's window is
// open", and a writer that took the second for the first would write while the other thread closes the window,
// so a reader could adopt its half-written values. Therefore the window has one owner at a time:
// - opening is a compare-exchange from an even value to the next odd one, so exactly one thread wins;
// - the winner records itself as owner; a nested window on the owning thread only counts depth;
// - any other thread either waits (WriteWindow: yields until the owner closes; for the user-interface and host
//   worker threads) or gives up at once (TryWriteWindow: spin-free, for the audio thread, whose caller then
//   hands the work to another thread).
// The counter wraps at 2^32, which keeps its parity. Parameter values a reader builds from should be atomics
// (relaxed is enough); the counter's own operations order them, without fences.
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/Platform.h"

namespace nuvel {

class ParamSeqLock {
public:
    ParamSeqLock() noexcept = default;
    ParamSeqLock(const ParamSeqLock&) = delete;
    ParamSeqLock& operator=(const ParamSeqLock&) = delete;

    // The counter as it stands (diagnostics and tests); build snapshots with TryRead.
    uint32_t Load() const noexcept { return mCounter.load(std::memory_order_acquire); }
    static bool IsEven(uint32_t value) noexcept { return (value & 1u) == 0; }

    // Any thread; no allocation, no lock. Runs build() only while the counter is even and returns true only when
    // the counter was still unchanged afterwards; on false the caller discards whatever build() produced.
    template <class Build>
    bool TryRead(Build&& build) const noexcept(noexcept(build()))
    {
        const uint32_t before = mCounter.load(std::memory_order_acquire);
        if (!IsEven(before))
            return false;
        build();
        // A read-don't-modify-write with release order, in place of an acquire fence and a plain load: the reads
        // in build() cannot pass it, and it is ordered with the writers' compare-exchange on the same counter, so
        // a build that saw any write of a window sees the window's odd value here. ThreadSanitizer models it.
        return mCounter.fetch_add(0, std::memory_order_acq_rel) == before;
    }

    // True when the calling thread holds the write window.
    bool IsHeldByThisThread() const noexcept { return mOwner.load(std::memory_order_relaxed) == ThreadTag(); }

    // Opens the window for the calling thread, or deepens it when this thread holds it already. Returns false,
    // without waiting, when another thread holds it. Every true must be matched by one Close on this thread.
    bool TryOpen() noexcept
    {
        const uint32_t self = ThreadTag();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return true;
        }
        uint32_t value = mCounter.load(std::memory_order_relaxed);
        // Acquire: the window's parameter writes cannot move before the odd value (see TryRead).
        if (!IsEven(value) || !mCounter.compare_exchange_strong(value, value + 1, std::memory_order_acquire,
                                                                 std::memory_order_relaxed))
            return false;
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
        return true;
    }

    // Waits (yielding) while another thread holds the window. Not for the audio thread.
    void Open() noexcept
    {
        while (!TryOpen())
            std::this_thread::yield();
    }

    void Close() noexcept
    {
        if (--mDepth > 0)
            return;
        // The owner is cleared first so that this thread never mistakes a later window of another thread for its own.
        mOwner.store(kNoOwner, std::memory_order_relaxed);
        mCounter.fetch_add(1, std::memory_order_release);
    }

private:
    // Thread ids, not thread_local storage: a plug-in module is unloaded by its host, and thread-local data of
    // an unloaded module is best avoided.
    static constexpr uint32_t kNoOwner = 0; // no thread has id 0 on Linux or Windows
    static uint32_t ThreadTag() noexcept { return platform::CurrentThreadId(); }

    mutable std::atomic<uint32_t> mCounter{0}; // mutable: the reader's closing read is a read-modify-write
    std::atomic<uint32_t> mOwner{kNoOwner};
    uint32_t mDepth = 0; // touched only by the owning thread
};

// A write window for a group of parameter writes; closes also when the writes end by an exception.
// Waits while another thread's window is open: user-interface and host worker threads only.
class WriteWindow {
public:
    explicit WriteWindow(ParamSeqLock& lock) noexcept : mLock(lock) { mLock.Open(); }
    ~WriteWindow() { mLock.Close(); }
    WriteWindow(const WriteWindow&) = delete;
    WriteWindow& operator=(const WriteWindow&) = delete;

private:
    ParamSeqLock& mLock;
};

// The spin-free form: IsOpen() is false when another thread holds the window, and the caller must not write.
class TryWriteWindow {
public:
    explicit TryWriteWindow(ParamSeqLock& lock) noexcept : mLock(lock), mIsOpen(lock.TryOpen()) {}
    ~TryWriteWindow()
    {
        if (mIsOpen)
            mLock.Close();
    }
    TryWriteWindow(const TryWriteWindow&) = delete;
    TryWriteWindow& operator=(const TryWriteWindow&) = delete;
    bool IsOpen() const noexcept { return mIsOpen; }

private:
    ParamSeqLock& mLock;
    bool mIsOpen;
};

} // namespace nuvel
