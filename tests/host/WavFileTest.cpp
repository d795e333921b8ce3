// WAV I/O of `render` (libsndfile; Linux build only): what is written reads back at the format's resolution,
// PCM clips rather than wraps, and unreadable files give a reason instead of a reader.
#include "tools/nuvel-host/AudioFile.h"

#if defined(NUVEL_HOST_HAS_SNDFILE)

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace nuvel::host {
namespace {

namespace fs = std::filesystem;

fs::path TempWav(const std::string& name)
{
    return platform::TempFolder() / ("nuvel-host-test-" + std::to_string(platform::CurrentProcessId()) + "-" + name + ".wav");
}

struct TempFile {
    fs::path path;
    ~TempFile() { std::error_code ec; fs::remove(path, ec); }
};

TEST(WavFile, RoundTripAtEachFormatsResolution)
{
    struct Case {
        WavSampleFormat format;
        // One quantisation step of the format (libsndfile scales by 2^(n-1) - 1 on writing, 2^(n-1) on reading,
        // and may truncate); float: its relative precision at full scale.
        double tolerance;
    };
    const Case cases[] = {
        {WavSampleFormat::kPcm16, 1.0 / 32768.0},
        {WavSampleFormat::kPcm24, 1.0 / 8388608.0},
        {WavSampleFormat::kFloat32, 6e-8},
    };
    constexpr int kChannels = 3;
    constexpr int64_t kFrames = 4097; // not a multiple of any buffer size
    std::vector<double> written(kChannels * kFrames);
    for (int64_t i = 0; i < kFrames; ++i)
        for (int ch = 0; ch < kChannels; ++ch)
            written[static_cast<size_t>(i * kChannels + ch)] = 0.9 * std::sin(0.01 * static_cast<double>(i) * (ch + 1));

    for (const Case& c : cases) {
        SCOPED_TRACE(WavSampleFormatName(c.format));
        TempFile file{TempWav(WavSampleFormatName(c.format))};
        std::string error;
        {
            auto writer = WavWriter::Open(file.path, kChannels, 44100.0, c.format, error);
            ASSERT_TRUE(writer) << error;
            ASSERT_TRUE(writer->Write(written.data(), 1000));
            ASSERT_TRUE(writer->Write(written.data() + 1000 * kChannels, kFrames - 1000));
            ASSERT_TRUE(writer->Close(error)) << error;
        }
        auto reader = WavReader::Open(file.path, error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(reader->NumChannels(), kChannels);
        EXPECT_EQ(reader->SampleRateHz(), 44100.0);
        EXPECT_EQ(reader->NumFrames(), kFrames);
        EXPECT_EQ(reader->SuggestedOutputFormat(), c.format); // a render keeps the input's resolution
        std::vector<double> back(written.size() + kChannels, 99.0);
        EXPECT_EQ(reader->Read(back.data(), kFrames + 1), kFrames);
        for (size_t i = 0; i < written.size(); ++i) ASSERT_NEAR(back[i], written[i], c.tolerance) << "sample " << i;
        EXPECT_EQ(reader->Read(back.data(), 1), 0);
    }
}

TEST(WavFile, PcmClipsFloatKeepsOvers)
{
    const std::vector<double> hot = {1.5, -1.5, 0.25};
    struct Case {
        WavSampleFormat format;
        double expected[3];
    };
    const Case cases[] = {
        {WavSampleFormat::kPcm16, {32767.0 / 32768.0, -1.0, 0.25}},
        {WavSampleFormat::kFloat32, {1.5, -1.5, 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WavSampleFormatName(c.format));
        TempFile file{TempWav(std::string("hot-") + WavSampleFormatName(c.format))};
        std::string error;
        {
            auto writer = WavWriter::Open(file.path, 1, 48000.0, c.format, error);
            ASSERT_TRUE(writer) << error;
            ASSERT_TRUE(writer->Write(hot.data(), 3));
            ASSERT_TRUE(writer->Close(error));
        }
        auto reader = WavReader::Open(file.path, error);
        ASSERT_TRUE(reader) << error;
        double back[3] = {};
        ASSERT_EQ(reader->Read(back, 3), 3);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c.expected[i], 1e-6) << i;
    }
}

TEST(WavFile, UnreadableFilesGiveAReason)
{
    TempFile garbage{TempWav("garbage")};
    {
        std::ofstream out(garbage.path, std::ios::binary);
        out << "RIFF\x10\x00\x00\x00WAVEfmt this is not a wave file at all";
    }
    const fs::path cases[] = {TempWav("does-not-exist"), garbage.path, platform::TempFolder()};
    for (const fs::path& path : cases) {
        std::string error;
        EXPECT_EQ(WavReader::Open(path, error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    std::string error;
    EXPECT_EQ(WavWriter::Open(platform::TempFolder() / "no-such-folder" / "x.wav", 2, 48000.0, WavSampleFormat::kPcm16, error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace nuvel::host

#endif
