// The exciter's engine: the band gains and drive constants, Top's direction on the added top octave, where the dry
// signal comes out on each path, the silent, off and mix-0 cases, the figures that follow the sample rate, the silent meter, the Track crossfade with
// its warm-up and reversal, channel pairing, and the meter recovering after a bad input sample.
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/nolvea/NolveaEngine.h"

namespace nuvel {
namespace {

constexpr double kPi = std::numbers::pi;

// Fixed-seed noise with a tone: enough top end for both bands.
std::vector<double> Voice(size_t n, unsigned seed, double level = 0.2)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = level * (0.5 * dist(rng) + std::sin(2.0 * kPi * 440.0 / 48000.0 * double(i)));
    return x;
}

// A sine at 0.3, 48 kHz.
std::vector<double> Tone(size_t n, double hz)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = 0.3 * std::sin(2.0 * kPi * hz / 48000.0 * double(i));
    return x;
}

std::unique_ptr<NolveaEngine> MakeEngine(const NolveaSettings& s, double rate = 48000.0)
{
    auto engine = std::make_unique<NolveaEngine>();
    engine->SetParams(s);
    engine->Prepare(rate, 512);
    return engine;
}

// Stereo in blocks of `block`; the same signal on both channels unless right is given.
void Play(NolveaEngine& engine, std::vector<double>& left, std::vector<double>& right, int block = 256)
{
    for (size_t at = 0; at < left.size(); at += size_t(block)) {
        const int n = int(std::min(left.size() - at, size_t(block)));
        double* io[2] = {left.data() + at, right.data() + at};
        engine.Process(io, io, 2, n);
    }
}

NolveaSettings DefaultPreset()
{
    NolveaSettings s;
    s.midAmount = 0.25;
    s.highAmount = 0.25;
    s.outputDb = 0.24;
    return s;
}

std::vector<MeterFrame> DrainMeters(NolveaEngine& engine)
{
    std::vector<MeterFrame> frames;
    MeterBatch batch;
    for (int count; (count = engine.Meters().Drain(batch)) > 0;)
        frames.insert(frames.end(), batch.begin(), batch.begin() + count);
    return frames;
}

TEST(NolveaEngine, BandGainsAndDriveConstants)
{
    struct Case {
        double amount, midGain, highGain;
    };
    for (const Case& c : {Case{1.0, 2.532, 6.622}, Case{0.25, 0.522, 1.365}, Case{0.0, 0.0, 0.0}}) {
        NolveaSettings s;
        s.midAmount = s.highAmount = c.amount;
        auto engine = MakeEngine(s);
        EXPECT_NEAR(engine->MidGain(), c.midGain, 0.001) << c.amount;
        EXPECT_NEAR(engine->HighGain(), c.highGain, 0.001) << c.amount;
    }
    auto engine = MakeEngine(DefaultPreset());
    std::vector<double> left(1, 0.0), right(1, 0.0);
    Play(*engine, left, right);
    EXPECT_NEAR(engine->Knee(), 0.4330, 0.0001);
    EXPECT_NEAR(engine->OddCoefficient(), 0.0312, 1e-9);
    EXPECT_NEAR(engine->LiftLevel(), 0.3258, 0.0001);
}

TEST(NolveaEngine, SettingsAreClamped)
{
    struct Case {
        double mid, high, expectMid, expectHigh;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{1400, 13000, 1500, 12000}, Case{1500, 12000, 1500, 12000}, Case{nan, nan, 1500, 5000}}) {
        NolveaSettings s;
        s.midFromHz = c.mid;
        s.highFromHz = c.high;
        s.outputDb = nan;
        s.drive = 7.0;
        NolveaEngine engine;
        engine.SetParams(s);
        EXPECT_EQ(engine.Settings().midFromHz, c.expectMid);
        EXPECT_EQ(engine.Settings().highFromHz, c.expectHigh);
        EXPECT_EQ(engine.Settings().outputDb, -12.0);
        EXPECT_EQ(engine.Settings().drive, 1.0);
    }
}

