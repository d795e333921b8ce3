// `nuvel-host render` through the built NuvelKalvir.vst3, measured from outside: a lone 6.3 kHz sine at -20 dBFS
// comes out lowered by exactly the Range, and with On off the test voice comes back aligned by the latency the
// plug-in reports, with and without Track.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tests/support/RenderTestKit.h"

namespace nuvel::host {
namespace {

constexpr double kRate = 48000.0;

// Every setting the measurement depends on: a fresh instance holds "Default" ("Single Vocal", Auto Level on).
const std::vector<std::string> kPlain = {"Frequency=6300", "Width=1.3", "Threshold=2",   "Detection=Allround",
                                         "Mode=Wide",      "Mix=100",   "S Level=-61",   "Auto Level=off",
                                         "Listen=off",     "Audition=off", "On=on",      "Track=off"};

double RmsDb(const std::vector<double>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += x[i] * x[i];
    return 10.0 * std::log10(sum / double(x.size() - from));
}

TEST(KalvirRender, LoneSineIsLoweredByExactlyTheRange)
{
    std::vector<double> sine(24000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.1 * std::sin(2.0 * std::numbers::pi * 6300.0 * double(i) / kRate);
    // Up to 10 dB: with Threshold +2 dB the band stands 14.8 dB over the voice, 7/8 of its 12.8 dB excess is 11.2 dB.
    for (const char* range : {"10", "6"}) {
        SCOPED_TRACE(range);
        std::vector<std::string> params = kPlain;
        params.push_back(std::string("Range=") + range);
        const auto out = rendertest::RenderSignal(NUVEL_KALVIR_BUNDLE, "kalvir-render", "sine", {sine, sine}, kRate,
                                                  params);
        ASSERT_EQ(out.size(), 2u);
        for (const auto& channel : out)
            EXPECT_NEAR(RmsDb(channel, 19200) - RmsDb(sine, 19200), -std::stod(range), 0.05);
    }
}

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(KalvirRender, OffIsTheVoiceAlignedByTheReportedLatency)
{
    for (const char* track : {"Track=off", "Track=on"}) {
        SCOPED_TRACE(track);
        std::vector<std::string> params = kPlain;
        params.insert(params.end(), {"On=off", track});
        const auto out = test::RenderThroughHost(NUVEL_KALVIR_BUNDLE, "test-voice", "kalvir-off", params);
        // A 32-bit file: rounding only.
        EXPECT_LT(test::WorstDifferenceFromVoice(out), 1e-6);
    }
}

} // namespace
} // namespace nuvel::host
