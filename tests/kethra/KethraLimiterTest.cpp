// KETHRA's true-peak limiter measured at its outputs: transparency under the ceiling, the lengths at every
// rate and the gain of a lone peak (reached exactly when it leaves the delay, held, released), a release that
// lengthens with the time spent limiting and forgets it after a rest, true-peak
// detection of a quarter-rate sine, the dual-mono shortcut, swapped channels, Rearm continuity and Rearm after an
// idle stretch,
// non-finite input and no allocation while processing; the peak test that spares the fit never passes a peak
// over the ceiling, and its AVX form answers as the plain one; a run's interpolated points are the sums in tap
// order in either form, and the AVX fits round as the plain ones; runs of frames give the bits of single frames.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "plugins/kethra/KethraLimiter.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Noise.h"

namespace nuvel {
namespace {

struct Frames {
    std::vector<double> l, r, gain;
    std::vector<double> side[4];  // index k + 2 s
};

// Runs n frames; side stream s of channel k carries (s + 2) x the channel's input.
Frames run(KethraLimiter& lim, const std::vector<double>& l, const std::vector<double>& r, double ceiling,
        int channels = 2)
{
    Frames out;
    const size_t n = l.size();
    out.l.resize(n);
    out.r.resize(n);
    out.gain.resize(n);
    for (auto& s : out.side) s.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double in[2] = {l[i], r[i]};
        const double sideIn[4] = {2.0 * l[i], 2.0 * r[i], 3.0 * l[i], 3.0 * r[i]};
        double o[2] = {}, sideOut[4] = {};
        out.gain[i] = lim.Process(in, o, channels, ceiling, sideIn, sideOut, 2);
        out.l[i] = o[0];
        out.r[i] = o[1];
        for (int s = 0; s < 4; ++s) out.side[s][i] = sideOut[s];
    }
    return out;
}

std::vector<double> scaled(std::vector<double> x, double by)
{
    for (double& v : x) v *= by;
    return x;
}

TEST(KethraLimiter, UnderTheCeilingPassesExactlyDelayed)
{
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0}) {
        KethraLimiter lim;
        lim.Configure(rate);
        // Uniform noise of 0.4 peaks below 0.9 between samples.
        const std::vector<double> l = scaled(test::RealNoise(4000, 1), 0.4);
        const std::vector<double> r = scaled(test::RealNoise(4000, 2), 0.4);
        const Frames out = run(lim, l, r, 1.0);
        const int d = lim.LookAhead();
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(out.gain[i], 1.0) << rate << " " << i;
            const double l0 = i >= size_t(d) ? l[i - d] : 0.0, r0 = i >= size_t(d) ? r[i - d] : 0.0;
            ASSERT_EQ(out.l[i], l0) << i;
            ASSERT_EQ(out.r[i], r0) << i;
            ASSERT_EQ(out.side[0][i], 2.0 * l0);
            ASSERT_EQ(out.side[1][i], 2.0 * r0);
            ASSERT_EQ(out.side[2][i], 3.0 * l0);
            ASSERT_EQ(out.side[3][i], 3.0 * r0);
        }
    }
}

