#pragma once
// SaturationMeter: the meter records of the drive and tape engines (OBRALE, LUVIAN), from the audio thread to
// the user-interface thread. Per sample the engine hands over the largest readings of its channels; every
// frame of max(1, round(0.004 x rate)) samples (4 ms) becomes one MeterRecord:
//
//   Add(input power, output power, input peak, clip dB) per sample --frame full--> {10 log10 of the mean
//   powers (-120 at or below 1e-12), the largest input peak, the largest clip} --> 1024-record ring
//
// Single producer, single consumer (SpscRing); a full ring drops the new record. The constructor allocates the
// ring; nothing else does.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/core/Rounding.h"
#include "dsp/core/SpscRing.h"

namespace nuvel {

// Input RMS dB, output RMS dB, input peak (linear), clip dB; -120 dB for silence.
struct MeterRecord {
    float inputRmsDb = -120.0f;
    float outputRmsDb = -120.0f;
    float inputPeak = 0.0f;
    float clipDb = 0.0f;
};

// One sample's readings over its channels: the largest of each.
struct MeterReadings {
    double inputPower = 0.0, outputPower = 0.0, inputPeak = 0.0, clipDb = 0.0;

    // A channel: its cleaned input, its output (not finite counts as silence), its stage's gain reduction
    // (not counted while the effect is fully bypassed).
    void Take(double cleanInput, double output, double gainReductionDb, bool isBypassed) noexcept
    {
        inputPower = std::max(inputPower, cleanInput * cleanInput);
        outputPower = std::max(outputPower, std::isfinite(output) ? output * output : 0.0);
        inputPeak = std::max(inputPeak, std::fabs(cleanInput));
        clipDb = std::max(clipDb, isBypassed ? 0.0 : gainReductionDb);
    }
};

class SaturationMeter {
public:
    static constexpr int kCapacity = 1024;

    SaturationMeter() : mRing(kCapacity) {}
    SaturationMeter(const SaturationMeter&) = delete;
    SaturationMeter& operator=(const SaturationMeter&) = delete;

    // The frame length for the rate (not above 0: 48000); the open frame restarts. Records in the ring stay.
    void Prepare(double sampleRate) noexcept
    {
        mFrameLength = std::max(1, roundToInt(0.004 * (sampleRate > 0.0 ? sampleRate : 48000.0)));
        RestartFrame();
    }
    int32_t FrameLength() const noexcept { return mFrameLength; }
    void RestartFrame() noexcept
    {
        mCount = 0;
        mInputSum = mOutputSum = mInputPeak = mClip = 0.0;
    }

    // Audio thread: one sample's readings.
    void Add(const MeterReadings& r) noexcept
    {
        mInputSum += r.inputPower;
        mOutputSum += r.outputPower;
        mInputPeak = std::max(mInputPeak, r.inputPeak);
        mClip = std::max(mClip, r.clipDb);
        if (++mCount < mFrameLength) return;
        auto toDb = [this](double sum) {
            const double mean = sum / mCount;
            return static_cast<float>(mean > 1e-12 ? 10.0 * std::log10(mean) : -120.0);
        };
        mRing.Push({toDb(mInputSum), toDb(mOutputSum), static_cast<float>(mInputPeak), static_cast<float>(mClip)});
        RestartFrame();
    }

    // The audio thread writes, the user-interface thread reads.
    SpscRing<MeterRecord>& Ring() noexcept { return mRing; }

private:
    SpscRing<MeterRecord> mRing;
    int32_t mFrameLength = 192;
    int32_t mCount = 0;
    double mInputSum = 0.0, mOutputSum = 0.0, mInputPeak = 0.0, mClip = 0.0;
};

}  // namespace nuvel
