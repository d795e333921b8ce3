#include "dsp/eq/DynamicBand.h"

#include "dsp/core/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>

namespace nuvel {
namespace {

constexpr double kFs = 48000.0;

DynamicDetectorParams Params(double scale = 1.0, double fs = kFs)
{
    DynamicDetectorParams p;
    p.Prepare(fs);
    p.scale = scale;
    return p;
}

EqBandSettings DynamicBell(double freq = 1000.0)
{
    EqBandSettings b;
    b.on = true;
    b.type = 0;
    b.freq = freq;
    b.q = 1.0;
    b.dynamic = true;
    b.autoThresh = false;
    b.autoTimes = false;
    b.attack = 5.0;
    b.release = 120.0;
    b.threshold = 0.0;
    b.range = -6.0;
    return b;
}

double Db(double power)
{
    return 10.0 * std::log10(power + 1e-24);
}

// Runs sine pairs (amplitudes aL, aR at hz) through the detector for the given time; returns the fast level
// range in dB over the last 20 ms (the ripple).
struct LevelSpan {
    double minDb = 1e9, maxDb = -1e9;
};

LevelSpan Drive(const DynamicDetectorParams& p, const EqBandSettings& band, DynamicBand& s, double hz, double aL,
          double aR, double seconds, bool active = true, long startSample = 0)
{
    LevelSpan r;
    const long n = static_cast<long>(seconds * p.sampleRate);
    const long tail = static_cast<long>(0.02 * p.sampleRate);
    for (long i = 0; i < n; ++i) {
        const double x = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(startSample + i) / p.sampleRate);
        detectBand(p, band, s, active, aL * x, aR * x);
        if (i >= n - tail) {
            const double d = Db(std::max(s.fastLevel[0], s.fastLevel[1]));
            r.minDb = std::min(r.minDb, d);
            r.maxDb = std::max(r.maxDb, d);
        }
    }
    return r;
}

TEST(DynamicBandTest, DetectorParamsFollowRate)
{
    const DynamicDetectorParams p = Params();
    EXPECT_NEAR(p.fastCoef, std::exp(-1.0 / 240.0), 1e-15);
    EXPECT_NEAR(p.slowCoef, std::exp(-1.0 / 14400.0), 1e-15);
    EXPECT_NEAR(p.holdRiseCoef, std::exp(-1.0 / 24000.0), 1e-15);
    EXPECT_NEAR(p.holdFallCoef, std::exp(-1.0 / 96000.0), 1e-15);
    const DynamicDetectorParams zero = Params(1.0, 0.0);
    EXPECT_EQ(zero.fastCoef, 0.0);
    EXPECT_EQ(zero.slowCoef, 0.0);
    EXPECT_EQ(zero.holdRiseCoef, 0.0);
    EXPECT_EQ(zero.holdFallCoef, 0.0);
}

// A 0 dBFS sine at the band's centre reads its mean power, -3.01 dB, without ripple, at any centre up to
// the 0.45 fs limit (a band above it listens at 0.45 fs).
TEST(DynamicBandTest, CentreSineReadsMeanPowerWithoutRipple)
{
    struct Case {
        double bandHz, sineHz, q;
    };
    const Case cases[] = {{100, 100, 1}, {1000, 1000, 0.3}, {1000, 1000, 8}, {8000, 8000, 2}, {30000, 21600, 1}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "band " << tc.bandHz << " Hz, Q " << tc.q);
        const DynamicDetectorParams p = Params();
        EqBandSettings band = DynamicBell(tc.bandHz);
        DynamicBand s;
        setDetectorFilter(s, tc.bandHz, tc.q, kFs);
        // Threshold 0 dB with Auto Thresh off: -3 dB is below it, so nothing acts.
        const LevelSpan r = Drive(p, band, s, tc.sineHz, 1.0, 1.0, 1.0);
        // The quadrature pair is exact only for the trapezoidal filter's own centre; 0.05 dB covers the
        // residual ripple of the 5 ms smoother.
        EXPECT_NEAR(r.minDb, -3.0103, 0.05);
        EXPECT_NEAR(r.maxDb, -3.0103, 0.05);
        EXPECT_EQ(s.amount, 0.0);
        EXPECT_EQ(s.dynamicGainDb, 0.0);
    }
}

