// The reverb tank measured from outside: its line lengths, where an impulse comes back out of the lines,
// how fast it decays per octave band, its early reflections, the right diffusers' stretch, and an inactive tank.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/irvolt/ReverbTestSupport.h"
#include "plugins/irvolt/ReverbEngine.h"
#include "plugins/irvolt/ReverbTank.h"

namespace nuvel {
namespace {

using test::Stereo;

bool IsPrime(int n) {
    if (n < 2) return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

TEST(ReverbTank, LineLengthsAtFortyEightKilohertzAreTheDocumentedOnes) {
    struct Row {
        int algorithm;
        std::vector<int> first;  // the lines from 0 on
        std::vector<int> last;   // the lines up to 15
    };
    const Row rows[] = {
        {0, {691, 757, 839}, {2687, 2963}},  // Plate
        {1, {1511}, {5233}},                 // Hall
        {2, {727}, {2309}},                  // Room
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.algorithm);
        const auto lengths = ReverbEngine::TankLineLengths(row.algorithm, 0.5, 48000.0);
        for (std::size_t j = 0; j < row.first.size(); ++j) EXPECT_EQ(lengths[j], row.first[j]);
        for (std::size_t j = 0; j < row.last.size(); ++j)
            EXPECT_EQ(lengths[ReverbTank::kNumLines - row.last.size() + j], row.last[j]);
    }
}

TEST(ReverbTank, LineLengthsArePrimeRisingAndSpanTheRow) {
    // 100 Hz: the lines shrink to a few samples, down to the smallest primes the rule can give.
    const double rates[] = {100.0, 8000.0, 44100.0, 48000.0, 96000.0, 192000.0};
    const double sizes[] = {0.0, 0.25, 0.5, 0.8, 1.0};
    for (int algorithm = 0; algorithm < kNumReverbAlgorithms; ++algorithm)
        for (double rate : rates)
            for (double size : sizes) {
                SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << ", " << rate << " Hz, size " << size);
                const auto lengths = ReverbEngine::TankLineLengths(algorithm, size, rate);
                for (int j = 0; j < ReverbTank::kNumLines; ++j) {
                    EXPECT_TRUE(IsPrime(lengths[j])) << lengths[j];
                    if (j > 0) {
                        EXPECT_GT(lengths[j], lengths[j - 1]);
                    }
                }
                // The shortest and longest lines are the row's times, scaled by the square root of the size
                // factor 2^((size - 0.5) x 2); raising to a prime adds well under 1 %. At low rates neighbouring
                // lines lie closer together than the gaps between primes, so the raises add up.
                if (rate < 44100.0) continue;
                const ReverbAlgorithmRow& row = ReverbAlgorithmTable[algorithm];
                const double scale = std::sqrt(std::exp2((size - 0.5) * 2.0)) * 0.001 * rate;
                EXPECT_GE(lengths[0], std::round(row.shortestLineMs * scale));
                EXPECT_NEAR(lengths[15], row.longestLineMs * scale, 0.01 * row.longestLineMs * scale + 2.0);
            }
    // Unknown algorithms use the Plate row.
    EXPECT_EQ(ReverbEngine::TankLineLengths(7, 0.5, 48000.0), ReverbEngine::TankLineLengths(0, 0.5, 48000.0));
}

// Without diffusion the diffusers are pure delays and with flat shelves every line passes a spike unchanged in
// shape: an impulse comes back out of each line as one sample at (left diffuser delays) + (line length).
// Before twice the shortest line no second trip through the lines can arrive.
ReverbSettings ExactLines(int algorithm, double modulationNorm) {
    ReverbSettings s = test::WetOnly(algorithm, 1.0);
    s.diffusionNorm = 0.0;
    s.dampingNorm = 0.0;
    s.lowDampNorm = 0.0;
    s.modulationNorm = modulationNorm;
    return s;
}

int LeftDiffuserDelay(int algorithm, double rate) {
    int sum = 0;
    for (double ms : ReverbAlgorithmTable[algorithm].diffuserMs) sum += static_cast<int>(std::round(ms * 0.001 * rate));
    return sum;
}

struct LineImpulse {
    std::array<std::int32_t, ReverbTank::kNumLines> lengths;
    int offset;           // the left diffusers' delay
    std::size_t horizon;  // the first moment a second trip through the lines can arrive
    Stereo out;
};

// The engine's response to an impulse on the left input, up to the horizon.
LineImpulse RunLineImpulse(int algorithm, double rate, double modulationNorm) {
    LineImpulse r;
    r.lengths = ReverbEngine::TankLineLengths(algorithm, 0.5, rate);
    r.offset = LeftDiffuserDelay(algorithm, rate);
    r.horizon = r.offset + 2 * r.lengths[0];
    ReverbEngine engine;
    test::PrepareWith(engine, ExactLines(algorithm, modulationNorm), rate);
    r.out = test::Run(engine, test::Impulse(r.horizon, 1.0, 0.0));
    return r;
}

TEST(ReverbTank, WithoutModulationEveryLineIsReadAtItsExactLength) {
    const double rates[] = {44100.0, 48000.0, 96000.0};
    for (int algorithm = 0; algorithm < kNumReverbAlgorithms; ++algorithm)
        for (double rate : rates) {
            SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << ", " << rate << " Hz");
            const LineImpulse r = RunLineImpulse(algorithm, rate, 0.0);
            std::vector<int> expected;
            for (int length : r.lengths)
                if (r.offset + length < static_cast<int>(r.horizon)) expected.push_back(r.offset + length);
            std::vector<int> arrivals;
            for (std::size_t n = 0; n < r.horizon; ++n)
                if (r.out.left[n] != 0.0) arrivals.push_back(static_cast<int>(n));
            EXPECT_EQ(arrivals, expected);
        }
}

