/*
 * Converts between the bytes of RIFF WAVE files and interleaved double samples, where full scale
 * is ±1.0. Reading goes in two steps: ReadLayout walks the chunks through a caller-supplied read
 * callback and fills a Layout, then Decode uses that Layout to turn raw frames into doubles.
 * Writing mirrors this: Header builds everything up to the sample data, and Encode produces the
 * sample bytes that follow it. No state is kept between calls, and the sample buffers belong to
 * the caller.
 */
#include "tools/nuvel-host/WavCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nuvel::host::wav {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The extensible format's sub-format GUIDs share these twelve bytes after their first two (the format tag).
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

uint16_t U16(const uint8_t* p) noexcept { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never reaches a
// sign bit. Building the value bytewise also makes it independent of host byte order and of the
// pointer's alignment.
uint32_t U32(const uint8_t* p) noexcept { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

void Put16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// Returns false so that a failed check can set its message and leave in one return statement.
bool Fail(std::string& error, const char* why)
{
    error = why;
    return false;
}

// The fmt chunk's fields, checked.
bool ReadFormat(const uint8_t* fmt, uint64_t size, Layout& layout, std::string& error)
{
    if (size < 16) return Fail(error, "the format chunk is too short");
    uint16_t tag = U16(fmt);
    const uint16_t channels = U16(fmt + 2);
    const uint32_t rate = U32(fmt + 4);
    const uint16_t blockAlign = U16(fmt + 12);
    uint16_t bits = U16(fmt + 14);
    if (tag == kFormatExtensible) {
        // The sub-format GUID ends at byte 40, so a shorter chunk would leave part of it unread.
        // ReadLayout's buffer holds exactly these 40 bytes.
        if (size < 40 || U16(fmt + 16) < 22) return Fail(error, "the extensible format chunk is too short");
        const uint16_t validBits = U16(fmt + 18);
        // Zero valid bits is accepted and means the container width is used.
        if (validBits != 0 && validBits != bits) return Fail(error, "samples narrower than their container are not read");
        if (std::memcmp(fmt + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) return Fail(error, "an unknown sub-format");
        // The real format tag replaces the extensible one, so the checks below serve both kinds of
        // header.
        tag = U16(fmt + 24);
    }
    if (tag == kFormatPcm) {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Fail(error, "PCM of a sample size this does not read");
        layout.encoding = Encoding::kPcm;
    } else if (tag == kFormatFloat) {
        if (bits != 32 && bits != 64) return Fail(error, "float of a sample size this does not read");
        layout.encoding = Encoding::kFloat;
    } else {
        return Fail(error, "compressed or unknown sample format");
    }
    if (channels < 1 || channels > kMaxChannels) return Fail(error, "unsupported channel count");
    if (rate < 1 || rate > kMaxRateHz) return Fail(error, "unsupported sample rate");
    // Decode steps through samples with no gaps, so padded frames are refused: stereo 24-bit must
    // give 2 * 3 = 6. With at least one channel, this also keeps bytesPerFrame above zero for the
    // division in ReadLayout.
    if (blockAlign != channels * (bits / 8)) return Fail(error, "the frame size does not match the channels and sample size");
    layout.numChannels = channels;
    layout.rateHz = rate;
    layout.bitsPerSample = bits;
    layout.bytesPerFrame = blockAlign;
    return true;
}

} // namespace

// The layout is reset first and may be partly filled on failure, so use it only when this returns
// true.
bool ReadLayout(const ReadAt& read, uint64_t fileBytes, Layout& layout, std::string& error)
{
    layout = Layout{};
    uint8_t head[12];
    if (fileBytes < 12 || read(0, head, 12) != 12) return Fail(error, "too short for a WAVE file");
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return Fail(error, "not a RIFF WAVE file");
    bool hasFormat = false;
    uint64_t at = 12;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        uint8_t header[8];
        // The loop keeps at no greater than fileBytes, so this unsigned subtraction cannot wrap.
        if (fileBytes - at < 8 || read(at, header, 8) != 8) break;
        const uint64_t size = U32(header + 4);
        const uint64_t body = at + 8;
        // A chunk that claims more bytes than the file holds is cut to what is there, so a
        // truncated data chunk still yields its whole frames.
        const uint64_t present = std::min(size, fileBytes - body);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            uint8_t fmt[40] = {};
            const uint64_t wanted = std::min<uint64_t>(present, sizeof fmt);
            if (read(body, fmt, wanted) != wanted || !ReadFormat(fmt, present, layout, error)) {
                // When the read itself comes up short, ReadFormat never runs and sets no message,
                // so a general one is supplied.
                if (error.empty()) error = "the format chunk cannot be read";
                return false;
            }
            hasFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!hasFormat) return Fail(error, "the data chunk comes before the format chunk");
            layout.dataOffset = body;
            layout.numFrames = int64_t(present / uint64_t(layout.bytesPerFrame));
            return true;
        }
        // For example, a 5-byte chunk whose header is at 12 has its body at 20, and the next
        // header is at 26.
        at = body + present + (size & 1); // chunks are padded to an even size
        if (present < size || at > fileBytes) break;
    }
    return Fail(error, hasFormat ? "no data chunk" : "no format chunk");
}

