// Block processing, measured at the output: identity, band responses by DFT, chains, solo, gains, mix,
// linear phase against minimum phase, block-size independence, NaN recovery, the analyser ring and the
// floating-point mode.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/dsp/eq/EqEngineTestSupport.h"
#include "dsp/eq/AutoGain.h"
#include "dsp/filters/BandDesign.h"
#include "dsp/eq/EqBandRules.h"
#include "dsp/eq/EqEngine.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <xmmintrin.h>
#define NUVEL_TEST_HAS_MXCSR 1
#endif

namespace nuvel {
namespace {

using namespace nuvel::test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The analog target of one band at hz, from its prototype.
double AnalogDb(const EqBandSettings& band, double hz) {
    return analogBandDb(designBand(effectiveBandShape(clampBandSettings(band), 1.0, 0.0)), hz);
}

std::vector<double> ImpulseResponseL(const EqSettings& s, double fs, int length) {
    auto e = MakeEngine(s, fs);
    return Render(*e, Impulse(length), {1024}).l;
}

TEST(EqEngineProcess, AllBandsOffIsBitExact) {
    const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};
    const std::vector<int> blockSets[] = {{1}, {3}, {64}, {511}, {4096}, {7, 250, 1, 64, 1000}};
    const Stereo in = Noise(6000, 3);
    for (double rate : rates) {
        for (const auto& blocks : blockSets) {
            EqSettings s;
            s.bands[2].gain = 9.0;  // set but off
            auto e = MakeEngine(s, rate);
            const Stereo out = Render(*e, in, blocks);
            ASSERT_EQ(out.l, in.l) << rate << " " << blocks[0];
            ASSERT_EQ(out.r, in.r) << rate << " " << blocks[0];
        }
    }
    // Linear phase with Track on runs the minimum-phase path without latency.
    EqSettings s;
    s.phase = 1;
    s.track = true;
    auto e = MakeEngine(s, 48000.0);
    const Stereo out = Render(*e, in, {333});
    EXPECT_EQ(out.l, in.l);
    EXPECT_EQ(out.r, in.r);
}

// With the analyser off and every gain at rest the output is the minimum-phase path times one gain, run in the
// host's outputs themselves: the same bits as the per-sample loop the analyser takes, whether the outputs are
// separate buffers, the inputs (in place), the other channel's inputs (crossed), the left output on the right
// input, or one channel in place.
TEST(EqEngineProcess, PlainOutputInEveryBufferArrangement) {
    enum Arrangement { kSeparate, kInPlace, kCrossed, kLeftOnRightInput };
    EqSettings s;
    s.bands[0] = Band(kBandBell, 1000.0, 6.0);
    s.bands[1] = Band(kBandLowCut, 80.0, 0.0);
    const Stereo in = Noise(1000, 13);
    for (const double outputDb : {0.0, -3.0}) {
        s.outputDb = outputDb;
        auto run = [&](bool analyser, int channels, Arrangement arrangement) {
            auto e = MakeEngine(s, 48000.0);
            e->analyserEnabled = analyser;
            Stereo io = in, out = Silence(1000);
            for (int done = 0; done < 1000; done += 100) {
                const double* ins[2] = {io.l.data() + done, io.r.data() + done};
                double* outs[2] = {out.l.data() + done, out.r.data() + done};
                if (arrangement == kInPlace) outs[0] = io.l.data() + done, outs[1] = io.r.data() + done;
                if (arrangement == kCrossed) outs[0] = io.r.data() + done, outs[1] = io.l.data() + done;
                if (arrangement == kLeftOnRightInput) outs[0] = io.r.data() + done;
                e->Process(ins, outs, channels, 100);
            }
            if (arrangement == kInPlace) return io;
            if (arrangement == kCrossed) return Stereo{io.r, io.l};
            if (arrangement == kLeftOnRightInput) return Stereo{io.r, out.r};
            return out;
        };
        SCOPED_TRACE(testing::Message() << "output " << outputDb << " dB");
        const Stereo loop = run(true, 2, kSeparate);
        ASSERT_NE(loop.l, in.l);
        const struct {
            const char* name;
            Arrangement arrangement;
        } rows[] = {{"separate", kSeparate}, {"in place", kInPlace}, {"crossed", kCrossed},
                    {"left output on the right input", kLeftOnRightInput}};
        for (const auto& row : rows) {
            const Stereo plain = run(false, 2, row.arrangement);
            EXPECT_EQ(plain.l, loop.l) << row.name;
            EXPECT_EQ(plain.r, loop.r) << row.name;
        }
        const Stereo monoLoop = run(true, 1, kSeparate);
        const Stereo monoInPlace = run(false, 1, kInPlace);
        EXPECT_EQ(monoInPlace.l, monoLoop.l) << "one channel in place";
    }
}

TEST(EqEngineProcess, ChannelCounts) {
    EqSettings s;
    s.bands[0] = Band(0, 1000.0, 6.0);
    const Stereo in = Noise(1000, 11);
    std::vector<double> third = Noise(1000, 12).l;

    // In place, three channels: the third passes unchanged.
    auto e = MakeEngine(s, 48000.0);
    Stereo io = in;
    std::vector<double> thirdIo = third;
    double* chans[3] = {io.l.data(), io.r.data(), thirdIo.data()};
    e->Process(chans, chans, 3, 1000);
    EXPECT_EQ(thirdIo, third);
    std::vector<double> thirdOut(1000, 0.0);
    const double* ins[3] = {in.l.data(), in.r.data(), third.data()};
    double* outs[3] = {io.l.data(), io.r.data(), thirdOut.data()};
    e->Process(ins, outs, 3, 1000);
    EXPECT_EQ(thirdOut, third);

    // In place gives the same as separate buffers.
    auto a = MakeEngine(s, 48000.0);
    auto b = MakeEngine(s, 48000.0);
    const Stereo separate = Render(*a, in, {100});
    Stereo inPlace = in;
    for (int done = 0; done < 1000; done += 100) {
        double* p[2] = {inPlace.l.data() + done, inPlace.r.data() + done};
        b->Process(p, p, 2, 100);
    }
    EXPECT_EQ(inPlace.l, separate.l);
    EXPECT_EQ(inPlace.r, separate.r);

    // One channel is processed as left = right and only channel 0 is written.
    auto m = MakeEngine(s, 48000.0);
    std::vector<double> mono(1000, 0.0);
    const double* monoIn[1] = {in.l.data()};
    double* monoOut[1] = {mono.data()};
    m->Process(monoIn, monoOut, 1, 1000);
    auto st = MakeEngine(s, 48000.0);
    const Stereo dual = Render(*st, {in.l, in.l}, {1000});
    EXPECT_EQ(mono, dual.l);

    // No channel writes nothing.
    std::vector<double> untouched(64, 5.0);
    double* none[1] = {untouched.data()};
    m->Process(ins, none, 0, 64);
    EXPECT_EQ(untouched, std::vector<double>(64, 5.0));
}

// Impulse responses of single bands against their analog targets at the centre and far away. The
// minimum-phase path follows the analog curve through its correction FIR; 0.05 dB covers what a 128-tap
// correction leaves.
EqBandSettings PropQ(EqBandSettings band) {
    band.propQ = true;
    return band;
}

TEST(EqEngineProcess, BandResponsesByDft) {
    const struct {
        EqBandSettings band;
        double rate;
        double hz[3];
    } rows[] = {
        {Band(kBandBell, 1000.0, 6.0), 48000.0, {1000.0, 50.0, 15000.0}},
        {Band(kBandBell, 1000.0, 6.0), 44100.0, {1000.0, 30.0, 12000.0}},
        {Band(kBandBell, 8000.0, -9.0, 2.0), 96000.0, {8000.0, 500.0, 4000.0}},
        {Band(kBandLowShelf, 200.0, 4.0, 0.7071), 48000.0, {20.0, 200.0, 5000.0}},
        {Band(kBandHighShelf, 6000.0, -5.0, 0.7071), 48000.0, {100.0, 6000.0, 16000.0}},
        // Proportional Q: as set at 12 dB, narrower above, wider below.
        {PropQ(Band(kBandBell, 1000.0, 12.0, 1.0)), 48000.0, {1000.0, 600.0, 1700.0}},
        {PropQ(Band(kBandBell, 1000.0, -24.0, 1.0)), 48000.0, {1000.0, 700.0, 1400.0}},
        {PropQ(Band(kBandBell, 1000.0, 3.0, 2.0)), 48000.0, {1000.0, 600.0, 1700.0}},
    };
    for (const auto& row : rows) {
        EqSettings s;
        s.bands[7] = row.band;
        const std::vector<double> ir = ImpulseResponseL(s, row.rate, 32768);
        for (double hz : row.hz)
            EXPECT_NEAR(DftDb(ir, hz, row.rate), AnalogDb(row.band, hz), 0.05) << row.band.type << " at " << hz;
    }
}

// Which chains a band works on: the other chain's signal passes bit for bit.
TEST(EqEngineProcess, ChannelModesAffectOnlyTheirChain) {
    const std::vector<double> a = Noise(4000, 21).l;
    std::vector<double> negA(a.size());
    for (size_t i = 0; i < a.size(); ++i) negA[i] = -a[i];
    const Stereo mid{a, a};
    const Stereo side{a, negA};
    const Stereo independent = Noise(4000, 22);
    const struct {
        int channel;
        const Stereo* input;
        bool leftUnchanged, rightUnchanged;
    } rows[] = {
        {1, &independent, false, true},  // Left
        {2, &independent, true, false},  // Right
        {3, &side, true, true},          // Mid on a pure side signal
        {3, &mid, false, false},         // Mid on a pure mid signal
        {4, &mid, true, true},           // Side on a pure mid signal
        {4, &side, false, false},        // Side on a pure side signal
        {0, &independent, false, false}, // Stereo
    };
    for (const int phase : {0, 1}) {
        for (const auto& row : rows) {
            EqSettings s;
            s.phase = phase;
            s.bands[0] = Band(kBandBell, 2000.0, 9.0);
            s.bands[0].channel = row.channel;
            auto e = MakeEngine(s, 48000.0);
            const int latency = e->ComputeLatency(phase, s.quality, false, 48000.0);
            Stereo in = *row.input;
            in.l.resize(in.l.size() + latency, 0.0);
            in.r.resize(in.r.size() + latency, 0.0);
            const Stereo out = Render(*e, in, {256});
            // The linear path is compared after its delay; its 32-bit kernel leaves about 1e-6 of error.
            const double tolerance = phase == 0 ? 0.0 : 1e-5;
            double errL = 0.0, errR = 0.0;
            for (size_t i = 0; i < row.input->l.size(); ++i) {
                errL = std::max(errL, std::fabs(out.l[i + latency] - row.input->l[i]));
                errR = std::max(errR, std::fabs(out.r[i + latency] - row.input->r[i]));
            }
            EXPECT_EQ(errL <= tolerance, row.leftUnchanged) << phase << " ch " << row.channel << " " << errL;
            EXPECT_EQ(errR <= tolerance, row.rightUnchanged) << phase << " ch " << row.channel << " " << errR;
            if (!row.leftUnchanged) {
                EXPECT_GT(errL, 0.1);
            }
        }
    }
}

// A band on the left alone leaves the right channel as the bands they share make it: the right chain's
// correction is its own, not the left one's. Shelves near the top, where the correction matters.
TEST(EqEngineProcess, RightChainKeepsItsOwnCorrection) {
    EqSettings shared;
    shared.bands[0] = Band(kBandHighShelf, 15000.0, 6.0, 0.7071);
    EqSettings both = shared;
    both.bands[1] = Band(kBandHighShelf, 17000.0, -9.0, 0.7071);
    both.bands[1].channel = 1;
    const Stereo in = Noise(8000, 23);
    auto a = MakeEngine(shared, 48000.0);
    auto b = MakeEngine(both, 48000.0);
    const Stereo alone = Render(*a, in, {256});
    const Stereo withLeft = Render(*b, in, {256});
    EXPECT_EQ(withLeft.r, alone.r);
    double differ = 0.0;
    for (size_t i = 0; i < in.l.size(); ++i) differ = std::max(differ, std::fabs(withLeft.l[i] - alone.l[i]));
    EXPECT_GT(differ, 0.1);
}

// Solo plays the equalised signal through a filter at the band: band-pass for Bell-like types (0 dB at the
// centre, Q limited to at least 0.3), low-pass for Low Shelf and Low Cut, high-pass for High Shelf and High
// Cut (Q 0.7071). Measured as the soloed response over the unsoloed one.
TEST(EqEngineProcess, SoloFilters) {
    const double fs = 48000.0;
    const struct {
        EqBandSettings band;
        double hz;
        double expectedDb;
        double tolerance;  // the trapezoidal filter is exact at its centre, close to analog well below Nyquist
    } rows[] = {
        {Band(kBandBell, 1000.0, 0.0, 2.0), 1000.0, 0.0, 0.01},
        {Band(kBandBell, 1000.0, 6.0, 2.0), 2000.0, -10.0, 0.2},     // 1/sqrt(1 + Q^2 (2 - 1/2)^2)
        {Band(kBandBell, 1000.0, 0.0, 0.1), 2000.0, -0.8047, 0.05},  // Q raised to 0.3
        {Band(kBandLowCut, 1000.0, 0.0), 1000.0, -3.0103, 0.01},
        {Band(kBandLowCut, 1000.0, 0.0), 100.0, 0.0, 0.01},
        {Band(kBandLowShelf, 500.0, 6.0), 5000.0, -40.0, 1.0},  // the trapezoidal map adds 0.6 dB here
        {Band(kBandHighCut, 3000.0, 0.0), 3000.0, -3.0103, 0.01},
        {Band(kBandHighShelf, 3000.0, -4.0), 12000.0, 0.0, 0.1},
    };
    for (const auto& row : rows) {
        EqSettings s;
        s.bands[4] = row.band;
        const std::vector<double> plain = ImpulseResponseL(s, fs, 16384);
        s.bands[4].solo = true;
        const std::vector<double> soloed = ImpulseResponseL(s, fs, 16384);
        EXPECT_NEAR(DftDb(soloed, row.hz, fs) - DftDb(plain, row.hz, fs), row.expectedDb, row.tolerance)
            << row.band.type << " q " << row.band.q << " at " << row.hz;
    }

    // Two soloed bands: the lower-numbered one is heard; a bypassed soloed band does not count.
    EqSettings s;
    s.bands[1] = Band(kBandBell, 1000.0, 0.0, 4.0);
    s.bands[1].solo = true;
    s.bands[4] = Band(kBandBell, 6000.0, 0.0, 4.0);
    s.bands[4].solo = true;
    std::vector<double> ir = ImpulseResponseL(s, fs, 16384);
    EXPECT_NEAR(DftDb(ir, 1000.0, fs), 0.0, 0.01);
    EXPECT_LT(DftDb(ir, 6000.0, fs), -20.0);
    s.bands[1].bypass = true;
    ir = ImpulseResponseL(s, fs, 16384);
    EXPECT_NEAR(DftDb(ir, 6000.0, fs), 0.0, 0.01);
    EXPECT_LT(DftDb(ir, 1000.0, fs), -20.0);
}

TEST(EqEngineProcess, OutputGainAndItsSmoothing) {
    const double fs = 48000.0;
    EqSettings s;
    s.outputDb = -6.0;
    auto e = MakeEngine(s, fs);
    const Stereo in = Noise(2000, 5);
    const Stereo out = Render(*e, in);
    for (int i = 0; i < 2000; ++i) ASSERT_NEAR(out.l[i], in.l[i] * std::pow(10.0, -0.3), 1e-12);

    // From -6 to +6 dB with a 20 ms one-pole in dB: 1 - 1/e of the way after 960 samples.
    s.outputDb = 6.0;
    e->ApplySettings(s);
    Stereo ones = Silence(30000);
    std::fill(ones.l.begin(), ones.l.end(), 1.0);
    ones.r = ones.l;
    const Stereo ramp = Render(*e, ones, {128});
    EXPECT_NEAR(Db(ramp.l[959]), -6.0 + 12.0 * (1.0 - std::exp(-1.0)), 0.01);
    // Within 1e-9 dB the smoother lands on its target: 23.2 time constants from a 12 dB step.
    EXPECT_DOUBLE_EQ(ramp.l[29999], std::pow(10.0, 0.3));
}

TEST(EqEngineProcess, MixAndEqIn) {
    const double fs = 48000.0;
    const Stereo in = Noise(3000, 8);
    {
        EqSettings s;
        s.outputDb = 6.0;
        s.mix = 0.5;
        auto e = MakeEngine(s, fs);
        const Stereo out = Render(*e, in);
        for (int i = 0; i < 3000; ++i) ASSERT_NEAR(out.l[i], 0.5 * in.l[i] * (std::pow(10.0, 0.3) + 1.0), 1e-12);
    }
    for (const bool dryByMix : {true, false}) {
        EqSettings s;
        s.bands[0] = Band(kBandBell, 1000.0, 12.0);
        s.bands[1] = Band(kBandLowCut, 300.0, 0.0);
        s.outputDb = 6.0;
        if (dryByMix)
            s.mix = 0.0;
        else
            s.eqIn = false;
        auto e = MakeEngine(s, fs);
        Stereo withNaN = in;
        withNaN.l[1234] = kNaN;
        withNaN.r[77] = kInf;
        const Stereo out = Render(*e, withNaN, {200});
        for (int i = 0; i < 3000; ++i) {
            if (i == 1234) {
                EXPECT_TRUE(std::isnan(out.l[i]));  // the dry path is the input as received
                continue;
            }
            ASSERT_EQ(out.l[i], in.l[i]) << i;
            if (i != 77) {
                ASSERT_EQ(out.r[i], in.r[i]) << i;
            }
        }
        EXPECT_EQ(out.r[77], kInf);
    }
    // EQ In switched off and on again glides between the processed and the dry signal in both channels: with every
    // band off the two are the same, so the glide is the input throughout.
    {
        EqSettings s;
        auto e = MakeEngine(s, fs);
        for (const bool eqIn : {false, true}) {
            s.eqIn = eqIn;
            e->ApplySettings(s);
            const Stereo out = Render(*e, in, {100});
            for (int i = 0; i < 3000; ++i) {
                ASSERT_NEAR(out.l[i], in.l[i], 1e-12) << "EQ In " << eqIn << " sample " << i;
                ASSERT_NEAR(out.r[i], in.r[i], 1e-12) << "EQ In " << eqIn << " sample " << i;
            }
        }
    }
}

// With EQ In off the output is the dry input, delayed like the linear path while that path is heard: by the
// largest latency of each rate range, both when the engine starts in Linear phase and when it switches there after
// the minimum-phase path has run long enough to wrap the delay's ring, where the delay reads what that path recorded.
TEST(EqEngineProcess, DryDelayAtTheLargestLatencyOfEachRate) {
    for (const double fs : {48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(fs);
        const int latency = EqEngine::ComputeLatency(1, 2, false, fs);
        EqSettings s;
        s.bands[0] = Band(kBandBell, 1000.0, 6.0);
        s.eqIn = false;
        s.quality = 2;
        s.phase = 1;
        {
            const Stereo in = Noise(latency + 3000, 51);
            auto e = MakeEngine(s, fs);
            const Stereo out = Render(*e, in, {700});
            for (int i = 0; i < latency + 3000; ++i) {
                ASSERT_EQ(out.l[i], i < latency ? 0.0 : in.l[i - latency]) << i;
                ASSERT_EQ(out.r[i], i < latency ? 0.0 : in.r[i - latency]) << i;
            }
        }
        // Linear, then Minimum long enough to wrap the ring, then Linear again: the kernel is kept, so the linear
        // path is heard again within a latency and reads what the minimum-phase path recorded.
        EqSettings minimum = s;
        minimum.phase = 0;
        auto e = MakeEngine(s, fs);
        // The ring is the smallest power of two above the largest latency. At rest the minimum-phase path runs in
        // pieces of 256 from a control block's start: from 128 before the ring's end, one crosses it (at 96 kHz
        // and below), and what it leaves there is read within the next latency, after the switch back.
        const int ring = static_cast<int>(std::bit_ceil(static_cast<unsigned>(latency) + 1u));
        const int head = ring + 872;
        const Stereo in = Noise(head + 2 * latency, 52);
        auto part = [&in](int from, int to) {
            return Stereo{{in.l.begin() + from, in.l.begin() + to}, {in.r.begin() + from, in.r.begin() + to}};
        };
        const Stereo second = part(head, head + 2 * latency);
        e->ApplySettings(minimum);
        Render(*e, part(0, ring - 128), {100});  // pieces that cross 64-sample control blocks
        Render(*e, part(ring - 128, head), {1000});
        e->ApplySettings(s);
        const Stereo out = Render(*e, second, {700});
        // Once the linear path is fully heard, every sample is the input of one latency before.
        int from = 0;
        while (from < latency && !(out.l[from] == in.l[head + from - latency] && out.l[from] != second.l[from])) ++from;
        ASSERT_LT(from, latency / 2);
        for (int i = from; i < 2 * latency; ++i) {
            ASSERT_EQ(out.l[i], in.l[head + i - latency]) << i;
            ASSERT_EQ(out.r[i], in.r[head + i - latency]) << i;
        }
    }
}

// Auto gain lowers a boosted curve by the computed compensation and follows gain changes.
TEST(EqEngineProcess, AutoGain) {
    const double fs = 48000.0;
    {
        EqSettings s;
        s.autoGain = true;
        auto e = MakeEngine(s, fs);
        const Stereo in = Noise(2000, 9);
        EXPECT_EQ(Render(*e, in).l, in.l);  // flat: 0 dB
    }
    EqSettings s;
    s.bands[0] = Band(kBandHighShelf, 3000.0, 6.0, 0.7071);
    const double offDb = DftDb(ImpulseResponseL(s, fs, 16384), 100.0, fs);
    s.autoGain = true;
    const double expected = computeAutoGain(s, fs);
    EXPECT_LT(expected, -0.5);
    auto e = MakeEngine(s, fs);
    EXPECT_NEAR(DftDb(Render(*e, Impulse(16384)).l, 100.0, fs) - offDb, expected, 0.005);

    // A gain change marks it for recomputation; the 200 ms smoother has settled after 2 s.
    s.bands[0].gain = 12.0;
    e->ApplySettings(s);
    Render(*e, Silence(96000));
    const double expected12 = computeAutoGain(s, fs);
    EXPECT_LT(expected12, expected - 0.5);
    EXPECT_NEAR(DftDb(Render(*e, Impulse(16384)).l, 100.0, fs) - offDb, expected12, 0.005);
}

// The linear-phase path: impulse peak at the reported latency, a symmetric kernel, and the magnitudes of
// the minimum-phase path (both follow the analog curve; 0.1 dB covers the finite kernel).
TEST(EqEngineProcess, LinearPhaseMatchesMinimumPhaseMagnitude) {
    const struct {
        double rate;
        int quality;
        bool isCrowded;  // five bands on the left chain: the kernel's curves are summed three at a time, then one
    } configs[] = {{48000.0, 1, false}, {48000.0, 2, false}, {96000.0, 0, false}, {48000.0, 1, true}};
    for (const auto& cfg : configs) {
        EqSettings s;
        s.bands[0] = Band(kBandBell, 1000.0, 6.0);
        s.bands[1] = Band(kBandLowShelf, 150.0, -4.0, 0.7071);
        s.bands[2] = Band(kBandHighCut, 12000.0, 0.0);
        s.bands[3] = Band(kBandBell, 3000.0, 4.0, 2.0);
        s.bands[3].channel = 3;  // Mid: the cross kernels come in
        if (cfg.isCrowded) {
            s.bands[4] = Band(kBandBell, 8000.0, -5.0, 1.5);
            s.bands[5] = Band(kBandBell, 60.0, 3.0);
        }
        s.quality = cfg.quality;
        const int latency = EqEngine::ComputeLatency(1, cfg.quality, false, cfg.rate);
        const int length = 2 * latency + 8192;
        const std::vector<double> minIr = ImpulseResponseL(s, cfg.rate, length);
        s.phase = 1;
        const std::vector<double> linIr = ImpulseResponseL(s, cfg.rate, length);

        const auto peak = std::max_element(linIr.begin(), linIr.end(),
                                           [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(peak - linIr.begin(), latency) << cfg.rate << " q " << cfg.quality;
        double asymmetry = 0.0;
        for (int k = 1; k < latency - latency / 16; ++k)
            asymmetry = std::max(asymmetry, std::fabs(linIr[latency + k] - linIr[latency - k]));
        EXPECT_LT(asymmetry, 1e-5);
        for (double hz : {60.0, 150.0, 1000.0, 3000.0, 8000.0})
            EXPECT_NEAR(DftDb(linIr, hz, cfg.rate), DftDb(minIr, hz, cfg.rate), 0.1)
                << cfg.rate << " q " << cfg.quality << " at " << hz;
    }
}

// Minimum to Linear: the output stays on the minimum-phase path until the kernel is loaded and a block is
// out, then crossfades over 30 ms. Back to Minimum fades out over 30 ms too.
TEST(EqEngineProcess, PhaseSwitchCrossfades) {
    EqSettings s;
    s.bands[0] = Band(kBandBell, 1000.0, 6.0);
    auto e = MakeEngine(s, 48000.0);
    s.phase = 1;
    e->ApplySettings(s);
    const double zero = 0.0;
    double out = 0.0;
    const double* ins[1] = {&zero};
    double* outs[1] = {&out};
    int firstIn = -1, fullyIn = -1;
    for (int i = 0; i < 20000 && fullyIn < 0; ++i) {
        const bool wasPending = e->IsKernelRebuildPending();
        e->Process(ins, outs, 1, 1);
        const double w = e->LinearPathWeight();
        if (w > 0.0 && firstIn < 0) {
            firstIn = i;
            EXPECT_FALSE(wasPending);
        }
        if (w == 1.0) fullyIn = i;
    }
    ASSERT_GT(firstIn, 0);
    EXPECT_NEAR(fullyIn - firstIn, 1439, 1);

    s.phase = 0;
    e->ApplySettings(s);
    int fullyOut = -1;
    for (int i = 0; i < 3000 && fullyOut < 0; ++i) {
        e->Process(ins, outs, 1, 1);
        if (e->LinearPathWeight() == 0.0) fullyOut = i;
    }
    EXPECT_NEAR(fullyOut, 1439, 1);

    // Track on in Linear phase fades the linear path out as well.
    s.phase = 1;
    s.track = true;
    e->ApplySettings(s);
    e->SnapToTargets();
    EXPECT_EQ(e->LinearPathWeight(), 0.0);
    Render(*e, Silence(5000));
    EXPECT_EQ(e->LinearPathWeight(), 0.0);
}

// The same input in one block or in any sub-blocks gives the same output, also across settings changes
// applied at the same sample positions: with a dynamic band and chains that fade, and with bands that come to
// rest, whose control blocks then run several at a time (on Mid and Side too); and across a change of Phase.
TEST(EqEngineProcess, SubBlocksEqualWholeBlocks) {
    EqSettings a;
    a.bands[0] = Band(kBandBell, 800.0, 5.0);
    a.bands[1] = Band(kBandLowCut, 60.0, 0.0);
    a.bands[1].slope = 4;
    a.bands[2] = Band(kBandBell, 3000.0, -4.0, 3.0);
    a.bands[2].dynamic = true;
    a.bands[2].autoThresh = false;
    a.bands[2].threshold = -30.0;
    a.bands[3] = Band(kBandHighShelf, 9000.0, 3.0);
    a.bands[3].channel = 4;
    a.bands[4] = Band(kBandTilt, 1000.0, 2.0);
    a.bands[4].channel = 1;
    EqSettings b = a;
    b.bands[0].gain = -3.0;
    b.bands[2].type = kBandLowShelf;
    b.bands[3].channel = 3;
    b.bands[5] = Band(kBandNotch, 2000.0, 0.0, 4.0);
    b.scale = 1.5;
    b.outputDb = -2.0;
    b.mix = 0.8;

    EqSettings restA;
    restA.bands[0] = Band(kBandLowCut, 100.0, 0.0);
    restA.bands[1] = Band(kBandBell, 350.0, -2.0);
    restA.bands[2] = Band(kBandBell, 3000.0, 2.0);
    restA.bands[3] = Band(kBandBell, 7000.0, 0.0, 2.0);  // flat: faded out
    restA.bands[4] = Band(kBandHighShelf, 9000.0, 3.0);
    restA.bands[4].channel = 3;
    EqSettings restB = restA;
    restB.bands[1].gain = 4.0;
    restB.bands[3].gain = -3.0;
    restB.bands[4].channel = 0;
    restB.scale = 0.5;

    // A change of Phase fades the linear path in or out from a kernel block's end, mid control block.
    const struct {
        const char* name;
        EqSettings first, second;
        bool switchesPhase;  // first in the other phase than second
    } rows[] = {{"dynamic and fading", a, b, false}, {"at rest", restA, restB, false}, {"phase switched", a, b, true}};
    const Stereo in = Noise(24000, 31);
    for (const auto& row : rows) {
        for (const int phase : {0, 1}) {
            EqSettings first = row.first, second = row.second;
            first.phase = row.switchesPhase ? 1 - phase : phase;
            second.phase = phase;
            auto render = [&](const std::vector<int>& blocks) {
                auto e = MakeEngine(first, 48000.0);
                Stereo head = in, rest = in;
                head.l.resize(9000);
                head.r.resize(9000);
                rest.l.erase(rest.l.begin(), rest.l.begin() + 9000);
                rest.r.erase(rest.r.begin(), rest.r.begin() + 9000);
                Stereo out = Render(*e, head, blocks);
                e->ApplySettings(second);
                const Stereo tail = Render(*e, rest, blocks);
                out.l.insert(out.l.end(), tail.l.begin(), tail.l.end());
                out.r.insert(out.r.end(), tail.r.begin(), tail.r.end());
                return out;
            };
            const Stereo whole = render({9000});
            for (const std::vector<int>& blocks : {std::vector<int>{1000}, {1}, {3, 64, 511, 17, 2}}) {
                const Stereo pieces = render(blocks);
                EXPECT_EQ(pieces.l, whole.l) << row.name << " " << phase << " " << blocks[0];
                EXPECT_EQ(pieces.r, whole.r) << row.name << " " << phase << " " << blocks[0];
            }
        }
    }
}

// Non-finite input is read as 0 by every filter, so the output is that of the input with 0 in its place
// and the state recovers at once.
TEST(EqEngineProcess, NonFiniteInputNeverPoisonsState) {
    {
        auto e = MakeEngine(EqSettings{}, 48000.0);
        Stereo in = Noise(500, 41);
        in.l[10] = kNaN;
        in.r[20] = -kInf;
        const Stereo out = Render(*e, in);
        EXPECT_EQ(out.l[10], 0.0);
        EXPECT_EQ(out.r[20], 0.0);
        EXPECT_EQ(out.l[11], in.l[11]);
    }
    for (const int phase : {0, 1}) {
        EqSettings s;
        s.phase = phase;
        s.bands[0] = Band(kBandBell, 500.0, 8.0, 4.0);
        s.bands[1] = Band(kBandBell, 2000.0, -6.0);
        s.bands[1].dynamic = true;
        s.bands[1].autoThresh = false;
        s.bands[1].threshold = -40.0;
        s.bands[2] = Band(kBandHighShelf, 5000.0, 4.0);
        s.bands[2].channel = 3;
        s.bands[3] = Band(kBandBell, 300.0, 0.0, 2.0);
        s.bands[3].solo = true;
        s.autoGain = true;
        const Stereo clean = Noise(20000, 42);
        Stereo dirty = clean, zeroed = clean;
        for (int i : {100, 5000, 5001, 12345}) {
            dirty.l[i] = kNaN;
            dirty.r[i] = i % 2 ? kInf : -kInf;
            zeroed.l[i] = zeroed.r[i] = 0.0;
        }
        auto e1 = MakeEngine(s, 48000.0);
        auto e2 = MakeEngine(s, 48000.0);
        const Stereo outDirty = Render(*e1, dirty, {256});
        const Stereo outZeroed = Render(*e2, zeroed, {256});
        EXPECT_EQ(outDirty.l, outZeroed.l) << phase;
        EXPECT_EQ(outDirty.r, outZeroed.r) << phase;
        for (double x : outDirty.l) ASSERT_TRUE(std::isfinite(x));
    }
}

// A dynamic cut acts on both paths: a loud tone at its centre is lowered by about its range, and the band's
// meters report it.
TEST(EqEngineProcess, DynamicBandCutsLoudTone) {
    const double fs = 48000.0;
    for (const int phase : {0, 1}) {
        EqSettings s;
        s.phase = phase;
        s.bands[0] = Band(kBandBell, 1000.0, 0.0, 2.0);
        s.bands[0].dynamic = true;
        s.bands[0].autoThresh = false;
        s.bands[0].threshold = -30.0;  // a 0 dBFS sine reads about -3 dB: fully over
        s.bands[0].range = -6.0;
        auto e = MakeEngine(s, fs);
        const std::vector<double> tone = Sine(96000, 1000.0, fs);
        const Stereo out = Render(*e, {tone, tone}, {512});
        EXPECT_NEAR(Db(Rms(out.l, 86000, 96000) / Rms(tone, 0, 9600)), -6.0, 0.3) << phase;
        EXPECT_NEAR(e->bandDynamicMeters[0].load(), -6.0, 0.05);
        EXPECT_NEAR(e->bandGainMeters[0].load(), -6.0, 0.05);
    }
    // A -30 dB Bell at a Scale of 200% with a full dynamic cut of 30 dB on top stops at -60 dB, the deepest a band
    // goes.
    EqSettings s;
    s.scale = 2.0;
    s.bands[0] = Band(kBandBell, 1000.0, -30.0, 2.0);
    s.bands[0].dynamic = true;
    s.bands[0].autoThresh = false;
    s.bands[0].threshold = -60.0;
    s.bands[0].range = -30.0;
    auto e = MakeEngine(s, fs);
    const std::vector<double> tone = Sine(96000, 1000.0, fs);
    const Stereo out = Render(*e, {tone, tone}, {512});
    EXPECT_NEAR(Db(Rms(out.l, 86000, 96000) / Rms(tone, 0, 9600)), -60.0, 0.3);
}

// A dynamic band switched off mid-control-block (its On or its Dynamic switch) lets go of its cut, then the path
// is the input bit for bit; switched on again after resting, it cuts the tone as before.
TEST(EqEngineProcess, DynamicBandLetsGoAndComesBack) {
    const double fs = 48000.0;
    const std::vector<double> tone = Sine(96000, 1000.0, fs);
    const std::vector<int> blocks = {100};
    for (const bool isDynamicSwitch : {false, true}) {
        SCOPED_TRACE(isDynamicSwitch ? "Dynamic" : "On");
        EqSettings s;
        s.bands[0] = Band(kBandBell, 1000.0, 0.0, 2.0);  // heard only through its dynamic part
        s.bands[0].dynamic = true;
        s.bands[0].autoThresh = false;
        s.bands[0].threshold = -30.0;
        s.bands[0].range = -6.0;
        s.bands[0].autoTimes = false;
        s.bands[0].release = 20.0;
        auto e = MakeEngine(s, fs);
        Render(*e, {tone, tone}, blocks);
        EXPECT_NEAR(e->bandDynamicMeters[0].load(), -6.0, 0.05);

        bool& bandSwitch = isDynamicSwitch ? s.bands[0].dynamic : s.bands[0].on;
        bandSwitch = false;
        e->ApplySettings(s);
        Render(*e, {tone, tone}, blocks);
        EXPECT_EQ(e->bandDynamicMeters[0].load(), 0.0f);
        const Stereo rest = Render(*e, {tone, tone}, blocks);
        EXPECT_EQ(rest.l, tone);
        EXPECT_EQ(rest.r, tone);

        bandSwitch = true;
        e->ApplySettings(s);
        const Stereo again = Render(*e, {tone, tone}, blocks);
        EXPECT_NEAR(Db(Rms(again.l, 86000, 96000) / Rms(tone, 0, 9600)), -6.0, 0.3);
        EXPECT_NEAR(e->bandDynamicMeters[0].load(), -6.0, 0.05);
    }
}

// A change of type crossfades two filter slots over 30 ms; a Bell at 0 dB fades its slot out until the path
// is exactly the input again.
TEST(EqEngineProcess, SlotFades) {
    const double fs = 48000.0;
    const std::vector<double> tone = Sine(20000, 200.0, fs);
    const double toneRms = Rms(tone, 0, 9600);
    // From a +12 dB Bell on the tone, each change glides over 30 ms: 10..20 ms in, between the two levels, then the
    // new level; a band switched off or bypassed leaves, once faded, the input bit for bit (its correction FIR
    // undone too). A Low Cut is -3 dB at its corner with Q 0.7071.
    using Change = void (*)(EqBandSettings&);
    const struct {
        const char* what;
        Change change;
        double lateDb;
        bool isGone;
    } changes[] = {
        {"to a Low Cut", [](EqBandSettings& b) { b.type = kBandLowCut, b.q = 0.7071; }, -3.01, false},
        {"switched off", [](EqBandSettings& b) { b.on = false; }, 0.0, true},
        {"bypassed", [](EqBandSettings& b) { b.bypass = true; }, 0.0, true},
    };
    for (const auto& row : changes) {
        SCOPED_TRACE(row.what);
        EqSettings s;
        s.bands[0] = Band(kBandBell, 200.0, 12.0, 1.0);
        auto e = MakeEngine(s, fs);
        Render(*e, {tone, tone});
        row.change(s.bands[0]);
        e->ApplySettings(s);
        const Stereo out = Render(*e, {tone, tone}, {64});
        const double early = Db(Rms(out.l, 480, 960) / toneRms);
        const double late = Db(Rms(out.l, 8000, 12000) / toneRms);
        EXPECT_LT(early, 11.0);
        EXPECT_GT(early, std::max(row.lateDb, 0.0) + 1.0);
        EXPECT_NEAR(late, row.lateDb, 0.1);
        if (row.isGone) {
            const Stereo noise = Noise(4000, 52);
            const Stereo gone = Render(*e, noise);
            EXPECT_EQ(gone.l, noise.l);
            EXPECT_EQ(gone.r, noise.r);
        }
    }
    EqSettings s;
    s.bands[0] = Band(kBandBell, 200.0, 12.0, 1.0);
    auto e = MakeEngine(s, fs);

    // Back to a Bell, then its gain to 0 dB: the smoother reaches 0 exactly, the slot fades out, the
    // correction FIR returns to a unit impulse and the output equals the input bit for bit.
    s.bands[0].type = kBandBell;
    s.bands[0].gain = 0.0;
    e->ApplySettings(s);
    const Stereo noise = Noise(48000, 51);
    Render(*e, noise);
    const Stereo after = Render(*e, noise);
    EXPECT_EQ(after.l, noise.l);
    EXPECT_EQ(after.r, noise.r);
    s.bands[0].gain = 3.0;
    e->ApplySettings(s);
    Render(*e, Silence(20000));
    const std::vector<double> ir = Render(*e, Impulse(16384)).l;
    EXPECT_NEAR(DftDb(ir, 200.0, fs), AnalogDb(s.bands[0], 200.0), 0.05);
}

// Near half the rate the correction FIR carries much of a band's response, and it follows the band's fade: a band
// fading in or out takes each frequency from the old level to the new one without passing beyond either, however
// much of the response sits in the correction.
EqBandSettings HighCut(double hz, int slope) {
    EqBandSettings b = Band(kBandHighCut, hz, 0.0, 0.7071);
    b.slope = slope;
    return b;
}

EqBandSettings Off(EqBandSettings b) {
    b.on = false;
    return b;
}

TEST(EqEngineProcess, FadesNearNyquistStayBetweenTheirLevels) {
    const double fs = 44100.0;
    const int window = 147;      // 63 whole periods of the tone
    const double toneHz = 18900.0;
    const double amplitude = 0.5;
    const struct {
        const char* what;
        EqBandSettings before, after;
    } rows[] = {
        {"bell fades in", Band(kBandBell, 16000.0, 0.0, 2.0), Band(kBandBell, 16000.0, 12.0, 2.0)},
        {"bell fades out", Band(kBandBell, 16000.0, 12.0, 2.0), Band(kBandBell, 16000.0, 0.0, 2.0)},
        {"shelf switched on", Off(Band(kBandHighShelf, 12000.0, 9.0)), Band(kBandHighShelf, 12000.0, 9.0)},
        {"bell becomes a shelf", Band(kBandBell, 17000.0, -9.0, 1.5), Band(kBandHighShelf, 14000.0, 6.0)},
        {"steep high cut switched on", Off(HighCut(12000.0, 7)), HighCut(12000.0, 7)},
        {"steep high cut switched off", HighCut(12000.0, 7), Off(HighCut(12000.0, 7))},
        {"high cut made steeper", HighCut(15000.0, 2), HighCut(15000.0, 9)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EqSettings s;
        s.bands[0] = row.before;
        auto e = MakeEngine(s, fs);
        const std::vector<double> tone = Sine(40 * window, toneHz, fs, amplitude);
        const Stereo settle = Render(*e, {tone, tone}, {window});
        s.bands[0] = row.after;
        e->ApplySettings(s);
        const Stereo out = Render(*e, {tone, tone}, {window});
        auto levelDb = [&](const std::vector<double>& x, int w) {
            const std::vector<double> piece(x.begin() + w * window, x.begin() + (w + 1) * window);
            return DftDb(piece, toneHz, fs) - Db(amplitude * window / 2.0);
        };
        const double from = levelDb(settle.l, 39), to = levelDb(out.l, 39);
        ASSERT_GT(std::fabs(to - from), 3.0);
        for (int w = 0; w < 39; ++w) {
            const double level = levelDb(out.l, w);
            EXPECT_GE(level, std::min(from, to) - 0.1) << "window " << w;
            EXPECT_LE(level, std::max(from, to) + 0.1) << "window " << w;
        }
    }
}

TEST(EqEngineProcess, AnalyserRing) {
    EqSettings s;
    s.outputDb = -6.0;
    auto e = MakeEngine(s, 48000.0);
    const Stereo in = Noise(40000, 61);
    Render(*e, in, {512});
    // Full after 32768 pairs; the rest are dropped and processing goes on.
    EXPECT_EQ(e->analyserRing.WriteCount(), 32768u);
    EqEngine::AnalyserPair pair;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(e->PopAnalyserPair(pair));
        EXPECT_EQ(pair.pre, static_cast<float>(0.5 * (in.l[i] + in.r[i])));
        EXPECT_FLOAT_EQ(pair.post, static_cast<float>(0.5 * (in.l[i] + in.r[i]) * std::pow(10.0, -0.3)));
    }
    const Stereo more = Noise(300, 62);
    Render(*e, more, {300});
    EXPECT_EQ(e->analyserRing.WriteCount(), 32868u);
    int drained = 0;
    while (e->PopAnalyserPair(pair)) ++drained;
    EXPECT_EQ(drained, 32768);
    EXPECT_EQ(pair.pre, static_cast<float>(0.5 * (more.l[99] + more.r[99])));

    e->analyserEnabled = false;
    Render(*e, more, {300});
    EXPECT_FALSE(e->PopAnalyserPair(pair));
}

// Denormals are flushed inside Process only: the caller's mode comes back, and a decaying resonance on
// silence never puts out a subnormal value.
TEST(EqEngineProcess, FlushesDenormalsAndRestoresCallerMode) {
    EqSettings s;
    s.bands[0] = Band(kBandBell, 40.0, 30.0, 40.0);
    s.bands[1] = Band(kBandLowCut, 30.0, 0.0);
    s.bands[1].slope = 7;
    for (const int phase : {0, 1}) {
        s.phase = phase;
        auto e = MakeEngine(s, 48000.0);
        Stereo in = Silence(480000);
        for (int i = 0; i < 64; ++i) in.l[i] = in.r[i] = 1e-3;
#if NUVEL_TEST_HAS_MXCSR
        const unsigned int callerMode = _mm_getcsr();
        _mm_setcsr(callerMode & ~0x8040u);  // FTZ and DAZ off
        const Stereo out = Render(*e, in, {4096});
        EXPECT_EQ(_mm_getcsr(), callerMode & ~0x8040u);
        _mm_setcsr(callerMode | 0x8040u);
        Render(*e, Silence(64), {64});
        EXPECT_EQ(_mm_getcsr(), callerMode | 0x8040u);
        _mm_setcsr(callerMode);
#else
        const Stereo out = Render(*e, in, {4096});
#endif
        for (double x : out.l) ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL);
        for (double x : out.r) ASSERT_NE(std::fpclassify(x), FP_SUBNORMAL);
    }
}

}  // namespace
}  // namespace nuvel
