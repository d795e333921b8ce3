#pragma once
// TOLVEN's latency changes with Look Ahead and Track: the impulse check runs without the look-ahead and with Track
// too ("Default" has Look Ahead on). Crossover Q is a plain number.
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/tolven/NuvelTolven.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelTolven> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Crossover Q"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        using namespace tolven;
        return {{{kLookahead, 0}}, {{kTrack, 1}}};
    }
    static std::vector<ParamValue> ResetCheckBase() { return {{tolven::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
