/*
 * Checks the meter path from single samples to the bytes that are sent. Push takes a gain
 * reduction in dB and two linear powers, input and output, and gathers them into frames. Closed
 * frames wait in a ring until Drain or SendFrames takes them, and WriteMeterBlock lays frames out
 * as little-endian floats. Prepare sets the frame length, so the tests pick very low sample rates
 * (1000 Hz for four samples a frame, 100 Hz for one) to control exactly when a frame closes.
 */
#include "dsp/core/MeterFeed.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace nuvel {
namespace {

// Keeps a copy of each message's bytes, so a test can read them after the send call has returned.
struct RecordingSender {
    struct Message {
        int ctrlTag, msgTag;
        std::vector<uint8_t> bytes;
    };
    std::vector<Message> messages;
    void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int size, const void* data)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        messages.push_back({ctrlTag, msgTag, std::vector<uint8_t>(p, p + size)});
    }
};

// Reads the float at a float index, not a byte index: index 3 starts at byte 12. The bits are
// assembled by shifts, so the result does not depend on the byte order of the machine running the
// test. There is no bounds check; callers check the size first.
float FloatAt(const std::vector<uint8_t>& bytes, size_t index)
{
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k)
        bits |= static_cast<uint32_t>(bytes[4 * index + k]) << (8 * k);
    float v = 0.0f;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Pushes until the feed closes its first frame; returns how many samples that took.
int SamplesToFirstFrame(MeterFeed& feed)
{
    MeterBatch batch;
    // Draining after each push makes the first non-zero count fall on the very sample that closed
    // the frame. The limit ends the loop if no frame ever closes, and the -1 then matches no
    // expected length.
    for (int n = 1; n <= 100000; ++n) {
        feed.Push(0.0, 0.0, 0.0);
        if (feed.Drain(batch) > 0)
            return n;
    }
    return -1;
}

TEST(MeterFeed, FrameIsFourMillisecondsOfSamples)
{
    struct Row {
        double sampleRate;
        int samples;
    };
    // 44100 * 0.004 = 176.4 gives 176 samples. At 100 Hz the product is 0.4, yet a frame still
    // holds one sample.
    const Row rows[] = {{44100.0, 176}, {48000.0, 192}, {96000.0, 384}, {192000.0, 768},
                        {100.0, 1},     {0.0, 192},     {-5.0, 192}}; // rates of 0 or less count as 48 kHz
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sampleRate);
        MeterFeed feed;
        feed.Prepare(row.sampleRate);
        EXPECT_EQ(SamplesToFirstFrame(feed), row.samples);
    }
    MeterFeed unprepared;
    EXPECT_EQ(SamplesToFirstFrame(unprepared), 192);
}

