#include "kit/InstanceAllocation.h"

namespace nuvel {

std::mutex& InstanceCreationMutex()
{
    // Created on first use, so a factory called during static initialisation still finds it.
    static std::mutex mutex;
    return mutex;
}

} // namespace nuvel
