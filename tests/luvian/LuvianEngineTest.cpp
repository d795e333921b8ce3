// LUVIAN's engine measured at its outputs: the playback filters' identities and peaks (bump, tone, the speed's
// head-bump frequency), the shelf corner and its clamps, the make-up trim and its level prediction against
// pink noise, the transfer curve, mix 0, the Track and Luvian In fades, non-finite input, one channel against
// two, block-size independence, Reset, meters and no allocation while processing.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/EngineTestSupport.h"
#include "tests/support/SaturationTestSupport.h"
#include "plugins/luvian/LuvianEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Noise.h"

namespace nuvel {
namespace {

using namespace nuvel::test;

std::unique_ptr<LuvianEngine> makeEngine(const LuvianSettings& s, double rate = 48000.0)
{
    auto e = std::make_unique<LuvianEngine>();
    e->SetParams(s);
    e->Prepare(rate, 512);
    return e;
}

std::vector<double> scaled(std::vector<double> x, double by)
{
    for (double& v : x) v *= by;
    return x;
}

double raisedCosine(double position)
{
    return position >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * position);
}

// Drive 0: the stage's wet is not mixed in, so the tape path is the playback filters on the delayed input.
LuvianSettings playbackOnly()
{
    LuvianSettings s;
    s.drive = 0.0;
    s.bump = 0.0;
    s.tone = 0.0;
    return s;
}

// The engine's response to a small impulse at 0, and its magnitude (dB) at hz (the latency of 81 drops out of
// the magnitude).
std::vector<double> impulseResponse(const LuvianSettings& s, double rate = 48000.0)
{
    auto e = makeEngine(s, rate);
    std::vector<double> x(1 << 15, 0.0);
    x[0] = 1e-3;
    return scaled(render(*e, both(x, 1.0), 4096).l, 1e3);
}

double dbAt(const std::vector<double>& h, double hz, double rate = 48000.0)
{
    return toDb(std::abs(dftAt(h, hz / rate)));
}

// Seeded pink noise (-3 dB per octave, Kellet's filter) at the given RMS.
std::vector<double> pinkNoise(int n, double rmsLevel)
{
    std::mt19937 rng(21);
    std::normal_distribution<double> white(0.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<double> x(n);
    for (double& v : x) {
        const double w = white(rng);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
    }
    return scaled(x, rmsLevel / rms(x.data(), n));
}

TEST(LuvianEngine, BumpAndToneAtZeroAreTheIdentity)
{
    for (int speed : {0, 1, 2}) {
        LuvianSettings s = playbackOnly();
        s.speed = speed;
        auto e = makeEngine(s);
        EXPECT_EQ(LuvianEngine::AutoGainDb(s), 0.0);
        const Stereo in = both(scaled(RealNoise(3000, 1), 0.9), -0.5);
        const Stereo out = render(*e, in, 100);
        for (size_t n = 0; n < in.size(); ++n) {
            const double l = n >= 81 ? in.l[n - 81] : 0.0, r = n >= 81 ? in.r[n - 81] : 0.0;
            ASSERT_EQ(out.l[n], l) << speed << " " << n;
            ASSERT_EQ(out.r[n], r) << speed << " " << n;
        }
    }
}

// The head bump peaks at the speed's frequency with the bump gain there, less the skirt of the dip (a third of
// the bump, 2.2 times higher, Q 1.2); far above both the response is flat again. The tone tilts by the
// setting at both ends.
TEST(LuvianEngine, PlaybackFiltersFollowTheSpeedTable)
{
    struct Row {
        int speed;
        double bumpHz;
    };
    for (const Row& row : {Row{0, 35.0}, Row{1, 60.0}, Row{2, 100.0}}) {
        LuvianSettings s = playbackOnly();
        s.speed = row.speed;
        s.bump = 6.0;
        const std::vector<double> h = impulseResponse(s);
        double best = -100.0, bestHz = 0.0;
        for (double hz = 0.6 * row.bumpHz; hz < 1.6 * row.bumpHz; hz *= 1.01) {
            const double db = dbAt(h, hz);
            if (db > best) {
                best = db;
                bestHz = hz;
            }
        }
        EXPECT_NEAR(bestHz / row.bumpHz, 1.0, 0.1) << row.speed;
        EXPECT_NEAR(best, 6.0 - 0.6, 0.4) << row.speed;
        // Above the bump a dip of a third of it at 2.2 times its frequency, which the bump's skirt lifts: the
        // response there never goes under the dip's own -2 dB.
        for (double hz = 1.4 * row.bumpHz; hz < 3.5 * row.bumpHz; hz *= 1.01)
            EXPECT_GT(dbAt(h, hz), -6.0 / 3.0) << row.speed << " " << hz;
        EXPECT_NEAR(dbAt(h, 30.0 * row.bumpHz), 0.0, 0.1) << row.speed;
    }
    // The tone corner moves with the setting, 1000 x the tone gain, so the tilt pivots at 1 kHz.
    // Settings past +-6 dB act as +-6 dB.
    for (const auto& [setting, tone] : {std::pair{-6.0, -6.0}, std::pair{6.0, 6.0}, std::pair{9.0, 6.0},
                                        std::pair{-20.0, -6.0}}) {
        LuvianSettings s = playbackOnly();
        s.tone = setting;
        const std::vector<double> h = impulseResponse(s);
        EXPECT_NEAR(dbAt(h, 15.0), -tone, 0.1) << tone;
        EXPECT_NEAR(dbAt(h, 20000.0), tone, 0.3) << tone;
        EXPECT_NEAR(dbAt(h, 1000.0), 0.0, 0.05) << tone;  // the corner's warping moves the pivot a little
    }
}

TEST(LuvianEngine, ShelfCornerFollowsSpeedDriveAndRate)
{
    struct Row {
        double rate;
        int speed;
        double drive;
        double cornerHz;
    };
    const Row rows[] = {
        {48000.0, 1, 0.0, 12000.0}, {96000.0, 2, 0.0, 18000.0}, {32000.0, 2, 0.0, 15680.0},  // 0.49 fs
        {48000.0, 1, 24.0, 6000.0}, {48000.0, 0, 12.0, 8000.0 / std::numbers::sqrt2},
        {22050.0, 1, 0.0, 10804.5},
    };
    for (const Row& row : rows) {
        LuvianSettings s;
        s.speed = row.speed;
        s.drive = row.drive;
        auto e = makeEngine(s, row.rate);
        EXPECT_NEAR(e->ShelfCornerHz(), row.cornerHz, 1e-6) << row.rate << " " << row.speed;
        // A corner above half the rate would make the shelf unstable: the output stays bounded.
        const Stereo out = render(*e, both(scaled(RealNoise(20000, 2), 0.5), 1.0));
        double peak = 0.0;
        for (double v : out.l) peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 4.0) << row.rate;
    }
}

TEST(LuvianEngine, TrimTable)
{
    struct Row {
        int speed;
        double drive;
        double trimDb;
    };
    const Row rows[] = {
        {1, 9.6, 0.599}, {1, 10.8, (0.599 + 0.724) / 2.0}, {1, 0.0, 0.0}, {1, 24.0, 1.444},
        {0, 2.4, 0.44},  {2, 2.4, -0.052},                  {2, 24.0, 1.065}, {0, 30.0, 1.596},  // drive clamped
        {1, 16.8, 0.993}, {2, 18.0, (0.611 + 0.754) / 2.0}, {0, 16.8, 1.188},
    };
    for (const Row& row : rows) {
        LuvianSettings s;
        s.speed = row.speed;
        s.drive = row.drive;
        EXPECT_NEAR(luvianTrimDb(s), row.trimDb, 1e-12) << row.speed << " " << row.drive;
    }
}

// The make-up keeps a -18 dBFS pink signal at its level: the prediction and its trim against the output
// (measured -0.85 .. +0.41 dB over these rows; without make-up drive 24 dB would add about 10 dB).
TEST(LuvianEngine, AutoGainKeepsThePinkLevel)
{
    const std::vector<double> x = pinkNoise(96000, 0.12589254117941673);
    for (int speed : {0, 1, 2})
        for (double drive : {4.8, 12.0, 24.0}) {
            LuvianSettings s;
            s.speed = speed;
            s.drive = drive;
            s.bump = 0.0;
            EXPECT_LT(LuvianEngine::AutoGainDb(s), 0.0);
            auto e = makeEngine(s);
            const Stereo out = render(*e, both(x, 1.0));
            const double gainDb = toDb(rms(out.l.data() + 48000, 48000) / rms(x.data() + 48000 - 81, 48000));
            EXPECT_NEAR(gainDb, 0.0, 1.0) << speed << " " << drive;
            s.autoGain = false;
            EXPECT_EQ(LuvianEngine::AutoGainDb(s), 0.0);
        }
    // The make-up follows Drive turned up on a running engine.
    LuvianSettings s;
    s.bump = 0.0;
    s.drive = 4.8;
    auto e = makeEngine(s);
    render(*e, both(x, 1.0));
    s.drive = 24.0;
    e->SetParams(s);
    const Stereo out = render(*e, both(x, 1.0));
    EXPECT_NEAR(toDb(rms(out.l.data() + 48000, 48000) / rms(x.data() + 48000 - 81, 48000)), 0.0, 1.0);
}

// A quiet signal leaves the level-dependent press at rest: the treble then sees only the shelf's fixed -3 dB, a
// second-order high shelf at the speed's corner moved down by Drive (12 kHz x 2^(-drive / 24) at 15 ips). Against
// a low tone a quiet high one loses what that shelf takes at its frequency.
TEST(LuvianEngine, QuietTrebleSeesOnlyTheFixedShelf)
{
    struct Row {
        int speed;
        double drive, hz;
    };
    for (const Row& r : {Row{1, 12.0, 8000.0}, Row{0, 24.0, 4000.0}, Row{2, 6.0, 12000.0}}) {
        SCOPED_TRACE(testing::Message() << "speed " << r.speed << ", drive " << r.drive << ", " << r.hz << " Hz");
        auto gainAt = [&](double hz) {
            LuvianSettings s;
            s.speed = r.speed;
            s.drive = r.drive;
            s.bump = 0.0;
            s.autoGain = false;
            auto e = makeEngine(s);
            const Stereo y = render(*e, both(sine(48000, hz, 48000.0, 0.001), 1.0));
            const std::vector<double> x = sine(24000, hz, 48000.0, 0.001);
            return toDb(rms(y.l.data() + 24000, 24000) / rms(x.data(), 24000));
        };
        const double cornerHz = luvianSpeedTable[r.speed].highCornerHz * std::exp2(-r.drive / 24.0);
        const double g = std::tan(std::numbers::pi * cornerHz / 48000.0);
        const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * r.hz / 48000.0);
        const std::complex<double> sn = (z - 1.0) / (z + 1.0) / g;
        const std::complex<double> d = sn * sn + std::numbers::sqrt2 * sn + 1.0;
        const double shelf = std::pow(10.0, -3.0 / 20.0);
        const std::complex<double> h = 1.0 + (shelf - 1.0) * sn * sn / d + (std::sqrt(shelf) - 1.0) * std::numbers::sqrt2 * sn / d;
        EXPECT_NEAR(gainAt(r.hz) - gainAt(300.0), toDb(std::abs(h)), 0.1);
    }
}

