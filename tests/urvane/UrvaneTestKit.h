#pragma once
// What the URVANE suites share: an instance that shows the frame's current preset, a plain rider setting with
// every processing parameter stated, sines at an RMS level, the rider's meter frames as the page reads them, and
// the plug-in test kit (host-style writes, block processing, the page messages).
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/urvane/NuvelUrvane.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::urvane::test {

using nuvel::test::ControlMessage;
using nuvel::test::ProcessMonoToStereo;
using nuvel::test::ProcessStereo;
using nuvel::test::RecordedPage;
using nuvel::test::RmsDb;
using nuvel::test::SetParam;
using nuvel::test::WithTag;

using TestUrvane = nuvel::test::WithPresetName<NuvelUrvane>;

inline std::unique_ptr<TestUrvane> MakeUrvane() { return std::make_unique<TestUrvane>(); }

// The settings a test depends on, every one of them (a fresh instance holds "Default", which turns Auto Level on).
struct Plain {
    double targetDb = -18.0;
    double rangeUpDb = 6.0;
    double rangeDownDb = 6.0;
    double speedDbPerSecond = 13.416407864998739;
    double floorDb = -45.0;
    int scHpf = kScHpf80;
    double outputDb = 0.0;
    bool isLookahead = true;
    bool isRiderIn = true;
    bool isTrack = false;
    double mixPercent = 100.0;
    bool isAutoLevel = false;
};

inline void Apply(NuvelUrvane& plugin, const Plain& p)
{
    const std::pair<int, double> settings[] = {
        {kTarget, p.targetDb},          {kRangeUp, p.rangeUpDb},          {kRangeDown, p.rangeDownDb},
        {kSpeed, p.speedDbPerSecond},   {kFloor, p.floorDb},              {kScHpf, double(p.scHpf)},
        {kOutputTrim, p.outputDb},      {kLookahead, p.isLookahead ? 1.0 : 0.0},
        {kRiderIn, p.isRiderIn ? 1.0 : 0.0}, {kTrack, p.isTrack ? 1.0 : 0.0},
        {kMix, p.mixPercent},           {kAutoLevel, p.isAutoLevel ? 1.0 : 0.0},
    };
    nuvel::test::SetParams(plugin, settings);
}

inline std::unique_ptr<TestUrvane> MakePrepared(const Plain& p, double rate = 48000, int blockSize = 512)
{
    return nuvel::test::MakePreparedWith<TestUrvane>(p, rate, blockSize);
}

// A sine of the given RMS level in dBFS.
inline std::vector<double> SineAtRms(double rmsDb, double hz, double rate, size_t frames)
{
    return ::nuvel::test::Sine(hz, std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0), rate, frames);
}

// One of the rider's frames as the page reads it.
struct RiderFrame {
    float faderDb, inputRmsDb, outputRmsDb, phraseDb, aboveFloor;
};

// The frames of the meter messages (control tag 0, message tag 0) among messages, oldest first.
inline std::vector<RiderFrame> RiderFrames(const std::vector<ControlMessage>& messages)
{
    std::vector<RiderFrame> frames;
    for (const ControlMessage& m : WithTag(messages, NuvelPlugin::kMeterCtrlTag)) {
        EXPECT_EQ(m.msgTag, NuvelPlugin::kMeterMsgTag);
        EXPECT_GE(m.floats.size(), 3u);
        if (m.floats.size() < 3)
            continue;
        EXPECT_EQ(m.floats[0], 4.0f);
        const size_t count = size_t(m.floats[1]);
        EXPECT_EQ(m.floats.size(), 3 + 5 * count);
        for (size_t k = 0; k < count && 3 + 5 * (k + 1) <= m.floats.size(); ++k) {
            const float* f = m.floats.data() + 3 + 5 * k;
            frames.push_back({f[0], f[1], f[2], f[3], f[4]});
        }
    }
    return frames;
}

} // namespace nuvel::urvane::test
