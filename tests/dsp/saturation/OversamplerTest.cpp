// The FIR resampler and the polyphase IIR stage, measured on impulses, constants and noise: the 16x round
// trip's delay, peak and response, the 2x path, block calls against per-sample calls (also longer than one
// run), Clear, and the IIR stage's degenerate forms and the 4x cascade's delay.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/SaturationTestSupport.h"
#include "tests/dsp/saturation/OversamplerFilters.h"
#include "dsp/saturation/Fir2xChannel.h"
#include "dsp/saturation/Oversampler.h"
#include "dsp/saturation/OversamplerDesign.h"

namespace nuvel {
namespace {

using namespace nuvel::test;

std::vector<double> roundTrip(Oversampler& os, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    double sub[16];
    for (size_t n = 0; n < x.size(); ++n) {
        os.UpSample16(x[n], sub);
        y[n] = os.DownSample16(sub);
    }
    return y;
}

std::vector<double> noise(int length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(length);
    for (double& v : x) v = dist(rng);
    return x;
}

TEST(Oversampler, RoundTripImpulseIsCentredOnItsDelay)
{
    Oversampler os;
    const std::vector<double> h = roundTrip(os, impulse(512));
    const auto peak = std::max_element(h.begin(), h.end());
    EXPECT_EQ(peak - h.begin(), 80);
    EXPECT_NEAR(h[80], 0.7494, 5e-5);
    EXPECT_NEAR(h[81], 0.4950, 5e-5);
    // The centroid of an impulse response is its group delay at DC; linear phase makes it 80.375 everywhere.
    EXPECT_NEAR(groupDelay(h, 0.0), 80.375, 1e-9);
    EXPECT_NEAR(groupDelay(h, 0.2), 80.375, 1e-6);
}

TEST(Oversampler, RoundTripResponse)
{
    Oversampler os;
    const std::vector<double> h = roundTrip(os, impulse(512));
    double sum = 0.0;
    for (double v : h) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-13);
    for (double f = 0.0; f <= 0.42; f += 0.0025) EXPECT_NEAR(responseDb(h, f), 0.0, 0.01) << f;
    struct Row {
        double freqNorm, expectedDb, toleranceDb;  // tolerances: the figures' own precision
    };
    const Row rows[] = {{0.44, -0.39, 0.01}, {0.45, -2.02, 0.01}, {0.46, -6.3, 0.05}, {0.49, -54.0, 0.5}};
    for (const Row& r : rows) EXPECT_NEAR(responseDb(h, r.freqNorm), r.expectedDb, r.toleranceDb) << r.freqNorm;
    EXPECT_LT(responseDb(h, 0.5), -115.0);
}

TEST(Oversampler, TwoTimesPathPeaksAt68)
{
    Oversampler os;
    std::vector<double> h(200);
    for (int n = 0; n < 200; ++n) {
        const SamplePair p = os.UpFirstStage(n == 0 ? 1.0 : 0.0);
        h[n] = os.Decimate179(p.first, p.second);
    }
    EXPECT_EQ(std::max_element(h.begin(), h.end()) - h.begin(), 68);
    EXPECT_NEAR(h[68], 0.91895, 5e-6);
    EXPECT_NEAR(h[67], 0.07997, 5e-6);
    EXPECT_NEAR(h[69], 0.07997, 5e-6);
    EXPECT_NEAR(groupDelay(h, 0.0), 68.0, 1e-9);
}

// The plain filters: each interpolating stage the zero-stuffed input through the whole half-band with gain 2,
// each decimating stage the whole filter kept at every other output, from silence.
std::vector<double> plainUp(const std::vector<double>& x, const std::vector<double>& h)
{
    std::vector<double> y(2 * x.size(), 0.0);
    for (size_t j = 0; j < y.size(); ++j)
        for (size_t i = 0; i < h.size() && i <= j; ++i)
            if ((j - i) % 2 == 0) y[j] += 2.0 * h[i] * x[(j - i) / 2];
    return y;
}

std::vector<double> plainDown(const std::vector<double>& x, const std::vector<double>& h)
{
    std::vector<double> y(x.size() / 2, 0.0);
    for (size_t m = 0; m < y.size(); ++m)
        for (size_t i = 0; i < h.size() && i <= 2 * m; ++i) y[m] += h[i] * x[2 * m - i];
    return y;
}

// The 2x channel over the same tables, in calls of kBlock samples: one at a time, and whole groups and a rest.
template <int kBlock>
void channel2x(const std::vector<double>& in, std::vector<double>&, std::vector<double>& out)
{
    auto ch = std::make_unique<Fir2xChannel>();
    const int length = static_cast<int>(in.size());
    std::vector<double> first(length), second(length);
    for (int at = 0; at < length; at += kBlock) {
        const int n = std::min(kBlock, length - at);
        ch->Up(in.data() + at, n, first.data() + at, second.data() + at);
        ch->Down(first.data() + at, second.data() + at, n, out.data() + at, true);
    }
}

// Both channels of a block call take the same input.
template <bool kPartialSums>
void blocks16(const std::vector<double>& in, std::vector<double>& up, std::vector<double>& out)
{
    Oversampler a, b;
    const int n = static_cast<int>(in.size());
    Oversampler::UpSampleBlock(a, b, n, in.data(), in.data(), up.data(), up.data());
    Oversampler::DownSampleBlock(a, b, n, up.data(), up.data(), out.data(), out.data(), kPartialSums);
}

// The stages down add the two samples each of their symmetric taps meets before multiplying. The plain filters
// are the reference: the 2x paths, the 16x chain per sample and in blocks (both final sums) may differ from them
// by rounding alone, under 1e-14 on a full-scale signal (some 280 dB down), from the first output on.
TEST(Oversampler, StagesAreThePlainFiltersButForRounding)
{
    constexpr int kLength = 150;
    const std::vector<double> x = noise(kLength, 21);
    const std::vector<double> lowpass = fullLowpass179();
    std::vector<double> up16 = x;
    for (int taps : {95, 35, 23, 19}) up16 = plainUp(up16, fullHalfband(halfband(taps)));
    std::vector<double> down16 = up16;
    for (int taps : {19, 23, 35}) down16 = plainDown(down16, fullHalfband(halfband(taps)));
    down16 = plainDown(down16, lowpass);
    const std::vector<double> path2x = plainDown(plainUp(x, fullHalfband(halfband(95))), lowpass);

    struct Case {
        const char* name;
        const std::vector<double>& expected;
        bool isUp16;  // up holds the 16x samples
        void (*run)(const std::vector<double>& in, std::vector<double>& up, std::vector<double>& out);
    };
    const Case cases[] = {
        {"2x", path2x, false,
         [](const std::vector<double>& in, std::vector<double>&, std::vector<double>& out) {
             Oversampler os;
             for (size_t n = 0; n < in.size(); ++n) {
                 const SamplePair p = os.UpFirstStage(in[n]);
                 out[n] = os.Decimate179(p.first, p.second);
             }
         }},
        {"16x per sample", down16, true,
         [](const std::vector<double>& in, std::vector<double>& up, std::vector<double>& out) {
             Oversampler os;
             for (size_t n = 0; n < in.size(); ++n) {
                 os.UpSample16(in[n], up.data() + 16 * n);
                 out[n] = os.DownSample16(up.data() + 16 * n);
             }
         }},
        {"2x channel, one sample a call", path2x, false, channel2x<1>},
        {"2x channel, calls of 37", path2x, false, channel2x<37>},
        {"16x blocks", down16, true, blocks16<false>},
        {"16x blocks, partial sums", down16, true, blocks16<true>},
    };
    for (const Case& c : cases) {
        std::vector<double> up(16 * kLength, 0.0), out(kLength, 0.0);
        c.run(x, up, out);
        double worstUp = 0.0, worstOut = 0.0;
        if (c.isUp16)
            for (size_t j = 0; j < up.size(); ++j) worstUp = std::max(worstUp, std::fabs(up[j] - up16[j]));
        for (int n = 0; n < kLength; ++n) worstOut = std::max(worstOut, std::fabs(out[n] - c.expected[n]));
        EXPECT_LT(worstUp, 1e-14) << c.name;
        EXPECT_LT(worstOut, 1e-14) << c.name;
    }
}

TEST(Oversampler, ConstantPassesUnchanged)
{
    Oversampler os;
    double sub[16];
    for (int n = 0; n < 300; ++n) {
        os.UpSample16(0.6, sub);
        const double y = os.DownSample16(sub);
        if (n >= 200) {
            for (double v : sub) EXPECT_NEAR(v, 0.6, 1e-14);
            EXPECT_NEAR(y, 0.6, 1e-14);
        }
    }
}

TEST(Oversampler, ClearGivesAFreshResampler)
{
    const std::vector<double> x = noise(300, 7);
    Oversampler used;
    roundTrip(used, noise(500, 8));
    used.Clear();
    Oversampler fresh;
    EXPECT_EQ(roundTrip(used, x), roundTrip(fresh, x));
}

// Block calls against per-sample calls, over lengths up to and beyond one run (the longer ones are split
// inside), with guard samples around every output. Rounding only differs where the sum order does.
TEST(Oversampler, BlockCallsMatchPerSampleCalls)
{
    constexpr double kGuard = 12345.0;
    for (bool partialSums : {false, true}) {
        for (int n : {1, 3, 16, 17, 40}) {
            const std::vector<double> x0 = noise(n, 1 + n), x1 = noise(n, 100 + n);
            Oversampler a0, a1, b0, b1;
            // Some history first, mixing both kinds of call.
            const std::vector<double> warm = noise(5, 3);
            std::vector<double> warmUp(5 * 16 + 1), warmDown(5);
            Oversampler::UpSampleBlock(a0, a1, 5, warm.data(), warm.data(), warmUp.data(), warmUp.data());
            Oversampler::DownSampleBlock(a0, a1, 5, warmUp.data(), warmUp.data(), warmDown.data(), warmDown.data(),
                                         partialSums);
            for (double v : warm) {
                double sub[16];
                b0.UpSample16(v, sub);
                b0.DownSample16(sub);
                b1.UpSample16(v, sub);
                b1.DownSample16(sub);
            }

            std::vector<double> up0(16 * n + 2, kGuard), up1(16 * n + 2, kGuard);
            Oversampler::UpSampleBlock(a0, a1, n, x0.data(), x1.data(), up0.data() + 1, up1.data() + 1);
            std::vector<double> down0(n + 2, kGuard), down1(n + 2, kGuard);
            Oversampler::DownSampleBlock(a0, a1, n, up1.data() + 1, up0.data() + 1, down0.data() + 1,
                                         down1.data() + 1, partialSums);
            for (const auto* v : {&up0, &up1, &down0, &down1}) {
                EXPECT_EQ(v->front(), kGuard);
                EXPECT_EQ(v->back(), kGuard);
            }
            for (int i = 0; i < n; ++i) {
                double s0[16], s1[16];
                b0.UpSample16(x0[i], s0);
                b1.UpSample16(x1[i], s1);
                for (int k = 0; k < 16; ++k) {
                    EXPECT_NEAR(up0[1 + 16 * i + k], s0[k], 1e-15);
                    EXPECT_NEAR(up1[1 + 16 * i + k], s1[k], 1e-15);
                }
                // The channels cross over on the way down.
                EXPECT_NEAR(down0[1 + i], b0.DownSample16(s1), 1e-14) << n << " " << i;
                EXPECT_NEAR(down1[1 + i], b1.DownSample16(s0), 1e-14) << n << " " << i;
            }
        }
    }
}

// The block calls form their outputs in groups (two or four to a vector register); every output keeps the
// per-sample call's order of operations, so they agree bit for bit, in the SSE2 and (where the processor has it)
// the AVX2 form, over lengths around the group sizes and history that spans every ring position. The partial
// final sum's reference is a block call of one sample, whose last step is the per-sample form.
TEST(Oversampler, BlockCallsEqualPerSampleCallsBitForBit)
{
    struct RestoreAvx2 {
        ~RestoreAvx2() { Oversampler::AllowAvx2(true); }
    } restore;
    for (int form = 0; form < 4; ++form) {
        const bool partialSums = form % 2 == 1;
        Oversampler::AllowAvx2(form >= 2);
        Oversampler a0, a1, b0, b1;
        int seed = 1;
        for (int n : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 33, 40, 64, 101}) {
            const std::vector<double> x0 = noise(n, 10 + seed), x1 = noise(n, 200 + seed);
            ++seed;
            std::vector<double> up0(16 * n), up1(16 * n), down0(n), down1(n);
            Oversampler::UpSampleBlock(a0, a1, n, x0.data(), x1.data(), up0.data(), up1.data());
            Oversampler::DownSampleBlock(a0, a1, n, up0.data(), up1.data(), down0.data(), down1.data(), partialSums);
            for (int i = 0; i < n; ++i) {
                double s0[16], s1[16];
                b0.UpSample16(x0[i], s0);
                b1.UpSample16(x1[i], s1);
                for (int k = 0; k < 16; ++k) {
                    ASSERT_EQ(up0[16 * i + k], s0[k]) << n << " " << i << " " << k;
                    ASSERT_EQ(up1[16 * i + k], s1[k]) << n << " " << i << " " << k;
                }
                // DownSample16 ends in the single running sum; the partial form is its own call.
                if (partialSums) {
                    double c0[16], c1[16];
                    std::copy(s0, s0 + 16, c0);
                    std::copy(s1, s1 + 16, c1);
                    double y0 = 0.0, y1 = 0.0;
                    Oversampler::DownSampleBlock(b0, b1, 1, c0, c1, &y0, &y1, true);
                    ASSERT_EQ(down0[i], y0) << n << " " << i;
                    ASSERT_EQ(down1[i], y1) << n << " " << i;
                } else {
                    ASSERT_EQ(down0[i], b0.DownSample16(s0)) << n << " " << i;
                    ASSERT_EQ(down1[i], b1.DownSample16(s1)) << n << " " << i;
                }
            }
        }
    }
}

