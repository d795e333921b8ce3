#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dsp/spectral/SpectrumAnalyzer.h"

namespace nuvel {
namespace {

constexpr int kWindow = SpectrumAnalyzer::kWindowSize;
constexpr int kPoints = SpectrumAnalyzer::kNumPoints;
constexpr double kPi = 3.14159265358979323846;
// The normaliser of a full-scale sine: windowEnergy x 8192 / 4 with windowEnergy 3072.
constexpr double kFullScalePower = 3072.0 * 8192.0 * 0.25;
// The point nearest 1 kHz: 10 x 3000^(294/511) = 1001.23 Hz.
constexpr int kPointNear1k = 294;

using Levels = std::array<float, kPoints>;

double PointHz(int i) { return 10.0 * std::pow(3000.0, i / 511.0); }

// The analyser is large (rings, FFT buffers): keep it off the stack.
std::unique_ptr<SpectrumAnalyzer> MakeAnalyzer() { return std::make_unique<SpectrumAnalyzer>(); }

std::vector<float> Sine(double hz, double sampleRate, int n, double amplitude = 1.0)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / sampleRate));
    return v;
}

std::vector<float> Noise(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = dist(rng);
    return v;
}

void PushA(SpectrumAnalyzer& analyzer, const std::vector<float>& a)
{
    for (float x : a)
        analyzer.Push(x, 0.0f);
}

Levels AnalyzeA(SpectrumAnalyzer& analyzer, double sampleRate, double resolution)
{
    Levels out;
    out.fill(12345.0f);
    analyzer.Analyze(analyzer.ringA, sampleRate, resolution, out.data());
    return out;
}

// Fills the window with one impulse at `windowPosition` (0 is the oldest sample).
void PushImpulseAt(SpectrumAnalyzer& analyzer, int windowPosition)
{
    for (int i = 0; i < kWindow; ++i)
        analyzer.Push(i == windowPosition ? 1.0f : 0.0f, 0.0f);
}

double BinsToDb(double bins) { return 10.0 * std::log10(bins / kFullScalePower); }

TEST(SpectrumBlock, SizesAndLayout)
{
    struct Case {
        int numSpectra;
        int numFloats;
        int numBytes;
    };
    const Case cases[] = {{1, 515, 2060}, {2, 1027, 4108}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numSpectra);
        SpectrumBlock block(c.numSpectra);
        EXPECT_EQ(block.NumFloats(), c.numFloats);
        EXPECT_EQ(block.NumBytes(), c.numBytes);
        // 512.0f, 10.0f, 30000.0f as little-endian bytes, then the first spectrum value (-200.0f).
        const unsigned char header[] = {0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x20, 0x41,
                                        0x00, 0x60, 0xEA, 0x46, 0x00, 0x00, 0x48, 0xC3};
        EXPECT_EQ(std::memcmp(block.Data(), header, sizeof header), 0);
        for (int s = 0; s < c.numSpectra; ++s)
            EXPECT_EQ(block.Spectrum(s) - block.Data(), 3 + 512 * s);
    }
    EXPECT_EQ(SpectrumBlock::kCtrlTag, 3);
    EXPECT_EQ(SpectrumBlock::kMsgTag, 4);
}

