#include "dsp/saturation/Oversampler.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

#include "dsp/core/CpuFeatures.h"
#include "dsp/core/DotProduct.h"
#include "dsp/saturation/FirGroupKernels.h"
#include "dsp/saturation/FoldedFirSums.h"
#include "dsp/saturation/OversamplerDesign.h"

#if NUVEL_HAS_AVX2_KERNELS
#include <immintrin.h>
// AVX2 without FMA: the compiler may not fuse a multiply and an add, so every lane rounds as the plain form does.
#define AVX2_UNFUSED __attribute__((target("avx2")))
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#define NUVEL_HAS_SSE2_RESAMPLER 1
#else
#define NUVEL_HAS_SSE2_RESAMPLER 0
#endif

namespace nuvel {

namespace {

// The decimating stages fold their symmetric taps (FoldedFirSums.h). The interpolating stages keep the unfolded
// sums: the clipper after them divides differences of neighbouring sub-samples, which lifts a rounding change in
// its input to some -70 dB of the output, where one after it stays a rounding change.
using folded::addFoldedBranch;
using folded::Lanes2;
using folded::Lanes4;
using folded::lowpassFolded;
using folded::lowpassSum;

// A half-band's sums[L] over r + L, for R W outputs (W: lanes of T), in four partial sums (term k in sum k % 4).
template <class T, int S, int R>
[[gnu::always_inline]] inline void halfbandFolded(const double* taps, const double* r, double* sums) noexcept
{
    constexpr int kW = sizeof(T) / sizeof(double);
    T acc[4][R] = {};
    addFoldedBranch<T, S, 4, R>(taps, r, acc);
    for (int v = 0; v < R; ++v) {
        const T y = (acc[0][v] + acc[1][v]) + (acc[2][v] + acc[3][v]);
        __builtin_memcpy(sums + kW * v, &y, sizeof y);
    }
}

template <int S>
inline double halfbandSum(const double* taps, const double* r) noexcept
{
    double y;
    halfbandFolded<double, S, 1>(taps, r, &y);
    return y;
}

// Half-band interpolation over S stored taps: the zero-stuffed input filtered with gain 2, at its even phase
// (the stored taps) and its odd phase (the centre tap 0.5 times 2: the input of S/2 - 1 steps ago).
template <class Window>
inline SamplePair interpolate(Window& ring, const double* taps, double x) noexcept
{
    constexpr int S = Window::kTaps;
    ring.Push(x);
    const double* r = ring.Newest();
    return {2.0 * dotProduct<S>(taps, r), r[S / 2 - 1]};
}

// Half-band decimation kept at the earlier sample of each pair: stored taps on the earlier samples, the centre
// 0.5 on the later sample of S/2 pairs ago.
template <class Window>
inline double decimate(Window& ring, const double* taps, double e, double l) noexcept
{
    constexpr int S = Window::kTaps;
    ring.Push(e, l);
    return halfbandSum<S>(taps, ring.values[0] + ring.pos) + 0.5 * ring.values[1][ring.pos + S / 2];
}

}  // namespace

Oversampler::Oversampler() noexcept
    : taps95(halfbandTable95()),
      taps179(lowpassTable179()),
      taps35(halfbandTable35()),
      taps23(halfbandTable23()),
      taps19(halfbandTable19())
{
}

void Oversampler::Clear() noexcept
{
    up95 = {};
    down179 = {};
    up35 = {};
    down35 = {};
    up23 = {};
    down23 = {};
    up19 = {};
    down19 = {};
}

SamplePair Oversampler::UpFirstStage(double x) noexcept { return interpolate(up95, taps95, x); }

void Oversampler::UpSample16(double x, double* out) noexcept
{
    const SamplePair a = UpFirstStage(x);
    const SamplePair b0 = interpolate(up35, taps35, a.first);
    const SamplePair b1 = interpolate(up35, taps35, a.second);
    const double b[4] = {b0.first, b0.second, b1.first, b1.second};
    for (int i = 0; i < 4; ++i) {
        const SamplePair c = interpolate(up23, taps23, b[i]);
        const SamplePair d0 = interpolate(up19, taps19, c.first);
        const SamplePair d1 = interpolate(up19, taps19, c.second);
        out[4 * i] = d0.first;
        out[4 * i + 1] = d0.second;
        out[4 * i + 2] = d1.first;
        out[4 * i + 3] = d1.second;
    }
}

double Oversampler::Decimate179(double early, double late) noexcept
{
    down179.Push(early, late);
    return lowpassSum<false>(taps179, down179.values[0] + down179.pos, down179.values[1] + down179.pos + 1);
}

double Oversampler::DownSample16(const double* in) noexcept
{
    double c[8];
    for (int i = 0; i < 8; ++i) c[i] = decimate(down19, taps19, in[2 * i], in[2 * i + 1]);
    double b[4];
    for (int i = 0; i < 4; ++i) b[i] = decimate(down23, taps23, c[2 * i], c[2 * i + 1]);
    const double a0 = decimate(down35, taps35, b[0], b[1]);
    const double a1 = decimate(down35, taps35, b[2], b[3]);
    return Decimate179(a0, a1);
}

namespace {

// Group forms. After a group's inputs are pushed, the window of the group's output L places before the newest
// starts L slots after the ring's position; sums[L] below is that output's sum. Each sum keeps the per-sample
// call's order of operations, so it is bit for bit the same: the vector forms put neighbouring outputs in the
// lanes of one register (two with SSE2, four with AVX2; multiplies and adds unfused).

std::atomic<bool> gAllowAvx2{true};

bool isAvx2Used() noexcept { return hasAvx2Fma() && gAllowAvx2.load(std::memory_order_relaxed); }

#if NUVEL_HAS_SSE2_RESAMPLER

inline __m128d mulAdd(__m128d acc, __m128d tap, const double* x) noexcept
{
    return _mm_add_pd(acc, _mm_mul_pd(tap, _mm_loadu_pd(x)));
}

// sums[L] = dotProduct<S>(taps, r + L), L < 4.
template <int S>
inline void dotProductGroup4(const double* taps, const double* r, double* sums) noexcept
{
    constexpr int kWhole = S - S % 4;
    __m128d a[4], b[4];
    for (int lane = 0; lane < 4; ++lane) a[lane] = b[lane] = _mm_setzero_pd();
    for (int k = 0; k < kWhole; k += 4)
        for (int lane = 0; lane < 4; ++lane) {
            const __m128d t = _mm_set1_pd(taps[k + lane]);
            a[lane] = mulAdd(a[lane], t, r + k + lane);
            b[lane] = mulAdd(b[lane], t, r + k + lane + 2);
        }
    for (int lane = 0; lane < S % 4; ++lane) {
        const __m128d t = _mm_set1_pd(taps[kWhole + lane]);
        a[lane] = mulAdd(a[lane], t, r + kWhole + lane);
        b[lane] = mulAdd(b[lane], t, r + kWhole + lane + 2);
    }
    _mm_storeu_pd(sums, _mm_add_pd(_mm_add_pd(a[0], a[1]), _mm_add_pd(a[2], a[3])));
    _mm_storeu_pd(sums + 2, _mm_add_pd(_mm_add_pd(b[0], b[1]), _mm_add_pd(b[2], b[3])));
}

#else

template <int S>
inline void dotProductGroup4(const double* taps, const double* r, double* sums) noexcept
{
    for (int lane = 0; lane < 4; ++lane) sums[lane] = dotProduct<S>(taps, r + lane);
}

#endif

#if NUVEL_HAS_AVX2_KERNELS

// The folded sums compiled for four lanes a register (unfused, as every form is).
template <int S>
AVX2_UNFUSED inline void halfbandGroup8Avx2(const double* taps, const double* r, double* sums) noexcept
{
    halfbandFolded<Lanes4, S, 2>(taps, r, sums);
}

AVX2_UNFUSED void lowpassGroup16Avx2(const double* taps, const double* e, const double* l, double* sums) noexcept
{
    lowpassFolded<Lanes4, false, 4>(taps, e, l, sums);
}

AVX2_UNFUSED void lowpassPartialGroup8Avx2(const double* taps, const double* e, const double* l,
                                           double* sums) noexcept
{
    lowpassFolded<Lanes4, true, 2>(taps, e, l, sums);
}

using Group8 = __m256d;

// The outputs of a group of eight in registers: shuffles where the plain form writes one value at a time, so that
// the next stage's loads find whole stores. The values are the plain form's (2 x, x + 0.5 y: the same operations).

// Interpolated group, lane L for sums[L] and odd[L]: in the order of memory, odd[L] at 2L and 2 sums[L] at 2L + 1.
AVX2_UNFUSED inline void interleaveGroup8Avx2(const double* sums, const double* odd, __m256d* m) noexcept
{
    const __m256d two = _mm256_set1_pd(2.0);
    for (int h = 0; h < 2; ++h) {
        const __m256d e = _mm256_mul_pd(two, _mm256_loadu_pd(sums + 4 * h));
        const __m256d o = _mm256_loadu_pd(odd + 4 * h);
        const __m256d lo = _mm256_unpacklo_pd(o, e), hi = _mm256_unpackhi_pd(o, e);
        m[2 * h] = _mm256_permute2f128_pd(lo, hi, 0x20);
        m[2 * h + 1] = _mm256_permute2f128_pd(lo, hi, 0x31);
    }
}

// Into the next stage's buffer, newest first: the group's 16 values from `low` up, in lane order.
AVX2_UNFUSED inline void storeGroup8Avx2(double* low, const __m256d* m, bool isReversed) noexcept
{
    for (int v = 0; v < 4; ++v) {
        if (isReversed)
            _mm256_storeu_pd(low + 4 * v, _mm256_permute4x64_pd(m[3 - v], 0x1B));
        else
            _mm256_storeu_pd(low + 4 * v, m[v]);
    }
}

// Decimated group, lane L for sums[L] + 0.5 late[L]: odd lanes to early[0..3], even lanes to lateOut[0..3], each in
// lane order.
AVX2_UNFUSED inline void splitGroup8Avx2(const double* sums, const double* late, double* earlyOut,
                                         double* lateOut) noexcept
{
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d y0 = _mm256_add_pd(_mm256_loadu_pd(sums), _mm256_mul_pd(half, _mm256_loadu_pd(late)));
    const __m256d y1 = _mm256_add_pd(_mm256_loadu_pd(sums + 4), _mm256_mul_pd(half, _mm256_loadu_pd(late + 4)));
    _mm256_storeu_pd(earlyOut, _mm256_permute4x64_pd(_mm256_unpackhi_pd(y0, y1), 0xD8));
    _mm256_storeu_pd(lateOut, _mm256_permute4x64_pd(_mm256_unpacklo_pd(y0, y1), 0xD8));
}

// count (a multiple of 4) pairs in time order to earlier and later samples, newest first.
AVX2_UNFUSED inline void splitPairsReversedAvx2(const double* in, double* early, double* late, int count) noexcept
{
    for (int j = 0; j < count; j += 4) {
        const __m256d a = _mm256_loadu_pd(in + 2 * j), b = _mm256_loadu_pd(in + 2 * j + 4);
        _mm256_storeu_pd(early + count - 4 - j, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0x27));
        _mm256_storeu_pd(late + count - 4 - j, _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0x27));
    }
}

