#include "dsp/filters/LinearPhaseMagnitudes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/filters/BandDesign.h"

namespace nuvel {
namespace {

constexpr double kLn10Over20 = std::numbers::ln10 / 20.0;

EqBandSettings Band(std::int32_t type, double freq, double gainDb, std::int32_t channel = 0)
{
    EqBandSettings b;
    b.on = true;
    b.type = type;
    b.freq = freq;
    b.gain = gainDb;
    b.q = 0.7071;
    b.channel = channel;
    return b;
}

double BinHz(int i, int n, double fs)
{
    return fs * i / (2.0 * (n - 1));
}

// Below 20 kHz the curve is the analog response (the band design's own evaluation) in natural-log units,
// to 32-bit float precision; above it a boost fades to at most 0 dB at 22 kHz while a cut passes.
TEST(LinearPhaseMagnitudesTest, BandCurveIsAnalogResponseWithUltrasonicBoostLimit)
{
    struct Case {
        const char* name;
        BandShape shape;
        double fs;
        int n;
    };
    const Case cases[] = {
        {"bell", {kBandBell, 1000.0, 6.0, 2.0, 1}, 48000, 4097},
        {"low cut 48 dB/oct", {kBandLowCut, 200.0, 0.0, 0.7071, 5}, 48000, 2049},
        {"brickwall high cut", {kBandHighCut, 5000.0, 0.0, 0.7071, 8}, 96000, 8193},
        {"high shelf +6 at 10 kHz", {kBandHighShelf, 10000.0, 6.0, 0.7071, 1}, 44100, 4097},
        {"high shelf -6 at 10 kHz", {kBandHighShelf, 10000.0, -6.0, 0.7071, 1}, 44100, 4097},
        {"high shelf +6 at 96 kHz", {kBandHighShelf, 10000.0, 6.0, 0.7071, 3}, 96000, 8193},
        {"tilt", {kBandTilt, 800.0, -8.0, 0.7071, 1}, 48000, 2049},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<float> curve(static_cast<size_t>(tc.n));
        bandLogMagnitude(tc.shape, tc.fs, tc.n, curve.data());
        const AnalogBand analog = designBand(tc.shape);
        const double at20k = analogBandDb(analog, 20000.0);
        for (int i = 0; i < tc.n; ++i) {
            const double hz = BinHz(i, tc.n, tc.fs);
            const double db = analogBandDb(analog, hz);
            double want = db;
            if (at20k > 0.0 && hz > 20000.0) {
                const double w = hz >= 22000.0 ? 0.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * (hz - 20000.0) / 2000.0);
                want = std::min(db, w * at20k);
            }
            // 32-bit float storage: 6e-8 relative, plus 1e-6 Np absolute near 0 dB.
            const double wantLn = std::max(want * kLn10Over20, -700.0);
            ASSERT_NEAR(curve[i], wantLn, 1e-6 + 1e-7 * std::abs(wantLn)) << "bin " << i << " at " << hz << " Hz";
        }
    }

    // The +6 dB shelf at 44.1 kHz reaches 0 dB from 22 kHz on; a cut there passes unchanged.
    std::vector<float> boost(4097), cut(4097);
    bandLogMagnitude({kBandHighShelf, 10000.0, 6.0, 0.7071, 1}, 44100, 4097, boost.data());
    bandLogMagnitude({kBandHighShelf, 10000.0, -6.0, 0.7071, 1}, 44100, 4097, cut.data());
    EXPECT_EQ(boost[4096], 0.0f);
    EXPECT_LT(cut[4096], -5.5 * kLn10Over20);
}

// A notch exactly on a bin and cuts far into the stop band stay finite: floored, never -inf.
TEST(LinearPhaseMagnitudesTest, DeepCutsAreFloored)
{
    const int n = 5;  // bins at 0, 6, 12, 18, 24 kHz
    std::vector<float> curve(n);
    bandLogMagnitude({kBandNotch, 12000.0, 0.0, 4.0, 1}, 48000, n, curve.data());
    for (float v : curve) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, -700.0f);
    }
    EXPECT_LT(curve[2], -10.0f);

    std::vector<float> cutCurve(1025);
    bandLogMagnitude({kBandHighCut, 10.0, 0.0, 0.7071, 7}, 192000, 1025, cutCurve.data());
    for (float v : cutCurve) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, -700.0f);
    }
    EXPECT_LT(cutCurve[1024], -100.0f);
}

