#include "plugins/nolvea/ExciterCore.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <numbers>
#include <utility>

#include "dsp/core/CpuFeatures.h"
#include "dsp/filters/Svf.h"

namespace nuvel::nolvea {

void designButterworthSvf8(Svf8Design& out, double frequencyHz, double rate) noexcept
{
    const double limit = 0.45 * rate;
    const double f = frequencyHz == frequencyHz ? std::min(frequencyHz, limit) : limit;
    const double g = std::tan(std::numbers::pi * f / rate);
    for (int i = 0; i < 4; ++i) {
        const double k = 2.0 * std::sin((2 * i + 1) * std::numbers::pi / 16.0);
        out.k[i] = k;
        out.a1[i] = 1.0 / ((g + k) * g + 1.0);
        out.a2[i] = out.a1[i] * g;
        out.a3[i] = out.a2[i] * g;
    }
}

void designCoreCascades(CoreDesign& d, double lowFactor, double midHz, double highHz, double top,
                        double rate) noexcept
{
    designButterworthSvf8(d.bandInputHighPass[0], lowFactor * midHz, rate);
    designButterworthSvf8(d.bandInputHighPass[1], lowFactor * highHz, rate);
    designButterworthSvf8(d.bandLowPass[0], highHz, rate);
    designButterworthSvf8(d.bandLowPass[1], top, rate);
    designButterworthSvf8(d.bandOutputHighPass[0], midHz, rate);
    designButterworthSvf8(d.bandOutputHighPass[1], highHz, rate);
    designButterworthSvf8(d.antiAlias[0], top, rate);
    designButterworthSvf8(d.antiAlias[1], top, rate);
    const Svf8Design* cascades[4] = {d.bandInputHighPass, d.bandLowPass, d.bandOutputHighPass, d.antiAlias};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i)
            for (int lane = 0; lane < kLanes; ++lane) {
                const Svf8Design& band = cascades[c][lane & 1];
                Svf8LaneSection& out = d.lanes[c][i];
                out.a1[lane] = band.a1[i];
                out.a2[lane] = band.a2[i];
                out.a3[lane] = band.a3[i];
                out.k[lane] = band.k[i];
            }
}

void runSvf8HighPassPair(const Svf8Design& d, Svf8PairState& state, const double (&x)[2], double (&y)[2]) noexcept
{
    double v[2] = {x[0], x[1]};
    for (int i = 0; i < 4; ++i) {
        double s1[2] = {state.s1[i][0], state.s1[i][1]}, s2[2] = {state.s2[i][0], state.s2[i][1]};
        for (int c = 0; c < 2; ++c)
            v[c] = svfStep(d.a1[i], d.a2[i], d.a3[i], d.k[i], v[c], s1[c], s2[c]).hp;
        for (int c = 0; c < 2; ++c) {
            state.s1[i][c] = s1[c];
            state.s2[i][c] = s2[c];
        }
    }
    y[0] = v[0];
    y[1] = v[1];
}

void ExciterCore::ClearHilbert(const CoreDesign& design) noexcept
{
    std::copy(std::begin(design.hilbert), std::end(design.hilbert), hilbert.coefficients);
    hilbert.Reset();
}

void ExciterCore::Clear() noexcept
{
    bandInputHighPass = {};
    bandLowPass = {};
    bandOutputHighPass = {};
    antiAlias = {};
    hilbert.Reset();
    for (double(&stage)[kLanes] : envelope)
        std::fill(std::begin(stage), std::end(stage), 0.0);
}

namespace {

// One sample's values between the steps of the chain: x the signal (after the Hilbert pair the power, then the
// envelope, then the harmonic), re and im the Hilbert pair's paths.
struct Flow {
    double x[kLanes];
    double re[kLanes];
    double im[kLanes];
};

// The core's chain as numbered steps: each step touches its own states only, so step s of one sample can run
// beside step s - 1 of the next (the states it reads are the ones the earlier sample has just left). Each lane's
// arithmetic, in each step's order, is a cascade's sections in turn and the Hilbert pair's.
class Chain {
public:
    // The input cascades' 8 sections, the Hilbert pair's 10 section pairs, the power and follower's 4 stages, the
    // harmonic, the output cascades' 8 sections.
    static constexpr int kSteps = 8 + AllpassNetwork::kSections / 2 + 4 + 1 + 8;

    Chain(ExciterCore& core, const CoreDesign& design, const double* gains, double knee, double oddCoef) noexcept
        : mCore(core), mDesign(design), mKnee(knee), mOddCoef(oddCoef)
    {
        std::copy(gains, gains + kLanes, mGains);
    }

