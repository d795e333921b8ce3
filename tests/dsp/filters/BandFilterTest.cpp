#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "tests/dsp/filters/EqTestSignals.h"
#include "dsp/filters/BandDesign.h"
#include "dsp/filters/BandFilter.h"

namespace nuvel {
namespace {

constexpr double kFadeStep48k = 1.0 / 1440.0;  // 30 ms at 48 kHz

BandDesign realized(const BandShape& shape, double rate = 48000) {
    ResponseGrid grid;
    grid.init(rate);
    BandDesign design;
    realizeBand(shape, grid, design);
    return design;
}

// Shapes with one to eight sections and very different coefficient ranges, the last at 44.1 kHz.
std::vector<BandShape> sampleShapes() {
    return {
        {kBandBell, 1000, 6, 1, 1},        {kBandNotch, 60, 0, 8, 1},         {kBandHighShelf, 9000, -8, 0.7071, 2},
        {kBandLowCut, 80, 0, 0.7071, 3},   {kBandHighCut, 12000, 0, 1.5, 4},  {kBandLowShelf, 150, 5, 0.7071, 5},
        {kBandHighCut, 3000, 0, 0.7071, 6}, {kBandLowCut, 40, 0, 0.7071, 7}, {kBandHighCut, 8000, 0, 0.7071, 8},
        {kBandBandPass, 17000, 4, 3, 1},
    };
}

// The sample shapes designed, each moved in frequency and gain by `move` octaves and dB.
std::vector<BandDesign> sampleDesigns(double move = 0.0) {
    std::vector<BandShape> shapes = sampleShapes();
    std::vector<BandDesign> designs;
    for (size_t i = 0; i < shapes.size(); ++i) {
        BandShape shape = shapes[i];
        shape.freq *= std::exp2(move);
        if (shape.gain != 0.0) shape.gain += move;
        designs.push_back(realized(shape, i + 1 == shapes.size() ? 44100 : 48000));
    }
    return designs;
}

std::vector<double> noise(int length, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(length));
    for (double& v : x) v = dist(rng);
    return x;
}

BandFilter settledFilter(const BandDesign& design) {
    BandFilter filter;
    filter.setTargets(design, 64);
    filter.fadePosition = filter.fadeTarget = 1.0;
    return filter;
}

// Plain direct-form reference of the biquad cascade the filter must reproduce.
std::vector<double> directFormImpulse(const BandDesign& design, int length) {
    std::vector<double> x(static_cast<size_t>(length), 0.0);
    x[0] = 1.0;
    for (int s = 0; s < design.numSections; ++s) {
        const Biquad& b = design.biquads[s];
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b.b0 * v + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    return x;
}

TEST(BandFilter, SectionsReproduceTheirBiquads) {
    std::vector<BandDesign> designs = sampleDesigns();
    BandDesign plain;  // hand-made stable biquads, including one near the stability limit
    plain.numSections = 2;
    plain.biquads[0] = {0.3, -0.2, 0.1, -1.2, 0.5};
    plain.biquads[1] = {1.0, -1.9, 0.95, -1.99, 0.9901};
    designs.push_back(plain);
    for (const BandDesign& design : designs) {
        const std::vector<double> got = test::impulseResponse(design, 8192);
        const std::vector<double> want = directFormImpulse(design, 8192);
        double peak = 0;
        for (double v : want) peak = std::max(peak, std::fabs(v));
        // The conversion is exact in real arithmetic; both recursions round differently, well inside
        // 1e-12 of the response's peak.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-12 * peak) << "sections " << design.numSections << " sample " << i;
    }
}

TEST(BandFilter, IdentityAndEmptyDesignsPassTheInput) {
    const std::vector<double> input = noise(3000, 1);
    // No sections: untouched, bit for bit, while fading (per-sample phase) and settled (block phase).
    for (double startFade : {0.0, 1.0}) {
        BandFilter filter;
        filter.setTargets(BandDesign{}, 64);
        filter.fadePosition = startFade;
        filter.fadeTarget = 1.0;
        std::vector<double> left = input, right = input;
        filter.process(kFadeStep48k, left.data(), right.data(), 3000);
        EXPECT_EQ(std::memcmp(left.data(), input.data(), input.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(right.data(), input.data(), input.size() * sizeof(double)), 0);
    }
    // Identity biquads (8 of them) convert to the identity set g 1, k 2, m 1 2 1, whose output is
    // hp + 2 bp + lp = x; the sums round within a few ulps of the integrator states (~1e-15).
    BandDesign identities;
    identities.numSections = kMaxBandSections;
    BandFilter filter = settledFilter(identities);
    const SvfCoefficients& c = filter.current[0];
    EXPECT_EQ(c.g, 1.0);
    EXPECT_EQ(c.k, 2.0);
    EXPECT_EQ(c.m0, 1.0);
    EXPECT_EQ(c.m1, 2.0);
    EXPECT_EQ(c.m2, 1.0);
    std::vector<double> x = input;
    filter.process(kFadeStep48k, x.data(), nullptr, 3000);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], input[i], 1e-13) << i;
}

TEST(BandFilter, RampGlidesLinearlyAndEndsBitExactlyOnTarget) {
    const std::vector<BandDesign> designs = sampleDesigns();
    std::mt19937 rng(7);
    for (int length : {1, 3, 64, 128, 256}) {
        for (size_t d = 0; d + 1 < designs.size(); ++d) {
            // Only designs of one structure follow each other in a slot; pair each with a shifted copy.
            const BandDesign& from = designs[d];
            BandDesign to = from;
            for (int s = 0; s < to.numSections; ++s) {
                to.biquads[s].b0 *= 1.37;
                to.biquads[s].b1 *= 1.37;
                to.biquads[s].b2 *= 1.37;
                to.biquads[s].a1 *= 0.999;
            }
            BandFilter filter = settledFilter(from);
            const BandFilter start = filter;
            filter.setTargets(to, length);
            const BandFilter snapped = settledFilter(to);
            // Part-way, each of the five coefficients lies the ramp's fraction of the way from start to target.
            const auto expectOnTheLine = [&](int done) {
                const double t = static_cast<double>(done) / length;
                for (int s = 0; s < to.numSections; ++s) {
                    const SvfCoefficients& a = start.current[s];
                    const SvfCoefficients& b = snapped.current[s];
                    const SvfCoefficients& c = filter.current[s];
                    const double values[][3] = {{a.g, b.g, c.g},    {a.k, b.k, c.k},    {a.m0, b.m0, c.m0},
                                                {a.m1, b.m1, c.m1}, {a.m2, b.m2, c.m2}};
                    for (const auto& v : values)
                        ASSERT_NEAR(v[2], v[0] + (v[1] - v[0]) * t, 1e-12 * (std::fabs(v[0]) + std::fabs(v[1])))
                            << length << " design " << d << " section " << s << " after " << done;
                }
            };

            std::vector<double> x = noise(length, 3);
            int done = 0;
            while (done < length) {
                const int n = std::min(length - done, 1 + static_cast<int>(rng() % 17));
                filter.process(kFadeStep48k, x.data() + done, nullptr, n);
                done += n;
                if (done < length) {
                    ASSERT_GT(filter.rampRemaining, 0);
                    expectOnTheLine(done);
                }
            }
            EXPECT_EQ(filter.rampRemaining, 0);
            for (int s = 0; s < to.numSections; ++s) {
                // Exact equality: the last ramp step copies the target instead of adding the increment.
                EXPECT_EQ(filter.current[s].g, snapped.current[s].g) << length << " design " << d;
                EXPECT_EQ(filter.current[s].k, snapped.current[s].k);
                EXPECT_EQ(filter.current[s].m0, snapped.current[s].m0);
                EXPECT_EQ(filter.current[s].m1, snapped.current[s].m1);
                EXPECT_EQ(filter.current[s].m2, snapped.current[s].m2);
                EXPECT_EQ(filter.a1[s], snapped.a1[s]);
                EXPECT_EQ(filter.a2[s], snapped.a2[s]);
                EXPECT_EQ(filter.a3[s], snapped.a3[s]);
            }
            // From clear states the settled glided filter and one designed there at once sound the same,
            // bit for bit, on the settled one-buffer path: nothing the ramp left behind is run.
            BandFilter direct = snapped;
            for (auto& channel : filter.state)
                for (auto& st : channel) st = {};
            std::vector<double> glided = noise(512, 5), designed = glided;
            filter.process(kFadeStep48k, glided.data(), nullptr, 512);
            direct.process(kFadeStep48k, designed.data(), nullptr, 512);
            EXPECT_EQ(std::memcmp(glided.data(), designed.data(), glided.size() * sizeof(double)), 0)
                << length << " design " << d;
        }
    }
}

// A slot's life in control blocks of 64: fade in, redesign while audible, fade out, redesign while
// silent, fade back in; each block processed whole or in random pieces.
struct Scenario {
    static constexpr int kBlock = 64;
    static constexpr int kBlocks = 80;

