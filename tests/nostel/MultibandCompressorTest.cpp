#include "plugins/nostel/MultibandCompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "dsp/spectral/FftPlan.h"
#include "dsp/spectral/RealFft.h"
#include "tests/support/DynamicsTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

using test::render;
using test::renderReadingReduction;
using test::Stereo;
using test::stereoOf;

std::unique_ptr<MultibandCompressor> engineWith(const NostelSettings& s, double rate = 48000.0)
{
    auto e = std::make_unique<MultibandCompressor>();
    e->ApplySettings(s);
    e->Prepare(rate, 8192);
    return e;
}

Stereo noise(int length, double sigma, unsigned seed) { return test::correlatedNoise(length, sigma, seed); }

double slopeFor(double amount) { return 1.0 / (1.0 + 2.0 * amount) - 1.0; }

TEST(MultibandCompressor, LookAheadAndLatency)
{
    struct Row {
        double rate;
        int samples;
    };
    for (const Row& r : {Row{48000.0, 96}, Row{44100.0, 88}, Row{96000.0, 192}, Row{384000.0, 511}, Row{100.0, 1}})
        EXPECT_EQ(MultibandCompressor::LookAheadSamples(r.rate), r.samples) << r.rate;
    struct Mode {
        bool lookAhead, track;
        int latency;
    };
    for (const Mode& m : {Mode{true, false, 96}, Mode{false, false, 0}, Mode{true, true, 0}}) {
        NostelSettings s;
        s.lookAhead = m.lookAhead;
        s.track = m.track;
        EXPECT_EQ(engineWith(s)->LatencySamples(), m.latency);
    }
    EXPECT_EQ(engineWith({}, 0.0)->SampleRate(), 48000.0);
    EXPECT_EQ(engineWith({}, -1.0)->LatencySamples(), 96);
}

TEST(MultibandCompressor, SplitRuleKeepsAnOctaveAndStaysUnderTheTop)
{
    struct Row {
        double s1, s2, rate, e1, e2;
    };
    const Row rows[] = {
        {1000, 1000, 48000, 1000, 2000}, {1000, 12000, 16000, 1000, 7200}, {1000, 4000, 16000, 1000, 4000},
        {250, 3000, 48000, 250, 3000},   {10, 50000, 48000, 60, 12000},    {1000, 1000, 3000, 675, 1350},
        {900, 1000, 0, 900, 1800},
    };
    for (const Row& r : rows) {
        const SplitPair p = EffectiveSplits(r.s1, r.s2, r.rate);
        EXPECT_DOUBLE_EQ(p.split1Hz, r.e1) << r.s1 << " " << r.s2 << " " << r.rate;
        EXPECT_DOUBLE_EQ(p.split2Hz, r.e2) << r.s1 << " " << r.s2 << " " << r.rate;
    }
}

// Nostel 0 and In off both give the look-ahead-delayed input exactly; Nostel 0 with the output gain, In off
// without it. The meter shows no reduction.
TEST(MultibandCompressor, ZeroStrengthAndInOffPassTheDelayedInput)
{
    struct Row {
        double strength;
        bool in, lookAhead;
        double outputDb, expectedGain;
    };
    const Row rows[] = {{0.0, true, true, 0.0, 1.0},   {0.0, true, true, 6.0, std::pow(10.0, 0.3)},
                        {0.0, true, false, 0.0, 1.0},  {1.0, false, true, 6.0, 1.0},
                        {0.5, false, false, -3.0, 1.0}};
    const Stereo in = noise(20000, 0.3, 4);
    for (const Row& r : rows) {
        NostelSettings s;
        s.strength = r.strength;
        s.in = r.in;
        s.lookAhead = r.lookAhead;
        s.outputDb = r.outputDb;
        auto e = engineWith(s);
        Stereo out;
        const double reductionDb = renderReadingReduction(*e, in, 333, out);
        const int d = r.lookAhead ? 96 : 0;
        for (size_t n = 0; n < in.left.size(); ++n) {
            const double l = n < static_cast<size_t>(d) ? 0.0 : in.left[n - d] * r.expectedGain;
            const double rr = n < static_cast<size_t>(d) ? 0.0 : in.right[n - d] * r.expectedGain;
            ASSERT_EQ(out.left[n], l) << r.strength << " " << r.in << " " << n;
            ASSERT_EQ(out.right[n], rr) << r.strength << " " << r.in << " " << n;
        }
        EXPECT_EQ(reductionDb, 0.0);
    }
}

