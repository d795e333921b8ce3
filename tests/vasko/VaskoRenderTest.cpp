// `nuvel-host render` through the built NuvelVasko.vst3, measured from outside: "B3 Gain=6" lifts the spectrum
// around band 3's 3 kHz and leaves the rest, and with every band off the voice comes back unchanged, aligned by
// the latency the plug-in reports.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/spectral/FftPlan.h"
#include "dsp/spectral/RealFft.h"
#include "tests/support/HostRender.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

// Renders the test voice with the given parameters; the output's channels, or nothing when the render failed.
const test::VoiceRender RenderVoice{NUVEL_VASKO_BUNDLE, "vasko-"};

// Welch power spectrum (8192-point periodic Hann windows, half overlap) summed over third-octave bands centred at
// 1000 x 2^(k/3) Hz for k = kFirstBand .. kLastBand (31.5 Hz to 20 kHz).
constexpr int kFftSize = 8192;
constexpr int kFirstBand = -15;
constexpr int kLastBand = 13;

double BandCentreHz(int k) { return 1000.0 * std::pow(2.0, k / 3.0); }

std::vector<double> ThirdOctavePowers(const std::vector<double>& x, double rate)
{
    static const FftPlan plan(kFftSize);
    std::vector<double> frame(kFftSize), power(kFftSize / 2 + 1, 0.0);
    std::vector<FftComplex> bins(kFftSize / 2 + 1), scratch(kFftSize / 2);
    for (size_t start = 0; start + kFftSize <= x.size(); start += kFftSize / 2) {
        for (int i = 0; i < kFftSize; ++i)
            frame[size_t(i)] = x[start + size_t(i)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFftSize));
        RealFft::Forward(plan, frame.data(), bins.data(), kFftSize, scratch.data());
        for (size_t j = 0; j < bins.size(); ++j)
            power[j] += std::norm(bins[j]);
    }
    std::vector<double> bands;
    for (int k = kFirstBand; k <= kLastBand; ++k) {
        const double lo = BandCentreHz(k) * std::pow(2.0, -1.0 / 6.0), hi = BandCentreHz(k) * std::pow(2.0, 1.0 / 6.0);
        double sum = 0.0;
        for (size_t j = 0; j < power.size(); ++j) {
            const double hz = double(j) * rate / kFftSize;
            if (hz >= lo && hz < hi)
                sum += power[j];
        }
        bands.push_back(sum);
    }
    return bands;
}

TEST(VaskoRender, BandThreeGainLiftsOnlyAroundItsFrequency)
{
    const auto plain = RenderVoice("default", {});
    const auto lifted = RenderVoice("b3", {"B3 Gain=6"});
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(lifted.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch) {
        const auto before = ThirdOctavePowers(plain[ch], kTestVoiceSampleRateHz);
        const auto after = ThirdOctavePowers(lifted[ch], kTestVoiceSampleRateHz);
        for (int k = kFirstBand; k <= kLastBand; ++k) {
            const size_t i = size_t(k - kFirstBand);
            ASSERT_GT(before[i], 0.0);
            const double hz = BandCentreHz(k);
            const double liftDb = 10.0 * std::log10(after[i] / before[i]);
            SCOPED_TRACE(testing::Message() << "channel " << ch << ", third octave at " << hz << " Hz: " << liftDb << " dB");
            // Band 3 is a Q 1 bell at 3 kHz: about 6 dB at its centre, more than half of it within a third of an
            // octave either side (the third-octave sums average the bell's curve over each band).
            if (hz > 2300 && hz < 4000) {
                EXPECT_GT(liftDb, 4.5);
            }
            if (hz > 3000 && hz < 3300) {
                EXPECT_NEAR(liftDb, 6.0, 0.3);
            }
            // Far from 3 kHz only the bell's own skirt remains: 0.10 dB three octaves below, 0.15 dB at 20 kHz
            // (2.7 octaves above) for 6 dB at Q 1. Every other band is the same in both renders.
            if (hz < 380 || hz > 16000) {
                EXPECT_NEAR(liftDb, 0.0, 0.2);
            }
        }
    }
}

const std::vector<std::string> kAllBandsOff = {"B1 On=Off", "B2 On=Off", "B3 On=Off", "B4 On=Off", "Air=50",
                                               "Output=0"};

// Minimum phase reports no latency and the output is the input, sample for sample, in the 32-bit file.
TEST(VaskoRender, AllBandsOffGivesTheVoiceBackBitForBit)
{
    const auto out = RenderVoice("off", kAllBandsOff);
    ASSERT_EQ(out.size(), 2u);
    const auto voice = MakeTestVoice();
    for (size_t ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(out[ch].size(), voice[ch].size());
        for (size_t i = 0; i < voice[ch].size(); ++i)
            ASSERT_EQ(float(out[ch][i]), float(voice[ch][i])) << "channel " << ch << " frame " << i;
    }
}

// Linear phase delays everything by the reported latency, which the render takes off again: a latency reported
// one sample wrong would leave errors of the size of the voice's sample-to-sample steps (about 1e-2).
TEST(VaskoRender, AllBandsOffInLinearPhaseIsTheVoiceDelayedByTheReportedLatency)
{
    for (const char* quality : {"Low", "Medium", "High"}) {
        SCOPED_TRACE(quality);
        auto params = kAllBandsOff;
        params.push_back("Phase=Linear");
        params.push_back(std::string("Quality=") + quality);
        // The unit kernel through the FFT convolver and a 32-bit file: rounding only (measured 3.6e-8, half a
        // float step at the voice's 0.5 peak).
        EXPECT_LT(test::WorstDifferenceFromVoice(RenderVoice(std::string("linear-") + quality, params)), 1e-6);
    }
}

} // namespace
} // namespace nuvel::host
