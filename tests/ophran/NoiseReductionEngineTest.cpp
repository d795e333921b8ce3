#include "plugins/ophran/NoiseReductionEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/spectral/FftPlan.h"
#include "dsp/spectral/RealFft.h"
#include "tests/support/DynamicsTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

using test::render;
using test::Stereo;
using test::stereoOf;

std::unique_ptr<NoiseReductionEngine> engineWith(const OphranSettings& s, double rate)
{
    return test::preparedEngine<NoiseReductionEngine>(s, rate, 8192);
}

int samples(double seconds, double rate) { return static_cast<int>(seconds * rate); }

// Gaussian noise at an RMS level in dBFS, the same in both channels' statistics but independent.
Stereo noise(int length, double rmsDb, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, std::pow(10.0, rmsDb / 20.0));
    Stereo s{std::vector<double>(length), std::vector<double>(length)};
    for (int n = 0; n < length; ++n) {
        s.left[n] = dist(gen);
        s.right[n] = dist(gen);
    }
    return s;
}

void addSine(Stereo& s, int from, int to, double hz, double rmsDb, double rate)
{
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0);
    for (int n = from; n < to; ++n) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate);
        s.left[n] += v;
        s.right[n] += v;
    }
}

// A voiced phrase: ten harmonics of 200 Hz with falling levels, about rmsDb in all.
void addPhrase(Stereo& s, int from, int to, double rmsDb, double rate)
{
    for (int h = 1; h <= 10; ++h) addSine(s, from, to, 200.0 * h, rmsDb - 10.0 - 1.0 * h, rate);
}

// Energy of x[from .. from + 8192) between loHz and hiHz (Hann window), dB.
double bandEnergyDb(const std::vector<double>& x, int from, double loHz, double hiHz, double rate)
{
    constexpr int kN = 8192;
    static const FftPlan plan(kN);
    std::vector<double> frame(kN);
    std::vector<FftComplex> spectrum(kN / 2 + 1), scratch(kN / 2);
    for (int i = 0; i < kN; ++i) frame[i] = x[from + i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kN));
    RealFft::Forward(plan, frame.data(), spectrum.data(), kN, scratch.data());
    double sum = 0.0;
    for (int k = 0; k <= kN / 2; ++k) {
        const double f = k * rate / kN;
        if (f >= loHz && f <= hiHz) sum += std::norm(spectrum[k]);
    }
    return 10.0 * std::log10(sum + 1e-300);
}

// Amplitude of the component at hz over x[from .. from + length), by correlation (whole cycles), dB.
double toneDb(const std::vector<double>& x, int from, int length, double hz, double rate)
{
    double c = 0.0, s = 0.0;
    for (int n = from; n < from + length; ++n) {
        const double phase = 2.0 * std::numbers::pi * hz * n / rate;
        c += x[n] * std::cos(phase);
        s += x[n] * std::sin(phase);
    }
    return 20.0 * std::log10(2.0 * std::hypot(c, s) / length);
}

// Processes in host blocks, noting the first sample at which the engine reports a learned noise (-1: never).
struct WatchedRun {
    Stereo out;
    int learnedAt = -1;
};
WatchedRun runWatchingLearned(NoiseReductionEngine& e, const Stereo& in, int block = 256)
{
    const int length = static_cast<int>(in.left.size());
    WatchedRun run{Stereo{std::vector<double>(length), std::vector<double>(length)}, -1};
    for (int at = 0; at < length; at += block) {
        const int n = std::min(block, length - at);
        const double* ins[2] = {in.left.data() + at, in.right.data() + at};
        double* outs[2] = {run.out.left.data() + at, run.out.right.data() + at};
        e.Process(ins, outs, 2, n);
        if (run.learnedAt < 0 && e.IsLearned()) run.learnedAt = at + n;
    }
    return run;
}

// Noise at -60 dBFS, a phrase at -30 dBFS from 1.0 to 1.5 s, noise again; noise is learned after the phrase.
Stereo learningTimeline(double seconds, double rate, unsigned seed = 7)
{
    Stereo s = noise(samples(seconds, rate), -60.0, seed);
    addPhrase(s, samples(1.0, rate), samples(1.5, rate), -30.0, rate);
    return s;
}

// ---- Sizes and tables --------------------------------------------------------------------------------------

TEST(NoiseReductionEngine, SizesBandsAndLatencyFollowTheRate)
{
    struct Row {
        double rate;
        int size, hop, bands;
    };
    const Row rows[] = {{32000.0, 1024, 256, 9},   {44100.0, 1024, 256, 10}, {48000.0, 1024, 256, 10},
                        {96000.0, 2048, 512, 10},  {192000.0, 4096, 1024, 10}, {0.0, 1024, 256, 10}};
    for (const Row& r : rows) {
        auto e = engineWith({}, r.rate);
        EXPECT_EQ(e->FftSize(), r.size) << r.rate;
        EXPECT_EQ(e->HopSamples(), r.hop) << r.rate;
        EXPECT_EQ(e->LatencySamples(), r.size) << r.rate;
        EXPECT_EQ(e->NumBands(), r.bands) << r.rate;
    }
}

