#pragma once
// URVANE's answers to the checks every plug-in owes: the latency is checked with the look-ahead off and with Track
// on too (a fresh instance holds "Default", which has the look-ahead on).
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/urvane/NuvelUrvane.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelUrvane> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        using namespace urvane;
        return {{{kLookahead, 0}}, {{kTrack, 1}}};
    }
    static std::vector<ParamValue> ResetCheckBase() { return {{urvane::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