// A resampler that switches between block and per-sample calls (as the saturation stage does between two
// channels and one) carries its history across each switch: the same bits as per-sample calls throughout, in
// both forms, with switches after runs of every length around the group sizes and the run limit.
TEST(Oversampler, BlockAndPerSampleCallsTakeOverEachOthersHistory)
{
    struct RestoreAvx2 {
        ~RestoreAvx2() { Oversampler::AllowAvx2(true); }
    } restore;
    for (bool isAvx2Allowed : {false, true}) {
        Oversampler::AllowAvx2(isAvx2Allowed);
        Oversampler mixed0, mixed1, plain0, plain1;
        unsigned seed = 50;
        for (int n : {1, 2, 7, 16, 3, 9, 17, 5, 33, 4, 1, 12}) {
            for (bool isBlock : {true, false}) {
                const std::vector<double> x0 = noise(n, ++seed), x1 = noise(n, ++seed);
                std::vector<double> up0(16 * n), up1(16 * n), down0(n), down1(n);
                if (isBlock) {
                    Oversampler::UpSampleBlock(mixed0, mixed1, n, x0.data(), x1.data(), up0.data(), up1.data());
                    Oversampler::DownSampleBlock(mixed0, mixed1, n, up0.data(), up1.data(), down0.data(), down1.data(),
                                                 false);
                } else {
                    for (int i = 0; i < n; ++i) {
                        mixed0.UpSample16(x0[i], up0.data() + 16 * i);
                        mixed1.UpSample16(x1[i], up1.data() + 16 * i);
                        down0[i] = mixed0.DownSample16(up0.data() + 16 * i);
                        down1[i] = mixed1.DownSample16(up1.data() + 16 * i);
                    }
                }
                for (int i = 0; i < n; ++i) {
                    double s0[16], s1[16];
                    plain0.UpSample16(x0[i], s0);
                    plain1.UpSample16(x1[i], s1);
                    for (int k = 0; k < 16; ++k) {
                        ASSERT_EQ(up0[16 * i + k], s0[k]) << n << " " << isBlock << " " << i << " " << k;
                        ASSERT_EQ(up1[16 * i + k], s1[k]) << n << " " << isBlock << " " << i << " " << k;
                    }
                    ASSERT_EQ(down0[i], plain0.DownSample16(s0)) << n << " " << isBlock << " " << i;
                    ASSERT_EQ(down1[i], plain1.DownSample16(s1)) << n << " " << isBlock << " " << i;
                }
            }
        }
    }
}