TEST(ReverbTank, FullModulationSwingsEachReadByUpToFortyFiveHundredthsOfAMillisecond) {
    const double rate = 48000.0;
    const double swing = 0.45e-3 * rate;
    for (int algorithm = 0; algorithm < kNumReverbAlgorithms; ++algorithm) {
        SCOPED_TRACE(algorithm);
        const LineImpulse r = RunLineImpulse(algorithm, rate, 1.0);
        const Stereo& out = r.out;

        double largestMove = 0.0;
        for (int length : r.lengths) {
            const int exact = r.offset + length;
            if (exact + 26 >= static_cast<int>(r.horizon)) break;
            // The allpass interpolator spreads a spike over a few samples; its peak lies within a sample of
            // the read position. Lines are at least 60 samples apart, so the windows do not overlap.
            int peak = exact;
            for (int n = exact - 26; n <= exact + 26; ++n)
                if (std::fabs(out.left[n]) > std::fabs(out.left[peak])) peak = n;
            ASSERT_NE(out.left[peak], 0.0);
            const double move = peak - exact;
            EXPECT_LE(std::fabs(move), swing + 1.0);
            largestMove = std::max(largestMove, std::fabs(move));
        }
        // The line that starts a quarter turn into its LFO is read close to the full swing late.
        EXPECT_GE(largestMove, swing - 2.0);
    }
}

