#include "dsp/filters/LinearPhaseMagnitudes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/GuardedArray.h"

namespace nuvel {
namespace {

// The vector form multiplies the section powers with fused multiply-adds and takes its own logarithm of
// num / den once per bin: in doubles that differs from the plain form by a few ulps of the terms summed, which
// 32-bit storage hides except where a value lies within that of a rounding boundary. So the two agree to one
// float ulp, or to 1e-12 Np near 0 where float ulps are finer than the double sum's rounding (measured at
// most 1.2e-13 over every type, slope, 8 frequencies, 6 gains, 4 Q and 4 rates).
double Tolerance(float a, float b)
{
    const float larger = std::max(std::fabs(a), std::fabs(b));
    return (std::nextafter(larger, INFINITY) - larger) + 1e-12;
}

TEST(BandCurveKernelTest, Avx2MatchesPlainForEveryTypeAndSlope)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    constexpr float kGuard = 777.0f;
    for (std::int32_t type = kBandBell; type <= kBandHighCut + 1; ++type) {  // one past the last: pass-through
        for (std::int32_t slope = 0; slope < kNumSlopes; ++slope) {
            for (double freq : {10.0, 140.0, 2500.0, 19000.0, 24000.0}) {
                for (double gainDb : {-30.0, -3.0, 0.0, 9.0}) {
                    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
                        // Lengths around the four-bin groups, odd ones and a kernel's half spectrum; the output
                        // off alignment by one to seven floats.
                        for (int n : {1, 2, 3, 4, 5, 7, 9, 64, 129, 255, 299, 4097}) {
                            const BandShape shape{type, freq, gainDb, slope == 3 ? 6.0 : 0.7071, slope};
                            SCOPED_TRACE(testing::Message() << "type " << type << " slope " << slope << " freq "
                                                            << freq << " gain " << gainDb << " fs " << fs
                                                            << " n " << n);
                            test::GuardedArray<float> plain(n, 0, kGuard);
                            test::GuardedArray<float> vector(n, 4 * (n % 8), kGuard);
                            bandLogMagnitudePlain(shape, fs, n, plain.Data());
                            bandLogMagnitudeAvx2(shape, fs, n, vector.Data());
                            ASSERT_TRUE(vector.GuardsIntact());
                            for (int i = 0; i < n; ++i) {
                                const float a = plain.Data()[i], b = vector.Data()[i];
                                ASSERT_NEAR(b, a, Tolerance(a, b)) << "bin " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace nuvel
