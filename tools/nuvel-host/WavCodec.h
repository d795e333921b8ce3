#pragma once
// RIFF WAVE as `nuvel-host render` reads and writes it, our own so that every build has it (libsndfile is not
// there for the Windows build): integer PCM of 8, 16, 24 and 32 bits and IEEE float of 32 and 64 bits, plain or
// in the extensible format. Reading is bounded by the file's size: chunks are walked up to kMaxChunks, a size
// past the end is cut at the end (as writers that stream leave it), and nothing is allocated from a size field.
#include <cstdint>
#include <functional>
#include <string>

namespace nuvel::host {

// What `render` writes: 16- and 24-bit PCM, 32-bit float.
enum class WavSampleFormat { kPcm16, kPcm24, kFloat32 };

namespace wav {

inline constexpr int kMaxChannels = 64;
inline constexpr int kMaxChunks = 4096;
inline constexpr uint32_t kMaxRateHz = 10000000;

enum class Encoding { kPcm, kFloat };

struct Layout {
    int numChannels = 0;
    uint32_t rateHz = 0;
    Encoding encoding = Encoding::kPcm;
    int bitsPerSample = 0;
    int bytesPerFrame = 0;
    uint64_t dataOffset = 0; // of the first frame, from the file's start
    int64_t numFrames = 0;
};

// Reads up to `size` bytes at `offset` into `buffer`; returns how many it read.
using ReadAt = std::function<uint64_t(uint64_t offset, void* buffer, uint64_t size)>;

// The layout of a file of fileBytes bytes. False with a short reason when it is not a WAVE file this reads.
bool ReadLayout(const ReadAt& read, uint64_t fileBytes, Layout& layout, std::string& error);

// numFrames frames of the data chunk's bytes (numFrames * bytesPerFrame of them) as doubles, interleaved. PCM is
// scaled by 2^(bits - 1), so full scale reads as -1 .. 1 - 2^(1 - bits).
void Decode(const Layout& layout, const uint8_t* bytes, int64_t numFrames, double* interleaved) noexcept;

// The header of a file that holds numFrames frames (the writer writes it again with the count at the end).
// Empty when the data would not fit a RIFF file's 32-bit sizes.
std::string Header(int numChannels, uint32_t rateHz, WavSampleFormat format, int64_t numFrames);
int BytesPerSample(WavSampleFormat format) noexcept;
// numSamples samples to the format's bytes; PCM clips at full scale (and NaN reads as 0) rather than wraps.
void Encode(WavSampleFormat format, const double* samples, int64_t numSamples, uint8_t* bytes) noexcept;

} // namespace wav
} // namespace nuvel::host
