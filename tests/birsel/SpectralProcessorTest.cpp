// The spectral processor and its detection stages, driven frame by frame over input rings the way the
// suppressor drives it, and observed through the picture frame (input level and reduction per band) and the
// sensitivity curve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "BirselTestSupport.h"
#include "plugins/birsel/SpectralProcessor.h"

namespace nuvel {
namespace {

constexpr int kMask = 65535;

// Feeds x (mono, or left/right) through the processor one hop at a time from position 0 and hands every
// picture frame, with the newest position of its frame, to onFrame.
void Drive(SpectralProcessor& proc, const std::vector<double>& left, const std::vector<double>* right,
           const FrameSettings& settings, const std::function<void(int64_t, const float*)>& onFrame)
{
    std::vector<double> ringL(kMask + 1, 0.0), ringR(kMask + 1, 0.0);
    const double* rings[2] = {ringL.data(), ringR.data()};
    float display[SpectralProcessor::kDisplayFloats];
    for (int64_t i = 0; i < static_cast<int64_t>(left.size()); ++i) {
        ringL[i & kMask] = left[i];
        ringR[i & kMask] = right ? (*right)[i] : 0.0;
        if ((i + 1) % proc.Hop() == 0) {
            proc.ProcessFrame(rings, kMask, i, right ? 2 : 1, settings, display);
            onFrame(i, display);
        }
    }
}

float LargestReduction(const float* display)
{
    return *std::max_element(display + SpectralProcessor::kNumBands, display + SpectralProcessor::kDisplayFloats);
}

// The band of the picture nearest hz (centres 20 x 1000^(i/255) Hz).
int BandOf(double hz) { return static_cast<int>(std::lround(255.0 * std::log10(hz / 20.0) / 3.0)); }

TEST(SpectralProcessor, FrameSizeIsClampedToItsRange)
{
    SpectralProcessor proc;
    struct Row {
        int requested, size;
    };
    for (const Row& r : {Row{32, 64}, Row{0, 64}, Row{64, 64}, Row{4096, 4096}, Row{16384, 16384}, Row{65536, 16384}}) {
        proc.Configure(r.requested, 48000.0, 0);
        EXPECT_EQ(proc.FrameSize(), r.size) << r.requested;
        EXPECT_EQ(proc.Hop(), r.size / 4);
        EXPECT_EQ(proc.Bins(), r.size / 2 + 1);
    }
}

TEST(SpectralProcessor, ShapeReductionTable)
{
    struct Row {
        double prominence, selectivity, depth, expected;
    };
    const Row rows[] = {
        {3.5, 7.0, 6.0, 0.0},      // below selectivity - 3: no cut
        {4.0, 7.0, 6.0, 0.0},      // at the start of the ramp
        {7.0, 7.0, 6.0, 3.5},      // half-way up the smoothstep: half the prominence
        {10.0, 7.0, 20.0, 10.0},   // from selectivity + 3 the whole prominence
        {30.0, 7.0, 6.0, 6.0},     // far above the depth: the depth
        {6.0, 3.0, 6.0, 5.875},    // inside the 1 dB knee: 6 - (6 - 5.5)^2 / 2
        {6.55, 0.0, 6.0, 6.0},     // past the knee's top (depth + 1/2 dB): the depth
        {5.0, 2.0, 6.0, 5.0},      // below the knee: untouched
        {3.0, 0.0, 0.5, 0.5},      // a depth under 1 dB narrows the knee to the depth
        {-2.0, 0.0, 6.0, 0.0},     // nothing for a dip
        {10.0, 7.0, 0.0, 0.0},     // nor at depth 0
    };
    for (const Row& r : rows)
        EXPECT_NEAR(shapeReduction(r.prominence, r.selectivity, r.depth), r.expected, 1e-12)
            << r.prominence << " " << r.selectivity << " " << r.depth;
}

TEST(SpectralProcessor, SensitivityCurveIdleAndNode)
{
    SpectralProcessor proc;
    proc.Configure(1024, 51200.0, 0);  // 50 Hz bins: 5 kHz is bin 100
    const std::vector<double> noise = test::Noise(8192, 0.1).left;
    FrameSettings s;
    Drive(proc, noise, nullptr, s, [](int64_t, const float*) {});
    EXPECT_TRUE(proc.CurveIdle());

    s.nodes[2] = {5000.0, 6.0, 1.0};
    proc.Reset();  // after a reset a new curve applies at once
    Drive(proc, std::vector<double>(256, 0.0), nullptr, s, [](int64_t, const float*) {});
    EXPECT_FALSE(proc.CurveIdle());
    EXPECT_NEAR(proc.CurveDb()[100], 6.0, 1e-9);
    EXPECT_LT(proc.CurveDb()[20], 0.5);  // 1 kHz: more than two octaves away

    // A changed node glides with 20 ms: one hop of 5 ms moves it about a fifth of the way.
    s.nodes[2].sensDb = 12.0;
    int frames = 0, settledAt = 0;
    double previous = proc.CurveDb()[100];
    Drive(proc, std::vector<double>(256 * 100, 0.0), nullptr, s, [&](int64_t, const float*) {
        ++frames;
        const double now = proc.CurveDb()[100];
        if (frames == 1) {
            EXPECT_GT(now, 6.5);
            EXPECT_LT(now, 8.0);
        }
        if (settledAt == 0 && now == previous) settledAt = frames;
        previous = now;
    });
    EXPECT_GT(settledAt, 10);
    EXPECT_NEAR(previous, 12.0, 1e-9);
}

// A single sine has too few peaks for the peak stage, and nothing persists: no cut at all.
TEST(SpectralProcessor, FewerThanThreePeaksCutNothing)
{
    SpectralProcessor proc;
    proc.Configure(2048, 48000.0, 0);
    std::vector<double> sine(48000 * 2);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 3000.0 * i / 48000.0);
    FrameSettings s;
    s.depth = 12.0;
    float largest = 0.0f;
    Drive(proc, sine, nullptr, s, [&](int64_t, const float* d) { largest = std::max(largest, LargestReduction(d)); });
    EXPECT_EQ(largest, 0.0f);
}

// Silence analyses nothing; the frames with an onset after silence (first eighth more than 40 dB down) cut
// nothing; the normal frames after them start afresh and do cut.
TEST(SpectralProcessor, SilenceAndOnsetFramesDoNotCut)
{
    const double rate = 48000.0;
    const int n = 2048, onsetAt = 48000 + 300;
    std::vector<double> x(4 * 48000, 0.0);
    const std::vector<double> voice = test::ResonantVoice(x.size(), rate, 3000.0, 18.0);
    for (size_t i = onsetAt; i < x.size(); ++i) x[i] = voice[i];
    SpectralProcessor proc;
    proc.Configure(n, rate, 0);
    FrameSettings s;
    s.depth = 12.0;
    float beforeOnset = 0.0f, onsetFrames = 0.0f, later = 0.0f;
    float silentLevel = -1000.0f;
    Drive(proc, x, nullptr, s, [&](int64_t newest, const float* d) {
        if (newest < onsetAt) {
            beforeOnset = std::max(beforeOnset, LargestReduction(d));
            silentLevel = std::max(silentLevel, *std::max_element(d, d + 256));
        } else if (newest < onsetAt + 7 * n / 8) {
            onsetFrames = std::max(onsetFrames, LargestReduction(d));
        } else {
            later = std::max(later, LargestReduction(d));
        }
    });
    EXPECT_EQ(beforeOnset, 0.0f);
    EXPECT_EQ(silentLevel, -160.0f);  // the picture's floor, 1e-16 re full scale
    EXPECT_EQ(onsetFrames, 0.0f);
    EXPECT_GT(later, 1.0f);
}

// The reduction never exceeds Depth, and a resonance far outside the focus band is left alone while one half an
// octave outside it gets about half the cut.
TEST(SpectralProcessor, DepthAndFocusLimitTheCut)
{
    const double rate = 48000.0;
    const std::vector<double> voice = test::ResonantVoice(4 * 48000, rate, 4000.0, 18.0);
    struct Row {
        double focusHigh, depth;
        double lowestShare, highestShare;  // of the cut at full focus weight, in the band of the resonance
    };
    const Row rows[] = {
        {10000.0, 3.0, 1.0, 1.0},
        {10000.0, 12.0, 1.0, 1.0},
        {10000.0, 0.8, 1.0, 1.0},  // a cut under 1 dB is still made
        {4000.0 / std::numbers::sqrt2, 12.0, 0.35, 0.65},  // half an octave outside: weight 0.5
        {1800.0, 12.0, 0.0, 0.0},                          // over an octave outside: ignored
    };
    double fullCut = 0.0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.focusHigh);
        SpectralProcessor proc;
        proc.Configure(2048, rate, 0);
        FrameSettings s;
        s.depth = r.depth;
        s.focusHigh = r.focusHigh;
        float largest = 0.0f;
        double atResonance = 0.0;
        int frames = 0;
        Drive(proc, voice, nullptr, s, [&](int64_t newest, const float* d) {
            largest = std::max(largest, LargestReduction(d));
            if (newest > 2 * 48000) {
                atResonance += *std::max_element(d + 256 + BandOf(3800.0), d + 256 + BandOf(4200.0) + 1);
                ++frames;
            }
        });
        atResonance /= frames;
        EXPECT_LE(largest, r.depth + 1e-6);
        if (r.depth == 12.0 && r.focusHigh == 10000.0) fullCut = atResonance;
        if (r.lowestShare == 1.0) {
            EXPECT_GT(atResonance, 0.5 * r.depth);
        } else {
            ASSERT_GT(fullCut, 0.0);
            EXPECT_GE(atResonance, r.lowestShare * fullCut);
            EXPECT_LE(atResonance, r.highestShare * fullCut + 1e-9);
        }
    }
}