TEST(SpectrumBlock, CarriesPreThenPostSpectrum)
{
    auto analyzer = MakeAnalyzer();
    const std::vector<float> pre = Sine(1000.0, 48000.0, kWindow), post = Noise(kWindow, 3u);
    for (int i = 0; i < kWindow; ++i)
        analyzer->Push(pre[static_cast<size_t>(i)], post[static_cast<size_t>(i)]);
    SpectrumBlock block(2);
    analyzer->Analyze(analyzer->ringA, 48000.0, 1.0 / 3.0, block.Spectrum(0));
    analyzer->Analyze(analyzer->ringB, 48000.0, 1.0 / 3.0, block.Spectrum(1));
    Levels expectedPre, expectedPost;
    analyzer->Analyze(analyzer->ringA, 48000.0, 1.0 / 3.0, expectedPre.data());
    analyzer->Analyze(analyzer->ringB, 48000.0, 1.0 / 3.0, expectedPost.data());
    EXPECT_EQ(std::memcmp(block.Data() + 3, expectedPre.data(), 512 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(block.Data() + 515, expectedPost.data(), 512 * sizeof(float)), 0);
    EXPECT_NE(expectedPre, expectedPost);
}

// Both rings of a fresh analyser hold silence: nothing shows before the first samples arrive.
TEST(SpectrumAnalyzer, SilenceReadsMinus200Everywhere)
{
    auto analyzer = MakeAnalyzer();
    for (const std::vector<float>* ring : {&analyzer->ringA, &analyzer->ringB}) {
        for (double rate : {44100.0, 48000.0, 96000.0, 192000.0, 0.0}) {
            for (double resolution : {1.0 / 48.0, 1.0 / 3.0, 1.0}) {
                SCOPED_TRACE(testing::Message() << (ring == &analyzer->ringA ? "ring A" : "ring B") << " rate "
                                                << rate << " resolution " << resolution);
                Levels out;
                out.fill(12345.0f);
                analyzer->Analyze(*ring, rate, resolution, out.data());
                for (float level : out)
                    ASSERT_EQ(level, -200.0f);
            }
        }
    }
}

TEST(SpectrumAnalyzer, PointsAtOrAboveNyquistReadMinus200WhateverTheInput)
{
    struct Case {
        double rate;
        int numAboveNyquist;  // points 10 x 3000^(i/511) >= rate / 2
    };
    // At 60 kHz point 511 lies exactly on Nyquist (30 kHz) and is silent too.
    const Case cases[] = {{44100.0, 20}, {48000.0, 15}, {60000.0, 1},  {96000.0, 0},
                          {192000.0, 0}, {0.0, 15},     {-1.0, 15}};
    auto analyzer = MakeAnalyzer();
    PushA(*analyzer, Noise(kWindow, 17u));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const Levels levels = AnalyzeA(*analyzer, c.rate, 1.0 / 6.0);
        for (int i = 0; i < kPoints; ++i) {
            SCOPED_TRACE(i);
            if (i >= kPoints - c.numAboveNyquist)
                EXPECT_EQ(levels[static_cast<size_t>(i)], -200.0f);
            else
                EXPECT_GT(levels[static_cast<size_t>(i)], -100.0f);
        }
    }
}

TEST(SpectrumAnalyzer, UnitSineReadsZeroDbAtTheNearestPoint)
{
    struct Case {
        double rate;
        double resolution;
        double toleranceDb;
    };
    const Case cases[] = {
        // The documented figure: 48 kHz, 1/3 octave, within 0.01 dB.
        {48000.0, 1.0 / 3.0, 0.01},
        {44100.0, 1.0 / 3.0, 0.01},
        {96000.0, 1.0 / 3.0, 0.01},
        {192000.0, 1.0 / 3.0, 0.01},
        {0.0, 1.0 / 3.0, 0.01},
        // The four-bin minimum band holds the Hann main lobe: measured -0.012 dB at worst.
        {48000.0, 1.0 / 48.0, 0.02},
        {192000.0, 1.0 / 12.0, 0.02},
        {44100.0, 1.0, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " resolution " << c.resolution);
        auto analyzer = MakeAnalyzer();
        const double rate = c.rate > 0.0 ? c.rate : 48000.0;
        // More than one window, so the ring has wrapped.
        PushA(*analyzer, Sine(1000.0, rate, kWindow + 1000));
        const Levels levels = AnalyzeA(*analyzer, c.rate, c.resolution);
        EXPECT_NEAR(levels[kPointNear1k], 0.0, c.toleranceDb);
    }
}

