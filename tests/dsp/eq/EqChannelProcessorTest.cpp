// The recursive equaliser path measured from outside: while dynamic bands move, a chain correction that lags its
// bands within the tolerance is heard within 0.01 dB of one redesigned on every move, and its glides stay
// click-free; and a processor taking another's band designs sounds as it does designing them itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "dsp/eq/EqChannelProcessor.h"
#include "dsp/eq/EqSettings.h"

namespace nuvel {
namespace {

constexpr double kRate = 48000.0;
constexpr int kControlBlock = 64;
constexpr int kFrames = 96000;

// Noise whose level swings over 24 dB three times a second, the channels apart, so every detector keeps moving.
struct SwingingNoise {
    std::vector<double> l, r;
    SwingingNoise() : l(kFrames), r(kFrames)
    {
        std::mt19937 rng(77);
        std::normal_distribution<double> noise(0.0, 0.2);
        for (int i = 0; i < kFrames; ++i) {
            const double swing = std::pow(10.0, -0.6 + 0.6 * std::sin(2.0 * std::numbers::pi * 3.0 * i / kRate));
            l[size_t(i)] = swing * noise(rng);
            r[size_t(i)] = swing * (0.5 * l[size_t(i)] / swing + noise(rng));
        }
    }
};

EqBandSettings DynamicBell(double freq, double range, int channel)
{
    EqBandSettings band;
    band.on = true;
    band.freq = freq;
    band.gain = 3.0;
    band.q = 1.5;
    band.channel = channel;
    band.dynamic = true;
    band.autoThresh = false;
    band.threshold = -40.0;
    band.range = range;
    band.autoTimes = false;
    band.attack = 1.0;
    band.release = 20.0;
    return band;
}

struct ProcessorCase {
    std::string name;
    std::vector<EqBandSettings> bands;
};

std::vector<ProcessorCase> Cases()
{
    // High bands carry the largest residuals, so their corrections move the most with the gain.
    return {
        {"StereoBands", {DynamicBell(9000.0, -12.0, 0), DynamicBell(15000.0, 9.0, 0), DynamicBell(19000.0, -15.0, 0)}},
        {"LeftAndRightApart", {DynamicBell(12000.0, -12.0, 1), DynamicBell(17000.0, 12.0, 2), DynamicBell(6000.0, -6.0, 0)}},
        {"MidAndSide", {DynamicBell(11000.0, -12.0, 3), DynamicBell(18000.0, 10.0, 4), DynamicBell(400.0, -9.0, 0)}},
    };
}

struct Output {
    std::vector<double> l, r;
};

Output Render(const ProcessorCase& c, double tolerance, const SwingingNoise& in)
{
    EqSettings settings;
    for (size_t b = 0; b < c.bands.size(); ++b) settings.bands[b] = c.bands[b];
    auto processor = std::make_unique<EqChannelProcessor>(0);
    processor->SetSettings(settings);
    processor->Prepare(kRate, kControlBlock);
    processor->SetCorrectionTolerance(tolerance);
    Output out{in.l, in.r};
    // Host blocks that cut the control blocks at odd places.
    for (int done = 0, k = 0; done < kFrames; ++k) {
        const int n = std::min(kFrames - done, k % 2 == 0 ? 100 : 37);
        processor->Run(out.l.data() + done, out.r.data() + done, in.l.data() + done, in.r.data() + done, n);
        done += n;
    }
    return out;
}

class EqChannelProcessorLaggingCorrection : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(EqChannelProcessorLaggingCorrection, IsHeardWithinAHundredthOfADecibel)
{
    static const SwingingNoise input;
    const Output exact = Render(GetParam(), 0.0, input);
    const Output lagging = Render(GetParam(), EqChannelProcessor::kDefaultCorrectionTolerance, input);
    // 0.01 dB of the signal: a difference at most 1.15e-3 of it, block by block (an error of the magnitude or a
    // glide's click shows as a difference of its own), and no sample out of line with its block's peak.
    const double bound = std::pow(10.0, 0.01 / 20.0) - 1.0;
    double worstRatio = 0.0, worstPeakRatio = 0.0;
    bool differs = false;
    for (const auto& [e, g] : {std::pair{&exact.l, &lagging.l}, std::pair{&exact.r, &lagging.r}}) {
        for (int start = kControlBlock * 16; start + kControlBlock <= kFrames; start += kControlBlock) {
            double signal = 0.0, error = 0.0, peak = 0.0, errorPeak = 0.0;
            for (int i = start; i < start + kControlBlock; ++i) {
                const double d = (*g)[size_t(i)] - (*e)[size_t(i)];
                signal += (*e)[size_t(i)] * (*e)[size_t(i)];
                error += d * d;
                peak = std::max(peak, std::fabs((*e)[size_t(i)]));
                errorPeak = std::max(errorPeak, std::fabs(d));
                differs |= d != 0.0;
            }
            worstRatio = std::max(worstRatio, std::sqrt(error / signal));
            worstPeakRatio = std::max(worstPeakRatio, errorPeak / peak);
        }
    }
    // The two really ran apart: the lagging path kept some correction.
    EXPECT_TRUE(differs);
    EXPECT_LE(worstRatio, bound) << "block RMS difference " << 20.0 * std::log10(worstRatio) << " dB";
    EXPECT_LE(worstPeakRatio, bound) << "sample difference " << 20.0 * std::log10(worstPeakRatio) << " dB of the peak";
}

INSTANTIATE_TEST_SUITE_P(Bands, EqChannelProcessorLaggingCorrection, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The linear path's dynamic part takes the minimum-phase path's band designs and detector runs up a latency later.
// Whatever the two processors' settings and side chains, processor 1 sounds as it does working every band out
// itself: what it takes was made from its own shape, or its own detector settings, states and samples.
struct SharedDesignCase {
    std::string name;
    EqBandSettings recorded;  // processor 0's band
    EqBandSettings taken;     // processor 1's band
    int lag;                  // samples the side chain of processor 1 lags that of processor 0
};

void PrintTo(const SharedDesignCase& c, std::ostream* os) { *os << c.name; }

EqBandSettings WithGain(EqBandSettings band, double gain)
{
    band.gain = gain;
    return band;
}

EqBandSettings WithFreq(EqBandSettings band, double freq)
{
    band.freq = freq;
    return band;
}

EqBandSettings WithThreshold(EqBandSettings band, double threshold)
{
    band.threshold = threshold;
    return band;
}

std::vector<SharedDesignCase> SharedDesignCases()
{
    const EqBandSettings bell = WithGain(DynamicBell(3000.0, -12.0, 0), 0.0);
    EqBandSettings quick = bell;
    quick.release = 5.0;
    return {
        // Processor 1 leaves the static gain out, so it asks for processor 0's shapes only at 0 dB.
        {"SameShapes", bell, bell, 40 * kControlBlock},
        {"StaticGainApart", WithGain(bell, 4.0), bell, 40 * kControlBlock},
        {"FrequencyApart", WithFreq(bell, 2000.0), bell, 40 * kControlBlock},
        // Both detectors at rest in the quiet stretches, so that they meet the loud ones from the same states.
        {"ThresholdApart", WithThreshold(quick, -15.0), WithThreshold(quick, -25.0), 40 * kControlBlock},
        {"LagOffTheBlocks", bell, bell, 40 * kControlBlock + 17},
    };
}

Output RenderLinearDynamics(const SharedDesignCase& c, bool shares, const SwingingNoise& in)
{
    EqSettings recordedSettings, takenSettings;
    for (int b = 0; b < 3; ++b) {
        const double freq = 1500.0 * (b + 1);
        recordedSettings.bands[b] = WithFreq(c.recorded, c.recorded.freq + freq);
        takenSettings.bands[b] = WithFreq(c.taken, c.taken.freq + freq);
    }
    auto history = std::make_unique<BandHistory>();
    auto minimum = std::make_unique<EqChannelProcessor>(0);
    auto linear = std::make_unique<EqChannelProcessor>(1);
    minimum->SetSettings(recordedSettings);
    minimum->Prepare(kRate, kControlBlock);
    linear->SetSettings(takenSettings);
    linear->Prepare(kRate, kControlBlock);
    if (shares) {
        minimum->ShareDesigns(history.get(), true);
        linear->ShareDesigns(history.get(), false);
    }
    const int frames = kFrames / 2;
    Output minimumOut{in.l, in.r};
    Output out{in.l, in.r};
    std::vector<double> sideL(size_t(frames), 0.0), sideR(size_t(frames), 0.0);
    for (int i = c.lag; i < frames; ++i) {
        sideL[size_t(i)] = in.l[size_t(i - c.lag)];
        sideR[size_t(i)] = in.r[size_t(i - c.lag)];
    }
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kControlBlock);
        minimum->Run(minimumOut.l.data() + done, minimumOut.r.data() + done, in.l.data() + done, in.r.data() + done,
                     n, done);
        linear->Run(out.l.data() + done, out.r.data() + done, sideL.data() + done, sideR.data() + done, n,
                    done - c.lag);
        done += n;
    }
    out.l.resize(size_t(frames));
    out.r.resize(size_t(frames));
    return out;
}

class EqChannelProcessorSharedDesigns : public ::testing::TestWithParam<SharedDesignCase> {};

TEST_P(EqChannelProcessorSharedDesigns, SoundsAsItsOwnWork)
{
    static const SwingingNoise input;
    const Output own = RenderLinearDynamics(GetParam(), false, input);
    const Output shared = RenderLinearDynamics(GetParam(), true, input);
    for (size_t i = 0; i < own.l.size(); ++i) {
        ASSERT_EQ(own.l[i], shared.l[i]) << "left sample " << i;
        ASSERT_EQ(own.r[i], shared.r[i]) << "right sample " << i;
    }
    // The bands really moved the audio.
    EXPECT_NE(own.l, std::vector<double>(input.l.begin(), input.l.begin() + std::ptrdiff_t(own.l.size())));
}

INSTANTIATE_TEST_SUITE_P(Cases, EqChannelProcessorSharedDesigns, ::testing::ValuesIn(SharedDesignCases()),
                         [](const auto& info) { return info.param.name; });

// The summed residual in both forms: the AVX form gives the plain form's bits for row counts from none to every slot
// and point counts around its sixteen-point groups, on rows whose terms cancel so that any other order of the sums,
// or a fused multiply-add, shows; and each point is summed in the rows' order.
TEST(EqChannelProcessorResidualSum, BothFormsSumEachPointInRowOrder)
{
    constexpr int kMaxRows = 48;
    constexpr int kPoints = 257;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<std::vector<double>> storage(kMaxRows, std::vector<double>(kPoints));
    const double* rows[kMaxRows];
    double weights[kMaxRows];
    for (int r = 0; r < kMaxRows; ++r) {
        // Large terms of both signs beside small ones: the sums round differently in any other order.
        const double size = r % 3 == 0 ? 1e15 : 1.0;
        for (double& x : storage[size_t(r)]) x = size * unit(rng);
        rows[r] = storage[size_t(r)].data();
        weights[r] = 0.001 + std::fabs(unit(rng));
    }
    for (int numRows : {0, 1, 3, 24, kMaxRows}) {
        for (int count : {kPoints, 256, 17, 16, 15, 1}) {
            SCOPED_TRACE(testing::Message() << numRows << " rows, " << count << " points");
            std::vector<double> plain(kPoints, -7.0), avx(kPoints, -7.0);
            sumWeightedRowsPlain(rows, weights, numRows, plain.data(), count);
            for (int i = 0; i < count; ++i) {
                double inOrder = 0.0;
                for (int r = 0; r < numRows; ++r) inOrder += weights[r] * rows[r][i];
                ASSERT_EQ(plain[size_t(i)], inOrder) << "point " << i;
            }
            for (int i = count; i < kPoints; ++i) ASSERT_EQ(plain[size_t(i)], -7.0) << "written past the count at " << i;
            if (!hasAvx()) continue;
            sumWeightedRowsAvx(rows, weights, numRows, avx.data(), count);
            for (int i = 0; i < kPoints; ++i) ASSERT_EQ(std::memcmp(&avx[size_t(i)], &plain[size_t(i)], sizeof(double)), 0) << "point " << i;
        }
    }
    // (1e16 + 1) - 1e16 in this order is 0; summed in any other it would read 1. Seventeen points: a whole group and
    // the tail.
    const std::vector<double> big(17, 1e16), one(17, 1.0), minusBig(17, -1e16);
    const double* cancelling[] = {big.data(), one.data(), minusBig.data()};
    const double unitWeights[] = {1.0, 1.0, 1.0};
    std::vector<double> out(17, -1.0);
    sumWeightedRows(cancelling, unitWeights, 3, out.data(), 17);
    for (double x : out) EXPECT_EQ(x, 0.0);
}

// The largest difference in both forms, for one outstanding point anywhere (first, inside a vector group, at a group's
// edge, in the tail), of either sign, beside NaN differences, which are passed over; and 0 for equal rows or none.
TEST(EqChannelProcessorResidualSum, LargestDifferenceFindsThePointWherever)
{
    constexpr int kPoints = 257;
    std::vector<double> a(kPoints), b(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        a[size_t(i)] = std::sin(0.1 * i);
        b[size_t(i)] = a[size_t(i)] + 1e-6 * std::cos(0.37 * i);  // every point a little apart, at most 1e-6
    }
    const struct {
        int at;
        double by;
        bool withNaN;
    } rows[] = {{0, 0.25, false}, {5, -0.25, false}, {7, 0.5, true}, {8, -3e-4, false},
                {255, 1e-3, true}, {256, -0.125, false}, {100, 1e300, false}};
    const double plainOnly = 1e-6;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "at " << row.at << " by " << row.by);
        std::vector<double> moved = b;
        moved[size_t(row.at)] = a[size_t(row.at)] - row.by;
        if (row.withNaN) moved[size_t((row.at + 3) % kPoints)] = std::numeric_limits<double>::quiet_NaN();
        const double plain = largestDifferencePlain(a.data(), moved.data(), kPoints);
        EXPECT_EQ(plain, std::fabs(a[size_t(row.at)] - moved[size_t(row.at)]));
        if (hasAvx()) {
            EXPECT_EQ(largestDifferenceAvx(a.data(), moved.data(), kPoints), plain);
        }
        // Fewer points than the outstanding one's place read only the small differences before it.
        const double before = largestDifference(a.data(), moved.data(), row.at);
        EXPECT_LE(before, plainOnly);
        EXPECT_EQ(before, largestDifferencePlain(a.data(), moved.data(), row.at));
    }
    EXPECT_EQ(largestDifference(a.data(), a.data(), kPoints), 0.0);
    EXPECT_EQ(largestDifference(a.data(), b.data(), 0), 0.0);
}

}  // namespace
}  // namespace nuvel
