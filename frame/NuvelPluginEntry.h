#pragma once
// A plug-in library's one plug-in class and its identity towards hosts, from the class's family row
// (PluginClass::kFamilyRow): the VST 3 class identity in the VST 3 build, the CLAP descriptor in the CLAP build.
// Once per library; nuvel_add_plugin writes the source that says it.
#include "frame/NuvelPlugin.h"

#if NUVEL_API_VST3
#include "kit/vst3/Vst3ClassIds.h"
#define NUVEL_PLUGIN_ENTRY(PluginClass)                                                                      \
    NUVEL_VST3_PLUGIN(PluginClass, ::nuvel::vst3::ClassIdentityOf(PluginClass::kFamilyRow))
#elif NUVEL_API_CLAP
#include "clap/ClapDescriptors.h"
#include "clap/ClapModule.h"
#define NUVEL_PLUGIN_ENTRY(PluginClass)                                                                      \
    NUVEL_CLAP_PLUGIN(PluginClass, ::nuvel::clap::DescriptorTextOf(PluginClass::kFamilyRow))
#endif
