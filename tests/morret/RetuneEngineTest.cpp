#include "plugins/morret/RetuneEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <limits>
#include <memory>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/VoiceTestSupport.h"

namespace nuvel {
namespace {

// Stereo blocks through the engine; the same signal in both channels.
std::vector<double> render(RetuneEngine& engine, const std::vector<double>& x, int block = 64, int channels = 2)
{
    std::vector<double> left(x.size()), right(x.size());
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), x.size() - at));
        const double* in[2] = {x.data() + at, x.data() + at};
        double* out[2] = {left.data() + at, right.data() + at};
        engine.process(in, out, channels, n);
    }
    return left;
}

TEST(RetuneEngine, ScaleMaskAndSettingClamps)
{
    EXPECT_EQ(scaleMask(9, 2, 0), (1u << 9) | (1u << 11) | 1u | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 7));
    EXPECT_EQ(scaleMask(0, 1, 0), 2741u);
    EXPECT_EQ(scaleMask(5, 6, 0x1234), 0x234u);  // Custom ignores the key, keeps 12 bits
    EXPECT_EQ(scaleMask(3, 0, 0), 4095u);
    auto engine = std::make_unique<RetuneEngine>();
    RetuneSettings s;
    s.a4Hz = 466.2;
    s.key = -3;
    s.scale = 9;
    engine->applySettings(s);
    EXPECT_EQ(engine->Settings().a4Hz, 466.0);
    EXPECT_EQ(engine->Settings().key, 9);
    EXPECT_EQ(engine->Settings().scale, 6);
    s.a4Hz = std::numeric_limits<double>::quiet_NaN();
    s.mix = std::numeric_limits<double>::quiet_NaN();
    s.retuneSpeedMs = 1000.0;
    engine->applySettings(s);
    EXPECT_EQ(engine->Settings().a4Hz, 440.0);
    EXPECT_EQ(engine->Settings().mix, 1.0);
    EXPECT_EQ(engine->Settings().retuneSpeedMs, 400.0);
}

TEST(RetuneEngine, ASteadyVoiceLandsOnTheScaleNote)
{
    // MIDI 61.4: C major pulls it up to D (293.66 Hz), Chromatic down to C# (277.18 Hz).
    const double f0 = 440.0 * std::exp2((61.4 - 69.0) / 12.0);
    struct Row {
        std::int32_t scale, quality;
        double expected;
    };
    const Row rows[] = {{1, 0, 293.66}, {0, 0, 277.18}, {1, 1, 293.66}, {0, 1, 277.18}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "scale " << row.scale << " quality " << row.quality);
        auto engine = std::make_unique<RetuneEngine>();
        RetuneSettings s;
        s.scale = row.scale;
        s.quality = row.quality;
        engine->applySettings(s);
        engine->prepare(48000.0, 512);
        const std::vector<double> x = test::vowel(48000.0, 48000, f0);
        const std::vector<double> out = render(*engine, x);
        std::vector<double> measured;
        for (int start = 24000; start + 2400 + 1000 < 48000; start += 1200) measured.push_back(test::measureF0(out, start, 2400, 48000.0));
        EXPECT_NEAR(test::centsBetween(test::median(measured), row.expected), 0.0, 3.0);
    }
}

