#include "plugins/kalvir/DeEsserEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/DynamicsTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

using test::render;
using test::Stereo;
using test::stereoOf;

std::unique_ptr<DeEsserEngine> engineWith(const KalvirSettings& s, double rate)
{
    return test::preparedEngine<DeEsserEngine>(s, rate, 8192);
}

KalvirSettings allroundWide()
{
    KalvirSettings s;
    s.detection = 1;
    return s;
}

std::vector<double> sine(int length, double hz, double peakDb, double rate)
{
    std::vector<double> x(length);
    const double amplitude = std::pow(10.0, peakDb / 20.0);
    for (int n = 0; n < length; ++n) x[n] = amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate);
    return x;
}

std::vector<double> whiteNoise(int length, double rmsDb, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, std::pow(10.0, rmsDb / 20.0));
    std::vector<double> x(length);
    for (double& v : x) v = dist(gen);
    return x;
}

double rmsDb(const std::vector<double>& x, int from, int to)
{
    double sum = 0.0;
    for (int n = from; n < to; ++n) sum += x[n] * x[n];
    return 10.0 * std::log10(sum / (to - from) + 1e-300);
}

// Level of the output against the input over the last 0.1 s of a steady signal, dB.
double gainDb(const std::vector<double>& in, const std::vector<double>& out, double rate)
{
    const int length = static_cast<int>(in.size()), tail = static_cast<int>(0.1 * rate);
    return rmsDb(out, length - tail, length) - rmsDb(in, length - tail, length);
}

// The AVX form gives the plain form's output to the bit: two engines alike, one run by each form in blocks of 64,
// over noise and a sibilant-like burst, through a move of the band and the threshold, for each path the settings
// open (wide, split, S-level, auto level, track with a part mix), at two rates.
TEST(DeEsserEngine, AvxFormMatchesThePlainForm)
{
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    struct Row {
        const char* name;
        double rate;
        int32_t mode;
        bool sLevelOn, autoLevel, track;
        double mix;
    };
    const Row rows[] = {
        {"wide", 48000.0, 0, false, false, false, 1.0},
        {"split, S-level, auto level", 44100.0, 1, true, true, false, 1.0},
        {"split, track, part mix", 48000.0, 1, false, true, true, 0.6},
    };
    for (const Row& row : rows) {
        KalvirSettings s = allroundWide();
        s.mode = row.mode;
        s.sLevelOn = row.sLevelOn;
        s.autoLevel = row.autoLevel;
        s.track = row.track;
        s.mix = row.mix;
        s.threshold = -12.0;
        const int length = static_cast<int>(row.rate);
        std::vector<double> left = whiteNoise(length, -30.0, 5), right = whiteNoise(length, -32.0, 6);
        const std::vector<double> burst = sine(length, 7000.0, -10.0, row.rate);
        for (int n = length / 3; n < length / 2; ++n) {
            left[n] += burst[n];
            right[n] += 0.7 * burst[n];
        }
        auto plain = engineWith(s, row.rate);
        auto avx = engineWith(s, row.rate);
        std::vector<double> al = left, ar = right, bl = left, br = right;
        for (int start = 0; start + 64 <= length; start += 64) {
            if (start == 64 * 200) {
                s.frequency = 8000.0;
                s.threshold = -20.0;
                plain->ApplySettings(s);
                avx->ApplySettings(s);
            }
            double* a[2] = {al.data() + start, ar.data() + start};
            double* b[2] = {bl.data() + start, br.data() + start};
            plain->ProcessPlain(a, a, 2, 64);
            avx->ProcessAvx(b, b, 2, 64);
        }
        EXPECT_EQ(al, bl) << row.name;
        EXPECT_EQ(ar, br) << row.name;
        EXPECT_NE(al, left) << row.name;
    }
}

TEST(DeEsserEngine, LookAheadIsFiveMillisecondsAndWhereAnImpulseComesOut)
{
    struct Row {
        double rate;
        int lookAhead;  // round(0.005 rate), halves away from zero, 1 to 2047
    };
    const Row rows[] = {{200.0, 1}, {44100.0, 221}, {48000.0, 240}, {96000.0, 480}, {192000.0, 960}, {768000.0, 2047}};
    for (const Row& row : rows) {
        KalvirSettings s;
        s.range = 0.0;
        auto e = engineWith(s, row.rate);
        EXPECT_EQ(e->LookAheadSamples(), row.lookAhead) << row.rate;
        const std::vector<double> out = test::impulseThrough(*e, 3000, 17, 64);
        for (int n = 0; n < 3000; ++n) ASSERT_EQ(out[n], n == 17 + row.lookAhead ? 1.0 : 0.0) << row.rate << " " << n;
    }
}

