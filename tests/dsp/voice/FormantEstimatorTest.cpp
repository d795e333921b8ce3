/*
 * Checks the formant estimator against synthetic voices whose formants are known in advance. Pulse
 * trains are shaped by resonators, a stretch of them is copied into the stage's frame, and Analyze
 * then turns that frame and a factor into tracks and a filter design. The tests read the tracks
 * back, or run samples through Process, which changes them in place one multichannel sample at a
 * time. The frame has to be filled before the Analyze call that is meant to see it, and design
 * changes take up to one hop of Process calls to settle. Only the tests that vary the sample rate
 * call Prepare; the others use the stage as constructed, with 48 kHz signals.
 */
#include "dsp/voice/FormantEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace nuvel {
namespace {

// One conjugate pole pair. The bandwidth sets the pole radius, so a narrower resonance rings
// longer and stands out more sharply in the spectrum.
struct Resonance {
    double hz, bandwidthHz;
};

// A 100 Hz pulse train with a glottal tilt (the one-pole that the estimator's pre-emphasis undoes) through a
// cascade of two-pole resonators: an all-pole signal with known formants.
std::vector<double> allPole(double rate, int frames, const std::vector<Resonance>& resonances)
{
    std::vector<double> x(static_cast<size_t>(frames), 0.0);
    // Samples between pulses: 480 at 48 kHz and 441 at 44.1 kHz, so the pitch stays at 100 Hz
    // whatever the rate.
    const int period = static_cast<int>(rate / 100.0);
    for (int i = 0; i < frames; i += period) x[static_cast<size_t>(i)] = 1.0;
    // The root spreads a pole of 0.97 per decimated sample over the samples at full rate. At 48
    // kHz, 48000 / 11025 = 4.35 rounds to 4, so the pole is 0.97^(1/4) = 0.9924 and four steps
    // multiply to 0.97 again. The max keeps the divisor at 1 or more for low rates.
    const double tilt = std::pow(0.97, 1.0 / std::max(1.0, std::round(rate / 11025.0)));
    double state = 0.0;
    for (double& v : x) {
        state = v + tilt * state;
        v = state * (1.0 - tilt);
    }
    for (const Resonance& r : resonances) {
        // A 60 Hz bandwidth at 48 kHz gives exp(-0.00393) = 0.9961. A positive bandwidth keeps the
        // radius below 1, and the recursion stable.
        const double radius = std::exp(-std::numbers::pi * r.bandwidthHz / rate);
        const double a1 = -2.0 * radius * std::cos(2.0 * std::numbers::pi * r.hz / rate), a2 = radius * radius;
        double y1 = 0.0, y2 = 0.0;
        for (double& v : x) {
            const double y = v - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            // Only the output is scaled, to hold the level down through the cascade; y1 and y2
            // keep the unscaled values, as the recursion needs them.
            v = y * (1.0 - radius);
        }
    }
    return x;
}

// Copies the FrameLength() samples that end just before `end`, so `end` must lie between
// FrameLength() and x.size(). With a 1440-sample frame and end 8000, samples 6560 to 7999 are
// taken.
void fillFrame(FormantEstimator& stage, const std::vector<double>& x, int end)
{
    double* frame = stage.Frame();
    for (int i = 0; i < stage.FrameLength(); ++i) frame[i] = x[static_cast<size_t>(end - stage.FrameLength() + i)];
}

// Returns frequencies in slot order, not sorted, so callers match them to resonances by distance.
std::vector<double> activeFrequencies(const FormantEstimator& stage)
{
    std::vector<double> out;
    for (int s = 0; s < FormantEstimator::kMaxTracks; ++s)
        if (stage.Track(s).active) out.push_back(stage.Track(s).freqHz);
    return out;
}

TEST(FormantEstimator, DerivedSizes)
{
    struct Row {
        double rate;
        int decimation, frame, hop, fir, decimated;
    };
    // The columns hang together. At 48 kHz a 30 ms frame is 1440 samples, a 4 ms hop is 192 and
    // the filter has 8 x 4 + 1 = 33 taps; (1440 - 33) / 4 = 351.75, so the filter fits at 351 + 1
    // = 352 positions. At 44.1 kHz the hop of 176.4 becomes 176.
    const Row rows[] = {
        {48000.0, 4, 1440, 192, 33, 352},
        {44100.0, 4, 1323, 176, 33, 323},
        {96000.0, 9, 2880, 384, 73, 312},
        {8000.0, 1, 240, 32, 9, 232},
    };
    // One stage serves all the rows, so Prepare also has to replace every size left from the
    // previous rate.
    auto stage = std::make_unique<FormantEstimator>();
    for (const Row& row : rows) {
        stage->Prepare(row.rate);
        EXPECT_EQ(stage->Decimation(), row.decimation) << row.rate;
        EXPECT_EQ(stage->FrameLength(), row.frame) << row.rate;
        EXPECT_EQ(stage->Hop(), row.hop) << row.rate;
        EXPECT_EQ(stage->FirLength(), row.fir) << row.rate;
        EXPECT_EQ(stage->DecimatedLength(), row.decimated) << row.rate;
    }
    stage->Prepare(48000.0);
    EXPECT_DOUBLE_EQ(stage->AnalysisRate(), 12000.0);
}

// Each formant is found once: every track lies within 2 % of its own resonance, and the leading resonances all
// have one. The open vowel puts two formants 350 Hz apart; its 3.5 kHz formant is too weak to be required.
TEST(FormantEstimator, FindsEachFormantOfAnAllPoleSignalOnceWithinTwoPercent)
{
    struct Row {
        const char* name;
        std::vector<Resonance> resonances;
        size_t required;
    };
    const Row rows[] = {
        {"mid vowel", {{600.0, 60.0}, {1400.0, 80.0}, {2600.0, 100.0}}, 3},
        {"open vowel", {{750.0, 80.0}, {1100.0, 90.0}, {2500.0, 150.0}, {3500.0, 200.0}}, 3},
        {"close front vowel", {{300.0, 50.0}, {2300.0, 90.0}, {3000.0, 120.0}}, 3},
    };
    for (const Row& row : rows)
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            SCOPED_TRACE(testing::Message() << row.name << " at " << rate);
            auto stage = std::make_unique<FormantEstimator>();
            stage->Prepare(rate);
            const std::vector<double> x = allPole(rate, static_cast<int>(rate), row.resonances);
            // Several analyses in a row: the tracks settle on the formants.
            for (int k = 0; k < 8; ++k) {
                fillFrame(*stage, x, static_cast<int>(rate / 2) + k * stage->Hop());
                stage->Analyze(1.2, false);
            }
            // Each track is credited to its nearest resonance, so two tracks on one formant show
            // up as a count of 2, and a stray track fails the 2 % check.
            std::vector<int> tracksAt(row.resonances.size(), 0);
            for (double f : activeFrequencies(*stage)) {
                size_t nearest = 0;
                for (size_t r = 1; r < row.resonances.size(); ++r)
                    if (std::fabs(f - row.resonances[r].hz) < std::fabs(f - row.resonances[nearest].hz)) nearest = r;
                EXPECT_NEAR(f / row.resonances[nearest].hz, 1.0, 0.02) << f << " Hz";
                ++tracksAt[nearest];
            }
            for (size_t r = 0; r < row.resonances.size(); ++r) {
                EXPECT_LE(tracksAt[r], 1) << row.resonances[r].hz << " Hz";
                if (r < row.required) {
                    EXPECT_EQ(tracksAt[r], 1) << row.resonances[r].hz << " Hz";
                }
            }
        }
}