struct Kernels {
    std::vector<double> k[4];
    double* ptr[4];
    explicit Kernels(int n)
    {
        for (int i = 0; i < 4; ++i) {
            k[i].assign(static_cast<size_t>(n), -123.0);
            ptr[i] = k[i].data();
        }
    }
};

constexpr double kFs = 48000.0;
constexpr int kBins = 4097;  // N = 8192

// Bins up to 20 kHz, where no boost limit applies.
constexpr int kBinsTo20k = 3413;  // 20000 / 24000 x 4096

// Linear magnitude of a band at bin i from the analog response.
double Linear(const EqBandSettings& b, int i)
{
    const BandShape shape{b.type, b.freq, b.gain, b.q, b.slope};
    return std::pow(10.0, analogBandDb(designBand(shape), BinHz(i, kBins, kFs)) / 20.0);
}

// Chains to kernels: Stereo and Left/Right bands give two direct kernels; a Mid band of +6 dB gives
// (Mc + 1) / 2 on the direct kernels and (Mc - 1) / 2 on the cross kernels.
TEST(LinearPhaseMagnitudesTest, ChainsCombineIntoKernels)
{
    const EqBandSettings stereo = Band(kBandBell, 500.0, 4.0, 0);
    const EqBandSettings left = Band(kBandLowShelf, 200.0, -3.0, 1);
    const EqBandSettings right = Band(kBandHighShelf, 3000.0, 5.0, 2);
    const EqBandSettings mid = Band(kBandBell, 2000.0, 6.0, 3);
    const EqBandSettings side = Band(kBandBell, 6000.0, -4.0, 4);

    struct Case {
        const char* name;
        std::vector<EqBandSettings> bands;
        bool wantCross;
    };
    const Case cases[] = {
        {"no band", {}, false},
        {"stereo", {stereo}, false},
        {"left and right", {stereo, left, right}, false},
        {"mid", {mid}, true},
        {"everything", {stereo, left, right, mid, side}, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EqSettings s;
        for (size_t b = 0; b < tc.bands.size(); ++b)
            s.bands[b * 5 + 1] = tc.bands[b];
        auto mags = std::make_unique<LinearPhaseMagnitudes>();
        Kernels k(kBins);
        bool hasCross = !tc.wantCross;
        ASSERT_TRUE(mags->Update(s, kFs, kBins, true, k.ptr, hasCross));
        EXPECT_EQ(hasCross, tc.wantCross);

        for (int i = 0; i <= kBinsTo20k; i += 7) {
            double lc = 1, rc = 1, mc = 1, sc = 1;
            for (const auto& b : tc.bands) {
                const double m = Linear(b, i);
                const std::int32_t bits = b.channel == 0 ? 3 : b.channel == 1 ? 1 : b.channel == 2 ? 2 : b.channel == 3 ? 4 : 8;
                if (bits & 1) lc *= m;
                if (bits & 2) rc *= m;
                if (bits & 4) mc *= m;
                if (bits & 8) sc *= m;
            }
            const double d = (mc + sc) / 2, x = (mc - sc) / 2;
            // Band curves are stored as 32-bit float logarithms: 1e-6 relative.
            ASSERT_NEAR(k.k[0][i], d * lc, 1e-6 * d * lc) << "bin " << i;
            ASSERT_NEAR(k.k[1][i], x * rc, 1e-6 * std::abs(mc) * rc + 1e-12) << "bin " << i;
            ASSERT_NEAR(k.k[2][i], x * lc, 1e-6 * std::abs(mc) * lc + 1e-12) << "bin " << i;
            ASSERT_NEAR(k.k[3][i], d * rc, 1e-6 * d * rc) << "bin " << i;
            if (!tc.wantCross) {
                ASSERT_EQ(k.k[1][i], 0.0);
                ASSERT_EQ(k.k[2][i], 0.0);
            }
        }
    }
}

// The incremental form redesigns one changed band per call: with 24 changed bands the first 23 calls
// return false and leave the kernels untouched, the 24th returns true with all of them in.
TEST(LinearPhaseMagnitudesTest, IncrementalUpdateTakesOneBandPerCall)
{
    EqSettings s;
    for (int b = 0; b < kNumEqBands; ++b)
        s.bands[b] = Band(kBandBell, 100.0 * (b + 1), b % 2 ? 2.0 : -2.0, b % 5);
    auto mags = std::make_unique<LinearPhaseMagnitudes>();
    Kernels k(kBins);
    bool hasCross = false;
    for (int call = 1; call < kNumEqBands; ++call) {
        ASSERT_FALSE(mags->Update(s, kFs, kBins, false, k.ptr, hasCross)) << "call " << call;
        ASSERT_EQ(k.k[0][10], -123.0) << "kernels untouched while bands are left";
    }
    ASSERT_TRUE(mags->Update(s, kFs, kBins, false, k.ptr, hasCross));
    EXPECT_TRUE(hasCross);
    EXPECT_NE(k.k[0][10], -123.0);

    // The same result as one forced update.
    auto forced = std::make_unique<LinearPhaseMagnitudes>();
    Kernels f(kBins);
    bool forcedCross = false;
    ASSERT_TRUE(forced->Update(s, kFs, kBins, true, f.ptr, forcedCross));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(k.k[i], f.k[i]);

    // Nothing changed: true at once. Two changed bands: two calls. Invalidate: all bands again.
    EXPECT_TRUE(mags->Update(s, kFs, kBins, false, k.ptr, hasCross));
    s.bands[3].gain = 5.0;
    s.bands[17].freq = 1234.0;
    EXPECT_FALSE(mags->Update(s, kFs, kBins, false, k.ptr, hasCross));
    EXPECT_TRUE(mags->Update(s, kFs, kBins, false, k.ptr, hasCross));
    mags->Invalidate();
    int calls = 1;
    while (!mags->Update(s, kFs, kBins, false, k.ptr, hasCross))
        ++calls;
    EXPECT_EQ(calls, kNumEqBands);
}

// A call that designs no band still hands out the kernels of the curves as they stand: into new arrays, and after
// an incremental call took one of two changed bands and the other went back to its old shape before the next.
TEST(LinearPhaseMagnitudesTest, UpdateWithoutRedesignGivesTheCurrentKernels)
{
    EqSettings s;
    for (int b = 0; b < 6; ++b)
        s.bands[b] = Band(kBandBell, 150.0 * (b + 1), b % 2 ? 3.0 : -3.0, b % 5);
    auto mags = std::make_unique<LinearPhaseMagnitudes>();
    Kernels first(kBins);
    bool hasCross = false;
    ASSERT_TRUE(mags->Update(s, kFs, kBins, true, first.ptr, hasCross));

    const auto expectFreshKernels = [&](const Kernels& k, bool cross) {
        auto fresh = std::make_unique<LinearPhaseMagnitudes>();
        Kernels f(kBins);
        bool freshCross = !cross;
        ASSERT_TRUE(fresh->Update(s, kFs, kBins, true, f.ptr, freshCross));
        EXPECT_EQ(cross, freshCross);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(k.k[i], f.k[i]) << "kernel " << i;
    };
    Kernels again(kBins);
    bool againCross = false;
    ASSERT_TRUE(mags->Update(s, kFs, kBins, false, again.ptr, againCross));
    expectFreshKernels(again, againCross);

    const double oldFreq = s.bands[4].freq;
    s.bands[1].gain = 7.0;
    s.bands[4].freq = 4321.0;
    Kernels partial(kBins);
    ASSERT_FALSE(mags->Update(s, kFs, kBins, false, partial.ptr, hasCross));
    s.bands[4].freq = oldFreq;
    ASSERT_TRUE(mags->Update(s, kFs, kBins, false, partial.ptr, hasCross));
    expectFreshKernels(partial, hasCross);
}

// Changes that leave a band's sound alone cause no redesign: a Bell kept at 0 dB changing its gain under
// Scale 0 and an off band changing its frequency. A band that falls silent still counts as a change.
TEST(LinearPhaseMagnitudesTest, InaudibleChangesCauseNoRedesign)
{
    EqSettings s;
    s.bands[0] = Band(kBandBell, 1000.0, 0.0);
    s.bands[1] = Band(kBandBell, 2000.0, 3.0);
    s.bands[1].macro = true;  // Scale does not apply: stays audible
    s.bands[2] = Band(kBandHighShelf, 4000.0, 3.0);
    s.bands[2].on = false;
    s.bands[3] = Band(kBandBell, 300.0, 6.0);
    s.scale = 0.0;
    auto mags = std::make_unique<LinearPhaseMagnitudes>();
    Kernels k(kBins);
    bool hasCross = false;
    ASSERT_TRUE(mags->Update(s, kFs, kBins, true, k.ptr, hasCross));

    // Band 0 and band 3 are silent at Scale 0, band 2 is off: only band 1's change counts.
    s.bands[0].gain = 9.0;
    s.bands[2].freq = 8000.0;
    s.bands[3].gain = -6.0;
    s.bands[1].gain = 4.0;
    EXPECT_TRUE(mags->Update(s, kFs, kBins, false, k.ptr, hasCross)) << "one changed band, one call";
    for (int i = 0; i <= kBinsTo20k; i += 97)
        ASSERT_NEAR(k.k[0][i], Linear(s.bands[1], i), 1e-6 * Linear(s.bands[1], i));

    // Band 1 falls silent (0 dB) and band 3 comes in (Scale 1): two changes, two calls.
    s.bands[1].gain = 0.0;
    s.scale = 1.0;
    s.bands[0].gain = 0.0;
    EXPECT_FALSE(mags->Update(s, kFs, kBins, false, k.ptr, hasCross));
    EXPECT_TRUE(mags->Update(s, kFs, kBins, false, k.ptr, hasCross));
    for (int i = 0; i <= kBinsTo20k; i += 97)
        ASSERT_NEAR(k.k[0][i], Linear(s.bands[3], i), 1e-6 * Linear(s.bands[3], i));
}

// A different bin count or rate redesigns everything, so curves never mix sizes.
TEST(LinearPhaseMagnitudesTest, NewSizeRedesignsEveryBand)
{
    EqSettings s;
    s.bands[0] = Band(kBandBell, 1000.0, 6.0);
    s.bands[1] = Band(kBandLowCut, 80.0, 0.0, 3);
    auto mags = std::make_unique<LinearPhaseMagnitudes>();
    Kernels small(129), large(kBins), fresh(kBins);
    bool hasCross = false;
    ASSERT_TRUE(mags->Update(s, kFs, 129, true, small.ptr, hasCross));
    ASSERT_TRUE(mags->Update(s, kFs, kBins, true, large.ptr, hasCross));
    auto other = std::make_unique<LinearPhaseMagnitudes>();
    ASSERT_TRUE(other->Update(s, kFs, kBins, true, fresh.ptr, hasCross));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(large.k[i], fresh.k[i]);
}

}  // namespace
}  // namespace nuvel