#else

template <int S>
void dotProductGroup8Avx(const double*, const double*, double*) noexcept {}
template <int S>
void halfbandGroup8Avx2(const double*, const double*, double*) noexcept {}
void lowpassGroup16Avx2(const double*, const double*, const double*, double*) noexcept {}
void lowpassPartialGroup8Avx2(const double*, const double*, const double*, double*) noexcept {}
struct Group8 {};
void interleaveGroup8Avx2(const double*, const double*, Group8*) noexcept {}
void storeGroup8Avx2(double*, const Group8*, bool) noexcept {}
void splitGroup8Avx2(const double*, const double*, double*, double*) noexcept {}
void splitPairsReversedAvx2(const double*, double*, double*, int) noexcept {}

#endif

// The block calls run each stage over its window's room for the run, newest first: lin[count - 1 - j] holds input
// j, lin[count + t] the t-th newest value before the run (t < S - 1). The window of input j's output then starts
// at lin + count - 1 - j, as it starts at the newest after the per-sample call's push, so every sum reads what the
// per-sample call reads, in its order. The previous stage writes its outputs straight into place, and every
// window makes its room (and moves its history, when it does) before the first stage runs: a group's loads then
// read values stored well before them, where loads that span several fresh single stores would wait for all of
// them. After the run the values are where the next run and the per-sample calls read their history.
// Output j of an interpolating stage into the next stage's buffer (newest first: `last` is its slot for the run's
// first input, and each output takes the two slots below it) or into the block's output in time order.
// A group of eight goes as its 16 values at once, from the lowest address (outputs j .. j + 7).
struct ToNextBuffer {
    double* last;
    void Put(int j, double even, double odd) const noexcept
    {
        last[-2 * j] = even;
        last[-2 * j - 1] = odd;
    }
    void PutGroup8(int j, const Group8* m) const noexcept { storeGroup8Avx2(last - 2 * j - 15, m, false); }
};
struct ToTimeOrder {
    double* out;
    void Put(int j, double even, double odd) const noexcept
    {
        out[2 * j] = even;
        out[2 * j + 1] = odd;
    }
    void PutGroup8(int j, const Group8* m) const noexcept { storeGroup8Avx2(out + 2 * j, m, true); }
};

