#pragma once
// Running the reverb engine over whole signals and measuring what comes out: impulse responses, decay times
// per octave band, levels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "plugins/irvolt/ReverbEngine.h"
#include "tests/support/StereoSignal.h"

namespace nuvel::test {

// The wet signal alone with nothing after the tank: mix 1, no pre-delay, both cuts off, full width.
inline ReverbSettings WetOnly(int algorithm = 0, double earlyLateNorm = 1.0) {
    ReverbSettings s;
    s.algorithm = algorithm;
    s.preDelayMs = 0.0;
    s.mixNorm = 1.0;
    s.lowCutHz = 20.0;
    s.highCutHz = 20000.0;
    s.earlyLateNorm = earlyLateNorm;
    return s;
}

// A fresh engine at the rate with the settings in force from the first sample.
inline void PrepareWith(ReverbEngine& engine, const ReverbSettings& settings, double sampleRate) {
    engine.ApplySettings(settings);
    engine.Prepare(sampleRate);
}

// Processes the whole signal in blocks of blockFrames (stereo).
inline Stereo Run(ReverbEngine& engine, const Stereo& in, int blockFrames = 512) {
    Stereo out(in.Frames());
    for (std::size_t pos = 0; pos < in.Frames(); pos += blockFrames) {
        const int n = static_cast<int>(std::min<std::size_t>(blockFrames, in.Frames() - pos));
        const double* ins[2] = {in.left.data() + pos, in.right.data() + pos};
        double* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        engine.Process(ins, outs, 2, n);
    }
    return out;
}

// The impulse response of a fresh engine: the impulse on both inputs.
inline Stereo ImpulseResponse(const ReverbSettings& settings, double sampleRate, std::size_t frames) {
    ReverbEngine engine;
    PrepareWith(engine, settings, sampleRate);
    return Run(engine, Impulse(frames));
}

// A band-pass of about an octave around centreHz: two cascaded RBJ band-pass sections (0 dB at the centre,
// bandwidth one octave each), forward only.
inline std::vector<double> OctaveBand(const std::vector<double>& x, double centreHz, double sampleRate) {
    const double w0 = 2.0 * std::numbers::pi * centreHz / sampleRate;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * w0 / std::sin(w0));  // one octave wide
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y = x;
    for (int section = 0; section < 2; ++section) {
        double s1 = 0.0, s2 = 0.0;
        for (double& v : y) {
            const double out = b0 * v + s1;
            s1 = -a1 * out + s2;
            s2 = b2 * v - a2 * out;
            v = out;
        }
    }
    return y;
}

// Decay time to -60 dB from the backward-integrated energy (Schroeder) of x, fitted by least squares between
// -5 and -35 dB below the total (T30, doubled).
inline double DecayTimeSeconds(const std::vector<double>& x, double sampleRate) {
    std::vector<double> energy(x.size() + 1, 0.0);
    for (std::size_t i = x.size(); i-- > 0;) energy[i] = energy[i + 1] + x[i] * x[i];
    const double total = energy[0];
    double sumT = 0.0, sumL = 0.0, sumTT = 0.0, sumTL = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double levelDb = 10.0 * std::log10(std::max(energy[i] / total, 1e-300));
        if (levelDb > -5.0) continue;
        if (levelDb < -35.0) break;
        const double t = i / sampleRate;
        sumT += t;
        sumL += levelDb;
        sumTT += t * t;
        sumTL += t * levelDb;
        ++count;
    }
    const double slopeDbPerSecond = (count * sumTL - sumT * sumL) / (count * sumTT - sumT * sumT);
    return -60.0 / slopeDbPerSecond;
}

inline double RmsDb(const std::vector<double>& x, std::size_t begin, std::size_t end) {
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) sum += x[i] * x[i];
    return 10.0 * std::log10(std::max(sum / static_cast<double>(end - begin), 1e-300));
}

inline bool IsSubnormal(double x) { return x != 0.0 && std::fabs(x) < 2.2250738585072014e-308; }

}  // namespace nuvel::test