// Press cuts by level alone: the amplitude of the +-1/6-octave band around each bin over the threshold, times
// Press, so a bin-centred sine of 0.1 (-20 dB) is cut by Press x 10^((-20 - threshold) / 20) wherever its whole
// main lobe lies inside the band, and not at all an octave away. Soft mode keeps the whole press where the band's
// mean power stands 6 dB or more above that of its wider window (+-width / 2), as a lone sine's does in a window
// of +-1.5 octaves; with Threshold off Press does nothing.
TEST(SpectralProcessor, PressCutsByTheLevelOfTheSixthOctaveBand)
{
    const double rate = 48000.0;
    std::vector<double> sine(3 * 48000);
    // Bin 128 of a 2048-point frame.
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = 0.1 * std::sin(2.0 * std::numbers::pi * 3000.0 * i / rate);
    struct Row {
        bool isThresholdOn, isHard;
        double thresholdDb, pressDb, width, cut;
    };
    const Row rows[] = {
        {true, true, -20.0, 3.0, 0.8, 3.0},
        {true, true, -20.0 - 20.0 * std::log10(2.0), 3.0, 0.8, 6.0},
        {true, true, -20.0 + 20.0 * std::log10(2.0), 3.0, 0.8, 1.5},
        {true, false, -20.0, 3.0, 3.0, 3.0},
        {false, true, -20.0, 3.0, 0.8, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "threshold " << r.thresholdDb << (r.isHard ? " hard" : " soft")
                                        << (r.isThresholdOn ? "" : " off"));
        SpectralProcessor proc;
        proc.Configure(2048, rate, 0);
        FrameSettings s;
        s.depth = 12.0;
        s.thresholdOn = r.isThresholdOn;
        s.thresholdDb = r.thresholdDb;
        s.pressDb = r.pressDb;
        s.pressHard = r.isHard;
        s.width = r.width;
        std::vector<float> last(SpectralProcessor::kDisplayFloats);
        Drive(proc, sine, nullptr, s, [&](int64_t, const float* d) { last.assign(d, d + last.size()); });
        const float* cut = last.data() + SpectralProcessor::kNumBands;
        // 2.75 kHz lies 1/8 octave below the sine: its band still holds the whole lobe.
        for (double hz : {3000.0, 2750.0, 3250.0}) EXPECT_NEAR(cut[BandOf(hz)], r.cut, 0.01) << hz << " Hz";
        for (double hz : {1500.0, 6000.0}) EXPECT_NEAR(cut[BandOf(hz)], 0.0, 0.01) << hz << " Hz";
    }
}