// count inputs (in `lin`, history taken) through one interpolating stage, two outputs each: groups of eight
// (AVX2) or four, the rest one by one.
template <class Window, class To>
void interpolateRun(const Window&, const double* taps, int count, const double* lin, To to, bool isAvx2) noexcept
{
    constexpr int S = Window::kTaps;
    int i = 0;
    const auto group = [&](auto size, auto sum) {
        for (; i + size() <= count; i += size()) {
            const double* r = lin + count - i - size();
            double sums[8];
            sum(r, sums);
            if constexpr (size() == 8) {
                Group8 m[4];
                interleaveGroup8Avx2(sums, r + S / 2 - 1, m);
                to.PutGroup8(i, m);
            } else {
                for (int g = 0; g < size(); ++g) {
                    const int lane = size() - 1 - g;
                    to.Put(i + g, 2.0 * sums[lane], r[lane + S / 2 - 1]);
                }
            }
        }
    };
    if (isAvx2)
        group(std::integral_constant<int, 8>{}, [&](const double* r, double* sums) { dotProductGroup8Avx<S>(taps, r, sums); });
    group(std::integral_constant<int, 4>{}, [&](const double* r, double* sums) { dotProductGroup4<S>(taps, r, sums); });
    for (; i < count; ++i) {
        const double* r = lin + count - 1 - i;
        to.Put(i, 2.0 * dotProduct<S>(taps, r), r[S / 2 - 1]);
    }
}

