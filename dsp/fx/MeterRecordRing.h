#pragma once
// MeterRecordRing: the meter records of the space and modulation engines, from the audio thread to the
// user-interface thread. The engine sums its levels over a frame of max(1, round(0.004 x sample rate))
// samples (4 ms), closes the frame into one record of NumValues floats and pushes it; the idle hook pops.
//
//   audio thread: CountSample per sample -> frame full -> Push(record) -> 1024 slots (full: record dropped)
//   UI thread:    Pop while records are unread
//
// Single producer, single consumer (SpscRing). The constructor allocates the slots; nothing else does.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/core/Rounding.h"
#include "dsp/core/SpscRing.h"

namespace nuvel {

template <int NumValues>
class MeterRecordRing {
public:
    MeterRecordRing() = default;  // allocates the slots
    MeterRecordRing(const MeterRecordRing&) = delete;
    MeterRecordRing& operator=(const MeterRecordRing&) = delete;

    static constexpr int kCapacity = 1024;
    using Record = std::array<float, NumValues>;

    // Owner's prepare step, not concurrent with the producer: the frame length for the rate (not positive
    // counts as 48000); the open frame restarts. Records already in the ring stay.
    void Prepare(double sampleRate) noexcept {
        if (!(sampleRate > 0.0)) sampleRate = 48000.0;
        mFrameLength = std::max(1, roundToInt(0.004 * sampleRate));
        mNumInFrame = 0;
    }
    std::int32_t FrameLength() const noexcept { return mFrameLength; }

    // Audio thread: counts one sample into the open frame; true when that completed the frame (the count
    // restarts, the owner closes its sums into a record).
    bool CountSample() noexcept {
        if (++mNumInFrame < mFrameLength) return false;
        mNumInFrame = 0;
        return true;
    }
    void RestartFrame() noexcept { mNumInFrame = 0; }

    // Audio thread: stores the record unless kCapacity records are unread; false when it was dropped.
    bool Push(const Record& record) noexcept { return mRing.Push(record); }
    // UI thread: the oldest unread record; false when there is none.
    bool Pop(Record& record) noexcept { return mRing.Pop(record); }
    // UI thread: empties the ring, keeping the newest K records in out, oldest first; their number.
    template <size_t K>
    int DrainNewest(std::array<Record, K>& out) noexcept { return nuvel::DrainNewest(mRing, out); }

    // A frame's level: 10 log10(sum / numSamples), -120 at or below numSamples x 1e-12.
    static float LevelDb(double sum, std::int32_t numSamples) noexcept {
        return sum > numSamples * 1e-12 ? static_cast<float>(10.0 * std::log10(sum / numSamples)) : -120.0f;
    }

private:
    SpscRing<Record> mRing{kCapacity};
    std::int32_t mFrameLength = 192;  // 4 ms at 48 kHz until the owner prepares
    std::int32_t mNumInFrame = 0;
};

}  // namespace nuvel
