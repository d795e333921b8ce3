#include "dsp/saturation/Fir2xChannel.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dsp/core/CpuFeatures.h"
#include "dsp/core/DotProduct.h"
#include "dsp/saturation/FirGroupKernels.h"
#include "dsp/saturation/FoldedFirSums.h"
#include "dsp/saturation/OversamplerDesign.h"

namespace nuvel {
namespace {

// The interpolator's table reversed, so that every product runs forward over the history (oldest sample first):
// contiguous reads that dotProduct turns into vector arithmetic (about 20 % off FetCompressor's time, measured).
// The decimator reads lowpassTable179 as it is: its branches are symmetric, and it folds them.
struct ReversedTables {
    double halfband[kHalfband95Stored];
};

const ReversedTables& reversedTables() noexcept
{
    static const ReversedTables tables = [] {
        ReversedTables t;
        const double* h = halfbandTable95();
        for (int k = 0; k < kHalfband95Stored; ++k) t.halfband[k] = h[kHalfband95Stored - 1 - k];
        return t;
    }();
    return tables;
}

// Both forms of each loop are this one body, compiled for each instruction set: the AVX one takes a tap group's
// four partial sums in one register (the decimator: eight outputs in the lanes of two), the same products and adds
// in the same order, and forms most outputs in groups of eight, each group's sums those of this body.
inline void interpolate(const double* x, int n, double* first, double* second) noexcept
{
    const double* taps = reversedTables().halfband;
    for (int i = 0; i < n; ++i) {
        first[i] = 2.0 * dotProduct<kHalfband95Stored>(taps, x + i - 47);
        second[i] = x[i - 23];
    }
}

// Both phases' windows start 89 back; the first one's ends at the new pair, the second one's one pair earlier.
inline void decimate(const double* f, const double* s, int n, double* output) noexcept
{
    const double* taps = lowpassTable179();
    for (int i = 0; i < n; ++i) output[i] = folded::lowpassSum<true>(taps, f + i - 89, s + i - 89);
}

}  // namespace

void fir2xInterpolatePlain(const double* x, int n, double* first, double* second) noexcept
{
    interpolate(x, n, first, second);
}

void fir2xDecimatePlain(const double* first, const double* second, int n, double* output) noexcept
{
    decimate(first, second, n, output);
}

#if NUVEL_HAS_AVX2_KERNELS
// Eight outputs at a time over their eight windows (the same sums, so the same bits), the rest one by one.
[[gnu::flatten]] NUVEL_TARGET_AVX void fir2xInterpolateAvx(const double* x, int n, double* first,
                                                           double* second) noexcept
{
    const double* taps = reversedTables().halfband;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        double sums[8];
        dotProductGroup8Avx<kHalfband95Stored>(taps, x + i - 47, sums);
        for (int k = 0; k < 8; ++k) {
            first[i + k] = 2.0 * sums[k];
            second[i + k] = x[i + k - 23];
        }
    }
    interpolate(x + i, n - i, first + i, second + i);
}

[[gnu::flatten]] NUVEL_TARGET_AVX void fir2xDecimateAvx(const double* first, const double* second, int n,
                                                        double* output) noexcept
{
    const double* taps = lowpassTable179();
    int i = 0;
    for (; i + 8 <= n; i += 8)
        folded::lowpassFolded<folded::Lanes4, true, 2>(taps, first + i - 89, second + i - 89, output + i);
    decimate(first + i, second + i, n - i, output + i);
}
#else
void fir2xInterpolateAvx(const double* x, int n, double* first, double* second) noexcept
{
    interpolate(x, n, first, second);
}

void fir2xDecimateAvx(const double* first, const double* second, int n, double* output) noexcept
{
    decimate(first, second, n, output);
}
#endif

Fir2xChannel::Fir2xChannel() noexcept
{
    reversedTables();
    Clear();
}

void Fir2xChannel::Clear() noexcept
{
    std::fill(std::begin(mUpHistory), std::end(mUpHistory), 0.0);
    std::fill(std::begin(mDownFirst), std::end(mDownFirst), 0.0);
    std::fill(std::begin(mDownSecond), std::end(mDownSecond), 0.0);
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
    // One sample a call is the common case (an engine running its 2x stage sample by sample): no library call.
    if (n == 1)
        x[0] = input[0];
    else
        std::memcpy(x, input, sizeof(double) * n);
    mUpPosition += n;
    if (hasAvx())
        fir2xInterpolateAvx(x, n, first, second);
    else
        fir2xInterpolatePlain(x, n, first, second);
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
    if (n == 1) {
        f[0] = first[0];
        s[0] = second[0];
    } else {
        std::memcpy(f, first, sizeof(double) * n);
        std::memcpy(s, second, sizeof(double) * n);
    }
    mDownPosition += n;
    if (!compute) return;
    if (hasAvx())
        fir2xDecimateAvx(f, s, n, output);
    else
        fir2xDecimatePlain(f, s, n, output);
}

}  // namespace nuvel
