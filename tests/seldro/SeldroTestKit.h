#pragma once
// What the SELDRO suites share: an instance that shows the frame's current preset, a plain gate setting with
// every processing parameter stated, sines at a peak level, and the plug-in test kit (host-style writes, block
// processing, the page messages).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/seldro/NuvelSeldro.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::seldro::test {

using nuvel::test::ControlMessage;
using nuvel::test::ProcessMonoToStereo;
using nuvel::test::ProcessStereo;
using nuvel::test::RecordedPage;
using nuvel::test::RmsDb;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

using TestSeldro = nuvel::test::WithPresetName<NuvelSeldro>;

inline std::unique_ptr<TestSeldro> MakeSeldro() { return std::make_unique<TestSeldro>(); }

// The settings a test depends on, every one of them (a fresh instance holds "Default", which turns Auto Level on).
struct Plain {
    double thresholdDb = -45.0;
    double rangeDb = -40.0;
    double attackMs = 1.0;
    double holdMs = 50.0;
    double releaseMs = 150.0;
    double hysteresisDb = 4.0;
    int mode = kModeGate;
    double focusLowHz = 80.0;
    double focusHighHz = 16000.0;
    bool isListenTrigger = false;
    bool isListenRemoved = false;
    bool isTrack = false;
    bool isOn = true;
    double mixPercent = 100.0;
    bool isLongRelease = false;
    bool isAutoLevel = false;
};

inline void Apply(NuvelSeldro& plugin, const Plain& p)
{
    const std::pair<int, double> settings[] = {
        {kThreshold, p.thresholdDb},   {kRange, p.rangeDb},
        {kAttack, p.attackMs},         {kHold, p.holdMs},
        {kRelease, p.releaseMs},       {kHysteresis, p.hysteresisDb},
        {kMode, double(p.mode)},       {kFocusLow, p.focusLowHz},
        {kFocusHigh, p.focusHighHz},   {kListen, p.isListenTrigger ? 1.0 : 0.0},
        {kTrack, p.isTrack ? 1.0 : 0.0}, {kSeldroListen, p.isListenRemoved ? 1.0 : 0.0},
        {kPower, p.isOn ? 1.0 : 0.0},  {kMix, p.mixPercent},
        {kLongRelease, p.isLongRelease ? 1.0 : 0.0}, {kAutoLevel, p.isAutoLevel ? 1.0 : 0.0},
    };
    nuvel::test::SetParams(plugin, settings);
}

inline std::unique_ptr<TestSeldro> MakePrepared(const Plain& p, double rate = 48000, int blockSize = 512)
{
    return nuvel::test::MakePreparedWith<TestSeldro>(p, rate, blockSize);
}

// A sine of the given peak level in dBFS.
inline std::vector<double> SineAtPeak(double peakDb, double hz, double rate, size_t frames)
{
    return ::nuvel::test::Sine(hz, std::pow(10.0, peakDb / 20.0), rate, frames);
}

} // namespace nuvel::seldro::test
