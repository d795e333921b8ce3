#include "dsp/voice/PitchTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/CpuFeatures.h"
#include "tests/support/Noise.h"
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
        std::int32_t maxLag;  // the longest lag: the lowest frequency's, unless the window's four fifths are shorter
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {48000.0, 1000.0, 1000.0, 1000.0, 2000.0, 48},
        {8000.0, 20.0, 5000.0, 30.0, 3000.0, 137},  // a 171-sample window: 171 - 34
        {48000.0, nan, nan, 60.0, 1200.0, 800},
        {8000.0, 100.0, 4000.0, 100.0, 3000.0, 80},
        {48000.0, 80.0, 700.0, 80.0, 700.0, 600},
    };
    auto tracker = std::make_unique<PitchTracker>();
    for (const Row& row : rows) {
        tracker->Configure(row.rate, withQuality(0));
        tracker->SetRange(row.minIn, row.maxIn);
        EXPECT_EQ(tracker->MinHz(), row.minOut);
        EXPECT_EQ(tracker->MaxHz(), row.maxOut);
        EXPECT_EQ(tracker->MaxLag(), row.maxLag) << row.minIn;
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
    std::vector<double> x(4800, 0.0);  // a silent start: windows without energy
    const std::vector<double> glide = test::vowel(rate, 24000, [](int i) { return 150.0 * std::exp2(i / 24000.0); });
    x.insert(x.end(), glide.begin(), glide.end());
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
                    // The sample described lies in the analysed window (the later position when it would move back).
                    EXPECT_LE(tracker->Estimate().position, tracker->Estimate().frameEnd);
                    EXPECT_GT(tracker->Estimate().position, std::min(last, tracker->Estimate().frameEnd - 3 * tracker->Hop() - tracker->Window()));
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

// A phrase of known pitch (0 where nothing is voiced) and the boundaries where it changes abruptly.
struct Phrase {
    const char* name;
    std::vector<double> signal;
    std::vector<double> pitch;       // per sample
    std::vector<int> boundaries;     // onsets, offsets and jumps, in samples
    double periodicShare = 1.0;      // power of the voice over that of voice and breath
    double cents = 2.0;              // how far a voiced estimate may read from the pitch at its position
};

Phrase makePhrase(int kind, double rate)
{
    Phrase p;
    const auto seconds = [rate](double s) { return static_cast<int>(s * rate); };
    auto append = [&](const std::vector<double>& x, const std::vector<double>& f0) {
        if (!p.signal.empty()) p.boundaries.push_back(static_cast<int>(p.signal.size()));
        p.signal.insert(p.signal.end(), x.begin(), x.end());
        p.pitch.insert(p.pitch.end(), f0.begin(), f0.end());
    };
    auto voiced = [&](int n, auto f0At, std::uint32_t seed = 7) {
        std::vector<double> f0(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) f0[static_cast<size_t>(i)] = f0At(i);
        append(test::vowel(rate, n, f0At, seed), f0);
    };
    auto unvoiced = [&](int n, double noise, std::uint32_t seed) {
        std::vector<double> x = test::RealNoise(n, seed);
        for (double& v : x) v *= noise;
        append(x, std::vector<double>(static_cast<size_t>(n), 0.0));
    };
    switch (kind) {
    case 0:
        p.name = "glide up an octave in 0.8 s";
        p.cents = 6.0;
        voiced(seconds(0.8), [&](int i) { return 150.0 * std::exp2(i / (0.8 * rate)); });
        break;
    case 1:
        p.name = "octave jumps";
        voiced(seconds(0.35), [](int) { return 220.0; });
        voiced(seconds(0.35), [](int) { return 440.0; }, 8);
        voiced(seconds(0.35), [](int) { return 220.0; }, 9);
        break;
    case 2:
        p.name = "vibrato of 50 cents at 5.5 Hz";
        p.cents = 6.0;
        voiced(seconds(0.8), [&](int i) { return 330.0 * std::exp2(0.5 / 12.0 * std::sin(2.0 * std::numbers::pi * 5.5 * i / rate)); });
        break;
    case 3:
        p.name = "onset from silence, offset into breath noise";
        unvoiced(seconds(0.2), 0.0, 1);
        voiced(seconds(0.4), [](int) { return 250.0; });
        unvoiced(seconds(0.3), 0.05, 2);
        voiced(seconds(0.3), [](int) { return 125.0; });
        unvoiced(seconds(0.2), 0.0, 1);
        break;
    default: {
        const double breath = kind == 4 ? 0.08 : 0.14;
        p.name = kind == 4 ? "breathy vowel" : "very breathy vowel";
        p.cents = kind == 4 ? 8.0 : 15.0;
        voiced(seconds(0.6), [](int) { return 180.0; });
        const std::vector<double> noise = test::RealNoise(static_cast<int>(p.signal.size()), 4);
        double power = 0.0;
        for (double v : p.signal) power += v * v / static_cast<double>(p.signal.size());
        for (size_t i = 0; i < noise.size(); ++i) p.signal[i] += breath * noise[i];
        p.periodicShare = power / (power + breath * breath / 3.0);  // uniform noise in +-breath
        break;
    }
    }
    return p;
}

// What the tracker made of a phrase, measured against its known pitch. Estimates within `guard` samples after a
// boundary are left to the lock time; those before a boundary whose window already reaches past it are skipped.
struct PhraseScore {
    int steady = 0, missed = 0, octaveErrors = 0, falseVoiced = 0, silent = 0;
    double worstCents = 0.0, lockMs = 0.0, voicedConfidence = 1.0, unvoicedConfidence = 0.0;
};

PhraseScore scorePhrase(const Phrase& p, PitchTracker& tracker, double rate, double guardMs)
{
    PhraseScore s;
    const int guard = static_cast<int>(guardMs * 0.001 * rate);
    const int reach = tracker.Window();
    std::vector<double> voicedConf, unvoicedConf;
    for (size_t i = 0; i < p.signal.size(); ++i) {
        if (!tracker.Push(p.signal[i])) continue;
        const PitchEstimate& e = tracker.Estimate();
        const auto at = static_cast<size_t>(std::clamp<std::int64_t>(e.position, 0, static_cast<std::int64_t>(p.pitch.size()) - 1));
        const double known = p.pitch[at];
        const bool right = known > 0.0 ? e.voiced && std::fabs(test::centsBetween(e.f0Hz, known)) <= 25.0 : !e.voiced;
        int sinceBoundary = static_cast<int>(std::max<std::int64_t>(0, e.position));  // the phrase starts as an onset
        bool nearNext = false;
        for (int b : p.boundaries) {
            if (static_cast<std::int64_t>(b) <= e.position) sinceBoundary = std::min(sinceBoundary, static_cast<int>(e.position - b));
            else if (b - e.position < reach) nearNext = true;
        }
        if (sinceBoundary < guard * 4 && !right) s.lockMs = std::max(s.lockMs, 1000.0 * sinceBoundary / rate);
        if (sinceBoundary < guard || nearNext) continue;
        if (known > 0.0 && e.voiced && std::fabs(test::centsBetween(e.f0Hz, known)) > 600.0) ++s.octaveErrors;
        if (known > 0.0) {
            ++s.steady;
            voicedConf.push_back(e.confidence);
            if (!e.voiced) ++s.missed;
            else s.worstCents = std::max(s.worstCents, std::fabs(test::centsBetween(e.f0Hz, known)));
        } else {
            ++s.silent;
            unvoicedConf.push_back(e.confidence);
            if (e.voiced) ++s.falseVoiced;
        }
    }
    if (!voicedConf.empty()) s.voicedConfidence = test::median(voicedConf);
    if (!unvoicedConf.empty()) s.unvoicedConfidence = test::median(unvoicedConf);
    return s;
}

// Glides, octave jumps, vibrato, onsets from silence, offsets into breath noise and breathy vowels, in both
// qualities and at a rate whose FFT is not twice the window: no missed or false voicing and no octave error once
// 40 ms have passed since a change, every voiced estimate within 2 cents of a steady pitch (6 on a glide or
// vibrato, 8 to 15 with breath), a lock within 20 ms, and a confidence that reads the share of the periodic part.
TEST(PitchTracker, PhrasesTrackedAgainstTheirKnownPitch)
{
    for (double rate : {48000.0, 44100.0})
        for (std::int32_t quality : {0, 1})
            for (int kind = 0; kind < 6; ++kind) {
                const Phrase p = makePhrase(kind, rate);
                SCOPED_TRACE(testing::Message() << p.name << " at " << rate << " Hz, quality " << quality);
                auto tracker = std::make_unique<PitchTracker>();
                tracker->Configure(rate, withQuality(quality));
                const PhraseScore s = scorePhrase(p, *tracker, rate, 40.0);
                EXPECT_GT(s.steady, 150);
                EXPECT_EQ(s.missed, 0);
                EXPECT_EQ(s.octaveErrors, 0);
                EXPECT_EQ(s.falseVoiced, 0);
                EXPECT_LE(s.worstCents, p.cents);
                EXPECT_LE(s.lockMs, 20.0);
                EXPECT_NEAR(s.voicedConfidence, p.periodicShare, 0.035);  // a glide is not quite periodic in a window
                EXPECT_LT(s.unvoicedConfidence, 0.3);
            }
}

// A vowel over a second, quieter voice about an octave below (exactly, and 26 cents flat of it): a faint one leaves
// the upper voice's reading alone; from about -15 dB the partials between the harmonics make it the lower voice's.
// A loud voice a twelfth below and 44 cents flat of it (its period 2.5 % off three of the upper's, inside the 3 % the
// match allows) is read at the lower voice too, in Studio quality.
TEST(PitchTracker, AVoiceOverOneAnOctaveBelowIsReadAtTheLowerOnceItShowsBetweenTheHarmonics)
{
    auto expectRead = [](double rate, std::int32_t quality, double f0, double below, double level) {
        SCOPED_TRACE(testing::Message() << f0 << " Hz over " << f0 * below << " Hz at " << level << ", " << rate
                                        << " Hz, quality " << quality);
        auto tracker = std::make_unique<PitchTracker>();
        tracker->Configure(rate, withQuality(quality));
        std::vector<double> x = test::vowel(rate, static_cast<int>(0.5 * rate), f0, 7);
        const std::vector<double> lower = test::vowel(rate, static_cast<int>(0.5 * rate), f0 * below, 12);
        for (size_t i = 0; i < x.size(); ++i) x[i] += level * lower[i];
        const double expected = level < 0.1 ? f0 : f0 * below;
        int read = 0, wrong = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (tracker->Push(x[i]) && static_cast<double>(i) > 0.1 * rate) {
                ++read;
                const PitchEstimate& e = tracker->Estimate();
                if (!e.voiced || std::fabs(test::centsBetween(e.f0Hz, expected)) > 50.0) ++wrong;
            }
        EXPECT_GT(read, 100);
        EXPECT_EQ(wrong, 0);
    };
    for (double rate : {48000.0, 44100.0})
        for (std::int32_t quality : {0, 1})
            for (double f0 : {300.0, 400.0})
                for (double below : {0.5, 0.5 * 0.985})
                    for (double level : {0.03, 0.2, 0.4}) expectRead(rate, quality, f0, below, level);
    for (double rate : {48000.0, 44100.0}) expectRead(rate, 1, 300.0, 0.975 / 3.0, 0.4);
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

// Where the input ring wraps is the tracker's own business: a phrase after silence gives the same estimates,
// bit for bit, wherever its windows fall in the ring (read where they lie or copied across the wrap).
TEST(PitchTracker, EstimatesDoNotDependOnWhereTheRingWraps)
{
    const double rate = 48000.0;
    const std::vector<double> phrase = test::vowel(rate, 96000, [](int i) { return 140.0 * std::exp2(i / 48000.0); });
    for (std::int32_t quality : {0, 1}) {
        const auto run = [&](int silentHops) {
            auto tracker = std::make_unique<PitchTracker>();
            tracker->Configure(rate, withQuality(quality));
            const std::int64_t silence = std::int64_t(silentHops) * tracker->Hop();
            for (std::int64_t i = 0; i < silence; ++i) tracker->Push(0.0);
            std::vector<PitchEstimate> estimates;
            for (double v : phrase)
                if (tracker->Push(v)) {
                    PitchEstimate e = tracker->Estimate();
                    e.position -= silence;
                    e.frameEnd -= silence;
                    estimates.push_back(e);
                }
            return estimates;
        };
        const std::vector<PitchEstimate> reference = run(8);
        ASSERT_GT(reference.size(), 300u);
        for (int silentHops : {9, 45, 201}) {
            const std::vector<PitchEstimate> shifted = run(silentHops);
            ASSERT_EQ(shifted.size(), reference.size()) << silentHops;
            int voiced = 0;
            for (size_t k = 0; k < reference.size(); ++k) {
                if (reference[k].frameEnd < 8192) continue;  // windows that reach into the silence before
                ASSERT_EQ(std::memcmp(&shifted[k].f0Hz, &reference[k].f0Hz, sizeof(double)), 0)
                    << "quality " << quality << ", after " << silentHops << " hops, estimate " << k;
                ASSERT_EQ(shifted[k].confidence, reference[k].confidence) << silentHops << " " << k;
                ASSERT_EQ(shifted[k].voiced, reference[k].voiced) << silentHops << " " << k;
                ASSERT_EQ(shifted[k].position, reference[k].position) << silentHops << " " << k;
                voiced += reference[k].voiced ? 1 : 0;
            }
            EXPECT_GT(voiced, 200) << silentHops;
        }
    }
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
            // Both forms again with the difference function written over r.
            std::vector<double> overPlain = r, overAvx = r, cmndOverPlain = diffPlain, cmndOverAvx = diffPlain;
            PitchTracker::NormalisedDifference(cum.data(), overPlain.data(), energy, 1.0 / 4096.0, w, last,
                                               overPlain.data(), cmndOverPlain.data(), false);
            PitchTracker::NormalisedDifference(cum.data(), overAvx.data(), energy, 1.0 / 4096.0, w, last,
                                               overAvx.data(), cmndOverAvx.data(), true);
            EXPECT_EQ(cmndPlain[0], 1.0);
            for (std::int32_t t = 1; t <= last; ++t) {
                const auto at = static_cast<size_t>(t);
                ASSERT_TRUE(isSame(diffPlain[at], diffAvx[at])) << "diff " << t;
                ASSERT_TRUE(isSame(cmndPlain[at], cmndAvx[at])) << "cmnd " << t;
                ASSERT_TRUE(isSame(overPlain[at], diffPlain[at]) && isSame(overAvx[at], diffPlain[at])) << "diff over r " << t;
                ASSERT_TRUE(isSame(cmndOverPlain[at], cmndPlain[at]) && isSame(cmndOverAvx[at], cmndPlain[at]))
                    << "cmnd with diff over r " << t;
                ASSERT_GE(diffPlain[at], 0.0) << t;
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

// The dip search in its AVX form lists the plain form's lags: curves of noise, of steps with plateaus (ties on
// either side), with NaNs, ranges that leave tails of fewer than four lags, and a cap reached inside a block.
TEST(PitchTracker, VectorDipSearchMatchesThePlainForm)
{
    if (!hasAvx())
        GTEST_SKIP() << "no AVX on this processor";
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    struct Case {
        const char* curve;
        std::int32_t from, to, maxDips;
    };
    const Case cases[] = {{"noise", 2, 801, 96}, {"noise", 40, 42, 96},   {"noise", 3, 9, 96},
                          {"noise", 2, 801, 5},  {"steps", 2, 801, 96},   {"steps", 7, 300, 2},
                          {"nan", 2, 801, 96},   {"nan", 17, 22, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.curve << " " << c.from << ".." << c.to << " cap " << c.maxDips);
        std::vector<double> curve(810);
        for (size_t t = 0; t < curve.size(); ++t) {
            const double u = uniform(rng);
            curve[t] = std::string(c.curve) == "steps" ? std::floor(4.0 * u) / 4.0 : u;
            if (std::string(c.curve) == "nan" && t % 9 == 4) curve[t] = std::numeric_limits<double>::quiet_NaN();
        }
        std::vector<std::int32_t> plain(96, -1), avx(96, -1);
        const std::int32_t numPlain = PitchTracker::FindDips(curve.data(), c.from, c.to, c.maxDips, plain.data(), false);
        const std::int32_t numAvx = PitchTracker::FindDips(curve.data(), c.from, c.to, c.maxDips, avx.data(), true);
        // The plain form against the definition.
        std::vector<std::int32_t> expected;
        for (std::int32_t t = c.from; t <= c.to && static_cast<std::int32_t>(expected.size()) < c.maxDips; ++t)
            if (curve[static_cast<size_t>(t) - 1] > curve[static_cast<size_t>(t)] &&
                curve[static_cast<size_t>(t) + 1] >= curve[static_cast<size_t>(t)])
                expected.push_back(t);
        ASSERT_EQ(std::vector<std::int32_t>(plain.begin(), plain.begin() + numPlain), expected);
        ASSERT_EQ(std::vector<std::int32_t>(avx.begin(), avx.begin() + numAvx), expected);
    }
}

// The octave rule skips the pairs in which neither dip holds a share; it must leave the shares exactly where a
// scan of every pair in rising order leaves them. Dip sets of noise lags, of lags built as exact 2, 3 and 4 times
// multiples (so transfers chain: a dip that took a share passes it on), of a ladder of octaves (each dip's next is
// its only partner), of a single holder among many, of every
// dip holding a share, of shares that are zero, minus zero, negative or NaN (not held, as the scan treats them), and
// of depths exactly on the bar of "clearly deeper".
TEST(PitchTracker, OctaveRuleMatchesAScanOfEveryPair)
{
    auto scan = [](const std::vector<std::int32_t>& dips, const std::vector<double>& cmnd, std::vector<double>& prob) {
        const auto count = static_cast<std::int32_t>(dips.size());
        for (std::int32_t i = 0; i < count; ++i)
            for (std::int32_t j = i + 1; j < count; ++j) {
                if (!(prob[i] > 0.0) && !(prob[j] > 0.0)) continue;
                const double ratio = static_cast<double>(dips[j]) / dips[i];
                const double k = std::round(ratio);
                if (k < 2.0 || k > 4.0 || std::fabs(ratio - k) > 0.03 * k) continue;
                if (cmnd[dips[j]] <= 0.5 * cmnd[dips[i]] - 0.02) {
                    prob[j] += prob[i];
                    prob[i] = 0.0;
                } else {
                    prob[i] += prob[j];
                    prob[j] = 0.0;
                }
            }
    };
    enum class Lags { Noise, Multiples, Octaves };
    enum class Shares { Few, One, All, Odd };
    enum class Depth { Noise, Ties };  // Ties: each depth at 0.6 or exactly at the bar 0.5 x 0.6 - 0.02
    struct Case {
        const char* name;
        Lags lags;
        Shares shares;
        std::int32_t count;
        Depth depth = Depth::Noise;
    };
    const Case cases[] = {{"noise lags, few shares", Lags::Noise, Shares::Few, 96},
                          {"multiples, few shares", Lags::Multiples, Shares::Few, 96},
                          {"multiples, one share", Lags::Multiples, Shares::One, 96},
                          {"multiples, every dip a share", Lags::Multiples, Shares::All, 96},
                          {"multiples, zero negative NaN", Lags::Multiples, Shares::Odd, 96},
                          {"short list", Lags::Multiples, Shares::Few, 5},
                          {"octave ladder, few shares", Lags::Octaves, Shares::Few, 9},
                          {"octave ladder, one share", Lags::Octaves, Shares::One, 9},
                          {"one dip", Lags::Noise, Shares::All, 1},
                          {"depths on the bar, few shares", Lags::Multiples, Shares::Few, 96, Depth::Ties}};
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    bool anyMoved = false;
    for (const Case& c : cases)
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(testing::Message() << c.name << ", trial " << trial);
            std::vector<std::int32_t> dips;
            std::int32_t lag = 20 + static_cast<std::int32_t>(20.0 * uniform(rng));
            while (static_cast<std::int32_t>(dips.size()) < c.count && lag < 7000) {
                dips.push_back(lag);
                if (c.lags == Lags::Octaves) {
                    lag *= 2;
                } else if (c.lags == Lags::Multiples && uniform(rng) < 0.3) {
                    // A later lag near 2, 3 or 4 times an earlier one, kept in rising order.
                    const std::int32_t base = dips[static_cast<size_t>(uniform(rng) * dips.size())];
                    const std::int32_t want = base * (2 + static_cast<std::int32_t>(3.0 * uniform(rng))) +
                                              static_cast<std::int32_t>(4.0 * uniform(rng)) - 2;
                    lag = std::max(lag + 1, want);
                } else {
                    lag += 1 + static_cast<std::int32_t>(12.0 * uniform(rng));
                }
            }
            std::vector<double> cmnd(static_cast<size_t>(lag) + 2);
            for (double& v : cmnd) v = c.depth == Depth::Noise ? uniform(rng) : uniform(rng) < 0.5 ? 0.6 : 0.5 * 0.6 - 0.02;
            std::vector<double> prob(dips.size(), 0.0);
            for (size_t k = 0; k < prob.size(); ++k) {
                const double u = uniform(rng);
                switch (c.shares) {
                case Shares::Few: prob[k] = u < 0.1 ? uniform(rng) : 0.0; break;
                case Shares::One: prob[k] = k == prob.size() / 3 ? 0.7 : 0.0; break;
                case Shares::All: prob[k] = 0.01 + uniform(rng); break;
                case Shares::Odd:
                    prob[k] = u < 0.1 ? uniform(rng) : u < 0.2 ? -1e-17 : u < 0.25 ? std::nan("") : u < 0.3 ? -0.0 : 0.0;
                    break;
                }
            }
            std::vector<double> expected = prob, got = prob;
            scan(dips, cmnd, expected);
            PitchTracker::OctaveShares(dips.data(), cmnd.data(), static_cast<std::int32_t>(dips.size()), got.data());
            for (size_t k = 0; k < prob.size(); ++k) {
                // Bit for bit, NaN included.
                ASSERT_EQ(std::memcmp(&expected[k], &got[k], sizeof(double)), 0)
                    << "dip " << k << " lag " << dips[k] << ": " << expected[k] << " vs " << got[k];
                if (std::memcmp(&expected[k], &prob[k], sizeof(double)) != 0) anyMoved = true;
            }
        }
    EXPECT_TRUE(anyMoved) << "the dip sets never move a share: the comparison shows nothing";
}

// The decoder's search for the likeliest state runs four maxima side by side; it must end where one scan taking only
// strictly larger values ends: the first of equal maxima (minus and plus zero count as equal), NaNs never taken
// (a NaN to start from is kept), nothing above the floor giving the floor and its index, and ranges whose length
// leaves each remainder of four.
TEST(PitchTracker, PeakSearchEndsWhereOneScanEnds)
{
    auto scan = [](const std::vector<double>& v, std::int32_t from, std::int32_t to, double floor, std::int32_t none) {
        PitchTracker::Peak p{floor, none};
        for (std::int32_t k = from; k < to; ++k)
            if (p.value < v[static_cast<size_t>(k)]) p = {v[static_cast<size_t>(k)], k};
        return p;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    enum class Fill { Noise, Plateau, SignedZeros, WithNaN, BelowFloor };
    struct Case {
        const char* name;
        Fill fill;
        double floor;
    };
    const Case cases[] = {{"noise", Fill::Noise, -1e300},          {"plateau of equal maxima", Fill::Plateau, -1e300},
                          {"minus and plus zero", Fill::SignedZeros, -1e300}, {"NaNs among the values", Fill::WithNaN, -1e300},
                          {"NaN to start from", Fill::Noise, nan},    {"nothing above the floor", Fill::BelowFloor, 0.5},
                          {"floor equal to the maximum", Fill::Plateau, 3.0}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const Case& c : cases)
        for (std::int32_t length : {0, 1, 2, 3, 4, 5, 7, 8, 415, 416}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << length << " values");
            std::vector<double> v(static_cast<size_t>(length) + 3);
            for (double& x : v) {
                const double u = uniform(rng);
                switch (c.fill) {
                case Fill::Noise: x = u; break;
                case Fill::Plateau: x = u < 0.3 ? 3.0 : u; break;
                case Fill::SignedZeros: x = u < 0.0 ? -0.0 : 0.0; break;
                case Fill::WithNaN: x = u < -0.6 ? nan : u; break;
                case Fill::BelowFloor: x = u < 0.0 ? 0.5 : u - 1.0; break;
                }
            }
            const std::int32_t from = 3, to = from + length;
            const PitchTracker::Peak expected = scan(v, from, to, c.floor, -7);
            const PitchTracker::Peak got = PitchTracker::FirstPeak(v.data(), from, to, c.floor, -7);
            ASSERT_EQ(got.index, expected.index);
            ASSERT_EQ(std::memcmp(&got.value, &expected.value, sizeof(double)), 0) << got.value << " vs " << expected.value;
        }
}

}  // namespace
}  // namespace nuvel
