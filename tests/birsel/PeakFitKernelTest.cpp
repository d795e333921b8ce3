#include "plugins/birsel/PeakFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/core/CpuFeatures.h"

namespace nuvel {
namespace {

// Peaks at rising log frequencies with levels and weights of a noisy spectrum, their angles for a fit of
// half-width t with the inner part a third of it.
struct Peaks {
    std::vector<double> logFreq, levelDb, weight, cosAngle, sinAngle;
    double a = 0.0, inner = 0.0;

    explicit Peaks(int n, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> step(0.002, 0.03), level(-90.0, 0.0);
        const double t = 0.4;
        inner = t / 3.0;
        a = std::numbers::pi / (t - inner);
        double x = 9.0;
        for (int i = 0; i < n; ++i) {
            x += step(rng);
            logFreq.push_back(x);
            levelDb.push_back(level(rng));
            weight.push_back(std::pow(10.0, levelDb.back() / 20.0));
            cosAngle.push_back(std::cos(a * (x - logFreq[0])));
            sinAngle.push_back(std::sin(a * (x - logFreq[0])));
        }
    }
    PeakFitPoints Points() const
    {
        return {logFreq.data(), levelDb.data(), weight.data(), cosAngle.data(), sinAngle.data()};
    }
};

// The sums from their definition, one neighbour after the other, the taper from the distance itself.
PeakFitSums definition(const Peaks& pk, const PeakFitRuns& runs)
{
    PeakFitSums s;
    const double x = pk.logFreq[runs.peak];
    auto add = [&](int q, double& sideW, double& sideWd, double& sideWy) {
        const double d = pk.logFreq[q] - x;
        const double w = pk.weight[q] * (0.5 + 0.5 * std::cos(pk.a * (std::fabs(d) - pk.inner)));
        const double y = pk.levelDb[q];
        s.w += w;
        s.wd += w * d;
        s.wy += w * y;
        s.wdd += w * d * d;
        s.wdy += w * d * y;
        sideW += w;
        sideWd += w * d;
        sideWy += w * y;
    };
    for (int q = runs.leftBegin; q < runs.leftEnd; ++q) add(q, s.leftW, s.leftWd, s.leftWy);
    for (int q = runs.rightBegin; q < runs.rightEnd; ++q) add(q, s.rightW, s.rightWd, s.rightWy);
    return s;
}

std::vector<double> fields(const PeakFitSums& s)
{
    return {s.w, s.wd, s.wy, s.wdd, s.wdy, s.leftW, s.leftWd, s.leftWy, s.rightW, s.rightWd, s.rightWy};
}

// Runs of every length around the vector width, empty ones included, on both sides of peaks along the array.
template <typename F>
void forEachRuns(const Peaks& pk, F&& check)
{
    const int n = static_cast<int>(pk.logFreq.size());
    for (int peak = 12; peak < n - 12; peak += 7)
        for (int left = 0; left <= 10; ++left)
            for (int right : {0, 1, 3, 4, 5, 8, 9}) {
                const PeakFitRuns runs{peak, peak - 1 - left, peak - 1, peak + 2, peak + 2 + right};
                SCOPED_TRACE(testing::Message() << "peak " << peak << " left " << left << " right " << right);
                check(runs);
                if (testing::Test::HasFatalFailure()) return;
            }
}

TEST(PeakFitKernelTest, PlainFollowsTheDefinition)
{
    const Peaks pk(200, 5u);
    forEachRuns(pk, [&](const PeakFitRuns& runs) {
        const std::vector<double> got = fields(peakFitSumsPlain(pk.Points(), runs, std::cos(pk.a * pk.inner),
                                                               std::sin(pk.a * pk.inner)));
        const std::vector<double> want = fields(definition(pk, runs));
        // Only the order of the adds and the angle rule's rounding differ: a few ulps of the sum of magnitudes.
        const double scale = 1e-12 * (std::fabs(want[0]) * 100.0 + 1e-300);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], scale) << "sum " << i;
    });
}

TEST(PeakFitKernelTest, AvxMatchesPlainToTheBit)
{
    if (!hasAvx())
        GTEST_SKIP() << "no AVX on this processor";
    const Peaks pk(200, 11u);
    const double ci = std::cos(pk.a * pk.inner), si = std::sin(pk.a * pk.inner);
    forEachRuns(pk, [&](const PeakFitRuns& runs) {
        const std::vector<double> plain = fields(peakFitSumsPlain(pk.Points(), runs, ci, si));
        const std::vector<double> avx = fields(peakFitSumsAvx(pk.Points(), runs, ci, si));
        ASSERT_EQ(std::memcmp(plain.data(), avx.data(), plain.size() * sizeof(double)), 0)
            << "w " << plain[0] << " vs " << avx[0] << ", right wy " << plain[10] << " vs " << avx[10];
    });
}

}  // namespace
}  // namespace nuvel
