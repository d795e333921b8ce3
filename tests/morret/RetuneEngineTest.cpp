#include "plugins/morret/RetuneEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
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

// A rate of 0 or less (or not a number) means 48 kHz; any other is held to 8..192 kHz. Until prepared the engine
// runs at 48 kHz: a fresh engine renders what one prepared at 48 kHz renders.
TEST(RetuneEngine, SampleRateFallsBackOrIsClamped)
{
    struct Row {
        double rate, applied;
    };
    const Row rows[] = {{0.0, 48000.0},    {-1.0, 48000.0},  {std::numeric_limits<double>::quiet_NaN(), 48000.0},
                        {0.5, 8000.0},     {4000.0, 8000.0}, {250000.0, 192000.0}, {44100.0, 44100.0}};
    auto engine = std::make_unique<RetuneEngine>();
    EXPECT_EQ(engine->SampleRate(), 48000.0);
    for (const Row& row : rows) {
        engine->prepare(row.rate, 512);
        EXPECT_EQ(engine->SampleRate(), row.applied) << row.rate;
    }
    auto fresh = std::make_unique<RetuneEngine>();
    auto prepared = std::make_unique<RetuneEngine>();
    prepared->prepare(48000.0, 512);
    const std::vector<double> x = test::vowel(48000.0, 9600, 250.0);
    EXPECT_EQ(render(*fresh, x), render(*prepared, x));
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

// An engine with these settings, prepared at 48 kHz.
std::unique_ptr<RetuneEngine> preparedEngine(const RetuneSettings& settings)
{
    auto engine = std::make_unique<RetuneEngine>();
    engine->applySettings(settings);
    engine->prepare(48000.0, 512);
    return engine;
}

// A sung phrase, synthesised: voiced stretches (glides in MIDI notes, linear over the stretch, with an optional
// slow sine drift on top), breaths of noise and silences, each at its own gain; the vowel's phase runs on through
// every stretch and the drift's through every voiced one.
struct PhrasePart {
    enum Kind { Voice, Breath, Silence };
    Kind kind;
    double ms, fromMidi, toMidi, gain;
    double driftCents = 0.0, driftHz = 0.0;
};

std::vector<double> phrase(double rate, const std::vector<PhrasePart>& parts)
{
    std::vector<double> hz, gain;
    std::vector<PhrasePart::Kind> kind;
    for (const PhrasePart& p : parts) {
        const int n = static_cast<int>(p.ms * rate / 1000.0);
        for (int i = 0; i < n; ++i) {
            const double seconds = static_cast<double>(hz.size()) / rate;
            const double midi = p.fromMidi + (p.toMidi - p.fromMidi) * i / n +
                                p.driftCents / 100.0 * std::sin(2.0 * std::numbers::pi * p.driftHz * seconds);
            hz.push_back(440.0 * std::exp2((midi - 69.0) / 12.0));
            gain.push_back(p.gain);
            kind.push_back(p.kind);
        }
    }
    std::vector<double> x = test::vowel(rate, static_cast<int>(hz.size()), [&](int i) { return hz[static_cast<size_t>(i)]; });
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.15);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = kind[i] == PhrasePart::Voice ? x[i] * gain[i] : kind[i] == PhrasePart::Breath ? noise(rng) * gain[i] : 0.0;
    return x;
}

// The heard chain's correction as the trace reports it, frame by frame.
struct CorrectionTrace {
    struct Point {
        double ms;     // analysis time
        double cents;  // output against input
        double offNoteCents;  // the output's pitch against the target note (0 without either)
        float note;
        double voiceCents;  // the sung pitch against the target note (0 without either)
        float f0Hz;
    };
    std::vector<Point> points;
    // The correction in force at ms.
    double at(double ms) const
    {
        double cents = 0.0;
        for (const Point& p : points) {
            if (p.ms > ms) break;
            cents = p.cents;
        }
        return cents;
    }
    // The first time at or after fromMs where the target note is note.
    double firstWithNote(float note, double fromMs) const
    {
        for (const Point& p : points)
            if (p.ms >= fromMs && p.note == note) return p.ms;
        return -1.0;
    }
    // The farthest the output strays from its note between two times.
    double widestOffNote(double fromMs, double toMs) const
    {
        double widest = 0.0;
        for (const Point& p : points)
            if (p.ms >= fromMs && p.ms <= toMs) widest = std::max(widest, std::fabs(p.offNoteCents));
        return widest;
    }
};