// Top shapes the lift's content above 12 kHz: a cut takes the added part's top octave down, a boost raises it, as
// against Top 0 on the same quiet voice. Measured as the added part's energy in the 14 to 20 kHz bins.
TEST(NolveaEngine, TopLowersOrRaisesTheAddedTopOctave)
{
    const auto topEnergy = [](double topDb) {
        NolveaSettings s = DefaultPreset();
        s.highAmount = 0.5;
        s.outputDb = 0.0;
        s.topDb = topDb;
        auto engine = MakeEngine(s);
        const std::vector<double> x = Voice(16384, 9, 0.05);
        std::vector<double> left = x, right = x;
        Play(*engine, left, right);
        constexpr size_t kFrom = 8192, kLength = 8192;
        double energy = 0.0;
        for (size_t bin = kLength * 14000 / 48000; bin <= kLength * 20000 / 48000; ++bin) {
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < kLength; ++i) {
                const double added = left[kFrom + i] - x[kFrom + i - 68];
                const double a = 2.0 * kPi * double(bin * i) / double(kLength);
                re += added * std::cos(a);
                im -= added * std::sin(a);
            }
            energy += re * re + im * im;
        }
        return energy;
    };
    const double flat = topEnergy(0.0);
    EXPECT_LT(topEnergy(-12.0), 0.5 * flat);
    EXPECT_GT(topEnergy(12.0), 2.0 * flat);
    EXPECT_LT(topEnergy(12.0), std::pow(1.0 + 2.981, 2.0) * flat);
}

// The dry share of an impulse: 68 samples late on the FIR path, on time with Track.
TEST(NolveaEngine, ImpulseComesOutWhereTheLatencySays)
{
    for (const bool track : {false, true}) {
        NolveaSettings s = DefaultPreset();
        s.track = track;
        auto engine = MakeEngine(s);
        std::vector<double> left(1024, 0.0), right(1024, 0.0);
        left[0] = right[0] = 1.0;
        Play(*engine, left, right);
        size_t peak = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (std::fabs(left[i]) > std::fabs(left[peak]))
                peak = i;
        EXPECT_EQ(peak, track ? 0u : 68u) << "track " << track;
        // The dry share and the lift of the impulse's own top end, aligned with it.
        EXPECT_GT(left[peak], std::pow(10.0, 0.24 / 20.0));
    }
}

// Amounts 0, In off and Mix 0: the delayed input, exactly, with or without the output gain. An engine never given
// settings runs at its defaults: amounts 0 and the output at 0 dB.
TEST(NolveaEngine, SilentOffAndDryCasesGiveTheDelayedInput)
{
    struct Case {
        const char* what;
        double amount, mix;
        bool effectIn;
        double expectedGainDb;
        bool isUnset = false;
    };
    for (const Case& c : {Case{"amounts 0", 0.0, 1.0, true, 6.0}, Case{"In off", 0.5, 1.0, false, 0.0},
                          Case{"Mix 0", 0.5, 0.0, true, 6.0}, Case{"never set", 0.0, 1.0, true, 0.0, true}}) {
        NolveaSettings s;
        s.midAmount = s.highAmount = c.amount;
        s.mix = c.mix;
        s.effectIn = c.effectIn;
        s.outputDb = 6.0;
        s.drive = 1.0;
        s.transients = 1.0;
        s.topDb = 12.0;
        s.snap = 1.0;
        auto engine = c.isUnset ? std::make_unique<NolveaEngine>() : MakeEngine(s);
        if (c.isUnset) engine->Prepare(48000.0, 512);
        const std::vector<double> x = Voice(4800, 3);
        std::vector<double> left = x, right = x;
        Play(*engine, left, right);
        const double gain = std::pow(10.0, c.expectedGainDb / 20.0);
        for (size_t i = 0; i < x.size(); ++i) {
            const double expected = i < 68 ? 0.0 : x[i - 68] * gain;
            ASSERT_NEAR(left[i], expected, 1e-12 * (1.0 + std::fabs(expected))) << c.what << " at " << i;
        }
        if (!c.effectIn) {
            for (const MeterFrame& f : DrainMeters(*engine))
                ASSERT_EQ(f.gainReductionDb, 0.0f) << c.what;
        }
    }
}

