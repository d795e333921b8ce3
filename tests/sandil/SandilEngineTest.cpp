// SANDIL's formant engine and its envelope feed on their own: the delayed input at no shift, the 32-sample grid of
// the formant ratio, the fades of Formant In, Mix and the Fast delay's change, the Fast/Studio switch, the envelope
// ring's rate, and the feed's frame lengths, level gates and smoothing.
#include "plugins/sandil/FormantEngine.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/core/Smoother.h"
#include "plugins/sandil/SandilEnvelope.h"
#include "tests/support/VoiceTestSupport.h"

namespace nuvel::test {
namespace {

constexpr double kRate = 48000.0;

struct Stereo {
    std::vector<double> left, right;
};

// The mono signal through both channels in blocks of blockFrames.
Stereo RunEngine(FormantEngine& engine, const std::vector<double>& in, int blockFrames = 512)
{
    Stereo out{std::vector<double>(in.size()), std::vector<double>(in.size())};
    for (size_t pos = 0; pos < in.size(); pos += size_t(blockFrames)) {
        const int n = int(std::min(in.size() - pos, size_t(blockFrames)));
        const double* ins[2] = {in.data() + pos, in.data() + pos};
        double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        engine.Process(ins, outs, 2, n);
    }
    return out;
}

FormantEngine& Prepared(FormantEngine& engine, const FormantSettings& settings, double rate = kRate)
{
    engine.ApplySettings(settings);
    engine.Prepare(rate);
    return engine;
}

// The largest difference between out[i] and in[i - delay] * gain over from..end.
double WorstDelayError(const std::vector<double>& out, const std::vector<double>& in, int delay, size_t from,
                       double gain = 1.0)
{
    double worst = 0.0;
    for (size_t i = from; i < out.size(); ++i)
        worst = std::max(worst, std::fabs(out[i] - gain * in[i - size_t(delay)]));
    return worst;
}

// Each channel keeps its own signal (a different vowel on each side); one channel alone works as well.
TEST(SandilEngine, NoShiftGivesTheInputDelayedByTheHeardSlot)
{
    struct Case {
        const char* name;
        int quality;
        bool track;
        int inputType;
        int delay;
        int channels = 2;
    };
    const Case cases[] = {
        {"fast", 0, false, 1, 480},
        {"studio", 1, false, 1, 1408},
        {"studio with track", 1, true, 1, 480},
        {"fast high voice", 0, false, 2, 240},
        {"fast mono", 0, false, 1, 480, 1},
        {"studio mono", 1, false, 1, 1408, 1},
    };
    const std::vector<double> left = vowel(kRate, int(kRate), 196.0), right = vowel(kRate, int(kRate), 247.0, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormantSettings s;
        s.quality = c.quality;
        s.track = c.track;
        s.inputType = c.inputType;
        FormantEngine engine;
        Prepared(engine, s);
        EXPECT_EQ(engine.SlotLatency(engine.CurrentSlot()), c.delay);
        Stereo out{std::vector<double>(left.size(), 0.0), std::vector<double>(left.size(), 0.0)};
        for (size_t pos = 0; pos < left.size(); pos += 512) {
            const int n = int(std::min(left.size() - pos, size_t(512)));
            const double* ins[2] = {left.data() + pos, right.data() + pos};
            double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
            engine.Process(ins, outs, c.channels, n);
        }
        EXPECT_EQ(WorstDelayError(out.left, left, c.delay, size_t(kRate / 4)), 0.0);
        if (c.channels == 2)
            EXPECT_EQ(WorstDelayError(out.right, right, c.delay, size_t(kRate / 4)), 0.0);
        else
            EXPECT_EQ(out.right, std::vector<double>(left.size(), 0.0)) << "no second channel written";
    }
}

// The Fast slot follows a new note at once: a vowel jumping from 196 to 294 Hz, shifted an octave up, is heard at
// 588 Hz in every 20 ms of output that starts 10 ms or more after the jump comes out of the slot's delay.
TEST(SandilEngine, FastFollowsANewNoteWithinTenMilliseconds)
{
    const int jump = 24000;
    const std::vector<double> in = vowel(kRate, 48000, [&](int i) { return i < jump ? 196.0 : 294.0; });
    FormantSettings s;
    s.pitchSt = 12.0;
    FormantEngine engine;
    const std::vector<double> out = RunEngine(Prepared(engine, s), in).left;
    EXPECT_NEAR(centsBetween(measureF0(out, jump - 4800, 960, kRate), 392.0), 0.0, 15.0);
    for (int ms = 10; ms <= 40; ms += 5) {
        SCOPED_TRACE(ms);
        const int start = jump + engine.SlotLatency(0) + ms * 48;
        EXPECT_NEAR(centsBetween(measureF0(out, start, 960, kRate), 588.0), 0.0, 15.0);
    }
}

// A block of 100 samples starting at sample 20 is worked as 12, 32, 32 and 24: the formant ratio is taken from its
// smoother at 32, 64 and 96 only, so after the block it holds the value the smoother had 76 samples into the move.
TEST(SandilEngine, TheFormantRatioChangesOnTheThirtyTwoSampleGrid)
{
    FormantEngine engine;
    Prepared(engine, FormantSettings{});
    const std::vector<double> in = vowel(kRate, 120, 196.0);
    std::vector<double> head(in.begin(), in.begin() + 20), block(in.begin() + 20, in.end());
    RunEngine(engine, head);
    FormantSettings s;
    s.formantSt = 12.0;
    engine.ApplySettings(s);
    Smoother model;
    model.SetTime(0.02, kRate);
    model.snap = 1e-6;
    model.SnapTo(0.0);
    model.SetTarget(12.0);
    std::vector<double> ratioAt; // the ratio each 32-sample grid point takes
    for (int i = 0; i < 100; ++i) {
        if ((20 + i) % 32 == 0) ratioAt.push_back(std::exp2(model.current / 12.0));
        model.Step();
    }
    ASSERT_EQ(ratioAt.size(), 3u);

    const double* ins[2] = {block.data(), block.data()};
    std::vector<double> l(100), r(100);
    double* outs[2] = {l.data(), r.data()};
    engine.Process(ins, outs, 2, 12);
    EXPECT_EQ(engine.FormantRatio(), 1.0) << "sample 20 is off the grid";
    engine.Process(ins, outs, 2, 1);
    EXPECT_DOUBLE_EQ(engine.FormantRatio(), ratioAt[0]);
    EXPECT_GT(engine.FormantRatio(), 1.0);

    FormantEngine whole;
    Prepared(whole, FormantSettings{});
    RunEngine(whole, head);
    whole.ApplySettings(s);
    RunEngine(whole, block, 100);
    EXPECT_DOUBLE_EQ(whole.FormantRatio(), ratioAt[2]);
    EXPECT_EQ(whole.SampleCount(), 120);
}

// Formant moves the vowel's resonances: +4 semitones lifts the spectral envelope (a lighter voice), -4 lowers it,
// Character Deeper lowers it too. Measured on a 196 Hz vowel as the shift of the energy-weighted log-frequency
// centre of its harmonics up to 4 kHz against Formant 0: the band edge and the vowel's tilt keep it under the
// setting (+3.3, -2.5 and -2.5 semitones).
TEST(SandilEngine, FormantMovesTheEnvelopeItsWay)
{
    const std::vector<double> in = vowel(kRate, 72000, 196.0);
    auto centreSt = [&](const FormantSettings& s) {
        FormantEngine engine;
        const std::vector<double> out = RunEngine(Prepared(engine, s), in).left;
        double weight = 0.0, sum = 0.0;
        for (int k = 1; k * 196.0 < 4000.0; ++k) {
            const double a = dftMagnitude(out, 48000, 24000, k * 196.0, kRate);
            weight += a * a;
            sum += a * a * 12.0 * std::log2(k * 196.0);
        }
        return sum / weight;
    };
    const double reference = centreSt(FormantSettings{});
    struct Row {
        double formantSt;
        std::int32_t character;
        double lowestSt, highestSt;
    };
    const Row rows[] = {{4.0, 0, 2.0, 4.5}, {-4.0, 0, -4.5, -2.0}, {0.0, 1, -3.0, -1.0}, {1.0, 0, 0.2, 1.5}};
    for (const Row& r : rows) {
        FormantSettings s;
        s.formantSt = r.formantSt;
        s.character = r.character;
        const double shift = centreSt(s) - reference;
        EXPECT_GE(shift, r.lowestSt) << r.formantSt << " " << r.character;
        EXPECT_LE(shift, r.highestSt) << r.formantSt << " " << r.character;
    }
}

// Formant In off and Mix 0 leave the dry signal at the slot's delay; the output level follows Formant In, also when
// Output moves while playing. With no shift the wet signal is the delayed input, so any Mix gives it too.
TEST(SandilEngine, InAndMixFadeToTheDelayedDrySignal)
{
    struct Case {
        const char* name;
        bool formantIn;
        double mix;
        double gain; // of the delayed input, once the fades are done
        bool shifted = true;
        bool outputMoved = false;  // Output 0 dB at the preparation, outputDb after it
        int quality = 0;
        double outputDb = 6.0;
    };
    const double up6 = std::pow(10.0, 0.05 * 6.0);
    const Case cases[] = {
        {"In off", false, 1.0, 1.0},
        {"In off, Mix 0", false, 0.0, 1.0},
        {"Mix 0", true, 0.0, up6},
        {"Mix 0, Output moved", true, 0.0, up6, true, true},
        {"Mix 50 %, no shift", true, 0.5, up6, false},
        {"Studio, Mix 50 %, no shift", true, 0.5, up6, false, false, 1},
        {"Mix 0, Output +1 dB", true, 0.0, std::pow(10.0, 0.05), true, false, 0, 1.0},
        {"Mix 0, Output moved to -12 dB", true, 0.0, std::pow(10.0, -0.6), true, true, 0, -12.0},
    };
    const std::vector<double> in = vowel(kRate, int(kRate), 220.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormantSettings s;
        s.formantSt = c.shifted ? 5.0 : 0.0;
        s.pitchSt = c.shifted ? 3.0 : 0.0;
        s.outputDb = c.outputMoved ? 0.0 : c.outputDb;
        s.quality = c.quality;
        FormantEngine engine;
        Prepared(engine, s);
        s.formantIn = c.formantIn;
        s.mix = c.mix;
        s.outputDb = c.outputDb;
        engine.ApplySettings(s);
        const Stereo out = RunEngine(engine, in);
        // The Mix and Output smoothers (20 ms) have snapped onto their targets well before 0.6 s.
        EXPECT_LT(WorstDelayError(out.left, in, c.quality ? 1408 : 480, size_t(0.6 * kRate), c.gain), 1e-12);
    }
}

// A host handing more than two channels gets the first two processed as a stereo pair and the others left alone.
TEST(SandilEngine, ChannelsAboveTwoCountAsTwo)
{
    FormantSettings s;
    s.formantSt = 5.0;
    const std::vector<double> left = vowel(kRate, 9600, 196.0), right = vowel(kRate, 9600, 247.0, 3);
    FormantEngine pair, three;
    Prepared(pair, s);
    Prepared(three, s);
    std::vector<double> pairOut[2], threeOut[3];
    for (auto& v : pairOut) v.assign(left.size(), 0.0);
    for (auto& v : threeOut) v.assign(left.size(), 0.25);
    for (size_t pos = 0; pos < left.size(); pos += 300) {
        const double* ins[3] = {left.data() + pos, right.data() + pos, left.data() + pos};
        double* pairOuts[2] = {pairOut[0].data() + pos, pairOut[1].data() + pos};
        double* threeOuts[3] = {threeOut[0].data() + pos, threeOut[1].data() + pos, threeOut[2].data() + pos};
        pair.Process(ins, pairOuts, 2, 300);
        three.Process(ins, threeOuts, 3, 300);
    }
    EXPECT_EQ(threeOut[0], pairOut[0]);
    EXPECT_EQ(threeOut[1], pairOut[1]);
    EXPECT_EQ(threeOut[2], std::vector<double>(left.size(), 0.25));
}

TEST(SandilEngine, SettingsAreClampedAndNonFiniteOnesFallBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Row {
        double given, applied;
    };
    struct Field {
        const char* name;
        double FormantSettings::*field;
        Row rows[3];
    };
    const Field fields[] = {
        {"formant", &FormantSettings::formantSt, {{nan, 0.0}, {13.0, 12.0}, {-inf, 0.0}}},
        {"pitch", &FormantSettings::pitchSt, {{nan, 0.0}, {-13.0, -12.0}, {inf, 0.0}}},
        {"mix", &FormantSettings::mix, {{nan, 1.0}, {1.5, 1.0}, {-0.5, 0.0}}},
        {"output", &FormantSettings::outputDb, {{nan, 0.0}, {20.0, 12.0}, {-inf, 0.0}}},
    };
    for (const Field& f : fields)
        for (const Row& r : f.rows) {
            FormantSettings s;
            s.*f.field = r.given;
            FormantEngine engine;
            engine.ApplySettings(s);
            EXPECT_EQ(engine.Settings().*f.field, r.applied) << f.name << " " << r.given;
        }
    const std::pair<std::int32_t, std::int32_t> character[] = {{-1, 0}, {5, 4}, {2, 2}};
    for (const auto& [given, applied] : character) {
        FormantSettings s;
        s.character = given;
        FormantEngine engine;
        engine.ApplySettings(s);
        EXPECT_EQ(engine.Settings().character, applied) << given;
    }
}

TEST(SandilEngine, EffectiveFormantAddsTheCharacterWithinTwelve)
{
    struct Case {
        double formant;
        int character;
        double effective;
    };
    const Case cases[] = {{0, 0, 0},   {0, 1, -2},  {0, 2, 2},     {0, 3, -4},  {0, 4, 4},
                          {-10, 3, -12}, {11, 4, 12}, {1.5, 1, -0.5}, {0, 9, 4}, {0, -3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(effectiveFormant(c.formant, c.character), c.effective) << c.formant << " " << c.character;
}

// Voice Normal to High at 48 kHz: the output fades out over 10 ms, the Fast delay drops from 480 to 240 at the next
// multiple of 32, and the output fades back in over 10 ms, the input then 240 samples late.
TEST(SandilEngine, AChangeOfTheFastDelayHidesBehindAFade)
{
    FormantEngine engine;
    Prepared(engine, FormantSettings{});
    const std::vector<double> in = vowel(kRate, int(kRate), 196.0);
    const int changeAt = 24007;
    std::vector<double> out(in.size());
    const std::vector<double> head(in.begin(), in.begin() + changeAt);
    const Stereo before = RunEngine(engine, head);
    std::copy(before.left.begin(), before.left.end(), out.begin());
    FormantSettings high;
    high.inputType = 2;
    engine.ApplySettings(high);
    std::vector<int> latency(in.size(), 480);
    for (int i = changeAt; i < int(in.size()); ++i) {
        const double* ins[2] = {&in[size_t(i)], &in[size_t(i)]};
        double right = 0.0;
        double* outs[2] = {&out[size_t(i)], &right};
        engine.Process(ins, outs, 2, 1);
        latency[size_t(i)] = engine.SlotLatency(0);
    }
    const int silentFrom = changeAt + 479; // the fade's last step reaches 0
    const int switchedAt = (silentFrom + 1 + 31) / 32 * 32;
    EXPECT_EQ(latency[size_t(switchedAt - 1)], 480);
    EXPECT_EQ(latency[size_t(switchedAt)], 240);
    EXPECT_NE(out[size_t(changeAt + 100)], 0.0) << "still fading";
    for (int i = silentFrom; i < switchedAt; ++i)
        ASSERT_EQ(out[size_t(i)], 0.0) << i;
    EXPECT_NE(out[size_t(switchedAt + 100)], 0.0) << "fading back in";
    EXPECT_LT(WorstDelayError(out, in, 240, size_t(switchedAt + 480 + int(0.1 * kRate))), 1e-12);
    EXPECT_FALSE(engine.LatencyChangePending());
}

// Fast to Studio: the Studio slot runs unheard for 120 ms, then a 30 ms crossfade; the Fast slot then stops and
// the envelope's "before" is the input at the Studio delay.
TEST(SandilEngine, FastToStudioWarmsUpThenCrossfades)
{
    FormantEngine engine;
    Prepared(engine, FormantSettings{});
    const std::vector<double> in = vowel(kRate, 16000, 196.0);
    RunEngine(engine, in);
    EXPECT_FALSE(engine.IsRunning(1));
    EnvelopePair pair;
    while (engine.PopEnvelope(pair)) {
    }
    FormantSettings studio;
    studio.quality = 1;
    engine.ApplySettings(studio);
    const std::vector<double> more = vowel(kRate, 12000, 196.0, 9);
    const int warmUp = 5760, crossfade = 1440;
    std::vector<double> left(more.size()), right(more.size());
    double heardAtHalf = -1.0;
    for (int i = 0; i < int(more.size()); ++i) {
        const double* ins[2] = {&more[size_t(i)], &more[size_t(i)]};
        double* outs[2] = {&left[size_t(i)], &right[size_t(i)]};
        engine.Process(ins, outs, 2, 1);
        if (i == warmUp - 1) {
            EXPECT_TRUE(engine.IsRunning(1));
            EXPECT_EQ(engine.CurrentSlot(), 0) << "unheard until the warm-up ends";
            EXPECT_EQ(engine.CrossfadePosition(), 0.0);
        }
        if (i == warmUp + crossfade / 2) heardAtHalf = engine.CrossfadePosition();
        if (i == warmUp + crossfade - 1) {
            EXPECT_EQ(engine.CurrentSlot(), 1);
            EXPECT_DOUBLE_EQ(engine.CrossfadePosition(), 1.0);
        }
    }
    EXPECT_NEAR(heardAtHalf, 0.5, 1.0 / crossfade);
    EXPECT_FALSE(engine.IsRunning(0)) << "the Fast slot stopped after the crossfade";

    // The newest pairs hold the input 1408 samples back.
    std::vector<EnvelopePair> pairs;
    while (engine.PopEnvelope(pair)) pairs.push_back(pair);
    ASSERT_EQ(pairs.size(), more.size());
    for (size_t m = pairs.size() - 100; m < pairs.size(); ++m) {
        EXPECT_EQ(pairs[m].before, float(more[m - 1408])) << m;
        EXPECT_EQ(pairs[m].after, float(left[m])) << m;
    }
}

// The engine runs at 48 kHz when handed no rate and within 8 to 192 kHz otherwise: the Fast slot's 10 ms delay
// follows the rate it runs at.
TEST(SandilEngine, ARateOutsideTheRangeIsClamped)
{
    struct Case {
        double rate, runs;
        int fastDelay;
    };
    const Case cases[] = {{0.0, 48000, 480}, {-44100.0, 48000, 480}, {4000.0, 8000, 80}, {400000.0, 192000, 1920}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        FormantEngine engine;
        Prepared(engine, FormantSettings{}, c.rate);
        EXPECT_EQ(engine.SampleRate(), c.runs);
        EXPECT_EQ(engine.SlotLatency(0), c.fastDelay);
    }
}

TEST(SandilEngine, EnvelopePairsComeAtAboutFortyEightKilohertz)
{
    struct Case {
        double rate;
        int decimation;
    };
    const Case cases[] = {{44100, 1}, {48000, 1}, {88200, 2}, {96000, 2}, {192000, 4}, {22050, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        FormantEngine engine;
        Prepared(engine, FormantSettings{}, c.rate);
        EXPECT_EQ(engine.EnvelopeDecimation(), c.decimation);
        RunEngine(engine, std::vector<double>(4000, 0.1), 333);
        EXPECT_EQ(engine.EnvelopeWriteCount(), uint64_t(4000 / c.decimation));
    }
}

TEST(SandilEngine, ResetEmptiesTheEnvelopeRingAndNonFiniteInputIsSilence)
{
    FormantEngine engine;
    Prepared(engine, FormantSettings{});
    std::vector<double> in = vowel(kRate, 9600, 196.0);
    for (size_t i = 2000; i < 2100; ++i)
        in[i] = i % 2 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    const Stereo out = RunEngine(engine, in);
    for (double y : out.left) ASSERT_TRUE(std::isfinite(y));
    for (size_t i = 2480; i < 2580; ++i) EXPECT_EQ(out.left[i], 0.0) << "the bad samples pass as silence";
    EXPECT_EQ(out.left[5000], in[5000 - 480]);
    engine.Reset();
    EnvelopePair pair;
    EXPECT_FALSE(engine.PopEnvelope(pair));
    EXPECT_EQ(engine.SampleCount(), 0);
}

// A Reset (the host stops and starts) takes a new Input Type at once: the new delay from the first sample, no fade.
TEST(SandilEngine, ResetTakesANewInputTypeAtOnce)
{
    FormantSettings s;
    s.inputType = 1;
    FormantEngine engine;
    Prepared(engine, s);
    RunEngine(engine, vowel(kRate, 4800, 196.0));
    s.inputType = 2;
    engine.ApplySettings(s);
    engine.Reset();
    EXPECT_EQ(engine.SlotLatency(0), 240);
    const std::vector<double> in = vowel(kRate, 9600, 196.0);
    EXPECT_EQ(WorstDelayError(RunEngine(engine, in).left, in, 240, 240), 0.0);
}

// The host transport starts: the smoothers are on their targets at once, the running shifters go on.
TEST(SandilEngine, SoftUpdateSnapsTheSmoothers)
{
    FormantEngine engine;
    Prepared(engine, FormantSettings{});
    RunEngine(engine, vowel(kRate, 4800, 196.0));
    FormantSettings s;
    s.formantSt = -6.0;
    s.quality = 1;
    engine.ApplySettings(s);
    engine.SoftUpdate();
    EXPECT_DOUBLE_EQ(engine.FormantRatio(), std::exp2(-0.5));
    EXPECT_EQ(engine.CurrentSlot(), 1);
    EXPECT_TRUE(engine.IsRunning(1));
    EXPECT_EQ(engine.SampleCount(), 4800) << "the clock goes on";
}

// ---- Envelope feed ----------------------------------------------------------------------------------------

// The envelope point nearest hz, and a point's frequency: 144 points from 20 Hz to 20 kHz, logarithmic.
int pointOf(double hz) { return int(std::lround(143.0 * std::log(hz / 20.0) / std::log(1000.0))); }
double hzOf(int point) { return 20.0 * std::pow(1000.0, point / 143.0); }

TEST(SandilEnvelope, FrameLengthFollowsTheAnalysisRate)
{
    struct Case {
        double hostRate, analysisRate;
        int frameLen;
    };
    const Case cases[] = {{48000, 48000, 2048}, {44100, 44100, 2048}, {22050, 22050, 1024}, {96000, 48000, 2048},
                          {192000, 48000, 2048}, {8000, 8000, 512},     {0, 48000, 2048},     {32000, 32000, 2048},
                          {16000, 16000, 1024},  {11025, 11025, 512},   {30000, 30000, 1024},
                          {64000, 64000, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostRate);
        EXPECT_EQ(envelopeAnalysisRate(c.hostRate), c.analysisRate);
        EnvelopeAnalyzer analyzer;
        analyzer.Prepare(envelopeAnalysisRate(c.hostRate));
        EXPECT_EQ(analyzer.FrameLength(), c.frameLen);
    }
}

// The envelope of a vowel peaks near its first formant (700 Hz) and lies far lower at 5 kHz and beyond.
TEST(SandilEnvelope, AVowelsEnvelopeShowsItsFormant)
{
    EnvelopeAnalyzer analyzer;
    analyzer.Prepare(kRate);
    const std::vector<double> v = vowel(kRate, 2048, 150.0);
    std::vector<float> frame(v.begin(), v.end());
    float env[EnvelopeAnalyzer::kPoints];
    const double level = analyzer.Envelope(frame.data(), env);
    EXPECT_GT(level, -30.0);
    EXPECT_LT(level, 0.0);
    int peak = 0;
    for (int i = 0; i < EnvelopeAnalyzer::kPoints; ++i)
        if (env[i] > env[peak]) peak = i;
    const double peakHz = hzOf(peak);
    EXPECT_GT(peakHz, 400.0);
    EXPECT_LT(peakHz, 1100.0);
    EXPECT_GT(env[peak] - env[pointOf(8000.0)], 30.0);
}

// The analyzer's picture of a vowel: the envelope of its resonances, smooth across its harmonics, at a level that
// follows the input's. The vowel's first resonance (700 Hz, with its neighbour at 1220 Hz) and its third
// (2600 Hz) stand out above the dip between them whatever the pitch; doubling the input lifts every point by
// 6.02 dB.
TEST(SandilEnvelope, TheEnvelopeShowsTheResonancesNotTheHarmonics)
{
    for (const double f0 : {110.0, 150.0, 196.0}) {
        SCOPED_TRACE(f0);
        EnvelopeAnalyzer analyzer;
        analyzer.Prepare(kRate);
        const std::vector<double> v = vowel(kRate, 2048, f0);
        std::vector<float> frame(v.begin(), v.end());
        float env[EnvelopeAnalyzer::kPoints], louder[EnvelopeAnalyzer::kPoints];
        const double level = analyzer.Envelope(frame.data(), env);
        for (float& x : frame) x *= 2.0f;
        EXPECT_NEAR(analyzer.Envelope(frame.data(), louder) - level, 6.02, 0.01);
        double worstGain = 0.0;
        for (int i = 0; i <= pointOf(4000.0); ++i)
            worstGain = std::max(worstGain, std::fabs(louder[i] - env[i] - 6.02));
        EXPECT_LT(worstGain, 0.05);

        int peak = pointOf(300.0), third = pointOf(2300.0), dip = pointOf(1500.0);
        double roughest = 0.0;
        for (int i = pointOf(300.0); i <= pointOf(4000.0); ++i) {
            if (i <= pointOf(1500.0) && env[i] > env[peak]) peak = i;
            if (i >= pointOf(2300.0) && i <= pointOf(3000.0) && env[i] > env[third]) third = i;
            if (i >= pointOf(1500.0) && i <= pointOf(2300.0) && env[i] < env[dip]) dip = i;
            roughest = std::max(roughest, std::fabs(env[i + 1] - 2.0 * env[i] + env[i - 1]));
        }
        EXPECT_GT(hzOf(peak), 400.0);
        EXPECT_LT(hzOf(peak), 1300.0);
        EXPECT_GT(hzOf(third), 2400.0);
        EXPECT_LT(hzOf(third), 2800.0);
        EXPECT_GT(env[third] - env[dip], 4.0);
        EXPECT_GT(env[peak] - env[dip], 10.0);
        EXPECT_LT(roughest, 10.0) << "no harmonic ripple";
    }
}

// The cepstral smoothing keeps the spectrum's slow ripples (quefrencies below about 1.5 ms), fades them out with a
// raised cosine up to 2 ms and drops the faster ones (a voice's harmonics). An impulse and a 0.1 echo q later
// ripple the log spectrum by 0.1 cos(2 pi f q), 0.87 dB; the envelope keeps that share of it.
TEST(SandilEnvelope, SmoothingKeepsRipplesSlowerThanTwoMilliseconds)
{
    struct Case {
        int delay;    // samples at 48 kHz
        double kept;  // share of the ripple the envelope shows
    };
    const Case cases[] = {{24, 1.0}, {48, 1.0}, {66, 1.0}, {84, 0.5}, {78, 0.854}, {90, 0.146}, {100, 0.0}, {200, 0.0}};
    EnvelopeAnalyzer analyzer;
    analyzer.Prepare(kRate);
    const int len = analyzer.FrameLength();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        std::vector<float> frame(size_t(len), 0.0f);
        frame[size_t(len / 2)] = 1.0f;
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (len / 2 + c.delay) / len);
        frame[size_t(len / 2 + c.delay)] = float(0.1 / hann);  // 0.1 after the window
        float env[EnvelopeAnalyzer::kPoints];
        analyzer.Envelope(frame.data(), env);
        float lo = env[pointOf(300.0)], hi = lo;
        for (int i = pointOf(300.0); i <= pointOf(2000.0); ++i) {
            lo = std::min(lo, env[i]);
            hi = std::max(hi, env[i]);
        }
        const double ripple = 20.0 / std::numbers::ln10 * 0.1 * 2.0;  // peak to peak
        EXPECT_NEAR((hi - lo) / ripple, c.kept, 0.03);
    }
}

struct FeedBench {
    FormantEngine engine;
    EnvelopeFeed feed;
    size_t tick;  // 20 ms at the engine's rate
    explicit FeedBench(const FormantSettings& settings = {}, double rate = kRate) : tick(size_t(0.02 * rate))
    {
        Prepared(engine, settings, rate);
        feed.Prepare(envelopeAnalysisRate(rate));
    }
    // 20 ms of signal, then the idle tick's update.
    bool Tick(const std::vector<double>& signal, size_t& pos)
    {
        std::vector<double> piece(signal.begin() + pos, signal.begin() + pos + tick);
        pos += tick;
        RunEngine(engine, piece);
        return feed.Update(engine, 20.0);
    }
};

// The gate is the before frame's mean-square level: a vowel held at -72 dB never reaches the page, one at -68 dB
// does (both far above the silence of the other tests and with no louder peak before them).
TEST(SandilEnvelope, AVoiceUnderSeventyDecibelsChangesNothing)
{
    const std::vector<double> voice = vowel(kRate, 24000, 196.0);
    double energy = 0.0;
    for (double x : voice) energy += x * x;
    const double levelDb = 10.0 * std::log10(energy / double(voice.size()));
    for (const double wantedDb : {-72.0, -68.0}) {
        SCOPED_TRACE(wantedDb);
        std::vector<double> quiet = voice;
        for (double& x : quiet) x *= std::pow(10.0, (wantedDb - levelDb) / 20.0);
        FeedBench b;
        size_t pos = 0;
        int updates = 0;
        for (int k = 0; k < 20; ++k) updates += b.Tick(quiet, pos);
        if (wantedDb < -70.0)
            EXPECT_EQ(updates, 0);
        else
            EXPECT_GE(updates, 15);
        EXPECT_EQ(b.feed.Started(), wantedDb > -70.0);
    }
}

// The message carries the input's envelope, then the output's: with no shift the output is the delayed input at
// the Output level, so every point of after lies Output dB from before (where the vowel has energy).
TEST(SandilEnvelope, TheAfterEnvelopeFollowsTheOutputLevel)
{
    const std::vector<double> voice = vowel(kRate, 24000, 196.0);
    for (const double outputDb : {0.0, -6.0, 4.5}) {
        SCOPED_TRACE(outputDb);
        FormantSettings s;
        s.outputDb = outputDb;
        FeedBench b(s);
        size_t pos = 0;
        for (int k = 0; k < 10; ++k) b.Tick(voice, pos);
        ASSERT_TRUE(b.feed.Started());
        const auto& m = b.feed.Message();
        EXPECT_EQ(m[0], float(EnvelopeAnalyzer::kPoints));
        EXPECT_EQ(m[1], 20.0f);
        EXPECT_EQ(m[2], 20000.0f);
        double worst = 0.0;
        for (int i = 0; i <= pointOf(4000.0); ++i)
            worst = std::max(worst, std::fabs(m[size_t(3 + EnvelopeAnalyzer::kPoints + i)] - m[size_t(3 + i)] - outputDb));
        EXPECT_LT(worst, 0.01);
        EXPECT_GT(m[size_t(3 + pointOf(700.0))], -60.0f) << "the before envelope shows the vowel";
    }
}

// The frame is the newest pairs: a voice after silence shows on the very tick it first comes out of the Fast
// slot's delay (10 ms, half a tick), at every frame length.
TEST(SandilEnvelope, AVoiceAfterSilenceShowsOnTheFirstTick)
{
    for (const double rate : {11025.0, 22050.0, 44100.0}) {
        SCOPED_TRACE(rate);
        FeedBench b({}, rate);
        std::vector<double> signal(10 * b.tick, 0.0);
        const std::vector<double> voice = vowel(rate, int(10 * b.tick), 196.0);
        signal.insert(signal.end(), voice.begin(), voice.end());
        size_t pos = 0;
        int firstUpdate = -1;
        for (int k = 0; k < 20 && firstUpdate < 0; ++k)
            if (b.Tick(signal, pos)) firstUpdate = k;
        EXPECT_EQ(firstUpdate, 10);
    }
}

// Points above half the analysis rate hold the envelope's value there: at 22.05 kHz everything from 11.025 kHz up
// is one flat line.
TEST(SandilEnvelope, AboveHalfTheRateTheEnvelopeIsFlat)
{
    EnvelopeAnalyzer analyzer;
    analyzer.Prepare(22050.0);
    const std::vector<double> v = vowel(22050.0, analyzer.FrameLength(), 196.0);
    std::vector<float> frame(v.begin(), v.end());
    float env[EnvelopeAnalyzer::kPoints];
    analyzer.Envelope(frame.data(), env);
    const int from = pointOf(11025.0) + 1;
    ASSERT_LT(from, EnvelopeAnalyzer::kPoints - 10);
    for (int i = from; i < EnvelopeAnalyzer::kPoints; ++i) EXPECT_EQ(env[i], env[from]) << hzOf(i);
    EXPECT_GT(env[pointOf(600.0)] - env[from], 20.0) << "the vowel's energy lies far below";
}

TEST(SandilEnvelope, SilenceAndNothingNewChangeNothing)
{
    FeedBench b;
    const std::vector<double> silence(48000, 0.0);
    size_t pos = 0;
    for (int k = 0; k < 10; ++k) EXPECT_FALSE(b.Tick(silence, pos)) << k;
    EXPECT_FALSE(b.feed.Started());
    const std::vector<double> voice = vowel(kRate, 48000, 196.0);
    pos = 0;
    int updates = 0;
    for (int k = 0; k < 10; ++k) updates += b.Tick(voice, pos);
    EXPECT_GE(updates, 8);
    EXPECT_FALSE(b.feed.Update(b.engine, 20.0)) << "no new pairs";
}

// A passage 45 dB below the recent peak is ignored until the peak has fallen (6 dB a second) to within 40 dB.
TEST(SandilEnvelope, AQuietPassageWaitsForThePeakToFall)
{
    FeedBench b;
    std::vector<double> signal = vowel(kRate, 4 * 48000, 196.0);
    const double quiet = std::pow(10.0, -45.0 / 20.0);
    const size_t loudEnd = 48000;
    for (size_t i = loudEnd; i < signal.size(); ++i) signal[i] *= quiet;
    size_t pos = 0;
    while (pos < loudEnd) b.Tick(signal, pos);
    // The frame (43 ms, 10 ms behind) is wholly quiet from the fourth tick on; then 5 dB at 0.12 dB a tick is
    // 42 ticks.
    int firstUpdate = -1;
    for (int k = 0; pos + 960 <= signal.size(); ++k)
        if (b.Tick(signal, pos) && k >= 4 && firstUpdate < 0) firstUpdate = k;
    EXPECT_GE(firstUpdate, 38);
    EXPECT_LE(firstUpdate, 46);
}

// The first update after a re-initialisation carries the raw envelopes; each later one moves 1 - exp(-20 / 250)
// (7.7 %) of the way. A second engine and feed, fed alike but updated only once, give the raw envelope.
TEST(SandilEnvelope, LaterUpdatesMoveSevenPointSevenPercent)
{
    FeedBench smoothed, raw;
    std::vector<double> signal = vowel(kRate, 9600, 196.0);
    const std::vector<double> other = vowel(kRate, 4800, 330.0, 3);
    signal.insert(signal.end(), other.begin(), other.end());
    size_t a = 0, b = 0;
    for (int k = 0; k < 10; ++k) {
        RunEngine(raw.engine, std::vector<double>(signal.begin() + b, signal.begin() + b + 960));
        b += 960;
        ASSERT_TRUE(smoothed.Tick(signal, a));
    }
    EXPECT_FALSE(raw.feed.Started());
    const auto first = smoothed.feed.SmoothedBefore();
    const auto firstAfter = smoothed.feed.SmoothedAfter();
    std::vector<double> rest(signal.begin() + a, signal.begin() + a + 960);
    RunEngine(smoothed.engine, rest);
    RunEngine(raw.engine, rest);
    ASSERT_TRUE(smoothed.feed.Update(smoothed.engine, 20.0));
    // raw was never updated: this is its first update, the raw envelope of the same newest frame.
    ASSERT_TRUE(raw.feed.Update(raw.engine, 20.0));
    const double h = 1.0 - std::exp(-20.0 / 250.0);
    EXPECT_NEAR(h, 0.077, 0.0005);
    double moved = 0.0;
    for (int i = 0; i < EnvelopeAnalyzer::kPoints; ++i) {
        EXPECT_NEAR(smoothed.feed.SmoothedBefore()[size_t(i)],
                    first[size_t(i)] + h * (raw.feed.SmoothedBefore()[size_t(i)] - first[size_t(i)]), 1e-3);
        EXPECT_NEAR(smoothed.feed.SmoothedAfter()[size_t(i)],
                    firstAfter[size_t(i)] + h * (raw.feed.SmoothedAfter()[size_t(i)] - firstAfter[size_t(i)]), 1e-3);
        moved = std::max(moved, double(std::fabs(raw.feed.SmoothedBefore()[size_t(i)] - first[size_t(i)])));
    }
    EXPECT_GT(moved, 3.0) << "the new vowel differs enough to tell";
}

} // namespace
} // namespace nuvel::test
