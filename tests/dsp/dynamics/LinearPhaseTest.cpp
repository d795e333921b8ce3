// The linear-phase band path: sizes per rate, exact latency at unity, the band shapes, the unprocessed third
// channel, kernels built by a reset, and gliding edges.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/dsp/dynamics/MultibandTestSupport.h"
#include "dsp/core/CpuFeatures.h"
#include "dsp/dynamics/LinearPhaseSplitter.h"

namespace nuvel {
namespace {

using test::MakeEngine;
using test::RunAll;
using test::Signal;

DynamicsSettings Linear(double lookAheadMs = 0.0)
{
    DynamicsSettings s;
    s.mode = kDynamicsLinearBand;
    s.bandCount = 3;
    s.lookAheadMs = lookAheadMs;
    const double edges[4] = {40, 400, 4000, 16000};
    for (int j = 0; j < 3; ++j) {
        s.bands[j].lowHz = edges[j];
        s.bands[j].highHz = edges[j + 1];
    }
    return s;
}

TEST(LinearPhase, SizesPerRate)
{
    const struct {
        double rate;
        int fftSize, hop, latency;
    } rows[] = {{44100, 4096, 256, 2304},   {48000, 4096, 256, 2304},   {88200, 8192, 512, 4608},
                {96000, 8192, 512, 4608},   {176400, 16384, 1024, 9216}, {192000, 16384, 1024, 9216},
                {0, 4096, 256, 2304},       {50000, 4096, 256, 2304},    {100000, 8192, 512, 4608}};
    LinearPhaseSplitter splitter;
    // Before any rate is set, the sizes of 48 kHz.
    EXPECT_EQ(splitter.FftSize(), 4096);
    EXPECT_EQ(splitter.Hop(), 256);
    EXPECT_EQ(splitter.Latency(), 2304);
    for (const auto& row : rows) {
        splitter.SetSampleRate(row.rate);
        EXPECT_EQ(splitter.FftSize(), row.fftSize) << row.rate;
        EXPECT_EQ(splitter.Hop(), row.hop) << row.rate;
        EXPECT_EQ(splitter.Latency(), row.latency) << row.rate;
        EXPECT_EQ(linearPhaseLatency(row.rate), row.latency) << row.rate;
    }
}

TEST(LinearPhase, UnityIsTheInputDelayedByLatencyPlusLookAhead)
{
    const struct {
        double rate, lookAheadMs;
        int expected;
    } rows[] = {{48000, 0, 2304}, {48000, 5, 2304 + 240}, {96000, 5, 4608 + 480}, {192000, 10, 9216 + 1023}};
    for (const auto& row : rows) {
        auto engine = MakeEngine(Linear(row.lookAheadMs), row.rate, true);
        EXPECT_EQ(engine->LatencySamples(), row.expected) << row.rate;
        const int frames = row.expected + 6000;
        const Signal in = test::Noise(2, frames, 0.8);
        const Signal out = RunAll(*engine, in, 700);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(out[ch][i], i < row.expected ? 0.0 : in[ch][i - row.expected]) << row.rate << " " << i;
    }
}

TEST(LinearPhase, LatencyQueryFollowsModeAndTrack)
{
    const struct {
        int mode;
        bool track, isLinear;
        double lookAheadMs;
        int expected;
    } rows[] = {
        {kDynamicsLinearBand, false, true, 5, 2544},
        {kDynamicsLinearBand, true, true, 5, 2304},  // track removes the look-ahead; leaving Linear is the plug-in's
        {kDynamicsBand, false, true, 5, 240},
        {kDynamicsLinearBand, false, false, 5, 240}, // without the path LinearBand runs as Bell
        {kDynamicsBell, false, false, 10, 480},
    };
    for (const auto& row : rows) {
        DynamicsSettings s = Linear(row.lookAheadMs);
        s.mode = row.mode;
        s.track = row.track;
        auto engine = MakeEngine(s, 48000.0, row.isLinear);
        EXPECT_EQ(engine->LatencySamples(), row.expected) << row.mode << " " << row.track;
    }
    // 10 ms at 192 kHz is limited to what the rings hold: the query reports the 1023 really applied.
    DynamicsSettings s = Linear(10.0);
    s.mode = kDynamicsBell;
    EXPECT_EQ(MakeEngine(s, 192000.0)->LatencySamples(), 1023);
}

// The partition product accumulates the complex product, whatever the count: odd counts (a hop's B + 1 bins)
// leave a last value to the plain tail of the vector form, which must round as the plain form bit for bit.
TEST(LinearPhase, SpectrumMultiplyAddAccumulatesTheComplexProduct)
{
    for (int count : {1, 2, 3, 8, 257}) {
        std::vector<FftComplex> a(count), b(count), start(count);
        uint32_t state = 777u + static_cast<uint32_t>(count);
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<double>(state) / 4294967296.0 * 4.0 - 2.0;
        };
        for (int i = 0; i < count; ++i) {
            a[i] = {next(), next()};
            b[i] = {next(), next()};
            start[i] = {next(), next()};
        }
        std::vector<FftComplex> plain = start;
        spectrumMultiplyAddPlain(plain.data(), a.data(), b.data(), count);
        for (int i = 0; i < count; ++i) {
            const std::complex<double> expected = start[i] + a[i] * b[i];
            EXPECT_NEAR(plain[i].real(), expected.real(), 1e-14) << count << " " << i;
            EXPECT_NEAR(plain[i].imag(), expected.imag(), 1e-14) << count << " " << i;
        }
        std::vector<FftComplex> dispatched = start;
        spectrumMultiplyAdd(dispatched.data(), a.data(), b.data(), count);
        EXPECT_EQ(dispatched, plain) << count;
#if NUVEL_HAS_AVX2_KERNELS
        if (hasAvx()) {
            std::vector<FftComplex> avx = start;
            spectrumMultiplyAddAvx(avx.data(), a.data(), b.data(), count);
            EXPECT_EQ(avx, plain) << count;
        }
#endif
    }
}

// Band 0's output of a splitter at 48 kHz over whole hops of `in`, driven as the engine drives it: its kernel
// is built for `first` and, when `switchHop` is not negative, rebuilt for `second` at that hop into the other
// slot and crossfaded in over the hop.
std::vector<double> bandOutput(const std::vector<double>& in, const double (&first)[2], const double (&second)[2],
                               int switchHop)
{
    auto sp = std::make_unique<LinearPhaseSplitter>();
    sp->SetSampleRate(48000.0);
    sp->Reset();
    sp->BuildKernel(0, 0, first[0], first[1]);
    sp->bands[0].activeSlot = 0;
    const int hop = sp->Hop();
    std::vector<double> out;
    for (int h = 0; h * hop + hop <= static_cast<int>(in.size()); ++h) {
        std::copy(in.begin() + h * hop, in.begin() + (h + 1) * hop, sp->channels[0].inputBlock.begin() + hop);
        sp->TransformInputs(1);
        const bool isSwitch = h == switchHop;
        if (isSwitch) {
            sp->BuildKernel(0, 1, second[0], second[1]);
            sp->bands[0].activeSlot = 1;
        }
        sp->ConvolveBand(0, 1, isSwitch);
        sp->EndHop();
        out.insert(out.end(), sp->channels[0].bandOut[0].begin(), sp->channels[0].bandOut[0].begin() + hop);
    }
    return out;
}

// A kernel switch fades from the old band to the new over one hop with a raised cosine: halfway through the hop
// the two count alike, and by the hop's last sample the band plays the new kernel alone, as if it had always
// been there.
TEST(LinearPhase, KernelCrossfadeLandsOnTheNewKernelWithinTheHop)
{
    const int hop = 256, switchHop = 24;
    const std::vector<double> in = test::Noise(1, 40 * hop, 0.5)[0];
    const double oldBand[2] = {200.0, 2000.0}, newBand[2] = {1000.0, 8000.0};
    const std::vector<double> faded = bandOutput(in, oldBand, newBand, switchHop);
    const std::vector<double> before = bandOutput(in, oldBand, oldBand, -1);
    const std::vector<double> after = bandOutput(in, newBand, newBand, -1);
    const int start = switchHop * hop;
    for (int i = 0; i < start; ++i) ASSERT_NEAR(faded[i], before[i], 1e-12) << i;
    const int half = start + hop / 2 - 1;
    EXPECT_NEAR(faded[half], 0.5 * (before[half] + after[half]), 1e-12);
    EXPECT_GT(std::fabs(after[half] - before[half]), 1e-3);  // the two bands differ where they are compared
    for (int i = start + hop - 1; i < static_cast<int>(faded.size()); ++i) ASSERT_NEAR(faded[i], after[i], 1e-12) << i;
}

TEST(LinearPhase, BandGainShapesTheSpectrumLikeTheBandMode)
{
    // +12 dB on one band: a sine in the middle of it gains 12 dB, sines two octaves outside keep their level,
    // and one at an edge gets the Linkwitz-Riley share (half the band's amplitude). The middle band is
    // 400..4000 Hz; the low band starts at the lowest edge, 20 Hz, whose high-pass rings longest into the tapered
    // ends of the kernel: two octaves up it must pass its Linkwitz-Riley share to a hundredth of a dB.
    // Tolerances: the fourth-order skirts still pass 1 to 2 % one and a half octaves from an edge.
    auto shareDb = [](double share) { return 20.0 * std::log10(1.0 + (std::pow(10.0, 0.6) - 1.0) * share); };
    auto bandShare = [](double hz, double lowHz, double highHz) {
        const double hp = std::pow(hz / lowHz, 4.0), lp = std::pow(hz / highHz, 4.0);
        return hp / (1.0 + hp) / (1.0 + lp);
    };
    const struct {
        int band;
        double hz, expectedDb, toleranceDb;
    } rows[] = {{1, 1265, 12.0, 0.2}, {1, 100, 0.0, 0.15}, {1, 15000, 0.0, 0.1}, {1, 4000, shareDb(0.5), 0.05},
                {0, 80, shareDb(bandShare(80, 20, 400)), 0.01}};
    for (const auto& row : rows) {
        DynamicsSettings s = Linear();
        s.bands[0].lowHz = 20.0;
        s.bands[row.band].makeupDb = 12.0;
        auto engine = MakeEngine(s, 48000.0, true);
        const Signal in = test::Sine(1, 60000, row.hz, 0.1, 48000.0);
        const Signal out = RunAll(*engine, in);
        // 45000 samples: whole cycles of the low sines.
        const double db = 20.0 * std::log10(test::Rms(out[0], 15000, 60000) / test::Rms(in[0], 15000, 60000));
        EXPECT_NEAR(db, row.expectedDb, row.toleranceDb) << row.band << " " << row.hz;
    }
}

TEST(LinearPhase, ThirdChannelGetsTheLookAheadDelayOnly)
{
    DynamicsSettings s = Linear(5.0);
    s.bands[1].makeupDb = 6.0;
    auto engine = MakeEngine(s, 48000.0, true);
    const Signal in = test::Noise(3, 8000, 0.5);
    const Signal out = RunAll(*engine, in);
    for (int i = 240; i < 8000; ++i) ASSERT_EQ(out[2][i], in[2][i - 240]) << i;
}

TEST(LinearPhase, ResetBuildsTheKernelsForTheCurrentEdges)
{
    DynamicsSettings s = Linear();
    s.bands[1].makeupDb = 9.0;
    DynamicsSettings elsewhere = s;
    elsewhere.bands[1].lowHz = 2000;
    elsewhere.bands[1].highHz = 8000;
    auto fresh = MakeEngine(s, 48000.0, true);
    auto moved = MakeEngine(elsewhere, 48000.0, true);
    const Signal noise = test::Noise(2, 3000, 0.5, 3);
    RunAll(*moved, noise);
    moved->ApplySettings(s);
    moved->Reset();
    const Signal in = test::Noise(2, 9000, 0.5);
    EXPECT_EQ(RunAll(*moved, in), RunAll(*fresh, in));
}

TEST(LinearPhase, GlidingEdgesRebuildCrossfadedAndSettle)
{
    DynamicsSettings s = Linear();
    s.bands[0].makeupDb = 12.0;
    s.bands[0].lowHz = 1000;
    s.bands[0].highHz = 4000;
    DynamicsSettings moved = s;
    moved.bands[0].lowHz = 100;
    moved.bands[0].highHz = 400;
    auto engine = MakeEngine(s, 48000.0, true);
    auto reference = MakeEngine(moved, 48000.0, true);
    const int total = 40000, start = 5000;
    const Signal in = test::Sine(2, total, 200.0, 0.2, 48000.0);
    Signal out(2, std::vector<double>(total, 0.0));
    test::RunRange(*engine, in, out, 0, start);
    engine->ApplySettings(moved);
    test::RunRange(*engine, in, out, start, total);
    const Signal settled = RunAll(*reference, in);
    // The band glides onto the sine (gain x4); the kernels follow one rebuild per hop, each crossfaded over
    // the hop, so the output steps hardly more than a 200 Hz sine of the larger amplitude would (20 %: the
    // rising envelope). A kernel switched without its crossfade jumps by a good part of the amplitude.
    const double largestStep = 0.8 * 2.0 * std::sin(std::numbers::pi * 200.0 / 48000.0);
    for (int i = start + 1; i < total; ++i)
        ASSERT_LT(std::fabs(out[0][i] - out[0][i - 1]), 1.2 * largestStep) << i;
    // Settled on the new band: kernels are rebuilt until within 0.1 % of the edges, hence 1e-3.
    for (int i = total - 8000; i < total; ++i) ASSERT_NEAR(out[0][i], settled[0][i], 1e-3) << i;
    EXPECT_GT(test::Rms(out[0], total - 8000, total), 3.5 * test::Rms(in[0], total - 8000, total));
}

}  // namespace
}  // namespace nuvel
