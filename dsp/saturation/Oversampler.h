#pragma once

// Resampling for the saturation stages, whose curves must run far above the host's rate.
//
// Oversampler: one channel's linear-phase FIR resampler over the shared Kaiser tables.
//
//   x --95-tap--> 2x --35-tap--> 4x --23-tap--> 8x --19-tap--> 16x          (UpSample16)
//   16x --19-tap--> 8x --23-tap--> 4x --35-tap--> 2x --179-tap low-pass--> y  (DownSample16)
//
// The round trip delays by exactly 80.375 base-rate samples (up 47/2 + 17/4 + 11/8 + 9/16, down 9/16 + 11/8 + 17/4 +
// 89/2) with exactly linear phase and unity gain at DC. UpFirstStage with Decimate179 alone is a 2x path of exactly 68
// samples ((47 + 89) / 2). Each stage is polyphase: only the non-zero taps are multiplied, the half-band centre is a
// copy (up) or a halving (down), and the stages down add the two samples each of their symmetric taps meets before
// multiplying (172 multiplies for 343 taps). Each stage's history lies in a linear window so every sum reads contiguous
// memory. 212 multiply-adds up per base-rate sample. The block calls form their outputs in groups, two at a time with
// SSE2 (the x86-64 baseline) or four with AVX2 where the processor has it (chosen at run time), and equal the per-
// sample calls bit for bit.
//
// IirHalfbandStage: a polyphase half-band of first-order allpass sections resampling by 2 in either direction,
// with low, frequency-dependent delay; two in cascade make the 4x low-latency path of the saturation stage.
//
// Nothing allocates after construction; the tables belong to the process. Audio thread of one instance.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nuvel {

// Two samples at the higher rate, earlier first.
struct SamplePair {
    double first = 0.0;
    double second = 0.0;
};

// Ring of Slots >= S slots stored twice: each value goes to slot p and p + Slots, so the Slots newest values lie
// contiguous at p, p + 1, ..., newest first. The position steps back before each write. Slots beyond S let a
// group of Slots - S + 1 consecutive outputs, each over its S newest values, be formed after their inputs are in.
template <int S, int Slots = S>
struct TwiceWrittenRing {
    static_assert(Slots >= S);
    double values[2 * Slots] = {};
    int32_t pos = 0;

    void Push(double x) noexcept
    {
        pos = pos == 0 ? Slots - 1 : pos - 1;
        values[pos] = x;
        values[pos + Slots] = x;
    }
    const double* Newest() const noexcept { return values + pos; }
};

// N values from `from` to `to` (not overlapping), inline: a library call for each costs more than the copy.
template <int N>
inline void copyValues(const double* from, double* to) noexcept
{
#if defined(__SSE2__)
    // Unrolled whole, so that the loop does not become a string move (whose start costs more than the copy).
#pragma GCC unroll 64
    for (int t = 0; t + 2 <= N; t += 2) _mm_storeu_pd(to + t, _mm_loadu_pd(from + t));
    if constexpr (N % 2 == 1) to[N - 1] = from[N - 1];
#else
    for (int t = 0; t < N; ++t) to[t] = from[t];
#endif
}

// The newest values of Arrays streams (one, or a decimator's earlier and later samples), newest first from pos in
// linear arrays with Room slots below the S - 1 of history: a run of up to Room / 2 new values goes in just below
// the newest, so a block call's stage writes its inputs in place with the history already after them, and a
// value goes in one store. Only when the room runs out do the S - 1 newest move back to the top.
template <int S, int Room, int Arrays>
struct SlidingWindow {
    // A run of at most half the room leaves the history below the top, so the move never overlaps it.
    static_assert(S - 1 <= Room / 2);
    static constexpr int kTaps = S;
    static constexpr int kSize = Room + S - 1;
    double values[Arrays][kSize] = {};
    int32_t pos = Room;

    // Room for count (1..Room / 2) new values below the newest: the run's slots are then pos .. pos + count - 1,
    // its last value first, with the history after them.
    void Reserve(int count) noexcept
    {
        if (pos < count) {
            for (double* v : values) copyValues<S - 1>(v + pos, v + Room);
            pos = Room;
        }
        pos -= count;
    }
    void Push(double x) noexcept
    {
        Reserve(1);
        values[0][pos] = x;
    }
    void Push(double e, double l) noexcept
    {
        Reserve(1);
        values[0][pos] = e;
        values[1][pos] = l;
    }
    const double* Newest() const noexcept { return values[0] + pos; }
};

class Oversampler {
public:
    static constexpr int kFactor = 16;
    // Block calls run their stages over at most this many base-rate samples at once; longer calls are split.
    static constexpr int kMaxBlock = 16;

    // Binds the shared tables, building them on first use (allocation-free after the first instance).
    Oversampler() noexcept;

    // Zeroes every ring and position; the tables stay bound. Audio thread allowed.
    void Clear() noexcept;

    // The 1x-to-2x step alone (also the first stage of the 16x chain).
    SamplePair UpFirstStage(double x) noexcept;
    // One base-rate sample in, 16 samples at 16x out in time order.
    void UpSample16(double x, double* out) noexcept;
    // 16 samples at 16x in (time order), one base-rate sample out.
    double DownSample16(const double* in) noexcept;
    // The final 2x-to-1x step alone: the 179-tap low-pass kept at each earlier sample of a pair.
    double Decimate179(double early, double late) noexcept;

