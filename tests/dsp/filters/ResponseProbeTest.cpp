#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/dsp/filters/EqTestSignals.h"
#include "dsp/filters/BandDesign.h"
#include "dsp/filters/BandFilter.h"
#include "dsp/eq/EqSettings.h"
#include "dsp/filters/MinimumPhaseFir.h"
#include "dsp/filters/ResponseProbe.h"

namespace nuvel {
namespace {

using test::kTestRates;

constexpr int kPoints = 512;  // as the page feeds draw it: 512 points from 10 Hz to 30 kHz
constexpr double kLoHz = 10.0, kHiHz = 30000.0;
constexpr double kButterworthQ = 0.70710678118654752;

double curveHz(int i, int count = kPoints) { return kLoHz * std::pow(kHiHz / kLoHz, i / double(count - 1)); }

void setBand(EqSettings& s, int b, std::int32_t type, double freq, double gain, double q, std::int32_t slope,
             std::int32_t channel) {
    EqBandSettings& band = s.bands[b];
    band.on = true;
    band.type = type;
    band.freq = freq;
    band.gain = gain;
    band.q = q;
    band.slope = slope;
    band.channel = channel;
}

std::vector<float> curve(const EqSettings& s, double rate, int chain, const float* dynamicGains = nullptr) {
    std::vector<float> out(kPoints);
    computeResponseCurve(s, rate, chain, dynamicGains, out.data(), kPoints, kLoHz, kHiHz);
    return out;
}

// The minimum-phase path measured from outside: an impulse through every band's filter sections, then
// through the 128-tap correction designed from the summed residuals, as the engine runs a chain.
std::vector<double> measuredChain(const std::vector<BandShape>& shapes, double rate) {
    ResponseGrid grid;
    grid.init(rate);
    const int length = test::settleLength(rate);
    std::vector<double> x(static_cast<size_t>(length), 0.0);
    x[0] = 1.0;
    double residual[kResponseGridPoints] = {};
    for (const BandShape& shape : shapes) {
        BandDesign design;
        realizeBand(shape, grid, design);
        for (int j = 0; j < kResponseGridPoints; ++j) residual[j] += design.residual[j];
        BandFilter filter;
        filter.setTargets(design, 64);
        filter.fadePosition = filter.fadeTarget = 1.0;
        filter.process(1.0 / 1440.0, x.data(), nullptr, length);
    }
    double taps[MinimumPhaseFir::kNumTaps];
    MinimumPhaseFir().Design(residual, taps);
    std::vector<double> y(x.size() + MinimumPhaseFir::kNumTaps - 1, 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (int k = 0; k < MinimumPhaseFir::kNumTaps; ++k) y[n + static_cast<size_t>(k)] += taps[k] * x[n];
    return y;
}

TEST(ResponseCurve, AllBandsOffIsFlatUpToNyquist) {
    const EqSettings settings;
    for (double rate : kTestRates) {
        for (int chain = 0; chain < 4; ++chain) {
            const std::vector<float> out = curve(settings, rate, chain);
            for (int i = 0; i < kPoints; ++i) {
                if (curveHz(i) < rate / 2)
                    ASSERT_EQ(out[i], 0.0f) << rate << " point " << i;
                else
                    ASSERT_EQ(out[i], -std::numeric_limits<float>::infinity()) << rate << " point " << i;
            }
        }
    }
}

TEST(ResponseCurve, FollowsTheMeasuredMinimumPhasePathOnEveryChain) {
    EqSettings settings;
    setBand(settings, 0, kBandBell, 1000, 6, 1, 1, 0);                // Stereo
    setBand(settings, 1, kBandHighShelf, 8000, -4, kButterworthQ, 1, 0);
    setBand(settings, 2, kBandLowCut, 40, 0, kButterworthQ, 3, 0);
    setBand(settings, 3, kBandBell, 15000, 5, 2, 1, 2);               // Right
    setBand(settings, 4, kBandHighCut, 18000, 0, kButterworthQ, 1, 3);  // Mid
    setBand(settings, 5, kBandNotch, 3000, 0, 4, 1, 4);               // Side
    setBand(settings, 6, kBandBell, 500, 0, 1, 1, 0);                 // flat: not drawn
    setBand(settings, 7, kBandBell, 200, 9, 1, 1, 1);
    settings.bands[7].bypass = true;                                  // bypassed: not drawn
    const BandShape stereo[] = {{kBandBell, 1000, 6, 1, 1}, {kBandHighShelf, 8000, -4, kButterworthQ, 1},
                                {kBandLowCut, 40, 0, kButterworthQ, 3}};
    const std::vector<BandShape> chains[4] = {
        {stereo[0], stereo[1], stereo[2]},
        {stereo[0], stereo[1], stereo[2], {kBandBell, 15000, 5, 2, 1}},
        {{kBandHighCut, 18000, 0, kButterworthQ, 1}},
        {{kBandNotch, 3000, 0, 4, 1}},
    };
    for (double rate : kTestRates) {
        for (int chain = 0; chain < 4; ++chain) {
            const std::vector<float> out = curve(settings, rate, chain);
            const std::vector<double> ir = measuredChain(chains[chain], rate);
            for (int i = 0; i < kPoints; i += 7) {
                const double hz = curveHz(i);
                if (hz >= rate / 2) break;
                const double measured = test::dftDb(ir, 2 * std::numbers::pi * hz / rate);
                if (measured < -100) continue;  // the notch null: impulse-response rounding noise
                // The curve is stored as 32-bit floats (6e-8 relative) and both sides evaluate the same
                // filters, one in closed form, one by running them.
                ASSERT_NEAR(out[i], measured, 1e-4) << rate << " chain " << chain << " at " << hz << " Hz";
            }
        }
        // A band on the Right chain shows in the right curve only.
        const int at15k = static_cast<int>(std::round(std::log(15000 / kLoHz) / std::log(kHiHz / kLoHz) * (kPoints - 1)));
        EXPECT_GT(curve(settings, rate, 1)[at15k] - curve(settings, rate, 0)[at15k], 4.0) << rate;
    }
}

TEST(ResponseCurve, CorrectedSectionsFollowTheAnalogBands) {
    EqSettings settings;
    setBand(settings, 0, kBandBell, 1000, 6, 1, 1, 0);
    setBand(settings, 1, kBandHighShelf, 8000, -4, kButterworthQ, 1, 0);
    setBand(settings, 2, kBandLowCut, 40, 0, kButterworthQ, 3, 0);
    setBand(settings, 3, kBandBell, 15000, 5, 2, 1, 0);
    setBand(settings, 4, kBandHighCut, 18000, 0, kButterworthQ, 1, 0);
    for (double rate : kTestRates) {
        const std::vector<float> out = curve(settings, rate, 0);
        for (int i = 0; i < kPoints; ++i) {
            const double hz = curveHz(i);
            if (hz > std::min(20000.0, 0.45 * rate)) break;
            double analog = 0;
            for (int b = 0; b < 5; ++b) {
                const EqBandSettings& band = settings.bands[b];
                analog += analogBandDb(designBand({band.type, band.freq, band.gain, band.q, band.slope}), hz);
            }
            // The 128-tap correction resolves the residual to about fs / 128; the worst miss measured is
            // 0.024 dB, near 20 kHz at 192 kHz. Without the correction a 15 kHz bell at 44.1 kHz misses by dBs.
            ASSERT_NEAR(out[i], analog, 0.05) << rate << " at " << hz << " Hz";
        }
    }
}

TEST(ResponseCurve, DynamicGainsMoveOnlyLevelBands) {
    EqSettings settings;
    setBand(settings, 0, kBandBell, 500, 0, 1, 1, 0);      // flat until its dynamic gain moves it
    setBand(settings, 1, kBandNotch, 3000, 0, 4, 1, 0);    // no gain: dynamic gains are ignored
    setBand(settings, 2, kBandHighCut, 15000, 0, 1, 1, 0);
    float gains[kNumEqBands] = {};
    gains[0] = -6.0f;
    gains[1] = 10.0f;
    gains[2] = 10.0f;
    const std::vector<float> staticCurve = curve(settings, 48000, 0);
    const std::vector<float> liveCurve = curve(settings, 48000, 0, gains);
    const std::vector<double> staticIr = measuredChain({{kBandNotch, 3000, 0, 4, 1}, {kBandHighCut, 15000, 0, 1, 1}}, 48000);
    const std::vector<double> liveIr = measuredChain(
        {{kBandBell, 500, -6, 1, 1}, {kBandNotch, 3000, 0, 4, 1}, {kBandHighCut, 15000, 0, 1, 1}}, 48000);
    for (int i = 0; i < kPoints; i += 5) {
        const double hz = curveHz(i);
        if (hz >= 24000) break;
        const double w = 2 * std::numbers::pi * hz / 48000;
        const double staticDb = test::dftDb(staticIr, w), liveDb = test::dftDb(liveIr, w);
        if (staticDb < -100 || liveDb < -100) continue;
        ASSERT_NEAR(staticCurve[i], staticDb, 1e-4) << hz;  // float storage, as above
        ASSERT_NEAR(liveCurve[i], liveDb, 1e-4) << hz;
    }
}

TEST(ResponseCurve, ScaleSilencesGainBandsButNotMacroBands) {
    EqSettings settings;
    settings.scale = 0.0;
    setBand(settings, 0, kBandBell, 1000, 6, 1, 1, 0);
    setBand(settings, 1, kBandLowShelf, 100, -9, 1, 1, 0);
    for (float v : curve(settings, 48000, 0)) {
        if (std::isinf(v)) break;
        ASSERT_EQ(v, 0.0f);
    }
    settings.bands[0].macro = true;
    std::vector<float> one(1);
    computeResponseCurve(settings, 48000, 0, nullptr, one.data(), 1, 1000, 20000);  // one point: loHz
    EXPECT_NEAR(one[0], 6.0, 0.05);  // corrected sections follow the analog band, as above
    computeResponseCurve(settings, 48000, 0, nullptr, one.data(), 1, 30000, 40000);
    EXPECT_EQ(one[0], -std::numeric_limits<float>::infinity());
}

TEST(ResponseCurve, ZeroDbBandPassIsDrawnBecauseItStillFilters) {
    EqSettings settings;
    setBand(settings, 0, kBandBandPass, 1000, 0, 2, 1, 0);
    const std::vector<float> out = curve(settings, 48000, 0);
    const std::vector<double> ir = measuredChain({{kBandBandPass, 1000, 0, 2, 1}}, 48000);
    for (int i = 0; i < kPoints; i += 9) {
        const double hz = curveHz(i);
        if (hz >= 24000) break;
        ASSERT_NEAR(out[i], test::dftDb(ir, 2 * std::numbers::pi * hz / 48000), 1e-4) << hz;
    }
    EXPECT_LT(out[0], -30.0f);  // 10 Hz, far outside the band
}

TEST(ResponsePeak, FlatBandsAndNotchesGiveNoReport) {
    ResponseProbe probe;
    const BandShape shapes[] = {{kBandNotch, 1000, 0, 2, 1},      {kBandNotch, 1000, 6, 2, 1},
                                {kBandBell, 1000, 0, 2, 1},       {kBandLowShelf, 100, 0, 1, 3},
                                {kBandHighShelf, 9000, 0, 1, 1}, {kBandTilt, 1000, 0, 1, 1}};
    for (const BandShape& shape : shapes) {
        PeakReport report;
        report.valid = true;
        report.frequency = 5;
        findResponsePeak(probe, report, shape, 48000, 4096);
        EXPECT_FALSE(report.valid) << shape.type;
        EXPECT_EQ(report.frequency, 0.0);
        EXPECT_EQ(report.analogDb, 0.0);
        EXPECT_EQ(report.realizedDb, 0.0);
        EXPECT_EQ(report.shortfallDb, 0.0);
        EXPECT_EQ(report.stopbandDb, 0.0);
    }
}

TEST(ResponsePeak, BellAndBandPassReportTheirOwnFrequency) {
    ResponseProbe probe;
    struct Row {
        BandShape shape;
        double rate, expectedHz;
    };
    const Row rows[] = {
        {{kBandBandPass, 1000, 3, 2, 1}, 48000, 1000},
        {{kBandBandPass, 1000, 0, 2, 1}, 48000, 1000},  // a band pass is not flat at 0 dB
        {{kBandBandPass, 30000, 3, 2, 1}, 48000, 0.49 * 48000},
        {{kBandBell, 2500, -4, 0.5, 1}, 44100, 2500},
        {{kBandBell, 28000, 6, 1, 1}, 44100, 0.49 * 44100},
    };
    for (const Row& row : rows) {
        PeakReport report;
        findResponsePeak(probe, report, row.shape, row.rate, 8192);
        EXPECT_TRUE(report.valid);
        EXPECT_EQ(report.frequency, row.expectedHz);
    }
}

TEST(ResponsePeak, SearchFindsTheResonanceOfACut) {
    // A second-order cut of quality Q peaks at w0 / sqrt(1 - 1/2Q^2) (low cut) or w0 sqrt(1 - 1/2Q^2) (high
    // cut) with Q / sqrt(1 - 1/4Q^2). The golden-section search resolves the flat top to about 1e-8 of the
    // frequency (below that the values compare equal).
    ResponseProbe probe;
    for (double q : {1.5, 3.0, 8.0}) {
        const double shift = std::sqrt(1 - 1 / (2 * q * q));
        const double peakDb = 20 * std::log10(q / std::sqrt(1 - 1 / (4 * q * q)));
        PeakReport low, high;
        findResponsePeak(probe, low, {kBandLowCut, 1000, 0, q, 1}, 48000, 4096);
        findResponsePeak(probe, high, {kBandHighCut, 1000, 0, q, 1}, 48000, 4096);
        EXPECT_NEAR(low.frequency, 1000 / shift, 1e-3) << q;
        EXPECT_NEAR(high.frequency, 1000 * shift, 1e-3) << q;
        EXPECT_NEAR(low.analogDb, peakDb, 1e-9) << q;
        EXPECT_NEAR(high.analogDb, peakDb, 1e-9) << q;
    }
    // A cutting shelf searches its deepest point: with Q 2 it undershoots its -9 dB.
    PeakReport shelf;
    findResponsePeak(probe, shelf, {kBandLowShelf, 300, -9, 2, 1}, 48000, 4096);
    EXPECT_LT(shelf.analogDb, -9.2);
    const AnalogBand analog = designBand({kBandLowShelf, 300, -9, 2, 1});
    EXPECT_LE(shelf.analogDb, analogBandDb(analog, shelf.frequency * 1.01));
    EXPECT_LE(shelf.analogDb, analogBandDb(analog, shelf.frequency / 1.01));
}

TEST(ResponsePeak, KernelRealisesASmoothBand) {
    ResponseProbe probe;
    const BandShape bell{kBandBell, 1000, 6, 1, 1};
    const AnalogBand analog = designBand(bell);
    for (int size : {1024, 4096, 16384, 65536}) {
        PeakReport report;
        findResponsePeak(probe, report, bell, 48000, size);
        EXPECT_EQ(probe.kernelSize(), size);
        // A Q 1 bell's response has died out long before the kernel's tapered edges, so the kernel
        // reproduces the sampled analog magnitude to rounding (3e-7 dB measured; the magnitudes pass
        // through 32-bit floats, 6e-8 relative in nepers).
        for (double hz = 20; hz < 20000; hz *= 1.05)
            ASSERT_NEAR(probe.kernelDb(hz), analogBandDb(analog, hz), 1e-5) << size << " at " << hz;
        EXPECT_NEAR(report.realizedDb, 6.0, 1e-5);
        EXPECT_NEAR(report.shortfallDb, 0.0, 1e-5);
    }
}

TEST(ResponsePeak, ShortKernelsFallShortOfNarrowPeaks) {
    ResponseProbe probe;
    struct Row {
        BandShape shape;
        int size;
        double minShortfall, maxShortfall;
    };
    // A kernel of N taps resolves about fs / N; a band narrower than that is not reached. Measured: the
    // -12 dB Q 1 bell reaches -11.12 dB with 64 taps; the +12 dB Q 8 bell at 100 Hz reaches 7.2 dB with
    // 4096 taps (11.7 Hz bins against its 12.5 Hz bandwidth). Long enough kernels meet both to 1e-4 dB.
    const Row rows[] = {
        {{kBandBell, 1000, -12, 1, 1}, 64, 0.5, 1.5},
        {{kBandBell, 1000, -12, 1, 1}, 16384, -1e-4, 1e-4},
        {{kBandBell, 100, 12, 8, 1}, 4096, 3.0, 6.0},
        {{kBandBell, 100, 12, 8, 1}, 65536, -1e-4, 1e-4},
    };
    for (const Row& row : rows) {
        PeakReport report;
        findResponsePeak(probe, report, row.shape, 48000, row.size);
        ASSERT_TRUE(report.valid);
        EXPECT_GE(report.shortfallDb, row.minShortfall) << row.shape.gain << " " << row.size;
        EXPECT_LE(report.shortfallDb, row.maxShortfall) << row.shape.gain << " " << row.size;
        // The realised extreme is the kernel's own, seen near the peak: for a cut the minimum, for a boost
        // the maximum of its magnitude within three bins.
        const bool isCut = row.shape.gain < 0;
        const double step = 48000.0 / row.size / 8;
        bool isReached = false;
        for (int i = -24; i <= 24; ++i) {
            const double hz = report.frequency + i * step;
            if (hz <= 0 || hz >= 24000) continue;  // outside the band, as the search skips them
            const double db = probe.kernelDb(hz);
            if (isCut)
                ASSERT_GE(db, report.realizedDb);
            else
                ASSERT_LE(db, report.realizedDb);
            isReached |= db == report.realizedDb;
        }
        EXPECT_TRUE(isReached);
        EXPECT_DOUBLE_EQ(report.shortfallDb,
                         isCut ? report.realizedDb - report.analogDb : report.analogDb - report.realizedDb);
    }
}

TEST(ResponsePeak, BrickwallStopBandIsCheckedOnTheKernel) {
    ResponseProbe probe;
    struct Row {
        BandShape shape;
        double rate;
        int size;
        double minStopDb, maxStopDb;
    };
    // Long kernels hold the elliptic -72.77 dB (within the 1% frequency steps of the check, 0.01 dB);
    // a 1024-tap kernel smears a 500 Hz low cut's 58 Hz transition (47 Hz bins) up to about -19 dB.
    const Row rows[] = {
        {{kBandHighCut, 5000, 0, kButterworthQ, 8}, 48000, 16384, 72.76, 72.78},
        {{kBandLowCut, 500, 0, kButterworthQ, 8}, 48000, 16384, 72.76, 72.78},
        {{kBandLowCut, 500, 0, kButterworthQ, 8}, 48000, 4096, 30.0, 60.0},
        {{kBandLowCut, 500, 0, kButterworthQ, 8}, 48000, 1024, 10.0, 30.0},
        {{kBandHighCut, 3000, 0, kButterworthQ, 8}, 96000, 65536, 72.76, 72.78},
        // The stop band starts above 0.49 fs: nothing to measure.
        {{kBandHighCut, 20000, 0, kButterworthQ, 8}, 44100, 8192, 0.0, 0.0},
        // Not a brickwall: no stop-band check.
        {{kBandHighCut, 5000, 0, kButterworthQ, 7}, 48000, 8192, 0.0, 0.0},
        {{kBandLowCut, 500, 0, kButterworthQ, 1}, 48000, 8192, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        PeakReport report;
        findResponsePeak(probe, report, row.shape, row.rate, row.size);
        ASSERT_TRUE(report.valid);
        EXPECT_GE(report.stopbandDb, row.minStopDb) << row.shape.type << " " << row.shape.freq << " " << row.size;
        EXPECT_LE(report.stopbandDb, row.maxStopDb) << row.shape.type << " " << row.shape.freq << " " << row.size;
        // The check reaches the stop band's edge: the reading is no better than the kernel's level there (for a
        // Low Cut, whose check climbs in 1% steps, within 1% of the edge and 0.1 dB of the short kernels' ripple).
        if (row.maxStopDb > 0.0) {
            const bool isLow = row.shape.type == kBandLowCut;
            const double edge = row.shape.freq * std::pow(2.0, isLow ? -1.0 / 6.0 : 1.0 / 6.0) / (isLow ? 1.01 : 1.0);
            EXPECT_LE(report.stopbandDb, -probe.kernelDb(edge) + 0.1) << row.shape.freq << " " << row.size;
        }
    }
}

TEST(ResponsePeak, KernelSizeAndRateAreBroughtIntoRange) {
    ResponseProbe probe;
    struct Row {
        int requested, used;
        double rate, usedRate;
    };
    // 1000 is no power of two: the transform needs one, so it is raised to 1024.
    const Row rows[] = {{10, 64, 48000, 48000}, {100000, 65536, 96000, 96000}, {4096, 4096, 0, 48000},
                        {1000, 1024, -1, 48000}, {-5, 64, 44100, 44100}};
    for (const Row& row : rows) {
        PeakReport report;
        findResponsePeak(probe, report, {kBandBell, 1000, 6, 1, 1}, row.rate, row.requested);
        EXPECT_EQ(probe.kernelSize(), row.used) << row.requested;
        EXPECT_EQ(probe.kernelRate(), row.usedRate) << row.rate;
        // Even 64 taps place a 6 dB Q 1 bell's peak within a few dB.
        EXPECT_NEAR(report.realizedDb, 6.0, 3.0);
    }
}

// A band that boosts at 20 kHz is faded to at most 0 dB from 22 kHz on in the kernel too, as the linear-phase
// path builds it, while its boost below 20 kHz stays whole.
TEST(ResponsePeak, KernelFadesABoostAbove20kHz) {
    ResponseProbe probe;
    const BandShape shelf{kBandHighShelf, 8000, 12, 0.7, 1};
    const AnalogBand analog = designBand(shelf);
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        PeakReport report;
        findResponsePeak(probe, report, shelf, rate, 16384);
        EXPECT_NEAR(probe.kernelDb(15000), analogBandDb(analog, 15000), 0.05);
        for (double hz : {22500.0, 23500.0, 0.49 * rate}) EXPECT_LT(probe.kernelDb(hz), 0.1) << hz << " Hz";
    }
}

}  // namespace
}  // namespace nuvel