// The first analysis with 1.3 gives the stage something to fade out; without it, the exact
// comparison would pass on a stage that had never left neutral.
TEST(FormantEstimator, FactorOneIsBitExactOnceTheRampsEnd)
{
    auto stage = std::make_unique<FormantEstimator>();
    const std::vector<double> x = allPole(48000.0, 48000, {{700.0, 80.0}, {1200.0, 90.0}});
    fillFrame(*stage, x, 20000);
    stage->Analyze(1.3, false);
    EXPECT_FALSE(stage->IsNeutral());
    fillFrame(*stage, x, 24000);
    stage->Analyze(1.0, false);  // every track fades out within one hop
    std::vector<double> out;
    for (int i = 0; i < 2000; ++i) {
        // The second channel is the negated first, so channels that shared filter state would not
        // both come back exact.
        double s[2] = {x[static_cast<size_t>(i)], -x[static_cast<size_t>(i)]};
        stage->Process(s, 2);
        // Samples 0 to Hop() - 1 may still carry the fade. From Hop() on, equality is exact, with
        // no tolerance.
        if (i >= stage->Hop()) {
            EXPECT_EQ(s[0], x[static_cast<size_t>(i)]);
            EXPECT_EQ(s[1], -x[static_cast<size_t>(i)]);
        }
    }
    EXPECT_TRUE(stage->IsNeutral());
    EXPECT_EQ(stage->Gain(), 1.0);

    // A fresh stage passes everything unchanged.
    auto fresh = std::make_unique<FormantEstimator>();
    double s[2] = {0.25, -0.5};
    fresh->Process(s, 2);
    EXPECT_EQ(s[0], 0.25);
    EXPECT_EQ(s[1], -0.5);
}

