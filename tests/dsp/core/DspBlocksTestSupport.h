#pragma once
// Sample rates and response measurements shared by the DSP block tests.

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace nuvel::test {

inline constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

// Magnitude in dB of an impulse response at hz, by a direct DFT sum.
inline double ResponseDb(const std::vector<double>& impulse, double hz, double sampleRate)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    for (size_t n = 0; n < impulse.size(); ++n) sum += impulse[n] * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

// Impulse response of any per-sample process.
template <class Process>
std::vector<double> ImpulseResponse(int length, Process&& process)
{
    std::vector<double> out(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n) out[static_cast<size_t>(n)] = process(n == 0 ? 1.0 : 0.0);
    return out;
}

}  // namespace nuvel::test
