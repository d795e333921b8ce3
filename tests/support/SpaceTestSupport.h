#pragma once
// Running the space engines (delay, chorus, doubler) over whole signals and measuring what comes out: impulse
// responses, levels, single DFT bins.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/StereoSignal.h"

namespace nuvel::test {

// The owner's calls, by engine: the delay takes its settings through ApplySettings and runs through Process, the
// chorus and the doubler through SetSettings and process.
template <typename Engine, typename Settings>
void ApplySettingsTo(Engine& engine, const Settings& s) {
    if constexpr (requires { engine.ApplySettings(s); })
        engine.ApplySettings(s);
    else
        engine.SetSettings(s);
}

// The engine's block call as the runners below take it: process(inputs, outputs, channels, frames).
template <typename Engine>
auto ProcessOf(Engine& engine) {
    return [&engine](const double* const* i, double* const* o, int c, int n) {
        if constexpr (requires { engine.Process(i, o, c, n); })
            engine.Process(i, o, c, n);
        else
            engine.process(i, o, c, n);
    };
}

// An engine with the settings, prepared at rate.
template <typename Engine, typename Settings>
std::unique_ptr<Engine> MakeEngine(const Settings& s, double rate) {
    auto engine = std::make_unique<Engine>();
    ApplySettingsTo(*engine, s);
    engine->Prepare(rate);
    return engine;
}

// Processes the whole signal in blocks of blockFrames through process(inputs, outputs, channels, frames).
template <typename Processor>
Stereo RunBlocks(Processor&& process, const Stereo& in, int blockFrames = 512) {
    Stereo out(in.Frames());
    for (std::size_t pos = 0; pos < in.Frames(); pos += blockFrames) {
        const int n = static_cast<int>(std::min<std::size_t>(blockFrames, in.Frames() - pos));
        const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
        double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        process(ins, outs, 2, n);
    }
    return out;
}

// The whole signal through the engine in blocks of blockFrames.
template <typename Engine>
Stereo RunEngine(Engine& engine, const Stereo& in, int blockFrames = 512) {
    return RunBlocks(ProcessOf(engine), in, blockFrames);
}

// The same in blocks of random length 0 .. maxBlock - 1 (some empty), from a seeded generator.
template <typename Processor>
Stereo RunRandomBlocks(Processor&& process, const Stereo& in, unsigned seed, int maxBlock) {
    Stereo out(in.Frames());
    std::mt19937 rng(seed);
    for (std::size_t pos = 0; pos < in.Frames();) {
        const int n = static_cast<int>(std::min<std::size_t>(rng() % static_cast<unsigned>(maxBlock), in.Frames() - pos));
        const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
        double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        process(ins, outs, 2, n);
        pos += static_cast<std::size_t>(n);
    }
    return out;
}

// Runs in[0, changeAt) and then the rest, each in blocks of 256, calling change() between the two.
template <typename Processor, typename Change>
Stereo RunWithChange(Processor&& process, const Stereo& in, std::size_t changeAt, Change&& change) {
    Stereo out(in.Frames());
    auto runPart = [&](std::size_t begin, std::size_t end) {
        for (std::size_t pos = begin; pos < end; pos += 256) {
            const int n = static_cast<int>(std::min<std::size_t>(256, end - pos));
            const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
            double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
            process(ins, outs, 2, n);
        }
    };
    runPart(0, changeAt);
    change();
    runPart(changeAt, in.Frames());
    return out;
}

// Two engines made alike, one run by each of two process forms (a vector form and its plain reference), each
// changed by change(engine) at changeAt as RunWithChange does: the outputs a test of their agreement compares.
template <typename Engine, typename Form, typename Change>
std::pair<Stereo, Stereo> RunBothForms(Engine& a, Form formA, Engine& b, Form formB, const Stereo& in,
                                       std::size_t changeAt, Change&& change) {
    auto run = [&](Engine& engine, Form form) {
        return RunWithChange([&](const double* const* i, double* const* o, int c, int n) { (engine.*form)(i, o, c, n); },
                             in, changeAt, [&] { change(engine); });
    };
    Stereo first = run(a, formA);
    return {std::move(first), run(b, formB)};
}

// One channel in, one out.
template <typename Processor>
std::vector<double> RunMono(Processor&& process, const std::vector<double>& in, int blockFrames = 512) {
    std::vector<double> out(in.size());
    for (std::size_t pos = 0; pos < in.size(); pos += blockFrames) {
        const int n = static_cast<int>(std::min<std::size_t>(blockFrames, in.size() - pos));
        const double* ins[1] = {in.data() + pos};
        double* outs[1] = {out.data() + pos};
        process(ins, outs, 1, n);
    }
    return out;
}

inline Stereo Sine(std::size_t frames, double hz, double amplitude, double rate) {
    Stereo s(frames);
    for (std::size_t n = 0; n < frames; ++n)
        s.left[n] = s.right[n] = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
    return s;
}

// The amplitude of the hz component of x[begin, end) (a rectangular window over whole periods is exact).
inline double ToneAmplitude(const std::vector<double>& x, std::size_t begin, std::size_t end, double hz, double rate) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = begin; n < end; ++n)
        sum += x[n] * std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
    return 2.0 * std::abs(sum) / static_cast<double>(end - begin);
}

