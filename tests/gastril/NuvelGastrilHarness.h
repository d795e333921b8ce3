#pragma once
// GASTRIL's answers to the checks every plug-in owes: the two cuts carry their unit in their value text ("200 Hz",
// "6.0 kHz", "Off"), so they declare none.
#include "plugins/gastril/NuvelGastril.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelGastril> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {" Cut"}; }
};

} // namespace nuvel::test
