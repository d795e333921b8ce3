#pragma once
// What the PARVEL suites share: an instance that shows the frame's current preset, a plain compressor setting,
// sines at an RMS level and the meter frames a recording page caught, over the helpers every plug-in's suites use.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Base64.h"
#include "kit/IWebView.h"
#include "plugins/parvel/NuvelParvel.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::parvel::test {

using TestParvel = ::nuvel::test::WithPresetName<NuvelParvel>;

inline std::unique_ptr<TestParvel> MakeParvel() { return std::make_unique<TestParvel>(); }

using ::nuvel::test::ProcessStereo;
using ::nuvel::test::RmsDb;
using ::nuvel::test::SetParam;

struct Setting {
    int index;
    double value;
};

// The compressor alone on its static curve: threshold -20 dB, ratio 4, knee 6 dB through the RMS detector (50 ms
// for a steady reading), no make-up of either kind, Auto Level, look-ahead and limiter off, full mix, In on.
inline void MakePlain(NuvelParvel& plugin)
{
    const Setting settings[] = {
        {kThreshold, -20}, {kRatio, 4},      {kKnee, 6},     {kKneeExtra, 0},      {kDetector, kDetectorRms},
        {kRmsWindow, 50},  {kRmsExtra, 0},   {kAttack, 10},  {kRelease, 200},      {kAutoRelease, 0},
        {kMakeup, 0},      {kAutoMakeup, 0}, {kAdaptiveMakeup, 0}, {kScHpf, kScHpfOff}, {kMix, 100},
        {kLookahead, 0},   {kIn, 1},         {kTrack, 0},    {kLimiter, 0},        {kAutoLevel, 0},
    };
    nuvel::test::SetParams(plugin, settings);
}

// A sine of the given RMS level in dBFS.
inline std::vector<double> SineAtRms(double rmsDb, double hz, double rate, size_t frames)
{
    return ::nuvel::test::Sine(hz, std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0), rate, frames);
}

// One meter frame as the page reads it.
struct Meter {
    float gainReductionDb, inputRmsDb, outputRmsDb, inputPeakDb, outputPeakDb;
};

// The meter frames of every "SCMFD(0, 0, ...)" message the page caught, oldest first.
inline std::vector<Meter> MeterFrames(const RecordingWebView& view)
{
    const std::string prefix = "SCMFD(0, 0, ";
    std::vector<Meter> frames;
    for (const std::string& script : view.scripts) {
        if (script.rfind(prefix, 0) != 0)
            continue;
        const size_t textStart = script.find('\'') + 1, textEnd = script.rfind('\'');
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(Base64Decode(std::string_view(script).substr(textStart, textEnd - textStart), bytes));
        float header[3];
        if (bytes.size() < sizeof(header))
            continue;
        std::memcpy(header, bytes.data(), sizeof(header));
        const size_t count = size_t(header[1]);
        EXPECT_EQ(bytes.size(), sizeof(header) + count * sizeof(Meter));
        for (size_t k = 0; k < count && sizeof(header) + (k + 1) * sizeof(Meter) <= bytes.size(); ++k) {
            Meter m;
            std::memcpy(&m, bytes.data() + sizeof(header) + k * sizeof(Meter), sizeof(Meter));
            frames.push_back(m);
        }
    }
    return frames;
}

} // namespace nuvel::parvel::test
