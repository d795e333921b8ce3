#pragma once
// Rendering helpers and shared checks for the dynamics engines' tests: stereo signals processed in blocks of a
// given size, the dry path's delay, the Track crossfade's shape, non-finite input and extra channels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/core/MeterFeed.h"
#include "tests/support/AllocationCounter.h"

namespace nuvel::test {

struct Stereo {
    std::vector<double> left, right;
};

inline Stereo stereoOf(const std::vector<double>& both) { return {both, both}; }

// The largest |x[n] - 2 x[n-1] + x[n-2]| over [from, to): a click stands far out of a smooth signal's.
inline double maxSecondDifference(const std::vector<double>& x, int from, int to)
{
    double worst = 0.0;
    for (int n = std::max(from, 2); n < to; ++n) worst = std::max(worst, std::fabs(x[n] - 2.0 * x[n - 1] + x[n - 2]));
    return worst;
}

// b appended to a.
inline std::vector<double> concat(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A new engine with the settings applied (SetParams, or ApplySettings where the engine takes them so), then prepared
// (with the block size where Prepare takes one).
template <class Engine, class Settings>
std::unique_ptr<Engine> preparedEngine(const Settings& s, double rate, int maxFrames)
{
    auto e = std::make_unique<Engine>();
    if constexpr (requires { e->SetParams(s); })
        e->SetParams(s);
    else
        e->ApplySettings(s);
    if constexpr (requires { e->Prepare(rate, maxFrames); })
        e->Prepare(rate, maxFrames);
    else
        e->Prepare(rate);
    return e;
}

// Seeded Gaussian noise of deviation sigma on the left; the right is 0.8 left plus 0.3 x independent noise.
inline Stereo correlatedNoise(int length, double sigma, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, sigma);
    Stereo s{std::vector<double>(length), std::vector<double>(length)};
    for (int n = 0; n < length; ++n) {
        s.left[n] = dist(gen);
        s.right[n] = 0.8 * s.left[n] + dist(gen) * 0.3;
    }
    return s;
}

// Engine::Process over the whole signal in calls of `block` frames (out of place).
template <class Engine>
Stereo render(Engine& engine, const Stereo& in, int block)
{
    const int length = static_cast<int>(in.left.size());
    Stereo out{std::vector<double>(length), std::vector<double>(length)};
    for (int at = 0; at < length; at += block) {
        const int n = std::min(block, length - at);
        const double* ins[2] = {in.left.data() + at, in.right.data() + at};
        double* outs[2] = {out.left.data() + at, out.right.data() + at};
        engine.Process(ins, outs, 2, n);
    }
    return out;
}

// render, draining the engine's meter feed after every block (a feed that is not drained keeps its oldest
// frames); the output goes to out and the last frame's gain reduction is returned (-1 when there was none).
template <class Engine>
double renderReadingReduction(Engine& engine, const Stereo& in, int block, Stereo& out)
{
    const int length = static_cast<int>(in.left.size());
    out = Stereo{std::vector<double>(length), std::vector<double>(length)};
    double reductionDb = -1.0;
    MeterBatch frames;
    for (int at = 0; at < length; at += block) {
        const int n = std::min(block, length - at);
        const double* ins[2] = {in.left.data() + at, in.right.data() + at};
        double* outs[2] = {out.left.data() + at, out.right.data() + at};
        engine.Process(ins, outs, 2, n);
        const int count = engine.Meters().Drain(frames);
        if (count > 0) reductionDb = frames[count - 1].gainReductionDb;
    }
    return reductionDb;
}

// The attack of an engine without latency (Track on): the time from the start of a 6 kHz tone of the given
// amplitude after 100 ms of silence (at 48 kHz) until the reduction, read sample by sample as the output against
// the input on the samples above 0.7 of the peak (every 83 us), reaches 1 - 1/e of its value 170 to 200 ms in.
template <class Engine>
double attackSeconds(Engine& engine, double amplitude)
{
    constexpr double kRate = 48000.0;
    constexpr int kStep = 4800, kTone = 9600;
    std::vector<double> x(kStep + kTone, 0.0);
    for (int n = 0; n < kTone; ++n) x[kStep + n] = amplitude * std::sin(2.0 * std::numbers::pi * 6000.0 * n / kRate);
    const Stereo out = render(engine, Stereo{x, x}, 64);
    const double near = 0.7 * amplitude;
    auto reductionDbAt = [&](int n) { return -20.0 * std::log10(out.left[n] / x[n]); };
    double final = 0.0;
    int count = 0;
    for (int n = kStep + 8000; n < kStep + kTone; ++n)
        if (std::fabs(x[n]) > near) final += reductionDbAt(n), ++count;
    final /= count;
    int reached = kStep;
    while (reached < kStep + kTone && !(std::fabs(x[reached]) > near && reductionDbAt(reached) >= (1.0 - 1.0 / std::numbers::e) * final))
        ++reached;
    return (reached - kStep) / kRate;
}

// An impulse at sample `at` through the engine (both channels); the left output, the right one checked equal.
template <class Engine>
std::vector<double> impulseThrough(Engine& engine, int length, int at, int block)
{
    std::vector<double> x(length, 0.0);
    x[at] = 1.0;
    const Stereo out = render(engine, stereoOf(x), block);
    EXPECT_EQ(out.left, out.right);
    return out.left;
}

// The dry path alone at 44.1, 48 and 96 kHz, Track off and on, in blocks of 1, 3, 64 and 511: an impulse at sample
// `at` comes out exactly 68 samples late, at once with Track. make(rate, track) gives the prepared engine at mix 0.
template <class Make>
void expectMixZeroIsTheLatencyMatchedDry(Make make, int at)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (bool track : {false, true})
            for (int block : {1, 3, 64, 511}) {
                auto e = make(rate, track);
                ASSERT_EQ(e->LatencySamples(), track ? 0 : 68);
                const std::vector<double> y = impulseThrough(*e, 300, at, block);
                const int late = at + e->LatencySamples();
                for (int n = 0; n < 300; ++n)
                    ASSERT_EQ(y[n], n == late ? 1.0 : 0.0) << rate << " " << track << " " << block << " " << n;
            }
}

