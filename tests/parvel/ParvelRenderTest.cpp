// `nuvel-host render` through the built NuvelParvel.vst3, measured from outside: the static curve on a steady
// sine, the limiter's ceiling, and a signal below the threshold coming back unchanged once the render has taken
// off the latency the plug-in reports (a look-ahead reported wrong would leave the output shifted).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tests/support/HostRender.h"
#include "tools/nuvel-host/CommandLine.h"
#include "tools/nuvel-host/Commands.h"

namespace nuvel::host {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 48000.0;

fs::path TempPath(const std::string& name)
{
    return platform::TempFolder() / ("parvel-render-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
}

using Channels = std::vector<std::vector<double>>;

// The compressor alone on its static curve (threshold -20 dB, ratio 4, knee 6 dB, 50 ms RMS), with every
// setting the measurement depends on stated.
const std::vector<std::string> kPlain = {
    "Threshold=-20", "Ratio=4",          "Knee=6",           "Wider Knee=0",       "Detector=RMS",
    "RMS Window=50", "Longer RMS=0",     "Attack=10",        "Release=200",        "Auto Release=off",
    "Makeup=0",      "Auto Makeup=off",  "Adaptive Makeup=off", "SC HPF=Off",      "Mix=100",
    "Lookahead=off", "In=on",            "Track=off",        "Limiter=off",        "Auto Level=off",
};

// Renders the stereo input with kPlain and then the given parameters; the output's channels, or nothing when the
// render failed.
Channels Render(const std::string& name, const Channels& input, const std::vector<std::string>& params)
{
    const fs::path in = TempPath(name + "-in.wav"), out = TempPath(name + "-out.wav");
    std::string error;
    {
        auto writer = WavWriter::Open(in, 2, kRate, WavSampleFormat::kFloat32, error);
        EXPECT_TRUE(writer) << error;
        if (!writer)
            return {};
        std::vector<double> interleaved;
        for (size_t i = 0; i < input[0].size(); ++i)
            interleaved.insert(interleaved.end(), {input[0][i], input[1][i]});
        EXPECT_TRUE(writer->Write(interleaved.data(), int64_t(input[0].size())));
        EXPECT_TRUE(writer->Close(error)) << error;
    }
    std::vector<std::string> args{"render", NUVEL_PARVEL_BUNDLE, in.string(), out.string()};
    for (const std::vector<std::string>* list : {&kPlain, &params})
        for (const std::string& p : *list) {
            args.push_back("--param");
            args.push_back(p);
        }
    CommandLine cmd;
    EXPECT_TRUE(ParseCommandLine(args, {"param", "state", "input"}, cmd, error)) << error;
    const int status = RunRender(cmd);
    fs::remove(in);
    if (status != 0)
        return {};
    auto channels = test::ReadChannels(out);
    fs::remove(out);
    return channels;
}

std::vector<double> SineAtRms(double rmsDb, double hz, size_t frames)
{
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0);
    std::vector<double> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate);
    return x;
}

double RmsDb(const std::vector<double>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += x[i] * x[i];
    return 10.0 * std::log10(sum / double(x.size() - from));
}

// Static curve: 7.5 dB off a -10 dBFS RMS sine; an infinite ratio holds it at the threshold; below the knee
// nothing changes.
TEST(ParvelRender, SteadySinesFollowTheStaticCurve)
{
    struct Case {
        const char* ratio;
        double inDb, outDb;
    };
    const Case cases[] = {{"4", -10, -17.5}, {"100", -10, -20}, {"4", -30, -30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << ", " << c.inDb << " dBFS");
        const std::vector<double> sine = SineAtRms(c.inDb, 2400, 96000);
        const Channels out = Render("curve", {sine, sine}, {std::string("Ratio=") + c.ratio});
        ASSERT_EQ(out.size(), 2u);
        for (const auto& channel : out)
            EXPECT_NEAR(RmsDb(channel, 72000), c.outDb, 0.02);
    }
}

TEST(ParvelRender, LimiterHoldsTheCeiling)
{
    for (const char* lookahead : {"on", "off"}) {
        SCOPED_TRACE(std::string("Lookahead=") + lookahead);
        std::mt19937 rng(3);
        std::normal_distribution<double> dist(0.0, 0.3);
        Channels in(2, std::vector<double>(48000));
        for (size_t i = 0; i < in[0].size(); ++i) {
            in[0][i] = std::clamp(dist(rng), -1.0, 1.0);
            in[1][i] = 0.8 * in[0][i];
        }
        for (size_t i = 0; i < in[0].size(); i += 4000)
            in[0][i] = 1.0;
        const Channels out = Render("limiter", in,
                                    {"Limiter=on", "Ceiling=-6", "Makeup=12", "Ratio=2",
                                     std::string("Lookahead=") + lookahead});
        ASSERT_EQ(out.size(), 2u);
        double peak = 0.0;
        for (const auto& channel : out)
            for (size_t i = 1440; i < channel.size(); ++i)
                peak = std::max(peak, std::fabs(channel[i]));
        // -6 dB is 0.501187; the file's 32-bit floats round it by less than 3e-8.
        EXPECT_LE(peak, 0.50119);
        EXPECT_GT(peak, 0.45);
    }
}

// Far below the threshold with no make-up the compressor passes its input: only the look-ahead's delay remains,
// which the render removes by the reported latency, 96 samples with the look-ahead and 0 with Track.
TEST(ParvelRender, QuietSignalComesBackAlignedByTheReportedLatency)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> dist(0.0, 0.003);
    Channels in(2, std::vector<double>(24000));
    for (size_t i = 0; i < in[0].size(); ++i) {
        in[0][i] = dist(rng);
        in[1][i] = -0.5 * in[0][i];
    }
    for (const auto& settings : std::vector<std::vector<std::string>>{
             {"Lookahead=on"}, {"Lookahead=on", "Track=on"}, {"Lookahead=off"}}) {
        SCOPED_TRACE(settings.back());
        const Channels out = Render("aligned", in, settings);
        ASSERT_EQ(out.size(), 2u);
        double worst = 0.0;
        for (size_t ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(out[ch].size(), in[ch].size());
            for (size_t i = 0; i < in[ch].size(); ++i)
                worst = std::max(worst, std::fabs(out[ch][i] - double(float(in[ch][i]))));
        }
        // A sample off would leave errors of the noise's size (about 3e-3); 32-bit rounding is below 1e-9.
        EXPECT_LT(worst, 1e-7);
    }
}

} // namespace
} // namespace nuvel::host
