#pragma once
// SELDRO's answers to the checks every plug-in owes: Range's text carries its own unit (and "Mute"), the two
// "Listen" switches share their name by design, and the latency is checked with Track on too.
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/seldro/NuvelSeldro.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelSeldro> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Range"}; }
    static std::vector<std::string> RepeatedNames() { return {"Listen"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{seldro::kTrack, 1}}}; }
    static std::vector<ParamValue> ResetCheckBase() { return {{seldro::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
