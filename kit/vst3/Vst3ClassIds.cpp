/*
 * Joins a plug-in's display name and the shared suffix into its class name.
 */
#include "kit/vst3/Vst3ClassIds.h"

namespace nuvel::vst3 {

std::string ClassNameOf(const ClassIdentity& identity) {
    return std::string(identity.displayName) + kClassNameSuffix;
}

} // namespace nuvel::vst3