// With no range (the plug-in's On switched off) every mode, detection and mix plays the input delayed by the
// look-ahead exactly; with Track the input itself.
TEST(DeEsserEngine, RangeZeroGivesTheDelayedInputExactly)
{
    struct Row {
        const char* name;
        int mode, detection;
        double mix;
        bool track;
    };
    const Row rows[] = {{"wide single vocal", 0, 0, 1.0, false},
                        {"split single vocal", 1, 0, 1.0, false},
                        {"wide allround", 0, 1, 1.0, false},
                        {"split allround half mix", 1, 1, 0.5, false},
                        {"split allround track", 1, 1, 1.0, true}};
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        std::vector<double> x = whiteNoise(8000, -12.0, 5);
        const std::vector<double> s = sine(8000, 6300.0, -6.0, rate);
        for (size_t n = 0; n < x.size(); ++n) x[n] += s[n];
        for (const Row& row : rows) {
            KalvirSettings k;
            k.range = 0.0;
            k.mode = row.mode;
            k.detection = row.detection;
            k.mix = row.mix;
            k.track = row.track;
            k.threshold = -30.0;
            auto e = engineWith(k, rate);
            const int delay = row.track ? 0 : e->LookAheadSamples();
            const Stereo out = render(*e, stereoOf(x), 64);
            for (int n = 0; n < 8000; ++n) {
                const double expected = n >= delay ? x[n - delay] : 0.0;
                ASSERT_EQ(out.left[n], expected) << row.name << " " << rate << " " << n;
                ASSERT_EQ(out.right[n], expected) << row.name << " " << rate << " " << n;
            }
        }
    }
}

// The S band's edges and whether its low-pass runs; Listen plays the band, so a sine at an edge of a
// fourth-order Butterworth comes out 3.01 dB down.
TEST(DeEsserEngine, BandEdgesAndTheirResponse)
{
    struct Row {
        double rate, frequency, width;
        double lowerHz, upperHz;  // upper clamped to 0.45 x rate
        bool hasUpper;
        double probeHz, probeDb;  // a sine through Listen; tolerance 0.05 dB (the other slope's share)
    };
    const Row rows[] = {
        {48000.0, 6300.0, 1.3, 4014.866, 9885.760, true, 4014.866, -3.01},
        {48000.0, 6300.0, 1.3, 4014.866, 9885.760, true, 9885.760, -3.01},
        {96000.0, 6300.0, 1.3, 4014.866, 9885.760, true, 9885.760, -3.01},
        {44100.0, 6300.0, 1.3, 4014.866, 9885.760, true, 4014.866, -3.01},
        // 12000 Hz, 3 octaves: the upper edge lies above 0.45 x 44100 = 19845 Hz, so the band is a high-pass only.
        {44100.0, 12000.0, 3.0, 4242.641, 19845.0, false, 4242.641, -3.01},
        {44100.0, 12000.0, 3.0, 4242.641, 19845.0, false, 19000.0, 0.0},
    };
    for (const Row& row : rows) {
        KalvirSettings s;
        s.frequency = row.frequency;
        s.width = row.width;
        s.listen = true;
        auto e = engineWith(s, row.rate);
        EXPECT_NEAR(e->LowerEdgeHz(), row.lowerHz, 1e-3) << row.rate;
        EXPECT_NEAR(e->UpperEdgeHz(), row.upperHz, 1e-3) << row.rate;
        EXPECT_EQ(e->HasUpperEdge(), row.hasUpper) << row.rate;
        const std::vector<double> x = sine(static_cast<int>(0.3 * row.rate), row.probeHz, -20.0, row.rate);
        const Stereo out = render(*e, stereoOf(x), 512);
        EXPECT_NEAR(gainDb(x, out.left, row.rate), row.probeDb, 0.05) << row.rate << " " << row.probeHz;
    }
}

TEST(DeEsserEngine, ClassifierFrameAndBandBinsAtEachRate)
{
    struct Row {
        double rate;
        int size, hop, firstBin, lastBin;  // default band 4014.9 .. 9885.8 Hz
    };
    const Row rows[] = {{32000.0, 512, 64, 65, 158},     {44100.0, 1024, 128, 94, 229},
                        {48000.0, 1024, 128, 86, 210},   {88200.0, 2048, 256, 94, 229},
                        {96000.0, 2048, 256, 86, 210},   {176400.0, 4096, 512, 94, 229},
                        {192000.0, 4096, 512, 86, 210}};
    for (const Row& row : rows) {
        auto e = engineWith(KalvirSettings{}, row.rate);
        EXPECT_EQ(e->AnalysisSize(), row.size) << row.rate;
        EXPECT_EQ(e->AnalysisHop(), row.hop) << row.rate;
        EXPECT_EQ(e->BandFirstBin(), row.firstBin) << row.rate;
        EXPECT_EQ(e->BandLastBin(), row.lastBin) << row.rate;
        // A frame every hop.
        const std::vector<double> x = whiteNoise(row.hop * 10 + 3, -20.0, 2);
        render(*e, stereoOf(x), 100);
        EXPECT_EQ(e->AnalysedFrames(), 10) << row.rate;
    }
}

// Flatness per frame after the first full frame, white noise and a comb of partials in the default band.
std::vector<double> flatnessPerFrame(DeEsserEngine& e, const std::vector<double>& x, std::vector<double>* weights)
{
    std::vector<double> values;
    const int hop = e.AnalysisHop();
    for (size_t at = 0; at + hop <= x.size(); at += hop) {
        const std::vector<double> part(x.begin() + at, x.begin() + at + hop);
        render(e, stereoOf(part), hop);
        if (e.AnalysedFrames() > 8) {
            values.push_back(e.Flatness());
            if (weights) weights->push_back(e.FlatnessWeight());
        }
    }
    return values;
}