// In off and back on: the output comes in without a click, staying between the delayed input and what an engine
// never switched off gives (a crossfade of the two), and soon is the latter.
TEST(MultibandCompressor, InBackOnComesInWithoutAClick)
{
    constexpr int kOff = 240000, kOn = kOff + 14000, kEnd = kOn + 40000, kDelay = 96;  // levels learnt first
    std::vector<double> sine(kEnd);
    for (int n = 0; n < kEnd; ++n) sine[n] = 0.5 * std::sin(2.0 * std::numbers::pi * 150.0 * n / 48000.0);
    const Stereo in = stereoOf(sine);
    NostelSettings s;
    s.strength = 1.0;
    auto always = engineWith(s);
    const Stereo expected = render(*always, in, 256);
    auto e = engineWith(s);
    Stereo out{std::vector<double>(kEnd), std::vector<double>(kEnd)};
    for (int from = 0; from < kEnd; from += 256) {
        s.in = from < kOff || from >= kOn;
        e->ApplySettings(s);
        const int frames = std::min(256, kEnd - from);
        const double* ins[2] = {in.left.data() + from, in.right.data() + from};
        double* outs[2] = {out.left.data() + from, out.right.data() + from};
        e->Process(ins, outs, 2, frames);
    }
    for (int n = kOff + 256 + 1440; n < kOn; ++n) ASSERT_EQ(out.left[n], in.left[n - kDelay]) << n;
    double worst = 0.0;
    for (int n = kOn; n < kEnd; ++n) {
        const double delayed = in.left[n - kDelay];
        worst = std::max(worst, std::max(std::min(delayed, expected.left[n]) - out.left[n],
                                         out.left[n] - std::max(delayed, expected.left[n])));
    }
    EXPECT_LE(worst, 1e-3);
    for (int n = kEnd - 4800; n < kEnd; ++n) ASSERT_NEAR(out.left[n], expected.left[n], 1e-3) << n;
}

// Switching Track on with Nostel 0: the output moves from the delayed to the undelayed input along a 30 ms
// raised cosine.
TEST(MultibandCompressor, TrackSwitchFadesFromTheDelayedInput)
{
    NostelSettings s;
    s.strength = 0.0;
    auto e = engineWith(s);
    std::vector<double> ramp(5000);
    for (int n = 0; n < 5000; ++n) ramp[n] = 1e-4 * n;
    render(*e, stereoOf(std::vector<double>(ramp.begin(), ramp.begin() + 1000)), 1000);
    s.track = true;
    e->ApplySettings(s);
    const Stereo rest = render(*e, stereoOf(std::vector<double>(ramp.begin() + 1000, ramp.end())), 50);
    for (int k = 0; k < 4000; ++k) {
        const double delayedShare = (ramp[1000 + k] - rest.left[k]) / (96 * 1e-4);
        const double position = std::max(0.0, 1.0 - (k + 1) / 1440.0);
        ASSERT_NEAR(delayedShare, 0.5 - 0.5 * std::cos(std::numbers::pi * position), 1e-9) << k;
    }
}

// With every amount at 0 the three bands sum to an all-pass: the impulse response is flat in magnitude.
TEST(MultibandCompressor, ZeroAmountsSumToAFlatAllPass)
{
    constexpr int kN = 16384;
    const FftPlan plan(kN);
    struct Row {
        double split1, split2, rate;
    };
    for (const Row& r : {Row{250, 3000, 48000}, Row{60, 1000, 44100}, Row{1000, 12000, 96000}}) {
        NostelSettings s;
        s.lowHold = s.midHold = s.highHold = 0.0;
        s.split1Hz = r.split1;
        s.split2Hz = r.split2;
        s.lookAhead = false;
        auto e = engineWith(s, r.rate);
        const std::vector<double> h = test::impulseThrough(*e, kN, 0, 512);
        std::vector<FftComplex> spectrum(kN / 2 + 1), scratch(kN / 2);
        RealFft::Forward(plan, h.data(), spectrum.data(), kN, scratch.data());
        double worstDb = 0.0;
        for (int k = 1; k < kN / 2; ++k) worstDb = std::max(worstDb, std::fabs(20.0 * std::log10(std::abs(spectrum[k]))));
        EXPECT_LT(worstDb, 1e-6) << r.split1 << " " << r.rate;
    }
}

