#pragma once
// The sweep's tail rule: at every factory preset, and at random values, the output falls silent within the tail
// the plug-in reports plus its latency (see TailCheck.cpp).
#include <cstddef>

namespace nuvel::host {

class CheckReport;
class PluginModule;
class ProcessWatch;

// One check line per factory preset and per set of random values; a plug-in that lists no presets gets a note.
// The instance it makes is watched.
void CheckTails(CheckReport& report, PluginModule& module, size_t classIndex, ProcessWatch& watch);

} // namespace nuvel::host
