#pragma once
// RUSKAN's answers to the checks every plug-in owes: Tone carries its unit in its value text ("40 % (7.8 kHz)",
// "Off"), so it declares none.
#include "plugins/ruskan/NuvelRuskan.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelRuskan> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Tone"}; }
    // Track on: no look-ahead.
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{ruskan::kTrack, 1}}}; }
};

} // namespace nuvel::test
