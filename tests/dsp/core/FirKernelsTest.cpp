#include "dsp/core/FirKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "dsp/saturation/Fir2xChannel.h"
#include "tests/support/GuardedArray.h"
#include "tests/support/Noise.h"

namespace nuvel {
namespace {

// A fused multiply-add rounds once where the plain form rounds twice, and the glide's vector form adds its taps
// in four interleaved partial sums: either way each product is off by at most an ulp of the running sum, so
// the difference stays below numTaps x 2^-52 of the sum of |products|.
double Tolerance(const double* taps, int numTaps, const double* x)
{
    double magnitude = 0.0;
    for (int j = 0; j < numTaps; ++j)
        magnitude += std::fabs(taps[j] * x[-j]);
    return numTaps * std::numeric_limits<double>::epsilon() * magnitude + 1e-300;
}

constexpr double kOutputGuard = 4321.0;

// The input with numTaps - 1 past samples and n outputs' worth, NaN outside: a read beyond the FIR's reach
// turns an output into NaN.
struct Case {
    int numTaps;
    int n;
    int misalignBytes;
    std::vector<double> taps;
    test::GuardedArray<double> input;
    Case(int taps_, int n_, int misalign)
        : numTaps(taps_), n(n_), misalignBytes(misalign), taps(test::RealNoise(taps_, 7u + taps_)),
          input(taps_ - 1 + n_, misalign, std::numeric_limits<double>::quiet_NaN())
    {
        const std::vector<double> x = test::RealNoise(numTaps - 1 + n, 100u + n);
        std::copy(x.begin(), x.end(), input.Data());
    }
    const double* First() { return input.Data() + numTaps - 1; }
};

// Tap counts around the vector width and the equaliser's 128, output counts 1..300 (every odd length, and the
// block sizes the callers use), pointers off 32-byte alignment by 0, 8, 16 and 24 bytes.
template <typename F>
void ForEachCase(F&& check)
{
    for (int numTaps : {1, 2, 3, 4, 5, 7, 8, 33, 127, 128, 131}) {
        for (int n = 1; n <= 300; n += (n < 70 ? 1 : 2)) {
            Case c(numTaps, n, 8 * (n % 4));
            SCOPED_TRACE(testing::Message() << "taps " << numTaps << " n " << n << " misalign " << c.misalignBytes);
            check(c);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(FirKernelsTest, DirectAvx2MatchesPlain)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    ForEachCase([](Case& c) {
        test::GuardedArray<double> plain(c.n, 0, kOutputGuard);
        test::GuardedArray<double> vector(c.n, c.misalignBytes, kOutputGuard);
        firDirectPlain(c.taps.data(), c.numTaps, c.First(), plain.Data(), c.n);
        firDirectAvx2(c.taps.data(), c.numTaps, c.First(), vector.Data(), c.n);
        ASSERT_TRUE(vector.GuardsIntact());
        for (int i = 0; i < c.n; ++i)
            ASSERT_NEAR(vector.Data()[i], plain.Data()[i], Tolerance(c.taps.data(), c.numTaps, c.First() + i))
                << "output " << i;
    });
}

// The chain filters run a host block in pieces cut anywhere: each output must come out the same whichever
// group of the vector form computes it.
TEST(FirKernelsTest, DirectAvx2OutputsDoNotDependOnWhereTheBlockIsCut)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    ForEachCase([](Case& c) {
        test::GuardedArray<double> whole(c.n, 0, kOutputGuard);
        firDirectAvx2(c.taps.data(), c.numTaps, c.First(), whole.Data(), c.n);
        for (int cut : {1, 3, 4, 17, c.n / 2}) {
            if (cut >= c.n)
                continue;
            test::GuardedArray<double> pieces(c.n, c.misalignBytes, kOutputGuard);
            firDirectAvx2(c.taps.data(), c.numTaps, c.First(), pieces.Data(), cut);
            firDirectAvx2(c.taps.data(), c.numTaps, c.First() + cut, pieces.Data() + cut, c.n - cut);
            ASSERT_TRUE(pieces.GuardsIntact());
            for (int i = 0; i < c.n; ++i)
                ASSERT_EQ(pieces.Data()[i], whole.Data()[i]) << "cut " << cut << " output " << i;
        }
    });
}

TEST(FirKernelsTest, GlideAvx2MatchesPlainAndLandsOnTheSameTaps)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    ForEachCase([](Case& c) {
        const std::vector<double> target = test::RealNoise(c.numTaps, 900u + c.numTaps);
        std::vector<double> increment(static_cast<size_t>(c.numTaps));
        for (int j = 0; j < c.numTaps; ++j)
            increment[j] = (target[j] - c.taps[j]) / 37.0;
        for (int lastStep : {-1, 0, c.n / 3, c.n - 1}) {
            SCOPED_TRACE(testing::Message() << "last step " << lastStep);
            std::vector<double> plainTaps = c.taps, vectorTaps = c.taps;
            test::GuardedArray<double> plain(c.n, 0, kOutputGuard);
            test::GuardedArray<double> vector(c.n, c.misalignBytes, kOutputGuard);
            firGlidePlain(plainTaps.data(), increment.data(), target.data(), c.numTaps, lastStep, c.First(),
                          plain.Data(), c.n);
            test::GuardedArray<double> tapsOut(c.numTaps, 8, kOutputGuard);
            std::copy(c.taps.begin(), c.taps.end(), tapsOut.Data());
            firGlideAvx2(tapsOut.Data(), increment.data(), target.data(), c.numTaps, lastStep, c.First(),
                         vector.Data(), c.n);
            ASSERT_TRUE(vector.GuardsIntact());
            ASSERT_TRUE(tapsOut.GuardsIntact());
            vectorTaps.assign(tapsOut.Data(), tapsOut.Data() + c.numTaps);
            ASSERT_EQ(vectorTaps, plainTaps);

            // Output i used the taps after i + 1 steps; rebuild them for the tolerance.
            std::vector<double> at = c.taps;
            for (int i = 0; i < c.n; ++i) {
                for (int j = 0; j < c.numTaps; ++j)
                    at[j] = i == lastStep ? target[j] : at[j] + increment[j];
                ASSERT_NEAR(vector.Data()[i], plain.Data()[i], Tolerance(at.data(), c.numTaps, c.First() + i))
                    << "output " << i;
            }
        }
    });
}

// The 2x path's convolutions: the AVX form adds the same products in the same partial sums, so each output must
// match the plain form's to the bit; NaN beyond the reach of the taps (47 back for Up, 89 for Down) shows a read
// outside it, guards after the outputs a write past them.
TEST(FirKernelsTest, Fir2xAvxMatchesPlainToTheBit)
{
    if (!hasAvx())
        GTEST_SKIP() << "no AVX on this processor";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int n : {1, 2, 3, 5, 8, 13, 64}) {
        SCOPED_TRACE(testing::Message() << "n " << n);
        test::GuardedArray<double> history(47 + n, 8 * (n % 4), nan);
        const std::vector<double> x = test::RealNoise(47 + n, 31u + n);
        std::copy(x.begin(), x.end(), history.Data());
        test::GuardedArray<double> plainFirst(n, 0, kOutputGuard), plainSecond(n, 0, kOutputGuard);
        test::GuardedArray<double> avxFirst(n, 8, kOutputGuard), avxSecond(n, 16, kOutputGuard);
        fir2xInterpolatePlain(history.Data() + 47, n, plainFirst.Data(), plainSecond.Data());
        fir2xInterpolateAvx(history.Data() + 47, n, avxFirst.Data(), avxSecond.Data());
        ASSERT_TRUE(avxFirst.GuardsIntact() && avxSecond.GuardsIntact());

        test::GuardedArray<double> phase0(89 + n, 0, nan), phase1(89 + n, 24, nan);
        const std::vector<double> p0 = test::RealNoise(89 + n, 57u + n), p1 = test::RealNoise(89 + n, 91u + n);
        std::copy(p0.begin(), p0.end(), phase0.Data());
        std::copy(p1.begin(), p1.end(), phase1.Data());
        test::GuardedArray<double> plainDown(n, 0, kOutputGuard), avxDown(n, 8, kOutputGuard);
        fir2xDecimatePlain(phase0.Data() + 89, phase1.Data() + 89, n, plainDown.Data());
        fir2xDecimateAvx(phase0.Data() + 89, phase1.Data() + 89, n, avxDown.Data());
        ASSERT_TRUE(avxDown.GuardsIntact());
        for (int i = 0; i < n; ++i) {
            ASSERT_FALSE(std::isnan(plainFirst.Data()[i]) || std::isnan(plainDown.Data()[i])) << "output " << i;
            EXPECT_EQ(avxFirst.Data()[i], plainFirst.Data()[i]) << "first " << i;
            EXPECT_EQ(avxSecond.Data()[i], plainSecond.Data()[i]) << "second " << i;
            EXPECT_EQ(avxDown.Data()[i], plainDown.Data()[i]) << "down " << i;
        }
    }
}

}  // namespace
}  // namespace nuvel
