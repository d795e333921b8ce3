#pragma once
// JOSSEL's answers to the checks every plug-in owes: Attack and Release are knob positions (their texts carry the
// times), and the latency is checked with Track on too.
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/jossel/NuvelJossel.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelJossel> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Attack", "Release"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{jossel::kTrack, 1}}}; }
    static std::vector<ParamValue> ResetCheckBase() { return {{jossel::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
