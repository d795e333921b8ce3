// The HEMBRA cut engine from outside: latency and the passing paths, the depth of a cut against a fixed line,
// fades of a cut, Listen, In and Track, robustness and channel handling.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "plugins/hembra/HembraEngine.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

using Channels = std::vector<std::vector<double>>;

std::vector<double> Sine(size_t frames, double hz, double amplitude, double rate)
{
    std::vector<double> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    return x;
}

std::vector<double> Noise(size_t frames, double amplitude, unsigned seed)
{
    std::vector<double> x(frames);
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, amplitude);
    for (double& v : x) v = dist(rng);
    return x;
}

// Runs every channel through the engine in blocks; perBlock(startFrame) may change settings before a block.
template <class F>
Channels RunEngine(HembraEngine& engine, const Channels& in, int block, F&& perBlock)
{
    const int numChannels = static_cast<int>(in.size());
    Channels out(in.size(), std::vector<double>(in[0].size(), 0.0));
    std::vector<const double*> ins(numChannels);
    std::vector<double*> outs(numChannels);
    for (size_t pos = 0; pos < in[0].size(); pos += block) {
        perBlock(pos);
        const int n = static_cast<int>(std::min<size_t>(block, in[0].size() - pos));
        for (int c = 0; c < numChannels; ++c) {
            ins[c] = in[c].data() + pos;
            outs[c] = out[c].data() + pos;
        }
        engine.Process(ins.data(), outs.data(), numChannels, n);
    }
    return out;
}

Channels RunEngine(HembraEngine& engine, const Channels& in, int block = 480)
{
    return RunEngine(engine, in, block, [](size_t) {});
}

std::unique_ptr<HembraEngine> MakeEngine(const HembraSettings& s, double rate)
{
    auto engine = std::make_unique<HembraEngine>();
    engine->ApplySettings(s);
    engine->Prepare(rate, 8192);
    return engine;
}

double RmsDb(const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
    return 10.0 * std::log10(sum / (to - from) + 1e-30);
}

TEST(HembraEngine, LatencyFollowsTheRate)
{
    struct Row {
        double rate;
        int latency;
    };
    for (const Row& r : {Row{48000.0, 144}, Row{44100.0, 132}, Row{96000.0, 288}, Row{192000.0, 576},
                         Row{400000.0, 1023}, Row{100.0, 1}})
        EXPECT_EQ(HembraEngine::LatencySamples(r.rate), r.latency) << r.rate;
}

// With every cut off the engine is a pure delay by its latency, or none with Track on.
TEST(HembraEngine, IdleCutsPassTheInputAtTheLatency)
{
    struct Row {
        double rate;
        bool track;
        int delay;
        double outputDb = 0.0;
    };
    for (const Row& r : {Row{48000.0, false, 144}, Row{44100.0, false, 132}, Row{48000.0, true, 0},
                         Row{48000.0, false, 144, -6.0}, Row{44100.0, true, 0, 9.5}}) {
        HembraSettings s;
        s.track = r.track;
        s.outputDb = r.outputDb;
        auto engine = MakeEngine(s, r.rate);
        const Channels in = {Noise(20000, 0.3, 1), Noise(20000, 0.3, 2)};
        const Channels out = RunEngine(*engine, in, 333);
        const double gain = std::pow(10.0, r.outputDb / 20.0);
        size_t differing = 0;
        for (int c = 0; c < 2; ++c)
            for (size_t i = r.delay; i < in[0].size(); ++i) differing += out[c][i] != in[c][i - r.delay] * gain;
        EXPECT_EQ(differing, 0u) << r.rate << " track " << r.track << " output " << r.outputDb;
    }
}