TEST(NoiseReductionEngine, TablesAt48kHz)
{
    auto e = engineWith({}, 48000.0);
    EXPECT_EQ(e->SubWindowFrames(0), 19);
    EXPECT_EQ(e->SubWindowFrames(1), 38);
    EXPECT_EQ(e->SubWindowFrames(2), 75);
    EXPECT_EQ(e->VoiceLowBin(), 3);
    EXPECT_EQ(e->VoiceHighBin(), 213);
    struct Window {
        int bin, lo, hi;
    };
    for (const Window& w : {Window{0, 0, 1}, Window{1, 0, 2}, Window{10, 8, 12}, Window{100, 89, 113},
                            Window{500, 445, 512}, Window{512, 456, 512}}) {
        EXPECT_EQ(e->WindowLowBin(w.bin), w.lo) << w.bin;
        EXPECT_EQ(e->WindowHighBin(w.bin), w.hi) << w.bin;
    }
}

TEST(NoiseReductionEngine, SettingsAreClampedAndNonFiniteTakesDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        OphranSettings given, expected;
    };
    const Row rows[] = {
        {{-5.0, 0.0, 0.0, -1.0, 1.0, -1, true, -0.5, false}, {0.0, 3.0, 10.0, 0.0, 10.0, 1, true, 0.0, false}},
        {{99.0, 99.0, 99.0, 9.0, 9999.0, 3, false, 7.0, true}, {30.0, 24.0, 60.0, 1.0, 500.0, 1, false, 1.0, true}},
        {{nan, nan, nan, nan, nan, 2, true, nan, false}, {20.0, 12.0, 18.0, 0.6, 20.0, 2, true, 1.0, false}},
    };
    for (const Row& r : rows) {
        const OphranSettings c = clampOphranSettings(r.given);
        const double got[] = {c.reduction, c.threshold, c.room, c.top, c.release, c.mix};
        const double want[] = {r.expected.reduction, r.expected.threshold, r.expected.room,
                               r.expected.top,       r.expected.release,   r.expected.mix};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
        EXPECT_EQ(c.learning, r.expected.learning);
        EXPECT_EQ(c.keepLearning, r.expected.keepLearning);
        EXPECT_EQ(c.track, r.expected.track);
    }
}

// ---- Paths ---------------------------------------------------------------------------------------------

// Mix 0: the STFT path gives the input exactly N samples late, the Track path the input itself, even with a
// learned noise; the Track switch between them is a 30 ms raised cosine.
TEST(NoiseReductionEngine, MixZeroPassesTheDryPathsAndTrackFadesBetweenThem)
{
    for (double rate : {48000.0, 96000.0}) {
        OphranSettings s;
        s.mix = 0.0;
        auto e = engineWith(s, rate);
        const Stereo in = learningTimeline(2.5, rate);
        const Stereo out = render(*e, in, 300);
        ASSERT_TRUE(e->IsLearned());
        const int d = e->LatencySamples();
        for (size_t n = 0; n < in.left.size(); ++n) {
            ASSERT_EQ(out.left[n], n < static_cast<size_t>(d) ? 0.0 : in.left[n - d]) << rate << " " << n;
            ASSERT_EQ(out.right[n], n < static_cast<size_t>(d) ? 0.0 : in.right[n - d]) << rate << " " << n;
        }

        s.track = true;
        e->ApplySettings(s);
        e->Reset();
        const Stereo tracked = render(*e, in, 300);
        EXPECT_EQ(tracked.left, in.left) << rate;
        EXPECT_EQ(tracked.right, in.right) << rate;
    }

    OphranSettings s;
    s.mix = 0.0;
    auto e = engineWith(s, 48000.0);
    std::vector<double> ramp(6000);
    for (int n = 0; n < 6000; ++n) ramp[n] = 1e-4 * n;
    render(*e, stereoOf(std::vector<double>(ramp.begin(), ramp.begin() + 2000)), 2000);
    s.track = true;
    e->ApplySettings(s);
    const Stereo rest = render(*e, stereoOf(std::vector<double>(ramp.begin() + 2000, ramp.end())), 77);
    for (int k = 0; k < 4000; ++k) {
        const double weight = 1.0 - (ramp[2000 + k] - rest.left[k]) / (1024 * 1e-4);
        const double expected = k + 1 >= 1440 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * (k + 1) / 1440.0);
        ASSERT_NEAR(weight, expected, 1e-9) << k;
    }
}

// Before anything is learned both paths pass the signal unchanged (the STFT path N samples late).
TEST(NoiseReductionEngine, PassesThroughBeforeLearning)
{
    Stereo in = noise(samples(2.0, 48000.0), -40.0, 3);
    addSine(in, 0, samples(2.0, 48000.0), 1000.0, -20.0, 48000.0);
    for (bool track : {false, true}) {
        OphranSettings s;
        s.track = track;
        auto e = engineWith(s, 48000.0);
        const Stereo out = render(*e, in, 128);
        EXPECT_FALSE(e->IsLearned());
        const int d = track ? 0 : e->LatencySamples();
        double worst = 0.0;
        for (size_t n = d; n < in.left.size(); ++n)
            worst = std::max({worst, std::fabs(out.left[n] - in.left[n - d]), std::fabs(out.right[n] - in.right[n - d])});
        EXPECT_LT(worst, 1e-12) << track;
        for (int n = 0; n < d; ++n) ASSERT_NEAR(out.left[n], 0.0, 1e-15) << n;
    }
}

TEST(NoiseReductionEngine, NonFiniteInputActsAsZeroAndAThirdChannelIsCopied)
{
    const Stereo signal = noise(3000, -30.0, 11);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        for (bool track : {false, true}) {
            OphranSettings s;
            s.track = track;
            auto e = engineWith(s, 48000.0);
            auto reference = engineWith(s, 48000.0);
            test::expectNonFiniteActsAsZero(*e, *reference, signal, 1, bad);
        }
    }
    auto e = engineWith({}, 48000.0);
    test::expectThirdChannelCopied(*e);
}