TEST(FormantEstimator, FactorsAreClampedAndNotANumberIsOne)
{
    const std::vector<double> x = allPole(48000.0, 30000, {{800.0, 80.0}, {1800.0, 100.0}});
    // Each run builds its own stage, so no tracks or filter state carry over and outputs can be
    // compared bit for bit.
    auto run = [&](double factor) {
        auto stage = std::make_unique<FormantEstimator>();
        fillFrame(*stage, x, 20000);
        stage->Analyze(factor, false);
        std::vector<double> out;
        for (int i = 20000; i < 22000; ++i) {
            double s = x[static_cast<size_t>(i)];
            stage->Process(&s, 1);
            out.push_back(s);
        }
        return out;
    };
    EXPECT_EQ(run(3.0), run(2.0));
    EXPECT_EQ(run(0.2), run(0.5));
    EXPECT_EQ(run(std::numeric_limits<double>::quiet_NaN()), run(1.0));
    // Guards the equalities above: a stage that ignored its factor would satisfy them all.
    EXPECT_NE(run(2.0), run(1.0));
}

TEST(FormantEstimator, ATrackFollowsANearFormantAndDropsAFarOne)
{
    struct Row {
        double secondHz;
        bool matched;  // 590 lies 0.18 from 500, 610 lies 0.22
    };
    for (const Row row : {Row{590.0, true}, Row{610.0, false}}) {
        auto stage = std::make_unique<FormantEstimator>();
        const std::vector<double> first = allPole(48000.0, 10000, {{500.0, 50.0}});
        const std::vector<double> second = allPole(48000.0, 10000, {{row.secondHz, 50.0}});
        fillFrame(*stage, first, 8000);
        stage->Analyze(1.5, false);
        fillFrame(*stage, second, 8000);
        stage->Analyze(1.5, false);
        const std::vector<double> found = activeFrequencies(*stage);
        bool nearMean = false, nearFirst = false, nearSecond = false;
        for (double f : found) {
            // A matched track moves to the mean of the old and new frequency: 545 Hz for 500 and
            // 590. The 2 % windows, 490 to 510, 534 to 556 and 578 to 602 Hz, do not overlap, so
            // one track can set only one flag.
            nearMean |= std::fabs(f / (0.5 * (500.0 + row.secondHz)) - 1.0) < 0.02;
            nearFirst |= std::fabs(f / 500.0 - 1.0) < 0.02;
            nearSecond |= std::fabs(f / row.secondHz - 1.0) < 0.02;
        }
        EXPECT_EQ(nearMean, row.matched) << row.secondHz;
        EXPECT_EQ(nearSecond, !row.matched) << row.secondHz;
        // The old frequency must be gone in both cases: a matched track has moved on, and an
        // unmatched one is no longer active after a single analysis.
        EXPECT_FALSE(nearFirst) << row.secondHz;
    }
}

