#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/dsp/filters/EqTestSignals.h"
#include "dsp/core/CpuFeatures.h"
#include "dsp/filters/BandDesign.h"
#include "dsp/filters/BrickwallPrototype.h"

namespace nuvel {
namespace {

using test::kTestRates;

constexpr double kButterworthQ = 0.70710678118654752;
const double kHalfPowerDb = -10.0 * std::log10(2.0);  // -3.0103 dB
const double kOctaveDb = 20.0 * std::log10(2.0);      // 6.0206 dB per order and octave

BandShape shapeOf(std::int32_t type, double freq, double gain, double q, std::int32_t slope = 1) {
    return BandShape{type, freq, gain, q, slope};
}

double designDb(const BandShape& shape, double hz) { return analogBandDb(designBand(shape), hz); }

std::string describe(const BandShape& s) {
    return "type " + std::to_string(s.type) + " " + std::to_string(s.freq) + " Hz " + std::to_string(s.gain) +
           " dB Q " + std::to_string(s.q) + " slope " + std::to_string(s.slope);
}

// The analog prototypes against the textbook figures of each band type.
TEST(BandDesign, AnalogShapesMeetTheirTextbookFigures) {
    struct Row {
        BandShape shape;
        double hz;
        double expectedDb;
        double toleranceDb;
    };
    const double q2 = 2.0;
    // Notch and band pass: the -3 dB points of a second-order resonance lie at f0 (sqrt(1 + 1/4Q^2) +- 1/2Q).
    const double upperEdge = std::sqrt(1.0 + 1.0 / (4.0 * q2 * q2)) + 1.0 / (2.0 * q2);
    const double lowerEdge = std::sqrt(1.0 + 1.0 / (4.0 * q2 * q2)) - 1.0 / (2.0 * q2);
    // Exact identities are met to rounding (1e-9 dB); "far from the band" values are met to how far the
    // point lies (the residue of a second-order section a thousand times off its frequency is ~1e-5 dB).
    const double exact = 1e-9, far = 1e-3;
    const Row rows[] = {
        {shapeOf(kBandBell, 1000, 6, 1), 1000, 6, exact},
        {shapeOf(kBandBell, 1000, 6, 1), 1, 0, far},
        {shapeOf(kBandBell, 500, -12, 2), 500, -12, exact},
        {shapeOf(kBandBell, 500, -12, 2), 500000, 0, far},
        {shapeOf(kBandLowShelf, 1000, 6, kButterworthQ), 0, 6, exact},
        {shapeOf(kBandLowShelf, 1000, 6, kButterworthQ), 1000, 3, exact},
        {shapeOf(kBandLowShelf, 1000, 6, kButterworthQ), 1e6, 0, far},
        {shapeOf(kBandHighShelf, 4000, -9, 1.5), 0, 0, exact},
        {shapeOf(kBandHighShelf, 4000, -9, 1.5), 4000, -4.5, exact},
        {shapeOf(kBandHighShelf, 4000, -9, 1.5), 4e6, -9, far},
        // Every other slope: full gain at one end, half the gain at the band frequency whatever the Q
        // (the last pair's Q does not move its magnitude at f0), 0 dB at the other end.
        {shapeOf(kBandLowShelf, 300, 9, 1.2, 0), 0, 9, exact},
        {shapeOf(kBandLowShelf, 300, 9, 1.2, 0), 300, 4.5, exact},
        {shapeOf(kBandLowShelf, 300, 9, 1.2, 4), 0, 9, exact},
        {shapeOf(kBandLowShelf, 300, 9, 1.2, 4), 300, 4.5, exact},
        {shapeOf(kBandLowShelf, 300, 9, 1.2, 4), 3e5, 0, far},
        {shapeOf(kBandHighShelf, 2000, -12, 0.5, 2), 2000, -6, exact},
        {shapeOf(kBandHighShelf, 2000, -12, 0.5, 2), 0, 0, exact},
        {shapeOf(kBandHighShelf, 2000, -12, 0.5, 7), 2000, -6, exact},
        {shapeOf(kBandHighShelf, 2000, -12, 0.5, 7), 2e6, -12, far},
        {shapeOf(kBandHighShelf, 2000, 4, kButterworthQ, 8), 2000, 2, exact},
        // Tilt: -gain/2 below, +gain/2 above, 0 dB at its frequency.
        {shapeOf(kBandTilt, 1000, 8, kButterworthQ), 1000, 0, exact},
        {shapeOf(kBandTilt, 1000, 8, kButterworthQ), 1, -4, far},
        {shapeOf(kBandTilt, 1000, 8, kButterworthQ), 1e6, 4, far},
        {shapeOf(kBandNotch, 1000, 0, q2), 1000 * upperEdge, kHalfPowerDb, exact},
        {shapeOf(kBandNotch, 1000, 0, q2), 1000 * lowerEdge, kHalfPowerDb, exact},
        {shapeOf(kBandNotch, 1000, 0, q2), 1, 0, far},
        {shapeOf(kBandBandPass, 1000, 6, q2), 1000, 6, exact},
        {shapeOf(kBandBandPass, 1000, 6, q2), 1000 * upperEdge, 6 + kHalfPowerDb, exact},
        {shapeOf(kBandBandPass, 1000, 6, q2), 1000 * lowerEdge, 6 + kHalfPowerDb, exact},
        // Elliptic cuts: the pass-band edge sits at the -0.1 dB ripple bottom.
        {shapeOf(kBandLowCut, 1000, 0, kButterworthQ, 8), 1000, -0.1, exact},
        {shapeOf(kBandHighCut, 1000, 0, kButterworthQ, 8), 1000, -0.1, exact},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(designDb(row.shape, row.hz), row.expectedDb, row.toleranceDb)
            << describe(row.shape) << " at " << row.hz << " Hz";

    EXPECT_LT(designDb(shapeOf(kBandNotch, 1000, 0, q2), 1000), -200.0);
}

TEST(BandDesign, CutsFollowTheSlopeTable) {
    for (std::int32_t slope = 0; slope <= 7; ++slope) {
        const int order = static_cast<int>(SlopeTable[slope] / 6);
        for (double q : {kButterworthQ, 2.0}) {
            const BandShape low = shapeOf(kBandLowCut, 1000, 0, q, slope);
            const BandShape high = shapeOf(kBandHighCut, 1000, 0, q, slope);
            // At its frequency a cut is the Butterworth -3.01 dB, raised by the last pair's Q over
            // sqrt(0.5); a first-order cut has no pair and ignores Q.
            const double atCorner = kHalfPowerDb + (order >= 2 ? 20.0 * std::log10(q / kButterworthQ) : 0.0);
            EXPECT_NEAR(designDb(low, 1000), atCorner, 1e-9) << describe(low);
            EXPECT_NEAR(designDb(high, 1000), atCorner, 1e-9) << describe(high);
            // Six dB per order and octave far in the stop band; five decades out the asymptote is met to
            // about 1e-9 dB.
            const double lowOctave = designDb(low, 0.02) - designDb(low, 0.01);
            const double highOctave = designDb(high, 1e8) - designDb(high, 2e8);
            EXPECT_NEAR(lowOctave, order * kOctaveDb, 1e-6) << describe(low);
            EXPECT_NEAR(highOctave, order * kOctaveDb, 1e-6) << describe(high);
        }
    }
}

TEST(BandDesign, BrickwallCutsHoldTheirStopBandFromASixthOfAnOctave) {
    for (double hz : {50.0, 1000.0, 12000.0}) {
        const AnalogBand low = designBand(shapeOf(kBandLowCut, hz, 0, kButterworthQ, 8));
        const AnalogBand high = designBand(shapeOf(kBandHighCut, hz, 0, kButterworthQ, 8));
        for (int i = 0; i <= 4000; ++i) {
            const double octaves = i / 4000.0 * 10.0;
            const double lowHz = hz * std::pow(2.0, -1.0 / 6.0 - octaves);
            const double highHz = hz * std::pow(2.0, 1.0 / 6.0 + octaves);
            ASSERT_LE(analogBandDb(low, lowHz), -72.77) << hz << " Hz low cut at " << lowHz;
            ASSERT_LE(analogBandDb(high, highHz), -72.77) << hz << " Hz high cut at " << highHz;
            // Pass band: within the 0.1 dB ripple.
            const double passLow = hz * std::pow(2.0, octaves), passHigh = hz * std::pow(2.0, -octaves);
            ASSERT_GE(analogBandDb(low, passLow), -0.1 - 1e-9) << hz << " Hz low cut at " << passLow;
            ASSERT_GE(analogBandDb(high, passHigh), -0.1 - 1e-9) << hz << " Hz high cut at " << passHigh;
        }
    }
}

TEST(BandDesign, SectionCountsFollowTheSlopeTable) {
    const int cuts[kNumSlopes] = {1, 1, 2, 2, 3, 4, 6, 8, 5};
    const int shelves[kNumSlopes] = {1, 1, 2, 2, 3, 4, 6, 8, 8};
    ResponseGrid grid;
    grid.init(48000);
    for (std::int32_t slope = 0; slope < kNumSlopes; ++slope) {
        for (std::int32_t type = 0; type < 8; ++type) {
            const BandShape shape = shapeOf(type, 1000, 6, 1, slope);
            const bool isCut = type == kBandLowCut || type == kBandHighCut;
            const bool isShelf = type == kBandLowShelf || type == kBandHighShelf;
            const int expected = isCut ? cuts[slope] : isShelf ? shelves[slope] : 1;
            EXPECT_EQ(designBand(shape).numSections, expected) << describe(shape);
            BandDesign design;
            realizeBand(shape, grid, design);
            EXPECT_EQ(design.numSections, expected) << describe(shape);
        }
    }
    const BrickwallPrototype proto = Brickwall();
    EXPECT_EQ(designBand(shapeOf(kBandHighCut, 1000, 0, 1, 8)).gain, proto.K);
    EXPECT_EQ(designBand(shapeOf(kBandLowCut, 1000, 0, 1, 8)).gain, proto.K);
}

TEST(BandDesign, OutOfRangeSlopesClampAndUnknownTypesPassThrough) {
    struct Row {
        std::int32_t given, behavesAs;
    };
    const Row rows[] = {{9, 8}, {12, 8}, {-1, 0}, {-3, 0}};
    for (const Row& row : rows) {
        for (std::int32_t type : {kBandLowCut, kBandHighCut, kBandLowShelf, kBandHighShelf}) {
            const AnalogBand given = designBand(shapeOf(type, 700, -5, 0.9, row.given));
            const AnalogBand expected = designBand(shapeOf(type, 700, -5, 0.9, row.behavesAs));
            ASSERT_EQ(given.numSections, expected.numSections);
            for (double hz : {20.0, 350.0, 700.0, 1400.0, 15000.0})
                EXPECT_EQ(analogBandDb(given, hz), analogBandDb(expected, hz)) << row.given << " type " << type;
        }
    }
    ResponseGrid grid;
    grid.init(48000);
    for (std::int32_t type : {-1, 8, 100}) {
        const BandShape shape = shapeOf(type, 1000, 12, 1);
        const AnalogBand analog = designBand(shape);
        EXPECT_EQ(analog.numSections, 0);
        EXPECT_EQ(analog.gain, 1.0);
        BandDesign design;
        design.numSections = 3;
        design.residual[10] = 1.0;
        realizeBand(shape, grid, design);
        EXPECT_EQ(design.numSections, 0);
        for (double r : design.residual) ASSERT_EQ(r, 0.0);
        const std::vector<double> ir = test::impulseResponse(design, 64);
        EXPECT_EQ(ir[0], 1.0);
        for (int i = 1; i < 64; ++i) ASSERT_EQ(ir[i], 0.0);
    }
}

// The AVX form of the realisation against the plain one, bit for bit: every band type, plain and steep slopes,
// shelves and bells that boost at 20 kHz (which adds the ultrasonic pass), at rates whose grids end on and off a
// group of four.
TEST(BandDesign, AvxRealisationKeepsThePlainBits) {
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    const BandShape shapes[] = {
        shapeOf(kBandBell, 1000, 6, 1),          shapeOf(kBandBell, 15000, 9, 0.5),
        shapeOf(kBandBell, 40, -12, 8),          shapeOf(kBandLowShelf, 120, 4, 0.7071, 1),
        shapeOf(kBandLowShelf, 300, -6, 1, 5),   shapeOf(kBandHighShelf, 9000, 8, 0.7071, 3),
        shapeOf(kBandTilt, 800, -5, 0.7),        shapeOf(kBandNotch, 60, 0, 8),
        shapeOf(kBandBandPass, 17000, 4, 3),     shapeOf(kBandLowCut, 80, 0, 0.7071, 0),
        shapeOf(kBandLowCut, 40, 0, 1.2, 7),     shapeOf(kBandHighCut, 12000, 0, 1.5, 4),
        shapeOf(kBandHighCut, 8000, 0, 0.7071, kBrickwallSlope),
    };
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        ResponseGrid grid;
        grid.init(rate);
        for (const BandShape& shape : shapes) {
            SCOPED_TRACE(describe(shape) + " at " + std::to_string(rate));
            BandDesign plain, avx;
            realizeBandPlain(shape, grid, plain);
            realizeBandAvx(shape, grid, avx);
            ASSERT_EQ(avx.numSections, plain.numSections);
            EXPECT_EQ(std::memcmp(avx.biquads, plain.biquads, sizeof plain.biquads), 0);
            EXPECT_EQ(std::memcmp(avx.residual, plain.residual, sizeof plain.residual), 0);
        }
    }
}

TEST(BandDesign, GridStopsAtItsUsableCount) {
    struct Row {
        double rate;
        int usable;
    };
    const Row rows[] = {{44100, 237}, {48000, 218}, {96000, 109}, {192000, 54}, {0, 218}, {-5, 218}};
    for (const Row& row : rows) {
        ResponseGrid grid;
        grid.init(row.rate);
        EXPECT_EQ(grid.usableCount, row.usable) << row.rate;
        const double rate = row.rate > 0 ? row.rate : 48000.0;
        EXPECT_EQ(grid.sampleRate, rate);
        for (int i = 0; i < kResponseGridPoints; ++i) {
            const double angle = std::min(i, row.usable) * std::numbers::pi / 256.0;
            ASSERT_DOUBLE_EQ(grid.w[i], angle) << row.rate << " point " << i;
            ASSERT_DOUBLE_EQ(grid.omega[i], angle * rate);
            ASSERT_NEAR(grid.cos2W[i], std::cos(2 * angle), 1e-15);
            ASSERT_NEAR(grid.sinW[i], std::sin(angle), 1e-15);
        }
        EXPECT_EQ(grid.w[256], grid.w[row.usable]);
    }
}

// Shapes realised at every test rate; their sections measured from outside (impulse response through
// BandFilter, then DFT) plus the design's residual must give back the analog target on the grid.
const BandShape kRealisedShapes[] = {
    shapeOf(kBandBell, 1000, 6, 1),
    shapeOf(kBandBell, 3000, -15, 4),
    shapeOf(kBandBell, 12000, 12, 0.3),
    shapeOf(kBandLowShelf, 200, 6, kButterworthQ),
    shapeOf(kBandLowShelf, 500, -10, 1, 0),
    shapeOf(kBandLowShelf, 300, 9, 1.2, 4),
    shapeOf(kBandLowShelf, 250, -6, kButterworthQ, 8),
    shapeOf(kBandHighShelf, 10000, 6, kButterworthQ),
    shapeOf(kBandHighShelf, 2000, -12, 0.5, 2),
    shapeOf(kBandHighShelf, 5000, 4, kButterworthQ, 7),
    shapeOf(kBandTilt, 1000, 8, kButterworthQ),
    shapeOf(kBandNotch, 2000, 0, 3),
    shapeOf(kBandBandPass, 800, 3, 2),
    shapeOf(kBandLowCut, 200, 0, kButterworthQ, 0),
    shapeOf(kBandLowCut, 200, 0, kButterworthQ, 1),
    shapeOf(kBandLowCut, 200, 0, 2.5, 2),
    shapeOf(kBandLowCut, 200, 0, kButterworthQ, 3),
    shapeOf(kBandLowCut, 200, 0, kButterworthQ, 4),
    shapeOf(kBandLowCut, 200, 0, kButterworthQ, 5),
    shapeOf(kBandLowCut, 200, 0, kButterworthQ, 6),
    shapeOf(kBandLowCut, 200, 0, kButterworthQ, 7),
    shapeOf(kBandLowCut, 1000, 0, kButterworthQ, 8),
    shapeOf(kBandHighCut, 5000, 0, kButterworthQ, 0),
    shapeOf(kBandHighCut, 5000, 0, 3, 1),
    shapeOf(kBandHighCut, 5000, 0, kButterworthQ, 2),
    shapeOf(kBandHighCut, 5000, 0, kButterworthQ, 3),
    shapeOf(kBandHighCut, 5000, 0, 0.5, 4),
    shapeOf(kBandHighCut, 5000, 0, kButterworthQ, 5),
    shapeOf(kBandHighCut, 5000, 0, kButterworthQ, 6),
    shapeOf(kBandHighCut, 5000, 0, kButterworthQ, 7),
    shapeOf(kBandHighCut, 5000, 0, kButterworthQ, 8),
    // Roots between 0.93 and 1.4 times Nyquist at 44.1 and 48 kHz, drawn towards the origin as they go.
    shapeOf(kBandBell, 26000, 6, 1),
    shapeOf(kBandHighCut, 22000, 0, kButterworthQ, 1),
};

TEST(BandDesign, SectionsPlusResidualGiveTheAnalogTargetOnTheGrid) {
    for (double rate : kTestRates) {
        ResponseGrid grid;
        grid.init(rate);
        const double nyquist = rate / 2;
        for (const BandShape& shape : kRealisedShapes) {
            BandDesign design;
            realizeBand(shape, grid, design);
            const AnalogBand analog = designBand(shape);
            const double b20 = analogBandDb(analog, 20000);
            const std::vector<double> measured = test::gridDb(test::impulseResponse(design, test::settleLength(rate)));
            // The section gains are the best in the log sense: the sections alone miss the analog band by
            // nothing on average over the usable points. Only where the whole band stays measurable.
            double missedDb = 0.0;
            bool isMeasurable = true;
            for (int j = 0; j <= grid.usableCount; ++j) {
                const double analogDb = analogBandDb(analog, j * nyquist / 256);
                isMeasurable = isMeasurable && analogDb > -120;
                missedDb += analogDb - measured[j];
            }
            if (isMeasurable) {
                EXPECT_NEAR(missedDb / (grid.usableCount + 1), 0.0, 1e-6) << describe(shape) << " at " << rate << " Hz";
            }
            for (int j = 0; j < kResponseGridPoints; ++j) {
                const double hz = j * nyquist / 256;
                const bool isLimited = b20 > 0 && nyquist > 20000 && hz > 20000;
                if (j > grid.usableCount && !isLimited) continue;  // the residual only repeats its last point
                const double target = isLimited ? limitHighBoost(analogBandDb(analog, hz), b20, hz)
                                                : analogBandDb(analog, hz);
                // Below -120 dB the measured response is rounding noise of the impulse response
                // (1e-16 of its peak) rather than the design.
                if (target < -120) continue;
                // Both sides are exact to rounding: the section gain match bookkeeps the log error of the
                // mapped sections in closed form. 1e-6 dB leaves room for a 1e-7 relative error.
                ASSERT_NEAR(measured[j] + design.residual[j] * 20 / std::numbers::ln10, target, 1e-6)
                    << describe(shape) << " at " << rate << " Hz, point " << j << " (" << hz << " Hz)";
            }
        }
    }
}

TEST(BandDesign, SectionsAloneLandNearTheAnalogMagnitude) {
    // The matched sections with their best log-sense gain come within 0.01 dB of the analog band by
    // themselves; the residual only refines. A notch whose frequency falls on a grid point (j x rate / 512)
    // has its zeros put on the unit circle in closed form: matched as general roots instead, the 0 / 0 of
    // that one point would drag the whole section gain away.
    struct Row {
        BandShape shape;
        double rate;
        double hz;
    };
    const Row rows[] = {
        {shapeOf(kBandBell, 1000, 6, 1), 48000, 1000},
        {shapeOf(kBandNotch, 1000, 0, 2), 48000, 0},
        {shapeOf(kBandNotch, 1500, 0, 2), 48000, 0},      // grid point 16
        {shapeOf(kBandNotch, 1378.125, 0, 2), 44100, 0},  // grid point 16
        {shapeOf(kBandNotch, 3000, 0, 2), 96000, 0},      // grid point 16
    };
    for (const Row& r : rows) {
        ResponseGrid grid;
        grid.init(r.rate);
        BandDesign design;
        realizeBand(r.shape, grid, design);
        ASSERT_EQ(design.numSections, 1);
        const std::vector<double> ir = test::impulseResponse(design, test::settleLength(r.rate));
        EXPECT_NEAR(test::dftDb(ir, 2 * std::numbers::pi * r.hz / r.rate), designDb(r.shape, r.hz), 0.01)
            << describe(r.shape) << " at " << r.rate << ", " << r.hz << " Hz";
    }
}

TEST(BandDesign, MatchedSectionsKeepAHighBellOnItsFrequency) {
    // Matching poles and zeros (rather than a bilinear map) leaves a resonance where the analog one is:
    // a Q 10 bell at 15 kHz peaks at 15 kHz even at 44.1 kHz, where an unwarped bilinear section would
    // peak near 11.5 kHz. Swept in 2 Hz steps; the peak gain is met within 0.05 dB (0.013 dB measured at
    // 44.1 kHz, less at higher rates; the residual corrects the rest).
    for (double rate : kTestRates) {
        ResponseGrid grid;
        grid.init(rate);
        BandDesign design;
        realizeBand(shapeOf(kBandBell, 15000, 12, 10), grid, design);
        // The section's poles decay with 2356 rad/s: 16384 samples leave e^-200 of them even at 192 kHz.
        const std::vector<double> ir = test::impulseResponse(design, 16384);
        double bestDb = -1e9, bestHz = 0;
        for (double hz = 14900; hz <= 15100; hz += 2) {
            const double db = test::dftDb(ir, 2 * std::numbers::pi * hz / rate);
            if (db > bestDb) {
                bestDb = db;
                bestHz = hz;
            }
        }
        EXPECT_NEAR(bestHz, 15000, 2.0) << rate;
        EXPECT_NEAR(bestDb, 12.0, 0.05) << rate;
    }
}

TEST(BandDesign, UltrasonicBoostIsFadedToZeroDbAt22kHz) {
    for (double rate : kTestRates) {
        ResponseGrid grid;
        grid.init(rate);
        for (const BandShape& shape : {shapeOf(kBandHighShelf, 10000, 6, kButterworthQ),
                                       shapeOf(kBandBell, 18000, 9, 0.5), shapeOf(kBandTilt, 3000, 12, 1)}) {
            BandDesign design;
            realizeBand(shape, grid, design);
            ASSERT_GT(designDb(shape, 22000), 0.5) << describe(shape);  // the analog band still boosts there
            const std::vector<double> measured = test::gridDb(test::impulseResponse(design, test::settleLength(rate)));
            int checked = 0;
            for (int j = 0; j < kResponseGridPoints; ++j) {
                if (j * rate / 512 < 22000) continue;
                // Corrected response at or below 0 dB; 1e-6 dB of rounding as above.
                EXPECT_LE(measured[j] + design.residual[j] * 20 / std::numbers::ln10, 1e-6)
                    << describe(shape) << " at " << rate << " point " << j;
                ++checked;
            }
            EXPECT_GT(checked, 0);
        }
    }
}

TEST(BandDesign, UltrasonicCutKeepsItsPlainResidual) {
    ResponseGrid grid;
    grid.init(96000);
    BandDesign design;
    realizeBand(shapeOf(kBandHighShelf, 10000, -6, kButterworthQ), grid, design);
    for (int j = grid.usableCount + 1; j < kResponseGridPoints; ++j)
        ASSERT_EQ(design.residual[j], design.residual[grid.usableCount]) << j;
}

TEST(BandDesign, RootsBeyondOnePointFourNyquistLandOnTheOrigin) {
    // A 35 kHz bell at 44.1 kHz: all four roots have magnitude 2 pi 35000 > 1.4 pi 44100 rad/s, so the
    // section degenerates to a gain.
    ResponseGrid grid;
    grid.init(44100);
    BandDesign design;
    realizeBand(shapeOf(kBandBell, 35000, 6, 1), grid, design);
    ASSERT_EQ(design.numSections, 1);
    EXPECT_EQ(design.biquads[0].b1, 0.0);
    EXPECT_EQ(design.biquads[0].b2, 0.0);
    EXPECT_EQ(design.biquads[0].a1, 0.0);
    EXPECT_EQ(design.biquads[0].a2, 0.0);
    EXPECT_GT(design.biquads[0].b0, 0.0);
}

TEST(BandDesign, HighBoostLimitFadesWithARaisedCosine) {
    struct Row {
        double db, at20k, hz, expected;
    };
    const Row rows[] = {
        {6, 6, 20000, 6},   {6, 6, 19000, 6},  {6, 6, 21000, 3}, {6, 6, 22000, 0},
        {6, 6, 30000, 0},   {-4, 6, 21000, -4}, {8, -2, 25000, 8}, {1, 6, 21000, 1},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(limitHighBoost(row.db, row.at20k, row.hz), row.expected, 1e-12)
            << row.db << " " << row.at20k << " " << row.hz;
}

}  // namespace
}  // namespace nuvel
