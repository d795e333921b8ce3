#pragma once
// Audio in and out of `nuvel-host render`: a source of interleaved frames (a WAV file or a generated signal held
// in memory) and a WAV writer. WAV I/O is libsndfile's and exists in the Linux build only (kHasWavIo); the
// Windows build renders nothing and says so.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nuvel::host {

#if defined(NUVEL_HOST_HAS_SNDFILE)
inline constexpr bool kHasWavIo = true;
#else
inline constexpr bool kHasWavIo = false;
#endif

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

enum class WavSampleFormat { kPcm16, kPcm24, kFloat32 };
const char* WavSampleFormatName(WavSampleFormat format);

#if defined(NUVEL_HOST_HAS_SNDFILE)
// Any file libsndfile reads (WAV, AIFF, FLAC ...), delivered as doubles.
class WavReader final : public AudioSource {
public:
    static std::unique_ptr<WavReader> Open(const std::filesystem::path& file, std::string& error);
    ~WavReader() override;
    int NumChannels() const override { return mChannels; }
    double SampleRateHz() const override { return mSampleRateHz; }
    int64_t NumFrames() const override { return mFrames; }
    int64_t Read(double* interleaved, int64_t numFrames) override;
    // The output format that keeps the input's resolution: 16- and 24-bit PCM stay, everything else is float.
    WavSampleFormat SuggestedOutputFormat() const noexcept { return mSuggested; }

private:
    WavReader() = default;
    void* mFile = nullptr; // SNDFILE*
    int mChannels = 0;
    double mSampleRateHz = 0;
    int64_t mFrames = 0;
    WavSampleFormat mSuggested = WavSampleFormat::kFloat32;
};

// PCM samples are clipped to full scale, never wrapped.
class WavWriter {
public:
    static std::unique_ptr<WavWriter> Open(const std::filesystem::path& file, int numChannels, double sampleRateHz,
                                           WavSampleFormat format, std::string& error);
    ~WavWriter();
    bool Write(const double* interleaved, int64_t numFrames);
    bool Close(std::string& error); // flushes; false when any write failed

private:
    WavWriter() = default;
    void* mFile = nullptr; // SNDFILE*
    int mChannels = 0;
    bool mFailed = false;
};
#endif

} // namespace nuvel::host
