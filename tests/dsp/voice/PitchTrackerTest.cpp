#include "dsp/voice/PitchTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/VoiceTestSupport.h"

namespace nuvel {
namespace {

PitchTrackerSettings withQuality(std::int32_t quality, std::int32_t mode = -1)
{
    PitchTrackerSettings s;
    s.quality = quality;
    s.mode = mode;
    return s;
}

TEST(PitchTracker, DerivedValuesMatchTheDocumentedFigures)
{
    struct Row {
        std::int32_t quality;
        double rate;
        std::int32_t hop, window, fftSize, minLag, maxLag, bins, maxJump, lookahead;
    };
    const Row rows[] = {
        {0, 48000.0, 64, 1024, 2048, 40, 800, 208, 3, 576},
        {1, 48000.0, 128, 2048, 4096, 40, 800, 208, 5, 1408},
        {0, 44100.0, 59, 941, 2048, 36, 735, 208, 3, 529},  // N is not 2W here: the time-domain Hann path
        {0, 8000.0, 11, 171, 512, 6, 134, 208, 3, 96},
        {1, 96000.0, 256, 4096, 8192, 80, 1600, 208, 5, 2816},
    };
    auto tracker = std::make_unique<PitchTracker>();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "quality " << row.quality << " at " << row.rate);
        tracker->Configure(row.rate, withQuality(row.quality));
        EXPECT_EQ(tracker->Hop(), row.hop);
        EXPECT_EQ(tracker->Window(), row.window);
        EXPECT_EQ(tracker->FftSize(), row.fftSize);
        EXPECT_EQ(tracker->MinLag(), row.minLag);
        EXPECT_EQ(tracker->MaxLag(), row.maxLag);
        EXPECT_EQ(tracker->BinCount(), row.bins);
        EXPECT_EQ(tracker->MaxJump(), row.maxJump);
        EXPECT_EQ(trackerLookahead(withQuality(row.quality), row.rate), row.lookahead);
        EXPECT_EQ(trackerHopSize(row.quality, row.rate), row.hop);
    }
    tracker->Configure(48000.0, withQuality(0));
    EXPECT_NEAR(tracker->SwitchProb(), 0.0200, 5e-5);
    tracker->Configure(48000.0, withQuality(1));
    EXPECT_NEAR(tracker->SwitchProb(), 0.0396, 5e-5);
    // A rate that is not above 0 counts as 48 kHz; others are clamped to 8..192 kHz.
    for (const double rate : {std::numeric_limits<double>::quiet_NaN(), 0.0, -44100.0}) {
        tracker->Configure(rate, withQuality(0));
        EXPECT_EQ(tracker->SampleRate(), 48000.0) << rate;
    }
    tracker->Configure(400000.0, withQuality(0));
    EXPECT_EQ(tracker->SampleRate(), 192000.0);
    EXPECT_EQ(trackerLookahead(withQuality(1, 1), 48000.0), 128 + 1024);  // mode 1 never decodes late
}

TEST(PitchTracker, RangeRules)
{
    struct Row {
        double rate, minIn, maxIn, minOut, maxOut;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {48000.0, 1000.0, 1000.0, 1000.0, 2000.0},
        {8000.0, 20.0, 5000.0, 30.0, 3000.0},
        {48000.0, nan, nan, 60.0, 1200.0},
        {8000.0, 100.0, 4000.0, 100.0, 3000.0},
        {48000.0, 80.0, 700.0, 80.0, 700.0},
    };
    auto tracker = std::make_unique<PitchTracker>();
    for (const Row& row : rows) {
        tracker->Configure(row.rate, withQuality(0));
        tracker->SetRange(row.minIn, row.maxIn);
        EXPECT_EQ(tracker->MinHz(), row.minOut);
        EXPECT_EQ(tracker->MaxHz(), row.maxOut);
    }
}

