#pragma once
// Level and gain-reduction meters from the audio thread to the page.
//
//   audio thread: Push per sample -> every 4 ms of audio one MeterFrame -> ring of 1024 (full: frame dropped)
//   idle tick:    SendFrames drains the ring, keeps the newest 128 -> MeterBlock -> "SCMFD" page message
//
// Single producer (Push), single consumer (Drain, SendFrames) over the shared ring with its 64-bit counters. The
// constructor allocates the ring; nothing allocates afterwards; Push calls nothing but log10 at a frame's end.
// Engines own their feed, so it knows only the standard library; the frame drains and sends it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/core/SpscRing.h"

namespace nuvel {

struct MeterFrame {
    float gainReductionDb = 0.0f; // the largest value pushed during the frame, never below 0
    float inputRmsDb = -120.0f;   // 10 log10 of the mean input power; -120 at or below 1e-12
    float outputRmsDb = -120.0f;
    float inputPeakDb = -120.0f;  // 10 log10 of the largest input power
    float outputPeakDb = -120.0f;
};

inline constexpr int kMeterRingSize = 1024;
inline constexpr int kMeterBatchFrames = 128;
inline constexpr size_t kMeterBlockHeaderBytes = 12;
inline constexpr size_t kMeterFrameBytes = 20;
inline constexpr size_t kMeterBlockMaxBytes = kMeterBlockHeaderBytes + kMeterFrameBytes * kMeterBatchFrames;

using MeterBatch = std::array<MeterFrame, kMeterBatchFrames>;

// The page's MeterBlock, 32-bit little-endian floats: frameMs, count, playing (1 or 0), then count x 5 frame
// values, oldest first. Writes 12 + 20 x count bytes to out (at least kMeterBlockMaxBytes long); returns the size.
size_t WriteMeterBlock(uint8_t* out, float frameMs, bool isPlaying, const MeterFrame* frames, int count) noexcept;

class MeterFeed {
public:
    MeterFeed() : mRing(kMeterRingSize) {}

    // Owner's prepare step; not concurrent with Push. Frame length = max(1, round(0.004 x sample rate)); a rate of
    // 0 or less counts as 48000. Clears the open frame; the ring and its counters are kept.
    void Prepare(double sampleRate) noexcept;
    int FrameLengthSamples() const noexcept { return mFrameLength; }

    // Audio thread, once per sample; no allocation. Powers are squared samples (owners with several channels pass
    // the largest), gain reduction in dB as the owner measures it.
    void Push(double gainReductionDb, double inputPower, double outputPower) noexcept;

    // Consumer thread. Empties the ring, keeping the newest kMeterBatchFrames frames in out, oldest first; returns
    // how many (0 when the ring was empty).
    int Drain(MeterBatch& out) noexcept;

    // The idle tick's step: drains the ring and sends one MeterBlock through the sender's
    // SendControlMsgFromDelegate(ctrlTag, msgTag, size, data), which sends only on the user-interface thread (off
    // it the drained frames are lost). Returns the number of frames drained and sent, 0 when there were none.
    template <class Sender>
    int SendFrames(Sender& sender, float frameMs, bool isPlaying, int ctrlTag, int msgTag)
    {
        MeterBatch frames;
        const int count = Drain(frames);
        if (count == 0)
            return 0;
        std::array<uint8_t, kMeterBlockMaxBytes> block;
        const size_t size = WriteMeterBlock(block.data(), frameMs, isPlaying, frames.data(), count);
        sender.SendControlMsgFromDelegate(ctrlTag, msgTag, static_cast<int>(size), block.data());
        return count;
    }

private:
    void CloseFrame() noexcept;

    SpscRing<MeterFrame> mRing;
    int32_t mFrameLength = 192; // 4 ms at 48 kHz until the owner prepares
    int32_t mNumInFrame = 0;
    double mMaxGainReduction = 0.0;
    double mSumInputPower = 0.0;
    double mSumOutputPower = 0.0;
    double mMaxInputPower = 0.0;
    double mMaxOutputPower = 0.0;
};

} // namespace nuvel