TEST(ReverbTank, ImpulseDecaysByTheDecayTimeAtOneKilohertz) {
    struct Row {
        int algorithm;
        double decaySeconds;
        double dampingNorm;
        double lowDampNorm;
        double bandHz;
        double rate;
    };
    const Row rows[] = {
        {1, 2.0, 0.4, 0.2, 1000.0, 48000.0},   // Hall at the default damping
        {1, 2.0, 0.4, 0.2, 1000.0, 44100.0},
        {1, 2.0, 0.4, 0.2, 1000.0, 96000.0},
        {1, 5.0, 0.4, 0.2, 1000.0, 48000.0},
        {0, 1.0, 0.4, 0.2, 1000.0, 48000.0},   // Plate
        {2, 0.5, 0.4, 0.2, 1000.0, 48000.0},   // Room
        {1, 2.0, 0.0, 0.0, 250.0, 48000.0},    // flat shelves: the same decay in every band
        {1, 2.0, 0.0, 0.0, 4000.0, 48000.0},
        {2, 1.0, 0.0, 0.0, 8000.0, 48000.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "algorithm " << row.algorithm << ", " << row.decaySeconds << " s, band "
                                        << row.bandHz << " Hz at " << row.rate << " Hz");
        ReverbSettings s = test::WetOnly(row.algorithm, 1.0);
        s.decaySeconds = row.decaySeconds;
        s.dampingNorm = row.dampingNorm;
        s.lowDampNorm = row.lowDampNorm;
        const std::size_t frames = static_cast<std::size_t>(row.rate * (1.2 * row.decaySeconds + 0.3));
        const Stereo ir = test::ImpulseResponse(s, row.rate, frames);
        for (const std::vector<double>* side : {&ir.left, &ir.right}) {
            const double t60 = test::DecayTimeSeconds(test::OctaveBand(*side, row.bandHz, row.rate), row.rate);
            // 5 %: the line gains are exact at 1 kHz (flat shelves: everywhere); the fit over -5..-35 dB of a
            // finite, modulated tail and the band edges away from 1 kHz move the estimate by a few per cent.
            EXPECT_NEAR(t60, row.decaySeconds, 0.05 * row.decaySeconds);
        }
    }
}

TEST(ReverbTank, DampingShortensTheHighsAndLowDampTheLowsWhileOneKilohertzHolds) {
    const double rate = 48000.0;
    ReverbSettings s = test::WetOnly(1, 1.0);
    s.decaySeconds = 2.0;
    s.dampingNorm = 1.0;
    s.lowDampNorm = 1.0;
    const Stereo ir = test::ImpulseResponse(s, rate, static_cast<std::size_t>(rate * 2.7));
    const auto t60 = [&](double bandHz) { return test::DecayTimeSeconds(test::OctaveBand(ir.left, bandHz, rate), rate); };
    EXPECT_NEAR(t60(1000.0), 2.0, 0.1);
    // First-order shelves: far above 3 kHz the decay approaches 2 s x (1 - 0.9), far below 250 Hz
    // 2 s x (1 - 0.8); an octave and more away from the corners most of that fall applies.
    EXPECT_LT(t60(8000.0), 0.35 * 2.0);
    EXPECT_GT(t60(8000.0), 0.1 * 2.0);
    EXPECT_LT(t60(125.0), 0.6 * 2.0);
    EXPECT_GT(t60(125.0), 0.2 * 2.0);
    // Two octaves under the low corner the shelf has nearly all its effect: half low damp gives 2 s x (1 - 0.4).
    s.dampingNorm = 0.0;
    s.lowDampNorm = 0.5;
    const Stereo halfLowDamp = test::ImpulseResponse(s, rate, static_cast<std::size_t>(rate * 2.7));
    EXPECT_NEAR(test::DecayTimeSeconds(test::OctaveBand(halfLowDamp.left, 62.5, rate), rate), 1.2, 0.05 * 1.2);
}

// A tank driven directly, with early-source rings of its own.
struct TankRig {
    std::vector<float> storage = std::vector<float>(2 * 65536, 0.0f);
    FloatRing early[2];
    std::unique_ptr<ReverbTank> tank = std::make_unique<ReverbTank>();

    TankRig(int algorithm, double sizeNorm, double rate) {
        early[0].Attach(storage.data(), 65536);
        early[1].Attach(storage.data() + 65536, 65536);
        tank->Build(algorithm, sizeNorm, rate);
        tank->UpdateCoefficients({std::log(1.8), 0.4, 0.2, 0.7}, true);
        tank->SetRunning(true);
    }
    ReverbTankOutput Step(double left, double right) {
        early[0].Write(left);
        early[1].Write(right);
        return tank->ProcessSample(left, right, early[0], early[1], 0.3);
    }
};

