// nuvel-host family: the plug-ins of the family's class-identity table, one line each, for scripts that go over
// every deliverable a build may have:
//   PRODUCT<TAB>FOLDER<TAB>CLASS NAME        NuvelVasko	vasko	VASKO - NUVEL
// PRODUCT names the deliverables (PRODUCT.vst3, PRODUCT.clap), FOLDER the plug-in's folder under plugins/.
#include <cctype>
#include <cstdio>

#include "kit/vst3/Vst3ClassIds.h"
#include "tools/nuvel-host/Commands.h"
#include "tools/nuvel-host/FamilyTable.h"

namespace nuvel::host {

std::vector<FamilyMember> FamilyMembers()
{
    std::vector<FamilyMember> members;
    for (const vst3::ClassIdentity& row : vst3::kFamilyClasses) {
        FamilyMember m;
        m.folder = row.displayName;
        for (char& c : m.folder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        m.product = "Nuvel" + m.folder;
        m.product[5] = static_cast<char>(std::toupper(static_cast<unsigned char>(m.product[5])));
        m.className = std::string(row.displayName) + vst3::kClassNameSuffix;
        members.push_back(std::move(m));
    }
    return members;
}

int RunFamily(const CommandLine& cmd)
{
    if (!cmd.positional.empty() || !cmd.options.empty()) {
        std::fprintf(stderr, "usage: nuvel-host family\n");
        return 2;
    }
    for (const FamilyMember& m : FamilyMembers())
        std::printf("%s\t%s\t%s\n", m.product.c_str(), m.folder.c_str(), m.className.c_str());
    return 0;
}

} // namespace nuvel::host