TEST(DeEsserEngine, NoiseIsFlatAndPartialsAreNot)
{
    const double rate = 48000.0;
    {
        auto e = engineWith(KalvirSettings{}, rate);
        std::vector<double> weights;
        const std::vector<double> b = flatnessPerFrame(*e, whiteNoise(48000, -20.0, 11), &weights);
        ASSERT_GT(b.size(), 300u);
        double sum = 0.0, weightSum = 0.0;
        for (size_t i = 0; i < b.size(); ++i) {
            // A second of frames spreads wider than a few: about 125 bins, neighbours correlated by the window.
            EXPECT_GE(b[i], 0.45) << i;
            EXPECT_LE(b[i], 0.75) << i;
            sum += b[i];
            weightSum += weights[i];
        }
        const double mean = sum / b.size();
        EXPECT_GE(mean, 0.55);
        EXPECT_LE(mean, 0.67);
        EXPECT_GT(weightSum / b.size(), 0.99);
    }
    // Partials 400 Hz apart (8.5 bins) with quiet gaps between them, and no voice below.
    std::vector<double> comb(48000, 0.0);
    for (double hz = 4400.0; hz < 9800.0; hz += 400.0) {
        const std::vector<double> s = sine(48000, hz, -30.0, rate);
        for (int n = 0; n < 48000; ++n) comb[n] += s[n];
    }
    auto e = engineWith(KalvirSettings{}, rate);
    std::vector<double> weights;
    const std::vector<double> b = flatnessPerFrame(*e, comb, &weights);
    for (size_t i = 0; i < b.size(); ++i) {
        EXPECT_LT(b[i], 0.38) << i;
        EXPECT_EQ(weights[i], 0.0) << i;
    }
    // "Single Vocal" leaves it alone; "Allround" takes the whole Range off.
    auto single = engineWith(KalvirSettings{}, rate);
    auto allround = engineWith(allroundWide(), rate);
    const Stereo kept = render(*single, stereoOf(comb), 256);
    const Stereo cut = render(*allround, stereoOf(comb), 256);
    EXPECT_NEAR(gainDb(comb, kept.left, rate), 0.0, 0.01);
    EXPECT_NEAR(gainDb(comb, cut.left, rate), -10.0, 0.05);
}

// 12000 Hz and 0.5 octaves at 16 kHz: the lower edge (10091 Hz) lies above the clamped upper edge (7200 Hz).
TEST(DeEsserEngine, EmptyBandDetectsNothingInSingleVocal)
{
    const double rate = 16000.0;
    KalvirSettings s;
    s.frequency = 12000.0;
    s.width = 0.5;
    s.threshold = -30.0;
    auto e = engineWith(s, rate);
    EXPECT_GT(e->BandFirstBin(), e->BandLastBin());
    const std::vector<double> x = whiteNoise(16000, -10.0, 4);
    const Stereo out = render(*e, stereoOf(x), 64);
    EXPECT_EQ(e->FlatnessWeight(), 0.0);
    EXPECT_EQ(e->SibilanceWeight(), 0.0);
    const int delay = e->LookAheadSamples();
    for (int n = delay; n < 16000; ++n) ASSERT_EQ(out.left[n], x[n - delay]) << n;
}

// The threshold moves the model's decision by 0.35 per dB from +2 dB and nothing else in the classifier.
TEST(DeEsserEngine, ThresholdShiftsTheLogit)
{
    const double rate = 48000.0;
    std::vector<double> x = whiteNoise(24000, -26.0, 8);
    const std::vector<double> voice = sine(24000, 220.0, -14.0, rate);
    for (int n = 0; n < 24000; ++n) x[n] = (n / 4800) % 2 ? x[n] + voice[n] : voice[n] + 0.1 * x[n];
    const auto logits = [&](double threshold) {
        KalvirSettings s;
        s.threshold = threshold;
        auto e = engineWith(s, rate);
        std::vector<double> values;
        for (int at = 0; at + 128 <= 24000; at += 128) {
            const std::vector<double> part(x.begin() + at, x.begin() + at + 128);
            render(*e, stereoOf(part), 128);
            values.push_back(e->SibilanceLogit());
        }
        return values;
    };
    const std::vector<double> base = logits(2.0);
    struct Row {
        double threshold, shift;
    };
    for (const Row row : {Row{10.0, -2.8}, Row{-30.0, 11.2}, Row{2.0, 0.0}}) {
        const std::vector<double> moved = logits(row.threshold);
        for (size_t i = 0; i < base.size(); ++i) ASSERT_NEAR(moved[i] - base[i], row.shift, 1e-9) << i;
    }
}