TEST(ReverbTank, EarlyReflectionsHaveUnitEnergyAtTheRowLevelDieAwayAndStayInTheirWindow) {
    const double levels[kNumReverbAlgorithms] = {0.35, 0.6, 0.85};  // Plate, Hall, Room
    const double rates[] = {44100.0, 48000.0, 96000.0};
    const double sizes[] = {0.0, 0.5, 1.0};
    for (int algorithm = 0; algorithm < kNumReverbAlgorithms; ++algorithm)
        for (double rate : rates)
            for (double size : sizes)
                for (int channel = 0; channel < 2; ++channel) {
                    SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << ", " << rate << " Hz, size "
                                                    << size << ", channel " << channel);
                    const ReverbAlgorithmRow& row = ReverbAlgorithmTable[algorithm];
                    TankRig rig(algorithm, size, rate);
                    const int frames = static_cast<int>(0.2 * rate);
                    std::vector<double> early(frames), other(frames);
                    for (int n = 0; n < frames; ++n) {
                        const double x = n == 0 ? 1.0 : 0.0;
                        const ReverbTankOutput o = rig.Step(channel == 0 ? x : 0.0, channel == 1 ? x : 0.0);
                        early[n] = channel == 0 ? o.earlyLeft : o.earlyRight;
                        other[n] = channel == 0 ? o.earlyRight : o.earlyLeft;
                    }
                    // Undo the row's one-pole low-pass to see the taps themselves.
                    const double c = 1.0 - std::exp(-2.0 * std::numbers::pi * row.earlyLowpassHz / rate);
                    const double sizeFactor = std::exp2((size - 0.5) * 2.0);
                    double energy = 0.0, previousSize = 1.0;
                    int numTaps = 0, firstTap = frames, lastTap = 0;
                    for (int n = 0; n < frames; ++n) {
                        const double tap = (early[n] - (1.0 - c) * (n > 0 ? early[n - 1] : 0.0)) / c;
                        if (std::fabs(tap) < 1e-9) continue;
                        // The reflections die away: each is quieter than the one before, whatever its sign.
                        EXPECT_LT(std::fabs(tap), previousSize) << n;
                        previousSize = std::fabs(tap);
                        energy += tap * tap;
                        ++numTaps;
                        firstTap = std::min(firstTap, n);
                        lastTap = std::max(lastTap, n);
                    }
                    EXPECT_NEAR(energy, levels[algorithm] * levels[algorithm], 1e-9);
                    EXPECT_EQ(numTaps, ReverbTank::kNumEarlyTaps);
                    // Taps lie between the earliest and the latest reflection, scaled by the size factor itself.
                    EXPECT_GE(firstTap, std::floor(row.earliestReflectionMs * sizeFactor * 0.001 * rate));
                    EXPECT_LE(lastTap, std::ceil(row.latestReflectionMs * sizeFactor * 0.001 * rate));
                    // Each channel's reflections come from its own input only.
                    for (double v : other) ASSERT_EQ(v, 0.0);
                }
}

