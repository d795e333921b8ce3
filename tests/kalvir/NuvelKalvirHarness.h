#pragma once
// KALVIR's answers to the checks every plug-in owes: S Level's text carries its own "dBFS" (or reads "Off"), and
// the latency is checked with Track on too.
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/kalvir/NuvelKalvir.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelKalvir> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"S Level"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{kalvir::kTrack, 1}}}; }
    static std::vector<ParamValue> ResetCheckBase() { return {{kalvir::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