TEST(Oversampler, BlockCallsOfNothingDoNothing)
{
    Oversampler a, b, fresh;
    double dummy[16] = {};
    Oversampler::UpSampleBlock(a, b, 0, dummy, dummy, dummy, dummy);
    Oversampler::DownSampleBlock(a, b, -2, dummy, dummy, dummy, dummy, true);
    for (double v : dummy) EXPECT_EQ(v, 0.0);
    const std::vector<double> x = noise(50, 4);
    EXPECT_EQ(roundTrip(a, x), roundTrip(fresh, x));
}

TEST(IirHalfbandStage, DegenerateForms)
{
    IirHalfbandStage none;
    none.count = 0;
    const SamplePair up = none.Up(0.3);
    EXPECT_EQ(up.first, 0.3);
    EXPECT_EQ(up.second, 0.3);
    EXPECT_EQ(none.Down(0.2, 0.8), 0.5 * 0.2);
    EXPECT_EQ(none.Down(0.4, 0.1), 0.5 * (0.4 + 0.8));

    // Two zero coefficients: each branch delays by one sample.
    IirHalfbandStage plain;
    EXPECT_EQ(plain.Up(0.7).first, 0.0);
    const SamplePair next = plain.Up(-0.2);
    EXPECT_EQ(next.first, 0.7);
    EXPECT_EQ(next.second, 0.7);

    IirHalfbandStage one;
    one.Design(1, 0.2);
    EXPECT_EQ(one.Up(0.9).second, 0.9);
}

