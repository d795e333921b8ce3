#pragma once
// KETHRA's latency changes with Limit and Track: the impulse check runs on each path. A fresh instance holds
// "Default", whose Limit is on.
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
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
    static std::vector<ParamValue> ResetCheckBase() { return {{kethra::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