// Tone and Bump moved on a running engine glide to their settings: half a second on, the engine sounds like
// one that had them from the start.
TEST(LuvianEngine, ToneAndBumpMovedWhileRunningReachTheirSettings)
{
    struct Row {
        double tone, bump;
    };
    for (const Row& r : {Row{6.0, 2.0}, Row{-6.0, 2.0}, Row{0.0, 6.0}, Row{0.0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "tone " << r.tone << ", bump " << r.bump);
        const std::vector<double> x = pinkNoise(72000, 0.1);
        LuvianSettings before, after;
        after.tone = r.tone;
        after.bump = r.bump;
        auto moved = makeEngine(before), fresh = makeEngine(after);
        const Stereo in = both(x, 1.0);
        const Stereo a = render(*moved, in, 256, 2, 24000, [&] { moved->SetParams(after); });
        const Stereo b = render(*fresh, in);
        double difference = 0.0, level = 0.0;
        for (size_t n = 48000; n < x.size(); ++n) {
            difference += (a.l[n] - b.l[n]) * (a.l[n] - b.l[n]);
            level += b.l[n] * b.l[n];
        }
        EXPECT_LT(toDb(std::sqrt(difference / level)), -60.0);
    }
}

TEST(LuvianEngine, TransferCurve)
{
    LuvianSettings s;
    s.drive = 0.0;
    s.round = 0.8;
    std::vector<float> out(256);
    LuvianEngine::TransferCurve(s, -48.0, 0.0, out.data(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(out[i], -48.0 + i * 48.0 / 255.0, 1e-4) << i;

    float one = 0.0f;
    LuvianEngine::TransferCurve(s, -12.0, 0.0, &one, 1);
    EXPECT_NEAR(one, -12.0f, 1e-4);
    float untouched = 7.0f;
    LuvianEngine::TransferCurve(s, -12.0, 0.0, &untouched, 0);
    EXPECT_EQ(untouched, 7.0f);

    // Driven hard, the curve flattens below its ceiling of 1 and keeps rising.
    s.drive = 24.0;
    LuvianEngine::TransferCurve(s, -48.0, 0.0, out.data(), 256);
    EXPECT_NEAR(out[0], -24.0, 0.5);
    for (int i = 1; i < 256; ++i) EXPECT_GE(out[i], out[i - 1]) << i;
    EXPECT_LT(out[255], 0.5);
    EXPECT_GT(out[255], -3.0);
    EXPECT_LT(out[255] - out[200], 2.0);

    // The curve is the engine's: a loud 100 Hz sine (where the emphasis pair, the shelf and the playback filters
    // at 0 dB hardly act) comes out with the curve's peak, also at a drive under 2.4 dB, where the stage's wet is
    // blended with the driven dry. (Driven into the ceiling, the filters' ringing lifts the peak over the curve.)
    for (const auto& [drive, levelDb] : {std::pair{1.2, 0.0}, std::pair{3.0, -3.0}, std::pair{6.0, -3.0}}) {
        LuvianSettings t = playbackOnly();
        t.drive = drive;
        t.autoGain = false;
        float expected = 0.0f;
        LuvianEngine::TransferCurve(t, levelDb, levelDb, &expected, 1);
        auto e = makeEngine(t);
        const Stereo y = render(*e, both(sine(24000, 100.0, 48000.0, std::pow(10.0, levelDb / 20.0)), 1.0));
        double peak = 0.0;
        for (size_t n = 12000; n < y.size(); ++n) peak = std::max(peak, y.l[n]);
        EXPECT_NEAR(toDb(peak), expected, 0.05) << drive << " dB drive at " << levelDb << " dBFS";
    }
}

TEST(LuvianEngine, MixZeroIsTheInputDelayed)
{
    for (bool track : {false, true}) {
        LuvianSettings s;
        s.mix = 0.0;
        s.drive = 24.0;
        s.autoLevel = true;
        s.track = track;
        auto e = makeEngine(s);
        EXPECT_EQ(e->LatencySamples(), track ? 10 : 81);
        const Stereo in = both(scaled(RealNoise(5000, 3), 0.9), -0.7);
        const Stereo out = render(*e, in, 77);
        const size_t d = track ? 10 : 81;
        for (size_t n = 0; n < in.size(); ++n) {
            ASSERT_EQ(out.l[n], n >= d ? in.l[n - d] : 0.0) << n;
            ASSERT_EQ(out.r[n], n >= d ? in.r[n - d] : 0.0) << n;
        }
    }
}

TEST(LuvianEngine, TrackAndLuvianInFadeOver30Ms)
{
    // Track on at 2048 (mix 0: the two dry paths), from the 81-sample to the 10-sample delay.
    LuvianSettings s;
    s.mix = 0.0;
    auto e = makeEngine(s);
    const Stereo in = both(scaled(RealNoise(6000, 4), 0.6), 1.0);
    Stereo out = render(*e, in, 256, 2, 2048, [&] {
        s.track = true;
        e->SetParams(s);
    });
    for (size_t n = 0; n < 2048; ++n) ASSERT_EQ(out.l[n], n >= 81 ? in.l[n - 81] : 0.0) << n;
    for (int k = 0; k < 2000; ++k) {
        const size_t n = 2048 + k;
        const double w = raisedCosine((k + 1) / 1440.0);
        ASSERT_NEAR(out.l[n], (1.0 - w) * in.l[n - 81] + w * in.l[n - 10], 1e-12) << k;
    }

    // Luvian In off: the input delayed by the current latency once the fade is done; the tape heard before.
    for (bool track : {false, true}) {
        LuvianSettings t;
        t.drive = 18.0;
        t.track = track;
        auto f = makeEngine(t);
        out = render(*f, in, 128, 2, 1024, [&] {
            t.luvianIn = false;
            f->SetParams(t);
        });
        const size_t d = track ? 10 : 81;
        double heard = 0.0;
        for (size_t n = 1024; n < 1400; ++n) heard += std::fabs(out.l[n] - in.l[n - d]);
        EXPECT_GT(heard, 1.0);
        for (size_t n = 1024 + 1440; n < in.size(); ++n) ASSERT_EQ(out.l[n], in.l[n - d]) << track << " " << n;
    }
}

TEST(LuvianEngine, NonFiniteInputIsProcessedAsSilence)
{
    LuvianSettings s;
    s.drive = 15.0;
    s.autoLevel = true;
    Stereo in = both(sine(9600, 300.0, 48000.0, 0.4), -1.0);
    Stereo cleaned = in;
    in.l[1000] = std::numeric_limits<double>::quiet_NaN();
    in.r[1001] = std::numeric_limits<double>::infinity();
    in.l[3000] = -std::numeric_limits<double>::infinity();
    for (size_t n : {1000, 3000}) cleaned.l[n] = 0.0;
    cleaned.r[1001] = 0.0;
    auto e = makeEngine(s), reference = makeEngine(s);
    const Stereo out = render(*e, in, 128), expected = render(*reference, cleaned, 128);
    // Mix 1: the dry, which carries the sample as received, is not heard.
    EXPECT_EQ(out.l, expected.l);
    EXPECT_EQ(out.r, expected.r);
}

TEST(LuvianEngine, OneChannelMatchesTheStereoPathOnDualMono)
{
    for (bool track : {false, true}) {
        LuvianSettings s;
        s.drive = 20.0;
        s.track = track;
        const Stereo in = both(scaled(RealNoise(4000, 5), 0.7), 1.0);
        auto mono = makeEngine(s), stereo = makeEngine(s);
        const Stereo a = render(*mono, in, 256, 1), b = render(*stereo, in, 256, 2);
        for (size_t n = 0; n < in.size(); ++n) ASSERT_NEAR(a.l[n], b.l[n], 1e-12) << track << " " << n;
    }
}

// Two channels through the paired form of the filters around the stage against the per-channel form, bit for
// bit: different signals on the two sides (a bad sample on each), the settings changed part-way so that
// filters glide, Track fades both paths in and out and a cleared path comes back.
TEST(LuvianEngine, PairedChannelsMatchThePerChannelForm)
{
    struct Case {
        const char* name;
        void (*start)(LuvianSettings&);
        void (*change)(LuvianSettings&);
    };
    const Case cases[] = {
        {"defaults", [](LuvianSettings&) {}, [](LuvianSettings&) {}},
        {"drive, tone, bump and speed glide", [](LuvianSettings& s) { s.drive = 3.0; },
         [](LuvianSettings& s) {
             s.drive = 22.0;
             s.tone = -5.0;
             s.bump = 6.0;
             s.speed = 0;
         }},
        {"track in", [](LuvianSettings&) {}, [](LuvianSettings& s) { s.track = true; }},
        {"track out", [](LuvianSettings& s) { s.track = true; }, [](LuvianSettings& s) { s.track = false; }},
        {"auto level, mix and output", [](LuvianSettings& s) { s.autoLevel = true; },
         [](LuvianSettings& s) {
             s.autoLevel = true;
             s.mix = 0.3;
             s.output = 5.0;
         }},
        {"drive 0", [](LuvianSettings& s) { s.drive = 0.0; }, [](LuvianSettings& s) { s.drive = 0.0; }},
    };
    Stereo in(9000);
    const std::vector<double> noise = RealNoise(9000, 12);
    for (size_t n = 0; n < in.size(); ++n) {
        in.l[n] = 0.8 * noise[n];
        in.r[n] = 0.6 * std::sin(0.021 * double(n)) - 0.3 * noise[(n * 7) % noise.size()];
    }
    in.l[1234] = std::numeric_limits<double>::quiet_NaN();
    in.r[5678] = std::numeric_limits<double>::infinity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LuvianSettings start, changed;
        c.start(start);
        c.change(changed);
        Stereo results[2];
        for (bool isPaired : {true, false}) {
            LuvianEngine::AllowPairedChannels(isPaired);
            auto e = makeEngine(start);
            results[isPaired] = render(*e, in, 100, 2, 3000, [&] { e->SetParams(changed); });
        }
        LuvianEngine::AllowPairedChannels(true);
        for (size_t n = 0; n < in.size(); ++n) {
            ASSERT_EQ(results[1].l[n], results[0].l[n]) << n;
            ASSERT_EQ(results[1].r[n], results[0].r[n]) << n;
        }
    }
}

// Chunks follow the running sample count, so a block that starts at count 10 takes 6 samples, then the rest.
TEST(LuvianEngine, BlockSizeDoesNotChangeTheOutput)
{
    LuvianSettings s;
    s.drive = 12.0;
    s.autoLevel = true;
    const Stereo in = both(scaled(RealNoise(5000, 6), 0.5), -0.5);
    for (int channels : {1, 2}) {
        auto reference = makeEngine(s);
        const Stereo expected = render(*reference, in, 5000, channels);
        for (int block : {1, 3, 10, 64, 511}) {
            auto e = makeEngine(s);
            const Stereo out = render(*e, in, block, channels);
            for (size_t n = 0; n < in.size(); ++n) ASSERT_EQ(out.l[n], expected.l[n]) << block << " " << n;
        }
    }
}

// A setting changed while running is heard and glides the same whatever the host block (the engine takes a chunk
// whose settings rest at its start as resting throughout, so a glide that ends inside a chunk must still be taken);
// and after a reset, new settings sound as they do after a reset of an engine that had them all along.
TEST(LuvianEngine, ChangedSettingsDoNotDependOnTheBlockSize)
{
    LuvianSettings start;
    start.drive = 12.0;
    start.autoLevel = true;
    struct Case {
        const char* name;
        void (*change)(LuvianSettings&);
    };
    const Case cases[] = {
        {"drive", [](LuvianSettings& s) { s.drive = 20.0; }},
        {"tone and bump", [](LuvianSettings& s) {
             s.tone = 4.0;
             s.bump = 3.0;
         }},
        {"speed", [](LuvianSettings& s) { s.speed = 2; }},
        {"mix", [](LuvianSettings& s) { s.mix = 0.4; }},
        {"output", [](LuvianSettings& s) { s.output = -6.0; }},
        {"track", [](LuvianSettings& s) { s.track = true; }},
        {"in off", [](LuvianSettings& s) { s.luvianIn = false; }},
    };
    const Stereo in = both(scaled(RealNoise(9600, 8), 0.5), -0.5);
    const size_t changeAt = 4800;
    auto unchangedEngine = makeEngine(start);
    const Stereo unchanged = render(*unchangedEngine, in);
    const auto after = [&](const std::vector<double>& x) {
        return std::vector<double>(x.begin() + changeAt + 960, x.end());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LuvianSettings changed = start;
        c.change(changed);
        Stereo expected;
        for (int block : {1, 16, 480}) {
            auto e = makeEngine(start);
            const Stereo out = render(*e, in, block, 2, changeAt, [&] { e->SetParams(changed); });
            if (block == 1) {
                expected = out;
                EXPECT_NE(after(out.l), after(unchanged.l)) << "the change is heard";
                continue;
            }
            for (size_t n = 0; n < in.size(); ++n) ASSERT_EQ(out.l[n], expected.l[n]) << block << " " << n;
        }
        auto steady = makeEngine(changed);
        auto reset = makeEngine(start);
        render(*steady, in);
        render(*reset, in);
        reset->SetParams(changed);
        steady->Reset();
        reset->Reset();
        const Stereo a = render(*steady, in), b = render(*reset, in);
        EXPECT_EQ(a.l, b.l);
        EXPECT_EQ(a.r, b.r);
    }
}

TEST(LuvianEngine, ResetGivesTheFirstRunAgain)
{
    LuvianSettings s;
    s.drive = 21.0;
    s.speed = 0;
    s.tone = 3.0;
    auto e = makeEngine(s);
    const Stereo in = both(scaled(RealNoise(3000, 7), 0.6), 0.4);
    const Stereo first = render(*e, in);
    e->Reset();
    const Stereo second = render(*e, in);
    EXPECT_EQ(first.l, second.l);
    EXPECT_EQ(first.r, second.r);
    // A rate of 0 or less, or not a number, is taken as 48 kHz.
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        const Stereo out = render(*makeEngine(s, rate), in);
        EXPECT_EQ(out.l, first.l) << rate;
        EXPECT_EQ(out.r, first.r) << rate;
    }
}

// Settings A, audio, settings B, Reset: the next run must be that of a fresh engine given B. Each row changes
// what a glide, a cached value or a filter state could carry across the Reset.
TEST(LuvianEngine, ResetAfterNewSettingsSoundsLikeAFreshEngine)
{
    auto with = [](auto change) { return changed(LuvianSettings{}, change); };
    const LuvianSettings hot = with([](LuvianSettings& s) {
        s.drive = 21.0;
        s.speed = 0;
        s.tone = 3.0;
    });
    const std::vector<ResetCase<LuvianSettings>> cases = {
        {"same settings", hot, hot},
        {"drive, speed, tone, bump", hot, with([](LuvianSettings& s) {
             s.drive = 4.0;
             s.speed = 2;
             s.tone = -5.0;
             s.bump = 6.0;
         })},
        {"round, mix, output", hot, with([](LuvianSettings& s) {
             s.round = 1.0;
             s.mix = 0.4;
             s.output = -7.0;
         })},
        {"auto gain off", hot, with([](LuvianSettings& s) { s.autoGain = false; })},
        {"track on", hot, with([](LuvianSettings& s) { s.track = true; })},
        {"track off", with([](LuvianSettings& s) { s.track = true; }), hot},
        {"effect out", hot, with([](LuvianSettings& s) { s.luvianIn = false; })},
        {"auto level off", with([](LuvianSettings& s) {
             s.drive = 21.0;
             s.autoLevel = true;
         }),
         hot},
        {"effect back in, track on", with([](LuvianSettings& s) {
             s.drive = 14.6;
             s.round = 0.86;
             s.tone = 4.7;
             s.speed = 2;
             s.mix = 0.75;
             s.luvianIn = false;
             s.autoLevel = true;
         }),
         with([](LuvianSettings& s) {
             s.drive = 11.3;
             s.speed = 2;
             s.track = true;
         })},
        {"speed only", hot, with([](LuvianSettings& s) {
             s.drive = 21.0;
             s.tone = 3.0;
         })},
    };
    const Stereo in = both(scaled(RealNoise(3000, 7), 0.6), 0.4);
    auto make = [](const LuvianSettings& s, double rate) { return makeEngine(s, rate); };
    ExpectResetSoundsFresh(make, cases, in, {48000.0, 96000.0, 44100.0});
}

TEST(LuvianEngine, SilenceAndMeterRecords)
{
    auto e = makeEngine(LuvianSettings{});
    const Stereo quiet = render(*e, Stereo(9600));
    for (size_t n = 0; n < quiet.size(); ++n) ASSERT_EQ(quiet.l[n], 0.0);
    for (const MeterRecord& r : drain<MeterRecord>(*e)) {
        EXPECT_EQ(r.inputRmsDb, -120.0f);
        EXPECT_EQ(r.outputRmsDb, -120.0f);
        EXPECT_EQ(r.inputPeak, 0.0f);
        EXPECT_EQ(r.clipDb, 0.0f);
    }
    LuvianSettings s;
    s.drive = 24.0;
    e = makeEngine(s, 44100.0);
    render(*e, both(sine(176 * 30, 1000.0, 44100.0, 0.8), 1.0));
    const std::vector<MeterRecord> records = drain<MeterRecord>(*e);
    ASSERT_EQ(records.size(), 30u);  // 4 ms frames of 176 samples
    EXPECT_NEAR(records.back().inputRmsDb, toDb(0.8 / std::sqrt(2.0)), 0.05);
    EXPECT_NEAR(records.back().inputPeak, 0.8, 1e-3);
    EXPECT_GT(records.back().clipDb, 3.0);

    e->SetMetering(false);
    render(*e, both(sine(4800, 1000.0, 44100.0, 0.8), 1.0));
    EXPECT_TRUE(drain<MeterRecord>(*e).empty());
}

TEST(LuvianEngine, FurtherChannelsAreCopied)
{
    auto e = makeEngine(LuvianSettings{});
    const std::vector<double> a = RealNoise(300, 8), b = RealNoise(300, 9);
    std::vector<double> o0(300), o1(300), o2(300);
    const double* ins[3] = {a.data(), a.data(), b.data()};
    double* outs[3] = {o0.data(), o1.data(), o2.data()};
    e->Process(ins, outs, 3, 300);
    EXPECT_EQ(o2, b);
}

TEST(LuvianEngine, ProcessDoesNotAllocate)
{
    LuvianSettings s;
    s.autoLevel = true;
    auto e = makeEngine(s);
    const Stereo in = both(scaled(RealNoise(4096, 10), 0.5), 1.0);
    Stereo out(4096);
    const double* ins[2] = {in.l.data(), in.r.data()};
    double* outs[2] = {out.l.data(), out.r.data()};
    ScopedAllocationCount count;
    for (int i = 0; i < 12; ++i) {
        s.drive = 2.0 * i;
        s.speed = i % 3;
        s.track = i % 4 == 1;
        s.luvianIn = i != 7;
        e->SetParams(s);
        e->Process(ins, outs, 2, 512);
    }
    e->Reset();
    e->Prepare(96000.0, 512);
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
}  // namespace nuvel