// A slow ramp at mix 0 with the engine's Track off for 1000 samples, then switchOn() and 3000 samples more in
// blocks of `block`: the output is (1 - T) x[n - 68] + T x[n], so each sample shows the Track weight T. Checks
// that T follows 0.5 - 0.5 cos(pi k / rampSamples) from the first sample after the switch.
template <class Engine, class SwitchOn>
void expectTrackSwitchIsRaisedCosine(Engine& engine, SwitchOn switchOn, int block, int rampSamples)
{
    constexpr double kSlope = 1e-4;
    std::vector<double> ramp(4000);
    for (int n = 0; n < 4000; ++n) ramp[n] = kSlope * n;
    const std::vector<double> head(ramp.begin(), ramp.begin() + 1000), tail(ramp.begin() + 1000, ramp.end());
    render(engine, stereoOf(head), 1000);
    switchOn();
    const Stereo rest = render(engine, stereoOf(tail), block);
    for (int k = 0; k < 3000; ++k) {
        const double weight = 1.0 - (tail[k] - rest.left[k]) / (68.0 * kSlope);
        const double expected =
            k + 1 >= rampSamples ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * (k + 1) / rampSamples);
        ASSERT_NEAR(weight, expected, 1e-9) << k;
    }
}

// A slow ramp of `slope` per sample (quiet enough to leave the gain alone) through a path `delay` samples
// late; switchOn() drops the delay: the output leaves the late ramp at once and is the undelayed ramp exactly
// from 30 ms (at 48 kHz) on.
template <class Engine, class SwitchOn>
void expectDelayFadesOutIn30Ms(Engine& engine, SwitchOn switchOn, int delay, double slope)
{
    std::vector<double> ramp(6000);
    for (int n = 0; n < 6000; ++n) ramp[n] = slope * n;
    render(engine, stereoOf(std::vector<double>(ramp.begin(), ramp.begin() + 3000)), 3000);
    switchOn();
    const std::vector<double> tail(ramp.begin() + 3000, ramp.end());
    const Stereo out = render(engine, stereoOf(tail), 64);
    EXPECT_NEAR(out.left[0], tail[0] - delay * slope, 1e-9);
    EXPECT_GT(tail[700] - out.left[700], 0.1 * delay * slope);
    for (int n = 1440; n < 3000; ++n) ASSERT_EQ(out.left[n], tail[n]) << n;
}

