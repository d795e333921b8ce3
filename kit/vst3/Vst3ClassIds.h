#pragma once
// The family's identity towards VST 3 hosts: one table of every plug-in's display name, four-character code
// and sub-categories, and the class id built from them. Hosts store projects by the class id, so a row never
// changes once released; a new plug-in appends a row.

#include "kit/vst3/Vst3Abi.h"

#include <cstdint>
#include <iterator>
#include <string>

namespace nuvel::vst3 {

// 'NvVa' -> 0x4E765661: the first character in the top byte.
constexpr std::uint32_t FourCharCode(const char (&code)[5]) noexcept {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

constexpr std::uint32_t kClassIdWord1 = 0xF2AEE70Du;
constexpr std::uint32_t kClassIdWord2 = 0x00DE4F4Eu;
constexpr std::uint32_t kManufacturerCode = FourCharCode("Nvel");
static_assert(kManufacturerCode == 0x4E76656Cu);

constexpr const char* kFactoryVendor = "NUVEL";
constexpr const char* kClassVersion = "1.0.0";
constexpr const char* kClassSdkVersion = "VST 3.8.1";
constexpr std::uint32_t kClassFlags = ComponentFlags::kSimpleModeSupported;
constexpr const char* kClassNameSuffix = " - NUVEL";

struct ClassIdentity {
    const char* displayName;   // "VASKO"; the class name is this followed by kClassNameSuffix
    std::uint32_t pluginCode;  // FourCharCode("NvVa")
    const char* subCategories; // "Fx|EQ"
};

// All 28 plug-ins of the family, in the order the family lists them.
inline constexpr ClassIdentity kFamilyClasses[] = {
    {"VASKO", FourCharCode("NvVa"), "Fx|EQ"},
    {"WENDAL", FourCharCode("NvWe"), "Fx|EQ"},
    {"ESKARI", FourCharCode("NvEs"), "Fx|EQ"},
    {"MORRET", FourCharCode("NvMo"), "Fx|Pitch Shift"},
    {"SANDIL", FourCharCode("NvSa"), "Fx|Pitch Shift"},
    {"OBRALE", FourCharCode("NvOb"), "Fx|Distortion"},
    {"LUVIAN", FourCharCode("NvLu"), "Fx|Distortion"},
    {"NOLVEA", FourCharCode("NvNo"), "Fx|Distortion"},
    {"KETHRA", FourCharCode("NvKe"), "Fx|Dynamics"},
    {"FARNIC", FourCharCode("NvFa"), "Fx|Dynamics"},
    {"JOSSEL", FourCharCode("NvJo"), "Fx|Dynamics"},
    {"KALVIR", FourCharCode("NvKa"), "Fx|Dynamics"},
    {"LORMEN", FourCharCode("NvLo"), "Fx|Dynamics"},
    {"NOSTEL", FourCharCode("NvNs"), "Fx|Dynamics"},
    {"PARVEL", FourCharCode("NvPa"), "Fx|Dynamics"},
    {"SELDRO", FourCharCode("NvSe"), "Fx|Dynamics"},
    {"URVANE", FourCharCode("NvUr"), "Fx|Dynamics"},
    {"ARDISH", FourCharCode("NvAr"), "Fx|EQ|Dynamics"},
    {"TOLVEN", FourCharCode("NvTo"), "Fx|EQ|Dynamics"},
    {"HEMBRA", FourCharCode("NvHe"), "Fx|EQ|Dynamics"},
    {"MIRDAS", FourCharCode("NvMi"), "Fx|EQ|Dynamics"},
    {"BIRSEL", FourCharCode("NvBi"), "Fx|Restoration"},
    {"OPHRAN", FourCharCode("NvOp"), "Fx|Restoration"},
    {"GASTRIL", FourCharCode("NvGa"), "Fx|Delay"},
    {"IRVOLT", FourCharCode("NvIr"), "Fx|Reverb"},
    {"RUSKAN", FourCharCode("NvRu"), "Fx|Modulation"},
    {"TIVARN", FourCharCode("NvTi"), "Fx|Spatial"},
    {"YORVEL", FourCharCode("NvYo"), "Fx|Analyzer"},
};
static_assert(std::size(kFamilyClasses) == 28);

// The row with this code, or null.
constexpr const ClassIdentity* FindClassIdentity(std::uint32_t pluginCode) noexcept {
    for (const ClassIdentity& row : kFamilyClasses)
        if (row.pluginCode == pluginCode) return &row;
    return nullptr;
}

// True when the code belongs to a plug-in of the family.
constexpr bool IsFamilyCode(std::uint32_t pluginCode) noexcept {
    for (const ClassIdentity& row : kFamilyClasses)
        if (row.pluginCode == pluginCode) return true;
    return false;
}

// The family row of a code, checked while compiling: a code outside the table does not build.
consteval ClassIdentity FamilyClass(const char (&code)[5]) {
    for (const ClassIdentity& row : kFamilyClasses)
        if (row.pluginCode == FourCharCode(code)) return row;
    throw "not a plug-in code of the family";
}

// {kClassIdWord1, kClassIdWord2, kManufacturerCode, pluginCode} in this platform's byte order.
constexpr Uid ClassIdOf(std::uint32_t pluginCode) noexcept {
    return MakeUid(kClassIdWord1, kClassIdWord2, kManufacturerCode, pluginCode);
}

// "VASKO - NUVEL"
std::string ClassNameOf(const ClassIdentity& identity);

} // namespace nuvel::vst3
