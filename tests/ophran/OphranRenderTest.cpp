// `nuvel-host render` through the built NuvelOphran.vst3, measured from outside on the take the suites play
// (noise at -60 dBFS, a phrase from 1.0 to 1.5 s, noise, a 1 kHz tone from 4.0 s): the learning timeline and the
// reduction. Until the noise is learned the take comes back unchanged, aligned by the latency the plug-in reports;
// shortly after the phrase ends the cleaning fades in over 0.3 s; then the noise in 100 Hz .. 4 kHz is about 20 dB
// lower (above 8 kHz Top's share of that) while the later tone comes out within 0.5 dB. With On off the whole take
// comes back unchanged.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ophran/OphranSignals.h"
#include "tests/support/RenderTestKit.h"

namespace nuvel::ophran::test {
namespace {

constexpr double kRate = 48000.0;
constexpr size_t kWindow = 2400; // 50 ms windows along the timeline

// Every setting the measurement depends on: "Default" as a fresh instance holds it.
const std::vector<std::string> kPlain = {"Ophran=50", "Keep Air=40",    "Reduction=20", "Threshold=12",
                                         "Room=18",   "Release=20",     "Top=60",       "Learning=Normal",
                                         "Keep Learning=on", "Mix=100", "On=on",        "Track=off"};

std::vector<std::vector<double>> Render(const std::string& name, const std::vector<std::vector<double>>& take,
                                        const std::vector<std::string>& more)
{
    std::vector<std::string> params = kPlain;
    params.insert(params.end(), more.begin(), more.end());
    return rendertest::RenderSignal(NUVEL_OPHRAN_BUNDLE, "ophran-render", name, take, kRate, params);
}

// The reduction in 100 Hz .. 4 kHz of the window starting at a time, dB (negative: turned down).
double CutDb(const std::vector<double>& out, const std::vector<double>& in, double seconds)
{
    const size_t at = size_t(seconds * kRate);
    return BandPowerDb(out, at, kWindow, 100, 4000, kRate) - BandPowerDb(in, at, kWindow, 100, 4000, kRate);
}

TEST(OphranRender, NoisePhraseToneShowsTheLearningTimelineAndTheReduction)
{
    const auto take = NoisePhraseTone(5.0, kRate);
    const auto out = Render("timeline", take, {});
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), take[0].size());

    // Before and during the phrase nothing is learned: the take itself, to the 32-bit file's rounding.
    double worst = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < size_t(kPhraseToSeconds * kRate); ++i)
            worst = std::max(worst, std::fabs(out[ch][i] - double(float(take[ch][i]))));
    EXPECT_LT(worst, 1e-7);

    // The first 50 ms window cut by 3 dB or more: after the phrase, within its gap of 0.06 s, the hops' and the
    // FFT frame's delay and the fade-in's first part.
    double cleanedFrom = -1.0;
    for (double t = 0.0; t + 0.05 < kToneFromSeconds && cleanedFrom < 0.0; t += 0.05)
        if (CutDb(out[0], take[0], t) < -3.0)
            cleanedFrom = t;
    EXPECT_GE(cleanedFrom, kPhraseToSeconds);
    EXPECT_LE(cleanedFrom, kPhraseToSeconds + 0.45);

    // Faded in: the noise sits the Reduction lower, through the gap before the tone.
    for (const double t : {2.5, 3.0, 3.5})
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(CutDb(out[ch], take[ch], t), -20.0, 1.5) << t << " s, channel " << ch;
    // Above 8 kHz Top's 60 % of it.
    const size_t at = size_t(3.0 * kRate);
    EXPECT_NEAR(BandPowerDb(out[0], at, kWindow, 10000, 16000, kRate) -
                    BandPowerDb(take[0], at, kWindow, 10000, 16000, kRate),
                -12.0, 1.5);

    // The tone lifts its bins: it comes out as it went in.
    const size_t toneFrom = size_t(4.3 * kRate), toneLength = size_t(0.6 * kRate);
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(ToneDb(out[ch], toneFrom, toneLength, kToneHz, kRate),
                    ToneDb(take[ch], toneFrom, toneLength, kToneHz, kRate), 0.5)
            << "channel " << ch;
}

TEST(OphranRender, OffIsTheTakeAlignedByTheReportedLatency)
{
    const auto take = NoisePhraseTone(3.0, kRate);
    for (const char* track : {"Track=off", "Track=on"}) {
        SCOPED_TRACE(track);
        const auto out = Render("off", take, {"On=off", track});
        ASSERT_EQ(out.size(), 2u);
        double worst = 0.0;
        for (size_t ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(out[ch].size(), take[ch].size());
            for (size_t i = 0; i < take[ch].size(); ++i)
                worst = std::max(worst, std::fabs(out[ch][i] - double(float(take[ch][i]))));
        }
        // A sample off would leave errors of the noise's size (1e-3); 32-bit rounding is below 1e-9.
        EXPECT_LT(worst, 1e-7);
    }
}

} // namespace
} // namespace nuvel::ophran::test
