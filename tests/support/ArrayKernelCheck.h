#pragma once

// Test helpers for the array kernels (ExpKernels, LogKernels ...): the distance between doubles in units in the
// last place, and a run of a kernel over values placed off alignment, in place or not, between guard values.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/GuardedArray.h"

namespace nuvel::test {

// Distance in representable doubles between two finite values of one sign (0 counts as either sign); the
// largest distance for values of opposite signs.
inline std::int64_t UlpDistance(double a, double b)
{
    if (a != 0.0 && b != 0.0 && std::signbit(a) != std::signbit(b))
        return std::numeric_limits<std::int64_t>::max();
    const auto ia = std::bit_cast<std::int64_t>(std::fabs(a)), ib = std::bit_cast<std::int64_t>(std::fabs(b));
    return ia > ib ? ia - ib : ib - ia;
}

// The index of the first value whose bits differ (NaN payloads too), or -1; 0 for arrays of unequal length.
inline int FirstBitDifference(const std::vector<double>& x, const std::vector<double>& y)
{
    if (x.size() != y.size())
        return 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::bit_cast<std::int64_t>(x[i]) != std::bit_cast<std::int64_t>(y[i]))
            return static_cast<int>(i);
    return -1;
}

// Runs kernel(in, out, n) on x, its input misalignBytes off 32-byte alignment (the output at 24 - misalignBytes),
// or in place; the guards around both must stay intact. Returns the results.
template <class Kernel>
std::vector<double> RunArrayKernel(Kernel kernel, const std::vector<double>& x, int misalignBytes, bool inPlace)
{
    constexpr double kGuard = 4321.0;
    const int n = static_cast<int>(x.size());
    GuardedArray<double> in(n, misalignBytes, kGuard), out(n, 24 - misalignBytes, kGuard);
    std::copy(x.begin(), x.end(), in.Data());
    double* result = inPlace ? in.Data() : out.Data();
    kernel(in.Data(), result, n);
    EXPECT_TRUE(in.GuardsIntact());
    EXPECT_TRUE(out.GuardsIntact());
    return std::vector<double>(result, result + n);
}

// The dispatching entry point gives exactly what the form this processor is given gives.
template <class Kernel>
void ExpectDispatchMatches(Kernel dispatched, Kernel avx2, Kernel plain, bool hasAvx2, const std::vector<double>& x)
{
    const int n = static_cast<int>(x.size());
    std::vector<double> viaDispatch(x.size()), direct(x.size());
    dispatched(x.data(), viaDispatch.data(), n);
    (hasAvx2 ? avx2 : plain)(x.data(), direct.data(), n);
    EXPECT_EQ(viaDispatch, direct);
}

// A pointwise kernel's result for each value is its own: the same bits as the value alone gives, at every length,
// place, alignment and in place, with other values (special ones too) beside it; and that alone result is what
// the grouped form gives for four copies of the value (so the vector form inside its range, the reference
// outside it). `pointwise` and `grouped` are kernel(in, out, n).
template <class Kernel>
void ExpectPointwise(Kernel pointwise, Kernel grouped, const std::vector<double>& x)
{
    const int total = static_cast<int>(x.size());
    std::vector<double> alone(x.size());
    for (int i = 0; i < total; ++i) {
        pointwise(&x[i], &alone[i], 1);
        const double four[4] = {x[i], x[i], x[i], x[i]};
        double fourOut[4];
        grouped(four, fourOut, 4);
        EXPECT_EQ(FirstBitDifference({alone[i]}, {fourOut[0]}), -1) << "x " << x[i];
    }
    for (int from : {0, 1, 3}) {
        for (int n = 1; from + n <= total && n <= 37; ++n) {
            const std::vector<double> part(x.begin() + from, x.begin() + from + n);
            const std::vector<double> expected(alone.begin() + from, alone.begin() + from + n);
            for (int misalign : {0, 8, 24}) {
                for (bool inPlace : {false, true}) {
                    const int at = FirstBitDifference(RunArrayKernel(pointwise, part, misalign, inPlace), expected);
                    EXPECT_EQ(at, -1) << "from " << from << " n " << n << " misalign " << misalign << " in place "
                                      << inPlace << " value " << (at >= 0 ? part[size_t(at)] : 0.0);
                    if (at >= 0)
                        return;
                }
            }
        }
    }
}

}  // namespace nuvel::test