// The model is the published one: every frame's logit is the bias plus the linear and quadratic terms of the
// nine standardised features, shifted by the threshold, and the sibilance weight is the smooth step of the
// probability over 0.3..0.7. Voiced phrases, noise bursts and the fades between them reach every part of the
// curve.
TEST(DeEsserEngine, ClassifierModelAndSibilanceWindow)
{
    struct Term {
        double mean, scale, linear, quadratic;
    };
    const Term model[9] = {
        {0.0455537522, 9.24157337, 0.295870882, 0.23044623},     {-9.62548407, 5.35037705, 0.986132432, 0.0698460899},
        {0.393524558, 0.174408584, 0.739136391, 0.0988335712},   {-1.01412872, 13.8311635, 0.950891701, -0.341776831},
        {-0.161787181, 11.9550138, 0.482815046, -0.8310035},     {-0.722666405, 5.7619431, -0.653524033, 0.0564174995},
        {0.743065502, 0.234487034, -0.689617282, 0.0645275756},  {-2.47199454, 5.70061617, 0.603993606, -0.163575757},
        {0.478645968, 0.119224279, 0.177609055, -0.159151718},
    };
    const double bias = -5.23127968, rate = 48000.0;
    const int length = 96000;
    std::vector<double> x(length, 0.0);
    const std::vector<double> noise = whiteNoise(length, -24.0, 31);
    for (int h = 1; h <= 10; ++h) {
        const std::vector<double> partial = sine(length, 180.0 * h, -20.0 - 2.0 * h, rate);
        for (int n = 0; n < length; ++n) x[n] += partial[n];
    }
    // Noise faded in and out over 40 ms between phrases, and a little breath under the voice.
    for (int n = 0; n < length; ++n) {
        const double t = (n % 12000) / 12000.0;
        const double share = std::clamp(std::min(t - 0.5, 0.9 - t) / 0.08, 0.0, 1.0);
        x[n] = (1.0 - share) * x[n] + (0.05 + share) * noise[n];
    }
    for (double threshold : {2.0, -6.0, 8.0}) {
        SCOPED_TRACE(threshold);
        KalvirSettings s;
        s.threshold = threshold;
        auto e = engineWith(s, rate);
        int inWindow = 0, below = 0, above = 0;
        for (int at = 0; at + 128 <= length; at += 128) {
            const std::vector<double> part(x.begin() + at, x.begin() + at + 128);
            render(*e, stereoOf(part), 128);
            if (e->AnalysedFrames() == 0) continue;
            double logit = bias - (threshold - 2.0) * 0.35;
            for (int i = 0; i < 9; ++i) {
                const double z = (e->Features()[i] - model[i].mean) / model[i].scale;
                logit += model[i].linear * z + model[i].quadratic * z * z;
            }
            ASSERT_EQ(e->Features()[2], e->Flatness()) << at;
            ASSERT_NEAR(e->SibilanceLogit(), logit, 1e-9) << at;
            const double p = logit > 40.0 ? 1.0 : logit < -40.0 ? 0.0 : 1.0 / (1.0 + std::exp(-logit));
            const double t = std::clamp((p - 0.3) / 0.4, 0.0, 1.0);
            ASSERT_NEAR(e->SibilanceWeight(), t * t * (3.0 - 2.0 * t), 1e-9) << at << " p " << p;
            inWindow += p > 0.3 && p < 0.7;
            below += p <= 0.3;
            above += p >= 0.7;
        }
        // The material crosses the whole window, so each part of the curve was compared.
        EXPECT_GT(inWindow, 0);
        EXPECT_GT(below, 0);
        EXPECT_GT(above, 0);
    }
}

// Features measured from outside: the band level's rise over four hops, where the band's power sits between its
// edges, and the band over the band just below it, which reads 0 dB in silence and needs no settling after it.
TEST(DeEsserEngine, ClassifierFeaturesFromOutside)
{
    const double rate = 48000.0;
    const int hop = 128;
    const auto perFrame = [&](const std::vector<double>& x, int feature) {
        auto e = engineWith(KalvirSettings{}, rate);
        std::vector<double> values;
        for (size_t at = 0; at + hop <= x.size(); at += hop) {
            render(*e, stereoOf(std::vector<double>(x.begin() + at, x.begin() + at + hop)), hop);
            values.push_back(e->Features()[feature]);
        }
        return values;
    };
    // Noise 20 dB louder from frame 80 on: the rise shows over the next four hops, a steady level shows none.
    std::vector<double> step = whiteNoise(160 * hop, -40.0, 41);
    for (size_t n = 80 * hop; n < step.size(); ++n) step[n] *= 10.0;
    const std::vector<double> rise = perFrame(step, 5);
    EXPECT_GT(*std::max_element(rise.begin() + 80, rise.begin() + 86), 15.0);
    for (int i = 40; i < 78; ++i) EXPECT_LT(std::fabs(rise[i]), 8.0) << i;
    for (int i = 100; i < 160; ++i) EXPECT_LT(std::fabs(rise[i]), 8.0) << i;
    // The centroid within the default band (4015 to 9886 Hz, 1.3 octaves): a sine near each edge.
    struct Row {
        double hz, lo, hi;
    };
    for (const Row& r : {Row{4300.0, 0.0, 0.2}, Row{6300.0, 0.35, 0.65}, Row{9500.0, 0.8, 1.0}}) {
        const std::vector<double> centroid = perFrame(sine(40 * hop, r.hz, -20.0, rate), 8);
        EXPECT_GE(centroid.back(), r.lo) << r.hz;
        EXPECT_LE(centroid.back(), r.hi) << r.hz;
    }
    // A sine in the band after 0.1 s of silence: from its second frame on, the band stands over the reference
    // band as it does once settled.
    std::vector<double> late(4800, 0.0);
    const std::vector<double> s = sine(60 * hop, 6300.0, -20.0, rate);
    late.insert(late.end(), s.begin(), s.end());
    const std::vector<double> overReference = perFrame(late, 1);
    const int onset = 4800 / hop;
    const double settled = overReference.back();
    for (size_t i = onset + 2; i < overReference.size(); ++i) EXPECT_GT(overReference[i], settled - 6.0) << i;
    // In the silence before it, band and reference are both empty: alike, 0 dB.
    for (int i = 0; i < onset; ++i) EXPECT_EQ(overReference[i], 0.0) << i;
}

