#pragma once
// Outside measurements for the equaliser engine suites: rendering through the real engine in chosen host
// blocks, and single-bin DFT magnitudes of what comes out.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/eq/EqEngine.h"

namespace nuvel::test {

struct Stereo {
    std::vector<double> l, r;
};

inline Stereo Silence(int n) { return {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)}; }

inline Stereo Impulse(int n, int at = 0) {
    Stereo s = Silence(n);
    s.l[at] = s.r[at] = 1.0;
    return s;
}

inline Stereo Noise(int n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Stereo s = Silence(n);
    for (int i = 0; i < n; ++i) {
        s.l[i] = dist(rng);
        s.r[i] = dist(rng);
    }
    return s;
}

inline std::vector<double> Sine(int n, double hz, double fs, double amplitude = 1.0) {
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / fs);
    return x;
}

// Runs the whole signal through the engine in host blocks of the given sizes (cycled), two channels.
inline Stereo Render(EqEngine& engine, const Stereo& in, const std::vector<int>& blocks = {512}) {
    Stereo out = Silence(static_cast<int>(in.l.size()));
    const int n = static_cast<int>(in.l.size());
    size_t next = 0;
    for (int done = 0; done < n;) {
        const int len = std::min(blocks[next++ % blocks.size()], n - done);
        const double* ins[2] = {in.l.data() + done, in.r.data() + done};
        double* outs[2] = {out.l.data() + done, out.r.data() + done};
        engine.Process(ins, outs, 2, len);
        done += len;
    }
    return out;
}

// |DFT| in dB of x at hz, angles reduced per sample for precision over long sequences.
inline double DftDb(const std::vector<double>& x, double hz, double fs) {
    const double w = 2.0 * std::numbers::pi * hz / fs;
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double angle = std::fmod(w * static_cast<double>(n), 2.0 * std::numbers::pi);
        sum += x[n] * std::complex<double>(std::cos(angle), -std::sin(angle));
    }
    return 20.0 * std::log10(std::max(std::abs(sum), 1e-300));
}

// RMS over [from, to).
inline double Rms(const std::vector<double>& x, int from, int to) {
    double sum = 0.0;
    for (int i = from; i < to; ++i) sum += x[i] * x[i];
    return std::sqrt(sum / std::max(1, to - from));
}

inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

inline EqBandSettings Band(std::int32_t type, double freq, double gainDb, double q = 1.0) {
    EqBandSettings b;
    b.on = true;
    b.type = type;
    b.freq = freq;
    b.gain = gainDb;
    b.q = q;
    return b;
}

// A freshly reset engine at a rate with the given settings.
inline std::unique_ptr<EqEngine> MakeEngine(const EqSettings& settings, double fs) {
    auto engine = std::make_unique<EqEngine>();
    engine->ApplySettings(settings);
    engine->Prepare(fs, 8192);
    return engine;
}

}  // namespace nuvel::test