// Away from the centre the detector falls off as a band-pass of the band's Q (the quadrature partner adds up to
// about 1 dB there): a narrow band hears less of a sine an octave off, a broad one more.
TEST(DynamicBandTest, OffCentreSineFallsWithTheBandsQ)
{
    struct Case {
        double q, sineHz;
    };
    const Case cases[] = {{0.5, 2000.0}, {1.0, 500.0}, {4.0, 2000.0}, {4.0, 1250.0}, {16.0, 500.0}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "Q " << tc.q << ", " << tc.sineHz << " Hz");
        const DynamicDetectorParams p = Params();
        EqBandSettings band = DynamicBell(1000.0);
        band.q = tc.q;
        DynamicBand s;
        setDetectorFilter(s, band.freq, band.q, kFs);
        const LevelSpan r = Drive(p, band, s, tc.sineHz, 1.0, 1.0, 1.0);
        const double detune = tc.sineHz / 1000.0 - 1000.0 / tc.sineHz;
        const double bandPassDb = -3.0103 - 10.0 * std::log10(1.0 + tc.q * tc.q * detune * detune);
        EXPECT_GT(r.minDb, bandPassDb);
        EXPECT_LT(r.maxDb, bandPassDb + 1.5);
    }
}

// Steady amounts (L - T) / 12 in [0, 1] for a centre sine at -3 dB, and the gain they give with Range and
// Scale; with Auto Thresh the threshold rides on the 300 ms level, which for a steady sine is the level.
TEST(DynamicBandTest, AmountAndGainFollowThresholdRangeAndScale)
{
    struct Case {
        const char* name;
        double thresholdDb;
        bool autoThresh;
        double rangeDb, scale;
        double wantAmount;
    };
    const Case cases[] = {
        {"at threshold", -3.0103, false, -6.0, 1.0, 0.0},
        {"half way", -9.0103, false, -6.0, 1.0, 0.5},
        {"full at -15", -15.0, false, -6.0, 1.0, 1.0},
        {"beyond full", -40.0, false, -6.0, 1.0, 1.0},
        {"range x scale 200 %", -40.0, false, -6.0, 2.0, 1.0},
        {"boost", -9.0103, false, 8.0, 0.5, 0.5},
        {"auto thresh -6 dB", -6.0, true, -6.0, 1.0, 0.5},
        {"auto thresh 0 dB", 0.0, true, -6.0, 1.0, 0.0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const DynamicDetectorParams p = Params(tc.scale);
        EqBandSettings band = DynamicBell();
        band.threshold = tc.thresholdDb;
        band.autoThresh = tc.autoThresh;
        band.range = tc.rangeDb;
        DynamicBand s;
        setDetectorFilter(s, band.freq, band.q, kFs);
        Drive(p, band, s, 1000.0, 1.0, 1.0, 3.0);
        // The levels settle to 1e-4 dB in 3 s (10 slow time constants), i.e. 1e-5 in amount; the release
        // of 120 ms leaves no trace of the start.
        EXPECT_NEAR(s.amount, tc.wantAmount, 2e-3);
        EXPECT_NEAR(s.dynamicGainDb, s.amount * tc.rangeDb * tc.scale, 1e-12);
    }
}

// The detector input by the band's Channel: Stereo the louder of L and R, Mid (L + R) / 2, Side (L - R) / 2.
TEST(DynamicBandTest, ChannelSelectsDetectorInput)
{
    struct Case {
        const char* name;
        std::int32_t channel;
        double aL, aR;
        double wantDb;  // mean power of the detected sine
    };
    const double silent = -240.0;
    const Case cases[] = {
        {"stereo, L louder", 0, 1.0, 0.5, -3.0103},
        {"stereo, R louder", 0, 0.25, 1.0, -3.0103},
        {"left", 1, 0.5, 1.0, -9.0309},
        {"right", 2, 0.5, 1.0, -3.0103},
        {"right, silent R", 2, 1.0, 0.0, silent},
        {"mid of opposite signals", 3, 1.0, -1.0, silent},
        {"mid", 3, 1.0, 0.5, -3.0103 + 20.0 * std::log10(0.75)},
        {"side of equal signals", 4, 1.0, 1.0, silent},
        {"side", 4, 1.0, -1.0, -3.0103},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const DynamicDetectorParams p = Params();
        EqBandSettings band = DynamicBell();
        band.channel = tc.channel;
        DynamicBand s;
        setDetectorFilter(s, band.freq, band.q, kFs);
        const LevelSpan r = Drive(p, band, s, 1000.0, tc.aL, tc.aR, 0.5);
        if (tc.wantDb == silent) {
            EXPECT_EQ(r.maxDb, silent);  // both levels exactly 0: the floor of 1e-24
        } else {
            EXPECT_NEAR(r.maxDb, tc.wantDb, 0.05);
        }
    }
}

// Auto Times on a cut: 2 ms attack, release from 60 ms growing towards 180 ms while the band stays more
// than a quarter active; on a boost 15 ms and 150 ms (up to 450 ms). Auto Times off uses the band's times.
TEST(DynamicBandTest, TimesManualAndAutomatic)
{
    struct Case {
        const char* name;
        bool autoTimes;
        double rangeDb;
        double wantAttackMs, wantShortReleaseMs, wantLongReleaseMs;
    };
    const Case cases[] = {
        {"auto, cut", true, -6.0, 2.0, 60.0, 180.0},
        {"auto, boost", true, 6.0, 15.0, 150.0, 450.0},
        {"auto, no range: a boost's", true, 0.0, 15.0, 150.0, 450.0},
        {"manual", false, -6.0, 5.0, 120.0, 120.0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const DynamicDetectorParams p = Params();
        EqBandSettings band = DynamicBell();
        band.autoTimes = tc.autoTimes;
        band.range = tc.rangeDb;
        band.threshold = -10.0;  // a -3 dB sine drives the amount to 7/12
        const double attackSamples = tc.wantAttackMs * 48.0;

        // Time in ms used once the signal stops after `seconds` of sine.
        auto releaseAfter = [&](double seconds) {
            DynamicBand s;
            setDetectorFilter(s, band.freq, band.q, kFs);
            Drive(p, band, s, 1000.0, 1.0, 1.0, seconds);
            for (int i = 0; i < 1000 && s.timeSamples == attackSamples; ++i)
                detectBand(p, band, s, true, 0.0, 0.0);
            return s.timeSamples / 48.0;
        };

        // While the level rises, the attack.
        DynamicBand rising;
        setDetectorFilter(rising, band.freq, band.q, kFs);
        Drive(p, band, rising, 1000.0, 1.0, 1.0, 0.005);
        EXPECT_EQ(rising.timeSamples, attackSamples);

        // After a 5 ms burst the band has hardly been busy: the release is at its base (within 1 %).
        const double shortMs = releaseAfter(0.005);
        EXPECT_GE(shortMs, tc.wantShortReleaseMs);
        EXPECT_LT(shortMs, tc.wantShortReleaseMs * 1.01);
        // Busy for 6 s (12 time constants of the 0.5 s hold rise): three times the base.
        EXPECT_NEAR(releaseAfter(6.0), tc.wantLongReleaseMs, tc.wantLongReleaseMs * 1e-4);
    }
}

// Letting go (Dynamic off): the amount decays with the release time and then becomes exactly 0.
TEST(DynamicBandTest, InactiveBandDecaysToExactlyZero)
{
    const DynamicDetectorParams p = Params();
    EqBandSettings band = DynamicBell();
    band.threshold = -30.0;
    band.release = 50.0;
    DynamicBand s;
    setDetectorFilter(s, band.freq, band.q, kFs);
    Drive(p, band, s, 1000.0, 1.0, 1.0, 0.5);
    ASSERT_NEAR(s.amount, 1.0, 1e-6);

    // One release time constant later the amount is at 1/e, whatever the signal does.
    const long tau = 50 * 48;
    Drive(p, band, s, 1000.0, 1.0, 1.0, tau / kFs, false);
    EXPECT_NEAR(s.amount, std::exp(-1.0), 1e-6);
    EXPECT_NEAR(s.dynamicGainDb, -6.0 * std::exp(-1.0), 1e-5);
    long n = 0;
    while (s.amount != 0.0 && n < 48000 * 10) {
        detectBand(p, band, s, false, 0.5, 0.5);
        ++n;
    }
    EXPECT_EQ(s.amount, 0.0);
    EXPECT_EQ(s.dynamicGainDb, 0.0);
    // ln(1e9) = 20.7 time constants to fall below 1e-9.
    EXPECT_NEAR(static_cast<double>(n + tau) / tau, std::log(1e9), 0.01);
}

// A NaN or infinite side-chain sample is read as 0: the state stays finite and equals the state for a 0.
TEST(DynamicBandTest, NonFiniteSideChainReadsAsZero)
{
    const DynamicDetectorParams p = Params();
    EqBandSettings band = DynamicBell();
    band.threshold = -20.0;
    band.autoThresh = true;
    band.autoTimes = true;
    DynamicBand clean, dirty;
    setDetectorFilter(clean, band.freq, band.q, kFs);
    setDetectorFilter(dirty, band.freq, band.q, kFs);
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 4800; ++i) {
        const double x = std::sin(2.0 * std::numbers::pi * 1000.0 * i / kFs);
        const bool isBad = i % 700 == 3;
        detectBand(p, band, clean, true, isBad ? 0.0 : x, isBad ? 0.0 : -x);
        detectBand(p, band, dirty, true, isBad ? bad[i % 3] : x, isBad ? bad[(i + 1) % 3] : -x);
    }
    EXPECT_TRUE(std::isfinite(dirty.amount) && std::isfinite(dirty.dynamicGainDb));
    EXPECT_EQ(dirty.amount, clean.amount);
    EXPECT_EQ(dirty.fastLevel[0], clean.fastLevel[0]);
    EXPECT_EQ(dirty.slowLevel[1], clean.slowLevel[1]);
    EXPECT_GT(dirty.amount, 0.1);

    // Silence reads about -240 dB and never the logarithm of zero.
    band.autoThresh = false;
    DynamicBand quiet;
    setDetectorFilter(quiet, band.freq, band.q, kFs);
    for (int i = 0; i < 1000; ++i)
        detectBand(p, band, quiet, true, 0.0, 0.0);
    EXPECT_EQ(quiet.amount, 0.0);
    EXPECT_EQ(quiet.dynamicGainDb, 0.0);
    EXPECT_EQ(Db(quiet.fastLevel[0]), -240.0);
}

TEST(DynamicBandTest, ResetKeepsTimeConstantAndCaches)
{
    const DynamicDetectorParams p = Params();
    EqBandSettings band = DynamicBell();
    band.threshold = -30.0;
    DynamicBand s;
    setDetectorFilter(s, band.freq, band.q, kFs);
    Drive(p, band, s, 1000.0, 1.0, 1.0, 0.2);
    EXPECT_EQ(s.FreqFromLog(std::log(2000.0)), std::exp(std::log(2000.0)));
    const double timeSamples = s.timeSamples;
    s.Reset();
    EXPECT_EQ(s.amount, 0.0);
    EXPECT_EQ(s.hold, 0.0);
    EXPECT_EQ(s.dynamicGainDb, 0.0);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(s.ic1[ch], 0.0);
        EXPECT_EQ(s.ic2[ch], 0.0);
        EXPECT_EQ(s.fastLevel[ch], 0.0);
        EXPECT_EQ(s.slowLevel[ch], 0.0);
    }
    EXPECT_EQ(s.timeSamples, timeSamples);
    EXPECT_EQ(s.lnFreqCache, std::log(2000.0));
    EXPECT_EQ(s.k[0], 1.0);  // the detector filter is kept; the engine refreshes it per control block
}


