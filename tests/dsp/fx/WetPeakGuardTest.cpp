// The wet-signal peak guard measured from outside: its look-ahead, the wet gain it solves, the ceiling it holds
// from the dry peak, the look-ahead that lowers the gain before a peak is heard, the loudness match with its
// gates and limits, a guard woken after following its partner, and its handling of channel counts and bad samples.
//
// Where only the peak guard is under test the caller's output level is 2.5: the output factor min(1, level x
// match gain) is then exactly 1 whatever the match gain does (it never falls below about 0.5).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/SpaceTestSupport.h"
#include "dsp/dynamics/LoudnessMeter.h"
#include "dsp/fx/WetPeakGuard.h"

namespace nuvel {
namespace {

using test::Stereo;

constexpr double kRate = 48000.0;
constexpr int kL = 144;  // the look-ahead at 48 kHz
constexpr double kUnityFactor = 2.5;

struct GuardRun {
    Stereo out, dryOut, auxOut;
};

// Runs a fresh guard over dry and wet (aux: the wet again) with fixed gains.
GuardRun RunGuard(const Stereo& dry, const Stereo& wet, double dryGain, double outLevel, bool hasLookAhead,
                  int numChannels = 2, double rate = kRate) {
    auto guard = std::make_unique<WetPeakGuard>();
    guard->Prepare(rate, hasLookAhead);
    GuardRun r{Stereo(dry.Frames()), Stereo(dry.Frames()), Stereo(dry.Frames())};
    for (std::size_t n = 0; n < dry.Frames(); ++n) {
        const double d[2] = {dry.left[n], dry.right[n]};
        const double w[2] = {wet.left[n], wet.right[n]};
        double o[2] = {}, dOut[2] = {}, aOut[2] = {};
        guard->Process(numChannels, d, dryGain, w, outLevel, o, w, dOut, aOut);
        r.out.left[n] = o[0];
        r.out.right[n] = o[1];
        r.dryOut.left[n] = dOut[0];
        r.dryOut.right[n] = dOut[1];
        r.auxOut.left[n] = aOut[0];
        r.auxOut.right[n] = aOut[1];
    }
    return r;
}

// The dry input's peak of 1 at the first sample, then silence: the ceiling is 1 for 3 s.
Stereo CeilingSetter(std::size_t frames) { return test::Impulse(frames); }

Stereo Tone(std::size_t frames, double hz, double left, double right) {
    Stereo s = test::Sine(frames, hz, 1.0, kRate);
    for (std::size_t n = 0; n < frames; ++n) {
        s.left[n] *= left;
        s.right[n] *= right;
    }
    return s;
}

// The K-weighted mean square of x[begin, end).
double KWeightedPower(const std::vector<double>& x, std::size_t begin, std::size_t end) {
    LoudnessMeter::Section shelf, highPass;
    LoudnessMeter::DesignKWeighting(kRate, shelf, highPass);
    double sum = 0.0;
    for (std::size_t n = 0; n < end; ++n) {
        const double y = LoudnessMeter::RunSection(highPass, LoudnessMeter::RunSection(shelf, x[n]));
        if (n >= begin) sum += y * y;
    }
    return sum / static_cast<double>(end - begin);
}

TEST(WetPeakGuard, LookAheadSamples) {
    struct Row {
        double rate;
        int expected;
    };
    const Row rows[] = {
        {48000.0, 144}, {44100.0, 132}, {96000.0, 288}, {192000.0, 576}, {1.0, 2},   {100.0, 2},
        {681500.0, 2045}, {682000.0, 2046}, {700000.0, 2046}, {0.0, 144}, {-44100.0, 144}, {NAN, 144},
    };
    for (const Row& row : rows) EXPECT_EQ(WetPeakGuard::LookAheadSamples(row.rate), row.expected) << row.rate;
    // Before any Prepare a guard is one for 48 kHz with look-ahead.
    EXPECT_EQ(std::make_unique<WetPeakGuard>()->LookAhead(), 144);
    WetPeakGuard guard;
    guard.Prepare(48000.0, false);
    EXPECT_EQ(guard.LookAhead(), 0);
    guard.Prepare(0.0, true);
    EXPECT_EQ(guard.LookAhead(), 144);
}

TEST(WetPeakGuard, SolveWetGain) {
    struct Row {
        const char* what;
        int numChannels;
        double ceiling;
        double dry[2];
        double dryGain;
        double wet[2];
        double outFactor;
        double expected;
    };
    const Row rows[] = {
        {"no wet sets no bound", 2, 1.0, {0.5, 0.5}, 1.0, {0.0, 0.0}, 1.0, 1.0},
        {"wet pushes the sum over", 2, 1.0, {0.5, 0.0}, 1.0, {1.0, 0.0}, 1.0, 0.5},
        {"the same below zero", 2, 1.0, {-0.5, 0.0}, 1.0, {-1.0, 0.0}, 1.0, 0.5},
        {"wet against the dry part", 2, 1.0, {0.5, 0.0}, 1.0, {-1.0, 0.0}, 1.0, 1.0},
        {"dry alone over, wet along", 2, 0.4, {0.5, 0.0}, 1.0, {0.3, 0.0}, 1.0, 0.0},
        {"dry alone over, wet against", 2, 0.4, {0.5, 0.0}, 1.0, {-0.3, 0.0}, 1.0, 1.0},
        {"the smaller channel bound wins", 2, 1.0, {0.5, 0.5}, 1.0, {1.0, 2.0}, 1.0, 0.25},
        {"the dry gain scales the dry part", 2, 1.0, {0.8, 0.0}, 0.5, {1.2, 0.0}, 1.0, 0.5},
        {"the output factor scales both", 2, 1.0, {1.0, 0.0}, 1.0, {1.0, 0.0}, 0.8, 0.25},
        {"the output factor allows more wet", 2, 1.0, {1.0, 0.0}, 1.0, {1.0, 0.0}, 0.5, 1.0},
        {"no channels reads one", 0, 1.0, {0.5, 0.5}, 1.0, {1.0, 4.0}, 1.0, 0.5},
        {"more than two read two", 5, 1.0, {0.5, 0.5}, 1.0, {1.0, 4.0}, 1.0, 0.125},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(WetPeakGuard::solveWetGain(row.numChannels, row.ceiling, row.dry, row.dryGain, row.wet,
                                                    row.outFactor),
                         row.expected)
            << row.what;

    // A bound a single step under the gain found so far still wins, on either channel and either sign.
    const double overOne = std::nextafter(1.0, 2.0);
    const double dryZero[2] = {0.0, 0.0};
    const double alongFirst[2] = {overOne, 0.0};
    EXPECT_LT(WetPeakGuard::solveWetGain(2, 1.0, dryZero, 1.0, alongFirst, 1.0), 1.0);
    const double againstSecond[2] = {2.0, -std::nextafter(2.0, 3.0)};
    EXPECT_LT(WetPeakGuard::solveWetGain(2, 1.0, dryZero, 1.0, againstSecond, 1.0), 0.5);
}

// After a reset the look-ahead guard is silent for L samples, then passes the dry input L samples late; the
// direct guard passes it at once. Dry alone, at unity gains, is never changed.
TEST(WetPeakGuard, DryAloneIsDelayedByTheLookAheadAndOtherwiseUntouched) {
    const Stereo dry = test::Noise(static_cast<std::size_t>(3.0 * kRate), 0.5);
    const Stereo silence(dry.Frames());
    for (bool hasLookAhead : {true, false}) {
        SCOPED_TRACE(hasLookAhead ? "look-ahead" : "direct");
        const GuardRun r = RunGuard(dry, silence, 1.0, 1.0, hasLookAhead);
        const std::size_t delay = hasLookAhead ? kL : 0;
        for (std::size_t n = 0; n < delay; ++n) {
            ASSERT_EQ(r.out.left[n], 0.0);
            ASSERT_EQ(r.dryOut.left[n], 0.0);
        }
        for (std::size_t n = delay; n < dry.Frames(); ++n) {
            ASSERT_EQ(r.out.left[n], dry.left[n - delay]) << n;
            ASSERT_EQ(r.out.right[n], dry.right[n - delay]) << n;
            ASSERT_EQ(r.dryOut.left[n], dry.left[n - delay]) << n;
        }
    }
}

TEST(WetPeakGuard, AuxiliarySignalTravelsWithTheDry) {
    const Stereo dry = test::Noise(2000, 0.5, 1);
    const Stereo wet = test::Noise(2000, 0.1, 2);
    const GuardRun delayed = RunGuard(dry, wet, 1.0, 1.0, true);
    const GuardRun direct = RunGuard(dry, wet, 1.0, 1.0, false);
    for (std::size_t n = kL; n < dry.Frames(); ++n) {
        ASSERT_EQ(delayed.auxOut.left[n], wet.left[n - kL]);
        ASSERT_EQ(delayed.auxOut.right[n], wet.right[n - kL]);
    }
    EXPECT_EQ(direct.auxOut.left, wet.left);
}

// The wet part alone under a ceiling of 1: one gain for both channels, as small as the louder channel needs
// and no smaller.
TEST(WetPeakGuard, WetIsScaledOnlyAsFarAsNeededOnEveryChannelAtOnce) {
    struct Row {
        double wetLeft, wetRight;
    };
    const Row rows[] = {{0.5, 2.0}, {0.5, 0.8}, {4.0, 0.5}, {0.0, 1.25}};
    const std::size_t frames = static_cast<std::size_t>(0.6 * kRate);
    for (bool hasLookAhead : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << (hasLookAhead ? "look-ahead " : "direct ") << row.wetLeft << " / "
                                            << row.wetRight);
            const Stereo wet = Tone(frames, 1000.0, row.wetLeft, row.wetRight);
            const GuardRun r = RunGuard(CeilingSetter(frames), wet, 1.0, kUnityFactor, hasLookAhead);
            const std::size_t delay = hasLookAhead ? kL : 0;
            // Without look-ahead the ceiling is 2 dB lower, and the gain, falling with 0.5 ms, lets each peak
            // rise a little above it.
            const double ceiling = hasLookAhead ? 1.0 : std::pow(10.0, -0.1);
            const double expected = std::min(1.0, ceiling / std::max(row.wetLeft, row.wetRight));
            const double tolerance = hasLookAhead ? 2e-3 : 1e-2;
            const std::size_t begin = 4800, end = 4800 + 19200;  // whole periods of 1 kHz
            for (int side = 0; side < 2; ++side) {
                const std::vector<double>& y = side == 0 ? r.out.left : r.out.right;
                const double amplitude = side == 0 ? row.wetLeft : row.wetRight;
                if (amplitude == 0.0) continue;
                EXPECT_NEAR(test::ToneAmplitude(y, begin + delay, end + delay, 1000.0, kRate) / amplitude, expected, tolerance);
            }
            // The direct gain falls within a few ms of the wet's onset; the look-ahead one before it is heard.
            const std::size_t settled = hasLookAhead ? delay + 1 : 480;
            EXPECT_LE(test::PeakAbs(r.out.left, settled, frames), 1.0 + 1e-9);
            EXPECT_LE(test::PeakAbs(r.out.right, settled, frames), 1.0 + 1e-9);
        }
    }
}

// After the dry input's peak the ceiling is that peak, kept for 3 s, then falling with a 3 s time constant
// towards the dry's present level (silence, or a quiet steady level); the output stays under it.
TEST(WetPeakGuard, CeilingHeldThreeSecondsThenDecays) {
    const std::size_t frames = static_cast<std::size_t>(7.0 * kRate);
    const double dryPeak = 0.5;
    const Stereo wet = Tone(frames, 1000.0, 1.0, 1.0);
    for (double floor : {0.0, 0.1}) {
        Stereo dry = test::Impulse(frames, dryPeak, dryPeak);
        for (std::size_t n = 1; n < frames; ++n) dry.left[n] = dry.right[n] = floor;
        for (bool hasLookAhead : {true, false}) {
            SCOPED_TRACE(testing::Message() << (hasLookAhead ? "look-ahead" : "direct") << ", dry after the peak " << floor);
            const GuardRun r = RunGuard(dry, wet, 1.0, kUnityFactor, hasLookAhead);
            const std::size_t delay = hasLookAhead ? kL : 0;
            const double scale = hasLookAhead ? 1.0 : std::pow(10.0, -0.1);
            const double overshoot = hasLookAhead ? 1e-9 : 0.01 * scale;
            auto ceilingAt = [&](double seconds) {
                return (floor + (dryPeak - floor) * (seconds <= 3.0 ? 1.0 : std::exp(-(seconds - 3.0) / 3.0))) * scale;
            };
            for (double t = 0.1; t < 6.9; t += 0.05) {
                const std::size_t begin = static_cast<std::size_t>(t * kRate) + delay;
                const std::size_t end = begin + 2400;
                const double peak = test::PeakAbs(r.out.left, begin, end);
                // Under the ceiling of the chunk's start, and near the ceiling at its end.
                ASSERT_LE(peak, ceilingAt(t) + overshoot) << t;
                ASSERT_GE(peak, 0.97 * ceilingAt(t + 0.05)) << t;
            }
        }
    }
}

// With look-ahead the gain is down before a louder wet burst is heard, stays down for the look-ahead plus
// 25 ms after it, then returns with 60 ms; without look-ahead the burst's onset gets past for a moment.
TEST(WetPeakGuard, LookAheadLowersTheGainBeforeThePeakArrives) {
    const std::size_t frames = 30000, burstBegin = 4000, burstEnd = 4480;
    Stereo wet = Tone(frames, 1000.0, 0.5, 0.5);
    for (std::size_t n = burstBegin; n < burstEnd; ++n) {
        wet.left[n] *= 4.0;
        wet.right[n] *= 4.0;
    }
    const Stereo dry = CeilingSetter(frames);
    const GuardRun ahead = RunGuard(dry, wet, 1.0, kUnityFactor, true);
    EXPECT_LE(test::PeakAbs(ahead.out.left, kL + 1, frames), 1.0 + 1e-9);
    // The gain each sample was heard with (where the wet is not near a zero crossing).
    auto gainAt = [&](std::size_t n) {
        for (std::size_t m = n; m < n + 48; ++m)
            if (std::fabs(wet.left[m - kL]) > 0.3) return ahead.out.left[m] / wet.left[m - kL];
        return std::numeric_limits<double>::quiet_NaN();
    };
    EXPECT_NEAR(gainAt(burstBegin + kL), 0.5, 5e-3);  // the burst's first samples already at half gain
    EXPECT_NEAR(gainAt(burstBegin + kL - 200), 1.0, 1e-3);
    // Held for the window after the burst (25 ms + L + 1), then the 60 ms release.
    const std::size_t releaseBegin = burstEnd - 1 + 1200 + kL + 1;
    EXPECT_NEAR(gainAt(burstEnd + kL + 600), 0.5, 1e-3);
    EXPECT_NEAR(gainAt(releaseBegin - 100), 0.5, 1e-3);
    for (std::size_t at : {releaseBegin + 700, releaseBegin + 3000}) {
        const double released = 1.0 - 0.5 * std::exp(-static_cast<double>(at - releaseBegin) / 2880.0);
        EXPECT_NEAR(gainAt(at), released, 0.01) << at;
    }
    EXPECT_NEAR(gainAt(frames - 200), 1.0, 1e-3);

    const GuardRun direct = RunGuard(dry, wet, 1.0, kUnityFactor, false);
    EXPECT_GT(test::PeakAbs(direct.out.left, burstBegin, burstBegin + 48), std::pow(10.0, -0.1) + 0.05);
    EXPECT_LE(test::PeakAbs(direct.out.left, burstBegin + 240, burstEnd), std::pow(10.0, -0.1) + 1e-3);
}

// The look-ahead gain is fully down when the peak is heard at every rate, also where the look-ahead's two
// smoothing boxes cannot be of equal length.
TEST(WetPeakGuard, LookAheadHoldsTheCeilingAtEveryRate) {
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0}) {
        SCOPED_TRACE(rate);
        const std::size_t frames = static_cast<std::size_t>(0.5 * rate);
        Stereo wet = test::Sine(frames, 1000.0, 0.5, rate);
        for (std::size_t n = frames / 4; n < frames / 4 + static_cast<std::size_t>(0.01 * rate); ++n) {
            wet.left[n] *= 4.0;
            wet.right[n] *= 4.0;
        }
        const GuardRun r = RunGuard(CeilingSetter(frames), wet, 1.0, kUnityFactor, true, 2, rate);
        const std::size_t lookAhead = static_cast<std::size_t>(WetPeakGuard::LookAheadSamples(rate));
        EXPECT_LE(test::PeakAbs(r.out.left, lookAhead + 1, frames), 1.0 + 1e-9);
        EXPECT_LE(test::PeakAbs(r.out.right, lookAhead + 1, frames), 1.0 + 1e-9);
    }
}