// A lone 2.0 in silence against a ceiling of 1 needs a gain of exactly 0.5. The detector first sees it
// (between samples) 24 frames after it arrived, the two boxes bring the gain down over smoothSpan frames, and
// the sample leaves the delay at lookAhead as exactly 1.0.
TEST(KethraLimiter, LoneSampleIsAtTheCeilingWhenItLeavesTheDelay)
{
    struct Row {
        double rate;
        KethraLimiter::Geometry lengths;  // lookAhead, smoothSpan, window, boxes, hold block
    };
    const Row rows[] = {
        {8000.0, {33, 9, 9, 5, 5, 8}},
        {44100.0, {66, 42, 42, 22, 21, 44}},
        {48000.0, {72, 48, 48, 25, 24, 48}},
        {96000.0, {144, 120, 120, 61, 60, 96}},
        {384000.0, {511, 487, 487, 244, 244, 384}},
    };
    for (const Row& row : rows) {
        KethraLimiter lim;
        lim.Configure(row.rate);
        const KethraLimiter::Geometry& g = lim.Lengths();
        EXPECT_EQ(g.lookAhead, row.lengths.lookAhead) << row.rate;
        EXPECT_EQ(g.smoothSpan, row.lengths.smoothSpan) << row.rate;
        EXPECT_EQ(g.windowLength, row.lengths.windowLength) << row.rate;
        EXPECT_EQ(g.boxFirst, row.lengths.boxFirst) << row.rate;
        EXPECT_EQ(g.boxSecond, row.lengths.boxSecond) << row.rate;
        EXPECT_EQ(g.holdBlockLength, row.lengths.holdBlockLength) << row.rate;

        std::vector<double> x(2000, 0.0);
        x[0] = 2.0;
        const Frames out = run(lim, x, x, 1.0);
        const int d = row.lengths.lookAhead;
        const int firstReduced = d - row.lengths.smoothSpan;
        for (int i = 0; i < firstReduced; ++i) ASSERT_EQ(out.gain[i], 1.0) << row.rate << " " << i;
        EXPECT_LT(out.gain[firstReduced], 1.0) << row.rate;
        EXPECT_GT(out.gain[d - 1], 0.5) << row.rate;
        // Exact at 48 kHz, whose boxes sum the partial gains of the onset without rounding; elsewhere the
        // running sums keep a rounding residue until their next rebuild.
        const double tolerance = row.rate == 48000.0 ? 0.0 : 1e-14;
        EXPECT_NEAR(out.gain[d], 0.5, tolerance) << row.rate;
        EXPECT_NEAR(out.l[d], 1.0, 2.0 * tolerance) << row.rate;
        EXPECT_NEAR(out.r[d], 1.0, 2.0 * tolerance) << row.rate;
        for (int i = 0; i < d; ++i) ASSERT_EQ(out.l[i], 0.0);
    }
}

TEST(KethraLimiter, LonePeakHoldsAbout50MsThenReleasesWith100Ms)
{
    KethraLimiter lim;
    lim.Configure(48000.0);
    std::vector<double> x(48000, 0.0);
    x[0] = 2.0;
    const Frames out = run(lim, x, x, 1.0);
    // Held over the current block and the 50 before it (1 ms each): about 2415 frames after the peak left.
    for (int i = 72; i < 72 + 2400; ++i) ASSERT_EQ(out.gain[i], 0.5) << i;
    EXPECT_GT(out.gain[72 + 2500], 0.5);
    // Reduction factor - 1 decays with 100 ms: the release blend moved only during the 50 frames of need.
    const int a = 6000, b = 12000;
    const double ra = 1.0 / out.gain[a] - 1.0, rb = 1.0 / out.gain[b] - 1.0;
    const double tauMs = (b - a) / 48.0 / std::log(ra / rb);
    EXPECT_GT(tauMs, 98.0);
    EXPECT_LT(tauMs, 104.0);
    EXPECT_LT(out.gain[47999], 1.0);
}

// The release time constant is 100 ms plus 400 ms x a blend that rises with 1 s while the limiter works and
// falls with 1 s only once the gain is fully back: it holds still through a release, and a long rest forgets the
// loud passage. Each row: seconds of a 1 kHz tone at 2.0 against a ceiling of 1, seconds of silence after it,
// then (with a rest) a lone 2.0; the time constant is measured on the release that follows the last of them.
TEST(KethraLimiter, ReleaseLengthensWithTheTimeSpentLimiting)
{
    struct Row {
        double loudSeconds, restSeconds, tauMs;
    };
    const Row rows[] = {
        {0.5, 0.0, 100.0 + 400.0 * (1.0 - std::exp(-0.5))},
        {3.0, 0.0, 100.0 + 400.0 * (1.0 - std::exp(-3.0))},
        {0.1, 15.0, 100.0},
        // After a long passage the slow release takes some 13 s to reach 1; it must get there, or the blend is
        // never forgotten.
        {3.0, 25.0, 100.0},
    };
    constexpr double kRate = 48000.0;
    for (const Row& row : rows) {
        KethraLimiter lim;
        lim.Configure(kRate);
        const int loud = int(row.loudSeconds * kRate), rest = int(row.restSeconds * kRate);
        const int released = loud + (rest > 0 ? rest : 0);  // the frame the last release's source ends at
        std::vector<double> gain(size_t(released + kRate), 1.0);
        for (size_t i = 0; i < gain.size(); ++i) {
            const int n = int(i);
            double x = n < loud ? 2.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * n / kRate) : 0.0;
            if (rest > 0 && n == released) x = 2.0;
            const double in[2] = {x, x};
            double out[2] = {}, sideOut[4] = {};
            gain[i] = lim.Process(in, out, 2, 1.0, in, sideOut, 0);
        }
        // Past the delay and the 50 ms hold, then half a second of the release.
        const int a = released + 72 + 2500 + 2400, b = a + 24000;
        const double ra = 1.0 / gain[size_t(a)] - 1.0, rb = 1.0 / gain[size_t(b)] - 1.0;
        ASSERT_GT(rb, 0.0) << row.loudSeconds << " " << row.restSeconds;
        const double tauMs = (b - a) / 48.0 / std::log(ra / rb);
        EXPECT_NEAR(tauMs, row.tauMs, 0.02 * row.tauMs) << row.loudSeconds << " " << row.restSeconds;
    }
}

