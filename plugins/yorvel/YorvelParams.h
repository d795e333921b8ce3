#pragma once
// YORVEL's parameters: the enumerators, the table every parameter is declared from, and the parameters-to-settings
// step. Six parameters; hosts store automation by index, so an index never moves and a name never changes. Track
// is the family's low-latency switch: the frame keeps it in step with the shared setting, YORVEL never reads it.
#include <iterator>

#include "frame/ParamAccess.h"
#include "frame/ParamTable.h"

namespace nuvel::yorvel {

enum EParams : int { kMemory = 0, kSensitivity, kHold, kPower, kTrack, kNaming, kNumParams };

inline constexpr const char* kMemoryTexts[] = {"Whole song", "Last 30 seconds"};
inline constexpr const char* kLowerSwitchTexts[] = {"off", "on"};
inline constexpr const char* kPowerTexts[] = {"Off", "On"};
inline constexpr const char* kNamingTexts[] = {"Minor first", "Major first", "Strongest"};

inline constexpr ParamRow kParamRows[] = {
    List("Memory", 0, kMemoryTexts),
    Percent("Sensitivity", 0.0, 100.0, 50.0),
    Switch("Hold", false, kLowerSwitchTexts),
    Switch("On", true, kPowerTexts),
    Switch("Track", false, kLowerSwitchTexts),
    List("Name it", 0, kNamingTexts),
};
static_assert(std::size(kParamRows) == kNumParams);

// What the audio thread hands the analyser.
struct YorvelSettings {
    bool isOn = true;
    bool memoryLast30 = false;
    double sensitivity = 0.5; // 0..1
    int naming = 0;
};

// Any thread (the audio thread reads it inside a settings snapshot): no allocation.
YorvelSettings readYorvelSettings(const ParamAccess& params) noexcept;

} // namespace nuvel::yorvel
