#pragma once
// KETHRA's latency changes with Limit and Track: the impulse check runs on each path. A fresh instance holds
// "Default", whose Limit is on.
#include "plugins/kethra/NuvelKethra.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelKethra> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        using namespace kethra;
        return {{{kLimit, 0}}, {{kTrack, 1}}, {{kLimit, 0}, {kTrack, 1}}};
    }
};

} // namespace nuvel::test