// Each level is the power in a band of `resolution` octaves around its point: a sine well inside a point's
// band reads 0 dB there, a sine well outside reads nothing of note.
TEST(SpectrumAnalyzer, BandWidthIsTheResolution)
{
    const double rate = 48000.0, binHz = rate / kWindow;
    const int sinePoint = 400;  // 5.3 kHz
    const double sineHz = PointHz(sinePoint);
    auto analyzer = MakeAnalyzer();
    PushA(*analyzer, Sine(sineHz, rate, kWindow));
    for (double resolution : {1.0, 1.0 / 3.0, 1.0 / 12.0, 1.0 / 48.0}) {
        SCOPED_TRACE(resolution);
        const Levels levels = AnalyzeA(*analyzer, rate, resolution);
        int numInside = 0, numOutside = 0;
        for (int i = 0; i < kPoints; ++i) {
            const double f = PointHz(i);
            if (f >= rate / 2)
                continue;
            const double half = std::pow(2.0, resolution / 2.0);
            const double hiHz = std::max(f * half, f + 2.0 * binHz), loHz = std::min(f / half, f - 2.0 * binHz);
            // The Hann main lobe is +-2 bins; margins of 3 and 8 bins leave out the points in between.
            if (sineHz - loHz >= 3.0 * binHz && hiHz - sineHz >= 3.0 * binHz) {
                ++numInside;
                EXPECT_NEAR(levels[static_cast<size_t>(i)], 0.0, 0.01) << "point " << i;
            } else if (sineHz - hiHz >= 8.0 * binHz || loHz - sineHz >= 8.0 * binHz) {
                ++numOutside;
                EXPECT_LT(levels[static_cast<size_t>(i)], -40.0f) << "point " << i;
            }
        }
        EXPECT_GE(numInside, 1);
        EXPECT_GE(numOutside, 400);
    }
}

