#include "tools/nuvel-host/AudioFile.h"

#include <algorithm>

#if defined(NUVEL_HOST_HAS_SNDFILE)
#include <sndfile.h>
#endif

namespace nuvel::host {

MemorySource::MemorySource(std::vector<std::vector<double>> channels, double sampleRateHz)
    : mChannels(std::move(channels)), mSampleRateHz(sampleRateHz)
{
}

int64_t MemorySource::Read(double* interleaved, int64_t numFrames)
{
    const int64_t n = std::clamp<int64_t>(NumFrames() - mPosition, 0, numFrames);
    const size_t numChannels = mChannels.size();
    for (int64_t i = 0; i < n; ++i)
        for (size_t ch = 0; ch < numChannels; ++ch)
            interleaved[i * static_cast<int64_t>(numChannels) + static_cast<int64_t>(ch)] =
                mChannels[ch][static_cast<size_t>(mPosition + i)];
    mPosition += n;
    return n;
}

const char* WavSampleFormatName(WavSampleFormat format)
{
    switch (format) {
    case WavSampleFormat::kPcm16: return "16-bit PCM";
    case WavSampleFormat::kPcm24: return "24-bit PCM";
    case WavSampleFormat::kFloat32: return "32-bit float";
    }
    return "?";
}

#if defined(NUVEL_HOST_HAS_SNDFILE)

namespace {
constexpr int kMaxChannels = 64;
SNDFILE* AsFile(void* p) { return static_cast<SNDFILE*>(p); }
} // namespace

std::unique_ptr<WavReader> WavReader::Open(const std::filesystem::path& file, std::string& error)
{
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.string().c_str(), SFM_READ, &info);
    if (!sf) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 || info.frames < 0) {
        sf_close(sf);
        error = "unsupported channel count or sample rate";
        return nullptr;
    }
    std::unique_ptr<WavReader> reader(new WavReader());
    reader->mFile = sf;
    reader->mChannels = info.channels;
    reader->mSampleRateHz = info.samplerate;
    reader->mFrames = info.frames;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    reader->mSuggested = subtype == SF_FORMAT_PCM_16 ? WavSampleFormat::kPcm16
                         : subtype == SF_FORMAT_PCM_24 ? WavSampleFormat::kPcm24
                                                       : WavSampleFormat::kFloat32;
    return reader;
}

WavReader::~WavReader()
{
    if (mFile) sf_close(AsFile(mFile));
}

int64_t WavReader::Read(double* interleaved, int64_t numFrames)
{
    const sf_count_t n = sf_readf_double(AsFile(mFile), interleaved, numFrames);
    return n < 0 ? 0 : n;
}

std::unique_ptr<WavWriter> WavWriter::Open(const std::filesystem::path& file, int numChannels, double sampleRateHz,
                                           WavSampleFormat format, std::string& error)
{
    if (numChannels < 1 || numChannels > kMaxChannels || !(sampleRateHz >= 1.0 && sampleRateHz <= 1.0e6)) {
        error = "unsupported channel count or sample rate";
        return nullptr;
    }
    SF_INFO info{};
    info.channels = numChannels;
    info.samplerate = static_cast<int>(sampleRateHz + 0.5);
    const int subtype = format == WavSampleFormat::kPcm16   ? SF_FORMAT_PCM_16
                        : format == WavSampleFormat::kPcm24 ? SF_FORMAT_PCM_24
                                                            : SF_FORMAT_FLOAT;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* sf = sf_open(file.string().c_str(), SFM_WRITE, &info);
    if (!sf) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::unique_ptr<WavWriter> writer(new WavWriter());
    writer->mFile = sf;
    writer->mChannels = numChannels;
    return writer;
}

WavWriter::~WavWriter()
{
    if (mFile) sf_close(AsFile(mFile));
}

bool WavWriter::Write(const double* interleaved, int64_t numFrames)
{
    if (!mFile || mFailed) return false;
    if (sf_writef_double(AsFile(mFile), interleaved, numFrames) != numFrames) mFailed = true;
    return !mFailed;
}

bool WavWriter::Close(std::string& error)
{
    if (!mFile) return !mFailed;
    SNDFILE* sf = AsFile(mFile);
    mFile = nullptr;
    if (mFailed) error = sf_strerror(sf);
    if (sf_close(sf) != 0 && !mFailed) {
        mFailed = true;
        error = "could not finish the file";
    }
    return !mFailed;
}

#endif

} // namespace nuvel::host
