#include "plugins/ophran/NoiseReductionBins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/ArrayKernelCheck.h"

namespace nuvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Inputs for one length: four arrays of values (with a margin past n for the span maxima), mostly levels and
// powers of the engine's ranges, one in four taken from the values where selects and rounding could part: NaN,
// both zeros, infinities, extremes, the comparisons' edges (-1e-9, the 6 dB test); window bounds for the means.
struct Inputs {
    std::vector<double> a, b, c, d;
    std::vector<int32_t> lo, hi;
    std::vector<double> width;
};

Inputs inputsFor(int n, unsigned seed)
{
    static const double kSpecial[] = {kNaN, 0.0,    -0.0,   kInf,  -kInf, 1e-300, -1e-300, 1e300,
                                      -300, -1e-9,  -1e-10, 1.0,   6.0,   -6.0,   0.5,     3.0};
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> level(-120.0, 20.0);
    std::uniform_int_distribution<int> pick(0, 63);
    const int margin = 64;
    const auto values = [&] {
        std::vector<double> v(n + margin);
        for (double& x : v) {
            const int p = pick(gen);
            x = p < 16 ? kSpecial[p] : level(gen);
        }
        return v;
    };
    Inputs in{values(), values(), values(), values(), {}, {}, {}};
    std::uniform_int_distribution<int> start(0, std::max(0, n - 1)), length(0, 40);
    for (int k = 0; k < n; ++k) {
        const int lo = start(gen), hi = std::min(n - 1, lo + length(gen));
        in.lo.push_back(lo);
        in.hi.push_back(hi);
        in.width.push_back(hi - lo + 1);
    }
    return in;
}

// One kernel run in a given form: the arrays it writes, one after the other.
using Run = std::function<std::vector<double>(const NoiseReductionBins&, const Inputs&, int)>;

std::vector<double> joined(std::initializer_list<std::vector<double>> parts, int n)
{
    std::vector<double> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.begin() + n);
    return all;
}

struct Case {
    const char* name;
    Run run;
};

const NoiseReductionBins::TargetSettings kRoomOn = {12.0, 18.0, 3.0, 0.4, 0.4, 20.0, true};
const NoiseReductionBins::TargetSettings kRoomOff = {3.0, 60.0, 3.0, 1.0, 0.0, 30.0, false};

// Two arrays as one spectrum, interleaved (re, im).
std::vector<double> interleaved(const std::vector<double>& re, const std::vector<double>& im, int n)
{
    std::vector<double> z(2 * n);
    for (int k = 0; k < n; ++k) z[2 * k] = re[k], z[2 * k + 1] = im[k];
    return z;
}