// One setting taken beyond its range, and the end of the range it must act as.
template <class Settings>
struct OutOfRangeRow {
    const char* name;
    void (*set)(Settings&, double);
    double outside, end;
};

// Settings beyond their ranges act as the nearest end of the range, also in the glide to the next setting:
// for each row, x (on both channels) rendered from `base` with the setting far out, moving to `then` halfway,
// comes out as from `base` with the setting at its end.
template <class Engine, class Settings, size_t N>
void expectOutOfRangeActsAsItsEnd(const OutOfRangeRow<Settings> (&rows)[N], const Settings& base, const Settings& then,
                                  const std::vector<double>& x, double rate)
{
    const size_t half = x.size() / 2;
    const std::vector<double> head(x.begin(), x.begin() + half), tail(x.begin() + half, x.end());
    for (const OutOfRangeRow<Settings>& r : rows) {
        std::vector<double> outs[2];
        for (int i = 0; i < 2; ++i) {
            Settings s = base;
            r.set(s, i == 0 ? r.outside : r.end);
            auto e = preparedEngine<Engine>(s, rate, 512);
            outs[i] = render(*e, stereoOf(head), 256).left;
            e->SetParams(then);
            outs[i] = concat(outs[i], render(*e, stereoOf(tail), 256).left);
        }
        EXPECT_EQ(outs[0], outs[1]) << r.name << " " << r.outside;
    }
}

// `bad` at three samples of one channel (two of them adjacent) gives finite output, equal to the output for 0
// in their place. The two engines start alike.
template <class Engine>
void expectNonFiniteActsAsZero(Engine& engine, Engine& reference, const Stereo& signal, int channel, double bad)
{
    Stereo in = signal, zeroed = signal;
    std::vector<double>& spoilt = channel == 0 ? in.left : in.right;
    std::vector<double>& cleaned = channel == 0 ? zeroed.left : zeroed.right;
    for (int n : {10, 700, 701}) {
        spoilt[n] = bad;
        cleaned[n] = 0.0;
    }
    const Stereo out = render(engine, in, 64);
    const Stereo expected = render(reference, zeroed, 64);
    for (size_t n = 0; n < out.left.size(); ++n) {
        ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << n;
        ASSERT_EQ(out.left[n], expected.left[n]) << n;
        ASSERT_EQ(out.right[n], expected.right[n]) << n;
    }
}

// expectNonFiniteActsAsZero for NaN, +inf and -inf, each with two fresh engines from make().
template <class MakeEngine>
void expectNonFiniteInputIsSilence(MakeEngine make, const Stereo& signal, int channel)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        auto engine = make();
        auto reference = make();
        expectNonFiniteActsAsZero(*engine, *reference, signal, channel, bad);
    }
}

// Engine::Process over the signal in ragged calls of 1 to 97 frames; the calls' heap allocations are counted into
// allocations (the output is sized before).
template <class Engine>
Stereo renderRagged(Engine& engine, const Stereo& in, int64_t& allocations)
{
    const int length = static_cast<int>(in.left.size());
    Stereo out{std::vector<double>(length), std::vector<double>(length)};
    ScopedAllocationCount count;
    for (int at = 0, n = 1; at < length; at += n, n = n * 3 % 97 + 1) {
        n = std::min(n, length - at);
        const double* ins[2] = {in.left.data() + at, in.right.data() + at};
        double* outs[2] = {out.left.data() + at, out.right.data() + at};
        engine.Process(ins, outs, 2, n);
    }
    allocations = count.Count();
    return out;
}

// A third channel passes unchanged.
template <class Engine>
void expectThirdChannelCopied(Engine& engine)
{
    std::vector<double> a(200), third(200);
    for (int n = 0; n < 200; ++n) {
        a[n] = 0.5 * std::sin(0.07 * n);
        third[n] = 0.9 * std::sin(0.01 * n);
    }
    std::vector<double> b = a, oa(200), ob(200), othird(200, -1.0);
    const double* ins[3] = {a.data(), b.data(), third.data()};
    double* outs[3] = {oa.data(), ob.data(), othird.data()};
    engine.Process(ins, outs, 3, 200);
    EXPECT_EQ(othird, third);
}

}  // namespace nuvel::test