// A steady sine at the cut's frequency 10 dB over a "Fixed" line is cut by 10 dB; 20 dB over, by the 12 dB
// depth limit. At the cut's centre the bell's gain is exactly the cut, so the output level shows it.
TEST(HembraEngine, FixedLineCutIsTheExcessUpToTheDepthLimit)
{
    const double rate = 48000.0;
    struct Row {
        double overDb, quality, expectedCutDb;
        double cutHz = 1000.0, sineHz = 1000.0;
        double heldDb = 0.0;  // the envelope's ripple peak that the followers hold
    };
    // 2 dB over: a cut starts right at the line. A cut set under 200 Hz sits at 200 Hz, where the 1 ms envelope
    // of the sine ripples at 400 Hz with peaks 10 log10(1 + 1 / sqrt(1 + (0.0008 pi x 2000)^2)) = 1.37 dB over
    // its mean (0.33 dB at 1 kHz, inside the tolerance).
    const double held200 = 10.0 * std::log10(1.0 + 1.0 / std::hypot(1.0, 0.0008 * std::numbers::pi * 2000.0));
    for (const Row& r : {Row{10.0, 0, 10.0}, Row{20.0, 0, 12.0}, Row{10.0, 1, 10.0}, Row{-3.0, 0, 0.0},
                         Row{2.0, 0, 2.0}, Row{10.0, 0, 10.0, 200.0, 200.0, held200},
                         Row{10.0, 0, 10.0, 120.0, 200.0, held200}}) {
        SCOPED_TRACE(testing::Message() << r.overDb << " dB over at " << r.cutHz << " Hz");
        HembraSettings s;
        s.quality = static_cast<int>(r.quality);
        s.cuts[2].on = true;
        s.cuts[2].frequencyHz = r.cutHz;
        s.cuts[2].levelDb = -20.0;
        auto engine = MakeEngine(s, rate);
        // A sine of peak amplitude 1 reads 0 dB in its band.
        const double amplitude = std::pow(10.0, (-20.0 + r.overDb) / 20.0);
        const Channels in = {Sine(48000, r.sineHz, amplitude, rate), Sine(48000, r.sineHz, amplitude, rate)};
        const Channels out = RunEngine(*engine, in);
        const double cut = RmsDb(in[0], 24000, 47000) - RmsDb(out[0], 24144, 47144);
        EXPECT_NEAR(cut, r.expectedCutDb + r.heldDb, 0.6);  // the followers hold the envelope's ripple peaks
        HembraCutReading readings[8];
        engine->TakeCutReadings(readings);
        EXPECT_NEAR(readings[2].cutDb, r.expectedCutDb + r.heldDb, 0.7);
        EXPECT_NEAR(readings[2].bandLevelDb, -20.0 + r.overDb + r.heldDb, 0.7);
        EXPECT_EQ(readings[2].lineDb, -20.0f);
        EXPECT_EQ(readings[0].cutDb, 0.0f);  // cuts that are off read at rest
        EXPECT_EQ(readings[0].bandLevelDb, -120.0f);
        engine->TakeCutReadings(readings);
        EXPECT_EQ(readings[2].cutDb, 0.0f);  // taking the readings restarts the peaks
    }
}