    // Each step works on local copies of the flow's values: the compiler cannot tell that they are none of the
    // states written, and would otherwise check at run time and keep a scalar form.
    template <int s>
    void Step(Flow& f) noexcept
    {
        constexpr int kHilbert = 8;
        constexpr int kFollower = kHilbert + AllpassNetwork::kSections / 2;
        constexpr int kHarmonic = kFollower + 4;
        if constexpr (s < 0 || s >= kSteps) {
        } else if constexpr (s >= kHilbert && s < kFollower) {
            double re[kLanes], im[kLanes];
            if constexpr (s == kHilbert) {
                double x[kLanes];
                std::copy(f.x, f.x + kLanes, x);
                mCore.hilbert.Begin(x, re, im);
            } else {
                std::copy(f.re, f.re + kLanes, re);
                std::copy(f.im, f.im + kLanes, im);
            }
            constexpr int i = 2 * (s - kHilbert);
            mCore.hilbert.Section(i, re);
            mCore.hilbert.Section(i + 1, im);
            std::copy(re, re + kLanes, f.re);
            std::copy(im, im + kLanes, f.im);
        } else {
            double x[kLanes];
            std::copy(f.x, f.x + kLanes, x);
            if constexpr (s < 4)
                Svf<true>(mDesign.lanes[0][s], mCore.bandInputHighPass, s, x);
            else if constexpr (s < kHilbert)
                Svf<false>(mDesign.lanes[1][s - 4], mCore.bandLowPass, s - 4, x);
            else if constexpr (s < kHarmonic)
                Follow<s - kFollower>(f, x);
            else if constexpr (s == kHarmonic)
                Harmonic(f, x);
            else if constexpr (s < kHarmonic + 5)
                Svf<true>(mDesign.lanes[2][s - kHarmonic - 1], mCore.bandOutputHighPass, s - kHarmonic - 1, x);
            else
                Svf<false>(mDesign.lanes[3][s - kHarmonic - 5], mCore.antiAlias, s - kHarmonic - 5, x);
            std::copy(x, x + kLanes, f.x);
        }
    }

private:
    // Follower stage `stage` on x; the first takes the power of the Hilbert pair.
    template <int stage>
    void Follow(const Flow& f, double (&x)[kLanes]) noexcept
    {
        if constexpr (stage == 0) {
            double re[kLanes], im[kLanes];
            std::copy(f.re, f.re + kLanes, re);
            std::copy(f.im, f.im + kLanes, im);
            for (int lane = 0; lane < kLanes; ++lane)
                x[lane] = re[lane] * re[lane] + im[lane] * im[lane];
        }
        // Each lane's state read and written in place: a local copy of the four went out as two calls to
        // memcpy per stage and sample, which spilled every register around them.
        double* state = mCore.envelope[stage];
        const double attack = mDesign.attack;
        const double release = mDesign.release;
        for (int lane = 0; lane < kLanes; ++lane) {
            const double p = x[lane];
            const double e = state[lane];
            const double c = p > e ? attack : release;
            const double next = p + c * (e - p);
            state[lane] = next;
            x[lane] = next;
        }
    }

    // The harmonic from the Hilbert pair and the envelope x, into x.
    void Harmonic(const Flow& f, double (&x)[kLanes]) noexcept
    {
        double re[kLanes], im[kLanes], gains[kLanes];
        std::copy(f.re, f.re + kLanes, re);
        std::copy(f.im, f.im + kLanes, im);
        std::copy(mGains, mGains + kLanes, gains);
        const double knee = mKnee;
        const double oddCoef = mOddCoef;
        const double weight = mDesign.secondHarmonicWeight;
        // The square root of the power or 0 (for no power and for not a number alike), in a form the lanes take
        // side by side.
        double denominator[kLanes];
        for (int lane = 0; lane < kLanes; ++lane)
            denominator[lane] = knee + std::sqrt(std::max(0.0, x[lane]));
        if (weight == 0.0) {
            // Without the even term its division goes too; the sum is the odd term's to the bit.
            for (int lane = 0; lane < kLanes; ++lane) {
                const double a = re[lane];
                const double b = im[lane];
                const double v = gains[lane] * (oddCoef * (a * a * a - 3.0 * a * b * b) /
                                                (denominator[lane] * denominator[lane]));
                x[lane] = std::clamp(v, -8.0, 8.0);
            }
            return;
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            const double a = re[lane];
            const double b = im[lane];
            const double d = denominator[lane];
            const double v = gains[lane] * (weight * (a * a - b * b) / d + oddCoef * (a * a * a - 3.0 * a * b * b) / (d * d));
            x[lane] = std::clamp(v, -8.0, 8.0);
        }
    }