// A lone sine in the band, far above the voice band: reduced by exactly the Range in "Allround", Wide.
TEST(DeEsserEngine, LoneSineIsReducedByTheRange)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double range : {4.0, 6.0, 10.0}) {
            KalvirSettings s = allroundWide();
            s.range = range;
            auto e = engineWith(s, rate);
            const std::vector<double> x = sine(static_cast<int>(0.4 * rate), 6300.0, -20.0, rate);
            const Stereo out = render(*e, stereoOf(x), 64);
            EXPECT_NEAR(gainDb(x, out.left, rate), -range, 0.05) << rate << " " << range;
            EXPECT_NEAR(e->ReductionDb(), range, 0.05) << rate << " " << range;
            // The look-ahead has the reduction in place as the sine comes out of silence.
            const int lookAhead = e->LookAheadSamples(), from = static_cast<int>(0.002 * rate), to = static_cast<int>(0.02 * rate);
            EXPECT_NEAR(rmsDb(out.left, lookAhead + from, lookAhead + to) - rmsDb(x, from, to), -range, 1.0) << rate << " " << range;
        }
    }
}

// The S level caps the reduction at two thirds of the band's excess over it (soft knee of 6 dB); the band is
// a 6.3 kHz sine whose envelope level is its peak level.
TEST(DeEsserEngine, SLevelCapsTheReduction)
{
    const double rate = 48000.0;
    struct Row {
        bool sLevelOn;
        double sLevelDb, bandDb;
        double lowestDb, highestDb;  // the reduction's bounds
    };
    const Row rows[] = {
        {false, -20.0, -26.0, 23.95, 24.05},  // off: the Range
        {true, -20.0, -26.0, 0.0, 0.0},       // 6 dB under: nothing however far the band stands out
        {true, -20.0, -17.0, 1.6, 2.05},      // 3 dB over: at most 2 dB
        {true, -20.0, 10.0, 19.9, 20.05},     // far over: 2/3 of the 30 dB excess
        {true, -60.0, -57.0, 1.6, 2.05},
    };
    for (const Row& row : rows) {
        KalvirSettings s = allroundWide();
        s.range = 24.0;
        s.threshold = -30.0;
        s.sLevelOn = row.sLevelOn;
        s.sLevel = row.sLevelDb;
        auto e = engineWith(s, rate);
        const std::vector<double> x = sine(24000, 6300.0, row.bandDb, rate);
        const Stereo out = render(*e, stereoOf(x), 64);
        EXPECT_GE(-gainDb(x, out.left, rate), row.lowestDb - 0.02) << row.sLevelDb << " " << row.bandDb;
        EXPECT_LE(-gainDb(x, out.left, rate), row.highestDb + 0.02) << row.sLevelDb << " " << row.bandDb;
        EXPECT_GE(e->ReductionDb(), row.lowestDb) << row.sLevelDb << " " << row.bandDb;
        EXPECT_LE(e->ReductionDb(), row.highestDb) << row.sLevelDb << " " << row.bandDb;
    }
    // Below -60 dB the S level holds at -60 dB.
    const auto run = [&](double sLevelDb) {
        KalvirSettings s = allroundWide();
        s.sLevelOn = true;
        s.sLevel = sLevelDb;
        auto e = engineWith(s, rate);
        return render(*e, stereoOf(sine(9600, 6300.0, -57.0, rate)), 64).left;
    };
    EXPECT_EQ(run(-60.4), run(-60.0));
}

// A band more than 6 dB under the gate floor of -60 dB is never reduced.
TEST(DeEsserEngine, GateSparesQuietBands)
{
    const double rate = 48000.0;
    auto e = engineWith(allroundWide(), rate);
    const std::vector<double> x = sine(24000, 6300.0, -70.0, rate);
    const Stereo out = render(*e, stereoOf(x), 64);
    const int delay = e->LookAheadSamples();
    for (int n = delay; n < 24000; ++n) ASSERT_EQ(out.left[n], x[n - delay]) << n;
    EXPECT_EQ(e->ReductionDb(), 0.0);
}

