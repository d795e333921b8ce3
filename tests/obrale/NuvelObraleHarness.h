#pragma once
// OBRALE's answers to the checks every plug-in owes: Focus and Tone carry "Hz" in their display text (their ends
// read "Off" and "Open"), not as a label; the latency is checked on the Track path too.
// Auto Level's loudness meter keeps what it learnt across a reset: the reset check runs without it.
#include "plugins/obrale/NuvelObrale.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelObrale> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Focus", "Tone"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{obrale::kTrack, 1}}}; }
    static std::vector<ParamValue> ResetCheckBase() { return {{obrale::kAutoLevel, 0}}; }
};

} // namespace nuvel::test
