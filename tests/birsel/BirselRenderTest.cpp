// `nuvel-host render` through the built NuvelBirsel.vst3, measured from outside: a sung voice recorded with a fixed
// resonance at 3 kHz comes back with the resonance lowered and the rest of the voice within what the suppressor may
// do, measured by DFT; Res In off and Mix 0 give the test voice back aligned by the reported latency.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/birsel/BirselTestSupport.h"
#include "tests/support/RenderTestKit.h"
#include "tools/nuvel-host/AudioFile.h"

namespace nuvel::host {
namespace {

constexpr double kRate = 48000.0;

// A 32-bit file of the resonant voice on both channels.
std::filesystem::path WriteVoice(const std::vector<double>& voice)
{
    const std::filesystem::path file = rendertest::TempPath("birsel", "voice.wav");
    std::string error;
    auto writer = WavWriter::Open(file, 2, kRate, WavSampleFormat::kFloat32, error);
    EXPECT_TRUE(writer) << error;
    if (!writer)
        return file;
    std::vector<double> interleaved(2 * voice.size());
    for (size_t i = 0; i < voice.size(); ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = voice[i];
    EXPECT_TRUE(writer->Write(interleaved.data(), int64_t(voice.size())));
    EXPECT_TRUE(writer->Close(error)) << error;
    return file;
}

// A resonance that stays in place while the voice moves is lowered, by no more than Depth; below the focus band
// nothing changes, inside it nothing is raised and nothing is cut as much as the resonance.
TEST(BirselRender, LowersTheResonanceOfAVoiceAndLeavesTheRest)
{
    const std::vector<double> voice = test::ResonantVoice(size_t(8 * kRate), kRate, 3000.0, 15.0);
    const std::filesystem::path in = WriteVoice(voice);
    const double depthDb = 6.0;
    const auto out = rendertest::Render(NUVEL_BIRSEL_BUNDLE, {in.string()}, rendertest::TempPath("birsel", "out.wav"),
                                        {"Auto Level=off", "Depth=6", "Selectivity=7", "Persistence=50"});
    std::filesystem::remove(in);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), voice.size());
    EXPECT_EQ(out[0], out[1]) << "identical channels stay identical";

    // After four seconds of learning, 1.4 s of the output against the same stretch of the input.
    const size_t from = size_t(4 * kRate);
    const std::vector<double> before = test::PowerSpectrum(voice, from, 65536);
    const std::vector<double> after = test::PowerSpectrum(out[0], from, 65536);
    auto change = [&](double lo, double hi) {
        return test::BandDb(after, lo, hi, kRate) - test::BandDb(before, lo, hi, kRate);
    };
    const double atResonance = change(2850.0, 3150.0);
    EXPECT_LT(atResonance, -2.0);
    EXPECT_GE(atResonance, -depthDb - 0.5);
    struct Band {
        double lo, hi, mostCutDb;
    };
    const Band others[] = {{150.0, 450.0, 0.3}, {1000.0, 1800.0, depthDb}, {6000.0, 9000.0, depthDb}};
    for (const Band& b : others) {
        SCOPED_TRACE(b.lo);
        const double c = change(b.lo, b.hi);
        EXPECT_LE(c, 0.3);
        EXPECT_GE(c, -b.mostCutDb);
        EXPECT_GT(c, atResonance) << "the resonance is the spot cut most";
    }
}

// A latency reported one sample wrong would leave errors of the size of the voice's sample-to-sample steps.
TEST(BirselRender, PassingPathsAreTheVoiceDelayedByTheReportedLatency)
{
    struct Case {
        const char* name;
        std::vector<std::string> params;
    };
    const Case cases[] = {
        {"out", {"Res In=Out", "Quality=High"}},
        {"mix0", {"Mix=0", "Quality=Low"}},
        {"track", {"Track=on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = test::RenderThroughHost(NUVEL_BIRSEL_BUNDLE, "test-voice", std::string("birsel-") + c.name,
                                                 c.params);
        // A 32-bit file: rounding only.
        EXPECT_LT(test::WorstDifferenceFromVoice(out), 1e-6);
    }
}

} // namespace
} // namespace nuvel::host
