// WAV I/O of `render`: what is written reads back at the format's resolution, PCM clips rather than wraps, and
// unreadable files give a reason instead of a reader.
#include "tools/nuvel-host/AudioFile.h"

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

// The process id keeps test runs that overlap on one machine from sharing files. Within a process
// the same name gives the same path again, so two live TempFile objects must not use one name.
fs::path TempWav(const std::string& name)
{
    return platform::TempFolder() / ("nuvel-host-test-" + std::to_string(platform::CurrentProcessId()) + "-" + name + ".wav");
}

// Removes the file when the scope ends, also when a failed ASSERT returns early. The error_code
// overload keeps a failed removal from throwing out of the destructor. Declare it before the
// writer or reader, so that those are destroyed, and let go of the file, first.
struct TempFile {
    fs::path path;
    ~TempFile() { std::error_code ec; fs::remove(path, ec); }
};

TEST(WavFile, RoundTripAtEachFormatsResolution)
{
    struct Case {
        WavSampleFormat format;
        // Half a quantisation step of the format (PCM scales by 2^(n-1) and rounds); float: its relative precision
        // at full scale.
        double tolerance;
    };
    const Case cases[] = {
        {WavSampleFormat::kPcm16, 0.5 / 32768.0},
        {WavSampleFormat::kPcm24, 0.5 / 8388608.0},
        {WavSampleFormat::kFloat32, 6e-8},
    };
    constexpr int kChannels = 3;
    // With three channels the 24-bit case holds 4097 * 9 = 36873 data bytes, an odd size, so it
    // also covers the pad byte that RIFF asks for after such a chunk.
    constexpr int64_t kFrames = 4097; // not a multiple of any buffer size
    std::vector<double> written(kChannels * kFrames);
    // Each channel has its own frequency, so swapped channels or a slipped frame show up as wrong
    // values. The peak of 0.9 stays clear of PCM clipping, which has its own test.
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
            // Write counts frames while the pointer counts samples, hence the step of 1000 *
            // kChannels. Two calls of unequal length check that the second carries on where the
            // first stopped.
            ASSERT_TRUE(writer->Write(written.data() + 1000 * kChannels, kFrames - 1000));
            ASSERT_TRUE(writer->Close(error)) << error;
        }
        auto reader = WavReader::Open(file.path, error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(reader->NumChannels(), kChannels);
        EXPECT_EQ(reader->SampleRateHz(), 44100.0);
        EXPECT_EQ(reader->NumFrames(), kFrames);
        EXPECT_EQ(reader->SuggestedOutputFormat(), c.format); // a render keeps the input's resolution
        // The buffer has room for one frame more than the file, because the next call asks for
        // 4098 frames and must report 4097. The fill of 99.0 lies far outside the signal, so a
        // sample left unwritten fails the comparison.
        std::vector<double> back(written.size() + kChannels, 99.0);
        EXPECT_EQ(reader->Read(back.data(), kFrames + 1), kFrames);
        for (size_t i = 0; i < written.size(); ++i) ASSERT_NEAR(back[i], written[i], c.tolerance) << "sample " << i;
        // At the end of the file a further read returns 0.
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
    // In 16-bit PCM 1.5 would scale to 49152, past the largest code 32767, so it must come back as
    // 32767/32768; -1.5 stops at -32768, which is exactly -1. The value 0.25 is 8192 steps and
    // shows that samples in range are left alone.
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
        // The tolerance is far below a 16-bit step of about 3.1e-5, so a result one code off
        // fails.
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
    // A path with no file, a file with unusable content and a folder must each give a null reader
    // and a reason. The error string is new for each path, so text from an earlier case cannot
    // satisfy the check.
    const fs::path cases[] = {TempWav("does-not-exist"), garbage.path, platform::TempFolder()};
    for (const fs::path& path : cases) {
        std::string error;
        EXPECT_EQ(WavReader::Open(path, error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    std::string error;
    // The writer follows the same contract: it does not create the missing folder but returns null
    // with a reason.
    EXPECT_EQ(WavWriter::Open(platform::TempFolder() / "no-such-folder" / "x.wav", 2, 48000.0, WavSampleFormat::kPcm16, error), nullptr);
    EXPECT_FALSE(error.empty());
}

// Files as other writers leave them, byte by byte: 16-bit stereo at 8 kHz with three frames (1, -1 and full
// scale), around which the cases put chunks, odd sizes and wrong fields.
std::string Chunk(const std::string& id, const std::string& body, uint32_t size)
{
    std::string c = id;
    // The size goes in low byte first and is taken as given, not from the body, so a case can
    // state a wrong one: 1000 is stored as E8 03 00 00.
    for (int b = 0; b < 4; ++b) c.push_back(char((size >> (8 * b)) & 0xFF));
    return c + body;
}
// The well-formed variant: it states the true size and pads an odd body with one zero that the
// size leaves out. "abcde" gives a size of 5 followed by six bytes.
std::string Chunk(const std::string& id, const std::string& body)
{
    return Chunk(id, body, uint32_t(body.size())) + (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string Riff(const std::string& body) { return Chunk("RIFF", "WAVE" + body); }
// The explicit length matters: built from the literal alone, the string would end at its first
// zero byte.
const std::string kFormat("\x01\x00\x02\x00\x40\x1f\x00\x00\x00\x7d\x00\x00\x04\x00\x10\x00", 16);
const std::string kFrames("\x01\x00\x01\x00\xff\xff\xff\xff\xff\x7f\x00\x80", 12);

TEST(WavFile, ChunksAsOtherWritersLeaveThem)
{
    struct Case {
        const char* what;
        std::string bytes;
        int64_t frames; // -1: refused
    };
    // Each copy differs from the valid format in a single byte, so a refusal can only come from
    // that field. The frame size of 3, for example, contradicts two 16-bit channels, which take 4
    // bytes.
    std::string adpcm = kFormat, wrongAlign = kFormat, noChannels = kFormat;
    adpcm[0] = 2;
    wrongAlign[12] = 3;
    noChannels[2] = 0;
    // Where the stated data size and the file disagree, the whole frames present count: 0xFFFFFFFF
    // still gives 3, and 14 bytes at 4 per frame give 3 with two bytes dropped. An empty data
    // chunk is a valid file of 0 frames, unlike a missing one.
    const Case cases[] = {
        {"plain", Riff(Chunk("fmt ", kFormat) + Chunk("data", kFrames)), 3},
        {"an odd-sized chunk before the format, padded",
         Riff(Chunk("LIST", "abcde") + Chunk("fmt ", kFormat) + Chunk("JUNK", "") + Chunk("data", kFrames)), 3},
        {"a data size past the end, as a streaming writer leaves it",
         Riff(Chunk("fmt ", kFormat) + Chunk("data", kFrames, 0xFFFFFFFF)), 3},
        {"a part frame at the end", Riff(Chunk("fmt ", kFormat) + Chunk("data", kFrames + "\x01\x02", 14)), 3},
        {"no frames", Riff(Chunk("fmt ", kFormat) + Chunk("data", "")), 0},
        {"data before the format", Riff(Chunk("data", kFrames) + Chunk("fmt ", kFormat)), -1},
        {"no data", Riff(Chunk("fmt ", kFormat)), -1},
        {"a compressed format", Riff(Chunk("fmt ", adpcm) + Chunk("data", kFrames)), -1},
        {"a frame size that does not match", Riff(Chunk("fmt ", wrongAlign) + Chunk("data", kFrames)), -1},
        {"no channels", Riff(Chunk("fmt ", noChannels) + Chunk("data", kFrames)), -1},
        {"a format chunk cut short", Riff(Chunk("fmt ", kFormat.substr(0, 10))), -1},
        {"a chunk size past the end before the data",
         Riff(Chunk("fmt ", kFormat) + Chunk("LIST", "ab", 1000) + Chunk("data", kFrames)), -1},
        {"not RIFF", "RIFX" + Riff("").substr(4), -1},
        {"empty", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file{TempWav("chunks")};
        {
            std::ofstream out(file.path, std::ios::binary);
            out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
        }
        std::string error;
        auto reader = WavReader::Open(file.path, error);
        if (c.frames < 0) {
            EXPECT_EQ(reader, nullptr);
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(reader->NumChannels(), 2);
        EXPECT_EQ(reader->SampleRateHz(), 8000.0);
        ASSERT_EQ(reader->NumFrames(), c.frames);
        std::vector<double> back(8, 99.0);
        // Asking for four frames when at most three exist checks that reading stops at the last
        // whole frame, whatever size the header claims.
        ASSERT_EQ(reader->Read(back.data(), 4), c.frames);
        const double want[6] = {1 / 32768.0, 1 / 32768.0, -1 / 32768.0, -1 / 32768.0, 32767 / 32768.0, -1.0};
        // Exact equality is possible because a 16-bit code divided by 32768 has an exact double
        // value.
        for (int64_t i = 0; i < 2 * c.frames; ++i) EXPECT_EQ(back[size_t(i)], want[i]) << i;
    }
}

} // namespace
} // namespace nuvel::host