// A single channel learns and is cleaned as either of two equal channels is, through either path.
TEST(NoiseReductionEngine, OneChannelIsCleanedAsTwoEqualOnes)
{
    const double rate = 48000.0;
    Stereo in = learningTimeline(3.0, rate);
    in.right = in.left;
    for (bool track : {false, true}) {
        OphranSettings s;
        s.track = track;
        auto two = engineWith(s, rate), one = engineWith(s, rate);
        const Stereo both = render(*two, in, 256);
        ASSERT_TRUE(two->IsLearned()) << track;
        std::vector<double> alone(in.left.size());
        for (size_t at = 0; at < alone.size(); at += 256) {
            const double* ins[1] = {in.left.data() + at};
            double* outs[1] = {alone.data() + at};
            one->Process(ins, outs, 1, int(std::min<size_t>(256, alone.size() - at)));
        }
        EXPECT_TRUE(one->IsLearned()) << track;
        EXPECT_NEAR(one->NoiseLevelDb(), two->NoiseLevelDb(), 1e-6) << track;
        for (size_t n = 0; n < alone.size(); ++n) ASSERT_NEAR(alone[n], both.left[n], 1e-9) << track << " " << n;
    }
}

TEST(NoiseReductionEngine, NoChannelsTouchesNothing)
{
    auto e = engineWith({}, 48000.0);
    std::vector<double> buffer(64, 0.25);
    const double* ins[1] = {buffer.data()};
    double* outs[1] = {buffer.data()};
    e->Process(ins, outs, 0, 64);
    EXPECT_EQ(buffer, std::vector<double>(64, 0.25));
}

// After Reset the STFT path is silent until input has crossed its delay, and learning waits for N new samples;
// what was learned survives.
TEST(NoiseReductionEngine, ResetSilencesTheDelayAndKeepsTheLearnedNoise)
{
    auto e = engineWith({}, 48000.0);
    render(*e, learningTimeline(2.5, 48000.0), 512);
    ASSERT_TRUE(e->IsLearned());
    const double noiseDb = e->NoiseLevelDb();
    e->Reset();
    EXPECT_TRUE(e->IsLearned());
    EXPECT_EQ(e->NoiseLevelDb(), noiseDb);
    // Reduction 0 keeps the STFT path exact, so its silence can be told from the learned gains' pre-echo.
    OphranSettings s;
    s.reduction = 0.0;
    e->ApplySettings(s);
    render(*e, noise(24000, -60.0, 4), 512);
    e->Reset();
    const Stereo in = noise(3000, -20.0, 5);
    const Stereo out = render(*e, in, 100);
    for (int n = 0; n < 1024; ++n) ASSERT_LT(std::fabs(out.left[n]), 1e-15) << n;
    for (int n = 1024; n < 3000; ++n) ASSERT_NEAR(out.left[n], in.left[n - 1024], 1e-12) << n;

    auto fresh = engineWith({}, 48000.0);
    render(*fresh, noise(1023, -40.0, 6), 1023);
    EXPECT_EQ(fresh->NoiseLevelDb(), -120.0);
    render(*fresh, noise(1, -40.0, 6), 1);
    EXPECT_GT(fresh->NoiseLevelDb(), -60.0);

    fresh->Prepare(44100.0, 8192);
    EXPECT_EQ(fresh->NoiseLevelDb(), -120.0);
}

// ---- Learning ------------------------------------------------------------------------------------------

TEST(NoiseReductionEngine, SteadyNoiseAloneIsMeasuredButNeverLearned)
{
    auto e = engineWith({}, 48000.0);
    const Stereo in = noise(samples(5.0, 48000.0), -60.0, 21);
    const Stereo out = render(*e, in, 256);
    EXPECT_FALSE(e->IsLearned());
    EXPECT_NEAR(e->NoiseLevelDb(), -60.0, 1.5);
    for (size_t n = 1024; n < in.left.size(); n += 97) ASSERT_NEAR(out.left[n], in.left[n - 1024], 1e-12) << n;
}

TEST(NoiseReductionEngine, DigitalSilenceMakesNoProgress)
{
    auto e = engineWith({}, 48000.0);
    const Stereo silence{std::vector<double>(samples(3.0, 48000.0)), std::vector<double>(samples(3.0, 48000.0))};
    const Stereo out = render(*e, silence, 512);
    EXPECT_FALSE(e->IsLearned());
    EXPECT_EQ(e->NoiseLevelDb(), -120.0);
    for (double v : out.left) ASSERT_EQ(v, 0.0);
    render(*e, noise(4096, -50.0, 2), 512);
    EXPECT_GT(e->NoiseLevelDb(), -100.0);
    EXPECT_LT(e->NoiseLevelDb(), -45.0);
}

// The timeline of one take: noise, a phrase, noise, a tone. The noise is learned shortly after the phrase ends,
// then turned down by the Reduction in the voice range, while the later tone comes out unchanged.
TEST(NoiseReductionEngine, LearnsAfterAPhraseThenCleansTheNoiseAndKeepsATone)
{
    for (double rate : {48000.0, 96000.0}) {
        auto e = engineWith({}, rate);
        Stereo in = learningTimeline(5.0, rate);
        addSine(in, samples(4.0, rate), samples(5.0, rate), 1000.0, -30.0, rate);
        const WatchedRun run = runWatchingLearned(*e, in);
        ASSERT_GT(run.learnedAt, samples(1.5, rate)) << rate;
        EXPECT_LT(run.learnedAt, samples(1.8, rate)) << rate;

        const int d = e->LatencySamples();
        const int at = samples(2.8, rate);
        const double cutDb = bandEnergyDb(run.out.left, at + d, 100.0, 4000.0, rate) -
                             bandEnergyDb(in.left, at, 100.0, 4000.0, rate);
        EXPECT_NEAR(cutDb, -20.0, 1.5) << rate;

        const int toneFrom = samples(4.3, rate), toneLength = samples(0.6, rate);
        EXPECT_NEAR(toneDb(run.out.right, toneFrom + d, toneLength, 1000.0, rate),
                    toneDb(in.right, toneFrom, toneLength, 1000.0, rate), 0.5)
            << rate;
    }
}

