#pragma once
// The family's plug-ins as the build names them, from the class-identity table (kit/vst3/Vst3ClassIds.h): a new row
// there is a new member here.
#include <string>
#include <vector>

namespace nuvel::host {

struct FamilyMember {
    std::string product;   // "NuvelVasko": the deliverables' stem and the plug-in's class
    std::string folder;    // "vasko": plugins/<folder>, web/<folder>
    std::string className; // "VASKO - NUVEL"
};

// In the table's order; allocates.
std::vector<FamilyMember> FamilyMembers();

} // namespace nuvel::host
