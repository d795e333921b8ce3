#pragma once
// What the VASKO suites share: an instance that shows the frame's preset record and a flat equaliser, over the
// helpers every plug-in's suites use (host-style writes, processing, signals, the recorded page messages).
#include <memory>
#include <string>

#include "plugins/vasko/NuvelVasko.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::vasko::test {

using nuvel::test::ControlMessage;
using nuvel::test::ControlMessages;
using nuvel::test::ProcessStereo;
using nuvel::test::RmsDb;
using nuvel::test::SetParam;
using nuvel::test::Sine;
using nuvel::test::WithTag;

// The plug-in with the frame's preset record in reach of the tests.
class TestVasko : public NuvelVasko {
public:
    struct PresetInForce {
        std::string name;
        int32_t kind = 0;
        int32_t index = -1;
        bool isModified = false;
    };
    PresetInForce CurrentPresetInForce()
    {
        std::lock_guard<std::mutex> lock(currentPreset.mutex);
        return {currentPreset.name, currentPreset.kind, currentPreset.index, IsPresetModified()};
    }
    const FactoryPresetLists& FactoryLists() const { return factoryPresets; }
};

inline std::unique_ptr<TestVasko> MakeVasko() { return std::make_unique<TestVasko>(); }

// Every band off except the two macro bands, which stay silent at Body and Air 50 %; Output 0 dB.
inline void MakeFlat(NuvelVasko& plugin)
{
    for (int b = 0; b < kNumBands; ++b)
        SetParam(plugin, BandParam(b, kBandOn), 0.0);
    SetParam(plugin, kBody, 50.0);
    SetParam(plugin, kAir, 50.0);
    SetParam(plugin, kOutputGain, 0.0);
}

} // namespace nuvel::vasko::test