// Retune Speed shapes a note's correction: with 0 ms it is complete at once; otherwise a quick first step to
// 1 / (1 + speed / 15 ms) of it that holds through the attack window (18 ms + 0.4 speed), then an arrival with
// the time constant 2.9 ms x min(speed / 10 ms, 1) + 1.26 speed. Read from the pitch trace (the output-to-input
// ratio in force) of a voice at MIDI 61.4, pulled to C#4 by the Chromatic scale.
TEST(RetuneEngine, RetuneSpeedShapesTheAttackAndArrival)
{
    constexpr double kRate = 48000.0;
    const double f0 = 440.0 * std::exp2((61.4 - 69.0) / 12.0);
    struct Row {
        double speedMs, windowMs, share, arrivalMs;
    };
    const Row rows[] = {{0.0, 0.0, 1.0, 0.0}, {30.0, 30.0, 1.0 / 3.0, 40.7}, {100.0, 58.0, 15.0 / 115.0, 128.9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "speed " << row.speedMs);
        auto engine = std::make_unique<RetuneEngine>();
        RetuneSettings s;
        s.retuneSpeedMs = row.speedMs;
        engine->applySettings(s);
        engine->prepare(kRate, 512);
        std::vector<double> x(4800, 0.0);
        const std::vector<double> v = test::vowel(kRate, 72000, f0);
        x.insert(x.end(), v.begin(), v.end());
        render(*engine, x);
        std::vector<std::pair<double, double>> trace;  // ms since the note started, correction in cents
        double startMs = -1.0;
        PitchTraceRecord r;
        while (engine->PopTrace(r)) {
            if (startMs < 0.0 && r.targetNote >= 0.0f) startMs = 1000.0 * r.timeSeconds;
            if (startMs >= 0.0) trace.emplace_back(1000.0 * r.timeSeconds - startMs, 1200.0 * std::log2(r.ratio));
        }
        ASSERT_GT(trace.size(), 100u);
        auto at = [&](double ms) {
            for (const auto& [t, cents] : trace)
                if (t >= ms) return cents;
            return trace.back().second;
        };
        const double full = at(1300.0);
        ASSERT_LT(full, -30.0);
        if (row.speedMs == 0.0) {
            EXPECT_NEAR(at(10.0), full, 1.0);
            continue;
        }
        for (double ms : {0.3 * row.windowMs, 0.9 * row.windowMs}) EXPECT_NEAR(at(ms) / full, row.share, 0.02) << ms;
        // One arrival time constant after the window: 1 - 1/e of the rest.
        const double early = at(0.9 * row.windowMs);
        EXPECT_NEAR((at(row.windowMs + row.arrivalMs) - early) / (full - early), 1.0 - 1.0 / std::numbers::e, 0.05);
    }
}

// Natural Vibrato scales the 3-15 Hz part of what the correction leaves of the pitch, from 300 ms into a note:
// -12 nearly removes a 5.5 Hz vibrato, 0 leaves it, +12 widens it. Measured on the output's pitch, 20 ms
// windows every 10 ms, as the 5.5 Hz component of its cents against the vibrato at 0.
TEST(RetuneEngine, NaturalVibratoNarrowsOrWidensTheVibrato)
{
    constexpr double kRate = 48000.0;
    constexpr double kVibratoHz = 5.5;
    const double note = 440.0 * std::exp2((60.0 - 69.0) / 12.0);
    const std::vector<double> x = test::vowel(kRate, 120000, [&](int i) {
        return note * std::exp2(30.0 / 1200.0 * std::sin(2.0 * std::numbers::pi * kVibratoHz * i / kRate));
    });
    auto depthCents = [&](double naturalVibrato) {
        auto engine = std::make_unique<RetuneEngine>();
        RetuneSettings s;
        s.retuneSpeedMs = 50.0;
        s.naturalVibrato = naturalVibrato;
        engine->applySettings(s);
        engine->prepare(kRate, 512);
        const std::vector<double> out = render(*engine, x);
        std::complex<double> sum = 0.0;
        int count = 0;
        for (int start = 48000; start + 960 + 1000 < 120000; start += 480, ++count) {
            const double cents = test::centsBetween(test::measureF0(out, start, 960, kRate), note);
            sum += cents * std::polar(1.0, -2.0 * std::numbers::pi * kVibratoHz * start / kRate);
        }
        return 2.0 * std::abs(sum) / count;
    };
    const double plain = depthCents(0.0);
    ASSERT_GT(plain, 3.0);
    struct Row {
        double naturalVibrato, lowest, highest;
    };
    const Row rows[] = {{-12.0, 0.0, 0.3}, {-6.0, 0.4, 0.65}, {12.0, 2.0, 2.7}};
    for (const Row& r : rows) {
        const double share = depthCents(r.naturalVibrato) / plain;
        EXPECT_GE(share, r.lowest) << r.naturalVibrato;
        EXPECT_LE(share, r.highest) << r.naturalVibrato;
    }
}