// A Stereo band's two detector channels run side by side; each must hold the bits a Left or a Right band alone
// holds for the same side chain, and the Stereo band's levels are the larger of the two.
TEST(DynamicBandTest, StereoChannelsMatchLeftAndRightAlone)
{
    const DynamicDetectorParams p = Params();
    EqBandSettings stereo = DynamicBell(700.0);
    stereo.threshold = -40.0;
    EqBandSettings left = stereo, right = stereo;
    left.channel = 1;
    right.channel = 2;
    DynamicBand both, leftOnly, rightOnly;
    for (DynamicBand* s : {&both, &leftOnly, &rightOnly}) setDetectorFilter(*s, 700.0, 2.0, kFs);
    std::uint32_t seed = 99;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    double largestAmount = 0.0;
    for (int i = 0; i < 4800; ++i) {
        // Left much louder in the first half, right in the second.
        const double l = (i < 2400 ? 0.8 : 0.1) * noise(), r = (i < 2400 ? 0.1 : 0.8) * noise();
        detectBand(p, stereo, both, true, l, r);
        detectBand(p, left, leftOnly, true, l, r);
        detectBand(p, right, rightOnly, true, l, r);
        ASSERT_EQ(both.ic1[0], leftOnly.ic1[0]) << i;
        ASSERT_EQ(both.ic2[0], leftOnly.ic2[0]) << i;
        ASSERT_EQ(both.ic1[1], rightOnly.ic1[0]) << i;
        ASSERT_EQ(both.ic2[1], rightOnly.ic2[0]) << i;
        ASSERT_EQ(both.fastLevel[0], leftOnly.fastLevel[0]) << i;
        ASSERT_EQ(both.slowLevel[1], rightOnly.slowLevel[0]) << i;
        // While the left stays the louder, the Stereo band acts as the Left band does.
        if (i < 2400) { ASSERT_EQ(both.amount, leftOnly.amount) << i; }
        largestAmount = std::max(largestAmount, both.amount);
    }
    EXPECT_GT(largestAmount, 0.5);
}

