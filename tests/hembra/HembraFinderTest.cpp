// HEMBRA's Find over the engine's dry-input ring, tick by tick as the idle hook runs it, with the cut
// parameters kept the way the plug-in keeps them (rounded to their steps, clamped to their ranges).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/core/Rounding.h"
#include "plugins/hembra/HembraEngine.h"
#include "plugins/hembra/HembraFinder.h"

namespace nuvel {
namespace {

using P = HembraFindParams;

// The plug-in's parameters as Find sees them: Find Sensitivity, Find and the eight cuts.
class FakeParams final : public HembraFindParams {
public:
    struct Range {
        double lo, hi, step;
    };
    FakeParams()
    {
        static const double kFreqs[8] = {1900, 3400, 560, 2600, 1200, 4800, 800, 6500};
        values.assign(58, 0.0);
        ranges.assign(58, Range{0.0, 1.0, 1.0});
        values[kFindSensitivity] = 50.0;
        ranges[kFindSensitivity] = {0.0, 100.0, 1.0};
        for (int c = 0; c < 8; ++c) {
            values[CutParam(c, kFreq)] = kFreqs[c];
            ranges[CutParam(c, kFreq)] = {200.0, 20000.0, 0.1};
            values[CutParam(c, kWidth)] = 0.25;
            ranges[CutParam(c, kWidth)] = {0.1, 2.0, 0.001};
            values[CutParam(c, kLevel)] = -20.0;
            ranges[CutParam(c, kLevel)] = {-36.0, 0.0, 0.01};
            values[CutParam(c, kAbove)] = 6.0;
            ranges[CutParam(c, kAbove)] = {0.0, 24.0, 0.01};
        }
    }
    double Value(int index) const override { return values[index]; }
    void SetFromPlugin(int index, double value) override
    {
        const Range& r = ranges[index];
        values[index] = std::clamp(roundHalfAwayFromZero(value / r.step) * r.step, r.lo, r.hi);
        ++numWrites;
    }
    int NumCutsOn() const
    {
        int on = 0;
        for (int c = 0; c < 8; ++c) on += values[CutParam(c, kOn)] >= 0.5;
        return on;
    }

    std::vector<double> values;
    std::vector<Range> ranges;
    int numWrites = 0;
};

// The engine fed with a signal in 20 ms blocks, one idle tick of Find after each.
struct FindRig {
    static constexpr double kRate = 48000.0;
    static constexpr int kTick = 960;
    std::unique_ptr<HembraEngine> engine = std::make_unique<HembraEngine>();
    HembraFinder finder;
    FakeParams params;
    std::function<double(int64_t)> signal = [](int64_t) { return 0.0; };
    int64_t frame = 0;
    double now = 0.0;
    std::vector<double> l = std::vector<double>(kTick), r = std::vector<double>(kTick);

