// The reverb engine measured from outside: settings it accepts, pre-delay, the early/late balance, cuts,
// width, ducking, mix and send, the on/off switch, the tank switch on a size change, and its behaviour with
// bad input, odd channel counts, sub-blocks and resets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/irvolt/ReverbTestSupport.h"
#include "dsp/fx/FxCommon.h"
#include "plugins/irvolt/ReverbEngine.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace nuvel {
namespace {

using test::Stereo;

constexpr double kRate = 48000.0;

std::size_t Samples(double seconds, double rate = kRate) { return static_cast<std::size_t>(seconds * rate); }

// ---------------------------------------------------------------------------------------------------------
// Settings

TEST(ReverbSettings, SanitiseBringsEveryFieldIntoItsRange) {
    struct Row {
        double ReverbSettings::*field;
        double below, lo;
        double above, hi;
    };
    const Row rows[] = {
        {&ReverbSettings::preDelayMs, -5.0, 0.0, 900.0, 250.0},
        {&ReverbSettings::decaySeconds, 0.01, 0.2, 60.0, 20.0},
        {&ReverbSettings::sizeNorm, -1.0, 0.0, 2.0, 1.0},
        {&ReverbSettings::dampingNorm, -1.0, 0.0, 2.0, 1.0},
        {&ReverbSettings::lowDampNorm, -1.0, 0.0, 2.0, 1.0},
        {&ReverbSettings::diffusionNorm, -1.0, 0.0, 2.0, 1.0},
        {&ReverbSettings::modulationNorm, -1.0, 0.0, 2.0, 1.0},
        {&ReverbSettings::earlyLateNorm, -1.0, 0.0, 2.0, 1.0},
        {&ReverbSettings::lowCutHz, 5.0, 20.0, 5000.0, 1000.0},
        {&ReverbSettings::highCutHz, 10.0, 1000.0, 30000.0, 20000.0},
        {&ReverbSettings::widthNorm, -1.0, 0.0, 2.0, 1.0},
        {&ReverbSettings::duckNorm, -1.0, 0.0, 2.0, 1.0},
        {&ReverbSettings::duckReleaseMs, 1.0, 50.0, 9000.0, 2000.0},
        {&ReverbSettings::mixNorm, -1.0, 0.0, 2.0, 1.0},
        // Not above 0 is no tempo; a fast one is kept: the tempo rule applies where the time is computed.
        {&ReverbSettings::tempoBpm, -10.0, 120.0, 5000.0, 5000.0},
    };
    ReverbSettings low, high;
    for (const Row& row : rows) {
        low.*row.field = row.below;
        high.*row.field = row.above;
    }
    low.algorithm = -1;
    low.preDelayNote = -2;
    high.algorithm = 3;
    high.preDelayNote = 11;
    const ReverbSettings a = sanitizeReverbSettings(low), b = sanitizeReverbSettings(high);
    for (const Row& row : rows) {
        EXPECT_EQ(a.*row.field, row.lo) << row.below;
        EXPECT_EQ(b.*row.field, row.hi) << row.above;
    }
    EXPECT_EQ(a.algorithm, 0);
    EXPECT_EQ(a.preDelayNote, 0);
    EXPECT_EQ(b.algorithm, 0);
    EXPECT_EQ(b.preDelayNote, 10);
    const ReverbSettings defaults;
    const ReverbSettings kept = sanitizeReverbSettings(defaults);
    for (const Row& row : rows) EXPECT_EQ(kept.*row.field, defaults.*row.field);
}

// A setting that is not a finite number must not reach the smoothers or the feedback loop: the engine runs as
// with that field's default.
TEST(ReverbSettings, NonFiniteFieldRunsAsItsDefault) {
    double ReverbSettings::*const fields[] = {
        &ReverbSettings::preDelayMs,    &ReverbSettings::tempoBpm,      &ReverbSettings::decaySeconds,
        &ReverbSettings::sizeNorm,      &ReverbSettings::dampingNorm,   &ReverbSettings::lowDampNorm,
        &ReverbSettings::diffusionNorm, &ReverbSettings::modulationNorm, &ReverbSettings::earlyLateNorm,
        &ReverbSettings::lowCutHz,      &ReverbSettings::highCutHz,     &ReverbSettings::widthNorm,
        &ReverbSettings::duckNorm,      &ReverbSettings::duckReleaseMs, &ReverbSettings::mixNorm,
    };
    ReverbSettings base;
    base.preDelaySync = false;
    base.duckNorm = 0.0;
    const Stereo in = test::Noise(Samples(0.15), 0.3);
    auto reference = std::make_unique<ReverbEngine>();
    test::PrepareWith(*reference, base, kRate);
    const Stereo expected = test::Run(*reference, in);
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        for (auto field : fields) {
            ReverbSettings s = base;
            s.*field = bad;
            const ReverbSettings clean = sanitizeReverbSettings(s);
            EXPECT_EQ(clean.*field, base.*field);
            auto engine = std::make_unique<ReverbEngine>();
            // Given from the start and again to a running engine.
            test::PrepareWith(*engine, s, kRate);
            engine->ApplySettings(s);
            const Stereo out = test::Run(*engine, in);
            ASSERT_EQ(out.left, expected.left);
            ASSERT_EQ(out.right, expected.right);
        }
    }
}