// A loud tone over the learned noise lifts its bins back within milliseconds; once it ends, the reduction
// returns at the Release speed.
TEST(NoiseReductionEngine, ToneLiftsAtOnceAndTheReductionReturnsAtTheReleaseSpeed)
{
    const double rate = 48000.0;
    Stereo in = learningTimeline(4.0, rate);
    const int toneOn = samples(3.0, rate), toneOff = samples(3.5, rate);
    addSine(in, toneOn, toneOff, 1000.0, -20.0, rate);
    double slowDb = 0.0, fastDb = 0.0;
    for (double releaseMs : {20.0, 500.0}) {
        OphranSettings s;
        s.release = releaseMs;
        s.top = 1.0;  // the whole voice band reduced alike: 20 dB when fully back
        auto e = engineWith(s, rate);
        const Stereo head{std::vector<double>(in.left.begin(), in.left.begin() + toneOff + samples(0.15, rate)),
                          std::vector<double>(in.right.begin(), in.right.begin() + toneOff + samples(0.15, rate))};
        const Stereo out = render(*e, head, 64);
        ASSERT_TRUE(e->IsLearned());
        const int d = e->LatencySamples();
        // 20 ms after the onset has left the delay the tone is already whole.
        const int from = toneOn + samples(0.02, rate), length = samples(0.02, rate);
        EXPECT_NEAR(toneDb(out.left, from + d, length, 1000.0, rate), toneDb(in.left, from, length, 1000.0, rate),
                    0.5)
            << releaseMs;
        (releaseMs == 20.0 ? fastDb : slowDb) = e->GainReductionDb();
    }
    EXPECT_GT(fastDb, 18.0);
    EXPECT_LT(slowDb, 15.0);
}

// Room 10 also takes out what sinks far under the voice's recent level in its bins (a tail after a phrase);
// Room 60 leaves it.
TEST(NoiseReductionEngine, RoomTakesOutWhatFallsFarUnderTheVoice)
{
    const double rate = 48000.0;
    Stereo in = learningTimeline(4.5, rate);
    addSine(in, samples(3.0, rate), samples(3.5, rate), 1000.0, -20.0, rate);
    addSine(in, samples(3.5, rate), samples(4.5, rate), 1000.0, -50.0, rate);
    double tailDb[2];
    for (int i = 0; i < 2; ++i) {
        OphranSettings s;
        s.room = i == 0 ? 10.0 : 60.0;
        auto e = engineWith(s, rate);
        const Stereo out = render(*e, in, 256);
        const int from = samples(3.6, rate), length = samples(0.2, rate);
        tailDb[i] = toneDb(out.left, from + e->LatencySamples(), length, 1000.0, rate) -
                    toneDb(in.left, from, length, 1000.0, rate);
    }
    EXPECT_LT(tailDb[0], -15.0);
    EXPECT_NEAR(tailDb[1], 0.0, 1.0);
}

// Room at 60 is off, also when moved there from below while audio runs: a tail 70 dB under a loud tone (but 40 dB
// over the noise) stays. Room 50 takes it out, which shows the take reaches that far.
TEST(NoiseReductionEngine, RoomAt60IsOffAlsoWhenMovedThere)
{
    const double rate = 48000.0;
    Stereo in = noise(samples(4.5, rate), -100.0, 7);
    addPhrase(in, samples(1.0, rate), samples(1.5, rate), -40.0, rate);
    addSine(in, samples(3.0, rate), samples(3.5, rate), 1000.0, -10.0, rate);
    addSine(in, samples(3.5, rate), samples(4.5, rate), 1000.0, -80.0, rate);
    struct Row {
        double room;
        bool isMovedFrom10, isTailKept;
    };
    for (const Row& r : {Row{60.0, false, true}, Row{60.0, true, true}, Row{50.0, false, false}}) {
        OphranSettings s;
        s.room = r.isMovedFrom10 ? 10.0 : r.room;
        auto e = engineWith(s, rate);
        s.room = r.room;
        e->ApplySettings(s);
        const Stereo out = render(*e, in, 256);
        ASSERT_TRUE(e->IsLearned());
        const int from = samples(3.6, rate), length = samples(0.2, rate);
        const double tailDb = toneDb(out.left, from + e->LatencySamples(), length, 1000.0, rate) -
                              toneDb(in.left, from, length, 1000.0, rate);
        if (r.isTailKept) EXPECT_NEAR(tailDb, 0.0, 1.0) << r.room << " " << r.isMovedFrom10;
        else EXPECT_LT(tailDb, -10.0) << r.room;
    }
}

