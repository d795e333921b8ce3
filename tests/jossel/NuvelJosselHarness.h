#pragma once
// JOSSEL's answers to the checks every plug-in owes: Attack and Release are knob positions (their texts carry the
// times), and the latency is checked with Track on too.
#include "plugins/jossel/NuvelJossel.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelJossel> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Attack", "Release"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{jossel::kTrack, 1}}}; }
};

} // namespace nuvel::test