// Samples of 0.5 sin(pi n / 2 + pi / 4) sit at +-0.354: only a true-peak detector sees the 0.5 between them.
TEST(KethraLimiter, QuarterRateSineIsLimitedByItsTruePeak)
{
    for (double ceiling : {0.4, 0.45}) {
        KethraLimiter lim;
        lim.Configure(48000.0);
        std::vector<double> x(24000);
        for (size_t n = 0; n < x.size(); ++n) x[n] = 0.5 * std::sin(std::numbers::pi * n / 2.0 + std::numbers::pi / 4.0);
        const Frames out = run(lim, x, x, ceiling, 1);
        const double settled = out.gain.back();
        // The estimate may read a few per cent above the true peak; below it only by the interpolator's
        // passband ripple at a quarter of the rate (measured 2e-6).
        EXPECT_LE(settled, ceiling / 0.5 * (1.0 + 1e-5)) << ceiling;
        EXPECT_GT(settled, 0.96 * ceiling / 0.5) << ceiling;
        for (size_t n = 12000; n < x.size(); ++n) ASSERT_NEAR(out.gain[n], settled, 1e-12) << n;
    }
}

// The band guard counts only signal near the Nyquist frequency: tones at 0.2 and 0.35 of the rate far over the
// ceiling are limited to the same bits with it as without it, while noise up to the Nyquist frequency, whose peaks
// between samples the phases miss, gets a deeper cut.
TEST(KethraLimiter, BandGuardActsOnlyNearTheNyquistFrequency)
{
    const int n = 12000;
    std::vector<double> tones(n), noise = scaled(test::RealNoise(n, 31), 1.2);
    // Faded in over 20 ms: a step would have content up to the Nyquist frequency.
    for (int i = 0; i < n; ++i)
        tones[size_t(i)] = std::min(1.0, i / 960.0) * (0.7 * std::sin(2.0 * std::numbers::pi * 0.2 * i) +
                                                       0.6 * std::sin(2.0 * std::numbers::pi * 0.35 * i + 1.0));
    auto limited = [](const std::vector<double>& x, bool isGuarded) {
        KethraLimiter lim;
        lim.Configure(48000.0);
        lim.SetBandGuard(isGuarded);
        return run(lim, x, x, 0.5, 1);
    };
    const Frames plain = limited(tones, false), guarded = limited(tones, true);
    double least = 1.0;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(plain.l[size_t(i)]), std::bit_cast<uint64_t>(guarded.l[size_t(i)])) << i;
        least = std::min(least, plain.gain[size_t(i)]);
    }
    EXPECT_LT(least, 0.5);
    const Frames noisePlain = limited(noise, false), noiseGuarded = limited(noise, true);
    double plainSum = 0.0, guardedSum = 0.0;
    for (int i = n / 2; i < n; ++i) {
        plainSum += noisePlain.gain[size_t(i)];
        guardedSum += noiseGuarded.gain[size_t(i)];
    }
    EXPECT_LT(guardedSum, 0.98 * plainSum);
}

TEST(KethraLimiter, DualMonoShortcutGivesTheSameResultAsBothChannels)
{
    // Loud dual-mono noise, a stretch where the channels differ, then dual mono again.
    std::vector<double> l = scaled(test::RealNoise(9000, 5), 1.5);
    std::vector<double> r = l;
    for (int i = 3000; i < 3100; ++i) r[i] = -0.3 * l[i];
    r[6000] = std::nextafter(r[6000], 10.0);
    KethraLimiter shortcut, full;
    shortcut.Configure(48000.0);
    full.Configure(48000.0);
    full.SetMonoShortcut(false);
    const Frames a = run(shortcut, l, r, 0.8), b = run(full, l, r, 0.8);
    double least = 1.0;
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(a.gain[i], b.gain[i]) << i;
        ASSERT_EQ(a.l[i], b.l[i]) << i;
        ASSERT_EQ(a.r[i], b.r[i]) << i;
        least = std::min(least, a.gain[i]);
    }
    EXPECT_LT(least, 0.6);
}