    // Section i of a cascade on all four lanes side by side. The coefficients are read in place, each row of four
    // lanes in one load before any state is written: read lane by lane, the compiler could not tell them from
    // the states and checked at run time, keeping a scalar form.
    template <bool isHighPass>
    static void Svf(const Svf8LaneSection& c, Svf8LaneState& state, int i, double (&x)[kLanes]) noexcept
    {
        using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));
        Lanes a1, a2, a3, k;
        __builtin_memcpy(&a1, c.a1, sizeof a1);
        __builtin_memcpy(&a2, c.a2, sizeof a2);
        __builtin_memcpy(&a3, c.a3, sizeof a3);
        __builtin_memcpy(&k, c.k, sizeof k);
        for (int lane = 0; lane < kLanes; ++lane) {
            const SvfOutputs o = svfStep(a1[lane], a2[lane], a3[lane], k[lane], x[lane], state.s1[i][lane],
                                         state.s2[i][lane]);
            x[lane] = isHighPass ? o.hp : o.lp;
        }
    }

    ExciterCore& mCore;
    const CoreDesign& mDesign;
    double mGains[kLanes];
    double mKnee;
    double mOddCoef;
};

template <int... s>
void runChain(Chain& chain, Flow& f, std::integer_sequence<int, s...>) noexcept
{
    (chain.Step<s>(f), ...);
}

// The second sample one step behind the first: at each step the two are independent work side by side.
template <int... s>
void runChainsSkewed(Chain& chain, Flow& first, Flow& second, std::integer_sequence<int, s...>) noexcept
{
    ((chain.Step<s>(first), chain.Step<s - 1>(second)), ...);
}

Flow inputFlow(double x0, double x1) noexcept
{
    return {{x0, x0, x1, x1}, {}, {}};
}

// Both forms of ProcessTwo are this one body, compiled for each instruction set: each inlines everything it
// calls, so the chain is one run of straight code the processor can overlap.
void processTwo(ExciterCore& core, const CoreDesign& d, const double (&first)[2], const double (&second)[2],
                const double* gains, double knee, double oddCoef, double (&firstOut)[2],
                double (&secondOut)[2]) noexcept
{
    Chain chain(core, d, gains, knee, oddCoef);
    Flow a = inputFlow(first[0], first[1]);
    Flow b = inputFlow(second[0], second[1]);
    runChainsSkewed(chain, a, b, std::make_integer_sequence<int, Chain::kSteps + 1>());
    firstOut[0] = a.x[0] + a.x[1];
    firstOut[1] = a.x[2] + a.x[3];
    secondOut[0] = b.x[0] + b.x[1];
    secondOut[1] = b.x[2] + b.x[3];
}

} // namespace

[[gnu::flatten]] void ExciterCore::Process(const CoreDesign& d, double x0, double x1, const double* gains,
                                           double knee, double oddCoef, double& y0, double& y1) noexcept
{
    Chain chain(*this, d, gains, knee, oddCoef);
    Flow f = inputFlow(x0, x1);
    runChain(chain, f, std::make_integer_sequence<int, Chain::kSteps>());
    y0 = f.x[0] + f.x[1];
    y1 = f.x[2] + f.x[3];
}

void ExciterCore::ProcessTwo(const CoreDesign& d, const double (&first)[2], const double (&second)[2],
                             const double* gains, double knee, double oddCoef, double (&firstOut)[2],
                             double (&secondOut)[2]) noexcept
{
    if (hasAvx())
        ProcessTwoAvx(d, first, second, gains, knee, oddCoef, firstOut, secondOut);
    else
        ProcessTwoPlain(d, first, second, gains, knee, oddCoef, firstOut, secondOut);
}

[[gnu::flatten]] void ExciterCore::ProcessTwoPlain(const CoreDesign& d, const double (&first)[2],
                                                   const double (&second)[2], const double* gains, double knee,
                                                   double oddCoef, double (&firstOut)[2],
                                                   double (&secondOut)[2]) noexcept
{
    processTwo(*this, d, first, second, gains, knee, oddCoef, firstOut, secondOut);
}

#if NUVEL_HAS_AVX2_KERNELS
[[gnu::flatten]] NUVEL_TARGET_AVX void ExciterCore::ProcessTwoAvx(const CoreDesign& d, const double (&first)[2],
                                                                  const double (&second)[2], const double* gains,
                                                                  double knee, double oddCoef,
                                                                  double (&firstOut)[2],
                                                                  double (&secondOut)[2]) noexcept
{
    processTwo(*this, d, first, second, gains, knee, oddCoef, firstOut, secondOut);
}
#else
void ExciterCore::ProcessTwoAvx(const CoreDesign& d, const double (&first)[2], const double (&second)[2],
                                const double* gains, double knee, double oddCoef, double (&firstOut)[2],
                                double (&secondOut)[2]) noexcept
{
    ProcessTwoPlain(d, first, second, gains, knee, oddCoef, firstOut, secondOut);
}
#endif

} // namespace nuvel::nolvea
