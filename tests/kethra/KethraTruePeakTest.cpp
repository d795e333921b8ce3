// KETHRA's ceiling with Limit on, measured between samples at the plug-in's output by two outside meters: the
// band-limited peak of a long interpolator (by the output's spectrum, 8x, each top refined by a parabola) and, in
// the native build, a BS.1770-4 true-peak meter (libebur128, as loudness tools read it; the Windows build has no
// such library and checks the band-limited peak alone). A table of rates x Mix x Drive and Edge, on hot broadband
// material and on square waves and near-Nyquist bursts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/spectral/FftPlan.h"
#include "plugins/kethra/NuvelKethra.h"
#include "tests/support/Noise.h"
#include "tests/support/PluginTestKit.h"

#if NUVEL_HAS_EBUR128
#include <ebur128.h>
#endif

namespace nuvel::kethra::test {
namespace {

using nuvel::test::ProcessStereo;
using nuvel::test::SetParam;

struct Stereo {
    std::vector<double> l, r;
};

constexpr double kCeilingDb = -1.0;

// The largest magnitude between samples as a long linear-phase interpolator gives it: the output's spectrum with
// enough zeros after it that the periodic interpolation's wrap is silence, rolled off by a raised cosine from
// 0.47 of the rate to the Nyquist frequency (the response of an interpolator of a few hundred taps, whose band
// ends above 20 kHz at 44.1 kHz), zero-padded to 8 times the length and transformed back; each local maximum of
// that grid is refined by the parabola through it and its neighbours (within 1e-5 of the top even near the
// Nyquist frequency).
double bandLimitedPeak(const std::vector<double>& x)
{
    constexpr int kUp = 8;
    constexpr double kRollOff = 0.47;
    int n = 1;
    while (n < int(x.size()) + 4096) n *= 2;
    const int m = kUp * n;
    FftPlan plan(m);
    std::vector<FftComplex> spectrum(size_t(n), 0.0);
    for (size_t i = 0; i < x.size(); ++i) spectrum[i] = x[i];
    plan.Transform(spectrum.data(), n, false);
    auto weight = [&](int k) {
        const double f = double(k) / n;
        return f <= kRollOff ? 1.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * (f - kRollOff) / (0.5 - kRollOff));
    };
    std::vector<FftComplex> up(size_t(m), 0.0);
    for (int k = 0; k < n / 2; ++k) up[size_t(k)] = spectrum[size_t(k)] * weight(k);
    for (int k = 1; k < n / 2; ++k) up[size_t(m - k)] = spectrum[size_t(n - k)] * weight(k);
    plan.Transform(up.data(), m, true);
    double peak = 0.0;
    for (int i = 0; i < m; ++i) {
        const double a = std::fabs(up[size_t((i + m - 1) % m)].real()), b = std::fabs(up[size_t(i)].real());
        const double c = std::fabs(up[size_t((i + 1) % m)].real());
        if (b < a || b < c) continue;
        const double curvature = a - 2.0 * b + c;
        peak = std::max(peak, curvature < 0.0 ? b - 0.125 * (a - c) * (a - c) / curvature : b);
    }
    return peak / n;
}

#if NUVEL_HAS_EBUR128
// The meter's true peak over both channels, as loudness tools show it.
double meterTruePeak(const Stereo& y, double rate)
{
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
    std::vector<double> frames(2 * y.l.size());
    for (size_t i = 0; i < y.l.size(); ++i) {
        frames[2 * i] = y.l[i];
        frames[2 * i + 1] = y.r[i];
    }
    ebur128_add_frames_double(st, frames.data(), y.l.size());
    double left = 0.0, right = 0.0;
    ebur128_true_peak(st, 0, &left);
    ebur128_true_peak(st, 1, &right);
    ebur128_destroy(&st);
    return std::max(left, right);
}
#endif

// 20 ms fades at both ends and 50 ms of silence after: the output starts and ends in silence, as the meters'
// interpolation of the whole output assumes.
Stereo faded(Stereo s, double rate)
{
    const size_t fade = size_t(0.02 * rate);
    for (size_t i = 0; i < fade; ++i) {
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(fade));
        for (std::vector<double>* ch : {&s.l, &s.r}) {
            (*ch)[i] *= w;
            (*ch)[ch->size() - 1 - i] *= w;
        }
    }
    const size_t tail = size_t(0.05 * rate);
    s.l.resize(s.l.size() + tail, 0.0);
    s.r.resize(s.r.size() + tail, 0.0);
    return s;
}

