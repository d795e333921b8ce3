#pragma once
// BIRSEL's latency follows Quality and Track: the impulse check runs on the smallest frame and the Track path
// too. The sensitivity nodes' Q has no unit.
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/birsel/NuvelBirsel.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelBirsel> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {" Q"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases()
    {
        return {{{birsel::kQuality, 0}}, {{birsel::kQuality, 2}}, {{birsel::kTrack, 1}}};
    }
    static std::vector<ParamValue> ResetCheckBase() { return {{birsel::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
