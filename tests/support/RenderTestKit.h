#pragma once
// What the render suites share: `nuvel-host render` run in process on a built bundle, and its output file read
// back as channels.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tools/nuvel-host/AudioFile.h"
#include "tools/nuvel-host/CommandLine.h"
#include "tools/nuvel-host/Commands.h"

namespace nuvel::rendertest {

// A file in the temporary folder, unique to this process: <prefix>-<process id>-<name>.
inline std::filesystem::path TempPath(const std::string& prefix, const std::string& name)
{
    return platform::TempFolder() / (prefix + "-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
}

// Runs "render BUNDLE <inputArgs...> OUT" with a --param per setting, reads OUT back and removes it. The output's
// channels, or nothing when the render failed.
inline std::vector<std::vector<double>> Render(const std::string& bundle, const std::vector<std::string>& inputArgs,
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
    auto reader = host::WavReader::Open(out, error);
    EXPECT_TRUE(reader) << error;
    if (!reader)
        return {};
    const int numChannels = reader->NumChannels();
    const int64_t numFrames = reader->NumFrames();
    std::vector<double> interleaved(size_t(numChannels * numFrames));
    EXPECT_EQ(reader->Read(interleaved.data(), numFrames), numFrames);
    reader.reset();
    std::filesystem::remove(out);
    std::vector<std::vector<double>> channels(size_t(numChannels), std::vector<double>(size_t(numFrames), 0.0));
    for (int64_t i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            channels[size_t(ch)][size_t(i)] = interleaved[size_t(i * numChannels + ch)];
    return channels;
}

} // namespace nuvel::rendertest