// The two branches as plain scalar recurrences, section by section: the stage's packed form must give these
// values bit for bit, for every section count (odd counts leave the last section to the even branch).
struct PlainHalfband {
    int count;
    const double* c;
    double upX[IirHalfbandStage::kMaxSections] = {}, upY[IirHalfbandStage::kMaxSections] = {};
    double downX[IirHalfbandStage::kMaxSections] = {}, downY[IirHalfbandStage::kMaxSections] = {};
    double prevLate = 0.0;

    static double Branch(const double* c, double* x1, double* y1, int begin, int count, double u)
    {
        for (int j = begin; j < count; j += 2) {
            const double y = (u - y1[j]) * c[j] + x1[j];
            x1[j] = u;
            y1[j] = y;
            u = y;
        }
        return u;
    }
    SamplePair Up(double x) { return {Branch(c, upX, upY, 0, count, x), Branch(c, upX, upY, 1, count, x)}; }
    double Down(double x0, double x1)
    {
        const double a = Branch(c, downX, downY, 0, count, x0);
        const double b = Branch(c, downX, downY, 1, count, prevLate);
        prevLate = x1;
        return 0.5 * (a + b);
    }
};

TEST(IirHalfbandStage, EverySectionCountMatchesThePlainRecurrences)
{
    const std::vector<double> x = noise(600, 11);
    for (int count = 0; count <= IirHalfbandStage::kMaxSections; ++count) {
        IirHalfbandStage stage;
        stage.Design(count, 0.05 + 0.01 * count);
        PlainHalfband plain{count, stage.coefficients};
        for (size_t n = 0; n + 1 < x.size(); n += 2) {
            const SamplePair got = stage.Up(x[n]);
            const SamplePair want = plain.Up(x[n]);
            ASSERT_EQ(got.first, want.first) << count << " " << n;
            ASSERT_EQ(got.second, want.second) << count << " " << n;
            ASSERT_EQ(stage.Down(x[n], x[n + 1]), plain.Down(x[n], x[n + 1])) << count << " " << n;
        }
    }
}