TEST(RetuneEngine, ChainSwitchWarmsUpThenCrossfades)
{
    for (bool viaTrack : {false, true}) {
        auto engine = std::make_unique<RetuneEngine>();
        RetuneSettings s;
        s.quality = viaTrack ? 1 : 0;
        engine->applySettings(s);
        engine->prepare(48000.0, 512);
        const int from = viaTrack ? 1 : 0;
        EXPECT_EQ(engine->ActiveChain(), from);
        render(*engine, test::vowel(48000.0, 4800, 200.0));
        if (viaTrack) s.track = true;  // Studio heard; Track takes the Fast chain by the same route
        else s.quality = 1;
        engine->applySettings(s);
        const std::int64_t requested = engine->SampleCounter();
        std::int64_t heardAt = -1, crossedAt = -1, stoppedAt = -1;
        std::vector<double> block(64, 0.1), o(64);
        for (int k = 0; k < 200; ++k) {
            const double* in[2] = {block.data(), block.data()};
            double* out[2] = {o.data(), o.data()};
            engine->process(in, out, 2, 64);
            const std::int64_t t = engine->SampleCounter() - requested;
            if (heardAt < 0 && engine->ActiveChain() != from) heardAt = t;
            const double target = from == 0 ? 1.0 : 0.0;
            if (crossedAt < 0 && engine->SwitchPosition() == target) crossedAt = t;
            if (stoppedAt < 0 && !engine->IsRunning(from)) stoppedAt = t;
        }
        EXPECT_EQ(engine->IsRunning(from ^ 1), true);
        // Heard 5760 samples (120 ms) after the request, at block granularity; crossed 1440 (30 ms) later.
        EXPECT_GE(heardAt, 5760);
        EXPECT_LE(heardAt, 5760 + 64);
        EXPECT_GE(crossedAt - heardAt, 1440 - 64);
        EXPECT_LE(crossedAt - heardAt, 1440 + 64);
        EXPECT_GE(stoppedAt, crossedAt);
        EXPECT_LE(stoppedAt, crossedAt + 64);
    }
}

TEST(RetuneEngine, InOffGivesTheDryInputDelayedByTheHeardChain)
{
    for (std::int32_t quality : {0, 1}) {
        auto engine = std::make_unique<RetuneEngine>();
        RetuneSettings s;
        s.quality = quality;
        s.scale = 1;
        engine->applySettings(s);
        engine->prepare(48000.0, 512);
        const std::vector<double> x = test::vowel(48000.0, 24000, 281.0);
        std::vector<double> first(x.begin(), x.begin() + 12000), second(x.begin() + 12000, x.end());
        render(*engine, first);
        s.morretIn = false;
        engine->applySettings(s);
        const std::vector<double> out = render(*engine, second);
        const int latency = engine->ChainLatency(quality);
        EXPECT_EQ(latency, quality == 0 ? 480 : 1408);
        for (size_t i = 1440; i < second.size(); ++i) ASSERT_EQ(out[i], x[12000 + i - latency]) << i;
    }
}

TEST(RetuneEngine, VoiceHighFadesAroundTheDelayChange)
{
    struct Row {
        std::int32_t from, to;
        bool fades;
        std::int32_t latencyAfter;
    };
    for (const Row row : {Row{1, 2, true, 240}, Row{2, 1, true, 480}, Row{0, 1, false, 480}}) {
        auto engine = std::make_unique<RetuneEngine>();
        RetuneSettings s;
        s.inputType = row.from;
        s.morretIn = false;  // the dry path shows the fade alone
        engine->applySettings(s);
        engine->prepare(48000.0, 512);
        std::vector<double> dc(9600, 0.5);
        render(*engine, dc);
        s.inputType = row.to;
        engine->applySettings(s);
        const std::vector<double> out = render(*engine, dc);
        double lowest = 1.0;
        for (double v : out) lowest = std::min(lowest, std::fabs(v));
        EXPECT_EQ(lowest == 0.0, row.fades) << row.from << " to " << row.to;
        EXPECT_EQ(engine->ChainLatency(0), row.latencyAfter);
        EXPECT_EQ(engine->FadePosition(), 1.0);
        EXPECT_EQ(out.back(), 0.5);
        if (row.fades) {
            // Out over 10 ms: at 5 ms the raised cosine stands at a half.
            EXPECT_NEAR(out[240] / 0.5, 0.5, 0.01);
        }
    }
}