const Case kCases[] = {
    {"powers of one and two spectra", [](const NoiseReductionBins& f, const Inputs& in, int n) {
         const std::vector<double> first = interleaved(in.a, in.b, n), second = interleaved(in.c, in.d, n);
         std::vector<double> one(n), two(n);
         f.powers(one.data(), first.data(), nullptr, 1.0, n);
         f.powers(two.data(), first.data(), second.data(), 2.0 / 3.0, n);
         return joined({one, two}, n);
     }},
    {"product", [](const NoiseReductionBins& f, const Inputs& in, int n) {
         std::vector<double> out(n);
         f.product(out.data(), in.a.data(), in.b.data(), n);
         return out;
     }},
    {"window means", [](const NoiseReductionBins& f, const Inputs& in, int n) {
         std::vector<double> means(n), powers(n);
         f.windowMeans(means.data(), in.a.data(), in.lo.data(), in.hi.data(), in.width.data(), n);
         f.windowMeanPowers(powers.data(), in.b.data(), in.lo.data(), in.hi.data(), in.width.data(), n);
         return joined({means, powers}, n);
     }},
    {"levels and minima", [](const NoiseReductionBins& f, const Inputs& in, int n) {
         std::vector<double> level = in.a, subMin = in.b, minDb(n), again = in.b, againMin(n);
         f.follow(level.data(), in.c.data(), 0.8, n);
         f.minima(subMin.data(), minDb.data(), level.data(), in.d.data(), false, n);
         f.minima(again.data(), againMin.data(), level.data(), in.d.data(), true, n);
         return joined({level, subMin, minDb, again, againMin}, n);
     }},
    {"presence and noise", [](const NoiseReductionBins& f, const Inputs& in, int n) {
         std::vector<double> presence = in.a, noise = in.b;
         f.presence(presence.data(), in.c.data(), in.d.data(), n);
         f.noise(noise.data(), presence.data(), in.c.data(), in.d.data(), 0.96, 1.01, n);
         return joined({presence, noise}, n);
     }},
    {"fast and held levels", [](const NoiseReductionBins& f, const Inputs& in, int n) {
         std::vector<double> fast = in.a, hold = in.b, fast2 = in.a, hold2 = in.b;
         f.fastAndHeld(fast.data(), hold.data(), in.c.data(), 0.5, 0.05, true, -300.0, n);
         f.fastAndHeld(fast2.data(), hold2.data(), in.c.data(), 0.5, 0.05, false, -300.0, n);
         return joined({fast, hold, fast2, hold2}, n);
     }},
    {"gain targets", [](const NoiseReductionBins& f, const Inputs& in, int n) {
         std::vector<double> on(n), off(n);
         f.gainTargets(on.data(), in.a.data(), in.b.data(), in.c.data(), in.d.data(), kRoomOn, n);
         f.gainTargets(off.data(), in.a.data(), in.b.data(), in.c.data(), in.d.data(), kRoomOff, n);
         return joined({on, off}, n);
     }},
    {"span maxima", [](const NoiseReductionBins& f, const Inputs& in, int n) {
         std::vector<double> one(n), eight(n), many(n);
         f.spanMaxima(one.data(), in.a.data(), 1, n);
         f.spanMaxima(eight.data(), in.a.data(), 8, n);
         f.spanMaxima(many.data(), in.b.data(), 64, n);
         std::vector<double> pairs(n);
         f.pairMaxima(pairs.data(), in.c.data(), in.lo.data(), in.hi.data(), n);
         return joined({one, eight, many, pairs}, n);
     }},
    {"gain smoothing and resynthesis", [](const NoiseReductionBins& f, const Inputs& in, int n) {
         std::vector<double> smooth = in.a, overlap = in.d;
         f.smoothGains(smooth.data(), in.b.data(), 0.9, 0.2, n);
         const int hop = n / 4;
         std::vector<double> out(hop + 1);
         f.overlapAdd(overlap.data(), out.data(), in.a.data(), in.b.data(), 1.0 / 8192.0, n, hop);
         out.resize(n);
         return joined({smooth, overlap, out}, n);
     }},
};

TEST(NoiseReductionBins, Avx2FormsGiveThePlainFormsValuesBitForBit)
{
    if (!hasAvx2Fma())
        GTEST_SKIP() << "no AVX2 on this processor";
    const NoiseReductionBins& plain = noiseReductionBinsPlain();
    const NoiseReductionBins& avx2 = noiseReductionBinsAvx2();
    // Tails of every length past the four-lane groups, and the engine's bin counts.
    for (const int n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 513, 1025, 2049}) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            const Inputs in = inputsFor(n, seed);
            for (const Case& c : kCases) {
                const std::vector<double> expected = c.run(plain, in, n), actual = c.run(avx2, in, n);
                const int at = test::FirstBitDifference(expected, actual);
                EXPECT_EQ(at, -1) << c.name << ", n " << n << ", seed " << seed << ": "
                                  << (at >= 0 ? expected[at] : 0.0) << " vs " << (at >= 0 ? actual[at] : 0.0);
            }
        }
    }
}

TEST(NoiseReductionBins, DispatchPicksTheProcessorsForm)
{
    EXPECT_EQ(&noiseReductionBins(), hasAvx2Fma() ? &noiseReductionBinsAvx2() : &noiseReductionBinsPlain());
}