// Turning both amounts to 0 while playing fades to the delayed input over 30 ms, and is exactly it from then on.
TEST(NolveaEngine, AmountsTo0FadeToTheDelayedInputIn30Ms)
{
    NolveaSettings s = DefaultPreset();
    s.outputDb = 0.0;
    auto engine = MakeEngine(s);
    const std::vector<double> x = Voice(14400, 5);
    std::vector<double> left = x, right = x;
    constexpr size_t kSwitch = 4800;
    for (size_t at = 0; at < left.size(); at += 96) {
        if (at == kSwitch) {
            s.midAmount = s.highAmount = 0.0;
            engine->SetParams(s);
        }
        double* io[2] = {left.data() + at, right.data() + at};
        engine->Process(io, io, 2, 96);
    }
    size_t lastDifferent = 0;
    for (size_t i = 68; i < x.size(); ++i)
        if (left[i] != x[i - 68]) lastDifferent = i;
    EXPECT_GE(lastDifferent, kSwitch + 1400);
    EXPECT_LE(lastDifferent, kSwitch + 1440);
}

// While In is off the paths rest; back on, the one heard starts warmed up on the last 127 input samples: once the
// fade is over, the output is exactly that of an engine whose input began 127 samples before In went on. A path
// that kept running would remember the older input; one restarted cold would lack the 127 samples.
TEST(NolveaEngine, PathsRestWhileInIsOffAndComeBackWarmedUp)
{
    NolveaSettings on = DefaultPreset();
    NolveaSettings off = on;
    off.effectIn = false;
    const size_t offAt = 3000, onAt = 6000, n = 12000;
    const std::vector<double> x = Voice(n, 8);
    auto toggled = MakeEngine(on);
    std::vector<double> a = x, a2 = x;
    for (size_t i = 0; i < n; ++i) {
        if (i == offAt)
            toggled->SetParams(off);
        if (i == onAt)
            toggled->SetParams(on);
        double* io[2] = {&a[i], &a2[i]};
        toggled->Process(io, io, 2, 1);
    }
    std::vector<double> late(n, 0.0);
    std::copy(x.begin() + long(onAt - 127), x.end(), late.begin() + long(onAt - 127));
    std::vector<double> b = late, b2 = late;
    Play(*MakeEngine(on), b, b2);
    for (size_t i = onAt + 1440; i < n; ++i)
        ASSERT_NEAR(a[i], b[i], 1e-12) << i;
    double largestAdded = 0.0;
    for (size_t i = onAt + 1440; i < n; ++i)
        largestAdded = std::max(largestAdded, std::fabs(b[i] - x[i - 68] * std::pow(10.0, on.outputDb / 20.0)));
    EXPECT_GT(largestAdded, 0.01) << "the wet signal is heard, so the comparison sees the paths";
}

// The meter frame, the wet anti-alias low-pass and the 30 ms crossfades at three rates.
TEST(NolveaEngine, FiguresThatFollowTheRate)
{
    struct Case {
        double rate;
        int fadeSamples, meterFrame;
        double antiAliasHz;
    };
    for (const Case& c : {Case{44100, 1323, 176, 19845}, Case{48000, 1440, 192, 20000}, Case{192000, 5760, 768, 20000}}) {
        NolveaSettings s = DefaultPreset();
        auto engine = MakeEngine(s, c.rate);
        EXPECT_EQ(engine->Meters().FrameLengthSamples(), c.meterFrame) << c.rate;
        nolvea::Svf8Design expected;
        nolvea::designButterworthSvf8(expected, c.antiAliasHz, 2.0 * c.rate);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(engine->Core().antiAlias[0].a1[i], expected.a1[i]) << c.rate;
        s.track = true;
        engine->SetParams(s);
        int samples = 0;
        double one[2] = {0.0, 0.0};
        double* io[2] = {&one[0], &one[1]};
        while (!engine->TrackFade().IsDone() && samples < 100000) {
            engine->Process(io, io, 2, 1);
            ++samples;
        }
        EXPECT_EQ(samples, c.fadeSamples) << c.rate;
    }
}