// count input pairs (in `early` and `late`, history taken) through one decimating stage, one output each, into
// the next stage's buffers: output j is the next stage's input j / 2, earlier for even j.
template <class Window>
void decimateRun(const Window&, const double* taps, int count, const double* early, const double* late,
                 double* nextEarly, double* nextLate, bool isAvx2) noexcept
{
    constexpr int S = Window::kTaps;
    const int nextCount = count / 2;
    // The buffer is picked before the subscript: with the conditional inside it, GCC 12's build with
    // -fsanitize=shift or signed-integer-overflow gave wrong outputs.
    const auto put = [&](int j, double y) {
        double* const next = (j & 1) ? nextLate : nextEarly;
        next[nextCount - 1 - j / 2] = y;
    };
    int i = 0;
    const auto group = [&](auto size, auto sum) {
        for (; i + size() <= count; i += size()) {
            const int at = count - i - size();
            double sums[8];
            sum(early + at, sums);
            if constexpr (size() == 8) {
                // Outputs i .. i + 7 (i even) are the next stage's inputs i / 2 .. i / 2 + 3.
                const int low = nextCount - 4 - i / 2;
                splitGroup8Avx2(sums, late + at + S / 2, nextEarly + low, nextLate + low);
            } else {
                for (int g = 0; g < size(); ++g) {
                    const int lane = size() - 1 - g;
                    put(i + g, sums[lane] + 0.5 * late[at + lane + S / 2]);
                }
            }
        }
    };
    if (isAvx2)
        group(std::integral_constant<int, 8>{}, [&](const double* r, double* sums) { halfbandGroup8Avx2<S>(taps, r, sums); });
    group(std::integral_constant<int, 4>{}, [&](const double* r, double* sums) { halfbandFolded<Lanes2, S, 2>(taps, r, sums); });
    for (; i < count; ++i) {
        const int at = count - 1 - i;
        put(i, halfbandSum<S>(taps, early + at) + 0.5 * late[at + S / 2]);
    }
}

}  // namespace

void Oversampler::AllowAvx2(bool isAllowed) noexcept { gAllowAvx2.store(isAllowed, std::memory_order_relaxed); }

