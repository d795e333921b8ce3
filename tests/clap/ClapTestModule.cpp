// The binding's test plug-in as a real CLAP library (NuvelClapTest.clap), for the tests that load it the way a
// host does.
#include "clap/ClapModule.h"
#include "tests/clap/ClapTestSupport.h"

namespace {
constexpr const char* kTestFeatures[] = {"audio-effect", "utility", "stereo", nullptr};
} // namespace

NUVEL_CLAP_PLUGIN(nuvel::clap::testing::ClapTestPlugin,
                  (nuvel::clap::DescriptorText{nuvel::FourCC("NvCt"), "NuvelClapTest", "com.nuvel.claptest.NuvelClapTest",
                                               "CLAPTEST - NUVEL", "Test plug-in of the CLAP binding", kTestFeatures}))