TEST(NolveaEngine, SilenceMetersNothing)
{
    auto engine = MakeEngine(DefaultPreset());
    std::vector<double> left(9600, 0.0), right(9600, 0.0);
    Play(*engine, left, right);
    const std::vector<MeterFrame> frames = DrainMeters(*engine);
    ASSERT_FALSE(frames.empty());
    for (const MeterFrame& f : frames) {
        EXPECT_EQ(f.gainReductionDb, 0.0f);
        EXPECT_EQ(f.inputPeakDb, -120.0f);
    }
    NolveaEngine::SpectrumPair pair;
    int count = 0;
    while (engine->Spectrum().Pop(pair)) {
        ASSERT_EQ(pair.dry, 0.0f);
        ASSERT_EQ(pair.added, 0.0f);
        ++count;
    }
    EXPECT_EQ(count, 9600);
}

// With metering off (the editor closed) neither the meters nor the spectrum ring are filled and the sound is the
// same to the bit; turned on again, the meter starts from silence, not from what it read before.
TEST(NolveaEngine, MeteringOffLeavesTheSoundAlone)
{
    auto metered = MakeEngine(DefaultPreset());
    auto quiet = MakeEngine(DefaultPreset());
    const std::vector<double> x = Voice(24000, 4);
    std::vector<double> a = x, a2 = x, b = x, b2 = x;
    Play(*metered, a, a2);
    Play(*quiet, b, b2);
    const double readBefore = quiet->AddedDb();
    EXPECT_GT(readBefore, -60.0);
    DrainMeters(*quiet);
    NolveaEngine::SpectrumPair pair;
    while (quiet->Spectrum().Pop(pair)) {
    }

    quiet->SetMetering(false);
    std::vector<double> c = x, c2 = x, d = x, d2 = x;
    Play(*metered, c, c2);
    Play(*quiet, d, d2);
    EXPECT_EQ(c, d);
    EXPECT_EQ(c2, d2);
    EXPECT_TRUE(DrainMeters(*quiet).empty());
    EXPECT_FALSE(quiet->Spectrum().Pop(pair));
    EXPECT_EQ(quiet->AddedDb(), readBefore) << "nothing metered while off";

    quiet->SetMetering(true);
    EXPECT_EQ(quiet->AddedDb(), -120.0);
    std::vector<double> e = x, e2 = x;
    Play(*quiet, e, e2);
    EXPECT_FALSE(DrainMeters(*quiet).empty());
    EXPECT_TRUE(quiet->Spectrum().Pop(pair));
    EXPECT_NEAR(quiet->AddedDb(), readBefore, 0.5);
}

// The meter shows the added part against the dry's own top, taken through a 2 kHz second-order Butterworth
// high-pass: the power of what the engine added over the tone's power through that high-pass, plus 60 dB. A tone at
// 10 kHz passes it whole, one at 2.5 kHz loses 1.5 dB in it.
TEST(NolveaEngine, MeterReadsTheAddedPartAgainstTheDrysTop)
{
    for (double hz : {10000.0, 2500.0}) {
        SCOPED_TRACE(hz);
        NolveaSettings s = DefaultPreset();
        s.outputDb = 0.0;
        auto engine = MakeEngine(s);
        const size_t n = 72000;
        const std::vector<double> x = Tone(n, hz);
        std::vector<double> l = x, r = x;
        Play(*engine, l, r);
        double added = 0.0, dry = 0.0;
        for (size_t i = n - 24000; i < n; ++i) {
            const double d = x[i - NolveaEngine::kLatency];
            added += (l[i] - d) * (l[i] - d);
            dry += d * d;
        }
        const double ratio = std::tan(kPi * hz / 48000.0) / std::tan(kPi * 2000.0 / 48000.0);
        const double topShare = std::pow(ratio, 4.0) / (1.0 + std::pow(ratio, 4.0));
        const std::vector<MeterFrame> frames = DrainMeters(*engine);
        ASSERT_GT(frames.size(), 10u);
        EXPECT_NEAR(frames.back().gainReductionDb, 10.0 * std::log10(added / (dry * topShare)) + 60.0, 0.3);
    }
}