    // Two channels, n base-rate samples each, 16 n samples each out; the same as n calls of UpSample16 per
    // channel. n <= 0 does nothing. Audio thread; no allocation.
    static void UpSampleBlock(Oversampler& first, Oversampler& second, int n, const double* inFirst,
                              const double* inSecond, double* outFirst, double* outSecond) noexcept;
    // The reverse: 16 n samples per channel in, n out. partialSums sums the final step's terms in four partial
    // sums (alternate terms of each branch) instead of one running sum; the filter is the same, the results
    // differ only by rounding.
    static void DownSampleBlock(Oversampler& first, Oversampler& second, int n, const double* inFirst,
                                const double* inSecond, double* outFirst, double* outSecond,
                                bool partialSums) noexcept;

    // Outputs a block call forms together at most (each over its own window, in the per-sample call's order of
    // operations, so the results are bit for bit those of the per-sample calls).
    static constexpr int kGroup = 16;
    // Lets the block calls use their AVX2 forms where the processor has them (the default), or keeps them to
    // the SSE2 forms: for tests comparing the forms. Any thread.
    static void AllowAvx2(bool isAllowed) noexcept;

private:
    // The block calls' stage runs, in their plain and AVX2 forms.
    friend struct OversamplerRuns;

    // Each stage's history in a sliding window with room for two runs (more for the longest two): the block
    // calls fill it in place, with no history to copy out and back each run.
    const double* taps95;
    const double* taps179;
    SlidingWindow<48, 8 * kMaxBlock, 1> up95;
    SlidingWindow<90, 12 * kMaxBlock, 2> down179;
    const double* taps35;
    SlidingWindow<18, 4 * kMaxBlock, 1> up35;
    SlidingWindow<18, 4 * kMaxBlock, 2> down35;
    const double* taps23;
    SlidingWindow<12, 8 * kMaxBlock, 1> up23;
    SlidingWindow<12, 8 * kMaxBlock, 2> down23;
    const double* taps19;
    SlidingWindow<10, 16 * kMaxBlock, 1> up19;
    SlidingWindow<10, 16 * kMaxBlock, 2> down19;

    // count final outputs from the window's earlier and later samples (newest first, history after the run's
    // count), in either order of summation.
    void Decimate179Run(const double* early, const double* late, double* out, int count, bool partialSums,
                        bool isAvx2) noexcept;
};

// Polyphase allpass half-band. A default stage has count 2 with zero coefficients: each branch is then a plain
// one-sample delay. A user sets it up with Design (or stores count, fills coefficients with
// designPolyphaseIirHalfband and calls Clear).
struct IirHalfbandStage {
    static constexpr int kMaxSections = 12;

    int32_t count = 2;
    double coefficients[kMaxSections] = {};
    double upX[kMaxSections] = {};
    double upY[kMaxSections] = {};
    double downX[kMaxSections] = {};
    double downY[kMaxSections] = {};
    double downPrevLate = 0.0;

    // count sections (clamped to 0..12) designed for the transition band, state cleared. No allocation.
    void Design(int numSections, double transition) noexcept;
    // Zeroes the up and down state; count and coefficients stay.
    void Clear() noexcept;
    // One sample at the lower rate in, two at the higher rate out: x through the even and the odd branch.
    SamplePair Up(double x) noexcept { return Branches(upX, upY, x, x); }
    // Two samples at the higher rate in (earlier, later), one out: half the sum of the earlier sample through
    // the even branch and the previous call's later sample through the odd branch.
    double Down(double x0, double x1) noexcept
    {
        const SamplePair p = Branches(downX, downY, x0, downPrevLate);
        downPrevLate = x1;
        return 0.5 * (p.first + p.second);
    }

private:
    // First-order allpass sections at the branch rate, y = (u - y1) c + x1, over j = begin, begin + 2, ...
    double Branch(double* x1, double* y1, int begin, double u) const noexcept
    {
        for (int j = begin; j < count; j += 2) {
            const double y = (u - y1[j]) * coefficients[j] + x1[j];
            x1[j] = u;
            y1[j] = y;
            u = y;
        }
        return u;
    }
    // Both branches from the inputs (even, odd). With SSE2 the even branch runs in the low lane and the odd one
    // in the high lane: sections j and j + 1 lie side by side in the arrays, and each lane keeps the scalar
    // order of operations, so the results are bit for bit those of the two scalar branches.
    SamplePair Branches(double* x1, double* y1, double even, double odd) const noexcept
    {
#if defined(__SSE2__)
        __m128d u = _mm_set_pd(odd, even);
        int j = 0;
        // The constant bound lets the loop unroll; count ends it.
        for (; j < kMaxSections; j += 2) {
            if (j + 1 >= count) break;
            const __m128d y = _mm_add_pd(
                _mm_mul_pd(_mm_sub_pd(u, _mm_loadu_pd(y1 + j)), _mm_loadu_pd(coefficients + j)), _mm_loadu_pd(x1 + j));
            _mm_storeu_pd(x1 + j, u);
            _mm_storeu_pd(y1 + j, y);
            u = y;
        }
        SamplePair out{_mm_cvtsd_f64(u), _mm_cvtsd_f64(_mm_unpackhi_pd(u, u))};
        // An odd count's last section belongs to the even branch alone.
        if (j < count) out.first = Branch(x1, y1, j, out.first);
        return out;
#else
        return {Branch(x1, y1, 0, even), Branch(x1, y1, 1, odd)};
#endif
    }
};

}  // namespace nuvel
