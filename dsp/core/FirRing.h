#pragma once
// FirRing: the input history of an N-tap FIR, written twice (at i and at i + N) so that the last N samples
// always lie contiguous in memory and the tap loop reads them with no wrap test:
//
//   Push(x): buffer[p] = buffer[p + N] = x; p = (p + 1) mod N
//   Window(): buffer + p .. buffer + p + N - 1, oldest first, the newest sample last
//
// Prepare allocates 2N doubles; Push and Window never allocate. Audio thread after Prepare.

#include <algorithm>
#include <cassert>
#include <vector>

namespace nuvel {

class FirRing {
public:
    // History for numTaps taps (at least 1), cleared to zero. Allocates; not on the audio thread.
    void Prepare(int numTaps)
    {
        mSize = numTaps < 1 ? 1 : numTaps;
        mBuffer.assign(2 * static_cast<size_t>(mSize), 0.0);
        mPos = 0;
    }
    // All past samples zero. No allocation.
    void Reset() noexcept
    {
        std::fill(mBuffer.begin(), mBuffer.end(), 0.0);
        mPos = 0;
    }
    void Push(double x) noexcept
    {
        assert(!mBuffer.empty());
        mBuffer[static_cast<size_t>(mPos)] = x;
        mBuffer[static_cast<size_t>(mPos + mSize)] = x;
        if (++mPos == mSize) mPos = 0;
    }
    // The last Size() samples pushed, oldest first: Window()[Size() - 1] is the newest, Window()[Size() - 1 - d]
    // the sample d pushes ago. Valid until the next Push.
    const double* Window() const noexcept { return mBuffer.data() + mPos; }
    int Size() const noexcept { return mSize; }

private:
    std::vector<double> mBuffer;
    int mSize = 0;
    int mPos = 0;
};

}  // namespace nuvel