// The plain forms against the engine's rules bin by bin, where the selects decide: the clamp of the gain rule,
// the bounds of the noise, the settling of the smoothed gain.
TEST(NoiseReductionBins, PlainFormsFollowTheRules)
{
    const NoiseReductionBins& f = noiseReductionBinsPlain();
    // noise -60 dB: gate -48 (threshold 12), floor -57; no voice, so the gate is whole. A fast level at the gate
    // and above keeps the bin, 6 dB under it takes the full reduction, 3 dB under it half (smoothstep(0.5)), and
    // deeper still (7.5 dB under) the reduction stays full.
    const double noiseDb[] = {-60.0, -60.0, -60.0, -60.0, -60.0};
    const double hold[] = {-300.0, -300.0, -300.0, -300.0, -300.0};
    const double fast[] = {-40.0, -48.0, -54.0, -51.0, -55.5};
    const double topWeight[] = {0.0, 0.0, 0.0, 0.0, 0.0};
    double target[5];
    f.gainTargets(target, noiseDb, hold, fast, topWeight, {12.0, 60.0, 3.0, 1.0, 0.0, 20.0, false}, 5);
    EXPECT_EQ(target[0], 0.0);
    EXPECT_EQ(target[1], 0.0);
    EXPECT_EQ(target[2], -20.0);
    EXPECT_DOUBLE_EQ(target[3], -10.0);
    EXPECT_EQ(target[4], -20.0);

    // Presence moves four fifths of the way to 1 where the level stands more than 6 dB over its minimum, else
    // to 0.
    double presenceNow[] = {0.5, 0.5, 0.0};
    const double level[] = {-40.0, -44.0, -30.0}, minDb[] = {-50.0, -50.0, -50.0};
    f.presence(presenceNow, level, minDb, 3);
    EXPECT_DOUBLE_EQ(presenceNow[0], 0.9);
    EXPECT_DOUBLE_EQ(presenceNow[1], 0.1);
    EXPECT_DOUBLE_EQ(presenceNow[2], 0.8);

    // Doubling spans: next[i] is the larger of span[i] and span[i + half]; a pair maximum the larger of the two
    // spans it names, from the first entry on.
    const double span[] = {-3.0, -9.0, -1.0, -7.0, -2.0, -8.0};
    double next[4];
    f.spanMaxima(next, span, 2, 4);
    EXPECT_EQ(std::vector<double>(next, next + 4), (std::vector<double>{-1.0, -7.0, -1.0, -7.0}));
    const int32_t firsts[] = {1, 0, 5}, seconds[] = {3, 2, 4};
    double pairs[3];
    f.pairMaxima(pairs, span, firsts, seconds, 3);
    EXPECT_EQ(std::vector<double>(pairs, pairs + 3), (std::vector<double>{-7.0, -1.0, -2.0}));

    // The average (presence 1 keeps the old noise 10) is bounded by 4 m; a noise that the average would lift fast
    // rises by no more than `rise`, or up to m where that is higher.
    double noise[] = {10.0, 0.5, 0.5};
    const double presence[] = {1.0, 0.0, 0.0}, minPower[] = {1.0, 1.0, 0.2}, smoothPower[] = {1.0, 10.0, 10.0};
    f.noise(noise, presence, minPower, smoothPower, 0.9, 1.2, 3);
    EXPECT_EQ(noise[0], 4.0);
    EXPECT_EQ(noise[1], 1.0);
    EXPECT_EQ(noise[2], 1.2 * 0.5);

    // A gain within 1e-9 dB of 0 settles at 0; a deeper target is approached at `deeper`, a shallower at `lifting`.
    double smooth[] = {-1e-10, -10.0, -10.0};
    const double targets[] = {0.0, -20.0, 0.0};
    f.smoothGains(smooth, targets, 0.5, 0.25, 3);
    EXPECT_EQ(smooth[0], 0.0);
    EXPECT_EQ(smooth[1], -15.0);
    EXPECT_EQ(smooth[2], -2.5);
}

}  // namespace
}  // namespace nuvel
