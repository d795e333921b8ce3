/*
 * Moves audio between disk or memory and interleaved doubles. Both sources keep a frame position
 * that moves only forward, so hearing one again takes a new object. The reader parses the layout
 * once at opening, then seeks to its own position for each read. The writer puts down a header for
 * zero frames first, appends encoded samples, and goes back to fill in the real sizes when it
 * closes. Once a write fails it stays failed, and the header keeps its zero count.
 */
#include "tools/nuvel-host/AudioFile.h"

#include <algorithm>

namespace nuvel::host {

// Every channel must be at least as long as the first: NumFrames takes its length from channel 0,
// and Read indexes all channels up to it.
MemorySource::MemorySource(std::vector<std::vector<double>> channels, double sampleRateHz)
    : mChannels(std::move(channels)), mSampleRateHz(sampleRateHz)
{
}

int64_t MemorySource::Read(double* interleaved, int64_t numFrames)
{
    // With 1000 frames held and 900 already read, a request for 512 gives 100, and the next one
    // gives 0.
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

std::unique_ptr<WavReader> WavReader::Open(const std::filesystem::path& file, std::string& error)
{
    std::error_code ec;
    const bool isFile = std::filesystem::is_regular_file(file, ec);
    const uint64_t fileBytes = isFile ? std::filesystem::file_size(file, ec) : 0;
    // ec is tested as well, because the file can pass the first query and still fail the size
    // query.
    if (!isFile || ec) {
        error = ec ? ec.message() : "not a file";
        return nullptr;
    }
    std::unique_ptr<WavReader> reader(new WavReader());
    reader->mFile.open(file, std::ios::binary);
    if (!reader->mFile) {
        error = "cannot open the file";
        return nullptr;
    }
    std::ifstream& in = reader->mFile;
    const wav::ReadAt readAt = [&in](uint64_t offset, void* buffer, uint64_t size) -> uint64_t {
        // A short read leaves the stream in a failed state, in which the next seek would fail too.
        in.clear();
        if (!in.seekg(static_cast<std::streamoff>(offset))) return 0;
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<uint64_t>(in.gcount());
    };
    if (!wav::ReadLayout(readAt, fileBytes, reader->mLayout, error)) return nullptr;
    return reader;
}

WavSampleFormat WavReader::SuggestedOutputFormat() const noexcept
{
    if (mLayout.encoding == wav::Encoding::kPcm && mLayout.bitsPerSample == 16) return WavSampleFormat::kPcm16;
    if (mLayout.encoding == wav::Encoding::kPcm && mLayout.bitsPerSample == 24) return WavSampleFormat::kPcm24;
    return WavSampleFormat::kFloat32;
}

int64_t WavReader::Read(double* interleaved, int64_t numFrames)
{
    const int64_t n = std::clamp<int64_t>(mLayout.numFrames - mPosition, 0, numFrames);
    // Returning here also keeps the end of the audio from touching the file.
    if (n == 0) return 0;
    const auto frameBytes = static_cast<uint64_t>(mLayout.bytesPerFrame);
    mBytes.resize(static_cast<size_t>(uint64_t(n) * frameBytes));
    mFile.clear();
    mFile.seekg(static_cast<std::streamoff>(mLayout.dataOffset + uint64_t(mPosition) * frameBytes));
    mFile.read(reinterpret_cast<char*>(mBytes.data()), static_cast<std::streamsize>(mBytes.size()));
    // A file cut short since it was opened ends where its whole frames end.
    const auto got = static_cast<int64_t>(static_cast<uint64_t>(std::max<std::streamsize>(mFile.gcount(), 0)) / frameBytes);
    wav::Decode(mLayout, mBytes.data(), got, interleaved);
    // After a short read the position jumps to the end: if 512 frames were asked for and 300 came,
    // this call returns 300 and the next returns 0 without trying the file again.
    mPosition = got < n ? mLayout.numFrames : mPosition + got;
    return got;
}

std::unique_ptr<WavWriter> WavWriter::Open(const std::filesystem::path& file, int numChannels, double sampleRateHz,
                                           WavSampleFormat format, std::string& error)
{
    // The rate test is written as a negated range so that NaN is refused too. The upper bound
    // keeps the rounded rate within uint32_t.
    if (numChannels < 1 || numChannels > wav::kMaxChannels || !(sampleRateHz >= 1.0 && sampleRateHz <= 1.0e6)) {
        error = "unsupported channel count or sample rate";
        return nullptr;
    }
    std::unique_ptr<WavWriter> writer(new WavWriter());
    writer->mChannels = numChannels;
    writer->mRateHz = static_cast<uint32_t>(sampleRateHz + 0.5);
    writer->mFormat = format;
    writer->mFile.open(file, std::ios::binary | std::ios::trunc);
    // Reserves the header's place at the start of the file. Close writes over it, which relies on
    // its length being the same for any frame count.
    const std::string header = wav::Header(numChannels, writer->mRateHz, format, 0);
    if (!writer->mFile || !writer->mFile.write(header.data(), static_cast<std::streamsize>(header.size()))) {
        error = "cannot write the file";
        return nullptr;
    }
    // Set only once the header is written, so a writer dropped by the return above has nothing to
    // finish in its destructor.
    writer->mIsOpen = true;
    return writer;
}

WavWriter::~WavWriter()
{
    std::string ignored;
    Close(ignored);
}

bool WavWriter::Write(const double* interleaved, int64_t numFrames)
{
    if (!mIsOpen || mFailed || numFrames < 0) return false;
    // Building the header for the new total is the size test: an empty one means the total does
    // not fit. The check comes before any sample is written, and the failure is final.
    if (wav::Header(mChannels, mRateHz, mFormat, mFrames + numFrames).empty()) {
        mFailed = true; // beyond what a RIFF file's sizes can hold
        return false;
    }
    const int64_t numSamples = numFrames * mChannels;
    mBytes.resize(static_cast<size_t>(numSamples * wav::BytesPerSample(mFormat)));
    wav::Encode(mFormat, interleaved, numSamples, mBytes.data());
    // Frames count only after their whole block is accepted, since mFrames later becomes the size
    // in the header.
    if (!mFile.write(reinterpret_cast<const char*>(mBytes.data()), static_cast<std::streamsize>(mBytes.size())))
        mFailed = true;
    else
        mFrames += numFrames;
    return !mFailed;
}

bool WavWriter::Close(std::string& error)
{
    // A repeated Close, such as the destructor's, repeats the result but leaves error untouched.
    if (!mIsOpen) return !mFailed;
    mIsOpen = false;
    const std::string header = wav::Header(mChannels, mRateHz, mFormat, mFrames);
    const int64_t dataBytes = mFrames * mChannels * wav::BytesPerSample(mFormat);
    // RIFF chunks are padded to an even length: five mono 24-bit frames are 15 bytes and get one
    // zero byte. It must go out before the seek back to the header.
    if (!mFailed && (dataBytes & 1) != 0) mFile.put('\0');
    if (!mFailed && !(mFile.seekp(0) && mFile.write(header.data(), static_cast<std::streamsize>(header.size()))))
        mFailed = true;
    mFile.close();
    // Closing flushes what is still buffered, so a full disk may show up only here.
    if (!mFailed && mFile.fail()) mFailed = true;
    if (mFailed) error = "could not write the file";
    return !mFailed;
}

} // namespace nuvel::host