TEST(DeEsserEngine, NonFiniteInputActsAsZero)
{
    std::vector<double> x = whiteNoise(2000, -12.0, 3);
    const std::vector<double> s = sine(2000, 6300.0, -10.0, 48000.0);
    for (int n = 0; n < 2000; ++n) x[n] += s[n];
    KalvirSettings k = allroundWide();
    k.mode = 1;
    k.sLevelOn = true;
    k.autoLevel = true;
    for (int channel : {0, 1})
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
            auto e = engineWith(k, 48000.0);
            auto reference = engineWith(k, 48000.0);
            test::expectNonFiniteActsAsZero(*e, *reference, stereoOf(x), channel, bad);
        }
}

// Moving controls, Split, Track switched mid-way: splitting the blocks changes nothing, Reset plays the first
// run again, and nothing allocates.
TEST(DeEsserEngine, BlockSplittingResetAndAllocation)
{
    const double rate = 48000.0;
    std::vector<double> x = whiteNoise(12000, -20.0, 9);
    const std::vector<double> voice = sine(12000, 180.0, -10.0, rate);
    for (int n = 0; n < 12000; ++n) x[n] = (n / 2000) % 2 ? x[n] : voice[n] + 0.05 * x[n];
    KalvirSettings first;
    first.mode = 1;
    first.threshold = -10.0;
    KalvirSettings second = first;
    second.frequency = 4500.0;
    second.width = 2.0;
    second.track = true;
    second.mix = 0.7;
    second.audition = true;
    const auto run = [&](DeEsserEngine& e, int block, Stereo& out) {
        e.ApplySettings(first);
        e.Reset();
        for (int at = 0; at < 12000; at += block) {
            const int n = std::min(block, 12000 - at);
            if (at <= 5000 && at + n > 5000) {
                const int head = 5000 - at;
                const double* ins[2] = {x.data() + at, x.data() + at};
                double* outs[2] = {out.left.data() + at, out.right.data() + at};
                e.Process(ins, outs, 2, head);
                e.ApplySettings(second);
                const double* ins2[2] = {x.data() + 5000, x.data() + 5000};
                double* outs2[2] = {out.left.data() + 5000, out.right.data() + 5000};
                e.Process(ins2, outs2, 2, n - head);
                continue;
            }
            const double* ins[2] = {x.data() + at, x.data() + at};
            double* outs[2] = {out.left.data() + at, out.right.data() + at};
            e.Process(ins, outs, 2, n);
        }
    };
    auto e = engineWith(first, rate);
    Stereo whole{std::vector<double>(12000), std::vector<double>(12000)};
    run(*e, 12000, whole);
    for (int block : {1, 3, 64, 511}) {
        Stereo split{std::vector<double>(12000), std::vector<double>(12000)};
        test::ScopedAllocationCount count;
        run(*e, block, split);
        EXPECT_EQ(count.Count(), 0) << block;
        EXPECT_EQ(split.left, whole.left) << block;
        EXPECT_EQ(split.right, whole.right) << block;
    }
}

// A new rate leaves nothing of the old one behind: prepared again after a run at 44.1 kHz, the engine gives at
// 96 kHz what a fresh one gives (the release's time constant is the new rate's from the first sample).
TEST(DeEsserEngine, PreparedAgainAtANewRateActsAsAFreshEngine)
{
    // A range under 1 dB keeps the adaptation at rest, so the release time is one value at both rates.
    KalvirSettings s;
    s.threshold = -20.0;
    s.range = 0.8;
    // Hiss and a low tone by turns: the reduction lets go while the tone is heard.
    std::vector<double> x = whiteNoise(20000, -12.0, 7);
    const std::vector<double> tone = sine(20000, 200.0, -6.0, 96000.0);
    for (int n = 0; n < 20000; ++n)
        if ((n / 3000) % 2) x[n] = tone[n];
    auto moved = engineWith(s, 44100.0);
    render(*moved, stereoOf(x), 256);
    moved->Prepare(96000.0, 8192);
    auto fresh = engineWith(s, 96000.0);
    const Stereo expected = render(*fresh, stereoOf(x), 256);
    const Stereo got = render(*moved, stereoOf(x), 256);
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.right, expected.right);
}

// Amplitude of the component at hz over the last 0.1 s (whole cycles by correlation), dB.
double componentDb(const std::vector<double>& x, double hz, double rate)
{
    const int length = static_cast<int>(x.size()), from = length - static_cast<int>(0.1 * rate);
    double c = 0.0, q = 0.0;
    for (int n = from; n < length; ++n) {
        c += x[n] * std::cos(2.0 * std::numbers::pi * hz * n / rate);
        q += x[n] * std::sin(2.0 * std::numbers::pi * hz * n / rate);
    }
    return 10.0 * std::log10((c * c + q * q) * 4.0 / ((length - from) * double(length - from)));
}

