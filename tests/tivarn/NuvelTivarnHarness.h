#pragma once
// TIVARN's answers to the checks every plug-in owes: Doubles carries its unit in its value text ("-6.0 dB",
// "Off"), so it declares none.
#include "plugins/tivarn/NuvelTivarn.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelTivarn> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Doubles"}; }
    // Track on: no look-ahead.
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{tivarn::kTrack, 1}}}; }
};

} // namespace nuvel::test
