#include "dsp/Oversampler.h"

#include <algorithm>

#include "dsp/DotProduct.h"
#include "dsp/OversamplerDesign.h"

namespace nuvel {

namespace {

// Half-band interpolation over S stored taps: the zero-stuffed input filtered with gain 2, at its even phase
// (the stored taps) and its odd phase (the centre tap 0.5 times 2: the input of S/2 - 1 steps ago).
template <int S>
inline SamplePair interpolate(TwiceWrittenRing<S>& ring, const double* taps, double x) noexcept
{
    ring.Push(x);
    const double* r = ring.Newest();
    return {2.0 * dotProduct<S>(taps, r), r[S / 2 - 1]};
}

// Half-band decimation kept at the earlier sample of each pair: stored taps on the earlier samples, the centre
// 0.5 on the later sample of S/2 pairs ago.
template <int S>
inline double decimate(TwiceWrittenPairRing<S>& ring, const double* taps, double e, double l) noexcept
{
    ring.Push(e, l);
    return dotProduct<S>(taps, ring.early + ring.pos) + 0.5 * ring.late[ring.pos + S / 2];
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
    up95Ring = {};
    down179 = {};
    up35Ring = {};
    down35 = {};
    up23Ring = {};
    down23 = {};
    up19Ring = {};
    down19 = {};
}

SamplePair Oversampler::UpFirstStage(double x) noexcept { return interpolate(up95Ring, taps95, x); }

void Oversampler::UpSample16(double x, double* out) noexcept
{
    const SamplePair a = UpFirstStage(x);
    const SamplePair b0 = interpolate(up35Ring, taps35, a.first);
    const SamplePair b1 = interpolate(up35Ring, taps35, a.second);
    const double b[4] = {b0.first, b0.second, b1.first, b1.second};
    for (int i = 0; i < 4; ++i) {
        const SamplePair c = interpolate(up23Ring, taps23, b[i]);
        const SamplePair d0 = interpolate(up19Ring, taps19, c.first);
        const SamplePair d1 = interpolate(up19Ring, taps19, c.second);
        out[4 * i] = d0.first;
        out[4 * i + 1] = d0.second;
        out[4 * i + 2] = d1.first;
        out[4 * i + 3] = d1.second;
    }
}

double Oversampler::Decimate179(double early, double late) noexcept
{
    down179.Push(early, late);
    const double* e = down179.early + down179.pos;
    const double* l = down179.late + down179.pos + 1;
    const double* odd = taps179 + kLowpass179EvenTaps;
    double acc = 0.0;
    for (int k = 0; k < kLowpass179EvenTaps; ++k) acc += taps179[k] * e[k];
    for (int k = 0; k < kLowpass179OddTaps; ++k) acc += odd[k] * l[k];
    return acc;
}

// Four independent sums (even and odd positions of each branch): shorter dependency chains, other rounding.
double Oversampler::Decimate179Partial(double early, double late) noexcept
{
    down179.Push(early, late);
    const double* e = down179.early + down179.pos;
    const double* l = down179.late + down179.pos + 1;
    const double* odd = taps179 + kLowpass179EvenTaps;
    double e0 = 0.0, e1 = 0.0, o0 = 0.0, o1 = 0.0;
    for (int k = 0; k < kLowpass179EvenTaps; k += 2) {
        e0 += taps179[k] * e[k];
        e1 += taps179[k + 1] * e[k + 1];
    }
    for (int k = 0; k + 1 < kLowpass179OddTaps; k += 2) {
        o0 += odd[k] * l[k];
        o1 += odd[k + 1] * l[k + 1];
    }
    o0 += odd[kLowpass179OddTaps - 1] * l[kLowpass179OddTaps - 1];
    return (e0 + e1) + (o0 + o1);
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

// One stage of a block call over both channels: count inputs each, two outputs per input.
template <int S>
void interpolateRun(TwiceWrittenRing<S>& ring0, TwiceWrittenRing<S>& ring1, const double* taps, int count,
                    const double* in0, const double* in1, double* out0, double* out1) noexcept
{
    for (int i = 0; i < count; ++i) {
        const SamplePair p = interpolate(ring0, taps, in0[i]);
        const SamplePair q = interpolate(ring1, taps, in1[i]);
        out0[2 * i] = p.first;
        out0[2 * i + 1] = p.second;
        out1[2 * i] = q.first;
        out1[2 * i + 1] = q.second;
    }
}

// One decimating stage of a block call over both channels: one output per input pair.
template <int S>
void decimateRun(TwiceWrittenPairRing<S>& ring0, TwiceWrittenPairRing<S>& ring1, const double* taps, int count,
                 const double* in0, const double* in1, double* out0, double* out1) noexcept
{
    for (int i = 0; i < count; ++i) {
        out0[i] = decimate(ring0, taps, in0[2 * i], in0[2 * i + 1]);
        out1[i] = decimate(ring1, taps, in1[2 * i], in1[2 * i + 1]);
    }
}

}  // namespace

// Stage by stage over runs of at most kMaxBlock samples (the stage buffers' size; longer calls are split
// here), the two channels side by side. Each stage's arithmetic is that of the per-sample chain.
void Oversampler::UpSampleBlock(Oversampler& f, Oversampler& s, int n, const double* inFirst, const double* inSecond,
                                double* outFirst, double* outSecond) noexcept
{
    double a0[2 * kMaxBlock], a1[2 * kMaxBlock];
    double b0[4 * kMaxBlock], b1[4 * kMaxBlock];
    double c0[8 * kMaxBlock], c1[8 * kMaxBlock];
    for (int done = 0; done < n; done += kMaxBlock) {
        const int run = std::min(kMaxBlock, n - done);
        interpolateRun(f.up95Ring, s.up95Ring, f.taps95, run, inFirst + done, inSecond + done, a0, a1);
        interpolateRun(f.up35Ring, s.up35Ring, f.taps35, 2 * run, a0, a1, b0, b1);
        interpolateRun(f.up23Ring, s.up23Ring, f.taps23, 4 * run, b0, b1, c0, c1);
        interpolateRun(f.up19Ring, s.up19Ring, f.taps19, 8 * run, c0, c1, outFirst + kFactor * done,
                       outSecond + kFactor * done);
    }
}

void Oversampler::DownSampleBlock(Oversampler& f, Oversampler& s, int n, const double* inFirst,
                                  const double* inSecond, double* outFirst, double* outSecond,
                                  bool partialSums) noexcept
{
    double c0[8 * kMaxBlock], c1[8 * kMaxBlock];
    double b0[4 * kMaxBlock], b1[4 * kMaxBlock];
    double a0[2 * kMaxBlock], a1[2 * kMaxBlock];
    for (int done = 0; done < n; done += kMaxBlock) {
        const int run = std::min(kMaxBlock, n - done);
        decimateRun(f.down19, s.down19, f.taps19, 8 * run, inFirst + kFactor * done, inSecond + kFactor * done, c0,
                    c1);
        decimateRun(f.down23, s.down23, f.taps23, 4 * run, c0, c1, b0, b1);
        decimateRun(f.down35, s.down35, f.taps35, 2 * run, b0, b1, a0, a1);
        double* y0 = outFirst + done;
        double* y1 = outSecond + done;
        for (int i = 0; i < run; ++i) {
            y0[i] = partialSums ? f.Decimate179Partial(a0[2 * i], a0[2 * i + 1]) : f.Decimate179(a0[2 * i], a0[2 * i + 1]);
            y1[i] = partialSums ? s.Decimate179Partial(a1[2 * i], a1[2 * i + 1]) : s.Decimate179(a1[2 * i], a1[2 * i + 1]);
        }
    }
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

namespace {

// First-order allpass at the branch rate: y = (u - y1) c + x1.
inline double allpassBranch(const double* coefficients, double* x1, double* y1, int begin, int count,
                            double u) noexcept
{
    for (int j = begin; j < count; j += 2) {
        const double y = (u - y1[j]) * coefficients[j] + x1[j];
        x1[j] = u;
        y1[j] = y;
        u = y;
    }
    return u;
}

}  // namespace

SamplePair IirHalfbandStage::Up(double x) noexcept
{
    const double a = allpassBranch(coefficients, upX, upY, 0, count, x);
    const double b = allpassBranch(coefficients, upX, upY, 1, count, x);
    return {a, b};
}

double IirHalfbandStage::Down(double x0, double x1) noexcept
{
    const double a = allpassBranch(coefficients, downX, downY, 0, count, x0);
    const double b = allpassBranch(coefficients, downX, downY, 1, count, downPrevLate);
    downPrevLate = x1;
    return 0.5 * (a + b);
}

}  // namespace nuvel
