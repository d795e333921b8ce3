/*
 * Condenses per-sample gain reduction and power into decibel frames and lays batches of them out
 * as bytes. Push gathers maxima and sums until the length set by Prepare is reached; CloseFrame
 * then converts and queues them. Drain touches only the ring, so the open frame's sums stay with
 * the pushing thread.
 */
#include "dsp/core/MeterFeed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nuvel {
namespace {

// Power, not amplitude, hence 10 log10: 0.25 gives about -6.02 dB. Zero and not-a-number fail the
// comparison and give -120.
float LevelDb(double power) noexcept { return power > 1e-12 ? static_cast<float>(10.0 * std::log10(power)) : -120.0f; }

uint8_t* PutFloat(uint8_t* out, float v) noexcept
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    // Shifting puts the lowest byte first whatever the host's byte order.
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<uint8_t>(bits >> (8 * k));
    return out + 4;
}

} // namespace

size_t WriteMeterBlock(uint8_t* out, float frameMs, bool isPlaying, const MeterFrame* frames, int count) noexcept
{
    count = std::clamp(count, 0, kMeterBatchFrames);
    uint8_t* p = PutFloat(out, frameMs);
    p = PutFloat(p, static_cast<float>(count));
    p = PutFloat(p, isPlaying ? 1.0f : 0.0f);
    for (int i = 0; i < count; ++i) {
        p = PutFloat(p, frames[i].gainReductionDb);
        p = PutFloat(p, frames[i].inputRmsDb);
        p = PutFloat(p, frames[i].outputRmsDb);
        p = PutFloat(p, frames[i].inputPeakDb);
        p = PutFloat(p, frames[i].outputPeakDb);
    }
    return static_cast<size_t>(p - out);
}

void MeterFeed::Prepare(double sampleRate) noexcept
{
    // Negated so that a not-a-number rate also takes the default.
    if (!(sampleRate > 0.0))
        sampleRate = 48000.0;
    const double samples = std::round(0.004 * sampleRate);
    // 44100 Hz gives 176.4, so 176 samples. The upper bound, 2^30, keeps the cast within int32_t
    // even for an infinite rate.
    mFrameLength = static_cast<int32_t>(std::clamp(samples, 1.0, 1073741824.0));
    mNumInFrame = 0;
    mMaxGainReduction = 0.0;
    mSumInputPower = mSumOutputPower = 0.0;
    mMaxInputPower = mMaxOutputPower = 0.0;
}

void MeterFeed::Push(double gainReductionDb, double inputPower, double outputPower) noexcept
{
    mMaxGainReduction = std::max(mMaxGainReduction, gainReductionDb);
    mSumInputPower += inputPower;
    mSumOutputPower += outputPower;
    mMaxInputPower = std::max(mMaxInputPower, inputPower);
    mMaxOutputPower = std::max(mMaxOutputPower, outputPower);
    if (++mNumInFrame >= mFrameLength)
        CloseFrame();
}

void MeterFeed::CloseFrame() noexcept
{
    // At least 1, since Push increments before calling, so the means never divide by zero.
    const double count = static_cast<double>(mNumInFrame);
    MeterFrame frame;
    frame.gainReductionDb = static_cast<float>(mMaxGainReduction);
    frame.inputRmsDb = LevelDb(mSumInputPower / count);
    frame.outputRmsDb = LevelDb(mSumOutputPower / count);
    frame.inputPeakDb = LevelDb(mMaxInputPower);
    frame.outputPeakDb = LevelDb(mMaxOutputPower);
    mRing.Push(frame); // a full ring drops the frame
    // Cleared even when the ring refused the frame, so the next one starts afresh.
    mNumInFrame = 0;
    mMaxGainReduction = 0.0;
    mSumInputPower = mSumOutputPower = 0.0;
    mMaxInputPower = mMaxOutputPower = 0.0;
}

int MeterFeed::Drain(MeterBatch& out) noexcept { return DrainNewest(mRing, out); }

} // namespace nuvel