TEST(MeterFeed, FrameValues)
{
    struct Row {
        const char* what;
        std::vector<double> gr, in, out;
        MeterFrame expected;
    };
    // The expected values run gain reduction, input RMS, output RMS, input peak, output peak.
    // Inputs are powers, so 0.01 is 10 log10(0.01) = -20 dB. RMS comes from the mean power and
    // peak from the largest, which is why a half-loud frame reads -3.0103 and 0.
    const Row rows[] = {
        {"silence", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.0f, -120.0f, -120.0f, -120.0f, -120.0f}},
        {"full scale in, -20 dB out", {0, 0, 0, 0}, {1, 1, 1, 1}, {0.01, 0.01, 0.01, 0.01}, {0.0f, 0.0f, -20.0f, 0.0f, -20.0f}},
        {"half the frame at full scale", {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, {0.0f, -3.0103f, -120.0f, 0.0f, -120.0f}},
        {"largest gain reduction, never below 0", {-3, 2.5, 1, -9}, {0, 0, 0, 0}, {0, 0, 0, 0}, {2.5f, -120.0f, -120.0f, -120.0f, -120.0f}},
        {"negative gain reduction only", {-3, -1, -2, -9}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.0f, -120.0f, -120.0f, -120.0f, -120.0f}},
        {"power at 1e-12 is -120", {0, 0, 0, 0}, {1e-12, 1e-12, 1e-12, 1e-12}, {0, 0, 0, 0}, {0.0f, -120.0f, -120.0f, -120.0f, -120.0f}},
        {"power just above 1e-12 has its level", {0, 0, 0, 0}, {1.2e-12, 1.2e-12, 1.2e-12, 1.2e-12}, {0, 0, 0, 0}, {0.0f, -119.2082f, -120.0f, -119.2082f, -120.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MeterFeed feed;
        feed.Prepare(1000.0); // 4 samples a frame
        for (size_t k = 0; k < 4; ++k)
            feed.Push(row.gr[k], row.in[k], row.out[k]);
        MeterBatch batch;
        ASSERT_EQ(feed.Drain(batch), 1);
        EXPECT_NEAR(batch[0].gainReductionDb, row.expected.gainReductionDb, 1e-4);
        EXPECT_NEAR(batch[0].inputRmsDb, row.expected.inputRmsDb, 1e-4); // 10 log10(0.5) = -3.0103
        EXPECT_NEAR(batch[0].outputRmsDb, row.expected.outputRmsDb, 1e-4);
        EXPECT_NEAR(batch[0].inputPeakDb, row.expected.inputPeakDb, 1e-4);
        EXPECT_NEAR(batch[0].outputPeakDb, row.expected.outputPeakDb, 1e-4);
    }
}

// A frame closes every frame length of samples and starts from nothing: a loud frame with reduction leaves no
// trace in the quiet frame after it, which is as long as the first.
TEST(MeterFeed, EachFrameStartsAfresh)
{
    MeterFeed feed;
    feed.Prepare(1000.0); // 4 samples a frame
    MeterBatch batch;
    for (int k = 0; k < 4; ++k)
        feed.Push(6.0, 1.0, 0.5);
    ASSERT_EQ(feed.Drain(batch), 1);
    // Three of four samples: a sample count carried over from the loud frame would close this one
    // too soon.
    for (int k = 0; k < 3; ++k)
        feed.Push(0.0, 0.01, 0.0001);
    EXPECT_EQ(feed.Drain(batch), 0) << "the second frame closed early";
    feed.Push(0.0, 0.01, 0.0001);
    ASSERT_EQ(feed.Drain(batch), 1);
    EXPECT_EQ(batch[0].gainReductionDb, 0.0f);
    EXPECT_NEAR(batch[0].inputRmsDb, -20.0f, 1e-4);
    EXPECT_NEAR(batch[0].outputRmsDb, -40.0f, 1e-4);
    // A peak left over from the loud frame would read 0 dB here.
    EXPECT_NEAR(batch[0].inputPeakDb, -20.0f, 1e-4);
    EXPECT_NEAR(batch[0].outputPeakDb, -40.0f, 1e-4);
}

// One sample per frame, its gain reduction numbering the frame.
void PushFrames(MeterFeed& feed, int first, int count)
{
    // Holds only after Prepare(100.0), where each push closes a frame. Whole numbers this small
    // are exact as floats, so tests can compare them with ==.
    for (int k = first; k < first + count; ++k)
        feed.Push(static_cast<double>(k), 0.0, 0.0);
}

TEST(MeterFeed, FullRingDropsNewFramesUntilDrained)
{
    MeterFeed feed;
    feed.Prepare(100.0);
    PushFrames(feed, 0, 1025); // frame 1024 finds the ring full
    MeterBatch batch;
    // Frames 0 to 1023 fill the ring and 1024 is dropped. The newest 128 are therefore 896 to
    // 1023; had the new frame replaced the oldest, they would be 897 to 1024.
    ASSERT_EQ(feed.Drain(batch), 128);
    EXPECT_EQ(batch[0].gainReductionDb, 896.0f);
    EXPECT_EQ(batch[127].gainReductionDb, 1023.0f);
    // One drain empties the whole ring, including the 896 older frames it did not return.
    EXPECT_EQ(feed.Drain(batch), 0);
    PushFrames(feed, 2000, 1);
    ASSERT_EQ(feed.Drain(batch), 1);
    EXPECT_EQ(batch[0].gainReductionDb, 2000.0f);
}

TEST(MeterFeed, SendsTheNewest128OldestFirst)
{
    struct Row {
        int waiting;
        int sent;
    };
    for (const Row row : {Row{0, 0}, Row{1, 1}, Row{3, 3}, Row{128, 128}, Row{129, 128}, Row{700, 128}}) {
        SCOPED_TRACE(row.waiting);
        MeterFeed feed;
        feed.Prepare(100.0);
        PushFrames(feed, 1, row.waiting);
        RecordingSender sender;
        EXPECT_EQ(feed.SendFrames(sender, 4.0f, true, 0, 0), row.sent);
        if (row.sent == 0) {
            EXPECT_TRUE(sender.messages.empty());
            continue;
        }
        ASSERT_EQ(sender.messages.size(), 1u);
        const auto& bytes = sender.messages[0].bytes;
        // Three header floats take 12 bytes, and five floats for each frame take 20.
        ASSERT_EQ(bytes.size(), 12u + 20u * row.sent);
        EXPECT_EQ(FloatAt(bytes, 0), 4.0f);
        EXPECT_EQ(FloatAt(bytes, 1), static_cast<float>(row.sent));
        EXPECT_EQ(FloatAt(bytes, 2), 1.0f);
        // Frames are numbered from 1, so with 700 waiting the first one sent is 700 - 128 + 1 =
        // 573 and the last is 700. Index 3 + 5k skips the header and lands on the gain reduction
        // of frame k.
        for (int k = 0; k < row.sent; ++k)
            ASSERT_EQ(FloatAt(bytes, 3 + 5 * k), static_cast<float>(row.waiting - row.sent + 1 + k));
        EXPECT_EQ(feed.SendFrames(sender, 4.0f, true, 0, 0), 0); // the ring was emptied
    }
}

TEST(MeterFeed, BlockLayout)
{
    // Every field has a different value, so two swapped fields would show.
    const MeterFrame frames[3] = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}};
    std::vector<uint8_t> bytes(kMeterBlockMaxBytes, 0xA5);
    ASSERT_EQ(WriteMeterBlock(bytes.data(), 4.0f, false, frames, 3), 72u);
    // The block is exactly its size: a full batch fills a buffer of kMeterBlockMaxBytes to its last byte.
    for (size_t k = 72; k < bytes.size(); ++k)
        ASSERT_EQ(bytes[k], 0xA5) << "written past the block at " << k;
    bytes.resize(72);
    const float expected[] = {4, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (size_t k = 0; k < 18; ++k)
        EXPECT_EQ(FloatAt(bytes, k), expected[k]) << k;
    // Bytes 12 to 15 hold the first frame's gain reduction. Checking them raw fixes the byte order
    // without relying on FloatAt.
    EXPECT_EQ(bytes[12], 0x00); // 1.0f little-endian: 00 00 80 3F
    EXPECT_EQ(bytes[14], 0x80);
    EXPECT_EQ(bytes[15], 0x3F);
}