// The output's loudness follows the dry input's; the match gain stays within about -6..+6 dB and the output
// factor never exceeds 1; quiet blocks count for nothing; a change is matched over seconds; with only dry signal
// the match returns to exactly 1.
TEST(WetPeakGuard, LoudnessMatchFollowsTheDryWithinItsLimits) {
    const std::size_t frames = static_cast<std::size_t>(20.0 * kRate);
    const Stereo dry = test::Noise(frames, 0.5, 11);
    {
        SCOPED_TRACE("louder output matched down");
        const Stereo wet = test::Noise(frames, 0.4, 12);
        const GuardRun r = RunGuard(dry, wet, 1.0, 1.0, true);
        const std::size_t begin = frames - static_cast<std::size_t>(5.0 * kRate);
        const double outPower = KWeightedPower(r.out.left, begin, frames) + KWeightedPower(r.out.right, begin, frames);
        const double dryPower = KWeightedPower(dry.left, begin - kL, frames - kL) + KWeightedPower(dry.right, begin - kL, frames - kL);
        EXPECT_NEAR(10.0 * std::log10(outPower / dryPower), 0.0, 1.0);
    }
    struct Row {
        const char* what;
        double dryAmplitude;
        double outLevel;
        double expectedRatio;  // output over the delayed dry input
    };
    // The wet cancels half the dry signal: the mix is half the dry input, 6 dB too quiet.
    const Row rows[] = {
        {"raised, but the factor stops at 1", 0.5, 1.0, 0.5},
        {"raised by at most about 6 dB", 0.5, 0.5, 0.5 * 0.5 * std::pow(10.0, 0.3)},
        {"quieter than -70 dB: not matched", 1e-4, 0.5, 0.25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t n = static_cast<std::size_t>(8.0 * kRate);
        Stereo d = test::Noise(n, row.dryAmplitude, 21), w(n);
        for (std::size_t i = 0; i < n; ++i) {
            w.left[i] = -0.5 * d.left[i];
            w.right[i] = -0.5 * d.right[i];
        }
        const GuardRun r = RunGuard(d, w, 1.0, row.outLevel, true);
        for (std::size_t i = n - 1000; i < n; ++i) ASSERT_NEAR(r.out.left[i], row.expectedRatio * d.left[i - kL], 1e-3 * row.dryAmplitude);
    }
    {
        SCOPED_TRACE("a louder wet is matched over seconds");
        // The wet doubles a quiet dry noise, a quarter and from 10 s on three quarters as loud, so the match gain
        // should go from 1 / 1.25 to 1 / 1.75. Clicks of 1 every 2 s keep the ceiling far above the mix.
        const std::size_t n = static_cast<std::size_t>(20.0 * kRate), change = n / 2;
        const Stereo noise = test::Noise(n, 0.1, 31);
        Stereo d = noise, w(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double a = i < change ? 0.25 : 0.75;
            if (i % 96000 == 0) {
                d.left[i] = d.right[i] = 1.0;
                continue;
            }
            w.left[i] = a * noise.left[i];
            w.right[i] = a * noise.right[i];
        }
        const GuardRun r = RunGuard(d, w, 1.0, 1.0, true);
        // The output factor heard at sample i: the output over the mix it scales, over the 10 ms up to i.
        auto factorAt = [&](std::size_t i) {
            double num = 0.0, den = 0.0;
            for (std::size_t m = i - 480; m < i; ++m) {
                const double mix = d.left[m - kL] + w.left[m - kL];
                num += r.out.left[m] * mix;
                den += mix * mix;
            }
            return num / den;
        };
        const double before = factorAt(change), after = 1.0 / 1.75;
        EXPECT_NEAR(before, 1.0 / 1.25, 0.01);
        EXPECT_NEAR(factorAt(n - 1), after, 0.01);
        // The gated loudness moves with a 1.5 s time constant, the gain glides after it over 300 ms: a sixth of
        // the way after half a second, three quarters after 2 s.
        auto movedAt = [&](double seconds) {
            return (before - factorAt(change + static_cast<std::size_t>(seconds * kRate))) / (before - after);
        };
        EXPECT_LT(movedAt(0.5), 0.3);
        EXPECT_GT(movedAt(2.0), 0.6);
        EXPECT_LT(movedAt(2.0), 0.9);
    }
    {
        SCOPED_TRACE("only dry again: back to exactly 1");
        auto guard = std::make_unique<WetPeakGuard>();
        guard->Prepare(kRate, false);
        const std::size_t n = static_cast<std::size_t>(6.0 * kRate);
        double out[2];
        for (std::size_t i = 0; i < n; ++i) {
            const double d[2] = {dry.left[i], dry.right[i]};
            const double w[2] = {i < n / 2 ? 0.4 * dry.right[i] : 0.0, i < n / 2 ? 0.4 * dry.left[i] : 0.0};
            guard->Process(2, d, 1.0, w, 1.0, out, nullptr, nullptr, nullptr);
            if (i > n - 100) {
                ASSERT_EQ(out[0], d[0]);
                ASSERT_EQ(out[1], d[1]);
            }
        }
    }
}

// The dry loudness drops while the dry gain rises to keep the mix as loud: the match gain (mix over dry, 1 / 1.5
// before the drop) falls once the quieter dry blocks count. A drop of 6 dB stays within the relative gate and
// counts at once; after one of 15 dB the blocks lie more than 10 dB under the long-term level and are ignored
// until that level, following with a time constant of 80 blocks (8 s), has come within 10 dB of them:
// 8 s x ln((10^1.5 - 1) / 9), about 9.8 s.
TEST(WetPeakGuard, RelativeGateIgnoresQuietBlocksUntilTheLongTermLevelFollows) {
    struct Row {
        double dropDb;
        double heldUntil;   // s after the drop: the match gain has not moved (within 0.1 dB)
        double fallenFrom;  // s after the drop: it has fallen by more than 1 dB
    };
    const Row rows[] = {{6.0, 0.0, 1.0}, {15.0, 9.4, 11.5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dropDb);
        const std::size_t before = static_cast<std::size_t>(4.0 * kRate), frames = before + static_cast<std::size_t>(14.0 * kRate);
        const Stereo noise = test::Noise(frames, 0.3, 51);
        auto guard = std::make_unique<WetPeakGuard>();
        guard->Prepare(kRate, false);
        const double drop = std::pow(10.0, -row.dropDb / 20.0);
        std::vector<double> ratio(frames);  // the output over the dry signal times the dry gain
        for (std::size_t n = 0; n < frames; ++n) {
            const double a = n < before ? 1.0 : drop, dryGain = 1.5 / a;
            const double d[2] = {a * noise.left[n], a * noise.right[n]}, w[2] = {0.0, 0.0};
            double out[2];
            guard->Process(2, d, dryGain, w, 1.0, out, nullptr, nullptr, nullptr);
            ratio[n] = out[0] / (dryGain * d[0]);
        }
        const auto changeDb = [&](double seconds) {
            return 20.0 * std::log10(ratio[before + static_cast<std::size_t>(seconds * kRate)] / ratio[before - 1]);
        };
        EXPECT_NEAR(ratio[before - 1], 1.0 / 1.5, 1e-3);
        if (row.heldUntil > 0.0) {
            EXPECT_NEAR(changeDb(row.heldUntil), 0.0, 0.1);
        }
        EXPECT_LT(changeDb(row.fallenFrom), -1.0);
    }
}

// A guard that only followed while its partner was heard and is then woken from it sounds, from the first frame,
// like one that ran all along: the same delay, ceiling, loudness match and wet gain. The wet is louder than the
// dry: under the noise's own ceiling it is held well down; with clicks of 1 every 2 s holding the ceiling far
// above the noise it passes, and the match gain is well under 1. With the dry alone under an output level of
// 0.25 the frames already in the delay at the wake come out at that level times the match gain, as they would
// have from the guard that ran.
TEST(WetPeakGuard, WokenAfterFollowingSoundsLikeAGuardThatRanAllAlong) {
    const std::size_t asleep = static_cast<std::size_t>(4.5 * kRate), frames = asleep + static_cast<std::size_t>(kRate);
    const Stereo wet = test::Noise(frames, 0.6, 42);
    struct Row {
        const char* what;
        bool clicks;
        double peak;  // of the output after the wake, at least
        double outLevel;
        double wetScale;
    };
    const Row rows[] = {{"wet held down", false, 0.29, 1.0, 1.0},
                        {"ceiling held, loudness matched", true, 0.4, 1.0, 1.0},
                        {"dry alone under an output level", false, 0.1, 0.25, 0.0}};
    for (const Row& row : rows)
        for (const bool hasLookAhead : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (hasLookAhead ? ", with look-ahead" : ", without"));
            Stereo dry = test::Noise(frames, 0.3, 41);
            for (std::size_t n = 0; row.clicks && n < frames; n += 96000) dry.left[n] = dry.right[n] = 1.0;
            auto reference = std::make_unique<WetPeakGuard>(), woken = std::make_unique<WetPeakGuard>(),
                 partner = std::make_unique<WetPeakGuard>();
            reference->Prepare(kRate, hasLookAhead);
            woken->Prepare(kRate, hasLookAhead);
            partner->Prepare(kRate, !hasLookAhead);
            double worst = 0.0, peak = 0.0;
            for (std::size_t n = 0; n < frames; ++n) {
                const double d[2] = {dry.left[n], dry.right[n]};
                const double w[2] = {row.wetScale * wet.left[n], row.wetScale * wet.right[n]};
                double want[2], got[2], other[2];
                reference->Process(2, d, 1.0, w, row.outLevel, want, nullptr, nullptr, nullptr);
                partner->Process(2, d, 1.0, w, row.outLevel, other, nullptr, nullptr, nullptr);
                if (n < asleep) {
                    woken->Follow(2, d, 1.0, w, row.outLevel, nullptr);
                    continue;
                }
                woken->Wake(*partner);
                woken->Process(2, d, 1.0, w, row.outLevel, got, nullptr, nullptr, nullptr);
                for (int c = 0; c < 2; ++c) {
                    worst = std::max(worst, std::fabs(got[c] - want[c]));
                    peak = std::max(peak, std::fabs(want[c]));
                }
            }
            // The two kinds of guard ask for gains a little apart (the ceiling without look-ahead is 2 dB lower):
            // the woken one glides from its partner's to its own.
            EXPECT_GT(peak, row.peak);
            EXPECT_LT(worst, 0.1 * peak);
        }
}