// Top 0 leaves the bins above 8 kHz alone; Top 1 reduces them as much as the voice range, also when it is moved
// after the engine was prepared.
TEST(NoiseReductionEngine, TopSetsTheShareAbove8kHz)
{
    const double rate = 48000.0;
    const Stereo in = learningTimeline(3.5, rate);
    struct Row {
        double top, highCutDb;
        bool isSetAfterPrepare;  // moved from the default 0.6 once prepared, as a host moves it
    };
    for (const Row& r : {Row{0.0, 0.0, false}, Row{1.0, -20.0, false}, Row{0.0, 0.0, true}, Row{1.0, -20.0, true}}) {
        OphranSettings s;
        s.top = r.top;
        auto e = engineWith(r.isSetAfterPrepare ? OphranSettings{} : s, rate);
        e->ApplySettings(s);
        const Stereo out = render(*e, in, 256);
        const int at = samples(2.5, rate), d = e->LatencySamples();
        const double highDb = bandEnergyDb(out.left, at + d, 9000.0, 20000.0, rate) -
                              bandEnergyDb(in.left, at, 9000.0, 20000.0, rate);
        const double voiceDb = bandEnergyDb(out.left, at + d, 100.0, 4000.0, rate) -
                               bandEnergyDb(in.left, at, 100.0, 4000.0, rate);
        EXPECT_NEAR(highDb, r.highCutDb, 1.5) << r.top << " " << r.isSetAfterPrepare;
        EXPECT_NEAR(voiceDb, -20.0, 1.5) << r.top << " " << r.isSetAfterPrepare;
    }
}

// Mix blends the cleaned take with the dry on each path: at a share A the output is the dry plus A times the
// difference between the fully wet and the dry outputs (the delayed dry with Track off, the undelayed one on).
TEST(NoiseReductionEngine, MixBlendsTheCleanedTakeWithTheDry)
{
    const double rate = 48000.0;
    const Stereo in = learningTimeline(3.0, rate);
    for (bool track : {false, true}) {
        auto renderAt = [&](double mix) {
            OphranSettings s;
            s.track = track;
            s.mix = mix;
            auto e = engineWith(s, rate);
            return render(*e, in, 256);
        };
        const Stereo dry = renderAt(0.0), wet = renderAt(1.0);
        for (double mix : {0.3, 0.7}) {
            const Stereo out = renderAt(mix);
            double worst = 0.0, cleaned = 0.0;
            for (size_t n = 0; n < in.left.size(); ++n) {
                worst = std::max(worst, std::fabs(out.left[n] - (dry.left[n] + mix * (wet.left[n] - dry.left[n]))));
                cleaned = std::max(cleaned, std::fabs(wet.left[n] - dry.left[n]));
            }
            EXPECT_GT(cleaned, 1e-4) << track;
            EXPECT_LT(worst, 1e-12) << track << " " << mix;
        }
    }
}

// Track's bank turns the learned noise down in every band, the one under the lowest crossover (62.5 Hz) as well.
TEST(NoiseReductionEngine, TrackBankReducesEveryBandAndKeepsATone)
{
    const double rate = 48000.0;
    OphranSettings s;
    s.track = true;
    auto e = engineWith(s, rate);
    Stereo in = learningTimeline(5.0, rate);
    addSine(in, samples(4.0, rate), samples(5.0, rate), 1000.0, -48.0, rate);
    const Stereo out = render(*e, in, 256);
    ASSERT_TRUE(e->IsLearned());
    const int at = samples(2.5, rate);
    struct Band {
        double loHz, hiHz;
    };
    for (const Band& b : {Band{20.0, 50.0}, Band{70.0, 110.0}, Band{300.0, 1800.0}}) {
        const double cutDb = bandEnergyDb(out.left, at, b.loHz, b.hiHz, rate) - bandEnergyDb(in.left, at, b.loHz, b.hiHz, rate);
        EXPECT_LT(cutDb, -10.0) << b.loHz << " Hz";
    }
    // A tone over the noise, too quiet to open the bank, leaves at its own level while the bank stays shut (the
    // noise far under the tone still turned down): the bands around it pass the tone whole, whichever crossovers it falls between.
    const int toneFrom = samples(4.3, rate), toneLength = samples(0.6, rate);
    EXPECT_NEAR(toneDb(out.left, toneFrom, toneLength, 1000.0, rate), toneDb(in.left, toneFrom, toneLength, 1000.0, rate),
                1.0);
    EXPECT_LT(bandEnergyDb(out.left, toneFrom, 20.0, 50.0, rate) - bandEnergyDb(in.left, toneFrom, 20.0, 50.0, rate),
              -3.0);
}

// Track's bank opens fully for a sound within 16 dB of the recent voice peak (while that stands more than 20 dB over
// the whole noise): the output is then the input itself. A 12 kHz sine (its power peaks 3 dB over its mean square)
// 21 dB under the peak, 18 dB in power, leaves the bank as it was: the noise is still turned down.
TEST(NoiseReductionEngine, TrackBankOpensForSoundsNearTheVoicePeak)
{
    const double rate = 48000.0;
    struct Row {
        double sineDb;  // RMS, dBFS, against a voice peak of -27.6 dBFS by then (-24.6 falling 6 dB a second)
        bool isOpen;
    };
    for (const Row& r : {Row{-30.0, true}, Row{-48.6, false}}) {
        OphranSettings s;
        s.track = true;
        auto e = engineWith(s, rate);
        Stereo in = noise(samples(2.2, rate), -80.0, 5);
        addPhrase(in, samples(1.0, rate), samples(1.5, rate), -20.0, rate);
        // Faded in and out over 10 ms, so that its edges do not lift the noise's bins.
        const int from = samples(1.95, rate), to = samples(2.1, rate), fade = samples(0.01, rate);
        const double amplitude = std::sqrt(2.0) * std::pow(10.0, r.sineDb / 20.0);
        for (int n = from; n < to; ++n) {
            const double edge = std::min({1.0, double(n - from) / fade, double(to - n) / fade});
            const double v = amplitude * (0.5 - 0.5 * std::cos(std::numbers::pi * edge)) *
                             std::sin(2.0 * std::numbers::pi * 12000.0 * n / rate);
            in.left[n] += v;
            in.right[n] += v;
        }
        const Stereo out = render(*e, in, 256);
        ASSERT_TRUE(e->IsLearned());
        double worst = 0.0;
        for (int n = samples(2.0, rate); n < samples(2.08, rate); ++n)
            worst = std::max(worst, std::fabs(out.left[n] - in.left[n]));
        if (r.isOpen) EXPECT_LT(worst, 1e-12) << r.sineDb;
        else EXPECT_GT(worst, 1e-5) << r.sineDb;
    }
}

