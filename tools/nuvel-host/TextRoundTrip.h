#pragma once
// The sweep's text round trip: what a host shows for a parameter's value, typed back in, sets a value that shows
// the same text, and lies within the text's resolution of the first value (hosts offer the shown text for
// editing, so a text that reads back as something else changes the setting when the user only confirms it).
#include "tools/nuvel-host/CheckReport.h"
#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

// One check, on a new instance of the module's class, over every parameter a host may set at values spread over
// its range (every step of a stepped one).
void CheckTextRoundTrip(CheckReport& report, PluginModule& module, size_t classIndex);

} // namespace nuvel::host
