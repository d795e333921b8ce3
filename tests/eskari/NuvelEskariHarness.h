#pragma once
// ESKARI's five amounts are plain numbers 0 .. 10; the latency changes with Track. A fresh instance holds
// "Default".
#include "plugins/eskari/NuvelEskari.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelEskari> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {"Boost", "Atten", "Bandwidth"}; }
    static std::vector<std::vector<ParamValue>> LatencyCases() { return {{{eskari::kTrack, 1}}}; }
};

} // namespace nuvel::test
