#pragma once
// The family's identity towards VST 3 hosts: every plug-in's display name, four-character code and
// sub-categories, read from the family table (kit/FamilyTable.h), and the class id built from them. Hosts store
// projects by the class id, so a row never changes once released; a new plug-in appends a row there.

#include "kit/FamilyTable.h"
#include "kit/vst3/Vst3Abi.h"

#include <array>
#include <cstddef>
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

// A family row as the VST 3 factory shows it.
constexpr ClassIdentity ClassIdentityOf(const FamilyRow& row) noexcept {
    return {row.displayName, row.pluginCode, row.subCategories};
}

// All 28 plug-ins of the family, in the family table's order.
inline constexpr auto kFamilyClasses = [] {
    std::array<ClassIdentity, std::size(kFamilyTable)> classes{};
    for (std::size_t i = 0; i < classes.size(); ++i)
        classes[i] = ClassIdentityOf(kFamilyTable[i]);
    return classes;
}();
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