TEST(KethraLimiter, RearmAfterAPauseKeepsTheDelayedSignalContinuous)
{
    KethraLimiter lim;
    lim.Configure(48000.0);
    const int n = 3000;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = 0.6 * std::sin(0.05 * i);
    // Above the ceiling before the pause, so Rearm has a reduction to forget.
    for (int i = 0; i < 500; ++i) x[i] *= 2.0;
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) {
        const double in[2] = {x[i], -x[i]};
        const double sideIn[4] = {x[i], x[i], x[i], x[i]};
        double o[2], sideOut[4];
        if (i >= 1000 && i < 2000) {
            lim.PassIdle(in, o, 2, sideIn, sideOut, 2);
            ASSERT_EQ(lim.LastGain(), 1.0);
        } else {
            if (i == 2000) lim.Rearm();
            lim.Process(in, o, 2, 1.0, sideIn, sideOut, 2);
        }
        ASSERT_EQ(sideOut[3], i >= 72 ? x[i - 72] : 0.0) << i;
        out[i] = o[0];
    }
    // From the pause on the signal (under the ceiling) leaves exactly as it came, across the restart.
    for (int i = 1000; i < n; ++i) ASSERT_EQ(out[i], x[i - 72]) << i;
}

// The need is the larger channel's, whichever channel carries it: swapped channels give the same gains, with
// the ceiling moving and the channels taking turns at the top, far apart or within a hair.
TEST(KethraLimiter, SwappedChannelsGiveTheSameGains)
{
    const int n = 8000;
    std::vector<double> l = test::RealNoise(n, 21), r = test::RealNoise(n, 22);
    const std::vector<double> wobble = test::RealNoise(n, 23);
    for (int i = 0; i < n; ++i) {
        const double sway = 1.0 + 0.4 * std::sin(0.003 * i);
        l[i] *= 1.5 * sway;
        r[i] *= 1.5 / sway;
        // Then nearly the same peaks in both, the larger one now here, now there.
        if (i >= n / 2) r[i] = -l[i] * (1.0 + 1e-4 * wobble[i]);
    }
    KethraLimiter straight, swapped;
    straight.Configure(48000.0);
    swapped.Configure(48000.0);
    double least = 1.0;
    for (int i = 0; i < n; ++i) {
        const double ceiling = 0.8 + 0.1 * std::sin(0.01 * i);
        const double a[2] = {l[i], r[i]}, b[2] = {r[i], l[i]};
        double outA[2], outB[2], side[4];
        const double gain = straight.Process(a, outA, 2, ceiling, a, side, 0);
        ASSERT_EQ(swapped.Process(b, outB, 2, ceiling, b, side, 0), gain) << i;
        ASSERT_EQ(outA[0], outB[1]) << i;
        ASSERT_EQ(outA[1], outB[0]) << i;
        least = std::min(least, gain);
    }
    EXPECT_LT(least, 0.7);
}

// Rearm forgets the detector but keeps the interpolation history: after it, a limiter that idled shows the
// same gains and output as one that limited all along.
TEST(KethraLimiter, RearmAfterIdlingLimitsAsAfterLimiting)
{
    const std::vector<double> l = scaled(test::RealNoise(6000, 11), 1.6);
    const std::vector<double> r = scaled(test::RealNoise(6000, 12), 1.2);
    KethraLimiter idled, busy;
    idled.Configure(48000.0);
    busy.Configure(48000.0);
    double least = 1.0;
    for (int i = 0; i < 6000; ++i) {
        const double in[2] = {l[i], r[i]};
        double a[2], b[2], sideA[4], sideB[4];
        if (i == 3000) {
            idled.Rearm();
            busy.Rearm();
        }
        if (i >= 1000 && i < 3000) {
            idled.PassIdle(in, a, 2, in, sideA, 1);
        } else {
            idled.Process(in, a, 2, 0.9, in, sideA, 1);
        }
        const double gain = busy.Process(in, b, 2, 0.9, in, sideB, 1);
        if (i < 3000) continue;
        ASSERT_EQ(idled.LastGain(), gain) << i;
        ASSERT_EQ(a[0], b[0]) << i;
        ASSERT_EQ(a[1], b[1]) << i;
        least = std::min(least, gain);
    }
    EXPECT_LT(least, 0.8);
}

// Windows of twelve quarter-sample magnitudes: sine peaks of every width and offset, two-tone peaks, flat tops,
// raw noise. sinePeaks: the sines with a crest between points 4 and 7, where the fit looks.
struct PeakWindows {
    std::vector<std::vector<double>> windows, sinePeaks;
};

