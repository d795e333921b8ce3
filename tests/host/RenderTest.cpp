// `nuvel-host render` end to end on the pass-through fixture: the generated voice comes out as it went in, with
// its length and timing, and bad arguments fail with their exit status instead of writing a file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tools/nuvel-host/AudioFile.h"
#include "tools/nuvel-host/CommandLine.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/TestVoice.h"

namespace nuvel::host {
namespace {

namespace fs = std::filesystem;

fs::path TempPath(const std::string& name)
{
    return platform::TempFolder() / ("nuvel-host-render-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
}

int Render(const std::vector<std::string>& args)
{
    CommandLine cmd;
    std::string error;
    std::vector<std::string> all{"render"};
    all.insert(all.end(), args.begin(), args.end());
    if (!ParseCommandLine(all, {"param", "state", "input"}, cmd, error)) return -1;
    return RunRender(cmd);
}

TEST(Render, TestVoiceThroughAPassThroughComesOutUnchanged)
{
    const fs::path out = TempPath("voice.wav");
    ASSERT_EQ(Render({NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--param", "Gain=-6"}), 0);
    std::string error;
    auto reader = WavReader::Open(out, error);
    ASSERT_TRUE(reader) << error;
    const auto voice = MakeTestVoice();
    ASSERT_EQ(reader->NumChannels(), 2);
    EXPECT_EQ(reader->SampleRateHz(), kTestVoiceSampleRateHz);
    ASSERT_EQ(reader->NumFrames(), static_cast<int64_t>(voice[0].size()));
    std::vector<double> frames(2 * voice[0].size());
    ASSERT_EQ(reader->Read(frames.data(), reader->NumFrames()), reader->NumFrames());
    for (size_t i = 0; i < voice[0].size(); ++i)
        for (size_t ch = 0; ch < 2; ++ch)
            ASSERT_NEAR(frames[2 * i + ch], voice[ch][i], 6e-8) << "frame " << i; // 32-bit float file
    reader.reset();
    fs::remove(out);
}

TEST(Render, RefusesBadArguments)
{
    const fs::path badState = TempPath("bad-state.bin");
    std::ofstream(badState, std::ios::binary) << "xyz";
    const fs::path out = TempPath("never.wav");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"unknown parameter", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--param", "Nope=1"}, 2},
        {"value that is no value", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--param", "Gain=loud"}, 2},
        {"assignment without a name", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--param", "=3"}, 2},
        {"state the plug-in refuses", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--state", badState.string()}, 1},
        {"missing state file", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--state", TempPath("none").string()}, 1},
        {"missing input file", {NUVEL_FIXTURE_BUNDLE, TempPath("none.wav").string(), out.string()}, 1},
        {"no such plug-in", {TempPath("None.vst3").string(), "--input", "test-voice", out.string()}, 2},
        {"no output named", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice"}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Render(c.args), c.status) << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
    fs::remove(badState);
}

} // namespace
} // namespace nuvel::host
