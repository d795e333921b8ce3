// `nuvel-host render` through the built NuvelLormen.vst3, measured from outside: a steady 1 kHz sine comes out
// lowered by the cell's settled reduction, and the dry signal (Mix 0) comes back aligned by the latency the
// plug-in reports, with and without Track.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/saturation/SaturationTestSupport.h"
#include "tests/support/RenderTestKit.h"

namespace nuvel::host {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 48000.0;

// Writes the mono signal as a 32-bit float file.
bool WriteWav(const fs::path& file, const std::vector<double>& x)
{
    std::string error;
    auto writer = WavWriter::Open(file, 1, kRate, WavSampleFormat::kFloat32, error);
    EXPECT_TRUE(writer) << error;
    if (!writer)
        return false;
    const bool isWritten = writer->Write(x.data(), int64_t(x.size()));
    EXPECT_TRUE(writer->Close(error)) << error;
    return isWritten;
}

// Renders the mono signal with the given parameters; the first output channel, or nothing when the render failed.
std::vector<double> Render(const std::string& name, const std::vector<double>& input, const std::vector<std::string>& params)
{
    const fs::path in = rendertest::TempPath("lormen-render", name + "-in.wav");
    if (!WriteWav(in, input))
        return {};
    auto channels = rendertest::Render(NUVEL_LORMEN_BUNDLE, {in.string()},
                                       rendertest::TempPath("lormen-render", name + ".wav"), params);
    fs::remove(in);
    return channels.empty() ? std::vector<double>{} : channels[0];
}

// Every processing parameter stated: a fresh instance holds "Default", with Auto Level on.
const std::vector<std::string> kPlain = {"Peak Reduction=50", "Gain=0", "Emphasis=0", "SC HPF=Off", "Mix=100",
                                         "On=on", "Voicing=Warm", "Fast Catch=off", "Auto Level=off"};

std::vector<std::string> With(std::vector<std::string> params, const std::vector<std::string>& more)
{
    params.insert(params.end(), more.begin(), more.end());
    return params;
}

TEST(LormenRender, SteadySineIsLoweredByTheSettledReduction)
{
    struct Case {
        const char* mode;
        const char* track;
        double reductionDb;
    };
    // Full scale at 0 dB of drive: 20 dB over the threshold, (R - 1) 20 / R dB of reduction.
    const Case cases[] = {{"Compress", "off", 40.0 / 3.0}, {"Limit", "off", 18.0}, {"Limit", "on", 18.0}};
    const std::vector<double> input = test::sine(int(2 * kRate), 1000.0, kRate, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << ", Track " << c.track);
        const auto out = Render(std::string(c.mode) + c.track, input,
                                With(kPlain, {std::string("Mode=") + c.mode, std::string("Track=") + c.track}));
        ASSERT_EQ(out.size(), input.size());
        const int tail = int(kRate / 10);
        const double amplitude = test::amplitudeAt(out.data() + out.size() - size_t(tail), tail, 1000.0, kRate);
        // The colour stage moves the fundamental by a few hundredths of a dB at this level.
        EXPECT_NEAR(-test::toDb(amplitude), c.reductionDb, 0.1);
    }
}

// The render drops the reported latency: a latency reported one sample wrong would leave errors of the size of
// the sine's sample-to-sample steps (about 3e-2 here).
TEST(LormenRender, DryOnlyComesBackAligned)
{
    const std::vector<double> input = test::sine(int(kRate / 2), 440.0, kRate, 0.5);
    for (const char* track : {"off", "on"}) {
        SCOPED_TRACE(testing::Message() << "Track " << track);
        const auto out = Render(std::string("dry-") + track, input, With(kPlain, {"Mix=0", std::string("Track=") + track}));
        ASSERT_EQ(out.size(), input.size());
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ(float(out[i]), float(input[i])) << "frame " << i;
    }
}

} // namespace
} // namespace nuvel::host
