// `nuvel-host render` end to end on the pass-through fixture: the generated voice comes out as it went in, with
// its length and timing, and bad arguments fail with their exit status instead of writing a file.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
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

// Runs `render` in-process on the fixture plug-in and judges it by its exit status, the file it
// writes and what it says on standard error. Render parses the arguments and calls RunRender.
// Where the messages matter, RenderStandardError wraps that call, pointing the process's standard
// error at a pipe or a pseudo-terminal while a thread collects the text. That redirection affects
// the whole process, so nothing else should write to standard error meanwhile. Output paths carry
// the process id, and the tests remove the files they make.
fs::path TempPath(const std::string& name)
{
    return platform::TempFolder() / ("nuvel-host-render-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
}

// Gives -1 when the parser refuses the arguments, so that can't be mistaken for RunRender's 1 or
// 2.
int Render(const std::vector<std::string>& args)
{
    CommandLine cmd;
    std::string error;
    std::vector<std::string> all{"render"};
    all.insert(all.end(), args.begin(), args.end());
    if (!ParseCommandLine(all, {"param", "state", "input", "preset"}, cmd, error)) return -1;
    return RunRender(cmd);
}

// Runs body with the standard error stream on fd and gives back what came out of readFd while it ran.
std::string WithStandardError(int fd, int readFd, const std::function<void()>& body)
{
    std::string text;
    // The reader has to run alongside the body: a pipe or terminal buffers only a limited amount,
    // and a body that filled it would block with nobody reading.
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(readFd, buffer, sizeof(buffer))) > 0;)
            text.append(buffer, size_t(n));
    });
    // Text buffered earlier must leave through the old stream, or it would end up in the capture.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    body();
    // Flushed while the descriptor still points at `fd`; after the switch back, leftover text
    // would miss the capture.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Joined only after standard error is restored, since that closes the last write end and lets
    // the read loop finish. Joining earlier would wait forever. `text` belongs to the reader until
    // this returns.
    reader.join();
    return text;
}

