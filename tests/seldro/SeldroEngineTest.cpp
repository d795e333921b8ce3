#include "plugins/seldro/SeldroEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "tests/support/DynamicsTestSupport.h"
#include "tests/support/SaturationTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel {
namespace {

using test::concat;
using test::render;
using test::Stereo;
using test::stereoOf;

constexpr double kRate = 48000.0;

std::unique_ptr<SeldroEngine> engineWith(const SeldroSettings& s, double rate = kRate)
{
    return test::preparedEngine<SeldroEngine>(s, rate, 512);
}

// A 1 kHz sine of the given peak level in dBFS.
std::vector<double> sineAtPeak(double peakDb, int length, double hz = 1000.0, double rate = kRate)
{
    return test::sine(length, hz, rate, std::pow(10.0, peakDb / 20.0));
}

double peakDbOf(const std::vector<double>& x, int from, int to)
{
    double peak = 0.0;
    for (int n = from; n < to; ++n) peak = std::max(peak, std::fabs(x[n]));
    return 20.0 * std::log10(peak);
}

// The left output of x (on both channels) in blocks of 256, with change() run before frame `at`.
template <class Change>
std::vector<double> renderChanging(SeldroEngine& e, const std::vector<double>& x, int at, Change change)
{
    const std::vector<double> head(x.begin(), x.begin() + at), tail(x.begin() + at, x.end());
    std::vector<double> out = render(e, stereoOf(head), 256).left;
    change();
    const std::vector<double> rest = render(e, stereoOf(tail), 256).left;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A tone over the threshold, then silence with a DC probe that the focus band's high-pass hides from the
// detector: the probe shows the gain. It stays 1 for the hold time after the level falls under T - H, then
// falls to the range gain covering 90 % of the step in the release time.
TEST(SeldroEngine, HoldThenRelease)
{
    struct Row {
        double holdMs, releaseMs;
        bool longRelease;
        bool setWhilePrepared = false;  // set as the plug-in does, before a block, after the reset
    };
    const Row rows[] = {{50.0, 150.0, false}, {0.0, 150.0, false}, {200.0, 40.0, false}, {50.0, 40.0, true},
                        {200.0, 40.0, false, true}};
    for (const Row& r : rows) {
        SeldroSettings s;
        s.holdMs = r.holdMs;
        s.releaseMs = r.releaseMs;
        s.longRelease = r.longRelease;
        auto e = engineWith(r.setWhilePrepared ? SeldroSettings{} : s);
        e->SetParams(s);
        constexpr double kProbe = 1e-4;
        const int toneEnd = 24000;
        std::vector<double> x = concat(sineAtPeak(-30.0, toneEnd), std::vector<double>(48000, 0.0));
        for (double& v : x) v += kProbe;
        const Stereo out = render(*e, stereoOf(x), 256);
        int first = -1;
        for (int n = toneEnd + 48; n < static_cast<int>(x.size()); ++n)
            if (out.left[n] < kProbe * (1.0 - 1e-9)) {
                first = n;
                break;
            }
        const int hold = static_cast<int>(std::lround(r.holdMs * 48.0));
        // The level takes the 2 ms window and the filters' decay to fall under T - H.
        EXPECT_GE(first, toneEnd + 48 + hold) << r.holdMs;
        EXPECT_LE(first, toneEnd + 48 + hold + 200) << r.holdMs;
        const double releaseSamples = (r.longRelease ? 5.0 : 1.0) * r.releaseMs * 48.0;
        const int at = first + static_cast<int>(releaseSamples) - 1;
        EXPECT_NEAR(out.left[at] / kProbe, 0.01 + 0.99 * 0.1, 1e-6) << r.holdMs << " " << r.releaseMs;
        EXPECT_NEAR(out.left[x.size() - 1] / kProbe, 0.01, 1e-4);
    }
}

// The gain rises from the range gain to 1 covering 90 % of the step in the attack time. A DC probe, which the
// focus band hides from the detector, shows the gain in the look-ahead before the tone arrives; a sine on the
// left and a cosine on the right show it at every sample after.
TEST(SeldroEngine, AttackCoversNinetyPercentInItsTime)
{
    for (double attackMs : {0.1, 0.5, 1.0, 10.0, 50.0}) {
        SeldroSettings s;
        s.attackMs = attackMs;
        auto e = engineWith(s);
        constexpr double kProbe = 1e-4, kAmplitude = 0.03;
        const int onset = 9600, length = onset + 24000;
        Stereo in{std::vector<double>(length, kProbe), std::vector<double>(length, kProbe)};
        for (int n = onset; n < length; ++n) {
            const double phase = 2.0 * std::numbers::pi * 1000.0 * (n - onset) / kRate;
            in.left[n] += kAmplitude * std::sin(phase);
            in.right[n] += kAmplitude * std::cos(phase);
        }
        const Stereo out = render(*e, in, 256);
        std::vector<double> gain(length, 0.0);
        for (int n = 48; n < length; ++n) {
            const bool left = std::fabs(in.left[n - 48]) >= std::fabs(in.right[n - 48]);
            gain[n] = left ? out.left[n] / in.left[n - 48] : out.right[n] / in.right[n - 48];
        }
        EXPECT_NEAR(gain[48], 0.01, 1e-9) << attackMs;  // a reset starts the gate closed at the range gain
        EXPECT_NEAR(gain[onset - 100], 0.01, 1e-9) << attackMs;
        int first = -1;
        for (int n = 48; n < length && first < 0; ++n)
            if (gain[n] > 0.01 * (1.0 + 1e-6)) first = n;
        ASSERT_GE(first, onset) << attackMs;
        EXPECT_LE(first, onset + 4) << attackMs;  // the onset opens the gate at once
        // After j samples of attack the distance to 1 is 10^(-j / attack samples) of the step.
        const double attackSamples = attackMs * 48.0;
        for (double part : {0.5, 1.0, 2.0}) {
            const int j = std::max(1, static_cast<int>(std::lround(part * attackSamples)));
            const double expected = 1.0 - 0.99 * std::pow(10.0, -j / attackSamples);
            EXPECT_NEAR(gain[first + j - 1], expected, 2e-3) << attackMs << " " << j;
        }
        EXPECT_NEAR(gain[length - 1], 1.0, 1e-6) << attackMs;
    }
}

// A new threshold glides in with a 20 ms one-pole: raised from -45 to -20 dB over a steady -30 dBFS tone, it passes
// T - H = -30 dB (H 4 dB) after 20 ln(25 / 6) = 28.5 ms; the gate then holds 50 ms before the gain falls.
TEST(SeldroEngine, ThresholdGlidesOverTwentyMilliseconds)
{
    SeldroSettings s;
    auto e = engineWith(s);
    const int change = 9600, length = change + 9600;
    Stereo in{sineAtPeak(-30.0, length), std::vector<double>(length)};
    for (int n = 0; n < length; ++n)  // a cosine on the right: one of the two is large at every sample
        in.right[n] = std::pow(10.0, -30.0 / 20.0) * std::cos(2.0 * std::numbers::pi * 1000.0 * n / kRate);
    Stereo head{std::vector<double>(in.left.begin(), in.left.begin() + change),
                std::vector<double>(in.right.begin(), in.right.begin() + change)};
    Stereo tail{std::vector<double>(in.left.begin() + change, in.left.end()),
                std::vector<double>(in.right.begin() + change, in.right.end())};
    render(*e, head, 240);
    s.thresholdDb = -20.0;
    e->SetParams(s);
    const Stereo out = render(*e, tail, 240);
    int first = -1;
    for (int n = 48; n < static_cast<int>(tail.left.size()) && first < 0; ++n) {
        const bool left = std::fabs(tail.left[n - 48]) >= std::fabs(tail.right[n - 48]);
        const double gain = left ? out.left[n] / tail.left[n - 48] : out.right[n] / tail.right[n - 48];
        if (gain < 1.0 - 1e-9) first = n;
    }
    // The envelope's 2 ms window and its ripple move the crossing by a millisecond or two.
    const double expectedMs = 20.0 * std::log(25.0 / 6.0) + 50.0;
    EXPECT_NEAR(first / 48.0, expectedMs, 3.0);
}

// After opening, a level between T and T - H keeps the gate open; under T - H it closes after the hold.
TEST(SeldroEngine, Hysteresis)
{
    struct Row {
        double afterDb, hysteresisDb;
        bool staysOpen;
    };
    const Row rows[] = {{-47.0, 4.0, true}, {-48.9, 4.0, true}, {-49.5, 4.0, false}, {-47.0, 0.0, false},
                        {-55.0, 12.0, true}};
    for (const Row& r : rows) {
        SeldroSettings s;
        s.hysteresisDb = r.hysteresisDb;
        s.releaseMs = 10.0;
        auto e = engineWith(s);
        const std::vector<double> after = sineAtPeak(r.afterDb, 24000);
        const Stereo out = render(*e, stereoOf(concat(sineAtPeak(-30.0, 9600), after)), 256);
        const double dropDb = peakDbOf(out.left, 9600 + 19200, 9600 + 24000) - r.afterDb;
        if (r.staysOpen)
            EXPECT_NEAR(dropDb, 0.0, 0.01) << r.afterDb << " " << r.hysteresisDb;
        else
            EXPECT_NEAR(dropDb, -40.0, 0.05) << r.afterDb << " " << r.hysteresisDb;
    }
}

// A tone that never reaches the threshold: the gate (closed from the reset) holds the range gain; Mute is
// exactly silent. The expander modes take (R - 1) d below the threshold, with a 6 dB knee, bounded by the range.
TEST(SeldroEngine, ClosedGainsOfGateAndExpander)
{
    struct Row {
        int mode;
        double thresholdDb, rangeDb;
        bool mute;
        double inDb, reductionDb;
        double mix = 1.0;
    };
    const Row rows[] = {
        {0, -45.0, -40.0, false, -60.0, 40.0},   // gate at -45, range -40, a -60 dBFS sine
        {0, -45.0, -80.0, false, -60.0, 80.0},
        {0, -45.0, -40.0, true, -60.0, std::numeric_limits<double>::infinity()},
        {2, -20.0, -40.0, true, -70.0, std::numeric_limits<double>::infinity()},  // Mute under the expander too
        {0, -45.0, 0.0, false, -60.0, 0.0},
        {1, -20.0, -80.0, false, -30.0, 10.0},    // 1:2, 10 dB under
        {1, -20.0, -80.0, false, -23.0, 3.0},     // 3 dB under: 6^2 / 12
        {1, -20.0, -80.0, false, -20.1, 0.0},    // just under: about 0.75
        {2, -20.0, -80.0, false, -30.0, 30.0},    // 1:4
        {2, -20.0, -20.0, false, -30.0, 20.0},    // bounded by the range
        {1, -20.0, -80.0, false, -16.0, 0.0},     // over: open
        {7, -45.0, -40.0, false, -60.0, 40.0},    // an unknown mode is the gate
        {0, -45.0, -40.0, false, -60.0, 5.933, 0.5},  // Mix blends the gated signal with the input
        {0, -45.0, -40.0, true, -60.0, 6.021, 0.5},
        {0, -45.0, -40.0, false, -60.0, 0.446, 0.05},
        {0, -45.0, -40.0, false, -60.0, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        SeldroSettings s;
        s.mode = r.mode;
        s.thresholdDb = r.thresholdDb;
        s.rangeDb = r.rangeDb;
        s.mute = r.mute;
        s.mix = r.mix;
        auto e = engineWith(s);
        std::vector<double> x = sineAtPeak(r.inDb, 24000);
        // A 20 ms fade-in: the onset's overshoot in the focus band would open the gate near the threshold.
        for (int n = 0; n < 960; ++n) x[n] *= 0.5 - 0.5 * std::cos(std::numbers::pi * n / 960.0);
        const Stereo out = render(*e, stereoOf(x), 256);
        const double d = r.thresholdDb - r.inDb;
        const double expected = r.mode != 0 && std::fabs(d) < 3.0 ? (r.mode == 2 ? 3.0 : 1.0) * (d + 3.0) * (d + 3.0) / 12.0
                                                                  : r.reductionDb;
        if (std::isinf(expected)) {
            for (int n = 0; n < 24000; ++n) ASSERT_EQ(out.left[n], 0.0) << n;
        } else {
            // The envelope reads a sine up to 0.05 dB over its peak, which moves the expansion by (R - 1) times that.
            const double tolerance = r.mode == 0 ? 0.01 : 0.06 * (r.mode == 2 ? 3.0 : 1.0);
            EXPECT_NEAR(r.inDb - peakDbOf(out.left, 12000, 24000), expected, tolerance)
                << r.mode << " " << r.inDb << " " << r.mix;
        }
    }
}

// The low-pass is active only below min(0.45 fs, 19999 Hz): at 20000 Hz never, at 19900 Hz at 48 kHz but not
// at 44.1 kHz. Heard through Listen trigger, which plays the focused side chain.
TEST(SeldroEngine, FocusLowPassActiveOnlyBelowItsLimit)
{
    struct Row {
        double rate, focusHighHz, hz, lowDb, highDb;
    };
    const Row rows[] = {
        {44100.0, 20000.0, 19000.0, -0.01, 0.01},
        {48000.0, 20000.0, 19000.0, -0.01, 0.01},
        {44100.0, 19900.0, 19000.0, -0.01, 0.01},
        {48000.0, 19900.0, 19000.0, -6.0, -0.5},
        {48000.0, 1000.0, 4000.0, -60.0, -40.0},   // 4th order: 48 dB two octaves up
        {48000.0, 16000.0, 1000.0, -0.01, 0.01},
    };
    for (const Row& r : rows) {
        SeldroSettings s;
        s.focusHighHz = r.focusHighHz;
        s.listenTrigger = true;
        auto e = engineWith(s, r.rate);
        const int length = static_cast<int>(r.rate / 2);
        const Stereo out = render(*e, stereoOf(sineAtPeak(-6.0, length, r.hz, r.rate)), 256);
        const double gainDb = peakDbOf(out.left, length / 2, length) + 6.0;
        EXPECT_GE(gainDb, r.lowDb) << r.rate << " " << r.focusHighHz;
        EXPECT_LE(gainDb, r.highDb) << r.rate << " " << r.focusHighHz;
    }
}

// A focus corner moved while the gate runs takes effect along its 20 ms glide: 100 ms after Focus High moves
// from 16 kHz to 1 kHz a 4 kHz tone (two octaves up) is far down in the side chain heard through Listen
// trigger, and so is a 500 Hz tone after Focus Low moves from 80 Hz to 2 kHz.
TEST(SeldroEngine, FocusChangeGlidesIn)
{
    struct Row {
        double hz, lowHz, highHz;
    };
    const Row rows[] = {{4000.0, 80.0, 1000.0}, {500.0, 2000.0, 16000.0}};
    for (const Row& r : rows) {
        SeldroSettings s;
        s.listenTrigger = true;
        auto e = engineWith(s);
        const std::vector<double> x = sineAtPeak(-6.0, 24000, r.hz);
        const std::vector<double> out = renderChanging(*e, x, 9600, [&] {
            s.focusLowHz = r.lowHz;
            s.focusHighHz = r.highHz;
            e->SetParams(s);
        });
        EXPECT_NEAR(peakDbOf(out, 4800, 9600), -6.0, 0.5) << r.hz;  // sample peaks of a 4 kHz tone
        EXPECT_LT(peakDbOf(out, 9600 + 4800, 9600 + 9600), -6.0 - 30.0) << r.hz;
    }
}

// Listen removed (mix 1): the look-ahead input minus the gated output, silent while open; both listens: the
// focused side chain, as with Listen trigger alone.
TEST(SeldroEngine, ListenBlends)
{
    const std::vector<double> x = concat(sineAtPeak(-30.0, 9600), sineAtPeak(-60.0, 62400));
    SeldroSettings s;
    s.listenRemoved = true;
    const Stereo removed = render(*engineWith(s), stereoOf(x), 256);
    for (int n = 2000; n < 9600; ++n) ASSERT_EQ(removed.left[n], 0.0) << n;
    for (int n = 60000; n < 72000; ++n) ASSERT_NEAR(removed.left[n], 0.99 * x[n - 48], 1e-15) << n;
    s.listenTrigger = true;
    const Stereo both = render(*engineWith(s), stereoOf(x), 256);
    s.listenRemoved = false;
    const Stereo trigger = render(*engineWith(s), stereoOf(x), 256);
    EXPECT_EQ(both.left, trigger.left);
    EXPECT_GT(peakDbOf(trigger.left, 60000, 72000), -60.1);  // the side chain is not gated
}

// Latency is the look-ahead: 1 ms by rate; Track takes the undelayed input with the same gain.
TEST(SeldroEngine, LatencyAndTrack)
{
    EXPECT_EQ(SeldroEngine().LatencySamples(), 48);  // made ready for 48 kHz before any Prepare
    const double rows[][2] = {{44100.0, 44}, {48000.0, 48}, {96000.0, 96}, {192000.0, 192}, {384000.0, 255}, {0.0, 48}};
    for (const auto& r : rows) {
        SeldroSettings s;
        auto e = engineWith(s, r[0]);
        EXPECT_EQ(e->LatencySamples(), static_cast<int>(r[1])) << r[0];
        s.track = true;
        e->SetParams(s);
        EXPECT_EQ(e->LatencySamples(), 0);
    }
    for (bool track : {false, true}) {
        SeldroSettings s;
        s.track = track;
        const std::vector<double> x = concat(sineAtPeak(-30.0, 9600), sineAtPeak(-60.0, 62400));
        const Stereo out = render(*engineWith(s), stereoOf(x), 256);
        const int delay = track ? 0 : 48;
        for (int n = 2000; n < 9600; ++n) ASSERT_EQ(out.left[n], x[n - delay]) << track << " " << n;
        for (int n = 60000; n < 72000; ++n) ASSERT_NEAR(out.left[n], 0.01 * x[n - delay], 1e-15) << track << " " << n;
    }
}

// Switching Track crossfades the look-ahead and the undelayed paths with a raised cosine over 30 ms, either
// way, from a reset with either setting: halfway after 15 ms, done after 30. With Mix 0 the gain drops out,
// and a ramp shows the weight of the undelayed path in the output.
TEST(SeldroEngine, TrackSwitchCrossfadesIn30Ms)
{
    constexpr double kSlope = 1e-6;
    for (bool trackAtReset : {false, true}) {
        SeldroSettings s;
        s.mix = 0.0;
        s.track = trackAtReset;
        auto e = engineWith(s);
        std::vector<double> ramp(6000);
        for (int n = 0; n < 6000; ++n) ramp[n] = kSlope * n;
        const std::vector<double> out = renderChanging(*e, ramp, 3000, [&] {
            s.track = !trackAtReset;
            e->SetParams(s);
        });
        auto undelayedWeight = [&](int n) { return 1.0 - (ramp[n] - out[n]) / (48.0 * kSlope); };
        const double from = trackAtReset ? 1.0 : 0.0, to = 1.0 - from;
        EXPECT_NEAR(undelayedWeight(2999), from, 1e-6) << trackAtReset;
        EXPECT_NEAR(undelayedWeight(3000 + 719), 0.5, 1e-6) << trackAtReset;
        EXPECT_NEAR(undelayedWeight(3000 + 359), from + (to - from) * (0.5 - 0.5 * std::cos(std::numbers::pi / 4.0)), 1e-6)
            << trackAtReset;
        for (int n = 3000 + 1439; n < 6000; ++n) ASSERT_NEAR(undelayedWeight(n), to, 1e-6) << trackAtReset << " " << n;
    }
}

// Settings beyond their ranges act as their ends, also in the glide to the defaults, in gate and expander modes.
TEST(SeldroEngine, SettingsOutsideTheirRangesActAsTheirEnds)
{
    using Row = test::OutOfRangeRow<SeldroSettings>;
    const Row rows[] = {
        {"threshold", [](SeldroSettings& s, double v) { s.thresholdDb = v; }, -100.0, -80.0},
        {"threshold", [](SeldroSettings& s, double v) { s.thresholdDb = v; }, 6.0, 0.0},
        {"range", [](SeldroSettings& s, double v) { s.rangeDb = v; }, 6.0, 0.0},
        {"range", [](SeldroSettings& s, double v) { s.rangeDb = v; }, -100.0, -80.0},
        {"attack", [](SeldroSettings& s, double v) { s.attackMs = v; }, 0.01, 0.1},
        {"attack", [](SeldroSettings& s, double v) { s.attackMs = v; }, 80.0, 50.0},
        {"hold", [](SeldroSettings& s, double v) { s.holdMs = v; }, 900.0, 500.0},
        {"release", [](SeldroSettings& s, double v) { s.releaseMs = v; }, 1.0, 5.0},
        {"hysteresis", [](SeldroSettings& s, double v) { s.hysteresisDb = v; }, 20.0, 12.0},
        {"focus low", [](SeldroSettings& s, double v) { s.focusLowHz = v; }, 5.0, 20.0},
        {"focus high", [](SeldroSettings& s, double v) { s.focusHighHz = v; }, 30000.0, 20000.0},
        {"mix", [](SeldroSettings& s, double v) { s.mix = v; }, 1.5, 1.0},
        {"mix", [](SeldroSettings& s, double v) { s.mix = v; }, -0.5, 0.0},
    };
    // Loud, quiet (between T - 12 and T - 15 dB, longer than the longest hold) and silent spans: the gate opens,
    // holds, releases and expands.
    const std::vector<double> x =
        concat(concat(sineAtPeak(-20.0, 4800, 300.0), sineAtPeak(-58.5, 38400, 300.0)), std::vector<double>(9600, 0.0));
    for (int mode : {0, 2}) {
        SeldroSettings base;
        base.mode = mode;
        SeldroSettings then = base;
        then.mix = 0.5;
        test::expectOutOfRangeActsAsItsEnd<SeldroEngine>(rows, base, then, concat(x, x), kRate);
    }
}

// x (on both channels) through an Auto Level engine in steps of 16 samples; after each step check(at, the
// correction a meter of the same input read before the step, the one after it, the engine's offset) runs.
template <class Check>
void autoLevelSteps(const std::vector<double>& x, Check check)
{
    SeldroSettings s;
    s.autoLevel = true;
    auto e = engineWith(s);
    LoudnessMeter meter;
    meter.Prepare(kRate);
    std::vector<double> out(16), other(16);
    for (size_t at = 0; at + 16 <= x.size() && !::testing::Test::HasFatalFailure(); at += 16) {
        const double before = meter.smoothedDb;
        const double* ins[2] = {x.data() + at, x.data() + at};
        double* outs[2] = {out.data(), other.data()};
        e->Process(ins, outs, 2, 16);
        for (int k = 0; k < 16; ++k) {
            const double frame[2] = {x[at + k], x[at + k]};
            meter.Push(frame, 2);
        }
        check(at, before, meter.smoothedDb, e->ThresholdOffsetDb());
    }
}

// Auto Level: the offset takes a higher loudness correction at once and falls by at most 2 dB per second.
TEST(SeldroEngine, AutoLevelRisesAtOnceFallsSlowly)
{
    // Loud, then 8 dB quieter (inside the relative gate, so the measured loudness falls fast).
    const std::vector<double> x = concat(sineAtPeak(-6.0, 24000), sineAtPeak(-15.0, 96000));
    double previous = 0.0, highest = -100.0, lag = 0.0;
    autoLevelSteps(x, [&](size_t at, double, double correction, double offset) {
        ASSERT_GE(offset, previous - 32.0 / kRate - 1e-12) << at;
        ASSERT_GE(offset, correction - 0.25 - 0.1) << at;  // never far under a rising correction
        previous = offset;
        highest = std::max(highest, offset);
        lag = std::max(lag, offset - correction);
    });
    EXPECT_GT(highest, 10.0);
    EXPECT_GE(previous, highest - 4.0 - 1e-9);  // 2 s at the fastest fall
    EXPECT_LT(previous, highest - 3.0);
    EXPECT_GT(lag, 1.0);  // the correction fell faster
}

// The offset moves in whole steps of at least the 0.25 dB dead band: it jumps to a correction that has risen
// 0.25 dB over it, never lags one by more, and does not fall while the correction stays within 0.25 dB under
// it. A crescendo and a decrescendo of 12 dB over four seconds each move the correction slowly through both.
TEST(SeldroEngine, AutoLevelOffsetKeepsItsDeadBand)
{
    const int half = static_cast<int>(4 * kRate);
    std::vector<double> x = sineAtPeak(-24.0, 2 * half);
    for (int n = 0; n < 2 * half; ++n) x[n] *= std::pow(10.0, 12.0 / 20.0 * (n < half ? n : 2 * half - n) / half);
    double previous = 0.0;
    int rises = 0, falls = 0;
    // The engine reads the correction at the first of every 16 samples, before it hears them.
    autoLevelSteps(x, [&](size_t at, double correction, double, double offset) {
        ASSERT_GT(offset, correction - 0.25 - 1e-9) << at;
        if (offset > previous) {
            ++rises;
            ASSERT_GE(offset - previous, 0.25 - 1e-9) << at;
            ASSERT_NEAR(offset, correction, 1e-9) << at;
        } else if (offset < previous) {
            ++falls;
            ASSERT_LE(correction, previous - 0.25 + 1e-9) << at;
        }
        previous = offset;
    });
    EXPECT_GT(rises, 10);
    EXPECT_GT(falls, 100);
}

// Both listen switches glide in with a 10 ms one-pole, never past the full listen signal. With Mute the closed
// gate is silent, so what comes out is the weight times the listened signal (the focused side chain for Listen
// trigger, the look-ahead input for Listen removed), which an engine listening from its reset plays whole.
TEST(SeldroEngine, ListenSwitchesGlideInTenMilliseconds)
{
    for (bool trigger : {true, false}) {
        SeldroSettings s;
        s.mute = true;
        const std::vector<double> x = sineAtPeak(-60.0, 9600);
        SeldroSettings listening = s;
        (trigger ? listening.listenTrigger : listening.listenRemoved) = true;
        const Stereo whole = render(*engineWith(listening), stereoOf(x), 4800);
        auto e = engineWith(s);
        const std::vector<double> out = renderChanging(*e, x, 4800, [&] { e->SetParams(listening); });
        for (int n = 0; n < 4800; ++n) ASSERT_EQ(out[n], 0.0) << trigger << " " << n;
        const double peak = std::pow(10.0, -60.0 / 20.0);
        for (int n = 4800; n < 9600; ++n) {
            if (std::fabs(whole.left[n]) < 0.5 * peak) continue;
            const double weight = out[n] / whole.left[n];
            const double ms = (n - 4800 + 1) / 48.0;
            ASSERT_NEAR(weight, 1.0 - std::exp(-ms / 10.0), 1e-6) << trigger << " " << n;
        }
    }
}

// SoftReset (the host's transport start) lets a closed gate that hears nothing (detector under -100 dB) take its
// new closed gain at once, where an open gate, or one that hears a sound, moves with its attack and release.
// A DC probe, hidden from the detector by the focus band, shows the gain; the mean over one period of the 1 kHz
// tone leaves it alone.
TEST(SeldroEngine, SoftResetSetsAQuietClosedGateToItsNewRange)
{
    struct Row {
        double toneDb;  // -inf: silence
        double fromDb, toDb;
        bool mute;
        double firstGain;  // the mean gain over the first millisecond after the soft reset
        double tolerance;
    };
    const double none = -std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {none, -40.0, -20.0, false, 0.1, 1e-9},   // up at once, not with the attack
        {none, -20.0, -40.0, false, 0.01, 1e-9},  // down at once, not with the release
        {none, -20.0, -20.0, true, 0.0, 1e-12},
        {-110.0, -40.0, -20.0, false, 0.1, 1e-9},  // a sound too faint to count
        {-90.0, -20.0, -40.0, false, 0.0995, 5e-4},  // heard: the 150 ms release has barely begun
        {-30.0, -20.0, -40.0, false, 1.0, 1e-9},     // open
    };
    constexpr double kProbe = 1e-4;
    for (const Row& r : rows) {
        SeldroSettings s;
        s.rangeDb = r.fromDb;
        auto e = engineWith(s);
        std::vector<double> x = std::isinf(r.toneDb) ? std::vector<double>(48000, 0.0) : sineAtPeak(r.toneDb, 48000);
        for (double& v : x) v += kProbe;
        const std::vector<double> out = renderChanging(*e, x, 24000, [&] {
            s.rangeDb = r.toDb;
            s.mute = r.mute;
            e->SetParams(s);
            e->SoftReset();
        });
        double sum = 0.0;
        for (int n = 24000; n < 24048; ++n) sum += out[n];
        EXPECT_NEAR(sum / 48.0 / kProbe, r.firstGain, r.tolerance) << r.toneDb << " " << r.fromDb << " " << r.toDb;
    }
}

// A steady 100 Hz tone 1 dB over the threshold keeps the gate open at every sample, with no hold and no
// hysteresis to bridge anything: the envelope reads the tone's amplitude between its peaks too, where the
// peaks alone, 5 ms apart, leave the 2 ms window short of it.
TEST(SeldroEngine, SteadyLowToneHoldsTheGateOpen)
{
    SeldroSettings s;
    s.thresholdDb = -31.0;
    s.holdMs = 0.0;
    s.hysteresisDb = 0.0;
    s.releaseMs = 5.0;
    s.focusLowHz = 20.0;
    auto e = engineWith(s);
    const std::vector<double> x = sineAtPeak(-30.0, 48000, 100.0);
    const Stereo out = render(*e, stereoOf(x), 256);
    for (int n = 24000; n < 48000; ++n) ASSERT_NEAR(out.left[n], x[n - 48], 1e-12) << n;
}

TEST(SeldroEngine, NonFiniteInputActsAsSilence)
{
    for (bool track : {false, true}) {
        SeldroSettings s;
        s.track = track;
        s.autoLevel = true;
        test::expectNonFiniteInputIsSilence([&] { return engineWith(s); }, test::correlatedNoise(3000, 0.1, 3), 0);
    }
}

// One block or ragged blocks give the same output without allocating; a third channel is copied.
TEST(SeldroEngine, BlockSizesGiveTheSameOutput)
{
    SeldroSettings s;
    s.mode = 1;
    s.autoLevel = true;
    const Stereo in = test::correlatedNoise(8192, 0.05, 4);
    const Stereo expected = render(*engineWith(s), in, 8192);
    auto e = engineWith(s);
    int64_t allocations = -1;
    const Stereo pieces = test::renderRagged(*e, in, allocations);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(pieces.left, expected.left);
    EXPECT_EQ(pieces.right, expected.right);
    test::expectThirdChannelCopied(*engineWith(s));
    // One channel is processed as one: as a stereo pair of the same signal.
    const Stereo same = render(*engineWith(s), stereoOf(in.left), 8192);
    std::vector<double> mono(in.left.size());
    const double* ins[1] = {in.left.data()};
    double* outs[1] = {mono.data()};
    engineWith(s)->Process(ins, outs, 1, static_cast<int>(mono.size()));
    EXPECT_EQ(mono, same.left);
}

}  // namespace
}  // namespace nuvel
