#pragma once
// What the KALVIR suites share: an instance that shows the frame's current preset, a plain de-esser setting, and a
// sine at a peak level, over the helpers every plug-in's suites use.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/kalvir/NuvelKalvir.h"
#include "tests/support/SaturationTestKit.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::kalvir::test {

using TestKalvir = ::nuvel::test::WithPresetName<NuvelKalvir>;

inline std::unique_ptr<TestKalvir> MakeKalvir() { return std::make_unique<TestKalvir>(); }

using ::nuvel::test::ProcessStereo;
using ::nuvel::test::SetParam;

struct Setting {
    int index;
    double value;
};

// Every band excursion reduced ("Allround"), Wide, at the engine's own defaults (6.3 kHz over 1.3 octaves,
// threshold +2 dB, Range 10 dB), full mix, no Listen, Audition, S Level, Auto Level or Track.
inline void MakePlain(NuvelKalvir& plugin)
{
    const Setting settings[] = {
        {kFrequency, 6300}, {kWidth, 1.3},       {kThreshold, 2},   {kRange, 10},     {kMode, kModeWide},
        {kListen, 0},       {kTrack, 0},         {kDetection, kDetectionAllround}, {kAudition, 0},
        {kPower, 1},        {kMix, 100},         {kSLevel, kSLevelOff},            {kAutoLevel, 0},
    };
    nuvel::test::SetParams(plugin, settings);
}

// A sine whose peak is peakDb dBFS.
inline std::vector<double> SineAtPeak(double peakDb, double hz, double rate, size_t frames)
{
    return ::nuvel::test::Sine(hz, std::pow(10.0, peakDb / 20.0), rate, frames);
}

// Level of out against in over their last tail frames, dB.
inline double GainDb(const std::vector<double>& in, const std::vector<double>& out, size_t tail)
{
    return ::nuvel::test::RmsDb(out, out.size() - tail) - ::nuvel::test::RmsDb(in, in.size() - tail);
}

} // namespace nuvel::kalvir::test