// Without diffusion each diffuser is a plain delay of its length, so an impulse reaches the tail after the four
// diffusers and the shortest line; the right channel's diffusers are the left's stretched by the row's factor
// (Plate 1.13, Hall 1.09, Room 1.11 over 12.6, 36.04 and 10.28 ms of diffusers at size 0.5), which puts the right
// input's first tail sample that much later, within the rounding of the eight lengths.
TEST(ReverbTank, RightDiffusersAreTheLeftOnesStretched) {
    struct Row {
        int algorithm;
        double stretch, diffusersMs;
    };
    for (const Row& row : {Row{0, 1.13, 12.6}, Row{1, 1.09, 36.04}, Row{2, 1.11, 10.28}}) {
        SCOPED_TRACE(row.algorithm);
        int firstTail[2] = {};
        for (int channel = 0; channel < 2; ++channel) {
            TankRig rig(row.algorithm, 0.5, 48000.0);
            rig.tank->UpdateCoefficients({std::log(1.8), 0.4, 0.2, 0.0}, true);
            firstTail[channel] = -1;
            for (int n = 0; n < 48000 && firstTail[channel] < 0; ++n) {
                const double x = n == 0 ? 1.0 : 0.0;
                const double l = channel == 0 ? x : 0.0, r = channel == 1 ? x : 0.0;
                rig.early[0].Write(l);
                rig.early[1].Write(r);
                const ReverbTankOutput o = rig.tank->ProcessSample(l, r, rig.early[0], rig.early[1], 0.0);
                if (o.tailLeft != 0.0 || o.tailRight != 0.0) firstTail[channel] = n;
            }
            ASSERT_GE(firstTail[channel], 0) << channel;
        }
        EXPECT_NEAR(firstTail[1] - firstTail[0], (row.stretch - 1.0) * row.diffusersMs * 48.0, 4.0);
    }
}

TEST(ReverbTank, ChannelsAndAlgorithmsHaveTheirOwnReflections) {
    std::vector<std::vector<double>> patterns;
    for (int algorithm = 0; algorithm < kNumReverbAlgorithms; ++algorithm)
        for (int channel = 0; channel < 2; ++channel) {
            TankRig rig(algorithm, 0.5, 48000.0);
            std::vector<double> early(4800);
            for (int n = 0; n < 4800; ++n) {
                const double x = n == 0 ? 1.0 : 0.0;
                const ReverbTankOutput o = rig.Step(x, x);
                early[n] = channel == 0 ? o.earlyLeft : o.earlyRight;
            }
            for (const auto& seen : patterns) EXPECT_NE(seen, early);
            patterns.push_back(early);
        }
}

void ExpectSilentUnderNoise(TankRig& rig, std::size_t frames) {
    const Stereo noise = test::Noise(frames, 0.5);
    for (std::size_t n = 0; n < noise.Frames(); ++n) {
        const ReverbTankOutput o = rig.Step(noise.left[n], noise.right[n]);
        ASSERT_EQ(o.earlyLeft, 0.0) << n;
        ASSERT_EQ(o.earlyRight, 0.0) << n;
        ASSERT_EQ(o.tailLeft, 0.0) << n;
        ASSERT_EQ(o.tailRight, 0.0) << n;
    }
}

// The two tails are fixed sign sums of the sixteen lines, chosen so that each side weighs every line alike and the
// sides are orthogonal: fed one noise on both inputs, the tails come out equally loud and uncorrelated (the
// width the wet starts from). Long runs over several algorithms and sizes keep the measure steady.
TEST(ReverbTank, TailSidesAreEquallyLoudAndUncorrelated) {
    struct Row {
        int algorithm;
        double sizeNorm;
    };
    const Row rows[] = {{0, 0.5}, {1, 0.5}, {1, 0.9}, {2, 0.3}};
    double sumLeft = 0.0, sumRight = 0.0, sumCross = 0.0;
    for (const Row& row : rows) {
        ReverbSettings s = test::WetOnly(row.algorithm, 1.0);
        s.sizeNorm = row.sizeNorm;
        s.decaySeconds = 3.0;
        s.modulationNorm = 0.0;
        ReverbEngine engine;
        test::PrepareWith(engine, s, 48000.0);
        const Stereo mono = test::Noise(48000 * 8, 0.3);
        Stereo in(mono.Frames());
        in.left = mono.left;
        in.right = mono.left;
        const Stereo out = test::Run(engine, in);
        for (std::size_t n = 48000; n < out.Frames(); ++n) {
            sumLeft += out.left[n] * out.left[n];
            sumRight += out.right[n] * out.right[n];
            sumCross += out.left[n] * out.right[n];
        }
    }
    // Through the feedback the lines are not quite independent: the sides differ by 0.8 dB and correlate by 0.03
    // here. One line weighted twice on one side makes that 1.5 dB and 0.07.
    EXPECT_NEAR(10.0 * std::log10(sumRight / sumLeft), 0.0, 1.0);
    EXPECT_NEAR(sumCross / std::sqrt(sumLeft * sumRight), 0.0, 0.045);
}