// The static curve: the soft knee at the line, the lift window, and the cut far above the line.
TEST(MultibandCompressor, GainCurve)
{
    for (double a : {0.5, 1.0, 2.0}) {
        const double line = -20.0 + kTopDb - kSpanDb * a;
        EXPECT_NEAR(GainChangeDb(line, -20.0, a, 12.0, false, 0.0), 1.5 * slopeFor(a), 1e-12) << a;
        EXPECT_NEAR(GainChangeDb(line, -20.0, a, 4.0, false, 0.0), 0.5 * slopeFor(a), 1e-12) << a;
        EXPECT_NEAR(GainChangeDb(line + 20.0, -20.0, a, 12.0, false, 0.0), 20.0 * slopeFor(a), 1e-12) << a;
        EXPECT_EQ(GainChangeDb(line - 7.0, -20.0, a, 12.0, false, 0.0), 0.0) << a;
    }
    // Lift (a = 1, line = long-term - 2): nothing 40 dB or more under the long-term level, full 30 dB under it.
    struct Row {
        double belowDb, liftDb;
    };
    for (const Row& r : {Row{45.0, 0.0}, Row{40.0, 0.0}, Row{35.0, 3.0}, Row{30.0, 6.0}, Row{10.0, 4.0}})
        EXPECT_NEAR(GainChangeDb(-20.0 - r.belowDb, -20.0, 1.0, 12.0, true, 6.0), r.liftDb, 1e-12) << r.belowDb;
    EXPECT_EQ(GainChangeDb(-50.0, -20.0, 0.0, 12.0, true, 6.0), 0.0);
}

TEST(MultibandCompressor, MakeupPriorAndLimits)
{
    for (int band = 0; band < 3; ++band) {
        double sum = 0.0;
        for (double v : NostelPrior(band)) sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-4) << band;
        const double prior = MakeupForDistribution(NostelPrior(band).data(), 2.0, 12.0, false, 0.0);
        EXPECT_GT(prior, 0.0) << band;
        EXPECT_LE(prior, 18.0) << band;
    }
    std::array<double, kNostelHistogramBins> loud{}, quiet{}, empty{};
    loud[64] = 1.0;   // +24 dB over the long-term level
    quiet[10] = 1.0;  // -30 dB: lifted by min(6 x 2, (line - level) / 2) = 7.75 dB at a = 2
    EXPECT_EQ(MakeupForDistribution(loud.data(), 2.0, 12.0, false, 0.0), 18.0);
    EXPECT_NEAR(MakeupForDistribution(quiet.data(), 2.0, 12.0, true, 12.0), -7.75, 1e-12);
    EXPECT_EQ(MakeupForDistribution(quiet.data(), 2.0, 12.0, false, 12.0), 0.0);
    EXPECT_EQ(MakeupForDistribution(empty.data(), 2.0, 12.0, false, 0.0), 0.0);
}

// A band never heard keeps its default long-term level; its line sits 10 dB over it while its confidence is 0.
TEST(MultibandCompressor, NeverActiveBandsKeepTheirDefaults)
{
    auto e = engineWith({});
    const double defaults[3] = {-30.0, -24.0, -36.0};
    auto bands = e->ReadBands();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(bands[k].longTermDb, static_cast<float>(defaults[k])) << k;
        EXPECT_EQ(bands[k].lineDb, static_cast<float>(defaults[k] + 10.0 - 12.0 * 0.5)) << k;
        EXPECT_EQ(bands[k].active, 1) << k;
    }
    render(*e, Stereo{std::vector<double>(48000, 1e-6), std::vector<double>(48000, 1e-6)}, 512);
    bands = e->ReadBands();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(bands[k].longTermDb, static_cast<float>(defaults[k])) << k;
        EXPECT_EQ(bands[k].lineDb, static_cast<float>(defaults[k] + 10.0)) << k;
        EXPECT_EQ(bands[k].active, 0) << k;
        EXPECT_EQ(bands[k].reductionDb, 0.0f) << k;
    }
}