struct IirCascade {
    IirHalfbandStage a, b;
    IirCascade()
    {
        a.Design(6, 0.1);
        b.Design(2, 0.25);
    }
    double Process(double x)
    {
        const SamplePair p = a.Up(x);
        const SamplePair q0 = b.Up(p.first);
        const SamplePair q1 = b.Up(p.second);
        const double r0 = b.Down(q0.first, q0.second);
        const double r1 = b.Down(q1.first, q1.second);
        return a.Down(r0, r1);
    }
};

TEST(IirHalfbandStage, FourTimesCascadeDelayAndGain)
{
    IirCascade cascade;
    std::vector<double> h(4096);
    for (size_t n = 0; n < h.size(); ++n) h[n] = cascade.Process(n == 0 ? 1.0 : 0.0);
    EXPECT_NEAR(groupDelay(h, 0.0), 4.07, 0.005);
    EXPECT_NEAR(groupDelay(h, 0.4), 9.0, 0.05);
    for (double f = 0.0; f <= 0.3; f += 0.01) EXPECT_NEAR(responseDb(h, f), 0.0, 0.01) << f;

    // Clear brings back the response of a fresh cascade.
    cascade.a.Clear();
    cascade.b.Clear();
    for (size_t n = 0; n < 64; ++n) EXPECT_EQ(cascade.Process(n == 0 ? 1.0 : 0.0), h[n]);
}

}  // namespace
}  // namespace nuvel