// "Sticks out": the line is the level around the cut (its half-octave neighbours) plus the margin, so a lone
// tone is cut by its excess over that line, a larger margin cuts less by as much, and the same tone among
// neighbours as loud as itself is not cut.
TEST(HembraEngine, SticksOutLineIsTheSurroundingLevelPlusTheMargin)
{
    const double rate = 48000.0;
    struct Row {
        double aboveDb, neighbourDb;  // neighbours' level against the tone; -inf: none
    };
    const double none = -std::numeric_limits<double>::infinity();
    const Row rows[] = {{0.0, none}, {4.0, none}, {8.0, none}, {24.0, none}, {0.0, 0.0}, {6.0, -30.0}};
    double loneCutAtZero = 0.0, loneSurroundingDb = 0.0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.aboveDb << " " << r.neighbourDb);
        HembraSettings s;
        s.cuts[2].on = true;
        s.cuts[2].frequencyHz = 1000.0;
        s.cuts[2].lineMode = 1;
        s.cuts[2].aboveDb = r.aboveDb;
        s.depthLimitDb = 30.0;
        auto engine = MakeEngine(s, rate);
        std::vector<double> x = Sine(48000, 1000.0, 0.1, rate);
        if (!std::isinf(r.neighbourDb))
            for (double hz : {1000.0 * std::numbers::sqrt2 / 2.0, 1000.0 * std::numbers::sqrt2}) {
                const std::vector<double> n = Sine(48000, hz, 0.1 * std::pow(10.0, r.neighbourDb / 20.0), rate);
                for (size_t i = 0; i < x.size(); ++i) x[i] += n[i];
            }
        const Channels out = RunEngine(*engine, {x, x});
        HembraCutReading readings[8];
        engine->TakeCutReadings(readings);
        EXPECT_NEAR(readings[2].lineDb, readings[2].surroundingDb + r.aboveDb, 1e-4);
        const double excess = readings[2].bandLevelDb - readings[2].lineDb;
        const double cut = RmsDb(x, 24000, 47000) - RmsDb(out[0], 24144, 47144);
        if (r.neighbourDb == 0.0) {
            // The neighbours lift the line by more than 10 dB; the little that is cut is the tone's share.
            EXPECT_GT(readings[2].surroundingDb, loneSurroundingDb + 10.0);
            EXPECT_LT(cut, 1.0);
            continue;
        }
        if (std::isinf(r.neighbourDb) && r.aboveDb == 0.0) {
            loneCutAtZero = cut;
            loneSurroundingDb = readings[2].surroundingDb;
        }
        if (excess > 0.0) {
            EXPECT_NEAR(cut, excess, 0.8);  // the envelope's ripple, as for a fixed line
        } else {
            EXPECT_NEAR(cut, 0.0, 0.05);
        }
        if (std::isinf(r.neighbourDb)) {
            EXPECT_NEAR(cut, std::max(0.0, loneCutAtZero - r.aboveDb), 0.05);
        }
    }
}

// Switched on while its band is over the line, a cut fades in over about 20 ms; switched off it fades out,
// and once silent its filters are clear: the output is the delayed input again, sample for sample.
TEST(HembraEngine, CutFadesInAndOutAndClearsWhenSilent)
{
    const double rate = 48000.0;
    HembraSettings s;
    s.cuts[0].frequencyHz = 1000.0;
    s.cuts[0].levelDb = -30.0;
    auto engine = MakeEngine(s, rate);
    const Channels in = {Sine(96000, 1000.0, 0.1, rate)};  // 10 dB over the line
    std::vector<float> cutPerBlock;
    const Channels out = RunEngine(*engine, in, 48, [&](size_t pos) {
        HembraCutReading r[8];
        engine->TakeCutReadings(r);
        cutPerBlock.push_back(r[0].cutDb);
        s.cuts[0].on = pos >= 4800 && pos < 24000;
        engine->ApplySettings(s);
    });
    // Blocks of 1 ms: the reading of block b covers block b - 1. Switched off, the on-gain fades with 20 ms and
    // the cut follows with the release of its slow follower (47 ms at the default Speed).
    EXPECT_EQ(cutPerBlock[100], 0.0f);
    EXPECT_GT(cutPerBlock[104], 0.5f);   // 3 ms in: partly on
    EXPECT_LT(cutPerBlock[104], 6.0f);
    EXPECT_NEAR(cutPerBlock[200], 10.0f, 0.7f);
    EXPECT_LT(cutPerBlock[521], cutPerBlock[501]);
    EXPECT_LT(cutPerBlock[561], cutPerBlock[521]);
    EXPECT_LT(cutPerBlock[561], 6.0f);
    EXPECT_EQ(cutPerBlock[1200], 0.0f);  // the on-gain reached 0 about 0.55 s after
    size_t differing = 0;
    for (size_t i = 72000; i < in[0].size(); ++i) differing += out[0][i] != in[0][i - 144];
    EXPECT_EQ(differing, 0u);
}

