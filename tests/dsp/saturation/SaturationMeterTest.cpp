// The drive and tape engines' meter from outside: the 4 ms frame at each rate, and what one frame's record
// holds (mean powers in dB with their floor, the largest peak and clip) for readings fed sample by sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/saturation/SaturationMeter.h"

namespace nuvel {
namespace {

std::vector<MeterRecord> drain(SaturationMeter& meter)
{
    std::vector<MeterRecord> records;
    MeterRecord r;
    while (meter.Ring().Pop(r)) records.push_back(r);
    return records;
}

// max(1, round(0.004 x rate)) samples; a rate not above 0 counts as 48 kHz.
TEST(SaturationMeter, FrameIsFourMillisecondsAtEachRate)
{
    struct Row {
        double rate;
        int frame;
    };
    const Row rows[] = {{48000.0, 192}, {44100.0, 176}, {96000.0, 384}, {22050.0, 88},
                        {100.0, 1},     {0.5, 1},       {0.0, 192},     {-44100.0, 192}};
    for (const Row& row : rows) {
        SaturationMeter meter;
        meter.Prepare(row.rate);
        EXPECT_EQ(meter.FrameLength(), row.frame) << row.rate;
        // A record is pushed as the frame fills, not before.
        for (int i = 0; i + 1 < row.frame; ++i) meter.Add({});
        EXPECT_TRUE(drain(meter).empty()) << row.rate;
        meter.Add({});
        EXPECT_EQ(drain(meter).size(), 1u) << row.rate;
    }
}

// Each record is of its own frame: the mean of the input and output powers in dB (-120 at or below a mean of
// 1e-12), the largest input peak and clip reading.
TEST(SaturationMeter, RecordOfAFrame)
{
    struct Row {
        const char* name;
        double inputPower, outputPower;  // every sample's; one sample in each frame has the peak and clip below
        double peak, clipDb;
        float wantInputDb, wantOutputDb;
    };
    const Row rows[] = {
        {"silence", 0.0, 0.0, 0.0, 0.0, -120.0f, -120.0f},
        {"half and a tenth", 0.5, 0.1, 0.9, 6.0, float(10.0 * std::log10(0.5)), -10.0f},
        {"below the floor", 0.9e-12, 0.5e-12, 1e-6, 0.0, -120.0f, -120.0f},
        {"just above the floor", 1.1e-12, 1e-11, 1e-6, 0.0, float(10.0 * std::log10(1.1e-12)), -110.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SaturationMeter meter;
        meter.Prepare(48000.0);
        // A loud frame first: nothing of it carries into the next.
        for (int i = 0; i < meter.FrameLength(); ++i) meter.Add({1.0, 1.0, 1.0, 20.0});
        for (int i = 0; i < meter.FrameLength(); ++i) {
            MeterReadings r;
            r.Take(std::sqrt(row.inputPower), std::sqrt(row.outputPower), 0.0, false);
            if (i == 50) {
                r.inputPeak = row.peak;
                r.clipDb = row.clipDb;
            }
            meter.Add(r);
        }
        const std::vector<MeterRecord> records = drain(meter);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_NEAR(records[1].inputRmsDb, row.wantInputDb, 1e-4);
        EXPECT_NEAR(records[1].outputRmsDb, row.wantOutputDb, 1e-4);
        EXPECT_EQ(records[1].inputPeak, float(std::max(row.peak, std::sqrt(row.inputPower))));
        EXPECT_EQ(records[1].clipDb, float(row.clipDb));
    }
}

// A channel's readings: its input and output powers and peak, its gain reduction unless bypassed; a non-finite
// output counts as silence; over the channels the largest of each.
TEST(SaturationMeter, ReadingsOfTheChannels)
{
    MeterReadings r;
    r.Take(-0.5, 0.25, 3.0, false);
    r.Take(0.25, std::numeric_limits<double>::quiet_NaN(), 12.0, true);
    EXPECT_EQ(r.inputPower, 0.25);
    EXPECT_EQ(r.outputPower, 0.0625);
    EXPECT_EQ(r.inputPeak, 0.5);
    EXPECT_EQ(r.clipDb, 3.0);
    MeterReadings silent;
    silent.Take(0.0, std::numeric_limits<double>::infinity(), 0.0, false);
    EXPECT_EQ(silent.inputPower, 0.0);
    EXPECT_EQ(silent.outputPower, 0.0);
    EXPECT_EQ(silent.inputPeak, 0.0);
    EXPECT_EQ(silent.clipDb, 0.0);
}

}  // namespace
}  // namespace nuvel