// The voice peak the bank opens against falls 6 dB a second: after a phrase, a steady 12 kHz sine (outside the
// voice band, so it does not hold the peak up) 22 dB under the phrase's peak in power opens the bank once the
// falling peak is within 16 dB of it; a sine 3 dB louder opens it half a second sooner.
TEST(NoiseReductionEngine, TrackBankOpensAsTheVoicePeakFalls)
{
    const double rate = 48000.0;
    auto opensAt = [&](double sineDb) {
        OphranSettings s;
        s.track = true;
        auto e = engineWith(s, rate);
        Stereo in = noise(samples(3.0, rate), -80.0, 5);
        addPhrase(in, samples(1.0, rate), samples(1.5, rate), -20.0, rate);
        const int from = samples(1.6, rate), fade = samples(0.01, rate);
        const double amplitude = std::sqrt(2.0) * std::pow(10.0, sineDb / 20.0);
        for (int n = from; n < samples(3.0, rate); ++n) {
            const double edge = std::min(1.0, double(n - from) / fade);
            const double v = amplitude * (0.5 - 0.5 * std::cos(std::numbers::pi * edge)) *
                             std::sin(2.0 * std::numbers::pi * 12000.0 * n / rate);
            in.left[n] += v;
            in.right[n] += v;
        }
        const Stereo out = render(*e, in, 256);
        // The first sample at which the output is the input itself: the bank fully open.
        for (int n = samples(1.7, rate); n < samples(3.0, rate); ++n)
            if (std::fabs(out.left[n] - in.left[n]) < 1e-12) return n / rate;
        return -1.0;
    };
    const double quieter = opensAt(-49.6), louder = opensAt(-46.6);
    EXPECT_GT(louder, 1.8);
    EXPECT_NEAR(quieter - louder, 0.5, 0.03);
}

// A background that rises less than 10 dB over the learned noise is no voice: with Keep Learning off it is still
// turned down. One 25 dB over it counts as voice and passes.
TEST(NoiseReductionEngine, OnlyWhatStands10dBOverTheNoiseCountsAsVoice)
{
    const double rate = 48000.0;
    struct Row {
        double riseDb, lowestCutDb, highestCutDb;
    };
    for (const Row& r : {Row{8.0, -30.0, -6.0}, Row{25.0, -1.0, 1.0}}) {
        OphranSettings s;
        s.keepLearning = false;
        auto e = engineWith(s, rate);
        render(*e, learningTimeline(2.5, rate), 256);
        ASSERT_TRUE(e->IsLearned());
        const Stereo louder = noise(samples(2.0, rate), -60.0 + r.riseDb, 41);
        const Stereo out = render(*e, louder, 256);
        const int at = samples(1.2, rate), d = e->LatencySamples();
        const double cutDb = bandEnergyDb(out.left, at + d, 100.0, 4000.0, rate) - bandEnergyDb(louder.left, at, 100.0, 4000.0, rate);
        EXPECT_GT(cutDb, r.lowestCutDb) << r.riseDb;
        EXPECT_LT(cutDb, r.highestCutDb) << r.riseDb;
    }
}

// Voice presence lets go a factor of 10 every 30 ms: a background under the voice line (8 dB over the learned noise)
// that goes on after a phrase is still left nearly whole in the 10 ms from 10 ms after the phrase ends, half turned
// down (of the full rule's 8.5 dB) in the 10 ms from 30 ms, and turned down by the full rule for it from 80 ms on.
TEST(NoiseReductionEngine, VoicePresenceLetsGoOver30Ms)
{
    const double rate = 48000.0;
    OphranSettings s;
    s.keepLearning = false;
    auto e = engineWith(s, rate);
    render(*e, learningTimeline(2.5, rate), 256);
    ASSERT_TRUE(e->IsLearned());
    Stereo in = noise(samples(1.5, rate), -52.0, 41);
    addPhrase(in, samples(0.5, rate), samples(1.0, rate), -30.0, rate);
    const Stereo out = render(*e, in, 256);
    const int d = e->LatencySamples();
    auto cutDb = [&](double from, double seconds) {
        double o = 0.0, i = 0.0;
        for (int n = samples(from, rate); n < samples(from + seconds, rate); ++n) {
            o += out.left[n + d] * out.left[n + d];
            i += in.left[n] * in.left[n];
        }
        return 10.0 * std::log10(o / i);
    };
    EXPECT_GT(cutDb(1.01, 0.01), -1.0);
    EXPECT_LT(cutDb(1.03, 0.01), -3.7);
    EXPECT_LT(cutDb(1.08, 0.3), -6.0);
}