// A resonance is cut only where its prominence passes Selectivity - 3 dB: an 18 dB resonance is cut to the
// depth at 7 and 14 dB and left alone at the top of the range, 20 dB, which asks for 17 dB before any cut.
TEST(SpectralProcessor, SelectivityDecidesWhetherAResonanceIsCut)
{
    const double rate = 48000.0;
    const std::vector<double> voice = test::ResonantVoice(4 * 48000, rate, 4000.0, 18.0);
    struct Row {
        double selectivity;
        bool isCut;
    };
    for (const Row& r : {Row{7.0, true}, Row{14.0, true}, Row{20.0, false}}) {
        SCOPED_TRACE(r.selectivity);
        SpectralProcessor proc;
        proc.Configure(2048, rate, 0);
        FrameSettings s;
        s.depth = 12.0;
        s.selectivity = r.selectivity;
        float largest = 0.0f;
        Drive(proc, voice, nullptr, s, [&](int64_t newest, const float* d) {
            if (newest > 2 * 48000) largest = std::max(largest, LargestReduction(d));
        });
        if (r.isCut)
            EXPECT_GT(largest, 0.5 * s.depth);
        else
            EXPECT_LT(largest, 0.1f);
    }
}

// What a processor keeps per bin from frame to frame (peak angles, focus weights) must follow the width, the
// focus range and the frame size. A processor that ran with other settings, then Reset (or Configure) and ran
// again, must give what a fresh one gives to the bit: Reset clears everything it learnt, so anything left over
// from the settings before shows as a difference. Observed in the picture frames and the overlap-add output.
TEST(SpectralProcessor, SettingsBeforeAResetLeaveNoTrace)
{
    const double rate = 48000.0;
    FrameSettings base;
    base.depth = 12.0;
    base.focusLow = 400.0;
    FrameSettings widthMoved = base, focusMoved = base, focusEdge = base;
    widthMoved.width = 1.6;
    focusMoved.focusLow = 5000.0;
    // The resonance half an octave under the focus range's low end after the size doubles, in the same bin
    // as the one the processor met well inside the range before.
    focusEdge.focusLow = 6000.0;
    struct Case {
        const char* name;
        int sizeBefore, sizeAfter;
        FrameSettings before, after;
        double resonanceBefore, resonanceAfter;  // Hz
    };
    const Case cases[] = {
        {"width", 2048, 2048, widthMoved, base, 4000.0, 4000.0},
        {"focus range", 2048, 2048, focusMoved, base, 4000.0, 4000.0},
        {"frame size", 1024, 2048, focusEdge, focusEdge, 8000.0, 4000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](SpectralProcessor& proc, const FrameSettings& s, double resonanceHz,
                       std::vector<float>* pictures) {
            const std::vector<double> voice = test::ResonantVoice(3 * 48000, rate, resonanceHz, 18.0);
            Drive(proc, voice, nullptr, s, [&](int64_t, const float* d) {
                if (pictures) pictures->insert(pictures->end(), d, d + SpectralProcessor::kDisplayFloats);
            });
        };
        SpectralProcessor fresh, reused;
        fresh.Configure(c.sizeAfter, rate, 0);
        reused.Configure(c.sizeBefore, rate, 0);
        run(reused, c.before, c.resonanceBefore, nullptr);
        if (c.sizeBefore == c.sizeAfter)
            reused.Reset();
        else
            reused.Configure(c.sizeAfter, rate, 0);
        std::vector<float> expected, got;
        run(fresh, c.after, c.resonanceAfter, &expected);
        run(reused, c.after, c.resonanceAfter, &got);
        ASSERT_EQ(got.size(), expected.size());
        float largestCut = 0.0f;
        for (size_t frame = 0; frame < expected.size(); frame += SpectralProcessor::kDisplayFloats)
            largestCut = std::max(largestCut, LargestReduction(expected.data() + frame));
        ASSERT_GT(largestCut, 1.0f) << "the case cuts nothing";
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "picture value " << i;
        for (int k = 0; k < SpectralProcessor::kOlaSize; ++k)
            ASSERT_EQ(reused.OlaRing(0)[k], fresh.OlaRing(0)[k]) << "output ring " << k;
    }
}

}  // namespace
}  // namespace nuvel