    bool Tick(bool isPageOpen = false)
    {
        for (int i = 0; i < kTick; ++i) l[i] = signal(frame + i);
        frame += kTick;
        const double* ins[2] = {l.data(), l.data()};
        double* outs[2] = {r.data(), r.data()};
        engine->Process(ins, outs, 2, kTick);
        now += kTick / kRate;
        return finder.Run(params, *engine, now, isPageOpen, kRate);
    }
    void RunFor(double seconds)
    {
        const double until = now + seconds;
        while (now < until - 1e-9) Tick();
    }
    // The state message as the plug-in sends it; every float it leaves unwritten reads NaN.
    std::vector<float> StateBlock()
    {
        std::vector<float> block(HembraFinder::kStateFloats, std::numeric_limits<float>::quiet_NaN());
        finder.FillStateBlock(block.data(), params.Value(P::kFind) >= 0.5, *engine);
        return block;
    }
    float StateFloat(int index) { return StateBlock()[index]; }
    // Noise at about -50 dBFS per sample plus sines of the given frequencies and amplitudes.
    void SinesInNoise(std::vector<std::pair<double, double>> sines, double noise = 0.003)
    {
        auto rng = std::make_shared<std::mt19937>(5);
        signal = [=](int64_t n) {
            std::normal_distribution<double> dist(0.0, noise);
            double v = dist(*rng);
            for (const auto& [hz, amplitude] : sines) v += amplitude * std::sin(2.0 * std::numbers::pi * hz * n / kRate);
            return v;
        };
    }
};

int PointOf(double hz) { return static_cast<int>(std::lround(511.0 * std::log(hz / 10.0) / std::log(3000.0))); }

// The line Find gives the cut: "Fixed" 4.77 dB over the mean surrounding level + 4, in half decibels, or
// "Sticks out" by 4 dB when that would lie under -36 dB.
TEST(HembraFinder, MarksASineInNoiseWithinAboutOneSecond)
{
    struct Row {
        double noise;
        double line;
    };
    for (const Row& r : {Row{0.1, 0.0}, Row{0.003, 1.0}}) {
        SCOPED_TRACE(r.noise);
        FindRig rig;
        rig.SinesInNoise({{3000.0, 0.3}}, r.noise);
        rig.params.values[P::kFind] = 1.0;
        rig.RunFor(0.58);  // fewer than 30 spectra counted: nothing yet
        EXPECT_EQ(rig.params.NumCutsOn(), 0);
        rig.RunFor(0.62);
        ASSERT_EQ(rig.params.NumCutsOn(), 1);
        int cut = 0;
        while (rig.params.values[P::CutParam(cut, P::kOn)] < 0.5) ++cut;
        EXPECT_NEAR(std::log2(rig.params.values[P::CutParam(cut, P::kFreq)] / 3000.0), 0.0, 1.0 / 24.0);  // within half the 1/12-octave resolution
        EXPECT_EQ(rig.params.values[P::CutParam(cut, P::kWidth)], 0.25);
        EXPECT_EQ(rig.params.values[P::CutParam(cut, P::kLine)], r.line);
        if (r.line == 0.0) {
            const double level = rig.params.values[P::CutParam(cut, P::kLevel)];
            EXPECT_EQ(level * 2.0, std::round(level * 2.0));
            EXPECT_GT(level, -36.0);
            EXPECT_LT(level, -20.0);  // over the noise, far under the sine
        } else {
            EXPECT_EQ(rig.params.values[P::CutParam(cut, P::kAbove)], 4.0);
        }
        EXPECT_TRUE(rig.finder.Record(cut).isPlaced);
        EXPECT_EQ(rig.StateFloat(0), 2.0f);
        EXPECT_EQ(rig.StateFloat(1), 1.0f);
    }
}

TEST(HembraFinder, VoiceHarmonicsAreNotCut)
{
    FindRig rig;
    std::vector<std::pair<double, double>> voice;
    for (int k = 1; k <= 8; ++k) voice.push_back({220.0 * k, 0.2 / k});  // within 18 dB of each other
    rig.SinesInNoise(voice, 0.0003);
    rig.params.values[P::kFind] = 1.0;
    rig.RunFor(3.0);
    EXPECT_EQ(rig.params.NumCutsOn(), 0);
    EXPECT_EQ(rig.params.numWrites, 0);
    EXPECT_EQ(rig.StateFloat(0), 3.0f);  // nothing rings
}

// The harmonic test on spectra with peaks at chosen frequencies (0 dB, the points beside them 6 dB down).
TEST(HembraFinder, VoiceHarmonicTable)
{
    struct Row {
        const char* name;
        std::vector<std::pair<double, float>> peaks;  // Hz, dB
        double query;
        bool isHarmonic;
    };
    const Row rows[] = {
        {"second harmonic of 220", {{220, 0}, {440, 0}, {660, 0}, {880, 0}}, 440, true},
        {"third harmonic of 220", {{220, 0}, {440, 0}, {660, 0}, {880, 0}}, 660, true},
        {"a fundamental with two partials", {{220, 0}, {440, 0}, {660, 0}}, 220, true},
        {"5 kHz is never one", {{1250, 0}, {2500, 0}, {5000, 0}, {7500, 0}, {10000, 0}}, 5000, false},
        {"a lone peak", {{1000, 0}}, 1000, false},
        {"partials of a 1 kHz fundamental (above 500 Hz)", {{1000, 0}, {2000, 0}, {3000, 0}}, 1000, false},
        {"a partial more than 30 dB down does not count", {{220, 0}, {440, 0}, {660, -35}}, 220, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<float> spectrum(512, -100.0f);
        for (const auto& [hz, db] : r.peaks) {
            const int at = PointOf(hz);
            spectrum[at] = db;
            spectrum[at - 1] = std::max(spectrum[at - 1], db - 6.0f);
            spectrum[at + 1] = std::max(spectrum[at + 1], db - 6.0f);
        }
        HembraFinder finder;
        finder.Accumulate(spectrum.data());  // sets the peak flags
        EXPECT_EQ(finder.IsVoiceHarmonic(spectrum.data(), PointOf(r.query), 511.0 / std::log2(3000.0)), r.isHarmonic);
    }
}

// Six strong peaks: Find Sensitivity decides how many become cuts (1 at 0, 3 at the default, 5 at 100).
TEST(HembraFinder, SensitivityLimitsTheNumberOfCuts)
{
    struct Row {
        double sensitivity;
        int cuts;
    };
    for (const Row& r : {Row{0.0, 1}, Row{50.0, 3}, Row{100.0, 5}}) {
        FindRig rig;
        rig.SinesInNoise({{1200, 0.1}, {1900, 0.1}, {3000, 0.1}, {4700, 0.1}, {7400, 0.1}, {11000, 0.1}});
        rig.params.values[P::kFindSensitivity] = r.sensitivity;
        rig.params.values[P::kFind] = 1.0;
        rig.RunFor(3.0);
        EXPECT_EQ(rig.params.NumCutsOn(), r.cuts) << r.sensitivity;
        EXPECT_EQ(rig.StateFloat(1), static_cast<float>(r.cuts));
    }
}

// The ranking on built spectra (0 dB peaks on a -100 dB floor), each counted in 40 spectra: peaks present
// equally often go lowest first, and a peak within 1/6 octave of one already taken is skipped.
TEST(HembraFinder, RankingOfEquallyPresentPeaks)
{
    struct Row {
        const char* name;
        std::vector<int> points;
        int freeSlots;
        std::vector<int> ranked;  // the points of the candidates, best first
    };
    const Row rows[] = {
        {"a tie goes to the lowest", {300, 360, 420}, 1, {300}},
        {"and the order stays ascending", {300, 360, 420}, 3, {300, 360, 420}},
        {"7 points (0.158 octave) apart: one", {300, 307}, 3, {300}},
        {"8 points (0.181 octave) apart: both", {300, 308}, 3, {300, 308}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<float> spectrum(512, -100.0f);
        for (int at : r.points) spectrum[at] = 0.0f;
        HembraFinder finder;
        for (int i = 0; i < 40; ++i) finder.Accumulate(spectrum.data());
        const std::vector<FindCandidate> ranked = finder.RankCandidates({}, r.freeSlots);
        ASSERT_EQ(ranked.size(), r.ranked.size());
        for (size_t i = 0; i < ranked.size(); ++i)
            EXPECT_EQ(PointOf(ranked[i].frequencyHz), r.ranked[i]) << i;
    }
}

// A cut the user switches off keeps Find away from its frequency; a cut the user moves by the smallest step is
// the user's: Find neither moves nor removes it, even when its peak goes away.
TEST(HembraFinder, RejectedAndHandedOverCutsAreLeftAlone)
{
    FindRig rig;
    rig.SinesInNoise({{3000.0, 0.2}, {6000.0, 0.2}});
    rig.params.values[P::kFind] = 1.0;
    rig.RunFor(1.5);
    ASSERT_EQ(rig.params.NumCutsOn(), 2);
    int at3k = -1, at6k = -1;
    for (int c = 0; c < 8; ++c) {
        if (rig.params.values[P::CutParam(c, P::kOn)] < 0.5) continue;
        (rig.params.values[P::CutParam(c, P::kFreq)] < 4500.0 ? at3k : at6k) = c;
    }
    ASSERT_GE(at3k, 0);
    ASSERT_GE(at6k, 0);
    rig.params.values[P::CutParam(at3k, P::kOn)] = 0.0;  // the user's own moves
    const double moved = rig.params.values[P::CutParam(at6k, P::kFreq)] + 0.1;
    rig.params.values[P::CutParam(at6k, P::kFreq)] = moved;
    rig.RunFor(1.0);
    rig.SinesInNoise({{3000.0, 0.2}});  // the 6 kHz peak goes away; the 3 kHz one stays
    rig.RunFor(3.0);
    for (int c = 0; c < 8; ++c) {
        const bool isOn = rig.params.values[P::CutParam(c, P::kOn)] >= 0.5;
        if (c == at6k) {
            EXPECT_TRUE(isOn);
            EXPECT_EQ(rig.params.values[P::CutParam(c, P::kFreq)], moved);
        } else if (isOn) {
            EXPECT_GE(std::fabs(std::log2(rig.params.values[P::CutParam(c, P::kFreq)] / 3000.0)), 1.0 / 3.0) << c;
        }
    }
    EXPECT_EQ(rig.StateFloat(1), 0.0f);  // Find holds no cut
}

// When a placed cut's peak is no longer present in enough of the counted spectra, the next choose switches it
// off again.
TEST(HembraFinder, ReleasesACutWhosePeakWentAway)
{
    FindRig rig;
    rig.SinesInNoise({{3000.0, 0.3}}, 0.1);
    rig.params.values[P::kFindSensitivity] = 0.0;
    rig.params.values[P::kFind] = 1.0;
    rig.RunFor(1.2);
    ASSERT_EQ(rig.params.NumCutsOn(), 1);
    rig.SinesInNoise({}, 0.1);  // loud enough to be counted
    rig.RunFor(8.0);
    EXPECT_EQ(rig.params.NumCutsOn(), 0);
    EXPECT_EQ(rig.StateFloat(0), 3.0f);
    EXPECT_EQ(rig.StateFloat(1), 0.0f);
}

// With all eight cuts the user's, Find writes nothing; the state stays "listening" until 120 spectra were
// counted, then says nothing rings.
TEST(HembraFinder, AllCutsTakenByTheUser)
{
    FindRig rig;
    rig.SinesInNoise({{3000.0, 0.3}});
    for (int c = 0; c < 8; ++c) rig.params.values[P::CutParam(c, P::kOn)] = 1.0;
    rig.params.values[P::kFind] = 1.0;
    rig.RunFor(2.0);
    EXPECT_EQ(rig.StateFloat(0), 1.0f);
    rig.RunFor(1.0);
    EXPECT_EQ(rig.StateFloat(0), 3.0f);
    EXPECT_EQ(rig.params.numWrites, 0);
}

// The state message carries each cut's four readings in their places: a cut at a loud sine cuts, its band level
// stands over its line; an idle cut reads idle.
TEST(HembraFinder, StateBlockCarriesTheCutReadings)
{
    FindRig rig;
    rig.engine->Prepare(FindRig::kRate, FindRig::kTick);
    HembraSettings settings;
    settings.cuts[2].on = true;
    settings.cuts[2].frequencyHz = 3000.0;
    settings.cuts[2].levelDb = -30.0;
    rig.engine->ApplySettings(settings);
    rig.engine->Reset();
    rig.SinesInNoise({{3000.0, 0.3}});
    for (int i = 0; i < 25; ++i) rig.Tick();
    const std::vector<float> block = rig.StateBlock();
    EXPECT_GT(block[2 + 4 * 2], 1.0f);
    EXPECT_GT(block[3 + 4 * 2], -30.0f + 10.0f);
    EXPECT_LT(block[3 + 4 * 2], 0.0f);
    EXPECT_NEAR(block[4 + 4 * 2], -30.0f, 0.01f);
    EXPECT_FALSE(std::isnan(block[5 + 4 * 2]));
    for (int c : {0, 1, 3, 7}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(block[2 + 4 * c], 0.0f);
        EXPECT_EQ(block[3 + 4 * c], -120.0f);
        EXPECT_FALSE(std::isnan(block[4 + 4 * c]));
        EXPECT_FALSE(std::isnan(block[5 + 4 * c]));
    }
}

// The state message's first float: 1 from the first tick with Find on, 0 with Find off; a silent input is never
// counted and never reaches "nothing rings". The spectrum is only analysed while Find is on or the page open.
TEST(HembraFinder, StateFloatAndSpectrum)
{
    FindRig rig;
    EXPECT_FALSE(rig.Tick(false));
    EXPECT_EQ(rig.StateFloat(0), 0.0f);
    EXPECT_TRUE(rig.Tick(true));
    const float* header = rig.finder.SpectrumMessage().Data();
    EXPECT_EQ(header[0], 512.0f);
    EXPECT_EQ(header[1], 10.0f);
    EXPECT_EQ(header[2], 30000.0f);
    rig.params.values[P::kFind] = 1.0;
    EXPECT_TRUE(rig.Tick(false));
    EXPECT_EQ(rig.StateFloat(0), 1.0f);
    rig.RunFor(3.0);
    EXPECT_EQ(rig.StateFloat(0), 1.0f);
    EXPECT_EQ(rig.finder.CountedFrames(), 0);
    rig.params.values[P::kFind] = 0.0;
    rig.Tick();
    EXPECT_EQ(rig.StateFloat(0), 0.0f);
    // The spectrum the page receives shows a sine at the point of its frequency.
    const double hz = 10.0 * std::pow(3000.0, 300.0 / 511.0);
    rig.SinesInNoise({{hz, 0.3}});
    for (int i = 0; i < 10; ++i) rig.Tick(true);
    const SpectrumBlock& message = rig.finder.SpectrumMessage();
    ASSERT_EQ(message.NumFloats(), 3 + 512);
    const float* sent = message.Data() + 3;
    EXPECT_NEAR(std::max_element(sent, sent + 512) - sent, 300, 1);
    EXPECT_GT(sent[300], -20.0f);
}

}  // namespace
}  // namespace nuvel
