#pragma once
// URVANE's answers to the checks every plug-in owes: the latency is checked with the look-ahead off and with Track
// on too (a fresh instance holds "Default", which has the look-ahead on).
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
};

} // namespace nuvel::test
