#pragma once
// The host's name as the kit identified it, for the host log's header line.
#include "kit/IPlugAPIBase.h"

namespace nuvel::winview {

// Lower-case name of a host the kit tells apart ("reaper", "cubase", ...); "" for an unknown host.
const char* HostNameFromId(EHost host);

} // namespace nuvel::winview