TEST(PitchTracker, PublishesEveryHopAfterTheLookahead)
{
    for (std::int32_t quality : {0, 1}) {
        auto tracker = std::make_unique<PitchTracker>();
        tracker->Configure(48000.0, withQuality(quality));
        const std::int32_t hop = tracker->Hop();
        const std::vector<double> x = test::vowel(48000.0, 20 * hop, 220.0);
        std::vector<int> trueAt;
        for (int i = 0; i < static_cast<int>(x.size()); ++i)
            if (tracker->Push(x[i])) trueAt.push_back(i + 1);
        ASSERT_FALSE(trueAt.empty());
        EXPECT_EQ(trueAt.front(), quality == 0 ? hop : 3 * hop) << "quality " << quality;
        for (size_t k = 1; k < trueAt.size(); ++k) EXPECT_EQ(trueAt[k] - trueAt[k - 1], hop);
        EXPECT_EQ(tracker->Estimate().frameEnd, trueAt.back() - 1);
    }
}

TEST(PitchTracker, ZeroInputIsUnvoiced)
{
    for (std::int32_t quality : {0, 1}) {
        auto tracker = std::make_unique<PitchTracker>();
        tracker->Configure(48000.0, withQuality(quality));
        for (int i = 0; i < 48000 / 10; ++i) tracker->Push(0.0);
        const PitchEstimate& e = tracker->Estimate();
        EXPECT_EQ(e.f0Hz, 0.0);
        EXPECT_EQ(e.confidence, 0.0);
        EXPECT_FALSE(e.voiced);
        EXPECT_GE(e.position, 0);
    }
}

TEST(PitchTracker, PositionsNeverDecrease)
{
    // A vowel that glides, stops and restarts, with a burst of noise: windows shorten and lengthen in mode 2.
    const double rate = 48000.0;
    std::vector<double> x = test::vowel(rate, 24000, [](int i) { return 150.0 * std::exp2(i / 24000.0); });
    std::vector<double> tail = test::vowel(rate, 24000, 600.0);
    x.insert(x.end(), 4800, 0.0);
    x.insert(x.end(), tail.begin(), tail.end());
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    for (int i = 0; i < 4800; ++i) x.push_back(noise(rng));
    for (std::int32_t mode : {0, 1, 2})
        for (std::int32_t quality : {0, 1}) {
            auto tracker = std::make_unique<PitchTracker>();
            tracker->Configure(rate, withQuality(quality, mode));
            std::int64_t last = -1;
            int published = 0;
            for (double v : x)
                if (tracker->Push(v)) {
                    EXPECT_GE(tracker->Estimate().position, last) << "mode " << mode << " quality " << quality;
                    EXPECT_LE(tracker->Estimate().position, tracker->Estimate().frameEnd);
                    last = tracker->Estimate().position;
                    ++published;
                }
            EXPECT_GT(published, 100);
        }
}

TEST(PitchTracker, PushBlockListsUpToItsCapacity)
{
    auto tracker = std::make_unique<PitchTracker>();
    const std::vector<double> x = test::vowel(48000.0, 640, 200.0);
    EXPECT_EQ(tracker->PushBlock(x.data(), 640, nullptr, 0), 10);

    tracker->Reset();
    PitchEstimate list[10];
    EXPECT_EQ(tracker->PushBlock(x.data(), 640, list, 8), 10);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i].frameEnd, 64 * (i + 1) - 1);
    EXPECT_EQ(list[8].frameEnd, -1);  // not listed
    // Detached afterwards: later pushes list nothing.
    list[0] = PitchEstimate{};
    for (int i = 0; i < 64; ++i) tracker->Push(0.0);
    EXPECT_EQ(list[0].frameEnd, -1);
}

// The median of the estimates published after the first 100 ms of a steady vowel.
double trackedMedian(PitchTracker& tracker, const std::vector<double>& x, double rate, int& voicedCount, int& total)
{
    std::vector<double> f0;
    voicedCount = total = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (tracker.Push(x[i]) && static_cast<double>(i) >= 0.1 * rate) {
            ++total;
            if (tracker.Estimate().voiced) {
                ++voicedCount;
                f0.push_back(tracker.Estimate().f0Hz);
            }
        }
    return test::median(f0);
}