// Speed sets the followers: attack 5 x 0.06^P ms, release 120 x (5/24)^P ms, and the fast follower lets go in 0.3
// of that. Read off the cut the page shows, sample by sample, for a sine at the cut's frequency 20 dB over its
// line (so a 12 dB cut) that starts or stops: the cut closes on 12 dB, or on 0, by 1/e per time constant. After
// a short burst the fast follower sets the release; after a long one the slow follower holds it.
TEST(HembraEngine, SpeedSetsTheAttackAndReleaseTimes)
{
    const double rate = 48000.0;
    struct Row {
        double speed, burstMs;
        bool isAttack;
        double tauMs;
    };
    const Row rows[] = {{0.0, 300.0, true, 5.0},     {0.0, 20.0, false, 36.0}, {0.0, 1000.0, false, 120.0},
                        {0.6, 600.0, false, 46.79}, {1.0, 600.0, false, 25.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "speed " << r.speed << " burst " << r.burstMs);
        HembraSettings s;
        s.speed = r.speed;
        s.cuts[0].on = true;
        s.cuts[0].frequencyHz = 1000.0;
        s.cuts[0].levelDb = -20.0;
        auto engine = MakeEngine(s, rate);
        const size_t burst = static_cast<size_t>(r.burstMs * 0.001 * rate);
        const size_t tau = static_cast<size_t>(std::lround(r.tauMs * 0.001 * rate));
        std::vector<double> x = Sine(burst + 4 * tau + 4800, 1000.0, 1.0, rate);
        std::fill(x.begin() + static_cast<long>(burst), x.end(), 0.0);
        std::vector<double> cut(x.size());
        for (size_t n = 0; n < x.size(); ++n) {
            const double* in[1] = {&x[n]};
            double y = 0.0;
            double* out[1] = {&y};
            engine->Process(in, out, 1, 1);
            HembraCutReading readings[8];
            engine->TakeCutReadings(readings);
            cut[n] = readings[0].cutDb;
        }
        if (r.isAttack) {
            size_t from = 0;
            while (cut[from] <= 3.0) ++from;
            EXPECT_NEAR(12.0 - cut[from + tau], (12.0 - cut[from]) / std::numbers::e, 0.1);
        } else {
            size_t from = burst;
            while (cut[from] >= 9.0) ++from;
            EXPECT_NEAR(cut[from + tau], cut[from] / std::numbers::e, 0.04 * cut[from] / std::numbers::e);
        }
    }
}

// Listen plays what the cuts remove: silence while they are idle, the whole removed part even at Mix 0; with
// Mix 100 % the plain output and the Listen output add up to the delayed input.
TEST(HembraEngine, ListenPlaysTheRemovedPart)
{
    const double rate = 48000.0;
    std::vector<double> x = Noise(48000, 0.02, 3);
    const std::vector<double> tone = Sine(48000, 2500.0, 0.3, rate);
    for (size_t i = 0; i < x.size(); ++i) x[i] += tone[i];
    const Channels in = {x, x};
    HembraSettings s;
    s.listen = true;
    auto idle = MakeEngine(s, rate);
    const Channels silent = RunEngine(*idle, in);
    size_t nonZero = 0;
    for (double v : silent[0]) nonZero += v != 0.0;
    EXPECT_EQ(nonZero, 0u);

    s.listen = false;
    s.cuts[4].on = true;
    s.cuts[4].frequencyHz = 2500.0;
    s.cuts[4].levelDb = -24.0;
    auto plain = MakeEngine(s, rate);
    s.listen = true;
    s.mix = 0.0;
    auto listen = MakeEngine(s, rate);
    const Channels a = RunEngine(*plain, in), b = RunEngine(*listen, in);
    double worst = 0.0, removed = 0.0;
    for (size_t i = 144; i < x.size(); ++i) {
        worst = std::max(worst, std::fabs(a[0][i] + b[0][i] - x[i - 144]));
        removed = std::max(removed, std::fabs(b[0][i]));
    }
    EXPECT_LE(worst, 1e-12);
    EXPECT_GT(removed, 0.05);
}