// A voice that starts 100 samples before Track goes on: the warm-up sees all of it, so the IIR path takes over in
// exactly the state of an engine that ran it all along, and every output sample is the blend of the Track-off and
// Track-on engines' outputs by the crossfade's weight (output gain 1: the mix is linear).
TEST(NolveaEngine, TrackCrossfadesOntoAWarmedPathAndReverses)
{
    NolveaSettings s = DefaultPreset();
    s.outputDb = 0.0;
    NolveaSettings on = s;
    on.track = true;
    auto fir = MakeEngine(s);
    auto iir = MakeEngine(on);
    auto toggled = MakeEngine(s);
    const size_t start = 2000, toggle = 2100, n = 6000;
    std::vector<double> x(n, 0.0);
    const std::vector<double> voice = Voice(n - start, 5);
    std::copy(voice.begin(), voice.end(), x.begin() + long(start));
    std::vector<double> a = x, a2 = x, b = x, b2 = x, c = x, c2 = x;
    Play(*fir, a, a2);
    Play(*iir, b, b2);
    double largestDifference = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (i == toggle)
            toggled->SetParams(on);
        double* io[2] = {&c[i], &c2[i]};
        toggled->Process(io, io, 2, 1);
        const double w = toggled->TrackFade().Weight();
        const double expected = a[i] + w * (b[i] - a[i]);
        ASSERT_NEAR(c[i], expected, 1e-9) << i;
        largestDifference = std::max(largestDifference, std::fabs(b[i] - a[i]));
    }
    EXPECT_GT(largestDifference, 0.01) << "the two paths differ, so the blend is seen";

    // Reversal: half-way, the fade turns back from where it stands at the same speed.
    toggled->SetParams(s);
    std::vector<double> more = Voice(2000, 6), more2 = more;
    double* io[2] = {more.data(), more2.data()};
    toggled->Process(io, io, 2, 1440);
    EXPECT_EQ(toggled->TrackFade().position, 0.0);
    toggled->SetParams(on);
    toggled->Process(io, io, 2, 500);
    toggled->SetParams(s);
    const double reached = toggled->TrackFade().position;
    EXPECT_NEAR(reached, 500.0 / 1440.0, 1e-9);
    io[0] += 500;
    io[1] += 500;
    toggled->Process(io, io, 2, 250);
    EXPECT_NEAR(toggled->TrackFade().position, 250.0 / 1440.0, 1e-9);
}

// Reset leaves nothing of what was played: on either path the engine then sounds exactly like a fresh one.
TEST(NolveaEngine, ResetSoundsLikeAFreshEngine)
{
    for (bool track : {false, true}) {
        SCOPED_TRACE(track ? "Track" : "FIR path");
        NolveaSettings s = DefaultPreset();
        s.track = track;
        auto used = MakeEngine(s), fresh = MakeEngine(s);
        std::vector<double> before = Voice(9600, 3), before2 = Voice(9600, 4);
        Play(*used, before, before2);
        used->Reset();
        std::vector<double> a = Voice(9600, 5), a2 = a, b = a, b2 = a;
        Play(*used, a, a2);
        Play(*fresh, b, b2);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i], b[i]) << i;
            ASSERT_EQ(a2[i], b2[i]) << i;
        }
    }
}

