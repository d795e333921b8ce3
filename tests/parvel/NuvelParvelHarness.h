#pragma once
// PARVEL's answers to the checks every plug-in owes: Ratio's text carries its own ":1", and the latency is checked
// with the look-ahead off and with Track on too (a fresh instance holds "Default", which has the look-ahead on).
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/parvel/NuvelParvel.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelParvel> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Ratio"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        using namespace parvel;
        return {{{kLookahead, 0}}, {{kLookahead, 1}, {kTrack, 1}}, {{kLookahead, 1}, {kLimiter, 1}}};
    }
    static std::vector<ParamValue> ResetCheckBase() { return {{parvel::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
