// Our WAVE codec against libsndfile, an outside reader and writer (Linux build): what we write it reads, and what
// it writes we read, in every sample format each side has, plain and extensible.
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tools/nuvel-host/AudioFile.h"

namespace nuvel::host {
namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 2;
constexpr int64_t kFrames = 1001; // odd: 24-bit mono data would end on a pad byte

// Owns a path, not an open handle: the file comes into being when a writer opens it and is removed
// at the end of the scope, also after a failed ASSERT. Each test closes its libsndfile handle
// before that point.
struct TempFile {
    fs::path path;
    explicit TempFile(const std::string& name)
        : path(platform::TempFolder() /
               ("nuvel-host-sndfile-" + std::to_string(platform::CurrentProcessId()) + "-" + name + ".wav"))
    {
    }
    ~TempFile()
    {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

// Interleaved sines that differ per channel in both frequency and phase. Already in frame 0 the
// first channel is 0 and the second 0.95 * sin(1), about 0.80, so swapped channels fail at once.
// The peak of 0.95 avoids clipping on either side.
std::vector<double> Signal(int numChannels)
{
    std::vector<double> x(static_cast<size_t>(numChannels * kFrames));
    for (int64_t i = 0; i < kFrames; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            x[static_cast<size_t>(i * numChannels + ch)] = 0.95 * std::sin(0.013 * double(i) * (ch + 1) + ch);
    return x;
}

TEST(WavSndfile, WhatWeWriteTheyRead)
{
    struct Case {
        WavSampleFormat format;
        int numChannels;
        int subtype;
        double tolerance;
    };
    // The channel counts vary along with the formats: mono 24-bit gives 1001 * 3 = 3003 data
    // bytes, the odd size that needs a pad byte. PCM may differ by one step, float not at all.
    const Case cases[] = {
        {WavSampleFormat::kPcm16, 2, SF_FORMAT_PCM_16, 1.0 / 32768.0},
        {WavSampleFormat::kPcm24, 1, SF_FORMAT_PCM_24, 1.0 / 8388608.0},
        {WavSampleFormat::kFloat32, 3, SF_FORMAT_FLOAT, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WavSampleFormatName(c.format));
        const std::vector<double> written = Signal(c.numChannels);
        TempFile file(std::string("ours-") + WavSampleFormatName(c.format));
        std::string error;
        {
            auto writer = WavWriter::Open(file.path, c.numChannels, 96000.0, c.format, error);
            ASSERT_TRUE(writer) << error;
            ASSERT_TRUE(writer->Write(written.data(), kFrames));
            ASSERT_TRUE(writer->Close(error)) << error;
        }
        // Zeroed because sf_open expects a format of 0 when it reads a file that describes itself;
        // it then fills the fields in.
        SF_INFO info{};
        SNDFILE* sf = sf_open(file.path.string().c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.channels, c.numChannels);
        EXPECT_EQ(info.samplerate, 96000);
        EXPECT_EQ(info.frames, kFrames);
        // Comparing the whole value also pins the container: an extensible header would be
        // reported as SF_FORMAT_WAVEX and fail, even for three channels.
        EXPECT_EQ(info.format, SF_FORMAT_WAV | c.subtype);
        std::vector<double> back(written.size());
        EXPECT_EQ(sf_readf_double(sf, back.data(), kFrames), kFrames);
        sf_close(sf);
        for (size_t i = 0; i < written.size(); ++i) {
            // Narrowing to float is the only loss on this path, and widening back is exact.
            // Comparing with the narrowed value therefore allows a tolerance of 0.
            const double want = c.format == WavSampleFormat::kFloat32 ? double(float(written[i])) : written[i];
            ASSERT_NEAR(back[i], want, c.tolerance) << "sample " << i;
        }
    }
}

TEST(WavSndfile, WhatTheyWriteWeRead)
{
    struct Case {
        const char* what;
        int format;
        // For 16-bit, 0.95 * 32767 = 31128.65 is stored as 31129 and read back as 31129/32768,
        // about 0.94998: off by 1.8e-5, within the 4.6e-5 allowed. For 32-bit, one and a half
        // steps are about 7e-10, hence the bound of 1e-9.
        double tolerance;
    };
    // It writes PCM scaled by 2^(n-1) - 1: up to a step from ours at full scale, and half a step of rounding.
    const Case cases[] = {
        {"8-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1.5 / 128.0},
        {"16-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.5 / 32768.0},
        {"24-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.5 / 8388608.0},
        {"32-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1.0e-9},
        {"32-bit float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0},
        {"64-bit float", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0.0},
        {"extensible 24-bit PCM", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1.5 / 8388608.0},
        {"extensible 32-bit float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0.0},
    };
    const std::vector<double> written = Signal(kChannels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(std::string("theirs-") + std::to_string(c.format));
        SF_INFO info{};
        // For writing, the caller must supply these three fields before sf_open.
        info.channels = kChannels;
        info.samplerate = 44100;
        info.format = c.format;
        SNDFILE* sf = sf_open(file.path.string().c_str(), SFM_WRITE, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(sf_writef_double(sf, written.data(), kFrames), kFrames);
        // Closing completes the header and flushes the data, so it has to come before our reader
        // opens the file.
        sf_close(sf);

        std::string error;
        auto reader = WavReader::Open(file.path, error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(reader->NumChannels(), kChannels);
        EXPECT_EQ(reader->SampleRateHz(), 44100.0);
        EXPECT_EQ(reader->NumFrames(), kFrames);
        std::vector<double> back(written.size(), 99.0);
        ASSERT_EQ(reader->Read(back.data(), kFrames), kFrames);
        for (size_t i = 0; i < written.size(); ++i) {
            // The mask strips the container type, so plain and extensible float both match. 64-bit
            // float is compared unrounded with a tolerance of 0, so a reader that passed it
            // through float would fail.
            const bool isSingle = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
            const double want = isSingle ? double(float(written[i])) : written[i];
            ASSERT_NEAR(back[i], want, c.tolerance) << "sample " << i;
        }
    }
}

} // namespace
} // namespace nuvel::host
