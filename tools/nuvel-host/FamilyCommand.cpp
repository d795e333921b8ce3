// nuvel-host family: the plug-ins of the family's class-identity table, one line each, for scripts that go over
// every deliverable a build may have:
//   PRODUCT<TAB>FOLDER<TAB>CLASS NAME        NuvelVasko	vasko	VASKO - NUVEL
// PRODUCT names the deliverables (PRODUCT.vst3, PRODUCT.clap), FOLDER the plug-in's folder under plugins/.
#include <cctype>
#include <cstdio>
#include <string>

#include "kit/vst3/Vst3ClassIds.h"
#include "tools/nuvel-host/Commands.h"

namespace nuvel::host {

int RunFamily(const CommandLine& cmd)
{
    if (!cmd.positional.empty() || !cmd.options.empty()) {
        std::fprintf(stderr, "usage: nuvel-host family\n");
        return 2;
    }
    for (const vst3::ClassIdentity& row : vst3::kFamilyClasses) {
        std::string folder = row.displayName;
        for (char& c : folder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string product = "Nuvel" + folder;
        product[5] = static_cast<char>(std::toupper(static_cast<unsigned char>(product[5])));
        std::printf("%s\t%s\t%s%s\n", product.c_str(), folder.c_str(), row.displayName, vst3::kClassNameSuffix);
    }
    return 0;
}

} // namespace nuvel::host
