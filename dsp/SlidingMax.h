#pragma once
// SlidingMax: the largest of the last `window` values pushed, in constant amortised time per sample (the
// peak hold of look-ahead limiters and gates). A monotone queue keeps only values that can still become the
// maximum: each new value removes the smaller ones before it, and the front leaves once it is older than the
// window.
//
//   Push(x) --> drop back entries <= x --> append (x, n) --> drop front entries older than n - window + 1
//           --> front value = max of x[n - window + 1 .. n]
//
// Prepare sizes the queue for the longest window (allocates); nothing allocates afterwards. A not-a-number
// value counts as minus infinity, so it never becomes the maximum and leaves no trace. Before the first push
// (and after Reset) Max() is minus infinity. Audio thread after Prepare.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace nuvel {

class SlidingMax {
public:
    // Room for windows of up to maxWindow samples (at least 1); the window becomes maxWindow and the queue is
    // emptied. Allocates; not on the audio thread.
    void Prepare(int maxWindow)
    {
        int capacity = 1;
        while (capacity < maxWindow) capacity *= 2;
        mValues.assign(static_cast<size_t>(capacity), 0.0);
        mIndices.assign(static_cast<size_t>(capacity), 0);
        mMask = static_cast<std::uint64_t>(capacity) - 1;
        mMaxWindow = maxWindow < 1 ? 1 : maxWindow;
        mWindow = mMaxWindow;
        Reset();
    }
    // 1 .. the prepared maximum (clamped). A shorter window holds at once; a longer one holds once that many
    // samples have been pushed since the change. No allocation.
    void SetWindow(int windowSamples) noexcept
    {
        mWindow = windowSamples < 1 ? 1 : (windowSamples > mMaxWindow ? mMaxWindow : windowSamples);
    }
    int Window() const noexcept { return mWindow; }
    // Empties the queue. No allocation.
    void Reset() noexcept
    {
        mHead = mTail = 0;
        mCount = 0;
    }
    // Pushes one value and returns the maximum of the last Window() values. Call Prepare first.
    double Push(double x) noexcept
    {
        assert(!mValues.empty());
        if (x != x) x = -std::numeric_limits<double>::infinity();
        while (mTail != mHead && mValues[(mTail - 1) & mMask] <= x) --mTail;
        // Expiring before appending keeps at most one window of entries, which is what Prepare sized.
        const std::uint64_t window = static_cast<std::uint64_t>(mWindow);
        const std::uint64_t oldest = mCount + 1 >= window ? mCount + 1 - window : 0;
        while (mTail != mHead && mIndices[mHead & mMask] < oldest) ++mHead;
        mValues[mTail & mMask] = x;
        mIndices[mTail & mMask] = mCount;
        ++mTail;
        ++mCount;
        return mValues[mHead & mMask];
    }
    double Max() const noexcept
    {
        return mTail == mHead ? -std::numeric_limits<double>::infinity() : mValues[mHead & mMask];
    }

private:
    std::vector<double> mValues;
    std::vector<std::uint64_t> mIndices;
    std::uint64_t mMask = 0;
    std::uint64_t mHead = 0;  // front of the queue (the maximum); positions grow and are masked on access
    std::uint64_t mTail = 0;  // one past the back
    std::uint64_t mCount = 0; // values pushed since Reset
    int mMaxWindow = 1;
    int mWindow = 1;
};

}  // namespace nuvel