// The block form against the per-sample form, band by band: the detector states bit for bit, the amount to
// rounding (its logarithms and exponentials come from the array kernels), over blocks of odd lengths that cross
// the block form's chunks.
TEST(DynamicBandTest, BlockFormFollowsPerSampleForm)
{
    struct Row {
        const char* name;
        std::int32_t channel;
        bool autoThresh;
        bool autoTimes;
        double threshold;
        double range;
        double freq;
    };
    const Row rows[] = {
        {"stereo auto cut", 0, true, true, 0.0, -6.0, 1000.0},
        {"left fixed times", 1, false, false, -30.0, -12.0, 300.0},
        {"right auto boost", 2, true, true, -3.0, 6.0, 4000.0},
        {"mid fixed threshold auto times", 3, false, true, -24.0, 9.0, 150.0},
        {"side auto threshold fixed times", 4, true, false, 2.0, -3.0, 8000.0},
    };
    constexpr int kBands = static_cast<int>(std::size(rows));
    const DynamicDetectorParams p = Params(1.5);
    EqBandSettings bands[kBands];
    DynamicBand perSample[kBands], block[kBands];
    ActiveDetector detectors[kBands];
    for (int b = 0; b < kBands; ++b) {
        bands[b] = DynamicBell(rows[b].freq);
        bands[b].channel = rows[b].channel;
        bands[b].autoThresh = rows[b].autoThresh;
        bands[b].autoTimes = rows[b].autoTimes;
        bands[b].threshold = rows[b].threshold;
        bands[b].range = rows[b].range;
        setDetectorFilter(perSample[b], bands[b].freq, bands[b].q, kFs);
        setDetectorFilter(block[b], bands[b].freq, bands[b].q, kFs);
        detectors[b] = {&bands[b], &block[b]};
    }

    // Noise whose level swings by 30 dB, with different left and right halves, so every band acts and lets go;
    // after 20 ms of silence first, in which both levels are exactly 0 and read at their floor.
    std::uint32_t seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    const int blockLengths[] = {1, 37, 64, 200, 5, 129};
    DetectorScratch scratch;
    double left[256], right[256];
    double largestAmount[kBands] = {};
    long t = 0;
    for (int round = 0; round < 60; ++round) {
        for (int length : blockLengths) {
            for (int i = 0; i < length; ++i, ++t) {
                const double swing = std::pow(10.0, -1.5 + 1.5 * std::sin(2.0 * std::numbers::pi * 3.0 * t / kFs));
                const double gate = t < 960 ? 0.0 : 1.0;
                left[i] = gate * swing * noise();
                right[i] = 0.5 * gate * swing * noise();
                for (int b = 0; b < kBands; ++b) detectBand(p, bands[b], perSample[b], true, left[i], right[i]);
            }
            detectActiveBands(p, detectors, kBands, left, right, length, scratch);
            for (int b = 0; b < kBands; ++b) {
                SCOPED_TRACE(rows[b].name);
                for (int ch = 0; ch < 2; ++ch) {
                    ASSERT_EQ(block[b].ic1[ch], perSample[b].ic1[ch]);
                    ASSERT_EQ(block[b].ic2[ch], perSample[b].ic2[ch]);
                    ASSERT_EQ(block[b].fastLevel[ch], perSample[b].fastLevel[ch]);
                    ASSERT_EQ(block[b].slowLevel[ch], perSample[b].slowLevel[ch]);
                }
                ASSERT_NEAR(block[b].amount, perSample[b].amount, 1e-12);
                ASSERT_NEAR(block[b].hold, perSample[b].hold, 1e-12);
                ASSERT_NEAR(block[b].dynamicGainDb, perSample[b].dynamicGainDb, 1e-10);
                largestAmount[b] = std::max(largestAmount[b], perSample[b].amount);
            }
        }
    }
    for (int b = 0; b < kBands; ++b) EXPECT_GT(largestAmount[b], 0.25) << rows[b].name;
}