// A steady mid tone settles its long-term level; a burst 15 dB louder is pushed down, and the readout reports it
// once.
TEST(MultibandCompressor, LoudMomentsArePushedDownInTheirBand)
{
    const double rate = 48000.0;
    const int steady = 3 * 48000, burst = 4800;
    std::vector<double> x(steady + burst);
    for (int n = 0; n < steady + burst; ++n)
        x[n] = (n < steady ? 0.1 : 0.1 * std::pow(10.0, 0.75)) * std::sin(2.0 * std::numbers::pi * 1000.0 * n / rate);
    auto e = engineWith({});
    render(*e, stereoOf(std::vector<double>(x.begin(), x.begin() + steady)), 256);
    const auto before = e->ReadBands();
    EXPECT_NEAR(before[1].longTermDb, -23.0, 1.0);
    EXPECT_EQ(before[1].active, 1);
    Stereo out;
    const double meterDb =
        renderReadingReduction(*e, stereoOf(std::vector<double>(x.begin() + steady, x.end())), 256, out);
    const auto during = e->ReadBands();
    EXPECT_GT(during[1].reductionDb, 3.0);
    EXPECT_GT(meterDb, 3.0);
    EXPECT_EQ(e->ReadBands()[1].reductionDb, 0.0f);
}

// Everything a band does is measured against its own long-term level, and a fresh engine starts with empty
// histograms and no make-up: a programme 30 dB quieter (still well above the -80 dB activity floor) comes out 30 dB
// quieter and otherwise alike, from the first second, while the make-up estimate moves from the prior to what it
// measured, through the eighth. Measured as the output level in quarter-second windows.
TEST(MultibandCompressor, AQuieterProgrammeIsTreatedAlike)
{
    constexpr double kRate = 48000.0, kQuieter = 0.0316227766016838;  // -30 dB
    constexpr int kLength = 8 * 48000, kWindow = 12000;
    Stereo loud = noise(kLength, 1.0, 21);
    for (int n = 0; n < kLength; ++n) {
        const double level = (n / 24000) % 2 == 0 ? 0.25 : 0.08;  // 10 dB apart every half second
        loud.left[n] *= level;
        loud.right[n] *= level;
    }
    Stereo quiet = loud;
    for (int n = 0; n < kLength; ++n) {
        quiet.left[n] *= kQuieter;
        quiet.right[n] *= kQuieter;
    }
    NostelSettings s;
    s.strength = 0.8;
    s.lift = true;
    auto a = engineWith(s, kRate);
    auto b = engineWith(s, kRate);
    const Stereo outLoud = render(*a, loud, 512);
    const Stereo outQuiet = render(*b, quiet, 512);
    const auto levelDb = [&](const Stereo& y, int from) {
        double sum = 0.0;
        for (int n = from; n < from + kWindow; ++n) sum += y.left[n] * y.left[n] + y.right[n] * y.right[n];
        return 10.0 * std::log10(sum);
    };
    for (int from = 48000; from + kWindow <= kLength; from += kWindow)
        EXPECT_NEAR(levelDb(outQuiet, from) - levelDb(outLoud, from), 20.0 * std::log10(kQuieter), 0.01) << from;
}