    static void run(BandFilter& filter, double* left, double* right, int block, bool isSplit, std::mt19937& rng) {
        const std::vector<BandDesign> designs = sampleDesigns();
        if (block == 0) {
            filter.setTargets(designs[5], kBlock);
            filter.fadeTarget = 1.0;
        }
        if (block == 30) filter.setTargets(realized({kBandLowShelf, 400, -7, 1.3, 5}), kBlock);
        if (block == 31) filter.setTargets(realized({kBandLowShelf, 420, -6, 1.2, 5}), kBlock);
        if (block == 40) filter.fadeTarget = 0.0;
        if (block == 70) {
            filter.setTargets(realized({kBandLowShelf, 90, 9, 0.6, 5}), kBlock);
            filter.fadeTarget = 1.0;
        }
        const int offset = block * kBlock;
        if (!isSplit) {
            filter.process(kFadeStep48k, left ? left + offset : nullptr, right ? right + offset : nullptr, kBlock);
            return;
        }
        int done = 0;
        while (done < kBlock) {
            const int n = std::min(kBlock - done, static_cast<int>(rng() % 20));  // 0-length calls too
            filter.process(kFadeStep48k, left ? left + offset + done : nullptr,
                           right ? right + offset + done : nullptr, n);
            done += n;
        }
    }
};

TEST(BandFilter, SubBlocksGiveTheSameOutputAsWholeBlocks) {
    constexpr int kLength = Scenario::kBlock * Scenario::kBlocks;
    const std::vector<double> inL = noise(kLength, 11), inR = noise(kLength, 12);
    struct Form {
        bool hasLeft, hasRight;
    };
    for (const Form form : {Form{true, true}, Form{true, false}, Form{false, true}}) {
        std::vector<double> wholeL = inL, wholeR = inR, splitL = inL, splitR = inR;
        BandFilter whole, split;
        std::mt19937 rng(5);
        for (int block = 0; block < Scenario::kBlocks; ++block) {
            Scenario::run(whole, form.hasLeft ? wholeL.data() : nullptr, form.hasRight ? wholeR.data() : nullptr,
                          block, false, rng);
            Scenario::run(split, form.hasLeft ? splitL.data() : nullptr, form.hasRight ? splitR.data() : nullptr,
                          block, true, rng);
        }
        // Bit-exact: the per-sample and block loops run the same arithmetic in the same order.
        for (int i = 0; i < kLength; ++i) {
            ASSERT_EQ(wholeL[i], splitL[i]) << i;
            ASSERT_EQ(wholeR[i], splitR[i]) << i;
        }
        // The scenario did filter something.
        if (form.hasLeft)
            EXPECT_NE(wholeL, inL);
        else
            EXPECT_NE(wholeR, inR);
    }
}

TEST(BandFilter, NonFiniteInputReadsAsZeroAndNeverPoisonsTheState) {
    constexpr int kLength = 4096;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> clean = noise(kLength, 21);
    std::vector<double> dirty = clean;
    // Inside the fade-in (per-sample phase) and after it (block phase).
    for (int i : {10, 700, 1500, 2000, 3000}) clean[i] = 0.0;
    dirty[10] = nan;
    dirty[700] = inf;
    dirty[1500] = -inf;
    dirty[2000] = nan;
    dirty[3000] = -nan;
    for (const BandDesign& design : sampleDesigns()) {
        BandFilter a, b;
        a.setTargets(design, 64);
        b.setTargets(design, 64);
        a.fadeTarget = b.fadeTarget = 1.0;
        std::vector<double> outClean = clean, outDirty = dirty, rightClean = clean, rightDirty = dirty;
        a.process(kFadeStep48k, outClean.data(), rightClean.data(), kLength);
        b.process(kFadeStep48k, outDirty.data(), rightDirty.data(), kLength);
        for (int i = 0; i < kLength; ++i) {
            ASSERT_TRUE(std::isfinite(outDirty[i])) << i;
            ASSERT_EQ(outDirty[i], outClean[i]) << i;
            ASSERT_EQ(rightDirty[i], rightClean[i]) << i;
        }
    }
}

TEST(BandFilter, OverflowedStateRecoversAtTheNextBlock) {
    BandFilter filter = settledFilter(realized({kBandBell, 1000, 24, 4, 1}));
    std::vector<double> huge(256, 1.0e308);
    for (size_t i = 1; i < huge.size(); i += 2) huge[i] = -1.0e308;
    filter.process(kFadeStep48k, huge.data(), nullptr, 256);
    std::vector<double> next = noise(512, 4);
    filter.process(kFadeStep48k, next.data(), nullptr, 512);
    for (double v : next) ASSERT_TRUE(std::isfinite(v));
}

TEST(BandFilter, FadedOutFilterLeavesBuffersAndStatesUntouched) {
    BandFilter filter;
    filter.setTargets(sampleDesigns()[3], 64);
    filter.fadeTarget = 1.0;
    std::vector<double> warm = noise(2000, 8);
    filter.process(kFadeStep48k, warm.data(), warm.data() + 1000, 1000);
    filter.fadeTarget = 0.0;
    filter.process(kFadeStep48k, warm.data(), warm.data() + 1000, 1000);  // fades out within 1440 samples
    filter.process(kFadeStep48k, warm.data(), warm.data() + 1000, 1000);
    ASSERT_EQ(filter.fadePosition, 0.0);
    ASSERT_TRUE(filter.silent);

    const BandFilter before = filter;
    std::vector<double> buffer = noise(600, 9);
    buffer[17] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> original = buffer;
    filter.process(kFadeStep48k, buffer.data(), buffer.data() + 300, 300);
    filter.process(kFadeStep48k, nullptr, buffer.data(), 300);
    EXPECT_TRUE(filter.silent);
    EXPECT_EQ(std::memcmp(buffer.data(), original.data(), buffer.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(filter.state, before.state, sizeof(filter.state)), 0);
}

TEST(BandFilter, LoneRightBufferUsesStateChannelZero) {
    const BandDesign design = sampleDesigns()[4];
    const std::vector<double> input = noise(3000, 13);
    // Fading in, so both the per-sample phase (first 1440 samples) and the block phase are crossed.
    const auto fadingIn = [&] {
        BandFilter filter;
        filter.setTargets(design, 64);
        filter.fadeTarget = 1.0;
        return filter;
    };
    // Reference: one left-only run over the whole signal.
    BandFilter reference = fadingIn();
    std::vector<double> want = input;
    reference.process(kFadeStep48k, want.data(), nullptr, 3000);
    // Left-only and right-only calls continue one and the same state.
    BandFilter filter = fadingIn();
    std::vector<double> got = input;
    filter.process(kFadeStep48k, got.data(), nullptr, 500);
    filter.process(kFadeStep48k, nullptr, got.data() + 500, 700);
    filter.process(kFadeStep48k, got.data() + 1200, nullptr, 600);
    filter.process(kFadeStep48k, nullptr, got.data() + 1800, 1200);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(got[i], want[i]) << i;
}

// While a filter fades or glides it runs sample by sample; on two buffers each must get the bits a filter on that
// buffer alone gives, for designs of one to eight sections, through a fade-in with a redesign in it. (Once settled,
// two buffers take the series kernel, which agrees with the one-buffer loop to rounding only.)
TEST(BandFilter, BothBuffersWhileMovingMatchEachBufferAlone) {
    const std::vector<BandDesign> designs = sampleDesigns();
    constexpr int kFadeSamples = 1440;
    for (size_t d = 0; d + 1 < designs.size(); ++d) {
        SCOPED_TRACE(d);
        BandFilter both, leftAlone, rightAlone;
        for (BandFilter* f : {&both, &leftAlone, &rightAlone}) {
            f->setTargets(designs[d], 64);
            f->fadeTarget = 1.0;
        }
        const std::vector<double> input = noise(kFadeSamples, 40);
        std::vector<double> left = input, right = noise(kFadeSamples, 41);
        std::vector<double> wantLeft = left, wantRight = right;
        for (int start = 0; start < kFadeSamples; start += 96) {
            if (start == 576)  // a redesign glides over the next 64 samples
                for (BandFilter* f : {&both, &leftAlone, &rightAlone}) f->setTargets(designs[d + 1], 64);
            const int n = std::min(96, kFadeSamples - start);
            both.process(kFadeStep48k, left.data() + start, right.data() + start, n);
            leftAlone.process(kFadeStep48k, wantLeft.data() + start, nullptr, n);
            rightAlone.process(kFadeStep48k, nullptr, wantRight.data() + start, n);
        }
        for (int i = 0; i < kFadeSamples; ++i) {
            ASSERT_EQ(left[i], wantLeft[i]) << "left " << i;
            ASSERT_EQ(right[i], wantRight[i]) << "right " << i;
        }
        EXPECT_NE(left[1000], input[1000]);
    }
}

TEST(BandFilter, FadeInFollowsARaisedCosineOver1440Samples) {
    BandDesign twice;  // y = 2 x, so the output reads the blend weight directly: 1 + w
    twice.numSections = 1;
    twice.biquads[0] = {2.0, 0.0, 0.0, 0.0, 0.0};
    BandFilter filter;
    filter.setTargets(twice, 64);
    filter.fadeTarget = 1.0;
    std::vector<double> x(2000, 1.0);
    filter.process(kFadeStep48k, x.data(), nullptr, 2000);
    for (int i = 0; i < 1439; ++i) {
        // The position moves before each sample: p = (i + 1) / 1440, accumulated in 1440 steps
        // (rounding ~1e-13).
        const double p = (i + 1) / 1440.0;
        ASSERT_NEAR(x[i], 1.0 + 0.5 - 0.5 * std::cos(std::numbers::pi * p), 1e-12) << i;
        ASSERT_LT(x[i], 2.0) << i;
    }
    for (int i = 1439; i < 2000; ++i) ASSERT_NEAR(x[i], 2.0, 1e-15) << i;
    EXPECT_EQ(filter.fadePosition, 1.0);
    EXPECT_FALSE(filter.silent);

    // Fading out ends on exactly 0 and leaves the input alone from then on.
    filter.fadeTarget = 0.0;
    std::vector<double> y(2000, 1.0);
    filter.process(kFadeStep48k, y.data(), nullptr, 2000);
    EXPECT_EQ(filter.fadePosition, 0.0);
    EXPECT_TRUE(filter.silent);
    for (int i = 1440; i < 2000; ++i) ASSERT_EQ(y[i], 1.0) << i;
}

TEST(BandFilter, AdvanceKeepsRampsAndFadesInStepWithProcess) {
    BandFilter processed, advanced;
    std::mt19937 rng(17);
    const std::vector<BandDesign> designs = sampleDesigns();
    std::vector<double> audio = noise(256, 2);
    for (int block = 0; block < 120; ++block) {
        if (block == 0 || block == 20 || block == 21 || block == 90) {
            const BandDesign& d = designs[static_cast<size_t>(block) % designs.size()];
            processed.setTargets(d, 64);
            advanced.setTargets(d, 64);
        }
        if (block == 0 || block == 70) processed.fadeTarget = advanced.fadeTarget = 1.0;
        if (block == 40) processed.fadeTarget = advanced.fadeTarget = 0.0;
        const int n = 1 + static_cast<int>(rng() % 64);
        processed.process(kFadeStep48k, audio.data(), nullptr, n);
        advanced.advance(kFadeStep48k, n);
        ASSERT_EQ(processed.fadePosition, advanced.fadePosition) << block;
        ASSERT_EQ(processed.rampRemaining, advanced.rampRemaining) << block;
        ASSERT_EQ(processed.silent, advanced.silent) << block;
        for (int s = 0; s < kMaxBandSections; ++s) {
            ASSERT_EQ(processed.current[s].g, advanced.current[s].g) << block;
            ASSERT_EQ(processed.current[s].m1, advanced.current[s].m1) << block;
            ASSERT_EQ(processed.a1[s], advanced.a1[s]) << block;
        }
    }
    // advance touches no state
    for (int s = 0; s < kMaxBandSections; ++s) {
        EXPECT_EQ(advanced.state[0][s].ic1, 0.0);
        EXPECT_EQ(advanced.state[0][s].ic2, 0.0);
    }
}

TEST(BandFilter, RedesignWhileFadedOutStartsFromAClearState) {
    const std::vector<BandDesign> designs = sampleDesigns();
    const BandDesign& next = designs[6];
    // A filter with a ringing history, faded out, then redesigned and faded in again...
    BandFilter used;
    used.setTargets(designs[6], 64);
    used.fadeTarget = 1.0;
    std::vector<double> history = noise(3000, 30);
    used.process(kFadeStep48k, history.data(), nullptr, 3000);
    used.fadeTarget = 0.0;
    used.process(kFadeStep48k, history.data(), nullptr, 1500);  // 1440 steps plus rounding
    ASSERT_EQ(used.fadePosition, 0.0);
    used.setTargets(next, 64);
    used.fadeTarget = 1.0;
    // ...sounds exactly like a fresh filter of the new design fading in.
    BandFilter fresh;
    fresh.setTargets(next, 64);
    fresh.fadeTarget = 1.0;
    std::vector<double> a = noise(3000, 31), b = a;
    used.process(kFadeStep48k, a.data(), nullptr, 3000);
    fresh.process(kFadeStep48k, b.data(), nullptr, 3000);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(a[i], b[i]) << i;
}

// Settled filters run together in one pass give the bits of running each filter's process in turn: outputs and
// the states they leave, over two calls, with a NaN, an infinity and an input that overflows inside a filter.
TEST(BandFilter, SeriesEqualsEachFilterInTurn) {
    const std::vector<BandDesign> designs = sampleDesigns();
    for (int n : {1, 3, 64, 511}) {
        SCOPED_TRACE(n);
        std::vector<BandFilter> each, together;
        for (const BandDesign& d : designs) each.push_back(settledFilter(d));
        together = each;
        BandFilterSeries series;
        for (int call = 0; call < 2; ++call) {
            std::vector<double> eachL = noise(n, 10u + call), eachR = noise(n, 20u + call);
            eachL[0] = std::numeric_limits<double>::quiet_NaN();
            eachR[n / 2] = std::numeric_limits<double>::infinity();
            if (call == 1) eachL[n - 1] = 1e308;
            std::vector<double> togetherL = eachL, togetherR = eachR;
            for (BandFilter& f : each) f.process(kFadeStep48k, eachL.data(), eachR.data(), n);
            for (BandFilter& f : together) {
                ASSERT_TRUE(f.isSettledHeard());
                series.Add(f);
            }
            series.Run(togetherL.data(), togetherR.data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(std::memcmp(&eachL[i], &togetherL[i], sizeof(double)), 0) << "left " << i;
                ASSERT_EQ(std::memcmp(&eachR[i], &togetherR[i], sizeof(double)), 0) << "right " << i;
            }
            for (size_t f = 0; f < each.size(); ++f) {
                ASSERT_EQ(std::memcmp(each[f].state, together[f].state, sizeof each[f].state), 0) << "filter " << f;
                EXPECT_FALSE(together[f].silent);
            }
        }
    }
}

// A NaN and an infinity, and an input that overflows inside a filter.
void spoil(std::vector<double>& left, std::vector<double>& right) {
    left[0] = std::numeric_limits<double>::quiet_NaN();
    right[right.size() / 2] = std::numeric_limits<double>::infinity();
    left[left.size() - 1] = 1e308;
}

// A heard filter gliding on both buffers (its coefficients stepped ahead, the states in registers) gives the bits of
// each buffer alone a sample at a time: outputs, states and coefficients, for one to eight sections, over two glides
// in calls of uneven lengths that end exactly on the glide's end, with a NaN, an infinity and an input that
// overflows inside the filter.
TEST(BandFilter, GlideOnBothBuffersMatchesEachBufferAlone) {
    const std::vector<BandDesign> from = sampleDesigns(), to = sampleDesigns(0.7);
    for (size_t d = 0; d < from.size(); ++d) {
        SCOPED_TRACE(d);
        BandFilter both = settledFilter(from[d]);
        std::vector<double> warmL = noise(300, 5), warmR = noise(300, 6);
        both.process(kFadeStep48k, warmL.data(), warmR.data(), 300);
        both.setTargets(to[d], 64);
        BandFilter leftAlone = both, rightAlone = both;
        std::memcpy(rightAlone.state[0], both.state[1], sizeof both.state[1]);  // a lone buffer runs on channel 0
        unsigned seed = 40;
        int call = 0;
        for (int n : {1, 3, 37, 23, 20, 44}) {
            SCOPED_TRACE(n);
            if (call++ == 4)  // a second glide
                for (BandFilter* f : {&both, &leftAlone, &rightAlone}) f->setTargets(from[d], 64);
            ASSERT_TRUE(both.glidesThrough(n));
            std::vector<double> left = noise(n, ++seed), right = noise(n, ++seed);
            if (n == 37) spoil(left, right);
            std::vector<double> wantLeft = left, wantRight = right;
            both.process(kFadeStep48k, left.data(), right.data(), n);
            leftAlone.process(kFadeStep48k, wantLeft.data(), nullptr, n);
            rightAlone.process(kFadeStep48k, nullptr, wantRight.data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(std::memcmp(&left[i], &wantLeft[i], sizeof(double)), 0) << "left " << i;
                ASSERT_EQ(std::memcmp(&right[i], &wantRight[i], sizeof(double)), 0) << "right " << i;
            }
            ASSERT_EQ(std::memcmp(both.state[0], leftAlone.state[0], sizeof both.state[0]), 0);
            ASSERT_EQ(std::memcmp(both.state[1], rightAlone.state[0], sizeof both.state[1]), 0);
            ASSERT_EQ(std::memcmp(both.a1, leftAlone.a1, sizeof both.a1), 0);
            ASSERT_EQ(std::memcmp(both.a2, leftAlone.a2, sizeof both.a2), 0);
            ASSERT_EQ(std::memcmp(both.a3, leftAlone.a3, sizeof both.a3), 0);
            ASSERT_EQ(std::memcmp(both.current, leftAlone.current, sizeof both.current), 0);
            ASSERT_EQ(both.rampRemaining, leftAlone.rampRemaining);
            EXPECT_FALSE(both.silent);
        }
        EXPECT_EQ(both.rampRemaining, 0);
    }
}

// Heard filters gliding together (their sections side by side, each two samples behind the one before) give the bits
// of the filters one after the other: outputs, states and coefficients, for groups of one to four filters of one to
// eight sections (chains that end on two sections of the kernel and on one), over two glides in calls of uneven
// lengths, with a NaN, an infinity and an input that overflows inside the filters.
TEST(BandFilter, GlideTogetherMatchesOneByOne) {
    const std::vector<BandDesign> from = sampleDesigns(), to = sampleDesigns(0.7);
    const size_t count = from.size();
    std::vector<std::vector<size_t>> groups;
    for (size_t a = 0; a < count; ++a) {
        groups.push_back({a});
        for (size_t b = 0; b < count; b += 3) groups.push_back({a, b});
        groups.push_back({a, (a + 1) % count, (a + 5) % count});
        groups.push_back({a, (a + 2) % count, (a + 3) % count, (a + 7) % count});
        groups.push_back({a, a, a, a});
    }
    for (const std::vector<size_t>& group : groups) {
        const int size = static_cast<int>(group.size());
        SCOPED_TRACE(testing::Message() << "filters " << group[0] << " ... of " << size);
        BandFilter together[BandFilter::kMaxGlideGroup], apart[BandFilter::kMaxGlideGroup];
        BandFilter* togetherAt[BandFilter::kMaxGlideGroup];
        BandFilter* apartAt[BandFilter::kMaxGlideGroup];
        std::vector<double> warmL = noise(300, 5), warmR = noise(300, 6);
        for (int f = 0; f < size; ++f) {
            together[f] = settledFilter(from[group[f]]);
            together[f].process(kFadeStep48k, warmL.data(), warmR.data(), 300);
            together[f].setTargets(to[group[f]], 64);
            apart[f] = together[f];
            togetherAt[f] = &together[f];
            apartAt[f] = &apart[f];
        }
        unsigned seed = 70;
        int call = 0;
        for (int n : {1, 3, 37, 23, 20, 44}) {
            SCOPED_TRACE(n);
            if (call++ == 4)  // a second glide
                for (int f = 0; f < size; ++f)
                    for (BandFilter* filter : {&together[f], &apart[f]}) filter->setTargets(from[group[f]], 64);
            std::vector<double> left = noise(n, ++seed), right = noise(n, ++seed);
            if (n == 37) spoil(left, right);
            std::vector<double> wantLeft = left, wantRight = right;
            BandFilter::glideTogether(togetherAt, size, left.data(), right.data(), n);
            BandFilter::glideOneByOne(apartAt, size, wantLeft.data(), wantRight.data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(std::memcmp(&left[i], &wantLeft[i], sizeof(double)), 0) << "left " << i;
                ASSERT_EQ(std::memcmp(&right[i], &wantRight[i], sizeof(double)), 0) << "right " << i;
            }
            for (int f = 0; f < size; ++f) {
                ASSERT_EQ(std::memcmp(together[f].state, apart[f].state, sizeof together[f].state), 0) << f;
                ASSERT_EQ(std::memcmp(together[f].a1, apart[f].a1, sizeof together[f].a1), 0) << f;
                ASSERT_EQ(std::memcmp(together[f].current, apart[f].current, sizeof together[f].current), 0) << f;
                ASSERT_EQ(together[f].rampRemaining, apart[f].rampRemaining) << f;
                EXPECT_FALSE(together[f].silent);
            }
        }
    }
}

// Only a filter whose glide lasts the whole call and whose fade is at rest and heard takes the stepped-ahead glide.
TEST(BandFilter, GlidesThroughOnlyAWholeGlideWithoutFade) {
    BandFilter gliding = settledFilter(realized({kBandBell, 1000, 6, 1, 2}));
    gliding.setTargets(realized({kBandBell, 2000, 6, 1, 2}), 64);
    BandFilter fadingIn = gliding;
    fadingIn.fadePosition = 0.5;
    BandFilter fadedOut = gliding;
    fadedOut.fadePosition = fadedOut.fadeTarget = 0.0;
    const BandFilter settled = settledFilter(realized({kBandBell, 1000, 6, 1, 2}));
    const struct {
        const char* name;
        const BandFilter& filter;
        int frames;
        bool glides;
    } rows[] = {
        {"whole glide", gliding, 64, true},
        {"part of the glide", gliding, 1, true},
        {"past the glide's end", gliding, 65, false},
        {"settled", settled, 1, false},
        {"fading in", fadingIn, 1, false},
        {"faded out", fadedOut, 1, false},
    };
    for (const auto& row : rows) EXPECT_EQ(row.filter.glidesThrough(row.frames), row.glides) << row.name;
}

// Only a filter whose process would run its settled cascade and nothing else may join a series.
TEST(BandFilter, SettledHeardOnlyWithoutRampOrFade) {
    const BandDesign design = realized({kBandBell, 1000, 6, 1, 2});
    BandFilter settled = settledFilter(design);
    EXPECT_TRUE(settled.isSettledHeard());
    BandFilter fadingIn = settled;
    fadingIn.fadePosition = 0.5;
    EXPECT_FALSE(fadingIn.isSettledHeard());
    BandFilter fadedOut = settled;
    fadedOut.fadePosition = fadedOut.fadeTarget = 0.0;
    EXPECT_FALSE(fadedOut.isSettledHeard());
    BandFilter gliding = settled;
    gliding.setTargets(realized({kBandBell, 2000, 6, 1, 2}), 64);
    EXPECT_FALSE(gliding.isSettledHeard());
    BandFilter noSections = settled;
    noSections.design.numSections = 0;
    EXPECT_FALSE(noSections.isSettledHeard());
}

}  // namespace
}  // namespace nuvel
