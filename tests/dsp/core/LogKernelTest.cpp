#include "dsp/core/LogKernels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/ArrayKernelCheck.h"

namespace nuvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The bound the header states.
constexpr std::int64_t kMaxUlps = 4;

// Runs the vector form on `x` placed off alignment by misalignBytes and checks every value against std::log10:
// within kMaxUlps for positive normal inputs, identical (NaN for NaN) elsewhere; guards untouched.
void CheckAgainstStdLog10(const std::vector<double>& x, int misalignBytes, bool inPlace)
{
    const std::vector<double> result = test::RunArrayKernel(log10ArrayAvx2, x, misalignBytes, inPlace);
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; ++i) {
        const double expected = std::log10(x[i]);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(result[i])) << "x " << x[i] << " at " << i << " of " << n;
        } else if (std::isnormal(x[i]) && x[i] > 0.0) {
            EXPECT_LE(test::UlpDistance(result[i], expected), kMaxUlps)
                << "x " << x[i] << ": " << result[i] << " vs " << expected;
        } else {
            EXPECT_EQ(result[i], expected) << "x " << x[i] << " at " << i << " of " << n;
        }
    }
}

TEST(LogKernelTest, PlainFormIsStdLog10)
{
    const std::vector<double> x = {1e-30, 0.5, 1.0, 3.0, 1e300, 0.0, -1.0, kInf};
    std::vector<double> out(x.size());
    log10ArrayPlain(x.data(), out.data(), static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const double expected = std::log10(x[i]);
        EXPECT_TRUE(std::isnan(expected) ? std::isnan(out[i]) : out[i] == expected) << "x " << x[i];
    }
}

// The spectral engines take levels of powers from 1e-30 (the floor they add) up to full-scale tones, and of
// ratios near 1; swept geometrically so every binade is visited at many mantissas.
TEST(LogKernelTest, Avx2WithinTheBoundOverTheLevelsUsed)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    struct Range {
        double from, to;
        int count;
    };
    const Range ranges[] = {
        {1e-30, 1e4, 400001},        // powers: the floor up to loud tones
        {0.5, 2.0, 100001},          // near 1, where the result is small and the reduced f carries it all
        {0.70710678, 0.70710679, 2001},  // the reduction's edge at sqrt(1/2) ...
        {1.41421356, 1.41421357, 2001},  // ... and at sqrt(2)
        {1e-300, 1e300, 100001},     // the rest of the normal range
    };
    for (const Range& range : ranges) {
        std::vector<double> x(static_cast<size_t>(range.count));
        const double ratio = std::log(range.to / range.from);
        for (int i = 0; i < range.count; ++i)
            x[i] = range.from * std::exp(ratio * i / (range.count - 1));
        SCOPED_TRACE(testing::Message() << "range " << range.from << " .. " << range.to);
        CheckAgainstStdLog10(x, 0, false);
    }
}

// As a level in dB (10 log10) the bound is far below any difference the engines can show: at most 4 ulp of a
// value of at most 300 dB, about 2.6e-13 dB.
TEST(LogKernelTest, Avx2LevelsInDecibelsAgreeWithStdLog10)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    std::vector<double> x;
    for (double v = 1e-30; v < 1e3; v *= 1.000173)
        x.push_back(v);
    std::vector<double> out(x.size());
    log10ArrayAvx2(x.data(), out.data(), static_cast<int>(x.size()));
    double worstDb = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        worstDb = std::max(worstDb, std::fabs(10.0 * out[i] - 10.0 * std::log10(x[i])));
    EXPECT_LT(worstDb, 1e-12);
}

