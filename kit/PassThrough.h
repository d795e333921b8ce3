#pragma once
// Where a plug-in passes its input through unchanged but for its reported latency, as the plug-in class declares
// it for test hosts: `nuvel-host check` sets an instance there and checks that an impulse comes out exactly the
// reported latency later. A class whose defaults change the sound declares it with one line, for example
//
//     static constexpr char kPassThrough[] = "EQ In=Out | EQ In=Out; Phase=Linear";
//
// that is alternatives separated by "|", each a list of NAME=VALUE separated by ";", as `nuvel-host render --param`
// takes them (parameter names, values in display units). A class that declares nothing is a pass-through at its
// defaults.
//
// Every library exports the declaration as the C function NuvelPassThrough: NUVEL_VST3_PLUGIN and
// NUVEL_CLAP_PLUGIN define it with NUVEL_EXPORT_PASS_THROUGH.

namespace nuvel {

inline constexpr char kPassThroughSymbol[] = "NuvelPassThrough";
using PassThroughFn = const char* (*)();

template <class PluginClass>
constexpr const char* PassThroughOf() noexcept
{
    if constexpr (requires { PluginClass::kPassThrough; })
        return PluginClass::kPassThrough;
    else
        return "";
}

} // namespace nuvel

// exportPrefix: the binary interface's own marking of an exported C function.
#define NUVEL_EXPORT_PASS_THROUGH(PluginClass, exportPrefix)                                                    \
    exportPrefix const char* NuvelPassThrough() { return ::nuvel::PassThroughOf<PluginClass>(); }
