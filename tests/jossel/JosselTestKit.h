#pragma once
// What the JOSSEL suites share: an instance, a plain setting with every processing parameter stated, and the
// plug-in test kit (host-style writes, block processing, the page messages).
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/jossel/NuvelJossel.h"
#include "tests/support/SaturationTestSupport.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::jossel::test {

using nuvel::test::ControlMessage;
using nuvel::test::ControlMessages;
using nuvel::test::ProcessStereo;
using nuvel::test::RecordedPage;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

inline std::unique_ptr<NuvelJossel> MakeJossel() { return std::make_unique<NuvelJossel>(); }

// The settings a test depends on, every one of them (a fresh instance holds "Default", which turns Auto Level on).
struct Plain {
    double inputDb = 0.0;
    double outputDb = 0.0;
    double makeupDb = 0.0;
    int ratio = 0;
    double mixPercent = 100.0;
    bool isTrack = false;
    bool isOn = true;
    int voicing = 0;
};

inline void Apply(NuvelJossel& plugin, const Plain& p)
{
    SetParam(plugin, kInputGain, p.inputDb);
    SetParam(plugin, kOutputGain, p.outputDb);
    SetParam(plugin, kAttack, 3);
    SetParam(plugin, kRelease, 5);
    SetParam(plugin, kRatio, p.ratio);
    SetParam(plugin, kScHpf, 0);
    SetParam(plugin, kMix, p.mixPercent);
    SetParam(plugin, kTrack, p.isTrack ? 1 : 0);
    SetParam(plugin, kMakeup, p.makeupDb);
    SetParam(plugin, kPower, p.isOn ? 1 : 0);
    SetParam(plugin, kHeadroom, 0);
    SetParam(plugin, kWideGain, 0);
    SetParam(plugin, kVoicing, p.voicing);
    SetParam(plugin, kAutoLevel, 0);
}

inline std::unique_ptr<NuvelJossel> MakePrepared(const Plain& p, double rate = 48000, int blockSize = 512)
{
    return nuvel::test::MakePreparedWith<NuvelJossel>(p, rate, blockSize);
}

} // namespace nuvel::jossel::test