// Only a quiet gap teaches the noise: the voice band back within 6 dB of its minimum while the recent
// voice peak (falling 6 dB per second) stands 12 dB or more above it, for 0.06 s, after at least 0.25 s of
// processing. A quieter line that follows the phrase stands 12 dB under its peak but far above the noise, so
// learning waits for the noise after it; a phrase at the very start is followed by gaps at once, but the first
// quarter second is not enough. The noise's own voice band (100 Hz .. 10 kHz) is at -63.9 dBFS: a phrase whose
// harmonics sum to 13 dB over it (addPhrase's -46) leaves a fifth of a second of gap, one 10 dB over it none.
TEST(NoiseReductionEngine, OnlyQuietGapsAfterAQuarterSecondCountTowardsLearning)
{
    struct Case {
        const char* name;
        double phraseDb, phraseFrom, phraseTo, lineTo;  // the quieter line (-48 dBFS) runs from phraseTo to lineTo
        double notBefore, before;  // s, when learned turns on (the analysis lags 20 to 30 ms); -1: never
        double backgroundRiseDb = 0.0;  // the noise after the phrase this much louder
    };
    const Case cases[] = {
        {"phrase then noise", -30.0, 1.0, 1.5, 1.5, 1.56, 1.59},
        {"quieter line after the phrase", -30.0, 1.0, 1.5, 2.4, 2.4, 2.55},
        {"phrase at the start", -30.0, 0.0, 0.05, 0.05, 0.25, 0.28},
        {"phrase 13 dB over the noise", -46.0, 1.0, 1.5, 1.5, 1.56, 1.59},
        {"phrase 10 dB over the noise", -49.0, 1.0, 1.5, 1.5, -1.0, -1.0},
        // 6 dB over the noise's mean is 7 over the minimum the learning tracks in it: no gap until the minimum has
        // climbed to the new background, a second and more later.
        {"noise 6 dB louder after the phrase", -30.0, 1.0, 1.5, 1.5, 2.4, 2.9, 6.0},
    };
    const double rate = 48000.0;
    for (const Case& c : cases) {
        Stereo in = noise(samples(3.0, rate), -60.0, 7);
        if (c.backgroundRiseDb != 0.0) {
            const Stereo louder = noise(samples(3.0, rate), -60.0 + c.backgroundRiseDb, 8);
            for (int n = samples(c.phraseTo, rate); n < samples(3.0, rate); ++n) {
                in.left[n] = louder.left[n];
                in.right[n] = louder.right[n];
            }
        }
        addPhrase(in, samples(c.phraseFrom, rate), samples(c.phraseTo, rate), c.phraseDb, rate);
        addPhrase(in, samples(c.phraseTo, rate), samples(c.lineTo, rate), -48.0, rate);
        auto e = engineWith({}, rate);
        const WatchedRun run = runWatchingLearned(*e, in, 64);
        if (c.notBefore < 0.0) {
            EXPECT_EQ(run.learnedAt, -1) << c.name;
            continue;
        }
        EXPECT_GT(run.learnedAt, samples(c.notBefore, rate)) << c.name;
        EXPECT_LT(run.learnedAt, samples(c.before, rate)) << c.name;
    }
}

// With Keep Learning off the estimate freezes once learned; with it on a louder background is followed.
TEST(NoiseReductionEngine, KeepLearningOffFreezesTheEstimate)
{
    const double rate = 48000.0;
    Stereo in = learningTimeline(3.0, rate);
    Stereo louder = noise(samples(5.0, rate), -50.0, 99);
    for (bool keep : {false, true}) {
        OphranSettings s;
        s.keepLearning = keep;
        auto e = engineWith(s, rate);
        render(*e, in, 256);
        ASSERT_TRUE(e->IsLearned());
        const double learnedDb = e->NoiseLevelDb();
        render(*e, louder, 256);
        if (keep) EXPECT_NEAR(e->NoiseLevelDb(), -50.0, 1.5);
        else EXPECT_EQ(e->NoiseLevelDb(), learnedDb);
    }
}

// A louder background is taken in no faster than the learning speed's rise (Fast 12, Normal 6, Slow 3 dB per
// second) until the tracked minimum catches up with it.
TEST(NoiseReductionEngine, TheEstimateRisesAtTheLearningSpeedsRate)
{
    struct Case {
        int learning;
        double dbPerSecond;
    };
    const double rate = 48000.0;
    for (const Case c : {Case{0, 12.0}, Case{1, 6.0}, Case{2, 3.0}}) {
        OphranSettings s;
        s.learning = c.learning;
        auto e = engineWith(s, rate);
        render(*e, learningTimeline(2.5, rate), 256);
        ASSERT_TRUE(e->IsLearned()) << c.learning;
        // 4 dB up: the background stays under the voice-presence line, and the rise ends 1.5 dB under it.
        const Stereo louder = noise(samples(1.0, rate), -56.0, 31);
        const double from = 0.05, to = from + 1.2 / c.dbPerSecond;
        double atFrom = 0.0, atTo = 0.0;
        for (int at = 0; at < samples(to, rate); at += 256) {
            const double* ins[2] = {louder.left.data() + at, louder.right.data() + at};
            std::vector<double> l(256), r(256);
            double* outs[2] = {l.data(), r.data()};
            e->Process(ins, outs, 2, 256);
            if (at + 256 <= samples(from, rate)) atFrom = e->NoiseLevelDb();
            atTo = e->NoiseLevelDb();
        }
        EXPECT_NEAR(atTo - atFrom, 1.2, 0.1) << c.learning;
    }
}