// The added part of a high tone is the same on both paths: neither the FIR path's fractional dry alignment nor the
// Track path's dry allpass colours what the lift takes from the dry (the paths agree within 0.1 dB up to 19 kHz;
// an allpass with its feedback sign turned round is 0.6-0.9 dB off, an alignment window that is not Blackman's
// 0.3-0.4 dB at the top).
TEST(NolveaEngine, TrackAddsAsMuchAsTheFirPath)
{
    for (double hz : {5000.0, 10000.0, 15000.0, 19000.0}) {
        SCOPED_TRACE(hz);
        auto addedAt = [&](bool track) {
            NolveaSettings s = DefaultPreset();
            s.outputDb = 0.0;
            s.track = track;
            auto engine = MakeEngine(s);
            const size_t n = 24000;
            const std::vector<double> x = Tone(n, hz);
            std::vector<double> l = x, r = x;
            Play(*engine, l, r);
            const size_t delay = track ? 0 : size_t(NolveaEngine::kLatency);
            double c = 0.0, q = 0.0;
            for (size_t i = 12000; i < n; ++i) {
                const double added = l[i] - x[i - delay];
                c += added * std::cos(2.0 * kPi * hz / 48000.0 * double(i));
                q += added * std::sin(2.0 * kPi * hz / 48000.0 * double(i));
            }
            return 20.0 * std::log10(std::hypot(c, q));
        };
        EXPECT_NEAR(addedAt(true), addedAt(false), 0.2);
    }
}

// One channel is paired with a silent partner; channels beyond eight are copied.
TEST(NolveaEngine, ChannelPairing)
{
    const NolveaSettings s = DefaultPreset();
    const int n = 4096;
    const std::vector<double> x = Voice(n, 7);
    auto stereo = MakeEngine(s);
    std::vector<double> left = x, right(n, 0.0);
    Play(*stereo, left, right, n);

    auto mono = MakeEngine(s);
    std::vector<double> single = x;
    double* monoIo[1] = {single.data()};
    mono->Process(monoIo, monoIo, 1, n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(single[i], left[i]) << i;

    auto nine = MakeEngine(s);
    std::vector<std::vector<double>> in(9, std::vector<double>(n, 0.0)), out(9, std::vector<double>(n, 0.0));
    in[0] = x;
    in[8] = Voice(n, 8);
    const double* ins[9];
    double* outs[9];
    for (int c = 0; c < 9; ++c) {
        ins[c] = in[c].data();
        outs[c] = out[c].data();
    }
    nine->Process(ins, outs, 9, n);
    EXPECT_EQ(out[8], in[8]);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(out[0][i], left[i]) << i;
}

// Seven or eight channels are pairs like stereo, also while the settings glide (the path then runs sample by
// sample): every pair of an 8-channel engine plays as a stereo engine given the same pair, and the lone seventh
// channel of a 7-channel engine as a mono engine. The first pair's own signal differs, so a pair that took
// another pair's samples reads beside it.
TEST(NolveaEngine, ManyChannelsPlayAsPairsWhileSettingsGlide)
{
    const int n = 6144, changeAt = 2048;
    NolveaSettings first = DefaultPreset(), then = first;
    then.midAmount = 0.7;
    then.highAmount = 0.6;
    then.drive = 0.8;
    // The signals of one engine run in two blocks with the change between them.
    auto run = [&](std::vector<std::vector<double>> io) {
        auto engine = MakeEngine(first);
        std::vector<double*> ptrs(io.size());
        for (int at : {0, changeAt}) {
            if (at == changeAt) engine->SetParams(then);
            for (size_t c = 0; c < io.size(); ++c) ptrs[c] = io[c].data() + at;
            engine->Process(ptrs.data(), ptrs.data(), int(io.size()), at == 0 ? changeAt : n - changeAt);
        }
        return io;
    };
    const std::vector<double> a = Voice(n, 3), b = Voice(n, 4), c = Voice(n, 5, 0.1);
    const auto stereo = run({a, b});
    const auto otherStereo = run({c, a});
    const auto mono = run({b});
    const auto eight = run({c, a, a, b, a, b, a, b});
    const auto seven = run({a, b, a, b, c, a, b});
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(eight[0][i], otherStereo[0][i]) << i;
        ASSERT_EQ(eight[1][i], otherStereo[1][i]) << i;
        for (int pair : {1, 2, 3}) {
            ASSERT_EQ(eight[2 * pair][i], stereo[0][i]) << "pair " << pair << " at " << i;
            ASSERT_EQ(eight[2 * pair + 1][i], stereo[1][i]) << "pair " << pair << " at " << i;
        }
        ASSERT_EQ(seven[6][i], mono[0][i]) << i;
    }
}