// In off: within 30 ms the output is the dry input at the current latency, without the output gain, and the
// meter shows no gain reduction.
TEST(HembraEngine, InOffGivesTheDryInputAndNoReduction)
{
    const double rate = 48000.0;
    HembraSettings s;
    s.outputDb = 6.0;
    s.cuts[0].on = true;
    s.cuts[0].frequencyHz = 1000.0;
    s.cuts[0].levelDb = -30.0;
    auto engine = MakeEngine(s, rate), stayingIn = MakeEngine(s, rate);
    const Channels in = {Sine(21600, 1000.0, 0.3, rate)};
    const Channels wet = RunEngine(*stayingIn, in, 480);
    const Channels out = RunEngine(*engine, in, 480, [&](size_t pos) {
        s.in = pos < 12000;
        engine->ApplySettings(s);
        if (pos == 12000) {
            MeterBatch drained;
            engine->Meter().Drain(drained);
        }
    });
    size_t differing = 0;
    for (size_t i = 12000 + 1440; i < in[0].size(); ++i) differing += out[0][i] != in[0][i - 144];
    EXPECT_EQ(differing, 0u);
    // The glide from the processed to the dry signal: the part of the processed signal's difference from the dry
    // one still heard, all of it as the fade begins and next to none as it ends.
    auto leftOver = [&](size_t from, size_t to) {
        double heard = 0.0, whole = 0.0;
        for (size_t i = from; i < to; ++i) {
            heard += (out[0][i] - in[0][i - 144]) * (out[0][i] - in[0][i - 144]);
            whole += (wet[0][i] - in[0][i - 144]) * (wet[0][i] - in[0][i - 144]);
        }
        return std::sqrt(heard / whole);
    };
    EXPECT_GT(leftOver(12000, 12048), 0.97);
    EXPECT_LT(leftOver(12000 + 1440 - 48, 12000 + 1440), 0.03);
    MeterBatch frames;
    const int count = engine->Meter().Drain(frames);
    ASSERT_GT(count, 40);
    EXPECT_GT(frames[0].gainReductionDb, 5.0f);  // the fade began with the cut still in
    for (int f = 10; f < count; ++f) EXPECT_EQ(frames[f].gainReductionDb, 0.0f) << f;
}

// Track switches between the delayed and the undelayed signal over 30 ms, without a step: before the switch the
// output is the input delayed by 144, 30 ms after it the input itself, and in between no sample moves further
// than the signal itself does between two samples.
TEST(HembraEngine, TrackCrossfadesWithoutAClick)
{
    const double rate = 48000.0;
    HembraSettings s;
    auto engine = MakeEngine(s, rate);
    const Channels in = {Sine(24000, 200.0, 0.5, rate)};
    const size_t switchAt = 9600;
    const Channels out = RunEngine(*engine, in, 480, [&](size_t pos) {
        s.track = pos >= switchAt;
        engine->ApplySettings(s);
    });
    const double largestStep = 0.5 * 2.0 * std::numbers::pi * 200.0 / rate;
    for (size_t i = 200; i < switchAt; ++i) ASSERT_EQ(out[0][i], in[0][i - 144]) << i;
    for (size_t i = switchAt; i < switchAt + 1440; ++i)
        ASSERT_LE(std::fabs(out[0][i] - out[0][i - 1]), 1.05 * largestStep) << i;
    for (size_t i = switchAt + 1440; i < in[0].size(); ++i) ASSERT_EQ(out[0][i], in[0][i]) << i;
}