// Split turns down only what lies above the band's lower edge: a 500 Hz tone keeps its level while the 8 kHz
// tone beside it loses the Range; Wide takes both down. Mix blends with the delayed input; Audition plays what
// the reduction removes: the delayed input less what it plays with Audition off.
TEST(DeEsserEngine, SplitSparesTheVoiceBelowTheBand)
{
    const double rate = 48000.0;
    std::vector<double> x = sine(24000, 500.0, -40.0, rate);
    const std::vector<double> high = sine(24000, 8000.0, -20.0, rate);
    for (int n = 0; n < 24000; ++n) x[n] += high[n];
    struct Row {
        int mode;
        double lowDb, highDb;  // change of each tone; 0.1 dB for the shelf's tails; -inf: nothing of it
        bool audition = false;
        double mix = 1.0;
    };
    const double lost = 20.0 * std::log10(1.0 - std::pow(10.0, -10.0 / 20.0));  // what a 10 dB cut takes
    const double none = -std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {1, 0.0, -10.0},
        {0, -10.0, -10.0},
        {0, 20.0 * std::log10(0.5 + 0.5 * std::pow(10.0, -10.0 / 20.0)),
         20.0 * std::log10(0.5 + 0.5 * std::pow(10.0, -10.0 / 20.0)), false, 0.5},
        {0, lost, lost, true},
        {0, none, none, true, 0.0},
    };
    for (const Row& row : rows) {
        KalvirSettings s = allroundWide();
        s.mode = row.mode;
        s.audition = row.audition;
        s.mix = row.mix;
        auto e = engineWith(s, rate);
        const Stereo out = render(*e, stereoOf(x), 64);
        const double low = componentDb(out.left, 500.0, rate), highDb = componentDb(out.left, 8000.0, rate);
        if (std::isinf(row.lowDb))
            EXPECT_LT(low, -40.0 - 60.0) << row.mode << " " << row.audition << " " << row.mix;
        else
            EXPECT_NEAR(low, -40.0 + row.lowDb, 0.1) << row.mode << " " << row.audition << " " << row.mix;
        if (std::isinf(row.highDb))
            EXPECT_LT(highDb, -20.0 - 60.0) << row.mode << " " << row.audition << " " << row.mix;
        else
            EXPECT_NEAR(highDb, -20.0 + row.highDb, 0.1) << row.mode << " " << row.audition << " " << row.mix;
    }
    for (double mix : {1.0, 0.5}) {
        KalvirSettings s = allroundWide();
        s.mode = 1;
        s.mix = mix;
        const Stereo heard = render(*engineWith(s, rate), stereoOf(x), 64);
        s.audition = true;
        const Stereo removed = render(*engineWith(s, rate), stereoOf(x), 64);
        const int latency = engineWith(s, rate)->LookAheadSamples();
        for (int n = latency; n < 24000; ++n)
            ASSERT_NEAR(heard.left[n] + removed.left[n], x[n - latency], 1e-12) << mix << " " << n;
        EXPECT_LT(componentDb(removed.left, 500.0, rate), -40.0 - 20.0) << mix;  // Split hardly touches it
    }
}

// Listen and Audition switched on glide in on 10 ms one-poles. A steady level with Range 0 leaves nothing to
// remove and nothing in the S band once its high-pass has settled, so either switch fades the delayed input
// out: k samples after the switch the output is exp(-k / 480) of it at 48 kHz.
TEST(DeEsserEngine, ListenAndAuditionFadeInOverTenMilliseconds)
{
    const double rate = 48000.0, level = 0.5;
    struct Row {
        const char* name;
        void (*turnOn)(KalvirSettings&);
    };
    const Row rows[] = {{"listen", [](KalvirSettings& s) { s.listen = true; }},
                        {"audition", [](KalvirSettings& s) { s.audition = true; }}};
    for (const Row& row : rows) {
        KalvirSettings s;
        s.range = 0.0;
        auto e = engineWith(s, rate);
        const int settle = static_cast<int>(0.3 * rate), after = 1500;
        const std::vector<double> x(settle + after, level);
        std::vector<double> out(x.size());
        for (int n = 0; n < static_cast<int>(x.size()); ++n) {
            if (n == settle) {
                row.turnOn(s);
                e->ApplySettings(s);
            }
            const double* ins[2] = {&x[n], &x[n]};
            double right = 0.0;
            double* outs[2] = {&out[n], &right};
            e->Process(ins, outs, 2, 1);
        }
        ASSERT_NEAR(out[settle - 1], level, 1e-9) << row.name;
        for (int k : {48, 240, 480, 960, 1440})
            EXPECT_NEAR(out[settle - 1 + k] / level, std::exp(-k / (0.010 * rate)), 2e-3) << row.name << " " << k;
    }
}

// Track on and off again, Range 0: 30 ms raised-cosine crossfades from the look-ahead delayed input to the
// undelayed one and back, with each path exactly the input in between.
TEST(DeEsserEngine, TrackCrossfadesToTheUndelayedInputAndBack)
{
    const double rate = 48000.0;
    const int on = 4000, off = 8000, ramp = 1440, length = 12000;
    const std::vector<double> x = whiteNoise(length, -12.0, 21);
    KalvirSettings s;
    s.range = 0.0;
    auto e = engineWith(s, rate);
    const int d = e->LookAheadSamples();
    std::vector<double> out(length), right(length);
    for (int n = 0; n < length; ++n) {
        if (n == on || n == off) {
            s.track = n == on;
            e->ApplySettings(s);
        }
        const double* ins[2] = {&x[n], &x[n]};
        double* outs[2] = {&out[n], &right[n]};
        e->Process(ins, outs, 2, 1);
    }
    const auto weight = [](double position) { return 0.5 - 0.5 * std::cos(std::numbers::pi * position); };
    for (int n = d; n < length; ++n) {
        double w = 0.0;  // the undelayed input's share
        if (n >= on && n < on + ramp) w = weight((n - on + 1.0) / ramp);
        else if (n >= on + ramp && n < off) w = 1.0;
        else if (n >= off && n < off + ramp) w = weight(1.0 - (n - off + 1.0) / ramp);
        ASSERT_NEAR(out[n], (1.0 - w) * x[n - d] + w * x[n], 1e-12) << n;
    }
}

