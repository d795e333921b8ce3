#include "dsp/core/ExpKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/ArrayKernelCheck.h"

namespace nuvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs the vector form on `x` placed off alignment by misalignBytes and checks every value against std::exp:
// within maxUlps where std::exp is a normal double, identical (NaN for NaN) elsewhere; guards untouched.
void CheckAgainstStdExp(const std::vector<double>& x, int misalignBytes, std::int64_t maxUlps, bool inPlace)
{
    const std::vector<double> result = test::RunArrayKernel(expArrayAvx2, x, misalignBytes, inPlace);
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; ++i) {
        const double expected = std::exp(x[i]);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(result[i])) << "x " << x[i] << " at " << i << " of " << n;
        } else if (std::isnormal(expected)) {
            EXPECT_LE(test::UlpDistance(result[i], expected), maxUlps)
                << "x " << x[i] << ": " << result[i] << " vs " << expected;
        } else {
            EXPECT_EQ(result[i], expected) << "x " << x[i] << " at " << i << " of " << n;
        }
    }
}

TEST(ExpKernelTest, PlainFormIsStdExp)
{
    const std::vector<double> x = {-800.0, -1.5, 0.0, 2.25, 700.0, kInf};
    std::vector<double> out(x.size());
    expArrayPlain(x.data(), out.data(), static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(out[i], std::exp(x[i]));
}

// Every input the chain sums can reach: band curves floored at -700 Np, up to 24 of them summed, boosts of a few
// tens of Np; swept finely over the range where e^x is a normal double and coarsely beyond it.
TEST(ExpKernelTest, Avx2WithinTwoUlpsOverTheChainRange)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    struct Range {
        double from, to;
        int count;
    };
    const Range ranges[] = {
        {-708.0, 708.0, 400001},   // normal results, about 0.0035 apart
        {-1.0, 1.0, 100001},       // near 0, where r is the whole input
        {-0.35, 0.35, 10001},      // the reduced range's edges at +-ln 2 / 2
        {-760.0, -700.0, 20001},   // across the subnormal results into zero
        {700.0, 720.0, 20001},     // into overflow
        {-17000.0, -700.0, 1001},  // 24 floored curves
    };
    for (const Range& range : ranges) {
        std::vector<double> x(static_cast<size_t>(range.count));
        for (int i = 0; i < range.count; ++i)
            x[i] = range.from + (range.to - range.from) * i / (range.count - 1);
        SCOPED_TRACE(testing::Message() << "range " << range.from << " .. " << range.to);
        CheckAgainstStdExp(x, 0, 2, false);
    }
}

// Values next to multiples of ln 2 / 2, where the rounding of k changes, and the bounds of the vector path.
TEST(ExpKernelTest, Avx2AtReductionBoundariesAndFallbackEdges)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    std::vector<double> x;
    for (int j = -2040; j <= 2040; j += 7) {
        const double edge = j * 0.5 * std::numbers::ln2;
        for (double v : {std::nextafter(edge, -kInf), edge, std::nextafter(edge, kInf)})
            x.push_back(v);
    }
    for (double v : {-708.0, 708.0, std::nextafter(-708.0, -kInf), std::nextafter(708.0, kInf), 709.78, 709.79,
                     -745.1, -745.2, 0.0, -0.0, 1e-300, -1e-300, 5e-324})
        x.push_back(v);
    CheckAgainstStdExp(x, 0, 2, false);
}