void Oversampler::Decimate179Run(const double* early, const double* late, double* out, int count, bool partialSums,
                                 bool isAvx2) noexcept
{
    int i = 0;
    const auto group = [&](auto size, auto sum) {
        for (; i + size() <= count; i += size()) {
            const int at = count - i - size();
            double sums[kGroup];
            sum(early + at, late + at + 1, sums);
            for (int g = 0; g < size(); ++g) out[i + g] = sums[size() - 1 - g];
        }
    };
    if (partialSums) {
        if (isAvx2)
            group(std::integral_constant<int, 8>{}, [&](const double* e, const double* l, double* sums) { lowpassPartialGroup8Avx2(taps179, e, l, sums); });
        group(std::integral_constant<int, 4>{}, [&](const double* e, const double* l, double* sums) { lowpassFolded<Lanes2, true, 2>(taps179, e, l, sums); });
        for (; i < count; ++i) out[i] = lowpassSum<true>(taps179, early + count - 1 - i, late + count - i);
    } else {
        if (isAvx2)
            group(std::integral_constant<int, 16>{}, [&](const double* e, const double* l, double* sums) { lowpassGroup16Avx2(taps179, e, l, sums); });
        group(std::integral_constant<int, 16>{}, [&](const double* e, const double* l, double* sums) { lowpassFolded<Lanes2, false, 8>(taps179, e, l, sums); });
        group(std::integral_constant<int, 8>{}, [&](const double* e, const double* l, double* sums) { lowpassFolded<Lanes2, false, 4>(taps179, e, l, sums); });
        group(std::integral_constant<int, 4>{}, [&](const double* e, const double* l, double* sums) { lowpassFolded<Lanes2, false, 2>(taps179, e, l, sums); });
        for (; i < count; ++i) out[i] = lowpassSum<false>(taps179, early + count - 1 - i, late + count - i);
    }
}

// Stage by stage over runs of at most kMaxBlock samples (the stage buffers' size; longer calls are split
// here), one channel after the other. Each output's arithmetic is that of the per-sample chain.
struct OversamplerRuns {
    // Room for a run of count values in a window; the slots of its earlier (or only) and later stream.
    template <class Window>
    static double* Place(Window& w, int count, double** late = nullptr) noexcept
    {
        w.Reserve(count);
        if (late != nullptr) *late = w.values[1] + w.pos;
        return w.values[0] + w.pos;
    }

    template <bool kIsAvx2>
    static void Up(Oversampler& f, Oversampler& s, int n, const double* inFirst, const double* inSecond,
                   double* outFirst, double* outSecond) noexcept
    {
        constexpr int kMaxBlock = Oversampler::kMaxBlock, kFactor = Oversampler::kFactor;
        for (int done = 0; done < n; done += kMaxBlock) {
            const int run = std::min(kMaxBlock, n - done);
            Oversampler* const channels[2] = {&f, &s};
            const double* const ins[2] = {inFirst + done, inSecond + done};
            double* const outs[2] = {outFirst + kFactor * done, outSecond + kFactor * done};
            for (int ch = 0; ch < 2; ++ch) {
                Oversampler& o = *channels[ch];
                double* const lin95 = Place(o.up95, run);
                double* const lin35 = Place(o.up35, 2 * run);
                double* const lin23 = Place(o.up23, 4 * run);
                double* const lin19 = Place(o.up19, 8 * run);
                for (int j = 0; j < run; ++j) lin95[run - 1 - j] = ins[ch][j];
                interpolateRun(o.up95, o.taps95, run, lin95, ToNextBuffer{lin35 + 2 * run - 1}, kIsAvx2);
                interpolateRun(o.up35, o.taps35, 2 * run, lin35, ToNextBuffer{lin23 + 4 * run - 1}, kIsAvx2);
                interpolateRun(o.up23, o.taps23, 4 * run, lin23, ToNextBuffer{lin19 + 8 * run - 1}, kIsAvx2);
                interpolateRun(o.up19, o.taps19, 8 * run, lin19, ToTimeOrder{outs[ch]}, kIsAvx2);
            }
        }
    }