PeakWindows peakWindows()
{
    PeakWindows p;
    std::vector<std::vector<double>>& windows = p.windows;
    for (double w = 0.02; w < 1.6; w *= 1.13)
        for (double offset = -1.0; offset <= 1.0; offset += 0.0625)
            for (double amplitude : {0.3, 1.0, 1.7}) {
                std::vector<double> q(12), twoTone(12);
                for (int i = 0; i < 12; ++i) {
                    q[i] = std::fabs(amplitude * std::cos(w * (i - 5.5 - offset)));
                    twoTone[i] = std::fabs(amplitude * (std::cos(w * (i - 5.5 - offset)) +
                                                        0.4 * std::cos(2.7 * w * (i - 5.0 + offset))));
                }
                windows.push_back(q);
                windows.push_back(twoTone);
                if (w < 1.0) p.sinePeaks.push_back(q);
            }
    windows.push_back({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
    windows.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    windows.push_back({0.1, 0.2, 0.3, 0.4, 0.9, 0.9, 0.4, 0.3, 0.2, 0.1, 0, 0});
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::vector<double> q = test::RealNoise(12, seed);
        for (double& v : q) v = std::fabs(v);
        windows.push_back(q);
    }
    return p;
}

// Ceilings from well under the fitted peak to just over it.
std::vector<double> ceilingsAround(double peak)
{
    return {0.5 * peak,
            peak * (1.0 - 1e-6),
            std::nextafter(peak, 0.0),
            peak,
            std::nextafter(peak, 10.0),
            peak * (1.0 + 1e-12),
            peak * (1.0 + 1e-6),
            peak * 1.01};
}

// The test may only pass where the fit stays under. A smooth peak is cleared a per cent above it, or the fit
// would run everywhere.
TEST(KethraLimiter, PeakTestNeverPassesAPeakOverTheCeiling)
{
    const PeakWindows p = peakWindows();
    const std::vector<std::vector<double>>& windows = p.windows;
    const std::vector<std::vector<double>>& sinePeaks = p.sinePeaks;
    for (const std::vector<double>& q : windows) {
        const double peak = KethraLimiter::FitPeak(q.data());
        ASSERT_TRUE(std::isfinite(peak));
        for (double ceiling : ceilingsAround(peak)) {
            if (KethraLimiter::IsPeakUnder(q.data(), ceiling)) {
                ASSERT_LE(peak, ceiling) << q[5] << " " << ceiling;
            }
        }
    }
    int cleared = 0;
    for (const std::vector<double>& q : sinePeaks)
        cleared += KethraLimiter::IsPeakUnder(q.data(), 1.01 * KethraLimiter::FitPeak(q.data()));
    EXPECT_GT(cleared, static_cast<int>(sinePeaks.size()) * 9 / 10) << sinePeaks.size();

    // Scaled up to where the bound's squares would overflow, a peak just over the ceiling still does not pass.
    for (double scale : {1e100, 1e150, 1e160, 1e200, 1e300}) {
        std::vector<double> q = {0.1, 0.2, 0.3, 0.6, 0.9, 0.95, 0.7, 0.4, 0.2, 0.1, 0, 0};
        for (double& v : q) v *= scale;
        const double peak = KethraLimiter::FitPeak(q.data());
        const double ceiling = 0.5 * (peak + 0.95 * scale);
        ASSERT_LT(ceiling, peak) << scale;
        EXPECT_FALSE(KethraLimiter::IsPeakUnder(q.data(), ceiling)) << scale;
        if (hasAvx()) {
            EXPECT_FALSE(KethraLimiter::IsPeakUnderAvx(q.data(), ceiling)) << scale;
        }
    }

    // Points that are not numbers or not finite never pass.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e308}) {
        std::vector<double> q = {0.1, 0.2, 0.3, 0.4, 0.5, 0.4, 0.3, 0.2, 0.1, 0, 0, 0};
        for (int i = 2; i <= 9; ++i) {
            std::vector<double> spoilt = q;
            spoilt[i] = bad;
            EXPECT_FALSE(KethraLimiter::IsPeakUnder(spoilt.data(), 4.0)) << bad << " at " << i;
        }
    }
}

