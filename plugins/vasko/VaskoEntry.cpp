// The library's one plug-in class and its identity towards hosts, from its family row.
#include "frame/NuvelPluginEntry.h"
#include "plugins/vasko/NuvelVasko.h"

NUVEL_PLUGIN_ENTRY(nuvel::NuvelVasko)
