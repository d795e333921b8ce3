// Arbitrary bytes as a WAVE file. An accepted layout lies inside the bytes and within the codec's limits, every
// frame it promises decodes (PCM within full scale), and a header written for its channels, rate and length reads
// back as the same.
#include "tools/nuvel-host/WavCodec.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace wav = nuvel::host::wav;

// Aborting, unlike assert, also works in builds with NDEBUG, and the fuzzer records the abort as a
// crash together with the input.
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Serves the layout reader from memory. The callback returns the number of bytes it copied: fewer
// than asked near the end, 0 from an offset at or past it.
bool ReadLayoutOf(const uint8_t* data, size_t size, wav::Layout& layout, std::string& error)
{
    const wav::ReadAt read = [data, size](uint64_t offset, void* buffer, uint64_t count) -> uint64_t {
        if (offset >= size)
            return 0;
        // The offset is below size here, so the subtraction cannot wrap: with size 100, offset 96
        // and count 8, 4 bytes are copied.
        const uint64_t n = std::min<uint64_t>(count, size - offset);
        std::memcpy(buffer, data + offset, size_t(n));
        return n;
    };
    return wav::ReadLayout(read, size, layout, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wav::Layout layout;
    std::string error;
    if (!ReadLayoutOf(data, size, layout, error)) {
        Check(!error.empty() && error.size() < 100);
        return 0;
    }
    Check(layout.numChannels >= 1 && layout.numChannels <= wav::kMaxChannels);
    Check(layout.rateHz >= 1 && layout.rateHz <= wav::kMaxRateHz);
    Check(layout.bytesPerFrame == layout.numChannels * layout.bitsPerSample / 8);
    Check(layout.numFrames >= 0 && layout.dataOffset <= size);
    const uint64_t dataBytes = uint64_t(layout.numFrames) * uint64_t(layout.bytesPerFrame);
    // Subtracting is sound only because dataOffset was checked against size just before.
    Check(dataBytes <= size - layout.dataOffset);

    // Sized from numFrames, so the bounds checks above must come first; Decode reads the same
    // number of frames from data.
    std::vector<double> samples(size_t(layout.numFrames) * size_t(layout.numChannels));
    wav::Decode(layout, data + layout.dataOffset, layout.numFrames, samples.data());
    if (layout.encoding == wav::Encoding::kPcm)
        for (double x : samples)
            Check(x >= -1.0 && x < 1.0);

    const std::string header = wav::Header(layout.numChannels, layout.rateHz, nuvel::host::WavSampleFormat::kPcm24,
                                           layout.numFrames);
    if (header.empty())
        return 0;
    std::vector<uint8_t> file(header.begin(), header.end());
    // Rescales the data length to 3 bytes per sample: 10 stereo frames of 16 bits are 40 bytes,
    // and 40 * 3 / 2 = 60. The extra byte leaves room for the pad RIFF puts after an odd-sized
    // chunk.
    file.resize(file.size() + size_t(dataBytes * 3 / size_t(layout.bitsPerSample / 8)) + 1);
    wav::Layout again;
    Check(ReadLayoutOf(file.data(), file.size(), again, error));
    // The depth is compared with 24, not with the source's, because the header was written as
    // kPcm24.
    Check(again.numChannels == layout.numChannels && again.rateHz == layout.rateHz &&
          again.numFrames == layout.numFrames && again.bitsPerSample == 24);
    return 0;
}
