#pragma once
// LORMEN's answers to the checks every plug-in owes: Peak Reduction is a plain number, and the latency is checked
// with Track on too.
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/lormen/NuvelLormen.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelLormen> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Peak Reduction"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{lormen::kTrack, 1}}}; }
    static std::vector<ParamValue> ResetCheckBase() { return {{lormen::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
