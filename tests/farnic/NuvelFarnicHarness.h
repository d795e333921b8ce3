#pragma once
// FARNIC's answers to the checks every plug-in owes: the latency is checked with the look-ahead on too, and with
// Track on over it (a fresh instance holds "Default", which has the look-ahead off).
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/farnic/NuvelFarnic.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelFarnic> : HarnessTraits<void> {
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        using namespace farnic;
        return {{{kLookahead, 1}}, {{kLookahead, 1}, {kTrack, 1}}, {{kLookahead, 1}, {kSplit, kSplitClassic}}};
    }
    static std::vector<ParamValue> ResetCheckBase() { return {{farnic::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