// One not-a-number input sample: the meters and the spectrum go on as before within a second.
TEST(NolveaEngine, MeterRecoversAfterANotANumber)
{
    auto clean = MakeEngine(DefaultPreset());
    auto hit = MakeEngine(DefaultPreset());
    const size_t n = 3 * 48000;
    const std::vector<double> x = Voice(n, 9);
    std::vector<double> a = x, a2 = x, b = x, b2 = x;
    b[48000] = std::numeric_limits<double>::quiet_NaN();
    Play(*clean, a, a2);
    // The spectrum ring drained after every block, as the idle tick does.
    size_t count = 0;
    for (size_t at = 0; at < n; at += 480) {
        double* io[2] = {b.data() + at, b2.data() + at};
        hit->Process(io, io, 2, 480);
        NolveaEngine::SpectrumPair pair;
        while (hit->Spectrum().Pop(pair)) {
            ASSERT_TRUE(std::isfinite(pair.dry) && std::isfinite(pair.added)) << count;
            ++count;
        }
    }
    EXPECT_EQ(count, n);
    EXPECT_GT(clean->AddedDb(), -60.0);
    EXPECT_NEAR(hit->AddedDb(), clean->AddedDb(), 0.5);
    const std::vector<MeterFrame> cleanFrames = DrainMeters(*clean);
    const std::vector<MeterFrame> hitFrames = DrainMeters(*hit);
    ASSERT_EQ(cleanFrames.size(), hitFrames.size());
    const size_t frameOfSecondTwo = 2 * 48000 / 192;
    for (size_t f = frameOfSecondTwo; f < hitFrames.size(); ++f)
        ASSERT_NEAR(hitFrames[f].gainReductionDb, cleanFrames[f].gainReductionDb, 0.5) << f;
    for (size_t i = 48000 + 200; i < n; ++i)
        ASSERT_TRUE(std::isfinite(b[i])) << i;
}

// The engine makes parts of a block ahead of its samples (the up-sampling and the loudness, and while nothing the
// FIR path sees but the knee and the lift's level moves, the rest of the path too): whatever moves, blocks of one
// sample must give what longer blocks give, to the bit. Auto Level moves the knee every sample; each other case
// changes a setting half-way, on a boundary of every block size.
TEST(NolveaEngine, OutputDoesNotDependOnTheHostBlockSize)
{
    NolveaSettings start = DefaultPreset();
    start.autoLevel = true;
    struct Case {
        const char* name;
        void (*change)(NolveaSettings&);
    };
    const Case cases[] = {
        {"Auto Level alone", [](NolveaSettings&) {}},
        {"Mid Nolvea", [](NolveaSettings& s) { s.midAmount = 0.6; }},
        {"Drive", [](NolveaSettings& s) { s.drive = 0.8; }},
        {"Mid From", [](NolveaSettings& s) { s.midFromHz = 4500.0; }},
        {"Mix", [](NolveaSettings& s) { s.mix = 0.5; }},
        {"Transients, Snap and Top", [](NolveaSettings& s) {
             s.transients = 0.7;
             s.snap = 0.5;
             s.topDb = 6.0;
         }},
        {"Track on", [](NolveaSettings& s) { s.track = true; }},
        {"In off", [](NolveaSettings& s) { s.effectIn = false; }},
    };
    const int n = 48000, changeAt = 24000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> expected[2];
        for (const int block : {1, 64, 500}) {
            auto engine = MakeEngine(start);
            std::vector<double> out[2] = {Voice(size_t(n), 3), Voice(size_t(n), 4)};
            for (int at = 0; at < n; at += block) {
                if (at == changeAt) {
                    NolveaSettings changed = start;
                    c.change(changed);
                    engine->SetParams(changed);
                }
                double* io[2] = {out[0].data() + at, out[1].data() + at};
                engine->Process(io, io, 2, std::min(block, n - at));
            }
            if (block == 1) {
                expected[0] = out[0];
                expected[1] = out[1];
                continue;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(out[ch][size_t(i)], expected[ch][size_t(i)])
                        << "block " << block << ", channel " << ch << ", sample " << i;
        }
    }
}

} // namespace
} // namespace nuvel