// The four-band form against the plain form: every state bit for bit, for band counts that fill four lanes and that
// leave some empty, every channel kind, fixed and automatic thresholds and times, cuts, boosts and no range, over
// blocks of odd lengths with loud and silent stretches (the amounts rise, let go and, with a short release, settle
// to 0) and non-finite side-chain samples.
TEST(DynamicBandTest, FourBandFormMatchesPlainFormBitForBit)
{
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    struct Row {
        std::int32_t channel;
        bool autoThresh;
        bool autoTimes;
        double threshold;
        double range;
        double attack;
        double freq;
    };
    const Row rows[] = {
        {0, true, true, 0.0, -6.0, 5.0, 1000.0},   {1, false, false, -30.0, -12.0, 0.5, 300.0},
        {2, true, true, -3.0, 6.0, 20.0, 4000.0},  {3, false, true, -40.0, 9.0, 5.0, 150.0},
        {4, true, false, 2.0, -3.0, 100.0, 8000.0}, {0, false, false, -40.0, 0.0, 1.0, 60.0},
        {0, false, true, -20.0, 30.0, 2.0, 12000.0},
    };
    const DynamicDetectorParams p = Params(0.7);
    for (int numBands : {1, 5, 8, kNumEqBands}) {
        SCOPED_TRACE(numBands);
        EqBandSettings bands[kNumEqBands];
        DynamicBand plain[kNumEqBands], avx[kNumEqBands];
        ActiveDetector plainDetectors[kNumEqBands], avxDetectors[kNumEqBands];
        for (int b = 0; b < numBands; ++b) {
            const Row& row = rows[b % std::size(rows)];
            bands[b] = DynamicBell(row.freq * (1.0 + 0.01 * b));
            bands[b].channel = row.channel;
            bands[b].autoThresh = row.autoThresh;
            bands[b].autoTimes = row.autoTimes;
            bands[b].threshold = row.threshold;
            bands[b].range = row.range;
            bands[b].attack = row.attack;
            bands[b].release = row.autoTimes ? 120.0 : 5.0;
            setDetectorFilter(plain[b], bands[b].freq, bands[b].q, kFs);
            setDetectorFilter(avx[b], bands[b].freq, bands[b].q, kFs);
            plainDetectors[b] = {&bands[b], &plain[b]};
            avxDetectors[b] = {&bands[b], &avx[b]};
        }
        std::uint32_t seed = 777;
        const auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        };
        DetectorScratch plainScratch, avxScratch;
        double left[200], right[200];
        double largestAmount[kNumEqBands] = {};
        bool settled[kNumEqBands] = {};
        long t = 0;
        for (int round = 0; round < 40; ++round) {
            for (int length : {64, 1, 37, 200, 5, 129}) {
                for (int i = 0; i < length; ++i, ++t) {
                    // 50 ms loud, 150 ms silent, with a level swing while loud.
                    const bool loud = t % 9600 < 2400;
                    const double swing = std::pow(10.0, -1.0 + std::sin(2.0 * std::numbers::pi * 7.0 * t / kFs));
                    left[i] = loud ? swing * noise() : 0.0;
                    right[i] = loud ? 0.3 * swing * noise() : 0.0;
                }
                if (round == 3) {
                    left[0] = std::numeric_limits<double>::quiet_NaN();
                    right[length / 2] = -std::numeric_limits<double>::infinity();
                }
                detectActiveBandsPlain(p, plainDetectors, numBands, left, right, length, plainScratch);
                detectActiveBandsAvx(p, avxDetectors, numBands, left, right, length, avxScratch);
                for (int b = 0; b < numBands; ++b) {
                    ASSERT_EQ(std::memcmp(&plain[b], &avx[b], sizeof(DynamicBand)), 0) << "band " << b << " at " << t;
                    largestAmount[b] = std::max(largestAmount[b], plain[b].amount);
                    settled[b] |= largestAmount[b] > 0.0 && plain[b].amount == 0.0;
                }
            }
        }
        // Every band acted, and those with a short release let go to exactly 0.
        for (int b = 0; b < numBands; ++b) {
            EXPECT_GT(largestAmount[b], 0.25) << b;
            if (!bands[b].autoTimes) {
                EXPECT_TRUE(settled[b]) << b;
            }
        }
    }
}

