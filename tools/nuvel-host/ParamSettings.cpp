/*
 * Finds parameters by name, turns "NAME=VALUE" settings into normalized values and sets them, or
 * sets random ones. ResolveParamSetting only checks and converts; ApplyParamSetting calls it, then
 * sets the value. Results are written on success only, `error` on failure only.
 */
#include "tools/nuvel-host/ParamSettings.h"

#include <algorithm>
#include <vector>

#include "tools/nuvel-host/Text.h"

namespace nuvel::host {

namespace {
constexpr size_t kNearestNames = 3; // offered for a parameter name the plug-in does not have
} // namespace

const ParamDescription* FindParam(const PluginInstance& plugin, std::string_view name)
{
    for (const auto& p : plugin.Params())
        if (p.name == name) return &p;
    // A second pass, so that an exact name wins over an earlier one differing in case. The empty
    // check keeps an empty name from matching a missing short name.
    for (const auto& p : plugin.Params())
        if (EqualsIgnoringCase(p.name, name) || (!p.shortName.empty() && EqualsIgnoringCase(p.shortName, name))) return &p;
    return nullptr;
}

bool ResolveParamSetting(PluginInstance& plugin, std::string_view pluginPath, std::string_view setting,
                         const ParamDescription*& param, double& normalized, std::string& error)
{
    const size_t eq = setting.find('=');
    // The first '=' splits, so a value may contain more of them; an empty value is passed on.
    if (eq == std::string_view::npos || eq == 0) {
        error = "a setting is NAME=VALUE, not \"" + std::string(setting) + "\"";
        return false;
    }
    const std::string name(setting.substr(0, eq));
    const std::string value(setting.substr(eq + 1));
    const ParamDescription* p = FindParam(plugin, name);
    if (!p) {
        std::vector<std::string> names;
        for (const auto& q : plugin.Params()) names.push_back(q.name);
        error = "no parameter \"" + name + "\"; nearest:";
        const char* separator = " ";
        for (const std::string& near : NearestNames(name, names, kNearestNames)) {
            error += separator + ("\"" + near + "\"");
            separator = ", ";
        }
        error += " (all " + std::to_string(names.size()) + ": nuvel-host info " + std::string(pluginPath) + ")";
        return false;
    }
    // The plug-in's own reading of the text comes first; a plain number is the fallback.
    std::optional<double> read = plugin.ParamFromText(p->id, value);
    if (!read) {
        if (const auto plain = ParseNumber(value)) read = plugin.PlainToNormalized(p->id, *plain);
    }
    // Allows for rounding at both ends, clamped away below. The negated form also refuses NaN.
    if (!read || !(*read >= -1e-9 && *read <= 1.0 + 1e-9)) {
        error = "\"" + value + "\" is not a value of \"" + p->name + "\"";
        return false;
    }
    param = p;
    normalized = std::clamp(*read, 0.0, 1.0);
    return true;
}

bool ApplyParamSetting(PluginInstance& plugin, std::string_view pluginPath, std::string_view setting, std::string& shown,
                       std::string& error)
{
    const ParamDescription* p = nullptr;
    double v = 0.0;
    if (!ResolveParamSetting(plugin, pluginPath, setting, p, v, error)) return false;
    plugin.SetParam(p->id, v);
    // Shows the plug-in's text for the value, not what was typed.
    shown = p->name + " = " + plugin.ParamText(p->id, v);
    return true;
}

void SetRandomValues(PluginInstance& plugin, Rng& rng)
{
    for (const auto& p : plugin.Params()) {
        if (p.isReadOnly || p.isHidden || p.isBypass) continue;
        double value = rng.NextUnit();
        // With stepCount 3, draws of 0 to 3 give 0, 1/3, 2/3 and 1. The NextUnit draw above is
        // used up regardless.
        if (p.stepCount > 0) value = static_cast<double>(rng.NextBelow(static_cast<uint64_t>(p.stepCount) + 1)) / p.stepCount;
        plugin.SetParam(p.id, value);
    }
}

} // namespace nuvel::host
