#pragma once
// `nuvel-host render` run in process on a built plug-in, for the render suites: the output file read back as one
// vector per channel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tools/nuvel-host/AudioFile.h"
#include "tools/nuvel-host/CommandLine.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::test {

// A file in the temporary folder, unique to this process and name.
inline std::filesystem::path RenderTempPath(const std::string& name)
{
    return platform::TempFolder() / ("nuvel-render-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
}

inline std::vector<std::vector<double>> ReadChannels(const std::filesystem::path& file)
{
    std::string error;
    auto reader = host::WavReader::Open(file, error);
    EXPECT_TRUE(reader) << error;
    if (!reader)
        return {};
    const int numChannels = reader->NumChannels();
    const int64_t numFrames = reader->NumFrames();
    std::vector<double> interleaved(size_t(numChannels * numFrames));
    EXPECT_EQ(reader->Read(interleaved.data(), numFrames), numFrames);
    std::vector<std::vector<double>> channels(size_t(numChannels), std::vector<double>(size_t(numFrames), 0.0));
    for (int64_t i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            channels[size_t(ch)][size_t(i)] = interleaved[size_t(i * numChannels + ch)];
    return channels;
}

// Runs "render BUNDLE <inputArgs...> OUT" with a --param per "NAME=VALUE" setting, reads OUT back and removes it.
// The output's channels, or nothing when the render failed.
inline std::vector<std::vector<double>> RenderToChannels(const std::string& bundle,
                                                         const std::vector<std::string>& inputArgs,
                                                         const std::filesystem::path& out,
                                                         const std::vector<std::string>& params)
{
    std::vector<std::string> args{"render", bundle};
    args.insert(args.end(), inputArgs.begin(), inputArgs.end());
    args.push_back(out.string());
    for (const std::string& p : params) {
        args.push_back("--param");
        args.push_back(p);
    }
    host::CommandLine cmd;
    std::string error;
    EXPECT_TRUE(host::ParseCommandLine(args, {"param", "state", "input"}, cmd, error)) << error;
    if (host::RunRender(cmd) != 0)
        return {};
    auto channels = ReadChannels(out);
    std::filesystem::remove(out);
    return channels;
}

// Renders input ("test-voice" or a WAV file) through bundle with the given "NAME=VALUE" parameters; the output's
// channels, or nothing when the render failed.
inline std::vector<std::vector<double>> RenderThroughHost(const std::string& bundle, const std::string& input,
                                                          const std::string& name,
                                                          const std::vector<std::string>& params)
{
    return RenderToChannels(bundle, {"--input", input}, RenderTempPath(name + ".wav"), params);
}

// The test voice through one bundle, each render in a file named prefix + name.
struct VoiceRender {
    std::string bundle, prefix;

    std::vector<std::vector<double>> operator()(const std::string& name, const std::vector<std::string>& params) const
    {
        return RenderThroughHost(bundle, "test-voice", prefix + name, params);
    }
};

// The largest difference, sample for sample, between a render of the test voice and the voice; infinity when the
// render failed or is not the voice's shape.
inline double WorstDifferenceFromVoice(const std::vector<std::vector<double>>& out)
{
    const auto voice = host::MakeTestVoice();
    if (out.size() != voice.size())
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (size_t ch = 0; ch < voice.size(); ++ch) {
        if (out[ch].size() != voice[ch].size())
            return std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < voice[ch].size(); ++i)
            worst = std::max(worst, std::fabs(out[ch][i] - voice[ch][i]));
    }
    return worst;
}

// A render's name (in its file's name) and its "NAME=VALUE" parameters.
struct NamedRender {
    const char* name;
    std::vector<std::string> params;
};

// Each render, render(name, params), is the test voice again: a 32-bit file, rounding only.
template <class Render>
void ExpectRendersAreTheVoice(Render render, const std::vector<NamedRender>& cases)
{
    for (const NamedRender& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(WorstDifferenceFromVoice(render(c.name, c.params)), 1e-6);
    }
}

} // namespace nuvel::test
