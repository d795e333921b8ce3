#pragma once
// The take the OPHRAN suites play: steady noise at -60 dBFS RMS (independent in the two channels), a voiced phrase
// at about -30 dBFS from 1.0 to 1.5 s (ten harmonics of 200 Hz with falling levels), noise alone again, and from
// 4.0 s a 1 kHz tone at -30 dBFS RMS. The noise is learned shortly after the phrase ends; the tone comes later.
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace nuvel::ophran::test {

inline constexpr double kPhraseFromSeconds = 1.0, kPhraseToSeconds = 1.5, kToneFromSeconds = 4.0;
inline constexpr double kToneHz = 1000.0, kToneRmsDb = -30.0;

inline int Frames(double seconds, double rate) { return int(seconds * rate); }

// Two channels of the take, seconds long.
inline std::vector<std::vector<double>> NoisePhraseTone(double seconds, double rate, unsigned seed = 7)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, std::pow(10.0, -60.0 / 20.0));
    std::vector<std::vector<double>> take(2, std::vector<double>(size_t(Frames(seconds, rate))));
    for (size_t n = 0; n < take[0].size(); ++n)
        for (auto& channel : take)
            channel[n] = noise(gen);
    const auto addSine = [&](int from, int to, double hz, double rmsDb) {
        const double amplitude = std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0);
        for (int n = from; n < std::min(to, int(take[0].size())); ++n)
            for (auto& channel : take)
                channel[size_t(n)] += amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate);
    };
    for (int h = 1; h <= 10; ++h)
        addSine(Frames(kPhraseFromSeconds, rate), Frames(kPhraseToSeconds, rate), 200.0 * h, -30.0 - 10.0 - h);
    addSine(Frames(kToneFromSeconds, rate), int(take[0].size()), kToneHz, kToneRmsDb);
    return take;
}

// The power of x[from .. from + length) between loHz and hiHz, dB, from one windowed DFT by bins (slow; the
// suites measure a few windows).
inline double BandPowerDb(const std::vector<double>& x, size_t from, size_t length, double loHz, double hiHz,
                          double rate)
{
    double sum = 0.0;
    const double binHz = rate / double(length);
    for (size_t k = size_t(std::ceil(loHz / binHz)); double(k) * binHz <= hiHz; ++k) {
        double c = 0.0, s = 0.0;
        for (size_t n = 0; n < length; ++n) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / double(length));
            const double phase = 2.0 * std::numbers::pi * double(k) * double(n) / double(length);
            c += w * x[from + n] * std::cos(phase);
            s += w * x[from + n] * std::sin(phase);
        }
        sum += c * c + s * s;
    }
    return 10.0 * std::log10(sum + 1e-300);
}

// The amplitude of the component at hz over x[from .. from + length) (whole cycles), dB.
inline double ToneDb(const std::vector<double>& x, size_t from, size_t length, double hz, double rate)
{
    double c = 0.0, s = 0.0;
    for (size_t n = from; n < from + length; ++n) {
        const double phase = 2.0 * std::numbers::pi * hz * double(n) / rate;
        c += x[n] * std::cos(phase);
        s += x[n] * std::sin(phase);
    }
    return 20.0 * std::log10(2.0 * std::hypot(c, s) / double(length));
}

} // namespace nuvel::ophran::test
