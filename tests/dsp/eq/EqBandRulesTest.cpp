#include "dsp/eq/AutoGain.h"
#include "dsp/eq/EqBandRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace nuvel {
namespace {

EqBandSettings Band(std::int32_t type, double gainDb, double q = 1.0, std::int32_t channel = 0)
{
    EqBandSettings b;
    b.on = true;
    b.type = type;
    b.gain = gainDb;
    b.q = q;
    b.channel = channel;
    return b;
}

struct ShapeCase {
    const char* name;
    EqBandSettings band;
    double scale, extraDb;
    double wantGain, wantQ;
};

EqBandSettings WithPropQ(EqBandSettings b)
{
    b.propQ = true;
    return b;
}

EqBandSettings WithMacro(EqBandSettings b)
{
    b.macro = true;
    return b;
}

TEST(EqBandRulesTest, EffectiveShapeAppliesScaleMacroAndProportionalQ)
{
    const ShapeCase cases[] = {
        {"bell as set", Band(kBandBell, 6.0, 2.0), 1.0, 0.0, 6.0, 2.0},
        {"scale halves the gain", Band(kBandBell, 6.0, 2.0), 0.5, 0.0, 3.0, 2.0},
        {"extra gain adds", Band(kBandBell, 6.0), 1.0, -2.5, 3.5, 1.0},
        {"clamped to +60", Band(kBandBell, 30.0), 2.0, 10.0, 60.0, 1.0},
        {"clamped to -60", Band(kBandLowShelf, -30.0), 2.0, -5.0, -60.0, 1.0},
        {"macro ignores scale", WithMacro(Band(kBandHighShelf, 6.0)), 0.0, 0.0, 6.0, 1.0},
        {"band pass carries gain", Band(kBandBandPass, -4.0), 1.5, 0.0, -6.0, 1.0},
        {"tilt carries gain", Band(kBandTilt, 4.0), 1.0, 0.0, 4.0, 1.0},
        {"notch has no gain", Band(kBandNotch, 12.0, 3.0), 1.0, 5.0, 0.0, 3.0},
        {"low cut has no gain", Band(kBandLowCut, 12.0, 0.7), 1.0, 0.0, 0.0, 0.7},
        // Proportional Q: 10^((|g| - 12) / 40): at 12 dB as set, at 2 dB / 1.778, at 30 dB x 2.818.
        {"prop Q at 12 dB", WithPropQ(Band(kBandBell, 12.0, 2.0)), 1.0, 0.0, 12.0, 2.0},
        {"prop Q at 2 dB", WithPropQ(Band(kBandBell, 2.0, 2.0)), 1.0, 0.0, 2.0, 2.0 / 1.7782794},
        {"prop Q at -30 dB", WithPropQ(Band(kBandBell, -30.0, 2.0)), 1.0, 0.0, -30.0, 2.0 * 2.8183829},
        {"prop Q after scale", WithPropQ(Band(kBandBell, 12.0, 2.0)), 0.5, 0.0, 6.0, 2.0 / 1.4125375},
        {"prop Q upper clamp", WithPropQ(Band(kBandLowShelf, 30.0, 30.0)), 1.0, 0.0, 30.0, 40.0},
        {"prop Q lower clamp", WithPropQ(Band(kBandTilt, 0.0, 0.15)), 1.0, 0.0, 0.0, 0.1},
        {"prop Q not for band pass", WithPropQ(Band(kBandBandPass, 2.0, 2.0)), 1.0, 0.0, 2.0, 2.0},
        {"prop Q not for notch", WithPropQ(Band(kBandNotch, 0.0, 2.0)), 1.0, 0.0, 0.0, 2.0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EqBandSettings band = tc.band;
        band.freq = 1234.0;
        band.slope = 5;
        const BandShape shape = effectiveBandShape(band, tc.scale, tc.extraDb);
        EXPECT_EQ(shape.type, band.type);
        EXPECT_EQ(shape.freq, 1234.0);
        EXPECT_EQ(shape.slope, 5);
        EXPECT_NEAR(shape.gain, tc.wantGain, 1e-12);
        // The factors above are given to 8 digits.
        EXPECT_NEAR(shape.q, tc.wantQ, 1e-6 * tc.wantQ);
    }
}

TEST(EqBandRulesTest, ChainBitsByChannel)
{
    const std::int32_t want[][2] = {{0, 3}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 0}, {-1, 0}, {99, 0}};
    for (const auto& row : want)
        EXPECT_EQ(chainBits(row[0]), row[1]) << "channel " << row[0];
}

TEST(EqBandRulesTest, ChainMaskCollectsAudibleBands)
{
    EqSettings none;
    EXPECT_EQ(chainMask(none), 0);

    struct Case {
        const char* name;
        EqBandSettings band;
        double scale;
        std::int32_t want;
    };
    EqBandSettings off = Band(kBandBell, 6.0, 1.0, 3);
    off.on = false;
    EqBandSettings bypassed = Band(kBandBell, 6.0, 1.0, 3);
    bypassed.bypass = true;
    const Case cases[] = {
        {"bell on stereo", Band(kBandBell, 6.0), 1.0, 3},
        {"bell at 0 dB", Band(kBandBell, 0.0, 1.0, 4), 1.0, 0},
        {"band pass at 0 dB", Band(kBandBandPass, 0.0, 1.0, 3), 1.0, 4},
        {"notch on side", Band(kBandNotch, 0.0, 1.0, 4), 1.0, 8},
        {"low cut on right", Band(kBandLowCut, 0.0, 1.0, 2), 1.0, 2},
        {"scale 0 silences a shelf", Band(kBandLowShelf, 6.0, 1.0, 1), 0.0, 0},
        {"scale 0 spares a macro band", WithMacro(Band(kBandLowShelf, 6.0, 1.0, 1)), 0.0, 1},
        {"off", off, 1.0, 0},
        {"bypassed", bypassed, 1.0, 0},
        {"channel out of range reads as stereo", Band(kBandBell, 3.0, 1.0, 7), 1.0, 3},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EqSettings s;
        s.scale = tc.scale;
        s.bands[5] = tc.band;
        EXPECT_EQ(chainMask(s), tc.want);
    }

    EqSettings several;
    several.bands[0] = Band(kBandBell, 2.0, 1.0, 1);
    several.bands[3] = Band(kBandHighCut, 0.0, 1.0, 3);
    several.bands[23] = Band(kBandTilt, -1.0, 1.0, 4);
    EXPECT_EQ(chainMask(several), 1 | 4 | 8);
}

// Outside figures: a shelf far above the measured band (30 kHz, 96 dB/oct, at 8 kHz sampling the points
// end at 3.6 kHz, three octaves below) is a broadband gain of exactly its dB there, so the stereo result
// is its negative; a band on one chain of a pair gives -10 log10((10^(g/10) + 1) / 2).
TEST(EqBandRulesTest, AutoGainFigures)
{
    auto broadShelf = [](double gainDb, std::int32_t channel) {
        EqBandSettings b = Band(kBandLowShelf, gainDb, 0.7071, channel);
        b.freq = 30000.0;
        b.slope = 8;
        return b;
    };
    const double half6 = -10.0 * std::log10((std::pow(10.0, 0.6) + 1.0) / 2.0);  // -3.963 dB

    struct Case {
        const char* name;
        EqSettings settings;
        double fs;
        double want, tol;
    };
    auto with = [](std::initializer_list<EqBandSettings> bands, double scale = 1.0) {
        EqSettings s;
        s.scale = scale;
        int i = 0;
        for (const auto& b : bands)
            s.bands[i++] = b;
        return s;
    };
    // A narrow notch (Q 40) on one of the 64 points, 20 (fmax / 20)^((i + 0.5) / 64) with fmax = min(0.45 fs,
    // 20 kHz), takes that point out: -10 log10(63 / 64) = 0.068 dB, and its skirts take under 0.006 dB more of the
    // neighbours; half-way between two points it is nearly missed.
    auto notchAt = [](double fs, double position) {
        EqBandSettings b = Band(kBandNotch, 0.0, 40.0);
        b.freq = 20.0 * std::pow(std::min(0.45 * fs, 20000.0) / 20.0, position / 64.0);
        EqSettings s;
        s.bands[0] = b;
        return s;
    };
    const double onPoint = -10.0 * std::log10(63.0 / 64.0) + 0.003;
    EqBandSettings highCut = Band(kBandHighCut, 0.0, 0.7071);
    highCut.freq = 1000.0;
    // The shelf's own deviation three octaves below a 96 dB/oct corner is far below 0.001 dB.
    const Case cases[] = {
        {"flat", EqSettings{}, 48000, 0.0, 0.0},
        {"bell at 0 dB", with({Band(kBandBell, 0.0)}), 48000, 0.0, 0.0},
        {"stereo +6", with({broadShelf(6.0, 0)}), 8000, -6.0, 1e-3},
        {"stereo -6", with({broadShelf(-6.0, 0)}), 8000, 6.0, 1e-3},
        {"left and right bands as stereo", with({broadShelf(6.0, 1), broadShelf(6.0, 2)}), 8000, -6.0, 1e-3},
        {"left only", with({broadShelf(6.0, 1)}), 8000, half6, 1e-3},
        {"mid only", with({broadShelf(6.0, 3)}), 8000, half6, 1e-3},
        {"side only", with({broadShelf(6.0, 4)}), 8000, half6, 1e-3},
        {"mid and side as stereo", with({broadShelf(6.0, 3), broadShelf(6.0, 4)}), 8000, -6.0, 1e-3},
        {"scale clamped to 2", with({broadShelf(3.0, 0)}, 5.0), 8000, -6.0, 1e-3},
        {"scale 0: nothing audible", with({broadShelf(3.0, 0)}, 0.0), 8000, 0.0, 0.0},
        {"macro band ignores scale 0", with({WithMacro(broadShelf(3.0, 0))}, 0.0), 8000, -3.0, 1e-3},
        {"bypassed", [&] { auto s = with({broadShelf(6.0, 0)}); s.bands[0].bypass = true; return s; }(), 8000, 0.0,
         0.0},
        {"notch on the lowest point", notchAt(48000, 0.5), 48000, onPoint, 0.003},
        {"notch on a middle point", notchAt(48000, 40.5), 48000, onPoint, 0.003},
        {"notch on the highest point", notchAt(48000, 63.5), 48000, onPoint, 0.003},
        {"notch between two points", notchAt(48000, 40.0), 48000, 0.0, 0.015},
        {"notch on a point, fmax 0.45 fs", notchAt(32000, 40.5), 32000, onPoint, 0.003},
        {"notch on a point, fmax 20 kHz at 96 kHz", notchAt(96000, 40.5), 96000, onPoint, 0.003},
        // A positive rate however low is the rate: the points end at 0.45 Hz, far below a 1 kHz high cut.
        {"rate of 1 Hz", with({highCut}), 1.0, 0.0, 1e-3},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_NEAR(computeAutoGain(tc.settings, tc.fs), tc.want, tc.tol);
    }

    // A +6 dB high shelf on the stereo chain: a negative compensation, less than the full 6 dB as part of
    // the points lies below the shelf; a rate of 0 counts as 48 kHz.
    EqBandSettings shelf = Band(kBandHighShelf, 6.0, 0.7071);
    shelf.freq = 2000.0;
    const EqSettings s = with({shelf});
    const double g = computeAutoGain(s, 48000);
    EXPECT_LT(g, -0.5);
    EXPECT_GT(g, -6.0);
    EXPECT_EQ(computeAutoGain(s, 0.0), g);
}

}  // namespace
}  // namespace nuvel