TEST(WetPeakGuard, ChannelCountsAndBadSamples) {
    auto guard = std::make_unique<WetPeakGuard>();
    guard->Prepare(kRate, false);
    const double dry[3] = {0.5, 0.25, 0.125};
    const double wet[3] = {0.0, 0.0, 0.0};
    double out[3] = {-1.0, -1.0, -1.0};
    guard->Process(0, dry, 1.0, wet, 1.0, out, nullptr, nullptr, nullptr);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], -1.0);
    guard->Process(3, dry, 1.0, wet, 1.0, out, nullptr, nullptr, nullptr);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 0.25);
    EXPECT_EQ(out[2], -1.0);

    // Not-a-number and infinite samples count as 0 and leave no trace.
    for (bool hasLookAhead : {true, false}) {
        const std::size_t n = 20000;
        Stereo d = test::Noise(n, 0.5, 31), w = test::Noise(n, 0.5, 32);
        Stereo dz = d, wz = w;
        for (std::size_t i : {10u, 500u, 9000u}) {
            d.left[i] = NAN;
            w.right[i] = INFINITY;
            w.left[i + 1] = -INFINITY;
            dz.left[i] = wz.right[i] = wz.left[i + 1] = 0.0;
        }
        const GuardRun bad = RunGuard(d, w, 1.0, 0.8, hasLookAhead);
        const GuardRun clean = RunGuard(dz, wz, 1.0, 0.8, hasLookAhead);
        ASSERT_EQ(bad.out.left, clean.out.left);
        ASSERT_EQ(bad.out.right, clean.out.right);
    }
}

TEST(SpaceAllocation, WetPeakGuardNeverAllocatesAfterConstruction) {
    auto guard = std::make_unique<WetPeakGuard>();
    const test::Stereo in = test::Noise(20000, 0.5);
    test::ScopedAllocationCount count;
    for (int step = 0; step < 6; ++step) {
        guard->Prepare(step % 2 == 0 ? 48000.0 : 700000.0, step % 3 != 0);
        for (std::size_t n = 0; n < in.Frames(); ++n) {
            const double dry[2] = {in.left[n], in.right[n]};
            const double wet[2] = {in.right[n], in.left[n]};
            double out[2], dryOut[2], auxOut[2];
            guard->Process(2, dry, 1.0, wet, 0.8, out, wet, dryOut, auxOut);
        }
        guard->Reset();
    }
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
}  // namespace nuvel