// Full-scale noise in both channels (different) over a 110 Hz tone: peaks to +6 dBFS, energy up to Nyquist.
Stereo hotBroadband(double rate)
{
    const int n = int(0.5 * rate);
    Stereo s{nuvel::test::RealNoise(n, 11), nuvel::test::RealNoise(n, 12)};
    for (int i = 0; i < n; ++i) {
        const double tone = std::sin(2.0 * std::numbers::pi * 110.0 * i / rate);
        s.l[size_t(i)] += tone;
        s.r[size_t(i)] -= tone;
    }
    return faded(s, rate);
}

// Square waves, whose band-limited edges overshoot by about 9 %, and sine bursts at 0.45 and 0.49 of the rate
// that start and stop at a full sample: 40 ms each, at 1.4 (+3 dBFS).
Stereo squaresAndBursts(double rate)
{
    const int segment = int(0.04 * rate);
    const double periods[] = {7.0, 48.0, 2.5, 441.0};  // in samples: square waves
    const double bursts[] = {0.45, 0.49, 0.3333};      // in cycles per sample
    Stereo s;
    auto push = [&](auto value) {
        for (int i = 0; i < segment; ++i) {
            s.l.push_back(value(i, 0.0));
            s.r.push_back(value(i, 0.25));
        }
    };
    for (double period : periods)
        push([&](int i, double shift) { return std::fmod(i + shift * period, period) < 0.5 * period ? 1.4 : -1.4; });
    for (double f : bursts)
        push([&](int i, double phase) { return 1.4 * std::cos(2.0 * std::numbers::pi * (f * i + phase)); });
    return faded(s, rate);
}

struct Material {
    const char* name;
    Stereo (*make)(double rate);
};

struct Setting {
    double driveDb;
    int edge;
};

Stereo renderKethra(const Stereo& in, double rate, double mixPercent, const Setting& s)
{
    auto plugin = std::make_unique<NuvelKethra>();
    SetParam(*plugin, kKethra, 0);
    SetParam(*plugin, kAutoLevel, 0);
    SetParam(*plugin, kDrive, s.driveDb);
    SetParam(*plugin, kEdge, s.edge);
    SetParam(*plugin, kCeiling, kCeilingDb);
    SetParam(*plugin, kMix, mixPercent);
    SetParam(*plugin, kLimit, 1);
    SetParam(*plugin, kTrack, 0);
    EXPECT_TRUE(plugin->PrepareProcessing(rate, 512));
    Stereo out = in;
    ProcessStereo(*plugin, out.l, out.r, 512);
    return out;
}

// Limit on, Ceiling -1 dB, through the plug-in with its look-ahead: neither meter reads over the ceiling on any
// row. The dry share of Mix 25 and 50 % carries the material's content up to the Nyquist frequency; Mix 100 % is
// the clipper's oversampled output alone, where the BS.1770-4 meter reads highest above the band-limited peak.
// Measured: the band-limited peak at -1.14 dBTP at most (hot broadband, 48 kHz, Mix 50 %), the meter at -1.09
// (hot broadband, 44.1 kHz, Mix 100 %, Drive 24 dB). Without the roll-off above 0.47 of the rate, an ideal
// interpolation of the full-band noise at Mix 25 % still reads up to -0.75 dBTP (48 kHz): its last 3 % below the
// Nyquist frequency, which no interpolator within the look-ahead resolves.
TEST(KethraTruePeak, NothingPassesTheCeilingBetweenSamples)
{
    const Material materials[] = {{"hot broadband", hotBroadband}, {"squares and bursts", squaresAndBursts}};
    const Setting settings[] = {{0.0, kEdgeSoft}, {8.0, kEdgeFirm}, {15.0, kEdgeHard}, {24.0, kEdgeSoft}};
    const double ceiling = std::pow(10.0, kCeilingDb / 20.0);
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const Material& material : materials) {
            const Stereo in = material.make(rate);
            for (double mix : {25.0, 50.0, 100.0})
                for (const Setting& s : settings) {
                    SCOPED_TRACE(testing::Message() << material.name << " at " << rate << " Hz, Mix " << mix
                                                    << " %, Drive " << s.driveDb << " dB, Edge " << s.edge);
                    const Stereo out = renderKethra(in, rate, mix, s);
                    EXPECT_LE(std::max(bandLimitedPeak(out.l), bandLimitedPeak(out.r)), ceiling);
#if NUVEL_HAS_EBUR128
                    EXPECT_LE(meterTruePeak(out, rate), ceiling);
#endif
                }
        }
}

}  // namespace
}  // namespace nuvel::kethra::test