// The vector form of the peak test against the plain one over the same windows and ceilings, with points that
// are not numbers, infinite or huge, and windows whose largest point alone decides.
TEST(KethraLimiter, AvxPeakTestAnswersAsThePlainOne)
{
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    std::vector<std::vector<double>> windows = peakWindows().windows;
    const size_t clean = windows.size();
    for (size_t w = 0; w < clean; w += 37)
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e308})
            for (int i = 0; i < 12; i += 3) {
                std::vector<double> spoilt = windows[w];
                spoilt[i] = bad;
                windows.push_back(spoilt);
            }
    int under = 0, over = 0;
    for (const std::vector<double>& q : windows) {
        const double peak = KethraLimiter::FitPeak(q.data());
        std::vector<double> ceilings = ceilingsAround(std::isfinite(peak) && peak > 0.0 ? peak : 1.0);
        ceilings.push_back(q[5]);
        ceilings.push_back(1e300);
        for (double ceiling : ceilings) {
            const bool plain = KethraLimiter::IsPeakUnder(q.data(), ceiling);
            ASSERT_EQ(KethraLimiter::IsPeakUnderAvx(q.data(), ceiling), plain) << q[5] << " " << ceiling;
            (plain ? under : over) += 1;
        }
    }
    // Both answers come up often enough to mean something.
    EXPECT_GT(under, 1000);
    EXPECT_GT(over, 1000);
}

// A run's points (and its band) against the sums in tap order, and the AVX form against the plain one bit for bit, for one
// channel and two and every run length, over histories with zeros of both signs, subnormals and huge values.
TEST(KethraLimiter, RunPointsAreTapOrderSumsInEitherForm)
{
    const TruePeakTable& table = TruePeakTable::Get();
    constexpr int kLength = TruePeakRun::kFrames + TruePeakTable::kTaps;
    const double specials[] = {0.0, -0.0, 1e-310, 5e-324, 3e300, -7.5};
    // The last seed is plain noise: in the others a huge value in nearly every window would hide a wrong sum.
    for (uint32_t seed = 0; seed < 5; ++seed) {
        TruePeakRun plain;
        for (int k = 0; k < 2; ++k) {
            const std::vector<double> x = test::RealNoise(kLength, 70 + 2 * seed + static_cast<uint32_t>(k));
            for (int i = 0; i < kLength; ++i)
                plain.history[k][i] = seed < 4 && i % 5 == static_cast<int>(seed)
                                          ? specials[(i + k) % std::size(specials)]
                                          : x[i];
        }
        for (int channels = 1; channels <= 2; ++channels)
            for (int frames = 1; frames <= TruePeakRun::kFrames; ++frames) {
                TruePeakRun vector = plain;
                truePeakPointsPlain(plain, channels, frames);
                if (hasAvx()) truePeakPointsAvx(vector, channels, frames);
                for (int k = 0; k < channels; ++k)
                    for (int p = 0; p < 4; ++p)
                        for (int i = 0; i < frames; ++i) {
                            // Rows 0..2 the phases 1..3, row 3 the band.
                            const double* taps = p < 3 ? table.taps[p + 1] : table.band;
                            double sum = 0.0;
                            for (int t = 0; t < TruePeakTable::kTaps; ++t)
                                sum += plain.history[k][i + t] * taps[t];
                            ASSERT_EQ(std::bit_cast<uint64_t>(plain.points[k][p][i]), std::bit_cast<uint64_t>(sum))
                                << seed << " " << channels << " " << frames << " " << k << " " << p << " " << i;
                            if (hasAvx()) {
                                ASSERT_EQ(std::bit_cast<uint64_t>(vector.points[k][p][i]),
                                          std::bit_cast<uint64_t>(sum))
                                    << "AVX " << seed << " " << channels << " " << frames << " " << k << " " << p;
                            }
                        }
            }
    }
}

// The vector fits against the plain ones over every five-point run of the peak windows, spoilt ones among them,

