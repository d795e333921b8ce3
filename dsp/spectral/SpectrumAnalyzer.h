#pragma once

// SpectrumAnalyzer: the level picture of a spectrum display. The last 8192 samples of a mono signal become
// 512 levels in dB at points placed logarithmically from 10 Hz to 30 kHz; each level is the signal power in
// a band centred on its point, `resolution` octaves wide (at least four FFT bins).
//
//   audio thread --> owner's sample ring --> idle hook: Push (a, b) --> ringA / ringB (8192 each)
//   Analyze(ring) --> periodic Hann window, oldest sample first --> 8192-point FFT
//                 --> cumulative bin power --> band power per point --> dB re a full-scale sine --> 512 floats
//
// Points at or above Nyquist, silence and bands without power read -200 dB. Nothing is smoothed over time:
// every call analyses the current window afresh. Everything is allocated by the constructor; the analyser
// belongs to the user-interface thread (the audio thread never touches it).

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "dsp/spectral/FftPlan.h"

namespace nuvel {

class SpectrumAnalyzer {
public:
    static constexpr int kWindowSize = 8192;
    static constexpr int kNumPoints = 512;
    static constexpr double kFirstPointHz = 10.0;
    static constexpr double kLastPointHz = 30000.0;
    static constexpr float kSilenceDb = -200.0f;

    // Zeroed rings, the window and its energy. A failed allocation ends the process.
    SpectrumAnalyzer() noexcept;

    // Stores a in ringA and b in ringB at writePos, then advances writePos. UI thread.
    void Push(float a, float b) noexcept;

    // ring: ringA or ringB; sampleRate in Hz (0 or less counts as 48000); resolution in octaves, limited to
    // 1/48 .. 1; out: kNumPoints dB values, point i at 10 x 3000^(i / 511) Hz. UI thread; no allocation.
    void Analyze(const std::vector<float>& ring, double sampleRate, double resolution, float* out) noexcept;

    FftPlan plan;
    std::vector<float> ringA;  // the first signal (pre, where an owner sends two)
    std::vector<float> ringB;  // the second signal (post)
    std::vector<FftComplex> work;
    std::vector<double> cumulativePower;  // entry k: the summed power of bins 0 .. k-1
    std::vector<double> window;           // periodic Hann, 0.5 - 0.5 cos(2 pi i / 8192)
    double windowEnergy = 0.0;            // sum of window^2 (3072)
    int32_t writePos = 0;                 // the next slot, which is also the oldest sample of each ring
};

// The payload of the spectrum message: 32-bit little-endian floats
//   [0] 512 points, [1] 10 Hz first point, [2] 30000 Hz last point,
//   [3 .. 514] the first spectrum, [515 .. 1026] the second (pre, then post), present when two are sent.
// 515 floats (2060 bytes) with one spectrum, 1027 floats (4108 bytes) with two. The floats are sent as
// they lie in memory, which is the wire order on every target.
static_assert(std::endian::native == std::endian::little, "the spectrum message is little endian");

struct SpectrumBlock {
    static constexpr int kCtrlTag = 3;
    static constexpr int kMsgTag = 4;
    static constexpr int kHeaderFloats = 3;
    static constexpr int kMaxSpectra = 2;
    static constexpr int kMaxFloats = kHeaderFloats + kMaxSpectra * SpectrumAnalyzer::kNumPoints;

    // numSpectra 1 or 2 (anything else is limited to that); writes the header, the spectra read -200 dB.
    explicit SpectrumBlock(int numSpectra) noexcept;

    // Where spectrum `index` (0 first, 1 second) goes: SpectrumAnalyzer::kNumPoints floats.
    float* Spectrum(int index) noexcept
    {
        return floats.data() + kHeaderFloats + index * SpectrumAnalyzer::kNumPoints;
    }
    const float* Data() const noexcept { return floats.data(); }
    int NumFloats() const noexcept { return kHeaderFloats + numSpectra * SpectrumAnalyzer::kNumPoints; }
    // The byte count passed with the message.
    int NumBytes() const noexcept { return NumFloats() * static_cast<int>(sizeof(float)); }

    int numSpectra = 1;
    std::array<float, kMaxFloats> floats{};
};

}  // namespace nuvel