// Lengths around the four-lane width, odd ones included, pointers off alignment, in place and not; a NaN or
// infinity in one lane leaves the other lanes of its group right.
TEST(ExpKernelTest, Avx2LengthsAlignmentAndSpecialValues)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    const double specials[] = {kNaN, kInf, -kInf, 1000.0, -1000.0};
    for (int n = 1; n <= 37; ++n) {
        for (int misalign : {0, 8, 16, 24}) {
            for (bool inPlace : {false, true}) {
                std::vector<double> x(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    x[i] = -30.0 + 7.3 * i - 0.01 * n;
                x[(n * 5) % n] = specials[n % 5];
                SCOPED_TRACE(testing::Message() << "n " << n << " misalign " << misalign << " in place " << inPlace);
                CheckAgainstStdExp(x, misalign, 2, inPlace);
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// The one-pass gain from a level, e^(x scale), against its two passes: bit for bit in each form, over levels in dB
// (ln 10 / 20 per dB) with the special values among them, at lengths around the lane groups, in place.
TEST(ExpKernelTest, ScaledFormIsItsSeparatePasses)
{
    const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, 7000.0, -7000.0};
    constexpr int kNumSpecials = static_cast<int>(std::size(specials));
    const double scale = std::numbers::ln10 / 20.0;
    for (int n : {1, 3, 4, 7, 8, 9, 16, 37, 2049}) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            x[i] = i % 5 == 3 ? specials[i % kNumSpecials] : -310.0 + 0.77 * (i % 450);
        const auto passes = [&](void (*expForm)(const double*, double*, int)) {
            std::vector<double> y(x.size());
            for (int i = 0; i < n; ++i)
                y[i] = x[i] * scale;
            expForm(y.data(), y.data(), n);
            return y;
        };
        std::vector<double> plain(x.size());
        expArrayScaledPlain(x.data(), plain.data(), n, scale);
        EXPECT_EQ(test::FirstBitDifference(plain, passes(expArrayPlain)), -1) << "plain, n " << n;
        if (hasAvx2Fma()) {
            std::vector<double> avx2 = x;
            expArrayScaledAvx2(avx2.data(), avx2.data(), n, scale);
            EXPECT_EQ(test::FirstBitDifference(avx2, passes(expArrayAvx2)), -1) << "AVX2, n " << n;
        }
        std::vector<double> dispatched(x.size());
        expArrayScaled(x.data(), dispatched.data(), n, scale);
        EXPECT_EQ(test::FirstBitDifference(dispatched, passes(hasAvx2Fma() ? expArrayAvx2 : expArrayPlain)), -1);
    }
}

TEST(ExpKernelTest, DispatchMatchesTheChosenForm)
{
    std::vector<double> x(23);
    for (int i = 0; i < 23; ++i)
        x[i] = -50.0 + 4.1 * i;
    test::ExpectDispatchMatches(expArray, expArrayAvx2, expArrayPlain, hasAvx2Fma(), x);
}

// Gains of a recursion taken a run at a time must not depend on where the host's blocks cut the run: each value's
// result is its own, whatever its neighbours (values out of the vector form's range among them) and its place.
TEST(ExpKernelTest, PointwiseFormGivesEachValueItsOwnResult)
{
    const double outside[] = {kNaN, kInf, -kInf, 7000.0, -7000.0};
    constexpr int kNumOutside = static_cast<int>(std::size(outside));
    std::vector<double> x(45);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i % 6 == 4 ? outside[(i / 6) % kNumOutside] : -120.0 + 5.3 * double(i);
    constexpr double kScale = -std::numbers::ln10 / 20.0;
    const auto pointwise = [](const double* in, double* out, int n) { expArrayScaledPointwise(in, out, n, kScale); };
    const auto grouped = [](const double* in, double* out, int n) { expArrayScaled(in, out, n, kScale); };
    test::ExpectPointwise<void (*)(const double*, double*, int)>(pointwise, grouped, x);
    if (hasAvx2Fma()) {
        const auto avx2 = [](const double* in, double* out, int n) { expArrayScaledPointwiseAvx2(in, out, n, kScale); };
        const auto avx2Grouped = [](const double* in, double* out, int n) { expArrayScaledAvx2(in, out, n, kScale); };
        test::ExpectPointwise<void (*)(const double*, double*, int)>(avx2, avx2Grouped, x);
    }
}

}  // namespace
}  // namespace nuvel
