#pragma once
// What the OPHRAN suites share: an instance that shows the frame's current preset, the take they play, and the
// noise messages a recording page caught, over the helpers every plug-in's suites use.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/ophran/NuvelOphran.h"
#include "tests/ophran/OphranSignals.h"
#include "tests/support/SaturationTestKit.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::ophran::test {

using TestOphran = ::nuvel::test::WithPresetName<NuvelOphran>;

inline std::unique_ptr<TestOphran> MakeOphran() { return std::make_unique<TestOphran>(); }

using ::nuvel::test::ControlMessage;
using ::nuvel::test::ProcessStereo;
using ::nuvel::test::SetParam;
using ::nuvel::test::WithTag;

struct Setting {
    int index;
    double value;
};

// The noise messages among a tick's messages: {learned, level dB} each.
inline std::vector<std::vector<float>> NoiseMessages(const std::vector<ControlMessage>& messages)
{
    std::vector<std::vector<float>> out;
    for (const ControlMessage& m : WithTag(messages, NuvelOphran::kNoiseCtrlTag)) {
        EXPECT_EQ(m.msgTag, NuvelOphran::kNoiseMsgTag);
        EXPECT_EQ(m.numBytes, 8);
        out.push_back(m.floats);
    }
    return out;
}

} // namespace nuvel::ophran::test