TEST(ReverbTank, WithoutInputGainTheTankIsSilent) {
    TankRig rig(1, 0.5, 48000.0);
    rig.tank->SetInputGain(0.0);
    ExpectSilentUnderNoise(rig, 9600);
}

TEST(ReverbTank, InactiveTankReturnsZerosAndLeavesItsLinesAlone) {
    TankRig idle(0, 0.5, 48000.0), fresh(0, 0.5, 48000.0);
    idle.tank->SetRunning(false);
    ExpectSilentUnderNoise(idle, 4800);
    EXPECT_EQ(idle.tank->Energy(), 0.0);
    // Woken up, it sounds exactly like a tank that never saw the noise: nothing entered its lines. Its early
    // source rings saw the noise, so both rigs start from silent rings again.
    idle.tank->SetRunning(true);
    std::fill(idle.storage.begin(), idle.storage.end(), 0.0f);
    for (int n = 0; n < 9600; ++n) {
        const double x = n == 0 ? 1.0 : 0.0;
        const ReverbTankOutput a = idle.Step(x, 0.0), b = fresh.Step(x, 0.0);
        ASSERT_EQ(a.tailLeft, b.tailLeft) << n;
        ASSERT_EQ(a.tailRight, b.tailRight) << n;
        ASSERT_EQ(a.earlyLeft, b.earlyLeft) << n;
    }
}

// The AVX form of a sample step gives the plain form's output to the bit: two tanks alike, one stepped by each form,
// fed the same noise, through a coefficient ramp, with and without modulation, at each algorithm and rate.
TEST(ReverbTank, AvxFormMatchesThePlainForm) {
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    struct Row {
        int algorithm;
        double sizeNorm, rate, modulationNorm;
    };
    const Row rows[] = {{0, 0.5, 48000.0, 0.3}, {1, 0.9, 44100.0, 0.0}, {2, 0.2, 96000.0, 1.0}, {0, 1.0, 48000.0, 0.7}};
    for (const Row& row : rows) {
        TankRig plain(row.algorithm, row.sizeNorm, row.rate), avx(row.algorithm, row.sizeNorm, row.rate);
        const Stereo noise = test::Noise(9600, 0.3);
        for (std::size_t n = 0; n < noise.Frames(); ++n) {
            if (n == 2400)
                for (TankRig* rig : {&plain, &avx})
                    rig->tank->UpdateCoefficients({std::log(0.6), 0.9, 0.7, 0.2}, false);
            const double l = noise.left[n], r = noise.right[n];
            for (TankRig* rig : {&plain, &avx}) {
                rig->early[0].Write(l);
                rig->early[1].Write(r);
            }
            const ReverbTankOutput a =
                plain.tank->ProcessSamplePlain(l, r, plain.early[0], plain.early[1], row.modulationNorm);
            const ReverbTankOutput b = avx.tank->ProcessSampleAvx(l, r, avx.early[0], avx.early[1], row.modulationNorm);
            ASSERT_EQ(a.tailLeft, b.tailLeft) << row.algorithm << " " << row.rate << " at " << n;
            ASSERT_EQ(a.tailRight, b.tailRight) << row.algorithm << " " << row.rate << " at " << n;
            ASSERT_EQ(a.earlyLeft, b.earlyLeft) << row.algorithm << " " << row.rate << " at " << n;
            ASSERT_EQ(a.earlyRight, b.earlyRight) << row.algorithm << " " << row.rate << " at " << n;
        }
        EXPECT_EQ(plain.tank->Energy(), avx.tank->Energy());
        EXPECT_GT(plain.tank->Energy(), 0.0);
    }
}

}  // namespace
}  // namespace nuvel
