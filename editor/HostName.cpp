/*
 * Maps the kit's host id to a lower-case name; the names are string literals, so the caller does
 * not free them.
 */
#include "editor/HostName.h"

namespace nuvel::winview {

const char* HostNameFromId(EHost host)
{
    switch (host) {
    case kHostReaper: return "reaper";
    case kHostCubase: return "cubase";
    case kHostNuendo: return "nuendo";
    case kHostLive: return "live";
    case kHostBitwig: return "bitwig";
    case kHostStudioOne: return "studio one";
    case kHostArdour: return "ardour";
    case kHostMixbus: return "mixbus";
    case kHostFLStudio: return "fl studio";
    case kHostLogic: return "logic";
    case kHostRenoise: return "renoise";
    case kHostWaveform: return "waveform";
    case kHostNuvelHost: return "nuvel-host";
    // There is no default label; these ids, and values without a case, end at the empty text
    // below.
    case kHostUninit:
    case kHostUnknown: break;
    }
    return "";
}

} // namespace nuvel::winview
