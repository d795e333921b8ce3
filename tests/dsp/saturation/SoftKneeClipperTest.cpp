// The soft-knee clipper: the curve at its fixed points, its antiderivatives as antiderivatives (numerical
// derivatives across every region and shape), the divided difference's closed forms and fallback, and the
// anti-aliased step: constant input gives f(x) exactly in every region, linear pieces give the mean, a slow
// sweep follows the curve, shape changes re-classify the history, and aliasing falls against plain clipping.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iterator>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/saturation/SoftKneeClipper.h"

namespace nuvel {
namespace {

KneeShape shapeOf(double knee, double negScale = 1.0, double deadZone = 0.0) { return {knee, negScale, deadZone}; }

const KneeShape kShapes[] = {shapeOf(0.5),           shapeOf(0.0),      shapeOf(1.0),     shapeOf(0.349, 0.5),
                             shapeOf(0.2, 0.74, 0.1), shapeOf(0.03, 1.0, 0.3)};

TEST(SoftKneeClipper, CurveAtItsFixedPoints)
{
    struct Row {
        double x;
        KneeShape shape;
        double expected;
    };
    const Row rows[] = {
        {0.3, shapeOf(0.5), 0.3},          // linear up to 1 - k
        {0.5, shapeOf(0.5), 0.5},          // the knee's start
        {1.0, shapeOf(0.5), 0.90625},      // mid-knee: c = 1/2, g = 1 - 2k (1/8 - 1/32)
        {1.5, shapeOf(0.5), 1.0},          // the knee's end reaches the clip level
        {7.0, shapeOf(0.5), 1.0},
        {-0.3, shapeOf(0.5), -0.3},
        {0.5, shapeOf(1.0), 0.47265625},   // k = 1 bends from 0: c = 1/4, g = u - 2 (1/64 - 1/512)
        {1.0, shapeOf(0.0), 1.0},          // hard clip: u = 1 is linear
        {0.999, shapeOf(0.0), 0.999},
        {1.2, shapeOf(0.0), 1.0},
        {-5.0, shapeOf(0.5, 0.5), -0.5},   // the negative side clips at -negScale
        {5.0, shapeOf(0.5, 0.5), 1.0},
        {-0.2, shapeOf(0.0, 0.5), -0.2},
        {0.125, shapeOf(0.5, 1.0, 0.125), 0.0},  // inside the dead zone
        {-0.05, shapeOf(0.5, 1.0, 0.125), 0.0},
        {0.375, shapeOf(0.5, 1.0, 0.125), 0.25},
        {-0.5, shapeOf(0.0, 0.5, 0.125), -0.375},
        {0.0, shapeOf(0.5), 0.0},
    };
    for (const Row& r : rows) EXPECT_EQ(clipperCurve(r.x, r.shape), r.expected) << r.x << " k " << r.shape.knee;
}

TEST(SoftKneeClipper, HardClipIsMinOfReducedMagnitude)
{
    const KneeShape hard = shapeOf(0.0, 0.6, 0.05);
    for (double x = -3.0; x <= 3.0; x += 0.01) {
        const double s = x >= 0 ? 1.0 : 0.6;
        const double u = std::max(0.0, (std::fabs(x) - 0.05) / s);
        EXPECT_NEAR(clipperCurve(x, hard), (x >= 0 ? 1 : -1) * std::min(u, 1.0) * s, 1e-15) << x;
    }
}

// F1' = f and F2' = F1 everywhere, checked by central differences; both vanish on the dead zone.
TEST(SoftKneeClipper, AntiderivativesDifferentiateBack)
{
    constexpr double h = 1e-5;
    for (const KneeShape& s : kShapes) {
        for (double x = -2.5; x <= 2.5; x += 0.0173) {
            const double dF1 = (clipperIntegral1(x + h, s) - clipperIntegral1(x - h, s)) / (2 * h);
            const double dF2 = (clipperIntegral2(x + h, s) - clipperIntegral2(x - h, s)) / (2 * h);
            // Central differences are second-order accurate; the curve's kink at a hard clip costs h.
            EXPECT_NEAR(dF1, clipperCurve(x, s), 2e-5) << x << " k " << s.knee;
            EXPECT_NEAR(dF2, clipperIntegral1(x, s), 1e-8) << x << " k " << s.knee;
        }
        for (double x : {-s.deadZone, 0.0, s.deadZone}) {
            EXPECT_EQ(clipperIntegral1(x, s), 0.0);
            EXPECT_EQ(clipperIntegral2(x, s), 0.0);
        }
    }
    // The unit knee's slope is continuous at both ends: 1 below, 0 above.
    for (double k : {0.1, 0.5, 1.0}) {
        EXPECT_NEAR((kneeCurve(1 - k + h, k) - kneeCurve(1 - k, k)) / h, 1.0, 1e-4);
        EXPECT_NEAR((kneeCurve(1 + k, k) - kneeCurve(1 + k - h, k)) / h, 0.0, 1e-4);
    }
}

TEST(SoftKneeClipper, DividedDifference)
{
    for (const KneeShape& s : kShapes) {
        for (double a = -2.3; a <= 2.3; a += 0.137) {
            EXPECT_NEAR(adaaDivide(a, a, s), clipperIntegral1(a, s), 1e-15);
            for (double b = -2.3; b <= 2.3; b += 0.291) {
                EXPECT_NEAR(adaaDivide(a, b, s), adaaDivide(b, a, s), 1e-15) << a << " " << b;
                if (std::fabs(a - b) < 1e-3) continue;
                // The closed forms against the plain quotient.
                const double quotient = (clipperIntegral2(a, s) - clipperIntegral2(b, s)) / (a - b);
                EXPECT_NEAR(adaaDivide(a, b, s), quotient, 1e-12) << a << " " << b << " k " << s.knee;
            }
        }
    }
    // Within the relative threshold the midpoint's F1 is used instead of a quotient of tiny differences.
    const KneeShape s = shapeOf(0.5);
    EXPECT_EQ(adaaDivide(1.0, 1.0 + 1e-10, s), clipperIntegral1(1.0 + 0.5e-10, s));
}

double runConstant(double x, const KneeShape& shape, int samples)
{
    AdaaClipperState st;
    double y = 0.0;
    for (int i = 0; i < samples; ++i) y = AdaaClipper::Process(st, x, shape);
    return y;
}

TEST(AdaaClipper, ConstantInputGivesTheCurveExactly)
{
    struct Row {
        double x;
        KneeShape shape;
    };
    const Row rows[] = {
        {0.3, shapeOf(0.5)},   {-0.4, shapeOf(0.5)},  {0.75, shapeOf(0.5)},        {1.0, shapeOf(0.5)},
        {1.3, shapeOf(0.5)},   {-1.1, shapeOf(0.5)},  {2.0, shapeOf(0.5)},         {-3.0, shapeOf(0.5, 0.5)},
        {-0.45, shapeOf(0.5, 0.5)}, {0.05, shapeOf(0.5, 1.0, 0.1)}, {0.6, shapeOf(0.2, 1.0, 0.1)},
        {0.9, shapeOf(0.0)},   {1.0, shapeOf(0.0)},   {0.62, shapeOf(1.0)},        {0.0, shapeOf(0.5)},
    };
    for (const Row& r : rows) EXPECT_EQ(runConstant(r.x, r.shape, 6), clipperCurve(r.x, r.shape)) << r.x;
}

// On one linear piece, and across zero where no dead zone parts the two linear pieces (the curve is x itself on
// both, whatever the negative side's scale), the output is the mean of three emphasised values.
TEST(AdaaClipper, LinearPiecesGiveTheMeanOfThreeEmphasisedValues)
{
    struct Row {
        const char* name;
        double centre, swing;
        KneeShape shape;
    };
    const Row rows[] = {
        {"one side", 0.1, 0.05, shapeOf(0.5)},
        {"across zero", 0.0, 0.3, shapeOf(0.5)},
        {"across zero, scaled negative side", 0.01, 0.2, shapeOf(0.35, 0.94)},
        {"across zero, hard knee", -0.02, 0.6, shapeOf(0.0, 0.7)},
    };
    for (const Row& row : rows) {
        AdaaClipperState st;
        std::vector<double> raw, out;
        for (int i = 0; i < 200; ++i) {
            raw.push_back(row.centre + row.swing * std::sin(0.3 * i));
            out.push_back(AdaaClipper::Process(st, raw.back(), row.shape));
        }
        auto emphasised = [&](int n) { return (5.0 * raw[n - 1] - raw[n] - raw[n - 2]) / 3.0; };
        for (int n = 4; n < 200; ++n)
            ASSERT_NEAR(out[n], (emphasised(n) + emphasised(n - 1) + emphasised(n - 2)) / 3.0, 1e-15)
                << row.name << " at " << n;
    }
}

// A slow sweep through every region on both sides follows the curve two sub-samples late, without jumps.
TEST(AdaaClipper, SlowSweepFollowsTheCurve)
{
    for (const KneeShape& s : kShapes) {
        AdaaClipperState st;
        std::vector<double> x(4000);
        for (int n = 0; n < 4000; ++n) x[n] = 2.2 * std::sin(2 * std::numbers::pi * n / 1000.0);
        for (int n = 0; n < 4000; ++n) {
            const double y = AdaaClipper::Process(st, x[n], s);
            if (n >= 5) {  // past the start of the emphasis from a zero history
                // A sharp corner (hard knee, dead-zone edge) is rounded over about one input step (0.014 here).
                const double tolerance = s.knee < 0.1 || s.deadZone > 0.0 ? 2e-3 : 2e-4;
                EXPECT_NEAR(y, clipperCurve(x[n - 2], s), tolerance) << n << " k " << s.knee;
            }
        }
    }
}

TEST(AdaaClipper, ShapeChangeActsLikeAStateThatAlwaysHadIt)
{
    const KneeShape before = shapeOf(0.5), after = shapeOf(0.1, 0.6, 0.05);
    AdaaClipperState changed, always;
    for (int n = 0; n < 50; ++n) {
        const double x = 1.4 * std::sin(0.21 * n);
        AdaaClipper::Process(changed, x, before);
        AdaaClipper::Process(always, x, after);
    }
    for (int n = 50; n < 80; ++n) {
        const double x = 1.4 * std::sin(0.21 * n);
        EXPECT_NEAR(AdaaClipper::Process(changed, x, after), AdaaClipper::Process(always, x, after), 1e-14) << n;
    }
}

TEST(AdaaClipper, ClearedStateStartsAfresh)
{
    const KneeShape s = shapeOf(0.3);
    AdaaClipperState used, fresh;
    for (int n = 0; n < 30; ++n) AdaaClipper::Process(used, 3.0 * std::sin(0.4 * n), shapeOf(0.9, 0.5));
    used.Clear();
    for (int n = 0; n < 30; ++n) {
        const double x = 1.5 * std::cos(0.33 * n);
        EXPECT_EQ(AdaaClipper::Process(used, x, s), AdaaClipper::Process(fresh, x, s));
    }
}

// The run form against Process over signals that dwell on linear pieces, cross zero, ride the knee and the dead
// zone, hold still in the knee (neighbouring points coincide), or go quiet after each run's loud start (a run
// ending on the linear pieces hands its state to a curved start), in runs of several lengths (one chunk or
// several, with short ends whose last two points straddle two groups) with the shape changing between runs: the
// same values and the same state, in the AVX form (where the processor has it) and the SSE2 one.
TEST(AdaaClipper, RunMatchesSubSampleCalls)
{
    for (const bool isAvxAllowed : {true, false}) {
        SCOPED_TRACE(isAvxAllowed ? "AVX allowed" : "SSE2");
        AdaaClipper::AllowAvx(isAvxAllowed);
        struct Signal {
            const char* name;
            double centre, swing, noise;
            int hold = 1;       // sub-samples each noise value lasts
            int loudStart = 0;  // sub-samples at each run's start that are eight times louder
        };
        const Signal signals[] = {
            {"quiet noise", 0.0, 0.0, 0.3}, {"loud noise", 0.0, 0.0, 3.0}, {"knee sine", 1.0, 0.4, 0.0},
            {"crossing sine", 0.0, 0.8, 0.01}, {"clipped", 2.5, 0.5, 0.02}, {"dead zone", 0.0, 0.2, 0.05},
            {"knee constant", 0.9, 0.0, 0.0}, {"held knee noise", 1.0, 0.0, 0.5, 3},
            {"held loud noise", 0.0, 0.0, 2.0, 2}, {"quiet after loud starts", 0.0, 0.0, 0.2, 1, 3},
        };
        std::mt19937 rng(77);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (const Signal& sig : signals) {
            for (int length : {1, 3, 4, 16, 17, 37, 40, 64}) {
                AdaaClipperState plain, run;
                int n = 0;
                double held = 0.0;
                for (int block = 0; block < 12; ++block) {
                    const KneeShape& shape = kShapes[(block / 2 + length) % std::size(kShapes)];
                    std::vector<double> x(length), fromRun(length + 2, 777.0);
                    for (int i = 0; i < length; ++i) {
                        if (n % sig.hold == 0) held = sig.noise * unit(rng);
                        x[i] = (sig.centre + sig.swing * std::sin(0.05 * n) + held) * (i < sig.loudStart ? 8.0 : 1.0);
                        ++n;
                    }
                    AdaaClipper::ProcessRun(run, x.data(), fromRun.data() + 1, length, shape);
                    EXPECT_EQ(fromRun.front(), 777.0);
                    EXPECT_EQ(fromRun.back(), 777.0);
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ(fromRun[1 + i], AdaaClipper::Process(plain, x[i], shape))
                            << sig.name << " length " << length << " block " << block << " at " << i;
                }
                // The state carried on is the same: one more sub-sample through each agrees.
                const double next = 0.7 * unit(rng);
                double y = 0.0;
                AdaaClipper::ProcessRun(run, &next, &y, 1, kShapes[0]);
                EXPECT_EQ(y, AdaaClipper::Process(plain, next, kShapes[0])) << sig.name;
            }
        }
    }
    AdaaClipper::AllowAvx(true);
}

// A hard-driven sine at a tenth of the rate: energy between the harmonics (aliases) against plain clipping.
TEST(AdaaClipper, ReducesAliasing)
{
    constexpr int kN = 8192;
    constexpr int kCycles = 819;  // about a tenth of the rate, a whole number of cycles
    const KneeShape s = shapeOf(0.1);
    AdaaClipperState st;
    std::vector<double> adaa(kN), plain(kN);
    for (int n = 0; n < kN + 64; ++n) {
        const double x = 4.0 * std::sin(2 * std::numbers::pi * kCycles * n / kN);
        const double y = AdaaClipper::Process(st, x, s);
        if (n >= 64) {
            adaa[n - 64] = y;
            plain[n - 64] = clipperCurve(x, s);
        }
    }
    auto aliasEnergy = [&](const std::vector<double>& y) {
        double sum = 0.0;
        for (int bin = 1; bin < kN / 2; ++bin) {
            bool isHarmonic = false;
            for (int h = 1; h * kCycles <= 4 * kN; h += 2) {
                const int folded = (h * kCycles) % kN;
                if (bin == folded || bin == kN - folded) isHarmonic = true;
            }
            // Only the band a decimator keeps counts.
            if (isHarmonic || bin > kN / 4) continue;
            std::complex<double> c = 0.0;
            for (int n = 0; n < kN; ++n) c += y[n] * std::polar(1.0, -2 * std::numbers::pi * bin * n / kN);
            sum += std::norm(c);
        }
        return sum;
    };
    EXPECT_LT(10 * std::log10(aliasEnergy(adaa) / aliasEnergy(plain)), -10.0);
}

}  // namespace
}  // namespace nuvel
