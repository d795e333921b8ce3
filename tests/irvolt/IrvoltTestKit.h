#pragma once
// What the IRVOLT suites share: host-style parameter writes, block processing with the host's time, and an
// instance whose page is open on a recording web view.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "kit/IWebView.h"
#include "plugins/irvolt/NuvelIrvolt.h"
#include "tests/support/PluginTestKit.h"

namespace nuvel::irvolt::test {

using nuvel::test::ControlMessage;
using nuvel::test::ControlMessages;
using nuvel::test::SetParam;
using nuvel::test::Sine;
using nuvel::test::WithTag;

// Stereo in place in blocks of blockFrames, the transport playing at tempoBpm (0: the host gives none).
inline void ProcessStereo(NuvelIrvolt& plugin, std::vector<double>& left, std::vector<double>& right,
                          int blockFrames, double tempoBpm = 120.0)
{
    nuvel::test::ProcessStereoAtTempo(plugin, left, right, blockFrames, tempoBpm);
}

// An instance prepared at 48 kHz with its page open on a recording view.
struct OpenPage : nuvel::test::RecordedPage<NuvelIrvolt> {
    OpenPage() : RecordedPage(std::make_unique<NuvelIrvolt>(), 480)
    {
        EXPECT_TRUE(plugin->PrepareProcessing(48000, 480));
        Open();
    }
};

} // namespace nuvel::irvolt::test
