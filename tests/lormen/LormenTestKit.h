#pragma once
// What the LORMEN suites share: an instance, a plain setting with every processing parameter stated, and the
// plug-in test kit (host-style writes, block processing, the page messages).
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/lormen/NuvelLormen.h"
#include "tests/support/SaturationTestSupport.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::lormen::test {

using nuvel::test::ControlMessage;
using nuvel::test::ControlMessages;
using nuvel::test::ProcessStereo;
using nuvel::test::RecordedPage;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

inline std::unique_ptr<NuvelLormen> MakeLormen() { return std::make_unique<NuvelLormen>(); }

// The settings a test depends on, every one of them (a fresh instance holds "Default", which turns Auto Level on).
struct Plain {
    double peakReduction = 50.0; // 0 dB of drive
    double gainDb = 0.0;
    int mode = 0;
    double emphasisDb = 0.0;
    double mixPercent = 100.0;
    bool isTrack = false;
    bool isOn = true;
    bool isAutoLevel = false;
};

inline void Apply(NuvelLormen& plugin, const Plain& p)
{
    SetParam(plugin, kPeakReduction, p.peakReduction);
    SetParam(plugin, kGain, p.gainDb);
    SetParam(plugin, kMode, p.mode);
    SetParam(plugin, kEmphasis, p.emphasisDb);
    SetParam(plugin, kScHpf, 0);
    SetParam(plugin, kMix, p.mixPercent);
    SetParam(plugin, kTrack, p.isTrack ? 1 : 0);
    SetParam(plugin, kPower, p.isOn ? 1 : 0);
    SetParam(plugin, kVoicing, 0);
    SetParam(plugin, kCatch, 0);
    SetParam(plugin, kAutoLevel, p.isAutoLevel ? 1 : 0);
}

inline std::unique_ptr<NuvelLormen> MakePrepared(const Plain& p, double rate = 48000, int blockSize = 512)
{
    return nuvel::test::MakePreparedWith<NuvelLormen>(p, rate, blockSize);
}

} // namespace nuvel::lormen::test
