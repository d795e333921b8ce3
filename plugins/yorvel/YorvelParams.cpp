/*
 * Converts the raw parameter values into one plain settings struct by value; Hold and Track are
 * not read here.
 */
#include "plugins/yorvel/YorvelParams.h"

namespace nuvel::yorvel {

YorvelSettings readYorvelSettings(const ParamAccess& params) noexcept
{
    YorvelSettings s;
    s.isOn = params.GetValue(kPower) >= 0.5;
    s.memoryLast30 = int(params.GetValue(kMemory)) == 1;
    s.sensitivity = params.GetValue(kSensitivity) / 100.0;
    s.naming = int(params.GetValue(kNaming));
    return s;
}

} // namespace nuvel::yorvel
