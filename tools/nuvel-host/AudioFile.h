#pragma once
// Audio in and out of `nuvel-host render`: a source of interleaved frames (a WAV file or a generated signal held
// in memory) and a WAV writer, on our own WAVE codec in every build.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tools/nuvel-host/WavCodec.h"

namespace nuvel::host {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual int NumChannels() const = 0;
    virtual double SampleRateHz() const = 0;
    virtual int64_t NumFrames() const = 0;
    // Reads up to numFrames interleaved frames; returns the count read (0 at the end).
    virtual int64_t Read(double* interleaved, int64_t numFrames) = 0;
};

class MemorySource final : public AudioSource {
public:
    MemorySource(std::vector<std::vector<double>> channels, double sampleRateHz);
    int NumChannels() const override { return static_cast<int>(mChannels.size()); }
    double SampleRateHz() const override { return mSampleRateHz; }
    int64_t NumFrames() const override { return mChannels.empty() ? 0 : static_cast<int64_t>(mChannels[0].size()); }
    int64_t Read(double* interleaved, int64_t numFrames) override;

private:
    std::vector<std::vector<double>> mChannels;
    double mSampleRateHz;
    int64_t mPosition = 0;
};

const char* WavSampleFormatName(WavSampleFormat format);

// A RIFF WAVE file (WavCodec.h), delivered as doubles.
class WavReader final : public AudioSource {
public:
    static std::unique_ptr<WavReader> Open(const std::filesystem::path& file, std::string& error);
    int NumChannels() const override { return mLayout.numChannels; }
    double SampleRateHz() const override { return mLayout.rateHz; }
    int64_t NumFrames() const override { return mLayout.numFrames; }
    int64_t Read(double* interleaved, int64_t numFrames) override;
    // The output format that keeps the input's resolution: 16- and 24-bit PCM stay, everything else is float.
    WavSampleFormat SuggestedOutputFormat() const noexcept;

private:
    WavReader() = default;
    std::ifstream mFile;
    wav::Layout mLayout;
    int64_t mPosition = 0; // frames read
    std::vector<uint8_t> mBytes;
};

// PCM samples are clipped to full scale, never wrapped.
class WavWriter {
public:
    static std::unique_ptr<WavWriter> Open(const std::filesystem::path& file, int numChannels, double sampleRateHz,
                                           WavSampleFormat format, std::string& error);
    ~WavWriter(); // closes, as Close does, when Close was not called
    bool Write(const double* interleaved, int64_t numFrames);
    bool Close(std::string& error); // writes the header's sizes; false when any write failed

private:
    WavWriter() = default;
    std::ofstream mFile;
    int mChannels = 0;
    uint32_t mRateHz = 0;
    WavSampleFormat mFormat = WavSampleFormat::kFloat32;
    int64_t mFrames = 0;
    bool mFailed = false;
    bool mIsOpen = false;
    std::vector<uint8_t> mBytes;
};

} // namespace nuvel::host
