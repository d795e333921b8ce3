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

#include <algorithm>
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

// BlockSlidingMax: the same maximum of the last `window` values, from block-wise maxima instead of a queue, for
// loops where the queue's data-dependent pops mispredict (noise). The values pushed are cut into blocks of
// `window`: the running maximum of the open block, and for the last complete block the maxima of each of its
// tails, formed once as it completes. The window's maximum is the open block's with the tail of the last block
// that the window still covers: three maxima a value, the only branch once per block.
//
// Prepare allocates; SetWindow and Reset empty it without allocating. A not-a-number value counts as minus
// infinity; before the window has filled, the maximum of the values since the reset. Equal values of either sign
// of zero may come out as either. Audio thread after Prepare.
class BlockSlidingMax {
public:
    void Prepare(int maxWindow)
    {
        mMaxWindow = maxWindow < 1 ? 1 : maxWindow;
        mBlock.assign(static_cast<size_t>(mMaxWindow), 0.0);
        mTails.assign(static_cast<size_t>(mMaxWindow) + 1, 0.0);
        SetWindow(mMaxWindow);
    }
    // 1 .. the prepared maximum (clamped), then Reset. No allocation.
    void SetWindow(int windowSamples) noexcept
    {
        mWindow = windowSamples < 1 ? 1 : (windowSamples > mMaxWindow ? mMaxWindow : windowSamples);
        Reset();
    }
    int Window() const noexcept { return mWindow; }
    void Reset() noexcept
    {
        std::fill(mTails.begin(), mTails.end(), -std::numeric_limits<double>::infinity());
        mOpenMax = -std::numeric_limits<double>::infinity();
        mPosition = 0;
    }
    // Pushes one value and returns the maximum of the last Window() values. Call Prepare first.
    double Push(double x) noexcept
    {
        assert(!mBlock.empty());
        if (x != x) x = -std::numeric_limits<double>::infinity();
        mBlock[static_cast<size_t>(mPosition)] = x;
        mOpenMax = mPosition == 0 ? x : std::max(mOpenMax, x);
        // The window's older part is the last block's tail after this position (none at the block's end, where
        // mTails[window] stays minus infinity).
        const double result = std::max(mTails[static_cast<size_t>(mPosition) + 1], mOpenMax);
        if (++mPosition == mWindow) {
            double tail = -std::numeric_limits<double>::infinity();
            for (int i = mWindow - 1; i >= 0; --i) {
                tail = std::max(tail, mBlock[static_cast<size_t>(i)]);
                mTails[static_cast<size_t>(i)] = tail;
            }
            mPosition = 0;
        }
        return result;
    }

private:
    std::vector<double> mBlock;  // the open block's values
    std::vector<double> mTails;  // mTails[i]: maximum of the last complete block from position i on
    double mOpenMax = 0.0;
    int mPosition = 0;
    int mMaxWindow = 1;
    int mWindow = 1;
};

}  // namespace nuvel