// The bands' followers, read on the band's reduction meter (1 ms blocks) for a tone in the band: after a short
// burst (the slow follower barely charged) the reduction falls with scale x 0.1 x let go, scale 1.6 for low, 1.0
// for mid, 0.6 for high. Its log-slope gives the time whatever depth the long-term level set; the detector's own
// fall lengthens it a little.
TEST(MultibandCompressor, AShortReductionLetsGoWithATenthOfLetGoScaledPerBand)
{
    const double rate = 48000.0;
    const int steady = 3 * 48000;
    struct Row {
        const char* name;
        double toneHz;
        int band;
        double letGoMs, burstMs;
        double fromMs, toMs;  // after the burst's end
        double tauMs;
    };
    const Row rows[] = {
        {"mid", 1000.0, 1, 1500.0, 40.0, 50.0, 250.0, 150.0},
        {"low", 100.0, 0, 1500.0, 40.0, 80.0, 400.0, 240.0},
        {"high", 8000.0, 2, 1500.0, 40.0, 30.0, 150.0, 90.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NostelSettings s;
        s.lookAhead = false;
        s.strength = 1.0;
        s.attackMs = 2.0;
        s.letGoMs = r.letGoMs;
        const int burst = int(r.burstMs * 48.0), length = steady + burst + 48000;
        std::vector<double> x(static_cast<size_t>(length));
        for (int n = 0; n < length; ++n) {
            const bool loud = n >= steady && n < steady + burst;
            x[size_t(n)] = (loud ? 0.5 : 0.05) * std::sin(2.0 * std::numbers::pi * r.toneHz * n / rate);
        }
        auto e = engineWith(s);
        std::vector<double> reduction;  // per millisecond
        for (int at = 0; at < length; at += 48) {
            render(*e, stereoOf(std::vector<double>(x.begin() + at, x.begin() + at + 48)), 48);
            reduction.push_back(e->ReadBands()[size_t(r.band)].reductionDb);
        }
        const int origin = (steady + burst) / 48;
        const double a = reduction[size_t(origin + int(r.fromMs))], b = reduction[size_t(origin + int(r.toMs))];
        ASSERT_GT(a, 0.1);
        ASSERT_GT(b, 0.1);
        const double tau = (r.toMs - r.fromMs) / std::log(a / b);
        EXPECT_NEAR(tau, r.tauMs, 0.15 * r.tauMs);
    }
}

TEST(MultibandCompressor, ChannelsNonFiniteInputAndAllocation)
{
    const Stereo signal = noise(3000, 0.2, 8);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        auto e = engineWith({});
        auto reference = engineWith({});
        test::expectNonFiniteActsAsZero(*e, *reference, signal, 0, bad);
    }
    auto e = engineWith({});

    // No channels: the per-band powers divide by the channel count, so nothing may run.
    std::vector<double> buffer(64, 0.25);
    const double* ins[1] = {buffer.data()};
    double* outs[1] = {buffer.data()};
    e->Process(ins, outs, 0, 64);
    EXPECT_EQ(buffer, std::vector<double>(64, 0.25));

    // Eight channels are processed; a ninth is copied.
    std::vector<std::vector<double>> chans(9, std::vector<double>(256, 0.1)), outsV(9, std::vector<double>(256));
    const double* in9[9];
    double* out9[9];
    for (int c = 0; c < 9; ++c) {
        in9[c] = chans[c].data();
        out9[c] = outsV[c].data();
    }
    test::ScopedAllocationCount count;
    for (int i = 0; i < 50; ++i) e->Process(in9, out9, 9, 256);
    EXPECT_EQ(count.Count(), 0);
    EXPECT_EQ(outsV[8], chans[8]);
}

// Channels run their crossovers in pairs and a last odd one alone; each must filter its own signal only. Two
// signals laid over the channels in several orders: channels given the same signal come out the same, to the bit,
// whether they sit in the low or high half of a pair or alone, and the two signals' outputs differ.
TEST(MultibandCompressor, EachChannelFiltersItsOwnSignalWhereverItRuns)
{
    const Stereo signals = noise(4800, 0.2, 12);
    const std::vector<double>* sources[2] = {&signals.left, &signals.right};
    const std::vector<std::vector<int>> layouts = {
        {0, 1, 0}, {1, 0, 0}, {0, 1, 1, 0, 0}, {1, 1, 0, 1}, {0, 1, 1, 0, 1, 0, 0}};
    for (const std::vector<int>& layout : layouts) {
        const int n = static_cast<int>(layout.size());
        NostelSettings s;
        s.strength = 1.0;
        auto e = engineWith(s);
        std::vector<std::vector<double>> bufs;
        for (int which : layout) bufs.push_back(*sources[which]);
        std::vector<double*> ptrs;
        for (auto& b : bufs) ptrs.push_back(b.data());
        for (int start = 0; start + 64 <= 4800; start += 64) {
            std::vector<double*> at;
            for (double* p : ptrs) at.push_back(p + start);
            e->Process(at.data(), at.data(), n, 64);
        }
        int first[2] = {-1, -1};
        for (int c = 0; c < n; ++c) {
            int& f = first[layout[c]];
            if (f < 0) f = c;
            else EXPECT_EQ(bufs[c], bufs[f]) << "channel " << c << " of " << n;
        }
        EXPECT_NE(bufs[first[0]], bufs[first[1]]) << n << " channels";
        EXPECT_NE(bufs[first[0]], signals.left) << n << " channels";
    }
}

TEST(MultibandCompressor, BlockSplittingDoesNotChangeTheOutput)
{
    const Stereo in = noise(30000, 0.1, 12);
    NostelSettings s;
    s.lift = true;
    s.strength = 0.8;
    auto a = engineWith(s);
    const Stereo whole = render(*a, in, 4096);
    // Blocks of one frame: each sample on its own, however the engine groups the samples of longer blocks.
    for (int block : {41, 1}) {
        auto b = engineWith(s);
        const Stereo pieces = render(*b, in, block);
        EXPECT_EQ(whole.left, pieces.left) << "block " << block;
        EXPECT_EQ(whole.right, pieces.right) << "block " << block;
    }
}