// A detector filter set again follows any change of frequency, Q or rate, however small, to the coefficients a
// fresh state gets from the new values, and the same values keep them.
TEST(DynamicBandTest, DetectorFilterSetAgainFollowsEveryChange)
{
    const struct {
        const char* name;
        double freq, q, fs;
    } rows[] = {
        {"the same again", 1000.0, 1.0, kFs},
        {"frequency a hair higher", std::nextafter(1000.0, 2000.0), 1.0, kFs},
        {"frequency an octave lower", 500.0, 1.0, kFs},
        {"Q a hair lower", 1000.0, std::nextafter(1.0, 0.0), kFs},
        {"Q of 8", 1000.0, 8.0, kFs},
        {"rate 96 kHz", 1000.0, 1.0, 96000.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DynamicBand again, fresh;
        setDetectorFilter(again, 1000.0, 1.0, kFs);
        setDetectorFilter(again, row.freq, row.q, row.fs);
        setDetectorFilter(fresh, row.freq, row.q, row.fs);
        for (int ch = 0; ch < DynamicBand::kNumDetectorChannels; ++ch) {
            EXPECT_EQ(again.k[ch], fresh.k[ch]);
            EXPECT_EQ(again.a1[ch], fresh.a1[ch]);
            EXPECT_EQ(again.a2[ch], fresh.a2[ch]);
            EXPECT_EQ(again.a3[ch], fresh.a3[ch]);
        }
    }
}

}  // namespace
}  // namespace nuvel