TEST(FormantEstimator, ASilentFrameReturnsToNeutralWithinOneHop)
{
    auto stage = std::make_unique<FormantEstimator>();
    const std::vector<double> x = allPole(48000.0, 30000, {{650.0, 70.0}, {1500.0, 90.0}});
    fillFrame(*stage, x, 20000);
    stage->Analyze(0.8, false);
    for (int i = 0; i < stage->Hop(); ++i) {
        double s = x[static_cast<size_t>(i)];
        stage->Process(&s, 1);
    }
    std::fill(stage->Frame(), stage->Frame() + stage->FrameLength(), 0.0);
    // The factor stays at 0.8, so the return to neutral has to come from the silent frame and not
    // from a factor of 1.
    stage->Analyze(0.8, false);
    for (int i = 0; i < stage->Hop(); ++i) {
        double s = 0.1;
        stage->Process(&s, 1);
    }
    EXPECT_TRUE(stage->IsNeutral());
    EXPECT_EQ(stage->Gain(), 1.0);
    double s = 0.3;
    stage->Process(&s, 1);
    EXPECT_EQ(s, 0.3);
}

// The stage puts a stretched voice's formants back: with the input analysed (formants at 600, 1400 and 2600 Hz)
// for a factor of 1.2, the same voice with its envelope stretched by 1.2 (formants at 720, 1680 and 3120 Hz) comes
// out with its formants where the input had them (within 5 %; uncorrected they lie 20 % off); likewise for 0.85.
// The design's gain keeps the level weighted by the input's envelope: the input voice itself through the same
// design keeps its level within 1 dB. For 1.2 these narrow formants need more cut than the gain's 0.25..4 range
// holds, so only 0.85 checks the level.
TEST(FormantEstimator, AStretchedEnvelopeComesOutWithTheInputsFormants)
{
    const double rate = 48000.0;
    const std::vector<Resonance> resonances = {{600.0, 60.0}, {1400.0, 80.0}, {2600.0, 100.0}};
    struct Row {
        double factor;
        bool levelKept;
    };
    for (const Row row : {Row{1.2, false}, Row{0.85, true}}) {
        const double factor = row.factor;
        SCOPED_TRACE(factor);
        std::vector<Resonance> stretched = resonances;
        // Scaling the bandwidth along with the frequency stretches the whole envelope: 600 Hz with
        // 60 Hz becomes 720 Hz with 72 Hz at factor 1.2.
        for (Resonance& r : stretched) r = {r.hz * factor, r.bandwidthHz * factor};
        const std::vector<double> input = allPole(rate, 48000, resonances);
        const std::vector<double> shifted = allPole(rate, 48000, stretched);
        auto stage = std::make_unique<FormantEstimator>();
        for (int k = 0; k < 8; ++k) {
            fillFrame(*stage, input, 20000 + k * stage->Hop());
            stage->Analyze(factor, k == 0);
        }
        // The copy must be taken before `stage` processes anything, so that both start from the
        // same design and filter state.
        auto sameDesign = std::make_unique<FormantEstimator>(*stage);
        std::vector<double> out(shifted);
        for (double& s : out) stage->Process(&s, 1);
        if (row.levelKept) {
            double in = 0.0, through = 0.0;
            for (size_t i = 0; i < input.size(); ++i) {
                double s = input[i];
                sameDesign->Process(&s, 1);
                // Leaves out the first 0.1 s, where the design is still fading in and the filters
                // are starting up.
                if (i >= 4800) {
                    in += input[i] * input[i];
                    through += s * s;
                }
            }
            EXPECT_NEAR(10.0 * std::log10(through / in), 0.0, 1.0);
        }
        // A separate stage serves as the measuring tool. Only its tracks are read; its Process is
        // never called, so its factor does not touch the audio.
        auto measure = std::make_unique<FormantEstimator>();
        for (int k = 0; k < 8; ++k) {
            fillFrame(*measure, out, 30000 + k * measure->Hop());
            measure->Analyze(1.5, false);
        }
        const std::vector<double> found = activeFrequencies(*measure);
        for (const Resonance& r : resonances) {
            // The start value is far from any resonance, so if no track is found the check below
            // fails instead of passing by accident.
            double nearest = 1e9;
            for (double f : found) nearest = std::fabs(f - r.hz) < std::fabs(nearest - r.hz) ? f : nearest;
            EXPECT_NEAR(nearest / r.hz, 1.0, 0.05) << r.hz;
        }
    }
}

}  // namespace
}  // namespace nuvel