// What a render writes to its standard error when that is a pipe, or a terminal.
std::string RenderStandardError(const std::vector<std::string>& args, bool isTerminal, int& status)
{
    int writeEnd = -1, readEnd = -1;
    if (isTerminal) {
        // openpty gives the controlling side first, which is the end to read; the side that
        // behaves as a terminal becomes standard error. WithStandardError closes the write end,
        // and this function closes the read end.
        EXPECT_EQ(::openpty(&readEnd, &writeEnd, nullptr, nullptr, nullptr), 0);
    } else {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    // The terminal's other end reads until the last writer is gone (then EIO), like the pipe's (then 0).
    const std::string text = WithStandardError(writeEnd, readEnd, [&] { status = Render(args); });
    ::close(readEnd);
    return text;
}

TEST(Render, UnknownParameterNameAnswersWithTheNearestNames)
{
    const fs::path out = TempPath("never-named.wav");
    int status = 0;
    const std::string text = RenderStandardError(
        {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--param", "gian=3"}, false, status);
    EXPECT_EQ(status, 2);
    // The comma after "Gain" shows that further suggestions follow, while the check on "Frequency"
    // below shows that the list is cut short.
    EXPECT_NE(text.find("no parameter \"gian\"; nearest: \"Gain\", "), std::string::npos) << text;
    EXPECT_NE(text.find("nuvel-host info " NUVEL_FIXTURE_BUNDLE), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Frequency\""), std::string::npos) << "not every name: " << text;
    EXPECT_FALSE(fs::exists(out));
}

TEST(Render, ProgressOnlyOnATerminal)
{
    // Longer than the renders that print no progress at all.
    const fs::path in = TempPath("long.wav");
    const fs::path out = TempPath("long-out.wav");
    {
        std::string error;
        auto writer = WavWriter::Open(in, 2, 8000.0, WavSampleFormat::kFloat32, error);
        ASSERT_TRUE(writer) << error;
        // 12 s at 8000 Hz in two channels: 96000 frames, 192000 interleaved samples. Write counts
        // frames, not samples.
        const std::vector<double> silence(2 * 8000 * 12, 0.0);
        ASSERT_TRUE(writer->Write(silence.data(), 8000 * 12));
        ASSERT_TRUE(writer->Close(error)) << error;
    }
    for (const bool isTerminal : {false, true}) {
        SCOPED_TRACE(isTerminal ? "terminal" : "pipe");
        int status = -1;
        const std::string text = RenderStandardError({NUVEL_FIXTURE_BUNDLE, in.string(), out.string()}, isTerminal, status);
        EXPECT_EQ(status, 0) << text;
        // Compares presence with isTerminal, so it demands progress on the terminal and forbids it
        // on the pipe.
        EXPECT_EQ(text.find("rendering ") != std::string::npos, isTerminal) << text;
        if (isTerminal) {
            EXPECT_NE(text.find("100 %"), std::string::npos) << text;
        }
        fs::remove(out);
    }
    fs::remove(in);
}

TEST(Render, TestVoiceThroughAPassThroughComesOutUnchanged)
{
    const fs::path out = TempPath("voice.wav");
    // The fixture passes audio through whatever its Gain, so setting -6 must be accepted and still
    // leave the samples as they were.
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
    // Sample i is compared with sample i, so a delay of even one frame would fail. Rounding to a
    // 32-bit float moves a value below 1 by at most about 3e-8, within the tolerance.
    for (size_t i = 0; i < voice[0].size(); ++i)
        for (size_t ch = 0; ch < 2; ++ch)
            ASSERT_NEAR(frames[2 * i + ch], voice[ch][i], 6e-8) << "frame " << i; // 32-bit float file
    reader.reset();
    fs::remove(out);
}

TEST(Render, LoadsTheFactoryPresetAsThePageDoes)
{
    const fs::path out = TempPath("preset.wav");
    int status = -1;
    const std::string said =
        RenderStandardError({NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--preset", "2"}, false, status);
    EXPECT_EQ(status, 0) << said;
    // Matched as raw text, so it depends on the keys being in alphabetical order with no spaces
    // between them.
    EXPECT_NE(said.find(R"("index":2,"kind":"factory","modified":false,"name":"Bright")"), std::string::npos) << said;
    fs::remove(out);
}

TEST(Render, RefusesBadArguments)
{
    const fs::path badState = TempPath("bad-state.bin");
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a render opens it.
    std::ofstream(badState, std::ios::binary) << "xyz";
    const fs::path out = TempPath("never.wav");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    // Status 2 stands for arguments that can't be used, and 1 for state or input files that are
    // missing or refused. Preset 3 is refused here, though the preset test loads 2.
    const Case cases[] = {
        {"unknown parameter", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--param", "Nope=1"}, 2},
        {"value that is no value", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--param", "Gain=loud"}, 2},
        {"assignment without a name", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--param", "=3"}, 2},
        {"state the plug-in refuses", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--state", badState.string()}, 1},
        {"missing state file", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--state", TempPath("none").string()}, 1},
        {"missing input file", {NUVEL_FIXTURE_BUNDLE, TempPath("none.wav").string(), out.string()}, 1},
        {"no such plug-in", {TempPath("None.vst3").string(), "--input", "test-voice", out.string()}, 2},
        {"no output named", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice"}, 2},
        {"no such factory preset", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--preset", "3"}, 2},
        {"a preset that is no number", {NUVEL_FIXTURE_BUNDLE, "--input", "test-voice", out.string(), "--preset", "1.5"}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Render(c.args), c.status) << c.what;
        // Checked after each case, so a refusal that had already created the output file is caught
        // at the case that did it.
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
    fs::remove(badState);
}

} // namespace
} // namespace nuvel::host
