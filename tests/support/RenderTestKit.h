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
#include "tests/support/HostRender.h"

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
    auto channels = test::ReadChannels(out);
    std::filesystem::remove(out);
    return channels;
}

} // namespace nuvel::rendertest
