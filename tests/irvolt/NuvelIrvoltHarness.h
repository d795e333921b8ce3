#pragma once
// IRVOLT's answers to the checks every plug-in owes: the two cuts carry their unit in their value text ("120 Hz",
// "10.0 kHz", "Off"), so they declare none.
#include "plugins/irvolt/NuvelIrvolt.h"
#include "tests/support/PluginHarness.h"

namespace nuvel::test {

template <>
struct HarnessTraits<NuvelIrvolt> : HarnessTraits<void> {
    static std::vector<std::string> UnitlessNameEnds() { return {" Cut"}; }
};

} // namespace nuvel::test