    template <bool kIsAvx2>
    static void Down(Oversampler& f, Oversampler& s, int n, const double* inFirst, const double* inSecond,
                     double* outFirst, double* outSecond, bool partialSums) noexcept
    {
        constexpr int kMaxBlock = Oversampler::kMaxBlock, kFactor = Oversampler::kFactor;
        for (int done = 0; done < n; done += kMaxBlock) {
            const int run = std::min(kMaxBlock, n - done);
            Oversampler* const channels[2] = {&f, &s};
            const double* const ins[2] = {inFirst + kFactor * done, inSecond + kFactor * done};
            double* const outs[2] = {outFirst + done, outSecond + done};
            for (int ch = 0; ch < 2; ++ch) {
                Oversampler& o = *channels[ch];
                const int count = 8 * run;
                double *late19, *late23, *late35, *late179;
                double* const early19 = Place(o.down19, count, &late19);
                double* const early23 = Place(o.down23, 4 * run, &late23);
                double* const early35 = Place(o.down35, 2 * run, &late35);
                double* const early179 = Place(o.down179, run, &late179);
                if constexpr (kIsAvx2) {
                    splitPairsReversedAvx2(ins[ch], early19, late19, count);
                } else {
                    for (int j = 0; j < count; ++j) {
                        early19[count - 1 - j] = ins[ch][2 * j];
                        late19[count - 1 - j] = ins[ch][2 * j + 1];
                    }
                }
                decimateRun(o.down19, o.taps19, count, early19, late19, early23, late23, kIsAvx2);
                decimateRun(o.down23, o.taps23, 4 * run, early23, late23, early35, late35, kIsAvx2);
                decimateRun(o.down35, o.taps35, 2 * run, early35, late35, early179, late179, kIsAvx2);
                o.Decimate179Run(early179, late179, outs[ch], run, partialSums, kIsAvx2);
            }
        }
    }
};

namespace {

#if NUVEL_HAS_AVX2_KERNELS
// The AVX2 forms with everything they call compiled into them, so that the ring pushes and the outputs around
// each group's sums run beside them instead of behind a call per group. Unfused, as the group sums are.
[[gnu::flatten]] AVX2_UNFUSED void upSampleBlockAvx2(Oversampler& f, Oversampler& s, int n, const double* inFirst,
                                                     const double* inSecond, double* outFirst,
                                                     double* outSecond) noexcept
{
    OversamplerRuns::Up<true>(f, s, n, inFirst, inSecond, outFirst, outSecond);
}

[[gnu::flatten]] AVX2_UNFUSED void downSampleBlockAvx2(Oversampler& f, Oversampler& s, int n,
                                                       const double* inFirst, const double* inSecond,
                                                       double* outFirst, double* outSecond,
                                                       bool partialSums) noexcept
{
    OversamplerRuns::Down<true>(f, s, n, inFirst, inSecond, outFirst, outSecond, partialSums);
}
#endif

}  // namespace

void Oversampler::UpSampleBlock(Oversampler& f, Oversampler& s, int n, const double* inFirst, const double* inSecond,
                                double* outFirst, double* outSecond) noexcept
{
#if NUVEL_HAS_AVX2_KERNELS
    if (isAvx2Used()) {
        upSampleBlockAvx2(f, s, n, inFirst, inSecond, outFirst, outSecond);
        return;
    }
#endif
    OversamplerRuns::Up<false>(f, s, n, inFirst, inSecond, outFirst, outSecond);
}

void Oversampler::DownSampleBlock(Oversampler& f, Oversampler& s, int n, const double* inFirst,
                                  const double* inSecond, double* outFirst, double* outSecond,
                                  bool partialSums) noexcept
{
#if NUVEL_HAS_AVX2_KERNELS
    if (isAvx2Used()) {
        downSampleBlockAvx2(f, s, n, inFirst, inSecond, outFirst, outSecond, partialSums);
        return;
    }
#endif
    OversamplerRuns::Down<false>(f, s, n, inFirst, inSecond, outFirst, outSecond, partialSums);
}

void IirHalfbandStage::Design(int numSections, double transition) noexcept
{
    count = std::clamp(numSections, 0, kMaxSections);
    for (double& c : coefficients) c = 0.0;
    designPolyphaseIirHalfband(transition, count, coefficients);
    Clear();
}

void IirHalfbandStage::Clear() noexcept
{
    for (int j = 0; j < kMaxSections; ++j) upX[j] = upY[j] = downX[j] = downY[j] = 0.0;
    downPrevLate = 0.0;
}

}  // namespace nuvel