// Block splitting does not change the output, and processing never allocates.
TEST(NoiseReductionEngine, BlockSizeIndependentAndAllocationFree)
{
    const Stereo in = learningTimeline(2.5, 48000.0);
    for (bool track : {false, true}) {
        OphranSettings s;
        s.track = track;
        auto a = engineWith(s, 48000.0);
        auto b = engineWith(s, 48000.0);
        const Stereo whole = render(*a, in, 8192);
        const Stereo pieces = render(*b, in, 37);
        EXPECT_EQ(whole.left, pieces.left) << track;
        EXPECT_EQ(whole.right, pieces.right) << track;
    }
    auto e = engineWith({}, 48000.0);
    std::vector<double> l(512, 0.1), r(512, 0.1);
    const double* ins[2] = {l.data(), r.data()};
    double* outs[2] = {l.data(), r.data()};
    test::ScopedAllocationCount count;
    for (int i = 0; i < 200; ++i) e->Process(ins, outs, 2, 512);
    EXPECT_EQ(count.Count(), 0);
}

// The stereo bank with a channel per vector lane gives the plain form's bits, over learning and cleaning, Mix and
// Track fades, uneven blocks across hops, and inputs (once learned) that are not finite, denormal or far out of
// range; the two channels differ, so crossed lanes or a state lost between calls shows.
TEST(NoiseReductionEngine, PairedBankMatchesThePlainForm)
{
    constexpr double kDenormal = 4.9e-320;
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        double mix;
        bool track;
    };
    for (const Case& c : {Case{48000.0, 1.0, false}, Case{48000.0, 0.4, true}, Case{192000.0, 1.0, true},
                          Case{192000.0, 0.0, false}}) {
        Stereo in = learningTimeline(2.5, c.rate);
        const int length = static_cast<int>(in.left.size());
        addSine(in, samples(1.8, c.rate), samples(2.2, c.rate), 3000.0, -20.0, c.rate);
        for (int n = samples(1.7, c.rate); n < length; n += 997) {
            in.left[n] = n % 3 == 0 ? kNaN : kDenormal;
            in.right[n + 1 < length ? n + 1 : n] = n % 2 == 0 ? -kInf : 1e6;
        }
        for (int n = samples(2.3, c.rate); n < samples(2.31, c.rate); ++n) in.right[n] = -kDenormal;
        OphranSettings first;
        OphranSettings second = first;
        second.mix = c.mix;
        second.track = c.track;
        auto paired = engineWith(first, c.rate);
        auto plain = engineWith(first, c.rate);
        plain->SetPairedBank(false);
        Stereo outPaired{std::vector<double>(length), std::vector<double>(length)};
        Stereo outPlain = outPaired;
        int block = 1;
        for (int at = 0; at < length; at += block, block = block * 7 % 509 + 1) {
            const int n = std::min(block, length - at);
            if (at >= samples(1.6, c.rate)) {
                paired->ApplySettings(second);
                plain->ApplySettings(second);
            }
            const double* ins[2] = {in.left.data() + at, in.right.data() + at};
            double* pairedOuts[2] = {outPaired.left.data() + at, outPaired.right.data() + at};
            double* plainOuts[2] = {outPlain.left.data() + at, outPlain.right.data() + at};
            paired->Process(ins, pairedOuts, 2, n);
            plain->Process(ins, plainOuts, 2, n);
        }
        ASSERT_TRUE(plain->IsLearned()) << c.rate;
        for (int n = 0; n < length; ++n) {
            ASSERT_EQ(std::bit_cast<uint64_t>(outPaired.left[n]), std::bit_cast<uint64_t>(outPlain.left[n]))
                << c.rate << " " << c.mix << " left " << n;
            ASSERT_EQ(std::bit_cast<uint64_t>(outPaired.right[n]), std::bit_cast<uint64_t>(outPlain.right[n]))
                << c.rate << " " << c.mix << " right " << n;
        }
    }
}

// A block that ends on a hop leaves the frame's resynthesis to the next call. Settings handed over in between act
// from the next frame on, as they do one sample later; a Reset in between still silences the delay.
TEST(NoiseReductionEngine, AFrameEndingTheBlockIsFinishedAsIfWhole)
{
    const double rate = 48000.0;
    const Stereo in = learningTimeline(2.5, rate);
    const int hop = engineWith({}, rate)->HopSamples();
    const int split = samples(2.0, rate) / hop * hop;  // on a hop, after the noise has been learned
    const auto slice = [&](int from, int to) {
        return Stereo{std::vector<double>(in.left.begin() + from, in.left.begin() + to),
                      std::vector<double>(in.right.begin() + from, in.right.begin() + to)};
    };
    OphranSettings changed;
    changed.reduction = 10.0;
    changed.threshold = 20.0;
    changed.release = 500.0;
    changed.learning = 2;
    Stereo outputs[2];
    for (int late = 0; late < 2; ++late) {
        auto e = engineWith({}, rate);
        const Stereo head = render(*e, slice(0, split + late), 64);
        ASSERT_TRUE(e->IsLearned());
        e->ApplySettings(changed);
        const Stereo tail = render(*e, slice(split + late, static_cast<int>(in.left.size())), 64);
        outputs[late].left = head.left;
        outputs[late].left.insert(outputs[late].left.end(), tail.left.begin(), tail.left.end());
    }
    EXPECT_EQ(outputs[0].left, outputs[1].left);

    OphranSettings exact;
    exact.reduction = 0.0;
    auto e = engineWith(exact, rate);
    render(*e, noise(4 * hop, -20.0, 3), 4 * hop);
    e->Reset();
    const Stereo after = render(*e, noise(2000, -20.0, 5), 100);
    for (int n = 0; n < e->LatencySamples(); ++n) ASSERT_LT(std::fabs(after.left[n]), 1e-15) << n;
}

}  // namespace
}  // namespace nuvel