namespace nuvel {

// The detection stages run one at a time on row 0 of a 2048-point frame at 48 kHz (bins of 23.4375 Hz): a test
// lays out the spectrum, the learnt map or the target a stage starts from and reads what the stage leaves. The
// sensitivity curve is flat and settled and the ramp weight 1, as in a running frame after the run-in.
struct SpectralProcessorStageProbe {
    SpectralProcessor proc;
    FrameSettings s;

    explicit SpectralProcessorStageProbe(const FrameSettings& settings) : s(settings)
    {
        proc.Configure(2048, 48000.0, 0);
        proc.focusLowLog = std::log2(s.focusLow);
        proc.focusHighLog = std::max(proc.focusLowLog, std::log2(s.focusHigh));
        proc.UpdateSensitivityCurve(s, 10.0);
        proc.rampWeight = 1.0;
        std::fill(Power(), Power() + Bins(), 0.0);
        std::fill(Average(), Average() + Bins(), 0.0);
        std::fill(Target(), Target() + Bins(), 0.0);
        std::fill(Learnt(), Learnt() + Bins(), 0.0);
    }
    int Bins() const { return proc.bins; }
    double Reference() const { return proc.reference; }
    double LogFreq(int k) const { return proc.logFreq[k]; }
    double* Power() { return proc.power[0].data(); }
    double* Average() { return proc.average[0].data(); }
    double* Target() { return proc.target[0].data(); }
    double* Learnt() { return proc.persistentProminence[0].data(); }