TEST(ReverbSettings, PreDelayFromTheNoteAndTheTempoRule) {
    struct Row {
        bool sync;
        int note;
        double tempoBpm;
        double preDelayMs;
        double expectedMs;
    };
    const Row rows[] = {
        {true, 10, 120.0, 20.0, 250.0},           // "1/4" at 120 BPM is 500 ms: clamped to 250
        {true, 5, 120.0, 20.0, 125.0},            // "1/16"
        {true, 5, 0.0, 20.0, 125.0},              // no tempo counts as 120
        {true, 0, 10.0, 20.0, 187.5},             // "1/64" at 10 BPM counts as 20 BPM
        {true, 8, 2000.0, 20.0, 30000.0 / 999.0}, // "1/8" above 999 BPM counts as 999
        {true, 1, 100.0, 20.0, 50.0},             // "1/32T"
        {true, 42, 120.0, 20.0, 250.0},           // a note beyond the table reads as its last row
        {false, 10, 120.0, 20.0, 20.0},           // free
        {false, 10, 120.0, 400.0, 250.0},
        {false, 10, 120.0, -3.0, 0.0},
        {false, 10, 120.0, NAN, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.sync ? "sync note " : "free ") << row.note << " at " << row.tempoBpm);
        ReverbSettings s;
        s.preDelaySync = row.sync;
        s.preDelayNote = row.note;
        s.tempoBpm = row.tempoBpm;
        s.preDelayMs = row.preDelayMs;
        EXPECT_NEAR(preDelayNoteMs(s), row.expectedMs, 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Pre-delay, early and late

// Without modulation the wet path is time-invariant, so a pre-delay shifts the whole response.
TEST(ReverbEngine, PreDelayShiftsTheWholeResponse) {
    struct Row {
        bool sync;
        int note;
        double tempoBpm;
        double preDelayMs;
        double rate;
        int expectedShift;
    };
    const Row rows[] = {
        {true, 10, 120.0, 0.0, 48000.0, 12000},   // 1/4 at 120 BPM: clamped to 250 ms
        {true, 5, 0.0, 0.0, 48000.0, 6000},       // tempo 0 counts as 120: 125 ms
        {true, 0, 10.0, 0.0, 48000.0, 9000},      // tempo 10 counts as 20: 187.5 ms
        {false, 0, 120.0, 20.0, 48000.0, 960},
        {false, 0, 120.0, 20.0, 44100.0, 882},
        {false, 0, 120.0, 0.01, 44100.0, 0},      // 0.441 samples rounds to none
        {false, 0, 120.0, 250.0, 192000.0, 48000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.preDelayMs << " ms, sync " << row.sync << " at " << row.rate);
        ReverbSettings s = test::WetOnly(0, 0.5);
        s.modulationNorm = 0.0;
        const std::size_t frames = Samples(0.1, row.rate) + row.expectedShift;
        const Stereo undelayed = test::ImpulseResponse(s, row.rate, frames);
        s.preDelaySync = row.sync;
        s.preDelayNote = row.note;
        s.tempoBpm = row.tempoBpm;
        s.preDelayMs = row.preDelayMs;
        const Stereo delayed = test::ImpulseResponse(s, row.rate, frames);
        for (int n = 0; n < row.expectedShift; ++n) ASSERT_EQ(delayed.left[n], 0.0) << n;
        for (std::size_t n = row.expectedShift; n < frames; ++n) {
            ASSERT_NEAR(delayed.left[n], undelayed.left[n - row.expectedShift], 1e-12) << n;
            ASSERT_NEAR(delayed.right[n], undelayed.right[n - row.expectedShift], 1e-12) << n;
        }
    }
}

TEST(ReverbEngine, PreDelayChangeCrossfadesWithoutAJump) {
    ReverbEngine engine;
    ReverbSettings s = test::WetOnly(0, 0.0);  // early reflections only: they follow the pre-delay closely
    test::PrepareWith(engine, s, kRate);
    const Stereo tone = [] {
        Stereo t(Samples(1.0));
        for (std::size_t n = 0; n < t.Frames(); ++n) t.left[n] = t.right[n] = 0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * n / kRate);
        return t;
    }();
    Stereo first(Samples(0.5)), second(Samples(0.5));
    std::copy(tone.left.begin(), tone.left.begin() + first.Frames(), first.left.begin());
    first.right = first.left;
    std::copy(tone.left.begin() + first.Frames(), tone.left.end(), second.left.begin());
    second.right = second.left;
    const Stereo a = test::Run(engine, first);
    s.preDelayMs = 180.0;
    engine.ApplySettings(s);
    const Stereo b = test::Run(engine, second);
    // A 220 Hz tone at 0.5 moves by at most 0.5 x 2 pi x 220 / 48000 per sample; the output is a sum of
    // reflections of it, so its steps stay of that order while the two delays are blended.
    double largestStep = 0.0, steadyStep = 0.0;
    for (std::size_t n = 1; n < Samples(0.1); ++n) largestStep = std::max(largestStep, std::fabs(b.left[n] - b.left[n - 1]));
    for (std::size_t n = Samples(0.3); n < Samples(0.5); ++n) steadyStep = std::max(steadyStep, std::fabs(a.left[n] - a.left[n - 1]));
    EXPECT_LT(largestStep, 1.5 * steadyStep);
}

TEST(ReverbEngine, EarlyLateBalanceBlendsAtFullLevel) {
    const double rate = kRate;
    const std::size_t frames = Samples(0.4);
    for (int algorithm = 0; algorithm < kNumReverbAlgorithms; ++algorithm) {
        SCOPED_TRACE(algorithm);
        const Stereo early = test::ImpulseResponse(test::WetOnly(algorithm, 0.0), rate, frames);
        const Stereo tail = test::ImpulseResponse(test::WetOnly(algorithm, 1.0), rate, frames);
        const Stereo both = test::ImpulseResponse(test::WetOnly(algorithm, 0.5), rate, frames);
        for (std::size_t n = 0; n < frames; ++n) {
            ASSERT_NEAR(both.left[n], early.left[n] + tail.left[n], 1e-12) << n;
            ASSERT_NEAR(both.right[n], early.right[n] + tail.right[n], 1e-12) << n;
        }
        // Early reflections end with the row's latest reflection (plus the low-pass ringing); the tail starts
        // only when the shortest line comes round.
        const ReverbAlgorithmRow& row = ReverbAlgorithmTable[algorithm];
        const std::size_t earlyEnd = Samples(row.latestReflectionMs * 0.001 + 0.002, rate);
        EXPECT_LT(test::RmsDb(early.left, earlyEnd, frames), -200.0);
        EXPECT_GT(test::RmsDb(early.left, 0, earlyEnd), -60.0);
        // The shortest line less the modulation's swing of 0.45 ms at the default depth 0.3.
        const std::size_t tailStart = ReverbEngine::TankLineLengths(algorithm, 0.5, rate)[0] - Samples(0.3 * 0.45e-3, rate) - 2;
        for (std::size_t n = 0; n < tailStart; ++n) ASSERT_EQ(tail.left[n], 0.0) << n;
        EXPECT_GT(test::RmsDb(tail.left, tailStart, frames), -60.0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Cuts and width

TEST(ReverbEngine, CutsShapeTheWetAndSwitchOffAtTheirEnds) {
    struct Row {
        double lowCutHz;
        double highCutHz;
        double bandHz;
        double minDropDb;  // how much quieter the band is than with both cuts off
        double maxDropDb;
    };
    const Row rows[] = {
        // Second-order cuts: three octaves away about 36 dB down; the octave band's edges reach closer.
        {1000.0, 20000.0, 125.0, 25.0, 50.0},
        {1000.0, 20000.0, 8000.0, -0.5, 0.5},
        {20.0, 1000.0, 8000.0, 25.0, 50.0},
        {20.0, 1000.0, 125.0, -0.5, 0.5},
        {120.0, 10000.0, 1000.0, -0.5, 0.5},  // the defaults leave the middle alone
    };
    const std::size_t frames = Samples(1.0);
    const Stereo open = test::ImpulseResponse(test::WetOnly(1, 0.6), kRate, frames);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.lowCutHz << " / " << row.highCutHz << " Hz, band " << row.bandHz);
        ReverbSettings s = test::WetOnly(1, 0.6);
        s.lowCutHz = row.lowCutHz;
        s.highCutHz = row.highCutHz;
        const Stereo cut = test::ImpulseResponse(s, kRate, frames);
        const std::vector<double> openBand = test::OctaveBand(open.left, row.bandHz, kRate);
        const std::vector<double> cutBand = test::OctaveBand(cut.left, row.bandHz, kRate);
        const double drop = test::RmsDb(openBand, 0, frames) - test::RmsDb(cutBand, 0, frames);
        EXPECT_GE(drop, row.minDropDb);
        EXPECT_LE(drop, row.maxDropDb);
        // In the pass band the wet keeps its waveform, not only its level: far from the corners the cuts turn
        // the phase by a few degrees at most.
        if (row.maxDropDb <= 0.5) {
            double ab = 0.0, aa = 0.0, bb = 0.0;
            for (std::size_t n = 0; n < frames; ++n) {
                ab += openBand[n] * cutBand[n];
                aa += openBand[n] * openBand[n];
                bb += cutBand[n] * cutBand[n];
            }
            EXPECT_GT(ab / std::sqrt(aa * bb), 0.9);
        }
    }
}

TEST(ReverbEngine, CutSwitchedOffFadesToTheUntouchedWetInThirtyMilliseconds) {
    ReverbSettings s = test::WetOnly(1, 0.6);
    s.lowCutHz = 800.0;
    s.highCutHz = 2000.0;
    ReverbEngine cut, open;
    test::PrepareWith(cut, s, kRate);
    test::PrepareWith(open, test::WetOnly(1, 0.6), kRate);
    const Stereo noise = test::Noise(Samples(0.3), 0.3);
    test::Run(cut, noise);
    test::Run(open, noise);
    s.lowCutHz = 20.0;
    s.highCutHz = 20000.0;
    cut.ApplySettings(s);
    const Stereo more = test::Noise(Samples(0.3), 0.3, 11);
    const Stereo a = test::Run(cut, more), b = test::Run(open, more);
    // The filters keep running behind the bypass, which reaches 1 after 30 ms (1440 samples): from then on
    // the two engines are heard alike; just before, the filtered part is still audible.
    for (std::size_t n = 1440; n < a.Frames(); ++n) ASSERT_NEAR(a.left[n], b.left[n], 1e-12) << n;
    double difference = 0.0;
    for (std::size_t n = 0; n < 1000; ++n) difference = std::max(difference, std::fabs(a.left[n] - b.left[n]));
    EXPECT_GT(difference, 1e-3);
}

TEST(ReverbEngine, WidthNarrowsTheWetToMono) {
    const Stereo in = test::Noise(Samples(0.3), 0.3);
    struct Row {
        double widthNorm;
        double expectedSideToMid;  // side energy / mid energy relative to full width
    };
    ReverbEngine full;
    test::PrepareWith(full, test::WetOnly(0, 0.6), kRate);
    const Stereo wide = test::Run(full, in);
    const auto sideAndMid = [](const Stereo& x) {
        double side = 0.0, mid = 0.0;
        for (std::size_t n = 0; n < x.Frames(); ++n) {
            side += 0.25 * (x.left[n] - x.right[n]) * (x.left[n] - x.right[n]);
            mid += 0.25 * (x.left[n] + x.right[n]) * (x.left[n] + x.right[n]);
        }
        return std::pair{side, mid};
    };
    const auto [wideSide, wideMid] = sideAndMid(wide);
    for (const Row row : {Row{0.0, 0.0}, Row{0.5, 0.25}}) {
        SCOPED_TRACE(row.widthNorm);
        ReverbSettings s = test::WetOnly(0, 0.6);
        s.widthNorm = row.widthNorm;
        ReverbEngine engine;
        test::PrepareWith(engine, s, kRate);
        const auto [side, mid] = sideAndMid(test::Run(engine, in));
        EXPECT_NEAR(mid, wideMid, 1e-9 * wideMid);  // the mid is untouched
        EXPECT_NEAR(side, row.expectedSideToMid * wideSide, 1e-9 * wideSide);  // the side scales with width
    }
}

// ---------------------------------------------------------------------------------------------------------
// Ducking

// A square wave has a constant magnitude: the detector sees a steady level.
Stereo SquareBurst(double peakDb, double seconds, double totalSeconds) {
    Stereo s(Samples(totalSeconds));
    const double a = std::pow(10.0, peakDb / 20.0);
    for (std::size_t n = 0; n < Samples(seconds); ++n) s.left[n] = s.right[n] = (n / 50) % 2 ? a : -a;
    return s;
}

// The duck is a gain on the wet alone: with the dry signal out, the ducked output over the unducked one is
// that gain, sample by sample. Returns it in dB (NaN where the wet is too quiet to tell).
std::vector<double> DuckGainDb(const Stereo& in, double duckNorm, double releaseMs) {
    ReverbSettings s = test::WetOnly(0, 0.6);
    s.decaySeconds = 5.0;
    s.duckReleaseMs = releaseMs;
    ReverbEngine plain, ducked;
    test::PrepareWith(plain, s, kRate);
    s.duckNorm = duckNorm;
    test::PrepareWith(ducked, s, kRate);
    const Stereo a = test::Run(plain, in), b = test::Run(ducked, in);
    std::vector<double> gainDb(in.Frames(), NAN);
    for (std::size_t n = 0; n < in.Frames(); ++n)
        if (std::fabs(a.left[n]) > 1e-7) gainDb[n] = 20.0 * std::log10(b.left[n] / a.left[n]);
    return gainDb;
}

// The ratio near a sample (the wet crosses zero now and then).
double GainNear(const std::vector<double>& gainDb, std::size_t n) {
    for (std::size_t k = n; k < gainDb.size(); ++k)
        if (!std::isnan(gainDb[k])) return gainDb[k];
    return NAN;
}

TEST(ReverbEngine, DuckLowersTheWetUnderALoudInput) {
    struct Row {
        double peakDb;
        double duckNorm;
        double settledDb;
    };
    const Row rows[] = {
        {-30.0, 1.0, -24.0}, {-6.0, 1.0, -24.0}, {-44.0, 1.0, -12.0}, {-30.0, 0.5, -12.0},
        {-52.0, 1.0, 0.0},  // below -50 dB: no ducking at all
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.peakDb << " dB, duck " << row.duckNorm);
        const std::vector<double> gainDb = DuckGainDb(SquareBurst(row.peakDb, 0.3, 0.3), row.duckNorm, 300.0);
        // The gain falls with a 10 ms time constant: 1 - 1/e of the way after 10 ms, there after 60 ms.
        EXPECT_NEAR(GainNear(gainDb, Samples(0.010)), row.settledDb * (1.0 - std::exp(-1.0)), 0.3);
        EXPECT_NEAR(GainNear(gainDb, Samples(0.060)), row.settledDb, 0.1);
        EXPECT_NEAR(GainNear(gainDb, Samples(0.250)), row.settledDb, 1e-6);
    }
}

TEST(ReverbEngine, DuckReturnsWithTheReleaseTime) {
    for (double releaseMs : {100.0, 300.0, 1000.0}) {
        SCOPED_TRACE(releaseMs);
        const double burstSeconds = 0.2;
        const double checkSeconds = burstSeconds + 0.03 + 6.0 * releaseMs * 0.001;
        const std::vector<double> gainDb = DuckGainDb(SquareBurst(-30.0, burstSeconds, checkSeconds + 0.1), 1.0, releaseMs);
        // After the input stops the detector takes about 25 ms to fall below -50 dB; then the gain rises
        // from -24 dB with the release time constant, reaching -24/e dB one release time later.
        std::size_t n = Samples(burstSeconds);
        while (n < gainDb.size() && !(gainDb[n] > -24.0 / std::exp(1.0))) ++n;
        const double backMs = (n - Samples(burstSeconds)) * 1000.0 / kRate;
        EXPECT_GT(backMs, releaseMs);
        EXPECT_LT(backMs, releaseMs + 40.0);
        // Six release times on: 24 dB x e^-6, under a tenth of a dB.
        EXPECT_NEAR(GainNear(gainDb, Samples(checkSeconds)), 0.0, 0.1);
    }
}

TEST(ReverbEngine, MetersReportLevelsAndTheDuckEveryFourMilliseconds) {
    ReverbSettings s = test::WetOnly(0, 0.6);
    s.mixNorm = 0.25;
    s.duckNorm = 1.0;
    auto engine = std::make_unique<ReverbEngine>();
    test::PrepareWith(*engine, s, kRate);
    Stereo in(Samples(1.0));
    for (std::size_t n = 0; n < in.Frames(); ++n) in.left[n] = in.right[n] = 0.1 * std::sin(2.0 * std::numbers::pi * 250.0 * n / kRate);
    test::Run(*engine, in);
    ReverbEngine::MeterRing::Record record{};
    int count = 0;
    ReverbEngine::MeterRing::Record last{};
    while (engine->Meters().Pop(record)) {
        last = record;
        ++count;
    }
    EXPECT_EQ(count, 250);  // 1 s in 192-sample frames
    // A 0.1 sine of 250 Hz, one period per frame: mean square 0.005.
    EXPECT_NEAR(last[0], 10.0 * std::log10(0.005), 0.01);
    EXPECT_LT(last[2], last[1]);                         // the ducked wet is below the output
    EXPECT_NEAR(last[3], -24.0, 1e-3);
    // Unread records beyond 1024 are dropped.
    test::Run(*engine, test::Noise(Samples(5.0), 0.1));
    count = 0;
    while (engine->Meters().Pop(record)) ++count;
    EXPECT_EQ(count, ReverbEngine::MeterRing::kCapacity);
}

// ---------------------------------------------------------------------------------------------------------
// Mix, send and on/off

TEST(ReverbEngine, MixAndSendSetDryAndWetLevels) {
    const Stereo in = test::Noise(Samples(0.5), 0.3);
    ReverbEngine wetOnly;
    test::PrepareWith(wetOnly, test::WetOnly(0, 0.6), kRate);
    const Stereo wet = test::Run(wetOnly, in);
    struct Row {
        double mixNorm;
        bool isSend;
        double dryGain;
        double wetGain;
    };
    const Row rows[] = {
        {0.5, false, 1.0, 1.0}, {0.0, false, 1.0, 0.0}, {0.25, false, 1.0, 0.5}, {0.75, false, 0.5, 1.0},
        {0.5, true, 0.0, 1.0},  {0.25, true, 0.0, 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mix " << row.mixNorm << (row.isSend ? " send" : ""));
        ReverbSettings s = test::WetOnly(0, 0.6);
        s.mixNorm = row.mixNorm;
        s.isSend = row.isSend;
        ReverbEngine engine;
        test::PrepareWith(engine, s, kRate);
        const Stereo out = test::Run(engine, in);
        for (std::size_t n = 0; n < in.Frames(); ++n) {
            ASSERT_NEAR(out.left[n], row.dryGain * in.left[n] + row.wetGain * wet.left[n], 1e-12) << n;
            ASSERT_NEAR(out.right[n], row.dryGain * in.right[n] + row.wetGain * wet.right[n], 1e-12) << n;
        }
    }
}

TEST(ReverbEngine, SendTurnedOnFadesTheDryOutInAboutTwentyMilliseconds) {
    ReverbSettings s = test::WetOnly(0, 0.6);
    s.mixNorm = 0.5;
    ReverbEngine engine, wetOnly;
    test::PrepareWith(engine, s, kRate);
    test::PrepareWith(wetOnly, test::WetOnly(0, 0.6), kRate);
    Stereo in(Samples(0.4));
    for (std::size_t n = 0; n < in.Frames(); ++n) in.left[n] = in.right[n] = 0.5;
    s.isSend = true;
    engine.ApplySettings(s);
    const Stereo out = test::Run(engine, in), wet = test::Run(wetOnly, in);
    const auto dryAt = [&](double seconds) { return out.left[Samples(seconds)] - wet.left[Samples(seconds)]; };
    // A one-pole of 20 ms: 1/e of the dry is left after 20 ms, almost nothing after 200 ms.
    EXPECT_NEAR(dryAt(0.020) / 0.5, std::exp(-1.0), 0.01);
    EXPECT_NEAR(dryAt(0.200), 0.0, 1e-4);
}

TEST(ReverbEngine, SwitchedOffItCrossfadesToTheUntouchedInputInThirtyMilliseconds) {
    ReverbEngine engine;
    test::PrepareWith(engine, ReverbSettings{}, kRate);
    test::Run(engine, test::Noise(Samples(0.5), 0.3));
    ReverbSettings off;
    off.isOn = false;
    engine.ApplySettings(off);
    const Stereo in = test::Noise(Samples(0.5), 0.3, 3);
    const Stereo out = test::Run(engine, in);
    EXPECT_GT(std::fabs(out.left[100] - in.left[100]), 1e-6);  // still blending
    for (std::size_t n = 1440; n < in.Frames(); ++n) {
        ASSERT_NEAR(out.left[n], in.left[n], 1e-15) << n;
        ASSERT_NEAR(out.right[n], in.right[n], 1e-15) << n;
    }
    // Back on, it fades in again: after 30 ms the output is the processed one once more.
    engine.ApplySettings(ReverbSettings{});
    const Stereo back = test::Run(engine, in);
    EXPECT_GT(std::fabs(back.left[in.Frames() - 1] - in.left[in.Frames() - 1]), 1e-6);
}

// ---------------------------------------------------------------------------------------------------------
// The tank switch

TEST(ReverbEngine, SizeAndAlgorithmChangesSwitchTanksWithoutAClick) {
    struct Change {
        int algorithm;
        double sizeNorm;
    };
    // One change, a second one inside the old tail (the ringing tank is faded out first), an algorithm change.
    const std::vector<std::vector<Change>> cases = {
        {{0, 0.8}}, {{0, 0.8}, {0, 0.2}}, {{1, 0.5}}, {{2, 0.3}, {1, 0.9}, {0, 0.5}},
    };
    for (const auto& changes : cases) {
        SCOPED_TRACE(changes.size());
        ReverbSettings s = test::WetOnly(0, 0.6);
        ReverbEngine engine;
        test::PrepareWith(engine, s, kRate);
        Stereo in(Samples(1.0));
        for (std::size_t n = 0; n < in.Frames(); ++n) in.left[n] = in.right[n] = 0.5 * std::sin(2.0 * std::numbers::pi * 180.0 * n / kRate);
        const Stereo before = test::Run(engine, in);
        double steadyStep = 0.0;
        for (std::size_t n = Samples(0.5); n < in.Frames(); ++n) steadyStep = std::max(steadyStep, std::fabs(before.left[n] - before.left[n - 1]));
        const double steadyDb = test::RmsDb(before.left, Samples(0.5), in.Frames());
        double largestStep = 0.0;
        Stereo out;
        bool isOneAlgorithm = true;
        for (const Change& change : changes) isOneAlgorithm = isOneAlgorithm && change.algorithm == 0;
        for (const Change& change : changes) {
            s.algorithm = change.algorithm;
            s.sizeNorm = change.sizeNorm;
            engine.ApplySettings(s);
            Stereo piece(Samples(0.1));
            for (std::size_t n = 0; n < piece.Frames(); ++n) piece.left[n] = piece.right[n] = in.left[n];
            out = test::Run(engine, piece);
            for (std::size_t n = 1; n < out.Frames(); ++n) largestStep = std::max(largestStep, std::fabs(out.left[n] - out.left[n - 1]));
            // Within one algorithm: no drop-out and no doubling while the tanks cross. (Algorithms differ in
            // level for a steady tone.)
            if (isOneAlgorithm) {
                EXPECT_NEAR(test::RmsDb(out.left, 0, out.Frames()), steadyDb, 4.0);
            }
        }
        EXPECT_LT(largestStep, 1.5 * steadyStep);
    }
}

// Decay, damping and diffusion moved under a sustained tone: the tank's coefficients glide to their new values
// between control steps, so the wet rises or falls smoothly and never runs away.
TEST(ReverbEngine, DecayDampingAndDiffusionMovedWhileRingingGlideWithoutAClick) {
    struct Move {
        const char* name;
        double decaySeconds, dampingNorm, lowDampNorm, diffusionNorm;
    };
    const Move moves[] = {
        {"decay up", 8.0, 0.4, 0.2, 0.7},       {"decay down", 0.4, 0.4, 0.2, 0.7},
        {"damping", 1.8, 0.95, 0.2, 0.7},       {"low damp", 1.8, 0.4, 0.9, 0.7},
        {"diffusion", 1.8, 0.4, 0.2, 0.05},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        ReverbSettings s = test::WetOnly(1, 1.0);
        ReverbEngine engine;
        test::PrepareWith(engine, s, kRate);
        Stereo in(Samples(1.5));
        for (std::size_t n = 0; n < in.Frames(); ++n) in.left[n] = in.right[n] = 0.5 * std::sin(2.0 * std::numbers::pi * 180.0 * n / kRate);
        Stereo first(Samples(1.0));
        for (std::size_t n = 0; n < first.Frames(); ++n) first.left[n] = first.right[n] = in.left[n];
        const Stereo before = test::Run(engine, first);
        double steadyStep = 0.0, steadyPeak = 0.0;
        for (std::size_t n = Samples(0.5); n < first.Frames(); ++n) {
            steadyStep = std::max(steadyStep, std::fabs(before.left[n] - before.left[n - 1]));
            steadyPeak = std::max(steadyPeak, std::fabs(before.left[n]));
        }
        s.decaySeconds = move.decaySeconds;
        s.dampingNorm = move.dampingNorm;
        s.lowDampNorm = move.lowDampNorm;
        s.diffusionNorm = move.diffusionNorm;
        engine.ApplySettings(s);
        Stereo rest(Samples(0.5));
        for (std::size_t n = 0; n < rest.Frames(); ++n) rest.left[n] = rest.right[n] = in.left[first.Frames() + n];
        const Stereo after = test::Run(engine, rest, 64);
        double largestStep = std::fabs(after.left[0] - before.left.back()), largestPeak = 0.0;
        for (std::size_t n = 0; n < after.Frames(); ++n) {
            ASSERT_TRUE(std::isfinite(after.left[n]) && std::isfinite(after.right[n]));
            if (n > 0) largestStep = std::max(largestStep, std::fabs(after.left[n] - after.left[n - 1]));
            largestPeak = std::max(largestPeak, std::fabs(after.left[n]));
        }
        EXPECT_LT(largestStep, 2.0 * steadyStep);
        // A longer decay builds the steady level up over seconds, not within half of one.
        EXPECT_LT(largestPeak, 3.0 * steadyPeak);
    }
}

// Decay and damping set while the engine runs reach the running tank: once the glide is over, an impulse
// decays per band as in an engine built with those settings.
TEST(ReverbEngine, DecayAndDampingSetWhileRunningShapeTheTail) {
    struct Row {
        const char* name;
        double fromDecay, fromDamping, fromLowDamp;
        double toDecay, toDamping, toLowDamp;
    };
    const Row rows[] = {
        {"decay up", 0.5, 0.4, 0.2, 2.5, 0.4, 0.2},
        {"decay down", 2.5, 0.4, 0.2, 0.6, 0.4, 0.2},
        {"damping and low damp", 1.5, 0.0, 0.0, 1.5, 1.0, 1.0},
    };
    const double bands[] = {125.0, 1000.0, 8000.0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReverbSettings s = test::WetOnly(1, 1.0);
        s.decaySeconds = row.fromDecay;
        s.dampingNorm = row.fromDamping;
        s.lowDampNorm = row.fromLowDamp;
        ReverbEngine engine;
        test::PrepareWith(engine, s, kRate);
        test::Run(engine, Stereo(Samples(0.2)));
        s.decaySeconds = row.toDecay;
        s.dampingNorm = row.toDamping;
        s.lowDampNorm = row.toLowDamp;
        engine.ApplySettings(s);
        test::Run(engine, Stereo(Samples(1.0)));
        const std::size_t frames = Samples(1.2 * row.toDecay + 0.3);
        const Stereo moved = test::Run(engine, test::Impulse(frames));
        const Stereo fresh = test::ImpulseResponse(s, kRate, frames);
        for (double bandHz : bands) {
            SCOPED_TRACE(bandHz);
            const double expected = test::DecayTimeSeconds(test::OctaveBand(fresh.left, bandHz, kRate), kRate);
            EXPECT_NEAR(test::DecayTimeSeconds(test::OctaveBand(moved.left, bandHz, kRate), kRate), expected, 0.05 * expected);
        }
    }
}

// A change while the previous tank still rings fades that tail out over 30 ms instead of cutting it. The input
// stops at the first change, so the old tail is all there is to hear when the second change comes.
TEST(ReverbEngine, ASecondChangeFadesTheRingingTailOut) {
    ReverbSettings s = test::WetOnly(0, 1.0);
    ReverbEngine engine;
    test::PrepareWith(engine, s, kRate);
    test::Run(engine, test::Noise(Samples(0.5), 0.5));
    s.sizeNorm = 0.8;
    engine.ApplySettings(s);
    const Stereo ringing = test::Run(engine, Stereo(Samples(0.1)));
    s.sizeNorm = 0.2;
    engine.ApplySettings(s);
    const Stereo fading = test::Run(engine, Stereo(Samples(0.1)));
    const double beforeDb = test::RmsDb(ringing.left, Samples(0.1) - 240, Samples(0.1));
    // Over the first 5 ms the tail is still nearly whole; 40 ms on it is gone.
    EXPECT_GT(test::RmsDb(fading.left, 0, 240), beforeDb - 3.0);
    EXPECT_LT(test::RmsDb(fading.left, Samples(0.04), Samples(0.1)), beforeDb - 60.0);
}

// Once the old tail is gone the engine sounds as if it had been built for the new size.
TEST(ReverbEngine, AfterASwitchTheNewTankIsLikeAFreshOne) {
    ReverbSettings s = test::WetOnly(1, 0.6);
    s.modulationNorm = 0.0;
    s.decaySeconds = 0.3;
    ReverbEngine switched;
    test::PrepareWith(switched, s, kRate);
    test::Run(switched, test::Noise(Samples(0.2), 0.3));
    s.sizeNorm = 0.9;
    switched.ApplySettings(s);
    test::Run(switched, Stereo(Samples(10.0)));
    const Stereo a = test::Run(switched, test::Impulse(Samples(0.5)));
    const Stereo b = test::ImpulseResponse(s, kRate, Samples(0.5));
    for (std::size_t n = 0; n < a.Frames(); ++n) ASSERT_NEAR(a.left[n], b.left[n], 1e-9) << n;
}

TEST(ReverbEngine, SettleFinishesSwitchesAndJumpsToTheTargets) {
    ReverbEngine engine;
    test::PrepareWith(engine, ReverbSettings{}, kRate);
    test::Run(engine, test::Noise(Samples(0.3), 0.3));
    ReverbSettings s;
    s.sizeNorm = 0.9;
    s.mixNorm = 0.0;
    engine.ApplySettings(s);
    engine.Settle();
    // Mix 0 at once: the output is the dry input from the first sample.
    const Stereo in = test::Noise(Samples(0.1), 0.3, 5);
    const Stereo out = test::Run(engine, in);
    for (std::size_t n = 0; n < in.Frames(); ++n) ASSERT_EQ(out.left[n], in.left[n]) << n;
    // The new tank plays at once: an impulse into the settled engine, once the old tail is gone, is the
    // fresh engine's response at the new size.
    s.mixNorm = 1.0;
    s.modulationNorm = 0.0;
    s.decaySeconds = 0.3;
    engine.ApplySettings(s);
    engine.Settle();
    test::Run(engine, Stereo(Samples(10.0)));
    const Stereo a = test::Run(engine, test::Impulse(Samples(0.3)));
    const Stereo b = test::ImpulseResponse(s, kRate, Samples(0.3));
    for (std::size_t n = 0; n < a.Frames(); ++n) ASSERT_NEAR(a.left[n], b.left[n], 1e-9) << n;
}

// With no switch pending and the smoothers at rest, Settle changes nothing that sounds: what rings, including
// an old tank still ringing out after a size change, goes on as it would without it.
TEST(ReverbEngine, SettleAtRestKeepsEverythingThatRings) {
    struct Row {
        const char* name;
        double newSizeNorm;  // after the noise; the default size leaves the tank as it is
    };
    const Row rows[] = {{"one tank ringing", 0.5}, {"old tank ringing out", 0.9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReverbSettings s = test::WetOnly(0, 0.6);
        ReverbEngine settled, untouched;
        for (ReverbEngine* engine : {&settled, &untouched}) {
            test::PrepareWith(*engine, s, kRate);
            test::Run(*engine, test::Noise(Samples(0.3), 0.3));
        }
        s.sizeNorm = row.newSizeNorm;
        for (ReverbEngine* engine : {&settled, &untouched}) {
            engine->ApplySettings(s);
            test::Run(*engine, Stereo(Samples(0.1)));  // the tank switch is over
        }
        settled.Settle();
        const Stereo a = test::Run(settled, Stereo(Samples(0.3)));
        const Stereo b = test::Run(untouched, Stereo(Samples(0.3)));
        for (std::size_t n = 0; n < a.Frames(); ++n) {
            ASSERT_NEAR(a.left[n], b.left[n], 1e-12) << n;
            ASSERT_NEAR(a.right[n], b.right[n], 1e-12) << n;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Robustness and block handling

TEST(ReverbEngine, NonFiniteInputIsSilence) {
    Stereo in = test::Noise(Samples(0.5), 0.3);
    Stereo zeroed = in;
    const double bad[] = {NAN, INFINITY, -INFINITY};
    for (std::size_t k = 0; k < 30; ++k) {
        const std::size_t n = 1000 + 577 * k;
        in.left[n] = bad[k % 3];
        in.right[n + 3] = bad[(k + 1) % 3];
        zeroed.left[n] = 0.0;
        zeroed.right[n + 3] = 0.0;
    }
    ReverbSettings s;
    s.duckNorm = 1.0;
    ReverbEngine a, b;
    test::PrepareWith(a, s, kRate);
    test::PrepareWith(b, s, kRate);
    const Stereo outA = test::Run(a, in), outB = test::Run(b, zeroed);
    EXPECT_EQ(outA.left, outB.left);
    EXPECT_EQ(outA.right, outB.right);
}

// Samples far beyond any audio level but finite pass the input check; the lines store floats, so such a value
// must not become an infinity that the feedback turns into not-a-number.
TEST(ReverbEngine, HugeFiniteInputLeavesTheStateFinite) {
    Stereo in = test::Noise(Samples(2.0), 0.3);
    in.left[100] = 1e300;
    in.right[2000] = -3e38;
    ReverbSettings s;
    s.duckNorm = 1.0;
    ReverbEngine engine;
    test::PrepareWith(engine, s, kRate);
    const Stereo out = test::Run(engine, in);
    for (std::size_t n = 0; n < out.Frames(); ++n) {
        ASSERT_TRUE(std::isfinite(out.left[n])) << n;
        ASSERT_TRUE(std::isfinite(out.right[n])) << n;
    }
}

TEST(ReverbEngine, AnyBlockSizeGivesTheSameOutput) {
    ReverbSettings s;
    s.algorithm = 2;
    s.duckNorm = 0.5;
    const Stereo in = test::Noise(Samples(0.3), 0.3);
    ReverbEngine whole;
    test::PrepareWith(whole, s, kRate);
    const Stereo expected = test::Run(whole, in, static_cast<int>(in.Frames()));
    for (int block : {1, 3, 64, 511, 4096}) {
        SCOPED_TRACE(block);
        ReverbEngine engine;
        test::PrepareWith(engine, s, kRate);
        const Stereo out = test::Run(engine, in, block);
        ASSERT_EQ(out.left, expected.left);
        ASSERT_EQ(out.right, expected.right);
    }
}

TEST(ReverbEngine, ResetGivesTheFirstRunAgain) {
    ReverbSettings s;
    s.algorithm = 1;
    const Stereo in = test::Noise(Samples(0.3), 0.3);
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        ReverbEngine engine;
        test::PrepareWith(engine, s, rate);
        const Stereo first = test::Run(engine, in);
        // Leave it mid-switch with a tail in both tanks, then reset.
        ReverbSettings other = s;
        other.sizeNorm = 0.1;
        engine.ApplySettings(other);
        test::Run(engine, test::Noise(Samples(0.01), 0.3, 9));
        engine.ApplySettings(s);
        engine.Reset();
        const Stereo again = test::Run(engine, in);
        ASSERT_EQ(again.left, first.left);
        ASSERT_EQ(again.right, first.right);
    }
}

TEST(ReverbEngine, MonoBlockReadsLeftForBothSidesAndWritesOneChannel) {
    const Stereo stereo = test::Noise(Samples(0.2), 0.3);
    Stereo both = stereo;
    both.right = both.left;
    ReverbEngine reference, mono;
    test::PrepareWith(reference, ReverbSettings{}, kRate);
    test::PrepareWith(mono, ReverbSettings{}, kRate);
    const Stereo expected = test::Run(reference, both);
    std::vector<double> out(stereo.Frames()), guard(stereo.Frames(), 7.0);
    const double* ins[2] = {stereo.left.data(), stereo.right.data()};
    double* outs[2] = {out.data(), guard.data()};
    mono.Process(ins, outs, 1, static_cast<int>(stereo.Frames()));
    EXPECT_EQ(out, expected.left);
    for (double v : guard) ASSERT_EQ(v, 7.0);
}

TEST(ReverbEngine, ExtraChannelsPassThroughAndNoChannelsDoNothing) {
    const Stereo in = test::Noise(Samples(0.05), 0.3);
    const int frames = static_cast<int>(in.Frames());
    std::vector<double> third(in.left.rbegin(), in.left.rend());
    std::vector<double> outs[3] = {std::vector<double>(frames), std::vector<double>(frames), std::vector<double>(frames)};
    const double* ins[3] = {in.left.data(), in.right.data(), third.data()};
    double* outPtrs[3] = {outs[0].data(), outs[1].data(), outs[2].data()};
    ReverbEngine engine, reference;
    engine.Process(ins, outPtrs, 3, frames);
    EXPECT_EQ(outs[2], third);
    const Stereo expected = test::Run(reference, in);
    EXPECT_EQ(outs[0], expected.left);
    EXPECT_EQ(outs[1], expected.right);

    // In place, too.
    std::vector<double> left = in.left, right = in.right;
    double* inPlace[2] = {left.data(), right.data()};
    ReverbEngine inPlaceEngine;
    inPlaceEngine.Process(inPlace, inPlace, 2, frames);
    EXPECT_EQ(left, expected.left);
    EXPECT_EQ(right, expected.right);

    std::vector<double> untouched(frames, 3.0);
    double* none[1] = {untouched.data()};
    engine.Process(ins, none, 0, frames);
    engine.Process(ins, none, -1, frames);
    for (double v : untouched) ASSERT_EQ(v, 3.0);
}

TEST(ReverbEngine, TailDiesToExactSilenceWithoutDenormals) {
    ReverbSettings s;
    s.mixNorm = 1.0;
    s.isSend = true;
    for (int algorithm = 0; algorithm < kNumReverbAlgorithms; ++algorithm) {
        SCOPED_TRACE(algorithm);
        s.algorithm = algorithm;
        ReverbEngine engine;
        test::PrepareWith(engine, s, kRate);
        test::Run(engine, test::Noise(Samples(0.5), 0.5));
        const Stereo out = test::Run(engine, Stereo(Samples(30.0)));
        for (std::size_t n = 0; n < out.Frames(); ++n) {
            ASSERT_FALSE(test::IsSubnormal(out.left[n])) << n;
            ASSERT_FALSE(test::IsSubnormal(out.right[n])) << n;
        }
        // 1.8 s per 60 dB: far below the smallest float long before 30 s.
        for (std::size_t n = Samples(29.0); n < out.Frames(); ++n) ASSERT_EQ(out.left[n], 0.0) << n;
    }
}

#if defined(__x86_64__) || defined(_M_X64)
TEST(ReverbEngine, ProcessRestoresTheCallersFloatingPointMode) {
    ReverbEngine engine;
    const unsigned int before = _mm_getcsr();
    test::Run(engine, test::Noise(64, 0.3));
    EXPECT_EQ(_mm_getcsr(), before);
}
#endif

TEST(ReverbEngine, SampleRateOutsideTheRangeFallsBack) {
    struct Row {
        double requested;
        double used;
    };
    for (const Row row : {Row{0.0, 48000.0}, Row{-44100.0, 48000.0}, Row{NAN, 48000.0}, Row{INFINITY, 48000.0},
                          Row{384000.0, 192000.0}, Row{96000.0, 96000.0}}) {
        SCOPED_TRACE(row.requested);
        ReverbEngine engine;
        engine.Prepare(row.requested);
        EXPECT_EQ(engine.SampleRate(), row.used);
        const Stereo out = test::Run(engine, test::Noise(Samples(0.1), 0.3));
        for (double v : out.left) ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace
}  // namespace nuvel
