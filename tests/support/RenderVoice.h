#pragma once
// `nuvel-host render` of the test voice through a built plug-in, read back: the output's channels, or nothing
// when the render failed. The render takes the reported latency off, so the output lines up with the voice.
#include <algorithm>
#include <cmath>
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

namespace nuvel::host {

inline std::vector<std::vector<double>> RenderTestVoice(const std::string& bundle, const std::string& name,
                                                        const std::vector<std::string>& params)
{
    namespace fs = std::filesystem;
    const fs::path out = platform::TempFolder() /
                         ("render-" + std::to_string(platform::CurrentProcessId()) + "-" + name + ".wav");
    std::vector<std::string> args{"render", bundle, "--input", "test-voice", out.string()};
    for (const std::string& p : params) {
        args.push_back("--param");
        args.push_back(p);
    }
    CommandLine cmd;
    std::string error;
    EXPECT_TRUE(ParseCommandLine(args, {"param", "state", "input"}, cmd, error)) << error;
    if (RunRender(cmd) != 0)
        return {};
    auto reader = WavReader::Open(out, error);
    EXPECT_TRUE(reader) << error;
    if (!reader)
        return {};
    const int numChannels = reader->NumChannels();
    const int64_t numFrames = reader->NumFrames();
    std::vector<double> interleaved(size_t(numChannels * numFrames));
    EXPECT_EQ(reader->Read(interleaved.data(), numFrames), numFrames);
    reader.reset();
    fs::remove(out);
    std::vector<std::vector<double>> channels(size_t(numChannels), std::vector<double>(size_t(numFrames), 0.0));
    for (int64_t i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            channels[size_t(ch)][size_t(i)] = interleaved[size_t(i * numChannels + ch)];
    return channels;
}

// The largest difference, sample for sample, between a render and the test voice; infinity when the render failed
// or is not the voice's shape.
inline double WorstDifferenceFromVoice(const std::vector<std::vector<double>>& out)
{
    const auto voice = MakeTestVoice();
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

} // namespace nuvel::host