// Renders x through the engine in blocks of 64, draining the trace as a page would.
CorrectionTrace renderTraced(RetuneEngine& engine, const std::vector<double>& x)
{
    CorrectionTrace trace;
    std::vector<double> out(64);
    PitchTraceRecord r;
    for (size_t at = 0; at < x.size(); at += 64) {
        const int n = static_cast<int>(std::min<size_t>(64, x.size() - at));
        const double* in[2] = {x.data() + at, x.data() + at};
        double* o[2] = {out.data(), out.data()};
        engine.process(in, o, 2, n);
        while (engine.PopTrace(r)) {
            const double cents = 1200.0 * std::log2(r.ratio);
            const double voice = r.f0Hz > 0.0f && r.targetNote >= 0.0f
                                     ? test::centsBetween(r.f0Hz, 440.0) - 100.0 * (r.targetNote - 69.0)
                                     : 0.0;
            const double offNote = voice != 0.0 ? voice + cents : 0.0;
            trace.points.push_back({1000.0 * r.timeSeconds, cents, offNote, r.targetNote, voice, r.f0Hz});
        }
    }
    return trace;
}

// A note change soon after a breath is a fresh attack: the voice stopped under 100 ms ago and came back more
// than 10 dB above the breath. The correction then starts over with the quick first step to a third of the new
// note's correction (Retune Speed 30 ms). Any other change between neighbouring pitches is legato: the correction
// glides there with the sustain time constant (1.5 x 30 ms) from where it stood. The voice sings A4 45 cents
// sharp, breathes for 40 ms, comes back on it, then crosses to A#4 45 cents flat (a 10-cent move, Chromatic).
// "Above the breath" is above its quietest point: a breath as loud as the voice that ends in silence still makes a
// fresh attack, however long after the phrase ended the silence comes.
TEST(RetuneEngine, ANoteChangeSoonAfterABreathIsAFreshAttack)
{
    constexpr double kRate = 48000.0;
    struct Row {
        const char* what;
        PhrasePart::Kind gap;
        double beforeGain, gapGain, afterGain, changeAfterBreathMs;
        bool fresh;
        double breathMs = 40.0, silentTailMs = 0.0;  // the gap, and the silence that ends it
    };
    const Row rows[] = {
        {"silent breath, change 60 ms after it began", PhrasePart::Silence, 1.0, 0.0, 1.0, 60.0, true},
        {"silent breath, change 90 ms after it began", PhrasePart::Silence, 1.0, 0.0, 1.0, 90.0, true},
        {"silent breath, change 115 ms after it began", PhrasePart::Silence, 1.0, 0.0, 1.0, 115.0, false},
        {"quiet breath, the voice back 20 dB louder", PhrasePart::Breath, 0.1, 0.1, 1.0, 75.0, true},
        {"breath as loud as the voice", PhrasePart::Breath, 1.0, 1.0, 1.0, 75.0, false},
        {"breath as loud as the voice, ending in silence", PhrasePart::Breath, 1.0, 1.0, 1.0, 90.0, true, 60.0, 25.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RetuneSettings s;
        s.retuneSpeedMs = 30.0;
        const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
        const std::vector<double> x = phrase(kRate, {{PhrasePart::Voice, 300.0, 69.45, 69.45, row.beforeGain},
                                                     {row.gap, row.breathMs - row.silentTailMs, 0.0, 0.0, row.gapGain},
                                                     {PhrasePart::Silence, row.silentTailMs, 0.0, 0.0, 0.0},
                                                     {PhrasePart::Voice, row.changeAfterBreathMs - row.breathMs, 69.45, 69.45, row.afterGain},
                                                     {PhrasePart::Voice, 400.0, 69.55, 69.55, row.afterGain}});
        const CorrectionTrace trace = renderTraced(*engine, x);
        const double change = trace.firstWithNote(70.0f, 300.0 + row.changeAfterBreathMs - 15.0);
        ASSERT_GT(change, 0.0);
        const double before = trace.at(change - 2.0), full = trace.at(change + 350.0);
        ASSERT_LT(before, -10.0);
        ASSERT_GT(full, 30.0);  // 45 cents, eased near the midpoint
        const double after = trace.at(change + 12.0);
        if (row.fresh) EXPECT_NEAR(after, full / 3.0, 2.5);
        else EXPECT_NEAR(after, before + (full - before) * (1.0 - std::exp(-12.0 / 45.0)), 3.0);
    }
}

// Once a note has arrived, the correction follows the singer's movements inside it with the sustain time
// constant, 1.5 x Retune Speed. The voice holds A4 30 cents sharp for 1.2 s (past the arrival of either speed),
// then moves to 10 cents sharp: the correction goes from -30 to -10 cents, 1 - 1/e of the way in one constant.
// The page draws a gap where the trace says no pitch: frames over silence carry F0 0, frames over the voice its F0.
TEST(RetuneEngine, TheTraceGivesNoPitchOverSilence)
{
    constexpr double kRate = 48000.0;
    const std::unique_ptr<RetuneEngine> engine = preparedEngine(RetuneSettings{});
    const CorrectionTrace trace = renderTraced(*engine, phrase(kRate, {{PhrasePart::Silence, 200.0, 0.0, 0.0, 0.0},
                                                                     {PhrasePart::Voice, 300.0, 60.0, 60.0, 1.0},
                                                                     {PhrasePart::Silence, 200.0, 0.0, 0.0, 0.0}}));
    int silent = 0, voiced = 0;
    for (const CorrectionTrace::Point& p : trace.points) {
        if (p.ms < 180.0 || p.ms > 530.0) {
            EXPECT_EQ(p.f0Hz, 0.0f) << p.ms;
            ++silent;
        } else if (p.ms > 240.0 && p.ms < 480.0) {
            EXPECT_NEAR(test::centsBetween(p.f0Hz, 261.6256), 0.0, 5.0) << p.ms;
            ++voiced;
        }
    }
    EXPECT_GT(silent, 20);
    EXPECT_GT(voiced, 20);
}

TEST(RetuneEngine, AnArrivedNoteFollowsTheSingerWithTheSustainTimeConstant)
{
    constexpr double kRate = 48000.0;
    for (const double speedMs : {30.0, 100.0}) {
        SCOPED_TRACE(speedMs);
        RetuneSettings s;
        s.retuneSpeedMs = speedMs;
        const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
        const CorrectionTrace trace = renderTraced(*engine, phrase(kRate, {{PhrasePart::Voice, 1200.0, 69.3, 69.3, 1.0}, {PhrasePart::Voice, 1000.0, 69.1, 69.1, 1.0}}));
        const double from = trace.at(1190.0), to = trace.at(2150.0);
        ASSERT_NEAR(from, -30.0, 1.5);
        ASSERT_NEAR(to, -10.0, 1.5);
        double reached = -1.0;
        for (const CorrectionTrace::Point& p : trace.points)
            if (p.ms > 1200.0 && (p.cents - from) / (to - from) >= 1.0 - 1.0 / std::numbers::e) {
                reached = p.ms - 1200.0;
                break;
            }
        EXPECT_NEAR(reached, 1.5 * speedMs, 0.06 * 1.5 * speedMs);
    }
}

// Humanize keeps part of the singer's slow drift around its own mean, counted from 150 ms into a note, so a note's
// first 150 ms land exactly on it (Retune Speed 0). The mean carries across a legato change while the singer keeps
// their offset; landing 50 cents or more from it, or (with Clean Arrivals) changing within the first 150 ms of
// counted drift, starts the count over: nothing is kept for 150 ms, and afterwards no more than the singer's own
// drift (kept as it was, the slide itself would count as drift). The voice drifts +-12 cents at 2 Hz around an
// offset from C4 after a breath of silence, then glides up a semitone in 50 ms (legato).
TEST(RetuneEngine, HumanizeKeepsTheSingersDriftButNotTheSlideIntoANote)
{
    constexpr double kRate = 48000.0;
    constexpr double kStartMs = 300.0;
    struct Row {
        const char* what;
        double offsetCents;
        bool cleanArrivals;
        double glideAtMs;  // after the note starts
        bool keptAfterChange;
    };
    const Row rows[] = {
        {"sharp singer keeps the offset", 30.0, false, 600.0, true},
        {"flat singer lands 50 cents from its mean", -20.0, false, 600.0, false},
        {"Clean Arrivals, 110 ms into the counted drift", 30.0, true, 250.0, false},
        {"Clean Arrivals, 160 ms into the counted drift", 30.0, true, 300.0, true},
        {"without Clean Arrivals, 110 ms into it", 30.0, false, 250.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RetuneSettings s;
        s.humanize = 100.0;
        s.cleanArrivals = row.cleanArrivals;
        const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
        const double from = 60.0 + row.offsetCents / 100.0;
        const CorrectionTrace trace =
            renderTraced(*engine, phrase(kRate, {{PhrasePart::Silence, kStartMs, 0.0, 0.0, 0.0},
                                                 {PhrasePart::Voice, row.glideAtMs, from, from, 1.0, 12.0, 2.0},
                                                 {PhrasePart::Voice, 50.0, from, from + 1.0, 1.0, 12.0, 2.0},
                                                 {PhrasePart::Voice, 400.0, from + 1.0, from + 1.0, 1.0, 12.0, 2.0}}));
        const double start = trace.firstWithNote(60.0f, kStartMs - 10.0);
        const double change = trace.firstWithNote(61.0f, start);
        ASSERT_GT(start, 0.0);
        ASSERT_GT(change, start + row.glideAtMs - 10.0);
        EXPECT_LT(trace.widestOffNote(start + 20.0, start + 140.0), 0.5);
        const double kept = trace.widestOffNote(change + 10.0, change + 140.0);
        if (row.keptAfterChange) {
            EXPECT_GT(kept, 3.0);
        } else {
            EXPECT_LT(kept, 0.5);
            // Counted afresh, what is kept later is the singer's own drift, never the slide.
            EXPECT_LE(trace.widestOffNote(change + 150.0, change + 400.0), 12.0);
        }
    }
}

// Humanize keeps a share of the singer's drift that grows with the setting as (h / 100)^0.27, never more than the
// drift itself: the voice drifts +-12 cents at 2 Hz around 30 cents sharp of C4, read from 450 ms into the note
// (where the share is complete) against Humanize 100.
TEST(RetuneEngine, HumanizeKeepsAShareOfTheDrift)
{
    constexpr double kRate = 48000.0;
    const std::vector<double> x = phrase(kRate, {{PhrasePart::Silence, 300.0, 0.0, 0.0, 0.0},
                                                 {PhrasePart::Voice, 1200.0, 60.3, 60.3, 1.0, 12.0, 2.0}});
    auto kept = [&](double humanize) {
        RetuneSettings s;
        s.humanize = humanize;
        const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
        const CorrectionTrace trace = renderTraced(*engine, x);
        const double start = trace.firstWithNote(60.0f, 290.0);
        return trace.widestOffNote(start + 450.0, start + 1100.0);
    };
    const double full = kept(100.0);
    EXPECT_GT(full, 4.0);
    EXPECT_LE(full, 12.0);
    EXPECT_LT(kept(0.0), 0.5);
    for (const double h : {50.0, 10.0}) EXPECT_NEAR(kept(h) / full, std::pow(h / 100.0, 0.27), 0.03) << h;
}

// What Humanize keeps, against its law run on the sung pitch the trace reports: the sung offset through a four-pole
// 3 Hz low-pass, less that output's mean since the count began 150 ms into the note, times g (0.95 at Humanize 100)
// and a share that rises from 0 to 1 over the 300 ms after the count began. The voice drifts +-12 cents at 2 Hz
// around 30 cents sharp of C4 (Retune Speed 0: the correction is what the law asks at once).
TEST(RetuneEngine, HumanizeBringsTheDriftInOverThreeHundredMilliseconds)
{
    constexpr double kRate = 48000.0;
    RetuneSettings s;
    s.humanize = 100.0;
    const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
    const CorrectionTrace trace = renderTraced(*engine, phrase(kRate, {{PhrasePart::Silence, 300.0, 0.0, 0.0, 0.0},
                                                                     {PhrasePart::Voice, 1200.0, 60.3, 60.3, 1.0, 12.0, 2.0}}));
    const double start = trace.firstWithNote(60.0f, 290.0);
    ASSERT_GT(start, 0.0);
    const double b = 1.0 - std::exp(-2.0 * std::numbers::pi * 3.0 / kRate);
    std::array<double, 4> stages{};
    double sum = 0.0;
    long count = 0;
    size_t frame = 0;
    int checked = 0;
    double widest = 0.0;
    for (long i = 0;; ++i) {
        const double ms = start + 1000.0 * static_cast<double>(i) / kRate;
        if (ms > start + 1000.0) break;
        while (frame + 1 < trace.points.size() && trace.points[frame + 1].ms <= ms) ++frame;
        const CorrectionTrace::Point& p = trace.points[frame];
        const double since = ms - start;
        if (since < 150.0) {
            stages.fill(p.voiceCents);
            continue;
        }
        double in = p.voiceCents;
        for (double& d : stages) in = d += b * (in - d);
        sum += in;
        ++count;
        // Compare at the frames' own times only.
        if (frame + 1 < trace.points.size() && trace.points[frame + 1].ms <= ms + 1000.0 / kRate) {
            const double expected = std::min((since - 150.0) / 300.0, 1.0) * 0.95 * (in - sum / count);
            ASSERT_NEAR(trace.points[frame + 1].offNoteCents, expected, 0.3 + 0.05 * std::fabs(expected)) << since;
            widest = std::max(widest, std::fabs(expected));
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
    EXPECT_GT(widest, 3.0);  // the drift kept is well above the tolerance
}

// Natural Vibrato works on what the voice does, not on the note grid: with Clean Note Changes a legato change's
// note step is taken out of the vibrato filter's input for as long as the correction takes to follow it, so
// vibrato +12 (R = 1.316) adds at most R times the voice's own move. Without the switch the step itself swings.
// The voice sings A4 45 cents sharp and crosses to A#4 45 cents flat (a 10-cent move, Chromatic); measured as
// the output pitch with vibrato +12 against vibrato 0, frame by frame, over the 160 ms after the change.
TEST(RetuneEngine, CleanNoteChangesKeepTheNoteStepOutOfTheVibrato)
{
    constexpr double kRate = 48000.0;
    struct Row {
        double speedMs;
        bool legacy;
        double lowest, highest;  // cents, the widest difference the vibrato makes
    };
    const Row rows[] = {{1.0, false, 0.0, 3.0}, {30.0, false, 0.0, 13.2}, {1.0, true, 40.0, 1e9}, {30.0, true, 40.0, 1e9}};
    const std::vector<double> x = phrase(kRate, {{PhrasePart::Voice, 400.0, 69.45, 69.45, 1.0}, {PhrasePart::Voice, 400.0, 69.55, 69.55, 1.0}});
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "speed " << row.speedMs << (row.legacy ? " without" : " with") << " Clean Note Changes");
        auto offNote = [&](double naturalVibrato) {
            RetuneSettings s;
            s.retuneSpeedMs = row.speedMs;
            s.naturalVibrato = naturalVibrato;
            s.legacyNoteChanges = row.legacy;
            const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
            return renderTraced(*engine, x);
        };
        const CorrectionTrace plain = offNote(0.0), widened = offNote(12.0);
        ASSERT_EQ(plain.points.size(), widened.points.size());
        const double change = plain.firstWithNote(70.0f, 300.0);
        ASSERT_GT(change, 390.0);
        double widest = 0.0;
        for (size_t k = 0; k < plain.points.size(); ++k)
            if (plain.points[k].ms >= change && plain.points[k].ms <= change + 160.0)
                widest = std::max(widest, std::fabs(widened.points[k].offNoteCents - plain.points[k].offNoteCents));
        EXPECT_GE(widest, row.lowest);
        EXPECT_LE(widest, row.highest);
    }
}

// Natural Vibrato stays out of a note's first 150 ms and then ramps in linearly to its full amount at 300 ms.
// The voice holds A4 20 cents sharp and starts an 8 Hz, 30-cent vibrato 160 ms after the note starts, or three
// vibrato periods later, when the ramp is long done. What vibrato +12 adds to the correction, against vibrato 0,
// at the same point of the vibrato in both runs gives the ramp's share where the vibrato swings wide.
TEST(RetuneEngine, NaturalVibratoRampsInFrom150To300MillisecondsIntoANote)
{
    constexpr double kRate = 48000.0, kSilenceMs = 200.0, kPeriodMs = 1000.0 / 8.0;
    auto traced = [&](double naturalVibrato, double steadyMs) {
        RetuneSettings s;
        s.retuneSpeedMs = 20.0;
        s.naturalVibrato = naturalVibrato;
        const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
        return renderTraced(*engine, phrase(kRate, {{PhrasePart::Silence, kSilenceMs, 0.0, 0.0, 0.0},
                                                    {PhrasePart::Voice, steadyMs, 69.2, 69.2, 1.0},
                                                    {PhrasePart::Voice, 600.0, 69.2, 69.2, 1.0, 30.0, 8.0}}));
    };
    const double noteStart = traced(0.0, 1000.0).firstWithNote(69.0f, 0.0);
    ASSERT_GT(noteStart, kSilenceMs);
    // The vibrato's phase runs on from the phrase's start, so both onsets meet it at the same point.
    const double early = noteStart + 160.0 - kSilenceMs, late = early + 3.0 * kPeriodMs;
    const CorrectionTrace earlyPlain = traced(0.0, early), earlyWide = traced(12.0, early);
    const CorrectionTrace latePlain = traced(0.0, late), lateWide = traced(12.0, late);
    ASSERT_EQ(earlyPlain.points.size(), earlyWide.points.size());
    ASSERT_EQ(latePlain.points.size(), lateWide.points.size());
    size_t k = 0;
    int compared = 0;
    for (size_t j = 0; j < earlyPlain.points.size(); ++j) {
        const double ms = earlyPlain.points[j].ms, intoNote = ms - noteStart;
        if (intoNote < 0.0 || intoNote > 450.0) continue;
        const double added = earlyWide.points[j].cents - earlyPlain.points[j].cents;
        if (intoNote < 150.0) {
            EXPECT_NEAR(added, 0.0, 0.05) << intoNote;
            continue;
        }
        // The late run's frames fall elsewhere: read it between its two frames around the same point.
        const double there = ms + 3.0 * kPeriodMs;
        while (k + 1 < latePlain.points.size() && latePlain.points[k + 1].ms < there) ++k;
        ASSERT_LT(k + 1, latePlain.points.size());
        auto lateAdded = [&](size_t i) { return lateWide.points[i].cents - latePlain.points[i].cents; };
        const double t = (there - latePlain.points[k].ms) / (latePlain.points[k + 1].ms - latePlain.points[k].ms);
        const double full = lateAdded(k) + t * (lateAdded(k + 1) - lateAdded(k));
        if (std::fabs(full) < 15.0) continue;
        ++compared;
        EXPECT_NEAR(added / full, std::min((intoNote - 150.0) / 150.0, 1.0), 0.04) << intoNote << " ms into the note";
    }
    EXPECT_GT(compared, 40);  // the wide swings cover the ramp and the time after it
}

// Near the midpoint to the next allowed note the pull eases: within 15 cents of it the correction is scaled by
// 1 - (1 - margin / 15) x E, with E = 0.2 x min(speed / 15 ms, 1); Retune Speed 0 does not ease. Read from the
// settled correction of a voice held 45 cents (margin 5) or 30 cents (margin 20) sharp of A4, Chromatic, and of one
// 45 cents flat of C5 in C major, whose next allowed note down is B, a semitone away across the octave.
TEST(RetuneEngine, TheCorrectionEasesNearTheMidpoint)
{
    constexpr double kRate = 48000.0;
    struct Row {
        double speedMs, midi;
        int scale;  // 0 Chromatic, 1 Major (key C)
        double easing;
    };
    const Row rows[] = {
        {0.0, 69.45, 0, 0.0}, {7.5, 69.45, 0, 0.1}, {30.0, 69.45, 0, 0.2}, {30.0, 69.30, 0, 0.0}, {30.0, 71.55, 1, 0.2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "speed " << row.speedMs << ", MIDI " << row.midi << ", scale " << row.scale);
        RetuneSettings s;
        s.retuneSpeedMs = row.speedMs;
        s.scale = row.scale;
        const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
        const double midi = row.midi;
        const std::vector<double> x = phrase(kRate, {{PhrasePart::Voice, 1200.0, midi, midi, 1.0}});
        const CorrectionTrace trace = renderTraced(*engine, x);
        ASSERT_FALSE(trace.points.empty());
        const CorrectionTrace::Point& last = trace.points.back();
        // The voice's own distance from the note as the tracker heard it, and what the pull leaves of it.
        const double deviation = last.cents - last.offNoteCents;
        const double margin = 50.0 - std::fabs(deviation);
        const double factor = margin < 15.0 ? 1.0 - (1.0 - margin / 15.0) * row.easing : 1.0;
        EXPECT_NEAR(last.cents, deviation * factor, 0.1);
    }
}

// Clean Breaks holds the note through a breath at the level the voice ended on, unless the breath lies more than
// 20 dB under the phrase's peak (decaying 60 dB a second). The voice starts at some level for 250 ms, sings on
// 22 dB under a full start for 50 ms (or 400 ms, over which a full start's peak decays by 24 dB), breathes softly
// (a few dB under that) for 60 ms and sings again; the trace shows the note kept (held) through the breath or
// dropped.
TEST(RetuneEngine, CleanBreaksHoldsABreathUnlessFarUnderThePeak)
{
    constexpr double kRate = 48000.0;
    struct Row {
        const char* what;
        double startGain;
        bool cleanBreaks, held;
        double singOnMs = 50.0;
    };
    const Row rows[] = {
        {"a quiet phrase", 0.08, true, true},
        {"a start 6 dB up", 0.5, true, true},
        {"a start 22 dB up", 1.0, true, false},
        {"a start 22 dB up, long before the breath", 1.0, true, true, 400.0},
        {"a quiet phrase without Clean Breaks", 0.08, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RetuneSettings s;
        s.cleanBreaks = row.cleanBreaks;
        const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
        const CorrectionTrace trace = renderTraced(*engine, phrase(kRate, {{PhrasePart::Voice, 250.0, 69.2, 69.2, row.startGain},
                                                                          {PhrasePart::Voice, row.singOnMs, 69.2, 69.2, 0.08},
                                                                          {PhrasePart::Breath, 60.0, 0.0, 0.0, 0.03},
                                                                          {PhrasePart::Voice, 200.0, 69.2, 69.2, 0.08}}));
        int frames = 0, kept = 0;
        for (const CorrectionTrace::Point& p : trace.points)
            if (p.ms > 255.0 + row.singOnMs && p.ms < 310.0 + row.singOnMs) {
                ++frames;
                kept += p.note == 69.0f;
            }
        ASSERT_GT(frames, 20);
        EXPECT_EQ(kept, row.held ? frames : 0);
    }
}

// From 40 ms into a note the correction aims the shifter at the note's frequency itself, so at Retune Speed 0 a
// 6 Hz vibrato of +-30 cents comes out flat on the note; Decisive never uses that mode and follows the voice frame
// by frame through a ratio, which leaves a trace of the vibrato. Measured on the output's pitch in 10 ms windows
// every 5 ms, from 0.5 s into a note at A3 20 cents sharp.
TEST(RetuneEngine, TheNoteFrequencyIsAimedAtUnlessDecisive)
{
    constexpr double kRate = 48000.0;
    const std::vector<double> x = test::vowel(kRate, 72000, [](int i) {
        return 220.0 * std::exp2((20.0 + 30.0 * std::sin(2.0 * std::numbers::pi * 6.0 * i / kRate)) / 1200.0);
    });
    for (const bool decisive : {false, true}) {
        SCOPED_TRACE(decisive ? "Decisive" : "not Decisive");
        RetuneSettings s;
        s.decisive = decisive;
        const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
        const std::vector<double> out = render(*engine, x);
        double sum = 0.0, squares = 0.0;
        int count = 0;
        for (int start = 24000; start + 480 + 1000 < 72000; start += 240, ++count) {
            const double cents = test::centsBetween(test::measureF0(out, start, 480, kRate), 220.0);
            sum += cents;
            squares += cents * cents;
        }
        const double mean = sum / count, spread = std::sqrt(squares / count - mean * mean);
        EXPECT_NEAR(mean, 0.0, 0.5);
        if (decisive) EXPECT_GT(spread, 0.8);
        else EXPECT_LT(spread, 0.5);
    }
}

// Formant moves the vowel's resonances by 2^(st / 12) without moving its pitch. Read as the stretch of the
// vowel's known envelope that best fits the output's harmonics (A2, in tune, so nothing is corrected), with the
// level taken out: -5, 0 and +5 semitones.
TEST(RetuneEngine, FormantStretchesTheEnvelope)
{
    constexpr double kRate = 48000.0;
    constexpr double kF0 = 110.0;
    const std::vector<double> x = test::vowel(kRate, 48000, kF0);
    for (const double st : {-5.0, 0.0, 5.0}) {
        RetuneSettings s;
        s.formantSemitones = st;
        const std::unique_ptr<RetuneEngine> engine = preparedEngine(s);
        const std::vector<double> out = render(*engine, x);
        std::vector<double> level;
        for (int k = 1; k * kF0 < 4000.0; ++k) level.push_back(std::log(test::dftMagnitude(out, 12000, 32000, k * kF0, kRate) + 1e-12));
        double bestStretch = 0.0, bestError = 1e300;
        for (double stretch = 0.6; stretch <= 1.6; stretch += 0.002) {
            std::vector<double> d;
            for (size_t k = 0; k < level.size(); ++k) d.push_back(level[k] - std::log(test::vowelEnvelope((k + 1) * kF0 / stretch)));
            double mean = 0.0, error = 0.0;
            for (double v : d) mean += v / d.size();
            for (double v : d) error += (v - mean) * (v - mean);
            if (error < bestError) {
                bestError = error;
                bestStretch = stretch;
            }
        }
        EXPECT_NEAR(bestStretch, std::exp2(st / 12.0), 0.03) << st;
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

// While the chains cross over, each sample lies between what the two chains give, so the voice is never louder
// during the crossfade than on either chain alone.
TEST(RetuneEngine, ChainCrossfadeIsNeverLouderThanEitherChain)
{
    auto engine = std::make_unique<RetuneEngine>();
    RetuneSettings s;
    engine->applySettings(s);
    engine->prepare(48000.0, 512);
    const std::vector<double> x = test::vowel(48000.0, 48000, 200.0);
    std::vector<double> y(x.size());
    std::vector<double> position(x.size() / 64);
    for (size_t b = 0; b < position.size(); ++b) {
        if (b == 14400 / 64) {
            s.quality = 1;
            engine->applySettings(s);
        }
        const double* in[2] = {x.data() + 64 * b, x.data() + 64 * b};
        double* out[2] = {y.data() + 64 * b, y.data() + 64 * b};
        engine->process(in, out, 2, 64);
        position[b] = engine->SwitchPosition();
    }
    size_t first = 0, last = 0;
    for (size_t b = 0; b < position.size(); ++b) {
        if (position[b] > 0.0 && position[b] < 1.0) {
            if (first == 0) first = b;
            last = b;
        }
    }
    ASSERT_GT(first, 0u);
    auto peak = [&](size_t fromBlock, size_t toBlock) {
        double p = 0.0;
        for (size_t n = 64 * fromBlock; n < 64 * toBlock; ++n) p = std::max(p, std::fabs(y[n]));
        return p;
    };
    const size_t steady = 2400 / 64;  // 50 ms on each side
    const double chains = std::max(peak(first - 1 - steady, first - 1), peak(last + 2, last + 2 + steady));
    EXPECT_LE(peak(first - 1, last + 2), chains * std::pow(10.0, 1.0 / 20.0));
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