// The AVX2 queue of candidates against the plain one, window after window into the same columns, over the peak
// windows with points that are not numbers and plateaus; the plain queue holds FitPeak's local maxima in order.
TEST(KethraLimiter, Avx2CandidateQueueAsThePlainOne)
{
    if (!hasAvx2Fma()) GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<std::vector<double>> windows = peakWindows().windows;
    for (size_t w = 0; w < 60; ++w) {
        std::vector<double> spoilt = windows[w];
        spoilt[4 + w % 6] = std::numeric_limits<double>::quiet_NaN();
        windows.push_back(spoilt);
    }
    windows.push_back({0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0, 0});
    auto plain = std::make_unique<TruePeakCandidates>(), vector = std::make_unique<TruePeakCandidates>();
    int n = 0, candidates = 0;
    for (const std::vector<double>& q : windows) {
        if (n + 4 > TruePeakCandidates::kCapacity - 4) n = 0;
        const int plainEnd = truePeakQueuePlain(q.data(), *plain, n);
        ASSERT_EQ(truePeakQueueAvx2(q.data(), *vector, n), plainEnd);
        for (int i = n; i < plainEnd; ++i) {
            ASSERT_EQ(std::bit_cast<uint64_t>(vector->m2[i]), std::bit_cast<uint64_t>(plain->m2[i]));
            ASSERT_EQ(std::bit_cast<uint64_t>(vector->m1[i]), std::bit_cast<uint64_t>(plain->m1[i]));
            ASSERT_EQ(std::bit_cast<uint64_t>(vector->z[i]), std::bit_cast<uint64_t>(plain->z[i]));
            ASSERT_EQ(std::bit_cast<uint64_t>(vector->p1[i]), std::bit_cast<uint64_t>(plain->p1[i]));
            ASSERT_EQ(std::bit_cast<uint64_t>(vector->p2[i]), std::bit_cast<uint64_t>(plain->p2[i]));
        }
        // In order, each candidate with its neighbours.
        int at = n;
        for (int c = 4; c <= 7; ++c)
            if (q[c] >= q[c - 1] && q[c] >= q[c + 1] && q[c] > 0.0) {
                ASSERT_EQ(std::bit_cast<uint64_t>(plain->m2[at]), std::bit_cast<uint64_t>(q[c - 2]));
                ASSERT_EQ(std::bit_cast<uint64_t>(plain->z[at]), std::bit_cast<uint64_t>(q[c]));
                ASSERT_EQ(std::bit_cast<uint64_t>(plain->p2[at]), std::bit_cast<uint64_t>(q[c + 2]));
                ++at;
            }
        ASSERT_EQ(at, plainEnd);
        candidates += plainEnd - n;
        n = plainEnd;
    }
    EXPECT_GT(candidates, 200);
}
// in counts that end inside a group of four.
TEST(KethraLimiter, AvxFitsRoundAsThePlainOnes)
{
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    std::vector<std::vector<double>> windows = peakWindows().windows;
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e308}) {
        std::vector<double> spoilt = windows[windows.size() / 2];
        spoilt[6] = bad;
        windows.push_back(spoilt);
    }
    std::vector<double> runs;  // five points each
    for (const std::vector<double>& q : windows)
        for (int c = 2; c <= 9; ++c) runs.insert(runs.end(), q.begin() + c - 2, q.begin() + c + 3);
    const int total = static_cast<int>(runs.size() / 5);
    int fitted = 0;
    for (int first = 0; first < total; first += TruePeakCandidates::kCapacity - 4) {
        for (int count : {TruePeakCandidates::kCapacity - 4, 1, 3, 6}) {
            count = std::min(count, total - first);
            TruePeakCandidates c;
            for (int i = 0; i < count; ++i) {
                const double* r = runs.data() + 5 * (first + i);
                c.m2[i] = r[0];
                c.m1[i] = r[1];
                c.z[i] = r[2];
                c.p1[i] = r[3];
                c.p2[i] = r[4];
            }
            std::vector<double> plain(TruePeakCandidates::kCapacity), vector(TruePeakCandidates::kCapacity);
            truePeakFitsPlain(c, plain.data(), count);
            truePeakFitsAvx(c, vector.data(), count);
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(std::bit_cast<uint64_t>(vector[i]), std::bit_cast<uint64_t>(plain[i]))
                    << "run " << first + i;
                fitted += plain[i] > c.z[i];
            }
        }
    }
    // The fits rise over their middle point often enough to mean something.
    EXPECT_GT(fitted, 1000);
}