// A NaN or infinite sample on one channel is processed, heard and metered as 0: every output stays finite and
// equals the run where those samples were zeros.
TEST(HembraEngine, NonFiniteInputIsHeardAsZero)
{
    const double rate = 48000.0;
    HembraSettings s;
    for (int c = 0; c < 8; ++c) {
        s.cuts[c].on = true;
        s.cuts[c].frequencyHz = 500.0 * (c + 1);
        s.cuts[c].lineMode = c % 2;
        s.cuts[c].levelDb = -36.0;
    }
    Channels clean = {Noise(24000, 0.2, 4), Noise(24000, 0.2, 5)};
    Channels bad = clean;
    for (size_t i = 5000; i < 5050; ++i) {
        clean[0][i] = 0.0;
        bad[0][i] = i % 2 ? std::numeric_limits<double>::quiet_NaN() : -std::numeric_limits<double>::infinity();
    }
    auto a = MakeEngine(s, rate);
    auto b = MakeEngine(s, rate);
    const Channels outClean = RunEngine(*a, clean), outBad = RunEngine(*b, bad);
    size_t differing = 0;
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < clean[0].size(); ++i) differing += outClean[c][i] != outBad[c][i];
    EXPECT_EQ(differing, 0u);
    MeterBatch frames;
    const int count = b->Meter().Drain(frames);
    for (int f = 0; f < count; ++f) {
        EXPECT_TRUE(std::isfinite(frames[f].inputPeakDb));
        EXPECT_TRUE(std::isfinite(frames[f].outputPeakDb));
    }
}

// Eight channels are processed, a ninth is copied through untouched; sub-blocks give the same output as one
// block; no channels processes nothing.
TEST(HembraEngine, ChannelsAndBlockSizes)
{
    const double rate = 48000.0;
    HembraSettings s;
    s.cuts[1].on = true;
    s.cuts[1].frequencyHz = 3000.0;
    s.cuts[1].levelDb = -36.0;
    s.cuts[1].lineMode = 1;
    s.cuts[1].aboveDb = 0.0;
    Channels in;
    for (unsigned c = 0; c < 9; ++c) in.push_back(Noise(9600, 0.3, 10 + c));
    auto engine = MakeEngine(s, rate);
    const Channels whole = RunEngine(*engine, in, 9600);
    EXPECT_EQ(whole[8], in[8]);
    size_t unchanged = 0;
    for (size_t i = 200; i < 9600; ++i) unchanged += whole[0][i] == in[0][i - 144];
    EXPECT_LT(unchanged, 9000u);  // the cut works on the first eight
    for (int block : {1, 7, 64, 511}) {
        engine->Reset();
        EXPECT_EQ(RunEngine(*engine, in, block), whole) << block;
    }
    const double* none[1] = {nullptr};
    double* noOut[1] = {nullptr};
    engine->Process(none, noOut, 0, 512);
}

TEST(HembraEngine, AudioThreadCallsNeverAllocate)
{
    auto engine = std::make_unique<HembraEngine>();
    const Channels in = {Noise(4096, 0.3, 1), Noise(4096, 0.3, 2)};
    std::vector<double> l(4096), r(4096);
    const double* ins[2] = {in[0].data(), in[1].data()};
    double* outs[2] = {l.data(), r.data()};
    HembraSettings s;
    test::ScopedAllocationCount count;
    for (int step = 0; step < 20; ++step) {
        for (int c = 0; c < 8; ++c) {
            s.cuts[c].on = (step + c) % 3 != 0;
            s.cuts[c].frequencyHz = 300.0 * (c + 1) + 10.0 * step;
            s.cuts[c].lineMode = step % 2;
        }
        s.speed = 0.05 * step;
        s.quality = step % 2;
        s.track = step % 5 == 1;
        s.in = step % 7 != 3;
        engine->ApplySettings(s);
        engine->Process(ins, outs, 2, 4096);
        if (step % 4 == 2) engine->SnapSmoothers();
        if (step % 9 == 4) engine->Reset();
        if (step == 10) engine->Prepare(96000.0, 8192);
        engine->DrainFindRing([](float) {});
    }
    EXPECT_EQ(count.Count(), 0);
}

}  // namespace
}  // namespace nuvel