    // The peak stage's cuts of the peaks of Average(), into Target().
    void Detect() { proc.DetectPeaks(0, s, 1.0, false); }
    // The peaks of Power() that the peak stage's collecting pass lists, as (bin, prominence dB).
    std::vector<std::pair<int, double>> Collect()
    {
        proc.DetectPeaks(0, s, 1.0, true);
        std::vector<std::pair<int, double>> out;
        for (int i = 0; i < proc.numCollected; ++i) out.emplace_back(proc.collected[i].bin, proc.collected[i].prominence);
        return out;
    }
    // The first frame of a row: nothing is learnt, the learnt map only meets its side lines and the gate.
    void Persist() { proc.PersistenceStage(0, s, 10.0, true); }
    void ThresholdPress() { proc.ThresholdPressStage(0, s); }
};

namespace {

// A bin is a peak when it stands strictly above its three lower neighbours and not below its three upper ones:
// of a flat top the lowest bin counts, and a higher line three bins away takes the place of a lower one while
// one four bins away leaves both. Each pattern sits at bin 250 of a comb of lower lines every 10 bins, which
// gives each of its peaks neighbours on both sides (the collecting pass lists only those).
TEST(SpectralProcessorStages, APeakStandsAboveThreeBinsBelowAndNotUnderThreeAbove)
{
    struct Row {
        const char* what;
        std::vector<std::pair<int, double>> lines;  // (offset from bin 250, power re the comb's)
        std::vector<int> peaks;                     // offsets from bin 250
    };
    const Row rows[] = {
        {"lone line", {{0, 4.0}}, {0}},
        {"flat top of two", {{0, 4.0}, {1, 4.0}}, {0}},
        {"equal line 3 bins up", {{0, 4.0}, {3, 4.0}}, {0}},
        {"higher line 3 bins up", {{0, 4.0}, {3, 8.0}}, {3}},
        {"higher line 3 bins down", {{0, 4.0}, {-3, 8.0}}, {-3}},
        {"higher line 4 bins up", {{0, 4.0}, {4, 8.0}}, {0, 4}},
        {"higher line 4 bins down", {{0, 4.0}, {-4, 8.0}}, {-4, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FrameSettings s;
        SpectralProcessorStageProbe probe(s);
        double* power = probe.Power();
        for (int k = 100; k <= 400; k += 10)
            if (k != 250) power[k] = probe.Reference();
        for (const auto& [offset, level] : r.lines) power[250 + offset] = level * probe.Reference();
        std::vector<int> found;
        for (const auto& [bin, prominence] : probe.Collect())
            if (bin > 240 && bin < 260) found.push_back(bin - 250);
        EXPECT_EQ(found, r.peaks);
    }
}

// Each peak's prominence over its neighbours, against a direct fit as the stage defines it: the other peaks
// within +-width / 2 octave and at least the inner radius away, each weighted by the square root of its power
// times a Hann taper from 1 at the inner radius to 0 at width / 2; a weighted least-squares line through their
// levels, its slope held to +-12 dB per octave, carries each side's mean level to the peak, and the peak counts
// above the higher side. The lines' spacings put neighbours near the inner radius, half-way and near the edge,
// at levels far apart, so a taper of another shape moves the prominences by decibels. When nearly all the weight
// lies on one side (the weighted spread of the distances under 1e-12) the line is level.
TEST(SpectralProcessorStages, ProminenceIsOverTheTaperedLineOfTheNeighbours)
{
    struct Line {
        int bin;
        double db;  // re the reference power
    };
    struct Row {
        const char* what;
        double width;
        std::vector<Line> lines;
    };
    const std::vector<Line> spread = {{150, 0.0}, {170, -6.0}, {185, 3.0},  {205, -10.0}, {230, 5.0},  {250, 12.0},
                                      {262, -4.0}, {281, 2.0}, {300, 8.0},  {318, -8.0},  {345, 0.0},  {380, 4.0}};
    const Row rows[] = {
        {"spread lines, width 0.8", 0.8, spread},
        {"spread lines, width 0.5", 0.5, spread},
        // Weights 10^-6.25 and 10^6.25 x sqrt(reference): a slope of 600 dB per octave if it were fitted.
        {"one side 250 dB above the other", 0.8, {{215, -125.0}, {250, 0.0}, {290, 125.0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<Line>& lines = r.lines;
        FrameSettings s;
        s.width = r.width;
        SpectralProcessorStageProbe probe(s);
        for (const Line& l : lines) probe.Power()[l.bin] = probe.Reference() * std::pow(10.0, l.db / 10.0);

        const double t = 0.5 * s.width, inner = t * s.innerFraction;
        std::vector<std::pair<int, double>> expected;
        for (const Line& p : lines) {
            const double x = probe.LogFreq(p.bin), level = 10.0 * std::log10(probe.Power()[p.bin]);
            double sw = 0, swd = 0, swy = 0, swdd = 0, swdy = 0, side[2][3] = {};
            for (const Line& q : lines) {
                const double d = probe.LogFreq(q.bin) - x;
                if (q.bin == p.bin || std::abs(d) > t || std::abs(d) < inner) continue;
                const double taper = 0.5 + 0.5 * std::cos(std::numbers::pi * (std::abs(d) - inner) / (t - inner));
                const double w = taper * std::sqrt(probe.Power()[q.bin]), y = 10.0 * std::log10(probe.Power()[q.bin]);
                sw += w, swd += w * d, swy += w * y, swdd += w * d * d, swdy += w * d * y;
                double* sd = side[d < 0.0 ? 0 : 1];
                sd[0] += w, sd[1] += w * d, sd[2] += w * y;
            }
            if (!(side[0][0] > 0.0 && side[1][0] > 0.0)) continue;
            const double den = sw * swdd - swd * swd;
            const double slope = den <= 1e-12 * sw * sw ? 0.0 : std::clamp((sw * swdy - swy * swd) / den, -12.0, 12.0);
            const double lineLeft = side[0][2] / side[0][0] - slope * side[0][1] / side[0][0];
            const double lineRight = side[1][2] / side[1][0] - slope * side[1][1] / side[1][0];
            expected.emplace_back(p.bin, level - std::max(lineLeft, lineRight));
        }
        ASSERT_EQ(expected.size(), lines.size() - 2);  // all but the two end lines have neighbours on both sides

        const std::vector<std::pair<int, double>> found = probe.Collect();
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].first, expected[i].first);
            EXPECT_NEAR(found[i].second, expected[i].second, 1e-9) << "bin " << expected[i].first;
        }
    }
}

// The normal pass cuts each peak over its own bin and two on each side, by the shaped prominence: a line 12 dB
// over a comb of equal lines is cut by the whole depth there, a depth under 1 dB included, and nowhere else.
TEST(SpectralProcessorStages, APeakIsCutOverItsBinAndTwoEachSide)
{
    for (double depth : {0.5, 6.0}) {
        SCOPED_TRACE(depth);
        FrameSettings s;
        s.depth = depth;
        SpectralProcessorStageProbe probe(s);
        double* average = probe.Average();
        for (int k = 100; k <= 400; k += 10) average[k] = probe.Reference();
        average[250] = 16.0 * probe.Reference();
        probe.Detect();
        for (int k = 0; k < probe.Bins(); ++k)
            EXPECT_EQ(probe.Target()[k], k >= 248 && k <= 252 ? depth : 0.0) << "bin " << k;
    }
}

// A learnt map that rises or falls in a straight line over log frequency is met at every bin by both side lines
// (each through its window's mean map value at the window's mean log frequency, the slope between the two
// windows): each bin stands 0 dB over its lines, so one that lies below the offset is raised to the offset. The
// map lies below it everywhere; the settings make the cut the prominence itself (the gate full from 3 dB, the
// cut whole from 0 dB, the depth far above).
TEST(SpectralProcessorStages, PersistenceSideLinesFollowAStraightLearntMap)
{
    for (double slope : {2.0, -3.0}) {
        SCOPED_TRACE(slope);
        FrameSettings s;
        s.selectivity = 3.0;
        s.depth = 40.0;
        s.persistenceOffset = 3.0;
        s.focusLow = 20.0;
        s.focusHigh = 20000.0;
        SpectralProcessorStageProbe probe(s);
        double* learnt = probe.Learnt();
        for (int k = 1; k < probe.Bins(); ++k) learnt[k] = -6.0 + slope * (probe.LogFreq(k) - std::log2(2000.0));
        probe.Persist();
        // From bin 20 both windows hold bins; up to 700 the right one (to 2^0.4 above) stays below the top bin.
        for (int k = 20; k <= 700; ++k) ASSERT_NEAR(probe.Target()[k], 3.0, 1e-6) << "bin " << k;
    }
}

// The threshold weighs each bin's cut by the level of its band, +-1/6 octave and at least +-2 bins: a lone line
// far above the threshold keeps the cuts of exactly the bins whose band reaches it, and the cuts of all other
// bins, whose bands hold nothing, go.
TEST(SpectralProcessorStages, ThresholdBandIsASixthOfAnOctaveEachSide)
{
    struct Row {
        int line, lowest, highest;
    };
    const Row rows[] = {
        {100, 89, 113},     // 89 x 2^(1/6) = 99.9 reaches 100, 113 / 2^(1/6) = 100.7 reaches down to 100
        {10, 8, 12},        // +-2 bins where a sixth of an octave is less
        {1024, 912, 1024},  // the top bin: 911 x 2^(1/6) = 1022.6 falls short
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        FrameSettings s;
        s.thresholdOn = true;
        s.thresholdDb = -40.0;
        s.depth = 12.0;
        SpectralProcessorStageProbe probe(s);
        // A full-scale sine's band power: 40 dB over the threshold.
        probe.Power()[r.line] = 1.5 * 2048.0 * 2048.0 / 16.0;
        std::fill(probe.Target(), probe.Target() + probe.Bins(), 1.0);
        probe.ThresholdPress();
        for (int k = 1; k < probe.Bins(); ++k)
            EXPECT_EQ(probe.Target()[k], k >= r.lowest && k <= r.highest ? 1.0 : 0.0) << "bin " << k;
    }
}

}  // namespace
}  // namespace nuvel