// The gain-reduction meter takes each sample's largest band reduction into its 4 ms frames, whatever the block:
// over noise with a loud burst the frames of blocks of 4096 and of one frame are the same, and the burst shows.
TEST(MultibandCompressor, MeterFramesDoNotDependOnTheBlock)
{
    Stereo in = noise(36000, 0.05, 7);
    for (int i = 20000; i < 26000; ++i) {
        in.left[i] *= 12.0;
        in.right[i] *= 12.0;
    }
    NostelSettings s;
    s.strength = 0.8;
    const auto framesOf = [&](int block) {
        auto engine = engineWith(s);
        std::vector<float> reductions;
        MeterBatch frames;
        std::vector<double> left = in.left, right = in.right;
        for (int at = 0; at < static_cast<int>(left.size()); at += block) {
            double* io[2] = {left.data() + at, right.data() + at};
            engine->Process(io, io, 2, std::min(block, static_cast<int>(left.size()) - at));
            const int count = engine->Meters().Drain(frames);
            for (int f = 0; f < count; ++f) reductions.push_back(frames[f].gainReductionDb);
        }
        return reductions;
    };
    const std::vector<float> whole = framesOf(4096);
    EXPECT_EQ(framesOf(1), whole);
    EXPECT_GT(*std::max_element(whole.begin(), whole.end()), 1.0f);
}

// The AVX form gives the plain form's output to the bit: two engines alike, one run by each form in blocks of 64,
// over noise with a loud burst, through moves of the strength, the lift and the splits, in stereo and mono.
TEST(MultibandCompressor, AvxFormMatchesThePlainForm)
{
    if (!hasAvx()) GTEST_SKIP() << "no AVX on this processor";
    Stereo in = noise(48000, 0.05, 31);
    for (int i = 20000; i < 26000; ++i) {
        in.left[i] *= 12.0;
        in.right[i] *= 12.0;
    }
    for (int channels : {2, 1}) {
        NostelSettings s;
        s.strength = 0.7;
        auto plain = engineWith(s);
        auto avx = engineWith(s);
        Stereo a = in, b = in;
        for (int start = 0; start + 64 <= static_cast<int>(in.left.size()); start += 64) {
            if (start == 12800 || start == 32000) {
                s.strength = start == 12800 ? 1.0 : 0.3;
                s.lift = start == 12800;
                s.split1Hz *= 1.5;
                s.split2Hz *= 0.8;
                plain->ApplySettings(s);
                avx->ApplySettings(s);
            }
            double* pa[2] = {a.left.data() + start, a.right.data() + start};
            double* pb[2] = {b.left.data() + start, b.right.data() + start};
            plain->ProcessPlain(pa, pa, channels, 64);
            avx->ProcessAvx(pb, pb, channels, 64);
        }
        EXPECT_EQ(a.left, b.left) << channels << " channels";
        EXPECT_EQ(a.right, b.right) << channels << " channels";
        EXPECT_NE(a.left, in.left);
    }
}

TEST(MultibandCompressor, TheAnalyserGetsTheChannelMeansWhetherOnOrOff)
{
    // The page's spectrum reads (mean input, mean output) per frame, working and once In is off and faded out.
    for (const bool in : {true, false}) {
        SCOPED_TRACE(in);
        NostelSettings s;
        s.strength = 1.0;
        s.in = in;
        auto e = engineWith(s);
        const Stereo x = noise(9600, 0.3, 4);
        render(*e, x, 512);  // past the fade, so the off engine idles
        MultibandCompressor::AnalyzerPair skipped;
        while (e->Analyzer().Pop(skipped)) {
        }
        const Stereo y = render(*e, x, 512);
        int n = 0;
        MultibandCompressor::AnalyzerPair pair;
        while (e->Analyzer().Pop(pair)) {
            ASSERT_LT(n, 9600);
            const size_t i = static_cast<size_t>(n);
            ASSERT_FLOAT_EQ(pair.input, static_cast<float>(0.5 * (x.left[i] + x.right[i]))) << n;
            ASSERT_FLOAT_EQ(pair.output, static_cast<float>(0.5 * (y.left[i] + y.right[i]))) << n;
            ++n;
        }
        EXPECT_EQ(n, 9600);
    }
}

}  // namespace
}  // namespace nuvel
