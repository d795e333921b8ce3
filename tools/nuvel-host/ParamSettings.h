#pragma once
// Parameter values as people and tables write them: "NAME=VALUE" settings in the parameter's display units, and
// random values for robustness checks.
#include <string>
#include <string_view>

#include "tools/nuvel-host/PluginInstance.h"
#include "tools/nuvel-host/Rng.h"

namespace nuvel::host {

// The parameter of that name: exact first, then ignoring case or by its short name. Null when there is none.
const ParamDescription* FindParam(const PluginInstance& plugin, std::string_view name);

// Sets "NAME=VALUE" as a host sets a value: VALUE in the parameter's display units through the plug-in's own text
// reading, else a plain number through its range. The value's text as the plug-in shows it goes to `shown`. False
// with a reason for an unknown name (with the nearest names, and where to see all of them: `pluginPath`) or a
// value outside the range.
bool ApplyParamSetting(PluginInstance& plugin, std::string_view pluginPath, std::string_view setting,
                       std::string& shown, std::string& error);
// ApplyParamSetting's reading alone: the parameter and the normalised value the setting stands for, nothing set.
bool ResolveParamSetting(PluginInstance& plugin, std::string_view pluginPath, std::string_view setting,
                         const ParamDescription*& param, double& normalized, std::string& error);

// Random normalised values for every parameter a host may set (stepped ones on a step); the bypass stays as it is.
void SetRandomValues(PluginInstance& plugin, Rng& rng);

} // namespace nuvel::host
