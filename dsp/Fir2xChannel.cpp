/*
 * Doubles and halves the sample rate of one channel with FIR filters, handing each pair of
 * double-rate samples over as two separate arrays. Both directions append new samples to a history
 * buffer and filter by looking back from each one, so splitting a signal into calls does not
 * change the result. When a buffer has no room left, its most recent samples move to the front and
 * writing goes on behind them.
 */
#include "dsp/Fir2xChannel.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dsp/OversamplerDesign.h"

namespace nuvel {

Fir2xChannel::Fir2xChannel() noexcept : mHalfband(halfbandTable95()), mLowpass(lowpassTable179()) { Clear(); }

void Fir2xChannel::Clear() noexcept
{
    std::fill(std::begin(mUpHistory), std::end(mUpHistory), 0.0);
    std::fill(std::begin(mDownFirst), std::end(mDownFirst), 0.0);
    std::fill(std::begin(mDownSecond), std::end(mDownSecond), 0.0);
    // Writing starts behind a stretch of zeros, so the first samples look back at silence and not
    // in front of the buffer.
    mUpPosition = kUpPast;
    mDownPosition = kDownPast;
}

// A call of any length goes through in pieces the buffers were sized for: a single piece longer than the room
// after a compaction would write past their end.
void Fir2xChannel::Up(const double* input, int n, double* first, double* second) noexcept
{
    for (int done = 0; done < n; done += kMaxCall) {
        const int piece = std::min(kMaxCall, n - done);
        UpChunk(input + done, piece, first + done, second + done);
    }
}

void Fir2xChannel::Down(const double* first, const double* second, int n, double* output, bool compute) noexcept
{
    for (int done = 0; done < n; done += kMaxCall) {
        const int piece = std::min(kMaxCall, n - done);
        DownChunk(first + done, second + done, piece, compute ? output + done : nullptr, compute);
    }
}

void Fir2xChannel::UpChunk(const double* input, int n, double* first, double* second) noexcept
{
    if (mUpPosition + n > kUpSize) {
        std::memmove(mUpHistory, mUpHistory + mUpPosition - kUpPast, sizeof(double) * kUpPast);
        mUpPosition = kUpPast;
    }
    double* x = mUpHistory + mUpPosition;
    std::memcpy(x, input, sizeof(double) * n);
    mUpPosition += n;
    for (int i = 0; i < n; ++i) {
        const double* newest = x + i;
        // Four partial sums: independent add chains instead of one running sum.
        double acc[4] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < kHalfband95Stored; k += 4)
            for (int lane = 0; lane < 4; ++lane) acc[lane] += mHalfband[k + lane] * newest[-(k + lane)];
        first[i] = 2.0 * ((acc[0] + acc[1]) + (acc[2] + acc[3]));
        // The odd phase meets only the centre tap, 0.5, and the gain of 2 makes that a plain copy
        // of the input 23 samples back.
        second[i] = newest[-23];
    }
}

void Fir2xChannel::DownChunk(const double* first, const double* second, int n, double* output, bool compute) noexcept
{
    if (mDownPosition + n > kDownSize) {
        std::memmove(mDownFirst, mDownFirst + mDownPosition - kDownPast, sizeof(double) * kDownPast);
        std::memmove(mDownSecond, mDownSecond + mDownPosition - kDownPast, sizeof(double) * kDownPast);
        mDownPosition = kDownPast;
    }
    double* f = mDownFirst + mDownPosition;
    double* s = mDownSecond + mDownPosition;
    std::memcpy(f, first, sizeof(double) * n);
    std::memcpy(s, second, sizeof(double) * n);
    mDownPosition += n;
    // The histories have moved on even without compute, so a later computing call filters the true
    // past; output is null here.
    if (!compute) return;
    const double* evenTaps = mLowpass;
    const double* oddTaps = mLowpass + kLowpass179EvenTaps;
    for (int i = 0; i < n; ++i) {
        const double* fNewest = f + i;
        // The odd taps start one pair back: at i = 0 the newest is s[-1], the last sample stored
        // before this piece. Odd tap 88 then reads s[i - 89], as far back as even tap 89, so
        // kDownPast must be at least 89.
        const double* sNewest = s + i - 1;
        double acc[4] = {0.0, 0.0, 0.0, 0.0};
        for (int j = 0; j < 88; j += 4)
            for (int lane = 0; lane < 4; ++lane) {
                acc[lane] += evenTaps[j + lane] * fNewest[-(j + lane)];
                acc[lane] += oddTaps[j + lane] * sNewest[-(j + lane)];
            }
        // Taps 88 and 89 of the even branch, tap 88 of the odd one.
        acc[0] += evenTaps[88] * fNewest[-88];
        acc[1] += evenTaps[89] * fNewest[-89];
        acc[2] += oddTaps[88] * sNewest[-88];
        output[i] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    }
}

}  // namespace nuvel