// The two channels share one pitch analysis but each is corrected from its own signal: a right channel at half the
// left's level comes out at half the corrected left, on either chain.
TEST(RetuneEngine, EachChannelIsCorrectedFromItsOwnInput)
{
    const std::vector<double> left = test::vowel(48000.0, 24000, 271.0);
    std::vector<double> right(left.size());
    for (size_t i = 0; i < left.size(); ++i) right[i] = 0.5 * left[i];
    for (const std::int32_t quality : {0, 1}) {
        SCOPED_TRACE(quality);
        auto engine = std::make_unique<RetuneEngine>();
        RetuneSettings s;
        s.quality = quality;
        engine->applySettings(s);
        engine->prepare(48000.0, 512);
        std::vector<double> outLeft(left.size()), outRight(left.size());
        for (size_t at = 0; at < left.size(); at += 64) {
            const double* in[2] = {left.data() + at, right.data() + at};
            double* out[2] = {outLeft.data() + at, outRight.data() + at};
            engine->process(in, out, 2, 64);
        }
        double peak = 0.0, worst = 0.0;
        for (size_t i = 0; i < left.size(); ++i) {
            peak = std::max(peak, std::fabs(outLeft[i]));
            worst = std::max(worst, std::fabs(outRight[i] - 0.5 * outLeft[i]));
        }
        ASSERT_GT(peak, 0.1);
        EXPECT_LT(worst, 1e-9 * peak);
    }
}

TEST(RetuneEngine, OutputClampAndMono)
{
    auto engine = std::make_unique<RetuneEngine>();
    RetuneSettings s;
    s.outputClamp = true;
    s.morretIn = false;
    engine->applySettings(s);
    engine->prepare(48000.0, 512);
    std::vector<double> x(4800, 1.3);
    std::fill(x.begin() + 2400, x.end(), -2.0);
    const std::vector<double> out = render(*engine, x, 64, 1);
    EXPECT_EQ(out[2000], 1.0);
    EXPECT_EQ(out[4000], -1.0);
    EXPECT_EQ(out[100], 0.0);  // inside the latency
}

TEST(RetuneEngine, ProcessingAllocatesNothingAndSurvivesNaN)
{
    auto engine = std::make_unique<RetuneEngine>();
    RetuneSettings s;
    s.scale = 1;
    s.cleanBreaks = true;
    s.retuneSpeedMs = 40.0;
    s.humanize = 50.0;
    s.naturalVibrato = 6.0;
    engine->applySettings(s);
    engine->prepare(44100.0, 512);
    std::vector<double> x = test::vowel(44100.0, 44100, [](int i) { return 180.0 * (1.0 + 0.02 * std::sin(i * 0.0008)); });
    for (int i = 10000; i < 10100; ++i) x[i] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> l(x.size()), r(x.size());
    {
        test::ScopedAllocationCount count;
        for (size_t at = 0; at + 511 <= x.size(); at += 511) {
            if (at == 22484) {
                s.quality = 1;
                engine->applySettings(s);
            }
            const double* in[2] = {x.data() + at, x.data() + at};
            double* o[2] = {l.data() + at, r.data() + at};
            engine->process(in, o, 2, 511);
        }
        engine->reset();
        EXPECT_EQ(count.Count(), 0);
    }
    for (double v : l) ASSERT_TRUE(std::isfinite(v));
    PitchTraceRecord record;
    int records = 0;
    while (engine->PopTrace(record)) ++records;
    EXPECT_GT(records, 100);
}

TEST(RetuneEngine, ResetGivesTheFirstRunAgain)
{
    auto engine = std::make_unique<RetuneEngine>();
    RetuneSettings s;
    s.scale = 2;
    s.key = 9;
    s.retuneSpeedMs = 20.0;
    engine->applySettings(s);
    engine->prepare(48000.0, 512);
    const std::vector<double> x = test::vowel(48000.0, 12000, 250.0);
    const std::vector<double> first = render(*engine, x, 100);
    engine->reset();
    EXPECT_EQ(render(*engine, x, 37), first);
}

}  // namespace
}  // namespace nuvel