TEST(PitchTracker, TracksAVowelWithinFiveCents)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (std::int32_t quality : {0, 1})
            for (double f0 : {196.0, 523.25}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, quality " << quality << ", f0 " << f0);
                auto tracker = std::make_unique<PitchTracker>();
                tracker->Configure(rate, withQuality(quality));
                const std::vector<double> x = test::vowel(rate, static_cast<int>(0.5 * rate), f0);
                int voiced = 0, total = 0;
                const double med = trackedMedian(*tracker, x, rate, voiced, total);
                EXPECT_EQ(voiced, total);
                EXPECT_NEAR(test::centsBetween(med, f0), 0.0, 5.0);
                EXPECT_GT(tracker->Estimate().confidence, 0.9);
            }
}

TEST(PitchTracker, ModesOneAndTwoTrackAVowel)
{
    for (std::int32_t mode : {1, 2}) {
        auto tracker = std::make_unique<PitchTracker>();
        tracker->Configure(48000.0, withQuality(0, mode));
        const std::vector<double> x = test::vowel(48000.0, 24000, 196.0);
        int voiced = 0, total = 0;
        const double med = trackedMedian(*tracker, x, 48000.0, voiced, total);
        EXPECT_GT(voiced, total * 9 / 10) << "mode " << mode;
        // Lobe periods come from zero crossings: looser than the difference function.
        EXPECT_NEAR(test::centsBetween(med, 196.0), 0.0, mode == 1 ? 20.0 : 5.0) << "mode " << mode;
    }
}

TEST(PitchTracker, RecoversAfterNonFiniteInput)
{
    auto tracker = std::make_unique<PitchTracker>();
    const std::vector<double> x = test::vowel(48000.0, 24000, 196.0);
    for (int i = 0; i < 500; ++i) tracker->Push(i % 2 ? std::numeric_limits<double>::infinity() : std::nan(""));
    int voiced = 0, total = 0;
    const double med = trackedMedian(*tracker, x, 48000.0, voiced, total);
    EXPECT_EQ(voiced, total);
    EXPECT_NEAR(test::centsBetween(med, 196.0), 0.0, 5.0);
}

TEST(PitchTracker, SilenceAfterVoiceTurnsUnvoiced)
{
    auto tracker = std::make_unique<PitchTracker>();
    const std::vector<double> x = test::vowel(48000.0, 9600, 300.0);
    for (double v : x) tracker->Push(v);
    EXPECT_TRUE(tracker->Estimate().voiced);
    for (int i = 0; i < 4800; ++i) tracker->Push(0.0);
    EXPECT_FALSE(tracker->Estimate().voiced);
    EXPECT_EQ(tracker->Estimate().confidence, 0.0);
}

