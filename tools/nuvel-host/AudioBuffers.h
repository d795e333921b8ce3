#pragma once
// The host's audio buffers: one set of channels per bus, in both 32- and 64-bit, sized once for the largest block.
#include <cstdint>
#include <vector>

#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

class AudioBuffers {
public:
    AudioBuffers(const std::vector<BusDescription>& inputs, const std::vector<BusDescription>& outputs, int maxFrames);

    int MaxFrames() const noexcept { return mMaxFrames; }
    bool Is64() const noexcept { return mIs64; }
    void SetIs64(bool is64) noexcept { mIs64 = is64; }

    int NumBuses(bool isInput) const noexcept { return static_cast<int>(Side(isInput).size()); }
    int NumChannels(bool isInput, int bus) const noexcept { return static_cast<int>(Side(isInput)[bus].data64.size()); }
    // Channel pointer arrays, as the binary interfaces want them.
    float** Channels32(bool isInput, int bus) noexcept { return Side(isInput)[bus].pointers32.data(); }
    double** Channels64(bool isInput, int bus) noexcept { return Side(isInput)[bus].pointers64.data(); }

    // Writes frames of one input channel in the active sample size.
    void SetInput(int bus, int ch, const double* samples, int numFrames);
    void ClearInputs(int numFrames);
    void ClearOutputs();
    // Output sample as a double, whichever size is active.
    double Output(int bus, int ch, int frame) const noexcept
    {
        const Bus& b = mOutputs[bus];
        return mIs64 ? b.data64[ch][frame] : static_cast<double>(b.data32[ch][frame]);
    }
    // True when the stored sample is a subnormal of the active size (read from its bits, so flush-to-zero and
    // denormals-are-zero modes of the caller cannot hide it).
    bool OutputIsSubnormal(int bus, int ch, int frame) const noexcept;

private:
    struct Bus {
        std::vector<std::vector<float>> data32;
        std::vector<std::vector<double>> data64;
        std::vector<float*> pointers32;
        std::vector<double*> pointers64;
    };
    const std::vector<Bus>& Side(bool isInput) const noexcept { return isInput ? mInputs : mOutputs; }
    std::vector<Bus>& Side(bool isInput) noexcept { return isInput ? mInputs : mOutputs; }
    static std::vector<Bus> MakeBuses(const std::vector<BusDescription>& buses, int maxFrames);

    std::vector<Bus> mInputs;
    std::vector<Bus> mOutputs;
    int mMaxFrames;
    bool mIs64 = false;
};

} // namespace nuvel::host
