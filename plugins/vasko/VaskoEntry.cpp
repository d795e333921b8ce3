// The library's one plug-in class and its identity towards hosts, from the family's tables.
#include "plugins/vasko/NuvelVasko.h"

#if NUVEL_API_VST3
static_assert(nuvel::vst3::FamilyClass("NvVa").pluginCode == nuvel::NuvelVasko::kPluginCode);
NUVEL_VST3_PLUGIN(nuvel::NuvelVasko, nuvel::vst3::FamilyClass("NvVa"))
#elif NUVEL_API_CLAP
#include "clap/ClapModule.h"
NUVEL_CLAP_PLUGIN(nuvel::NuvelVasko, nuvel::clap::FamilyDescriptor("NvVa"))
#endif