TEST(SpectrumAnalyzer, ResolutionIsLimitedToAFortyEighthToOneOctave)
{
    struct Case {
        double given;
        double actsAs;
    };
    const Case cases[] = {{0.0, 1.0 / 48.0},  {-2.0, 1.0 / 48.0}, {0.01, 1.0 / 48.0},
                          {2.0, 1.0},          {1e9, 1.0},         {std::numeric_limits<double>::quiet_NaN(), 1.0 / 48.0}};
    auto analyzer = MakeAnalyzer();
    PushA(*analyzer, Noise(kWindow, 5u));
    EXPECT_NE(AnalyzeA(*analyzer, 48000.0, 1.0 / 48.0), AnalyzeA(*analyzer, 48000.0, 1.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(AnalyzeA(*analyzer, 48000.0, c.given), AnalyzeA(*analyzer, 48000.0, c.actsAs));
    }
}

TEST(SpectrumAnalyzer, RateOfZeroOrLessIsTakenAs48000)
{
    auto analyzer = MakeAnalyzer();
    PushA(*analyzer, Noise(kWindow, 8u));
    const Levels at48k = AnalyzeA(*analyzer, 48000.0, 1.0 / 6.0);
    EXPECT_NE(at48k, AnalyzeA(*analyzer, 44100.0, 1.0 / 6.0));
    for (double rate : {0.0, -1.0, -96000.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(AnalyzeA(*analyzer, rate, 1.0 / 6.0), at48k);
    }
}

// An impulse at the window's centre (weight 1) has power 1 in every bin, so a point reads the width of its
// band in bins: 10 log10(bins / 6291456).
TEST(SpectrumAnalyzer, FlatSpectrumReadsTheBandWidthInBins)
{
    struct Case {
        double rate;
        double resolution;
        int point;
        double bins;
    };
    const Case cases[] = {
        // 10 Hz at 48 kHz: widened to four bins centred on the point, positions -0.29 .. 3.71.
        {48000.0, 1.0 / 3.0, 0, 4.0},
        // 10 Hz at 96 and 192 kHz: the widened band starts below -0.5 and is cut at position 0.
        {96000.0, 1.0 / 3.0, 0, 3.359034},
        {192000.0, 1.0 / 3.0, 0, 2.929517},
        // 30 kHz at 96 kHz, a third of an octave: 30000 (2^(1/6) - 2^(-1/6)) / 11.71875 Hz.
        {96000.0, 1.0 / 3.0, 511, 592.802125},
        // The last point below 24 kHz with a whole octave: the band is cut at the Nyquist bin's upper edge.
        {48000.0, 1.0, 496, 1234.386682},
        {44100.0, 1.0 / 3.0, kPointNear1k, 43.068194},
        {48000.0, 1.0 / 48.0, 200, 4.0},
        // 11.5 kHz in a 48th of an octave is wider than four bins: 11535.7 (2^(1/96) - 2^(-1/96)) / 5.859375 Hz.
        {48000.0, 1.0 / 48.0, 450, 28.430262},
    };
    auto analyzer = MakeAnalyzer();
    PushImpulseAt(*analyzer, kWindow / 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " point " << c.point);
        // 1e-4 dB: float output near -60 dB is good to a few 1e-6 dB.
        EXPECT_NEAR(AnalyzeA(*analyzer, c.rate, c.resolution)[static_cast<size_t>(c.point)], BinsToDb(c.bins), 1e-4);
    }
}

// The oldest sample gets window[0]: an impulse's reading follows the periodic Hann window at its position.
TEST(SpectrumAnalyzer, OldestSampleTakesTheStartOfTheWindow)
{
    auto reference = MakeAnalyzer();
    PushImpulseAt(*reference, kWindow / 2);
    const Levels atCentre = AnalyzeA(*reference, 48000.0, 1.0 / 3.0);
    for (int position : {1, 100, 2048, 4095, 6144, 8191}) {
        SCOPED_TRACE(position);
        auto analyzer = MakeAnalyzer();
        PushImpulseAt(*analyzer, position);
        const Levels levels = AnalyzeA(*analyzer, 48000.0, 1.0 / 3.0);
        const double weight = 0.5 - 0.5 * std::cos(2.0 * kPi * position / kWindow);
        for (int i = 0; i < 480; i += 40)
            EXPECT_NEAR(levels[static_cast<size_t>(i)] - atCentre[static_cast<size_t>(i)], 20.0 * std::log10(weight),
                        1e-3);
    }
    // Written 8192 pushes ago, the impulse is the oldest sample, at weight 0: nothing is left of it.
    auto analyzer = MakeAnalyzer();
    PushImpulseAt(*analyzer, 0);
    for (float level : AnalyzeA(*analyzer, 48000.0, 1.0 / 3.0))
        ASSERT_EQ(level, -200.0f);
}

TEST(SpectrumAnalyzer, WritePositionWrapsAfter8192Pushes)
{
    struct Case {
        int numPushes;
        int writePos;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {8191, 8191}, {8192, 0}, {8193, 1}, {3 * 8192 + 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numPushes);
        auto analyzer = MakeAnalyzer();
        for (int i = 0; i < c.numPushes; ++i)
            analyzer->Push(static_cast<float>(i), static_cast<float>(-i));
        EXPECT_EQ(analyzer->writePos, c.writePos);
        if (c.numPushes > 0) {
            const int last = (c.writePos + kWindow - 1) % kWindow;
            EXPECT_EQ(analyzer->ringA[static_cast<size_t>(last)], static_cast<float>(c.numPushes - 1));
            EXPECT_EQ(analyzer->ringB[static_cast<size_t>(last)], static_cast<float>(1 - c.numPushes));
        }
    }
}

TEST(SpectrumAnalyzer, RingsAreAnalysedApart)
{
    auto analyzer = MakeAnalyzer();
    const std::vector<float> sine = Sine(1000.0, 48000.0, kWindow);
    for (float x : sine)
        analyzer->Push(x, 0.0f);
    Levels a, b;
    analyzer->Analyze(analyzer->ringA, 48000.0, 1.0 / 3.0, a.data());
    analyzer->Analyze(analyzer->ringB, 48000.0, 1.0 / 3.0, b.data());
    EXPECT_NEAR(a[kPointNear1k], 0.0, 0.01);
    for (float level : b)
        ASSERT_EQ(level, -200.0f);
}

// While a non-finite sample is in the window no point reads NaN or infinity; once it has left the window
// the readings are those of the clean signal, bit for bit.
TEST(SpectrumAnalyzer, NonFiniteInputDoesNotPoisonLaterFrames)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        SCOPED_TRACE(bad);
        auto analyzer = MakeAnalyzer();
        const std::vector<float> signal = Sine(1000.0, 48000.0, 3 * kWindow);
        for (int i = 0; i < kWindow; ++i)
            analyzer->Push(i == 5000 ? bad : signal[static_cast<size_t>(i)], 0.0f);
        for (float level : AnalyzeA(*analyzer, 48000.0, 1.0 / 3.0))
            ASSERT_TRUE(std::isfinite(level));
        for (int i = kWindow; i < 3 * kWindow; ++i)
            analyzer->Push(signal[static_cast<size_t>(i)], 0.0f);

        auto clean = MakeAnalyzer();
        for (int i = 2 * kWindow; i < 3 * kWindow; ++i)
            clean->Push(signal[static_cast<size_t>(i)], 0.0f);
        EXPECT_EQ(AnalyzeA(*analyzer, 48000.0, 1.0 / 3.0), AnalyzeA(*clean, 48000.0, 1.0 / 3.0));
    }
}

}  // namespace
}  // namespace nuvel
