// The vocal strip: the identity at no amount, In off, the second compressor's reduction and its blend, the first
// compressor's release, the dips following their band, auto level moving every threshold, the response curve
// against the audio, the shelf designs against their analog targets, non-finite input, a third channel and the
// reset.
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/dynamics/LoudnessMeter.h"
#include "plugins/mirdas/VocalStrip.h"
#include "tests/support/StereoSignal.h"

namespace nuvel::test {
namespace {

// Stereo in place in blocks of blockFrames.
void Play(VocalStrip& strip, Stereo& s, int blockFrames = 512)
{
    for (size_t pos = 0; pos < s.Frames(); pos += size_t(blockFrames)) {
        const int n = int(std::min(s.Frames() - pos, size_t(blockFrames)));
        double* io[2] = {s.left.data() + pos, s.right.data() + pos};
        strip.Process(io, io, 2, n);
    }
}

Stereo SineBoth(double hz, double amplitude, double rate, size_t frames)
{
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate);
    return s;
}

double RmsDb(const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return 10.0 * std::log10(sum / double(to - from));
}

// The amplitude of a sine whose mean power is levelDb (dB re 1, not re full scale).
double AmplitudeOfPowerDb(double levelDb) { return std::sqrt(2.0 * std::pow(10.0, levelDb / 10.0)); }

// Nothing of the strip but what a test switches on: no EQ, both blends 0, output 0 dB, full mix, In.
VocalStripSettings Plain()
{
    VocalStripSettings s = VocalStrip::Nominal();
    s.eqAmount = 0.0;
    s.comp[0].blend = 0.0;
    s.comp[1].blend = 0.0;
    s.outputDb = 0.0;
    s.mix = 1.0;
    s.isIn = true;
    s.autoLevel = false;
    return s;
}

VocalStrip& Prepared(VocalStrip& strip, const VocalStripSettings& s, double rate)
{
    strip.ApplySettings(s);
    strip.Prepare(rate);
    return strip;
}

TEST(VocalStrip, NoAmountPassesTheInputExactly)
{
    struct Case {
        const char* what;
        double rate;
        bool dipsFollow, autoLevel;
    };
    const Case cases[] = {{"44.1 kHz", 44100, true, false},
                          {"48 kHz, auto level", 48000, true, true},
                          {"96 kHz, static dips", 96000, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VocalStripSettings s = Plain();
        s.dipsFollow = c.dipsFollow;
        s.autoLevel = c.autoLevel;
        VocalStrip strip;
        Prepared(strip, s, c.rate);
        const Stereo in = Noise(24000, 0.5, 3);
        Stereo out = in;
        Play(strip, out, 333);
        ASSERT_EQ(out.left, in.left);
        ASSERT_EQ(out.right, in.right);
    }
}

TEST(VocalStrip, InOffGivesTheDryInputWithin30MsAndNoReduction)
{
    const double rate = 48000;
    VocalStripSettings s = VocalStrip::Nominal();
    s.comp[0].thresholdDb = -50;
    s.comp[1].thresholdDb = -50;
    VocalStrip strip, stayingIn;
    Prepared(strip, s, rate);
    Prepared(stayingIn, s, rate);
    Stereo warm = Noise(9600, 0.5, 4), warmToo = warm;
    Play(strip, warm);
    Play(stayingIn, warmToo);
    MeterBatch frames;
    ASSERT_GT(strip.meters.Drain(frames), 0);
    EXPECT_GT(frames[0].gainReductionDb, 3.0f) << "the compressors hold the loud noise down while In";

    s.isIn = false;
    strip.ApplySettings(s);
    const Stereo in = Noise(9600, 0.5, 5);
    Stereo out = in;
    Play(strip, out, 64);
    Stereo wet = in;
    Play(stayingIn, wet, 64);
    const size_t switchFrames = 1440; // 30 ms
    // The glide from the processed to the dry signal: the part of the processed signal's difference from the dry
    // one still heard, all of it at the start, half halfway, nearly none at the end.
    auto leftOver = [&](size_t from, size_t to) {
        double heard = 0.0, whole = 0.0;
        for (size_t i = from; i < to; ++i) {
            heard += (out.left[i] - in.left[i]) * (out.left[i] - in.left[i]);
            whole += (wet.left[i] - in.left[i]) * (wet.left[i] - in.left[i]);
        }
        return std::sqrt(heard / whole);
    };
    EXPECT_GT(leftOver(0, 48), 0.97);
    EXPECT_NEAR(leftOver(switchFrames / 2 - 24, switchFrames / 2 + 24), 0.5, 0.03);
    EXPECT_LT(leftOver(switchFrames - 48, switchFrames), 0.03);
    for (size_t i = switchFrames; i < in.Frames(); ++i) {
        ASSERT_EQ(out.left[i], in.left[i]) << i;
        ASSERT_EQ(out.right[i], in.right[i]) << i;
    }
    const int count = strip.meters.Drain(frames);
    ASSERT_GT(count, 20);
    for (int f = 9; f < count; ++f) { // frames of 4 ms from 36 ms on: the meter shows the output equal to the input
        EXPECT_EQ(frames[size_t(f)].gainReductionDb, 0.0f) << f;
        EXPECT_NEAR(frames[size_t(f)].outputPeakDb, frames[size_t(f)].inputPeakDb, 1e-3) << f;
        EXPECT_NEAR(frames[size_t(f)].outputRmsDb, frames[size_t(f)].inputRmsDb, 1e-3) << f;
    }
}

// A 1 kHz sine whose power at the second compressor lies a distance over its effective threshold (setting +
// 8.35837 dB), ratio 30: 20 dB over gives 20 x (1 - 1/30) = 19.33 dB once the follower settles; inside the 18.51 dB
// knee the reduction is (1 - 1/30) (over + knee/2)^2 / (2 knee): knee/8 at the threshold; under the knee nothing.
// A blend halfway gives the linear gain halfway to unity. The first compressor's blend is 0.
TEST(VocalStrip, SecondCompressorFollowsItsKneeAndBlendsLinearly)
{
    const double rate = 48000;
    const double knee = 18.5105;
    auto inKnee = [knee](double over) {
        return (1.0 - 1.0 / 30.0) * (over + knee / 2) * (over + knee / 2) / (2 * knee);
    };
    const double full = 20.0 * (1.0 - 1.0 / 30.0);
    struct Case {
        double overDb;
        double blend;
        double expectedDb;
    };
    const Case cases[] = {
        {20.0, 1.0, full},       {20.0, 0.5, -20.0 * std::log10(0.5 * std::pow(10.0, -full / 20.0) + 0.5)},
        {0.0, 1.0, inKnee(0.0)}, {-5.0, 1.0, inKnee(-5.0)},
        {6.0, 1.0, inKnee(6.0)}, {-12.0, 1.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.overDb << " dB over, blend " << c.blend);
        VocalStripSettings s = Plain();
        s.comp[1].thresholdDb = -40.0;
        s.comp[1].ratio = 30.0;
        s.comp[1].blend = c.blend;
        VocalStrip strip;
        Prepared(strip, s, rate);
        const Stereo in = SineBoth(1000, AmplitudeOfPowerDb(-40.0 + 8.35837 + c.overDb), rate, 48000);
        Stereo out = in;
        Play(strip, out);
        // The detector's 25.7 ms leaves a ripple of about 0.01 dB on the level the follower rides.
        const double reductionDb = RmsDb(in.left, 38400, 48000) - RmsDb(out.left, 38400, 48000);
        EXPECT_NEAR(reductionDb, c.expectedDb, 0.03);
    }
}

// The first compressor's reduction lets go at its release time (the setting times 1.03244): once a loud sine has
// dropped to 20 dB under the threshold and the 99 ms detector has followed, the reduction falls by e every
// 2.065 s for a 2000 ms release, read from the quiet sine's gain one and two seconds after the drop.
TEST(VocalStrip, FirstCompressorReleasesAtItsReleaseTime)
{
    const double rate = 48000;
    VocalStripSettings s = Plain();
    s.comp[0].thresholdDb = -40.0;
    s.comp[0].ratio = 4.0;
    s.comp[0].releaseMs = 2000.0;
    s.comp[0].blend = 1.0;
    VocalStrip strip;
    Prepared(strip, s, rate);
    const double threshold = -40.0 + 8.08084;
    const size_t drop = 48000, frames = drop + 3 * 48000;
    const double loud = AmplitudeOfPowerDb(threshold + 20.0), quiet = AmplitudeOfPowerDb(threshold - 20.0);
    Stereo in(frames);
    for (size_t i = 0; i < frames; ++i)
        in.left[i] = in.right[i] =
            (i < drop ? loud : quiet) * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / rate);
    Stereo out = in;
    Play(strip, out);
    // The reduction in dB over 20 ms (20 periods) from frame `at`.
    auto reductionDb = [&](size_t at) { return RmsDb(in.left, at, at + 960) - RmsDb(out.left, at, at + 960); };
    EXPECT_NEAR(reductionDb(drop - 960), 15.0, 0.1);  // 20 dB over at 4:1, settled
    const double first = reductionDb(drop + 48000 - 480), second = reductionDb(drop + 96000 - 480);
    EXPECT_GT(first, 1.0);
    EXPECT_NEAR(second / first, std::exp(-1.0 / 2.06488), 0.01);
}

// Each dip's live gain (published after every block) with a steady sine at or near its own frequency: at it, its
// band level is the sine's power. Low-mid dip -6 dB and presence dip -4 dB at full EQ amount.
TEST(VocalStrip, DipsFollowTheirBand)
{
    const double rate = 48000;
    const double static1 = -6.0 * 0.837195;
    const double static2 = -4.0 * 2.12138;
    struct Case {
        const char* what;
        int dip;
        bool follow;
        double octavesOff;  // of the sine from the dip's frequency
        double bandDb;      // the sine's power
        double expectedDb;
        double tolerance;
    };
    const Case cases[] = {
        {"low-mid below its threshold: next to nothing", 0, true, 0.0, -55.0, 0.0, 0.01},
        {"low-mid 5 dB above: full depth", 0, true, 0.0, -45.3581 + 5.0, static1, 1e-3},
        {"low-mid not following: full depth", 0, false, 0.0, -55.0, static1, 1e-5}, // published as a float
        // Its detector is as wide as the bell (Q 0.3): a sine an octave up is heard 0.8 dB down, still over.
        {"low-mid, a sine an octave up 6 dB above: full depth", 0, true, 1.0, -45.3581 + 6.0, static1, 1e-3},
        {"presence above its threshold: 0.622 of the depth", 1, true, 0.0, -15.0, static2 * (1.0 - 0.378009), 1e-3},
        {"presence 2 dB below: full depth", 1, true, 0.0, -23.0793 - 2.0, static2, 1e-3},
        {"presence not following: full depth", 1, false, 0.0, -15.0, static2, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VocalStripSettings s = Plain();
        s.eqAmount = 1.0;
        s.lowShelfDb = s.bodyDb = s.highShelfDb = 0.0;
        s.lowMidDipDb = -6.0;
        s.presenceDipDb = -4.0;
        s.dipsFollow = c.follow;
        VocalStrip strip;
        Prepared(strip, s, rate);
        const double hz = (c.dip == 0 ? 900.104 : 2200.65) * std::exp2(c.octavesOff);
        Stereo in = SineBoth(hz, AmplitudeOfPowerDb(c.bandDb), rate, 96000);
        Play(strip, in);
        EXPECT_NEAR(strip.dipGainDb[c.dip].load(), c.expectedDb, c.tolerance);
    }
}

// A 1 kHz sine (both channels) at a loudness: its amplitude through the meter's own K-weighting at 1 kHz.
Stereo SineAtLufs(double lufs, double rate, size_t frames, double hz = 1000.0)
{
    LoudnessMeter::Section shelf, highPass;
    LoudnessMeter::DesignKWeighting(rate, shelf, highPass);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    auto power = [&](const LoudnessMeter::Section& s) {
        return std::norm(s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / std::norm(1.0 + s.a1 * z1 + s.a2 * z1 * z1);
    };
    const double weighted = power(shelf) * power(highPass);
    return SineBoth(hz, AmplitudeOfPowerDb(lufs + 0.691) / std::sqrt(weighted), rate, frames);
}

// Auto level at -24 LUFS changes nothing; at -14 LUFS each compressor acts as with its threshold 10 dB higher, and
// the presence dip's threshold rises too (a band that was above it is then below it).
TEST(VocalStrip, AutoLevelMovesEveryThresholdWithTheLoudness)
{
    const double rate = 48000;
    const size_t frames = 4 * 48000;
    auto run = [&](VocalStripSettings s, const Stereo& in) {
        VocalStrip strip;
        Prepared(strip, s, rate);
        Stereo out = in;
        Play(strip, out);
        return out;
    };
    VocalStripSettings compressing = Plain();
    compressing.comp[0] = {-40.0, 4.0, 5.0, 100.0, 1.0};
    compressing.comp[1] = {-30.0, 8.0, 1.0, 200.0, 1.0};
    VocalStripSettings autoOn = compressing;
    autoOn.autoLevel = true;
    VocalStripSettings raised = compressing;
    raised.comp[0].thresholdDb += 10.0;
    raised.comp[1].thresholdDb += 10.0;

    const Stereo at24 = SineAtLufs(-24.0, rate, frames);
    const Stereo at14 = SineAtLufs(-14.0, rate, frames);
    const size_t from = frames - 48000;
    struct Case {
        const char* what;
        VocalStripSettings a, b;
        const Stereo* in;
    };
    const Case cases[] = {{"-24 LUFS: as without", autoOn, compressing, &at24},
                          {"-14 LUFS: thresholds 10 dB up", autoOn, raised, &at14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Stereo a = run(c.a, *c.in);
        const Stereo b = run(c.b, *c.in);
        // The loudness settles within a few 100 ms blocks; the last second is compared.
        EXPECT_NEAR(RmsDb(a.left, from, frames), RmsDb(b.left, from, frames), 0.02);
    }
    // At -14 LUFS the presence band (about -16 dB at 2.2 kHz) lies above the plain threshold and below the raised one.
    VocalStripSettings dip = Plain();
    dip.eqAmount = 1.0;
    dip.lowShelfDb = dip.bodyDb = dip.highShelfDb = 0.0;
    dip.presenceDipDb = -4.0;
    const Stereo voice = SineAtLufs(-14.0, rate, frames, 2200.65);
    for (const bool isAuto : {false, true}) {
        dip.autoLevel = isAuto;
        VocalStrip strip;
        Prepared(strip, dip, rate);
        Stereo out = voice;
        Play(strip, out);
        const double full = -4.0 * 2.12138;
        EXPECT_NEAR(strip.dipGainDb[1].load(), isAuto ? full : full * (1.0 - 0.378009), 1e-3) << isAuto;
    }
}

// The body bell at 246.87 Hz narrows as it grows: Q = 1.73274 x 10^((|gain| - 4.116) / 40) at its gain (the
// setting x 1.16761), measured on steady sines at its centre and an octave either side against that bell.
TEST(VocalStrip, BodyBellNarrowsAsItGrows)
{
    const double rate = 48000, f0 = 246.87;
    for (const double setting : {-6.0, 4.12, 12.0}) {
        SCOPED_TRACE(testing::Message() << "body " << setting << " dB");
        VocalStripSettings s = Plain();
        s.eqAmount = 1.0;
        s.lowShelfDb = s.highShelfDb = s.lowMidDipDb = s.presenceDipDb = 0.0;
        s.bodyDb = setting;
        const double gainDb = setting * 1.16761;
        const double a = std::pow(10.0, gainDb / 40.0);
        const double k = 1.0 / (a * 1.73274 * std::pow(10.0, (std::fabs(gainDb) - 4.116) / 40.0));
        for (const double hz : {f0 / 2, f0, 2 * f0}) {
            // The bell's gain there, with the frequency warped as the trapezoidal section warps it.
            const double v = std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * f0 / rate);
            const double re = 1.0 - v * v;
            const double expectedDb =
                10.0 * std::log10((re * re + std::pow(v * k * a * a, 2)) / (re * re + std::pow(v * k, 2)));
            VocalStrip strip;
            Prepared(strip, s, rate);
            const Stereo in = SineBoth(hz, 0.1, rate, 24000);
            Stereo out = in;
            Play(strip, out);
            EXPECT_NEAR(RmsDb(out.left, 12000, 24000) - RmsDb(in.left, 12000, 24000), expectedDb, 0.02) << hz << " Hz";
        }
    }
}

// The response the page draws is what the strip does to a steady sine, with the compressors out of the way.
TEST(VocalStrip, ResponseCurveIsTheStripsGain)
{
    for (const double rate : {44100.0, 48000.0}) {
        VocalStripSettings s = VocalStrip::Nominal();
        s.lowShelfDb = 6.0;
        s.bodyDb = -4.0;
        s.highShelfDb = 3.0;
        s.dipsFollow = false;
        s.comp[0].blend = 0.0;
        s.comp[1].blend = 0.0;
        s.outputDb = 0.0;
        StripSection sections[VocalStrip::kNumSections];
        VocalStrip::DesignCurve(s, VocalStrip::StaticDipDb(s, 0), VocalStrip::StaticDipDb(s, 1), rate, sections);
        for (const double hz : {60.0, 250.0, 900.0, 2200.0, 6000.0, 15000.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz rate, " << hz << " Hz");
            float drawn = 0.0f;
            VocalStrip::ResponseDb(sections, rate, &hz, &drawn, 1);
            VocalStrip strip;
            Prepared(strip, s, rate);
            const Stereo in = SineBoth(hz, 0.1, rate, size_t(rate / 2));
            Stereo out = in;
            Play(strip, out);
            const size_t from = size_t(rate / 4);
            EXPECT_NEAR(RmsDb(out.left, from, out.Frames()) - RmsDb(in.left, from, in.Frames()), drawn, 0.02);
        }
        float high = 0.0f;
        const double nyquist = rate / 2;
        VocalStrip::ResponseDb(sections, rate, &nyquist, &high, 1);
        EXPECT_EQ(high, -std::numeric_limits<float>::infinity());
    }
}

// The matched shelf meets its analog prototype at 0 Hz, at its own frequency and at half the rate, and keeps near
// it in between.
TEST(VocalStrip, ShelvesMatchTheirAnalogMagnitude)
{
    struct Case {
        bool isHigh;
        double hz, q, gainDb, rate;
    };
    const Case cases[] = {{false, 172.919, 1.12924, 9.0, 48000},  {false, 172.919, 1.12924, -6.0, 44100},
                          {true, 5151.67, 0.095395, 12.0, 48000}, {true, 8062.25, 0.746656, -2.0, 96000},
                          {true, 8062.25, 0.746656, 4.0, 22050}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.isHigh ? "high " : "low ") << c.hz << " " << c.gainDb << " dB");
        const StripSection s = VocalStrip::DesignShelf(c.isHigh, c.hz, c.q, c.gainDb, c.rate);
        const double f0 = std::min(c.hz, 0.45 * c.rate);
        const double a = std::pow(10.0, c.gainDb / 40.0);
        auto digital = [&](double hz) {
            const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / c.rate);
            return std::norm(s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / std::norm(1.0 + s.ba1 * z1 + s.ba2 * z1 * z1);
        };
        for (const double hz : {0.0, f0, c.rate / 2}) {
            const double analog = VocalStrip::ShelfMagnitude(c.isHigh, a, c.q, hz / f0);
            EXPECT_NEAR(10.0 * std::log10(digital(hz)), 10.0 * std::log10(analog), 1e-6) << hz << " Hz";
        }
        // A shelf keeps 0 dB at 0 Hz (high) or gives its whole gain there (low), and half its gain at its frequency.
        EXPECT_NEAR(10.0 * std::log10(digital(0.0)), c.isHigh ? 0.0 : c.gainDb, 1e-6);
        EXPECT_NEAR(10.0 * std::log10(digital(f0)), c.gainDb / 2, 1e-6);
        // In between, where the rate leaves room, the matched poles keep the shape within a decibel.
        for (const double hz : {f0 / 4, f0 / 2, 2 * f0}) {
            if (hz > 0.3 * c.rate)
                continue;
            const double analog = VocalStrip::ShelfMagnitude(c.isHigh, a, c.q, hz / f0);
            EXPECT_NEAR(10.0 * std::log10(digital(hz)), 10.0 * std::log10(analog), 1.0) << hz << " Hz";
        }
    }
    EXPECT_TRUE(VocalStrip::DesignShelf(false, 172.919, 1.12924, 0.0, 48000).isPassThrough);
}

TEST(VocalStrip, NonFiniteInputCountsAsSilenceThroughout)
{
    VocalStripSettings s = VocalStrip::Nominal();
    s.mix = 0.6;
    s.autoLevel = true;
    Stereo withBad = Noise(9600, 0.5, 6);
    Stereo withZeros = withBad;
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (size_t k = 0; k < 30; ++k) {
        const size_t at = 100 + 250 * k;
        withBad.left[at] = bad[k % 3];
        withBad.right[at + 7] = bad[(k + 1) % 3];
        withZeros.left[at] = 0.0;
        withZeros.right[at + 7] = 0.0;
    }
    VocalStrip a, b;
    Prepared(a, s, 48000);
    Prepared(b, s, 48000);
    Play(a, withBad);
    Play(b, withZeros);
    EXPECT_EQ(withBad.left, withZeros.left);
    EXPECT_EQ(withBad.right, withZeros.right);
}

TEST(VocalStrip, ThirdChannelPassesUnchanged)
{
    VocalStrip three, two;
    Prepared(three, VocalStrip::Nominal(), 48000);
    Prepared(two, VocalStrip::Nominal(), 48000);
    const Stereo in = Noise(4800, 0.5, 8);
    const Stereo third = Noise(4800, 0.9, 9);
    std::vector<double> outs[3] = {std::vector<double>(4800), std::vector<double>(4800), std::vector<double>(4800)};
    const double* ins3[3] = {in.left.data(), in.right.data(), third.left.data()};
    double* outs3[3] = {outs[0].data(), outs[1].data(), outs[2].data()};
    three.Process(ins3, outs3, 3, 4800);
    EXPECT_EQ(outs[2], third.left);
    Stereo pair = in;
    Play(two, pair, 4800);
    EXPECT_EQ(outs[0], pair.left) << "the third channel is no part of the strip's detection";
    EXPECT_EQ(outs[1], pair.right);
}

TEST(VocalStrip, ResetGivesTheFirstRunAgain)
{
    VocalStrip strip;
    Prepared(strip, VocalStrip::Nominal(), 48000);
    const Stereo in = Noise(12000, 0.4, 10);
    Stereo first = in;
    Play(strip, first);
    strip.Reset();
    Stereo second = in;
    Play(strip, second);
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(second.right, first.right);

    // After a reset the compressors hold nothing back: a quiet signal, far under both thresholds and knees, comes
    // out from its first sample as from a strip whose compressors are blended out.
    VocalStripSettings noComp = VocalStrip::Nominal();
    noComp.comp[0].blend = noComp.comp[1].blend = 0.0;
    VocalStrip reference;
    Prepared(reference, noComp, 48000);
    strip.Reset();
    const Stereo quiet = Noise(4800, 0.001, 11);
    Stereo afterReset = quiet, uncompressed = quiet;
    Play(strip, afterReset);
    Play(reference, uncompressed);
    EXPECT_EQ(afterReset.left, uncompressed.left);
    EXPECT_EQ(afterReset.right, uncompressed.right);
}

// The host's block size changes nothing: with every stage at work (curve, dips, both compressors, auto level) and
// a setting moving mid-way, blocks of any length give the one long block's output to the bit.
TEST(VocalStrip, BlockSizeChangesNothing)
{
    VocalStripSettings s = VocalStrip::Nominal();
    s.autoLevel = true;
    s.presenceDipDb = -4.0;
    VocalStripSettings moved = s;
    moved.comp[0].thresholdDb -= 6.0;
    moved.outputDb = -3.0;
    Stereo in = Noise(9000, 0.3, 12);
    const Stereo loud = SineBoth(2200.0, 0.8, 48000, 9000);
    for (size_t i = 3000; i < 6000; ++i) {
        in.left[i] += loud.left[i];
        in.right[i] += loud.right[i];
    }
    const auto run = [&](int blockFrames) {
        VocalStrip strip;
        Prepared(strip, s, 48000);
        Stereo out = in;
        for (size_t pos = 0; pos < out.Frames();) {
            if (pos == 4500)
                strip.ApplySettings(moved);
            const size_t end = std::min(pos + size_t(blockFrames), pos < 4500 ? size_t(4500) : out.Frames());
            double* io[2] = {out.left.data() + pos, out.right.data() + pos};
            strip.Process(io, io, 2, int(end - pos));
            pos = end;
        }
        return out;
    };
    const Stereo whole = run(4500);
    for (const int block : {1, 3, 63, 64, 65, 500}) {
        const Stereo split = run(block);
        EXPECT_EQ(split.left, whole.left) << "blocks of " << block;
        EXPECT_EQ(split.right, whole.right) << "blocks of " << block;
    }
}

} // namespace
} // namespace nuvel::test
