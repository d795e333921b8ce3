#pragma once
// The family's identity towards CLAP hosts: the texts of every plug-in's CLAP descriptor, read from the family
// table (kit/FamilyTable.h, which also gives the pattern of ids, names and feature lists). Hosts store projects
// by the id, so a row's id never changes once released; a new plug-in appends a row there. The four-character
// plug-in codes are the ones the VST 3 build uses; a plug-in's CLAP build picks its row by its code.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "kit/FamilyTable.h"

namespace nuvel::clap {

struct DescriptorText {
    uint32_t pluginCode = 0;               // FourCC("NvVa")
    const char* className = nullptr;       // "NuvelVasko"
    const char* id = nullptr;              // "com.nuvel.vasko.NuvelVasko"
    const char* name = nullptr;            // "VASKO - NUVEL"
    const char* description = nullptr;     // one line
    const char* const* features = nullptr; // null-terminated
};

// The texts every descriptor shares.
inline constexpr char kDescriptorVendor[] = "NUVEL";
inline constexpr char kDescriptorVersion[] = "1.0.0";

// A family row as the CLAP factory describes it.
constexpr DescriptorText DescriptorTextOf(const FamilyRow& row) noexcept
{
    return {row.pluginCode, row.className, row.clapId, row.name, row.description, row.features};
}

// All 28 plug-ins, in the family table's order.
inline constexpr auto kFamilyDescriptors = [] {
    std::array<DescriptorText, std::size(kFamilyTable)> descriptors{};
    for (size_t i = 0; i < descriptors.size(); ++i)
        descriptors[i] = DescriptorTextOf(kFamilyTable[i]);
    return descriptors;
}();
static_assert(std::size(kFamilyDescriptors) == 28);

// The row with this code, or null.
constexpr const DescriptorText* FindFamilyDescriptor(uint32_t pluginCode) noexcept
{
    for (const DescriptorText& row : kFamilyDescriptors)
        if (row.pluginCode == pluginCode)
            return &row;
    return nullptr;
}

// The family row of a code, checked while compiling: a code outside the table does not build.
consteval DescriptorText FamilyDescriptor(const char (&code)[5])
{
    for (const DescriptorText& row : kFamilyDescriptors)
        if (row.pluginCode == FourCC(code))
            return row;
    throw "not a plug-in code of the family";
}

} // namespace nuvel::clap