// Lengths around the four-lane width, odd ones included, pointers off alignment, in place and not; a zero,
// negative, subnormal, infinite or NaN value in one lane leaves the other lanes of its group right.
TEST(LogKernelTest, Avx2LengthsAlignmentAndSpecialValues)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, -2.0, DBL_MIN / 4.0, DBL_MIN, DBL_MAX};
    constexpr int kNumSpecials = static_cast<int>(std::size(specials));
    for (int n = 1; n <= 37; ++n) {
        for (int misalign : {0, 8, 16, 24}) {
            for (bool inPlace : {false, true}) {
                std::vector<double> x(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    x[i] = 1e-12 * std::pow(7.3, i) + 0.01 * n;
                x[(n * 5) % n] = specials[n % kNumSpecials];
                SCOPED_TRACE(testing::Message() << "n " << n << " misalign " << misalign << " in place " << inPlace);
                CheckAgainstStdLog10(x, misalign, inPlace);
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// The one-pass floored level, log10(x + offset) scale, against its three passes: bit for bit in each form, over
// powers from silence to loud with the special values among them, at lengths around the lane groups, in place.
TEST(LogKernelTest, AffineFormIsItsSeparatePasses)
{
    const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, -1e-30, -2.0, DBL_MIN / 4.0, DBL_MAX};
    constexpr int kNumSpecials = static_cast<int>(std::size(specials));
    for (int n : {1, 3, 4, 7, 8, 9, 16, 37, 2049}) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            x[i] = i % 5 == 3 ? specials[i % kNumSpecials] : 1e-33 * std::pow(1.21, i % 400);
        const auto passes = [&](void (*log10Form)(const double*, double*, int)) {
            std::vector<double> y(x.size());
            for (int i = 0; i < n; ++i)
                y[i] = x[i] + 1e-30;
            log10Form(y.data(), y.data(), n);
            for (double& v : y)
                v *= 10.0;
            return y;
        };
        std::vector<double> plain(x.size());
        log10ArrayAffinePlain(x.data(), plain.data(), n, 1e-30, 10.0);
        EXPECT_EQ(test::FirstBitDifference(plain, passes(log10ArrayPlain)), -1) << "plain, n " << n;
        if (hasAvx2Fma()) {
            std::vector<double> avx2 = x;
            log10ArrayAffineAvx2(avx2.data(), avx2.data(), n, 1e-30, 10.0);
            EXPECT_EQ(test::FirstBitDifference(avx2, passes(log10ArrayAvx2)), -1) << "AVX2, n " << n;
        }
        std::vector<double> dispatched(x.size());
        log10ArrayAffine(x.data(), dispatched.data(), n, 1e-30, 10.0);
        EXPECT_EQ(test::FirstBitDifference(dispatched, passes(hasAvx2Fma() ? log10ArrayAvx2 : log10ArrayPlain)), -1);
    }
}

TEST(LogKernelTest, DispatchMatchesTheChosenForm)
{
    std::vector<double> x(23);
    for (int i = 0; i < 23; ++i)
        x[i] = 1e-20 * std::pow(9.1, i);
    test::ExpectDispatchMatches(log10Array, log10ArrayAvx2, log10ArrayPlain, hasAvx2Fma(), x);
}

// Levels of a recursion taken a run at a time must not depend on where the host's blocks cut the run: each value's
// result is its own, whatever its neighbours (special values among them) and its place.
TEST(LogKernelTest, PointwiseFormGivesEachValueItsOwnResult)
{
    const double specials[] = {kNaN, kInf, 0.0, -1e-30, -2.0, DBL_MIN / 4.0, DBL_MAX};
    constexpr int kNumSpecials = static_cast<int>(std::size(specials));
    std::vector<double> x(45);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i % 7 == 5 ? specials[(i / 7) % kNumSpecials] : 1e-33 * std::pow(3.7, double(i));
    const auto pointwise = [](const double* in, double* out, int n) {
        log10ArrayAffinePointwise(in, out, n, 1e-30, 10.0);
    };
    const auto grouped = [](const double* in, double* out, int n) { log10ArrayAffine(in, out, n, 1e-30, 10.0); };
    test::ExpectPointwise<void (*)(const double*, double*, int)>(pointwise, grouped, x);
    if (hasAvx2Fma()) {
        const auto avx2 = [](const double* in, double* out, int n) {
            log10ArrayAffinePointwiseAvx2(in, out, n, 1e-30, 10.0);
        };
        const auto avx2Grouped = [](const double* in, double* out, int n) {
            log10ArrayAffineAvx2(in, out, n, 1e-30, 10.0);
        };
        test::ExpectPointwise<void (*)(const double*, double*, int)>(avx2, avx2Grouped, x);
    }
}

// Levels at or under the silent point (and NaN) read the silent level; the rest are the pointwise form's dB, in
// place or not, over more values than one piece of the call holds.
TEST(LogKernelTest, LevelsInDbTakeTheSilentLevelAtAndUnderTheSilentPoint)
{
    const double specials[] = {kNaN, 0.0, -1.0, DBL_MIN / 4.0, 1e-12, std::nextafter(1e-12, 1.0), kInf};
    std::vector<double> x(150);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i % 5 == 2 ? specials[(i / 5) % std::size(specials)] : 1e-14 * std::pow(1.3, double(i));
    std::vector<double> expected(x.size());
    log10ArrayAffinePointwise(x.data(), expected.data(), static_cast<int>(x.size()), 0.0, 20.0);
    for (size_t i = 0; i < x.size(); ++i)
        if (!(x[i] > 1e-12))
            expected[i] = -240.0;
    std::vector<double> out(x.size()), inPlace = x;
    levelDbArrayPointwise(x.data(), out.data(), static_cast<int>(x.size()), 20.0, 1e-12, -240.0);
    levelDbArrayPointwise(inPlace.data(), inPlace.data(), static_cast<int>(x.size()), 20.0, 1e-12, -240.0);
    for (size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i], expected[i]);
        EXPECT_EQ(inPlace[i], expected[i]);
    }
}

}  // namespace
}  // namespace nuvel
