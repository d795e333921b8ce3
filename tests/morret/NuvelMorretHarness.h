#pragma once
// MORRET's latency follows Quality, Track and Input Type: the impulse check runs on each path too. Natural
// Vibrato is a factor of the sung vibrato, without a unit.
#include "plugins/morret/NuvelMorret.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelMorret> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Vibrato"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        return {{{morret::kQuality, 1}},
                {{morret::kQuality, 1}, {morret::kTrack, 1}},
                {{morret::kInputType, 2}},
                {{morret::kMorretIn, 0}, {morret::kQuality, 1}}};
    }
};

} // namespace nuvel::test