// "Single Vocal": bursts of noise between voiced phrases are taken down, the voiced phrases are not.
TEST(DeEsserEngine, SingleVocalReducesNoiseBurstsNotTheVoice)
{
    const double rate = 48000.0;
    const int length = 48000, period = 9600, burst = 2400;
    std::vector<double> x(length, 0.0);
    const std::vector<double> noise = whiteNoise(length, -22.0, 21);
    for (int h = 1; h <= 10; ++h) {
        const std::vector<double> partial = sine(length, 200.0 * h, -20.0 - 2.0 * h, rate);
        for (int n = 0; n < length; ++n) x[n] += partial[n];
    }
    for (int n = 0; n < length; ++n)
        if (n % period >= period - burst) x[n] = noise[n];
    auto e = engineWith(KalvirSettings{}, rate);
    double inBursts = 0.0, inVoice = 0.0;
    for (int at = 0; at < length; at += 64) {
        const std::vector<double> part(x.begin() + at, x.begin() + at + 64);
        render(*e, stereoOf(part), 64);
        const int pos = at % period;
        if (at >= period && pos >= period - burst + 480 && pos < period - 480) inBursts = std::max(inBursts, e->ReductionDb());
        if (at >= period && pos >= 960 && pos < period - burst - 480) inVoice = std::max(inVoice, e->ReductionDb());
    }
    EXPECT_GT(inBursts, 3.0);
    EXPECT_LT(inVoice, 0.5);
}

// The release, as built: its coefficient takes a third of the time that runs from 5 ms (no adaptation) to
// 10 ms (sustained reduction), and it aims 0.05 dB under its goal. An S-band sine held long enough to reach the
// Range, then a loud voice-band tone in its place: the reduction's goal drops to 0 at once (the voice stands far
// over the band), the look-ahead hold lets it go 5 ms later, and the reduction falls from the Range. A fall from
// 9 to 1 dB takes ln(9.05 / 1.05) = 2.154 time constants: 3.6 ms at 5/3 ms, 7.2 ms at 10/3 ms (it would be
// 10.8 to 21.5 ms on the full 5..10 ms). A long S adapts the release toward its slow end, a short one hardly.
TEST(DeEsserEngine, ReleaseFallsOnAThirdOfItsAdaptiveTime)
{
    const double rate = 48000.0;
    struct Row {
        double sSeconds;
        double shortestMs, longestMs;  // the fall from 9 to 1 dB
    };
    const Row rows[] = {{0.5, 6.6, 7.2},    // adaptation about 0.96 after 0.5 s: T about 9.8 ms
                        {0.04, 3.6, 5.0}};  // about 0.26 after 45 ms held: T about 6.3 ms
    double previousMs = 1e9;
    for (const Row& row : rows) {
        KalvirSettings s = allroundWide();
        s.range = 10.0;
        s.threshold = -10.0;
        auto e = engineWith(s, rate);
        const int sLength = static_cast<int>(row.sSeconds * rate), length = sLength + 4800;
        const std::vector<double> sibilant = sine(sLength, 6300.0, -20.0, rate);
        const std::vector<double> voice = sine(length, 1000.0, -6.0, rate);
        std::vector<double> x(length);
        for (int n = 0; n < length; ++n) x[n] = n < sLength ? sibilant[n] : voice[n];
        int from9 = -1, to1 = -1;
        for (int n = 0; n < length; ++n) {
            const double* ins[2] = {&x[n], &x[n]};
            double left = 0.0, right = 0.0;
            double* outs[2] = {&left, &right};
            e->Process(ins, outs, 2, 1);
            if (n < sLength) continue;
            if (from9 < 0 && e->ReductionDb() < 9.0) from9 = n;
            if (to1 < 0 && e->ReductionDb() < 1.0) to1 = n;
        }
        ASSERT_GE(from9, sLength + e->LookAheadSamples()) << "held over the look-ahead first";
        ASSERT_GT(to1, from9);
        const double fallMs = 1000.0 * (to1 - from9) / rate;
        EXPECT_GE(fallMs, row.shortestMs) << row.sSeconds;
        EXPECT_LE(fallMs, row.longestMs) << row.sSeconds;
        EXPECT_LT(fallMs, previousMs) << "a shorter S releases faster";
        previousMs = fallMs;
        EXPECT_EQ(e->ReductionDb(), 0.0) << "it arrives and stops exactly at 0";
    }
}

TEST(DeEsserEngine, ThirdChannelCopied)
{
    DeEsserEngine e;
    test::expectThirdChannelCopied(e);
}

}  // namespace
}  // namespace nuvel