// The caller provides numFrames * bytesPerFrame input bytes and room for numFrames * numChannels
// doubles.
void Decode(const Layout& layout, const uint8_t* bytes, int64_t numFrames, double* interleaved) noexcept
{
    const int64_t n = numFrames * layout.numChannels;
    const uint8_t* p = bytes;
    // Float widths are negated so that one switch can tell 32-bit float (-32) from 32-bit PCM
    // (32).
    switch (layout.encoding == Encoding::kFloat ? -layout.bitsPerSample : layout.bitsPerSample) {
    case 8:
        // 8-bit PCM is unsigned with its midpoint at 128: 0 gives -1.0 and 128 gives 0.0.
        for (int64_t i = 0; i < n; ++i, p += 1) interleaved[i] = (double(p[0]) - 128.0) / 128.0;
        break;
    case 16:
        for (int64_t i = 0; i < n; ++i, p += 2) interleaved[i] = double(int16_t(U16(p))) / 32768.0;
        break;
    case 24:
        // The three bytes go into the top of a 32-bit word, and the signed shift right by 8 then
        // extends the sign. Bytes 00 00 80 become 0x80000000, then -8388608, which is -1.0.
        for (int64_t i = 0; i < n; ++i, p += 3)
            interleaved[i] = double(int32_t(uint32_t(p[0] << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8) / 8388608.0;
        break;
    case 32:
        for (int64_t i = 0; i < n; ++i, p += 4) interleaved[i] = double(int32_t(U32(p))) / 2147483648.0;
        break;
    case -32:
        for (int64_t i = 0; i < n; ++i, p += 4) {
            const uint32_t u = U32(p);
            float f;
            std::memcpy(&f, &u, sizeof f);
            interleaved[i] = f;
        }
        break;
    case -64:
        for (int64_t i = 0; i < n; ++i, p += 8) {
            const uint64_t u = uint64_t(U32(p)) | (uint64_t(U32(p + 4)) << 32);
            double d;
            std::memcpy(&d, &u, sizeof d);
            interleaved[i] = d;
        }
        break;
    default:
        std::fill(interleaved, interleaved + n, 0.0);
    }
}

int BytesPerSample(WavSampleFormat format) noexcept
{
    return format == WavSampleFormat::kPcm16 ? 2 : format == WavSampleFormat::kPcm24 ? 3 : 4;
}

std::string Header(int numChannels, uint32_t rateHz, WavSampleFormat format, int64_t numFrames)
{
    const bool isFloat = format == WavSampleFormat::kFloat32;
    const uint32_t bits = uint32_t(8 * BytesPerSample(format));
    const uint32_t blockAlign = uint32_t(numChannels) * bits / 8;
    const uint32_t fmtBytes = isFloat ? 18 : 16;
    const uint32_t factBytes = isFloat ? 12 : 0;
    const uint64_t dataBytes = uint64_t(std::max<int64_t>(numFrames, 0)) * blockAlign;
    // Counts all that follows the RIFF size field. For 100 stereo 16-bit frames that is 4 + 8 + 16
    // + 0 + 8 + 400 = 436. The pad byte after odd-sized data is counted here but not produced by
    // Header or Encode, so whoever writes the file has to append it.
    const uint64_t riffBytes = 4 + 8 + fmtBytes + factBytes + 8 + dataBytes + (dataBytes & 1);
    // The size fields are 32 bits wide; an empty string tells the caller that the length does not
    // fit.
    if (riffBytes + 8 > kMaxRiffBytes || numFrames > int64_t(0xFFFFFFFF)) return {};
    std::string h = "RIFF";
    Put32(h, uint32_t(riffBytes));
    h += "WAVEfmt ";
    Put32(h, fmtBytes);
    Put16(h, isFloat ? kFormatFloat : kFormatPcm);
    Put16(h, uint32_t(numChannels));
    Put32(h, rateHz);
    Put32(h, rateHz * blockAlign);
    Put16(h, blockAlign);
    Put16(h, bits);
    if (isFloat) {
        // The float format chunk is 18 bytes, and these two hold the size of its extension, which
        // is zero.
        Put16(h, 0);
        h += "fact";
        Put32(h, 4);
        Put32(h, uint32_t(numFrames));
    }
    h += "data";
    Put32(h, uint32_t(dataBytes));
    return h;
}

void Encode(WavSampleFormat format, const double* samples, int64_t numSamples, uint8_t* bytes) noexcept
{
    uint8_t* p = bytes;
    if (format == WavSampleFormat::kFloat32) {
        for (int64_t i = 0; i < numSamples; ++i, p += 4) {
            const float f = float(samples[i]);
            uint32_t u;
            std::memcpy(&u, &f, sizeof u);
            for (int b = 0; b < 4; ++b) p[b] = uint8_t(u >> (8 * b));
        }
        return;
    }
    const int width = BytesPerSample(format);
    const double scale = format == WavSampleFormat::kPcm16 ? 32768.0 : 8388608.0;
    for (int64_t i = 0; i < numSamples; ++i, p += width) {
        // NaN is the one value unequal to itself; it becomes silence, since converting it to an
        // integer is undefined.
        const double x = samples[i] == samples[i] ? std::round(samples[i] * scale) : 0.0;
        // Clamping comes before the cast because an out-of-range conversion is undefined too. In
        // 16 bits, 1.0 scales to 32768 and is held at 32767, while -1.0 reaches -32768 exactly.
        const auto v = uint32_t(int32_t(std::clamp(x, -scale, scale - 1.0)));
        for (int b = 0; b < width; ++b) p[b] = uint8_t(v >> (8 * b));
    }
}

} // namespace nuvel::host::wav