// The DFT magnitude of x[begin, end) at hz, the segment taken as a response starting at begin.
inline double ResponseMagnitude(const std::vector<double>& x, std::size_t begin, std::size_t end, double hz, double rate) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = begin; n < end; ++n)
        sum += x[n] * std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(n - begin) / rate);
    return std::abs(sum);
}

inline double PeakAbs(const std::vector<double>& x, std::size_t begin, std::size_t end) {
    double peak = 0.0;
    for (std::size_t n = begin; n < end && n < x.size(); ++n) peak = std::max(peak, std::fabs(x[n]));
    return peak;
}

inline double Rms(const std::vector<double>& x, std::size_t begin, std::size_t end) {
    double sum = 0.0;
    for (std::size_t n = begin; n < end; ++n) sum += x[n] * x[n];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

inline double Db(double linear) { return 20.0 * std::log10(std::max(linear, 1e-300)); }

// Indices of samples whose magnitude is above threshold.
inline std::vector<std::size_t> NonZeroAt(const std::vector<double>& x, double threshold = 1e-9) {
    std::vector<std::size_t> at;
    for (std::size_t n = 0; n < x.size(); ++n)
        if (std::fabs(x[n]) > threshold) at.push_back(n);
    return at;
}

// The owner's settle: the delay's Settle, the chorus's and the doubler's Resync.
template <typename Engine>
void SettleEngine(Engine& engine) {
    if constexpr (requires { engine.Settle(); })
        engine.Settle();
    else
        engine.Resync();
}

// Nothing the owner calls on the audio thread allocates: processing in stereo and mono, settings (mode switches
// included), resets, settles and prepares at other rates, and emptying the meter rings: 24 host blocks with settings varied by vary(step, settings), a mono block after each, settles, resets and one
// prepare at 96 kHz; the allocations made meanwhile.
template <typename Engine, typename Settings, typename Vary>
std::int64_t AllocationsOfAudioThreadCalls(Vary&& vary) {
    auto engine = std::make_unique<Engine>();
    const test::Stereo in = test::Noise(4096, 0.3);
    test::Stereo out(4096);
    const double* ins[2] = {in.left.data(), in.right.data()};
    double* outs[2] = {out.left.data(), out.right.data()};
    Settings s;
    typename Engine::MeterRing::Record record;
    test::ScopedAllocationCount count;
    for (int step = 0; step < 24; ++step) {
        vary(step, s);
        ApplySettingsTo(*engine, s);
        ProcessOf(*engine)(ins, outs, 2, 4096);
        ProcessOf(*engine)(ins, outs, 1, 333);
        if (step % 7 == 3) SettleEngine(*engine);
        if (step % 9 == 4) engine->Reset();
        if (step == 12) engine->Prepare(96000.0);
        while (engine->Meters().Pop(record)) {
        }
    }
    return count.Count();
}

}  // namespace nuvel::test