// The largest block, a full batch (or more frames than a batch, which are cut to one), fits the buffer size the
// senders reserve: nothing lands past kMeterBlockMaxBytes.
TEST(MeterFeed, FullBatchFitsTheReservedBlock)
{
    // Twice a batch, so that even the largest count below has real frames behind it.
    std::array<MeterFrame, 2 * kMeterBatchFrames> frames{};
    for (int count : {kMeterBatchFrames, kMeterBatchFrames + 1, 2 * kMeterBatchFrames}) {
        SCOPED_TRACE(count);
        // The buffer is twice the full block, so an overrun lands on the 0xA5 filler, where the
        // last loop finds it, and not outside the vector.
        std::vector<uint8_t> bytes(2 * (12 + 20 * kMeterBatchFrames), 0xA5);
        EXPECT_EQ(WriteMeterBlock(bytes.data(), 4.0f, true, frames.data(), count), 12u + 20u * kMeterBatchFrames);
        // The header carries the number of frames written after the cut, not the number asked for.
        EXPECT_EQ(FloatAt(bytes, 1), static_cast<float>(kMeterBatchFrames));
        for (size_t k = kMeterBlockMaxBytes; k < bytes.size(); ++k)
            ASSERT_EQ(bytes[k], 0xA5) << "a full block runs past the reserved size at " << k;
    }
}

} // namespace
} // namespace nuvel