// The frame's sweeps in their AVX form must give the plain form's values bit for bit: a noise frame's energies and
// correlation, lengths that leave every tail of fewer than four values, negative differences (clamped to 0), a NaN
// (0 as std::max gives it), a running sum of 0 (cmnd 1), and maxima with ties and signed zeros.
TEST(PitchTracker, VectorSweepsMatchThePlainFormBitForBit)
{
    if (!hasAvx())
        GTEST_SKIP() << "no AVX on this processor";
    const auto isSame = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const std::int32_t w : {64, 171, 1024, 2048}) {
        for (const std::int32_t last : {1, 2, 3, 4, 5, 6, 7, w - w / 5 + 1}) {
            SCOPED_TRACE(testing::Message() << "window " << w << " last " << last);
            std::vector<double> x(static_cast<size_t>(w)), cum(static_cast<size_t>(w) + 1, 0.0), r(static_cast<size_t>(w));
            for (std::int32_t k = 0; k < w; ++k) {
                x[static_cast<size_t>(k)] = uniform(rng);
                cum[static_cast<size_t>(k) + 1] = cum[static_cast<size_t>(k)] + x[static_cast<size_t>(k)] * x[static_cast<size_t>(k)];
            }
            // n r(t) of a correlation, overstated here and there so that some differences fall below 0.
            for (std::int32_t t = 0; t < w; ++t) {
                double c = 0.0;
                for (std::int32_t k = t; k < w; ++k) c += x[static_cast<size_t>(k)] * x[static_cast<size_t>(k - t)];
                r[static_cast<size_t>(t)] = 4096.0 * c * (t % 7 == 3 ? 3.0 : 1.0);
            }
            r[1] = 1e12;  // diff[1] clamped to 0: a running sum of 0 at the first lag
            if (last >= 5) r[5] = std::numeric_limits<double>::quiet_NaN();
            const double energy = cum[static_cast<size_t>(w)];
            std::vector<double> diffPlain(static_cast<size_t>(w) + 2, -7.0), cmndPlain = diffPlain;
            std::vector<double> diffAvx = diffPlain, cmndAvx = diffPlain;
            PitchTracker::NormalisedDifference(cum.data(), r.data(), energy, 1.0 / 4096.0, w, last, diffPlain.data(),
                                               cmndPlain.data(), false);
            PitchTracker::NormalisedDifference(cum.data(), r.data(), energy, 1.0 / 4096.0, w, last, diffAvx.data(),
                                               cmndAvx.data(), true);
            EXPECT_EQ(cmndPlain[0], 1.0);
            for (std::int32_t t = 1; t <= last; ++t) {
                ASSERT_TRUE(isSame(diffPlain[static_cast<size_t>(t)], diffAvx[static_cast<size_t>(t)])) << "diff " << t;
                ASSERT_TRUE(isSame(cmndPlain[static_cast<size_t>(t)], cmndAvx[static_cast<size_t>(t)])) << "cmnd " << t;
                ASSERT_GE(diffPlain[static_cast<size_t>(t)], 0.0) << t;
            }
            if (last >= 5) {
                EXPECT_EQ(diffPlain[5], 0.0);
            }
            EXPECT_EQ(diffPlain[1], 0.0);
            EXPECT_EQ(cmndPlain[1], 1.0);
        }
    }

    for (const std::int32_t count : {1, 3, 7, 151, 208, 400}) {
        for (const std::int32_t jump : {1, 3, 5, 30}) {
            SCOPED_TRACE(testing::Message() << "states " << count << " jump " << jump);
            std::vector<double> stay(static_cast<size_t>(count)), kernel(static_cast<size_t>(2 * jump + 1));
            for (std::int32_t k = 0; k < count; ++k)
                stay[static_cast<size_t>(k)] = k % 5 == 0 ? (k % 2 ? -0.0 : 0.0) : std::floor(8.0 * uniform(rng)) - 8.0;
            for (std::int32_t d = -jump; d <= jump; ++d) kernel[static_cast<size_t>(d + jump)] = d == 0 ? 0.0 : -0.25 * std::abs(d);
            std::vector<double> plain(static_cast<size_t>(count)), avx(static_cast<size_t>(count));
            for (std::int32_t j = 0; j < count; ++j) plain[static_cast<size_t>(j)] = avx[static_cast<size_t>(j)] = j % 3 == 0 ? -0.0 : -3.0;
            PitchTracker::StayMaxima(stay.data(), kernel.data(), jump, count, plain.data(), false);
            PitchTracker::StayMaxima(stay.data(), kernel.data(), jump, count, avx.data(), true);
            for (std::int32_t j = 0; j < count; ++j) {
                ASSERT_TRUE(isSame(plain[static_cast<size_t>(j)], avx[static_cast<size_t>(j)])) << "state " << j;
                // The plain form against the definition.
                double v = j % 3 == 0 ? -0.0 : -3.0;
                for (std::int32_t d = -jump; d <= jump; ++d)
                    if (j + d >= 0 && j + d < count) v = std::max(v, stay[static_cast<size_t>(j + d)] + kernel[static_cast<size_t>(d + jump)]);
                ASSERT_EQ(plain[static_cast<size_t>(j)], v) << "state " << j;
            }
        }
    }
}

}  // namespace
}  // namespace nuvel