// Runs of any length, across the limit of one detection pass, give the bits of frame-by-frame processing: gains,
// outputs and side streams, stereo, dual mono, one channel and in place, under a ceiling that moves.
TEST(KethraLimiter, RunsGiveTheSameResultAsSingleFrames)
{
    const int n = 6000;
    const std::vector<double> noiseL = scaled(test::RealNoise(n, 21), 1.4);
    const std::vector<double> noiseR = scaled(test::RealNoise(n, 22), 1.1);
    struct Case {
        const char* name;
        int channels;
        bool isDualMono, isInPlace;
    };
    for (bool isGuarded : {false, true})
    for (const Case& k : {Case{"stereo", 2, false, false}, Case{"dual mono", 2, true, false},
                          Case{"one channel", 1, false, false}, Case{"in place", 2, false, true}}) {
        SCOPED_TRACE(isGuarded ? "band guard" : "no band guard");
        std::vector<double> l = noiseL, r = k.isDualMono ? noiseL : noiseR, ceilings(n);
        for (int i = 0; i < n; ++i) ceilings[i] = 0.6 + 0.3 * std::sin(0.002 * i);
        std::vector<double> side[4];
        for (int j = 0; j < 4; ++j) side[j] = scaled(j % 2 == 0 ? l : r, j + 2.0);
        KethraLimiter single, runs;
        single.Configure(44100.0);
        runs.Configure(44100.0);
        single.SetBandGuard(isGuarded);
        runs.SetBandGuard(isGuarded);
        std::vector<double> out[2], sideOut[4], gains(n);
        for (auto& v : out) v.assign(n, 0.0);
        for (auto& v : sideOut) v.assign(n, 0.0);
        // In place: each output row starts as its input row and is passed as both.
        if (k.isInPlace) {
            out[0] = l;
            out[1] = r;
            for (int j = 0; j < 4; ++j) sideOut[j] = side[j];
        }
        const int lengths[] = {1, 5, 16, 17, 40, 3, 33};
        for (int i = 0, run = 0; i < n; ++run) {
            const int length = std::min(lengths[run % std::size(lengths)], n - i);
            double* o[2] = {out[0].data() + i, out[1].data() + i};
            double* so[4] = {sideOut[0].data() + i, sideOut[1].data() + i, sideOut[2].data() + i,
                             sideOut[3].data() + i};
            const double* in[2] = {l.data() + i, r.data() + i};
            const double* si[4] = {side[0].data() + i, side[1].data() + i, side[2].data() + i, side[3].data() + i};
            if (k.isInPlace) {
                for (int c = 0; c < 2; ++c) in[c] = o[c];
                for (int j = 0; j < 4; ++j) si[j] = so[j];
            }
            runs.ProcessRun(in, o, k.channels, ceilings.data() + i, si, so, 2, gains.data() + i, length);
            i += length;
            ASSERT_EQ(runs.LastGain(), gains[i - 1]) << k.name << " " << i;
        }
        double least = 1.0;
        for (int i = 0; i < n; ++i) {
            const double in[2] = {l[i], r[i]};
            const double sideIn[4] = {side[0][i], side[1][i], side[2][i], side[3][i]};
            double o[2] = {}, so[4] = {};
            const double gain = single.Process(in, o, k.channels, ceilings[i], sideIn, so, 2);
            ASSERT_EQ(gains[i], gain) << k.name << " " << i;
            for (int c = 0; c < k.channels; ++c) {
                ASSERT_EQ(out[c][i], o[c]) << k.name << " " << i;
                ASSERT_EQ(sideOut[c][i], so[c]) << k.name << " " << i;
                ASSERT_EQ(sideOut[2 + c][i], so[2 + c]) << k.name << " " << i;
            }
            least = std::min(least, gain);
        }
        EXPECT_LT(least, 0.6) << k.name;
    }
}

TEST(KethraLimiter, NonFiniteInputCountsAsSilenceForTheDetector)
{
    KethraLimiter lim;
    lim.Configure(48000.0);
    std::vector<double> x(3000, 0.0), y(3000, 0.0);
    for (int i = 0; i < 3000; ++i) x[i] = y[i] = 0.5 * std::sin(0.01 * i);
    x[100] = std::numeric_limits<double>::quiet_NaN();
    y[101] = std::numeric_limits<double>::infinity();
    x[1500] = 3.0;
    const Frames out = run(lim, x, y, 1.0);
    for (int i = 0; i < 1500 + 24; ++i) ASSERT_EQ(out.gain[i], 1.0) << i;
    // The delay carries what it was given; the peak after the burst is still caught.
    EXPECT_TRUE(std::isnan(out.l[172]));
    EXPECT_TRUE(std::isinf(out.r[173]));
    EXPECT_NEAR(std::fabs(out.l[1572]), 1.0, 1e-5);
    for (double g : out.gain) ASSERT_TRUE(std::isfinite(g));
}

TEST(KethraLimiter, ProcessingAllocatesNothing)
{
    KethraLimiter lim;
    lim.Configure(44100.0);
    const std::vector<double> x = scaled(test::RealNoise(4096, 8), 2.0);
    double o[2], sideOut[4];
    test::ScopedAllocationCount count;
    for (int i = 0; i < 4096; ++i) {
        const double in[2] = {x[i], x[(i * 7) % 4096]};
        lim.Process(in, o, 2, 0.5, in, sideOut, 1);
        if (i == 2000) lim.Rearm();
    }
    lim.Configure(96000.0);
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
}  // namespace nuvel
